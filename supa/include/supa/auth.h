#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace supa {

class Client;
struct Response;

struct User
{
    QString id;
    QString email;
    QJsonObject userMetadata;
    QJsonObject appMetadata;
    QJsonObject raw; // the whole user object as the server sent it

    static User fromJson(const QJsonObject &o);
};

struct Session
{
    QString accessToken;
    QString refreshToken;
    QString tokenType = QStringLiteral("bearer");
    qint64 expiresIn = 0;  // seconds
    qint64 expiresAt = 0;  // Unix seconds
    User user;

    static std::optional<Session> fromJson(const QJsonObject &o); // nullopt without tokens
    QJsonObject toJson() const;
};

struct AuthResponse
{
    std::optional<User> user;
    std::optional<Session> session; // absent when the server asks for e-mail confirmation
};

enum class AuthChangeEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated, PasswordRecovery };
QString authEventName(AuthChangeEvent event); // "INITIAL_SESSION", "SIGNED_IN", ...

struct AuthState
{
    AuthChangeEvent event = AuthChangeEvent::InitialSession;
    std::optional<Session> session;
};

struct UserAttributes
{
    std::optional<QString> email;
    std::optional<QString> password;
    std::optional<QJsonObject> data; // merged per top-level key on the server; null values delete
};

// The auth service client. Keeps the session in a file (mode 0600) in the
// session folder, restores it at start, refreshes the access token before it
// expires, and publishes auth-state changes.
class Auth : public QObject
{
    Q_OBJECT
public:
    // The session file; empty when the session is not kept.
    QString sessionFilePath() const { return m_sessionFile; }

    QCoro::Task<AuthResponse> signUp(const QString &email, const QString &password,
                                     std::optional<QJsonObject> data = std::nullopt,
                                     const QString &emailRedirectTo = {});
    QCoro::Task<AuthResponse> signInWithPassword(const QString &email, const QString &password);
    // Signs out on the server (errors ignored) and always removes the local session.
    QCoro::Task<void> signOut();
    QCoro::Task<void> resetPasswordForEmail(const QString &email, const QString &redirectTo = {});
    QCoro::Task<User> updateUser(UserAttributes attributes);
    // The user as the server knows it now (GET /user).
    QCoro::Task<User> getUser();
    // Exchanges the refresh token; concurrent calls share one exchange.
    QCoro::Task<Session> refreshSession();
    // Signs in from a recovery/confirmation link carrying the session in its
    // fragment (or query). Emits PASSWORD_RECOVERY for type=recovery, else SIGNED_IN.
    // An error fragment throws AuthError with its description and code.
    QCoro::Task<Session> setSessionFromUrl(const QUrl &url);
    // POST /verify with a token hash (link type "recovery", "signup", ...).
    QCoro::Task<Session> verifyOtp(const QString &type, const QString &tokenHash);

    std::optional<Session> currentSession() const { return m_session; }
    std::optional<User> currentUser() const;
    AuthState currentState() const { return m_state; }

    // Calls `callback` at once with the latest state, then on every change while
    // `context` lives.
    QMetaObject::Connection onAuthStateChange(QObject *context, std::function<void(const AuthState &)> callback);

    // A valid access token for a request (refreshing first when it is about to
    // expire), or empty when signed out.
    QCoro::Task<QString> accessTokenForRequest();

Q_SIGNALS:
    void authStateChanged(const supa::AuthState &state);
    void refreshFinished();

private:
    friend class Client;
    Auth(Client *client, QString sessionDir, bool persist, bool autoRefresh);
    QCoro::Task<Response> call(QByteArray method, QString path, QByteArray query, QJsonObject body,
                               QString bearer);
    QCoro::Task<Session> doRefresh(QString refreshToken);
    void setSession(const Session &session, AuthChangeEvent event);
    void removeSession();
    void emitState(AuthChangeEvent event);
    void loadStoredSession();
    void saveSession() const;
    void scheduleRefresh();
    void onRefreshTimer();

    Client *m_client;
    QString m_sessionFile;
    bool m_autoRefresh;
    std::optional<Session> m_session;
    AuthState m_state;
    QTimer m_refreshTimer;
    bool m_refreshing = false;
    std::exception_ptr m_lastRefreshError;
    int m_retryDelaySec = 2;
};

} // namespace supa

Q_DECLARE_METATYPE(supa::AuthState)
