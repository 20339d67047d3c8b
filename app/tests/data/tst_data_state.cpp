// Shared state of the data layer over a scripted backend: the selected inventory and its
// preference, the home catalog's paging, reload and error rules, and the cart holder.

#include "core/preferences.h"
#include "data_support.h"
#include "data/cart/cart_provider.h"
#include "data/items/home_catalog.h"
#include "wait.h"

#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// The row id derives from the organization, so membership("a") gets id "m-a" and organization_id
// "a". User and role are the same in both fixture rows, which leaves the organization id to tell
// them apart.
Membership membership(const QString& org) {
    return Membership::fromMap({{"id", "m-" + org}, {"organization_id", org}, {"user_id", "u"}, {"role", "admin"}});
}

// The list is taken by value, so it lives in the coroutine's own frame and does not depend on the
// caller's copy.
QCoro::Task<QList<Membership>> fixed(QList<Membership> list) { co_return list; }

// Turns one body field into text so that tests compare strings whatever the JSON type: 50 reads as
// "50", true as "true", JSON null as "null". A key that is absent reads as an empty string, which
// keeps it distinct from an explicit null.
QString arg(const supa::Request& r, const char* key) {
    const QJsonValue v = bodyOf(r).value(QLatin1String(key));
    return v.isNull() ? QStringLiteral("null") : v.isBool() ? (v.toBool() ? "true" : "false") : v.toVariant().toString();
}

// A container whose repositories talk to the scripted transport, with fixed memberships.
struct Fixture {
    std::shared_ptr<ScriptedTransport> transport = scripted();
    // Built from transport, so it must stay declared after it; members initialize in declaration
    // order.
    std::unique_ptr<supa::Client> client = clientOver(transport);
    // Declared last and therefore destroyed first, while the client that the repositories point to
    // still exists.
    state::Container container;

    explicit Fixture(QList<Membership> memberships = {membership("a"), membership("b")}) {
        // The providers capture this raw pointer without owning it; the client belongs to the
        // Fixture and must outlive every repository made from it.
        supa::Client* c = client.get();
        container.overrideProvider(
            itemsRepositoryProvider.overriddenWith([c](state::Ref) { return std::make_shared<ItemsRepository>(c); }));
        container.overrideProvider(
            cartRepositoryProvider.overriddenWith([c](state::Ref) { return std::make_shared<CartRepository>(c); }));
        // The memberships are captured by copy because the constructor's parameter is gone by the
        // time the provider runs.
        container.overrideProvider(
            membershipsProvider.overriddenWith([memberships](state::Ref) { return fixed(memberships); }));
    }
    // Blocks until the selection has finished, so a test can check the stored preference on its
    // very next line.
    void select(const std::optional<QString>& org) { wait(container.notifier(selectedOrgIdProvider).select(org)); }
    const HomeCatalogState& catalog() { return container.read(homeCatalogProvider); }
    HomeCatalogNotifier& catalogNotifier() { return container.notifier(homeCatalogProvider); }
    // Keeps the order in which the transport recorded the requests: first() is the oldest catalog
    // call and last() the newest. The result is a copy, so it must be fetched again after each
    // action.
    QList<supa::Request> catalogCalls() const {
        QList<supa::Request> out;
        for (const auto& r : transport->requests)
            if (r.path().contains("list_catalog_"))
                out.append(r);
        return out;
    }
};

// Both flags count, because a first load or reload and a loadMore are tracked separately.
bool idle(const HomeCatalogState& s) { return !s.loading && !s.loadingMore; }

}  // namespace

