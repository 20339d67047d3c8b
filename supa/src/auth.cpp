/*
 * Keeps the signed-in session and talks to the auth/v1 service through call(), which turns network
 * failures and non-2xx answers into AuthError. Sign-in, verification, link handling and refresh
 * all end in setSession(), which stores the session, writes it to disk, arms the refresh timer and
 * then announces the change; removeSession() is the counterpart. Requests obtain their bearer
 * token from accessTokenForRequest(), which refreshes first when expiry is near. Refreshes are
 * shared: one runs at a time and other callers wait for its signal. Since every co_await may let
 * another sign-in or sign-out happen, code that resumes must look at m_session again.
 */
#include "supa/auth.h"

#include "supa/client.h"
#include "supa/errors.h"
#include "supa/json.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>

namespace supa {

namespace {

// Named constants: GCC 12 rejects string literals converted to QByteArray
// arguments inside co_await expressions.
const QByteArray kPost = "POST";
const QByteArray kGet = "GET";
const QByteArray kPut = "PUT";
const QByteArray kPasswordGrant = "grant_type=password";
const QByteArray kRefreshGrant = "grant_type=refresh_token";
const QByteArray kGlobalScope = "scope=global";

qint64 nowSecs() { return QDateTime::currentSecsSinceEpoch(); }

// Form-encoded key/value pairs (link fragments): %XX and '+' decoded.
QHash<QString, QString> parseForm(const QByteArray &text)
{
    // Pairs are split at '&' and the first '=' before percent-decoding, so an encoded separator
    // stays part of its value. '+' becomes a space first, which keeps "%2B" a real plus: "a+b%2Bc"
    // gives "a b+c". A key without '=' maps to an empty string, and the last of repeated keys
    // wins.
    QHash<QString, QString> out;
    for (QByteArray part : text.split('&')) {
        if (part.isEmpty())
            continue;
        part.replace('+', ' ');
        const int eq = part.indexOf('=');
        const QByteArray k = eq < 0 ? part : part.left(eq);
        const QByteArray v = eq < 0 ? QByteArray() : part.mid(eq + 1);
        out.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(k)),
                   QString::fromUtf8(QByteArray::fromPercentEncoding(v)));
    }
    return out;
}

