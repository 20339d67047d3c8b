/*
 * Sends optional alert e-mails through a backend function and composes the one for a closed job.
 * Composing and sending are separate: the caller passes the content's subject and HTML on to the
 * sender.
 */
#include "features/settings/alert_email.h"

#include "features/orgs/org_provider.h"

#include <supa/json.h>

namespace corvane {

// The strings are taken by value because a coroutine keeps its parameters in its frame; references
// could dangle once the caller has moved on.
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

namespace {
// toHtmlEscaped() leaves single quotes alone, so they are replaced afterwards; doing it first
// would escape the new ampersand again. "Bob's & Co" becomes "Bob&#39;s &amp; Co".
QString htmlEscaped(const QString& text) {
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}
}  // namespace

AlertEmailContent jobClosedAlertEmail(const QString& jobName, const QString& customerName, const QString& address) {
    QString html = QStringLiteral("<div style=\"font-family:system-ui,sans-serif;max-width:560px;\">"
                                  "<h2>Job closed</h2>");
    html += QStringLiteral("<p><strong>") + htmlEscaped(jobName) +
            QStringLiteral("</strong> is closed. Materials are ready for office review / export.</p>");
    if (!customerName.isEmpty())
        html += QStringLiteral("<p>Customer: ") + htmlEscaped(customerName) + QStringLiteral("</p>");
    if (!address.isEmpty())
        html += QStringLiteral("<p>Address: ") + htmlEscaped(address) + QStringLiteral("</p>");
    html += QStringLiteral("<p style=\"color:#71717a;font-size:12px;\">Opt-in under Settings \u2192 Email "
                           "notifications. Export CSV/PDF/QB from the job in the app.</p></div>");
    // The subject is plain text, so the name goes in unescaped.
    return {QStringLiteral("Job closed: ") + jobName, html};
}

}  // namespace corvane
