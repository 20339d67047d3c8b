#pragma once
// Settings of corvane-server, from flags and environment variables (flags win).
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct Config {
    std::string command = "serve";  // "serve", "keys", "backup" or "restore"
    std::string backupOut;          // backup: the archive, or a folder for dated ones
    int backupKeep = 0;             // backup into a folder: how many dated archives to keep
    std::string archive;            // restore: the archive to restore
    std::string host = "127.0.0.1";
    int port = 54321;
    std::string dataDir;            // secrets, embedded database, outbox
    std::string databaseUrl;        // empty: embedded PostgreSQL in <data>/pg
    int dbPort = 0;                 // embedded cluster port; 0 picks a free one
    bool fastUnsafeDb = false;      // embedded cluster without fsync (tests only)
    std::string publicUrl;          // how clients reach this server; default http://host:port
    std::string siteUrl;            // default target of e-mail links; default publicUrl
    std::vector<std::string> additionalRedirectUrls;  // allowed redirect_to prefixes ('*' suffix allowed)
    std::string resourceDir;        // the SQL the server applies (installed share folder or source tree)
    std::string migrationsDir;
    std::string platformShim;
    std::string serverSqlDir;
    bool enableConfirmations = false;  // sign-up needs the e-mailed link before sign-in
    int jwtExpiry = 3600;
    int workers = 8;
    std::size_t bodyLimit = 1 << 20;
    int requestTimeoutSeconds = 30;
    // Rate limits: failed sign-ins per account (or unknown address) and per client address
    // within a window, and e-mails.
    int signInAttempts = 30;
    int signInClientAttempts = 100;
    int signInWindowSeconds = 300;
    int emailMinIntervalSeconds = 60;  // per recipient
    int emailsPerHour = 1000;          // whole server
    int alertsPerHour = 30;            // send-alert mails per user
    bool quiet = false;                // no access log
    // Mail: SMTP when a host is set, else the local outbox; `mailDisabled` turns e-mail off.
    std::string smtpHost;
    int smtpPort = 587;
    std::string smtpUser;
    std::string smtpPassword;  // never logged
    bool smtpStartTls = true;
    std::string smtpFrom = "Corvane <no-reply@localhost>";
    bool mailDisabled = false;
    std::size_t storageMaxBytes = 5 * 1024 * 1024;  // largest stored object
};

// Parses argv and the CORVANE_* environment; throws std::runtime_error with a usage text.
Config parseConfig(int argc, char** argv);
std::string usage();

}  // namespace corvane
