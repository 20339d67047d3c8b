// The folders screen's flows against the real server with fake dialogs and files: creating
// down to the depth limit, what the delete prompt accepts, the home scope after a deletion,
// renames that change nothing, moves and their refusals, how much a deletion removes, cover
// photos (the old file goes; a failed record leaves no file), changes made elsewhere, and
// covers set by a member who may only manage folders.

#include "../sidebar/sidebar_fixture.h"
#include "data/storage_service.h"
#include "core/supabase_client.h"
#include "core/error_text.h"
#include "fake_services.h"
#include "features/folders/folders_screen.h"
#include "data/items/home_catalog.h"
#include "data/members/members_repository.h"
#include "data/sidebar/sidebar_providers.h"

#include <supa/transport.h>

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace corvane;

namespace {

// Encodes a picture of one colour in memory, so the upload tests need no file on disk. The buffer
// writes straight into out, which therefore has to outlive it.
QByteArray pngOf(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

}  // namespace

// The fixture, the fakes and the recorder are built anew for each test and each data row, so a row
// that deletes or moves folders leaves nothing behind for the next. The helpers below work only
// between init() and cleanup().
class TstFoldersState : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::SidebarFixture> fx;
    std::unique_ptr<test::FakeUiServices> fakes;
    // Shared with the fixture's client. It wraps the real HTTP transport, so requests still reach
    // the server while their method, path and body are kept for sent() to count.
    std::shared_ptr<supa::RecordingTransport> recorder;

    state::Container& c() { return fx->c(); }
    test::FakeUiServices& ui() { return *fakes; }
    // Asks the server directly and bypasses the provider the screen reads, so a check made with
    // this tells what is stored and not what the screen happens to show.
    QList<InventoryFolder> freshFolders() { return test::wait(ItemsRepository().listFolders(fx->alpha)); }
    // Gives nothing when the server no longer lists the folder, so !fresh(id) serves as the test
    // for a deletion. Dereference the result only where the folder must still exist.
    std::optional<InventoryFolder> fresh(const QString& id) {
        for (const InventoryFolder& f : freshFolders())
            if (f.id() == id)
                return f;
        return std::nullopt;
    }
    // The screen, once it shows the folder list of Alpha.
    std::unique_ptr<FoldersState> openScreen() {
        // The tiles and the member's rights load separately, so both are awaited; a menu choice
        // made before the rights are known could be refused. A timeout gives a warning and the
        // screen is returned all the same.
        auto screen = std::make_unique<FoldersState>(&c(), nullptr);
        if (!QTest::qWaitFor([&] { return !screen->tiles().isEmpty() && screen->mayManageFolders(); }, 10000))
            qWarning("the folders screen did not load");
        return screen;
    }
    // Waits until the screen's list holds `id` (or no longer does).
    bool listed(FoldersState& screen, const QString& id, bool present = true) {
        // Comparing found with present lets the same loop wait for a folder to arrive or to go. It
        // returns false when that has not happened after ten seconds.
        return QTest::qWaitFor(
            [&] {
                bool found = false;
                for (const QVariant& t : screen.tiles())
                    found = found || t.toMap().value("id").toString() == id;
                return found == present;
            },
            10000);
    }
    // The wait ends at once if acting() is already false, so it relies on a flow raising that flag
    // before menuChosen() returns. Call it straight after starting a flow, before looking at
    // notices or at the server.
    bool idle(FoldersState& screen) {
        return QTest::qWaitFor([&] { return !screen.acting(); }, 15000);
    }
    // Counts what went out since the recorder was last cleared. The path has to contain the
    // fragment, and an empty body argument matches any body.
    int sent(const QByteArray& method, const QString& fragment, const QByteArray& body = {}) {
        int n = 0;
        for (const supa::Request& r : recorder->requests())
            n += r.method == method && r.path().contains(fragment) && (body.isEmpty() || r.body.contains(body)) ? 1 : 0;
        return n;
    }
    // Asks the server for a signed URL, which it gives only for an object that exists. Any
    // exception is read as no file.
    bool stored(const QString& path) {
        try {
            test::wait(StorageService().signedUrl(path));
            return true;
        } catch (...) {
            return false;
        }
    }

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    // The recorder has to exist before setUp(), which hands it to the client. Alpha is selected
    // last, once the fixture has made it.
    void init() {
        fakes = std::make_unique<test::FakeUiServices>();
        recorder = std::make_shared<supa::RecordingTransport>(std::make_shared<supa::HttpTransport>());
        fx = std::make_unique<test::SidebarFixture>();
        fx->setUp(env, recorder);
        fx->select(fx->alpha);
    }
    void cleanup() {
        // Gives work still under way a moment to finish while the fixture and the fakes it may
        // reach are alive. The fixture then goes first.
        QTest::qWait(300);
        fx.reset();
        fakes.reset();
        recorder.reset();
    }

