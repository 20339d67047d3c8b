#include "features/settings/alert_email.h"

#include "features/orgs/org_provider.h"

#include <supa/json.h>

namespace corvane {

QString escapeAlertHtml(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += ch;
        }
    }
    return out;
}

QCoro::Task<void> sendOptionalAlertEmail(QString alert, QString html, QString organizationId, QString subject,
                                         supa::Client* client) {
    try {
        const QByteArray body = supa::orderedJsonObject(
            {{"alert", alert}, {"org_id", organizationId}, {"subject", subject}, {"html", html}});
        co_await backendOr(client).functions().invoke(QStringLiteral("send-alert"), body);
    } catch (...) {
        // Alerts are optional: nothing the sender does depends on them.
    }
}

}  // namespace corvane
