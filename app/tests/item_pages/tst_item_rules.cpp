// The rules behind the item page and the item inputs: typed money, whole numbers and tags,
// the parent's figure, history rows, rights and the delete hint.

#include "features/items/item_detail_screen.h"
#include "features/items/item_inputs.h"
#include "data/items/items_repository.h"
#include "features/items/sku_labels.h"

#include <QTest>

using namespace corvane;

namespace {

// The ids and the name are fillers; the rules below depend on the two figures and the variation
// count. withVariationCount marks the item as a parent when the count is above 0.
InventoryItem item(int quantity, int minQuantity, int variations = 0) {
    InventoryItem i = InventoryItem::fromMap({{"id", "i"}, {"organization_id", "o"}, {"name", "n"},
                                              {"quantity", quantity}, {"min_quantity", minQuantity}});
    return withVariationCount(i, variations);
}

}  // namespace

// Qt Test runs each slot here as a test, and a slot ending in _data fills the table for the slot
// of the same name, which then runs once per row. QFETCH finds a column by its name and type, so
// both slots of a pair must change together.
class TstItemRules : public QObject {
    Q_OBJECT
private slots:
    void money_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("cents");  // invalid: none; a string: the error
        QTest::newRow("empty") << "  " << QVariant();
        QTest::newRow("letters") << "abc" << QVariant(QStringLiteral("error"));
        QTest::newRow("dollar sign") << "$5" << QVariant(qint64(500));
        QTest::newRow("negative dollar") << "-$5.10" << QVariant(qint64(-510));
        QTest::newRow("thousands commas") << "1,000.50" << QVariant(qint64(100050));
        // A comma counts only as a thousands separator with three digits after it. "4,50" is
        // therefore refused instead of being read as 450 dollars.
        QTest::newRow("decimal comma") << "4,50" << QVariant(QStringLiteral("error"));
        QTest::newRow("misgrouped commas") << "10,00,000" << QVariant(QStringLiteral("error"));
        QTest::newRow("whole") << "12" << QVariant(qint64(1200));
        QTest::newRow("half cents round up") << "12.345" << QVariant(qint64(1235));
        QTest::newRow("below half") << "12.344" << QVariant(qint64(1234));
        QTest::newRow("one decimal") << " 12.5 " << QVariant(qint64(1250));
        QTest::newRow("leading point") << ".5" << QVariant(qint64(50));
        // Halves go away from zero: -0.005 is -0.5 cents and becomes -1, just as 1234.5 above
        // becomes 1235.
        QTest::newRow("negative away from zero") << "-0.005" << QVariant(qint64(-1));
        QTest::newRow("exponent") << "1e3" << QVariant(qint64(100000));
        // Rounding must happen once, on the full fraction: 10.49999999 cents gives 10. Rounding to
        // 0.105 first would give 11.
        QTest::newRow("long fraction") << "0.1049999999" << QVariant(qint64(10));
        QTest::newRow("infinity") << "Infinity" << QVariant(QStringLiteral("error"));
        QTest::newRow("nan") << "NaN" << QVariant(QStringLiteral("error"));
        QTest::newRow("huge exponent") << "1e300" << QVariant(QStringLiteral("error"));
        QTest::newRow("beyond 64-bit cents") << "99999999999999999999" << QVariant(QStringLiteral("error"));
        // This is the top of the qint64 range in cents. A double cannot hold all 19 digits, so the
        // conversion has to be exact.
        QTest::newRow("largest") << "92233720368547758.07" << QVariant(qint64(9223372036854775807LL));
    }
    void money() {
        QFETCH(QString, text);
        QFETCH(QVariant, cents);
        // The error rows must be taken out first, because a QVariant holding a string is valid too
        // and would pass for an amount below.
        if (cents.typeId() == QMetaType::QString) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, parseMoneyCents(text));
            return;
        }
        const std::optional<qint64> parsed = parseMoneyCents(text);
        QCOMPARE(parsed.has_value(), cents.isValid());
        if (parsed)
            QCOMPARE(*parsed, cents.toLongLong());
    }

    void wholeNumbersAndTags() {
        QCOMPARE(parseWholeNumber(QStringLiteral("5")), 5);
        QCOMPARE(parseWholeNumber(QStringLiteral("")), 0);
        QCOMPARE(parseWholeNumber(QStringLiteral("x"), 3), 3);
        // Never a silent 0 or a wrapped figure for an overlong digits text.
        QCOMPARE(parseWholeNumber(QStringLiteral("999999999")), 999999999);
        // Eleven digits exceed a 32-bit int, so the caller's fallback comes back. Passing -1 tells
        // it apart from the default of 0.
        QCOMPARE(parseWholeNumber(QStringLiteral("99999999999"), -1), -1);
        // The text splits into four pieces; blank ones are dropped and the others trimmed, which
        // leaves a and b.
        QCOMPARE(parseTags(QStringLiteral(", a ,, b")), (QStringList{"a", "b"}));
    }

    // A parent holding 0 itself shows what its variations hold, low when any is.
    void parentFigure() {
        // The sum is 12 + 7 = 19. The second variation sits exactly at its minimum, and that
        // already counts as low.
        const QList<InventoryItem> variations{item(12, 2), item(7, 7)};
        const StockFigure parent = stockFigure(item(0, 0, 2), variations);
        QCOMPARE(parent.quantity, qint64(19));
        QVERIFY(parent.low);
        const StockFigure plain = stockFigure(item(0, 0), {});
        QCOMPARE(plain.quantity, qint64(0));
        QVERIFY(plain.low);  // minimum 0, quantity 0
        QVERIFY(!stockFigure(item(3, 0), {}).low);
    }

    void historyRows() {
        // The quantity before is derived from the other two figures, so an event cannot contradict
        // itself: 255 after +5 means 250 before.
        const auto event = [](int delta, int after, const QString& note) {
            return QuantityEvent::fromMap({{"id", "e"}, {"organization_id", "o"}, {"item_id", "i"},
                                           {"user_id", "u"}, {"quantity_before", after - delta},
                                           {"delta", delta}, {"quantity_after", after}, {"note", note},
                                           {"created_at", "2026-01-05T15:07:00Z"}});
        };
        QCOMPARE(historyTitle(event(5, 255, {})), QStringLiteral("+5  \u2192  255"));
        QCOMPARE(historyTitle(event(0, 9, {})), QStringLiteral("0  \u2192  9"));
        QCOMPARE(historyTitle(event(-5, 250, {})), QStringLiteral("-5  \u2192  250"));
        // The event's time is in UTC while the subtitle shows local time, so the zone must be set
        // before the call for 15:07Z to read 3:07 PM. The setting stays for the rest of the
        // process.
        qputenv("TZ", "UTC");
        const QString subtitle = historySubtitle(event(1, 1, QStringLiteral("Used on a job")));
        QCOMPARE(subtitle, QStringLiteral("Jan 5, 2026 3:07 PM \u00B7 Used on a job"));
    }

    void rights_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QVariantMap>("permissions");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<int>("variations");
        QTest::addColumn<QString>("expected");  // the flags that hold, in order
        QTest::newRow("admin") << "admin" << QVariantMap{} << 3 << 0
                               << "images adjust transferHere manage transfer history";
        // Having variations takes away adjust and transferHere although the quantity is still 3.
        // The other flags do not depend on it.
        QTest::newRow("admin, parent") << "admin" << QVariantMap{} << 3 << 2 << "images manage transfer history";
        // With nothing in stock only transferHere goes; the general transfer flag stays.
        QTest::newRow("admin, none in stock") << "admin" << QVariantMap{} << 0 << 0
                                              << "images adjust manage transfer history";
        // Adjusting and history are switched off explicitly, so the row does not rest on what a
        // missing key means for them.
        QTest::newRow("staff with images only")
            << "staff" << QVariantMap{{"manage_images", true}, {"adjust_quantity", false}, {"view_history", false}}
            << 3 << 0 << "images";
        // manage_items brings the images right with it, but not transfer.
        QTest::newRow("staff who manage items")
            << "staff" << QVariantMap{{"manage_items", true}, {"adjust_quantity", false}, {"view_history", false}} << 3
            << 0 << "images manage";
    }
    void rights() {
        QFETCH(QString, role);
        QFETCH(QVariantMap, permissions);
        QFETCH(int, quantity);
        QFETCH(int, variations);
        QFETCH(QString, expected);
        const Membership m = Membership::fromMap(
            {{"id", "m"}, {"organization_id", "o"}, {"user_id", "u"}, {"role", role}, {"permissions", permissions}});
        const ItemDetailFlags f = itemDetailFlags(m, item(quantity, 0, variations));
        QStringList held;
        // This order must match the order of the words in the expected column. The first element
        // names std::pair so that the type of the list can be deduced; the plain braces after it
        // convert to that type.
        for (const auto& [on, name] : {std::pair{f.manageImages, "images"}, {f.adjustHere, "adjust"},
                                       {f.transferHere, "transferHere"}, {f.manageItems, "manage"},
                                       {f.transfer, "transfer"}, {f.viewHistory, "history"}})
            if (on)
                held << QString::fromLatin1(name);
        // Comparing the whole joined text makes a flag too many fail as well as a missing one.
        QCOMPARE(held.join(QLatin1Char(' ')), expected);
        // Without a membership these rights are all off, whatever the item holds.
        const ItemDetailFlags none = itemDetailFlags(std::nullopt, item(quantity, 0));
        QVERIFY(!none.manageImages && !none.adjustHere && !none.manageItems && !none.viewHistory);
    }

    void deleteHint_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("hint");
        // Either sign is enough for the hint: this wording without the code, or the code PGRST202
        // with other wording.
        QTest::newRow("missing function") << "Could not find the function public.soft_delete_item" << true;
        QTest::newRow("PGRST202") << "PGRST202: no such procedure" << true;
        QTest::newRow("refused") << "permission denied" << false;
    }
    void deleteHint() {
        QFETCH(QString, error);
        QFETCH(bool, hint);
        const QString text = deleteFailureText(error);
        QVERIFY(text.startsWith(QStringLiteral("Delete failed: ") + error));
        QCOMPARE(text.contains(QStringLiteral("\n\nRun migration 20260730000011_soft_delete_item_rpc.sql in Supabase SQL Editor.")),
                 hint);
    }

    void generatedSkus() {
        // The second argument is added to 1000, so 0 to 8999 covers exactly the four-digit endings
        // 1000 to 9999.
        QCOMPARE(skuCandidate(QDate(2026, 3, 7), 0), QStringLiteral("CV-260307-1000"));
        QCOMPARE(skuCandidate(QDate(2026, 3, 7), 8999), QStringLiteral("CV-260307-9999"));
        // The fallback writes its number in base 36 with capital letters, where 35 is the single
        // digit Z.
        QCOMPARE(fallbackSku(35), QStringLiteral("CV-Z"));
        QCOMPARE(fallbackSku(1767225600000LL), QStringLiteral("CV-") + QString::number(1767225600000LL, 36).toUpper());
    }
};

// Q_OBJECT stands in a .cpp file here, so the moc output has to be included after the class or the
// test does not link.
QTEST_MAIN(TstItemRules)
#include "tst_item_rules.moc"
