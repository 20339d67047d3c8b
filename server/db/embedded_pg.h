#pragma once
// The embedded PostgreSQL cluster in <data>/pg: created on first start, started with the
// server and stopped with it. Runs as the `postgres` system user when we are root, because
// PostgreSQL refuses to run as root.
#include <string>
#include <vector>

namespace corvane::db {

class EmbeddedPostgres {
public:
    EmbeddedPostgres(std::string dataDir, std::string password, int port, bool fastUnsafe);
    ~EmbeddedPostgres();
    EmbeddedPostgres(const EmbeddedPostgres&) = delete;
    EmbeddedPostgres& operator=(const EmbeddedPostgres&) = delete;

    void start();  // throws with the server log's tail on failure
    void stop();
    std::string url() const;
    int port() const { return port_; }

private:
    std::string pgDir_;  // decided at start()
    std::string dataDir_;
    std::string password_;
    int port_;
    bool fastUnsafe_;
    bool running_ = false;
};

// Runs a program (no shell), waits, returns its exit status; output goes to `logFile` when set.
int runProgram(const std::vector<std::string>& argv, const std::string& logFile = {});
int freeTcpPort();

}  // namespace corvane::db
