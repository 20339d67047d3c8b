// The auth API over real HTTP against the test stack.
#include "auth/jwt.h"
#include "core/util.h"
#include "stack_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace stacktest;
using nlohmann::json;

namespace {
// With this header, errors carry the name in `code`, such as "bad_jwt". Without it `code` is the
// numeric HTTP status, so tests that compare `code` with a name must add it.
const Headers kApiVersion = {{"X-Supabase-Api-Version", "2024-01-01"}};

// Takes `a` by value, so the caller's list stays as it was. Headers from `b` go at the end and do
// not replace an equal name already in `a`.
Headers with(Headers a, const Headers& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Returns the raw response without checking it, because several tests expect the sign-in to fail.
// `extra` is mainly for the API version header.
Response signIn(const std::string& email, const std::string& password, const Headers& extra = {}) {
    return request("POST", "/auth/v1/token?grant_type=password", with(api(), extra),
                   json{{"email", email}, {"password", password}}.dump());
}

// Reads the secret from the stack's own data directory, so tokens signed here pass the server's
// signature check and its tokens can be verified here. A missing or unreadable file makes
// json::parse throw, which fails the calling test.
std::string jwtSecret() {
    std::ifstream in(env().dataDir + "/secrets.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return json::parse(ss.str())["jwt_secret"];
}

// The newest mail to `email` from the outbox table, and the link token inside it.
std::string latestMail(const std::string& email) {
    // The highest id is the newest mail. Callers lower-case the address first, as sign-up does
    // with the one it keeps. With no mail the result is an empty string, which the unknown-address
    // test relies on.
    auto rows = sql("SELECT body FROM corvane_auth.mail_outbox WHERE recipient = $1 ORDER BY id DESC LIMIT 1", {email});
    return rows.empty() ? std::string() : rows[0][0];
}
// Takes the token exactly as it stands in the link, with percent escapes left in, so it can go
// straight into another URL: "verify?token=ab%2Dc&type=recovery" gives "ab%2Dc". Empty when the
// mail holds no such link.
std::string linkToken(const std::string& mail) {
    std::smatch m;
    std::regex re("verify\\?token=([A-Za-z0-9_%-]+)&type=");
    return std::regex_search(mail, m, re) ? m[1].str() : std::string();
}

std::map<std::string, std::string> fragmentOf(const std::string& location) {
    std::map<std::string, std::string> out;
    auto hash = location.find('#');
    if (hash == std::string::npos) return out;
    for (auto& [k, v] : corvane::parseQuery(location.substr(hash + 1))) out[k] = v;
    return out;
}
}  // namespace

TEST(AuthSignUp, ReturnsSessionWithMetadataAndStoresOnlyAHash) {
    std::string email = uniqueEmail("Meta");
    auto r = request("POST", "/auth/v1/signup", api(),
                     json{{"email", email}, {"password", "Corvane#2024a"}, {"data", {{"display_name", "Ann"}}}}.dump());
    // ASSERT rather than EXPECT: the rest of the test reads fields that only a successful answer
    // has.
    ASSERT_EQ(r.status, 200) << r.body;
    auto j = r.json();
    EXPECT_EQ(j["token_type"], "bearer");
    EXPECT_EQ(j["expires_in"], 3600);
    EXPECT_FALSE(j["refresh_token"].get<std::string>().empty());
    // The address comes back in lower case whatever case was sent, so the expected value is
    // lower-cased too.
    EXPECT_EQ(j["user"]["email"], corvane::toLower(email));
    EXPECT_EQ(j["user"]["user_metadata"]["display_name"], "Ann");
    EXPECT_TRUE(j["user"].contains("email_confirmed_at"));

    // Claims as a hosted project issues them.
    auto claims = corvane::jwt::verify(j["access_token"].get<std::string>(), jwtSecret(), corvane::unixNow());
    // Verifying with the server's secret checks signature and expiry here, independently of what
    // the server says about its own token.
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims.payload["sub"], j["user"]["id"]);
    EXPECT_EQ(claims.payload["role"], "authenticated");
    EXPECT_EQ(claims.payload["aud"], "authenticated");
    EXPECT_EQ(claims.payload["user_metadata"]["display_name"], "Ann");
    EXPECT_TRUE(claims.payload.contains("session_id"));

    // The same token must also be accepted by the server and lead back to the user just created.
    auto me = request("GET", "/auth/v1/user", api(j["access_token"]));
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json()["id"], j["user"]["id"]);

