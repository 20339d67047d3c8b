// Query-string grammar: what each parameter form parses to, and which inputs are refused.
#include <gtest/gtest.h>

#include "api_error.h"
#include "query_grammar.h"
#include "sql_builder.h"

using namespace rest;

namespace {

// Checks the query-string parsers without a database: what they produce from accepted text and how
// they refuse the rest. Accepted filters run as a table through FilterGrammar, while refused
// inputs share BadInput, whose kind string picks the parser. Further tests feed a dense input to a
// parser and look at selected fields, and the QueryParts test covers how the separate grammars are
// sorted into levels. The last test leaves parsing and checks how SQLSTATE codes map to HTTP
// statuses. The tests share no state, so their order does not matter.
struct FilterCase {
    const char* input;
    bool negate;
    const char* op;
    const char* value;
    std::vector<std::string> list;
};

class FilterGrammar : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterGrammar, Parses) {
    const auto& c = GetParam();
    Filter f = parseFilter("col", c.input);
    EXPECT_EQ(f.column, "col");
    EXPECT_EQ(f.negate, c.negate);
    EXPECT_EQ(f.op, c.op);
    EXPECT_EQ(f.value, c.value);
    // Operands of "in" land in list and leave value empty; the other operators do the reverse, so
    // both fields are compared in each case.
    EXPECT_EQ(f.list, c.list);
}

// The word after "is" is matched in any case and stored in lower case, so NOT_NULL becomes
// not_null. In a pattern * turns into %, so *bo* becomes %bo%. The long "in" case splits at commas
// outside quotes and drops the backslash before an escaped character, which gives four operands;
// in.() gives no operands, not one empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterGrammar,
    testing::Values(FilterCase{"eq.5", false, "eq", "5", {}},
                    FilterCase{"not.is.null", true, "is", "null", {}},
                    FilterCase{"is.NOT_NULL", false, "is", "not_null", {}},
                    FilterCase{"ilike.*bo*", false, "ilike", "%bo%", {}},
                    // Top-level operands run verbatim to the end, dots, commas and quotes included.
                    FilterCase{"eq.a.b,c", false, "eq", "a.b,c", {}},
                    FilterCase{"eq.\"quoted\"", false, "eq", "\"quoted\"", {}},
                    FilterCase{"eq.x');drop table items;--", false, "eq", "x');drop table items;--", {}},
                    FilterCase{"in.(1,\"2,3\",\"say \\\"hi\\\"\",\"a\\\\b\")", false, "in", "",
                               {"1", "2,3", "say \"hi\"", "a\\b"}},
                    FilterCase{"in.()", false, "in", "", {}},
                    FilterCase{"not.in.(a,b)", true, "in", "", {"a", "b"}},
                    FilterCase{"fts(english).cat & dog", false, "fts", "cat & dog", {}}));

class BadInput : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(BadInput, IsRefusedWithParseError) {
    auto [kind, input] = GetParam();
    std::string k = kind;
    try {
        if (k == "filter") parseFilter("col", input);
        else if (k == "logic") parseLogicTree(true, false, input);
        else if (k == "select") parseSelect(input);
        else if (k == "order") parseOrder(input);
        else if (k == "query") parseQueryParts(input);
        // Also reached when kind matches none of the branches, so a mistyped kind in the table
        // fails instead of passing.
        FAIL() << "accepted " << input;
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status, 400);
        EXPECT_EQ(e.code, "PGRST100");
        EXPECT_NE(e.message.find("failed to parse"), std::string::npos) << e.message;
    }
}

// A logic tree must be one bracketed list with nothing after it: "(a.eq.1))" fails on the leftover
// bracket, "(a.eq.1,)" on the empty last term, and in the "open case the unclosed quote swallows
// the closing bracket.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    testing::Values(std::pair{"filter", "equals.5"}, std::pair{"filter", "eq"}, std::pair{"filter", "is.maybe"},
                    std::pair{"filter", "in.1,2"}, std::pair{"filter", "in.(1,2"}, std::pair{"filter", "in.(1)x"},
                    std::pair{"filter", "eq;drop table items.1"},
                    std::pair{"logic", "(a.eq.1"}, std::pair{"logic", "a.eq.1"}, std::pair{"logic", "(a.zz.1)"},
                    std::pair{"logic", "(a.eq.1))"}, std::pair{"logic", "(a.eq.\"open)"},
                    std::pair{"logic", "(a.eq.1,)"}, std::pair{"logic", "(a)"},
                    std::pair{"select", "id,(name)"}, std::pair{"select", "id,,name"},
                    std::pair{"select", "organizations(name"}, std::pair{"select", "a:"},
                    std::pair{"select", "name!inner"}, std::pair{"select", "id)"},
                    std::pair{"order", "name.sideways"}, std::pair{"order", "name,"},
                    std::pair{"query", "limit=ten"}, std::pair{"query", "offset=-1"},
                    std::pair{"query", "order=name.desc.up"}));

