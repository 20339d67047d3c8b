/*
 * Lends database connections to one user at a time and turns failed statements into DbError.
 * acquire() reuses an idle connection or opens one, and the Lease destructor hands it back through
 * release(). mutex_ guards idle_ and open_, where open_ counts idle and lent connections together.
 * Slow network calls happen outside that lock.
 */
#include "db/pool.h"

namespace corvane::db {

PGconn* connect(const std::string& url) {
    PGconn* conn = PQconnectdb(url.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw DbError("cannot connect to the database: " + message);
    }
    PQsetClientEncoding(conn, "UTF8");
    return conn;
}

Lease::~Lease() {
    if (conn_ && pool_) pool_->release(conn_);
}

Pool::Pool(std::string url, std::size_t maxSize) : url_(std::move(url)), maxSize_(maxSize) {}

Pool::~Pool() {
    for (auto* c : idle_) PQfinish(c);
}

Lease Pool::acquire() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return !idle_.empty() || open_ < maxSize_; });
    if (!idle_.empty()) {
        PGconn* c = idle_.back();
        idle_.pop_back();
        lock.unlock();
        if (PQstatus(c) != CONNECTION_OK) PQreset(c);
        return Lease(this, c);
    }
    // The slot is claimed before the lock is dropped, so parallel callers cannot exceed maxSize_
    // while connect() runs. A failed connect gives the slot back and wakes one waiter.
    ++open_;
    lock.unlock();
    try {
        return Lease(this, connect(url_));
    } catch (...) {
        lock.lock();
        --open_;
        available_.notify_one();
        throw;
    }
}

void Pool::discardIdle() {
    std::lock_guard lock(mutex_);
    for (auto* c : idle_) PQfinish(c);
    open_ -= idle_.size();
    idle_.clear();
    available_.notify_all();
}

void Pool::release(PGconn* conn) {
    // Covers failed transactions as well as open ones, so the next borrower never inherits either
    // state.
    if (PQtransactionStatus(conn) != PQTRANS_IDLE) PQclear(PQexec(conn, "ROLLBACK"));
    std::lock_guard lock(mutex_);
    if (PQstatus(conn) != CONNECTION_OK) {
        PQfinish(conn);
        --open_;
    } else {
        idle_.push_back(conn);
    }
    available_.notify_one();
}

Result exec(PGconn* conn, const std::string& sql, const std::vector<const char*>& params) {
    Result r(PQexecParams(conn, sql.c_str(), int(params.size()), nullptr, params.data(), nullptr, nullptr, 0));
    auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        const char* msg = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
        // Without a result object there are no error fields, so the connection's own message is
        // used and the state stays empty.
        throw DbError(msg ? msg : PQerrorMessage(conn), state ? state : "");
    }
    return r;
}

void execScript(PGconn* conn, const std::string& sql) {
    Result r(PQexec(conn, sql.c_str()));
    auto status = PQresultStatus(r.get());
    // A script holding only blanks or comments yields PGRES_EMPTY_QUERY, which counts as success
    // here.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        std::string msg = PQresultErrorMessage(r.get());
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        throw DbError(msg, state ? state : "");
    }
}

}  // namespace corvane::db
