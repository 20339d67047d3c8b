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

struct AlertEmail {
    QString subject;
    QString html;
};

// The "transfer_receipt" e-mail: the subject and the body, every inserted value HTML-escaped.
AlertEmail transferReceiptEmail(const QString& sourceName, const QString& destinationName, const QString& reference,
                                int lineCount, const QList<TransferAlertLine>& lines);

}  // namespace corvane
