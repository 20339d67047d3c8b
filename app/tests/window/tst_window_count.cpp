// Counting stock in the real window: from a folder's home page through "Count stock", two
// hundred codes typed as a scanner types them (bursts ending in Return, back to back), the
// review, Apply through the confirmation dialog, and the variance PDF and CSV saved through
// the desktop's file dialog.

#include "app_window.h"
#include "../stock/count_fixture.h"
#include "pdf_text.h"
#include "wait.h"

#include <QFileInfo>
#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

class TstWindowCount : public test::WindowSuite {
    Q_OBJECT
    QString shop, aisle;

    int countEvents() {
        int n = 0;
        for (const QJsonValue& v : app->rows(QStringLiteral("quantity_events"), QStringLiteral("organization_id"), shop))
            n += v.toObject().value(QStringLiteral("note")).toString() == QLatin1String("count") ? 1 : 0;
        return n;
    }
    // A scanner: the code in a fast burst, then Return, into whatever has the focus. The keys
    // come in real time, and a busy machine can stall the test's own events longer than a
    // scanner's gap: the catcher gets a wider gap here, and holds keys longer than it.
    void scan(const QString& code) {
        QObject* catcher = app->page()->findChild<QObject*>(QStringLiteral("countScanCatcher"));
        test::check(catcher != nullptr, QStringLiteral("the count page's scan catcher"));
        catcher->setProperty("maxGapMs", 250);
        catcher->setProperty("holdMs", 400);
        app->keys(code, 2);
        app->key(Qt::Key_Return);
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            startWindow(QStringLiteral("window-count"), QStringLiteral("Casey Count"));
            shop = app->createInventory(QStringLiteral("Count Shop"));
            aisle = test::makeAisle(shop, 200);
            app->open(shop);
        });
    }

    void countReviewApplyAndSaveTheVariance() {
        test::guarded([&] {
            app->clickOn(QStringLiteral("folderCard_") + aisle);
            app->homeMenu(QStringLiteral("stock_count"));
            app->waitPage(QStringLiteral("stockCountScreen"));
            // The folder shown is the one offered.
            waitEq([&] { return app->need(QStringLiteral("countScope"))->property("currentValue").toString(); }, aisle,
                   QStringLiteral("Aisle 1 chosen"));
            app->clickOn(QStringLiteral("countStart"));
            waitTrue([&] { return test::shown(app->find(QStringLiteral("countCode"))); }, QStringLiteral("the code field"));
            waitTrue([&] { return app->need(QStringLiteral("countCode"))->hasActiveFocus(); },
                     QStringLiteral("the cursor in the code field"));

            // 190 items counted right (Qty 10), ten short (Qty 7), scanned back to back.
            app->typeInto(QStringLiteral("countQty"), QStringLiteral("10"));
            app->clickOn(QStringLiteral("countCode"));
            for (int i = 1; i <= 200; ++i) {
                if (i % 20 == 0)
                    continue;
                scan(test::countSku(i));
            }
            // The next ten scanned with the cursor still in the Qty field: the first scan goes to
            // the code field all the same.
            app->typeInto(QStringLiteral("countQty"), QStringLiteral("7"));
            waitEq([&] { return app->need(QStringLiteral("countQty"))->property("text").toString(); }, QStringLiteral("7"),
                   QStringLiteral("Qty 7"));
            for (int i = 20; i <= 200; i += 20)
                scan(test::countSku(i));
            waitEq([&] { return app->need(QStringLiteral("countLineCount"))->property("text").toString(); },
                   QStringLiteral("200 items counted"), QStringLiteral("every scan counted"), 60000);
            QCOMPARE(app->need(QStringLiteral("countMessage"))->property("text").toString(), QStringLiteral("Part 200: 7 counted"));
            QCOMPARE(app->need(QStringLiteral("countCode"))->property("text").toString(), QStringLiteral("P-200"));
            QCOMPARE(app->need(QStringLiteral("countQty"))->property("text").toString(), QStringLiteral("7"));
            app->shot(QStringLiteral("count-scanning"));

            app->clickOn(QStringLiteral("countReview"));
            waitTrue([&] { return test::shown(app->find(QStringLiteral("countApply"))); }, QStringLiteral("the review"));
            const QString summary = app->need(QStringLiteral("countSummary"))->property("text").toString();
            QVERIFY2(summary.contains(QStringLiteral("200 counted \u00b7 0 not counted \u00b7 10 differences \u00b7 value -$45.00")),
                     qPrintable(summary));
            app->shot(QStringLiteral("count-review"));

            app->clickOn(QStringLiteral("countApply"));
            waitTrue([&] { return test::shown(app->find(QStringLiteral("confirmDialog"))); }, QStringLiteral("the question"));
            QVERIFY(app->need(QStringLiteral("confirmDialogMessage"))
                        ->property("text")
                        .toString()
                        .startsWith(QStringLiteral("10 items will be corrected")));
            app->clickOn(QStringLiteral("dialogConfirm"));
            app->waitNotice(QStringLiteral("Count applied: 10 corrections."));
            QCOMPARE(countEvents(), 10);
            waitTrue([&] { return test::shown(app->find(QStringLiteral("countDone"))); }, QStringLiteral("the applied report"));

            const QString pdfPath = app->filePath(QStringLiteral("variance.pdf"));
            app->clickOn(QStringLiteral("countSavePdf"));
            test::check(test::acceptFileDialog(pdfPath), QStringLiteral("no file dialog"));
            waitTrue([&] { return QFileInfo(pdfPath).size() > 0; }, QStringLiteral("the PDF written"));
            const QString text = test::squeezed(test::pagesOf(test::fileBytes(pdfPath)).join(QLatin1Char(' ')));
            QVERIFY2(text.contains(QStringLiteral("Count Shop")) && text.contains(QStringLiteral("Aisle 1")), qPrintable(text.left(300)));
            QVERIFY2(text.contains(QStringLiteral("200 counted \u00b7 10 with a difference")), qPrintable(text.left(300)));
            QVERIFY(text.contains(QStringLiteral("Part 100 P-100 10 7 -3 -$4.50")));

            const QString csvPath = app->filePath(QStringLiteral("variance.csv"));
            app->clickOn(QStringLiteral("countCsv"));
            test::check(test::acceptFileDialog(csvPath), QStringLiteral("no file dialog"));
            waitTrue([&] { return QFileInfo(csvPath).size() > 0; }, QStringLiteral("the CSV written"));
            const QString csv = QString::fromUtf8(test::fileBytes(csvPath));
            QVERIFY(csv.contains(QStringLiteral("\n'=SUM(A1),P-001,10,10,0,1.50,0.00,\n")));
            QVERIFY(csv.contains(QStringLiteral("\nPart 100,P-100,10,7,-3,1.50,-4.50,\n")));
            app->shot(QStringLiteral("count-applied"));

            // Applied once: the count is closed and the stock stands.
            QCOMPARE(countEvents(), 10);
            app->clickOn(QStringLiteral("countDone"));
        });
    }
};

QTEST_MAIN(TstWindowCount)
#include "tst_window_count.moc"
