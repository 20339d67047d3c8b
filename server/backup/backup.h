#pragma once
// `corvane-server backup` and `restore`: one archive holding the database (pg_dump custom
// format, taken in one snapshot, and the roles it grants to), every other file of the data
// folder (stored pictures, secrets, outbox) and a manifest with the row count of every table
// and the SHA-256 of every member.
#include <stdexcept>
#include <string>

namespace corvane::backup {

// Raised with the one-line reason a backup or restore was refused or failed.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int kFormat = 1;  // raised when an older server could not read the archive

struct BackupOptions {
    std::string dataDir;
    std::string out;          // a file, or a folder to name a dated file in
    int keep = 0;             // with a folder: keep this many dated backups there (0: all)
    std::string databaseUrl;  // the server's external database, if it uses one
};

struct RestoreOptions {
    std::string dataDir;  // new or empty
    std::string archive;
    std::string migrationsDir;  // the newest migration this server knows bounds what it restores
};

// Returns the path written.
std::string runBackup(const BackupOptions& options);
void runRestore(const RestoreOptions& options);

}  // namespace corvane::backup
