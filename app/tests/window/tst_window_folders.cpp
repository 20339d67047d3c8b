// Folders in the real window: "Move to…" from a tile's menu opens the sheet of possible
// parents (the folder's own subtree left out), and a click there moves the folder; the delete
// prompt counts what goes with a folder; the home screen's folder card moves one too.

#include "app_window.h"
#include "data/items/items_repository.h"
#include "wait.h"

#include <QJsonObject>
#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

class TstWindowFolders : public test::WindowSuite {
    Q_OBJECT
    QString depot;
    InventoryFolder tools, bins, small;

    // Opens the tile's menu and chooses the entry with this value.
    void tileMenu(const InventoryFolder& folder, const QString& value) {
        QQuickItem* tile = app->need(QStringLiteral("folderTile_") + folder.id());
        app->clickOn(test::findItem(tile, QStringLiteral("folderTileMenu")));
        app->clickOn(QStringLiteral("folderMenu_") + value);
    }
    // Waits for the dialog or sheet of this name to finish opening.
    void waitOpened(const QString& name) {
        waitTrue(
            [&] {
                QList<QObject*> named = app->win->findChildren<QObject*>(name);
                named += app->root()->findChildren<QObject*>(name);
                for (QObject* o : named)
                    if (o->inherits("QQuickPopup") && o->property("opened").toBool())
                        return true;
                return false;
            },
            name + QStringLiteral(" open"));
    }
    QString parentOf(const InventoryFolder& folder) {
        const QJsonArray rows = app->rows(QStringLiteral("folders"), QStringLiteral("id"), folder.id());
        return rows.isEmpty() ? QStringLiteral("(gone)") : rows.first().toObject().value(QStringLiteral("parent_folder_id")).toString();
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            startWindow(QStringLiteral("window-folders"), QStringLiteral("Fern Folders"));
            depot = app->createInventory(QStringLiteral("Depot"));
            const ItemsRepository items;
            tools = test::wait(items.createFolder(QStringLiteral("Tools & Parts"), depot));
            bins = test::wait(items.createFolder(QStringLiteral("Bins"), depot));
            small = test::wait(items.createFolder(QStringLiteral("Small"), depot, bins.id()));
            test::wait(items.createItem({.organizationId = depot, .name = QStringLiteral("Nut"), .folderId = small.id()}));
            test::wait(items.createItem({.organizationId = depot, .name = QStringLiteral("Bolt"), .folderId = bins.id()}));
            app->open(depot);
            app->go(QStringLiteral("/folders"), QStringLiteral("foldersScreen"));
        });
    }

    void moveThroughTheSheet() {
        test::guarded([&] {
            tileMenu(bins, QStringLiteral("move"));
            waitOpened(QStringLiteral("moveFolderSheet"));
            QCOMPARE(app->textOf(QStringLiteral("moveFolderTitle")), QStringLiteral("Move “Bins” to…"));
            // Bins is at the top already; neither it nor Small can take it.
            QVERIFY(!app->need(QStringLiteral("moveFolderToTop"))->isEnabled());
            QVERIFY(!test::shown(app->find(QStringLiteral("moveFolderTo_") + bins.id())));
            QVERIFY(!test::shown(app->find(QStringLiteral("moveFolderTo_") + small.id())));
            app->shot(QStringLiteral("move-folder-sheet"));
            app->clickOn(QStringLiteral("moveFolderTo_") + tools.id());
            app->waitNotice(QStringLiteral("Moved “Bins” to “Tools & Parts”"));
            waitEq([&] { return parentOf(bins); }, tools.id(), QStringLiteral("Bins under Tools & Parts"));
            // The tree as drawn follows: Small is now two levels in.
            waitEq([&] { return app->need(QStringLiteral("folderTile_") + small.id())->property("leftInset").toDouble(); },
                   32.0, QStringLiteral("Small indented two levels"));
        });
    }

    void deletePromptCountsWhatGoes() {
        test::guarded([&] {
            app->clearNotice();
            tileMenu(tools, QStringLiteral("delete"));
            waitOpened(QStringLiteral("deleteFolderDialog"));
            waitEq([&] { return app->textOf(QStringLiteral("deleteFolderCounts")); },
                   QStringLiteral("2 subfolders and 2 items will be removed."), QStringLiteral("the count line"));
            app->shot(QStringLiteral("delete-folder-counts"));
            app->clickOn(QStringLiteral("dialogCancel"));
            waitTrue([&] { return !test::shown(app->find(QStringLiteral("deleteFolderDialog"))); },
                     QStringLiteral("the prompt closed"));
            QCOMPARE(parentOf(bins), tools.id());
        });
    }

    // The home screen's folder card offers the same move.
    void moveFromTheHomeCard() {
        test::guarded([&] {
            app->clearNotice();
            app->go(QStringLiteral("/home"), QStringLiteral("homeGate"));
            app->clickOn(QStringLiteral("folderCard_") + tools.id());
            QQuickItem* card = app->need(QStringLiteral("folderCard_") + bins.id());
            app->clickOn(test::findItem(card, QStringLiteral("folderActions")));
            app->clickOn(QStringLiteral("folderActionMove"));
            waitOpened(QStringLiteral("moveFolderSheet"));
            app->clickOn(QStringLiteral("moveFolderToTop"));
            app->waitNotice(QStringLiteral("Moved “Bins” to the top level"));
            waitEq([&] { return parentOf(bins); }, QString(), QStringLiteral("Bins at the top level"));
        });
    }
};

QTEST_MAIN(TstWindowFolders)
#include "tst_window_folders.moc"
