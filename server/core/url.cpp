#include "core/url.h"

#include <cctype>

namespace corvane {

namespace {

// The cast matters here and in the other character tests, because the <cctype> functions are
// undefined for negative char values.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool unreservedOrSubDelim(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        case ':': case '@':
            return true;
        default: return false;
    }
}

// Keeps what may stand in the part as it is (and valid %XX escapes), encodes every other byte.
std::string encodePart(std::string_view text, std::string_view alsoAllowed) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A percent sign stays only in front of two hex digits, so existing escapes are not
        // encoded twice: "%2F" is kept, "%zz" becomes "%25zz", and the two bytes of a UTF-8 "é"
        // become "%C3%A9".
        bool keep = unreservedOrSubDelim(c) || alsoAllowed.find(c) != std::string_view::npos ||
                    (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]));
        if (keep) {
            out += c;
        } else {
            auto b = static_cast<unsigned char>(c);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

// Checks the characters, not the full address grammar. Brackets must hold at least one character,
// while an empty host passes and is left for parseUrl() to judge.
bool validHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        for (char c : host.substr(1, host.size() - 2))
            if (!isHex(c) && c != ':' && c != '.') return false;
        return host.size() > 2;
    }
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

std::string Url::withoutFragment() const {
    std::string out = scheme + "://" + host;
    if (!port.empty()) out += ":" + port;
    out += path;
    // Tests the flag and not the text, so a URL that ends in a bare "?" keeps it.
    if (hasQuery) out += "?" + query;
    return out;
}

std::string Url::toString() const { return withoutFragment() + (hasFragment ? "#" + fragment : std::string()); }

std::optional<Url> parseUrl(std::string_view text) {
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) return std::nullopt;  // controls (CR, LF, NUL) and white space
    }
    Url u;
    auto sep = text.find("://");
    // Refusing an empty scheme also makes the access to scheme[0] below valid.
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    std::string_view scheme = text.substr(0, sep);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    for (char c : scheme) u.scheme += char(std::tolower(static_cast<unsigned char>(c)));

    std::string_view rest = text.substr(sep + 3);
    auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
    // User information and escapes in the authority are refused, so the host is exactly the text
    // that was written.
    if (authority.find('@') != std::string_view::npos || authority.find('%') != std::string_view::npos)
        return std::nullopt;
    std::string_view host = authority;
    auto colon = authority.rfind(':');
    // Colons inside an IPv6 literal are not port separators. In "[::1]" a bracket follows the last
    // colon, so there is no port; in "[::1]:80" none does, and the port is 80.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        host = authority.substr(0, colon);
        if (port.empty() || port.size() > 5) return std::nullopt;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        u.port = std::string(port);
    }
    if (!validHost(host)) return std::nullopt;
    if (host.empty() && u.scheme != "file") return std::nullopt;
    for (char c : host) u.host += char(std::tolower(static_cast<unsigned char>(c)));

    // The fragment is cut off before the query, because a question mark after "#" belongs to the
    // fragment: "/a#b?c" has no query.
    auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        u.hasFragment = true;
        u.fragment = encodePart(rest.substr(hash + 1), "/?");
        rest = rest.substr(0, hash);
    }
    auto question = rest.find('?');
    if (question != std::string_view::npos) {
        u.hasQuery = true;
        u.query = encodePart(rest.substr(question + 1), "/?");
        rest = rest.substr(0, question);
    }
    // Stays empty when the URL has no path; no "/" is added.
    u.path = encodePart(rest, "/");
    return u;
}

}  // namespace corvane
