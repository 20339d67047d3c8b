// Pure logic of the server: password rules and token signing.
#include "auth/jwt.h"
#include "auth/password_policy.h"
#include "core/util.h"

#include <gtest/gtest.h>

using namespace corvane;

// `name` becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores. `reasons` is compared as a whole, order included.
struct PasswordCase {
    const char* name;
    std::string password;
    std::vector<std::string> reasons;  // empty: accepted
};

class PasswordPolicyTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordPolicyTest, MatchesTheRules) {
    auto check = auth::checkPassword(GetParam().password);
    EXPECT_EQ(check.ok, GetParam().reasons.empty());
    EXPECT_EQ(check.reasons, GetParam().reasons);
    // A refused password must also come with a message; an accepted one may leave it empty.
    if (!check.ok) {
        EXPECT_FALSE(check.message.empty());
    }
}

// Length counts characters, not bytes: the last case is 8 bytes of UTF-8 but 7 characters, so it
// is too short. Capitals and symbols must be ASCII, so an accented capital or a euro sign does not
// count. The literals are split after \x89 and \xA9 because a hex escape would otherwise swallow
// the following "bc" as more digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordPolicyTest,
    ::testing::Values(PasswordCase{"exactly8", "Abcdef1!", {}},
                      PasswordCase{"lowerOnly", "abcdef1!", {"characters"}},
                      PasswordCase{"noSymbol", "Abcdefg1", {"characters"}},
                      PasswordCase{"noDigit", "Abcdefg!", {"characters"}},
                      PasswordCase{"shortButComplete", "Ab1!", {"length"}},
                      PasswordCase{"spaceIsNoSymbol", "Abcdef12 ", {"characters"}},
                      PasswordCase{"euroIsNoSymbol", "Abcdef12\xE2\x82\xAC", {"characters"}},
                      PasswordCase{"accentedCapitalOnly", "\xC3\x89" "bcdef1!x", {"characters"}},
                      PasswordCase{"tildeAndBacktick", "Abcdef1~`", {}},
                      PasswordCase{"sevenCharsMultibyte", "A\xC3\xA9" "bc1!x", {"length"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Jwt, RoundTripAndRejections) {
    const std::string secret = "test-secret-of-some-length-0123456789";
    // verify() takes the time as an argument, so expiry is tested by passing a later time instead
    // of waiting.
    long long now = unixNow();
    std::string token = jwt::sign({{"sub", "u1"}, {"role", "authenticated"}, {"exp", now + 60}}, secret);

    auto ok = jwt::verify(token, secret, now);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.payload["sub"], "u1");

    EXPECT_EQ(jwt::verify(token, "other-secret", now).failure, jwt::Failure::BadSignature);
    // The token expires at now + 60, so now + 61 is one second too late.
    EXPECT_EQ(jwt::verify(token, secret, now + 61).failure, jwt::Failure::Expired);

    // Payload swapped for one claiming service_role, signature kept.
    auto dot1 = token.find('.'), dot2 = token.rfind('.');
    // The first piece keeps the header with its dot, and the last keeps the second dot with the
    // old signature. Just the payload differs.
    std::string forged = token.substr(0, dot1 + 1) + base64UrlEncode(R"({"sub":"u1","role":"service_role"})") +
                         token.substr(dot2);
    EXPECT_EQ(jwt::verify(forged, secret, now).failure, jwt::Failure::BadSignature);

    // alg "none" with an empty signature.
    std::string none = base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." +
                       base64UrlEncode(R"({"role":"service_role"})") + ".";
    EXPECT_FALSE(jwt::verify(none, secret, now));

    // No dots, too few parts, too many parts, and three parts that are not base64url: each must be
    // Malformed, not BadSignature.
    for (std::string bad : {"", "abc", "a.b", "a.b.c.d", "!!.??.**"})
        EXPECT_EQ(jwt::verify(bad, secret, now).failure, jwt::Failure::Malformed) << bad;
}

TEST(Util, QueryDecodingAndBase64) {
    auto q = parseQuery("a=1&b=x+y%20z&c=%ZZ&d");
    // Pairs keep their order. "+" and "%20" both decode to a space, and "d" without "=" still
    // counts as a pair.
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[1].second, "x y z");
    EXPECT_EQ(q[2].second, "%ZZ");  // invalid escapes stay as they are
    EXPECT_EQ(q[3].first, "d");
    // Lengths 0 to 4 cover each remainder of the three-byte groups. The last value needs its
    // explicit length because it starts with a NUL.
    for (std::string s : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(base64UrlDecode(base64UrlEncode(s)).value(), s);
}
