// Hostile and clumsy input against every endpoint family of the stack: each case expects a
// clear answer in the service's own error shape, and the server still answering afterwards.
#include "stack_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace stacktest;
using nlohmann::json;

namespace {

// Run at the end of the hostile cases, with the case's name. A request that throws because nobody
// answers is turned into an ordinary test failure, so the report names the input that brought the
// server down instead of showing a bare connection error.
void expectAlive(const std::string& after) {
    Response h;
    try {
        h = request("GET", "/health");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "server gone after " << after << ": " << e.what();
        return;
    }
    EXPECT_EQ(h.status, 200) << "server stopped answering after " << after;
}

// Arrays nested `levels` deep.
std::string nested(int levels) { return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']'); }

// Internal texts that must never reach a client.
void expectNoInternals(const Response& r) {
    // Pieces of exception texts from nlohmann::json and the standard library. Finding one means
    // that an exception's what() was copied into the answer.
    for (const char* leak : {"[json.exception", "type_error", "parse_error", "what():", "basic_string"})
        EXPECT_EQ(r.body.find(leak), std::string::npos) << "leaks '" << leak << "': " << r.body;
}

// The user is signed up at the first call and then shared by the tests of this program. If the
// sign-up throws, the next call tries again. Cases that act on the account, such as the logout
// with a bad scope, must be refused, or they could spoil the session for later tests.
const User& sharedUser() {
    static User u = newUser("hostile");
    return u;
}

// ---- nesting -------------------------------------------------------------------------------

struct NestCase {
    // Becomes part of the gtest name, so it may hold only letters, digits and underscores and must
    // be unique in its table.
    const char* name;
    const char* method;
    const char* path;
    const char* bodyBefore;  // the nested value goes between these
    const char* bodyAfter;
    // Has to match the braces opened in bodyBefore, since the test subtracts it to reach the exact
    // depth: {"data":{"x": counts as 2.
    int outerLevels;  // objects around the nested value in the body
    bool signedIn;
    // The refusal in the service's shape: a field and its value.
    const char* field;
    const char* value;
};

// The parameter pairs an endpoint with the total depth of the body sent to it.
class Nesting : public ::testing::TestWithParam<std::tuple<NestCase, int>> {};

TEST_P(Nesting, RefusedBeyondSixtyFourLevelsInTheServiceShape) {
    auto [c, depth] = GetParam();
    Headers h = api(c.signedIn ? sharedUser().accessToken : std::string());
    // Asks the auth service for the answer form with a textual "code", such as "bad_json", which
    // the auth cases compare.
    h.emplace_back("X-Supabase-Api-Version", "2024-01-01");
    // For signup_data at depth 65 this puts 63 arrays inside two objects, so the body as a whole
    // is 65 levels deep and just over the limit.
    std::string body = std::string(c.bodyBefore) + nested(depth - c.outerLevels) + c.bodyAfter;
    auto r = request(c.method, c.path, h, body);
    // The status is tested first, so the body is only parsed for a 400. The object check must
    // precede value(), which throws on other JSON types; a missing field gives null and matches
    // nothing.
    bool refused = r.status == 400 && r.json().is_object() && r.json().value(c.field, json()) == json(c.value);
    // Within the limit the request may still fail, because an array is no valid name or address.
    // Only a refusal that blames the depth is wrong here.
    if (depth <= 64) {
        EXPECT_FALSE(refused && r.body.find("deep") != std::string::npos) << r.body;
        EXPECT_NE(r.status, 0) << "no answer";
    } else {
        EXPECT_TRUE(refused) << r.status << " " << r.body.substr(0, 300);
        EXPECT_NE(r.body.find("deep"), std::string::npos) << r.body.substr(0, 300);
    }
    // Holds at every depth: neither a misplaced array nor 100000 levels may end in a server error.
    EXPECT_LT(r.status, 500) << r.body.substr(0, 300);
    expectNoInternals(r);
    expectAlive(std::string(c.name) + " at depth " + std::to_string(depth));
}