    void createsDownToTheDepthLimit() {
        test::guarded([&] {
            auto screen = openScreen();
            // The fake dialog hands out queued answers, so the answer has to be in the queue
            // before the flow that asks. The spaces must be gone from the name in the notice.
            ui().dialogs.answers.enqueue(QStringLiteral("  Racks "));
            screen->newRootFolder();
            // value(0) gives an empty string while no notice has come, so the retry can start
            // before there is one.
            QTRY_COMPARE_WITH_TIMEOUT(ui().notices.texts().value(0), QStringLiteral("Created “Racks”"), 10000);

            // Bins > Small > L3 > L4 > L5 through the tiles' "Add subfolder".
            QString parent = fx->small.id();
            // Small is at depth 2, so the three names land at depths 3, 4 and 5. After each round
            // parent holds the id of the folder just made, which the next round opens.
            for (const char* name : {"L3", "L4", "L5"}) {
                ui().dialogs.answers.enqueue(QString::fromLatin1(name));
                QVERIFY(idle(*screen));
                screen->menuChosen(parent, QStringLiteral("sub"));
                QVERIFY(idle(*screen));
                // The flow may end before the list has been read again. The next choice needs the
                // new folder's tile, so the loop waits for it and takes its id from there.
                QVERIFY(QTest::qWaitFor([&] {
                    for (const QVariant& t : screen->tiles())
                        if (t.toMap().value("name").toString() == QLatin1String(name)) {
                            parent = t.toMap().value("id").toString();
                            return true;
                        }
                    return false;
                }, 10000));
            }
            QCOMPARE(ui().notices.texts().last(), QStringLiteral("Created “L5”"));
            // The last dialog was for L5, so its hint names L4 as the parent.
            QCOMPARE(ui().dialogs.requests.last().args.value("hint").toString(), QStringLiteral("Inside L4"));
            // L5 at depth 5 is the one folder that must refuse a child. Roots and middle levels,
            // Racks included, must still offer it.
            for (const QVariant& t : screen->tiles()) {
                const QVariantMap tile = t.toMap();
                QCOMPARE(tile.value("canAddSubfolder").toBool(), tile.value("name").toString() != QLatin1String("L5"));
            }
            // A request for a child of depth 5 answers at once, asking nothing.
            const int asked = ui().dialogs.requests.size();
            // parent is now L5. No answer is queued, and the unchanged number of dialog requests
            // shows that the limit is checked before any dialog opens.
            screen->menuChosen(parent, QStringLiteral("sub"));
            QTRY_COMPARE(ui().notices.texts().last(), QStringLiteral("Maximum folder depth is 5."));
            QCOMPARE(ui().dialogs.requests.size(), asked);

            // "New subfolder" offers the root folders by name and names the parent.
            QVariantMap answer{{"name", " Cables "}, {"parentId", fx->empty.id()}};
            // This dialog answers with a map, the name and the chosen parent's id, where the
            // dialogs above answer with plain text.
            ui().dialogs.answers.enqueue(answer);
            screen->newSubfolder();
            QTRY_COMPARE_WITH_TIMEOUT(ui().notices.texts().last(), QStringLiteral("Created “Cables” in “Empty”"), 10000);
            QStringList parents;
            for (const QVariant& p : ui().dialogs.requests.last().args.value("parents").toList())
                parents << p.toMap().value("name").toString();
            // Roots only, sorted by name: Racks from the start of this test is among them, while
            // Small and the L folders are not.
            QCOMPARE(parents, (QStringList{"Bins", "Empty", "Racks"}));
        });
    }

