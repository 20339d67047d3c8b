// The home screen's state against the real server, with fake UI services and a transport
// that counts what is sent: search debounce, folder rename, live updates during a search,
// a folder deleted elsewhere and the counts after a move.

#include "../sidebar/sidebar_fixture.h"
#include "data/sidebar/sidebar_providers.h"
#include "fake_services.h"
#include "features/items/home_screen.h"
#include "data/stock/stock_repository.h"
#include "data/feature_flags.h"
#include "core/router/router.h"
#include "data/cart/cart_provider.h"

#include <supa/transport.h>

#include <QTest>

using namespace corvane;

namespace {

// Parent names in list order, so comparing the result also checks sorting and that no extra group
// slipped in.
QStringList groupNames(const HomeCatalogState& s) {
    QStringList names;
    for (const HomeItemGroup& g : s.groups)
        names << g.parent().name();
    return names;
}

}  // namespace

// Each test runs in a fresh fixture made by init(), drives a HomeScreenState and checks three
// places: provider state, the requests on the recorder and what the fake dialogs and notices
// received. Server replies arrive through the event loop, so results are polled with QTRY macros
// and not read straight after a call.
class TstHomeState : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    // Owns the container behind c(), so c() and catalog() may be used only between init() and
    // cleanup().
    std::unique_ptr<test::SidebarFixture> fx;
    std::unique_ptr<test::FakeUiServices> fakes;
    // Shared because the fixture is handed the same recorder that the tests read, clear and queue
    // errors on.
    std::shared_ptr<supa::RecordingTransport> recorder;

    state::Container& c() { return fx->c(); }
    // Reads the provider anew on each call, so a QTRY macro that repeats the expression sees a
    // replaced catalog holder too.
    const HomeCatalogState& catalog() { return c().read(homeCatalogProvider); }
    // Requests whose path contains `fragment`; with `body`, only those whose body contains it.
    int sent(const QString& fragment, const QByteArray& body = {}) {
        // Counts from the last recorder->clear(). Tests clear after openScreen() so that the first
        // load is not counted.
        int n = 0;
        for (const supa::Request& r : recorder->requests())
            n += r.path().contains(fragment) && (body.isEmpty() || r.body.contains(body)) ? 1 : 0;
        return n;
    }
    // The screen, once its first catalog load and folder list have arrived.
    std::unique_ptr<HomeScreenState> openScreen() {
        // Both the catalog and the folder list must be in before a test acts. A timeout only logs
        // a warning, and the test's own checks then decide.
        auto screen = std::make_unique<HomeScreenState>(&c(), nullptr);
        if (!QTest::qWaitFor([&] { return !catalog().loading && c().read(foldersProvider).hasValue(); }, 10000))
            qWarning("the home screen's first load did not end");
        // Gives work queued behind the first load a moment to run, so it does not land after a
        // test has cleared the recorder.
        QTest::qWait(50);
        return screen;
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
    }
    void init() {
        fakes = std::make_unique<test::FakeUiServices>();
        // The recorder wraps a real HTTP transport, so requests reach the server as well as being
        // noted. It must exist before setUp(), which receives it.
        recorder = std::make_shared<supa::RecordingTransport>(std::make_shared<supa::HttpTransport>());
        fx = std::make_unique<test::SidebarFixture>();
        fx->setUp(env, recorder);
        fx->select(fx->alpha);
    }
    void cleanup() {
        // Let requests still on the way (reloads after an edit) finish: the transports they
        // run on go with the fixture.
        QTest::qWait(300);
        // The fixture goes first, since its container may still refer to the fakes and the
        // recorder until it is gone.
        fx.reset();
        fakes.reset();
        recorder.reset();
    }

    void quickKeystrokesMakeOneSearch() {
        auto screen = openScreen();
        recorder->clear();
        // Five edits 20 ms apart, each arriving before the search delay has run out, so the wait
        // starts over every time. The last adds only a trailing blank.
        for (const char* text : {"b", "bo", "bol", "bolt", "bolt "}) {
            screen->setSearchText(QString::fromLatin1(text));
            QTest::qWait(20);
        }
        // The typed text counts as filtering at once, while the check below shows that no catalog
        // request has gone out yet.
        QVERIFY(screen->filtering());
        QCOMPARE(sent("list_catalog_"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(groupNames(catalog()), QStringList{"bolt"}, 5000);
        QCOMPARE(sent("list_catalog_"), 1);
        QCOMPARE(screen->statusText(), QStringLiteral("“bolt” · 1 result"));

        // Cleared before the pending search fires: the list shows everything again at once
        // and the abandoned text is never searched.
        recorder->clear();
        screen->setSearchText(QStringLiteral("anch"));
        QTest::qWait(100);
        screen->clearSearch();
        QVERIFY(!screen->searchPending());
        // Waits past the full delay, so a timer that survived clearSearch() would have fired and
        // shown up in the counts below.
        QTest::qWait(HomeScreenState::searchDelayMs + 300);
        QCOMPARE(sent("list_catalog_", "anch"), 0);
        // The one request is the reload of the unfiltered list that clearing sets off.
        QCOMPARE(sent("list_catalog_"), 1);
        QCOMPARE(catalog().search, QString());
        QVERIFY(!screen->filtering());
    }

    // A live update or an edit elsewhere replaces the catalog holder (no search, filter off):
    // the screen gives the new one what its field and chip still show.
    void liveUpdateKeepsFieldAndListInAgreement_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("lowOnly");
        QTest::newRow("search") << "anchor" << false;
        QTest::newRow("restock filter") << "" << true;
        // "o" occurs in both Anchor and bolt, so this row passes only if text and filter are
        // applied together.
        QTest::newRow("both") << "o" << true;
    }
    void liveUpdateKeepsFieldAndListInAgreement() {
        QFETCH(QString, search);
        QFETCH(bool, lowOnly);
        // Everything else holds stock, so only Anchor reads low.
        const ItemsRepository items;
        for (const InventoryItem& i : {fx->bolt, fx->nut})
            test::wait(StockRepository().adjustQuantity(5, i.id()));
        auto screen = openScreen();
        screen->setSearchText(search);
        screen->setLowStockOnly(lowOnly);
        QTRY_COMPARE_WITH_TIMEOUT(groupNames(catalog()), QStringList{"Anchor"}, 5000);

        // The renamed item is not in the filtered list. In the "both" row "bolt M6" still matches
        // "o", and only its stock keeps it out.
        QJsonObject rename{{"name", "bolt M6"}};
        test::wait(items.updateItem(rename, fx->bolt.id()));
        invalidateCatalog(c(), fx->alpha);
        // The expected names are the same before and after the update, so names alone would prove
        // little. This also waits for the holder to carry the screen's text and filter again.
        QTRY_VERIFY_WITH_TIMEOUT(!catalog().loading && catalog().search == search && catalog().lowStockOnly == lowOnly,
                                 5000);
        QTRY_COMPARE_WITH_TIMEOUT(groupNames(catalog()), QStringList{"Anchor"}, 5000);
        QCOMPARE(screen->searchText(), search);
        QCOMPARE(screen->lowStockOnly(), lowOnly);
    }

    void renameSendsOnlyARealChange_data() {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("notice");  // empty: nothing sent, nothing said
        // An invalid QVariant is how the fake dialog reports a cancel, as opposed to an empty or
        // blank text.
        QTest::newRow("cancelled") << QVariant() << "";
        // Trimmed, this equals the current name, so it counts as no change.
        QTest::newRow("same name") << QVariant(" Bins ") << "";
        QTest::newRow("blank") << QVariant("   ") << "";
        QTest::newRow("new name") << QVariant("  Bins A ") << "Renamed folder to \"Bins A\"";
        // 300 characters are cut to maxFolderNameLength, and the notice shows the name as cut.
        QTest::newRow("long paste is cut")
            << QVariant(QString(300, 'x')) << "Renamed folder to \"" + QString(maxFolderNameLength, 'x') + "\"";
    }
    void renameSendsOnlyARealChange() {
        QFETCH(QVariant, answer);
        QFETCH(QString, notice);
        auto screen = openScreen();
        // The sidebar shows this inventory's folders meanwhile.
        const auto sidebarFolders = sidebarFoldersForOrgProvider(fx->alpha);
        // Kept in a named variable to the end of the test, so the sidebar's provider has a
        // listener while the rename runs.
        const state::Subscription shownInSidebar = c().listen(sidebarFolders, [](const auto&) {});
        QTRY_VERIFY_WITH_TIMEOUT(c().read(sidebarFolders).hasValue(), 5000);
        recorder->clear();
        // The answer must be queued before the prompt opens, because the fake dialog replies from
        // this queue.
        fakes->dialogs.answers.enqueue(answer);
        test::wait(screen->promptRenameFolder(fx->bins.id()));
        // Checked in every row: the dialog opens filled with the current name, even when nothing
        // is sent afterwards.
        QCOMPARE(fakes->dialogs.requests.last().args.value("text").toString(), QStringLiteral("Bins"));
        QCOMPARE(fakes->dialogs.requests.last().args.value("confirmLabel").toString(), QStringLiteral("Save"));
        if (notice.isEmpty()) {
            // Covers every path containing "folders", so an unchanged name must not cause a reload
            // of the list either.
            QCOMPARE(sent("folders"), 0);
            QVERIFY(fakes->notices.texts().isEmpty());
            return;
        }
        QCOMPARE(fakes->notices.texts(), QStringList{notice});
        // Takes the text between the first pair of quotes in the notice: from Renamed folder to
        // "Bins A" it yields Bins A.
        const QString name = notice.section('"', 1, 1);
        // The sidebar's folder list follows.
        const auto sidebarNames = [&] {
            // Stays empty while the provider is reloading, so an old list held during the reload
            // is not taken for the new one.
            QStringList names;
            const auto& v = c().read(sidebarFolders);
            if (v.hasValue() && !v.isLoading())
                for (const InventoryFolder& f : v.value())
                    names << f.name();
            return names;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sidebarNames().contains(name), 5000);
    }

    void itemRenameSendsOnlyARealChange_data() {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("sent");
        QTest::newRow("same name") << QVariant(" bolt ") << false;
        QTest::newRow("blank") << QVariant("  ") << false;
        QTest::newRow("cancelled") << QVariant() << false;
        QTest::newRow("new name") << QVariant("bolt M6") << true;
    }
    void itemRenameSendsOnlyARealChange() {
        QFETCH(QVariant, answer);
        // This local hides the member function sent(), so the requests are counted by hand below.
        QFETCH(bool, sent);
        auto screen = openScreen();
        recorder->clear();
        fakes->dialogs.answers.enqueue(answer);
        test::wait(screen->promptRenameItem(fx->bolt));
        QCOMPARE(fakes->dialogs.requests.last().args.value("title").toString(), QStringLiteral("Rename item"));
        int patches = 0;
        // Only PATCH counts, because a rename may be followed by reads on the same path.
        for (const supa::Request& r : recorder->requests())
            patches += r.path().contains("/rest/v1/items") && r.method == "PATCH" ? 1 : 0;
        QCOMPARE(patches, sent ? 1 : 0);
        QCOMPARE(fakes->notices.texts(), sent ? QStringList{"Renamed to \"bolt M6\""} : QStringList{});
    }

    // Stock buttons: a named mode goes straight to the stock sheet; "Adjust" asks for the mode
    // first; an item with variations, or the switch turned off, opens no sheet at all.
    void adjustingStock_data() {
        QTest::addColumn<int>("mode");           // -1: ask first
        QTest::addColumn<QVariantList>("answers");  // of the sheets, in order
        QTest::addColumn<bool>("flagsOn");
        QTest::addColumn<QStringList>("sheets");
        QTest::addColumn<QString>("notice");
        QTest::newRow("add") << 0 << QVariantList{true} << true
                             << QStringList{"features/stock/AdjustQuantitySheet.qml"} << "Stock added";
        // The first answer, 1, is the mode picked in the mode sheet, and true confirms the stock
        // sheet after it. Answers are used in the order the sheets open.
        QTest::newRow("ask, then remove")
            << -1 << QVariantList{1, true} << true
            << QStringList{"features/items/AdjustModeSheet.qml", "features/stock/AdjustQuantitySheet.qml"}
            << "Stock removed";
        // A false answer from the stock sheet ends the action without any notice.
        QTest::newRow("sheet cancelled") << 2 << QVariantList{false} << true
                                         << QStringList{"features/stock/AdjustQuantitySheet.qml"} << "";
        QTest::newRow("switched off") << 0 << QVariantList{} << false << QStringList{}
                                      << "Quantity adjustments are temporarily disabled.";
    }
    void adjustingStock() {
        QFETCH(int, mode);
        QFETCH(QVariantList, answers);
        QFETCH(bool, flagsOn);
        QFETCH(QStringList, sheets);
        QFETCH(QString, notice);
        // The override goes in before the screen is built, so the flags come from this row and not
        // from the server.
        c().overrideProvider(featureFlagsProvider.overriddenWith([flagsOn](state::Ref) -> QCoro::Task<FeatureFlags> {
            FeatureFlags flags;
            flags.quantityAdjustEnabled = flagsOn;
            co_return flags;
        }));
        auto screen = openScreen();
        for (const QVariant& a : answers)
            fakes->dialogs.answers.enqueue(a);
        // Left empty for -1, which makes adjustItem() open the mode sheet first.
        std::optional<int> chosen;
        if (mode >= 0)
            chosen = mode;
        test::wait(screen->adjustItem(fx->bolt, chosen));
        QStringList opened;
        for (const auto& r : fakes->dialogs.requests)
            opened << r.kind;
        QCOMPARE(opened, sheets);
        // The stock sheet comes last whenever one opens, and it must have been given the item as a
        // map.
        if (!sheets.isEmpty())
            QCOMPARE(fakes->dialogs.requests.last().args.value("item").toMap().value("id").toString(), fx->bolt.id());
        QCOMPARE(fakes->notices.texts(), notice.isEmpty() ? QStringList{} : QStringList{notice});
    }

    void addToTransferKeepsItsNotice() {
        test::wait(StockRepository().adjustQuantity(2, fx->bolt.id()));
        auto screen = openScreen();
        screen->openFolder(fx->bins.id());
        // The stock was raised on the server after the fixture made its copy, so the test waits
        // until the screen shows 2 and passes that item on, not fx->bolt.
        QTRY_VERIFY_WITH_TIMEOUT(screen->shownItem(fx->bolt.id()).has_value()
                                     && screen->shownItem(fx->bolt.id())->quantity() == 2, 10000);
        test::wait(screen->addToCart(*screen->shownItem(fx->bolt.id())));
        QCOMPARE(fakes->notices.shown.size(), 1);
        QCOMPARE(fakes->notices.shown[0].text, QStringLiteral("Added “bolt” to transfer list"));
        QCOMPARE(fakes->notices.shown[0].actionLabel, QStringLiteral("Transfer"));
        // The cart list fills in after the call returns, so it is polled; the notice is already
        // there.
        QTRY_COMPARE_WITH_TIMEOUT(c().read(cartProvider).lineCount(), 1, 10000);
        // Pressing the notice's action must lead to the transfer page, which shows the action is
        // wired and not just labelled.
        fakes->notices.pressLastAction();
        QCOMPARE(c().notifier(routerProvider).location(), QStringLiteral("/cart"));
    }

    void refusedRenameChangesNothing() {
        auto screen = openScreen();
        const QList<InventoryFolder> before = c().read(foldersProvider).value();
        // Queued after the first load, so the next request, the rename itself, is the one that
        // fails.
        recorder->enqueueNetworkError(QStringLiteral("The network is down"));
        fakes->dialogs.answers.enqueue(QStringLiteral("Bins B"));
        test::wait(screen->promptRenameFolder(fx->bins.id()));
        QCOMPARE(fakes->notices.texts().size(), 1);
        QVERIFY(fakes->notices.texts().first().startsWith(QStringLiteral("Rename failed: ")));
        // The folder list must equal the copy taken before the attempt, so a new name may not
        // remain after the failure.
        QCOMPARE(c().read(foldersProvider).value(), before);
    }

    void folderDeletedElsewhereSendsTheScreenToTheRoot() {
        auto screen = openScreen();
        screen->openFolder(fx->empty.id());
        QTRY_COMPARE(screen->scopeKind(), int(HomeScope::Folder));
        // Deletes through a repository of its own, so the screen is not told and still points at
        // the folder.
        test::wait(ItemsRepository().deleteFolderCascade(fx->empty.id()));
        invalidateFolders(c(), fx->alpha);  // what a live update does
        // The shared scope goes back to the overview first, and the screen's own scope then
        // follows it.
        QTRY_COMPARE_WITH_TIMEOUT(c().read(catalogScopeProvider), CatalogScope::overview(), 5000);
        QTRY_COMPARE(screen->scopeKind(), int(HomeScope::Root));
    }

    void countsFollowAMove() {
        auto screen = openScreen();
        QTRY_COMPARE_WITH_TIMEOUT(screen->stats().value(fx->bins.id()).items, 3, 5000);
        QCOMPARE(screen->stats().value(fx->bins.id()).subfolders, 1);
        QCOMPARE(screen->stats().value(fx->empty.id()).items, 0);
        // Moving bolt takes bins from 3 items to 2 and the empty folder from 0 to 1, so both ends
        // of the move must be recounted.
        test::wait(screen->moveItem(fx->bolt.id(), fx->empty.id()));
        QTRY_COMPARE_WITH_TIMEOUT(screen->stats().value(fx->bins.id()).items, 2, 5000);
        QCOMPARE(screen->stats().value(fx->empty.id()).items, 1);
        QCOMPARE(fakes->notices.texts(), QStringList{"Item moved to folder"});

        // No target folder means the item becomes loose: the empty folder returns to 0 and the
        // status line counts 1 loose.
        test::wait(screen->moveItem(fx->bolt.id(), std::nullopt));
        QTRY_COMPARE_WITH_TIMEOUT(screen->stats().value(fx->empty.id()).items, 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(screen->statusText(), QStringLiteral("Browsing folders · 2 folders · 1 loose"), 5000);
        QCOMPARE(fakes->notices.texts().last(), QStringLiteral("Item moved to “Items not in a folder”"));
    }
};

// As the class is declared in this .cpp, its moc output is included below it.
QTEST_MAIN(TstHomeState)
#include "tst_home_state.moc"