// The last two values of each row show the error shapes: REST and auth use "code" with their own
// words, storage gives "statusCode" as a string, and the functions use "error".
const NestCase kNestCases[] = {
    {"rpc", "POST", "/rest/v1/rpc/create_organization", R"({"p_name":)", "}", 1, true, "code", "PGRST102"},
    {"table_insert", "POST", "/rest/v1/organizations", R"({"name":)", "}", 1, true, "code", "PGRST102"},
    {"signup_data", "POST", "/auth/v1/signup", R"({"email":"nest@example.com","password":"Corvane#2024a","data":{"x":)",
     "}}", 2, false, "code", "bad_json"},
    {"password_grant", "POST", "/auth/v1/token?grant_type=password", R"({"email":)", "}", 1, false, "code", "bad_json"},
    {"user_update", "PUT", "/auth/v1/user", R"({"data":{"x":)", "}}", 2, true, "code", "bad_json"},
    {"storage_sign", "POST", "/storage/v1/object/sign/item-images/x/a.png", R"({"expiresIn":)", "}", 1, true,
     "statusCode", "400"},
    {"storage_remove", "DELETE", "/storage/v1/object/item-images", R"({"prefixes":)", "}", 1, true, "statusCode", "400"},
    {"function", "POST", "/functions/v1/send-alert", R"({"alert":)", "}", 1, true, "error", "invalid_request"},
};

