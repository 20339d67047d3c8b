/*
 * Turns environment variables and command-line arguments into one Config. parseConfig first fills
 * in paths found by resourceRoot, then applies the environment, then the arguments, so a later
 * source overrides an earlier one. Both sources go through one table that maps a flag to its
 * variable and to a setter, and the setters use the small converters for numbers, switches and
 * lists. Values that depend on others, such as the public address, are worked out at the end, once
 * the final host and port are known. Bad input ends in a runtime_error whose text is meant for the
 * user.
 */
#include "core/config.h"

#include "core/util.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

#ifndef CORVANE_SOURCE_DIR
// Used when the build sets no source folder; the SQL paths are then relative to the folder the
// server is started in.
#define CORVANE_SOURCE_DIR "."
#endif

namespace corvane {

// The text is written by hand, apart from the table in parseConfig, so a new option or a changed
// default has to be entered in both. It is also appended to several error messages.
std::string usage() {
    return R"(usage: corvane-server [serve] [options]
       corvane-server keys --data DIR
       corvane-server backup --data DIR --out FILE|FOLDER [--keep N]
       corvane-server restore --data NEWDIR FILE

backup saves the database (in one snapshot), the stored pictures and the secrets of DIR into one
archive, while the server runs or not. With a folder as --out the archive is named
corvane-backup-DATE-TIME.tar there, and --keep N removes all but the newest N of those.
restore brings an archive back into a new or empty folder; then start a server on it.

options (environment variable in brackets):
  --port N                     HTTP port, default 54321 [CORVANE_PORT]
  --host ADDR                  listen address, default 127.0.0.1 [CORVANE_HOST]
  --data DIR                   data folder: secrets, embedded database, outbox [CORVANE_DATA_DIR]
  --database-url URL           use this PostgreSQL instead of an embedded one [CORVANE_DATABASE_URL]
  --db-port N                  port of the embedded PostgreSQL, default: a free one [CORVANE_DB_PORT]
  --fast-unsafe-db             embedded PostgreSQL without fsync (tests) [CORVANE_FAST_UNSAFE_DB=1]
  --public-url URL             address clients use, default http://HOST:PORT [CORVANE_PUBLIC_URL]
  --site-url URL               default target of e-mail links [CORVANE_SITE_URL]
  --additional-redirect-urls L comma-separated allowed redirect_to prefixes [CORVANE_ADDITIONAL_REDIRECT_URLS]
  --enable-confirmations       sign-up needs the e-mailed confirmation link [CORVANE_ENABLE_CONFIRMATIONS=1]
  --jwt-expiry SECONDS         access token lifetime, default 3600 [CORVANE_JWT_EXPIRY]
  --workers N                  database worker threads, default 8 [CORVANE_WORKERS]
  --body-limit BYTES           largest request body, default 1048576 [CORVANE_BODY_LIMIT]
  --signin-attempts N          failed sign-ins per account and window, default 30; then even the right
                               password answers 429 until the window ends [CORVANE_SIGNIN_ATTEMPTS]
  --signin-client-attempts N   failed sign-ins per client address and window, whatever the accounts,
                               default 100 [CORVANE_SIGNIN_CLIENT_ATTEMPTS]
  --signin-window SECONDS      the window of both, from the first failure, default 300 [CORVANE_SIGNIN_WINDOW]
  --email-interval SECONDS     least time between e-mails to one address, default 60 [CORVANE_EMAIL_INTERVAL]
  --emails-per-hour N          e-mails the server sends per hour, default 1000 [CORVANE_EMAILS_PER_HOUR]
  --alerts-per-hour N          alert e-mails (send-alert) per user and hour, default 30 [CORVANE_ALERTS_PER_HOUR]
  --migrations-dir DIR         [CORVANE_MIGRATIONS_DIR]
  --platform-shim FILE         [CORVANE_PLATFORM_SHIM]
  --server-sql-dir DIR         [CORVANE_SERVER_SQL_DIR]
  --smtp-host HOST             send e-mail through this SMTP server, else the local outbox [CORVANE_SMTP_HOST]
  --smtp-port N                default 587; 465 speaks TLS from the start [CORVANE_SMTP_PORT]
  --smtp-user NAME             [CORVANE_SMTP_USER]
  --smtp-password PASSWORD     prefer the environment variable [CORVANE_SMTP_PASSWORD]
  --smtp-starttls=0|1          upgrade the connection with STARTTLS, default 1 [CORVANE_SMTP_STARTTLS]
  --smtp-from MAILBOX          default "Corvane <no-reply@localhost>" [CORVANE_SMTP_FROM]
  --mail-disabled              the e-mail functions send nothing (email_not_configured) [CORVANE_MAIL_DISABLED=1]
  --storage-limit BYTES        largest stored object, default 5242880 [CORVANE_STORAGE_LIMIT]
  --quiet                      no access log [CORVANE_QUIET=1]

The page /outbox lists the mails of the local outbox, reset links included. It is served only
when the server listens on a loopback address, and only to requests from this computer that
name it as localhost, 127.0.0.1 or [::1].
)";
}

