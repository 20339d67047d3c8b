// A job's materials as files, without a backend: both CSVs byte for byte against one small
// golden job, file stems, money from cents and from typed text, the PDF as text (pdftotext),
// the job-closed e-mail's escaping, and scheduled days that keep their day in any time zone
// (the suite also runs under TZ=America/Los_Angeles and TZ=Asia/Tokyo).

#include "pdf_text.h"
#include "features/jobs/adhoc_material_sheet.h"
#include "features/jobs/job_export.h"
#include "data/jobs/jobs_repository.h"
#include "features/jobs/jobs_screen.h"
#include "data/settings/alert_email.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;
using test::pagesOf;
using test::squeezed;

namespace {

// The given fields go in last and replace defaults with the same key, so a test names only what
// matters to it. No status is set here, yet such a job exports as "open".
Job job(const QVariantMap& fields) {
    QVariantMap row{{"id", "j-1"},
                    {"organization_id", "o-1"},
                    {"name", "Smith changeout #2"},
                    {"created_at", "2026-03-01T08:00:00Z"},
                    {"updated_at", "2026-03-01T08:00:00Z"}};
    row.insert(fields);
    return Job::fromMap(row);
}

// The id is built from the item name, so two lines with the same name share an id. The default
// time has no zone and is read as local time, which keeps the exported clock time the same under
// any TZ.
JobMaterialLine line(const QVariantMap& fields) {
    QVariantMap row{{"id", "l-" + fields.value("item_name").toString()},
                    {"job_id", "j-1"},
                    {"organization_id", "o-1"},
                    {"quantity", 1},
                    {"created_at", "2026-03-05T14:07:00"}};
    row.insert(fields);
    return JobMaterialLine::fromMap(row);
}

// Comma, quote, LF, bare CR, a line without price, −5 cents, "→", text that reads as a formula.
Job goldenJob() {
    return job({{"customer_name", "Smith, Ann"},
                {"address", "12 Oak St\nUnit 4"},
                {"status", "open"},
                {"scheduled_start", "2026-03-05"},
                {"notes", "Gate code\r1234"}});
}
// Each line covers different cases: a field purchase with a quote in its name and no SKU, a
// negative price next to a cost, and a line without a price whose texts start with =, + and -. The
// last two give no source and export as inventory. The golden files below depend on every value
// here.
QList<JobMaterialLine> goldenLines() {
    return {line({{"item_name", "3/4\" PVC elbow"},
                  {"source", "adhoc"},
                  {"quantity", 3},
                  {"unit_price_cents", 101},
                  {"note", "Lowe\u2019s \u00B7 aisle 4"},
                  {"created_at", "2026-03-05T14:07:00"}}),
            line({{"item_name", "Wire spool"},
                  {"item_sku", "WS-4"},
                  {"quantity", 2},
                  {"unit_price_cents", -5},
                  {"unit_cost_cents", 2},
                  {"note", "Stock transfer \u2192 Truck"},
                  {"created_at", "2026-03-04T09:30:00"}}),
            line({{"item_name", "=SUM(A1:A9)"},
                  {"item_sku", "+1-800"},
                  {"note", "-call first"},
                  {"created_at", "2026-03-03T08:00:00"}})};
}

// Local time, so the PDF reads 3:07 PM in whichever zone the suite runs.
const QDateTime kGenerated(QDate(2026, 3, 5), QTime(15, 7), Qt::LocalTime);

}  // namespace

