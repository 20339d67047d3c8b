/*
 * Builds and checks compact HS256 tokens of the form header.payload.signature. sign() computes an
 * HMAC over the two encoded parts joined by a dot, and verify() recomputes it over the received
 * text before it looks at the expiry. Each rejection returns early with a failure and a reason, so
 * the payload is filled in only when every check has passed.
 */
#include "auth/jwt.h"

#include "core/json_limits.h"
#include "core/util.h"

namespace corvane::jwt {

std::string sign(const nlohmann::json& payload, std::string_view secret) {
    const std::string header = R"({"alg":"HS256","typ":"JWT"})";
    std::string input = base64UrlEncode(header) + "." + base64UrlEncode(payload.dump());
    return input + "." + base64UrlEncode(hmacSha256(secret, input));
}

Verified verify(std::string_view token, std::string_view secret, long long now, bool requireExp) {
    Verified out;
    auto dot1 = token.find('.');
    // A missing first dot is carried over as npos, because npos + 1 wraps to 0 and would search
    // from the start again.
    auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
    if (dot1 == std::string_view::npos || dot2 == std::string_view::npos ||
        token.find('.', dot2 + 1) != std::string_view::npos) {
        out.failure = Failure::Malformed;
        out.reason = "token is malformed";
        return out;
    }
    auto header = base64UrlDecodeStrict(token.substr(0, dot1));
    auto payload = base64UrlDecodeStrict(token.substr(dot1 + 1, dot2 - dot1 - 1));
    auto signature = base64UrlDecodeStrict(token.substr(dot2 + 1));
    if (!header || !payload || !signature) {
        out.failure = Failure::Malformed;
        out.reason = "token is malformed";
        return out;
    }
    nlohmann::json h = parseJsonBounded(*header);
    nlohmann::json p = parseJsonBounded(*payload);
    // Text that is invalid or nested too deeply comes back from the parser as a discarded value,
    // which is not an object and so ends here.
    if (!h.is_object() || !p.is_object()) {
        out.failure = Failure::Malformed;
        out.reason = "token is malformed";
        return out;
    }
    if (h.value("alg", "") != "HS256") {
        out.failure = Failure::BadSignature;
        out.reason = "signing method is not HS256";
        return out;
    }
    // The HMAC covers the encoded text as received, not re-serialised JSON, so the sender's key
    // order and spacing do not matter.
    std::string expected = hmacSha256(secret, token.substr(0, dot2));
    if (!secretEquals(expected, *signature)) {
        out.failure = Failure::BadSignature;
        out.reason = "signature is invalid";
        return out;
    }
    if (p.contains("exp")) {
        if (!p["exp"].is_number()) {
            out.failure = Failure::Malformed;
            out.reason = "exp claim is not a number";
            return out;
        }
        // The expiry second itself counts as expired: with exp 1000, now 999 passes and now 1000
        // fails.
        if (p["exp"].get<double>() <= double(now)) {
            out.failure = Failure::Expired;
            out.reason = "token has expired";
            return out;
        }
    } else if (requireExp) {
        out.failure = Failure::MissingExp;
        out.reason = "exp claim is missing";
        return out;
    }
    out.payload = std::move(p);
    return out;
}

}  // namespace corvane::jwt
