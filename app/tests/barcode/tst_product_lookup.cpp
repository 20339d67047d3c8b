// The product look-up against a fake HTTP server on 127.0.0.1: which requests go out, how each
// service's answer is read, the fall-through from one service to the other, and the hard
// deadline for servers that stall or trickle.

#include "data/items/product_lookup.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace corvane;

namespace {

// One canned answer: a status and body, or a way of misbehaving.
struct Canned {
    // Stall takes the request and stays silent, Trickle keeps sending without ever completing the
    // body, and Close drops the connection unanswered.
    enum Mode { Answer, Stall, Trickle, Close } mode = Answer;
    int status = 200;
    QByteArray body;
};
Canned answer(int status, const QByteArray& body) {
    return {Canned::Answer, status, body};
}
// The server ignores the status and body in these modes, so they are only placeholders.
Canned misbehave(Canned::Mode mode) {
    return {mode, 200, {}};
}

struct Seen {
    QByteArray target;  // path and query
    QHash<QByteArray, QByteArray> headers;  // lower-case names
};

// A minimal HTTP/1.1 server: one canned answer for every request, requests recorded.
class FakeHttpServer : public QObject {
public:
    // Read when a request arrives, so a test may replace it between two look-ups on the same
    // server.
    Canned canned;
    QList<Seen> seen;

    FakeHttpServer() {
        // Port 0 lets the system pick a free port, which allows two servers side by side; url()
        // reads back the one chosen.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // The sockets now live as long as this object, so no address is reused and each
                // stays a unique key in `buffers_`.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }

private:
    // Collects bytes until the blank line that ends the headers, records the request and then acts
    // as `canned` says. No request body is read, which is enough for the GET requests sent here.
    void onRead(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        // Headers may arrive in pieces, so what has come so far is kept until the next call.
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.clear();
        Seen request;
        // "GET /path?x=1 HTTP/1.1" splits at the blanks into three parts, of which the second is
        // the target. value() gives an empty string for a malformed line instead of reading out of
        // range.
        request.target = lines.value(0).split(' ').value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // The lines were split at "\n" only; trimming removes the "\r" left at the end.
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // Recorded before any answer, so a stalled or dropped request counts as asked too.
        seen.append(request);
        switch (canned.mode) {
        case Canned::Answer:
            socket->write("HTTP/1.1 " + QByteArray::number(canned.status) + " X\r\nContent-Type: application/json\r\n"
                          "Content-Length: " + QByteArray::number(canned.body.size()) + "\r\nConnection: close\r\n\r\n"
                          + canned.body);
            // Closes only after the written bytes have gone out, whereas the abort() used for
            // Close discards everything at once.
            socket->disconnectFromHost();
            break;
        case Canned::Stall:
            break;
        case Canned::Trickle: {
            // Promises 100000 bytes and then sends one blank every 50 ms, which would take well
            // over an hour. Because data keeps arriving, a time-out on silence would not end this;
            // only a limit on the whole request does.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{");
            // A child of the socket, so the timer stops when the socket is destroyed.
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
            timer->start(50);
            break;
        }
        case Canned::Close:
            socket->abort();
            break;
        }
    }
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// Wraps a product in the envelope the first service uses, with the status as a JSON number; a row
// below shows that a status given as text is not accepted.
QByteArray off(const QByteArray& product) {
    return "{\"status\":1,\"product\":" + product + "}";
}

}  // namespace

// Lets Canned be used as a column type of the test tables.
Q_DECLARE_METATYPE(Canned)

class TstProductLookup : public QObject {
    Q_OBJECT

    ProductLookupResult lookUp(ProductLookupService& service, const QString& code,
                               std::shared_ptr<ProductLookupSkip> skip = {}) {
        // Empty while the look-up is running, so having a value doubles as the sign that it has
        // ended.
        std::optional<ProductLookupResult> result;
        auto run = [&]() -> QCoro::Task<> {
            // Kept in the coroutine's frame so that the code outlives every suspension of the
            // call.
            const QString typed = code;
            result = co_await service.lookupBarcode(typed, skip);
        };
        auto task = run();
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
            qWarning("the look-up did not end");
        return result.value_or(ProductLookupResult{});
    }

private slots:
    void answers_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<Canned>("offAnswer");
        QTest::addColumn<Canned>("upcAnswer");
        QTest::addColumn<int>("offRequests");
        QTest::addColumn<int>("upcRequests");  // both are asked at once, whatever the first answers
        QTest::addColumn<QString>("bestName");  // empty: no name
        QTest::addColumn<QString>("source");

