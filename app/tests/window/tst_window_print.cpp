// Printing in the real window, through Qt's print preview: every preview closes back into a
// working screen (twice in a row), a PDF saved from the preview or straight from the screen
// is the built document itself (searchable text), and no progress overlay outlives its step.

#include "app_window.h"
#include "core/router/router.h"
#include "data/cart/cart_repository.h"
#include "data/items/items_repository.h"
#include "data/jobs/jobs_repository.h"
#include "data/stock/stock_repository.h"
#include "pdf_text.h"
#include "wait.h"

#include <QFile>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

// Seeds a shop through the repositories, then prints from its item, receipt, job and home pages,
// all in one window. The usual path is a click, preview() to wait for the laid-out pages, then
// closePreview(), with noOverlay() to see that the step cleaned up; saveFromPreview() also returns
// the saved file's text for checking. Opening a preview a second time is what shows that the first
// one left the window usable. The seeded stock carries through: labelsTwiceThenTheItemStillWorks
// adds to it and expects an exact count.
class TstWindowPrint : public test::WindowSuite {
    Q_OBJECT
    QString shop, van;
    InventoryItem reel;
    Job job;

    // The preview shown now, once it has laid out its pages.
    QPrintPreviewDialog* preview() {
        auto* dialog = test::waitForTopLevel<QPrintPreviewDialog>();
        auto* pages = dialog->findChild<QPrintPreviewWidget*>();
        test::check(pages != nullptr, QStringLiteral("a preview without pages"));
        // The dialog can be on screen before its pages exist; callers get it only once pageCount
        // is above 0.
        waitTrue([&] { return pages->pageCount() > 0; }, QStringLiteral("the preview's pages"));
        return dialog;
    }
    void closePreview(QPrintPreviewDialog* dialog) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Asks for a shown preview of that type instead of using the pointer, which may no longer
        // be valid once the dialog has closed.
        waitTrue([] { return !test::topLevelShown<QPrintPreviewDialog>(); }, QStringLiteral("the preview closed"));
    }
    void noOverlay() {
        waitTrue([&] { return !test::shown(app->find(QStringLiteral("progressText"))); },
                 QStringLiteral("no progress overlay left"));
    }
    // Saves the preview's document through the file dialog; the text of the file written.
    QString saveFromPreview(QPrintPreviewDialog* dialog, const QString& name) {
        const QString path = app->filePath(name);
        test::triggerWidget(dialog, QStringLiteral("Save as PDF…"));
        test::check(test::acceptFileDialog(path), QStringLiteral("no file dialog"));
        // A new QFileInfo on each poll, because one object caches the size it first read. An
        // absent file has size 0, so this also waits for the file to appear.
        waitTrue([&] { return QFileInfo(path).size() > 0; }, QStringLiteral("the PDF written"));
        // Pages are joined with a space, so the last word of one and the first of the next stay
        // apart.
        return test::squeezed(test::pagesOf(test::fileBytes(path)).join(QLatin1Char(' ')));
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            startWindow(QStringLiteral("window-print"), QStringLiteral("Pat Print"));
            shop = app->createInventory(QStringLiteral("Print Shop"));
            van = app->createInventory(QStringLiteral("Print Van"));
            const ItemsRepository items;
            // The minimum of 20 is above the 7 left in stock after the transfer below, so the reel
            // sits under its minimum when the low stock report is made.
            reel = test::wait(items.createItem({.organizationId = shop, .name = QStringLiteral("Cable & Wire reel"),
                                                .sku = QStringLiteral("CBL-REEL-50"), .priceCents = 2450,
                                                .minQuantity = 20}));
            test::wait(StockRepository().adjustQuantity(10, reel.id()));
            job = test::wait(JobsRepository().createJob(shop, QStringLiteral("Harbour deck"), QStringLiteral("Smith & Sons"),
                                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt));
            test::wait(JobsRepository().addInventoryMaterial(reel.id(), reel.name(), reel.sku(), job.id(), std::nullopt,
                                                             shop, 2, 2450));
            const CartRepository cart;
            test::wait(cart.addItem(reel.id(), shop, 3));
            // Moves 3 of the 10 reels from shop to van, leaving 7, and gives
            // receiptTwiceAndSavedAsText its receipt with the text "Van run".
            test::wait(cart.commit(QStringLiteral("Van run"), shop, van));
            app->open(shop);
        });
    }

    void labelsTwiceThenTheItemStillWorks() {
        test::guarded([&] {
            app->go(Routes::item(reel.id()), QStringLiteral("itemDetailScreen"));
            for (int round = 0; round < 2; ++round) {
                app->clickOn(QStringLiteral("itemPrintLabels"));
                closePreview(preview());
                noOverlay();
            }
            // Saved as PDF straight from the page: the labels' text is in the file.
            const QString path = app->filePath(QStringLiteral("labels.pdf"));
            app->clickOn(QStringLiteral("itemSaveLabelsPdf"));
            test::check(test::acceptFileDialog(path), QStringLiteral("no file dialog"));
            waitTrue([&] { return QFileInfo(path).size() > 0; }, QStringLiteral("the labels PDF written"));
            QVERIFY(test::pagesOf(test::fileBytes(path)).join(QString()).contains(QStringLiteral("CBL-REEL-50")));
            // The page's other actions still answer.
            app->clickOn(QStringLiteral("itemAdd"));
            app->typeInto(QStringLiteral("adjustAmount"), QStringLiteral("2"));
            app->clickOn(QStringLiteral("adjustConfirm"));
            // 10 stocked, less 3 moved to the van, is 7; adding 2 gives 9. The 2 reels put on the
            // job do not lower the stock.
            waitEq([&] { return test::wait(ItemsRepository().getItem(reel.id())).quantity(); }, 9,
                   QStringLiteral("the reel's stock after adding 2"));
            // Waits the sheet out so that the next case does not start under it.
            waitTrue([&] { return !test::shown(app->find(QStringLiteral("adjustAmount"))); }, QStringLiteral("the sheet closed"));
        });
    }

    void receiptTwiceAndSavedAsText() {
        test::guarded([&] {
            app->go(QStringLiteral("/receipts"), QStringLiteral("receiptsScreen"));
            app->clickOn(QStringLiteral("receiptPrint"));
            closePreview(preview());
            app->clickOn(QStringLiteral("receiptPrint"));
            // The preview has to stay open through the save, as the same pointer serves
            // saveFromPreview and then closePreview.
            QPrintPreviewDialog* dialog = preview();
            const QString text = saveFromPreview(dialog, QStringLiteral("receipt.pdf"));
            QVERIFY2(text.contains(QStringLiteral("CBL-REEL-50")) && text.contains(QStringLiteral("Van run")), qPrintable(text));
            closePreview(dialog);
            // Looked up anew on each poll; the button must be usable again after the preview, not
            // just present.
            waitTrue([&] { return app->need(QStringLiteral("receiptPrint"))->isEnabled(); },
                     QStringLiteral("Print / PDF enabled again"));
        });
    }

    void jobPdfSavedThenTheWindowAnswers() {
        test::guarded([&] {
            app->go(QStringLiteral("/jobs"), QStringLiteral("jobsScreen"));
            app->clickOn(QStringLiteral("jobCard_") + job.id());
            app->waitPage(QStringLiteral("jobDetailScreen"));
            app->clickOn(QStringLiteral("jobExportPdf"));
            QPrintPreviewDialog* dialog = preview();
            // Checked while the preview is still open: an overlay shown while the document was
            // built must be gone by now.
            noOverlay();
            const QString text = saveFromPreview(dialog, QStringLiteral("job.pdf"));
            QVERIFY2(text.contains(QStringLiteral("Harbour deck")) && text.contains(QStringLiteral("CBL-REEL-50")), qPrintable(text));
            closePreview(dialog);
            noOverlay();
            // Usable afterwards: another export runs to its file dialog.
            app->clickOn(QStringLiteral("jobExportCsv"));
            // Cancelling is enough here: the dialog appearing shows that the window still takes
            // clicks.
            test::check(test::rejectFileDialog(), QStringLiteral("no file dialog"));
            app->clickOn(QStringLiteral("jobExportPdf"));
            closePreview(preview());
            noOverlay();
        });
    }

    // Each row is a home menu entry and runs the function below once. Qt Test stores the plain
    // literals as QString, which matches the column's type.
    void inventoryReportsPreviewTwice_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("full") << "pdf";
        QTest::newRow("low stock") << "low_stock_pdf";
    }
    void inventoryReportsPreviewTwice() {
        QFETCH(QString, entry);
        test::guarded([&] {
            app->go(QStringLiteral("/home"), QStringLiteral("homeGate"));
            for (int round = 0; round < 2; ++round) {
                app->homeMenu(entry);
                closePreview(preview());
                noOverlay();
            }
        });
    }
};

QTEST_MAIN(TstWindowPrint)
#include "tst_window_print.moc"
