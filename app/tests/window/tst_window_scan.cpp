// A USB scanner in the real window: keys a few milliseconds apart ending in Return, typed
// into whatever has the focus. On the home screen a scan with the focus away from the search
// field opens its item (a variation's SKU included), and an unknown code's product look-up
// (both services stalled) is skipped from its overlay; at the shop station twenty codes back
// to back give twenty lines, and after removing a line the next scan still lands. On an item's
// page a scan opens its item, or goes home with the code as the search.

#include "app_window.h"
#include "core/router/router.h"
#include "data/items/items_repository.h"
#include "data/items/product_lookup.h"
#include "data/stock/stock_repository.h"
#include "wait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

namespace {

constexpr int scannerDelayMs = 2;
constexpr int scanGapMs = 250;
constexpr int personDelayMs = 700;  // well beyond scanGapMs

QString partSku(int i) {
    return QStringLiteral("SCN-%1").arg(i, 2, 10, QLatin1Char('0'));
}

}  // namespace

class TstWindowScan : public test::WindowSuite {
    Q_OBJECT
    QString shop;
    QHash<QString, QString> ids;  // SKU → item id
    // A product service that takes every request and never answers.
    QTcpServer stalled;
    QList<QTcpSocket*> held;

    // The keys come in real time: on a busy machine (CI on two cores) the test's own events can
    // stall longer than a scanner's gap. The pages' catchers get a wider gap here; a person's
    // keys below stay far slower than it.
    void relaxScanGaps() {
        for (QObject* o : app->root()->findChildren<QObject*>())
            if (o->inherits("corvane::ScanCatcher")) {
                o->setProperty("maxGapMs", scanGapMs);
                o->setProperty("holdMs", scanGapMs + 150);  // held keys wait longer than a stall
            }
    }
    void scan(const QString& code) {
        relaxScanGaps();
        app->keys(code, scannerDelayMs);
        app->key(Qt::Key_Return);
    }
    QObject* station() {
        QObject* s = app->page()->findChild<QObject*>(QStringLiteral("shopStationState"));
        test::check(s != nullptr, QStringLiteral("the shop station's state"));
        return s;
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        QVERIFY(stalled.listen(QHostAddress::LocalHost, 0));
        connect(&stalled, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = stalled.nextPendingConnection())
                held.append(s);
        });
        const QUrl stall(QStringLiteral("http://127.0.0.1:%1").arg(stalled.serverPort()));
        setProductLookupEndpoints({stall, stall});
        test::guarded([&] {
            startWindow(QStringLiteral("window-scan"), QStringLiteral("Sam Scanner"));
            shop = app->createInventory(QStringLiteral("Scan Shop"));
            const ItemsRepository items;
            for (int i = 1; i <= 20; ++i) {
                const InventoryItem item = test::wait(items.createItem(
                    {.organizationId = shop, .name = QStringLiteral("Part %1").arg(i, 2, 10, QLatin1Char('0')), .sku = partSku(i)}));
                test::wait(StockRepository().adjustQuantity(5, item.id()));
                ids.insert(partSku(i), item.id());
            }
            const InventoryItem paint = test::wait(items.createItem(
                {.organizationId = shop, .name = QStringLiteral("Exterior Paint 1 L"), .sku = QStringLiteral("PNT-EXT")}));
            const InventoryItem black = test::wait(items.createItem({.organizationId = shop,
                                                                     .name = QStringLiteral("Exterior Paint 1 L - Black"),
                                                                     .sku = QStringLiteral("PNT-EXT-BLK"),
                                                                     .parentItemId = paint.id()}));
            test::wait(StockRepository().adjustQuantity(7, black.id()));
            ids.insert(QStringLiteral("PNT-EXT-BLK"), black.id());
            app->open(shop);
        });
    }

    void homeScanWithTheFocusElsewhere_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("an item's SKU") << partSku(7);
        QTest::newRow("a variation's SKU, other case") << QStringLiteral("pnt-ext-blk");
    }
    void homeScanWithTheFocusElsewhere() {
        QFETCH(QString, code);
        test::guarded([&] {
            app->go(QStringLiteral("/home"), QStringLiteral("homeGate"));
            QQuickItem* search = app->need(QStringLiteral("homeSearchField"));
            waitTrue([&] { return app->need(QStringLiteral("homeFocusHolder"))->hasActiveFocus() && !search->hasActiveFocus(); },
                     QStringLiteral("the focus on the page, not in the search field"));
            scan(code);
            app->waitPage(QStringLiteral("itemDetailScreen"));
            waitEq([&] { return app->container().notifier(routerProvider).location(); }, Routes::item(ids.value(code.toUpper())),
                   QStringLiteral("the scanned item's page"));
            app->go(QStringLiteral("/home"), QStringLiteral("homeGate"));
        });
    }

    // On an item's page a scan opens the scanned item; a code that is no item goes home with
    // the code as the search, to the home below when there is one, a fresh one otherwise.
    void itemPageScan_data() {
        QTest::addColumn<bool>("fromHome");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("opens");  // the SKU of the item opened; none: home searches
        QTest::newRow("another item") << true << partSku(9) << partSku(9);
        QTest::newRow("a variation, other case") << false << QStringLiteral("pnt-ext-blk") << QStringLiteral("PNT-EXT-BLK");
        QTest::newRow("no such item, home below") << true << QStringLiteral("NOPE-123") << QString();
        QTest::newRow("no such item, no home below") << false << QStringLiteral("NOPE-456") << QString();
    }
    void itemPageScan() {
        QFETCH(bool, fromHome);
        QFETCH(QString, code);
        QFETCH(QString, opens);
        test::guarded([&] {
            Router& router = app->container().notifier(routerProvider);
            const QString shown = Routes::item(ids.value(partSku(1)));
            if (fromHome) {
                app->go(QStringLiteral("/home"), QStringLiteral("homeGate"));
                router.push(shown);
                app->waitPage(QStringLiteral("itemDetailScreen"));
            } else {
                app->go(shown, QStringLiteral("itemDetailScreen"));
            }
            waitTrue([&] { return app->page()->findChild<QObject*>(QStringLiteral("itemDetailState"))->property("phase") == "ready"; },
                     QStringLiteral("the item shown"));
            const int depth = router.depth();
            scan(code);
            if (!opens.isEmpty()) {
                waitEq([&] { return router.location(); }, Routes::item(ids.value(opens)), QStringLiteral("the scanned item's page"));
                QCOMPARE(router.depth(), depth + 1);
            } else {
                app->waitPage(QStringLiteral("homeGate"));
                QCOMPARE(router.depth(), 1);
                waitEq([&] { return app->need(QStringLiteral("homeSearchField"))->property("text").toString(); }, code,
                       QStringLiteral("the code as the search"));
                waitEq([&] { return app->page()->findChild<QObject*>(QStringLiteral("homeScreenState"))->property("filtering").toBool(); },
                       true, QStringLiteral("the search applied"));
                QMetaObject::invokeMethod(app->page()->findChild<QObject*>(QStringLiteral("homeScreenState")), "clearSearch");
            }
            app->go(QStringLiteral("/home"), QStringLiteral("homeGate"));
        });
    }

    // Codes typed onto an earlier one in the search field still come as the new code.
    void homeScansInTheSearchFieldReplaceEachOther() {
        test::guarded([&] {
            app->go(QStringLiteral("/home"), QStringLiteral("homeGate"));
            QQuickItem* search = app->need(QStringLiteral("homeSearchField"));
            app->clickOn(search);
            // A person's keys, then a pause, then the scanner.
            relaxScanGaps();
            app->keys(QStringLiteral("zz"), personDelayMs);
            QTest::qWait(personDelayMs);
            scan(partSku(3));
            app->waitPage(QStringLiteral("itemDetailScreen"));
            waitEq([&] { return app->container().notifier(routerProvider).location(); }, Routes::item(ids.value(partSku(3))),
                   QStringLiteral("the page of the code scanned after “zz”"));
            app->go(QStringLiteral("/home"), QStringLiteral("homeGate"));
        });
    }

    // Both product services hang: "Skip" on the waiting overlay goes on to the new item at
    // once, with the code as its SKU.
    void productLookUpCanBeSkipped() {
        test::guarded([&] {
            app->go(QStringLiteral("/home"), QStringLiteral("homeGate"));
            const QString code = QStringLiteral("40063813");
            scan(code);
            app->clickOn(QStringLiteral("unknownBarcodeCreate"));
            waitTrue([&] { return held.size() >= 2; }, QStringLiteral("both product services asked at once"));
            app->clickOn(QStringLiteral("progressSkip"));
            app->waitPage(QStringLiteral("itemFormScreen"));
            waitEq([&] { return app->need(QStringLiteral("itemFormSku"))->property("text").toString(); }, code,
                   QStringLiteral("the new item's SKU"));
            QQuickItem* overlay = app->find(QStringLiteral("progressOverlay"));
            QVERIFY(!overlay || !overlay->isVisible());
            app->go(QStringLiteral("/home"), QStringLiteral("homeGate"));
        });
    }

    void shopStationTakesTwentyBackToBack() {
        test::guarded([&] {
            app->go(QStringLiteral("/shop-station"), QStringLiteral("shopStationScreen"));
            QQuickItem* code = app->need(QStringLiteral("shopCode"));
            waitTrue([&] { return code->hasActiveFocus(); }, QStringLiteral("the code field focused"));
            // Some scans while the cursor is in the Qty field: they are taken, not typed there.
            for (int i = 1; i <= 20; ++i) {
                if (i == 11)
                    app->need(QStringLiteral("shopQty"))->forceActiveFocus();
                scan(partSku(i));
            }
            waitEq([&] { return station()->property("lineCount").toInt(); }, 20, QStringLiteral("lines on the list"));
            waitEq([&] { return station()->property("busy").toBool(); }, false, QStringLiteral("the queue done"));
            QCOMPARE(station()->property("results").toList().size(), 20);
            QCOMPARE(app->need(QStringLiteral("shopQty"))->property("text").toString(), QStringLiteral("1"));
            QCOMPARE(app->textOf(QStringLiteral("shopMessage")), QStringLiteral("Added 1 \u00d7 Part 20"));
        });
    }

    // After removing a line with the mouse, the next scan lands without a click.
    void aScanAfterRemovingALine() {
        test::guarded([&] {
            app->go(QStringLiteral("/shop-station"), QStringLiteral("shopStationScreen"));
            const int before = station()->property("lineCount").toInt();
            QVERIFY(before > 0);
            const QString first = station()->property("previewLines").toList().first().toMap().value("itemId").toString();
            app->clickOn(app->need(QStringLiteral("shopLine_") + first)->findChild<QQuickItem*>(QStringLiteral("shopLineRemove")));
            waitEq([&] { return station()->property("lineCount").toInt(); }, before - 1, QStringLiteral("the line removed"));
            scan(QStringLiteral("PNT-EXT-BLK"));
            waitEq([&] { return app->textOf(QStringLiteral("shopMessage")); },
                   QStringLiteral("Added 1 \u00d7 Exterior Paint 1 L - Black"), QStringLiteral("the scan after the removal"));
            waitEq([&] { return station()->property("lineCount").toInt(); }, before, QStringLiteral("lines on the list"));
        });
    }
};

QTEST_MAIN(TstWindowScan)
#include "tst_window_scan.moc"
