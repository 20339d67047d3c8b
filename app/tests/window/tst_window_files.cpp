// Files in the real window, through Qt's own file dialog: the inventory CSV exported to a
// typed absolute path and imported back from one; replacing an existing file asks first; a
// save that cannot be written says so and leaves nothing behind.

#include "app_window.h"
#include "features/items/items_repository.h"
#include "features/stock/stock_repository.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

namespace {
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class TstWindowFiles : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::AppWindow> app;
    QString shop;
    InventoryItem drill;

    QString exported() const { return app->filePath(QStringLiteral("out/Window_Files_export.csv")); }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            app = std::make_unique<test::AppWindow>(env);
            app->signUp(QStringLiteral("window-files"), QStringLiteral("Fi Files"));
            shop = app->createInventory(QStringLiteral("Window Files"));
            drill = test::wait(ItemsRepository().createItem(
                {.organizationId = shop, .name = QStringLiteral("Cordless drill"), .sku = QStringLiteral("DRL-18")}));
            test::wait(StockRepository().adjustQuantity(4, drill.id()));
            QDir().mkpath(QFileInfo(exported()).path());
            app->open(shop);
        });
    }
    void init() { test::failOnAnyWarning(); }
    void cleanupTestCase() { app.reset(); }

    void exportToATypedPathThenReplaceIt() {
        test::guarded([&] {
            app->homeMenu(QStringLiteral("export_csv"));
            test::answerFileDialog(exported());
            app->waitNotice(QStringLiteral("Inventory CSV exported."));
            const QByteArray first = contents(exported());
            QVERIFY2(first.contains("Cordless drill") && first.contains("DRL-18"), first.constData());

            // The same path again: the dialog asks; "No" keeps the file and the dialog open.
            QJsonObject rename{{QStringLiteral("name"), QStringLiteral("Cordless drill 18V")}};
            test::wait(ItemsRepository().updateItem(rename, drill.id()));
            app->homeMenu(QStringLiteral("export_csv"));
            QString asked;
            test::answerNextMessageBox(QStringLiteral("No"), &asked);
            test::answerFileDialog(exported());
            waitTrue([&] { return !asked.isEmpty(); }, QStringLiteral("the replace question"));
            QVERIFY2(asked.contains(QStringLiteral("already exists")), qPrintable(asked));
            QVERIFY(test::topLevelShown<QFileDialog>());
            QCOMPARE(contents(exported()), first);

            test::answerNextMessageBox(QStringLiteral("Yes"));
            test::answerFileDialog(exported());
            app->waitNotice(QStringLiteral("Inventory CSV exported."));
            QVERIFY(contents(exported()).contains("Cordless drill 18V"));
        });
    }

    void importFromATypedPath() {
        test::guarded([&] {
            const QString path = app->filePath(QStringLiteral("in/restock.csv"));
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("name,sku,quantity\nCordless drill 18V,DRL-18,9\nDrill bits,BIT-SET,3\n");
            f.close();
            app->homeMenu(QStringLiteral("import_csv"));
            test::answerFileDialog(path);
            app->clickOn(QStringLiteral("importPreviewImport"));
            app->need(QStringLiteral("importSummaryDialog"));
            app->clickOn(QStringLiteral("importSummaryOk"));
            waitEq([&] { return test::wait(ItemsRepository().getItem(drill.id())).quantity(); }, 9,
                   QStringLiteral("the drill's stock after the import"));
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
            app->homeMenu(QStringLiteral("export_csv"));
            test::answerFileDialog(blocker + QStringLiteral("/inventory.csv"));
            waitTrue([&] { return app->notice().startsWith(QStringLiteral("Export failed: ")) || test::topLevelShown<QMessageBox>(); },
                     QStringLiteral("the failure said"));
            if (test::topLevelShown<QMessageBox>())
                test::answerNextMessageBox(QStringLiteral("OK"));
            if (test::topLevelShown<QFileDialog>())
                test::cancelFileDialog();
            QVERIFY(QFileInfo(blocker).isFile());
            QCOMPARE(QDir(app->filePath(QString())).entryList({QStringLiteral("*.csv*")}, QDir::Files), QStringList());
        });
    }

    void cancelledDialogChangesNothing() {
        test::guarded([&] {
            app->homeMenu(QStringLiteral("export_csv"));
            test::cancelFileDialog();
            QTest::qWait(200);
            QVERIFY(!test::topLevelShown<QFileDialog>());
            // The window still answers.
            app->homeMenu(QStringLiteral("export_csv"));
            test::cancelFileDialog();
        });
    }
};

QTEST_MAIN(TstWindowFiles)
#include "tst_window_files.moc"
