/*
 * Turns a REST query string into SQL fragments. parseQueryParts sorts the parameters into levels
 * keyed by embed path, with "" for the root, and SqlBuilder renders those levels against the
 * schema cache. Identifiers are checked against the catalogue and quoted, while filter values and
 * JSON keys go into Params and appear as $n. Build a level's select list before its WHERE or ORDER
 * BY, because embed() records the embedded resources that those two look up. checkAllLevelsUsed
 * belongs after the select list for the same reason.
 */
#include "sql_builder.h"

#include <nlohmann/json.hpp>

namespace rest {

namespace {

// Splits a modifier key into its embed path: for the word "limit", "limit" gives "" and
// "items.limit" gives "items". nullopt means the key is something else, including ".limit", whose
// path would be empty.
std::optional<std::string> levelKey(const std::string& key, const std::string& word) {
    if (key == word) return std::string();
    if (key.size() > word.size() + 1 && key.compare(key.size() - word.size() - 1, std::string::npos, "." + word) == 0)
        return key.substr(0, key.size() - word.size() - 1);
    return std::nullopt;
}

// Digits alone are accepted, so signs and spaces are rejected. The 18-digit cap keeps the value
// below the long long maximum of about 9.2e18, so stoll cannot overflow.
long long parseCount(const std::string& what, const std::string& v) {
    if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
        throw ApiError(400, "PGRST100", "\"failed to parse " + what + " parameter (" + v + ")\" (line 1, column 1)",
                       "unexpected \"" + v + "\" expecting a non-negative integer");
    return std::stoll(v);
}

// Returns null for names outside this table. leaf() handles is, in and the text search operators
// before coming here, and concatenates the result directly, so a new plain operator needs an
// entry.
const char* binaryOperator(const std::string& op) {
    if (op == "eq") return "=";
    if (op == "neq") return "<>";
    if (op == "gt") return ">";
    if (op == "gte") return ">=";
    if (op == "lt") return "<";
    if (op == "lte") return "<=";
    if (op == "like") return "LIKE";
    if (op == "ilike") return "ILIKE";
    if (op == "match") return "~";
    if (op == "imatch") return "~*";
    if (op == "isdistinct") return "IS DISTINCT FROM";
    if (op == "cs") return "@>";
    if (op == "cd") return "<@";
    if (op == "ov") return "&&";
    return nullptr;
}

}  // namespace

// The number is taken after the push, so the first value is $1. Values are only appended here,
// which keeps placeholders already written into SQL text valid.
std::string Params::add(std::string value) {
    values_.emplace_back(std::move(value));
    return "$" + std::to_string(values_.size());
}

// Takes a numbered slot just like a value, so later placeholders still line up.
std::string Params::addNull() {
    values_.emplace_back(std::nullopt);
    return "$" + std::to_string(values_.size());
}

// 42703 is PostgreSQL's own code for an undefined column, so clients see the same code whether the
// check happens here or in the database.
ApiError unknownColumn(const std::string& table, const std::string& column) {
    return ApiError(400, "42703", "column " + table + "." + column + " does not exist");
}

// Conditions and order terms accumulate over repeated keys, while for select, columns,
// on_conflict, limit and offset the last one wins. Keys in `claim` are returned in `extra` as they
// are; that test precedes the modifiers, so a claimed "limit" is not read as a row limit. It
// follows select, columns, on_conflict and apikey, which therefore cannot be claimed.
QueryParts parseQueryParts(std::string_view rawQuery, const std::set<std::string>& claim) {
    QueryParts q;
    for (auto& [key, value] : parseQueryString(rawQuery)) {
        if (key == "select") {
            q.select = parseSelect(value);
            continue;
        }
        if (key == "columns") {
            q.columns = parseColumnList(value);
            continue;
        }
        if (key == "on_conflict") {
            q.onConflict = parseColumnList(value);
            continue;
        }
        if (key == "apikey") continue;  // credentials may ride in the query; never a filter
        if (claim.count(key)) {
            q.extra.emplace_back(key, value);
            continue;
        }
        // The negated forms must be tested first: "items.not.or" also ends in ".or" and would
        // otherwise be taken as an "or" on a level called "items.not".
        if (auto p = levelKey(key, "not.or")) {
            q.levels[*p].conditions.push_back(parseLogicTree(true, true, value));
        } else if (auto p2 = levelKey(key, "not.and")) {
            q.levels[*p2].conditions.push_back(parseLogicTree(false, true, value));
        } else if (auto p3 = levelKey(key, "or")) {
            q.levels[*p3].conditions.push_back(parseLogicTree(true, false, value));
        } else if (auto p4 = levelKey(key, "and")) {
            q.levels[*p4].conditions.push_back(parseLogicTree(false, false, value));
        } else if (auto p5 = levelKey(key, "order")) {
            auto terms = parseOrder(value);
            auto& order = q.levels[*p5].order;
            order.insert(order.end(), terms.begin(), terms.end());
        } else if (auto p6 = levelKey(key, "limit")) {
            q.levels[*p6].limit = parseCount("limit", value);
        } else if (auto p7 = levelKey(key, "offset")) {
            q.levels[*p7].offset = parseCount("offset", value);
        } else {
            // The last dot separates column from embed path, so "orders.items.qty" filters column
            // qty at level "orders.items". Without a dot the filter belongs to the root.
            auto dot = key.rfind('.');
            std::string path = dot == std::string::npos ? "" : key.substr(0, dot);
            std::string column = dot == std::string::npos ? key : key.substr(dot + 1);
            if (column.empty()) throw parseError("filter", key, "expecting a column name");
            LogicNode n;
            n.filter = parseFilter(column, value);
            q.levels[path].conditions.push_back(std::move(n));
        }
    }
    return q;
}

// Builds a column reference, wrapping it once per JSON step. With alias t, "data->a->>b" becomes
// ((t."data"->$1::text)->>$2::text). If given, lastKey ends up as the final step, here "b", which
// selectList uses as the output name.
std::string SqlBuilder::field(const Relation& rel, const std::string& alias, const std::string& text,
                              std::string* lastKey) {
    // "col", or a JSON path "col->a->>b" / "col->0": keys are parameters, the column comes from the catalogue.
    size_t arrow = text.find("->");
    std::string column = text.substr(0, arrow);
    if (!rel.column(column)) throw unknownColumn(rel.name, column);
    std::string e = alias + "." + quoteIdent(column);
    if (lastKey) *lastKey = column;
    while (arrow != std::string::npos) {
        bool asText = text.compare(arrow, 3, "->>") == 0;
        size_t start = arrow + (asText ? 3 : 2);
        size_t next = text.find("->", start);
        std::string key = text.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (key.empty()) throw parseError("field", text, "expecting a JSON key after \"->\"");
        // ->> yields text, which has no further JSON steps to follow.
        if (asText && next != std::string::npos) throw parseError("field", text, "\"->>\" must be the last step");
        // The cast picks between PostgreSQL's array-index and object-key forms of the operator. At
        // most nine digits count as an index, so the number fits a 32-bit int; longer digit
        // strings are text keys.
        bool index = key.find_first_not_of("0123456789") == std::string::npos && key.size() < 10;
        e = "(" + e + (asText ? "->>" : "->") + params_.add(key) + (index ? "::int" : "::text") + ")";
        if (lastKey) *lastKey = key;
        arrow = next;
    }
    return e;
}

SqlBuilder::SqlBuilder(const Schema& schema, Params& params, const std::map<std::string, LevelModifiers>& levels)
    : schema_(schema), params_(params), levels_(levels) {}

const LevelModifiers* SqlBuilder::level(const std::string& path) const {
    auto it = levels_.find(path);
    return it == levels_.end() ? nullptr : &it->second;
}

// Rejects a filter, order or limit aimed at a path that was not embedded, which would otherwise be
// dropped silently and return unfiltered rows. The root is exempt, and embed() marks the others.
void SqlBuilder::checkAllLevelsUsed() const {
    for (const auto& [path, mods] : levels_) {
        if (path.empty() || usedLevels_.count(path)) continue;
        throw ApiError(400, "PGRST108",
                       "'" + path + "' is not an embedded resource in this request",
                       std::nullopt,
                       "Verify that '" + path + "' is included in the 'select' query parameter.");
    }
}

// A fresh alias per call keeps nested subqueries apart even when a table is embedded in itself.
std::string SqlBuilder::newAlias() { return "pgrst_" + std::to_string(++aliasCounter_); }

std::string SqlBuilder::leaf(const Relation& rel, const std::string& alias, const Filter& f, const std::string& path) {
    // A real column takes precedence; the embed reading applies only when the relation has no
    // column of that name.
    if (!rel.column(f.column.substr(0, f.column.find("->"))) && f.op == "is" &&
        (f.value == "null" || f.value == "not_null")) {
        // "embed=is.null" / "embed=not.is.null": whether the embedded resource has a (matching) row.
        auto it = embeds_.find(path.empty() ? f.column : path + "." + f.column);
        if (it != embeds_.end()) {
            // Negation is folded in here, so this returns without the NOT wrapper below. is.null
            // gives false != false, hence NOT EXISTS; not.is.null gives false != true, hence
            // EXISTS. The stored FROM text brings its $n placeholders along, so no values are
            // added again.
            bool present = (f.value == "not_null") != f.negate;
            return std::string(present ? "" : "NOT ") + "EXISTS (SELECT 1" + it->second.from + ")";
        }
    }
    std::string col = field(rel, alias, f.column, nullptr);
    std::string e;
    // These are SQL keywords and cannot be bound as parameters, so the value selects fixed text.
    // Anything not named above the last branch becomes IS UNKNOWN.
    if (f.op == "is") {
        if (f.value == "null") e = col + " IS NULL";
        else if (f.value == "not_null") e = col + " IS NOT NULL";
        else if (f.value == "true") e = col + " IS TRUE";
        else if (f.value == "false") e = col + " IS FALSE";
        else e = col + " IS UNKNOWN";
    } else if (f.op == "in") {
        // One array parameter, however long the list: every element quoted, so none reads as NULL.
        std::string array = "{";
        // Quotes and backslashes are escaped for PostgreSQL's array syntax: the values a"b and
        // NULL give {"a\"b","NULL"}, the second being the word, not a null.
        for (size_t i = 0; i < f.list.size(); ++i) {
            array += i ? ",\"" : "\"";
            for (char ch : f.list[i]) {
                if (ch == '"' || ch == '\\') array += '\\';
                array += ch;
            }
            array += '"';
        }
        array += "}";
        // An empty list matches nothing and adds no parameter; negated, it becomes NOT (false) and
        // matches every row.
        e = f.list.empty() ? "false" : col + " = ANY(" + params_.add(array) + ")";
    } else if (f.op == "fts" || f.op == "plfts" || f.op == "phfts" || f.op == "wfts") {
        const char* fn = f.op == "fts" ? "to_tsquery" : f.op == "plfts" ? "plainto_tsquery"
                         : f.op == "phfts" ? "phraseto_tsquery" : "websearch_to_tsquery";
        // A configured language adds a leading argument, as in to_tsquery($1::regconfig, $2).
        // Without one, the database's default text search configuration applies.
        std::string lang = f.language.empty() ? "" : params_.add(f.language) + "::regconfig, ";
        e = col + " @@ " + fn + "(" + lang + params_.add(f.value) + ")";
    } else {
        e = col + " " + binaryOperator(f.op) + " " + params_.add(f.value);
    }
    // Under SQL's three-valued logic, NOT of a NULL comparison is still NULL, so a row whose
    // column is NULL fails both eq and its negation.
    return f.negate ? "NOT (" + e + ")" : e;
}

// Walks the tree recursively. Each child is parenthesised, so precedence cannot regroup a mix: an
// or of A with an and of B and C renders as (A) OR ((B) AND (C)).
std::string SqlBuilder::condition(const Relation& rel, const std::string& alias, const LogicNode& node,
                                  const std::string& path) {
    std::string e;
    if (node.kind == LogicNode::Kind::Leaf) {
        e = leaf(rel, alias, node.filter, path);
    } else {
        const char* glue = node.kind == LogicNode::Kind::Or ? " OR " : " AND ";
        for (size_t i = 0; i < node.children.size(); ++i)
            e += (i ? glue : "") + ("(" + condition(rel, alias, node.children[i], path) + ")");
        // The neutral values: an empty OR holds for no row, an empty AND for all.
        if (node.children.empty()) e = node.kind == LogicNode::Kind::Or ? "false" : "true";
    }
    return node.negate ? "NOT (" + e + ")" : e;
}

// `extra` holds finished SQL such as join conditions and is placed before the level's own filters.
// The parentheses stop an OR inside one part from escaping the AND between parts. With no parts
// the result is "", so callers can append it as it is.
std::string SqlBuilder::where(const Relation& rel, const std::string& alias, const std::string& path,
                              const std::vector<std::string>& extra) {
    std::vector<std::string> parts = extra;
    if (const auto* mods = level(path))
        for (const auto& node : mods->conditions) parts.push_back(condition(rel, alias, node, path));
    if (parts.empty()) return "";
    std::string out = " WHERE ";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " AND (" : "(") + parts[i] + ")";
    return out;
}

