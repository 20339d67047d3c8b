#pragma once

#include "core/state/container.h"
#include "core/spawn.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace corvane {

// "/home" for a signed-in user: the first-run home while no inventory is current, otherwise
// the inventory's page (for now a simple one naming it, with change-password and sign-out).
class HomeGateState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString userEmail READ userEmail CONSTANT)
    Q_PROPERTY(bool hasInventory READ hasInventory NOTIFY membershipChanged)
    // The current inventory's name, "Inventory" when it has none; empty without one.
    Q_PROPERTY(QString inventoryName READ inventoryName NOTIFY membershipChanged)
    // True until the memberships have answered (a value or a failure) for the first time:
    // which page belongs here is not known yet.
    Q_PROPERTY(bool deciding READ deciding NOTIFY membershipChanged)

public:
    explicit HomeGateState(QObject* parent = nullptr);
    QString userEmail() const;
    bool hasInventory() const { return hasInventory_; }
    QString inventoryName() const { return inventoryName_; }
    bool deciding() const { return deciding_; }

    Q_INVOKABLE void push(const QString& location);
    // Like the home menu's sign-out: the recovery flag is left alone.
    Q_INVOKABLE void signOut() { spawn(runSignOut()); }
    QCoro::Task<> runSignOut();

signals:
    void membershipChanged();

private:
    void update();
    state::Subscription membershipSub_;
    state::Subscription membershipsSub_;
    bool hasInventory_ = false;
    bool deciding_ = true;
    bool signingOut_ = false;
    QString inventoryName_;
};

}  // namespace corvane
