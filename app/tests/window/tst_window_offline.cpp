// The real window while its server goes away and comes back: the offline bar comes by itself,
// goes by itself once the server answers again, and the open page shows what changed meanwhile.

#include "app_window.h"
#include "core/backend_reachability.h"
#include "core/router/router.h"
#include "data/items/items_repository.h"
#include "data/offline/offline_queue.h"
#include "data/stock/stock_repository.h"
#include "restartable_server.h"
#include "wait.h"

#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

// Points the window at a server the test can stop and start, while the stack's own address stays
// reachable for changes made behind the window's back. The cases share one window, shop and pair
// of items, and run in order: the first renames the lamp to "Head lamp 2", and the second expects
// that name in the queue. Each case stops the server, checks what the window shows meanwhile, then
// starts it again and waits for the page to catch up. That restart matters to the next case too,
// which begins by loading a page.
class TstWindowOffline : public test::WindowSuite {
    Q_OBJECT
    QHash<QString, QString> stack;
    std::unique_ptr<test::RestartableServer> server;
    QString shop;
    InventoryItem lamp, torch;

    // Collects the text of the shown QQuickText items under root, the class behind QML's Text.
    // Matching by class name avoids needing its private header. A text that exists but is hidden
    // is left out.
    static QStringList drawnTexts(QQuickItem* root) {
        QList<QQuickItem*> texts;
        test::collectShown(root, [](QQuickItem* i) { return i->inherits("QQuickText"); }, texts);
        QStringList out;
        for (QQuickItem* t : texts)
            out.append(t->property("text").toString());
        return out;
    }
    // The badge in the title bar of the page on top (pages below keep their own).
    QQuickItem* badge() const { return test::findItem(app->page(), QStringLiteral("offlineQueueBadge")); }
    // The bar must exist, be visible and have some height; one collapsed to zero height counts as
    // gone even if still marked visible.
    bool barShown() const {
        QQuickItem* bar = app->find(QStringLiteral("offlineBar"));
        return bar && bar->isVisible() && bar->height() > 0;
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(stack);
        test::guarded([&] {
            server = std::make_unique<test::RestartableServer>(stack);
            // Reachability is one shared instance, so it is set up before the window starts and
            // its watching is switched off again in cleanupTestCase.
            BackendReachability::instance().setWatching(true);
            BackendReachability::instance().setProbeIntervals(300, 60000);
            // The window gets the restartable server's environment, not the stack's; this has to
            // be done before startWindow.
            env = server->env();
            startWindow(QStringLiteral("window-offline"), QStringLiteral("Olive Offline"));
            shop = app->createInventory(QStringLiteral("Van"));
            lamp = test::wait(ItemsRepository().createItem({.organizationId = shop, .name = QStringLiteral("Head lamp")}));
            torch = test::wait(ItemsRepository().createItem(
                {.organizationId = shop, .name = QStringLiteral("Torch"), .sku = QStringLiteral("TOR-1")}));
            // Only the torch gets stock; the lamp stays at 0, which the pending sum in
            // changesWaitBehindTheBadge starts from.
            test::wait(StockRepository().adjustQuantity(5, torch.id()));
            app->open(shop);
        });
    }
    void cleanupTestCase() {
        // The window goes first, so it never runs on after its server has been destroyed.
        app.reset();
        server.reset();
        BackendReachability::instance().setWatching(false);
    }

    void barFollowsTheServer() {
        test::guarded([&] {
            // The old name must be on screen before the stop, so that the later change can only
            // come from a reload.
            waitTrue([&] { return drawnTexts(app->page()).contains(QStringLiteral("Head lamp")); },
                     QStringLiteral("the item on the home page"));
            QVERIFY(!barShown());
            server->stop();
            waitTrue([&] { return barShown(); }, QStringLiteral("the offline bar"), 10000);
            QCOMPARE(app->textOf(QStringLiteral("offlineText")),
                     QStringLiteral("You appear to be offline. Stock changes need a connection."));
            app->shot(QStringLiteral("offline-bar"));

            // Changed meanwhile through the stack's own server: no live update can bring it.
            auto other = std::make_unique<supa::Client>(QUrl(stack.value(QStringLiteral("SUPABASE_URL"))),
                                                        stack.value(QStringLiteral("SUPABASE_ANON_KEY")),
                                                        supa::ClientOptions{.persistSession = false});
            // Signs in as the window's own user, on a client that does not persist its session.
            test::wait(other->auth().signInWithPassword(app->email(), test::AppWindow::password()));
            test::wait(other->from(QStringLiteral("items"))
                           .update(QJsonObject{{QStringLiteral("name"), QStringLiteral("Head lamp 2")}})
                           .eq(QStringLiteral("id"), lamp.id())
                           .execute());

            QVERIFY(server->start());
            waitTrue([&] { return !barShown(); }, QStringLiteral("the offline bar gone"), 10000);
            // The page is not touched here; the new name has to appear by itself once the server
            // answers.
            waitTrue([&] { return drawnTexts(app->page()).contains(QStringLiteral("Head lamp 2")); },
                     QStringLiteral("the home page reloaded"), 10000);
        });
    }

