/*
 * Runs any number of channels over one WebSocket, exchanging Phoenix messages as JSON. The client
 * owns the socket, the heartbeat and the reconnect timer and hands out message refs; incoming text
 * is decoded and passed to the channels with that topic, whose handle() moves their state and
 * fires the callbacks. A channel's m_wanted flag ties the two together: while it is set, a new
 * connection sends the join again and a lost one is reopened. Bindings belong before subscribe(),
 * since the join message carries them and the reply is matched to them by position.
 */
#include "supa/realtime.h"

#include "supa/errors.h"
#include "supa/json.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebSocket>

namespace supa {

namespace phoenix {

// Writes the object form of a message, matching the protocol version that socketUrl() asks for. An
// empty ref is sent as null, while an empty join_ref is left out.
QByteArray encode(const Message &m)
{
    QJsonObject o{{QStringLiteral("topic"), m.topic},
                  {QStringLiteral("event"), m.event},
                  {QStringLiteral("payload"), m.payload},
                  {QStringLiteral("ref"), m.ref.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m.ref)}};
    if (!m.joinRef.isEmpty())
        o.insert(QStringLiteral("join_ref"), m.joinRef);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Brings refs to one text form so they compare equal to those from nextRef(): both "7" and 7
// become "7". Null and other types become an empty string.
static QString refText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return {};
}

// Returns a message only if topic and event are both non-empty, so onText() can route it without
// further checks. A payload that is not an object becomes an empty one.
std::optional<Message> decode(const QByteArray &frame)
{
    const auto parsed = parseJson(frame);
    if (!parsed)
        return std::nullopt;
    Message m;
    if (parsed->isObject()) {
        const QJsonObject o = parsed->toObject();
        m.topic = o.value(QLatin1String("topic")).toString();
        m.event = o.value(QLatin1String("event")).toString();
        m.payload = o.value(QLatin1String("payload")).toObject();
        m.ref = refText(o.value(QLatin1String("ref")));
        m.joinRef = refText(o.value(QLatin1String("join_ref")));
    } else if (parsed->isArray() && parsed->toArray().size() == 5) {
        // vsn 2.0.0 form: [join_ref, ref, topic, event, payload]
        const QJsonArray a = parsed->toArray();
        m.joinRef = refText(a.at(0));
        m.ref = refText(a.at(1));
        m.topic = a.at(2).toString();
        m.event = a.at(3).toString();
        m.payload = a.at(4).toObject();
    } else {
        return std::nullopt;
    }
    if (m.topic.isEmpty() || m.event.isEmpty())
        return std::nullopt;
    return m;
}

// Lists the bindings in the order they were added. bindingsMatch() later pairs the server's reply
// with them by index, so this order must not change.
QJsonObject joinPayload(const QList<PostgresChangesFilter> &bindings, const QString &accessToken)
{
    QJsonArray changes;
    for (const PostgresChangesFilter &b : bindings) {
        QJsonObject c{{QStringLiteral("event"), b.event}, {QStringLiteral("schema"), b.schema}};
        // Empty fields are left out instead of being sent as empty strings; a binding without a
        // table covers the whole schema.
        if (!b.table.isEmpty())
            c.insert(QStringLiteral("table"), b.table);
        if (!b.filter.isEmpty())
            c.insert(QStringLiteral("filter"), b.filter);
        changes.append(c);
    }
    QJsonObject config{
        {QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
        {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
        {QStringLiteral("postgres_changes"), changes},
        {QStringLiteral("private"), false}};
    QJsonObject payload{{QStringLiteral("config"), config}};
    if (!accessToken.isEmpty())
        payload.insert(QStringLiteral("access_token"), accessToken);
    return payload;
}

// Needs a `data` object, otherwise there is no change to report. Absent fields come out empty, for
// example the old record of an insert.
std::optional<PostgresChange> parseChange(const QJsonObject &payload)
{
    const QJsonValue dataValue = payload.value(QLatin1String("data"));
    if (!dataValue.isObject())
        return std::nullopt;
    const QJsonObject d = dataValue.toObject();
    PostgresChange c;
    c.schema = d.value(QLatin1String("schema")).toString();
    c.table = d.value(QLatin1String("table")).toString();
    c.commitTimestamp = d.value(QLatin1String("commit_timestamp")).toString();
    c.eventType = d.value(QLatin1String("type")).toString();
    c.newRecord = d.value(QLatin1String("record")).toObject();
    c.oldRecord = d.value(QLatin1String("old_record")).toObject();
    c.columns = d.value(QLatin1String("columns")).toArray();
    c.errors = d.value(QLatin1String("errors"));
    // The ids sit beside `data`, not inside it, and name the bindings this change belongs to.
    for (const QJsonValue &id : payload.value(QLatin1String("ids")).toArray())
        c.ids << qint64(id.toDouble());
    return c;
}

QUrl socketUrl(const QUrl &base, const QString &apiKey)
{
    QUrl u = base;
    // Only https leads to an encrypted socket; any other scheme becomes ws.
    u.setScheme(base.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    QString path = base.path();
    // Trailing slashes are cut so that appending the endpoint does not produce a double slash.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    u.setPath(path + QStringLiteral("/realtime/v1/websocket"));
    // The key is encoded beforehand and strict mode keeps those escapes, so a `+` in it stays
    // `%2B`.
    u.setQuery(QStringLiteral("apikey=") + QString::fromLatin1(QUrl::toPercentEncoding(apiKey))
                   + QStringLiteral("&vsn=1.0.0"), QUrl::StrictMode);
    return u;
}

// Compares both lists index by index, so a different length or order counts as a mismatch. `ids`
// may be null and is written on success alone; after a failure the caller's list is unchanged.
bool bindingsMatch(const QList<PostgresChangesFilter> &ours, const QJsonArray &theirs, QList<qint64> *ids)
{
    if (ours.size() != theirs.size())
        return false;
    QList<qint64> out;
    for (qsizetype i = 0; i < ours.size(); ++i) {
        // A key missing from the reply reads as an empty string and so equals a table or filter
        // that joinPayload() left out.
        const QJsonObject t = theirs.at(i).toObject();
        const PostgresChangesFilter &o = ours.at(i);
        if (t.value(QLatin1String("event")).toString() != o.event
            || t.value(QLatin1String("schema")).toString() != o.schema
            || t.value(QLatin1String("table")).toString() != o.table
            || t.value(QLatin1String("filter")).toString() != o.filter)
            return false;
        out << qint64(t.value(QLatin1String("id")).toDouble());
    }
    if (ids)
        *ids = out;
    return true;
}

} // namespace phoenix

// ---- channel ----

RealtimeChannel::RealtimeChannel(RealtimeClient *client, QString topic)
    : QObject(client), m_client(client), m_topic(std::move(topic))
{
    m_rejoinTimer.setSingleShot(true);
    // Runs some time after a failed join. Without a connection a join would be dropped by push(),
    // so the socket is opened instead and onConnected() sends the join.
    connect(&m_rejoinTimer, &QTimer::timeout, this, [this] {
        if (!m_wanted)
            return;
        if (m_client->isConnected())
            sendJoin();
        else
            m_client->ensureConnected();
    });
}

void RealtimeChannel::setState(State s)
{
    if (m_state == s)
        return;
    // The state is stored before the signal goes out, so slots that ask for it see the new one.
    m_state = s;
    Q_EMIT stateChanged(s);
}

RealtimeChannel &RealtimeChannel::onPostgresChanges(const PostgresChangesFilter &filter,
                                                    std::function<void(const PostgresChange &)> callback)
{
    // Bindings and callbacks grow together, and handle() uses one index for both as well as for
    // the ids from the server. A binding added after the join reaches the server with the next
    // join.
    m_bindings.append(filter);
    m_callbacks.append(std::move(callback));
    return *this;
}

void RealtimeChannel::sendJoin()
{
    // A fresh ref for this attempt lets handle() tell its reply from a late one to an earlier
    // join.
    m_joinRef = m_client->nextRef();
    setState(State::Joining);
    m_client->push({m_topic, QStringLiteral("phx_join"), phoenix::joinPayload(m_bindings, m_client->accessToken()),
                    m_joinRef, m_joinRef});
}

QCoro::Task<void> RealtimeChannel::subscribe(std::chrono::milliseconds timeout)
{
    if (m_state == State::Joined)
        co_return;
    // Set before anything is sent: when the socket is still down, onConnected() looks at this flag
    // to decide which channels to join.
    m_wanted = true;
    QPointer<RealtimeChannel> self(this);
    const QString topic = m_topic; // the channel may be removed while we wait
    if (m_client->isConnected()) {
        // A join already under way is not repeated; a second caller waits for the same
        // joinFinished signal.
        if (m_state != State::Joining)
            sendJoin();
    } else {
        m_client->ensureConnected();
    }
    const auto result = co_await qCoro(this, &RealtimeChannel::joinFinished, timeout);
    // An empty result means that no reply came in time. The caller gets an exception, but the
    // channel stays wanted and tries again after a second; unsubscribe() is what ends the
    // attempts.
    if (!result) {
        if (self && m_wanted)
            m_rejoinTimer.start(1000);
        throw RealtimeError(QStringLiteral("Timed out joining channel %1").arg(topic));
    }
    const auto &[ok, reason] = *result;
    if (!ok)
        throw RealtimeError(reason);
}

QCoro::Task<void> RealtimeChannel::unsubscribe()
{
    // Cleared first, so that a close or a lost connection during the wait counts as final and
    // starts no rejoin.
    m_wanted = false;
    m_rejoinTimer.stop();
    // The server needs telling only when a join was sent over a live connection; otherwise the
    // channel goes straight to Closed.
    if ((m_state == State::Joined || m_state == State::Joining) && m_client->isConnected()) {
        m_leaveRef = m_client->nextRef();
        setState(State::Leaving);
        m_client->push({m_topic, QStringLiteral("phx_leave"), QJsonObject{}, m_leaveRef, m_joinRef});
        QPointer<RealtimeChannel> self(this);
        // Ends with the server's reply, with a lost connection, for which onDisconnected() emits
        // the same signal, or after five seconds. The channel may have been deleted meanwhile,
        // hence the check before touching it.
        co_await qCoro(this, &RealtimeChannel::leaveFinished, std::chrono::seconds(5));
        if (!self)
            co_return;
    }
    setState(State::Closed);
}

void RealtimeChannel::handle(const phoenix::Message &m)
{
    const QString &event = m.event;
    if (event == QLatin1String("phx_reply")) {
        const QString status = m.payload.value(QLatin1String("status")).toString();
        const QJsonObject response = m.payload.value(QLatin1String("response")).toObject();
        // The reply to a leave is checked before the join test below, which would discard it. Its
        // status does not matter: the channel is closed either way.
        if (!m_leaveRef.isEmpty() && m.ref == m_leaveRef) {
            m_leaveRef.clear();
            setState(State::Closed);
            Q_EMIT leaveFinished();
            return;
        }
        // Drops replies that answer no pending join, such as those to an access token push or to
        // an earlier attempt.
        if (m.ref != m_joinRef || m_state != State::Joining)
            return;
        if (status == QLatin1String("ok")) {
            QList<qint64> ids;
            if (!phoenix::bindingsMatch(m_bindings, response.value(QLatin1String("postgres_changes")).toArray(), &ids)) {
                const QString reason = QStringLiteral("mismatch between server and client bindings for postgres changes");
                // Sending the same bindings again would likely bring the same answer, so this
                // failure ends the retries, unlike a refusal below.
                m_wanted = false;
                setState(State::Errored);
                Q_EMIT errorOccurred(reason);
                Q_EMIT joinFinished(false, reason);
                return;
            }
            // Stored before Joined is announced, so the ids are in place by the time anyone reacts
            // to the new state.
            m_ids = ids;
            setState(State::Joined);
            Q_EMIT joinFinished(true, QString());
        } else {
            QString reason = response.value(QLatin1String("reason")).toString();
            if (reason.isEmpty())
                reason = QStringLiteral("join refused: ") + QString::fromUtf8(toJson(m.payload));
            setState(State::Errored);
            Q_EMIT errorOccurred(reason);
            Q_EMIT joinFinished(false, reason);
            // Read after the signals, because a slot may have called unsubscribe() by then.
            if (m_wanted)
                m_rejoinTimer.start(5000);
        }
        return;
    }
    if (event == QLatin1String("postgres_changes")) {
        const auto change = phoenix::parseChange(m.payload);
        if (!change)
            return;
        // One change can reach several bindings, so the loop goes through them all.
        for (qsizetype i = 0; i < m_bindings.size(); ++i) {
            const PostgresChangesFilter &b = m_bindings.at(i);
            bool routed;
            // Routes by the server's ids when both sides have them: with m_ids 11 and 12, a change
            // carrying 12 goes to the second binding. Otherwise schema and table decide, and an
            // empty table accepts any.
            if (!change->ids.isEmpty() && i < m_ids.size())
                routed = change->ids.contains(m_ids.at(i));
            else
                routed = b.schema == change->schema && (b.table.isEmpty() || b.table == change->table);
            const bool eventMatches = b.event == QLatin1String("*") || b.event == change->eventType;
            if (routed && eventMatches && m_callbacks.at(i))
                m_callbacks.at(i)(*change);
        }
        return;
    }
    if (event == QLatin1String("system")) {
        // An error in a system message is passed on without changing the channel's state.
        if (m.payload.value(QLatin1String("status")).toString() == QLatin1String("error"))
            Q_EMIT errorOccurred(m.payload.value(QLatin1String("message")).toString());
        return;
    }
    if (event == QLatin1String("phx_close") || event == QLatin1String("phx_error")) {
        // A close nobody asked for leads to a rejoin after one second; after unsubscribe() it is
        // the expected end.
        if (m_wanted) {
            setState(State::Errored);
            m_rejoinTimer.start(1000);
        } else {
            setState(State::Closed);
        }
    }
}

// ---- socket ----

RealtimeClient::RealtimeClient(QUrl socketUrl, int heartbeatMs, QList<int> reconnectDelaysMs, QObject *parent)
    : QObject(parent), m_url(std::move(socketUrl)), m_heartbeatMs(heartbeatMs), m_delays(std::move(reconnectDelaysMs))
{
    // scheduleReconnect() indexes the last entry, so the list must hold at least one delay.
    if (m_delays.isEmpty())
        m_delays = {1000};
    m_heartbeatTimer.setInterval(m_heartbeatMs);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &RealtimeClient::onHeartbeat);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &RealtimeClient::ensureConnected);
}

// Made at the first connection: a socket sets up the TLS backend (libraries, certificates)
// when it is created, which a client that never goes live should not pay for.
QWebSocket *RealtimeClient::socket()
{
    if (m_socket)
        return m_socket;
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_socket, &QWebSocket::connected, this, &RealtimeClient::onConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &RealtimeClient::onDisconnected);
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        // A failed connection attempt may not report disconnected(); settle first.
        QTimer::singleShot(0, this, [this] {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                onDisconnected();
        });
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::onText);
    return m_socket;
}