    auto stored = sql("SELECT encrypted_password FROM auth.users WHERE id = $1::uuid", {j["user"]["id"]});
    ASSERT_EQ(stored.size(), 1u);
    // "$2a$" is the prefix of a bcrypt hash, so this fails if the password is stored in clear or
    // in another format.
    EXPECT_EQ(stored[0][0].substr(0, 4), "$2a$");
    auto tokens = sql("SELECT count(*) FROM corvane_auth.refresh_tokens WHERE token_hash = $1", {j["refresh_token"]});
    EXPECT_EQ(tokens[0][0], "0");  // never stored in clear
}

// One rejected sign-up. `name` becomes part of the test name, so it must be unique and hold only
// letters, digits or underscores.
struct BadSignUp {
    const char* name;
    std::string body;  // "{existing}" is replaced by a registered address
    int status;
    std::string code;
    std::string message;  // substring
};

class AuthSignUpErrors : public ::testing::TestWithParam<BadSignUp> {};

// Each body is sent twice, once per error format. A case must therefore be refused without
// creating an account, or the second request would meet a different state.
TEST_P(AuthSignUpErrors, AnswerWithHostedShapes) {
    // Static, so one registered user is created when the first case runs and then shared by the
    // other cases in the same process.
    static User existing = newUser("existing");
    std::string body = GetParam().body;
    // 10 is the length of "{existing}". Only the first occurrence is replaced, and bodies without
    // the placeholder go out unchanged.
    if (auto p = body.find("{existing}"); p != std::string::npos) body.replace(p, 10, existing.email);
    // Current clients send the API version and get {code, message}; older ones get {code, error_code, msg}.
    auto current = request("POST", "/auth/v1/signup", with(api(), kApiVersion), body);
    EXPECT_EQ(current.status, GetParam().status) << current.body;
    EXPECT_EQ(current.json()["code"], GetParam().code) << current.body;
    EXPECT_NE(current.json()["message"].get<std::string>().find(GetParam().message), std::string::npos) << current.body;
    EXPECT_EQ(current.header("x-supabase-api-version"), "2024-01-01");

    auto legacy = request("POST", "/auth/v1/signup", api(), body);
    EXPECT_EQ(legacy.status, GetParam().status);
    // In the older format `code` repeats the HTTP status as a number; the error name moves to
    // `error_code` and to a response header.
    EXPECT_EQ(legacy.json()["code"], GetParam().status);
    EXPECT_EQ(legacy.json()["error_code"], GetParam().code);
    EXPECT_NE(legacy.json()["msg"].get<std::string>().find(GetParam().message), std::string::npos);
    EXPECT_EQ(legacy.header("x-sb-error-code"), GetParam().code);
}

