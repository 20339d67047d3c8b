#pragma once
// Checks on text that arrives from the network before it reaches the database, a header or
// an answer. Header-only: the REST engine uses them too.
#include <string_view>

namespace corvane {

// Offset of the first byte that breaks UTF-8 (a stray continuation byte, an overlong form, a
// surrogate, anything above U+10FFFF, a cut sequence), or npos when `s` is well formed.
inline std::size_t utf8ErrorOffset(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        unsigned int cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return i;
        }
        if (i + std::size_t(len) > n) return i;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if ((cc & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += std::size_t(len);
    }
    return std::string_view::npos;
}

inline bool validUtf8(std::string_view s) { return utf8ErrorOffset(s) == std::string_view::npos; }

// ASCII control characters, NUL and DEL included.
inline bool hasControlChar(std::string_view s) {
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// What may stand in a header value: no CR, LF or NUL (they would end the header early).
inline bool safeHeaderText(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace corvane
