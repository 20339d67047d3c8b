/*
 * Sends one alert to the backend's "send-alert" function and completes normally whatever happens.
 */
#include "features/settings/alert_email.h"

#include "features/orgs/org_provider.h"

#include <supa/json.h>

namespace corvane {

QCoro::Task<void> sendOptionalAlertEmail(QString alert, QString html, QString organizationId, QString subject,
                                         supa::Client* client) {
    try {
        const QByteArray body = supa::orderedJsonObject(
            {{"alert", alert}, {"org_id", organizationId}, {"subject", subject}, {"html", html}});
        // Awaited inside the try, because a failure of the call surfaces at the co_await and would
        // otherwise reach the caller.
        co_await backendOr(client).functions().invoke(QStringLiteral("send-alert"), body);
    } catch (...) {
        // Alerts are optional: nothing the sender does depends on them.
    }
}

}  // namespace corvane
