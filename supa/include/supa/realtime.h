#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QWebSocket;

namespace supa {

class Client;
class RealtimeClient;

// One postgres_changes subscription of a channel.
struct PostgresChangesFilter
{
    QString event = QStringLiteral("*"); // "*", "INSERT", "UPDATE", "DELETE"
    QString schema = QStringLiteral("public");
    QString table;
    QString filter; // "column=eq.value", empty for none
};

// One change as delivered to a callback.
struct PostgresChange
{
    QString schema;
    QString table;
    QString commitTimestamp;
    QString eventType;     // "INSERT", "UPDATE", "DELETE"
    QJsonObject newRecord; // {} when absent
    QJsonObject oldRecord; // {} when absent
    QJsonArray columns;
    QJsonValue errors;
    QList<qint64> ids;     // subscription ids the server matched
};

// Phoenix channel frames (vsn 1.0.0: JSON objects).
namespace phoenix {
struct Message
{
    QString topic;
    QString event;
    QJsonObject payload;
    QString ref;     // empty = null
    QString joinRef; // empty = absent
};
QByteArray encode(const Message &message);
std::optional<Message> decode(const QByteArray &frame);
// The phx_join payload for postgres_changes bindings; no access_token when empty.
QJsonObject joinPayload(const QList<PostgresChangesFilter> &bindings, const QString &accessToken);
// A postgres_changes push payload reshaped; nullopt when it has no data.
std::optional<PostgresChange> parseChange(const QJsonObject &payload);
// wss://host/realtime/v1/websocket?apikey=<key>&vsn=1.0.0 (ws:// for http).
QUrl socketUrl(const QUrl &base, const QString &apiKey);
// Whether the server's reply bindings match ours in order (event, schema, table, filter);
// fills `ids` with their subscription ids.
bool bindingsMatch(const QList<PostgresChangesFilter> &ours, const QJsonArray &theirs, QList<qint64> *ids);
} // namespace phoenix

class RealtimeChannel : public QObject
{
    Q_OBJECT
public:
    enum class State { Closed, Joining, Joined, Leaving, Errored };
    Q_ENUM(State)

    QString topic() const { return m_topic; }
    State state() const { return m_state; }

    // Adds a subscription; call before subscribe().
    RealtimeChannel &onPostgresChanges(const PostgresChangesFilter &filter,
                                       std::function<void(const PostgresChange &)> callback);
    // Joins (connecting the socket when needed). Completes when the server
    // accepted the bindings; throws RealtimeError on an error reply or timeout.
    // The channel is re-joined after every reconnection until unsubscribed.
    QCoro::Task<void> subscribe(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Leaves the channel (waits briefly for the server's reply).
    QCoro::Task<void> unsubscribe();

Q_SIGNALS:
    void stateChanged(supa::RealtimeChannel::State state);
    void joinFinished(bool ok, const QString &reason);
    void errorOccurred(const QString &reason);
    void leaveFinished();

private:
    friend class RealtimeClient;
    RealtimeChannel(RealtimeClient *client, QString topic);
    void setState(State s);
    void sendJoin();
    void handle(const phoenix::Message &m);

    RealtimeClient *m_client;
    QString m_topic;
    State m_state = State::Closed;
    bool m_wanted = false;
    QString m_joinRef;
    QString m_leaveRef;
    QList<PostgresChangesFilter> m_bindings;
    QList<std::function<void(const PostgresChange &)>> m_callbacks;
    QList<qint64> m_ids;
    QTimer m_rejoinTimer;
};

// One WebSocket for all channels: heartbeats, reconnection with back-off and
// re-joining, and the access token pushed to joined channels when it changes.
class RealtimeClient : public QObject
{
    Q_OBJECT
public:
    RealtimeClient(QUrl socketUrl, int heartbeatMs, QList<int> reconnectDelaysMs, QObject *parent = nullptr);
    ~RealtimeClient() override;

    RealtimeChannel *channel(const QString &name);
    QCoro::Task<void> removeChannel(RealtimeChannel *channel);
    QList<RealtimeChannel *> channels() const;
    // The token sent in joins and pushed to joined channels on change.
    void setAccessToken(const QString &token);
    QString accessToken() const { return m_token; }
    bool isConnected() const;
    // Closes the socket and stops reconnecting (used when no channel is left).
    void disconnectSocket();
    // Drops the connection as a network failure would: the socket reconnects with
    // back-off and re-joins every subscribed channel.
    void reconnect();

Q_SIGNALS:
    void connected();
    void disconnected();

private:
    friend class RealtimeChannel;
    QString nextRef();
    void push(const phoenix::Message &m);
    void ensureConnected();
    QWebSocket *socket();
    void onConnected();
    void onDisconnected();
    void onText(const QString &text);
    void onHeartbeat();
    void scheduleReconnect();

    QUrl m_url;
    int m_heartbeatMs;
    QList<int> m_delays;
    QWebSocket *m_socket = nullptr;
    QList<QPointer<RealtimeChannel>> m_channels;
    QString m_token;
    quint64 m_ref = 0;
    QString m_pendingHeartbeat;
    QTimer m_heartbeatTimer;
    QTimer m_reconnectTimer;
    int m_attempt = 0;
    bool m_connecting = false;
};

} // namespace supa