// The password rows break one rule each. "password1" is long enough at 9 characters but lacks an
// upper-case letter and a symbol. "A1!a" has all four kinds but only 4 characters. "Aa1!" plus 70
// times 'x' is 74 bytes, over the 72-byte limit of bcrypt.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthSignUpErrors,
    ::testing::Values(
        BadSignUp{"existingUser", R"({"email":"{existing}","password":"Corvane#2024a"})", 422, "user_already_exists",
                  "User already registered"},
        BadSignUp{"weakPassword", R"({"email":"weak@example.com","password":"password1"})", 422, "weak_password",
                  "Password should contain at least one character of each"},
        BadSignUp{"shortPassword", R"({"email":"short@example.com","password":"A1!a"})", 422, "weak_password",
                  "Password should be at least 8 characters."},
        BadSignUp{"passwordOver72Bytes",
                  R"({"email":"long@example.com","password":"Aa1!)" + std::string(70, 'x') + R"("})", 422,
                  "validation_failed", "Password cannot be longer than 72 characters"},
        BadSignUp{"badEmail", R"({"email":"not-an-email","password":"Corvane#2024a"})", 400, "validation_failed",
                  "Unable to validate email address: invalid format"},
        BadSignUp{"malformedJson", R"({"email": "a@b.co", "password": )", 400, "bad_json", "Could not parse"},
        BadSignUp{"metadataNotObject", R"({"email":"m@example.com","password":"Corvane#2024a","data":[1]})", 400,
                  "bad_json", "data"}),
    [](const auto& info) { return std::string(info.param.name); });

// "abc" breaks both rules at once: 3 characters instead of 8, and lower-case letters only. JSON
// arrays compare in order, so "length" must come before "characters".
TEST(AuthSignUp, WeakPasswordListsReasonsAndCreatesNoUser) {
    std::string email = uniqueEmail("weak");
    auto r = request("POST", "/auth/v1/signup", with(api(), kApiVersion),
                     json{{"email", email}, {"password", "abc"}}.dump());
    ASSERT_EQ(r.status, 422);
    EXPECT_EQ(r.json()["weak_password"]["reasons"], json::array({"length", "characters"}));
    EXPECT_EQ(sql("SELECT count(*) FROM auth.users WHERE email = $1", {email})[0][0], "0");
}

TEST(AuthToken, PasswordGrant) {
    User u = newUser("grant");
    auto ok = signIn(u.email, u.password);
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json()["user"]["id"], u.id);
    // E-mail case does not matter.
    EXPECT_EQ(signIn(corvane::toLower(u.email).replace(0, 1, "G"), u.password).status, 200);

    // A wrong password and an unknown address must get the same status, code and message, so the
    // answer does not tell which addresses have an account.
    for (auto [email, password] : {std::pair{u.email, std::string("Wrong#2024a")},
                                   std::pair{uniqueEmail("nobody"), std::string("Corvane#2024a")}}) {
        auto bad = signIn(email, password, kApiVersion);
        EXPECT_EQ(bad.status, 400);
        EXPECT_EQ(bad.json()["code"], "invalid_credentials");
        EXPECT_EQ(bad.json()["message"], "Invalid login credentials");
    }
    auto noGrant = request("POST", "/auth/v1/token?grant_type=magic", api(), "{}");
    EXPECT_EQ(noGrant.status, 400);
}

TEST(AuthToken, RefreshRotatesAndDetectsReuse) {
    User u = newUser("refresh");
    // Sends the version header each time, so the checks below can compare `code` with error names.
    auto refresh = [](const std::string& token) {
        return request("POST", "/auth/v1/token?grant_type=refresh_token", with(api(), kApiVersion),
                       json{{"refresh_token", token}}.dump());
    };
    // This exchange revokes the sign-up token and issues `second`, which stays unused until the
    // reuse has been detected.
    auto first = refresh(u.refreshToken);
    ASSERT_EQ(first.status, 200) << first.body;
    std::string second = first.json()["refresh_token"];
    EXPECT_NE(second, u.refreshToken);
    EXPECT_EQ(first.json()["user"]["id"], u.id);

    // A rotated token presented again later (not a concurrent retry) ends the whole session.
    sql("UPDATE corvane_auth.refresh_tokens SET updated_at = now() - interval '1 minute' WHERE revoked");
    // The update above moved the revocation one minute back, so this no longer counts as a
    // concurrent retry. It touches every revoked token in the table, not just this user's.
    auto reused = refresh(u.refreshToken);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.json()["code"], "refresh_token_already_used");
    EXPECT_EQ(reused.json()["message"], "Invalid Refresh Token: Already Used");
    // `second` was never used, yet it is gone with its session, hence "not found" rather than
    // "already used".
    auto afterReuse = refresh(second);
    EXPECT_EQ(afterReuse.status, 400);
    EXPECT_EQ(afterReuse.json()["code"], "refresh_token_not_found");
    // The access token has not expired. It is refused because the server also looks up its
    // session.
    auto me = request("GET", "/auth/v1/user", with(api(u.accessToken), kApiVersion));
    EXPECT_EQ(me.status, 403);
    EXPECT_EQ(me.json()["code"], "session_not_found");

    auto unknown = refresh("no-such-token");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.json()["message"], "Invalid Refresh Token: Refresh Token Not Found");
    // Sent without the version header; this answer carries its text in `error_description`.
    auto missing = request("POST", "/auth/v1/token?grant_type=refresh_token", api(), "{}");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.json()["error_description"], "refresh_token required");
}

