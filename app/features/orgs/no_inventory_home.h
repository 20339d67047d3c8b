#pragma once
// "/home" without a selected inventory: the welcome for a new user, the chooser for one who
// has inventories, and the ways in (create one, accept an invite).

#include "core/screen_state.h"
#include "core/spawn.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace corvane {

class NoInventoryHomeState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString inviteToken READ inviteToken WRITE setInviteToken NOTIFY inviteTokenChanged)

public:
    using ScreenState::ScreenState;
    QString inviteToken() const { return inviteToken_; }
    void setInviteToken(const QString& token);

    Q_INVOKABLE void acceptInvite() { spawn(accept()); }
    QCoro::Task<> accept();
    // A row of "Your inventories" was tapped.
    Q_INVOKABLE void selectInventory(const QString& organizationId);
    Q_INVOKABLE void createInventory();
    Q_INVOKABLE void openSettings();

signals:
    void inviteTokenChanged();

private:
    QString inviteToken_;
};

}  // namespace corvane
