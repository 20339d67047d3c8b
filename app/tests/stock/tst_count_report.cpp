// The variance report as built from a review and from an apply's answer: which rows it
// states, with which figures, and its CSV cells (text that a spreadsheet would run stays
// text); the typed quantities and codes a count takes.

#include "data/stock/stock_count.h"
#include "pdf_text.h"
#include "core/pdf/pdf_document.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace corvane;

namespace {

// The figures share one shape for counted and uncounted lines. An absent count leaves the
// "counted" key out altogether, while an absent cost is still sent as an explicit null. The SKU is
// the id in upper case, so "ham" shows up as HAM in the expected CSV.
QJsonObject row(const char* id, const char* name, int expected, std::optional<int> counted, std::optional<int> cost,
                const char* parent = nullptr) {
    QJsonObject o{{"item_id", id}, {"name", name}, {"sku", QString::fromLatin1(id).toUpper()}, {"expected", expected},
                  {"quantity_at_count", expected}};
    if (counted)
        o.insert("counted", *counted);
    o.insert("cost_cents", cost ? QJsonValue(*cost) : QJsonValue(QJsonValue::Null));
    if (parent)
        o.insert("parent_name", parent);
    return o;
}

// Bins: hammer 5 counted 7 at $10, "+1 tape" 3 counted 3, gloves L (a variation) 4 counted 1
// at $2; not counted: "@rope" 6 at $1.50, nails 0.
StockCountReview review() {
    QJsonObject json;
    json.insert("count", QJsonObject{{"id", "c1"}, {"folder_id", "f1"}, {"folder_name", "Bins"}, {"status", "open"}});
    // Tape has no cost, so its unit cost and value cells stay empty and it adds nothing to the
    // total.
    json.insert("lines", QJsonArray{row("ham", "Hammer", 5, 7, 1000), row("tape", "+1 tape", 3, 3, std::nullopt),
                                    row("glv", "L", 4, 1, 200, "Work Gloves")});
    json.insert("uncounted", QJsonArray{row("rope", "@rope", 6, std::nullopt, 150), row("nail", "Nails", 0, std::nullopt, 2)});
    return StockCountReview::fromJson(json);
}

// What the apply answered: the corrections it wrote, with the stock it found.
StockCountApplied applied(bool zero) {
    // Hammer is found at 6 here but 5 in the review, so a report that kept the review's figure
    // would state a difference of 2 instead of 1. Tape matched its count and gets no correction.
    QJsonArray lines{row("ham", "Hammer", 6, 7, 1000), row("glv", "L", 4, 1, 200, "Work Gloves")};
    // Only rope joins the corrections when uncounted items are zeroed: nails already stand at 0,
    // so there is nothing to correct.
    if (zero)
        lines.append(row("rope", "@rope", 6, 0, 150));
    return StockCountApplied::fromJson(QJsonObject{{"corrections", lines.size()},
                                                   {"uncounted", zero ? "zero" : "leave"},
                                                   {"lines", lines},
                                                   {"applied_at", "2027-01-02T12:00:00.000Z"}});
}

}  // namespace