std::string SqlBuilder::orderBy(const Relation& rel, const std::string& alias, const std::string& path) {
    const auto* mods = level(path);
    if (!mods || mods->order.empty()) return "";
    std::string out = " ORDER BY ";
    for (size_t i = 0; i < mods->order.size(); ++i) {
        const auto& t = mods->order[i];
        std::string expr;
        if (auto open = t.column.find('('); open != std::string::npos && t.column.back() == ')') {
            // "embed(col)": order by a column of a to-one embedded resource.
            std::string name = t.column.substr(0, open);
            // The 2 accounts for both parentheses: "customer(name)" has 14 characters with the
            // open one at 8, so 14 - 8 - 2 = 4 characters are taken.
            std::string col = t.column.substr(open + 1, t.column.size() - open - 2);
            // Finds the embed only if the select list of this level was built first. To-many
            // embeds are refused because they give no single value to sort by.
            auto it = embeds_.find(path.empty() ? name : path + "." + name);
            if (it == embeds_.end() || !it->second.toOne)
                throw ApiError(400, "PGRST118",
                               "A related order on '" + name + "' is not possible",
                               "'" + name + "' must be a to-one embedded resource of this request");
            expr = "(SELECT " + field(*it->second.rel, it->second.alias, col, nullptr) + it->second.from + " LIMIT 1)";
        } else {
            expr = field(rel, alias, t.column, nullptr);
        }
        // When nulls is unspecified, PostgreSQL's default applies: last for ASC, first for DESC.
        out += (i ? ", " : "") + expr + (t.desc ? " DESC" : " ASC");
        if (t.nulls == OrderTerm::Nulls::First) out += " NULLS FIRST";
        if (t.nulls == OrderTerm::Nulls::Last) out += " NULLS LAST";
    }
    return out;
}

