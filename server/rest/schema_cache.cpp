/*
 * Reads PostgreSQL's catalogue for schema "public" and turns it into the lookup structures that
 * SQL generation relies on. Four queries run in sequence on one connection; nested lists such as
 * columns or arguments come back as JSON text inside a row, so one row describes one object. The
 * result is built in a local Schema and returned whole, so a failing query or bad JSON throws
 * before the caller receives anything. Lookups afterwards return pointers into that Schema, which
 * must outlive them.
 */
#include "schema_cache.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace rest {

namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The unique_ptr frees the result on the throwing path too. Statements that return no rows also
// fail here, because PGRES_TUPLES_OK is the one status accepted.
ResultPtr query(PGconn* conn, const char* sql) {
    ResultPtr r(PQexec(conn, sql), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string("schema cache query failed: ") + PQerrorMessage(conn));
    return r;
}

// SQL NULL and an empty string both become "", so callers treat "" as absent.
std::string value(const PGresult* r, int row, int col) {
    return PQgetisnull(r, row, col) ? std::string() : std::string(PQgetvalue(r, row, col));
}

// Expects a JSON array of strings and keeps its order. Empty text, which is what value() gives for
// NULL, yields an empty list instead of a parse error.
std::vector<std::string> jsonStrings(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    for (const auto& v : nlohmann::json::parse(text)) out.push_back(v.get<std::string>());
    return out;
}

// Generated columns get an empty default through the attgenerated test in the join, and so do
// GENERATED ALWAYS identity columns. A BY DEFAULT identity column has no stored default, so a
// nextval() call on its sequence is composed for it. Primary key columns follow key order, not
// table order, and '[]' stands in where there are none.
const char* kRelations = R"SQL(
select c.relname,
       coalesce((select json_agg(json_build_object(
                   'name', a.attname, 'type', format_type(a.atttypid, a.atttypmod),
                   'default', coalesce(pg_get_expr(d.adbin, d.adrelid),
                                       case when a.attidentity = 'd' then
                                         format('nextval(%L::regclass)', pg_get_serial_sequence(format('%I.%I', n.nspname, c.relname), a.attname))
                                       end, ''))
                                 order by a.attnum)
                 from pg_attribute a
                 left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum and a.attgenerated = ''
                 where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped), '[]')::text,
       coalesce((select json_agg(a.attname order by k.i)
                 from pg_constraint con
                 cross join lateral unnest(con.conkey) with ordinality k(n, i)
                 join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.n
                 where con.conrelid = c.oid and con.contype = 'p'), '[]')::text
from pg_class c join pg_namespace n on n.oid = c.relnamespace
where n.nspname = 'public' and c.relkind in ('r', 'v', 'm', 'f', 'p')
)SQL";

// Both column lists are sorted by their position in the constraint, so entry i of one pairs with
// entry i of the other. The join conditions built in SqlBuilder::embed depend on that.
const char* kForeignKeys = R"SQL(
select con.conname, cl.relname, fcl.relname,
       (select json_agg(a.attname order by k.i) from unnest(con.conkey) with ordinality k(n, i)
          join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.n)::text,
       (select json_agg(a.attname order by k.i) from unnest(con.confkey) with ordinality k(n, i)
          join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.n)::text
from pg_constraint con
join pg_class cl on cl.oid = con.conrelid join pg_namespace n on n.oid = cl.relnamespace
join pg_class fcl on fcl.oid = con.confrelid join pg_namespace fn on fn.oid = fcl.relnamespace
where con.contype = 'f' and n.nspname = 'public' and fn.nspname = 'public'
order by con.conname
)SQL";

// proallargtypes is NULL when a function has input parameters alone, hence the fallback to
// proargtypes; NULL modes likewise mean input. Procedures, aggregates and window functions are
// left out by prokind. The last column is NULL if the result type is not the row type of a public
// relation.
const char* kFunctions = R"SQL(
select p.proname, p.proretset, p.provolatile::text, format_type(p.prorettype, null), t.typtype::text,
       p.pronargdefaults,
       coalesce((select json_agg(json_build_object('name', coalesce(p.proargnames[k.i], ''),
                                                   'type', format_type(k.t, null),
                                                   'mode', coalesce(p.proargmodes[k.i]::text, 'i'))
                                 order by k.i)
                 from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) with ordinality k(t, i)), '[]')::text,
       case when t.typrelid <> 0 then
         (select json_agg(json_build_object('name', a.attname, 'type', format_type(a.atttypid, a.atttypmod))
                  order by a.attnum)
          from pg_attribute a where a.attrelid = t.typrelid and a.attnum > 0 and not a.attisdropped)::text end,
       case when t.typrelid <> 0 then (select rc.relname from pg_class rc join pg_namespace rn on rn.oid = rc.relnamespace
                                      where rc.oid = t.typrelid and rn.nspname = 'public' and rc.relkind in ('r','v','m','f','p')) end
from pg_proc p
join pg_namespace n on n.oid = p.pronamespace
join pg_type t on t.oid = p.prorettype
where n.nspname = 'public' and p.prokind = 'f'
)SQL";

