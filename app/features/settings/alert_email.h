#pragma once
// Hands an alert e-mail to the backend's "send-alert" function. Whether the user opted in is
// the function's decision; failures never reach the action that triggered the alert.

#include <supa/client.h>

#include <QString>

#include <QCoro/QCoroTask>

namespace corvane {

QCoro::Task<void> sendOptionalAlertEmail(QString alert, QString html, QString organizationId, QString subject,
                                         supa::Client* client = nullptr);

// An alert's subject (plain text) and HTML body.
struct AlertEmailContent {
    QString subject;
    QString html;
};

// The "job_closed" alert for a job as shown before closing; every inserted value is
// HTML-escaped (names and addresses come from any member).
AlertEmailContent jobClosedAlertEmail(const QString& jobName, const QString& customerName, const QString& address);

}  // namespace corvane
