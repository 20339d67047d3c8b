#pragma once
// Turns parsed query parts into SQL text over catalogue identifiers, with every request value
// collected as a bind parameter.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api_error.h"
#include "query_grammar.h"
#include "schema_cache.h"

namespace rest {

class Params {
public:
    std::string add(std::string value);  // returns "$n"
    std::string addNull();
    const std::vector<std::optional<std::string>>& values() const { return values_; }

private:
    std::vector<std::optional<std::string>> values_;
};

// Filters, order and paging that apply to one level of the result: "" is the top level,
// "items" an embed of it, "items.organizations" one level deeper.
struct LevelModifiers {
    std::vector<LogicNode> conditions;
    std::vector<OrderTerm> order;
    std::optional<long long> limit;
    std::optional<long long> offset;
};

struct QueryParts {
    std::optional<std::vector<SelectItem>> select;  // absent: "*"
    std::map<std::string, LevelModifiers> levels;
    std::optional<std::vector<std::string>> columns;
    std::optional<std::vector<std::string>> onConflict;
    std::vector<std::pair<std::string, std::string>> extra;  // keys a caller claimed (rpc arguments on GET)
};

// `claim` is asked about every plain key first; a key it accepts lands in `extra` instead of
// being read as a filter.
QueryParts parseQueryParts(std::string_view rawQuery, const std::set<std::string>& claim = {});

class SqlBuilder {
public:
    SqlBuilder(const Schema& schema, Params& params, const std::map<std::string, LevelModifiers>& levels);

    // Select list of `rel` seen through `alias`; adds "!inner" conditions to `innerConditions`.
    std::string selectList(const Relation& rel, const std::string& alias, const std::vector<SelectItem>& items,
                           const std::string& path, std::vector<std::string>& innerConditions);
    // " WHERE ..." (or "") from the level's conditions plus `extra`.
    std::string where(const Relation& rel, const std::string& alias, const std::string& path,
                      const std::vector<std::string>& extra);
    std::string orderBy(const Relation& rel, const std::string& alias, const std::string& path);
    std::string limitOffset(const std::string& path, std::optional<long long> limit,
                            std::optional<long long> offset) const;

    const LevelModifiers* level(const std::string& path) const;
    // Throws PGRST108 when a modifier names an embed that the select list does not have.
    void checkAllLevelsUsed() const;

private:
    // A column or a JSON path into one; `lastKey` receives the name PostgREST gives its output.
    std::string field(const Relation& rel, const std::string& alias, const std::string& text, std::string* lastKey);
    std::string condition(const Relation& rel, const std::string& alias, const LogicNode& node, const std::string& path);
    std::string leaf(const Relation& rel, const std::string& alias, const Filter& f, const std::string& path);
    std::string embed(const Relation& parent, const std::string& parentAlias, const SelectItem& item,
                      const std::string& path, std::string& innerCondition);
    std::string newAlias();

    const Schema& schema_;
    Params& params_;
    const std::map<std::string, LevelModifiers>& levels_;
    std::set<std::string> usedLevels_;
    struct EmbedInfo {
        const Relation* rel;
        std::string alias;
        std::string from;  // " FROM ... WHERE ..." of its rows
        bool toOne;
    };
    std::map<std::string, EmbedInfo> embeds_;  // by embed path
    int aliasCounter_ = 0;
};

ApiError unknownColumn(const std::string& table, const std::string& column);

}  // namespace rest