    // A variant holding an empty string is a prompt submitted with nothing typed, and it brings
    // the notice. A variant holding nothing is Esc or Cancel, and it brings none.
    void deletePromptAnswers_data() {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("notice");
        const QString cancelled = QStringLiteral("Deletion cancelled (type DELETE exactly)");
        QTest::newRow("lower case") << QVariant(QStringLiteral("delete")) << false << cancelled;
        QTest::newRow("empty") << QVariant(QString()) << false << cancelled;
        QTest::newRow("short") << QVariant(QStringLiteral("DELET")) << false << cancelled;
        QTest::newRow("Esc or Cancel") << QVariant() << false << QString();
        QTest::newRow("spaced DELETE") << QVariant(QStringLiteral(" DELETE ")) << true << QStringLiteral("Deleted folder “Bins”");
    }
    void deletePromptAnswers() {
        QFETCH(QVariant, answer);
        QFETCH(bool, deleted);
        QFETCH(QString, notice);
        test::guarded([&] {
            auto screen = openScreen();
            // Drops the requests made while the screen loaded, so the counts below cover this flow
            // alone.
            recorder->clear();
            ui().dialogs.answers.enqueue(answer);
            screen->menuChosen(fx->bins.id(), QStringLiteral("delete"));
            QVERIFY(idle(*screen));
            QCOMPARE(ui().dialogs.requests.last().kind, QStringLiteral("features/folders/DeleteFolderDialog.qml"));
            // With no notice at all, value(0) is an empty string, which is what the Cancel row
            // expects.
            QCOMPARE(ui().notices.texts().value(0), notice);
            // One call removes the whole tree. Small must go with Bins without a request of its
            // own.
            QCOMPARE(sent("POST", "delete_folder_cascade"), deleted ? 1 : 0);
            QCOMPARE(!fresh(fx->bins.id()), deleted);
            QCOMPARE(!fresh(fx->small.id()), deleted);
            if (deleted) {
                QVERIFY(listed(*screen, fx->bins.id(), false));
                // Its items are gone from the catalog too.
                QVERIFY(test::wait(ItemsRepository().listItems({.organizationId = fx->alpha, .folderId = fx->bins.id()}))
                            .isEmpty());
            }
        });
    }

    // The home scope goes back to the root when its folder lies anywhere in the deleted tree.
    void homeScopeAfterDeletion_data() {
        // The row holds a word and not an id, because the fixture that creates the folders is set
        // up anew for each row, after this table is built.
        QTest::addColumn<QString>("shown");  // "bins", "small" or "empty"
        QTest::addColumn<bool>("reset");
        QTest::newRow("this folder") << "bins" << true;
        QTest::newRow("a descendant") << "small" << true;
        QTest::newRow("an unrelated one") << "empty" << false;
    }
    void homeScopeAfterDeletion() {
        QFETCH(QString, shown);
        QFETCH(bool, reset);
        test::guarded([&] {
            const QString shownId = shown == "bins" ? fx->bins.id() : shown == "small" ? fx->small.id() : fx->empty.id();
            // Set before the deletion, so the flow has a scope to compare with the deleted tree.
            // Small lies inside Bins and must count as deleted, although the menu choice names
            // Bins alone.
            c().notifier(catalogScopeProvider).set(CatalogScope::folder(shownId));
            auto screen = openScreen();
            ui().dialogs.answers.enqueue(QStringLiteral("DELETE"));
            screen->menuChosen(fx->bins.id(), QStringLiteral("delete"));
            QVERIFY(idle(*screen));
            QCOMPARE(ui().notices.texts().value(0), QStringLiteral("Deleted folder “Bins”"));
            // No folder in the scope means the root, and folderId() is then empty. The unrelated
            // folder must still be there unchanged.
            QCOMPARE(c().read(catalogScopeProvider).folderId(), reset ? QString() : shownId);
        });
    }

