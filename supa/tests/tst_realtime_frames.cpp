// Phoenix channel frames: encoding, decoding and the shapes of join, reply and
// change payloads.

#include "supa/supa.h"

#include <QJsonDocument>
#include <QtTest>

using namespace supa;

// Checks the phoenix functions on fixed in-memory data, with no server or socket. Messages are
// encoded and decoded again; raw frames, join payloads, the server's list of bindings, change
// payloads and socket URLs are then checked separately. A slot with a _data twin runs once for
// each row the twin adds and fetches columns by name, so a column's name and type must agree in
// both.
class RealtimeFramesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encodeDecodeRoundTrip()
    {
        const phoenix::Message heartbeat{"phoenix", "heartbeat", QJsonObject{}, "9", {}};
        const QJsonObject o = QJsonDocument::fromJson(phoenix::encode(heartbeat)).object();
        // Comparing the whole object also proves that an empty join reference adds no join_ref
        // key: an extra key would break equality.
        QCOMPARE(o, (QJsonObject{{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", QJsonObject{}}, {"ref", "9"}}));

        const phoenix::Message push{"realtime:x", "access_token", QJsonObject{{"access_token", "t"}}, {}, "1"};
        const QJsonObject p = QJsonDocument::fromJson(phoenix::encode(push)).object();
        // isNull is true only for a key present with a JSON null; a missing key would give
        // Undefined and fail. An empty ref is therefore sent as null, and decoding turns it back
        // into an empty string.
        QVERIFY(p.value("ref").isNull());
        QCOMPARE(p.value("join_ref").toString(), QStringLiteral("1"));

        const auto back = phoenix::decode(phoenix::encode(push));
        QVERIFY(back);
        QCOMPARE(back->topic, push.topic);
        QCOMPARE(back->event, push.event);
        QCOMPARE(back->payload, push.payload);
        QCOMPARE(back->ref, QString());
        QCOMPARE(back->joinRef, QStringLiteral("1"));
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("ref");
        QTest::newRow("server reply") << QByteArray(R"({"topic":"phoenix","event":"phx_reply","payload":{"status":"ok","response":{}},"ref":"9"})") << true << "phx_reply" << "9";
        // A number is accepted as ref and comes out as text: 12 becomes "12".
        QTest::newRow("numeric ref") << QByteArray(R"({"topic":"phoenix","event":"phx_reply","payload":{},"ref":12})") << true << "phx_reply" << "12";
        // The array holds join_ref, ref, topic, event and payload in that order, so the expected
        // ref is "3", not "1".
        QTest::newRow("array form") << QByteArray(R"(["1","3","realtime:a","phx_reply",{"status":"ok"}])") << true << "phx_reply" << "3";
        QTest::newRow("not JSON") << QByteArray("hello") << false << "" << "";
        QTest::newRow("no topic") << QByteArray(R"({"event":"x","payload":{}})") << false << "" << "";
    }
    void decode()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, valid);
        QFETCH(QString, event);
        QFETCH(QString, ref);
        const auto m = phoenix::decode(frame);
        // Invalid frames must give an empty result, so the event and ref columns of those rows are
        // never compared.
        QCOMPARE(bool(m), valid);
        if (m) {
            QCOMPARE(m->event, event);
            QCOMPARE(m->ref, ref);
        }
    }

    void joinPayloadShape()
    {
        const QList<PostgresChangesFilter> bindings{{"*", "public", "items", "organization_id=eq.5"},
                                                    {"INSERT", "public", "folders", ""}};
        const QJsonObject p = phoenix::joinPayload(bindings, "user.jwt.token");
        QCOMPARE(p.value("access_token").toString(), QStringLiteral("user.jwt.token"));
        const QJsonObject config = p.value("config").toObject();
        // Compared as a QJsonValue because toBool would also return false for a missing key, and
        // the key has to be there.
        QCOMPARE(config.value("private"), QJsonValue(false));
        const QJsonArray changes = config.value("postgres_changes").toArray();
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes[0].toObject(), (QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "items"}, {"filter", "organization_id=eq.5"}}));
        // The second binding has an empty filter, which must leave the key out instead of sending
        // an empty string.
        QVERIFY(!changes[1].toObject().contains("filter"));
        QVERIFY(!phoenix::joinPayload(bindings, {}).contains("access_token"));
    }

    void replyBindings_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("matches");
        // Only this row matches: the ids come out in the order of the bindings, 48201377 for items
        // and 7 for folders.
        QTest::newRow("same order")
            << QByteArray(R"([{"event":"*","schema":"public","table":"items","filter":"organization_id=eq.5","id":48201377},{"event":"*","schema":"public","table":"folders","filter":"organization_id=eq.5","id":7}])")
            << true;
        QTest::newRow("other filter")
            << QByteArray(R"([{"event":"*","schema":"public","table":"items","filter":"organization_id=eq.6","id":1},{"event":"*","schema":"public","table":"folders","filter":"organization_id=eq.5","id":7}])")
            << false;
        QTest::newRow("missing one") << QByteArray(R"([{"event":"*","schema":"public","table":"items","filter":"organization_id=eq.5","id":1}])") << false;
    }
    void replyBindings()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, matches);
        const QList<PostgresChangesFilter> ours{{"*", "public", "items", "organization_id=eq.5"},
                                                {"*", "public", "folders", "organization_id=eq.5"}};
        QList<qint64> ids;
        QCOMPARE(phoenix::bindingsMatch(ours, QJsonDocument::fromJson(reply).array(), &ids), matches);
        if (matches)
            QCOMPARE(ids, (QList<qint64>{48201377, 7}));
    }

    void changePayload()
    {
        const QByteArray frame = R"({"topic":"realtime:stock","event":"postgres_changes","ref":null,"payload":{"ids":[48201377],
            "data":{"schema":"public","table":"items","commit_timestamp":"2025-01-01T12:00:00.123Z","type":"UPDATE",
            "columns":[{"name":"id","type":"int8"},{"name":"quantity","type":"int4"}],
            "record":{"id":7,"quantity":95},"old_record":{"id":7},"errors":null}}})";
        const auto m = phoenix::decode(frame);
        QVERIFY(m);
        // parseChange takes the payload, not the whole frame: ids sit beside data, while the
        // table, type and records are inside it.
        const auto c = phoenix::parseChange(m->payload);
        QVERIFY(c);
        QCOMPARE(c->eventType, QStringLiteral("UPDATE"));
        QCOMPARE(c->table, QStringLiteral("items"));
        QCOMPARE(c->newRecord.value("quantity").toInt(), 95);
        QCOMPARE(c->oldRecord, (QJsonObject{{"id", 7}}));
        QCOMPARE(c->ids, QList<qint64>{48201377});
        QVERIFY(c->errors.isNull());

        // This delete carries no record, so newRecord must come back empty while oldRecord still
        // identifies the row.
        const auto del = phoenix::parseChange(QJsonDocument::fromJson(R"({"data":{"schema":"public","table":"folders","type":"DELETE","old_record":{"id":"f"}}})").object());
        QVERIFY(del->newRecord.isEmpty());
        QCOMPARE(del->oldRecord.value("id").toString(), QStringLiteral("f"));
        // Without a data object there is no change to report, even when ids are given.
        QVERIFY(!phoenix::parseChange(QJsonObject{{"ids", QJsonArray{1}}}));
    }

    void socketUrl_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https") << "https://ref.supabase.co" << "wss://ref.supabase.co/realtime/v1/websocket?apikey=k.e%2By&vsn=1.0.0";
        // The scheme maps http to ws, the port is kept, and the trailing slash of the base does
        // not double the one before realtime. The plus in the key becomes %2B, since a bare plus
        // in a query is often read as a space.
        QTest::newRow("http with port and slash") << "http://127.0.0.1:5400/" << "ws://127.0.0.1:5400/realtime/v1/websocket?apikey=k.e%2By&vsn=1.0.0";
    }
    void socketUrl()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromLatin1(phoenix::socketUrl(QUrl(base), "k.e+y").toEncoded()), expected);
    }
};

QTEST_GUILESS_MAIN(RealtimeFramesTest)
#include "tst_realtime_frames.moc"