AuthError sessionMissing() { return AuthError(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing")); }

// Text that is not JSON, or JSON that is not an object, becomes {}. Callers therefore need no
// parse check of their own: Session::fromJson() then finds no tokens and returns nullopt.
QJsonObject objectOf(const QByteArray &body)
{
    const auto v = parseJson(body);
    return v && v->isObject() ? v->toObject() : QJsonObject{};
}

} // namespace

QString authEventName(AuthChangeEvent event)
{
    // Without a default label, compilers can warn about an unhandled enumerator. A value outside
    // the enum falls through to an empty string.
    switch (event) {
    case AuthChangeEvent::InitialSession: return QStringLiteral("INITIAL_SESSION");
    case AuthChangeEvent::SignedIn: return QStringLiteral("SIGNED_IN");
    case AuthChangeEvent::SignedOut: return QStringLiteral("SIGNED_OUT");
    case AuthChangeEvent::TokenRefreshed: return QStringLiteral("TOKEN_REFRESHED");
    case AuthChangeEvent::UserUpdated: return QStringLiteral("USER_UPDATED");
    case AuthChangeEvent::PasswordRecovery: return QStringLiteral("PASSWORD_RECOVERY");
    }
    return {};
}

// Missing or wrongly typed fields become empty instead of failing, so callers test id to see
// whether a user was really present. The whole object is kept in raw because Session::toJson()
// writes that back, not the separate fields.
User User::fromJson(const QJsonObject &o)
{
    User u;
    u.id = o.value(QLatin1String("id")).toString();
    u.email = o.value(QLatin1String("email")).toString();
    u.userMetadata = o.value(QLatin1String("user_metadata")).toObject();
    u.appMetadata = o.value(QLatin1String("app_metadata")).toObject();
    u.raw = o;
    return u;
}

// Both tokens are required; without either one there is no session, and signUp() relies on that to
// recognise an answer that holds only a user.
std::optional<Session> Session::fromJson(const QJsonObject &o)
{
    Session s;
    s.accessToken = o.value(QLatin1String("access_token")).toString();
    s.refreshToken = o.value(QLatin1String("refresh_token")).toString();
    if (s.accessToken.isEmpty() || s.refreshToken.isEmpty())
        return std::nullopt;
    if (o.value(QLatin1String("token_type")).isString())
        s.tokenType = o.value(QLatin1String("token_type")).toString();
    s.expiresIn = qint64(o.value(QLatin1String("expires_in")).toDouble());
    s.expiresAt = qint64(o.value(QLatin1String("expires_at")).toDouble());
    // Each expiry field is derived from the other when absent. With only expires_in = 600,
    // expiresAt is now + 600; with only expires_at, expiresIn is the time left, never below 0.
    // With neither, the lifetime is taken as 3600 s.
    if (s.expiresAt == 0)
        s.expiresAt = nowSecs() + (s.expiresIn > 0 ? s.expiresIn : 3600);
    if (s.expiresIn == 0)
        s.expiresIn = qMax<qint64>(0, s.expiresAt - nowSecs());
    s.user = User::fromJson(o.value(QLatin1String("user")).toObject());
    return s;
}

// Uses the same keys that fromJson() reads, so a stored session loads back through the same
// parser. The times go out as JSON numbers, which hold second counts exactly.
QJsonObject Session::toJson() const
{
    return QJsonObject{{QStringLiteral("access_token"), accessToken},
                       {QStringLiteral("refresh_token"), refreshToken},
                       {QStringLiteral("token_type"), tokenType},
                       {QStringLiteral("expires_in"), double(expiresIn)},
                       {QStringLiteral("expires_at"), double(expiresAt)},
                       {QStringLiteral("user"), user.raw}};
}

Auth::Auth(Client *client, QString sessionDir, bool persist, bool autoRefresh)
    : QObject(client), m_client(client), m_autoRefresh(autoRefresh)
{
    // Qt needs the type registered to copy an AuthState into a queued signal delivery.
    qRegisterMetaType<supa::AuthState>();
    // The name takes the first 12 hex digits of the hash of the backend URL, so a changed URL text
    // leads to another file and the earlier sign-in is not found. When persistence is off or no
    // directory is given, m_sessionFile stays empty, and loading, saving and removal skip the
    // disk.
    if (persist && !sessionDir.isEmpty()) {
        // One file per backend, so two projects never share a sign-in.
        const QByteArray hash = QCryptographicHash::hash(client->url().toString().toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
        m_sessionFile = QDir(sessionDir).filePath(QStringLiteral("supa-session-%1.json").arg(QString::fromLatin1(hash)));
    }
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &Auth::onRefreshTimer);
    // Loading comes before m_state is built so that the initial state already carries the stored
    // session. No signal is emitted here; listeners receive this state when they register through
    // onAuthStateChange().
    loadStoredSession();
    m_state = AuthState{AuthChangeEvent::InitialSession, m_session};
    scheduleRefresh();
}

std::optional<User> Auth::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

QMetaObject::Connection Auth::onAuthStateChange(QObject *context, std::function<void(const AuthState &)> callback)
{
    // The callback runs at once with the latest state, so a late listener does not miss a session
    // restored earlier. Later changes arrive through the connection, which ends when context is
    // destroyed.
    callback(m_state);
    return connect(this, &Auth::authStateChanged, context, [callback](const AuthState &s) { callback(s); });
}

void Auth::emitState(AuthChangeEvent event)
{
    m_state = AuthState{event, m_session};
    Q_EMIT authStateChanged(m_state);
}

void Auth::setSession(const Session &session, AuthChangeEvent event)
{
    // The member is assigned first because saving, scheduling and the emitted state all read it.
    // The signal goes last, so a listener that calls back into this object finds the new session
    // in place and the timer armed.
    m_session = session;
    saveSession();
    scheduleRefresh();
    emitState(event);
}

// Memory, timer and file are cleared before SIGNED_OUT goes out. The event is sent even when there
// was no session, as happens when signOut() is called while signed out.
void Auth::removeSession()
{
    m_session.reset();
    m_refreshTimer.stop();
    if (!m_sessionFile.isEmpty())
        QFile::remove(m_sessionFile);
    emitState(AuthChangeEvent::SignedOut);
}

void Auth::loadStoredSession()
{
    if (m_sessionFile.isEmpty())
        return;
    QFile f(m_sessionFile);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonObject o = objectOf(f.readAll());
    // A file that is unreadable as a session is ignored, and the client starts signed out.
    if (auto s = Session::fromJson(o)) {
        // A file written by hand may lack expires_at: treat it as due for refresh.
        if (!o.contains(QLatin1String("expires_at")))
            s->expiresAt = 0;
        m_session = s;
    }
}

void Auth::saveSession() const
{
    if (m_sessionFile.isEmpty() || !m_session)
        return;
    const QFileInfo info(m_sessionFile);
    QDir().mkpath(info.absolutePath());
    const QString tmp = m_sessionFile + QStringLiteral(".tmp");
    // A leftover temporary file would keep its old permissions, since those passed to open() apply
    // only when the file is created.
    QFile::remove(tmp);
    QFile f(tmp);
    // Created 0600 from the start: the tokens are never readable by others.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    f.write(QJsonDocument(m_session->toJson()).toJson(QJsonDocument::Compact));
    f.close();
    // The temporary file sits in the same directory, so the rename stays within one file system.
    // On POSIX it replaces the target in one step: a reader sees either the old session or the new
    // one.
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(m_sessionFile).constData()) != 0)
        QFile::remove(tmp);
}

