#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace corvane {

// "/home" for a signed-in user. Until the inventory screens exist it shows a simple page
// with the ways out of it: the change-password form and signing out.
class HomeGateState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString userEmail READ userEmail CONSTANT)

public:
    using QObject::QObject;
    QString userEmail() const;
    Q_INVOKABLE void push(const QString& location);
    // Like the home menu's sign-out: the recovery flag is left alone.
    Q_INVOKABLE void signOut() { runSignOut(); }
    QCoro::Task<> runSignOut();
};

}  // namespace corvane