        // The second service's usual answer: the title is trimmed and the brand put in front, so a
        // row that falls through expects "Brandy Thing".
        const Canned upcThing = answer(200, "{\"items\":[{\"title\":\" Thing \",\"brand\":\"Brandy\"}]}");
        const Canned nothing = answer(404, "{}");
        // 7 and 15 digits both lie outside the accepted lengths, while codes of 8 and 12 digits
        // are asked about in this file.
        QTest::newRow("7 digits ask nobody") << "1234567" << upcThing << upcThing << 0 << 0 << "" << "";
        QTest::newRow("15 digits ask nobody") << "123456789012345" << upcThing << upcThing << 0 << 0 << "" << "";
        QTest::newRow("letters only ask nobody") << "FAS-M6-30" << upcThing << upcThing << 0 << 0 << "" << "";
        // Blanks and hyphens are dropped, giving 012345678905. Of the brands only the first is
        // used, trimmed to "Acme", and it goes in front of the trimmed "Cola".
        QTest::newRow("brand in front")
            << "0 12345-67890 5" << answer(200, off("{\"product_name\":\"Cola \",\"brands\":\" Acme , Other\"}")) << upcThing
            << 1 << 1 << "Acme Cola" << "openfoodfacts";
        // The brand is looked for in the name without regard to case, so the result is not "acme
        // ACME Cola".
        QTest::newRow("brand already in the name")
            << "012345678905" << answer(200, off("{\"product_name\":\"ACME Cola\",\"brands\":\"acme\"}")) << upcThing << 1
            << 1 << "ACME Cola" << "openfoodfacts";
        QTest::newRow("English name when the name is absent")
            << "012345678905" << answer(200, off("{\"product_name\":null,\"product_name_en\":\"Tea\"}")) << upcThing
            << 1 << 1 << "Tea" << "openfoodfacts";
        // An empty name is not the same as a null one: it counts as given, so the English name is
        // not tried and the second service decides.
        QTest::newRow("empty name falls through despite an English one")
            << "012345678905" << answer(200, off("{\"product_name\":\"\",\"product_name_en\":\"Tea\"}")) << upcThing << 1
            << 1 << "Brandy Thing" << "upcitemdb";
        QTest::newRow("status as text falls through")
            << "012345678905" << answer(200, "{\"status\":\"1\",\"product\":{\"product_name\":\"Tea\"}}") << upcThing << 1
            << 1 << "Brandy Thing" << "upcitemdb";
        // The body would be a good answer on its own; the HTTP status alone rules it out.
        QTest::newRow("429 falls through") << "012345678905" << answer(429, off("{\"product_name\":\"Tea\"}")) << upcThing
                                           << 1 << 1 << "Brandy Thing" << "upcitemdb";
        QTest::newRow("HTML with 200") << "012345678905" << answer(200, "<html>hi</html>")
                                       << answer(200, "<html>hi</html>") << 1 << 1 << "" << "";
        QTest::newRow("items not a list") << "012345678905" << nothing << answer(200, "{\"items\":{}}") << 1 << 1
                                          << "" << "";
        QTest::newRow("empty title") << "012345678905" << nothing << answer(200, "{\"items\":[{\"title\":\" \"}]}") << 1
                                     << 1 << "" << "";
        // The name is 2 MiB long. Such a body is refused as a whole, unlike a name of 500
        // characters, which is cut.
        QTest::newRow("huge body") << "012345678905"
                                   << answer(200, off("{\"product_name\":\"" + QByteArray(2 * 1024 * 1024, 'a') + "\"}"))
                                   << nothing << 1 << 1 << "" << "";
        // The doubled backslashes put JSON escapes into the body, a bell and a line feed once
        // decoded. The two together become a single blank, while the tags stay as ordinary
        // characters.
        QTest::newRow("control characters and HTML stay text")
            << "012345678905" << answer(200, off("{\"product_name\":\"<b>Bad</b>\\u0007\\nName\"}")) << nothing << 1 << 1
            << "<b>Bad</b> Name" << "openfoodfacts";
        // The first service gives nothing until its deadline passes, and then the second one's
        // answer is used.
        QTest::newRow("stalled first service") << "012345678905" << misbehave(Canned::Stall) << upcThing << 1 << 1
                                               << "Brandy Thing" << "upcitemdb";
        QTest::newRow("trickling first service") << "012345678905" << misbehave(Canned::Trickle) << upcThing << 1 << 1
                                                 << "Brandy Thing" << "upcitemdb";
        QTest::newRow("connection dropped") << "012345678905" << misbehave(Canned::Close) << misbehave(Canned::Close)
                                            << 1 << 1 << "" << "";
    }
    void answers() {
        QFETCH(QString, code);
        QFETCH(Canned, offAnswer);
        QFETCH(Canned, upcAnswer);
        QFETCH(int, offRequests);
        QFETCH(int, upcRequests);
        QFETCH(QString, bestName);
        QFETCH(QString, source);
        FakeHttpServer offServer;
        FakeHttpServer upcServer;
        offServer.canned = offAnswer;
        upcServer.canned = upcAnswer;
        // A deadline of 400 ms keeps the stalled and trickling rows short, far below the 10
        // seconds that lookUp() waits.
        ProductLookupService service({offServer.url(), upcServer.url()}, 400);
        const ProductLookupResult result = lookUp(service, code);
        QCOMPARE(result.bestName().value_or(QString()), bestName);
        QCOMPARE(result.source.value_or(QString()), source);
        // Qt resends a GET once when the connection drops, so count "asked or not".
        QCOMPARE(!offServer.seen.isEmpty(), offRequests > 0);
        QCOMPARE(!upcServer.seen.isEmpty(), upcRequests > 0);
        if (offRequests) {
            // All rows that ask use the same digits, so one target fits them, however the code was
            // written.
            QCOMPARE(offServer.seen[0].target, QByteArray("/api/v2/product/012345678905.json"));
            QCOMPARE(offServer.seen[0].headers.value("user-agent"), QByteArray("Corvane/1.0"));
        }
        if (upcRequests) {
            QCOMPARE(upcServer.seen[0].target, QByteArray("/prod/trial/lookup?upc=012345678905"));
            QCOMPARE(upcServer.seen[0].headers.value("accept"), QByteArray("application/json"));
        }
    }

