#pragma once

#include <QJSValue>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class QQmlEngine;
class QJSEngine;

namespace corvane {

// Opens the create-inventory dialog and completes when it closes, whichever way.
QCoro::Task<void> showCreateInventoryDialog();

// QML access: `OrgDialogs.showCreateInventoryDialog(function() { ...closed... })`.
class OrgDialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void showCreateInventoryDialog(const QJSValue& onClosed = QJSValue());
};

}  // namespace corvane
