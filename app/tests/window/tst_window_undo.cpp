// Undo in the real window: remove 5 on the item page, press "Undo" in the notice, and the
// count is back while the history shows the removal (marked undone) and the entry that undid it.

#include "app_window.h"
#include "core/router/router.h"
#include "data/items/items_repository.h"
#include "data/stock/stock_repository.h"
#include "wait.h"

#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

// Follows one stock change from removal to undo and compares what the page shows with the events
// stored for the item. The setup's opening count of 30 is itself a history entry, so the page
// starts with one row. The test then removes 5 and takes it back from the notice, and reads the
// rows label by label through one helper. Each step waits for its notice and the new count before
// the next begins, because the undo button belongs to the notice of the removal.
class TstWindowUndo : public test::WindowSuite {
    Q_OBJECT
    QString shop;
    InventoryItem plugs;

    // The history rows' texts of the item page, newest first.
    QStringList historyTexts(const char* labelName) {
        QStringList out;
        QList<QQuickItem*> rows;
        test::collectShown(
            app->need(QStringLiteral("itemHistory")),
            [](QQuickItem* i) { return i->objectName().startsWith(QLatin1String("historyRow_")); }, rows);
        for (QQuickItem* row : rows) {
            QQuickItem* label = test::findItem(row, QString::fromLatin1(labelName));
            // A missing or hidden label gives an empty string instead of being skipped, so index n
            // means the same row whichever label is asked for.
            out << (label && label->isVisible() ? label->property("text").toString() : QString());
        }
        return out;
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            startWindow(QStringLiteral("window-undo"), QStringLiteral("Uma Undo"));
            shop = app->createInventory(QStringLiteral("Workshop"));
            plugs = test::wait(ItemsRepository().createItem(
                {.organizationId = shop, .name = QStringLiteral("Wall plugs"), .sku = QStringLiteral("WP-8")}));
            // Becomes the oldest history entry, shown as "+30  →  30".
            test::wait(StockRepository().adjustQuantity(30, plugs.id()));
            app->open(shop);
        });
    }

    void undoFromTheNotice() {
        test::guarded([&] {
            app->go(Routes::item(plugs.id()), QStringLiteral("itemDetailScreen"));
            waitEq([&] { return app->textOf(QStringLiteral("itemQuantity")); }, QStringLiteral("30"),
                   QStringLiteral("the stock before"));
            app->clickOn(QStringLiteral("itemRemove"));
            QQuickItem* amount = app->need(QStringLiteral("adjustAmount"));
            // The digit is sent as a key press without clicking the field, so it would be lost if
            // the field had no focus yet.
            waitTrue([&] { return amount->hasActiveFocus(); }, QStringLiteral("the amount focused"));
            app->keys(QStringLiteral("5"));
            app->clickOn(QStringLiteral("adjustConfirm"));
            app->waitNotice(QStringLiteral("Stock removed"));
            waitEq([&] { return app->textOf(QStringLiteral("itemQuantity")); }, QStringLiteral("25"),
                   QStringLiteral("the stock after the removal"));
            // Checked while the removal's notice is up; its action button is what the next step
            // presses.
            QCOMPARE(app->textOf(QStringLiteral("snackBarAction")), QStringLiteral("Undo"));

            app->clickOn(QStringLiteral("snackBarAction"));
            app->waitNotice(QStringLiteral("Change undone"));
            waitEq([&] { return app->textOf(QStringLiteral("itemQuantity")); }, QStringLiteral("30"),
                   QStringLiteral("the stock after the undo"));

            // Newest first: the undo, the removal (marked undone), the opening count.
            waitEq([&] { return historyTexts("historyTitle"); },
                   QStringList{QStringLiteral("+5  →  30"), QStringLiteral("-5  →  25"), QStringLiteral("+30  →  30")},
                   QStringLiteral("the history's entries"));
            // Safe to index 0 to 2 only because the wait above has already seen exactly three
            // rows.
            const QStringList marks = historyTexts("historyUndone");
            QVERIFY2(marks[0].startsWith(QStringLiteral("Takes back the change of ")), qPrintable(marks[0]));
            QVERIFY2(marks[1].startsWith(QStringLiteral("Undone ")), qPrintable(marks[1]));
            // The opening count was neither undone nor an undo, so it carries no mark.
            QCOMPARE(marks[2], QString());
            // The undo entry offers no undo of its own; the removal none any more.
            const QStringList undoButtons = historyTexts("historyUndo");
            // Hidden buttons read as empty strings, which leaves the opening count as the only row
            // that still offers an undo.
            QCOMPARE(undoButtons, (QStringList{QString(), QString(), QStringLiteral("Undo")}));

            const QJsonArray events = app->rows(QStringLiteral("quantity_events"), QStringLiteral("item_id"), plugs.id());
            // An undo adds an event and keeps the old one: the opening count, the removal and the
            // undo make 3.
            QCOMPARE(events.size(), 3);
        });
    }
};

QTEST_MAIN(TstWindowUndo)
#include "tst_window_undo.moc"