    // Both services are asked at once: with both stalled, each has its request before the
    // first deadline would have passed (asked one after the other, the second would wait).
    // "Skip" ends the look-up with no name at once, and nothing of it is kept.
    void bothAtOnceAndSkip() {
        FakeHttpServer offServer;
        FakeHttpServer upcServer;
        offServer.canned = misbehave(Canned::Stall);
        upcServer.canned = misbehave(Canned::Stall);
        // Neither service can reach a deadline of 60 seconds within the 20 seconds waited below,
        // so seeing both requests shows that the second did not wait for the first.
        ProductLookupService service({offServer.url(), upcServer.url()}, 60000);
        auto skip = std::make_shared<ProductLookupSkip>();
        std::optional<ProductLookupResult> result;
        auto run = [&]() -> QCoro::Task<> { result = co_await service.lookupBarcode(QStringLiteral("012345678905"), skip); };
        auto task = run();
        QTRY_VERIFY_WITH_TIMEOUT(!offServer.seen.isEmpty() && !upcServer.seen.isEmpty(), 20000);
        QVERIFY(!result);
        skip->skip();
        // Ending within 5 seconds can only be the work of skip(), as the deadline is still far
        // away.
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
        QVERIFY(!result->hasName());
        // Skipped, so asked again next time.
        offServer.canned = answer(200, off("{\"product_name\":\"Tea\"}"));
        upcServer.canned = answer(404, "{}");
        // The same service object is asked again, so a kept "no name" would show up here in place
        // of "Tea".
        QCOMPARE(lookUp(service, QStringLiteral("012345678905")).bestName().value_or(QString()), QStringLiteral("Tea"));
    }