void Auth::scheduleRefresh()
{
    m_refreshTimer.stop();
    if (!m_autoRefresh || !m_session)
        return;
    // Refresh shortly before expiry: 90 s ahead, or a quarter of a short lifetime.
    const qint64 margin = qBound<qint64>(1, m_session->expiresIn / 4, qint64(90));
    // A fresh session of 3600 s has a margin of 90 s and fires after 3510 s; one of 120 s has a
    // margin of 30 s and fires after 90 s. A past expiry, including expiresAt = 0 from a stored
    // file, gives delay 0, so the refresh starts from the event loop. The cap of 24 hours keeps
    // the milliseconds within int.
    const qint64 delayMs = qBound<qint64>(qint64(0), (m_session->expiresAt - margin - nowSecs()) * 1000, qint64(24LL * 3600 * 1000));
    m_refreshTimer.start(int(delayMs));
}

void Auth::onRefreshTimer()
{
    // The object is passed as a parameter, not captured: parameters are copied into the coroutine
    // frame, while captures would die with the temporary lambda at the first suspension. The
    // catch-all is needed because nobody awaits this task.
    [](Auth *self) -> QCoro::Task<void> {
        try {
            co_await self->refreshSession();
        } catch (...) {
            // Reported through the state feed (SIGNED_OUT) or retried later.
        }
    }(this);
}