TEST(AuthUser, UpdateMergesMetadataAndChangesPassword) {
    std::string email = uniqueEmail("update");
    auto s = request("POST", "/auth/v1/signup", api(),
                     json{{"email", email}, {"password", "Corvane#2024a"},
                          {"data", {{"display_name", "Ann"}, {"keep", "x"}}}}.dump());
    ASSERT_EQ(s.status, 200);
    std::string token = s.json()["access_token"];

    // Metadata is merged key by key: null removes a key, a key not sent stays and a new one is
    // added. {display_name, keep} with {display_name: null, other: 1} becomes {keep, other}.
    auto put = request("PUT", "/auth/v1/user", with(api(token), kApiVersion),
                       R"({"data":{"display_name":null,"other":1}})");
    ASSERT_EQ(put.status, 200) << put.body;
    auto meta = put.json()["user_metadata"];
    EXPECT_FALSE(meta.contains("display_name"));
    EXPECT_EQ(meta["keep"], "x");
    EXPECT_EQ(meta["other"], 1);

    auto weak = request("PUT", "/auth/v1/user", with(api(token), kApiVersion), R"({"password":"short"})");
    EXPECT_EQ(weak.status, 422);
    EXPECT_EQ(weak.json()["code"], "weak_password");
    // Must run before the change below, while this is still the current password.
    auto same = request("PUT", "/auth/v1/user", with(api(token), kApiVersion), R"({"password":"Corvane#2024a"})");
    EXPECT_EQ(same.status, 422);
    EXPECT_EQ(same.json()["code"], "same_password");
    auto changed = request("PUT", "/auth/v1/user", api(token), R"({"password":"Changed#2024b"})");
    EXPECT_EQ(changed.status, 200);
    // Both sign-ins are needed: the old password must stop working and the new one must start.
    EXPECT_EQ(signIn(email, "Corvane#2024a").status, 400);
    EXPECT_EQ(signIn(email, "Changed#2024b").status, 200);
}

TEST(AuthUser, NeedsAValidUserToken) {
    User u = newUser("needs");
    struct Case {
        const char* name;
        Headers headers;
        int status;
        std::string code;
    };
    long long now = corvane::unixNow();
    // Signed with the real secret and wrong only in `exp`, so a refusal can come only from the
    // expiry check.
    std::string expired = corvane::jwt::sign(
        {{"sub", u.id}, {"role", "authenticated"}, {"aud", "authenticated"}, {"exp", now - 10}}, jwtSecret());
    // The opposite case: `exp` lies 10 minutes ahead, but the signing key is not the server's.
    std::string forged = corvane::jwt::sign(
        {{"sub", u.id}, {"role", "authenticated"}, {"aud", "authenticated"}, {"exp", now + 600}}, "guessed-secret");
    // A missing bearer token gives 401, while one that is present but not a valid user token gives
    // 403. The anon key belongs to the second group, since it stands for no user.
    for (const Case& c : {Case{"noBearer", api(), 401, "no_authorization"},
                          Case{"anonKeyAsUser", api(env().anonKey), 403, "bad_jwt"},
                          Case{"expired", api(expired), 403, "bad_jwt"},
                          Case{"forged", api(forged), 403, "bad_jwt"},
                          Case{"garbage", api("not.a.jwt"), 403, "bad_jwt"}}) {
        for (const char* method : {"GET", "PUT"}) {
            // The PUT body is a valid update, so the token is the only reason for a refusal.
            auto r = request(method, "/auth/v1/user", with(c.headers, kApiVersion),
                             std::string(method) == "PUT" ? R"({"data":{"x":1}})" : "");
            EXPECT_EQ(r.status, c.status) << c.name << " " << method << " " << r.body;
            EXPECT_EQ(r.json()["code"], c.code) << c.name;
        }
    }
    auto logout = request("POST", "/auth/v1/logout", with(api(), kApiVersion));
    EXPECT_EQ(logout.status, 401);
}

TEST(AuthLogout, EndsTheSession) {
    User u = newUser("logout");
    auto r = request("POST", "/auth/v1/logout?scope=global", api(u.accessToken));
    EXPECT_EQ(r.status, 204);
    // The access token is still within its lifetime, so this shows that logout takes effect at
    // once and does not wait for expiry.
    auto me = request("GET", "/auth/v1/user", with(api(u.accessToken), kApiVersion));
    EXPECT_EQ(me.status, 403);
    EXPECT_EQ(me.json()["code"], "session_not_found");
    // The refresh token must end with the session too, or it could be exchanged for a new access
    // token.
    auto refreshed = request("POST", "/auth/v1/token?grant_type=refresh_token", api(),
                             json{{"refresh_token", u.refreshToken}}.dump());
    EXPECT_EQ(refreshed.status, 400);
    // Signing in again works.
    EXPECT_EQ(signIn(u.email, u.password).status, 200);
}

TEST(AuthRecover, ResetLinkSignsInWithRecoveryTypeOnce) {
    User u = newUser("recover");
    std::string redirect = "http://localhost:3000/reset";
    auto r = request("POST", "/auth/v1/recover?redirect_to=" + corvane::percentEncode(redirect), api(),
                     json{{"email", u.email}}.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), json::object());

    std::string mail = latestMail(corvane::toLower(u.email));
    std::string token = linkToken(mail);
    ASSERT_FALSE(token.empty()) << mail;
    // The outbox also has the .eml file.
    auto files = sql("SELECT file_name FROM corvane_auth.mail_outbox WHERE recipient = $1", {corvane::toLower(u.email)});
    ASSERT_FALSE(files.empty());
    // good() right after opening is true only if the file exists and can be read.
    EXPECT_TRUE(std::ifstream(env().outboxDir + "/" + files[0][0]).good());

    // The link works without any key, like a browser opening it.
    std::string target = "/auth/v1/verify?token=" + token + "&type=recovery&redirect_to=" + corvane::percentEncode(redirect);
    auto v = request("GET", target);
    ASSERT_EQ(v.status, 303) << v.body;
    std::string location = v.header("location");
    // One character more than the redirect takes in the '#', so the fragment must follow the
    // requested URL directly, with no added path or query.
    EXPECT_EQ(location.substr(0, redirect.size() + 1), redirect + "#");
    auto f = fragmentOf(location);
    EXPECT_EQ(f["type"], "recovery");
    EXPECT_EQ(f["token_type"], "bearer");
    EXPECT_FALSE(f["refresh_token"].empty());
    auto me = request("GET", "/auth/v1/user", api(f["access_token"]));
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.json()["id"], u.id);
    // The recovery session may set a new password.
    EXPECT_EQ(request("PUT", "/auth/v1/user", api(f["access_token"]), R"({"password":"Recovered#1x"})").status, 200);
    EXPECT_EQ(signIn(u.email, "Recovered#1x").status, 200);

    // The same link a second time still redirects, but the fragment now carries an error in place
    // of a session.
    auto again = request("GET", target);
    ASSERT_EQ(again.status, 303);
    auto ef = fragmentOf(again.header("location"));
    EXPECT_EQ(ef["error_code"], "otp_expired");
    // count() looks without inserting; operator[] would add an empty entry.
    EXPECT_EQ(ef.count("access_token"), 0u);
}

TEST(AuthRecover, UnknownAddressAndForeignRedirect) {
    std::string nobody = uniqueEmail("nobody");
    auto r = request("POST", "/auth/v1/recover", api(), json{{"email", nobody}}.dump());
    EXPECT_EQ(r.status, 200);  // does not reveal whether the account exists
    EXPECT_TRUE(latestMail(corvane::toLower(nobody)).empty());

    // A redirect outside the allowed list falls back to the site URL: no open redirect.
    User u = newUser("redirect");
    ASSERT_EQ(request("POST", "/auth/v1/recover?redirect_to=https%3A%2F%2Fevil.example%2F", api(),
                      json{{"email", u.email}}.dump())
                  .status,
              200);
    std::string token = linkToken(latestMail(corvane::toLower(u.email)));
    // The foreign address is passed again here, so the fallback is checked when the link is opened
    // as well as when the mail is requested.
    auto v = request("GET", "/auth/v1/verify?token=" + token + "&type=recovery&redirect_to=https%3A%2F%2Fevil.example%2F");
    ASSERT_EQ(v.status, 303);
    // Searches the whole location, so the foreign host may not appear in the query or fragment
    // either.
    EXPECT_EQ(v.header("location").find("evil.example"), std::string::npos) << v.header("location");
}

TEST(AuthVerify, PostWithTokenHashOrCode) {
    User u = newUser("verifypost");
    ASSERT_EQ(request("POST", "/auth/v1/recover", api(), json{{"email", u.email}}.dump()).status, 200);
    std::string mail = latestMail(corvane::toLower(u.email));
    std::smatch m;
    std::regex re("enter the code: ([0-9]{6})");
    ASSERT_TRUE(std::regex_search(mail, m, re)) << mail;
    std::string code = m[1].str();

    // The wrong code must differ from the real one, so "111111" is used in the rare case that the
    // mail holds "000000".
    auto wrong = request("POST", "/auth/v1/verify", with(api(), kApiVersion),
                         json{{"type", "recovery"}, {"email", u.email}, {"token", code == "000000" ? "111111" : "000000"}}.dump());
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.json()["code"], "otp_expired");
    // Also shows that one wrong attempt does not use up the real code.
    auto ok = request("POST", "/auth/v1/verify", api(),
                      json{{"type", "recovery"}, {"email", u.email}, {"token", code}}.dump());
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json()["user"]["id"], u.id);
}

