// The e-mail functions over HTTP: who may send what to whom, what lands in the outbox, and the
// error answers the application decodes.
#include "core/util.h"
#include "db/embedded_pg.h"
#include "fake_smtp.h"
#include "stack_client.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

// Checks the e-mail functions by calling them over HTTP and then looking at what was really
// mailed. The invite and alert tests create an organization, call a function through invoke, look
// up the recipient's outbox rows with SQL and open the .eml file a row names. Two further tests
// start a SecondServer on the same database with other mail settings, one with mail off and one
// sending to a FakeSmtp relay. All of them share that database, so they take addresses from
// newUser and uniqueEmail to keep the mail counts of one test apart from another's.
extern char** environ;

using namespace stacktest;
using nlohmann::json;

namespace {

// Returns the RPC's JSON, from which the tests take "token" and "invite_id". A failure throws
// because gtest's ASSERT macros cannot be used in a function that returns a value; gtest reports
// the exception as a failure of the running test.
json createInvite(const User& u, const std::string& org, const std::string& email, const std::string& role = "staff") {
    auto r = request("POST", "/rest/v1/rpc/create_invite", api(u.accessToken),
                     json{{"p_org_id", org}, {"p_email", email}, {"p_role", role}}.dump());
    if (r.status != 200) throw std::runtime_error("create_invite: " + std::to_string(r.status) + " " + r.body);
    return r.json();
}

// An empty bearer is how the tests make a call without a signed-in user.
Response invoke(const std::string& name, const std::string& bearer, const json& body) {
    return request("POST", "/functions/v1/" + name, api(bearer), body.dump());
}

// Outbox rows for one recipient: subject and .eml file name.
std::vector<std::vector<std::string>> mails(const std::string& to) {
    // Lower-casing both sides finds the row however the server spelled the address. Callers pick
    // columns by position, so rows[0][1] is the file name of the oldest mail; a changed column
    // order would break them.
    return sql("SELECT subject, file_name, body FROM corvane_auth.mail_outbox WHERE lower(recipient) = lower($1) ORDER BY id",
               {to});
}

// A file that cannot be opened gives an empty string, so a missing mail shows up as a failed
// content check in the caller.
std::string readEml(const std::string& fileName) {
    // Binary mode keeps the CRLF pairs as they are in the file; decodedEml and headersOf both
    // search for them.
    std::ifstream in(std::filesystem::path(env().outboxDir) / fileName, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The message with quoted-printable soft breaks and escapes undone (headers are unaffected).
std::string decodedEml(const std::string& fileName) {
    std::string raw = readEml(fileName), out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A soft break is "=" at the end of a line: all three characters are dropped, two here and
        // one by the loop's own step. At the very end of the text compare sees fewer than two
        // characters and simply reports a difference.
        if (raw[i] == '=' && raw.compare(i + 1, 2, "\r\n") == 0) {
            i += 2;
        } else if (raw[i] == '=' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
            // For example "=3D" becomes stoi("3D", 16) = 61, which is "=" again. An "=" without
            // two hex digits after it falls through to the last branch and is kept.
            out += char(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// The +2 keeps the line break of the last header. For "A: 1\r\nB: 2\r\n\r\nbody" the blank line is
// found at 10, and the first 12 characters are returned.
std::string headersOf(const std::string& eml) { return eml.substr(0, eml.find("\r\n\r\n") + 2); }

// Writes the row as the user, over REST, with user_id filled in from the account. Columns left out
// of prefs are not sent.
void setPreferences(const User& u, const json& prefs) {
    auto h = api(u.accessToken);
    // Merging duplicates turns the insert into an update when the user already has a row, so a
    // test may call this more than once for one user.
    h.emplace_back("Prefer", "resolution=merge-duplicates,return=minimal");
    json row = prefs;
    row["user_id"] = u.id;
    auto r = request("POST", "/rest/v1/notification_preferences", h, row.dump());
    // A fatal failure here leaves only this helper; the calling test goes on.
    ASSERT_LT(r.status, 300) << r.body;
}

}  // namespace

// One organization name carries both threats: HTML special characters for the body and a line
// break followed by a Bcc line for the headers.
TEST(SendInvite, MailsTheTokenWithEscapedValues) {
    User admin = newUser("inviter");
    std::string orgName = "Tom & <b>Jerry</b>'s \"shop\"\r\nBcc: victim@example.com";
    std::string org = createOrg(admin, orgName);
    std::string invited = uniqueEmail("invited");
    json invite = createInvite(admin, org, invited, "admin");

    // The org_name sent here differs from the stored one. The escaped name expected below can
    // therefore only come from the organization's own row.
    auto r = invoke("send-invite", admin.accessToken,
                    {{"email", invited}, {"token", invite["token"]}, {"role", "admin"}, {"org_name", "ignored"},
                     {"invite_id", invite["invite_id"]}});
    ASSERT_EQ(r.status, 200) << r.body;

    auto rows = mails(invited);
    ASSERT_EQ(rows.size(), 1u);
    std::string eml = decodedEml(rows[0][1]);
    // The header check reads the file as stored, while the text checks need the decoded form,
    // since an escape or soft break could split the token or the name.
    std::string headers = headersOf(readEml(rows[0][1]));
    EXPECT_EQ(headers.find("\nBcc:"), std::string::npos) << headers;
    EXPECT_NE(eml.find(invite["token"].get<std::string>()), std::string::npos);
    EXPECT_NE(eml.find("Tom &amp; &lt;b&gt;Jerry&lt;/b&gt;&#39;s &quot;shop&quot;"), std::string::npos) << eml;
    // The raw tag is only forbidden from the HTML part onwards; in plain text before it an
    // unescaped name does no harm.
    std::string htmlPart = eml.substr(eml.find("Content-Type: text/html"));
    EXPECT_EQ(htmlPart.find("<b>Jerry"), std::string::npos) << htmlPart;
    EXPECT_NE(eml.find("<strong>admin</strong>"), std::string::npos);
    // The sql helper hands back text, so a true boolean arrives as "t".
    EXPECT_EQ(sql("SELECT email_sent_at IS NOT NULL FROM public.invites WHERE id = $1::uuid",
                  {invite["invite_id"].get<std::string>()})[0][0],
              "t");
}

// A second invite to one address within the mail interval keeps its token but sends no
// second mail (the application shows the code as the e-mail error); after it, mail goes again.
TEST(SendInvite, OneAddressWaitsForTheMailInterval) {
    User admin = newUser("inviter");
    std::string org = createOrg(admin, "Interval Shop");
    std::string invited = uniqueEmail("twice");
    json first = createInvite(admin, org, invited);
    ASSERT_EQ(invoke("send-invite", admin.accessToken, {{"email", invited}, {"token", first["token"]}}).status, 200);

    json second = createInvite(admin, org, invited);
    // The token is new and valid, so only the address, mailed a moment ago, can cause the refusal.
    auto r = invoke("send-invite", admin.accessToken, {{"email", invited}, {"token", second["token"]}});
    EXPECT_EQ(r.status, 429) << r.body;
    EXPECT_EQ(r.json().value("error", ""), "over_email_send_rate_limit") << r.body;
    EXPECT_EQ(mails(invited).size(), 1u);
    // The refused mail must not undo the invite: its row is still there and still open.
    EXPECT_EQ(sql("SELECT count(*) FROM public.invites WHERE id = $1::uuid AND accepted_at IS NULL",
                  {second["invite_id"].get<std::string>()})[0][0],
              "1");

    // The test stack's interval is 2 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // The wait was 100 ms longer than the interval. The same second token is used again, which
    // shows that the 429 did not spend it.
    r = invoke("send-invite", admin.accessToken, {{"email", invited}, {"token", second["token"]}});
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(mails(invited).size(), 2u);
}

// Each refused call differs from a good request in one respect, and the good request itself is
// sent last. Its success shows that the refusals came from the changed part and not from a broken
// invite.
TEST(SendInvite, RefusedForCallersWhoMayNotInviteOrSendElsewhere) {
    User admin = newUser("inv-admin"), staff = newUser("inv-staff");
    std::string org = createOrg(admin, "Warehouse");
    // Joining by SQL makes the second user a real member with the staff role, so the 403 below is
    // about the role and not about being a stranger to the organization.
    sql("INSERT INTO public.memberships(organization_id, user_id, role) VALUES ($1::uuid, $2::uuid, 'staff')",
        {org, staff.id});
    std::string invited = uniqueEmail("target");
    json invite = createInvite(admin, org, invited);
    json body = {{"email", invited}, {"token", invite["token"]}, {"role", "staff"}, {"org_name", "Warehouse"}};

    auto staffCall = invoke("send-invite", staff.accessToken, body);
    EXPECT_EQ(staffCall.status, 403) << staffCall.body;
    EXPECT_EQ(staffCall.json()["error"], "forbidden");

    auto anon = invoke("send-invite", "", body);
    EXPECT_EQ(anon.status, 401);
    EXPECT_EQ(anon.json()["error"], "not_authenticated");

    // The mail goes only to the invited address; another one is refused.
    std::string other = uniqueEmail("elsewhere");
    json redirected = body;
    redirected["email"] = other;
    // The token belongs to an invite for a different address. Nothing may reach the new address,
    // or an admin could mail anyone with a valid token.
    auto mismatch = invoke("send-invite", admin.accessToken, redirected);
    EXPECT_EQ(mismatch.status, 400) << mismatch.body;
    EXPECT_TRUE(mails(other).empty());

    json forged = body;
    forged["token"] = "not-a-token";
    auto unknown = invoke("send-invite", admin.accessToken, forged);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json()["error"], "invite_not_found");
    json wrongId = body;
    // The token is genuine but the id names no invite of that token, so the pair has to match as a
    // whole.
    wrongId["invite_id"] = corvane::randomUuid();
    EXPECT_EQ(invoke("send-invite", admin.accessToken, wrongId).status, 404);
    // A number where text is expected, and no address at all, must be answered as a bad request
    // and not as a server error.
    EXPECT_EQ(invoke("send-invite", admin.accessToken, json{{"token", 5}}).status, 400);
    EXPECT_TRUE(mails(invited).empty());

    // Also shows that the refusals above did not start the mail interval for this address;
    // otherwise the answer would be 429.
    EXPECT_EQ(invoke("send-invite", admin.accessToken, body).status, 200);
    EXPECT_EQ(mails(invited).size(), 1u);
}

// The same request is sent with no preferences, with the alert switched on, and by a user outside
// the organization, so the outcome depends on stored state and on the caller alone.
TEST(SendAlert, HonoursTheOptInAndMailsOnlyTheCaller) {
    User u = newUser("alerts"), outsider = newUser("alert-outsider");
    std::string org = createOrg(u, "Alerts");
    // "to" and "email" name someone else and must have no effect. The html mixes harmless markup
    // with three ways to run script: a script element, an event handler and a javascript link.
    json body = {{"alert", "transfer_receipt"},
                 {"org_id", org},
                 {"subject", "Transfer done\r\nBcc: victim@example.com"},
                 {"html", "<p>Moved <b>3</b> bolts</p><script>alert(1)</script><img src=x onerror=alert(2)>"
                          "<a href=\"javascript:alert(3)\" onclick=\"x()\">open</a>"},
                 {"to", "victim@example.com"},
                 {"email", "victim@example.com"}};

    // No preferences row: every alert is off.
    auto off = invoke("send-alert", u.accessToken, body);
    ASSERT_EQ(off.status, 200) << off.body;
    // An alert that is switched off is a normal outcome, status 200 with sent false, and not an
    // error.
    EXPECT_EQ(off.json()["sent"], false);
    EXPECT_TRUE(mails(u.email).empty());

    setPreferences(u, {{"transfer_receipt_enabled", true}, {"job_closed_enabled", false}});
    auto on = invoke("send-alert", u.accessToken, body);
    ASSERT_EQ(on.status, 200) << on.body;
    EXPECT_EQ(on.json()["sent"], true);
    json jobClosed = body;
    jobClosed["alert"] = "job_closed";
    // With job_closed off and transfer_receipt on, the switch is shown to work per kind of alert.
    EXPECT_EQ(invoke("send-alert", u.accessToken, jobClosed).json()["sent"], false);

    auto rows = mails(u.email);
    // Three calls were answered by now, but only the one for the enabled kind may have left a
    // mail.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(mails("victim@example.com").empty());
    std::string raw = readEml(rows[0][1]);
    EXPECT_EQ(headersOf(raw).find("\nBcc:"), std::string::npos);
    std::string eml = decodedEml(rows[0][1]);
    EXPECT_NE(eml.find("<p>Moved <b>3</b> bolts</p>"), std::string::npos) << eml;
    EXPECT_EQ(eml.find("<script"), std::string::npos) << eml;
    // This text occurs in the script, the handler and the link, so its absence covers all three,
    // including the script element's content.
    EXPECT_EQ(eml.find("alert("), std::string::npos) << eml;
    EXPECT_EQ(eml.find("onerror"), std::string::npos) << eml;
    EXPECT_EQ(eml.find("javascript:"), std::string::npos) << eml;
    // The link element survives with its text but loses both href and onclick.
    EXPECT_NE(eml.find("<a>open</a>"), std::string::npos) << eml;

    // Not a member of the inventory, unknown kinds, no sign-in.
    setPreferences(outsider, {{"transfer_receipt_enabled", true}});
    // The outsider has this alert switched on, so the 403 comes from the missing membership and
    // not from the preference.
    auto foreign = invoke("send-alert", outsider.accessToken, body);
    EXPECT_EQ(foreign.status, 403) << foreign.body;
    EXPECT_TRUE(mails(outsider.email).empty());
    json unknown = body;
    unknown["alert"] = "low_stock";
    // An unknown kind is an error, unlike a known one that is switched off.
    EXPECT_EQ(invoke("send-alert", u.accessToken, unknown).status, 400);
    EXPECT_EQ(invoke("send-alert", "", body).json()["error"], "not_authenticated");
    EXPECT_EQ(mails(u.email).size(), 1u);
}

// The caller is signed in, so the 404 is about the name. This answer uses the "code" field, where
// the functions' own errors use "error".
TEST(Functions, UnknownFunctionIsNotFound) {
    User u = newUser("fn404");
    auto r = invoke("no-such-function", u.accessToken, json::object());
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.json()["code"], "NOT_FOUND");
}

// A second corvane-server on the stack's database with its own data folder (and keys).
class SecondServer {
public:
    // Starts the server and waits for it, but does not report a failed start; a test must check
    // healthy() before using the object.
    explicit SecondServer(const std::string& name, std::vector<std::string> extra) {
        // The process id in the name keeps test programs running at the same time out of each
        // other's folder.
        dir_ = std::filesystem::temp_directory_path() / ("corvane-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        port_ = corvane::db::freeTcpPort();
        // Interval 0 lets one address get several mails at once, which the SMTP test needs for its
        // alert and its reset mail.
        std::vector<std::string> args = {CORVANE_SERVER_BINARY, "--data", dir_.string(), "--port", std::to_string(port_),
                                         "--database-url", env().databaseUrl, "--quiet", "--workers", "2",
                                         "--email-interval", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The pointers refer to the strings in args, so args must be complete before this loop; a
        // later insert could move them. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number instead of -1. Setting pid_ to 0 marks the server as
        // not started for healthy() and the destructor.
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
        // Polls up to 300 times with 100 ms between tries, about 30 seconds in all.
        for (int i = 0; i < 300 && !healthy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(dir_ / "secrets.json");
        std::stringstream ss;
        ss << in.rdbuf();
        // With exceptions off, a missing or broken file gives a value that is not an object, and
        // anon_ stays empty.
        auto secrets = json::parse(ss.str(), nullptr, false);
        if (secrets.is_object()) anon_ = secrets["anon_key"];
    }
    ~SecondServer() {
        // The guard matters: kill with pid 0 would signal the whole process group, the test
        // program included.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // Waiting for the exit collects the child and makes sure it no longer writes to the
            // folder that is removed next.
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        // The overload with an error code does not throw on file errors, which a destructor must
        // avoid.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool healthy() const {
        try {
            return pid_ > 0 && requestTo(port_, "GET", "/health").status == 200;
        } catch (const std::exception&) {
            return false;  // not listening yet
        }
    }
    // Uses this server's own key. Its data folder has separate secrets, so the global api helper
    // would send the wrong one.
    Headers api(const std::string& bearer = {}) const {
        Headers h = {{"apikey", anon_}};
        if (!bearer.empty()) h.emplace_back("Authorization", "Bearer " + bearer);
        return h;
    }
    Response call(const std::string& method, const std::string& path, const std::string& bearer, const json& body) const {
        return requestTo(port_, method, path, api(bearer), body.dump());
    }
    // Signs up a user here; returns {email, access token, user id}.
    std::tuple<std::string, std::string, std::string> newUser(const std::string& prefix) const {
        std::string email = uniqueEmail(prefix);
        // The sign-up answer already holds an access token, so the new user can be used at once
        // without a separate sign-in.
        auto r = call("POST", "/auth/v1/signup", "", {{"email", email}, {"password", "Corvane#2024a"}});
        if (r.status != 200) throw std::runtime_error("sign-up: " + r.body);
        return {email, r.json()["access_token"], r.json()["user"]["id"]};
    }

private:
    std::filesystem::path dir_;
    int port_ = 0;
    // 0 means no process was started.
    pid_t pid_ = 0;
    std::string anon_;
};

// The token "t" belongs to no invite, yet the answer is 503 and not 404: the mail setup is checked
// before the invite is looked up.
TEST(Functions, WithoutMailTheFunctionsSayEmailNotConfigured) {
    SecondServer server("nomail", {"--mail-disabled"});
    ASSERT_TRUE(server.healthy());
    auto [email, token, id] = server.newUser("nomail");
    auto r = server.call("POST", "/functions/v1/send-invite", token,
                         {{"email", "x@example.com"}, {"token", "t"}, {"role", "staff"}, {"org_name", "Inventory"}});
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_EQ(r.json()["error"], "email_not_configured");
}

// With SMTP configured, the functions' and the auth service's mails go to the relay, not the
// outbox; a refused recipient comes back as send_failed with the relay's reply.
TEST(Functions, SmtpCarriesFunctionAndAuthMails) {
    // Declared before the server so that it is destroyed after it; the relay stays up while the
    // server shuts down.
    FakeSmtp relay("refused");
    SecondServer server("smtp", {"--smtp-host", "127.0.0.1", "--smtp-port", std::to_string(relay.port()),
                                 "--smtp-starttls=0", "--smtp-from", "Corvane <no-reply@corvane.test>"});
    ASSERT_TRUE(server.healthy());
    auto [email, token, id] = server.newUser("smtp");
    std::string org = server.call("POST", "/rest/v1/rpc/create_organization", token, {{"p_name", "Relay"}}).json()["id"];
    // Written by SQL because setPreferences talks to the main stack server, not to this one.
    sql("INSERT INTO public.notification_preferences(user_id, job_closed_enabled) VALUES ($1::uuid, true)", {id});
    json alert = {{"alert", "job_closed"}, {"org_id", org}, {"subject", "Job closed"}, {"html", "<p>Done</p>"}};
    auto sent = server.call("POST", "/functions/v1/send-alert", token, alert);
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(sent.json()["sent"], true);

    // The auth service's mail goes to the address that was just sent an alert.
    EXPECT_EQ(server.call("POST", "/auth/v1/recover", "", {{"email", email}}).status, 200);
    auto messages = relay.messages();
    // Fatal on a wrong count, since the next lines index both messages. They are expected in
    // sending order, the alert first.
    ASSERT_EQ(messages.size(), 2u) << relay.transcript();
    EXPECT_NE(messages[0].find("Subject: Job closed"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("Reset Your Password"), std::string::npos) << messages[1];
    // The envelope carries the bare address, without the display name given in --smtp-from.
    EXPECT_NE(relay.transcript().find("MAIL FROM:<no-reply@corvane.test>"), std::string::npos);
    EXPECT_TRUE(mails(email).empty());  // nothing went to the local outbox

    // The address starts with the word handed to FakeSmtp, which makes the relay turn this
    // recipient down.
    auto [refusedEmail, refusedToken, refusedId] = server.newUser("refused");
    std::string org2 = server.call("POST", "/rest/v1/rpc/create_organization", refusedToken, {{"p_name", "R"}}).json()["id"];
    sql("INSERT INTO public.notification_preferences(user_id, job_closed_enabled) VALUES ($1::uuid, true)", {refusedId});
    // The alert needs an organization the new caller belongs to; the rest of the request stays the
    // same.
    alert["org_id"] = org2;
    auto failed = server.call("POST", "/functions/v1/send-alert", refusedToken, alert);
    // 502 says the relay refused the mail, as against 503 when no mail is set up.
    EXPECT_EQ(failed.status, 502) << failed.body;
    EXPECT_EQ(failed.json()["error"], "send_failed");
    EXPECT_NE(failed.json()["details"].get<std::string>().find("550"), std::string::npos) << failed.body;
}
