// Pure logic behind the hostile-input defences: the nesting scan, redirect URL parsing and the
// rate limiter's bounds.
#include "auth/jwt.h"
#include "auth/rate_limiter.h"
#include "core/json_limits.h"
#include "core/url.h"
#include "core/util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

using namespace corvane;

// ---- nesting scan ----------------------------------------------------------------------------

struct DepthCase {
    const char* name;
    std::string text;
    // The answer jsonDepthWithin must give when called without a limit of its own; the pairs at 64
    // and 65 containers pin its default at exactly 64 levels.
    bool within64;
};

class JsonDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(JsonDepth, CountsContainersOutsideStrings) {
    EXPECT_EQ(jsonDepthWithin(GetParam().text), GetParam().within64);
    JsonProblem problem;
    auto value = parseJsonBounded(GetParam().text, &problem);
    if (!GetParam().within64) {
        EXPECT_EQ(problem, JsonProblem::TooDeep);
        EXPECT_TRUE(value.is_discarded());
    }
}

// Puts n openers before n closers, so arrays(2) is [[]] and its depth equals n.
std::string arrays(int n) { return std::string(std::size_t(n), '[') + std::string(std::size_t(n), ']'); }
std::string objects(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "{\"a\":";
    s += "1";
    return s + std::string(std::size_t(n), '}');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonDepth,
    ::testing::Values(DepthCase{"arrays64", arrays(64), true}, DepthCase{"arrays65", arrays(65), false},
                      DepthCase{"objects64", objects(64), true}, DepthCase{"objects65", objects(65), false},
                      DepthCase{"arrays100000", arrays(100000), false},
                      // Brackets inside strings, escaped quotes included, are text.
                      DepthCase{"bracketsInString", "[\"" + std::string(200, '[') + "\\\"" + std::string(200, '{') + "\"]", true},
                      // Many siblings are not depth.
                      DepthCase{"siblings", [] {
                                    // One outer array around 1000 arrays of 10 levels each: the
                                    // depth peaks at 11 although more than 10,000 brackets open. A
                                    // scan that did not count back down at each closer would
                                    // refuse it.
                                    std::string s = "[";
                                    for (int i = 0; i < 1000; ++i) s += (i ? "," : "") + arrays(10);
                                    return s + "]";
                                }(), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonBounded, InvalidTextIsReportedAsInvalid) {
    JsonProblem problem;
    EXPECT_TRUE(parseJsonBounded("{\"a\":", &problem).is_discarded());
    EXPECT_EQ(problem, JsonProblem::Invalid);
    EXPECT_TRUE(parseJsonBounded("\"\xff\"", &problem).is_discarded());  // not UTF-8
    EXPECT_EQ(parseJsonBounded(R"({"a":[1,{"b":null}]})", &problem)["a"][1]["b"], nullptr);
    // The first call left Invalid in the same variable, so None here also shows that a successful
    // parse overwrites an earlier problem.
    EXPECT_EQ(problem, JsonProblem::None);
}

// ---- redirect URLs ---------------------------------------------------------------------------

struct UrlCase {
    const char* name;
    std::string input;
    std::string expected;  // empty: refused
};

class UrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, RebuildsOrRefuses) {
    auto u = parseUrl(GetParam().input);
    if (GetParam().expected.empty()) {
        // GoogleTest evaluates the streamed message only when the check fails, which is when u
        // holds a value, so the dereference never meets an empty result.
        EXPECT_FALSE(u) << u->toString();
    } else {
        ASSERT_TRUE(u);
        EXPECT_EQ(u->toString(), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParse,
    ::testing::Values(UrlCase{"plain", "http://127.0.0.1:54321/reset?x=1#f", "http://127.0.0.1:54321/reset?x=1#f"},
                      UrlCase{"caseOfSchemeAndHost", "HTTP://LocalHost/A", "http://localhost/A"},
                      UrlCase{"fileRoot", "file:///", "file:///"},
                      UrlCase{"customScheme", "corvane://reset", "corvane://reset"},
                      UrlCase{"ipv6", "http://[::1]:8080/", "http://[::1]:8080/"},
                      UrlCase{"encodesQuotesAndAngles", "http://h/a\"<b>?q=`x`", "http://h/a%22%3Cb%3E?q=%60x%60"},
                      UrlCase{"encodesNonAscii", "http://h/\xc3\xa9", "http://h/%C3%A9"},
                      UrlCase{"keepsValidEscapes", "http://h/a%20b%zz", "http://h/a%20b%25zz"},
                      UrlCase{"crlf", "http://h/\r\nSet-Cookie: a=b", ""}, UrlCase{"lfOnly", "http://h/\nX: 1", ""},
                      UrlCase{"nul", std::string("http://h/\0x", 10), ""}, UrlCase{"space", "http://h/a b", ""},
                      UrlCase{"tab", "http://h/\tb", ""}, UrlCase{"userInfo", "http://127.0.0.1:1@evil.test/", ""},
                      UrlCase{"encodedHost", "http://ev%69l.test/", ""}, UrlCase{"badPort", "http://h:80x/", ""},
                      UrlCase{"noScheme", "//h/", ""}, UrlCase{"relative", "/path", ""},
                      UrlCase{"emptyHost", "http:///x", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- rate limiter ----------------------------------------------------------------------------

TEST(RateLimiter, CountsPerKeyWithinTheWindow) {
    auth::RateLimiter limiter;
    // allow both asks and counts: three calls use up the limit of 3 for "a", the fourth is
    // refused, and "b" has a count of its own.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow("a", 3, 60));
    EXPECT_FALSE(limiter.allow("a", 3, 60));
    EXPECT_TRUE(limiter.allow("b", 3, 60));
    limiter.record("c", 60);
    limiter.record("c", 60);
    EXPECT_FALSE(limiter.exhausted("c", 3, 60));
    limiter.record("c", 60);
    EXPECT_TRUE(limiter.exhausted("c", 3, 60));
    // The first call finds nothing to wait for but marks the key, so an immediate second call gets
    // a positive wait.
    EXPECT_EQ(limiter.waitBefore("w", 60), 0);
    EXPECT_GT(limiter.waitBefore("w", 60), 0);
}

TEST(RateLimiter, EntriesExpireWithTheirWindow) {
    auth::RateLimiter limiter;
    limiter.record("x", 1);
    EXPECT_TRUE(limiter.exhausted("x", 1, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_FALSE(limiter.exhausted("x", 1, 1));
    for (int i = 0; i < 100; ++i) limiter.record("short-" + std::to_string(i), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // None of the short- keys is touched again after expiring, so their removal cannot depend on a
    // later lookup of the same key.
    limiter.record("late", 60);
    EXPECT_EQ(limiter.size(), 1u);  // only "late": the expired ones went
}

// Resident memory of this process in kB. substr(6) drops "VmRSS:", then stol skips the blanks and
// stops at the unit. Without such a line both readings are -1, which makes the growth computed
// from them 0.
long residentKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// 10 000 distinct keys of 8 KB each would hold 80 MB if kept whole; as digests under a cap they
// stay small, and the newest keys still count.
TEST(RateLimiter, MemoryStaysBoundedUnderManyLongKeys) {
    auth::RateLimiter limiter(1000);
    long before = residentKb();
    std::string key(8192, 'k');
    for (int i = 0; i < 10000; ++i) {
        std::string n = std::to_string(i);
        // Overwrites as many characters as the number has, so the key stays 8192 bytes long: i =
        // 12 gives "12|kkk...". The leading number makes the keys distinct.
        key.replace(0, n.size(), n);
        key[n.size()] = '|';
        limiter.record(key, 300);
    }
    long grown = residentKb() - before;
    EXPECT_LE(limiter.size(), 1000u);
    EXPECT_LT(grown, 8 * 1024) << "resident memory grew by " << grown << " kB";
    // key still holds the last value, 9999, and with a limit of 1 a single surviving entry is
    // enough for exhausted to say yes.
    EXPECT_TRUE(limiter.exhausted(key, 1, 300)) << "the newest key was dropped";
}

// ---- one spelling per token ------------------------------------------------------------------

struct SpellingCase {
    const char* name;
    std::function<std::string(const std::string&)> respell;  // of a valid token
};

class JwtSpelling : public ::testing::TestWithParam<SpellingCase> {};

// A respelled token decodes to the same bytes under a lenient decoder, so a signature check
// alone would pass it: refused as malformed.
TEST_P(JwtSpelling, OnlyTheCanonicalSpellingVerifies) {
    const std::string secret = "test-secret-of-some-length-0123456789";
    long long now = unixNow();
    // A payload whose encoding ends in a partial group, so its last character has unused bits.
    std::string token = jwt::sign({{"sub", "u1"}, {"exp", now + 60}, {"x", "ab"}}, secret);
    // The untouched token has to verify first; otherwise the refusal below could have another
    // cause, such as the secret or the expiry.
    ASSERT_TRUE(jwt::verify(token, secret, now));
    std::string respelled = GetParam().respell(token);
    ASSERT_NE(respelled, token);
    // Refusal alone is not enough: the failure must be Malformed, so that the spelling itself is
    // the reason given.
    EXPECT_EQ(jwt::verify(respelled, secret, now).failure, jwt::Failure::Malformed) << respelled;
}

// Cuts at the first and the last dot, which fits a token of exactly three parts: 0 is the header,
// 1 the payload and any other i the signature. For "h.p.s" the dots are at 1 and 3, so part 1 is
// substr(2, 1), "p".
std::string segment(const std::string& token, int i) {
    auto d1 = token.find('.'), d2 = token.rfind('.');
    return i == 0 ? token.substr(0, d1) : i == 1 ? token.substr(d1 + 1, d2 - d1 - 1) : token.substr(d2 + 1);
}
std::string join(const std::string& a, const std::string& b, const std::string& c) { return a + "." + b + "." + c; }
// The same value with one of the unused low bits of the last character set.
std::string dirtyTail(std::string seg) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    int v = int(alphabet.find(seg.back()));
    // Turns "A" (0) into "B" (1). A character whose low bit is already set stays as it is, so the
    // segment has to end in a partial group, where a canonical encoder leaves that bit 0.
    seg.back() = alphabet[std::size_t(v | 1)];
    return seg;
}
std::string toStandardAlphabet(std::string s) {
    for (auto& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
    return s;
}
// A length already divisible by four gets nothing, so callers that need a change add = signs of
// their own.
std::string padded(std::string s) {
    while (s.size() % 4) s += '=';
    return s;
}

// paddedSignature measures the whole token, dots included, and falls back to a single = when that
// length is already a multiple of four, so the result differs from the token either way.
INSTANTIATE_TEST_SUITE_P(
    Cases, JwtSpelling,
    ::testing::Values(
        SpellingCase{"paddedSignature", [](const std::string& t) { return padded(t) == t ? t + "=" : padded(t); }},
        SpellingCase{"paddedPayload",
                     [](const std::string& t) { return join(segment(t, 0), padded(segment(t, 1)) + "==", segment(t, 2)); }},
        SpellingCase{"dirtySignatureTail",
                     [](const std::string& t) { return join(segment(t, 0), segment(t, 1), dirtyTail(segment(t, 2))); }},
        SpellingCase{"dirtyPayloadTail",
                     [](const std::string& t) { return join(segment(t, 0), dirtyTail(segment(t, 1)), segment(t, 2)); }},
        SpellingCase{"standardAlphabet",
                     [](const std::string& t) {
                         // Force a character that differs between the alphabets into the signature.
                         std::string sig = segment(t, 2);
                         // Guarantees a character that turns into "+". It usually changes the
                         // signature's value as well, so the Malformed kind, not the mere refusal,
                         // is what this case tests.
                         sig[0] = '-';
                         return join(segment(t, 0), segment(t, 1), toStandardAlphabet(sig));
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientNetwork, GroupsIpv6ByItsSlash64) {
    EXPECT_EQ(clientNetwork("203.0.113.7"), "203.0.113.7");
    // An IPv4-mapped address stays whole: its first four groups are all zero, so cutting it to a
    // /64 would put every IPv4 client into one network.
    EXPECT_EQ(clientNetwork("::ffff:203.0.113.7"), "::ffff:203.0.113.7");
    EXPECT_EQ(clientNetwork("2001:db8:1:2:aaaa::1"), "2001:db8:1:2::/64");
    EXPECT_EQ(clientNetwork("2001:db8:1:2:ffff:ffff:ffff:ffff"), clientNetwork("2001:db8:1:2::9"));
    EXPECT_NE(clientNetwork("2001:db8:1:3::1"), clientNetwork("2001:db8:1:2::1"));
}
