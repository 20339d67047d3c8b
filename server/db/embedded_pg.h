#pragma once
// The embedded PostgreSQL cluster in <data>/pg: created on first start, started with the
// server and stopped with it. Runs as the `postgres` system user when we are root, because
// PostgreSQL refuses to run as root.
#include "db/health.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::db {

class EmbeddedPostgres {
public:
    EmbeddedPostgres(std::string dataDir, std::string password, int port, bool fastUnsafe);
    ~EmbeddedPostgres();
    EmbeddedPostgres(const EmbeddedPostgres&) = delete;
    EmbeddedPostgres& operator=(const EmbeddedPostgres&) = delete;

    void start();  // throws with the server log's tail on failure; also restarts after a crash
    void stop();
    // True while the postmaster of the running cluster exists.
    bool alive() const;
    std::string url() const;
    int port() const { return port_; }

private:
    friend void guardAgainstOrphaning(const EmbeddedPostgres& pg);
    mutable std::mutex mutex_;  // start() and stop() from the watchdog and the main thread
    std::string pgDir_;  // decided at start()
    std::string dataDir_;
    std::string password_;
    int port_;
    bool fastUnsafe_;
    bool running_ = false;
};

class Pool;

// Watches the embedded postmaster and starts it again when it dies, waiting longer after each
// failed attempt (1 s doubling to 30 s). `health` says down meanwhile; idle pooled
// connections are dropped once it is back, so no request gets a dead one.
class Watchdog {
public:
    Watchdog(EmbeddedPostgres& pg, Pool& pool, Health& health);
    ~Watchdog();  // stops watching (before the cluster is stopped on purpose)
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void run();

    EmbeddedPostgres& pg_;
    Pool& pool_;
    Health& health_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// Starts a small process that stops the cluster in `pg` when this process ends in any way,
// a crash or SIGKILL included (it waits for a pipe only we hold to close).
void guardAgainstOrphaning(const EmbeddedPostgres& pg);

// Runs a program (no shell), waits, returns its exit status; output goes to `logFile` when set.
int runProgram(const std::vector<std::string>& argv, const std::string& logFile = {});
int freeTcpPort();
// The newest installed PostgreSQL's bin folder (its server and client programs).
std::string pgBinDir();
// Where the cluster of `dataDir` lives: <data>/pg, or the folder <data>/pg-location names.
std::string recordedClusterDir(const std::string& dataDir);

}  // namespace corvane::db
