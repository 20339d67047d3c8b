// The backend going away and coming back, as the application's own requests see it: a server
// of the test's own is stopped and started again while a client works against it.

#include "core/backend_reachability.h"
#include "core/connectivity_banner.h"
#include "core/error_text.h"
#include "core/preferences.h"
#include "data/cart/cart_repository.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "data/realtime_sync.h"
#include "data/stock/stock_repository.h"
#include "live_env.h"
#include "restartable_server.h"
#include "wait.h"

#include <supa/transport.h>

#include <QSignalSpy>
#include <QTest>

using namespace corvane;

// Runs one client against one server that the tests stop and start, and checks what requests do
// meanwhile. initTestCase builds what they share: the server, a signed-up user, an organization
// and one item. Each test takes the server down, waits until online() turns false, and brings it
// back before it ends, because the next test needs it up. The recorder sits in front of the real
// transport, so a test can tell a write that was refused on the device from one that was sent and
// failed.
class TstOfflineLive : public QObject {
    Q_OBJECT
    QHash<QString, QString> stack;
    QTemporaryDir prefs;
    std::unique_ptr<test::RestartableServer> server;
    std::shared_ptr<supa::RecordingTransport> recorder;
    std::unique_ptr<test::LiveApp> live;
    QString shop;
    InventoryItem bolt;

