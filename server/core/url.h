#pragma once
// Absolute URLs from requests (redirect targets), taken apart and put back together so that
// what is compared and what goes into a Location header are the same, re-encoded text.
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct Url {
    std::string scheme;  // lower case
    std::string host;    // lower case; empty for file:///
    std::string port;    // digits or empty
    std::string path;    // percent-encoded, starts with '/' or is empty
    std::string query;   // percent-encoded, without '?'
    bool hasQuery = false;
    std::string fragment;  // percent-encoded, without '#'
    bool hasFragment = false;

    // scheme://host[:port]path[?query] (no fragment)
    std::string withoutFragment() const;
    std::string toString() const;
};

// Parses scheme "://" authority path ["?" query] ["#" fragment]. Refuses control characters,
// white space, user info ("user@host"), a host that is not a name or an IP literal and a
// port that is not a number. Bytes outside the allowed set of each part are percent-encoded.
std::optional<Url> parseUrl(std::string_view text);

}  // namespace corvane
