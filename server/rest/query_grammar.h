#pragma once
// The PostgREST query-string grammar: select lists, filters, logic trees, order, Prefer.
// Pure parsing, no catalogue: names are checked later against the schema cache.
// Every function throws ApiError (400 PGRST100) on malformed input.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rest {

std::string percentDecode(std::string_view in, bool plusIsSpace = true);

// "a=1&b=x%2Cy" -> {{"a","1"},{"b","x,y"}}, in order, repeated keys kept.
std::vector<std::pair<std::string, std::string>> parseQueryString(std::string_view raw);

struct SelectItem {
    enum class Kind { Column, Star, Embed };
    Kind kind = Kind::Column;
    std::string name;   // column, or related table for an embed
    std::string alias;  // output key, empty when not aliased
    std::string cast;   // "::type", empty when none
    std::string hint;   // "!fk_or_column" of an embed
    bool inner = false;  // "!inner"
    std::vector<SelectItem> children;  // embed's own select list

    std::string outputName() const { return alias.empty() ? name : alias; }
};
std::vector<SelectItem> parseSelect(std::string_view text);

struct Filter {
    std::string column;
    bool negate = false;
    std::string op;        // eq, neq, gt, gte, lt, lte, like, ilike, match, imatch, in, is, isdistinct,
                           // cs, cd, ov, fts, plfts, phfts, wfts
    std::string language;  // fts(lang)
    std::string value;     // operand; for "is": null|not_null|true|false|unknown
    std::vector<std::string> list;  // operands of "in"
};

struct LogicNode {
    enum class Kind { Leaf, And, Or };
    Kind kind = Kind::Leaf;
    bool negate = false;
    Filter filter;                   // Leaf
    std::vector<LogicNode> children;  // And / Or
};

// Value of a top-level "col=..." parameter, e.g. "not.eq.5". The operand runs verbatim to the end.
Filter parseFilter(const std::string& column, std::string_view value);

// Value of "or=" / "and=", e.g. "(a.eq.1,and(b.gt.2,c.is.null))".
LogicNode parseLogicTree(bool isOr, bool negate, std::string_view value);

// "(a,\"b,c\")" -> {"a","b,c"}; elements are quoted with "..." and \" / \\ escapes.
std::vector<std::string> parseInList(std::string_view value);

struct OrderTerm {
    std::string column;
    bool desc = false;
    enum class Nulls { Default, First, Last } nulls = Nulls::Default;
};
std::vector<OrderTerm> parseOrder(std::string_view text);

// "columns=" list: a,b or "a","b".
std::vector<std::string> parseColumnList(std::string_view text);

struct Preferences {
    enum class Return { Default, Minimal, Representation, HeadersOnly } ret = Return::Default;
    bool countExact = false;
    enum class Resolution { None, MergeDuplicates, IgnoreDuplicates } resolution = Resolution::None;
    bool missingDefault = false;
    bool txRollback = false;
    bool strict = false;                // handling=strict: unknown preferences are an error
    std::vector<std::string> applied;   // echoed in Preference-Applied
    std::vector<std::string> unknown;
};
Preferences parsePrefer(std::string_view header);

}  // namespace rest