    void renameSendsOnlyAChange() {
        test::guarded([&] {
            auto screen = openScreen();
            recorder->clear();
            // The same name, the same name once trimmed, and a blank one: none of them is a
            // change, so none may reach the server.
            for (const char* typed : {"Bins", "  Bins  ", "   "}) {
                ui().dialogs.answers.enqueue(QString::fromLatin1(typed));
                screen->menuChosen(fx->bins.id(), QStringLiteral("rename"));
                QVERIFY(idle(*screen));
            }
            ui().dialogs.answers.enqueue(QVariant());  // cancelled
            screen->menuChosen(fx->bins.id(), QStringLiteral("rename"));
            QVERIFY(idle(*screen));
            QCOMPARE(sent("PATCH", "/rest/v1/folders"), 0);
            QCOMPARE(ui().dialogs.requests.last().args.value("submitOnEnter").toBool(), false);
            ui().dialogs.answers.enqueue(QStringLiteral(" Big bins "));
            screen->menuChosen(fx->bins.id(), QStringLiteral("rename"));
            QVERIFY(idle(*screen));
            // The recorder has not been cleared since the start, so a count of one also shows that
            // the four earlier attempts sent nothing.
            QCOMPARE(sent("PATCH", "/rest/v1/folders"), 1);
            QCOMPARE(fresh(fx->bins.id())->name(), QStringLiteral("Big bins"));
            // A rename that works is silent, and so are the ones that were blank, unchanged or
            // cancelled.
            QVERIFY(ui().notices.texts().isEmpty());
        });
    }

    // A folder deleted elsewhere while its dialog was open: the failure notice and a list
    // without it.
    void changedElsewhere() {
        test::guarded([&] {
            auto screen = openScreen();
            // Deleted through the repository and not through the screen, so the rename below is
            // for a folder the server no longer has.
            test::wait(ItemsRepository().deleteFolderCascade(fx->empty.id()));
            ui().dialogs.answers.enqueue(QStringLiteral("Renamed"));
            screen->menuChosen(fx->empty.id(), QStringLiteral("rename"));
            QVERIFY(idle(*screen));
            // Only the opening is compared, as the rest depends on the error. The notice is passed
            // on so that a failure prints what was shown.
            QVERIFY2(ui().notices.texts().value(0).startsWith(QStringLiteral("Rename failed: ")),
                     qPrintable(ui().notices.texts().value(0)));
            // The failed rename must not leave the stale tile behind: the list has to be brought
            // up to date even though nothing was saved.
            QVERIFY(listed(*screen, fx->empty.id(), false));
        });
    }

