// Cart rules that need no server: the quantity fields, the shop station's refusals (no
// inventory, no transfer permission: nothing is asked of the backend), the moved lines read
// from a commit's answer, and the one insert of job materials.

#include "features/cart/cart_screen.h"
#include "features/cart/shop_station_screen.h"
#include "data/cart/transfer_materials.h"
#include "core/preferences.h"
#include "data/orgs/org_provider.h"
#include "screen_fixture.h"
#include "wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace corvane;

// Calls the parsing and request-building functions directly, and runs the station's state on a
// fixture whose transport records requests. An empty record is therefore the proof that nothing
// was asked.
class TstCartRules : public QObject {
    Q_OBJECT

private slots:
    // The two readings differ on purpose: text that is no usable number counts as 0 in the cart
    // but as 1 at the station, where a scan without a quantity means one piece.
    void quantities_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cart");     // the cart line's reading
        QTest::addColumn<int>("station");  // the shop station's Qty
        QTest::newRow("digits") << "12" << 12 << 12;
        // Outer spaces are dropped and leading zeros do not count, so " 007 " is read as 7 by
        // both.
        QTest::newRow("padded") << " 007 " << 7 << 7;
        QTest::newRow("empty") << "" << 0 << 1;
        QTest::newRow("zero") << "0" << 0 << 1;
        QTest::newRow("sign") << "+3" << 0 << 1;
        QTest::newRow("decimal") << "2.5" << 0 << 1;
        // The longest input accepted. Any nine digits fit a 32-bit int, whose largest value is
        // 2147483647, while ten digits may not.
        QTest::newRow("nine digits") << "999999999" << 999999999 << 999999999;
        // The cart's reading gives -1 here and not 0, so a number that is too long can be told
        // apart from an empty field or a zero.
        QTest::newRow("ten digits") << "1000000000" << -1 << 1;
        // These are digits to Unicode, yet neither reading takes them; only 0 to 9 count.
        QTest::newRow("arabic-indic digits") << "\u0661\u0662" << 0 << 1;
    }
    void quantities() {
        QFETCH(QString, text);
        QFETCH(int, cart);
        QFETCH(int, station);
        QCOMPARE(parseCartQuantity(text), cart);
        QCOMPARE(shopStationQuantity(text), station);
    }

    void stationRefusesWithoutAsking_data() {
        QTest::addColumn<QString>("role");  // empty: no inventory
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<QString>("message");
        QTest::newRow("no inventory") << "" << false << "Select an inventory first.";
        QTest::newRow("staff without transfer") << "staff" << false << "You do not have permission to transfer stock.";
    }
    void stationRefusesWithoutAsking() {
        QFETCH(QString, role);
        QFETCH(bool, transfer);
        QFETCH(QString, message);
        test::ScreenFixture f;
        // Selects o-1 before the screen state exists. In the first row no membership matches it,
        // which leaves the station without an inventory.
        preferences().setString(QStringLiteral("selected_organization_id"), QStringLiteral("o-1"));
        QList<Membership> list;
        if (!role.isEmpty())
            list << Membership::fromMap({{"id", "m-1"}, {"organization_id", "o-1"}, {"user_id", "u-1"}, {"role", role},
                                         {"permissions", QVariantMap{{"transfer", transfer}}},
                                         {"organizations", QVariantMap{{"name", "Shop"}}}});
        // Put in place before the state is built, so the role and permission it sees come from
        // this row. The lambda holds its own copy of the list.
        f.container().overrideProvider(membershipsProvider.overriddenWith(
            [list](state::Ref) -> QCoro::Task<QList<Membership>> { co_return list; }));
        ShopStationScreenState s(&f.container(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(f.container().read(membershipsProvider).hasValue(), 5000);
        // Requests made while the screen starts up get time to go out and are then cleared, so the
        // zero below speaks of handleCode alone.
        QTest::qWait(50);
        f.transport->requests.clear();
        test::wait(s.handleCode(QStringLiteral("FAS-M6-30")));
        QCOMPARE(s.message(), message);
        QVERIFY(s.messageIsError());
        // A refusal must also leave the station ready for the next scan.
        QVERIFY(!s.busy());
        QCOMPARE(f.transport->requests.size(), 0);
    }

    // Two of the four entries survive: the one without an item_id and the bare number 5 are
    // skipped. A null name becomes "Item" and a missing SKU stays without a value. The result
    // follows the entries themselves, not the line_count of 3.
    void movedLinesFromTheAnswer() {
        const QJsonObject answer{{"line_count", 3},
                                 {"lines", QJsonArray{QJsonObject{{"item_id", "i-1"}, {"name", "Rope"}, {"sku", "RP"}, {"quantity", 4}},
                                                      QJsonObject{{"item_id", "i-2"}, {"name", QJsonValue::Null}, {"quantity", 1}},
                                                      QJsonObject{{"name", "no id"}, {"quantity", 2}}, QJsonValue(5)}}};
        const QList<TransferMaterial> lines = movedLines(answer);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].itemName, QStringLiteral("Rope"));
        QCOMPARE(lines[0].itemSku.value_or(QString()), QStringLiteral("RP"));
        QCOMPARE(lines[0].quantity, 4);
        QCOMPARE(lines[1].itemName, QStringLiteral("Item"));
        QVERIFY(!lines[1].itemSku);
    }

    // One request for all rows, each with the same keys (a bulk insert takes its columns from
    // them); lines without a positive quantity are left out; none at all sends nothing.
    void materialsGoInOneInsert() {
        test::ScreenFixture f;
        QList<TransferMaterial> lines;
        // Rope (4) and Glue (2) become rows; Tape, with quantity 0, does not. Glue has no SKU,
        // which puts the equal-keys rule to the test.
        lines << TransferMaterial{"i-1", "Rope", QStringLiteral("RP"), 4} << TransferMaterial{"i-2", "Tape", std::nullopt, 0}
              << TransferMaterial{"i-3", "Glue", std::nullopt, 2};
        test::wait(addTransferMaterials(QStringLiteral("Van"), QStringLiteral("j-1"), lines, QStringLiteral("o-1")));
        QCOMPARE(f.transport->requests.size(), 1);
        const supa::Request& r = f.transport->requests.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QVERIFY(r.path().endsWith("/job_material_lines"));
        const QJsonArray rows = QJsonDocument::fromJson(r.body).array();
        QCOMPARE(rows.size(), 2);
        // QJsonObject returns its keys sorted, so this compares which keys are there and not the
        // order they were written in.
        QCOMPARE(rows[0].toObject().keys(), rows[1].toObject().keys());
        QCOMPARE(rows[0].toObject().value("note").toString(), QStringLiteral("Stock transfer \u2192 Van"));
        QCOMPARE(rows[0].toObject().value("source").toString(), QStringLiteral("inventory"));
        QCOMPARE(rows[0].toObject().value("item_sku").toString(), QStringLiteral("RP"));
        // A missing key would give an undefined value, for which isNull is false, so this demands
        // an explicit null in the row.
        QVERIFY(rows[1].toObject().value("item_sku").isNull());
        // The second row is Glue, so the rows keep the order of the lines that remain.
        QCOMPARE(rows[1].toObject().value("quantity").toInt(), 2);

        f.transport->requests.clear();
        QList<TransferMaterial> none;
        // The list is not empty, but its one line has quantity 0, so no row is left and no request
        // may go out.
        none << TransferMaterial{"i-2", "Tape", std::nullopt, 0};
        test::wait(addTransferMaterials(QStringLiteral("Van"), QStringLiteral("j-1"), none, QStringLiteral("o-1")));
        QCOMPARE(f.transport->requests.size(), 0);
    }
};

QTEST_MAIN(TstCartRules)
#include "tst_cart_rules.moc"
