#pragma once
// HS256 JSON Web Tokens: the project keys, access tokens and their verification.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace corvane::jwt {

std::string sign(const nlohmann::json& payload, std::string_view secret);

enum class Failure { None, Malformed, BadSignature, Expired, MissingExp };

struct Verified {
    Failure failure = Failure::None;
    nlohmann::json payload;     // set when failure == None
    std::string reason;         // short text for error messages, never the token itself
    explicit operator bool() const { return failure == Failure::None; }
};

// Checks the header algorithm, the signature and `exp` (when present; `requireExp` makes it
// mandatory) against `now`.
Verified verify(std::string_view token, std::string_view secret, long long now, bool requireExp = false);

}  // namespace corvane::jwt