// Base, enum, domain and range types, without the underscore-prefixed names PostgreSQL gives to
// array types.
const char* kTypes = R"SQL(
select t.typname from pg_type t join pg_namespace n on n.oid = t.typnamespace
where n.nspname in ('pg_catalog', 'public') and t.typtype in ('b', 'e', 'd', 'r') and t.typname !~ '^_'
)SQL";

}  // namespace

// Linear search with an exact, case-sensitive match; null means the relation has no such column.
// The pointer is invalidated if the columns vector changes.
const Column* Relation::column(const std::string& n) const {
    for (const auto& c : columns)
        if (c.name == n) return &c;
    return nullptr;
}

const Relation* Schema::table(const std::string& n) const {
    auto it = tables.find(n);
    return it == tables.end() ? nullptr : &it->second;
}

// Doubles embedded quotes so the name stays one identifier: a"b becomes "a""b".
std::string quoteIdent(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

Schema loadSchemaFrom(PGconn* conn) {
    Schema s;
    {
        auto r = query(conn, kRelations);
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            Relation rel;
            rel.name = value(r.get(), i, 0);
            for (const auto& c : nlohmann::json::parse(value(r.get(), i, 1)))
                rel.columns.push_back({c.at("name").get<std::string>(), c.at("type").get<std::string>(),
                                       c.at("default").get<std::string>()});
            rel.primaryKey = jsonStrings(value(r.get(), i, 2));
            // The key is copied from rel.name before the relation itself is moved into the map.
            s.tables.emplace(rel.name, std::move(rel));
        }
    }
    {
        auto r = query(conn, kForeignKeys);
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            ForeignKey fk;
            fk.name = value(r.get(), i, 0);
            fk.table = value(r.get(), i, 1);
            fk.refTable = value(r.get(), i, 2);
            fk.columns = jsonStrings(value(r.get(), i, 3));
            fk.refColumns = jsonStrings(value(r.get(), i, 4));
            s.foreignKeys.push_back(std::move(fk));
        }
    }
    {
        auto r = query(conn, kFunctions);
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            Function f;
            f.name = value(r.get(), i, 0);
            f.returnsSet = value(r.get(), i, 1) == "t";
            f.volatility = value(r.get(), i, 2).empty() ? 'v' : value(r.get(), i, 2)[0];
            f.returnType = value(r.get(), i, 3);
            std::string typtype = value(r.get(), i, 4);
            // pronargdefaults counts the parameters with defaults without saying which they are;
            // the loop below works that out.
            int nDefaults = std::stoi(value(r.get(), i, 5).empty() ? "0" : value(r.get(), i, 5));
            std::vector<Column> outArgs;
            for (const auto& a : nlohmann::json::parse(value(r.get(), i, 6))) {
                std::string mode = a.at("mode").get<std::string>();
                std::string name = a.at("name").get<std::string>();
                std::string type = a.at("type").get<std::string>();
                // An INOUT parameter (b) lands in both lists. Variadic (v) counts as input, and a
                // RETURNS TABLE column (t) as output.
                if (mode == "i" || mode == "b" || mode == "v") f.args.push_back({name, type, false});
                if (mode == "o" || mode == "b" || mode == "t") outArgs.push_back({name, type, ""});
            }
            // PostgreSQL requires defaults to sit on the trailing input parameters, so marking
            // starts from the end. With 3 inputs and 2 defaults, indexes 2 and 1 are marked and 0
            // stays required.
            for (int k = 0; k < nDefaults && k < static_cast<int>(f.args.size()); ++k)
                f.args[f.args.size() - 1 - k].hasDefault = true;
            if (f.returnType == "void") {
                f.shape = Function::Shape::Void;
            } else if (typtype == "c") {
                f.shape = Function::Shape::Composite;
                for (const auto& c : nlohmann::json::parse(value(r.get(), i, 7)))
                    f.resultColumns.push_back({c.at("name").get<std::string>(), c.at("type").get<std::string>(), ""});
                // Empty for a standalone composite type or a row type from another schema.
                f.resultRelation = value(r.get(), i, 8);
            } else if (f.returnType == "record" && !outArgs.empty()) {
                f.shape = Function::Shape::Composite;
                f.resultColumns = outArgs;
            } else {
                f.shape = Function::Shape::Scalar;
            }
            // A multimap, so overloads sharing a name are all kept.
            s.functions.emplace(f.name, std::move(f));
        }
    }
    {
        auto r = query(conn, kTypes);
        for (int i = 0; i < PQntuples(r.get()); ++i) s.types.emplace(value(r.get(), i, 0), value(r.get(), i, 0));
        const std::pair<const char*, const char*> aliases[] = {
            {"int", "int4"},     {"integer", "int4"}, {"bigint", "int8"}, {"smallint", "int2"},
            {"boolean", "bool"}, {"real", "float4"},  {"double", "float8"}, {"decimal", "numeric"},
            {"varchar", "varchar"}, {"timestamptz", "timestamptz"}};
        // Casts are emitted as quoted identifiers, where "int" would not name a type but "int4"
        // does. emplace leaves existing entries alone, so a real type of the same name wins over
        // the alias.
        for (const auto& [alias, real] : aliases) s.types.emplace(alias, real);
    }
    return s;
}

}  // namespace rest
