#pragma once
// "/home" without a selected inventory: the welcome for a new user, the chooser for one who
// has inventories, and the ways in (create one, accept an invite).

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace corvane {

class NoInventoryHomeState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString inviteToken READ inviteToken WRITE setInviteToken NOTIFY inviteTokenChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(QString infoText READ infoText NOTIFY infoTextChanged)

public:
    using QObject::QObject;
    QString inviteToken() const { return inviteToken_; }
    void setInviteToken(const QString& token);
    bool busy() const { return busy_; }
    QString errorText() const { return errorText_; }
    QString infoText() const { return infoText_; }

    Q_INVOKABLE void acceptInvite() { accept(); }
    QCoro::Task<> accept();
    // A row of "Your inventories" was tapped.
    Q_INVOKABLE void selectInventory(const QString& organizationId);
    Q_INVOKABLE void createInventory();
    Q_INVOKABLE void openSettings();

signals:
    void inviteTokenChanged();
    void busyChanged();
    void errorTextChanged();
    void infoTextChanged();

private:
    void setBusy(bool busy);
    void setErrorText(const QString& text);
    void setInfoText(const QString& text);

    QString inviteToken_;
    bool busy_ = false;
    QString errorText_;
    QString infoText_;
};

}  // namespace corvane