// Parameters are taken by value so they outlive the suspension. An empty bearer means the request
// is made with the anon key instead of a user's token.
QCoro::Task<Response> Auth::call(QByteArray method, QString path, QByteArray query, QJsonObject body, QString bearer)
{
    Request req;
    req.method = method;
    req.url = m_client->serviceUrl(QStringLiteral("auth/v1"), path, query);
    req.setHeader("apikey", m_client->anonKey().toUtf8());
    // Named, not a conditional temporary (g++ 12 destroys those twice inside coroutines).
    QString credential = bearer;
    if (credential.isEmpty())
        credential = m_client->anonKey();
    req.setHeader("Authorization", "Bearer " + credential.toUtf8());
    req.setHeader("X-Supabase-Api-Version", "2024-01-01");
    // Every method but GET sends a JSON body, so an empty object goes out as "{}".
    if (method != "GET") {
        req.setHeader("Content-Type", "application/json");
        req.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    Response resp;
    try {
        resp = co_await m_client->transport().send(std::move(req));
    } catch (const NetworkError &e) {
        // Status 0 marks a failure without any HTTP answer. Callers such as signOut() and
        // refreshSession() can thus handle network and server failures as one exception type.
        throw AuthError(e.message(), 0, QStringLiteral("network_error"));
    }
    if (!resp.ok())
        throw AuthError::fromResponse(resp.status, resp.body, resp.header("x-sb-error-code"));
    co_return resp;
}

static QByteArray redirectQuery(const QString &redirectTo)
{
    if (redirectTo.isEmpty())
        return {};
    return "redirect_to=" + QUrl::toPercentEncoding(redirectTo);
}

QCoro::Task<AuthResponse> Auth::signUp(const QString &email, const QString &password,
                                       std::optional<QJsonObject> data, const QString &emailRedirectTo)
{
    QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    if (data && !data->isEmpty())
        body.insert(QStringLiteral("data"), *data);
    const Response resp = co_await call(kPost, QStringLiteral("signup"), redirectQuery(emailRedirectTo), body, {});
    const QJsonObject o = objectOf(resp.body);
    AuthResponse out;
    // Three answer shapes are accepted: a full session, an object with a nested user, or the bare
    // user itself. Only the first signs in and changes state; in the others the result has a user
    // but no session.
    if (auto s = Session::fromJson(o)) {
        out.session = s;
        out.user = s->user;
        setSession(*s, AuthChangeEvent::SignedIn);
    } else if (o.value(QLatin1String("user")).isObject()) {
        out.user = User::fromJson(o.value(QLatin1String("user")).toObject());
    } else if (o.contains(QLatin1String("id"))) {
        out.user = User::fromJson(o);
    }
    co_return out;
}

QCoro::Task<AuthResponse> Auth::signInWithPassword(const QString &email, const QString &password)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    const Response resp = co_await call(kPost, QStringLiteral("token"), kPasswordGrant, body, {});
    const auto s = Session::fromJson(objectOf(resp.body));
    if (!s)
        throw AuthError(QStringLiteral("Invalid sign-in answer from the server"), resp.status);
    setSession(*s, AuthChangeEvent::SignedIn);
    co_return AuthResponse{s->user, s};
}

QCoro::Task<void> Auth::signOut()
{
    if (m_session) {
        // The token is copied because the session may be replaced or removed while the call is
        // suspended.
        const QString token = m_session->accessToken;
        try {
            co_await call(kPost, QStringLiteral("logout"), kGlobalScope, QJsonObject{}, token);
        } catch (const AuthError &) {
            // The local sign-in goes away whatever the server said: the user asked to leave.
        }
    }
    removeSession();
}

QCoro::Task<void> Auth::resetPasswordForEmail(const QString &email, const QString &redirectTo)
{
    const QJsonObject body{{QStringLiteral("email"), email}};
    co_await call(kPost, QStringLiteral("recover"), redirectQuery(redirectTo), body, {});
}

QCoro::Task<User> Auth::updateUser(UserAttributes attributes)
{
    if (!m_session)
        throw sessionMissing();
    // This may refresh, and a refused refresh removes the session, hence the second check on an
    // empty token.
    const QString token = co_await accessTokenForRequest();
    if (token.isEmpty())
        throw sessionMissing();
    QJsonObject body;
    if (attributes.email)
        body.insert(QStringLiteral("email"), *attributes.email);
    if (attributes.password)
        body.insert(QStringLiteral("password"), *attributes.password);
    if (attributes.data)
        body.insert(QStringLiteral("data"), *attributes.data);
    const Response resp = co_await call(kPut, QStringLiteral("user"), {}, body, token);
    const QJsonObject o = objectOf(resp.body);
    // The user may come bare or wrapped in a "user" member; both are accepted.
    QJsonObject userObject = o;
    if (o.value(QLatin1String("user")).isObject())
        userObject = o.value(QLatin1String("user")).toObject();
    const User user = User::fromJson(userObject);
    // The session is looked up again after the request, since a sign-out during it must not be
    // undone. Taking the current session as the base also keeps tokens that were refreshed
    // meanwhile.
    if (m_session) {
        Session s = *m_session;
        s.user = user;
        setSession(s, AuthChangeEvent::UserUpdated);
    }
    co_return user;
}

