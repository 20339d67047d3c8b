// What the database linter checks, kept true for every migration: each finding's query must
// return nothing.
#include "db_support.h"

using namespace corvane::dbtest;

struct LintRule {
  const char* name;
  const char* offenders;  // a query returning one text per offending object
};

class LintTest : public DbTest, public ::testing::WithParamInterface<LintRule> {};

TEST_P(LintTest, NothingOffends) {
  Reply r = su.exec(std::string("select coalesce(json_agg(o), '[]') from (") + GetParam().offenders +
                    ") t(o)");
  ASSERT_TRUE(r.ok) << r;
  EXPECT_EQ(r.value, json::array());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LintTest,
    ::testing::Values(
        // A function whose search_path the caller sets can be made to call look-alikes.
        LintRule{"functions_have_a_fixed_search_path",
                 "select p.oid::regprocedure::text from pg_proc p "
                 "join pg_namespace n on n.oid = p.pronamespace "
                 "where n.nspname in ('public', 'private') "
                 "and not exists (select 1 from unnest(coalesce(p.proconfig, '{}')) c "
                 "                where c like 'search_path=%') "
                 "and not exists (select 1 from pg_depend d where d.objid = p.oid and d.deptype = 'e')"},
        // auth.uid() outside a sub-select is evaluated once per row instead of per statement.
        LintRule{"row_rules_ask_for_the_user_once",
                 "select tablename || '.' || policyname from pg_policies "
                 "where schemaname = 'public' and regexp_replace("
                 "  coalesce(qual, '') || ' ' || coalesce(with_check, ''), "
                 "  '\\(\\s*SELECT\\s+auth\\.uid\\(\\)', '', 'gi') ~ 'auth\\.uid\\(\\)'"},
        // Deleting a referenced row reads the referencing table through this index, if any;
        // a partial index does not serve every row. A key left without one says why in its
        // comment.
        LintRule{"foreign_keys_have_a_covering_index",
                 "select c.conrelid::regclass::text || '.' || c.conname from pg_constraint c "
                 "join pg_class t on t.oid = c.conrelid "
                 "join pg_namespace n on n.oid = t.relnamespace "
                 "where c.contype = 'f' and n.nspname in ('public', 'private') "
                 "and obj_description(c.oid, 'pg_constraint') is null "
                 "and not exists (select 1 from pg_index i where i.indrelid = c.conrelid "
                 "  and i.indpred is null "
                 "  and (string_to_array(i.indkey::text, ' ')::smallint[])"
                 "      [1:array_length(c.conkey, 1)] @> c.conkey "
                 "  and (string_to_array(i.indkey::text, ' ')::smallint[])"
                 "      [1:array_length(c.conkey, 1)] <@ c.conkey)"},
        LintRule{"exposed_tables_have_row_security_and_a_rule",
                 "select c.oid::regclass::text from pg_class c "
                 "join pg_namespace n on n.oid = c.relnamespace "
                 "where n.nspname = 'public' and c.relkind = 'r' "
                 "and (not c.relrowsecurity "
                 "     or not exists (select 1 from pg_policy p where p.polrelid = c.oid))"}),
    [](const auto& info) { return std::string(info.param.name); });
