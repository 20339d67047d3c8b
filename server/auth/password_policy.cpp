/*
 * Tests a password against a minimum length and four required character sets. Both rules are
 * evaluated even when the first one fails, so the caller gets all reasons and one joined message
 * in a single answer.
 */
#include "auth/password_policy.h"

namespace corvane::auth {

namespace {
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";
// The 32 printable ASCII punctuation characters.
constexpr std::string_view kSymbols = "!@#$%^&*()_+-=[]{};'\\:\"|<>?,./`~";

// Counts UTF-16 code units, the way JavaScript measures strings: a two-byte "é" gives 1 and a
// four-byte emoji gives 2. A byte that is no valid lead byte counts as one unit and advances by
// one, so the loop also ends on malformed input.
std::size_t utf16Length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        n += len == 4 ? 2 : 1;
        i += len;
    }
    return n;
}
}  // namespace

PasswordCheck checkPassword(std::string_view password, std::size_t minLength) {
    PasswordCheck out;
    std::vector<std::string> messages;
    if (utf16Length(password) < minLength) {
        out.reasons.push_back("length");
        messages.push_back("Password should be at least " + std::to_string(minLength) + " characters.");
    }
    bool charactersOk = true;
    // One missing set is enough to fail, and the message then lists all four sets, not just the
    // missing one.
    for (auto set : {kLower, kUpper, kDigits, kSymbols})
        if (password.find_first_of(set) == std::string_view::npos) charactersOk = false;
    if (!charactersOk) {
        out.reasons.push_back("characters");
        messages.push_back("Password should contain at least one character of each: " + std::string(kLower) + ", " +
                           std::string(kUpper) + ", " + std::string(kDigits) + ", " + std::string(kSymbols) + ".");
    }
    out.ok = out.reasons.empty();
    for (std::size_t i = 0; i < messages.size(); ++i) out.message += (i ? " " : "") + messages[i];
    return out;
}

}  // namespace corvane::auth
