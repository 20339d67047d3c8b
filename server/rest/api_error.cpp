/*
 * Turns failures into one error value with an HTTP status and renders it as JSON. A failed libpq
 * result goes through errorFromResult, which takes its SQLSTATE, asks httpStatusForSqlState for
 * the status and keeps the SQLSTATE as the code. Errors in the request grammar come from
 * parseError instead. The thrown value carries all that toJson needs.
 */
#include "api_error.h"

#include <nlohmann/json.hpp>

namespace rest {

// The base class is initialised first, so it copies message_ before the member takes it by move.
ApiError::ApiError(int status_, std::string code_, std::string message_,
                   std::optional<std::string> details_, std::optional<std::string> hint_)
    : std::runtime_error(message_),
      status(status_),
      code(std::move(code_)),
      message(std::move(message_)),
      details(std::move(details_)),
      hint(std::move(hint_)) {}

std::string ApiError::toJson() const {
    nlohmann::json j;
    j["code"] = code;
    if (details && detailsIsJson) j["details"] = nlohmann::json::parse(*details, nullptr, false);
    else j["details"] = details ? nlohmann::json(*details) : nlohmann::json(nullptr);
    j["hint"] = hint ? nlohmann::json(*hint) : nlohmann::json(nullptr);
    j["message"] = message;
    // Bytes that are not UTF-8 become U+FFFD instead of making dump throw while an error is being
    // reported.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ApiError parseError(const std::string& what, const std::string& input, const std::string& details) {
    return ApiError(400, "PGRST100", "\"failed to parse " + what + " (" + input + ")\" (line 1, column 1)", details);
}

namespace {
bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }
}  // namespace

// Single codes are tested before their class, so the order counts: 25006 gives 405, any other code
// of class 25 gives 500.
int httpStatusForSqlState(const std::string& s, bool anon) {
    if (s.size() != 5) return 500;
    if (startsWith(s, "08")) return 503;
    if (startsWith(s, "09")) return 500;
    if (startsWith(s, "0L") || startsWith(s, "0P")) return 403;
    if (s == "23503" || s == "23505") return 409;
    if (s == "25006") return 405;
    if (startsWith(s, "25")) return 500;
    if (startsWith(s, "28")) return 403;
    if (startsWith(s, "2D") || startsWith(s, "38") || startsWith(s, "39") || startsWith(s, "3B") ||
        startsWith(s, "40"))
        return 500;
    if (s == "53400") return 500;
    if (startsWith(s, "53")) return 503;
    if (startsWith(s, "54") || startsWith(s, "55")) return 500;
    if (s == "57P01") return 503;
    if (startsWith(s, "57") || startsWith(s, "58") || startsWith(s, "F0") || startsWith(s, "HV")) return 500;
    if (s == "P0001") return 400;
    if (startsWith(s, "P0")) return 500;
    if (startsWith(s, "XX")) return 500;
    if (s == "42883" || s == "42P01") return 404;
    if (s == "42P17") return 500;
    if (s == "42501") return anon ? 401 : 403;
    // A database function can pick its own status: PT418 gives 418, while PT4x8 and PT999 fall
    // back to 400.
    if (startsWith(s, "PT")) {
        int n = 0;
        for (size_t i = 2; i < 5; ++i) {
            if (s[i] < '0' || s[i] > '9') return 400;
            n = n * 10 + (s[i] - '0');
        }
        return n >= 100 && n <= 599 ? n : 400;
    }
    return 400;
}

ApiError errorFromResult(const PGresult* res, PGconn* conn, bool anon) {
    auto field = [&](int code) -> std::optional<std::string> {
        if (!res) return std::nullopt;
        // libpq gives null for a field the server did not send; it is passed on as an absent
        // value, not as empty text.
        const char* v = PQresultErrorField(res, code);
        if (!v) return std::nullopt;
        return std::string(v);
    };
    auto state = field(PG_DIAG_SQLSTATE);
    if (!state) {
        // No server answer at all: the connection is gone.
        std::string msg = conn ? PQerrorMessage(conn) : "no connection";
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        return ApiError(503, "PGRST001", "Database client error. Retrying the connection.", msg);
    }
    return ApiError(httpStatusForSqlState(*state, anon), *state, field(PG_DIAG_MESSAGE_PRIMARY).value_or(""),
                    field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT));
}

}  // namespace rest