// Arguments override the level's own values, and the two fall back independently. A limit of 0 is
// kept and returns no rows, while an offset of 0 is omitted. The numbers are inlined as text,
// which is possible because they are integers by type.
std::string SqlBuilder::limitOffset(const std::string& path, std::optional<long long> limit,
                                    std::optional<long long> offset) const {
    if (const auto* mods = level(path)) {
        if (!limit) limit = mods->limit;
        if (!offset) offset = mods->offset;
    }
    std::string out;
    if (limit) out += " LIMIT " + std::to_string(*limit);
    if (offset && *offset > 0) out += " OFFSET " + std::to_string(*offset);
    return out;
}

// Conditions from inner embeds are collected in innerConditions; the caller has to pass them to
// where() as `extra`, or the parent rows are not restricted.
std::string SqlBuilder::selectList(const Relation& rel, const std::string& alias, const std::vector<SelectItem>& items,
                                   const std::string& path, std::vector<std::string>& innerConditions) {
    std::vector<std::string> parts;
    for (const auto& item : items) {
        switch (item.kind) {
        case SelectItem::Kind::Star:
            for (const auto& c : rel.columns) parts.push_back(alias + "." + quoteIdent(c.name));
            break;
        case SelectItem::Kind::Column: {
            std::string key;
            std::string e = field(rel, alias, item.name, &key);
            if (!item.cast.empty()) {
                auto t = schema_.types.find(item.cast);
                if (t == schema_.types.end())
                    throw ApiError(400, "42704", "type \"" + item.cast + "\" does not exist");
                // The name written out comes from the type map, not the request, so a cast to
                // "int" is emitted as "int4" in quotes.
                e += "::" + quoteIdent(t->second);
            }
            parts.push_back(e + " AS " + quoteIdent(item.alias.empty() ? key : item.alias));
            break;
        }
        case SelectItem::Kind::Embed: {
            std::string inner;
            std::string childPath = path.empty() ? item.outputName() : path + "." + item.outputName();
            std::string e = embed(rel, alias, item, childPath, inner);
            if (!inner.empty()) innerConditions.push_back(inner);
            // An embed without children adds no output column, but the call above has still
            // registered it, so inner joins and filters such as "embed=is.null" keep working.
            if (!item.children.empty()) parts.push_back(e + " AS " + quoteIdent(item.outputName()));
            break;
        }
        }
    }
    if (parts.empty()) return "NULL::int AS pgrst_nothing";  // unreachable for valid selects
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out;
}

