#pragma once

// States of the sign-in, sign-up, forgot-password and reset-password screens. Each lives as
// long as its screen; every flow checks after each wait that the screen is still shown.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace corvane {

// What the four screens share: busy, error and info texts, and navigation.
class AuthScreenState : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(QString infoText READ infoText NOTIFY infoTextChanged)

public:
    using QObject::QObject;
    bool busy() const { return busy_; }
    QString errorText() const { return errorText_; }
    QString infoText() const { return infoText_; }

    Q_INVOKABLE void go(const QString& location);
    Q_INVOKABLE void push(const QString& location);
    Q_INVOKABLE void back();

signals:
    void busyChanged();
    void errorTextChanged();
    void infoTextChanged();

protected:
    void setBusy(bool busy);
    void setErrorText(const QString& text);
    void setInfoText(const QString& text);
    void setPasswordRecoveryMode(bool on);

private:
    bool busy_ = false;
    QString errorText_;
    QString infoText_;
};

class SignInScreenState : public AuthScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email MEMBER email_ NOTIFY inputsChanged)
    Q_PROPERTY(QString password MEMBER password_ NOTIFY inputsChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY passwordHiddenChanged)

public:
    using AuthScreenState::AuthScreenState;
    bool passwordHidden() const { return passwordHidden_; }
    void setEmail(const QString& v) { email_ = v; emit inputsChanged(); }
    void setPassword(const QString& v) { password_ = v; emit inputsChanged(); }

    Q_INVOKABLE void togglePasswordHidden();
    Q_INVOKABLE void submit() { signIn(); }
    Q_INVOKABLE void showEmailHelp() { emailHelp(); }
    QCoro::Task<> signIn();
    QCoro::Task<> emailHelp();

signals:
    void inputsChanged();
    void passwordHiddenChanged();

private:
    QString email_;
    QString password_;
    bool passwordHidden_ = true;
};

class SignUpScreenState : public AuthScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString displayName MEMBER displayName_ NOTIFY inputsChanged)
    Q_PROPERTY(QString email MEMBER email_ NOTIFY inputsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY inputsChanged)
    Q_PROPERTY(QString inviteToken MEMBER inviteToken_ NOTIFY inputsChanged)
    Q_PROPERTY(bool inviteShown READ inviteShown WRITE setInviteShown NOTIFY inviteShownChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY passwordHiddenChanged)

public:
    using AuthScreenState::AuthScreenState;
    QString password() const { return password_; }
    // Typing in the password field clears a shown error.
    void setPassword(const QString& v);
    bool inviteShown() const { return inviteShown_; }
    void setInviteShown(bool shown);
    bool passwordHidden() const { return passwordHidden_; }
    void setDisplayName(const QString& v) { displayName_ = v; emit inputsChanged(); }
    void setEmail(const QString& v) { email_ = v; emit inputsChanged(); }
    void setInviteToken(const QString& v) { inviteToken_ = v; emit inputsChanged(); }
    QString inviteToken() const { return inviteToken_; }

    Q_INVOKABLE void togglePasswordHidden();
    Q_INVOKABLE void showInvite() { setInviteShown(true); }
    // Hides the invite field and empties it.
    Q_INVOKABLE void hideInvite();
    Q_INVOKABLE void submit() { signUp(); }
    QCoro::Task<> signUp();

signals:
    void inputsChanged();
    void inviteShownChanged();
    void passwordHiddenChanged();

private:
    QString displayName_;
    QString email_;
    QString password_;
    QString inviteToken_;
    bool inviteShown_ = false;
    bool passwordHidden_ = true;
};

class ForgotPasswordScreenState : public AuthScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email MEMBER email_ NOTIFY inputsChanged)

public:
    using AuthScreenState::AuthScreenState;
    void setEmail(const QString& v) { email_ = v; emit inputsChanged(); }
    Q_INVOKABLE void submit() { sendResetLink(); }
    QCoro::Task<> sendResetLink();

signals:
    void inputsChanged();

private:
    QString email_;
};

class ResetPasswordScreenState : public AuthScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool changeForm MEMBER changeForm_ NOTIFY changeFormChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY inputsChanged)
    Q_PROPERTY(QString confirmation MEMBER confirmation_ NOTIFY inputsChanged)
    Q_PROPERTY(bool newPasswordHidden READ newPasswordHidden NOTIFY hiddenChanged)
    Q_PROPERTY(bool confirmationHidden READ confirmationHidden NOTIFY hiddenChanged)
    // False when neither signed in nor in recovery: the screen only explains the link.
    Q_PROPERTY(bool showForm READ showForm NOTIFY showFormChanged)

public:
    explicit ResetPasswordScreenState(QObject* parent = nullptr);
    ~ResetPasswordScreenState() override;

    QString newPassword() const { return newPassword_; }
    void setNewPassword(const QString& v);
    void setConfirmation(const QString& v) { confirmation_ = v; emit inputsChanged(); }
    void setChangeForm(bool v) { changeForm_ = v; emit changeFormChanged(); }
    bool newPasswordHidden() const { return newHidden_; }
    bool confirmationHidden() const { return confirmHidden_; }
    bool showForm() const { return showForm_; }

    Q_INVOKABLE void toggleNewPasswordHidden();
    Q_INVOKABLE void toggleConfirmationHidden();
    Q_INVOKABLE void submit() { save(); }
    Q_INVOKABLE void cancel() { cancelRecovery(); }
    QCoro::Task<> save();
    QCoro::Task<> cancelRecovery();

signals:
    void inputsChanged();
    void changeFormChanged();
    void hiddenChanged();
    void showFormChanged();

private:
    void updateShowForm();
    struct Watches;
    Watches* watches_;
    bool changeForm_ = false;
    QString newPassword_;
    QString confirmation_;
    bool newHidden_ = true;
    bool confirmHidden_ = true;
    bool showForm_ = false;
};

}  // namespace corvane
