/*
 * Converts bytes and text to the forms the server exchanges and back: unpadded base64url, hex,
 * percent-encoding and query pairs, next to OpenSSL hashing and randomness. Tokens, digits and
 * UUIDs all draw on randomBytes, so a failing generator throws instead of yielding a value.
 * Malformed input gives nullopt from the base64 decoders but passes through unchanged in form
 * decoding.
 */
#include "core/util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <stdexcept>

namespace corvane {

namespace {
constexpr char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Takes both base64 alphabets, so base64UrlDecode reads '+' and '/' as well as '-' and '_'; the
// strict variant has to screen the first pair out itself.
int b64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-' || c == '+') return 62;
    if (c == '_' || c == '/') return 63;
    return -1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string base64UrlEncode(std::string_view data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8) | std::uint8_t(data[i + 2]);
        out += kB64Url[(v >> 18) & 63];
        out += kB64Url[(v >> 12) & 63];
        out += kB64Url[(v >> 6) & 63];
        out += kB64Url[v & 63];
    }
    // One left-over byte gives two characters and two give three; no '=' is added.
    if (i + 1 == data.size()) {
        std::uint32_t v = std::uint8_t(data[i]) << 16;
        out += kB64Url[(v >> 18) & 63];
        out += kB64Url[(v >> 12) & 63];
    } else if (i + 2 == data.size()) {
        std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8);
        out += kB64Url[(v >> 18) & 63];
        out += kB64Url[(v >> 12) & 63];
        out += kB64Url[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // A single left-over character carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    // Collects 6 bits per character and emits a byte once 8 are waiting: "QQ" is 16 and 16, 12
    // bits in all, so 01000001 ('A') comes out and the last 4 bits are dropped unchecked.
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = b64Value(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::optional<std::string> base64UrlDecodeStrict(std::string_view text) {
    for (char c : text)
        if (c == '=' || c == '+' || c == '/') return std::nullopt;
    std::size_t rest = text.size() % 4;
    if (rest == 1) return std::nullopt;
    if (rest != 0) {
        int last = b64Value(text.back());
        // Two trailing characters hold 12 bits for one byte, leaving 4 unused; three hold 18 for
        // two bytes, leaving 2. "QQ" passes since 16 & 15 is 0, while "QR" ends in 17 and is
        // refused, although the lenient decoder reads both as 'A'.
        int unusedMask = rest == 2 ? 0x0F : 0x03;
        if (last < 0 || (last & unusedMask) != 0) return std::nullopt;
    }
    return base64UrlDecode(text);
}

// Returns the 32 raw bytes, not hex, so the result can hold zero bytes and needs encoding before
// it goes into text.
std::string hmacSha256(std::string_view key, std::string_view data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              data.size(), mac, &len))
        throw std::runtime_error("HMAC failed");
    return std::string(reinterpret_cast<char*>(mac), len);
}

std::string sha256Hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string randomBytes(std::size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1)
        throw std::runtime_error("random generator failed");
    return out;
}

std::string randomToken(std::size_t bytes) { return base64UrlEncode(randomBytes(bytes)); }

// Bytes 0 to 249 give each digit exactly 25 values; with 250 to 255 let in, the digits 0 to 5
// would come up more often.
std::string randomDigits(std::size_t n) {
    std::string out;
    while (out.size() < n) {
        auto b = std::uint8_t(randomBytes(1)[0]);
        if (b < 250) out += char('0' + b % 10);  // reject the tail to stay uniform
    }
    return out;
}

std::string randomUuid() {
    std::string b = randomBytes(16);
    // Sets version 4 in the high half of byte 6 and the variant bits 10 at the top of byte 8,
    // which leaves 122 random bits.
    b[6] = char((b[6] & 0x0F) | 0x40);
    b[8] = char((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[std::uint8_t(b[i]) >> 4];
        out += hex[std::uint8_t(b[i]) & 15];
    }
    return out;
}

// A '%' without two hex digits after it stays as it is: "%4" remains "%4", while "%41" becomes 4 *
// 16 + 1 = 65, 'A'. Decoded bytes are not checked, so control characters can appear in the result.
std::string formDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Splits before decoding, so an encoded '&' or '=' stays inside its key or value. Only the first
// '=' separates: "a=b=c" gives "a" and "b=c". Empty parts are skipped, a key without '=' gets an
// empty value, and duplicates are kept.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (part.empty()) continue;
        auto eq = part.find('=');
        if (eq == std::string_view::npos)
            out.emplace_back(formDecode(part), "");
        else
            out.emplace_back(formDecode(part.substr(0, eq)), formDecode(part.substr(eq + 1)));
    }
    return out;
}

// The first of several equal keys wins; a key present without a value gives an empty string, not
// nullopt.
std::optional<std::string> queryValue(std::string_view query, std::string_view key) {
    for (auto& [k, v] : parseQuery(query))
        if (k == key) return v;
    return std::nullopt;
}

std::string toLower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string httpDate(std::int64_t unixTime) {
    std::time_t t = std::time_t(unixTime);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

// Text that does not parse as IPv6 comes back untouched, which covers IPv4. Otherwise the last 8
// of the 16 bytes are cleared and inet_ntop writes one spelling, so differently written addresses
// of a network give the same string.
std::string clientNetwork(const std::string& address) {
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1 || IN6_IS_ADDR_V4MAPPED(&v6)) return address;
    for (int i = 8; i < 16; ++i) v6.s6_addr[i] = 0;
    char text[INET6_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET6, &v6, text, sizeof text)) return address;
    return std::string(text) + "/64";
}

// CRYPTO_memcmp takes a single length for both sides, so a length mismatch returns early; only the
// content is compared in constant time.
bool secretEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace corvane
