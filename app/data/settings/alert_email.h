#pragma once
// Hands an alert e-mail to the backend's "send-alert" function. Whether the user opted in is
// the function's decision; failures never reach the action that triggered the alert.

#include <supa/client.h>

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace corvane {

// Text as it goes into an alert's HTML: & < > " ' become entities, so what other users typed
// (item names, references, job and customer names) is never read as markup.
QString escapeAlertHtml(const QString& text);

QCoro::Task<void> sendOptionalAlertEmail(QString alert, QString html, QString organizationId, QString subject,
                                         supa::Client* client = nullptr);

// One moved line as the transfer receipt e-mail lists it; an empty SKU is left out.
struct TransferAlertLine {
    QString itemName;
    QString itemSku;
    int quantity = 0;
};

// An alert's subject (plain text) and HTML body.
struct AlertEmail {
    QString subject;
    QString html;
};

// The "transfer_receipt" e-mail: the subject and the body, every inserted value HTML-escaped.
AlertEmail transferReceiptEmail(const QString& sourceName, const QString& destinationName, const QString& reference,
                                int lineCount, const QList<TransferAlertLine>& lines);

// The "job_closed" alert for a job as shown before closing; every inserted value is
// HTML-escaped (names and addresses come from any member).
AlertEmail jobClosedAlertEmail(const QString& jobName, const QString& customerName, const QString& address);

}  // namespace corvane