// Each test builds its own Fixture, so containers and transports are not shared; the preferences
// file in dir_ is what carries over from one Fixture to the next. Subscriptions are declared after
// their Fixture so that they are released before its container.
class TestDataState : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    // QtTest runs this before each test function. The old file goes before preferences are pointed
    // at the path, otherwise the "gone" selection left by the first test would be picked up by the
    // tests that expect none.
    void init() {
        QFile::remove(dir_.filePath("prefs.ini"));
        setPreferencesFile(dir_.filePath("prefs.ini"));
    }

    // Uses two containers over one preferences file. The inner scope destroys the first one, so
    // the second can learn the selection only from what was stored.
    void selectionIsKeptOnTheDevice() {
        {
            Fixture f;
            auto sub = f.container.listen(currentMembershipProvider, [](const auto&) {});
            // Without this wait, the missing current membership checked next could just mean that
            // the list had not arrived yet.
            QVERIFY(QTest::qWaitFor([&] { return f.container.read(membershipsProvider).hasValue(); }));
            QVERIFY(!f.container.read(currentMembershipProvider));  // nothing stored: the chooser
            f.select(QStringLiteral("b"));
            QCOMPARE(preferences().getString("selected_organization_id"), QStringLiteral("b"));
            QCOMPARE(f.container.read(currentMembershipProvider)->organizationId(), QStringLiteral("b"));
            f.select(std::nullopt);
            QVERIFY(!preferences().contains("selected_organization_id"));
            // No membership has this id, yet it is stored as given; the second half of the test
            // depends on that.
            f.select(QStringLiteral("gone"));
        }
        // A new run reads the stored id; one the user no longer has falls back to the first
        // membership while the stored selection stays.
        Fixture again;
        auto sub = again.container.listen(currentMembershipProvider, [](const auto&) {});
        QCOMPARE(*again.container.read(selectedOrgIdProvider), QStringLiteral("gone"));
        // "gone" matches neither "a" nor "b", so the current membership becomes "a", the first in
        // the list.
        QVERIFY(QTest::qWaitFor([&] { return again.container.read(currentMembershipProvider).has_value(); }));
        QCOMPARE(again.container.read(currentMembershipProvider)->organizationId(), QStringLiteral("a"));
        QCOMPARE(preferences().getString("selected_organization_id"), QStringLiteral("gone"));
    }

    void pagingSetsAndClearsHasMore() {
        Fixture f;
        f.select(QStringLiteral("a"));
        // A page of 50 rows equals the limit of 50, so more may follow and hasMore stays set. The
        // request at offset 50 gets no rows, which clears it.
        f.transport->answer = [](const supa::Request& r) {
            if (r.path().contains("list_catalog_"))
                return json(bodyOf(r).value("p_offset").toInt() == 0 ? itemPage(50, "i") : QJsonArray{});
            return json(QJsonArray{});
        };
        auto sub = f.container.listen(homeCatalogProvider, [](const auto&) {});
        QVERIFY(QTest::qWaitFor([&] { return f.catalog().groups.size() == 50 && idle(f.catalog()); }));
        QVERIFY(f.catalog().hasMore);
        const auto first = f.catalogCalls().first();
        QCOMPARE(arg(first, "p_unfiled_only"), QStringLiteral("true"));  // the overview lists loose items
        QCOMPARE(arg(first, "p_limit"), QStringLiteral("50"));
        wait(f.catalogNotifier().loadMore());
        QCOMPARE(arg(f.catalogCalls().last(), "p_offset"), QStringLiteral("50"));
        QCOMPARE(f.catalog().groups.size(), 50);
        QVERIFY(!f.catalog().hasMore);
        // The calls are counted because an extra request would also return no rows and leave the
        // list looking the same.
        const int calls = f.catalogCalls().size();
        wait(f.catalogNotifier().loadMore());  // nothing more to ask
        QCOMPARE(f.catalogCalls().size(), calls);
    }

    // Follows p_unfiled_only through the loose view: false while there is a search text, true
    // again once the text is blank. The text is trimmed at the ends, so "  a,b " is sent as "a,b"
    // with its comma intact.
    void searchInLooseViewDropsTheRestriction() {
        Fixture f;
        f.select(QStringLiteral("a"));
        f.container.notifier(catalogScopeProvider).showLooseItems();
        auto sub = f.container.listen(homeCatalogProvider, [](const auto&) {});
        QVERIFY(QTest::qWaitFor([&] { return f.catalogCalls().size() == 1 && idle(f.catalog()); }));
        wait(f.catalogNotifier().setSearch(QStringLiteral("  a,b ")));
        auto last = f.catalogCalls().last();
        QCOMPARE(arg(last, "p_unfiled_only"), QStringLiteral("false"));
        QCOMPARE(arg(last, "p_search"), QStringLiteral("a,b"));
        const int calls = f.catalogCalls().size();
        wait(f.catalogNotifier().setSearch(QStringLiteral("  a,b ")));  // same text: no reload
        QCOMPARE(f.catalogCalls().size(), calls);
        wait(f.catalogNotifier().setSearch(QStringLiteral("   ")));  // spaces only: no search
        last = f.catalogCalls().last();
        QCOMPARE(arg(last, "p_search"), QStringLiteral("null"));
        QCOMPARE(arg(last, "p_unfiled_only"), QStringLiteral("true"));
        // A scope change reloads with the search kept.
        wait(f.catalogNotifier().setSearch(QStringLiteral("x")));
        f.container.notifier(catalogScopeProvider).showFolder(QStringLiteral("f1"));
        // The scope change hands back nothing to wait on, so the test polls the newest request
        // until it names the folder.
        QVERIFY(QTest::qWaitFor([&] { return arg(f.catalogCalls().last(), "p_folder_id") == "f1"; }));
        QCOMPARE(arg(f.catalogCalls().last(), "p_search"), QStringLiteral("x"));
    }

    void supersededLoadsAreIgnoredAndLoadMoreWaits() {
        Fixture f;
        f.select(QStringLiteral("a"));
        // Held catalog requests stay unanswered until release() is called, which lets the test
        // choose the order of the answers.
        f.transport->holdIf = [](const supa::Request& r) { return r.path().contains("list_catalog_"); };
        // Each row is named after the search of its own request, so the final list shows which
        // answer was applied.
        f.transport->answer = [](const supa::Request& r) {
            if (r.path().contains("list_catalog_"))
                return json(QJsonArray{itemRow(arg(r, "p_search") == "new" ? "new" : "old", "X")});
            return json(QJsonArray{});
        };
        auto sub = f.container.listen(homeCatalogProvider, [](const auto&) {});
        QVERIFY(QTest::qWaitFor([&] { return f.catalogCalls().size() == 1; }));
        // Not waited for, since its answer is held and the wait could not end. The request is
        // already recorded when the call returns, hence the immediate count of 2.
        f.catalogNotifier().setSearch(QStringLiteral("new"));
        QCOMPARE(f.catalogCalls().size(), 2);
        f.catalogNotifier().loadMore();  // a reload is running: nothing happens
        QCOMPARE(f.catalogCalls().size(), 2);
        // The newer load answers first; the older one's late answer must not replace it.
        int newer = -1, older = -1;
        // release() takes an index into all recorded requests, not only the catalog ones, so both
        // positions are looked up here. The conditional picks which of the two variables receives
        // i.
        for (int i = 0; i < f.transport->requests.size(); ++i) {
            if (f.transport->requests[i].path().contains("list_catalog_"))
                (arg(f.transport->requests[i], "p_search") == "new" ? newer : older) = i;
        }
        f.transport->release(newer);
        QVERIFY(QTest::qWaitFor([&] { return idle(f.catalog()) && f.catalog().groups.size() == 1; }));
        f.transport->release(older);
        // Ignoring an answer produces no change to poll for, so the late one gets a fixed time to
        // arrive before the checks.
        QTest::qWait(50);
        QCOMPARE(f.catalog().groups.size(), 1);
        QCOMPARE(f.catalog().groups[0].parent().id(), QStringLiteral("new"));
        QVERIFY(idle(f.catalog()));
    }

    void failedReloadKeepsTheList() {
        Fixture f;
        f.select(QStringLiteral("a"));
        bool failing = false;
        // The flag is captured by reference, so flipping the local variable changes how later
        // requests are answered.
        f.transport->answer = [&failing](const supa::Request& r) {
            if (failing)
                return json(QJsonObject{{"code", "XX000"}, {"message", "boom"}}, 500);
            if (r.path().contains("list_catalog_"))
                return json(itemPage(3, "i"));
            return json(QJsonArray{});
        };
        auto sub = f.container.listen(homeCatalogProvider, [](const auto&) {});
        QVERIFY(QTest::qWaitFor([&] { return f.catalog().groups.size() == 3 && idle(f.catalog()); }));
        // Three rows are fewer than the limit of 50, so this page is the last.
        QVERIFY(!f.catalog().hasMore);
        failing = true;
        wait(f.catalogNotifier().reload());
        QCOMPARE(f.catalog().groups.size(), 3);
        QVERIFY(f.catalog().error.contains("boom"));
        QVERIFY(idle(f.catalog()));
        failing = false;
        wait(f.catalogNotifier().reload());
        // Success resets the error to a null string, not just an empty one.
        QVERIFY(f.catalog().error.isNull());
    }

    // Nothing is selected and init() removed the stored choice, so there is no inventory although
    // the fixture offers two memberships. Refresh, add and set quantity then do nothing, while
    // commit throws.
    void noInventoryMeansEmptyCatalogAndCart() {
        Fixture f;
        auto sub = f.container.listen(homeCatalogProvider, [](const auto&) {});
        auto cartSub = f.container.listen(cartProvider, [](const auto&) {});
        QVERIFY(QTest::qWaitFor([&] { return !f.catalog().hasMore; }));
        QVERIFY(f.catalog().groups.isEmpty());
        auto& cart = f.container.notifier(cartProvider);
        wait(cart.refresh());
        wait(cart.addItem(QStringLiteral("i"), 2));
        wait(cart.setQuantity(QStringLiteral("i"), 0));
        QVERIFY(!f.container.read(cartProvider).cart);
        try {
            wait(cart.commit(QStringLiteral("Job"), QStringLiteral("b")));
            QFAIL("commit without an inventory must fail");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("No inventory selected"));
        }
        // Memberships come from the override, so a single request here would mean that the catalog
        // or the cart asked the backend without an inventory.
        QCOMPARE(f.transport->requests.size(), 0);
    }

    void cartLinesAndRemovalByZero() {
        Fixture f;
        f.select(QStringLiteral("a"));
        bool failLines = false;
        f.transport->answer = [&failLines](const supa::Request& r) {
            if (r.path().contains("get_or_create_transfer_cart"))
                return json(QJsonObject{{"id", "cart"}, {"organization_id", "a"}, {"user_id", "u"}});
            // The plural matters: "rpc/transfer_cart_remove_line" does not contain this text and
            // falls through to the empty object below.
            if (r.path().contains("transfer_cart_lines")) {
                if (failLines)
                    return json(QJsonObject{{"message", "lines down"}}, 500);
                return json(QJsonArray{
                    QJsonObject{{"id", "l1"}, {"cart_id", "cart"}, {"item_id", "i1"}, {"quantity", 3},
                                {"items", QJsonObject{{"name", "Bolt"}, {"sku", "B-1"}, {"quantity", 9}}}},
                    QJsonObject{{"id", "l2"}, {"cart_id", "cart"}, {"item_id", "i2"}, {"quantity", 4}}});
            }
            return json(QJsonObject{});
        };
        auto cartSub = f.container.listen(cartProvider, [](const auto&) {});
        auto& cart = f.container.notifier(cartProvider);
        QVERIFY(QTest::qWaitFor([&] { return f.container.read(cartProvider).lineCount() == 2; }));
        // The item count sums quantities over the lines, 3 + 4 = 7, while the line count is 2.
        QCOMPARE(f.container.read(cartProvider).itemCount(), 7);
        // The -1 makes a missing stock figure fail the comparison instead of reading an empty
        // optional.
        QCOMPARE(f.container.read(cartProvider).lines[0].itemOnHand().value_or(-1), 9);
        // A quantity below zero acts like zero: the line is removed and no upsert with -1 is sent.
        wait(cart.setQuantity(QStringLiteral("i2"), -1));
        QVERIFY(f.transport->countPath("rpc/transfer_cart_remove_line") == 1);
        QCOMPARE(f.transport->countPath("rpc/transfer_cart_upsert_line"), 0);
        // Only the lines request fails from here on; the cart itself is still found, so the
        // refresh breaks halfway.
        failLines = true;
        wait(cart.refresh());
        QCOMPARE(f.container.read(cartProvider).lineCount(), 2);  // kept
        QVERIFY(f.container.read(cartProvider).error.contains("lines down"));
        QVERIFY(!f.container.read(cartProvider).loading);
    }
};

QTEST_GUILESS_MAIN(TestDataState)
#include "tst_data_state.moc"
