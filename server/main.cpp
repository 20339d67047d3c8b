// corvane-server: the Supabase-compatible backend of Corvane over a real PostgreSQL.
#include "auth/auth_service.h"
#include "backup/backup.h"
#include "core/config.h"
#include "core/folder_lock.h"
#include "core/secrets.h"
#include "db/embedded_pg.h"
#include "db/migrations.h"
#include "db/pool.h"
#include "http/gateway.h"
#include "http/server.h"
#include "functions/functions_service.h"
#include "mail/mailer.h"
#include "mail/outbox.h"
#include "realtime/hub.h"
#include "realtime/websocket.h"
#include "mail/smtp.h"
#include "storage/storage_service.h"

#ifdef CORVANE_HAVE_REST
#include "rest/rest_service.h"
#endif

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <filesystem>
#include <iostream>
#include <memory>

using namespace corvane;

namespace {

int printKeys(const Config& config) {
    Secrets s = loadSecrets(config.dataDir);
    std::cout << "SUPABASE_ANON_KEY=" << s.anonKey << "\n"
              << "SUPABASE_SERVICE_ROLE_KEY=" << s.serviceRoleKey << "\n";
    return 0;
}

// One server per data folder: a second one would stop the first one's database. The lock is
// held for the life of the process (and goes with it, however it ends); the file names the
// holder. Close-on-exec, so the database processes we start do not inherit it.
int lockDataFolder(const std::string& dataDir) {
    std::filesystem::create_directories(dataDir);
    std::string path = (std::filesystem::path(dataDir) / "server.lock").string();
    std::string holder;
    int fd = tryLockFile(path, &holder);
    if (fd < 0)
        throw std::runtime_error("the data folder " + dataDir + " is in use by another corvane-server" +
                                 (holder.empty() ? std::string() : " (pid " + holder + ")"));
    return fd;  // kept open until exit
}

int serve(const Config& config) {
    lockDataFolder(config.dataDir);

    // Signals are taken by the HTTP loop; until it runs, block them so start-up is not cut
    // half-way with a cluster left running.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // http::serve unblocks them

    Secrets secrets = loadOrCreateSecrets(config.dataDir);
    std::unique_ptr<db::EmbeddedPostgres> embedded;
    std::string databaseUrl = config.databaseUrl;
    if (databaseUrl.empty()) {
        embedded = std::make_unique<db::EmbeddedPostgres>(config.dataDir, secrets.dbPassword, config.dbPort,
                                                          config.fastUnsafeDb);
        embedded->start();
        db::guardAgainstOrphaning(*embedded);
        databaseUrl = embedded->url();
        std::cerr << "embedded PostgreSQL on 127.0.0.1:" << embedded->port() << "\n";
    }

    {
        PGconn* conn = db::connect(databaseUrl);
        try {
            db::migrate(conn, {config.platformShim, config.serverSqlDir, config.migrationsDir}, !config.quiet);
            storage::applySchema(conn, config.resourceDir + "/server/storage/storage_schema.sql");
        } catch (...) {
            PQfinish(conn);
            throw;
        }
        PQfinish(conn);
    }
    realtime::applyTriggers(databaseUrl, config.resourceDir + "/server/realtime/realtime_triggers.sql");

    db::Pool pool(databaseUrl, std::size_t(config.workers) + 2);
    auto realtimeHub = std::make_shared<realtime::Hub>(secrets, databaseUrl, pool);
    realtimeHub->start();
    mail::Outbox outbox((std::filesystem::path(config.dataDir) / "outbox").string());
    auth::AuthService authService(config, secrets, pool, outbox);

    rest::RestService* restPtr = nullptr;
#ifdef CORVANE_HAVE_REST
    rest::RestService restService;
    {
        auto lease = pool.acquire();
        restService.loadSchema(lease.get());
    }
    restPtr = &restService;
#endif
    Gateway gateway(config, secrets, pool, authService, restPtr);
    db::Health health;
    std::unique_ptr<db::Watchdog> watchdog;
    if (embedded) {
        watchdog = std::make_unique<db::Watchdog>(*embedded, pool, health);
        gateway.setHealth(&health);
    }

    std::optional<mail::SmtpSettings> smtp;
    if (!config.smtpHost.empty() && !config.mailDisabled)
        smtp = mail::SmtpSettings{config.smtpHost, config.smtpPort, config.smtpUser, config.smtpPassword,
                                  config.smtpStartTls, config.smtpFrom};
    mail::Mailer mailer(config.mailDisabled ? nullptr : &outbox, smtp);
    // The auth mails (confirmations, reset links) take the same SMTP route when one is set.
    if (smtp)
        outbox.setRelay([settings = *smtp](const mail::Message& m) {
            if (!mail::validAddress(m.to)) throw mail::SendError("invalid recipient address");
            mail::smtpSend(settings, mail::addressOf(settings.from), m.to, mail::composeMessage(settings.from, m));
        });
    std::cerr << "mail: "
              << (config.mailDisabled ? std::string("disabled")
                  : smtp ? "SMTP via " + config.smtpHost + ":" + std::to_string(config.smtpPort)
                         : "local outbox " + outbox.dir())
              << "\n";
    storage::StorageService storageService({config.dataDir, secrets.jwtSecret, config.storageMaxBytes}, pool);
    functions::FunctionsService functionsService(pool, mailer, config.alertsPerHour, config.emailMinIntervalSeconds);
    gateway.mount("/storage/v1", [&](const HttpRequest& r, const std::string& sub, const CallerInfo& c) {
        return storageService.handle(r, sub, c);
    });
    gateway.mount("/functions/v1", [&](const HttpRequest& r, const std::string& sub, const CallerInfo& c) {
        return functionsService.handle(r, sub, c);
    });
    // The feed itself is a WebSocket upgrade; plain requests learn that instead of a 404.
    gateway.mount("/realtime/v1", [](const HttpRequest&, const std::string&, const CallerInfo&) {
        return HttpResponse::json(426, R"({"message":"Upgrade Required: connect with a WebSocket"})");
    });

    http::ServerOptions options;
    options.host = config.host;
    options.port = config.port;
    options.workers = config.workers;
    options.bodyLimit = config.bodyLimit;
    // Uploads may be as large as the storage limit, plus room for a multipart envelope.
    options.prefixBodyLimits = {{"/storage/v1/", std::max(config.bodyLimit, config.storageMaxBytes + (64 << 10))}};
    // An inventory CSV import sends the whole file's rows in one call (all or nothing): room
    // for the application's largest file (20 MB of CSV) once written as JSON.
    options.prefixBodyLimits.push_back({"/rest/v1/rpc/import_inventory_rows", std::max<std::size_t>(config.bodyLimit, 64u << 20)});
    options.timeoutSeconds = config.requestTimeoutSeconds;
    options.accessLog = !config.quiet;
    options.upgrade = realtime::websocketHook(realtimeHub);

    http::serve(options, [&](HttpRequest&& r) { return gateway.handle(r); },
                [&] { std::cerr << "corvane-server listening on " << config.publicUrl << "\n"; });
    std::cerr << "corvane-server stopping\n";
    return 0;  // `embedded` stops the cluster on the way out
}

}  // namespace

int main(int argc, char** argv) {
    Config config;
    try {
        config = parseConfig(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    try {
        if (config.command == "help") {
            std::cout << usage();
            return 0;
        }
        if (config.command == "keys") return printKeys(config);
        if (config.command == "backup") {
            backup::runBackup({config.dataDir, config.backupOut, config.backupKeep, config.databaseUrl});
            return 0;
        }
        if (config.command == "restore") {
            backup::runRestore({config.dataDir, config.archive, config.migrationsDir});
            return 0;
        }
        return serve(config);
    } catch (const std::exception& e) {
        std::cerr << "corvane-server: " << e.what() << "\n";
        return 1;
    }
}
