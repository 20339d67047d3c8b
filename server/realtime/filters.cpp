// The filter grammar of postgres_changes bindings and the ids their subscriptions carry.
#include "realtime/hub.h"

#include "core/util.h"
#include "realtime/hub_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace corvane::realtime {

using nlohmann::json;

// JSON null gives nullopt, kept apart from an empty string. Strings lose their JSON quotes, so 5
// and "5" both give the text 5; arrays and objects give their JSON text.
std::optional<std::string> scalarText(const json& v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    return v.dump();
}

namespace {

// strtod must consume the whole text for it to count as a number: "12" gives 12, while "12kg" and
// an empty text give nullopt.
std::optional<double> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return std::nullopt;
    return d;
}

// -1, 0, 1; numbers compare as numbers, everything else as text.
int compare(const std::string& a, const std::string& b) {
    // Both sides must parse for a numeric comparison: "10" is above "9", but against "9a" it is
    // compared as text and sorts first.
    auto na = number(a), nb = number(b);
    if (na && nb) return *na < *nb ? -1 : *na > *nb ? 1 : 0;
    return a < b ? -1 : a > b ? 1 : 0;
}

std::string unquote(std::string s) {
    s = trim(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

// The single-value operators read values.front(), so values must not be empty; parseFilter()
// returns no filter without at least one value.
bool Filter::matches(const json& value) const {
    auto text = scalarText(value);
    if (!text) return false;  // SQL: a comparison with null is never true
    if (op == "in")
        return std::any_of(values.begin(), values.end(), [&](const std::string& v) { return compare(*text, v) == 0; });
    int c = compare(*text, values.front());
    if (op == "eq") return c == 0;
    if (op == "neq") return c != 0;
    if (op == "lt") return c < 0;
    if (op == "lte") return c <= 0;
    if (op == "gt") return c > 0;
    if (op == "gte") return c >= 0;
    return false;
}

std::optional<Filter> parseFilter(const std::string& text) {
    auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    Filter f;
    f.column = text.substr(0, eq);
    for (char c : f.column)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return std::nullopt;
    std::string rest = text.substr(eq + 1);
    // Only the first dot separates operator from value, so price=lt.1.5 gives lt and 1.5.
    auto dot = rest.find('.');
    if (dot == std::string::npos) return std::nullopt;
    f.op = rest.substr(0, dot);
    std::string value = rest.substr(dot + 1);
    static const std::set<std::string> ops = {"eq", "neq", "lt", "lte", "gt", "gte", "in"};
    if (!ops.count(f.op)) return std::nullopt;
    if (f.op == "in") {
        if (value.size() < 2 || value.front() != '(' || value.back() != ')') return std::nullopt;
        std::string inner = value.substr(1, value.size() - 2);
        std::size_t start = 0;
        for (;;) {
            auto comma = inner.find(',', start);
            std::string item = unquote(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            // Empty items are dropped: (1,,2) yields 1 and 2, and a list with nothing left is
            // refused below.
            if (!item.empty()) f.values.push_back(item);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (f.values.empty()) return std::nullopt;
    } else {
        // Unlike list items, a single value is kept as written, with its spaces and quotes.
        f.values.push_back(value);
    }
    return f;
}

std::int64_t bindingId(const std::string& event, const std::string& schema, const std::string& table,
                       const std::string& filter) {
    // FNV-1a, kept within 27 bits so every client's number type holds it exactly.
    std::uint32_t h = 2166136261u;
    for (const std::string* part : {&event, &schema, &table, &filter}) {
        for (unsigned char c : *part) h = (h ^ c) * 16777619u;
        // A separator after each part makes the boundaries count: without it "ab","c" and "a","bc"
        // would hash alike.
        h = (h ^ 0x1f) * 16777619u;
    }
    return std::int64_t(h & 0x7ffffff);
}

}  // namespace corvane::realtime
