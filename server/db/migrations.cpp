/*
 * Brings a database up to date by running the server's own setup scripts and then the numbered
 * migration files, all on the one connection the caller passes in. Setup scripts are remembered by
 * their full text, so an edited one runs again; migrations are remembered by version alone and run
 * once. Each file shares a transaction with the row that records it, so a failure leaves neither
 * behind. A session lock spans the whole run, and the first error ends it with an exception naming
 * the file.
 */
#include "db/migrations.h"

#include "db/pool.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace corvane::db {

namespace fs = std::filesystem;

namespace {
std::string readFile(const fs::path& p) {
    // Binary mode keeps the bytes as stored, since runFileOnce compares this text with the
    // recorded copy.
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a setup script of the server's own unless this exact text already ran on this
// database. Re-running its DDL on every start took exclusive locks on live tables while other
// servers served the same database, and deadlocked with their requests.
void runFileOnce(PGconn* conn, const fs::path& file) {
    const std::string name = file.filename().string();
    const std::string sql = readFile(file);
    try {
        execScript(conn, "BEGIN");
        execScript(conn,
                   "CREATE SCHEMA IF NOT EXISTS supabase_migrations;"
                   "CREATE TABLE IF NOT EXISTS supabase_migrations.corvane_setup_scripts("
                   "  name text PRIMARY KEY, script text NOT NULL, applied_at timestamptz NOT NULL DEFAULT now())");
        // Name and text must both match. An edited script finds no row here, runs again, and the
        // upsert below replaces its old text.
        auto done = exec(conn, "SELECT 1 FROM supabase_migrations.corvane_setup_scripts WHERE name = $1 AND script = $2",
                         {name.c_str(), sql.c_str()});
        if (done.rows() == 0) {
            execScript(conn, sql);
            exec(conn,
                 "INSERT INTO supabase_migrations.corvane_setup_scripts(name, script) VALUES ($1, $2) "
                 "ON CONFLICT (name) DO UPDATE SET script = excluded.script, applied_at = now()",
                 {name.c_str(), sql.c_str()});
        }
        execScript(conn, "COMMIT");
    } catch (const std::exception& e) {
        // The result is discarded unchecked, so a failed ROLLBACK cannot replace the error being
        // reported.
        PQclear(PQexec(conn, "ROLLBACK"));
        throw std::runtime_error(name + " failed: " + e.what());
    }
}
}  // namespace

int migrate(PGconn* conn, const MigrationPaths& paths, bool verbose) {
    // Several servers may start on one database at once; one migrates at a time.
    execScript(conn, "SET client_min_messages = warning");
    // A session lock, because it must outlast the COMMIT of each file below; a transaction lock
    // would be gone after the first.
    execScript(conn, "SELECT pg_advisory_lock(7243001)");
    struct Unlock {
        PGconn* c;
        ~Unlock() { PQclear(PQexec(c, "SELECT pg_advisory_unlock(7243001)")); }
    } unlock{conn};

    // A missing shim is skipped, but a missing auth_tables.sql throws from readFile.
    if (!paths.platformShim.empty() && fs::exists(paths.platformShim)) runFileOnce(conn, paths.platformShim);
    runFileOnce(conn, fs::path(paths.serverSqlDir) / "auth_tables.sql");

    execScript(conn,
               "CREATE SCHEMA IF NOT EXISTS supabase_migrations;"
               "CREATE TABLE IF NOT EXISTS supabase_migrations.schema_migrations("
               "  version text PRIMARY KEY, name text, statements text[])");

    std::vector<fs::path> files;
    if (fs::is_directory(paths.migrationsDir))
        for (auto& e : fs::directory_iterator(paths.migrationsDir))
            if (e.is_regular_file() && e.path().extension() == ".sql") files.push_back(e.path());
    // Directory order is unspecified, so sort. The comparison is textual: "10_b.sql" comes before
    // "9_a.sql", so prefixes need equal width.
    std::sort(files.begin(), files.end());

    int applied = 0;
    for (auto& file : files) {
        // "0007_add_items.sql" gives version "0007" and name "add_items"; without an underscore
        // the whole stem is the version and the name is empty.
        std::string stem = file.stem().string();
        auto underscore = stem.find('_');
        std::string version = stem.substr(0, underscore);
        std::string name = underscore == std::string::npos ? "" : stem.substr(underscore + 1);
        auto done = exec(conn, "SELECT 1 FROM supabase_migrations.schema_migrations WHERE version = $1",
                         {version.c_str()});
        // Only the version counts: editing an applied file has no effect, and a second file with
        // the same version is skipped.
        if (done.rows() > 0) continue;
        std::string sql = readFile(file);
        try {
            execScript(conn, "BEGIN");
            execScript(conn, sql);
            exec(conn,
                 "INSERT INTO supabase_migrations.schema_migrations(version, name, statements) "
                 "VALUES ($1, $2, ARRAY[$3])",
                 {version.c_str(), name.c_str(), sql.c_str()});
            execScript(conn, "COMMIT");
        } catch (const std::exception& e) {
            // Undoes this file only; earlier ones stay committed, and the next run resumes here.
            PQclear(PQexec(conn, "ROLLBACK"));
            throw std::runtime_error("migration " + file.filename().string() + " failed: " + e.what());
        }
        if (verbose) std::cerr << "applied migration " << file.filename().string() << "\n";
        ++applied;
    }
    // PostgREST-style schema reload for anyone listening.
    PQclear(PQexec(conn, "NOTIFY pgrst, 'reload schema'"));
    return applied;
}

}  // namespace corvane::db