namespace {
// Converts the whole text or throws, naming the option even when the value came from the
// environment. Values beyond the range of int, such as 3000000000, end in the same message because
// stoi throws for them.
int toInt(const std::string& name, const std::string& v) {
    try {
        std::size_t used = 0;
        int n = std::stoi(v, &used);
        // stoi stops at the first character that does not fit: "80x" gives 80 with used = 2, while
        // the length is 3, so it is refused and not read as 80.
        if (used != v.size()) throw std::invalid_argument(v);
        return n;
    } catch (const std::exception&) {
        throw std::runtime_error(name + " needs a number, got '" + v + "'");
    }
}

// The match is exact and case-sensitive; other text, "TRUE" included, means off and is not an
// error.
bool truthy(const std::string& v) { return v == "1" || v == "true" || v == "yes" || v == "on"; }

// Splits at commas and drops empty items: in "a,,b" the search starts at 0, 2 and 3, finds "a",
// nothing and "b", and returns two items.
std::vector<std::string> splitList(const std::string& v) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // start may equal the length after a trailing comma; substr accepts that position and gives an
    // empty item, which is dropped.
    while (start <= v.size()) {
        auto comma = v.find(',', start);
        auto item = trim(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!item.empty()) out.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}
}  // namespace

// An installed server keeps its SQL in <prefix>/share/corvane-server beside <prefix>/bin; a
// server run from its build folder reads the source tree's.
std::string resourceRoot() {
    std::error_code ec;
    // The link gives the program's real path whatever the working directory or argv[0]. Errors go
    // into `ec`, so a missing /proc leads to the fallback and not to an exception.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Two steps up from the program: /opt/corvane/bin/corvane-server gives
        // /opt/corvane/share/corvane-server. It is used only if the migrations folder is really
        // there.
        auto installed = exe.parent_path().parent_path() / "share" / "corvane-server";
        if (std::filesystem::exists(installed / "supabase" / "migrations", ec)) return installed.string();
    }
    return CORVANE_SOURCE_DIR;
}

