#pragma once

// The application's door to the authentication service, and the shared values that tell
// who is signed in and whether a password-recovery link is being handled.

#include "core/error_text.h"
#include "core/state/notifier.h"
#include "core/state/providers.h"

#include <supa/auth.h>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace corvane {

// Stateless: the backend client holds the user and keeps the sign-in between runs.
// Every operation fails with the service's supa::AuthError; the password policy fails
// with an AuthError carrying the policy message before anything is sent.
class AuthRepository {
public:
    QCoro::Task<supa::AuthResponse> signIn(QString email, QString password);
    QCoro::Task<supa::AuthResponse> signUp(std::optional<QString> displayName, QString email, QString password) {
        const QString name = displayName.value_or(QString());
        return signUpWith(name, displayName.has_value(), email, password);
    }
    QCoro::Task<void> requestPasswordReset(QString email, std::optional<QString> redirectTo = std::nullopt) {
        const QString redirect = redirectTo.value_or(QString());
        return requestPasswordResetTo(email, redirect);
    }
    QCoro::Task<supa::User> updatePassword(QString newPassword);
    QCoro::Task<supa::User> updateDisplayName(QString name);
    QCoro::Task<void> signOut();

private:
    // The coroutines take plain values; the optionals stay in the inline forwarders above.
    QCoro::Task<supa::AuthResponse> signUpWith(QString displayName, bool hasDisplayName, QString email,
                                               QString password);
    QCoro::Task<void> requestPasswordResetTo(QString email, QString redirectTo);
};

// One short sentence for any authentication failure.
QString friendlyAuthError(std::exception_ptr error);
// The same for an error that is not an authentication error, given its text form.
QString friendlyAuthErrorText(const QString& textForm);
// The sentence for an authentication error's message.
QString friendlyAuthMessage(const QString& message);

// The latest auth state of the backend client; changes with every event (sign-in, sign-out,
// token refresh, user update, password recovery).
class AuthStateNotifier : public state::Notifier<supa::AuthState> {
    Q_OBJECT
public:
    AuthStateNotifier();
};

// The password-recovery flag: starts false, set by the application root on the recovery
// event, cleared by the screens that end or cancel the recovery and by sign-out.
class PasswordRecoveryModeNotifier : public state::Notifier<bool> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Watch passwordRecoveryModeProvider instead")
public:
    PasswordRecoveryModeNotifier() : state::Notifier<bool>(false) {}
    Q_INVOKABLE void set(bool on) {
        if (on != state())
            setState(on);
    }
};

// The backend client's current user; none when nobody is signed in (or no client exists).
std::optional<supa::User> currentAuthUser();

inline const state::NotifierProvider<AuthStateNotifier> authStateProvider{
    QStringLiteral("authStateProvider"), [](state::Ref) { return std::make_unique<AuthStateNotifier>(); },
    state::Lifetime::KeepAlive};

inline const state::Provider<std::optional<supa::User>> currentUserProvider{
    QStringLiteral("currentUserProvider"), [](state::Ref ref) -> std::optional<supa::User> {
        ref.watch(authStateProvider);
        return currentAuthUser();
    }};

inline const state::Provider<bool> isSignedInProvider{
    QStringLiteral("isSignedInProvider"),
    [](state::Ref ref) { return ref.watch(currentUserProvider).has_value(); }};

inline const state::NotifierProvider<PasswordRecoveryModeNotifier> passwordRecoveryModeProvider{
    QStringLiteral("passwordRecoveryModeProvider"),
    [](state::Ref) { return std::make_unique<PasswordRecoveryModeNotifier>(); }, state::Lifetime::KeepAlive};

inline const state::Provider<std::shared_ptr<AuthRepository>> authRepositoryProvider{
    QStringLiteral("authRepositoryProvider"), [](state::Ref) { return std::make_shared<AuthRepository>(); },
    state::Lifetime::KeepAlive};

// Handles a link from an auth e-mail given to the application (command line): a verify link
// of the service is opened and its redirect followed; a redirect address carrying a session
// (a password-recovery link) signs in and reports the recovery event.
QCoro::Task<void> openAuthLink(QUrl link);
// Whether an argument looks like such a link.
bool isAuthLink(const QString& argument);

}  // namespace corvane