TEST(LogicGrammar, QuotedValuesKeepCommasDotsAndParentheses) {
    // The text holds just the bracketed list, so the caller passes the rest: the first flag makes
    // the root an Or, the second negates it.
    LogicNode n = parseLogicTree(true, false, "(name.ilike.\"%a,b.(c)%\",sku.ilike.\"%say \\\"x\\\"%\")");
    ASSERT_EQ(n.kind, LogicNode::Kind::Or);
    ASSERT_EQ(n.children.size(), 2u);
    EXPECT_EQ(n.children[0].filter.column, "name");
    EXPECT_EQ(n.children[0].filter.op, "ilike");
    EXPECT_EQ(n.children[0].filter.value, "%a,b.(c)%");
    EXPECT_EQ(n.children[1].filter.value, "%say \"x\"%");
}

TEST(LogicGrammar, NestsAndNegates) {
    LogicNode n = parseLogicTree(true, true, "(quantity.eq.0,not.and(price.gt.10,price.lt.20),sku.not.is.null,"
                                             "id.in.(1,\"2,3\"),tags.cs.{a,b})");
    EXPECT_TRUE(n.negate);
    ASSERT_EQ(n.children.size(), 5u);
    EXPECT_EQ(n.children[1].kind, LogicNode::Kind::And);
    EXPECT_TRUE(n.children[1].negate);
    ASSERT_EQ(n.children[1].children.size(), 2u);
    EXPECT_EQ(n.children[1].children[1].filter.value, "20");
    EXPECT_TRUE(n.children[2].filter.negate);
    EXPECT_EQ(n.children[2].filter.value, "null");
    EXPECT_EQ(n.children[3].filter.list, (std::vector<std::string>{"1", "2,3"}));
    // Braces protect their commas as quotes do; otherwise "b}" would be read as a sixth term.
    EXPECT_EQ(n.children[4].filter.value, "{a,b}");
}

// A parser that calls itself for each bracket could run out of stack at 100000 levels and take the
// whole test process down, so it has to give up with ApiError first. The last check keeps the
// limit above four nested lists.
TEST(Grammar, DeepNestingIsRefusedNotRecursedInto) {
    std::string deepSelect, deepLogic = "(";
    for (int i = 0; i < 100000; ++i) {
        deepSelect += "a(";
        deepLogic += "and(";
    }
    EXPECT_THROW(parseSelect(deepSelect), ApiError);
    EXPECT_THROW(parseLogicTree(true, false, deepLogic), ApiError);
    EXPECT_NO_THROW(parseLogicTree(true, false, "(and(or(and(a.eq.1))))"));
}

TEST(SelectGrammar, ColumnsAliasesCastsAndEmbeds) {
    // An item reads alias:name::cast, and blanks around it are dropped. After "!" the word inner
    // sets the join flag, while other text is kept as the relationship hint.
    auto items = parseSelect("id, qty:quantity::text ,org:organizations!inner(name),items!items_parent_fk(id,*)");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, "id");
    EXPECT_EQ(items[1].alias, "qty");
    EXPECT_EQ(items[1].name, "quantity");
    EXPECT_EQ(items[1].cast, "text");
    EXPECT_EQ(items[2].kind, SelectItem::Kind::Embed);
    EXPECT_EQ(items[2].outputName(), "org");
    EXPECT_TRUE(items[2].inner);
    ASSERT_EQ(items[2].children.size(), 1u);
    EXPECT_EQ(items[3].hint, "items_parent_fk");
    ASSERT_EQ(items[3].children.size(), 2u);
    EXPECT_EQ(items[3].children[1].kind, SelectItem::Kind::Star);
    EXPECT_EQ(parseSelect("").front().kind, SelectItem::Kind::Star);
}

