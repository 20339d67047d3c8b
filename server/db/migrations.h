#pragma once
// Brings a database to the shape the server needs: the platform shim (every start, idempotent),
// the server's own auth tables, then every migration file once, in name order, recorded in
// supabase_migrations.schema_migrations like the Supabase CLI does.
#include <libpq-fe.h>

#include <string>

namespace corvane::db {

struct MigrationPaths {
    std::string platformShim;   // may be missing on a hosted-like database that has the platform
    std::string serverSqlDir;   // holds auth_tables.sql
    std::string migrationsDir;
};

// Throws std::runtime_error naming the failing file and the database error.
// Returns the number of migrations applied now.
int migrate(PGconn* conn, const MigrationPaths& paths, bool verbose = true);

}  // namespace corvane::db