    // Counts over everything recorded so far, so callers compare two readings rather than expect a
    // fixed number.
    int adjustCalls() const {
        int n = 0;
        for (const supa::Request& r : recorder->requests())
            n += r.path().endsWith(QLatin1String("/rpc/adjust_item_quantity")) ? 1 : 0;
        return n;
    }
    // Reads the provider anew on each call, which lets the polling macros use it as a condition.
    bool online() { return live->container().read(connectivityProvider); }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(stack);
        test::guarded([&] {
            setPreferencesFile(prefs.filePath(QStringLiteral("prefs.ini")));
            server = std::make_unique<test::RestartableServer>(stack);
            QVERIFY(server->running());
            BackendReachability::instance().setWatching(true);
            // Probing every 300 ms lets the five-second waits for online() succeed, and puts about
            // three probes into the one-second wait of offlineUntilTheServerAnswers.
            BackendReachability::instance().setProbeIntervals(300, 60000);
            // Wraps a real HTTP transport, so requests are noted and still go out.
            recorder = std::make_shared<supa::RecordingTransport>(std::make_shared<supa::HttpTransport>());
            // Takes the environment from the server object and not from stack, so the client talks
            // to the server that the tests can stop.
            live = std::make_unique<test::LiveApp>(server->env(), recorder);
            test::signUpAndSignIn(supabase(), test::uniqueEmail(QStringLiteral("offline")),
                                  QStringLiteral("Offline-pass-42!"));
            shop = test::wait(OrgRepository().createOrganization(QStringLiteral("Basement")))
                       .value(QStringLiteral("id"))
                       .toString();
            // The name is fixed for the whole run: otherWritesRefusedWhileAway expects to read
            // "Bolt" back after its refused edit.
            bolt = test::wait(ItemsRepository().createItem({.organizationId = shop, .name = QStringLiteral("Bolt")}));
        });
    }
    void cleanupTestCase() {
        // The client goes before the server it talks to, so it does not see the server vanish
        // while it is still at work.
        live.reset();
        server.reset();
        BackendReachability::instance().setWatching(false);
    }

    // Stopped: the first failed request says offline, a write is refused before it is sent
    // (and says nothing was changed); started again: online by itself, without any request of
    // the application's, and the write goes through.
    void offlineUntilTheServerAnswers() {
        test::guarded([&] {
            QVERIFY(online());
            server->stop();
            // This read is what finds out that the server is gone; until a request fails, the
            // client still counts as online.
            QVERIFY_THROWS_EXCEPTION(supa::NetworkError, test::wait(ItemsRepository().getItem(bolt.id())));
            QTRY_VERIFY_WITH_TIMEOUT(!online(), 5000);

            // Taken once the client is known to be offline, so the refused adjustment must leave
            // the number as it is.
            const int sent = adjustCalls();
            std::exception_ptr refused;
            // The exception is kept as it is, because failureSentence derives the user's text from
            // the exception itself.
            try {
                test::wait(StockRepository().adjustQuantity(3, bolt.id()));
            } catch (...) {
                refused = std::current_exception();
            }
            QVERIFY(refused);
            QCOMPARE(adjustCalls(), sent);
            QCOMPARE(failureSentence(refused),
                     QStringLiteral("Cannot reach the server at 127.0.0.1. Nothing was changed; try again when you are "
                                    "back online."));
            // Still away after several probes.
            QTest::qWait(1000);
            QVERIFY(!online());

            QVERIFY(server->start());
            QTRY_VERIFY_WITH_TIMEOUT(online(), 5000);
            const QuantityEvent event = test::wait(StockRepository().adjustQuantity(3, bolt.id()));
            QCOMPARE(event.delta(), 3);
            // One call more than before: the refused adjustment was not kept back and sent later,
            // so just the second one reaches the server.
            QCOMPARE(adjustCalls(), sent + 1);
        });
    }

    // Only stock changes and scans wait on the device; edits, deletions and commits made while
    // away are refused before anything is sent, in the network sentence.
    void otherWritesRefusedWhileAway_data() {
        // The first column chooses the write; the second is the part of the request path that must
        // not turn up among the recorded writes.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("path");
        QTest::newRow("item edit") << "edit" << "/rest/v1/items";
        QTest::newRow("item deletion") << "delete" << "/rpc/soft_delete_item";
        QTest::newRow("cart commit") << "commit" << "/rpc/commit_transfer_cart";
        QTest::newRow("new folder") << "folder" << "/rest/v1/folders";
    }
    void otherWritesRefusedWhileAway() {
        QFETCH(QString, what);
        QFETCH(QString, path);
        test::guarded([&] {
            server->stop();
            // Without this failed read the client would still believe it is online and would send
            // the write under test.
            QVERIFY_THROWS_EXCEPTION(supa::NetworkError, test::wait(ItemsRepository().getItem(bolt.id())));
            QTRY_VERIFY_WITH_TIMEOUT(!online(), 5000);
            // Clears what was recorded up to here, the failed read included, so the loop below
            // looks at requests made while offline.
            recorder->clear();
            std::exception_ptr refused;
            try {
                if (what == QLatin1String("edit")) {
                    QJsonObject changes{{QStringLiteral("name"), QStringLiteral("Bolt M10")}};
                    test::wait(ItemsRepository().updateItem(changes, bolt.id()));
                } else if (what == QLatin1String("delete")) {
                    test::wait(ItemsRepository().softDeleteItem(bolt.id()));
                } else if (what == QLatin1String("commit")) {
                    test::wait(CartRepository().commit(QStringLiteral("Job"), shop, shop));
                } else {
                    test::wait(ItemsRepository().createFolder(QStringLiteral("Shelf"), shop));
                }
            } catch (...) {
                refused = std::current_exception();
            }
            QVERIFY(refused);
            QVERIFY2(failureSentence(refused).startsWith(QStringLiteral("Cannot reach the server at 127.0.0.1. "
                                                                         "Nothing was changed")),
                     qPrintable(failureSentence(refused)));
            // Reads are let through because they can share a path with a write: getItem and an
            // edit both concern items.
            for (const supa::Request& r : recorder->requests())
                QVERIFY2(r.method == "GET" || !r.path().contains(path), qPrintable(r.path()));
            // Each row of the table stops the server again, so it has to be up and seen as online
            // before the row ends.
            QVERIFY(server->start());
            QTRY_VERIFY_WITH_TIMEOUT(online(), 5000);
            // Read from the server once it is back: the item still exists under its old name, so
            // neither the edit nor the deletion took effect.
            QCOMPARE(test::wait(ItemsRepository().getItem(bolt.id())).name(), QStringLiteral("Bolt"));
        });
    }

    // A server that goes away without any request noticing: the live-updates socket drops and
    // a probe finds out. Back again, the catalog views reload.
    void droppedSocketAndReload() {
        test::guarded([&] {
            // Without a selected organization the sync opens no channel, and there would be no
            // socket to drop.
            live->container().notifier(selectedOrgIdProvider).selectOrganization(shop);
            RealtimeSyncState sync(&live->container());
            sync.start();
            // The channel is null until the sync has opened it, hence the first condition. Waiting
            // for Joined makes sure that a live socket exists when the server stops.
            QTRY_VERIFY_WITH_TIMEOUT(sync.channel() && sync.channel()->state() == supa::RealtimeChannel::State::Joined,
                                     10000);
            // Created after the join, so refreshes from the start-up are not counted.
            QSignalSpy refreshed(&sync, &RealtimeSyncState::refreshed);
            server->stop();
            QTRY_VERIFY_WITH_TIMEOUT(!online(), 10000);
            // Losing the server must not reload anything.
            QVERIFY(refreshed.isEmpty());
            QVERIFY(server->start());
            QTRY_VERIFY_WITH_TIMEOUT(online(), 5000);
            // No data was changed in this test, so this refresh comes from the return of the
            // connection.
            QTRY_VERIFY_WITH_TIMEOUT(!refreshed.isEmpty(), 2000);
        });
    }
};

QTEST_MAIN(TstOfflineLive)
#include "tst_offline_live.moc"
