#pragma once
// Small helpers shared by the server: encodings, hashing, randomness, query strings, time.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

std::string base64UrlEncode(std::string_view data);
std::optional<std::string> base64UrlDecode(std::string_view text);
// Only the one canonical spelling: the URL alphabet, no padding, and zero bits in the unused
// low bits of the last character (so no two texts decode to the same bytes).
std::optional<std::string> base64UrlDecodeStrict(std::string_view text);

std::string hmacSha256(std::string_view key, std::string_view data);
std::string sha256Hex(std::string_view data);

// Cryptographically secure random bytes (OpenSSL); throws when the generator fails.
std::string randomBytes(std::size_t n);
// Random token of URL-safe characters carrying `bytes` bytes of entropy.
std::string randomToken(std::size_t bytes = 32);
std::string randomDigits(std::size_t n);
std::string randomUuid();

// Percent-decoding as in HTML forms: `+` is a space.
std::string formDecode(std::string_view text);
std::string percentEncode(std::string_view text);
// Decoded key/value pairs of a query string, in order.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query);
std::optional<std::string> queryValue(std::string_view query, std::string_view key);

std::string toLower(std::string_view text);
std::string trim(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);

std::int64_t unixNow();
std::string httpDate(std::int64_t unixTime);

// The network a client address stands for when counting per client: an IPv4 address (also
// IPv4-mapped) as it is, an IPv6 address by its /64, since one host commonly holds a whole
// /64 and could otherwise count as billions of clients.
std::string clientNetwork(const std::string& address);

// Constant-time comparison for secrets.
bool secretEquals(std::string_view a, std::string_view b);

}  // namespace corvane