    // Moving Bins (with Small inside) under Empty, then Small to the top level: the backend's
    // tree, the notices, and the figures counted afresh. The sheet offers neither Bins nor
    // Small, and a choice of where the folder is already sends nothing.
    void moveUnderAnotherFolder() {
        test::guarded([&] {
            auto screen = openScreen();
            recorder->clear();
            // An empty string is a real choice here, the top level; cancelling would be a variant
            // that holds nothing.
            ui().dialogs.answers.enqueue(QString());  // "Top level", where Bins is already
            screen->menuChosen(fx->bins.id(), QStringLiteral("move"));
            QVERIFY(idle(*screen));
            const QVariantMap args = ui().dialogs.requests.last().args;
            QCOMPARE(ui().dialogs.requests.last().kind, QStringLiteral("features/folders/MoveFolderSheet.qml"));
            QCOMPARE(args.value("title").toString(), QStringLiteral("Move “Bins” to…"));
            // Bins is a root already, so the sheet must not offer the top level as a move.
            QCOMPARE(args.value("topLevelEnabled").toBool(), false);
            QStringList offered;
            for (const QVariant& t : args.value("folders").toList())
                offered << t.toMap().value("name").toString();
            QCOMPARE(offered, QStringList{"Empty"});
            QCOMPARE(sent("POST", "move_folder"), 0);

            ui().dialogs.answers.enqueue(fx->empty.id());
            screen->menuChosen(fx->bins.id(), QStringLiteral("move"));
            QVERIFY(idle(*screen));
            QCOMPARE(ui().notices.texts().value(0), QStringLiteral("Moved “Bins” to “Empty”"));
            QCOMPARE(fresh(fx->bins.id())->parentFolderId(), fx->empty.id());
            // Only Bins gets a new parent. Small stays inside it and so moves along, one level
            // deeper.
            QCOMPARE(fresh(fx->small.id())->parentFolderId(), fx->bins.id());
            // Empty now holds Bins and, through it, Small, which makes 2 subfolders. Their 3 items
            // count towards it too, while ownItems stays 0 because none lies directly in Empty.
            QVERIFY(QTest::qWaitFor([&] {
                const auto& stats = c().read(folderStatisticsForOrgProvider(fx->alpha));
                // A provider that is loading again can still hold its old value, so figures are
                // read only once loading has ended.
                if (!stats.hasValue() || stats.isLoading())
                    return false;
                const FolderStats empty = stats.value().folders.value(fx->empty.id());
                return empty.items == 3 && empty.subfolders == 2 && empty.ownItems == 0;
            }, 10000));

            // The same empty answer as at the start, but Small lies inside Bins, so this time it
            // is a change and must be sent.
            ui().dialogs.answers.enqueue(QString());
            screen->menuChosen(fx->small.id(), QStringLiteral("move"));
            QVERIFY(idle(*screen));
            QCOMPARE(ui().notices.texts().value(1), QStringLiteral("Moved “Small” to the top level"));
            QVERIFY(fresh(fx->small.id())->parentFolderId().isNull());
            // Three moves were chosen and two sent; the first led nowhere new.
            QCOMPARE(sent("POST", "move_folder"), 2);
        });
    }

    // Refusals come from the backend and read as sentences; the folder stays where it was.
    // The too-deep target is also greyed in the sheet, while one level higher is offered.
    void moveRefusals_data() {
        // Keys into the table of ids that the test fills, since the folders do not exist yet when
        // the rows are written.
        QTest::addColumn<QString>("target");  // "small": Bins into its own subfolder; "e4": too deep
        QTest::addColumn<QString>("notice");
        QTest::newRow("into its own subfolder")
            << "small" << QStringLiteral("Could not move folder: Bins cannot go inside itself or one of its own subfolders.");
        QTest::newRow("deeper than five levels")
            << "e4" << QStringLiteral("Could not move folder: Bins would be nested too deep: folders go at most five levels.");
    }
    void moveRefusals() {
        QFETCH(QString, target);
        QFETCH(QString, notice);
        test::guarded([&] {
            // Empty > E2 > E3 > E4: Bins (two levels) fits under E3, not under E4.
            const ItemsRepository items;
            // Empty is at depth 1, so the loop puts E2, E3 and E4 at depths 2, 3 and 4. Bins with
            // Small inside takes two levels: under E3 they land on 4 and 5, under E4 on 5 and 6.
            QString parent = fx->empty.id();
            QHash<QString, QString> ids{{"small", fx->small.id()}};
            for (const char* name : {"E2", "E3", "E4"}) {
                parent = test::wait(items.createFolder(QString::fromLatin1(name), fx->alpha, parent)).id();
                ids.insert(QString::fromLatin1(name).toLower(), parent);
            }
            auto screen = openScreen();
            // The sheet is checked for E3 and E4 further down, so the screen has to know the whole
            // chain before the move is chosen.
            QVERIFY(listed(*screen, ids.value("e4")));
            // The fake dialog returns this id whether or not the sheet would let a person pick it.
            // That is how a target that is greyed or left out still reaches the backend, whose
            // refusal is under test.
            ui().dialogs.answers.enqueue(ids.value(target));
            screen->menuChosen(fx->bins.id(), QStringLiteral("move"));
            QVERIFY(idle(*screen));
            QCOMPARE(ui().notices.texts().value(0), notice);
            QVERIFY(fresh(fx->bins.id())->parentFolderId().isNull());
            // A map and not a plain list of names, because two cases must be told apart: E4 is in
            // the sheet but disabled, while Small is not in the sheet at all.
            QHash<QString, bool> enabled;
            for (const QVariant& t : ui().dialogs.requests.last().args.value("folders").toList())
                enabled.insert(t.toMap().value("id").toString(), t.toMap().value("enabled").toBool());
            QCOMPARE(enabled.value(ids.value("e3")), true);
            QCOMPARE(enabled.value(ids.value("e4")), false);
            QVERIFY(!enabled.contains(fx->small.id()));
        });
    }