TEST(OrderGrammar, DirectionsAndNulls) {
    auto terms = parseOrder("updated_at.desc.nullslast,name,id.asc.nullsfirst");
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_TRUE(terms[0].desc);
    EXPECT_EQ(terms[0].nulls, OrderTerm::Nulls::Last);
    EXPECT_FALSE(terms[1].desc);
    EXPECT_EQ(terms[1].nulls, OrderTerm::Nulls::Default);
    EXPECT_EQ(terms[2].nulls, OrderTerm::Nulls::First);
}

TEST(QueryString, DecodesAndKeepsRepeatedKeys) {
    // A key may repeat, so order and duplicates are kept: a, b, c, c, d. "%zz" is not a valid
    // escape and stays as it is, and "d" without "=" still counts as a key.
    auto q = parseQueryString("a=1&b=x%2Cy&c=a+b&c=%zz&d");
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[1].second, "x,y");
    EXPECT_EQ(q[2].second, "a b");
    EXPECT_EQ(q[3].first, "c");
    EXPECT_EQ(q[3].second, "%zz");
    EXPECT_EQ(q[4].first, "d");
}

TEST(QueryParts, SortsParametersIntoLevels) {
    auto q = parseQueryParts("select=id,items(name)&items.order=name.desc&items.limit=5&not.or=(a.eq.1)&"
                             "items.quantity=gt.0&id=eq.3&limit=10&offset=20&on_conflict=sku&columns=%22a%22,%22b%22");
    ASSERT_TRUE(q.select);
    // The two conditions are not.or and id=eq.3, in query order; items.quantity belongs to the
    // "items" level and must not be counted here.
    EXPECT_EQ(q.levels[""].conditions.size(), 2u);
    EXPECT_TRUE(q.levels[""].conditions[0].negate);
    EXPECT_EQ(q.levels[""].limit, 10);
    EXPECT_EQ(q.levels[""].offset, 20);
    EXPECT_EQ(q.levels["items"].order.size(), 1u);
    EXPECT_EQ(q.levels["items"].limit, 5);
    ASSERT_EQ(q.levels["items"].conditions.size(), 1u);
    EXPECT_EQ(q.levels["items"].conditions[0].filter.column, "quantity");
    EXPECT_EQ(*q.onConflict, std::vector<std::string>{"sku"});
    EXPECT_EQ(*q.columns, (std::vector<std::string>{"a", "b"}));
}

TEST(Prefer, ReadsKnownPreferencesAndIgnoresOthers) {
    auto p = parsePrefer("return=representation, count=exact,resolution=merge-duplicates, frobnicate=yes");
    EXPECT_EQ(p.ret, Preferences::Return::Representation);
    EXPECT_TRUE(p.countExact);
    EXPECT_EQ(p.resolution, Preferences::Resolution::MergeDuplicates);
    // Three of the four preferences were understood; frobnicate is dropped without an error.
    EXPECT_EQ(p.applied.size(), 3u);
}

// The flag changes the answer for 42501: 403 without it, 401 with it. Codes of one class can
// differ, as 23505 gives 409 but 23514 gives 400, and P0001 gives 400 but P0002 gives 500. A PT
// code carries its own status, so PT418 gives 418.
TEST(ErrorStatus, SqlStatesMapAsPostgrest) {
    EXPECT_EQ(httpStatusForSqlState("23505", false), 409);
    EXPECT_EQ(httpStatusForSqlState("23503", false), 409);
    EXPECT_EQ(httpStatusForSqlState("23514", false), 400);
    EXPECT_EQ(httpStatusForSqlState("23502", false), 400);
    EXPECT_EQ(httpStatusForSqlState("22P02", false), 400);
    EXPECT_EQ(httpStatusForSqlState("P0001", false), 400);
    EXPECT_EQ(httpStatusForSqlState("P0002", false), 500);
    EXPECT_EQ(httpStatusForSqlState("42501", false), 403);
    EXPECT_EQ(httpStatusForSqlState("42501", true), 401);
    EXPECT_EQ(httpStatusForSqlState("42883", false), 404);
    EXPECT_EQ(httpStatusForSqlState("42P01", false), 404);
    EXPECT_EQ(httpStatusForSqlState("25006", false), 405);
    EXPECT_EQ(httpStatusForSqlState("40001", false), 500);
    EXPECT_EQ(httpStatusForSqlState("53300", false), 503);
    EXPECT_EQ(httpStatusForSqlState("PT418", false), 418);
    EXPECT_EQ(httpStatusForSqlState("57014", false), 500);
}

}  // namespace
