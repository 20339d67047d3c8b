// libFuzzer target: the REST query grammar, fed whole query strings as a client sends them
// (select with embeds, filters, logic trees, order, paging, columns) and Prefer headers.
// Parse errors are answers; anything else (a crash, a sanitizer report, an exception of
// another type) is a finding.
#include "api_error.h"
#include "query_grammar.h"
#include "sql_builder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        rest::parseQueryParts(text);
    } catch (const rest::ApiError&) {
    }
    try {
        rest::parseQueryParts(text, {"p_a", "p_b"});  // as a GET rpc call claims its arguments
    } catch (const rest::ApiError&) {
    }
    try {
        rest::parsePrefer(text);
    } catch (const rest::ApiError&) {
    }
    // The single grammars directly, on the decoded text.
    std::string decoded = rest::percentDecode(text);
    auto attempt = [](auto&& fn) {
        try {
            fn();
        } catch (const rest::ApiError&) {
        }
    };
    attempt([&] { rest::parseSelect(decoded); });
    attempt([&] { rest::parseFilter("c", decoded); });
    attempt([&] { rest::parseLogicTree(true, false, decoded); });
    attempt([&] { rest::parseInList(decoded); });
    attempt([&] { rest::parseOrder(decoded); });
    attempt([&] { rest::parseColumnList(decoded); });
    return 0;
}
