/*
 * Composes two alert e-mails, for a stock transfer and for a closed job, and passes finished ones
 * to a backend function. The composing functions only build text; their subject and html still
 * have to be handed to sendOptionalAlertEmail(). Values are escaped as they enter the HTML, so
 * callers pass them raw.
 */
#include "data/settings/alert_email.h"

#include "data/orgs/org_provider.h"

#include <supa/json.h>

#include <QStringList>

namespace corvane {

// Works in one pass, so the "&" of an entity just written is not escaped again: "A<B" gives
// "A&lt;B". A second run would give "A&amp;lt;B", so each value must be escaped exactly once.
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
    // The try also covers building the body. A caller that awaits the task sees it end normally
    // even when the call failed.
    try {
        const QByteArray body = supa::orderedJsonObject(
            {{"alert", alert}, {"org_id", organizationId}, {"subject", subject}, {"html", html}});
        co_await backendOr(client).functions().invoke(QStringLiteral("send-alert"), body);
    } catch (...) {
        // Alerts are optional: nothing the sender does depends on them.
    }
}

AlertEmail transferReceiptEmail(const QString& sourceName, const QString& destinationName, const QString& reference,
                                int lineCount, const QList<TransferAlertLine>& lines) {
    const auto esc = escapeAlertHtml;
    QStringList entries;
    for (const TransferAlertLine& line : lines) {
        // Each piece is escaped before the entries are joined, because the line breaks between
        // them have to stay markup.
        QString entry = QStringLiteral("• ") + esc(line.itemName);
        if (!line.itemSku.isEmpty())
            entry += QStringLiteral(" (") + esc(line.itemSku) + QStringLiteral(")");
        entry += QStringLiteral(" × ") + QString::number(line.quantity);
        entries << entry;
    }
    AlertEmail mail;
    // The subject is plain text: escaped, a name such as "A & B" would show up as "A &amp; B".
    mail.subject = QStringLiteral("Transfer receipt: ") + sourceName + QStringLiteral(" → ") + destinationName;
    // All five values go in with one arg() call, which replaces the markers in a single pass. With
    // chained calls a name containing "%2" would be taken for a marker.
    mail.html = QStringLiteral("<div style=\"font-family:system-ui,sans-serif;max-width:560px;\">"
                               "<h2>Stock transfer receipt</h2>"
                               "<p><strong>From:</strong> %1<br/><strong>To:</strong> %2<br/>"
                               "<strong>Reference:</strong> %3<br/><strong>Lines:</strong> %4</p>"
                               "<p>%5</p>"
                               "<p style=\"color:#71717a;font-size:12px;\">Opt-in under Settings → Email notifications.</p>"
                               "</div>")
                    .arg(esc(sourceName), esc(destinationName), esc(reference), QString::number(lineCount),
                         entries.join(QStringLiteral("<br/>")));
    return mail;
}

// The first piece opens the div and the last closes it, so further paragraphs belong in between.
// An empty customer name or address leaves out its paragraph.
AlertEmail jobClosedAlertEmail(const QString& jobName, const QString& customerName, const QString& address) {
    QString html = QStringLiteral("<div style=\"font-family:system-ui,sans-serif;max-width:560px;\">"
                                  "<h2>Job closed</h2>");
    html += QStringLiteral("<p><strong>") + escapeAlertHtml(jobName) +
            QStringLiteral("</strong> is closed. Materials are ready for office review / export.</p>");
    if (!customerName.isEmpty())
        html += QStringLiteral("<p>Customer: ") + escapeAlertHtml(customerName) + QStringLiteral("</p>");
    if (!address.isEmpty())
        html += QStringLiteral("<p>Address: ") + escapeAlertHtml(address) + QStringLiteral("</p>");
    html += QStringLiteral("<p style=\"color:#71717a;font-size:12px;\">Opt-in under Settings \u2192 Email "
                           "notifications. Export CSV/PDF/QB from the job in the app.</p></div>");
    return {QStringLiteral("Job closed: ") + jobName, html};
}

}  // namespace corvane