Config parseConfig(int argc, char** argv) {
    Config c;
    // Set before the options are applied, so that --migrations-dir, --platform-shim and
    // --server-sql-dir or their variables can replace single paths.
    c.resourceDir = resourceRoot();
    c.migrationsDir = c.resourceDir + "/supabase/migrations";
    c.platformShim = c.resourceDir + "/supabase/local/platform_shim.sql";
    c.serverSqlDir = c.resourceDir + "/server/db";

    // One row of the table. An empty `env` means the option can be given only on the command line,
    // as with --out and --keep. A flag may stand alone; the others need a value.
    struct Option {
        std::string env;
        bool isFlag;
        std::function<void(const std::string&)> set;
    };
    // The setters hold a reference to the local `c`, so the table must not outlive this call. The
    // name handed to toInt repeats the key because the setter does not know under which key it is
    // stored.
    std::map<std::string, Option> options = {
        {"--port", {"CORVANE_PORT", false, [&](auto& v) { c.port = toInt("--port", v); }}},
        {"--host", {"CORVANE_HOST", false, [&](auto& v) { c.host = v; }}},
        {"--data", {"CORVANE_DATA_DIR", false, [&](auto& v) { c.dataDir = v; }}},
        {"--database-url", {"CORVANE_DATABASE_URL", false, [&](auto& v) { c.databaseUrl = v; }}},
        {"--db-port", {"CORVANE_DB_PORT", false, [&](auto& v) { c.dbPort = toInt("--db-port", v); }}},
        {"--fast-unsafe-db", {"CORVANE_FAST_UNSAFE_DB", true, [&](auto& v) { c.fastUnsafeDb = truthy(v); }}},
        {"--public-url", {"CORVANE_PUBLIC_URL", false, [&](auto& v) { c.publicUrl = v; }}},
        {"--site-url", {"CORVANE_SITE_URL", false, [&](auto& v) { c.siteUrl = v; }}},
        {"--additional-redirect-urls",
         {"CORVANE_ADDITIONAL_REDIRECT_URLS", false, [&](auto& v) { c.additionalRedirectUrls = splitList(v); }}},
        {"--enable-confirmations",
         {"CORVANE_ENABLE_CONFIRMATIONS", true, [&](auto& v) { c.enableConfirmations = truthy(v); }}},
        {"--jwt-expiry", {"CORVANE_JWT_EXPIRY", false, [&](auto& v) { c.jwtExpiry = toInt("--jwt-expiry", v); }}},
        {"--workers", {"CORVANE_WORKERS", false, [&](auto& v) { c.workers = toInt("--workers", v); }}},
        {"--body-limit",
         {"CORVANE_BODY_LIMIT", false, [&](auto& v) { c.bodyLimit = std::size_t(toInt("--body-limit", v)); }}},
        {"--signin-attempts",
         {"CORVANE_SIGNIN_ATTEMPTS", false, [&](auto& v) { c.signInAttempts = toInt("--signin-attempts", v); }}},
        {"--signin-client-attempts",
         {"CORVANE_SIGNIN_CLIENT_ATTEMPTS", false,
          [&](auto& v) { c.signInClientAttempts = toInt("--signin-client-attempts", v); }}},
        {"--signin-window",
         {"CORVANE_SIGNIN_WINDOW", false, [&](auto& v) { c.signInWindowSeconds = toInt("--signin-window", v); }}},
        {"--email-interval",
         {"CORVANE_EMAIL_INTERVAL", false,
          [&](auto& v) { c.emailMinIntervalSeconds = toInt("--email-interval", v); }}},
        {"--emails-per-hour",
         {"CORVANE_EMAILS_PER_HOUR", false, [&](auto& v) { c.emailsPerHour = toInt("--emails-per-hour", v); }}},
        {"--alerts-per-hour",
         {"CORVANE_ALERTS_PER_HOUR", false, [&](auto& v) { c.alertsPerHour = toInt("--alerts-per-hour", v); }}},
        {"--migrations-dir", {"CORVANE_MIGRATIONS_DIR", false, [&](auto& v) { c.migrationsDir = v; }}},
        {"--platform-shim", {"CORVANE_PLATFORM_SHIM", false, [&](auto& v) { c.platformShim = v; }}},
        {"--server-sql-dir", {"CORVANE_SERVER_SQL_DIR", false, [&](auto& v) { c.serverSqlDir = v; }}},
        {"--quiet", {"CORVANE_QUIET", true, [&](auto& v) { c.quiet = truthy(v); }}},
        {"--smtp-host", {"CORVANE_SMTP_HOST", false, [&](auto& v) { c.smtpHost = v; }}},
        {"--smtp-port", {"CORVANE_SMTP_PORT", false, [&](auto& v) { c.smtpPort = toInt("--smtp-port", v); }}},
        {"--smtp-user", {"CORVANE_SMTP_USER", false, [&](auto& v) { c.smtpUser = v; }}},
        {"--smtp-password", {"CORVANE_SMTP_PASSWORD", false, [&](auto& v) { c.smtpPassword = v; }}},
        {"--smtp-starttls", {"CORVANE_SMTP_STARTTLS", true, [&](auto& v) { c.smtpStartTls = truthy(v); }}},
        {"--smtp-from", {"CORVANE_SMTP_FROM", false, [&](auto& v) { c.smtpFrom = v; }}},
        {"--mail-disabled", {"CORVANE_MAIL_DISABLED", true, [&](auto& v) { c.mailDisabled = truthy(v); }}},
        {"--out", {"", false, [&](auto& v) { c.backupOut = v; }}},
        {"--keep", {"", false, [&](auto& v) { c.backupKeep = toInt("--keep", v); }}},
        {"--storage-limit",
         {"CORVANE_STORAGE_LIMIT", false, [&](auto& v) { c.storageMaxBytes = std::size_t(toInt("--storage-limit", v)); }}},
    };

    // A variable that is set but empty counts as not set, so it cannot blank out a default. A bad
    // number throws here, before the command line is looked at, even if a flag would have replaced
    // it.
    for (auto& [flag, opt] : options)
        if (const char* v = opt.env.empty() ? nullptr : std::getenv(opt.env.c_str()); v && *v) opt.set(v);

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A command is recognised only as the first argument. In "--quiet backup" the word backup
        // is looked up as an option and refused.
        if (i == 1 && (arg == "serve" || arg == "keys" || arg == "backup" || arg == "restore")) {
            c.command = arg;
            continue;
        }
        // Returns at once, before the checks below, so help needs no data folder; arguments after
        // it are not examined.
        if (arg == "-h" || arg == "--help") {
            c.command = "help";
            return c;
        }
        std::string value;
        auto eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        // Takes the one argument of restore that is not an option. It may come before or after the
        // options, since the value of an option is consumed further down; a second such argument
        // is refused as unknown.
        if (c.command == "restore" && arg.rfind("--", 0) != 0 && eq == std::string::npos && c.archive.empty()) {
            c.archive = arg;
            continue;
        }
        auto it = options.find(arg);
        if (it == options.end()) throw std::runtime_error("unknown option " + arg + "\n" + usage());
        if (it->second.isFlag) {
            // A bare flag means "1", and --smtp-starttls=0 switches off something that is on by
            // default. A flag does not take the next argument: in "--quiet 0" the 0 is refused as
            // an unknown option.
            it->second.set(eq == std::string::npos ? "1" : value);
        } else {
            if (eq == std::string::npos) {
                if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
                // Advancing i consumes the value, so the loop does not read it as an option. The
                // next argument is taken whatever it looks like, even if it begins with dashes.
                value = argv[++i];
            }
            it->second.set(value);
        }
    }
    // Checked only after both sources have been read, because the folder may come from either.
    if (c.dataDir.empty()) throw std::runtime_error("a data folder is needed (--data DIR)\n" + usage());
    if (c.command == "backup" && c.backupOut.empty())
        throw std::runtime_error("backup needs --out FILE or --out FOLDER\n" + usage());
    if (c.command == "restore" && c.archive.empty())
        throw std::runtime_error("restore needs the archive: corvane-server restore --data NEWDIR FILE");
    if (c.publicUrl.empty()) c.publicUrl = "http://" + c.host + ":" + std::to_string(c.port);
    while (!c.publicUrl.empty() && c.publicUrl.back() == '/') c.publicUrl.pop_back();
    // Follows the trimming, so a site address taken from the public one has no slash at its end;
    // one given by the user is kept as written.
    if (c.siteUrl.empty()) c.siteUrl = c.publicUrl;
    // Zero and negative numbers become 1, so there is at least one worker.
    if (c.workers < 1) c.workers = 1;
    return c;
}

}  // namespace corvane