    // The backend moves folders only for those who may manage them.
    void moveNeedsTheFolderRight() {
        test::guarded([&] {
            const QString email = test::uniqueEmail(QStringLiteral("nofolders"));
            // A second client with its own session, so the application stays signed in as the
            // owner while the guest acts.
            auto guest = test::signedUpClient(env, email, QStringLiteral("Correct-horse-battery-9!"));
            const MembersRepository owner;
            const QString token = test::wait(owner.createInvite(email, fx->alpha, QStringLiteral("staff")))
                                      .value(QStringLiteral("token"))
                                      .toString();
            test::wait(MembersRepository(guest.get()).acceptInvite(token));
            // The guest is the one member who is not an admin. Every right but manage_folders is
            // switched on, so a refusal can only come from that one being absent.
            for (const Membership& m : test::wait(owner.listMembers(fx->alpha)))
                if (!m.isAdmin())
                    test::wait(owner.updateMemberPermissions(m.id(), MemberPermissions::all(true).withKey(QStringLiteral("manage_folders"), false)));
            QString refusal;
            try {
                // Called on the repository with the guest's client, with no screen in between, so
                // it is the backend that decides.
                test::wait(ItemsRepository(guest.get()).moveFolder(fx->bins.id(), fx->empty.id()));
            } catch (...) {
                // The exception is current only inside this block, so the sentence is made here.
                // If the move went through, refusal would stay empty and the comparison below
                // would fail.
                refusal = failureSentence(std::current_exception());
            }
            QCOMPARE(refusal, QStringLiteral("You do not have permission to do that in this inventory."));
            QVERIFY(fresh(fx->bins.id())->parentFolderId().isNull());
        });
    }

