#pragma once

#include "supa/auth.h"
#include "supa/errors.h"
#include "supa/functions.h"
#include "supa/query.h"
#include "supa/realtime.h"
#include "supa/storage.h"
#include "supa/transport.h"

#include <QObject>
#include <QUrl>

#include <memory>

namespace supa {

struct ClientOptions
{
    // Where requests go; an HttpTransport when empty. Tests pass a RecordingTransport.
    std::shared_ptr<Transport> transport;
    // Folder of the kept session; QStandardPaths::AppDataLocation when empty.
    QString sessionDir;
    bool persistSession = true;
    bool autoRefreshToken = true;
    // Realtime socket timings (tests shorten them).
    int heartbeatIntervalMs = 25000;
    QList<int> reconnectDelaysMs = {1000, 2000, 5000, 10000};
};

// The backend client: created once from the project address and its public key.
// Every request carries `apikey` and `Authorization: Bearer <user token or key>`.
class Client : public QObject
{
    Q_OBJECT
public:
    Client(const QUrl &url, const QString &anonKey, ClientOptions options = {}, QObject *parent = nullptr);
    ~Client() override;

    QueryBuilder from(const QString &table);
    // A remote procedure with named arguments; filters/select/order/single apply
    // to set-returning procedures.
    QueryBuilder rpc(const QString &function, const QJsonObject &args = {});

    Auth &auth() { return *m_auth; }
    StorageClient &storage() { return *m_storage; }
    FunctionsClient &functions() { return *m_functions; }
    RealtimeClient &realtime() { return *m_realtime; }
    // A realtime channel "realtime:<name>"; configure it, then subscribe().
    RealtimeChannel *channel(const QString &name) { return m_realtime->channel(name); }
    QCoro::Task<void> removeChannel(RealtimeChannel *channel) { return m_realtime->removeChannel(channel); }

    QUrl url() const { return m_url; }
    QString anonKey() const { return m_key; }
    Transport &transport() { return *m_transport; }

    // <url>/<service>/<path>?<encodedQuery>; path segments are percent-encoded by the caller.
    QUrl serviceUrl(const QString &service, const QString &path, const QByteArray &encodedQuery = {}) const;

    // Sends with apikey + bearer; refreshes the session first when it is about to
    // expire and once more after a 401. Headers already set are kept.
    QCoro::Task<Response> send(Request request);

private:
    QUrl m_url;
    QString m_key;
    ClientOptions m_options;
    std::shared_ptr<Transport> m_transport;
    Auth *m_auth;
    std::unique_ptr<StorageClient> m_storage;
    std::unique_ptr<FunctionsClient> m_functions;
    RealtimeClient *m_realtime;
};

} // namespace supa
