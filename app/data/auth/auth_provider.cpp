/*
 * Runs sign-in, sign-up, password and link handling through the shared backend client, and turns
 * auth failures into short sentences. AuthRepository keeps no state: what an operation changes
 * comes back as an event from the client, AuthStateNotifier stores it, and the providers watching
 * that notifier read the user again through currentAuthUser(). openAuthLink() ends at the same
 * client, so a link reaches the rest of the application by the same path. Only the notifier and
 * currentAuthUser() check isSupabaseInitialized(); the repository operations and openAuthLink()
 * need a client that is already set up.
 */
#include "data/auth/auth_provider.h"

#include "core/password_policy.h"
#include "core/router/router.h"
#include "core/supabase_client.h"

#include <supa/client.h>
#include <supa/errors.h>
#include <supa/transport.h>

#include <QJsonObject>
#include <QRegularExpression>

namespace corvane {

const state::Provider<RouteSession> routeSessionProvider{
    QStringLiteral("routeSessionProvider"), [](state::Ref ref) {
        // The returned state is not used: the watch ties the route session to auth events
        // directly, not only to a change of the signed-in flag.
        ref.watch(authStateProvider);
        return RouteSession{ref.watch(isSignedInProvider), ref.watch(passwordRecoveryModeProvider) == true};
    }};

// ---- repository ------------------------------------------------------------------------------

QCoro::Task<supa::AuthResponse> AuthRepository::signIn(QString email, QString password) {
    co_return co_await supabase().auth().signInWithPassword(email, password);
}

QCoro::Task<supa::AuthResponse> AuthRepository::signUpWith(QString displayName, bool hasDisplayName, QString email,
                                                           QString password) {
    if (const auto problem = PasswordPolicy::validate(password))
        throw supa::AuthError(*problem);
    // Stays empty without a display name, so the sign-up then carries no user data. A name given
    // as an empty string still counts as given and is sent.
    std::optional<QJsonObject> data;
    if (hasDisplayName)
        data = QJsonObject{{QStringLiteral("display_name"), displayName}};
    co_return co_await supabase().auth().signUp(email, password, data);
}

QCoro::Task<void> AuthRepository::requestPasswordResetTo(QString email, QString redirectTo) {
    co_await supabase().auth().resetPasswordForEmail(email.trimmed(), redirectTo);
}

QCoro::Task<supa::User> AuthRepository::updatePassword(QString newPassword) {
    if (const auto problem = PasswordPolicy::validate(newPassword))
        throw supa::AuthError(*problem);
    supa::UserAttributes attributes;
    attributes.password = newPassword;
    co_return co_await supabase().auth().updateUser(attributes);
}

QCoro::Task<supa::User> AuthRepository::updateDisplayName(QString name) {
    const QString trimmed = name.trimmed();
    supa::UserAttributes attributes;
    // Filled one by one: g++ 12 destroys a conditional's temporary twice inside a coroutine.
    QJsonObject data;
    // A blank name goes out as an explicit null, because leaving the key out would send no change
    // at all. insert() replaces the value of an existing key, so "  Ann " ends as "Ann" and "   "
    // stays null.
    data.insert(QStringLiteral("display_name"), QJsonValue(QJsonValue::Null));
    if (!trimmed.isEmpty())
        data.insert(QStringLiteral("display_name"), trimmed);
    attributes.data = data;
    co_return co_await supabase().auth().updateUser(attributes);
}

QCoro::Task<void> AuthRepository::signOut() {
    co_await supabase().auth().signOut();
}

// ---- friendly errors -------------------------------------------------------------------------

QString friendlyAuthMessage(const QString& message) {
    // These sentences must be static: the static table below keeps their addresses from the first
    // call on.
    static const QString wrong = QStringLiteral("Wrong email or password. Try again, or use Forgot password.");
    static const QString confirm = QStringLiteral("Confirm your email first (check inbox/spam), then sign in.");
    static const QString exists = QStringLiteral("An account with this email already exists. Sign in instead.");
    static const QString tooMany = QStringLiteral("Too many attempts. Wait a few minutes and try again.");
    static const QString network = QStringLiteral("Network error. Check your connection and try again.");
    // Order matters: the first text found in the lower-case message wins.
    static const std::pair<const char*, const QString*> table[] = {
        {"invalid login", &wrong},           {"invalid credentials", &wrong},
        {"email not confirmed", &confirm},   {"user already registered", &exists},
        {"already been registered", &exists}, {"rate", &tooMany},
        {"too many", &tooMany},              {"network", &network},
        {"socket", &network},
    };
    // Only the message is lowered, so a needle with a capital letter would never match. "Invalid
    // login credentials" becomes lower case and hits "invalid login" in the first row.
    const QString lower = message.toLower();
    for (const auto& [needle, sentence] : table) {
        if (lower.contains(QLatin1String(needle)))
            return *sentence;
    }
    // An unknown message is shown as the service worded it.
    return message;
}

QString friendlyAuthErrorText(const QString& textForm) {
    // Other texts leave untouched here, so a closing bracket of their own is not cut off below.
    if (!textForm.contains(QLatin1String("AuthException")))
        return textForm;
    // Matches from the opening bracket to the last colon before the first closing one:
    // "AuthException(a: b)" becomes "b)", and the second pattern then leaves "b".
    static const QRegularExpression wrapper(QStringLiteral(R"(AuthException\([^)]*:\s*)"));
    static const QRegularExpression closing(QStringLiteral(R"([\)]$)"));
    QString text = textForm;
    text.replace(wrapper, QString());
    const auto m = closing.match(text);
    if (m.hasMatch())
        text.remove(m.capturedStart(), m.capturedLength());
    return text;
}

QString friendlyAuthError(std::exception_ptr error) {
    // Rethrowing is how the type behind an exception_ptr is found, so the pointer must not be
    // null. An AuthError is judged by its message alone; anything else is first put into words by
    // failureSentence().
    try {
        std::rethrow_exception(error);
    } catch (const supa::AuthError& e) {
        return friendlyAuthMessage(e.message());
    } catch (...) {
        return friendlyAuthErrorText(failureSentence(std::current_exception()));
    }
}

// ---- shared values ---------------------------------------------------------------------------

std::optional<supa::User> currentAuthUser() {
    if (!isSupabaseInitialized())
        return std::nullopt;
    return supabase().auth().currentUser();
}

AuthStateNotifier::AuthStateNotifier() {
    // Without a client no subscription is made, and no event will ever reach this notifier.
    if (!isSupabaseInitialized())
        return;
    // The feed replays the latest state first.
    supabase().auth().onAuthStateChange(this, [this](const supa::AuthState& s) { setState(s); });
}

// ---- links from auth e-mails -----------------------------------------------------------------

bool isAuthLink(const QString& argument) {
    const QUrl url(argument);
    if (!url.isValid() || url.scheme().isEmpty() || url.scheme() == QLatin1String("file"))
        return false;
    return url.scheme() == QLatin1String("corvane") || url.path().endsWith(QLatin1String("/auth/v1/verify"))
           || url.fragment().contains(QLatin1String("access_token="))
           || url.fragment().contains(QLatin1String("error"));
}

QCoro::Task<void> openAuthLink(QUrl link) {
    QUrl target = link;
    // Links of other forms already carry their result and go straight to setSessionFromUrl().
    if (link.path().endsWith(QLatin1String("/auth/v1/verify"))) {
        // The service answers a verify link with a redirect that carries the session.
        supa::HttpTransport http;
        supa::Request request;
        request.url = link;
        // This relies on the transport handing back the redirect itself: the Location header is
        // read from the answer, and without one the error carries the answer's status.
        const supa::Response answer = co_await http.send(request);
        const QByteArray location = answer.header("Location");
        if (location.isEmpty())
            throw supa::AuthError(QStringLiteral("The link could not be opened."), answer.status);
        target = QUrl(QString::fromUtf8(location));
    }
    co_await supabase().auth().setSessionFromUrl(target);
}

}  // namespace corvane
