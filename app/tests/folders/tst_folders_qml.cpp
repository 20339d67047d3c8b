// The folders screen as drawn for a live inventory (a chain five deep): what a folder manager
// and a member without rights see, and the depth limit in the tile menu. Any QML warning
// fails.

#include "core/preferences.h"
#include "data/auth/auth_provider.h"
#include "features/folders/folders_screen.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "live_env.h"
#include "qml_fixture.h"
#include "window_helpers.h"

#include <QQuickItem>
#include <QTest>

using namespace corvane;

namespace {

using test::findItem;

// A null item counts as not shown, so a lookup that finds nothing and an item that is hidden give
// the same answer. isVisible() is the effective state, so a hidden ancestor makes it false as
// well.
bool shown(QQuickItem* item) {
    return item && item->isVisible();
}

}  // namespace

class TstFoldersQml : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    QTemporaryDir prefsDir;
    std::unique_ptr<test::LiveApp> live;
    QString orgId, userId;
    QStringList chain;  // depth 1 to 5

    // The order of the members matters: they are destroyed from the last to the first, so the QML
    // goes before the container it reads from. root is borrowed from qml and must not be deleted.
    struct Screen {
        std::unique_ptr<state::Container> container;
        std::unique_ptr<test::QmlFixture> qml;
        QQuickItem* root = nullptr;
        // Needs a root that has loaded and sits in a window, which is why the tests verify root
        // before the first lookup.
        QQuickItem* find(const QString& name) const { return findItem(root->window()->contentItem(), name); }
    };
    // Builds a screen for a member whose rights are set by one flag. Only the membership list is
    // replaced; the folders still come from the backend. The container has to be the global one
    // before the QML loads.
    std::unique_ptr<Screen> open(bool manager) {
        auto s = std::make_unique<Screen>();
        s->container = std::make_unique<state::Container>();
        const QVariantMap permissions{{"manage_folders", manager}};
        const Membership m = Membership::fromMap({{"id", "m-1"},
                                                  {"organization_id", orgId},
                                                  {"user_id", userId},
                                                  {"role", "staff"},
                                                  {"permissions", permissions},
                                                  {"organizations", QVariantMap{{"name", "Depot"}}}});
        s->container->overrideProvider(membershipsProvider.overriddenWith(
            [m](state::Ref) -> QCoro::Task<QList<Membership>> { co_return QList<Membership>{m}; }));
        state::Container::setGlobal(s->container.get());
        s->qml = std::make_unique<test::QmlFixture>();
        s->root = qobject_cast<QQuickItem*>(s->qml->load(QStringLiteral("features/folders/FoldersScreen.qml")));
        // The deepest tile is awaited, because the tests index the whole chain. A failed load
        // skips the wait and leaves root null for the caller to report.
        if (s->root && !QTest::qWaitFor([&] { return shown(s->find(QStringLiteral("folderTile_") + chain.last())); }, 15000))
            qWarning("the folders did not show");
        return s;
    }
    // The QML goes first, then the global pointer returns to the live container, and only then is
    // this screen's container freed. Freeing it earlier would leave the global pointer dangling.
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
        setPreferencesFile(prefsDir.filePath(QStringLiteral("prefs.ini")));
        live = std::make_unique<test::LiveApp>(env);
        test::guarded([&] {
            const supa::AuthResponse signedUp = test::wait(
                live->container().read(authRepositoryProvider)
                    ->signUp(QStringLiteral("Folder Tester"), test::uniqueEmail(QStringLiteral("folders")),
                             QStringLiteral("Correct-horse-battery-9!")));
            userId = signedUp.user->id;
            orgId = test::wait(OrgRepository().createOrganization(QStringLiteral("Depot"))).value("id").toString();
            const ItemsRepository items;
            std::optional<QString> parent;
            // The first folder gets no parent, so it is a root; each later one goes inside the
            // folder made just before. The second name holds tags on purpose, for the plain text
            // check.
            for (const char* name : {"Bins", "<b>Row</b>", "Shelf", "Box", "Tray"}) {
                const InventoryFolder f = test::wait(items.createFolder(QString::fromLatin1(name), orgId, parent));
                chain << f.id();
                parent = f.id();
            }
        });
        // Written after the preferences file was switched, so the choice lands in the temporary
        // directory.
        preferences().setString(QStringLiteral("selected_organization_id"), orgId);
    }
    void init() { test::failOnAnyWarning(); }
    void cleanupTestCase() { live.reset(); }

    void controlsFollowTheRight_data() {
        QTest::addColumn<bool>("manager");
        QTest::newRow("folder manager") << true;
        QTest::newRow("no rights") << false;
    }
    void controlsFollowTheRight() {
        QFETCH(bool, manager);
        auto s = open(manager);
        QVERIFY(s->root);
        QCOMPARE(shown(s->find(QStringLiteral("foldersNewRoot"))), manager);
        QCOMPARE(shown(s->find(QStringLiteral("foldersNewSubfolder"))), manager);
        // chain[1] is the depth 2 folder, the one with tags in its name.
        auto* tile = s->find(QStringLiteral("folderTile_") + chain[1]);
        QVERIFY(tile);
        QCOMPARE(shown(findItem(tile, QStringLiteral("folderTileMenu"))), manager);
        QCOMPARE(shown(findItem(tile, QStringLiteral("folderTileChevron"))), !manager);
        // Names show as typed, never as markup.
        QCOMPARE(findItem(tile, QStringLiteral("folderTileName"))->property("text").toString(), QStringLiteral("<b>Row</b>"));
        // The text property would hold the raw string even if it were drawn as markup, so the
        // format has to be checked too.
        QCOMPARE(findItem(tile, QStringLiteral("folderTileName"))->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(s->find(QStringLiteral("foldersHelp"))->property("text").toString().startsWith(QStringLiteral("Use “New root folder”")),
                 manager);
        close(s);
    }

    void addSubfolderDownToDepthFour() {
        auto s = open(true);
        QVERIFY(s->root);
        // chain counts from 0, so depth 4 is chain[3], which can still take a child at depth 5. A
        // child of chain[4] would be at depth 6, so its entry is hidden.
        for (int depth = 4; depth <= 5; ++depth) {
            auto* tile = s->find(QStringLiteral("folderTile_") + chain[depth - 1]);
            QVERIFY(tile);
            test::click(findItem(tile, QStringLiteral("folderTileMenu")));
            // A popup is not an item in the visual tree, so it is looked up through the object
            // tree.
            auto* menu = tile->findChild<QObject*>(QStringLiteral("folderTileMenuPopup"));
            QTRY_VERIFY(menu && menu->property("opened").toBool());
            auto* sub = menu->findChild<QQuickItem*>(QStringLiteral("folderMenu_sub"));
            QVERIFY(sub);
            QCOMPARE(sub->isVisible(), depth == 4);
            QVERIFY(!menu->findChild<QQuickItem*>(QStringLiteral("folderMenu_clear_image"))->isVisible());
            QMetaObject::invokeMethod(menu, "close");
            // close() may run an exit transition, so the loop waits before it clicks the next
            // tile.
            QTRY_VERIFY(!menu->property("visible").toBool());
        }
        close(s);
    }
};

QTEST_MAIN(TstFoldersQml)
#include "tst_folders_qml.moc"
