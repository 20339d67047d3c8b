// The sidebar's open sections, open folders and choices against the real server, with the
// real router and fake UI services.

#include "core/router/router.h"
#include "core/services/services.h"
#include "features/shell/sidebar_state.h"
#include "fake_services.h"
#include "sidebar_fixture.h"

#include <QSignalSpy>
#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QTest>

using namespace corvane;

namespace {
// Runs SidebarState over a real provider container and checks which inventory sections and folders
// count as open, what gets stored, and where the router ends up. A test selects an inventory
// through the fixture, acts on the state, then compares its answers with values read straight from
// the container. The selected inventory is stored a frame late, so checks that depend on it wait
// with QTRY, while the result of a toggle is compared at once.
QSet<QString> setOf(const QStringList& ids) {
    return QSet<QString>(ids.begin(), ids.end());
}

// Dialogs that stay open until the test closes them.
class HeldDialogs : public test::FakeDialogs {
public:
    // Nothing in this class starts the timer, so open() stays suspended until the test does.
    // Single shot keeps one start to one timeout.
    QTimer closer;
    bool closed = false;
    HeldDialogs() { closer.setSingleShot(true); }
    // Runs straight up to the co_await, so the request is on record as soon as the caller has
    // asked. The flag is set just before the result goes back, which lets a test wait for the
    // close even when the object that asked no longer exists.
    QCoro::Task<QVariant> open(QString name, QVariantMap args = {}) override {
        requests.append({name, args});
        co_await qCoro(&closer, &QTimer::timeout);
        closed = true;
        co_return QVariant();
    }
};
}  // namespace