// Most tests build a Job and its lines through the helpers above, pass them to one export function
// and compare the resulting text. Lines go through JobMaterialLine::fromMap, so reading the stored
// fields is tested along with writing them. The tests share no changing state and can run alone or
// in any order.
class TstJobExport : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them all if it fails, so a missing tool
    // is reported once and not as a series of PDF failures.
    void initTestCase() {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QFAIL("pdftotext (poppler-utils) is missing");
    }

    void materialsCsvGolden() {
        // Fields with a comma, a quote, LF or a bare CR are quoted, and inner quotes doubled.
        // Texts starting with =, + or - get an apostrophe so that a spreadsheet does not calculate
        // them, while the amount -0.05 stays a plain number. The line total is quantity times
        // price, 3 × 1.01 = 3.03; the unit cost plays no part in it. Non-ASCII text is written as
        // UTF-8 bytes, and a \x escape takes in every hex digit that follows it, so mind the next
        // character when editing.
        const QByteArray expected = QByteArrayLiteral(
            "job_name,customer,address,status,scheduled_start,scheduled_end,notes\n"
            "Smith changeout #2,\"Smith, Ann\",\"12 Oak St\nUnit 4\",open,2026-03-05,,\"Gate code\r1234\"\n"
            "\n"
            "source,item_name,sku,quantity,unit_price,unit_cost,line_total,note,recorded_at\n"
            "field_purchase,\"3/4\"\" PVC elbow\",,3,1.01,,3.03,Lowe\xE2\x80\x99s \xC2\xB7 aisle 4,2026-03-05 14:07\n"
            "inventory,Wire spool,WS-4,2,-0.05,0.02,-0.10,Stock transfer \xE2\x86\x92 Truck,2026-03-04 09:30\n"
            "inventory,'=SUM(A1:A9),'+1-800,1,,,,'-call first,2026-03-03 08:00\n");
        QCOMPARE(buildJobMaterialsCsv(goldenJob(), goldenLines()).toUtf8(), expected);
    }

    void quickBooksCsvGolden() {
        // The date column is the day passed in, not the day a line was recorded. The description
        // joins source, note and job name, so "-call first" no longer starts its field and gets no
        // apostrophe. A line without a price keeps its row, with rate and amount empty.
        const QByteArray expected = QByteArrayLiteral(
            "Date,Customer,Product/Service,SKU,Qty,Rate,Amount,Description,Class,Billable\n"
            "03/06/2026,\"Smith, Ann\",\"3/4\"\" PVC elbow\",,3,1.01,3.03,Field purchase \xC2\xB7 Lowe\xE2\x80\x99s \xC2\xB7 "
            "aisle 4 \xC2\xB7 Job: Smith changeout #2,Materials,Yes\n"
            "03/06/2026,\"Smith, Ann\",Wire spool,WS-4,2,-0.05,-0.10,Inventory \xC2\xB7 Stock transfer \xE2\x86\x92 Truck "
            "\xC2\xB7 Job: Smith changeout #2,Materials,Yes\n"
            "03/06/2026,\"Smith, Ann\",'=SUM(A1:A9),'+1-800,1,,,Inventory \xC2\xB7 -call first \xC2\xB7 Job: Smith "
            "changeout #2,Materials,Yes\n");
        QCOMPARE(buildJobMaterialsQuickBooksCsv(goldenJob(), goldenLines(), QDate(2026, 3, 6)).toUtf8(), expected);
    }

    // No lines, no customer: the four header lines; the accounting file's header only, and
    // the job's name where the customer goes.
    void emptyJobAndMissingCustomer() {
        // The name starts with @, which needs the apostrophe as well, also where the name stands
        // in for the customer.
        const Job bare = job({{"name", "@Truck run"}});
        QCOMPARE(buildJobMaterialsCsv(bare, {}),
                 QStringLiteral("job_name,customer,address,status,scheduled_start,scheduled_end,notes\n"
                                "'@Truck run,,,open,,,\n\n"
                                "source,item_name,sku,quantity,unit_price,unit_cost,line_total,note,recorded_at\n"));
        QCOMPARE(buildJobMaterialsQuickBooksCsv(bare, {}, QDate(2026, 3, 6)),
                 QStringLiteral("Date,Customer,Product/Service,SKU,Qty,Rate,Amount,Description,Class,Billable\n"));
        const QString one = buildJobMaterialsQuickBooksCsv(bare, {line({{"item_name", "Tape"}})}, QDate(2026, 3, 6));
        QVERIFY2(one.contains("\n03/06/2026,'@Truck run,Tape,,1,,,"), qPrintable(one));
    }

    void fileStems_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stem");
        // A run of disallowed characters becomes a single underscore, so the space and the #
        // together give one.
        QTest::newRow("spaces and hash") << "Smith changeout #2" << "Smith_changeout_2";
        // Trimming has to come before the replacement, or the outer spaces would turn into
        // underscores.
        QTest::newRow("trimmed first") << "  Smith  " << "Smith";
        QTest::newRow("only disallowed") << "###" << "_";
        // The fallback "job" is for names with nothing left after trimming; "###" above still has
        // characters and gives "_".
        QTest::newRow("blank") << "   " << "job";
        QTest::newRow("empty") << "" << "job";
        // The six characters "../../" form one run and the later slash another, so neither dots
        // nor slashes reach the file name.
        QTest::newRow("path characters") << "../../etc/passwd" << "_etc_passwd";
        // The é and the space after it are one run, the ü is another.
        QTest::newRow("non-ASCII letters") << "Café Müller" << "Caf_M_ller";
        QTest::newRow("kept: _ and -") << "a_b-c" << "a_b-c";
    }
    void fileStems() {
        QFETCH(QString, name);
        QFETCH(QString, stem);
        QCOMPARE(safeJobFilename(name), stem);
    }

    void csvMoneyFromCents_data() {
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("text");
        QTest::newRow("price") << qint64(1) << qint64(1999) << "19.99";
        QTest::newRow("line total") << qint64(3) << qint64(1999) << "59.97";
        QTest::newRow("five cents") << qint64(1) << qint64(5) << "0.05";
        // Integer division turns -5 / 100 into 0 and loses the sign, so the minus has to be
        // written separately from the dollars.
        QTest::newRow("minus five cents") << qint64(1) << qint64(-5) << "-0.05";
        QTest::newRow("minus 1.50") << qint64(1) << qint64(-150) << "-1.50";
        // Beyond 64 bits: a big quantity times a big price.
        QTest::newRow("128-bit product") << qint64(2147483647) << qint64(9223372036854775807LL)
                                         << "198070406193427123593837281.29";
    }
    void csvMoneyFromCents() {
        QFETCH(qint64, quantity);
        QFETCH(qint64, cents);
        QFETCH(QString, text);
        // Both factors are widened before multiplying; a product taken in qint64 would overflow in
        // the last row.
        QCOMPARE(csvMoney(__int128(quantity) * __int128(cents)), text);
    }

    // Unlike the item page's parser, this one reports unreadable text as no value and does not
    // throw. It also refuses the exponent form that the other accepts.
    void typedPrice_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("cents");  // invalid: none
        QTest::newRow("plain") << "12.99" << QVariant(qint64(1299));
        QTest::newRow("dollar and grouping") << "$1,250" << QVariant(qint64(125000));
        QTest::newRow("third decimal rounds up") << "12.999" << QVariant(qint64(1300));
        // The nearest double to 1.005 lies just below it, so a floating-point product would round
        // to 100. Read as decimal digits it is 100.5 cents and becomes 101. The next row is the
        // same trap: 14.5 cents must give 15.
        QTest::newRow("1.005 exactly") << "1.005" << QVariant(qint64(101));
        QTest::newRow("0.145 exactly") << "0.145" << QVariant(qint64(15));
        QTest::newRow("grouped with half") << "1,234.5" << QVariant(qint64(123450));
        QTest::newRow("negative half away") << "-0.145" << QVariant(qint64(-15));
        QTest::newRow("leading point") << ".5" << QVariant(qint64(50));
        QTest::newRow("blank") << "  " << QVariant();
        QTest::newRow("only symbols") << "$," << QVariant();
        QTest::newRow("word") << "abc" << QVariant();
        QTest::newRow("twelve") << "twelve" << QVariant();
        QTest::newRow("exponent") << "1e3" << QVariant();
        QTest::newRow("two points") << "1.2.3" << QVariant();
        QTest::newRow("infinity") << "inf" << QVariant();
        // The range ends just below a trillion dollars; the next row is the largest amount still
        // accepted.
        QTest::newRow("a trillion dollars") << "1000000000000" << QVariant();
        QTest::newRow("just under a trillion") << "999999999999.99" << QVariant(qint64(99999999999999));
        QTest::newRow("20 digits") << "99999999999999999999" << QVariant();
    }
    void typedPrice() {
        QFETCH(QString, text);
        QFETCH(QVariant, cents);
        const std::optional<qint64> got = adhoc::parseMoneyCents(text);
        // An invalid QVariant stands for no value. The comparison of the amount follows only when
        // there is one, since an empty optional must not be dereferenced.
        QCOMPARE(got.has_value(), cents.isValid());
        if (got)
            QCOMPARE(*got, cents.toLongLong());
    }

    // The result 0 stands for a typed zero and for text that is no whole number or is too long, so
    // a caller cannot tell these apart.
    void typedQuantity_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("quantity");
        QTest::newRow("three") << " 3 " << 3;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("20 digits") << "12345678901234567890" << 0;
        QTest::newRow("decimal") << "1.5" << 0;
    }
    void typedQuantity() {
        QFETCH(QString, text);
        QFETCH(int, quantity);
        QCOMPARE(adhoc::parseQuantity(text), quantity);
    }

    // 120 lines: the header block on every page, the table across pages, "—" for no price,
    // and the priced total.
    void pdfAcrossPages() {
        QList<JobMaterialLine> lines;
        for (int i = 0; i < 120; ++i) {
            // The number is padded to three digits so that no name is contained in another; a
            // plain "Part 1" would also be found in "Part 10".
            QVariantMap f{{"item_name", QStringLiteral("Part %1").arg(i, 3, 10, QChar('0'))}, {"quantity", 2}};
            // Every second line has a price, giving 60 priced lines of $3.00 and 60 that show the
            // dash.
            if (i % 2 == 0)
                f.insert("unit_price_cents", 150);
            lines.append(line(f));
        }
        const QStringList pages = pagesOf(buildJobMaterialsPdf(goldenJob(), lines, kGenerated));
        QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
        for (const QString& page : pages) {
            const QString text = squeezed(page);
            // The column headings are checked on each page too, as the table has to repeat them
            // after a page break.
            QVERIFY2(text.contains("Job materials") && text.contains("Smith changeout #2") &&
                         text.contains("Customer: Smith, Ann") && text.contains("Status: open · Start: Mar 5, 2026") &&
                         text.contains("Generated Mar 5, 2026 3:07 PM") && text.contains("Unit price"),
                     qPrintable(text.left(400)));
        }
        // Where the pages break is left open, so the parts are looked for in all pages joined
        // together.
        const QString all = squeezed(pages.join(' '));
        for (int i = 0; i < 120; ++i)
            QVERIFY2(all.contains(QStringLiteral("Part %1").arg(i, 3, 10, QChar('0'))), qPrintable(QString::number(i)));
        QVERIFY(all.contains("\u2014"));
        QVERIFY(all.contains("$3.00"));
        // 60 priced lines of 2 × $1.50.
        QVERIFY(all.contains("Materials total (priced lines): $180.00"));
        QVERIFY(all.contains("Job notes"));
    }

    void pdfWithoutLines() {
        // A job without customer or lines gets one page. The customer line, the table headings and
        // the total are left out entirely, not printed empty.
        const QStringList pages = pagesOf(buildJobMaterialsPdf(job({}), {}, kGenerated));
        QCOMPARE(pages.size(), 1);
        const QString text = squeezed(pages.first());
        QVERIFY(text.contains("No materials recorded."));
        QVERIFY(!text.contains("Materials total"));
        QVERIFY(!text.contains("Unit price"));
        QVERIFY(!text.contains("Customer:"));
    }

    // A note of 5 000 characters on one line makes a row taller than a page: it continues on
    // the next pages, to its last word, and the document ends.
    void rowTallerThanAPage() {
        QString note;
        int words = 0;
        // Each word takes six characters with its space, so the loop ends at 834 words and 5004
        // characters. The last word, w0834, is unique and shows that the end of the note was
        // printed.
        while (note.size() < 5000)
            note += QStringLiteral("w%1 ").arg(++words, 4, 10, QChar('0'));
        const QStringList pages =
            pagesOf(buildJobMaterialsPdf(job({}), {line({{"item_name", "Cable"}, {"note", note.trimmed()}})}, kGenerated));
        QVERIFY(pages.size() >= 2);
        // The upper limit catches a row split that keeps adding pages while moving the text
        // forward too little.
        QVERIFY(pages.size() < 40);
        const QString all = squeezed(pages.join(' '));
        QVERIFY2(all.contains(QStringLiteral("w%1").arg(words, 4, 10, QChar('0'))), qPrintable(all.right(300)));
        // One line is enough for the total to appear, even at $0.00 because that line has no
        // price.
        QVERIFY(all.contains("Materials total (priced lines): $0.00"));
        for (const QString& page : pages)
            QVERIFY(page.contains("Job materials"));
    }

    void jobClosedEmailEscapesEveryValue() {
        const AlertEmail mail =
            jobClosedAlertEmail("<b>Smith</b> & 'Co'", "\"Ann\" <ann@x>", QString());
        // The subject is plain text and keeps the name as typed. Escaping belongs to the HTML body
        // only; in the subject, readers would see the entities.
        QCOMPARE(mail.subject, QStringLiteral("Job closed: <b>Smith</b> & 'Co'"));
        QVERIFY(mail.html.startsWith("<div style=\"font-family:system-ui,sans-serif;max-width:560px;\"><h2>Job closed</h2>"));
        QVERIFY(mail.html.contains(
            "<p><strong>&lt;b&gt;Smith&lt;/b&gt; &amp; &#39;Co&#39;</strong> is closed. Materials are ready for office "
            "review / export.</p>"));
        QVERIFY(mail.html.contains("<p>Customer: &quot;Ann&quot; &lt;ann@x&gt;</p>"));
        // The empty address passed above drops its paragraph altogether, label included.
        QVERIFY(!mail.html.contains("Address:"));
        QVERIFY(mail.html.contains("<p style=\"color:#71717a;font-size:12px;\">Opt-in under Settings \u2192 Email "
                                   "notifications. Export CSV/PDF/QB from the job in the app.</p></div>"));
    }

    // The form's "2026-01-09" is written, read back, shown and exported as that day, whatever
    // the time zone (run under several by CTest).
    void scheduledDatesKeepTheirDay() {
        // The name is trimmed, and a blank customer or end date becomes no value instead of an
        // empty string.
        const auto result = jobFormResultFrom(QVariantMap{{"name", " Smith "}, {"scheduledStart", "2026-01-09"},
                                                          {"scheduledEnd", ""}, {"customerName", "  "}});
        QVERIFY(result);
        QCOMPARE(result->name, QStringLiteral("Smith"));
        QVERIFY(!result->customerName);
        QVERIFY(!result->scheduledEnd);
        QCOMPARE(dateOnly(result->scheduledStart), std::optional<QString>("2026-01-09"));
        const Job stored = job({{"scheduled_start", "2026-01-09"}});
        // A date kept as midnight UTC would show as Jan 8 in Los Angeles. The run west of UTC
        // finds that mistake and the run in Tokyo the opposite one.
        QCOMPARE(jobMediumDate(stored.scheduledStart()), QStringLiteral("Jan 9, 2026"));
        QVERIFY(buildJobMaterialsCsv(stored, {}).contains(",open,2026-01-09,,"));
        // And back into the form as the same day.
        QCOMPARE(jobFormArgs("Edit job", "Save", jobFormValues(stored)).value("scheduledStart").toString(),
                 QStringLiteral("2026-01-09"));
        // A blank name or a value that is not a form map gives no result, so there is nothing to
        // save.
        QVERIFY(!jobFormResultFrom(QVariantMap{{"name", "   "}}));
        QVERIFY(!jobFormResultFrom(QVariant()));
    }

    // The page's totals in exact cents: products and sums past the 64-bit range, credits,
    // and lines without a price counted apart.
    void pageTotals_data() {
        // The three lists run in parallel, one index for each line, and must have the same length
        // within a row.
        QTest::addColumn<QList<int>>("quantities");
        QTest::addColumn<QList<qint64>>("prices");  // -1000000 stands for no price
        QTest::addColumn<QStringList>("lineTotals");
        QTest::addColumn<QString>("total");
        // pageTotals() compares with the same number written out, so change both together. A row
        // cannot use it as a real price; other negative prices count as credits.
        const qint64 none = -1000000;
        QTest::newRow("no price at all") << QList<int>{4} << QList<qint64>{none} << QStringList{""}
                                         << "Materials total (priced lines): $0.00 \u00B7 1 line without a price";
        // 303 - 5 = 298 cents. The third line's quantity of 7 does not matter: it adds one to the
        // count of unpriced lines, not seven.
        QTest::newRow("cents add up") << QList<int>{3, 1, 7} << QList<qint64>{101, -5, none}
                                      << QStringList{"$3.03", "-$0.05", ""}
                                      << "Materials total (priced lines): $2.98 \u00B7 1 line without a price";
        // The first product is 2^62 cents times two billion, far beyond 64 bits. The second adds
        // just $20,000,000, which a sum kept in a double would lose.
        QTest::newRow("past 64 bits") << QList<int>{2'000'000'000, 2'000'000'000}
                                      << QList<qint64>{4'611'686'018'427'387'904, 1}
                                      << QStringList{"$92,233,720,368,547,758,080,000,000.00", "$20,000,000.00"}
                                      << "Materials total (priced lines): $92,233,720,368,547,758,100,000,000.00";
        // From two lines on, the text changes to the plural.
        QTest::newRow("two unpriced") << QList<int>{1, 1} << QList<qint64>{none, none} << QStringList{"", ""}
                                      << "Materials total (priced lines): $0.00 \u00B7 2 lines without a price";
    }
    void pageTotals() {
        QFETCH(QList<int>, quantities);
        QFETCH(QList<qint64>, prices);
        QFETCH(QStringList, lineTotals);
        QFETCH(QString, total);
        QList<JobMaterialLine> lines;
        for (int i = 0; i < quantities.size(); ++i) {
            QVariantMap fields{{"item_name", QString::number(i)}, {"quantity", quantities[i]}};
            // For no price the key is left out; a price of 0 would count as a priced line.
            if (prices[i] != -1000000)
                fields.insert("unit_price_cents", prices[i]);
            lines.append(line(fields));
            // The text of each line is checked on the way, so a wrong product shows up here before
            // it can blur the total.
            QCOMPARE(materialLineTotal(lines.last()), lineTotals[i]);
        }
        QCOMPARE(materialsTotalText(lines), total);
    }
};

QTEST_MAIN(TstJobExport)
#include "tst_job_export.moc"
