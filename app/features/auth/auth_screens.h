/*
 * Holds what the account forms contain and exposes it to QML, one state object per screen. QML
 * writes the fields through properties and calls submit, which spawns the matching coroutine and
 * returns at once; C++ callers can await the same coroutine directly. Results come back through
 * the base class's busy, error and info values or as a page change. The setters that aren't named
 * in a property serve C++ callers.
 */
#pragma once

// States of the sign-in, sign-up, forgot-password and reset-password screens. Each lives as
// long as its screen; every flow checks after each wait that the screen is still shown.

#include "core/screen_state.h"
#include "core/spawn.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace corvane {

// Both inputs are MEMBER properties, so QML writes them straight to the fields, and an edit leaves
// a shown error in place.
class SignInScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email MEMBER email_ NOTIFY inputsChanged)
    Q_PROPERTY(QString password MEMBER password_ NOTIFY inputsChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY passwordHiddenChanged)

public:
    using ScreenState::ScreenState;
    bool passwordHidden() const { return passwordHidden_; }
    // Emits even for an unchanged value, whereas the write generated for the MEMBER property emits
    // only on a real change.
    void setEmail(const QString& v) { email_ = v; emit inputsChanged(); }
    void setPassword(const QString& v) { password_ = v; emit inputsChanged(); }

    Q_INVOKABLE void togglePasswordHidden();
    // Returns before the sign-in has finished; a caller that needs the end of the flow awaits
    // signIn instead.
    Q_INVOKABLE void submit() { spawn(signIn()); }
    Q_INVOKABLE void showEmailHelp() { spawn(emailHelp()); }
    QCoro::Task<> signIn();
    QCoro::Task<> emailHelp();

signals:
    // Shared by all the inputs, so a change to one makes the bindings on the others evaluate again
    // too.
    void inputsChanged();
    void passwordHiddenChanged();

private:
    QString email_;
    QString password_;
    bool passwordHidden_ = true;
};

// Adds an optional invite to the account form. The password has a real setter, since editing it
// has a side effect; the other text inputs are plain members.
class SignUpScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString displayName MEMBER displayName_ NOTIFY inputsChanged)
    Q_PROPERTY(QString email MEMBER email_ NOTIFY inputsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY inputsChanged)
    Q_PROPERTY(QString inviteToken MEMBER inviteToken_ NOTIFY inputsChanged)
    Q_PROPERTY(bool inviteShown READ inviteShown WRITE setInviteShown NOTIFY inviteShownChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY passwordHiddenChanged)

public:
    using ScreenState::ScreenState;
    QString password() const { return password_; }
    // Typing in the password field clears a shown error.
    void setPassword(const QString& v);
    bool inviteShown() const { return inviteShown_; }
    // Changes visibility only; the token keeps its text unless hideInvite is used.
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
    Q_INVOKABLE void submit() { spawn(signUp()); }
    // Creates the account first and redeems the invite second, so a bad token can't prevent the
    // sign-up.
    QCoro::Task<> signUp();

signals:
    void inputsChanged();
    void inviteShownChanged();
    void passwordHiddenChanged();

private:
    QString displayName_;
    QString email_;
    QString password_;
    // Used whenever it isn't blank after trimming, whether or not the field is visible.
    QString inviteToken_;
    bool inviteShown_ = false;
    bool passwordHidden_ = true;
};

// The screen stays open after success and shows an info text, as the next step happens in the
// user's mailbox.
class ForgotPasswordScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email MEMBER email_ NOTIFY inputsChanged)

public:
    using ScreenState::ScreenState;
    void setEmail(const QString& v) { email_ = v; emit inputsChanged(); }
    Q_INVOKABLE void submit() { spawn(sendResetLink()); }
    QCoro::Task<> sendResetLink();

signals:
    void inputsChanged();

private:
    QString email_;
};

// Serves two cases with one form: finishing a recovery from an e-mailed link, and changing the
// password from within the app. changeForm selects how a successful save ends.
class ResetPasswordScreenState : public ScreenState {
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
    // Starts watching the recovery flag and the signed-in state, so showForm follows both without
    // a call from QML.
    explicit ResetPasswordScreenState(QObject* parent = nullptr);

    QString newPassword() const { return newPassword_; }
    void setNewPassword(const QString& v);
    void setConfirmation(const QString& v) { confirmation_ = v; emit inputsChanged(); }
    void setChangeForm(bool v) { changeForm_ = v; emit changeFormChanged(); }
    bool newPasswordHidden() const { return newHidden_; }
    bool confirmationHidden() const { return confirmHidden_; }
    bool showForm() const { return showForm_; }

    Q_INVOKABLE void toggleNewPasswordHidden();
    Q_INVOKABLE void toggleConfirmationHidden();
    Q_INVOKABLE void submit() { spawn(save()); }
    Q_INVOKABLE void cancel() { spawn(cancelRecovery()); }
    QCoro::Task<> save();
    // Signs the user out as well, because a recovery link signs in.
    QCoro::Task<> cancelRecovery();

signals:
    void inputsChanged();
    void changeFormChanged();
    // Covers both visibility switches, which are toggled independently of each other.
    void hiddenChanged();
    void showFormChanged();

private:
    // The one place that writes showForm_, which keeps the value and its signal in step.
    void updateShowForm();
    // False is the recovery case: success shows a text and leads home. True shows a notice and
    // goes back.
    bool changeForm_ = false;
    QString newPassword_;
    QString confirmation_;
    bool newHidden_ = true;
    bool confirmHidden_ = true;
    // Starts hidden; the constructor corrects it before QML can read it.
    bool showForm_ = false;
};

}  // namespace corvane
