#include "features/auth/auth_screens.h"

#include "core/alive.h"
#include "core/password_policy.h"
#include "core/qml_property.h"
#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "core/state/container.h"
#include "features/auth/auth_provider.h"
#include "features/orgs/org_flows.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <stdexcept>

namespace corvane {

using namespace std::chrono_literals;

namespace {

state::Container& container() {
    state::Container* c = state::Container::global();
    if (!c)
        throw std::logic_error("a screen is used without the application's state container");
    return *c;
}

AuthRepository& repository() {
    return *container().read(authRepositoryProvider);
}

Router& router() {
    return container().notifier(routerProvider);
}

bool hasAt(const QString& email) {
    return !email.isEmpty() && email.contains(QLatin1Char('@'));
}

const QString kHelpDialog = QStringLiteral("features/auth/EmailHelpDialog.qml");

}  // namespace

// ---- shared ----------------------------------------------------------------------------------

void AuthScreenState::go(const QString& location) {
    router().go(location);
}

void AuthScreenState::push(const QString& location) {
    router().push(location);
}

void AuthScreenState::back() {
    router().pop();
}

void AuthScreenState::setBusy(bool busy) {
    assignProperty(this, busy_, busy, &AuthScreenState::busyChanged);
}

void AuthScreenState::setErrorText(const QString& text) {
    assignProperty(this, errorText_, text, &AuthScreenState::errorTextChanged);
}

void AuthScreenState::setInfoText(const QString& text) {
    assignProperty(this, infoText_, text, &AuthScreenState::infoTextChanged);
}

void AuthScreenState::setPasswordRecoveryMode(bool on) {
    container().notifier(passwordRecoveryModeProvider).set(on);
}

// ---- sign in ---------------------------------------------------------------------------------

void SignInScreenState::togglePasswordHidden() {
    passwordHidden_ = !passwordHidden_;
    emit passwordHiddenChanged();
}

QCoro::Task<> SignInScreenState::emailHelp() {
    co_await uiServices().dialogs->open(kHelpDialog);
}

QCoro::Task<> SignInScreenState::signIn() {
    if (busy())
        co_return;
    const QString email = email_.trimmed();
    if (!hasAt(email)) {
        setErrorText(QStringLiteral("Enter the email you use for this account."));
        co_return;
    }
    if (password_.isEmpty()) {
        setErrorText(QStringLiteral("Enter your password."));
        co_return;
    }
    setBusy(true);
    setErrorText(QString());
    setPasswordRecoveryMode(false);
    const Alive alive(this);
    std::exception_ptr failure;
    try {
        co_await repository().signIn(email, password_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure)
        setErrorText(friendlyAuthError(failure));
    else
        go(QStringLiteral("/home"));
    if (alive)
        setBusy(false);
}

// ---- sign up ---------------------------------------------------------------------------------

void SignUpScreenState::setPassword(const QString& v) {
    if (v == password_)
        return;
    password_ = v;
    emit inputsChanged();
    setErrorText(QString());
}

void SignUpScreenState::setInviteShown(bool shown) {
    assignProperty(this, inviteShown_, shown, &SignUpScreenState::inviteShownChanged);
}

void SignUpScreenState::togglePasswordHidden() {
    passwordHidden_ = !passwordHidden_;
    emit passwordHiddenChanged();
}

void SignUpScreenState::hideInvite() {
    setInviteShown(false);
    setInviteToken(QString());
}

QCoro::Task<> SignUpScreenState::signUp() {
    if (busy())
        co_return;
    const QString email = email_.trimmed();
    if (!hasAt(email)) {
        setErrorText(QStringLiteral("Enter a valid email address."));
        co_return;
    }
    if (const auto problem = PasswordPolicy::validate(password_)) {
        setErrorText(*problem);
        co_return;
    }
    setBusy(true);
    setErrorText(QString());
    setInfoText(QString());
    setPasswordRecoveryMode(false);

    const QString name = displayName_.trimmed();
    const QString token = inviteToken_.trimmed();
    // Named, not a temporary of the co_await expression: g++ 12 destroys such a temporary
    // twice when it comes from a conditional expression.
    std::optional<QString> displayNameArg;
    if (!name.isEmpty())
        displayNameArg = name;
    const Alive alive(this);
    std::optional<supa::AuthResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await repository().signUp(displayNameArg, email, password_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        setErrorText(friendlyAuthError(failure));
    } else if (!response->session) {
        // The service asks for e-mail confirmation first.
        setInfoText(token.isEmpty()
                        ? QStringLiteral("Account created. If email confirmation is required, check your inbox, then sign in.")
                        : QStringLiteral("Account created. Confirm your email if required, sign in, then paste your invite under Settings."));
    } else {
        if (!token.isEmpty()) {
            std::exception_ptr inviteFailure;
            try {
                co_await acceptInviteAndSelect(container(), token);
            } catch (...) {
                inviteFailure = std::current_exception();
            }
            if (inviteFailure && alive) {
                setInfoText(QStringLiteral("Account created, but invite failed: ") + corvane::errorText(inviteFailure)
                            + QStringLiteral("\nYou can paste the token again under Settings."));
                co_await QCoro::sleepFor(400ms);
            }
        }
        if (alive)
            go(QStringLiteral("/home"));
    }
    if (alive)
        setBusy(false);
}

// ---- forgot password -------------------------------------------------------------------------

QCoro::Task<> ForgotPasswordScreenState::sendResetLink() {
    if (busy())
        co_return;
    const QString email = email_.trimmed();
    if (!hasAt(email)) {
        setErrorText(QStringLiteral("Enter your account email."));
        co_return;
    }
    setBusy(true);
    setErrorText(QString());
    setInfoText(QString());
    const Alive alive(this);
    std::exception_ptr failure;
    try {
        co_await repository().requestPasswordReset(email);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    setBusy(false);
    if (failure) {
        setErrorText(friendlyAuthError(failure));
        co_return;
    }
    setInfoText(QStringLiteral("If an account exists for ") + email
                + QStringLiteral(", a reset link was sent. Open it on this device (or any browser) to choose a new "
                                 "password.\n\nCheck spam if you do not see it within a few minutes."));
}

// ---- reset / change password -----------------------------------------------------------------

struct ResetPasswordScreenState::Watches {
    state::Subscription recovery;
    state::Subscription signedIn;
};

ResetPasswordScreenState::ResetPasswordScreenState(QObject* parent)
    : AuthScreenState(parent), watches_(new Watches) {
    state::Container& c = container();
    watches_->recovery = c.listen(passwordRecoveryModeProvider, [this](bool) { updateShowForm(); });
    watches_->signedIn = c.listen(isSignedInProvider, [this](bool) { updateShowForm(); });
    updateShowForm();
}

ResetPasswordScreenState::~ResetPasswordScreenState() {
    delete watches_;
}

void ResetPasswordScreenState::updateShowForm() {
    state::Container& c = container();
    const bool show = c.read(passwordRecoveryModeProvider) || c.read(isSignedInProvider);
    if (show == showForm_)
        return;
    showForm_ = show;
    emit showFormChanged();
}

void ResetPasswordScreenState::setNewPassword(const QString& v) {
    if (v == newPassword_)
        return;
    newPassword_ = v;
    emit inputsChanged();
    setErrorText(QString());
}

void ResetPasswordScreenState::toggleNewPasswordHidden() {
    newHidden_ = !newHidden_;
    emit hiddenChanged();
}

void ResetPasswordScreenState::toggleConfirmationHidden() {
    confirmHidden_ = !confirmHidden_;
    emit hiddenChanged();
}

QCoro::Task<> ResetPasswordScreenState::save() {
    if (busy())
        co_return;
    if (const auto problem = PasswordPolicy::validate(newPassword_)) {
        setErrorText(*problem);
        co_return;
    }
    if (confirmation_ != newPassword_) {
        setErrorText(QStringLiteral("Passwords do not match."));
        co_return;
    }
    setBusy(true);
    setErrorText(QString());
    setInfoText(QString());
    const Alive alive(this);
    const bool changeForm = changeForm_;
    std::exception_ptr failure;
    try {
        co_await repository().updatePassword(newPassword_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (alive) {
            setBusy(false);
            setErrorText(friendlyAuthError(failure));
        }
        co_return;
    }
    // The recovery is over whether or not the screen is still shown.
    container().notifier(passwordRecoveryModeProvider).set(false);
    if (!alive)
        co_return;
    if (changeForm) {
        uiServices().notices->show(QStringLiteral("Password updated"), 4000);
        back();
        if (alive)
            setBusy(false);
        co_return;
    }
    setBusy(false);
    setInfoText(QStringLiteral("Password updated. You are signed in."));
    co_await QCoro::sleepFor(600ms);
    if (alive)
        go(QStringLiteral("/home"));
}

QCoro::Task<> ResetPasswordScreenState::cancelRecovery() {
    setPasswordRecoveryMode(false);
    const Alive alive(this);
    std::exception_ptr failure;
    try {
        co_await repository().signOut();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure)
        setErrorText(friendlyAuthError(failure));
    go(QStringLiteral("/signin"));
}

}  // namespace corvane
