// The shop station's state on the real server: codes and quantities as a table (exact SKUs
// in any case, wildcards and punctuation taken literally, leading zeros, a short SKU inside
// many others, a variation's own SKU, codes too long or holding control characters, an item
// deleted a moment ago), the stock check, the cursor handed back after every outcome, codes
// queued while a look-up runs (twenty back to back give twenty lines), and a parent offering
// its variations.

#include "cart_fixture.h"
#include "features/cart/shop_station_screen.h"

#include <QSignalSpy>

using namespace corvane;

class TstShopStation : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    test::CartFixture f;
    QHash<QString, QString> ids;  // SKU → item id of the extra items

    state::Container& c() { return f.c(); }

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    void init() {
        f.setUp(env);
        ids.clear();
        test::guarded([&] {
            const ItemsRepository items;
            QStringList skus{"007", "7", "A_B", "AXB", "50%", "500", "X,Y", "Q\"T", "P(1)", "A1", "GONE-1"};
            // Thirty SKUs that contain "A1", listed by name before it.
            for (int i = 0; i < 31; ++i)
                skus << QStringLiteral("ZA1-%1").arg(i, 2, 10, QLatin1Char('0'));
            for (const QString& sku : skus) {
                const QString name = sku == "A1" ? QStringLiteral("Anchor A1") : QStringLiteral("Zed ") + sku;
                const InventoryItem item = test::wait(items.createItem({.organizationId = f.fx->alpha, .name = name, .sku = sku}));
                test::wait(StockRepository().adjustQuantity(50, item.id()));
                ids.insert(sku, item.id());
            }
            test::wait(items.softDeleteItem(ids.value("GONE-1")));
            // A parent whose stock is in its variations.
            const InventoryItem paint = test::wait(items.createItem({.organizationId = f.fx->alpha, .name = QStringLiteral("Exterior Paint 1 L"), .sku = QStringLiteral("PNT-EXT")}));
            ids.insert("PNT-EXT", paint.id());
            for (const auto& [sku, name, qty] : {std::tuple{"PNT-EXT-BLK", "Exterior Paint 1 L - Black", 7},
                                                  std::tuple{"PNT-EXT-WHT", "Exterior Paint 1 L - White", 5}}) {
                const InventoryItem v = test::wait(items.createItem({.organizationId = f.fx->alpha, .name = QString::fromUtf8(name), .sku = QString::fromUtf8(sku), .parentItemId = paint.id()}));
                test::wait(StockRepository().adjustQuantity(qty, v.id()));
                ids.insert(QString::fromUtf8(sku), v.id());
            }
        });
    }
    void cleanup() { f.tearDown(); }

    void codes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("addedSku");  // the SKU now on the cart, or empty
        QTest::addColumn<int>("addedQty");
        QTest::newRow("exact, other case") << " fas-m6-30 " << "10" << "Added 10 \u00d7 Hex Bolt M6 x 30" << false << "FAS-M6-30" << 10;
        QTest::newRow("short of stock") << "TOOL-HAM" << "5" << "Only 4 on hand for Claw Hammer (need 5)." << true << "" << 0;
        QTest::newRow("unknown") << "nope" << "1" << "No item with SKU \u201cnope\u201d. Create it from inventory first." << true << "" << 0;
        QTest::newRow("leading zeros") << "007" << "1" << "Added 1 \u00d7 Zed 007" << false << "007" << 1;
        QTest::newRow("underscore is literal") << "a_b" << "2" << "Added 2 \u00d7 Zed A_B" << false << "A_B" << 2;
        QTest::newRow("percent is literal") << "50%" << "" << "Added 1 \u00d7 Zed 50%" << false << "50%" << 1;
        QTest::newRow("comma") << "x,y" << "0" << "Added 1 \u00d7 Zed X,Y" << false << "X,Y" << 1;
        QTest::newRow("quote") << "q\"t" << "3" << "Added 3 \u00d7 Zed Q\"T" << false << "Q\"T" << 3;
        QTest::newRow("parenthesis") << "p(1)" << "1234567890" << "Added 1 \u00d7 Zed P(1)" << false << "P(1)" << 1;
        QTest::newRow("wildcard alone") << "%" << "1" << "No item with SKU \u201c%\u201d. Create it from inventory first." << true << "" << 0;
        QTest::newRow("short SKU inside thirty others") << "a1" << "1" << "Added 1 \u00d7 Anchor A1" << false << "A1" << 1;
        QTest::newRow("a variation's own SKU") << "pnt-ext-blk" << "2" << "Added 2 \u00d7 Exterior Paint 1 L - Black" << false << "PNT-EXT-BLK" << 2;
        QTest::newRow("a variation short of stock") << "PNT-EXT-WHT" << "6" << "Only 5 on hand for Exterior Paint 1 L - White (need 6)." << true << "" << 0;
        QTest::newRow("ten thousand characters") << QString(10000, QLatin1Char('x')) << "1"
                                    << "That code is 10000 characters long; a SKU or barcode has at most 200. Scan it again."
                                    << true << "" << 0;
        QTest::newRow("control characters") << QStringLiteral("TOOL\u001dHAM") << "1"
                                    << "That code holds control characters (a misread, or a scanner sending extra keys). Scan it again or type it."
                                    << true << "" << 0;
        QTest::newRow("deleted a moment ago") << "gone-1" << "1"
                                    << "Zed GONE-1 (SKU \u201cgone-1\u201d) was deleted; it cannot be added." << true << "" << 0;
    }
    void codes() {
        QFETCH(QString, code);
        QFETCH(QString, qty);
        QFETCH(QString, message);
        QFETCH(bool, error);
        QFETCH(QString, addedSku);
        QFETCH(int, addedQty);
        ShopStationScreenState s(&c(), nullptr);
        s.setQuantityText(qty);
        QSignalSpy done(&s, &ShopStationScreenState::codeDone);
        s.submit(code);
        QTRY_VERIFY_WITH_TIMEOUT(!s.busy() && done.count() >= 1, 15000);
        QTest::qWait(100);
        QCOMPARE(done.count(), 1);  // the cursor went back once
        QCOMPARE(done.first().first().toString(), code.trimmed());
        QCOMPARE(s.message(), message);
        QCOMPARE(s.results().size(), 1);
        QCOMPARE(s.results().first().toMap().value("error").toBool(), error);
        QCOMPARE(s.messageIsError(), error);
        QCOMPARE(s.quantityText(), qty);  // kept for the next scan
        QTRY_VERIFY_WITH_TIMEOUT(!c().read(cartProvider).loading, 5000);
        const CartState& cart = c().read(cartProvider);
        if (addedSku.isEmpty()) {
            QCOMPARE(cart.lineCount(), 0);
        } else {
            QCOMPARE(cart.lineCount(), 1);
            QCOMPARE(cart.lines.first().itemSku(), addedSku);
            QCOMPARE(cart.lines.first().quantity(), addedQty);
            QCOMPARE(s.lineCount(), 1);
        }
    }

    // Twenty codes back to back, each submitted while the look-ups before it still run:
    // every one is taken, in order, with its own result.
    void twentyCodesBackToBack() {
        QStringList codes;
        for (int i = 0; i < 20; ++i)
            codes << QStringLiteral("ZA1-%1").arg(i, 2, 10, QLatin1Char('0'));
        ShopStationScreenState s(&c(), nullptr);
        QSignalSpy done(&s, &ShopStationScreenState::codeDone);
        for (const QString& code : codes)
            s.submit(code);
        QVERIFY(s.busy());
        QVERIFY(s.waitingCount() >= 18);
        QTRY_VERIFY_WITH_TIMEOUT(!s.busy(), 60000);
        QCOMPARE(done.count(), 20);
        QStringList order;
        for (const QList<QVariant>& call : std::as_const(done))
            order << call.first().toString();
        QCOMPARE(order, codes);
        QCOMPARE(s.results().size(), 20);
        for (const QVariant& r : s.results())
            QVERIFY2(!r.toMap().value("error").toBool(), qPrintable(r.toMap().value("text").toString()));
        QTRY_VERIFY_WITH_TIMEOUT(!c().read(cartProvider).loading, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(c().read(cartProvider).lineCount(), 20, 10000);
    }

    // A parent scanned by its own SKU holds no stock: its variations are offered, and the
    // one picked is added.
    void parentOffersItsVariations() {
        ShopStationScreenState s(&c(), nullptr);
        s.setQuantityText("3");
        test::wait(s.handleCode("PNT-EXT"));
        QCOMPARE(s.message(), QStringLiteral("Exterior Paint 1 L has 2 variations (12 on hand in all): pick one below, or scan its own SKU."));
        const QVariantList rows = s.variationChoice().value("rows").toList();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).toMap().value("title").toString(), QStringLiteral("Exterior Paint 1 L - Black"));
        QCOMPARE(rows.at(0).toMap().value("subtitle").toString(), QStringLiteral("SKU PNT-EXT-BLK \u00b7 7 on hand"));
        QCOMPARE(c().read(cartProvider).lineCount(), 0);
        s.pickVariation(ids.value("PNT-EXT-WHT"));
        s.pickVariation(ids.value("PNT-EXT-WHT"));  // a double click adds once
        QTRY_VERIFY_WITH_TIMEOUT(!s.busy() && s.message().startsWith("Added"), 15000);
        QCOMPARE(s.message(), QStringLiteral("Added 3 \u00d7 Exterior Paint 1 L - White"));
        QVERIFY(s.variationChoice().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!c().read(cartProvider).loading, 5000);
        QCOMPARE(c().read(cartProvider).lineCount(), 1);
        QCOMPARE(c().read(cartProvider).lines.first().itemSku(), QStringLiteral("PNT-EXT-WHT"));
        QCOMPARE(c().read(cartProvider).lines.first().quantity(), 3);
    }

    // The preview shows 12 lines and counts the rest.
    void previewShowsTwelve() {
        for (int i = 0; i < 15; ++i)
            test::wait(f.cart().addItem(ids.value(QStringLiteral("ZA1-%1").arg(i, 2, 10, QLatin1Char('0'))), 1));
        ShopStationScreenState s(&c(), nullptr);
        QCOMPARE(s.lineCount(), 15);
        QCOMPARE(s.previewLines().size(), 12);
        QCOMPARE(s.moreText(), QStringLiteral("\u2026and 3 more on Transfer list"));
    }
};

QTEST_MAIN(TstShopStation)
#include "tst_shop_station.moc"
