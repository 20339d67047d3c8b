#pragma once
// The edge functions under /functions/v1, implemented natively: "send-invite" mails an invite
// token to the invited address; "send-alert" mails an application-built notice to the caller's
// own address when the caller opted in for that kind. Answers: 2xx JSON on success, else
// {"error": code[, "details"|"message"]} with the codes the application decodes.
#include "auth/rate_limiter.h"
#include "http/gateway.h"
#include "http/types.h"

namespace corvane::db {
class Pool;
}
namespace corvane::mail {
class Mailer;
}

namespace corvane::functions {

class FunctionsService {
public:
    // `alertsPerHour`: alert e-mails one user may have sent within an hour;
    // `inviteIntervalSeconds`: how long an invited address waits before its next invite mail.
    FunctionsService(db::Pool& pool, mail::Mailer& mailer, int alertsPerHour = 30, int inviteIntervalSeconds = 60);
    HttpResponse handle(const HttpRequest& request, const std::string& subpath, const CallerInfo& caller);

private:
    HttpResponse sendInvite(const HttpRequest& r, const std::string& uid, const CallerInfo& caller);
    HttpResponse sendAlert(const HttpRequest& r, const std::string& uid, const CallerInfo& caller);

    db::Pool& pool_;
    mail::Mailer& mailer_;
    int alertsPerHour_;
    int inviteIntervalSeconds_;
    auth::RateLimiter alertLimiter_;
    auth::RateLimiter inviteLimiter_;
};

}  // namespace corvane::functions
