// Resolving a scanned code against the catalog on the real server, with fake UI services: one
// match opens the item, several become a search, anything else asks what to do.

#include "../sidebar/sidebar_fixture.h"
#include "core/router/router.h"
#include "core/screen_state.h"
#include "fake_services.h"
#include "data/items/barcode_scan.h"
#include "data/items/product_lookup.h"

#include <QTest>

using namespace corvane;

namespace {

// The screen that starts a look-up: its search field and routine are recorded.
class Page : public ScreenState, public BarcodeSearchInput {
public:
    using ScreenState::ScreenState;
    // Both records stay empty when the look-up runs no search, and the tests compare them with an
    // empty expectation in that case.
    void setSearchInputText(const QString& text) override { inputText = text; }
    QString inputText;
    QStringList searches;
};

// Builds a staff membership whose permissions name just the one right, set to false.
Membership staffWithout(const QString& orgId, const QString& right) {
    return Membership::fromMap({{"id", "m-1"},
                                {"organization_id", orgId},
                                {"user_id", "u-1"},
                                {"role", "staff"},
                                {"permissions", QVariantMap{{right, false}}},
                                {"organizations", QVariantMap{{"name", "Alpha"}}}});
}

}  // namespace

// The catalog is filled once in initTestCase() and shared by all tests, while init() resets the
// route and the fakes before each row. Tests for unknown codes rely on SKUs such as NOPE-1 not
// being in that catalog, so a new item must not use them.
class TstBarcodeLookup : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::SidebarFixture> fx;
    std::unique_ptr<test::FakeUiServices> fakes;
    // Items created with an empty key are not entered here; looking one up would give an empty id.
    QHash<QString, QString> ids;  // item key → id

    state::Container& c() { return fx->c(); }

    // Creates the item on the server and waits for it, so the next call may already use its id as
    // a parent. A parent id makes the item a variation.
    QString create(const QString& key, const QString& name, const QString& sku, const QString& parent = {}) {
        NewItem item;
        item.organizationId = fx->alpha;
        item.name = name;
        item.sku = sku;
        // Left unset for a top-level item instead of being sent as an empty id.
        if (!parent.isEmpty())
            item.parentItemId = parent;
        const QString id = test::wait(ItemsRepository().createItem(item)).id();
        if (!key.isEmpty())
            ids.insert(key, id);
        return id;
    }

    // Runs one look-up on a page in `container`; returns once it has ended.
    void lookUp(state::Container& container, Page& page, const QString& code) {
        BarcodeSearchRoutine search = [&page](const QString& text) { page.searches << text; };
        bool done = false;
        // The coroutine reaches the captured variables through `run`, so `run` has to stay in
        // scope while the task is going; the wait below keeps it there.
        auto run = [&]() -> QCoro::Task<> {
            const QPointer<ScreenState> pagePtr(&page);
            state::Container* cp = &container;
            BarcodeSearchInput* input = &page;
            // These locals live in the coroutine's own frame and stay valid while the look-up is
            // suspended, even for an argument taken by reference.
            const QString typed = code;
            co_await applyBarcodeLookup(typed, pagePtr, search, cp, input);
            done = true;
        };
        auto task = run();
        // A failure here returns from this helper only; the calling test still goes on to its own
        // checks.
        QVERIFY2(QTest::qWaitFor([&] { return done; }, 15000), "the look-up did not end");
    }
    QString location(state::Container& container) { return container.notifier(routerProvider).location(); }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        // No product service is ever asked from here.
        setProductLookupEndpoints({});
        // The fakes are made before the fixture and, in cleanupTestCase(), released after it, so
        // they are there for as long as the fixture is.
        fakes = std::make_unique<test::FakeUiServices>();
        fx = std::make_unique<test::SidebarFixture>();
        fx->setUp(env);
        fx->select(fx->alpha);
        create("bolt", "Hex Bolt", "FAS-M6-30");
        // The twins' SKUs differ only in case, so a look-up that ignores case finds two matches
        // and cannot choose one.
        create("twinA", "Twin A", "DUP-7");
        create("twinB", "Twin B", "dup-7");
        const QString paint = create("paint", "Interior Paint", "PNT-INT");
        // The variation's SKU contains its parent's, which lets the tests tell a whole match from
        // a partial one.
        create("white", "White", "PNT-INT-WHT", paint);
        // 31 partial matches named so that, newest name first, they fill the first page.
        for (int i = 0; i < 31; ++i)
            create("", QStringLiteral("Zz part %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("PART-1-%1").arg(i));
        // "Aa" sorts behind every "Zz part" in descending order of name, so a look-up that read
        // only the first page of partial matches would miss this exact one. The stored SKU is in
        // lower case while the test scans "PART-1".
        create("exact", "Aa exact", "part-1");
        // A soft delete keeps the record, so the look-up can still name the item in its notice.
        test::wait(ItemsRepository().softDeleteItem(create("", "Old Level", "TOOL-LVL1")));
    }
    void cleanupTestCase() {
        // Runs the event loop a little longer so that work still pending can finish before the
        // fixture goes.
        QTest::qWait(300);
        // Members would be destroyed in reverse order of declaration, the fakes first; the
        // explicit resets turn that round.
        fx.reset();
        fakes.reset();
    }
    // Runs before every row. Going back to /home gives the tests a fixed start, so "still at
    // /home" means that nothing was opened. Clearing the answers keeps one left over from an
    // earlier row from reaching the next question.
    void init() {
        fakes->notices.shown.clear();
        fakes->dialogs.requests.clear();
        fakes->dialogs.answers.clear();
        c().notifier(routerProvider).go(QStringLiteral("/home"));
    }

    void resolves_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("opens");       // item key, or empty
        QTest::addColumn<QString>("search");      // the search run, or empty
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("asksUnknown");
        // The blanks and the line end are trimmed and case is ignored, so "  fas-m6-30\r\n" finds
        // FAS-M6-30. Trimming has to come before the check for control characters, or the
        // scanner's line end would be refused like the character inside the code further down.
        QTest::newRow("one match, other case") << "  fas-m6-30\r\n" << "bolt" << "" << "" << false;
        QTest::newRow("two matches") << "DUP-7" << "" << "DUP-7"
                                     << "Multiple matches \u2014 refine search for \u201CDUP-7\u201D" << false;
        QTest::newRow("a variation's own SKU opens the variation") << "pnt-int-wht" << "white" << "" << "" << false;
        // The notice quotes the SKU as scanned, not the stored TOOL-LVL1, and the question about
        // the unknown code still follows.
        QTest::newRow("an item deleted a moment ago") << "tool-lvl1" << "" << ""
            << "Old Level (SKU \u201Ctool-lvl1\u201D) was deleted." << true;
        // 10000 is far over the limit of 200. A refused code ends with its notice: no search and
        // no question.
        QTest::newRow("ten thousand characters") << QString(10000, QLatin1Char('7')) << "" << ""
            << "That code is 10000 characters long; a SKU or barcode has at most 200. Scan it again." << false;
        QTest::newRow("control characters") << QStringLiteral("FAS-M6\u001d30") << "" << ""
            << "That code holds control characters (a misread, or a scanner sending extra keys). Scan it again or type it." << false;
        QTest::newRow("exact behind 31 partial matches") << "PART-1" << "exact" << "" << "" << false;
        // As a LIKE pattern "FAS_M6%30" would match FAS-M6-30, since "_" stands for one character
        // and "%" for any run of them. The bolt must not open, so both have to be escaped.
        QTest::newRow("wildcards are literal") << "FAS_M6%30" << "" << "" << "" << true;
    }
    void resolves() {
        QFETCH(QString, code);
        QFETCH(QString, opens);
        QFETCH(QString, search);
        QFETCH(QString, notice);
        QFETCH(bool, asksUnknown);
        Page page(&c(), nullptr);
        lookUp(c(), page, code);
        QCOMPARE(location(c()), opens.isEmpty() ? QStringLiteral("/home") : Routes::item(ids.value(opens)));
        // The whole list is compared, so a search run twice fails as well.
        QCOMPARE(page.searches, search.isEmpty() ? QStringList() : QStringList{search});
        QCOMPARE(page.inputText, search);
        QCOMPARE(fakes->notices.texts(), notice.isEmpty() ? QStringList() : QStringList{notice});
        QCOMPARE(fakes->dialogs.requests.size(), asksUnknown ? 1 : 0);
        if (asksUnknown) {
            QCOMPARE(fakes->dialogs.requests[0].kind, QString::fromLatin1(unknownBarcodeDialogName));
            // The question shows the trimmed code, not the raw scan.
            QCOMPARE(fakes->dialogs.requests[0].args.value("code").toString(), code.trimmed());
            QCOMPARE(fakes->dialogs.requests[0].args.value("mayCreateItem").toBool(), true);
        }
    }

    // The catalog search (home screen) lists a parent for its variation's SKU, whole or in
    // part, in any case.
    void catalogSearchFindsAVariationSku_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("whole SKU") << "PNT-INT-WHT" << QStringList{"Interior Paint"};
        QTest::newRow("part, other case") << "int-wh" << QStringList{"Interior Paint"};
        // The text matches both the parent and its variation, yet the parent is listed once and
        // the variation not at all.
        QTest::newRow("the parent's own SKU") << "pnt-int" << QStringList{"Interior Paint"};
        // This begins with the parent's SKU but finds nothing: the search text must occur in a
        // SKU, not the other way round.
        QTest::newRow("nothing like it") << "PNT-INT-BLU" << QStringList{};
    }
    void catalogSearchFindsAVariationSku() {
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        ListItemsQuery q;
        q.organizationId = fx->alpha;
        q.search = search;
        QStringList found;
        for (const InventoryItem& item : test::wait(ItemsRepository().listItems(q)))
            found << item.name();
        QCOMPARE(found, names);
    }

    // Codes with the address's own characters come back intact from the new-item address.
    void unknownCodeCreatesItem_data() {
        QTest::addColumn<QString>("code");
        // Each code breaks differently if the address is not encoded properly: "&" would end the
        // parameter and "#" the query, "+" could turn into a space, and "%41" would become "A" if
        // decoded once too often. The last one loses its leading zero if it is ever treated as a
        // number.
        for (const char* code : {"A&B#C", "50% + 5=55", "%41", "0123456789012"})
            QTest::newRow(code) << QString::fromUtf8(code);
    }
    void unknownCodeCreatesItem() {
        QFETCH(QString, code);
        Page page(&c(), nullptr);
        // Queued beforehand, because the question comes up while lookUp() is still waiting.
        fakes->dialogs.answers.enqueue(QStringLiteral("createItem"));
        lookUp(c(), page, code);
        const RouteMatch match = Router::match(location(c()));
        QCOMPARE(match.pattern, QStringLiteral("/items/new"));
        QCOMPARE(match.args.value("sku").toString(), code);
        // With no product service set there is no name to suggest, so the argument is missing or
        // null.
        QVERIFY(!match.args.value("name").isValid() || match.args.value("name").isNull());
        QCOMPARE(fakes->progress.depth, 0);
    }

    void otherChoices_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("opened");  // the dialog opened after the question
        QTest::newRow("search") << "searchCatalog" << "NOPE-1" << "Showing search for \u201CNOPE-1\u201D" << "";
        QTest::newRow("field purchase") << "addToJob" << "" << "" << adhocMaterialSheetName;
        QTest::newRow("cancel") << "cancel" << "" << "" << "";
        QTest::newRow("dismissed") << "" << "" << "" << "";
    }
    void otherChoices() {
        QFETCH(QString, answer);
        QFETCH(QString, search);
        QFETCH(QString, notice);
        QFETCH(QString, opened);
        Page page(&c(), nullptr);
        // The "dismissed" row queues nothing, so the question ends without a choice and has to
        // behave like "cancel".
        if (!answer.isEmpty())
            fakes->dialogs.answers.enqueue(answer);
        lookUp(c(), page, QStringLiteral("NOPE-1"));
        QCOMPARE(location(c()), QStringLiteral("/home"));
        QCOMPARE(page.inputText, search);
        QCOMPARE(fakes->notices.texts(), notice.isEmpty() ? QStringList() : QStringList{notice});
        // The first request is the question itself; a second one appears only when the choice
        // opens another dialog.
        QCOMPARE(fakes->dialogs.requests.size(), opened.isEmpty() ? 1 : 2);
        if (!opened.isEmpty()) {
            QCOMPARE(fakes->dialogs.requests[1].kind, opened);
            QCOMPARE(fakes->dialogs.requests[1].args.value("initialSku").toString(), QStringLiteral("NOPE-1"));
        }
    }

    // Staff who may not manage items are not offered a new item, and cannot get one anyway.
    void staffWithoutManageItems() {
        // A container of its own, so the overridden memberships do not reach the one the other
        // tests share.
        state::Container staff;
        const Membership m = staffWithout(fx->alpha, QStringLiteral("manage_items"));
        staff.overrideProvider(membershipsProvider.overriddenWith(
            [m](state::Ref) -> QCoro::Task<QList<Membership>> { co_return QList<Membership>{m}; }));
        const auto sub = staff.listen(currentMembershipProvider, [](const std::optional<Membership>&) {});
        // The membership arrives asynchronously; a look-up started earlier would find no rights to
        // read.
        QVERIFY(QTest::qWaitFor([&] { return staff.read(currentMembershipProvider).has_value(); }, 5000));
        Page page(&staff, nullptr);
        // The answer is given although the dialog was told not to offer it, so the right must be
        // checked again after the question.
        fakes->dialogs.answers.enqueue(QStringLiteral("createItem"));
        lookUp(staff, page, QStringLiteral("NOPE-2"));
        QCOMPARE(fakes->dialogs.requests.size(), 1);
        QCOMPARE(fakes->dialogs.requests[0].args.value("mayCreateItem").toBool(), false);
        QVERIFY(!location(staff).startsWith(QStringLiteral("/items/new")));
    }

    // The page closes while the catalog answers: nothing more happens.
    void pageClosedMeanwhile() {
        // Held on the heap so that the test can destroy the page while the look-up is still
        // running.
        auto page = std::make_unique<Page>(&c(), nullptr);
        BarcodeSearchRoutine search = [](const QString&) {};
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            // The QPointer turns null when the page is destroyed, but `input` is a plain pointer
            // to the same object and does not. The look-up therefore has to test the page after
            // each wait before it touches `input`.
            const QPointer<ScreenState> pagePtr(page.get());
            state::Container* cp = &c();
            BarcodeSearchInput* input = page.get();
            const QString code = QStringLiteral("fas-m6-30");
            co_await applyBarcodeLookup(code, pagePtr, search, cp, input);
            done = true;
        };
        auto task = run();
        // A QCoro task starts at once and runs to its first suspension, so the look-up is already
        // waiting for the server when the page goes.
        page.reset();
        QVERIFY(QTest::qWaitFor([&] { return done; }, 15000));
        // The code belongs to the bolt, so a look-up that carried on would have left /home for
        // that item.
        QCOMPARE(location(c()), QStringLiteral("/home"));
        QVERIFY(fakes->notices.shown.isEmpty());
        QVERIFY(fakes->dialogs.requests.isEmpty());
    }

    void blankCodesDoNothing() {
        Page page(&c(), nullptr);
        // Null, blanks only and line ends only all trim to nothing, and none may lead to a notice,
        // a question or a move.
        for (const QString& code : {QString(), QStringLiteral("   "), QStringLiteral("\r\n\t")})
            lookUp(c(), page, code);
        QVERIFY(fakes->dialogs.requests.isEmpty());
        QVERIFY(fakes->notices.shown.isEmpty());
        QCOMPARE(location(c()), QStringLiteral("/home"));
    }
};

QTEST_MAIN(TstBarcodeLookup)
#include "tst_barcode_lookup.moc"