// Eight endpoints times four depths make 32 tests. 63 and 64 lie inside the limit, 65 is the first
// value past it, and 100000 would exhaust the stack of a parser that recurses without a bound.
INSTANTIATE_TEST_SUITE_P(EveryFamily, Nesting,
                         ::testing::Combine(::testing::ValuesIn(kNestCases), ::testing::Values(63, 64, 65, 100000)),
                         [](const auto& info) {
                             // Gives names such as rpc_65, so a failure shows the endpoint and the
                             // depth.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// ---- text the services must refuse -----------------------------------------------------------

struct BadTextCase {
    const char* name;
    const char* method;
    std::string target;
    // Owned strings, not pointers as in NestCase, because some bodies are temporaries built with
    // dump() and would be gone before the test runs.
    std::string body;
    int status;
    const char* field;  // with its expected value
    const char* value;
};

class BadText : public ::testing::TestWithParam<BadTextCase> {};

TEST_P(BadText, AnsweredWithAClearErrorNeverAnInternalOne) {
    const auto& c = GetParam();
    Headers h = api(sharedUser().accessToken);
    h.emplace_back("X-Supabase-Api-Version", "2024-01-01");
    auto r = request(c.method, c.target, h, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    // Fatal, because value() on the next line throws for anything but an object.
    ASSERT_TRUE(r.json().is_object()) << r.body;
    EXPECT_EQ(r.json().value(c.field, json()), json(c.value)) << r.body;
    expectNoInternals(r);
    expectAlive(c.name);
}

// 321 letters plus the 12 characters of the domain give 333. There is no odd character in it, so
// length is the only thing wrong with the address.
std::string longEmail() { return std::string(321, 'a') + "@example.com"; }

const BadTextCase kBadText[] = {
    // Auth fields: NUL, other control characters, oversized values.
    {"signin_email_nul", "POST", "/auth/v1/token?grant_type=password",
     R"({"email":"bob@example.com\u0000zzz","password":"Corvane#2024a"})", 400, "code", "validation_failed"},
    {"signin_email_tab", "POST", "/auth/v1/token?grant_type=password",
     R"({"email":"bob@exa\tmple.com","password":"x"})", 400, "code", "validation_failed"},
    {"signin_password_nul", "POST", "/auth/v1/token?grant_type=password",
     R"({"email":"bob@example.com","password":"Corvane#2024a\u0000x"})", 400, "code", "validation_failed"},
    {"signin_email_oversized", "POST", "/auth/v1/token?grant_type=password",
     json{{"email", longEmail()}, {"password", "x"}}.dump(), 400, "code", "validation_failed"},
    {"signup_email_nul", "POST", "/auth/v1/signup", R"({"email":"new\u0000@example.com","password":"Corvane#2024a"})", 400,
     "code", "validation_failed"},
    {"signup_email_oversized", "POST", "/auth/v1/signup", json{{"email", longEmail()}, {"password", "Corvane#2024a"}}.dump(),
     400, "code", "validation_failed"},
    {"signup_metadata_nul", "POST", "/auth/v1/signup",
     R"({"email":"meta-nul@example.com","password":"Corvane#2024a","data":{"display_name":"a\u0000b"}})", 400, "code",
     "validation_failed"},
    {"recover_email_newline", "POST", "/auth/v1/recover", R"({"email":"bob@example.com\r\nBcc: x@evil.test"})", 400,
     "code", "validation_failed"},
    {"refresh_token_nul", "POST", "/auth/v1/token?grant_type=refresh_token", R"({"refresh_token":"abc\u0000"})", 400,
     "code", "validation_failed"},
    {"refresh_token_oversized", "POST", "/auth/v1/token?grant_type=refresh_token",
     json{{"refresh_token", std::string(5000, 'r')}}.dump(), 400, "code", "validation_failed"},
    {"verify_code_control", "POST", "/auth/v1/verify",
     R"({"type":"recovery","email":"bob@example.com","token":"12\u0007456"})", 400, "code", "validation_failed"},
    {"logout_scope_invalid_utf8", "POST", "/auth/v1/logout?scope=%ff", "", 400, "code", "validation_failed"},
    {"user_update_metadata_nul", "PUT", "/auth/v1/user", R"({"data":{"display_name":"\u0000"}})", 400, "code",
     "validation_failed"},
    // REST: invalid UTF-8 and NUL in query values and paths.
    {"rpc_arg_invalid_utf8", "GET", "/rest/v1/rpc/list_org_members?p_org_id=%FF", "", 400, "code", "22021"},
    {"filter_value_nul", "GET", "/rest/v1/organizations?name=eq.a%00b", "", 400, "code", "22021"},
    {"filter_value_invalid_utf8", "GET", "/rest/v1/organizations?name=eq.%C3%28", "", 400, "code", "22021"},
    {"select_invalid_utf8", "GET", "/rest/v1/organizations?select=%FE", "", 400, "code", "22021"},
    {"table_name_invalid_utf8", "GET", "/rest/v1/organi%FFzations", "", 400, "code", "22021"},
    {"rpc_body_nul", "POST", "/rest/v1/rpc/create_organization", R"({"p_name":"a\u0000b"})", 400, "code", "22P05"},
    // Storage: a raw 0xFF byte and a NUL in object paths.
    {"storage_path_raw_ff", "POST", "/storage/v1/object/sign/item-images/x/\xff.png", R"({"expiresIn":60})", 400,
     "statusCode", "400"},
    {"storage_path_nul", "POST", "/storage/v1/object/sign/item-images/x/a%00.png", R"({"expiresIn":60})", 400,
     "statusCode", "400"},
};

// The case name alone is enough here, as each row runs once.
INSTANTIATE_TEST_SUITE_P(EveryFamily, BadText, ::testing::ValuesIn(kBadText),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- header-bound values --------------------------------------------------------------------

struct RedirectCase {
    const char* name;
    std::string target;  // request target, before the apikey
    // False for the verify and signed download links, which are opened as plain GET requests
    // without an apikey header.
    bool withKey;
    const char* method;
    std::string body;
};

class HeaderBound : public ::testing::TestWithParam<RedirectCase> {};

// CR/LF in a value that would land in a header: refused (400) or dropped, never written out
// as headers of the client's making.
TEST_P(HeaderBound, NeverSplitsTheAnswer) {
    // Two outcomes are accepted, a refusal or an answer without the bad value, so the checks look
    // for traces of the split and not for one fixed status.
    const auto& c = GetParam();
    auto r = request(c.method, c.target, c.withKey ? api() : Headers{}, c.body);
    EXPECT_NE(r.status, 0);
    EXPECT_LT(r.status, 500) << r.body;
    // Had the line breaks been written out, the client would parse the rest of the value as these
    // two headers.
    EXPECT_TRUE(r.header("set-cookie").empty()) << "injected header";
    EXPECT_TRUE(r.header("x-evil").empty()) << "injected header";
    // The text after the injected blank line would become the start of the body.
    EXPECT_EQ(r.body.find("<script>"), std::string::npos) << r.body;
    // Only a redirect has a location to examine; a refusal with 400 is done at this point.
    if (r.status == 303) {
        std::string location = r.header("location");
        EXPECT_EQ(location.find_first_of("\r\n"), std::string::npos);
        // rfind with position 0 tests for a prefix. The requested targets in the table are all
        // bad, so a redirect must fall back to the server's own address.
        EXPECT_EQ(location.rfind(env().url, 0), 0u) << "redirected off-site: " << location;
    }
    expectAlive(c.name);
}

// Decoded, this ends the current header, adds Set-Cookie and X-Evil lines, and after a blank line
// starts a body with a script. HeaderBound looks for each of these three parts.
const std::string kSplit = "%0d%0aSet-Cookie:%20sb=evil%0d%0aX-Evil:%201%0d%0a%0d%0a<script>alert(1)</script>";

INSTANTIATE_TEST_SUITE_P(
    EveryRedirect, HeaderBound,
    ::testing::Values(
        RedirectCase{"verify_crlf", "/auth/v1/verify?type=signup&token=x&redirect_to=http://127.0.0.1:54321/" + kSplit,
                     false, "GET", ""},
        RedirectCase{"verify_encoded_cr_only", "/auth/v1/verify?type=signup&token=x&redirect_to=http://127.0.0.1/%0dX-Evil:1",
                     false, "GET", ""},
        RedirectCase{"verify_userinfo", "/auth/v1/verify?type=signup&token=x&redirect_to=http://127.0.0.1:1@evil.test/",
                     false, "GET", ""},
        RedirectCase{"verify_space", "/auth/v1/verify?type=signup&token=x&redirect_to=http://127.0.0.1/%20X-Evil:1", false,
                     "GET", ""},
        RedirectCase{"recover_crlf", "/auth/v1/recover?redirect_to=http://127.0.0.1/" + kSplit, true, "POST",
                     R"({"email":"nobody-crlf@example.com"})"},
        RedirectCase{"signup_crlf", "/auth/v1/signup?redirect_to=http://127.0.0.1/" + kSplit, true, "POST",
                     R"({"email":"crlf-signup@example.com","password":"Corvane#2024a"})"},
        RedirectCase{"signed_download_crlf",
                     "/storage/v1/object/sign/item-images/x/a.png?token=x&download=a" + kSplit, false, "GET", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Stored upload settings come back as headers of the signed download: CR/LF in them is refused
// at upload.
TEST(HeaderBoundUpload, CacheControlWithLineBreaksIsRefused) {
    std::string boundary = "b0undary";
    // The cacheControl value contains a lone CR and no LF. The multipart framing therefore stays
    // intact, and the value reaches the server as one field with a line break in it.
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n" +
                       "3600\rSet-Cookie: sb=evil" + "\r\n--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"\"; filename=\"a.png\"\r\n"
                       "Content-Type: image/png\r\n\r\nPNG\r\n--" + boundary + "--\r\n";
    Headers h = api(sharedUser().accessToken);
    h.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    // The file part itself is well formed, with matching type and boundary, which leaves the cache
    // setting as the thing to refuse.
    auto r = request("POST", "/storage/v1/object/item-images/00000000-0000-4000-8000-000000000000/a.png", h, body);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json().value("statusCode", ""), "400") << r.body;
    expectAlive("upload with a split cache-control");
}

// A redirect that passes is rebuilt from its parsed parts: the fragment carries the tokens,
// whatever the request's own fragment or spelling was.
TEST(HeaderBoundRedirect, AllowedTargetIsReEncodedAndKeepsOneFragment) {
    auto r = request("GET", "/auth/v1/verify?type=signup&token=x&redirect_to=" +
                                std::string("http%3A%2F%2F127.0.0.1%3A9%2Fback%3Fa%3D%22q%22%23old"));
    ASSERT_EQ(r.status, 303) << r.body;
    std::string location = r.header("location");
    // The quotes come back as %22, and the error takes the place of "old" in the fragment.
    EXPECT_EQ(location.rfind("http://127.0.0.1:9/back?a=%22q%22#error=access_denied", 0), 0u) << location;
    // A second "#" would mean the old fragment was kept and the new one appended, and a client
    // reading the fragment would miss the error.
    EXPECT_EQ(std::count(location.begin(), location.end(), '#'), 1) << location;
}

// ---- the outbox page -------------------------------------------------------------------------

class OutboxHost : public ::testing::TestWithParam<std::pair<std::string, int>> {};

// Reset links are on this page: a page asked for under a foreign name (DNS rebinding) is not
// served, even from this computer.
TEST_P(OutboxHost, ServedOnlyUnderALoopbackName) {
    // Each parameter is a Host value and the status expected for it.
    auto [host, status] = GetParam();
    // Written as raw text so that the Host header is exactly the one under test, including the
    // empty one.
    auto r = rawRequest("GET /outbox HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.status, status) << host << " " << r.body;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, OutboxHost,
    ::testing::Values(std::make_pair(std::string("localhost"), 200), std::make_pair(std::string("127.0.0.1:54321"), 200),
                      std::make_pair(std::string("[::1]:80"), 200), std::make_pair(std::string("evil.test"), 404),
                      std::make_pair(std::string("127.0.0.1.evil.test"), 404),
                      std::make_pair(std::string("localhost.evil.test:80"), 404), std::make_pair(std::string(""), 404)));

}  // namespace

namespace {

// Browser clients: preflights answer without keys, answers allow any origin, except the
// outbox page, which a web page must never read.
TEST(Cors, PreflightsAndAnswersAllowBrowserClientsButNotTheOutbox) {
    // One path for each service, since each must answer preflights.
    for (std::string path : {"/rest/v1/organizations", "/auth/v1/token", "/storage/v1/object/item-images/a/b.png",
                             "/functions/v1/send-alert"}) {
        // No apikey is sent: a browser only lists its custom headers in the preflight, so
        // demanding a key here would block every browser client.
        auto pre = request("OPTIONS", path, {{"Origin", "http://app.example"},
                                             {"Access-Control-Request-Method", "POST"},
                                             {"Access-Control-Request-Headers", "apikey, content-type"}});
        EXPECT_EQ(pre.status, 204) << path;
        EXPECT_EQ(pre.header("access-control-allow-origin"), "*") << path;
        // The search is case-sensitive, so the server has to list these names in lower case.
        for (const char* h : {"apikey", "authorization", "content-type", "prefer", "range", "x-client-info",
                              "accept-profile", "content-profile"})
            EXPECT_NE(pre.header("access-control-allow-headers").find(h), std::string::npos) << h;
        EXPECT_NE(pre.header("access-control-allow-methods").find("PATCH"), std::string::npos);
    }
    EXPECT_EQ(request("GET", "/rest/v1/organizations?select=id", api()).header("access-control-allow-origin"), "*");
    // Sent without a key. If the refusal lacked the header, the browser would hide the reason from
    // the application.
    EXPECT_EQ(request("GET", "/rest/v1/organizations").header("access-control-allow-origin"), "*") << "errors too";
    // The page is served, but without the header the browser keeps its content from a script of
    // another origin.
    auto outbox = request("GET", "/outbox", {{"Origin", "http://evil.test"}});
    EXPECT_EQ(outbox.status, 200);
    EXPECT_TRUE(outbox.header("access-control-allow-origin").empty());
}

}  // namespace

namespace {

// Reads the resident size from Linux's /proc, using the pid file next to the data folder. If that
// file is missing, pid stays 0, no status file opens and the result is -1.
long serverResidentKb() {
    std::ifstream pidFile(env().dataDir + "/../server.pid");
    long pid = 0;
    pidFile >> pid;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // For a line like "VmRSS:   51200 kB" the label's six characters are cut off; stol skips the
    // blanks and stops before the unit, giving 51200.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Sign-ins with addresses of most of a megabyte are refused before anything keeps them: the
// server does not grow with them. A first round lets each worker thread's allocator reach the
// size such a request needs (memory it keeps for reuse, not the addresses); a second round of
// 90 MB of addresses must then leave the server about the size it was.
TEST(OversizedFields, DoNotGrowTheServer) {
    // Sends 100 sign-ins numbered from first. The number leads the address, so round(0) and
    // round(100) share none, and a server that kept addresses would have to store the second
    // hundred anew.
    const auto round = [](int first) {
        for (int i = first; i < first + 100; ++i) {
            // 900 KiB of letters each, so a round carries about 90000 kB of addresses.
            std::string email = std::to_string(i) + std::string(900 * 1024, 'a') + "@example.com";
            auto r = request("POST", "/auth/v1/token?grant_type=password", api(),
                             json{{"email", email}, {"password", "Wrong#2024a"}}.dump());
            ASSERT_EQ(r.status, 400) << r.body.substr(0, 200);
        }
    };
    // Without this check an unreadable size would give -1 both times, a growth of 0, and the test
    // would pass having measured nothing.
    ASSERT_GT(serverResidentKb(), 0) << "cannot read the stack server's memory";
    round(0);
    // Taken after the first round, so that one-time growth of the allocator is not counted.
    const long before = serverResidentKb();
    round(100);
    const long grown = serverResidentKb() - before;
    // The limit of 40960 kB is less than half of what the second round sends. Keeping the
    // addresses would exceed it, while ordinary variation in memory use has room.
    EXPECT_LT(grown, 40 * 1024) << "the server grew by " << grown << " kB";
    expectAlive("oversized addresses");
}

}  // namespace