    // A stock change made while away: the sheet closes saying where it went, the title bar
    // counts it, the page shows it on top of the last stock, the badge lists it; back online
    // it is sent and the badge goes.
    void changesWaitBehindTheBadge() {
        test::guarded([&] {
            app->go(Routes::item(lamp.id()), QStringLiteral("itemDetailScreen"));
            // Loaded while the server still runs: 0 is the last known stock that the pending
            // change is added to.
            waitTrue([&] { return app->textOf(QStringLiteral("itemQuantity")) == QLatin1String("0"); },
                     QStringLiteral("the item's stock"));
            server->stop();
            waitTrue([&] { return barShown(); }, QStringLiteral("the offline bar"), 10000);
            // Being offline alone shows no badge; it takes a queued change.
            QVERIFY(!test::shown(badge()));

            app->clickOn(QStringLiteral("itemAdd"));
            app->typeInto(QStringLiteral("adjustAmount"), QStringLiteral("3"));
            app->clickOn(QStringLiteral("adjustConfirm"));
            app->waitNotice(OfflineQueueNotifier::queuedSentence());
            waitTrue([&] { return test::shown(badge()); },
                     QStringLiteral("the badge in the title bar"));
            QCOMPARE(test::findItem(badge(), QStringLiteral("offlineQueueCountText"))->property("text").toString(), QStringLiteral("1"));
            // The last stock 0 plus the waiting 3 gives the 3 shown, with the change itself beside
            // it.
            waitTrue([&] { return app->textOf(QStringLiteral("pendingStock")) == QLatin1String("3 after +3 pending"); },
                     QStringLiteral("the pending change on top of the stock"));

            app->clickOn(badge());
            QTest::qWait(1500); app->shot(QStringLiteral("debug-click"));
            QQuickItem* entry = app->need(QStringLiteral("offlineQueueEntry0"));
            // The name was given by barFollowsTheServer, so this case depends on that one having
            // run.
            QCOMPARE(test::findItem(entry, QStringLiteral("offlineQueueName"))->property("text").toString(),
                     QStringLiteral("Head lamp 2"));
            QCOMPARE(test::findItem(entry, QStringLiteral("offlineQueueSummary"))->property("text").toString(),
                     QStringLiteral("+3"));
            QVERIFY(test::findItem(entry, QStringLiteral("offlineQueueState"))
                        ->property("text").toString().startsWith(QStringLiteral("Pending")));
            app->shot(QStringLiteral("offline-queue-list"));
            app->clickOn(QStringLiteral("offlineQueueClose"));

            QVERIFY(server->start());
            waitTrue([&] { return !test::shown(badge()); },
                     QStringLiteral("the badge gone"), 15000);
            waitTrue([&] { return app->textOf(QStringLiteral("itemQuantity")) == QLatin1String("3"); },
                     QStringLiteral("the sent change on the page"), 10000);
            // Read through the repository, not the page: 0 + 3 = 3. A change sent twice would give
            // 6.
            QCOMPARE(test::wait(ItemsRepository().getItem(lamp.id())).quantity(), 3);
        });
    }

    // A scan at the shop station while away waits too, listed above the transfer list as
    // pending; back online it lands on the cart.
    void scansWaitAtTheShopStation() {
        test::guarded([&] {
            app->go(QStringLiteral("/shop-station"), QStringLiteral("shopStationScreen"));
            server->stop();
            waitTrue([&] { return barShown(); }, QStringLiteral("the offline bar"), 10000);
            app->typeInto(QStringLiteral("shopCode"), QStringLiteral("TOR-1"));
            app->key(Qt::Key_Return);
            waitTrue([&] { return app->textOf(QStringLiteral("shopMessage")).startsWith(QStringLiteral("Saved on this device")); },
                     QStringLiteral("the scan kept on the device"));
            // The pending line carries the scanned code TOR-1, not the item's name Torch, with a
            // quantity of 1.
            waitTrue([&] { return app->textOf(QStringLiteral("pendingCartLine")) == QStringLiteral("TOR-1 \u00b7 Scanned \u00d7 1 \u00b7 pending"); },
                     QStringLiteral("the pending scan above the list"));
            QVERIFY(server->start());
            waitTrue([&] { return !test::shown(app->find(QStringLiteral("pendingCart"))); },
                     QStringLiteral("the pending scan sent"), 15000);
            // Polls the stored cart lines for the torch. No row yet gives 0, so the wait goes on
            // until the sent scan has made a line with quantity 1.
            waitEq([&] {
                const QJsonArray lines = app->rows(QStringLiteral("transfer_cart_lines"), QStringLiteral("item_id"), torch.id());
                return lines.isEmpty() ? 0 : lines.first().toObject().value(QStringLiteral("quantity")).toInt();
            }, 1, QStringLiteral("the torch on the cart"));
        });
    }
};

QTEST_MAIN(TstWindowOffline)
#include "tst_window_offline.moc"
