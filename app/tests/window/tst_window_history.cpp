// The stock history in the real window: typing an item filter and choosing a direction
// narrow the list and its count, and "Save CSV…" writes exactly the filtered changes through
// Qt's own file dialog.

#include "app_window.h"
#include "data/items/items_repository.h"
#include "data/reports/inventory_csv.h"
#include "data/stock/stock_repository.h"
#include "wait.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

// Seeds three stock changes on two items, then narrows the history screen step by step and reads
// the count line after each step. The steps of the one case build on each other: item text, then
// direction, then the CSV of what is left, then a start date, and finally a clear that undoes them
// together. The changes are made through the repositories before the inventory is opened in the
// window.
class TstWindowHistory : public test::WindowSuite {
    Q_OBJECT
    QString shop;

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            startWindow(QStringLiteral("window-history"), QStringLiteral("Hal History"));
            shop = app->createInventory(QStringLiteral("Window History"));
            const InventoryItem drill = test::wait(ItemsRepository().createItem(
                {.organizationId = shop, .name = QStringLiteral("Cordless drill"), .sku = QStringLiteral("DRL-18")}));
            const InventoryItem saw = test::wait(ItemsRepository().createItem(
                {.organizationId = shop, .name = QStringLiteral("Saw"), .sku = QStringLiteral("SAW-1")}));
            const StockRepository stock;
            std::optional<QString> note = QStringLiteral("opening_balance");
            // The drill goes from 0 to 4 here and to 3 with the next change; that is where the "4"
            // and "3" in the CSV row come from.
            test::wait(stock.adjustQuantity(4, drill.id(), note));
            // The leading plus is deliberate test data: the CSV must show this note with an
            // apostrophe in front.
            note = QStringLiteral("+1 spare");
            test::wait(stock.adjustQuantity(-1, drill.id(), note));
            // An addition on another item, which the text filter has to drop from the count.
            test::wait(stock.adjustQuantity(2, saw.id()));
            QDir().mkpath(app->filePath(QStringLiteral("out")));
            app->open(shop);
        });
    }

    void filterThenSaveCsv() {
        test::guarded([&] {
            app->go(QStringLiteral("/history"), QStringLiteral("orgHistoryScreen"));
            waitEq([&] { return app->textOf(QStringLiteral("historyTotal")); }, QStringLiteral("3 changes"),
                   QStringLiteral("the whole history counted"));
            // Typed in lower case, it still has to match DRL-18. The drill's +4 and -1 remain, and
            // the saw's change goes.
            app->typeInto(QStringLiteral("historyItemFilter"), QStringLiteral("drl"));
            waitEq([&] { return app->textOf(QStringLiteral("historyTotal")); }, QStringLiteral("2 changes match"),
                   QStringLiteral("the drill's changes counted"));
            // Added on top of the text filter, this leaves only the -1. The count line also
            // changes to the singular, "1 change matches".
            app->choose(QStringLiteral("historyDirectionFilter"), QStringLiteral("Stock out"));
            waitEq([&] { return app->textOf(QStringLiteral("historyTotal")); }, QStringLiteral("1 change matches"),
                   QStringLiteral("the drill's removal counted"));
            app->shot(QStringLiteral("history-filtered"));

            const QString path = app->filePath(QStringLiteral("out/history.csv"));
            app->clickOn(QStringLiteral("historySaveCsv"));
            test::check(test::acceptFileDialog(path), QStringLiteral("no file dialog"));
            app->waitNotice(QStringLiteral("History CSV saved"));
            // Parsing the file first means that its quoting style does not affect the comparison.
            const QList<QStringList> rows = parseCsv(QString::fromUtf8(test::fileBytes(path)));
            // The header and the one change that passes both filters.
            QCOMPARE(rows.size(), 2);
            // The first column is skipped and not checked. The apostrophe keeps a spreadsheet from
            // reading "+1 spare" as a formula, while the amount "-1" is written without one.
            QCOMPARE(rows.at(1).mid(1),
                     (QStringList{"Cordless drill", "DRL-18", "Hal History", "-1", "4", "3", "'+1 spare", "'+1 spare"}));

            // A start date through the calendar (Enter picks the day it opens on: today).
            app->clickOn(QStringLiteral("historyFromDay"));
            // Looked up once, so the wait below covers its opening but not its creation; the null
            // test there keeps a failed lookup from being dereferenced.
            QObject* picker = app->root()->window()->findChild<QObject*>(QStringLiteral("historyDatePicker"));
            waitTrue([&] { return picker && picker->property("opened").toBool(); }, QStringLiteral("the calendar open"));
            app->key(Qt::Key_Return);
            // The locale is set explicitly so the expected text does not depend on the machine's
            // language.
            const QString day = QLocale(QLocale::English, QLocale::UnitedStates).toString(QDate::currentDate(), QStringLiteral("MMM d, yyyy"));
            waitEq([&] { return app->textOf(QStringLiteral("historyFromDay")); }, QStringLiteral("From ") + day,
                   QStringLiteral("the start date shown"));
            // The text and direction filters are still on, so the count stays at 1: the start date
            // must not drop a change made today.
            waitEq([&] { return app->textOf(QStringLiteral("historyTotal")); }, QStringLiteral("1 change matches"),
                   QStringLiteral("today's removal still counted"));

            // Clearing brings every change back.
            waitTrue([&] { return !picker->property("visible").toBool(); }, QStringLiteral("the calendar closed"));
            // Clicked only after the calendar has closed, since an open popup could take the
            // click.
            app->clickOn(QStringLiteral("historyClearFilters"));
            waitEq([&] { return app->textOf(QStringLiteral("historyTotal")); }, QStringLiteral("3 changes"),
                   QStringLiteral("the whole history again"));
            // The total has already been waited for, so the two fields are read directly: the text
            // is empty and the date button shows its placeholder again.
            QCOMPARE(app->textOf(QStringLiteral("historyItemFilter")), QString());
            QCOMPARE(app->textOf(QStringLiteral("historyFromDay")), QStringLiteral("From date"));
        });
    }
};

QTEST_MAIN(TstWindowHistory)
#include "tst_window_history.moc"
