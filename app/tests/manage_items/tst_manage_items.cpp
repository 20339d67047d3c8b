// The Manage items list: what a query keeps (literal characters, case, variations), the row
// subtitles, and, through the screen state over a given catalog, the permission flags, the
// empty texts and the note when the catalog list is full.

#include "core/preferences.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/items/home_catalog.h"
#include "features/items/manage_items_screen.h"
#include "data/orgs/org_provider.h"
#include "screen_fixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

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

InventoryFolder folder(const QString& id, const QString& name, const QString& parent = {}) {
    return InventoryFolder::fromMap({{"id", id},
                                     {"organization_id", "org"},
                                     {"name", name},
                                     {"parent_folder_id", parent.isEmpty() ? QVariant() : QVariant(parent)}});
}

const QList<InventoryItem> kItems{item("1", "hex Bolt", "HB-%_1"), item("2", "Carriage bolt", "CB-1"),
                                  item("3", "Anchor", "a(1)*\\"), item("4", "Bolt variation", "BV", {}, "1")};

QStringList names(const ManageItemsIndex& index, const std::vector<int>& rows) {
    QStringList out;
    for (int i : rows)
        out << index.at(i).item.name();
    return out;
}

Membership membership(bool admin, bool manageItems, bool manageImages) {
    const QVariantMap permissions{{"manage_items", manageItems}, {"manage_images", manageImages}};
    return Membership::fromMap({{"id", "m"},
                                {"organization_id", "org"},
                                {"user_id", "u"},
                                {"role", admin ? "admin" : "staff"},
                                {"permissions", permissions},
                                {"organizations", QVariantMap{{"name", "Depot"}}}});
}

}  // namespace

class TstManageItems : public QObject {
    Q_OBJECT
    QTemporaryDir prefsDir;

    // The screen state over a catalog of `items` for a member `m`.
    struct Screen {
        std::unique_ptr<test::ScreenFixture> fx;
        std::unique_ptr<ManageItemsScreenState> state;
    };
    Screen open(const Membership& m, const QList<InventoryItem>& items) {
        Screen s;
        s.fx = std::make_unique<test::ScreenFixture>();
        preferences().setString(QStringLiteral("selected_organization_id"), QStringLiteral("org"));
        state::Container& c = s.fx->container();
        c.overrideProvider(membershipsProvider.overriddenWith(
            [m](state::Ref) -> QCoro::Task<QList<Membership>> { co_return QList<Membership>{m}; }));
        c.overrideProvider(sidebarItemsForOrgProvider(QStringLiteral("org"))
                               .overriddenWith([items](state::Ref) -> QCoro::Task<QList<InventoryItem>> { co_return items; }));
        c.overrideProvider(foldersProvider.overriddenWith([](state::Ref) -> QCoro::Task<QList<InventoryFolder>> {
            co_return QList<InventoryFolder>{folder("f", "Tools")};
        }));
        s.state = std::make_unique<ManageItemsScreenState>(&c, nullptr);
        if (!QTest::qWaitFor([&] { return s.state->hasMembership() && !s.state->loading(); }, 5000))
            qWarning("the catalog did not load");
        QTest::qWait(20);
        return s;
    }

private slots:
    void initTestCase() {
        setPreferencesFile(prefsDir.filePath(QStringLiteral("prefs.ini")));
        preferences().setString(QStringLiteral("selected_organization_id"), QStringLiteral("org"));
    }

    void queryKeepsMatches_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{"Anchor", "Carriage bolt", "hex Bolt"};
        QTest::newRow("none: all but variations, by name") << "" << all;
        QTest::newRow("spaces count as none") << "   " << all;
        QTest::newRow("any case, inside the name") << "BOLT" << QStringList{"Carriage bolt", "hex Bolt"};
        QTest::newRow("SKU") << " cb-" << QStringList{"Carriage bolt"};
        QTest::newRow("% is literal") << "%" << QStringList{"hex Bolt"};
        QTest::newRow("_ is literal") << "_" << QStringList{"hex Bolt"};
        QTest::newRow("( is literal") << "(" << QStringList{"Anchor"};
        QTest::newRow("* is literal") << "*" << QStringList{"Anchor"};
        QTest::newRow("backslash is literal") << "\\" << QStringList{"Anchor"};
        QTest::newRow("a variation's own name") << "variation" << QStringList{};
        QTest::newRow("a variation's SKU finds its parent") << "bv" << QStringList{"hex Bolt"};
    }
    void queryKeepsMatches() {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        const ManageItemsIndex index(kItems, {});
        QCOMPARE(names(index, index.filter(query)), shown);
    }

    void subtitles_data() {
        QTest::addColumn<InventoryItem>("row");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("SKU and folder path") << item("a", "A", "X-1", "s", {}, 7) << "SKU X-1 · Tools / Small · Qty 7";
        QTest::newRow("no SKU, no folder") << item("a", "A", {}, {}, {}, 0) << "Unfiled · Qty 0";
        QTest::newRow("a folder not in the list") << item("a", "A", {}, "gone", {}, 2) << " · Qty 2";
    }
    void subtitles() {
        QFETCH(InventoryItem, row);
        QFETCH(QString, subtitle);
        QCOMPARE(manageItemSubtitle(row, {folder("t", "Tools"), folder("s", "Small", "t")}), subtitle);
    }

    void permissions_data() {
        QTest::addColumn<Membership>("member");
        QTest::addColumn<bool>("manage");
        QTest::addColumn<bool>("photos");
        QTest::newRow("admin") << membership(true, false, false) << true << true;
        QTest::newRow("manage_items") << membership(false, true, false) << true << true;
        QTest::newRow("manage_images") << membership(false, false, true) << false << true;
        QTest::newRow("neither") << membership(false, false, false) << false << false;
    }
    void permissions() {
        QFETCH(Membership, member);
        QFETCH(bool, manage);
        QFETCH(bool, photos);
        Screen s = open(member, kItems);
        QCOMPARE(s.state->mayManageItems(), manage);
        QCOMPARE(s.state->mayChangePhotos(), photos);
        QCOMPARE(s.state->count(), 3);
        // Without rights the buttons' actions do nothing.
        s.state->editItem(QStringLiteral("1"));
        s.state->changePhotoTapped(QStringLiteral("1"));
        QCOMPARE(s.fx->ui().files.openFilters.size(), photos ? 1 : 0);
    }

    void emptyTextsAndTheCap() {
        Screen s = open(membership(true, false, false), kItems);
        QVERIFY(s.state->capNotice().isEmpty());
        s.state->setSearchText(QStringLiteral("zzz "));
        QCOMPARE(s.state->count(), 0);
        QCOMPARE(s.state->emptyText(), QStringLiteral("No items match “zzz”."));

        QList<InventoryItem> many;
        for (int i = 0; i < manageItemsListCap; ++i)
            many << item(QString::number(i), QStringLiteral("Item %1").arg(i));
        Screen full = open(membership(true, false, false), many);
        QCOMPARE(full.state->count(), manageItemsListCap);
        QCOMPARE(full.state->capNotice(), QStringLiteral("Only the first 2000 items are listed."));
        full.state->setSearchText(QStringLiteral("zzz"));
        QCOMPARE(full.state->emptyText(), QStringLiteral("None of the first 2000 items match “zzz”."));

        Screen none = open(membership(true, false, false), {});
        QCOMPARE(none.state->emptyText(), QStringLiteral("No items yet."));
    }
};

QTEST_MAIN(TstManageItems)
#include "tst_manage_items.moc"