// Asks the server and returns its answer; the user held in the stored session is left as it was.
QCoro::Task<User> Auth::getUser()
{
    const QString token = co_await accessTokenForRequest();
    if (token.isEmpty())
        throw sessionMissing();
    const Response resp = co_await call(kGet, QStringLiteral("user"), {}, {}, token);
    co_return User::fromJson(objectOf(resp.body));
}

QCoro::Task<QString> Auth::accessTokenForRequest()
{
    if (!m_session)
        co_return QString();
    // The 10 s allowance avoids sending a token that expires on the way: with expiresAt = 1000, a
    // refresh is tried from 990 on. An empty result means that there is no session.
    if (nowSecs() >= m_session->expiresAt - 10) {
        try {
            co_await refreshSession();
        } catch (...) {
            // Retryable failures keep the (possibly expired) session; others removed it.
        }
    }
    // Not a conditional expression: after a suspension g++ 12 destroys its temporary twice,
    // which under-counted the token's shared string until it was freed under the session.
    QString token;
    if (m_session)
        token = m_session->accessToken;
    co_return token;
}

// Only fetches and parses; m_session is left to refreshSession(), which must first decide whether
// the answer still applies.
QCoro::Task<Session> Auth::doRefresh(QString refreshToken)
{
    const QJsonObject body{{QStringLiteral("refresh_token"), refreshToken}};
    const Response resp = co_await call(kPost, QStringLiteral("token"), kRefreshGrant, body, {});
    auto s = Session::fromJson(objectOf(resp.body));
    if (!s)
        throw AuthError(QStringLiteral("Invalid refresh answer from the server"), 500);
    co_return *s;
}

QCoro::Task<Session> Auth::refreshSession()
{
    if (!m_session)
        throw sessionMissing();
    // Later callers wait for the running refresh instead of sending the same refresh token again.
    // They read its outcome from m_lastRefreshError and m_session, so both must be settled before
    // refreshFinished is emitted, and every path out of the refresh must emit it.
    if (m_refreshing) {
        co_await qCoro(this, &Auth::refreshFinished);
        if (m_lastRefreshError)
            std::rethrow_exception(m_lastRefreshError);
        if (!m_session)
            throw sessionMissing();
        // A named copy: g++ 12 moves out of `*m_session` in a co_return, which emptied the
        // stored tokens for every later request.
        Session current = *m_session;
        co_return current;
    }
    m_refreshing = true;
    m_lastRefreshError = nullptr;
    const QString usedToken = m_session->refreshToken;
    const User oldUser = m_session->user;
    std::optional<Session> fresh;
    std::exception_ptr error;
    try {
        fresh = co_await doRefresh(usedToken);
    } catch (...) {
        error = std::current_exception();
    }
    m_refreshing = false;
    // The refresh token identifies the session the request was made for. If it differs now,
    // neither the new tokens nor an error may touch the session that took its place.
    const bool stillSame = m_session && m_session->refreshToken == usedToken;
    if (error) {
        // Errors other than AuthError count as retryable, so an unexpected exception does not sign
        // the user out.
        bool retryable = true;
        try {
            std::rethrow_exception(error);
        } catch (const AuthError &e) {
            retryable = e.isRetryable();
        } catch (...) {
        }
        if (stillSame) {
            if (!retryable) {
                removeSession();
            } else if (m_autoRefresh) {
                // The wait doubles after each failure up to a minute: from 2 s it goes 4, 8, 16,
                // 32, 60. A success resets it to 2.
                m_refreshTimer.start(m_retryDelaySec * 1000);
                m_retryDelaySec = qMin(m_retryDelaySec * 2, 60);
            }
        }
        m_lastRefreshError = error;
        Q_EMIT refreshFinished();
        std::rethrow_exception(error);
    }
    m_retryDelaySec = 2;
    if (!stillSame) {
        // Signed out or signed in again meanwhile: this answer is stale.
        Q_EMIT refreshFinished();
        if (!m_session)
            throw sessionMissing();
        // A named copy: g++ 12 moves out of `*m_session` in a co_return, which emptied the
        // stored tokens for every later request.
        Session current = *m_session;
        co_return current;
    }
    // A refresh answer may come without a user; the known one is kept so that currentUser() does
    // not turn blank.
    if (fresh->user.id.isEmpty())
        fresh->user = oldUser;
    // Must precede refreshFinished, because waiting callers return whatever m_session holds when
    // they resume.
    setSession(*fresh, AuthChangeEvent::TokenRefreshed);
    Q_EMIT refreshFinished();
    co_return *fresh;
}

