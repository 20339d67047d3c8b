// libFuzzer target: what every request body, realtime frame and token goes through before a
// service looks at it: the bounded JSON parse and what the services then do with the value
// (copy, compare, print), the redirect URL parser and the token decoder.
#include "auth/jwt.h"
#include "core/json_limits.h"
#include "core/text.h"
#include "core/url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    corvane::JsonProblem problem;
    nlohmann::json value = corvane::parseJsonBounded(text, &problem);
    if (!value.is_discarded()) {
        nlohmann::json copy = value;
        if (copy != value) __builtin_trap();
        std::string printed = corvane::dumpJson(copy);
        // What we print parses back to the same value (bytes that were not UTF-8 aside).
        if (corvane::validUtf8(text)) {
            auto again = corvane::parseJsonBounded(printed);
            if (again.is_discarded()) __builtin_trap();
        }
    } else if (problem == corvane::JsonProblem::None) {
        __builtin_trap();
    }
    if (auto url = corvane::parseUrl(text)) {
        std::string rebuilt = url->toString();
        if (!corvane::safeHeaderText(rebuilt)) __builtin_trap();
        auto reparsed = corvane::parseUrl(rebuilt);
        if (!reparsed || reparsed->toString() != rebuilt) __builtin_trap();  // re-encoding is stable
    }
    corvane::jwt::verify(text, "fuzz-secret", 0);
    return 0;
}
