// The Manage items list on the real stack: what a query keeps (literal characters, case,
// variations), the row subtitles, the permission flags and the empty texts.

#include "../home/catalog_seed.h"
#include "core/preferences.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/items/home_catalog.h"
#include "features/items/manage_items_screen.h"
#include "data/orgs/org_provider.h"
#include "fake_services.h"

#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

// Builds an item from a map keyed by column names. An empty sku, folder or parent goes in as a
// null QVariant, not as an empty string, so item("a", "A") has three nulls and quantity 3.
InventoryItem item(const QString& id, const QString& name, const QString& sku = {}, const QString& folder = {},
                   const QString& parent = {}, int quantity = 3) {
    return InventoryItem::fromMap({{"id", id},
                                   {"organization_id", "org"},
                                   {"name", name},
                                   {"sku", sku.isEmpty() ? QVariant() : QVariant(sku)},
                                   {"folder_id", folder.isEmpty() ? QVariant() : QVariant(folder)},
                                   {"parent_item_id", parent.isEmpty() ? QVariant() : QVariant(parent)},
                                   {"quantity", quantity}});
}

// Same rule as for items: an empty parent becomes null, which makes a root folder, while
// folder("s", "Small", "t") sits below the folder with id "t".
InventoryFolder folder(const QString& id, const QString& name, const QString& parent = {}) {
    return InventoryFolder::fromMap({{"id", id},
                                     {"organization_id", "org"},
                                     {"name", name},
                                     {"parent_folder_id", parent.isEmpty() ? QVariant() : QVariant(parent)}});
}

// Reads the names through the model in row order, so comparing the result with a list checks the
// sorting as well as the selection. The const_cast lets items() be called through the const
// reference that callers hold.
QStringList names(const ManageItemsScreenState& s) {
    QStringList out;
    auto* model = const_cast<ManageItemsScreenState&>(s).items();
    for (int i = 0; i < model->rowCount(); ++i)
        out << model->index(i).data(ManageItemsModel::NameRole).toString();
    return out;
}

// Role and permission flags are set independently, so an admin can be built with both flags false
// to show that the role alone grants the rights.
Membership membership(const QString& org, bool admin, bool manageItems, bool manageImages) {
    const QVariantMap permissions{{"manage_items", manageItems}, {"manage_images", manageImages}};
    return Membership::fromMap({{"id", "m"},
                                {"organization_id", org},
                                {"user_id", "u"},
                                {"role", admin ? "admin" : "staff"},
                                {"permissions", permissions},
                                {"organizations", QVariantMap{{"name", "Depot"}}}});
}

}  // namespace

