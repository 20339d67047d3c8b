#pragma once
// What the REST engine knows about schema "public": the only source of identifiers that
// ever reach generated SQL.
#include <libpq-fe.h>

#include <map>
#include <string>
#include <vector>

namespace rest {

struct Column {
    std::string name;
    std::string type;  // format_type() text, e.g. "integer", "text[]", "timestamp with time zone"
    std::string defaultExpr;  // the column default as SQL from the catalogue, "" when none
};

struct Relation {
    std::string name;
    std::vector<Column> columns;
    std::vector<std::string> primaryKey;

    const Column* column(const std::string& n) const;
};

struct ForeignKey {
    std::string name;
    std::string table;  // the referencing table
    std::vector<std::string> columns;
    std::string refTable;
    std::vector<std::string> refColumns;
};

struct Argument {
    std::string name;  // empty for an unnamed parameter
    std::string type;
    bool hasDefault = false;
};

struct Function {
    std::string name;
    std::vector<Argument> args;  // input arguments in order
    bool returnsSet = false;
    enum class Shape { Void, Scalar, Composite } shape = Shape::Scalar;
    std::string returnType;
    std::vector<Column> resultColumns;  // composite results: their columns
    std::string resultRelation;         // when the result is a row of a public table/view
    char volatility = 'v';              // i, s, v
};

struct Schema {
    std::map<std::string, Relation> tables;  // tables, views, materialized views
    std::vector<ForeignKey> foreignKeys;
    std::multimap<std::string, Function> functions;
    std::map<std::string, std::string> types;  // cast names accepted in select (alias -> real type name)

    const Relation* table(const std::string& n) const;
};

// Reads the catalogue; throws std::runtime_error when a catalogue query fails.
Schema loadSchemaFrom(PGconn* conn);

std::string quoteIdent(const std::string& name);

}  // namespace rest
