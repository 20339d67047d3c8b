#pragma once
// JSON from the network, parsed with a bound on nesting. The JSON library copies, compares and
// prints values recursively, so a body of 100 000 nested brackets would exhaust the stack;
// every request body, frame and token goes through here instead of json::parse.
// Header-only: the REST engine is a separate library and uses it too.
#include <nlohmann/json.hpp>

#include <string_view>

namespace corvane {

constexpr int kMaxJsonDepth = 64;

enum class JsonProblem { None, Invalid, TooDeep };

// True when no array or object in `text` sits deeper than `maxDepth` (the outermost counts as
// one). Brackets inside strings do not count; invalid JSON is left to the parser.
inline bool jsonDepthWithin(std::string_view text, int maxDepth = kMaxJsonDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// Parses without exceptions: a discarded value when the text is not JSON or nests too deeply
// (`problem` says which).
inline nlohmann::json parseJsonBounded(std::string_view text, JsonProblem* problem = nullptr,
                                       int maxDepth = kMaxJsonDepth) {
    if (problem) *problem = JsonProblem::None;
    if (!jsonDepthWithin(text, maxDepth)) {
        if (problem) *problem = JsonProblem::TooDeep;
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    nlohmann::json out = nlohmann::json::parse(text, nullptr, false);
    if (out.is_discarded() && problem) *problem = JsonProblem::Invalid;
    return out;
}

// Text for answers and logs: bytes that are not UTF-8 become U+FFFD instead of throwing.
inline std::string dumpJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvane
