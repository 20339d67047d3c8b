#pragma once
// The create-inventory dialog, shared by the first-run home, the sidebar and settings.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "data/orgs/create_inventory_request.h"

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace corvane {

// QML access: `OrgDialogs.showCreateInventoryDialog(function() { ...closed... })`.
class OrgDialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void showCreateInventoryDialog(const QJSValue& onClosed = QJSValue());
};

// The dialog's state: the workspace name, busy and the error text. A successful creation
// selects the new inventory, shows it from its folder overview and emits `created`, upon
// which the dialog closes.
class CreateInventoryDialogState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

public:
    using ScreenState::ScreenState;
    QString name() const { return name_; }
    void setName(const QString& name);

    // Enter and "Create": ignored while a creation runs.
    Q_INVOKABLE void submit() { spawn(create()); }
    QCoro::Task<> create();

signals:
    void nameChanged();
    // The inventory exists and is selected; the dialog closes and "/home" opens.
    void created(const QString& organizationId);

private:
    QString name_;
};

}  // namespace corvane
