/*
 * Sets up auth, storage, functions and realtime objects around one base URL and key, and sends
 * HTTP requests through one transport. A request gets its address from serviceUrl and then passes
 * through send, which adds the key and bearer headers and can refresh the session and retry once.
 * The realtime connection gets its token separately, at construction and again on an auth state
 * change.
 */
#include "supa/client.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QStandardPaths>

namespace supa {

namespace {

QString realtimeToken(const Auth &auth, const QString &key)
{
    if (const auto s = auth.currentSession())
        return s->accessToken;
    // Legacy public keys are JWTs and may stand in; new publishable keys are not.
    return key.count(QLatin1Char('.')) == 2 ? key : QString();
}

} // namespace

Client::Client(const QUrl &url, const QString &anonKey, ClientOptions options, QObject *parent)
    : QObject(parent), m_url(url), m_key(anonKey), m_options(std::move(options))
{
    QString path = m_url.path();
    // serviceUrl adds its own slash, so a base path of /api/ is cut to /api here; otherwise the
    // joined URL would hold a double slash.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    m_url.setPath(path);
    m_transport = m_options.transport ? m_options.transport : std::make_shared<HttpTransport>();
    QString dir = m_options.sessionDir;
    // A directory given by the caller is kept even with persistence off; the standard location
    // only fills in when persisting without one.
    if (dir.isEmpty() && m_options.persistSession)
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    m_auth = new Auth(this, dir, m_options.persistSession, m_options.autoRefreshToken);
    m_storage = std::make_unique<StorageClient>(this);
    m_functions = std::make_unique<FunctionsClient>(this);
    m_realtime = new RealtimeClient(phoenix::socketUrl(m_url, m_key), m_options.heartbeatIntervalMs,
                                    m_options.reconnectDelaysMs, this);
    // Reads m_auth, so auth has to exist by now. The connection below covers only later changes.
    m_realtime->setAccessToken(realtimeToken(*m_auth, m_key));
    connect(m_auth, &Auth::authStateChanged, this, [this](const AuthState &) {
        m_realtime->setAccessToken(realtimeToken(*m_auth, m_key));
    });
}

Client::~Client() = default;

QueryBuilder Client::from(const QString &table) { return QueryBuilder(this, table); }

QueryBuilder Client::rpc(const QString &function, const QJsonObject &args)
{
    return QueryBuilder(this, function, true, args);
}

QUrl Client::serviceUrl(const QString &service, const QString &path, const QByteArray &encodedQuery) const
{
    QByteArray full = m_url.toEncoded();
    full += '/' + service.toUtf8();
    if (!path.isEmpty())
        full += '/' + encodeObjectPath(path);
    if (!encodedQuery.isEmpty())
        full += '?' + encodedQuery;
    return QUrl::fromEncoded(full, QUrl::StrictMode);
}

namespace {
// The answers of a refused bearer token: 401 from REST, auth and functions; storage answers
// 400 with its own statusCode "403" and error "Unauthorized".
bool refusesToken(const Response &resp)
{
    if (resp.status == 401)
        return true;
    if (resp.status != 400)
        return false;
    const QJsonObject body = QJsonDocument::fromJson(resp.body).object();
    // Going through QVariant accepts statusCode as the string "403" or the number 403. A body that
    // is not JSON yields empty values and so counts as no refusal.
    return body.value(QStringLiteral("statusCode")).toVariant().toString() == QLatin1String("403")
           && body.value(QStringLiteral("error")).toString() == QLatin1String("Unauthorized");
}
} // namespace

QCoro::Task<Response> Client::send(Request request)
{
    if (!request.hasHeader("apikey"))
        request.setHeader("apikey", m_key.toUtf8());
    const bool ownAuthorization = request.hasHeader("Authorization");
    QString token;
    if (!ownAuthorization) {
        token = co_await m_auth->accessTokenForRequest();
        request.setHeader("Authorization", "Bearer " + (token.isEmpty() ? m_key : token).toUtf8());
    }
    // Not moved, because the retry below sends the same request again.
    Response resp = co_await m_transport->send(request);
    // An empty token means the key itself was the bearer, and a caller's own Authorization header
    // is left alone; neither case is retried.
    if (refusesToken(resp) && !ownAuthorization && !token.isEmpty()) {
        // The token may have been revoked or expired early: refresh once and retry.
        bool refreshed = false;
        // A failed refresh is swallowed so that the caller gets the original refusal as a
        // response, not an exception from the refresh.
        try {
            co_await m_auth->refreshSession();
            refreshed = true;
        } catch (...) {
        }
        if (refreshed && m_auth->currentSession()) {
            request.setHeader("Authorization", "Bearer " + m_auth->currentSession()->accessToken.toUtf8());
            resp = co_await m_transport->send(request);
        }
    }
    co_return resp;
}

} // namespace supa
