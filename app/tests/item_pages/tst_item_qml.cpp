// The item page and the item form as drawn, against the real server: controls follow the
// viewer's rights (hidden, not disabled), names stay text, the form is only for item managers,
// and nothing warns.

#include "fake_services.h"
#include "data/auth/auth_provider.h"
#include "features/items/item_detail_screen.h"
#include "features/items/item_form_screen.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "data/stock/stock_repository.h"
#include "core/preferences.h"
#include "live_env.h"
#include "qml_fixture.h"
#include "window_helpers.h"

#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

using test::findItem;

// Builds the membership from a map shaped like a server row. The listed permissions are false for
// the admin too, so what the admin sees comes from the role alone. "images" is a staff member with
// one permission added.
Membership membershipAs(const QString& orgId, const QString& userId, const QString& who) {
    QVariantMap permissions{{"adjust_quantity", false}, {"view_history", false}, {"transfer", false}};
    if (who == QLatin1String("images"))
        permissions.insert("manage_images", true);
    return Membership::fromMap({{"id", "m-1"},
                                {"organization_id", orgId},
                                {"user_id", userId},
                                {"role", who == QLatin1String("admin") ? "admin" : "staff"},
                                {"permissions", permissions},
                                {"organizations", QVariantMap{{"name", "Depot"}}}});
}

// A control that was never created counts as hidden, the same as an invisible one. isVisible()
// also covers a hidden parent.
bool shown(QQuickItem* item) {
    return item && item->isVisible();
}

}  // namespace