TEST(AuthRateLimit, EmailsAndSignInAttempts) {
    User u = newUser("ratelimit");
    // The first mail is accepted and starts the waiting time; the second request follows at once
    // and is refused.
    ASSERT_EQ(request("POST", "/auth/v1/recover", api(), json{{"email", u.email}}.dump()).status, 200);
    auto tooSoon = request("POST", "/auth/v1/recover", with(api(), kApiVersion), json{{"email", u.email}}.dump());
    EXPECT_EQ(tooSoon.status, 429);
    EXPECT_EQ(tooSoon.json()["code"], "over_email_send_rate_limit");
    EXPECT_NE(tooSoon.json()["message"].get<std::string>().find("For security purposes, you can only request this after"),
              std::string::npos);

    Response last;
    // Stops at the first 429 and gives up after 40 attempts, so the test need not know the exact
    // limit, only that it is reached within 40.
    for (int i = 0; i < 40 && last.status != 429; ++i) last = signIn(u.email, "Wrong#2024a", kApiVersion);
    EXPECT_EQ(last.status, 429);
    EXPECT_EQ(last.json()["code"], "over_request_rate_limit");
    EXPECT_EQ(last.json()["message"], "Request rate limit reached");
    // Other addresses are not affected.
    User other = newUser("ratelimit-other");
    EXPECT_EQ(signIn(other.email, other.password).status, 200);
}