// The tests share one inventory seeded by initTestCase. The expected lists and the count of 3
// depend on exactly those rows, so a test that needs other data should seed an inventory of its
// own, as emptyInventory does.
class TstManageItems : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::FakeUiServices> fakes;
    test::CatalogSeed seed;

    std::unique_ptr<ManageItemsScreenState> open() {
        auto state = std::make_unique<ManageItemsScreenState>(&seed.c(), nullptr);
        // A non-empty cap notice is part of being loaded here, so this helper suits an inventory
        // with items; on an empty one it would wait the full 10 s. A timeout is a warning, and the
        // caller's own comparison then fails with the values it found.
        if (!QTest::qWaitFor([&] { return state->hasMembership() && !state->loading() && !state->capNotice().isEmpty(); },
                             10000))
            qWarning("the list did not load");
        return state;
    }
    // Waits for the list after a new query.
    static void settle(ManageItemsScreenState& s) {
        // Right after a new query loading() may still be false, and the check below would then
        // pass on the old list. The pause gives the reload time to start.
        QTest::qWait(100);
        QTRY_VERIFY_WITH_TIMEOUT(!s.loading(), 10000);
        QTest::qWait(100);
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        fakes = std::make_unique<test::FakeUiServices>();
        seed.setUp(env, QStringLiteral("Depot"));
        const QString tools = seed.folder("Tools");
        // QString::arg replaces % followed by a digit, so '%1' takes the folder id while the "%_"
        // in the SKU survives. The four backslashes are two in the SQL text and one in the stored
        // SKU, a(1)*\. Each special character occurs in one item, which lets its query name a
        // single match.
        seed.sql(QStringLiteral("insert into public.items (organization_id, name, sku, folder_id) values "
                                "(:org, 'hex Bolt', 'HB-%_1', '%1'), (:org, 'Carriage bolt', 'CB-1', null), "
                                "(:org, 'Anchor', E'a(1)*\\\\', null)").arg(tools));
        const QString hex = seed.sql(QStringLiteral("select id from public.items where name = 'hex Bolt' and organization_id = :org"));
        // The variation needs its parent's id, hence the select before it. Its name contains
        // "Bolt" so that the "BOLT" query would show it if variations were listed.
        seed.item("Bolt variation", tools, 0, 0, hex);
        seed.sql(QStringLiteral("update public.items set sku = 'BV' where name = 'Bolt variation' and organization_id = :org"));
    }
    void cleanupTestCase() {
        // The pause runs the event loop so that work still under way can end before the
        // application goes. The fakes go last, in the reverse order of the setup.
        QTest::qWait(200);
        seed.live.reset();
        fakes.reset();
    }

    void queryKeepsMatches_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{"Anchor", "Carriage bolt", "hex Bolt"};
        QTest::newRow("none: all but variations, by name") << "" << all;
        QTest::newRow("spaces count as none") << "   " << all;
        QTest::newRow("any case, inside the name") << "BOLT" << QStringList{"Carriage bolt", "hex Bolt"};
        QTest::newRow("SKU") << " cb-" << QStringList{"Carriage bolt"};
        // As an SQL pattern "%" would match every item and "_" every non-empty text, so a single
        // hit shows that the query was escaped.
        QTest::newRow("% is literal") << "%" << QStringList{"hex Bolt"};
        QTest::newRow("_ is literal") << "_" << QStringList{"hex Bolt"};
        QTest::newRow("( is literal") << "(" << QStringList{"Anchor"};
        QTest::newRow("* is literal") << "*" << QStringList{"Anchor"};
        QTest::newRow("backslash is literal") << "\\" << QStringList{"Anchor"};
        // A variation is found through its SKU but not through its name, and what the list then
        // shows is the parent.
        QTest::newRow("a variation's own name") << "variation" << QStringList{};
        QTest::newRow("a variation's SKU finds its parent") << "bv" << QStringList{"hex Bolt"};
    }
    void queryKeepsMatches() {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        auto s = open();
        s->setSearchText(query);
        settle(*s);
        QCOMPARE(names(*s), shown);
        if (shown.isEmpty())
            QCOMPARE(s->emptyText(), QStringLiteral("No items match “") + query.trimmed() + QStringLiteral("”."));
    }

    void subtitles_data() {
        QTest::addColumn<InventoryItem>("row");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("SKU and folder path") << item("a", "A", "X-1", "s", {}, 7) << "SKU X-1 · Tools / Small · Qty 7";
        QTest::newRow("no SKU, no folder") << item("a", "A", {}, {}, {}, 0) << "Unfiled · Qty 0";
        // An unknown folder id gives an empty path rather than "Unfiled", and the separator after
        // it stays.
        QTest::newRow("a folder not in the list") << item("a", "A", {}, "gone", {}, 2) << " · Qty 2";
    }
    void subtitles() {
        QFETCH(InventoryItem, row);
        QFETCH(QString, subtitle);
        QCOMPARE(manageItemSubtitle(row, {folder("t", "Tools"), folder("s", "Small", "t")}), subtitle);
    }

    void permissions_data() {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("manageItems");
        QTest::addColumn<bool>("manageImages");
        QTest::addColumn<bool>("manage");
        QTest::addColumn<bool>("photos");
        // The first three values are the input, the last two the expected rights: manage_items
        // brings photos with it, manage_images does not bring item editing.
        QTest::newRow("admin") << true << false << false << true << true;
        QTest::newRow("manage_items") << false << true << false << true << true;
        QTest::newRow("manage_images") << false << false << true << false << true;
        QTest::newRow("neither") << false << false << false << false << false;
    }
    void permissions() {
        QFETCH(bool, admin);
        QFETCH(bool, manageItems);
        QFETCH(bool, manageImages);
        QFETCH(bool, manage);
        QFETCH(bool, photos);
        const Membership m = membership(seed.org, admin, manageItems, manageImages);
        // A container of its own that sees the member's rights (the list still loads as the
        // signed-in user).
        state::Container c;
        // The override has to be in place before anything listens, since the current membership is
        // worked out from this list.
        c.overrideProvider(membershipsProvider.overriddenWith(
            [m](state::Ref) -> QCoro::Task<QList<Membership>> { co_return QList<Membership>{m}; }));
        auto sub = c.listen(currentMembershipProvider, [](const std::optional<Membership>&) {});
        QTRY_VERIFY_WITH_TIMEOUT(c.read(currentMembershipProvider).has_value(), 10000);
        auto s = std::make_unique<ManageItemsScreenState>(&c, nullptr);
        // Three is the number of top-level items; the variation is not counted. Waiting for them
        // also makes sure that row 0 exists when its id is read below.
        QTRY_COMPARE_WITH_TIMEOUT(s->count(), 3, 10000);
        QCOMPARE(s->mayManageItems(), manage);
        QCOMPARE(s->mayChangePhotos(), photos);
        const QString first = s->items()->index(0).data(ManageItemsModel::IdRole).toString();
        // Without rights the buttons' actions do nothing.
        fakes->files.openFilters.clear();
        s->editItem(first);
        s->changePhotoTapped(first);
        // One file picker at most: changing the photo opens it when allowed, and editing must not
        // open one in either case. The list was cleared above because the fakes are shared by all
        // rows.
        QCOMPARE(fakes->files.openFilters.size(), photos ? 1 : 0);
        QTest::qWait(100);
        s.reset();
    }

    void emptyInventory() {
        test::CatalogSeed none;
        none.setUp(env, QStringLiteral("Bare"));
        ManageItemsScreenState s(&none.c(), nullptr);
        // Does not use open(), because the cap notice stays empty for an inventory without items,
        // as the last check shows.
        QTRY_VERIFY_WITH_TIMEOUT(s.hasMembership() && !s.loading(), 10000);
        QTest::qWait(200);
        QCOMPARE(s.count(), 0);
        QCOMPARE(s.emptyText(), QStringLiteral("No items yet."));
        QCOMPARE(s.capNotice(), QString());
    }
};

QTEST_MAIN(TstManageItems)
#include "tst_manage_items.moc"
