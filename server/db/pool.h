#pragma once
// A small libpq connection pool. Connections are opened lazily up to `maxSize` and handed out
// one per request; a connection returned mid-transaction is rolled back first.
#include <libpq-fe.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::db {

struct DbError : std::runtime_error {
    std::string sqlstate;
    DbError(const std::string& message, std::string state = {}) : std::runtime_error(message), sqlstate(std::move(state)) {}
};

PGconn* connect(const std::string& url);

class Pool;

class Lease {
public:
    Lease(Pool* pool, PGconn* conn) : pool_(pool), conn_(conn) {}
    Lease(Lease&& o) noexcept : pool_(o.pool_), conn_(o.conn_) { o.conn_ = nullptr; }
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    PGconn* get() const { return conn_; }

private:
    Pool* pool_;
    PGconn* conn_;
};

class Pool {
public:
    Pool(std::string url, std::size_t maxSize);
    ~Pool();
    Lease acquire();
    // Closes the idle connections (after the database restarted, they are all dead).
    void discardIdle();
    const std::string& url() const { return url_; }

private:
    friend class Lease;
    void release(PGconn* conn);

    std::string url_;
    std::size_t maxSize_;
    std::size_t open_ = 0;
    std::vector<PGconn*> idle_;
    std::mutex mutex_;
    std::condition_variable available_;
};

// Result holder with RAII and error checking.
class Result {
public:
    explicit Result(PGresult* r) : r_(r, &PQclear) {}
    PGresult* get() const { return r_.get(); }
    int rows() const { return PQntuples(r_.get()); }
    bool isNull(int row, int col) const { return PQgetisnull(r_.get(), row, col); }
    std::string text(int row, int col) const { return PQgetvalue(r_.get(), row, col); }

private:
    std::unique_ptr<PGresult, void (*)(PGresult*)> r_;
};

// Runs `sql` with text parameters (std::nullopt-like empty marker: use `nullParam`). Throws DbError.
Result exec(PGconn* conn, const std::string& sql, const std::vector<const char*>& params = {});
// Simple-query protocol: several statements in one string (migrations).
void execScript(PGconn* conn, const std::string& sql);

// One transaction on `conn`: BEGIN now, ROLLBACK when it goes out of scope uncommitted.
struct Transaction {
    PGconn* conn;
    bool done = false;
    explicit Transaction(PGconn* c) : conn(c) { db::execScript(conn, "BEGIN"); }
    void commit() {
        db::execScript(conn, "COMMIT");
        done = true;
    }
    ~Transaction() {
        if (!done) PQclear(PQexec(conn, "ROLLBACK"));
    }
};

}  // namespace corvane::db