RealtimeClient::~RealtimeClient()
{
    if (!m_socket)
        return;
    // Signals are cut before the abort, since otherwise onDisconnected() could run on a client
    // that is being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

// Joins, leaves, token updates and heartbeats draw from this one counter, so a ref identifies a
// single request on the client.
QString RealtimeClient::nextRef() { return QString::number(++m_ref); }

bool RealtimeClient::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

RealtimeChannel *RealtimeClient::channel(const QString &name)
{
    const QString topic = name.startsWith(QLatin1String("realtime:")) ? name : QStringLiteral("realtime:") + name;
    auto *ch = new RealtimeChannel(this, topic);
    m_channels.append(ch);
    return ch;
}

// Returns a fresh list without the deleted channels. Callers loop over this copy, so a slot that
// adds or removes a channel does not alter the list being walked.
QList<RealtimeChannel *> RealtimeClient::channels() const
{
    QList<RealtimeChannel *> out;
    for (const auto &c : m_channels)
        if (c)
            out << c.data();
    return out;
}

QCoro::Task<void> RealtimeClient::removeChannel(RealtimeChannel *channel)
{
    QPointer<RealtimeChannel> ch(channel);
    // Waiting for the leave reply can take seconds, during which the channel or the client itself
    // may be destroyed; both are checked again afterwards.
    QPointer<RealtimeClient> self(this);
    if (ch)
        co_await ch->unsubscribe();
    if (!self)
        co_return;
    // Also sweeps out entries whose channel is already gone, so that the emptiness test below can
    // close an unused socket.
    m_channels.removeIf([&](const QPointer<RealtimeChannel> &c) { return !c || c == ch; });
    if (ch)
        ch->deleteLater();
    if (m_channels.isEmpty())
        disconnectSocket();
}

void RealtimeClient::setAccessToken(const QString &token)
{
    if (token == m_token)
        return;
    m_token = token;
    // An empty token is stored but not pushed. Joined channels are told of a new one at once,
    // while the others pick it up with their next join.
    if (m_token.isEmpty() || !isConnected())
        return;
    for (RealtimeChannel *ch : channels())
        if (ch->state() == RealtimeChannel::State::Joined)
            push({ch->topic(), QStringLiteral("access_token"),
                  QJsonObject{{QStringLiteral("access_token"), m_token}}, nextRef(), ch->m_joinRef});
}

// Messages are dropped while the socket is down, not queued. Joins survive this because
// onConnected() sends them anew.
void RealtimeClient::push(const phoenix::Message &m)
{
    if (isConnected())
        m_socket->sendTextMessage(QString::fromUtf8(phoenix::encode(m)));
}

void RealtimeClient::ensureConnected()
{
    m_reconnectTimer.stop();
    QWebSocket *s = socket();
    // A socket that is opening, open or closing is left alone, which makes repeated calls
    // harmless.
    if (s->state() != QAbstractSocket::UnconnectedState)
        return;
    m_connecting = true;
    s->open(m_url);
}

// Leaves the m_wanted flags as they are, so if a channel still wants the connection,
// onDisconnected() will schedule a new one.
void RealtimeClient::disconnectSocket()
{
    m_reconnectTimer.stop();
    m_heartbeatTimer.stop();
    m_connecting = false;
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    // A close frame needs an open connection; one still being made is dropped.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->close();
    else
        m_socket->abort();
}

void RealtimeClient::reconnect()
{
    // Aborting leads through onDisconnected(), so a live connection comes back after the reconnect
    // delay, and only if a channel is wanted. An idle client connects right away.
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    else
        ensureConnected();
}

void RealtimeClient::onConnected()
{
    m_connecting = false;
    // Success starts the delays over from the first. The heartbeat ref is cleared as well, since
    // one left from an earlier connection would look unanswered at the next tick.
    m_attempt = 0;
    m_pendingHeartbeat.clear();
    m_heartbeatTimer.start();
    Q_EMIT connected();
    for (RealtimeChannel *ch : channels())
        if (ch->m_wanted)
            ch->sendJoin();
}

void RealtimeClient::onDisconnected()
{
    m_heartbeatTimer.stop();
    m_pendingHeartbeat.clear();
    m_connecting = false;
    bool wanted = false;
    for (RealtimeChannel *ch : channels()) {
        // Wanted channels become Errored and will be joined again. The others are finished, and a
        // pending leave is released here so that unsubscribe() need not sit out its five seconds.
        if (ch->m_wanted) {
            wanted = true;
            ch->setState(RealtimeChannel::State::Errored);
        } else {
            ch->setState(RealtimeChannel::State::Closed);
            if (!ch->m_leaveRef.isEmpty()) {
                ch->m_leaveRef.clear();
                Q_EMIT ch->leaveFinished();
            }
        }
    }
    Q_EMIT disconnected();
    // A single failure can get here twice, through disconnected() and through the error handler;
    // the timer check keeps it from counting as two attempts.
    if (wanted && !m_reconnectTimer.isActive())
        scheduleReconnect();
}

void RealtimeClient::scheduleReconnect()
{
    // The last delay repeats once the list is used up: 1000, 2000, 5000 gives waits of 1, 2, 5, 5
    // seconds and so on.
    const int delay = m_delays.at(qMin<qsizetype>(m_attempt, m_delays.size() - 1));
    ++m_attempt;
    m_reconnectTimer.start(delay);
}

// Sends one heartbeat per interval and expects its reply before the next, so a silent connection
// is noticed one interval after the unanswered message.
void RealtimeClient::onHeartbeat()
{
    if (!isConnected())
        return;
    if (!m_pendingHeartbeat.isEmpty()) {
        // The last heartbeat went unanswered: the connection is dead.
        m_pendingHeartbeat.clear();
        // Aborts instead of closing, as a dead peer would not answer a close handshake. The drop
        // then leads to onDisconnected() and a reconnect.
        m_socket->abort();
        return;
    }
    m_pendingHeartbeat = nextRef();
    push({QStringLiteral("phoenix"), QStringLiteral("heartbeat"), QJsonObject{}, m_pendingHeartbeat, QString()});
}

void RealtimeClient::onText(const QString &text)
{
    const auto m = phoenix::decode(text.toUtf8());
    if (!m)
        return;
    // The `phoenix` topic belongs to the connection itself and not to a channel. Just the reply
    // with the pending ref counts as a sign of life.
    if (m->topic == QLatin1String("phoenix")) {
        if (m->event == QLatin1String("phx_reply") && m->ref == m_pendingHeartbeat)
            m_pendingHeartbeat.clear();
        return;
    }
    // Goes on after the first match, because several channels may share a topic.
    for (RealtimeChannel *ch : channels())
        if (ch->topic() == m->topic)
            ch->handle(*m);
}

} // namespace supa
