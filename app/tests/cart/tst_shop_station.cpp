// The shop station's state on the real server: codes and quantities as a table (exact SKUs
// in any case, wildcards and punctuation taken literally, leading zeros, a short SKU inside
// many others, a huge paste), the stock check, the cursor handed back after every outcome,
// and a code entered while a look-up runs.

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
            QStringList skus{"007", "7", "A_B", "AXB", "50%", "500", "X,Y", "Q\"T", "P(1)", "A1"};
            // Thirty SKUs that contain "A1", listed by name before it.
            for (int i = 0; i < 31; ++i)
                skus << QStringLiteral("ZA1-%1").arg(i, 2, 10, QLatin1Char('0'));
            for (const QString& sku : skus) {
                const QString name = sku == "A1" ? QStringLiteral("Anchor A1") : QStringLiteral("Zed ") + sku;
                const InventoryItem item = test::wait(items.createItem({.organizationId = f.fx->alpha, .name = name, .sku = sku}));
                test::wait(StockRepository().adjustQuantity(50, item.id()));
                ids.insert(sku, item.id());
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
        QTest::newRow("huge paste") << QString(5000, QLatin1Char('x')) << "1"
                                    << QStringLiteral("No item with SKU \u201c%1\u201d. Create it from inventory first.").arg(QString(5000, 'x'))
                                    << true << "" << 0;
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
        s.submit(code);  // entered again while the first look-up runs: ignored
        QTRY_VERIFY_WITH_TIMEOUT(!s.busy() && done.count() >= 1, 15000);
        QTest::qWait(100);
        QCOMPARE(done.count(), 1);  // the cursor went back once
        QCOMPARE(s.message(), message);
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

    // The preview shows 12 lines and counts the rest.
    void previewShowsTwelve() {
        int n = 0;
        for (const QString& id : std::as_const(ids)) {
            if (n++ == 15)
                break;
            test::wait(f.cart().addItem(id, 1));
        }
        ShopStationScreenState s(&c(), nullptr);
        QCOMPARE(s.lineCount(), 15);
        QCOMPARE(s.previewLines().size(), 12);
        QCOMPARE(s.moreText(), QStringLiteral("\u2026and 3 more on Transfer list"));
    }
};

QTEST_MAIN(TstShopStation)
#include "tst_shop_station.moc"
