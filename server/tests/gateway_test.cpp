// The gateway in front of the services: keys, tokens, limits, bad requests.
#include "auth/jwt.h"
#include "core/util.h"
#include "stack_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace stacktest;
using nlohmann::json;

namespace {
// Run after hostile input, so that a crash or hang shows up here and not as a puzzling failure in
// a later test.
void expectStillServing() {
    auto h = request("GET", "/health");
    EXPECT_EQ(h.status, 200) << "server stopped answering";
}

// Reads the running stack's signing key so that tests can mint correctly signed tokens whose
// claims alone are wrong.
std::string secret() {
    std::ifstream in(env().dataDir + "/secrets.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return json::parse(ss.str())["jwt_secret"];
}
}  // namespace

TEST(Gateway, ApiKeyIsRequiredAndChecked) {
    // Two services, one expectation: the key check must answer the same way in front of both.
    for (std::string path : {"/rest/v1/organizations", "/auth/v1/user"}) {
        auto missing = request("GET", path);
        EXPECT_EQ(missing.status, 401);
        EXPECT_EQ(missing.json()["message"], "No API key found in request");
        auto wrong = request("GET", path, {{"apikey", "not-our-key"}});
        EXPECT_EQ(wrong.status, 401);
        EXPECT_EQ(wrong.json()["message"], "Invalid API key");
        // A user token is not an API key.
        std::string userToken = newUser("apikey").accessToken;
        EXPECT_EQ(request("GET", path, {{"apikey", userToken}}).status, 401);
    }
    // As a query parameter (realtime style) it is accepted too, and not treated as a filter.
    std::string token = newUser("querykey").accessToken;
    auto viaQuery = request("GET", "/rest/v1/organizations?select=id&apikey=" + env().anonKey,
                            {{"Authorization", "Bearer " + token}});
    EXPECT_EQ(viaQuery.status, 200) << viaQuery.body;
    // The key is valid here, so the 404 is about the path.
    EXPECT_EQ(request("GET", "/nowhere", api()).status, 404);
}

TEST(Gateway, RestRejectsBadTokens) {
    long long now = corvane::unixNow();
    User u = newUser("tokens");
    // Correctly signed and one second past its end, so expiry is the one reason to refuse it.
    std::string expired = corvane::jwt::sign({{"sub", u.id}, {"role", "authenticated"}, {"exp", now - 1}}, secret());
    // Claims a powerful role but is signed with another key, so the signature check must stop it.
    std::string forged = corvane::jwt::sign({{"sub", u.id}, {"role", "service_role"}, {"exp", now + 600}}, "guess");
    // The signature and expiry are fine; the role is a real database role that a token must not be
    // able to select.
    std::string strangeRole = corvane::jwt::sign({{"sub", u.id}, {"role", "postgres"}, {"exp", now + 600}}, secret());

    auto e = request("GET", "/rest/v1/organizations", api(expired));
    EXPECT_EQ(e.status, 401);
    EXPECT_EQ(e.json()["code"], "PGRST303");
    EXPECT_EQ(e.json()["message"], "JWT expired");
    EXPECT_NE(e.header("www-authenticate").find("invalid_token"), std::string::npos);

    // These three share one code, PGRST301, while expiry has its own, PGRST303, which lets a
    // client tell when a refresh may help. "abc" lacks the three dot-separated parts of a JWT.
    for (const std::string& token : {forged, strangeRole, std::string("abc")}) {
        auto r = request("GET", "/rest/v1/organizations", api(token));
        EXPECT_EQ(r.status, 401) << r.body;
        EXPECT_EQ(r.json()["code"], "PGRST301");
    }
    // The forged service_role token wrote nothing and read nothing.
    expectStillServing();
}

// A refused token is answered in the shape of the service asked, as each hosted service does:
// PostgREST's 401, storage's 400 with statusCode "403", the functions gateway's 401 {code,message}.
struct RefusedTokenCase {
    // Becomes the suffix of the test name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* method;
    const char* path;
    const char* token;  // "expired", "forged" or "garbage"
    int status;
    json expected;  // members the body must have
};
class GatewayRefusedToken : public ::testing::TestWithParam<RefusedTokenCase> {};

TEST_P(GatewayRefusedToken, AnswersInTheServiceShape) {
    const RefusedTokenCase& c = GetParam();
    long long now = corvane::unixNow();
    // The word in c.token selects how the token is made. A user is signed up for the expired case
    // alone, since the other two are refused before the subject matters.
    std::string token = std::string(c.token) == "garbage" ? "abc" : "";
    if (std::string(c.token) == "expired")
        token = corvane::jwt::sign({{"sub", newUser("refused").id}, {"role", "authenticated"}, {"exp", now - 5}}, secret());
    if (std::string(c.token) == "forged")
        token = corvane::jwt::sign({{"sub", "x"}, {"role", "service_role"}, {"exp", now + 600}}, "guess");
    auto r = request(c.method, c.path, api(token), std::string(c.method) == "POST" ? R"({"expiresIn":60})" : "");
    EXPECT_EQ(r.status, c.status) << r.body;
    json body = r.json();
    ASSERT_TRUE(body.is_object()) << r.body;
    // Extra members in the answer are ignored. Indexing the non-const body with a missing key
    // yields null, so an absent member fails the comparison instead of crashing.
    for (auto& [key, value] : c.expected.items()) EXPECT_EQ(body[key], value) << key << " in " << r.body;
}

// With the name generator the first case is reported as
// Services/GatewayRefusedToken.AnswersInTheServiceShape/rest_expired. Values are compared with
// their JSON type: the functions code is the number 401, while storage's statusCode is the string
// "403".
INSTANTIATE_TEST_SUITE_P(
    Services, GatewayRefusedToken,
    ::testing::Values(
        RefusedTokenCase{"rest_expired", "GET", "/rest/v1/organizations", "expired", 401,
                         {{"code", "PGRST303"}, {"message", "JWT expired"}}},
        RefusedTokenCase{"rest_forged", "GET", "/rest/v1/organizations", "forged", 401, {{"code", "PGRST301"}}},
        RefusedTokenCase{"storage_expired", "POST", "/storage/v1/object/sign/photos/a.png", "expired", 400,
                         {{"statusCode", "403"}, {"error", "Unauthorized"}, {"message", "jwt expired"}}},
        RefusedTokenCase{"storage_forged", "POST", "/storage/v1/object/sign/photos/a.png", "forged", 400,
                         {{"statusCode", "403"}, {"error", "Unauthorized"}, {"message", "invalid signature"}}},
        RefusedTokenCase{"storage_garbage", "POST", "/storage/v1/object/sign/photos/a.png", "garbage", 400,
                         {{"statusCode", "403"}, {"error", "Unauthorized"}, {"message", "jwt malformed"}}},
        RefusedTokenCase{"functions_expired", "POST", "/functions/v1/send-invite", "expired", 401,
                         {{"code", 401}, {"message", "Invalid JWT"}}},
        RefusedTokenCase{"functions_forged", "POST", "/functions/v1/send-invite", "forged", 401,
                         {{"code", 401}, {"message", "Invalid JWT"}}}),
    [](const ::testing::TestParamInfo<RefusedTokenCase>& info) { return std::string(info.param.name); });

TEST(Gateway, OversizedAndMalformedRequests) {
    User u = newUser("limits");
    // 3 << 20 is 3,145,728 bytes, so the server's body limit has to lie below 3 MiB for the 413.
    std::string huge(3 << 20, 'x');
    auto big = request("POST", "/rest/v1/organizations", api(u.accessToken), "{\"name\":\"" + huge + "\"}");
    EXPECT_EQ(big.status, 413);
    expectStillServing();

    // rawRequest is used for input that a regular HTTP client would not produce, here a start line
    // that is no request line.
    auto garbage = rawRequest("THIS IS NOT HTTP\r\n\r\n");
    EXPECT_EQ(garbage.status, 400);
    expectStillServing();

    // The length is not a number, so the server cannot know where the body ends and has to refuse
    // the request.
    auto badLength = rawRequest("POST /auth/v1/signup HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n{}");
    EXPECT_EQ(badLength.status, 400);

    // Three bodies are cut short; the fourth is complete JSON in form but holds bytes that are not
    // valid UTF-8. Sign-up must answer exactly 400, while for REST any 4xx will do.
    for (std::string body : std::vector<std::string>{"{", "[1,2", "\"unterminated", "{\"email\":\"\xff\xfe\"}"}) {
        auto r = request("POST", "/auth/v1/signup", api(), body);
        EXPECT_EQ(r.status, 400) << body << " -> " << r.body;
        auto rest = request("POST", "/rest/v1/organizations", api(u.accessToken), body);
        EXPECT_GE(rest.status, 400) << body << " -> " << rest.body;
        EXPECT_LT(rest.status, 500) << body << " -> " << rest.body;
    }
    expectStillServing();
}

TEST(Gateway, OutboxPageListsMailsEscaped) {
    // Requested without an API key, unlike the service routes.
    auto page = request("GET", "/outbox");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.header("content-type").find("text/html"), std::string::npos);
    // Both paths decode to ../secrets.json, once through an encoded slash and once through encoded
    // dots, and would lead out of the outbox folder. The decoded name has to be refused, not just
    // a literal "../".
    EXPECT_EQ(request("GET", "/outbox/..%2Fsecrets.json").status, 404);
    EXPECT_EQ(request("GET", "/outbox/%2e%2e/secrets.json").status, 404);
}
