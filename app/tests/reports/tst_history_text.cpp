// The notes the system writes read as labels, on the inventory history's rows, on the item
// page's history and in the history CSV (which keeps the stored note beside the label); a
// typed note stays as it was typed.

#include "data/reports/history_csv.h"
#include "data/reports/inventory_csv.h"
#include "data/stock/stock_notes.h"
#include "features/items/item_detail_screen.h"
#include "features/reports/org_history_screen.h"

#include <QTest>
#include <QTimeZone>

using namespace corvane;

// Works on hand-made events without a server or a screen, and sends each note through three
// outputs: the inventory history's row, the item page's line and the CSV.
class TstHistoryText : public QObject {
    Q_OBJECT

    static QuantityEvent event(const QString& note) {
        // The figures agree with each other (5 − 2 = 3). A null string becomes a missing note,
        // while an empty one is passed on as text. The name "@Bolt" is there for the CSV guard.
        return QuantityEvent::fromMap({{"id", "e-1"},
                                       {"organization_id", "o-1"},
                                       {"item_id", "i-1"},
                                       {"user_id", "u-1"},
                                       {"delta", -2},
                                       {"quantity_before", 5},
                                       {"quantity_after", 3},
                                       {"note", note.isNull() ? QVariant() : QVariant(note)},
                                       {"created_at", "2027-01-02T10:00:00Z"},
                                       {"item_name", "@Bolt"},
                                       {"item_sku", "B-1"},
                                       {"user_display_name", "Ada"}});
    }

private slots:
    void labels_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("label");
        QTest::newRow("opening") << "opening_balance" << "Opening balance";
        QTest::newRow("import opening") << "csv_import_opening" << "Opening balance (CSV import)";
        QTest::newRow("import") << "csv_import" << "CSV import";
        QTest::newRow("count") << "count" << "Stock count";
        QTest::newRow("undo") << "undo" << "Undo";
        QTest::newRow("typed") << "Shelf 4 <b>&amp;</b>" << "Shelf 4 <b>&amp;</b>";
        // Codes are matched with their exact case: "count" becomes "Stock count", but "Count" is
        // somebody's own word and stays.
        QTest::newRow("a code with other case is typed") << "Count" << "Count";
        QTest::newRow("transfer") << "Transfer to Yard" << "Transfer to Yard";
        QTest::newRow("no note") << "" << "";
    }
    void labels() {
        QFETCH(QString, note);
        QFETCH(QString, label);
        QCOMPARE(stockNoteLabel(note), label);
        const QString subtitle = historyRow(event(note)).value("subtitle").toString();
        // Without a label the line must end at the SKU, so the separator has to go along with the
        // missing note.
        if (label.isEmpty())
            QVERIFY2(subtitle.endsWith(QStringLiteral(" · SKU B-1")), qPrintable(subtitle));
        else
            QVERIFY2(subtitle.endsWith(QStringLiteral(" · SKU B-1 · ") + label), qPrintable(subtitle));
        // The item page's history reads the same.
        const QString itemLine = historySubtitle(event(note));
        QVERIFY2(label.isEmpty() ? !itemLine.contains(QStringLiteral(" · ")) : itemLine.endsWith(QStringLiteral(" · ") + label),
                 qPrintable(itemLine));
        // The zone is given as UTC, so 10:00Z is written as "10:00:00" on any machine.
        const QList<QStringList> rows = parseCsv(historyCsv({event(note)}, QTimeZone::utc()));
        QCOMPARE(rows.size(), 2);
        // The item name gets an apostrophe because it begins with "@". The last two cells are the
        // label and the note as stored, which are equal for a typed note.
        QCOMPARE(rows.at(1), (QStringList{"2027-01-02 10:00:00", "'@Bolt", "B-1", "Ada", "-2", "5", "3", label, note}));
    }
};

QTEST_MAIN(TstHistoryText)
#include "tst_history_text.moc"
