// Files in the real window, through Qt's own file dialog: the inventory CSV exported to a
// typed absolute path and imported back from one; replacing an existing file asks first; a
// save that cannot be written says so and leaves nothing behind.

#include "app_window.h"
#include "data/items/items_repository.h"
#include "data/stock/stock_repository.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

// Exports and imports the inventory CSV through the file dialog, using one inventory and one drill
// made once in initTestCase. Qt Test runs the cases in the order they are declared, and they share
// the drill, the notice and the files on disk. The replace case renames the drill to "Cordless
// drill 18V", and the import case then feeds in a row with that name and the same SKU. Outcomes
// are checked in the file's bytes and the stored rows as well as in the window.
class TstWindowFiles : public test::WindowSuite {
    Q_OBJECT
    QString shop;
    // Kept as createItem returned it. Later code uses only its id, so the rename in the replace
    // case does not make it stale.
    InventoryItem drill;

    // Goes through app, so it may be called only after startWindow.
    QString exported() const { return app->filePath(QStringLiteral("out/Window_Files_export.csv")); }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            startWindow(QStringLiteral("window-files"), QStringLiteral("Fi Files"));
            shop = app->createInventory(QStringLiteral("Window Files"));
            drill = test::wait(ItemsRepository().createItem(
                {.organizationId = shop, .name = QStringLiteral("Cordless drill"), .sku = QStringLiteral("DRL-18")}));
            // Stock starts at 4 so that the 9 set by the import case cannot be mistaken for the
            // starting amount.
            test::wait(StockRepository().adjustQuantity(4, drill.id()));
            QDir().mkpath(QFileInfo(exported()).path());
            app->open(shop);
        });
    }

    void exportToATypedPathThenReplaceIt() {
        test::guarded([&] {
            app->homeMenu(QStringLiteral("export_csv"));
            test::check(test::acceptFileDialog(exported()), QStringLiteral("no file dialog"));
            // The notice is awaited before the file is read, so the read cannot run ahead of the
            // export.
            app->waitNotice(QStringLiteral("Inventory CSV exported."));
            const QByteArray first = test::fileBytes(exported());
            QVERIFY2(first.contains("Cordless drill") && first.contains("DRL-18"), first.constData());

            // The same path again: the dialog asks; "No" keeps the file and the dialog open.
            QJsonObject rename{{QStringLiteral("name"), QStringLiteral("Cordless drill 18V")}};
            // The new name makes a second export differ from the first, so unchanged bytes after
            // "No" really mean the file was kept.
            test::wait(ItemsRepository().updateItem(rename, drill.id()));
            app->homeMenu(QStringLiteral("export_csv"));
            // Set up before the dialog is accepted, so that an answer is ready when the question
            // appears. The returned object is read afterwards for whether it was asked and with
            // what text.
            auto question = test::answerReplaceQuestion(false);
            test::check(test::acceptFileDialog(exported()), QStringLiteral("no file dialog"));
            QVERIFY(question->asked);
            QVERIFY2(question->text.contains(QStringLiteral("already exists")), qPrintable(question->text));
            QVERIFY(test::topLevelShown<QFileDialog>());
            QCOMPARE(test::fileBytes(exported()), first);

            // The first export left a notice with the same words; if it stayed, the wait below
            // could end before the second save. The file dialog is still open from the "No", so
            // the menu is not used again.
            app->clearNotice();
            question = test::answerReplaceQuestion(true);
            test::check(test::acceptFileDialog(exported()), QStringLiteral("no file dialog"));
            QVERIFY(question->asked);
            app->waitNotice(QStringLiteral("Inventory CSV exported."));
            // The first export had no "18V" in it, so finding it shows that the content was
            // replaced.
            QVERIFY(test::fileBytes(exported()).contains("Cordless drill 18V"));
        });
    }

    void importFromATypedPath() {
        test::guarded([&] {
            const QString path = app->filePath(QStringLiteral("in/restock.csv"));
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // DRL-18 belongs to the existing drill, while BIT-SET is new to this inventory, so the
            // file covers one update and one addition.
            f.write("name,sku,quantity\nCordless drill 18V,DRL-18,9\nDrill bits,BIT-SET,3\n");
            f.close();
            app->homeMenu(QStringLiteral("import_csv"));
            test::check(test::acceptFileDialog(path), QStringLiteral("no file dialog"));
            app->clickOn(QStringLiteral("importPreviewImport"));
            app->need(QStringLiteral("importSummaryDialog"));
            app->clickOn(QStringLiteral("importSummaryOk"));
            // The quantity in the file replaces the stock: 4 becomes 9, where adding would give
            // 13.
            waitEq([&] { return test::wait(ItemsRepository().getItem(drill.id())).quantity(); }, 9,
                   QStringLiteral("the drill's stock after the import"));
            // Two rows are the drill and the new bits; a third would mean the drill was created
            // again instead of matched by the import.
            QCOMPARE(app->rows(QStringLiteral("items"), QStringLiteral("organization_id"), shop).size(), 2);
        });
    }

    // Saving under a regular file (as if it were a folder) cannot work, whoever runs the test.
    void aSaveThatCannotBeWrittenLeavesNothing() {
        test::guarded([&] {
            const QString blocker = app->filePath(QStringLiteral("not-a-folder"));
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            app->clearNotice();
            app->homeMenu(QStringLiteral("export_csv"));
            test::check(test::acceptFileDialog(blocker + QStringLiteral("/inventory.csv")), QStringLiteral("no file dialog"));
            // Only the opening words are compared; what follows them in the message is left open.
            waitTrue([&] { return app->notice().startsWith(QStringLiteral("Export failed: Could not save to ")); },
                     QStringLiteral("the failure said"));
            QVERIFY(!test::topLevelShown<QFileDialog>());
            QVERIFY(QFileInfo(blocker).isFile());
            // The trailing star also catches leftovers such as inventory.csv.tmp. The listing does
            // not go into subfolders, so the files of earlier cases under in and out do not count.
            QCOMPARE(QDir(app->filePath(QString())).entryList({QStringLiteral("*.csv*")}, QDir::Files), QStringList());
        });
    }

    void cancelledDialogChangesNothing() {
        test::guarded([&] {
            app->homeMenu(QStringLiteral("export_csv"));
            test::check(test::rejectFileDialog(), QStringLiteral("no file dialog"));
            // There is no event to wait for when nothing should happen, so a short pause lets the
            // dialog go before the check.
            QTest::qWait(200);
            QVERIFY(!test::topLevelShown<QFileDialog>());
            // The window still answers.
            app->homeMenu(QStringLiteral("export_csv"));
            test::check(test::rejectFileDialog(), QStringLiteral("no file dialog"));
        });
    }
};

// The Q_OBJECT class is declared in this .cpp, so its moc output has to be included below.
QTEST_MAIN(TstWindowFiles)
#include "tst_window_files.moc"
