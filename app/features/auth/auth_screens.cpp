/*
 * Runs the sign-in, sign-up, reset-request and new-password forms. Each submitting flow returns at
 * once when busy, checks the input, copies what it needs out of the fields, and only then awaits
 * the auth repository. The password recovery flag is shared state in the container: sign-in,
 * sign-up, a saved password and a cancelled recovery clear it, and the reset screen watches it
 * together with the signed-in state. signUp, save and cancelRecovery hold an Alive, because the
 * page can be gone when an await returns.
 */
#include "features/auth/auth_screens.h"

#include "core/alive.h"
#include "core/password_policy.h"
#include "core/qml_property.h"
#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "core/state/container.h"
#include "data/auth/auth_provider.h"
#include "data/orgs/org_flows.h"

#include <QCoro/QCoroTimer>

#include <chrono>

namespace corvane {

using namespace std::chrono_literals;

namespace {

void setPasswordRecoveryMode(state::Container& container, bool on) {
    container.notifier(passwordRecoveryModeProvider).set(on);
}

// Looks only for an at sign: "me@home" and "@" both pass, "me" and an empty text do not. Callers
// trim first, so a text of spaces counts as empty.
bool hasAt(const QString& email) {
    return !email.isEmpty() && email.contains(QLatin1Char('@'));
}

const QString kHelpDialog = QStringLiteral("features/auth/EmailHelpDialog.qml");

// Long enough to read two lines after the page has changed.
constexpr int kInviteFailureNoticeMs = 8000;

}  // namespace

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
    // Clears a flag left by an unfinished recovery; while it is set, the reset screen shows its
    // form even with nobody signed in.
    setPasswordRecoveryMode(container(), false);
    const QString password = password_;
    const auto repo = container().read(authRepositoryProvider);
    // The lambda holds copies, so typing in the fields during the request does not change what is
    // sent.
    const auto step = [repo, email, password]() { return repo->signIn(email, password); };
    if (co_await attempt(step, &friendlyAuthError))
        go(QStringLiteral("/home"));
}

// ---- sign up ---------------------------------------------------------------------------------

void SignUpScreenState::setPassword(const QString& v) {
    // An unchanged value returns before the error is cleared, so only a real edit removes the
    // message.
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

// The token is emptied too, because signUp reads it without looking at inviteShown_: a token left
// in the hidden field would still be redeemed.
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
    setInfoText(QString());
    setPasswordRecoveryMode(container(), false);

    const QString name = displayName_.trimmed();
    const QString token = inviteToken_.trimmed();
    const QString password = password_;
    // A name of only spaces is sent as no name, not as an empty one.
    std::optional<QString> displayName;
    if (!name.isEmpty())
        displayName = name;
    // A session makes the guard replace this page at once: from the answer on, the flow
    // must not need this state, and what it tells the user must outlive the page.
    state::Container& c = container();
    const auto repo = c.read(authRepositoryProvider);
    const Alive alive(this);
    setBusy(true);
    setErrorText(QString());
    // After the try either the answer or the exception is set. The test below looks at failure
    // first, so an empty response is not dereferenced.
    std::optional<supa::AuthResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await repo->signUp(displayName, email, password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure || !response->session) {
        if (!alive)
            co_return;
        setBusy(false);
        if (failure)
            setErrorText(friendlyAuthError(failure));
        else  // the service asks for e-mail confirmation first
            setInfoText(token.isEmpty()
                            ? QStringLiteral("Account created. If email confirmation is required, check your inbox, then sign in.")
                            : QStringLiteral("Account created. Confirm your email if required, sign in, then paste your invite under Settings."));
        co_return;
    }
    if (!token.isEmpty()) {
        std::exception_ptr inviteFailure;
        try {
            co_await acceptInviteAndSelect(c, token);
        } catch (...) {
            // C++ does not allow co_await inside a catch handler, and the handling below pauses,
            // so the exception is carried out of it.
            inviteFailure = std::current_exception();
        }
        if (inviteFailure) {
            const QString text = QStringLiteral("Account created, but invite failed: ")
                                 + corvane::failureSentence(inviteFailure)
                                 + QStringLiteral("\nYou can paste the token again under Settings.");
            // Read on "/home": the sign-up page is usually gone by now.
            showFailureNotice(text, corvane::errorText(inviteFailure), kInviteFailureNoticeMs);
            // With the page still there, the text gets 400 ms on it before the move to "/home".
            if (alive) {
                setInfoText(text);
                co_await QCoro::sleepFor(400ms);
            }
        }
    }
    if (!alive)
        co_return;
    setBusy(false);
    go(QStringLiteral("/home"));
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
    setInfoText(QString());
    const auto repo = container().read(authRepositoryProvider);
    const auto step = [repo, email]() { return repo->requestPasswordReset(email); };
    if (!co_await attempt(step, &friendlyAuthError))
        co_return;
    // The sentence is the same whether or not the address has an account, so the page does not
    // disclose which it is.
    setInfoText(QStringLiteral("If an account exists for ") + email
                + QStringLiteral(", a reset link was sent. Open it on this device (or any browser) to choose a new "
                                 "password.\n\nCheck spam if you do not see it within a few minutes."));
}

// ---- reset / change password -----------------------------------------------------------------

ResetPasswordScreenState::ResetPasswordScreenState(QObject* parent) : ScreenState(parent) {
    // Either source can change while the page is open, so both are watched; the direct call sets
    // the first value.
    watch(passwordRecoveryModeProvider, [this](bool) { updateShowForm(); });
    watch(isSignedInProvider, [this](bool) { updateShowForm(); });
    updateShowForm();
}

void ResetPasswordScreenState::updateShowForm() {
    state::Container& c = container();
    // One of the two is enough: a recovery shows the form without a signed-in user, and a
    // signed-in user sees it without a recovery.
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
    setInfoText(QString());
    // Read before the await, so the end of the flow follows the form that was submitted.
    const bool changeForm = changeForm_;
    const QString password = newPassword_;
    state::Container& c = container();
    const Alive alive(this);
    const auto repo = c.read(authRepositoryProvider);
    // This lambda is itself a coroutine, and its captures live in the closure object, not in the
    // coroutine frame. The local step keeps them valid until the await below ends. If
    // updatePassword throws, the flag is not reached and the recovery stays open.
    const auto step = [repo, password, &c]() -> QCoro::Task<> {
        co_await repo->updatePassword(password);
        // The recovery is over whether or not the screen is still shown.
        setPasswordRecoveryMode(c, false);
    };
    const bool ok = co_await attempt(step, &friendlyAuthError);
    if (!ok)
        co_return;
    if (changeForm) {
        uiServices().notices->show(QStringLiteral("Password updated"), 4000);
        back();
        co_return;
    }
    setInfoText(QStringLiteral("Password updated. You are signed in."));
    // The pause leaves the text on the page for a moment; the page may close during it, hence the
    // alive test before go.
    co_await QCoro::sleepFor(600ms);
    if (alive)
        go(QStringLiteral("/home"));
}

QCoro::Task<> ResetPasswordScreenState::cancelRecovery() {
    // The flag is cleared first and does not depend on the sign-out: an exception there becomes
    // error text, and the move to "/signin" still follows.
    setPasswordRecoveryMode(container(), false);
    const auto repo = container().read(authRepositoryProvider);
    const Alive alive(this);
    std::exception_ptr failure;
    try {
        co_await repo->signOut();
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
