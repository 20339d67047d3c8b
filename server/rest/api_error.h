#pragma once
// PostgREST's error shape: {"code","details","hint","message"} plus the HTTP status.
#include <libpq-fe.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace rest {

struct ApiError : std::runtime_error {
    ApiError(int status, std::string code, std::string message,
             std::optional<std::string> details = std::nullopt,
             std::optional<std::string> hint = std::nullopt);

    int status;
    std::string code;
    std::string message;
    std::optional<std::string> details;
    std::optional<std::string> hint;
    bool detailsIsJson = false;  // details holds JSON text (PGRST201 lists the candidates)

    std::string toJson() const;
};

// Parse errors of the query string: 400 PGRST100.
ApiError parseError(const std::string& what, const std::string& input, const std::string& details);

// HTTP status PostgREST answers for a SQLSTATE; `anon` distinguishes 401 from 403 on 42501.
int httpStatusForSqlState(const std::string& sqlState, bool anon);

// The error carried by a failed libpq result (or the connection when `res` is null).
ApiError errorFromResult(const PGresult* res, PGconn* conn, bool anon);

}  // namespace rest
