// What a transfer leaves on paper and in the mail: the receipt PDF as text (every line, money
// grouped, "—" without a price, the table continuing on the next page, the totals), the date
// pattern, and the receipt e-mail with every inserted value escaped.

#include "pdf_text.h"
#include "features/reports/transfer_receipt_pdf.h"
#include "data/settings/alert_email.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using test::pagesOf;
using test::squeezed;

namespace {

// Checks the texts of a transfer receipt without a server: the PDF is built, turned back into text
// page by page and searched, while the e-mail is compared as a whole. Receipt lines are plain maps
// with the keys name, sku, quantity and price_cents, and money is held in whole cents until it is
// printed. Reading the PDF depends on the pdftotext tool, so initTestCase fails the run when it is
// not installed.
QVariantMap line(const QString& name, const QString& sku, QVariant quantity, QVariant price) {
    QVariantMap m{{"name", name}, {"sku", sku}};
    // An invalid value leaves the key out altogether, so the receipt meets a line that lacks the
    // field, not one that holds zero.
    if (quantity.isValid())
        m.insert("quantity", quantity);
    if (price.isValid())
        m.insert("price_cents", price);
    return m;
}

}  // namespace

class TstReceiptTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QFAIL("pdftotext (poppler-utils) is missing");
    }

    void dateText() {
        QCOMPARE(receiptDateText(QDateTime(QDate(2026, 3, 5), QTime(15, 7), Qt::LocalTime)),
                 QStringLiteral("Mar 5, 2026 3:07 PM"));
        // Five past midnight is the edge of the 12-hour clock: hour 0 has to print as 12 AM.
        QCOMPARE(receiptDateText(QDateTime(QDate(2026, 12, 15), QTime(0, 5), Qt::LocalTime)),
                 QStringLiteral("Dec 15, 2026 12:05 AM"));
    }

    void receiptPdf() {
        TransferReceiptPdf r;
        // The tags must come out on paper as typed; the PDF text is not to be read as markup.
        r.jobName = "Job <b>42</b>";
        r.sourceName = "Main Workshop";
        r.targetName = "Service Van";
        r.createdAt = QDateTime(QDate(2026, 3, 5), QTime(15, 7), Qt::LocalTime);
        r.byName = "Ann";
        r.lines << line("Hex Bolt", "FAS-M6-30", 3, 123450)       // $1,234.50 × 3
                << line("Loose rope", "", 2, QVariant())          // no price
                << line("Odd", "X", QVariant(), 500);             // no quantity
        // Enough rows to force a page break, each adding one unit and $1.00 to the totals.
        for (int i = 0; i < 80; ++i)
            r.lines << line(QStringLiteral("Filler %1").arg(i), "F", 1, 100);
        // 3 bolts, 2 ropes and 80 fillers make 85; the line without a quantity adds nothing.
        QCOMPARE(r.totalUnits(), 85);
        // 370,350 plus 8,000 gives 378,350 cents, printed below as $3,783.50. The rope has no
        // price and "Odd" no quantity, so neither adds value.
        QCOMPARE(r.totalValueCents(), 3 * 123450 + 80 * 100);

        const QStringList pages = pagesOf(r.build());
        QVERIFY2(pages.size() >= 2, "80 lines take more than one page");
        const QString first = squeezed(pages.first());
        QVERIFY(first.contains("Transfer receipt"));
        QVERIFY(first.contains("Job: Job <b>42</b>"));
        QVERIFY(first.contains("From: Main Workshop"));
        QVERIFY(first.contains("To: Service Van"));
        QVERIFY(first.contains("Date: Mar 5, 2026 3:07 PM"));
        QVERIFY(first.contains("By: Ann"));
        QVERIFY(first.contains("Item SKU Qty Unit Ext."));
        QVERIFY2(first.contains("Hex Bolt FAS-M6-30 3 $1,234.50 $3,703.50"), qPrintable(first));
        // The empty SKU leaves nothing between name and quantity, and a missing price puts a dash
        // in both money columns.
        QVERIFY(first.contains("Loose rope 2 \u2014 \u2014"));
        // A missing quantity prints as 0 and gives $0.00, unlike a missing price, which gives
        // dashes.
        QVERIFY(first.contains("Odd X 0 $5.00 $0.00"));
        const QString last = squeezed(pages.last());
        QVERIFY(last.contains("Item SKU Qty Unit Ext."));  // the header row again
        QVERIFY(last.contains("Filler 79"));
        QVERIFY2(last.contains("Total units: 85 \u00b7 $3,783.50"), qPrintable(last));
    }

    // The body as the send-alert function receives it.
    void receiptEmail() {
        const AlertEmail mail = transferReceiptEmail(
            "Shop & Co", "Van", "Ref \"<x>\"", 2,
            {TransferAlertLine{"Hook <b>&\"", "H-1", 3}, TransferAlertLine{"Rope", "", 1}});
        // The subject is plain text, so its ampersand stays as it is, while the same name is
        // escaped in the HTML body.
        QCOMPARE(mail.subject, QStringLiteral("Transfer receipt: Shop & Co \u2192 Van"));
        // The whole body is compared, so a change to the markup has to be repeated here. A line
        // without a SKU drops the brackets too, as "Rope" shows.
        QCOMPARE(mail.html,
                 QStringLiteral("<div style=\"font-family:system-ui,sans-serif;max-width:560px;\">"
                                "<h2>Stock transfer receipt</h2>"
                                "<p><strong>From:</strong> Shop &amp; Co<br/><strong>To:</strong> Van<br/>"
                                "<strong>Reference:</strong> Ref &quot;&lt;x&gt;&quot;<br/><strong>Lines:</strong> 2</p>"
                                "<p>\u2022 Hook &lt;b&gt;&amp;&quot; (H-1) \u00d7 3<br/>\u2022 Rope \u00d7 1</p>"
                                "<p style=\"color:#71717a;font-size:12px;\">Opt-in under Settings \u2192 Email notifications.</p>"
                                "</div>"));
        // A value that looks like a placeholder is inserted as it is.
        const AlertEmail odd = transferReceiptEmail("%2", "%1", "%3", 0, {});
        // Filling the template one value after another would replace the "%2" given as the source
        // with the target's text; both must survive unchanged.
        QVERIFY(odd.html.contains("<strong>From:</strong> %2<br/><strong>To:</strong> %1"));
    }
};

QTEST_MAIN(TstReceiptTexts)
#include "tst_receipt_texts.moc"