// Qt Test runs each slot once per row of the matching _data slot, so a new case needs only a new
// row whose values follow the column order.
class TstCountReport : public QObject {
    Q_OBJECT

private slots:
    void report_data() {
        QTest::addColumn<bool>("zero");
        QTest::addColumn<bool>("afterApply");
        QTest::addColumn<int>("differences");
        QTest::addColumn<qint64>("valueCents");
        QTest::addColumn<QStringList>("csvLines");
        const QString head = "item,sku,expected,counted,difference,unit_cost,difference_value,note";
        // Total: hammer 2 x 1000 less gloves 3 x 200 gives 1400 cents. Uncounted rows keep their
        // expected stock and unit cost, but add no difference and no value.
        QTest::newRow("review, uncounted left") << false << false << 2 << qint64(2000 - 600)
            << QStringList{head, "Hammer,HAM,5,7,2,10.00,20.00,", "'+1 tape,TAPE,3,3,0,,,",
                           "Work Gloves / L,GLV,4,1,-3,2.00,-6.00,", "'@rope,ROPE,6,,,1.50,,\"not counted, left as is\"",
                           "Nails,NAIL,0,,,0.02,,\"not counted, left as is\""};
        // Rope going from 6 to 0 at 150 cents takes off 900, leaving 500. Nails go from 0 to 0, so
        // they are listed but are not a third-party difference: the three are hammer, gloves and
        // rope.
        QTest::newRow("review, uncounted zeroed") << true << false << 3 << qint64(2000 - 600 - 900)
            << QStringList{head, "Hammer,HAM,5,7,2,10.00,20.00,", "'+1 tape,TAPE,3,3,0,,,",
                           "Work Gloves / L,GLV,4,1,-3,2.00,-6.00,", "'@rope,ROPE,6,0,-6,1.50,-9.00,\"not counted, set to 0\"",
                           "Nails,NAIL,0,0,0,0.02,0.00,\"not counted, set to 0\""};
        // Someone added one hammer before the apply: the report states the stock the apply found.
        QTest::newRow("applied, uncounted left") << false << true << 2 << qint64(1000 - 600)
            << QStringList{head, "Hammer,HAM,6,7,1,10.00,10.00,", "'+1 tape,TAPE,3,3,0,,,",
                           "Work Gloves / L,GLV,4,1,-3,2.00,-6.00,", "'@rope,ROPE,6,,,1.50,,\"not counted, left as is\"",
                           "Nails,NAIL,0,,,0.02,,\"not counted, left as is\""};
        // Nails have no row here, unlike in the zeroed review. Tape keeps its row although the
        // apply wrote no correction for it.
        QTest::newRow("applied, uncounted zeroed") << true << true << 3 << qint64(1000 - 600 - 900)
            << QStringList{head, "Hammer,HAM,6,7,1,10.00,10.00,", "'+1 tape,TAPE,3,3,0,,,",
                           "Work Gloves / L,GLV,4,1,-3,2.00,-6.00,", "'@rope,ROPE,6,0,-6,1.50,-9.00,\"not counted, set to 0\""};
    }
    void report() {
        QFETCH(bool, zero);
        QFETCH(bool, afterApply);
        QFETCH(int, differences);
        QFETCH(qint64, valueCents);
        QFETCH(QStringList, csvLines);
        // The applied report takes the review as well, since the apply's answer holds corrections
        // only and rows such as tape come from nowhere else.
        VarianceReport r = afterApply ? VarianceReport::fromApplied(review(), applied(zero))
                                      : VarianceReport::fromReview(review(), zero);
        // Neither factory call is given the inventory name, and the file stem checked below starts
        // with it.
        r.inventoryName = QStringLiteral("Main Workshop");
        QCOMPARE(r.differenceCount(), differences);
        QCOMPARE(r.totalValueCents(), valueCents);
        // One comparison of the whole text pins the row order, the quoting and the newline after
        // the last row.
        QCOMPARE(r.csv(), csvLines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        QCOMPARE(r.fileStem(), QStringLiteral("Main_Workshop_Bins_count"));
        const QString text = test::squeezed(test::pagesOf(r.document(QDateTime::currentDateTime()).toPdf()).join(" "));
        QVERIFY2(text.contains(QStringLiteral("Stock count variance \u00b7 Bins")), qPrintable(text));
        // The date comes from applied_at, not from the current time passed to document().
        QVERIFY2(text.contains(afterApply ? QStringLiteral("Applied Jan 2, 2027") : QStringLiteral("Not applied yet")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Work Gloves / L GLV 4 1 -3 -$6.00")), qPrintable(text));
    }

    void quantities_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");  // -1: refused
        QTest::addColumn<QString>("error");
        QTest::newRow("plain") << "12" << qint64(12) << "";
        QTest::newRow("spaces") << " 0 " << qint64(0) << "";
        QTest::newRow("limit") << "2147483647" << qint64(2147483647) << "";
        // One above the largest 32-bit signed int, though it still fits the qint64 result, so the
        // limit has to be checked explicitly.
        QTest::newRow("over the limit") << "2147483648" << qint64(-1) << "A count can be at most 2147483647.";
        QTest::newRow("10^12") << "1000000000000" << qint64(-1) << "A count can be at most 2147483647.";
        // Too large even for qint64, so the conversion itself would fail; the message must still
        // be the one about the limit.
        QTest::newRow("twenty digits") << "99999999999999999999" << qint64(-1) << "A count can be at most 2147483647.";
        QTest::newRow("-1") << "-1" << qint64(-1) << "A count cannot be below 0.";
        QTest::newRow("plus sign") << "+3" << qint64(-1) << "Enter a whole number of 0 or more.";
        QTest::newRow("fraction") << "2.5" << qint64(-1) << "Enter a whole number of 0 or more.";
        // QChar::isDigit accepts this character, so a digit test built on it would let it through.
        QTest::newRow("Arabic-Indic digits") << "\u0663" << qint64(-1) << "Enter a whole number of 0 or more.";
        QTest::newRow("empty") << "" << qint64(-1) << "Enter the number counted.";
    }
    void quantities() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QFETCH(QString, error);
        QString why;
        const std::optional<qint64> parsed = parseCountQuantity(text, &why);
        // A refusal becomes -1 here, so for the input "-1" this line cannot tell refused from
        // accepted; the error comparison below does.
        QCOMPARE(parsed.value_or(-1), value);
        QCOMPARE(why, error);
    }
};

QTEST_MAIN(TstCountReport)
#include "tst_count_report.moc"