// Finds the one foreign key linking parent and target, then returns a correlated subquery
// producing JSON. An unknown target leaves the candidate list empty and gets the same error as a
// missing relationship.
std::string SqlBuilder::embed(const Relation& parent, const std::string& parentAlias, const SelectItem& item,
                              const std::string& path, std::string& innerCondition) {
    const Relation* target = schema_.table(item.name);
    struct Candidate {
        const ForeignKey* fk;
        bool toOne;
    };
    std::vector<Candidate> found;
    if (target) {
        for (const auto& fk : schema_.foreignKeys) {
            bool self = fk.table == fk.refTable;
            auto single = [&](const std::vector<std::string>& cols) { return cols.size() == 1 && cols[0] == item.hint; };
            // The hint names the constraint or the referencing column; on a self reference the
            // referencing column means "the row this one points to".
            bool toOneHint = item.hint.empty() || item.hint == fk.name || single(fk.columns);
            bool toManyHint = item.hint.empty() || item.hint == fk.name || (!self && single(fk.columns));
            // Two independent tests, since a self reference satisfies both. For
            // employees.manager_id pointing at employees, no hint yields two candidates and the
            // ambiguity error, while the hint manager_id leaves just the to-one direction, the
            // manager.
            if (fk.table == parent.name && fk.refTable == target->name && toOneHint) found.push_back({&fk, true});
            if (fk.table == target->name && fk.refTable == parent.name && toManyHint) found.push_back({&fk, false});
        }
    }
    if (found.empty()) {
        throw ApiError(400, "PGRST200",
                       "Could not find a relationship between '" + parent.name + "' and '" + item.name +
                           "' in the schema cache",
                       "Searched for a foreign key relationship between '" + parent.name + "' and '" + item.name +
                           (item.hint.empty() ? "" : "' using the hint '" + item.hint) +
                           "' in the schema 'public', but no matches were found.");
    }
    if (found.size() > 1) {
        nlohmann::json details = nlohmann::json::array();
        std::string suggestions;
        for (const auto& c : found) {
            nlohmann::json d;
            d["cardinality"] = c.toOne ? "many-to-one" : "one-to-many";
            d["embedding"] = parent.name + " with " + item.name;
            d["relationship"] = c.fk->name + " using " + c.fk->table + "(" + c.fk->columns.front() + ") and " +
                                c.fk->refTable + "(" + c.fk->refColumns.front() + ")";
            details.push_back(d);
            suggestions += (suggestions.empty() ? "'" : ", '") + item.name + "!" + c.fk->name + "'";
        }
        ApiError err(300, "PGRST201",
                     "Could not embed because more than one relationship was found for '" + parent.name + "' and '" +
                         item.name + "'",
                     details.dump(),
                     "Try changing '" + item.name + "' to one of the following: " + suggestions +
                         ". Find the desired relationship in the 'details' key.");
        // details holds a serialised JSON array here, unlike the plain sentences used by the other
        // errors.
        err.detailsIsJson = true;
        throw err;
    }
    usedLevels_.insert(path);
    const auto& [fk, toOne] = found.front();
    std::string a = newAlias();
    std::vector<std::string> conds;
    // Composite keys pair up by position. For orders.customer_id pointing at customers.id,
    // embedding the customer gives pgrst_2."id" = pgrst_1."customer_id"; the to-many direction
    // swaps the two columns.
    for (size_t i = 0; i < fk->columns.size(); ++i) {
        if (toOne) conds.push_back(a + "." + quoteIdent(fk->refColumns[i]) + " = " + parentAlias + "." + quoteIdent(fk->columns[i]));
        else conds.push_back(a + "." + quoteIdent(fk->columns[i]) + " = " + parentAlias + "." + quoteIdent(fk->refColumns[i]));
    }
    std::vector<std::string> childInner;
    // Nested embeds are built first, so that this level's where() and orderBy() can refer to them
    // and their inner conditions can join conds.
    std::string list = selectList(*target, a, item.children, path, childInner);
    conds.insert(conds.end(), childInner.begin(), childInner.end());
    std::string from = " FROM public." + quoteIdent(target->name) + " AS " + a + where(*target, a, path, conds);
    // The stored text stops before ordering and limits. EXISTS tests and related ordering in the
    // parent therefore see all matching rows, whatever limit the embed itself has.
    embeds_[path] = EmbedInfo{target, a, from, toOne};
    // Left untouched for an ordinary embed; selectList reads the empty string as no restriction on
    // the parent.
    if (item.inner) innerCondition = "EXISTS (SELECT 1" + from + ")";
    // No matching row makes the scalar subquery NULL, so the parent shows null for this key.
    if (toOne) return "(SELECT row_to_json(pgrst_row) FROM (SELECT " + list + from + " LIMIT 1) pgrst_row)";
    // Ordering and limit sit inside the inner SELECT so they take effect before json_agg collects
    // the rows. json_agg over no rows is NULL, which COALESCE turns into an empty array.
    return "COALESCE((SELECT json_agg(pgrst_row) FROM (SELECT " + list + from + orderBy(*target, a, path) +
           limitOffset(path, std::nullopt, std::nullopt) + ") pgrst_row), '[]'::json)";
}

}  // namespace rest