    // The delete prompt says how much goes, from the backend's figures over the subtree.
    void deleteNamesWhatGoes_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("line");
        // The figures cover the whole subtree: Small holds one of the 3 items, as the next row
        // shows, so the other two lie directly in Bins.
        QTest::newRow("subfolder and items") << "bins" << QStringLiteral("1 subfolder and 3 items will be removed.");
        QTest::newRow("one item") << "small" << QStringLiteral("1 item will be removed.");
        QTest::newRow("nothing inside") << "empty" << QStringLiteral("It holds no subfolders and no items.");
    }
    void deleteNamesWhatGoes() {
        QFETCH(QString, folder);
        QFETCH(QString, line);
        test::guarded([&] {
            const QString id = folder == "bins" ? fx->bins.id() : folder == "small" ? fx->small.id() : fx->empty.id();
            auto screen = openScreen();
            // Without figures the summary line is empty, so the prompt must not be opened before
            // they have loaded.
            QVERIFY(QTest::qWaitFor([&] {
                const auto& stats = c().read(folderStatisticsForOrgProvider(fx->alpha));
                return stats.hasValue() && !stats.isLoading();
            }, 10000));
            // The prompt is opened only to read its text. Cancelling keeps the folder, which the
            // last check confirms.
            ui().dialogs.answers.enqueue(QVariant());  // Cancel
            screen->menuChosen(id, QStringLiteral("delete"));
            QVERIFY(idle(*screen));
            QCOMPARE(ui().dialogs.requests.last().args.value("contents").toString(), line);
            QVERIFY(fresh(id));
        });
    }

    void coverPhotos() {
        test::guarded([&] {
            auto screen = openScreen();
            // The picked file stays set for the whole test; the later steps replace only its bytes
            // and keep the name.
            ui().files.fileToOpen = OpenedFile{QStringLiteral("/tmp/c.png"), QStringLiteral("c.png"), pngOf(1600, 1200, Qt::red)};
            screen->menuChosen(fx->bins.id(), QStringLiteral("image"));
            QVERIFY(idle(*screen));
            QCOMPARE(ui().notices.texts().value(0), QStringLiteral("Cover photo updated"));
            const QString first = fresh(fx->bins.id())->imagePath();
            // Stored paths begin with the inventory's id, then "folders" and the folder's id, so
            // each file can be traced to its folder.
            QVERIFY(first.startsWith(fx->alpha + QStringLiteral("/folders/") + fx->bins.id() + QLatin1Char('/')));
            QVERIFY(stored(first));
            // Back at zero, so progress begun for the upload has been ended too.
            QCOMPARE(ui().progress.depth, 0);

            // Twice: the first file goes.
            ui().files.fileToOpen->bytes = pngOf(200, 200, Qt::blue);
            QVERIFY(QTest::qWaitFor([&] { return fresh(fx->bins.id()) && screen->tiles().size() > 0; }));
            // Waits until the screen's own list shows the first cover. Replacing it must take the
            // old file away, so the screen has to know there is one.
            QVERIFY(QTest::qWaitFor([&] {
                for (const QVariant& t : screen->tiles())
                    if (t.toMap().value("id") == fx->bins.id())
                        return t.toMap().value("hasCover").toBool();
                return false;
            }, 10000));
            screen->menuChosen(fx->bins.id(), QStringLiteral("image"));
            QVERIFY(idle(*screen));
            const QString second = fresh(fx->bins.id())->imagePath();
            // The second upload gets a path of its own instead of writing over the first, so the
            // old file can be deleted after the record points to the new one.
            QVERIFY(second != first && stored(second));
            QVERIFY(!stored(first));

            // Not a picture: the message, the cover stays.
            ui().files.fileToOpen->bytes = QByteArray("plain text");
            // The name still ends in .png, so it is the content that must be found unreadable. The
            // record is compared afterwards to show that a failed upload leaves the cover alone.
            screen->menuChosen(fx->bins.id(), QStringLiteral("image"));
            QVERIFY(idle(*screen));
            QCOMPARE(ui().notices.texts().last(),
                     QStringLiteral("Upload failed: Could not read that image. Try JPEG, PNG, or WebP."));
            QCOMPARE(fresh(fx->bins.id())->imagePath(), second);

            // Removing it clears the record and the file, quietly.
            QVERIFY(QTest::qWaitFor([&] {
                // hasCover would not do here, since it was true for the first cover as well.
                // Comparing the path shows that the list has caught up with the second.
                for (const QVariant& t : screen->tiles())
                    if (t.toMap().value("id") == fx->bins.id())
                        return t.toMap().value("imagePath").toString() == second;
                return false;
            }, 10000));
            // Counted beforehand because earlier steps left notices; an equal count afterwards
            // means that the removal added none.
            const int notices = ui().notices.shown.size();
            screen->menuChosen(fx->bins.id(), QStringLiteral("clear_image"));
            QVERIFY(idle(*screen));
            QVERIFY(fresh(fx->bins.id())->imagePath().isEmpty());
            QVERIFY(!stored(second));
            QCOMPARE(ui().notices.shown.size(), notices);
        });
    }

    // The upload succeeded but the folder went meanwhile: the new file is removed again.
    void coverOfAFolderGoneLeavesNoFile() {
        test::guarded([&] {
            auto screen = openScreen();
            test::wait(ItemsRepository().deleteFolderCascade(fx->empty.id()));
            // Cleared after the deletion above, so only the requests of the cover flow are
            // counted.
            recorder->clear();
            ui().files.fileToOpen = OpenedFile{QStringLiteral("/tmp/c.png"), QStringLiteral("c.png"), pngOf(300, 200, Qt::red)};
            screen->menuChosen(fx->empty.id(), QStringLiteral("image"));
            QVERIFY(idle(*screen));
            QVERIFY2(ui().notices.texts().value(0).startsWith(QStringLiteral("Upload failed: ")),
                     qPrintable(ui().notices.texts().value(0)));
            // One upload under this folder's path shows that the file did reach storage, so the
            // failure came from the step after it.
            QCOMPARE(sent("POST", "/storage/v1/object/item-images/" + fx->alpha + "/folders/" + fx->empty.id()), 1);
            // The delete request names its files in the body and only the bucket in the path, so
            // the folder's id is looked for in the body.
            QCOMPARE(sent("DELETE", "/storage/v1/object/item-images", QByteArray("/folders/") + fx->empty.id().toUtf8()), 1);
        });
    }

    // A member who may manage folders, and nothing else, sets and removes covers.
    void folderManagerSetsCovers() {
        test::guarded([&] {
            const QString password = QStringLiteral("Correct-horse-battery-9!");
            const QString email = test::uniqueEmail(QStringLiteral("foldersonly"));
            auto guest = test::signedUpClient(env, email, password);
            const MembersRepository owner;
            // The invitation has to be made while the application is still signed in as the owner.
            // The guest accepts it with the other client.
            const QString token = test::wait(owner.createInvite(email, fx->alpha, QStringLiteral("staff")))
                                      .value(QStringLiteral("token"))
                                      .toString();
            test::wait(MembersRepository(guest.get()).acceptInvite(token));
            for (const Membership& m : test::wait(owner.listMembers(fx->alpha))) {
                if (m.isAdmin())
                    continue;
                // Starts from no rights and adds one, so whatever this member can do below comes
                // from manage_folders alone.
                const MemberPermissions only = MemberPermissions::all(false).withKey(QStringLiteral("manage_folders"), true);
                test::wait(owner.updateMemberPermissions(m.id(), only));
            }
            // The application now runs as that member.
            test::wait(supabase().auth().signInWithPassword(email, password));
            // The memberships already loaded belong to the owner and would stay in use after the
            // change of user, so they are read again.
            c().invalidate(membershipsProvider);
            // Null is ruled out first, as there may be no membership while the list loads. The
            // other conditions tell the guest from the owner and confirm that the images right is
            // off, so the cover cannot be allowed through it.
            QTRY_VERIFY_WITH_TIMEOUT(c().read(currentMembershipProvider)
                                         && !c().read(currentMembershipProvider)->isAdmin()
                                         && c().read(currentMembershipProvider)->canManageFolders()
                                         && !c().read(currentMembershipProvider)->canManageImages(),
                                     10000);
            auto screen = openScreen();
            ui().files.fileToOpen = OpenedFile{QStringLiteral("/tmp/c.png"), QStringLiteral("c.png"), pngOf(300, 200, Qt::green)};
            screen->menuChosen(fx->bins.id(), QStringLiteral("image"));
            QVERIFY(idle(*screen));
            QCOMPARE(ui().notices.texts().value(0), QStringLiteral("Cover photo updated"));
            const QString path = fresh(fx->bins.id())->imagePath();
            // Both the folder list and the signed URL are now requested as the member, so this
            // also shows that the member can read the new file.
            QVERIFY(stored(path));
            // The entry that removes a cover concerns the tile's current picture, so the list must
            // show the new cover before it is chosen.
            QVERIFY(QTest::qWaitFor([&] {
                for (const QVariant& t : screen->tiles())
                    if (t.toMap().value("id") == fx->bins.id())
                        return t.toMap().value("hasCover").toBool();
                return false;
            }, 10000));
            screen->menuChosen(fx->bins.id(), QStringLiteral("clear_image"));
            QVERIFY(idle(*screen));
            QVERIFY(fresh(fx->bins.id())->imagePath().isEmpty());
            // The member's right has to reach the stored file and not just the folder's record.
            QVERIFY(!stored(path));
        });
    }
};

QTEST_MAIN(TstFoldersState)
#include "tst_folders_state.moc"