// One account, one organization and two items are made once and shared by the tests. Each test
// opens its screen in a container of its own, where the membership is replaced to suit the viewer.
// The global container points at that one while the screen is open and goes back to the live one
// in close().
class TstItemQml : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    QTemporaryDir prefsDir;
    std::unique_ptr<test::LiveApp> live;
    QString orgId, userId;
    InventoryItem bolt, paint;

    // The container is declared before the QML fixture so that, if a Screen is destroyed without
    // close(), the QML goes first. The root is a plain pointer into the fixture's objects and must
    // not be used after the fixture is reset.
    struct Screen {
        std::unique_ptr<state::Container> container;
        std::unique_ptr<test::QmlFixture> qml;
        QQuickItem* root = nullptr;
        // Searches from the window's content item, not from the screen, so items placed beside the
        // root in the window are found too.
        QQuickItem* find(const QString& name) const { return findItem(root->window()->contentItem(), name); }
    };
    std::unique_ptr<Screen> open(const QString& component, const QString& who, const QVariantMap& properties) {
        auto s = std::make_unique<Screen>();
        s->container = std::make_unique<state::Container>();
        const Membership m = membershipAs(orgId, userId, who);
        // The signed-in account is the same for all viewers; replacing the memberships is what
        // makes it an admin or a limited staff member.
        s->container->overrideProvider(membershipsProvider.overriddenWith(
            [m](state::Ref) -> QCoro::Task<QList<Membership>> { co_return QList<Membership>{m}; }));
        // Set before the load, so that objects created while the QML loads already find this
        // container.
        state::Container::setGlobal(s->container.get());
        s->qml = std::make_unique<test::QmlFixture>();
        s->root = qobject_cast<QQuickItem*>(s->qml->load(component, properties));
        // A failed load leaves the root null. The Screen is still returned, and each test checks
        // the root before going on.
        if (s->root) {
            s->qml->window()->resize(1280, 800);
            s->root->setSize(QSizeF(1280, 800));
        }
        return s;
    }
    // The order matters: the QML goes while its container is alive, the global container is
    // switched back next, and the screen's container is destroyed last. In this way the global
    // never points at a deleted container.
    void close(std::unique_ptr<Screen>& s) {
        QTest::qWait(200);
        s->qml.reset();
        state::Container::setGlobal(&live->container());
        s->container.reset();
        s.reset();
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        // Preferences go to a temporary directory, so the tests neither read nor change the user's
        // own settings. It is set before LiveApp is built.
        setPreferencesFile(prefsDir.filePath(QStringLiteral("prefs.ini")));
        live = std::make_unique<test::LiveApp>(env);
        test::guarded([&] {
            const supa::AuthResponse signedUp = test::wait(
                live->container().read(authRepositoryProvider)
                    ->signUp(QStringLiteral("Item Tester"), test::uniqueEmail(QStringLiteral("itemqml")),
                             QStringLiteral("Correct-horse-battery-9!")));
            QVERIFY(signedUp.user);
            userId = signedUp.user->id;
            orgId = test::wait(OrgRepository().createOrganization(QStringLiteral("Depot"))).value("id").toString();
            const ItemsRepository items;
            NewItem b;
            b.organizationId = orgId;
            // A name that is also markup. Drawn as rich text it would be taken as an image to load
            // and not shown as characters.
            b.name = QStringLiteral("<img src=http://127.0.0.1:9/x.png> Bolt");
            b.sku = QStringLiteral("FAS-1");
            // With a minimum of 50 and a stock of 255, the page has an alert level to show
            // although the item is not low.
            b.minQuantity = 50;
            bolt = test::wait(items.createItem(b));
            test::wait(StockRepository().adjustQuantity(255, bolt.id(), QStringLiteral("Initial count")));
            NewItem p;
            p.organizationId = orgId;
            // Paint gets no stock of its own. Its variation White holds the 19 units that the
            // parent's page must show.
            p.name = QStringLiteral("Interior Paint");
            paint = test::wait(items.createItem(p));
            NewItem v;
            v.organizationId = orgId;
            v.name = QStringLiteral("White");
            v.parentItemId = paint.id();
            const InventoryItem white = test::wait(items.createItem(v));
            test::wait(StockRepository().adjustQuantity(19, white.id(), QStringLiteral("Initial count")));
        });
        // The selection is kept in the preferences and not in a container, so it also holds for
        // the containers the tests make later.
        preferences().setString(QStringLiteral("selected_organization_id"), orgId);
    }
    void init() { test::failOnAnyWarning(); }
    // LiveApp is released here, while the application object still exists, and not with the test
    // object.
    void cleanupTestCase() { live.reset(); }

    void detailControls_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("shownControls");
        QTest::addColumn<QStringList>("hiddenControls");
        // Bolt has no photo, no variations and no parent, so the controls for these stay hidden
        // even from an admin.
        QTest::newRow("admin")
            << "admin" << "bolt"
            << QStringList{"itemPrintLabels", "itemSaveLabelsPdf", "itemTransfer", "itemEdit", "itemDelete", "itemChangePhoto", "itemAdd",
                           "itemRemove", "itemCorrect", "itemAddToTransfer", "itemAddVariation", "itemHistory",
                           "itemAlert"}
            << QStringList{"itemRemovePhoto", "itemTotalsNote", "itemParentLink"};
        // Without any permission, reading and label printing remain. The controls that change,
        // move or trace stock are gone.
        QTest::newRow("read-only staff")
            << "staff" << "bolt" << QStringList{"itemPrintLabels", "itemSaveLabelsPdf", "itemInventoryList"}
            << QStringList{"itemTransfer", "itemEdit", "itemDelete", "itemChangePhoto", "itemAdd", "itemAddToTransfer",
                           "itemAddVariation", "itemHistory"};
        QTest::newRow("staff with pictures") << "images" << "bolt" << QStringList{"itemChangePhoto"}
                                             << QStringList{"itemEdit", "itemAdd"};
        // Paint has a variation, so the controls for stock and labels are hidden from the admin as
        // well, while editing and adding a variation stay.
        QTest::newRow("admin on a parent")
            << "admin" << "paint" << QStringList{"itemTotalsNote", "itemAddVariation", "itemEdit"}
            << QStringList{"itemAdd", "itemRemove", "itemCorrect", "itemAddToTransfer", "itemPrintLabels",
                           "itemSaveLabelsPdf", "itemAlert"};
    }
    void detailControls() {
        QFETCH(QString, who);
        QFETCH(QString, item);
        QFETCH(QStringList, shownControls);
        QFETCH(QStringList, hiddenControls);
        const QString id = item == QLatin1String("bolt") ? bolt.id() : paint.id();
        auto s = open(QStringLiteral("features/items/ItemDetailScreen.qml"), who, {{"itemId", id}});
        QVERIFY(s->root);
        // The quantity and the variations load separately, and the controls depend on both. The
        // null check comes first, as the item may not exist on the early polls.
        QTRY_VERIFY_WITH_TIMEOUT(s->find(QStringLiteral("itemQuantity"))
                                     && s->find(QStringLiteral("itemQuantity"))->isVisible()
                                     && s->root->findChild<ItemDetailState*>()->variationsPhase() == "ready",
                                 10000);
        // The loops below look at each control once. For the admin this waits for a control that
        // appears late, so that they do not run too soon.
        if (who == QLatin1String("admin"))
            QTRY_VERIFY_WITH_TIMEOUT(shown(s->find(QStringLiteral("itemHistory"))), 10000);
        for (const QString& name : shownControls)
            QVERIFY2(shown(s->find(name)), qPrintable(name + " is hidden"));
        for (const QString& name : hiddenControls)
            QVERIFY2(!shown(s->find(name)), qPrintable(name + " is shown"));
        QQuickItem* title = s->find(QStringLiteral("itemTitle"));
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
        if (item == QLatin1String("bolt")) {
            QCOMPARE(s->find(QStringLiteral("itemQuantity"))->property("text").toString(), QStringLiteral("255"));
            // The alert text carries the item's minimum of 50, not its stock of 255.
            QCOMPARE(s->find(QStringLiteral("itemAlert"))->property("text").toString(), QStringLiteral("Alert \u2264 50"));
        } else {
            QCOMPARE(s->find(QStringLiteral("itemQuantity"))->property("text").toString(), QStringLiteral("19"));
            QCOMPARE(s->find(QStringLiteral("variationsTotal"))->property("text").toString(), QStringLiteral("19"));
        }
        close(s);
    }

    void formForManagersOnly_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("admin") << "admin" << true;
        QTest::newRow("staff") << "staff" << false;
    }
    void formForManagersOnly() {
        QFETCH(QString, who);
        QFETCH(bool, allowed);
        // The name and the folder come as null, as on a route without these parameters, while the
        // SKU is preset.
        auto s = open(QStringLiteral("features/items/ItemFormScreen.qml"), who,
                      {{"sku", "0123456789012"}, {"name", QVariant::fromValue(nullptr)}, {"folderId", QVariant::fromValue(nullptr)}});
        QVERIFY(s->root);
        // Exactly one of the two may show: the notice for viewers without the right, or the form
        // with its save button.
        QTRY_COMPARE_WITH_TIMEOUT(shown(s->find(QStringLiteral("itemFormNoPermission"))), !allowed, 10000);
        QCOMPARE(shown(s->find(QStringLiteral("itemFormSave"))), allowed);
        if (allowed) {
            QCOMPARE(s->find(QStringLiteral("itemFormSku"))->property("text").toString(), QStringLiteral("0123456789012"));
            // The null name must give an empty input and not the word "null".
            QCOMPARE(s->find(QStringLiteral("itemFormName"))->property("text").toString(), QString());
            QCOMPARE(s->find(QStringLiteral("itemFormPickPhoto"))->property("text").toString(), QStringLiteral("Add photo"));
        }
        close(s);
    }

    // An edit loads the item into the form, money with two decimals.
    void editLoadsTheItem() {
        // Written to the shared bolt, and so it stays there. No other test in this class looks at
        // its price.
        QJsonObject price{{"price_cents", 1235}};
        test::wait(ItemsRepository().updateItem(price, bolt.id()));
        auto s = open(QStringLiteral("features/items/ItemFormScreen.qml"), QStringLiteral("admin"), {{"itemId", bolt.id()}});
        QVERIFY(s->root);
        // 1235 cents must come back as 12.35, without a currency sign, as the text the input
        // holds.
        QTRY_COMPARE_WITH_TIMEOUT(s->find(QStringLiteral("itemFormPrice"))->property("text").toString(),
                                  QStringLiteral("12.35"), 10000);
        QCOMPARE(s->find(QStringLiteral("itemFormSku"))->property("text").toString(), QStringLiteral("FAS-1"));
        QCOMPARE(s->find(QStringLiteral("itemFormMinimum"))->property("text").toString(), QStringLiteral("50"));
        // Opening stock belongs to creating an item, so its input is hidden in an edit, where the
        // delete button shows instead.
        QVERIFY(!shown(s->find(QStringLiteral("itemFormOpening"))));
        QVERIFY(shown(s->find(QStringLiteral("itemFormDelete"))));
        close(s);
    }
};

QTEST_MAIN(TstItemQml)
#include "tst_item_qml.moc"