// Qt calls init and cleanup around each test function and each data row, so container state does
// not carry over from one to the next. Only env lasts for the whole run.
class TstSidebarState : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::SidebarFixture> fx;
    std::unique_ptr<test::FakeUiServices> fakes;

    // The helpers read the container, not SidebarState, so a test can tell what is stored from
    // what merely counts as open.
    QSet<QString> storedSections() { return fx->c().read(sidebarOrgExpandedProvider); }
    QSet<QString> openFolders() { return fx->c().read(sidebarExpandedProvider); }
    CatalogScope scope() { return fx->c().read(catalogScopeProvider); }
    Router& router() { return fx->c().notifier(routerProvider); }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
    }
    void init() {
        fakes = std::make_unique<test::FakeUiServices>();
        fx = std::make_unique<test::SidebarFixture>();
        fx->setUp(env);
    }
    // Reverse of the order in init, so the fake services still exist while the fixture is torn
    // down.
    void cleanup() {
        fx.reset();
        fakes.reset();
    }

    // With nothing stored yet, the selected inventory alone counts as open. The stored set is
    // checked for emptiness before the event loop runs again; the QTRY_COMPARE after it runs the
    // loop and so lets the delayed store happen.
    void selectedInventoryOpensWithoutAClick() {
        fx->select(fx->alpha);
        SidebarState state(&fx->c(), nullptr);
        QCOMPARE(state.selectedOrgId(), fx->alpha);
        // Open at once; stored after the next frame.
        QCOMPARE(state.openOrgIds(), QStringList{fx->alpha});
        QVERIFY(storedSections().isEmpty());
        QTRY_COMPARE(storedSections(), QSet<QString>{fx->alpha});

        // Selected elsewhere (settings, chooser): it opens too, the first stays open.
        fx->select(fx->beta);
        QCOMPARE(state.selectedOrgId(), fx->beta);
        // Compared as sets, because the order of the open sections is not part of the rule.
        QCOMPARE(setOf(state.openOrgIds()), (QSet<QString>{fx->alpha, fx->beta}));
    }

    void sectionOpensWhenMembershipsArriveLate() {
        // The selection is known before the memberships: the section opens once they load.
        fx->membershipsSub.reset();
        // The fixture's own subscription is dropped first and the value invalidated after it, both
        // before the selection, so the state starts out without memberships to match the selected
        // id against.
        fx->c().invalidate(membershipsProvider);
        fx->select(fx->beta);
        SidebarState state(&fx->c(), nullptr);
        QTRY_COMPARE(state.selectedOrgId(), fx->beta);
        QCOMPARE(state.openOrgIds(), QStringList{fx->beta});
        QTRY_COMPARE(storedSections(), QSet<QString>{fx->beta});
    }

    void collapsingTheSelectedSection_data() {
        QTest::addColumn<bool>("otherOpen");
        QTest::newRow("alone: opens again") << false;
        QTest::newRow("beside another: stays collapsed") << true;
    }
    // Alone, {alpha} becomes {} and the fallback to the selected inventory applies. Beside
    // another, {alpha, beta} becomes {beta}; that set is not empty, so no fallback applies and
    // alpha stays closed although it is selected.
    void collapsingTheSelectedSection() {
        QFETCH(bool, otherOpen);
        fx->select(fx->alpha);
        SidebarState state(&fx->c(), nullptr);
        // Alpha must be stored before the toggle, or the test would not be removing a stored
        // section.
        QTRY_COMPARE(storedSections(), QSet<QString>{fx->alpha});
        if (otherOpen)
            state.toggleOrg(fx->beta);

        state.toggleOrg(fx->alpha);
        if (otherOpen) {
            QCOMPARE(storedSections(), QSet<QString>{fx->beta});
            // Gives a delayed store time to run, so a wrong return of alpha would show in the next
            // two checks.
            QTest::qWait(50);
            QCOMPARE(state.openOrgIds(), QStringList{fx->beta});
            QVERIFY(!state.isOrgOpen(fx->alpha));
        } else {
            // The set is empty, so the selected inventory counts as open and is stored again.
            QVERIFY(storedSections().isEmpty());
            QVERIFY(state.isOrgOpen(fx->alpha));
            QTRY_COMPARE(storedSections(), QSet<QString>{fx->alpha});
        }
    }

    void togglingAnotherSectionKeepsTheSelectedOneOpen() {
        // Before the selected inventory is stored, opening another one must not close it.
        fx->select(fx->alpha);
        SidebarState state(&fx->c(), nullptr);
        // The toggle has to start from the sections that count as open, {alpha}, and not from the
        // stored set, which is still empty. Adding beta to the empty set would give {beta} and
        // close alpha.
        state.toggleOrg(fx->beta);
        QCOMPARE(storedSections(), (QSet<QString>{fx->alpha, fx->beta}));
        state.toggleOrg(fx->beta);
        QCOMPARE(state.openOrgIds(), QStringList{fx->alpha});
    }

    // Each way of choosing something in Beta while Alpha is selected, a folder of Alpha open
    // and the home screen on that folder.
    void choosingInAnotherInventory_data() {
        QTest::addColumn<QString>("row");
        // True where the choice clears the open folders, including the one open in Alpha. Choosing
        // a folder or an item keeps them.
        QTest::addColumn<bool>("foldersEmptied");
        QTest::addColumn<QString>("expectedScope");  // "overview", "unfiled", "crates"
        QTest::addColumn<QString>("location");       // "item": the item's page
        QTest::newRow("section header") << "header" << true << "overview" << "/home";
        QTest::newRow("all folders") << "all" << true << "overview" << "/home";
        QTest::newRow("unfiled items") << "unfiled" << true << "unfiled" << "/home";
        QTest::newRow("folder row") << "folder" << false << "crates" << "/home";
        QTest::newRow("item row") << "item" << false << "overview" << "item";
    }
    void choosingInAnotherInventory() {
        QFETCH(QString, row);
        QFETCH(bool, foldersEmptied);
        QFETCH(QString, expectedScope);
        QFETCH(QString, location);
        fx->select(fx->alpha);
        SidebarState state(&fx->c(), nullptr);
        state.toggleFolder(fx->bins.id());
        fx->c().notifier(catalogScopeProvider).set(CatalogScope::folder(fx->bins.id()));
        // Starting away from the home screen makes arriving at /home a real change of location in
        // the rows that expect it.
        router().go(QStringLiteral("/settings"));
        QCOMPARE(router().location(), QStringLiteral("/settings"));
        // Created after the set-up, so it counts only what the choice below emits.
        QSignalSpy navigated(&state, &SidebarState::navigate);

        if (row == QLatin1String("header"))
            test::wait(state.openSection(fx->beta));
        else if (row == QLatin1String("all"))
            test::wait(state.openAllFolders(fx->beta));
        else if (row == QLatin1String("unfiled"))
            test::wait(state.openUnfiled(fx->beta));
        else if (row == QLatin1String("folder"))
            test::wait(state.openFolder(fx->beta, fx->crates.id()));
        else
            test::wait(state.openItem(fx->beta, fx->lid.id()));

        QCOMPARE(fx->currentOrgId(), fx->beta);
        QCOMPARE(fx->c().read(selectedOrgIdProvider), std::optional<QString>(fx->beta));
        QVERIFY(state.isOrgOpen(fx->beta));
        QVERIFY(state.isOrgOpen(fx->alpha));
        QCOMPARE(navigated.count(), 1);
        QCOMPARE(router().location(),
                 location == QLatin1String("item") ? QStringLiteral("/items/") + fx->lid.id() : location);

        // An item row expects the overview too: the scope leaves Alpha's folder even though that
        // folder stays open in the sidebar.
        const CatalogScope expected = expectedScope == QLatin1String("overview") ? CatalogScope::overview()
                                      : expectedScope == QLatin1String("unfiled") ? CatalogScope::looseItems()
                                                                                  : CatalogScope::folder(fx->crates.id());
        QCOMPARE(scope().folderId(), expected.folderId());
        QCOMPARE(scope().unfiled(), expected.unfiled());

        // Builds the expected set from the row: {} for header, all folders and unfiled, {bins,
        // crates} for the folder row, {bins} for the item row.
        QSet<QString> folders;
        if (!foldersEmptied)
            folders.insert(fx->bins.id());
        if (row == QLatin1String("folder"))
            folders.insert(fx->crates.id());
        QCOMPARE(openFolders(), folders);
    }

    // Counterpart of the test above: with no change of inventory, the same calls move the scope
    // but leave the open folders alone. Each choice still emits navigate, hence two signals for
    // two choices.
    void choosingInTheSelectedInventoryKeepsItsFolders() {
        fx->select(fx->alpha);
        SidebarState state(&fx->c(), nullptr);
        state.toggleFolder(fx->bins.id());
        fx->c().notifier(catalogScopeProvider).set(CatalogScope::folder(fx->small.id()));
        QSignalSpy navigated(&state, &SidebarState::navigate);

        test::wait(state.openUnfiled(fx->alpha));
        QCOMPARE(scope(), CatalogScope::looseItems());
        QCOMPARE(openFolders(), QSet<QString>{fx->bins.id()});
        test::wait(state.openSection(fx->alpha));
        QCOMPARE(scope(), CatalogScope::overview());
        QCOMPARE(openFolders(), QSet<QString>{fx->bins.id()});
        QCOMPARE(navigated.count(), 2);
        QCOMPARE(router().location(), QStringLiteral("/home"));
    }

    void createInventoryNavigatesWhenTheDialogCloses() {
        SidebarState state(&fx->c(), nullptr);
        QSignalSpy navigated(&state, &SidebarState::navigate);
        test::wait(state.createInventory());
        QCOMPARE(fakes->dialogs.requests.size(), 1);
        QCOMPARE(fakes->dialogs.requests[0].kind, QStringLiteral("features/orgs/CreateInventoryDialog.qml"));
        QCOMPARE(navigated.count(), 1);
    }

    void noNavigationOnceTheSidebarIsGone_data() {
        QTest::addColumn<bool>("removeSidebar");
        QTest::newRow("still shown") << false;
        QTest::newRow("gone while the dialog was open") << true;
    }
    // The sidebar may be destroyed while its dialog is still open. The pending call must then end
    // without navigating, while a sidebar that is still there navigates once.
    void noNavigationOnceTheSidebarIsGone() {
        QFETCH(bool, removeSidebar);
        HeldDialogs held;
        UiServices services = uiServices();
        services.dialogs = &held;
        setUiServices(services);
        // Held by plain pointer without a parent, so the row decides whether it is deleted before
        // or after the dialog closes.
        auto* state = new SidebarState(&fx->c(), nullptr);
        QSignalSpy navigated(state, &SidebarState::navigate);
        // Returns while the dialog is still open, unlike createInventory, which the test above
        // waits for.
        state->createInventoryTapped();
        QCOMPARE(held.requests.size(), 1);
        if (removeSidebar)
            delete state;
        // A zero timeout fires on the next pass of the event loop, which QTRY_VERIFY runs. Any
        // deletion has therefore already happened when the dialog closes.
        held.closer.start(0);
        QTRY_VERIFY(held.closed);
        QCOMPARE(navigated.count(), removeSidebar ? 0 : 1);
        if (!removeSidebar)
            delete state;
        // The held dialogs are a local object, so the registered services must point back at the
        // fakes before this function returns.
        services.dialogs = &fakes->dialogs;
        setUiServices(services);
    }
};

QTEST_MAIN(TstSidebarState)
#include "tst_sidebar_state.moc"