    // A code's answer is kept for the run once both services have answered it, a "no name"
    // answer too; a failed request is asked again.
    void answersAreKept_data() {
        QTest::addColumn<Canned>("offAnswer");
        QTest::addColumn<Canned>("upcAnswer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a name") << answer(200, off("{\"product_name\":\"Tea\"}")) << answer(404, "{}") << "Tea" << true;
        // A 404 and an empty list both count as answers, so "no name" is kept and not asked for
        // again.
        QTest::newRow("no name from either") << answer(404, "{}") << answer(200, "{\"items\":[]}") << "" << true;
        // A dropped connection is no answer, so nothing is kept for the code, not even what the
        // other service said.
        QTest::newRow("one service dropped the connection")
            << answer(404, "{}") << misbehave(Canned::Close) << "" << false;
    }
    void answersAreKept() {
        QFETCH(Canned, offAnswer);
        QFETCH(Canned, upcAnswer);
        QFETCH(QString, name);
        QFETCH(bool, kept);
        FakeHttpServer offServer;
        FakeHttpServer upcServer;
        offServer.canned = offAnswer;
        upcServer.canned = upcAnswer;
        ProductLookupService service({offServer.url(), upcServer.url()}, 2000);
        QCOMPARE(lookUp(service, QStringLiteral("0 12345 67890 5")).bestName().value_or(QString()), name);
        // The number itself may vary, since Qt can repeat a request, so only growth beyond it
        // matters.
        const qsizetype asked = offServer.seen.size();
        QVERIFY(asked > 0);
        // The same digits written another way are the same code.
        QCOMPARE(lookUp(service, QStringLiteral("012345678905")).bestName().value_or(QString()), name);
        // Counted at the first service even in the row where the second one failed: a code is kept
        // for both together, so the first is asked again as well.
        QCOMPARE(offServer.seen.size() == asked, kept);
    }

    // A long name is cut, never left with half a character.
    void longNamesAreCut() {
        FakeHttpServer server;
        server.canned = answer(200, off("{\"product_name\":\"" + QByteArray(500, 'x') + "\"}"));
        // An empty URL leaves the second service out.
        ProductLookupService service({server.url(), {}}, 400);
        // 500 characters go in and 200 come out.
        QCOMPARE(lookUp(service, QStringLiteral("12345678")).name.value_or(QString()).size(), 200);
    }

    // Nobody listening answers at once with nothing, and "off" skips a service.
    void offlineAndSwitchedOff() {
        QTcpServer closed;
        // Listening briefly and closing again yields a port on which nobody answers, so the
        // connection is refused.
        closed.listen(QHostAddress::LocalHost, 0);
        const QUrl refused(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
        FakeHttpServer upc;
        upc.canned = answer(200, "{\"items\":[{\"title\":\"Thing\"}]}");
        // With a deadline of 60 seconds, an end within 5 shows that the refusal itself finished
        // the look-up.
        ProductLookupService service(productLookupEndpointsFrom(refused.toString(), QStringLiteral("off")), 60000);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!lookUp(service, QStringLiteral("012345678905")).hasName());
        QVERIFY2(clock.elapsed() < 5000, "a refused connection waited for the deadline");
        QCOMPARE(upc.seen.size(), 0);
    }

    void endpointSettings_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("url");
        // No setting and a blank one both mean the public service; switching it off takes the word
        // "off".
        QTest::newRow("absent") << "" << "https://world.openfoodfacts.org";
        QTest::newRow("blank") << "   " << "https://world.openfoodfacts.org";
        QTest::newRow("off") << "off" << "";
        // The blanks around the value are trimmed, and a path in the address is kept.
        QTest::newRow("own") << " http://127.0.0.1:9/base " << "http://127.0.0.1:9/base";
        // Any scheme other than http or https gives an empty URL, which has the same effect as
        // "off".
        QTest::newRow("not http") << "file:///etc/passwd" << "";
    }
    void endpointSettings() {
        QFETCH(QString, value);
        QFETCH(QString, url);
        QCOMPARE(productLookupEndpointsFrom(value, QString()).openFoodFacts.toString(), url);
    }
};


QTEST_MAIN(TstProductLookup)
#include "tst_product_lookup.moc"