QCoro::Task<Session> Auth::setSessionFromUrl(const QUrl &url)
{
    // The fragment is preferred, and the query is used only when the fragment has neither a token
    // nor an error. Both are taken fully encoded because parseForm() does the decoding; decoding
    // earlier would let an encoded '&' split a value.
    QByteArray params = url.fragment(QUrl::FullyEncoded).toLatin1();
    if (!params.contains("access_token") && !params.contains("error"))
        params = url.query(QUrl::FullyEncoded).toLatin1();
    const QHash<QString, QString> p = parseForm(params);
    // Errors are checked before tokens. The message falls back from error_description to error,
    // and the code from error_code to error.
    if (p.contains(QStringLiteral("error")) || p.contains(QStringLiteral("error_description"))) {
        const QString description = p.value(QStringLiteral("error_description"), p.value(QStringLiteral("error")));
        throw AuthError(description, 0, p.value(QStringLiteral("error_code"), p.value(QStringLiteral("error"))));
    }
    // A link with only a token_hash carries no session yet; verifyOtp() exchanges it for one and
    // announces the sign-in itself.
    if (p.contains(QStringLiteral("token_hash")) && !p.contains(QStringLiteral("access_token")))
        co_return co_await verifyOtp(p.value(QStringLiteral("type")), p.value(QStringLiteral("token_hash")));

    const QString access = p.value(QStringLiteral("access_token"));
    const QString refresh = p.value(QStringLiteral("refresh_token"));
    if (access.isEmpty() || refresh.isEmpty())
        throw AuthError(QStringLiteral("No session found in the link"), 0, QStringLiteral("invalid_link"));
    Session s;
    s.accessToken = access;
    s.refreshToken = refresh;
    s.tokenType = p.value(QStringLiteral("token_type"), QStringLiteral("bearer"));
    s.expiresIn = p.value(QStringLiteral("expires_in")).toLongLong();
    s.expiresAt = p.value(QStringLiteral("expires_at")).toLongLong();
    if (s.expiresAt == 0)
        s.expiresAt = nowSecs() + (s.expiresIn > 0 ? s.expiresIn : 3600);
    if (s.expiresIn == 0)
        s.expiresIn = qMax<qint64>(0, s.expiresAt - nowSecs());
    // The user is fetched with the link's own token before anything is stored. If the server
    // refuses it, call() throws and the present session stays untouched.
    const Response resp = co_await call(kGet, QStringLiteral("user"), {}, {}, access);
    s.user = User::fromJson(objectOf(resp.body));
    const bool recovery = p.value(QStringLiteral("type")) == QLatin1String("recovery");
    setSession(s, recovery ? AuthChangeEvent::PasswordRecovery : AuthChangeEvent::SignedIn);
    co_return s;
}

QCoro::Task<Session> Auth::verifyOtp(const QString &type, const QString &tokenHash)
{
    const QJsonObject body{{QStringLiteral("type"), type}, {QStringLiteral("token_hash"), tokenHash}};
    const Response resp = co_await call(kPost, QStringLiteral("verify"), {}, body, {});
    const auto s = Session::fromJson(objectOf(resp.body));
    if (!s)
        throw AuthError(QStringLiteral("Invalid verification answer from the server"), resp.status);
    // A recovery sign-in is a full session too; only the event differs, which lets listeners ask
    // for a new password.
    setSession(*s, type == QLatin1String("recovery") ? AuthChangeEvent::PasswordRecovery : AuthChangeEvent::SignedIn);
    co_return *s;
}

} // namespace supa
