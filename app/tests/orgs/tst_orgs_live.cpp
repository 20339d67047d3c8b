// The first-run home, the create-inventory dialog and invite acceptance against the real
// server: screen states, their QML views offscreen, and one pass through the real window.

#include "core/preferences.h"
#include "features/shell/home_gate.h"
#include "core/router/router.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/auth/auth_provider.h"
#include "features/auth/auth_screens.h"
#include "data/items/home_catalog.h"
#include "data/members/members_repository.h"
#include "features/orgs/create_inventory_dialog.h"
#include "features/orgs/no_inventory_home.h"
#include "data/orgs/org_flows.h"
#include "data/orgs/org_provider.h"
#include "fake_services.h"
#include "live_env.h"
#include "qml_fixture.h"
#include "wait.h"
#include "window_helpers.h"

#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using test::findItem;
using test::type;

namespace {

// One password serves every account made here: the application's own user, the separate admin and
// the sign-up form.
const QString kPassword = QStringLiteral("Corvane-Test1!");

// The text a failed call shows, for comparing with what a screen shows.
template <typename Fn>
QString failureText(Fn fn) {
    // A call that succeeds falls through to the null string, so callers check that the result is
    // not empty before they compare it with a screen. Without that check, two empty texts would
    // pass as a match.
    try {
        fn();
    } catch (...) {
        return failureSentence(std::current_exception());
    }
    return QString();
}

}  // namespace

// Each test gets an application of its own in live, built by init() and dropped by cleanup(),
// while env is shared by the whole run. The tests drive the screens' state objects directly or
// load their QML through a fixture, then check the outcome in the container's providers, the
// router and the stored preferences. A second person, where one is needed, works through a
// separate client so that the application's own session is left alone.
class TstOrgsLive : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    // Holds prefs.ini. It is declared before live and therefore destroyed after it, so the folder
    // outlasts the application that uses the file.
    QTemporaryDir dir;
    std::unique_ptr<test::LiveApp> live;

    // Dereferences live, so it and the two helpers below it work only between init() and
    // cleanup().
    state::Container& c() { return live->container(); }
    Router& router() { return c().notifier(routerProvider); }
    std::optional<QString> selected() { return c().read(selectedOrgIdProvider); }

    // Signs a new user up in the application; returns the e-mail.
    QString signUp(const QString& tag) {
        const QString email = test::uniqueEmail(tag);
        // The repository comes from the application's container, so this also signs the
        // application in; the later steps run as this user.
        test::wait(c().read(authRepositoryProvider)->signUp(std::nullopt, email, kPassword));
        return email;
    }
    // Another signed-in user on a client of its own.
    std::unique_ptr<supa::Client> otherUser() {
        // The caller owns the client and must keep it alive while the raw pointer from get() is in
        // use by newOrg() or invite().
        return test::signedUpClient(env, test::uniqueEmail(QStringLiteral("admin")), kPassword);
    }
    static QString newOrg(supa::Client* client, const QString& name) {
        // A null client means the application's own session: the chooser test passes nullptr and
        // then finds both inventories listed for its signed-up user. With an admin's client the
        // inventory belongs to that admin instead.
        return test::wait(OrgRepository(client).createOrganization(name)).value("id").toString();
    }
    static QString invite(supa::Client* admin, const QString& org, const QString& email) {
        // The invite is tied to one e-mail address, so the tests pass the address of the user who
        // will accept it. Its role is staff, which is why the accepting user is later expected not
        // to be an admin.
        return test::wait(MembersRepository(admin).createInvite(email, org, QStringLiteral("staff")))
            .value("token")
            .toString();
    }
    QList<Membership> membershipsNow() { return test::wait(reloadMemberships(c())); }
    static QString textOf(const test::QmlFixture& f, const char* name) {
        // An item that is not there gives a text such as "<missing noInventoryTitle>", so a
        // comparison fails with the item's name in its message instead of crashing on a null
        // pointer.
        auto* item = f.find<QQuickItem>(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }

private slots:
    void initTestCase() {
        // This has to come first: env goes on to init() for the application, to otherUser() for
        // the second client and to the psql call for the database address.
        CORVANE_REQUIRE_STACK(env);
    }
    void init() {
        // Every test starts on a fresh device: nothing selected.
        QFile::remove(dir.filePath("prefs.ini"));
        // The file is removed and set before the application is built, so whatever reads the
        // preferences at start finds no selection left by the test before.
        setPreferencesFile(dir.filePath("prefs.ini"));
        live = std::make_unique<test::LiveApp>(env);
    }
    void cleanup() { live.reset(); }

    void newUserIsWelcomed() {
        // QML reports a broken binding or an unknown property as a warning and carries on. With
        // this call such a warning fails the test even when the compared texts are right.
        test::failOnAnyWarning();
        signUp(QStringLiteral("welcome"));
        test::QmlFixture f;
        QVERIFY(f.load(QStringLiteral("features/shell/HomeGate.qml")));
        // The title depends on an answer from the server, hence a limit above the usual five
        // seconds of the QTRY macros.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(f, "noInventoryTitle"), QStringLiteral("Welcome to Corvane"), 10000);
        QCOMPARE(textOf(f, "noInventoryMessage"),
                 QStringLiteral("Create a workspace to track stock, or paste an invite token from your manager."));
        QVERIFY(f.find<QQuickItem>(QStringLiteral("noInventoryCreate"))->isVisible());
        QVERIFY(f.find<QQuickItem>(QStringLiteral("noInventoryAccept"))->isVisible());
        // The welcome and the chooser share their title, message and button items. The missing row
        // and the missing inventory page are what tell that this is the state without inventories.
        QVERIFY(!findItem(f.window()->contentItem(), QStringLiteral("inventoryRow0")));
        QVERIFY(!f.find<QQuickItem>(QStringLiteral("inventoryHome")));

        test::click(f.find<QQuickItem>(QStringLiteral("noInventorySettings")));
        QCOMPARE(router().location(), QStringLiteral("/settings"));

        // Without an inventory the settings screen is the way to sign out.
        test::FakeUiServices fakes;
        // Signing out asks for confirmation, and the queued true is the answer. It must be in
        // place before signOut is invoked, as no dialog is on screen here to click.
        fakes.dialogs.answers.enqueue(true);
        test::QmlFixture settings;
        QVERIFY(settings.load(QStringLiteral("features/settings/SettingsScreen.qml")));
        QVERIFY(settings.find<QQuickItem>(QStringLiteral("accountSignOut")));
        QMetaObject::invokeMethod(settings.find<QObject>(QStringLiteral("accountSettingsState")), "signOut");
        QTRY_VERIFY_WITH_TIMEOUT(!c().read(isSignedInProvider), 10000);
    }

    void chooserListsInventoriesAndSelects() {
        test::failOnAnyWarning();
        signUp(QStringLiteral("chooser"));
        // Only Alpha's id is kept, because that is the row chosen below; Beta is there so that
        // there is a choice to make.
        const QString alpha = newOrg(nullptr, QStringLiteral("Alpha Depot"));
        newOrg(nullptr, QStringLiteral("Beta Shop"));
        test::QmlFixture f;
        QVERIFY(f.load(QStringLiteral("features/shell/HomeGate.qml")));
        // Two inventories and none selected: the chooser, not either inventory.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(f, "noInventoryTitle"), QStringLiteral("Choose an inventory"), 10000);
        QCOMPARE(textOf(f, "noInventoryMessage"), QStringLiteral("Pick an inventory from the list, or create a new one."));
        QVERIFY(f.find<QQuickItem>(QStringLiteral("noInventoryCreate"))->isVisible());
        QVERIFY(f.find<QQuickItem>(QStringLiteral("noInventoryInviteToken"))->isVisible());
        QVERIFY(f.find<QQuickItem>(QStringLiteral("noInventoryAccept"))->isVisible());
        // The rows are collected and sorted before the comparison, so this test does not depend on
        // the order of the list. Alpha's row is remembered on the way, whichever index it has.
        QStringList rows;
        QQuickItem* alphaRow = nullptr;
        for (int i = 0; i < 2; ++i) {
            // Rows are numbered from 0 in their object names, but the name and role items inside
            // carry the same names in each row, so they are looked up from the row and not from
            // the window.
            auto* row = findItem(f.window()->contentItem(), QStringLiteral("inventoryRow%1").arg(i));
            QVERIFY(row);
            const QString name = row->findChild<QQuickItem*>(QStringLiteral("inventoryRowName"))->property("text").toString();
            rows << name + " / " + row->findChild<QQuickItem*>(QStringLiteral("inventoryRowRole"))->property("text").toString();
            if (name == QLatin1String("Alpha Depot"))
                alphaRow = row;
        }
        rows.sort();
        QCOMPARE(rows, (QStringList{"Alpha Depot / Admin", "Beta Shop / Admin"}));
        // With rows 0 and 1 found above, a missing row 2 shows that the list has exactly two
        // entries.
        QVERIFY(!findItem(f.window()->contentItem(), QStringLiteral("inventoryRow2")));

        // Raises the row's clicked signal by name, without a mouse event; the call returns false
        // if the row has no such signal.
        QVERIFY(QMetaObject::invokeMethod(alphaRow, "clicked"));
        QCOMPARE(selected(), std::optional<QString>(alpha));
        // The choice must reach the preferences as well as the provider, since the stored id is
        // what a later start can read.
        QCOMPARE(preferences().getString(QStringLiteral("selected_organization_id")), alpha);
        QTRY_COMPARE(textOf(f, "homeInventoryName"), QStringLiteral("Alpha Depot"));
        QTRY_VERIFY(!f.find<QQuickItem>(QStringLiteral("noInventoryHome")));
    }

    void acceptInviteFromTheFirstRunHome() {
        // The admin works on a separate client, so the application stays signed in as the invitee
        // throughout.
        auto admin = otherUser();
        const QString org = newOrg(admin.get(), QStringLiteral("Team Store"));
        const QString email = signUp(QStringLiteral("invitee"));
        const QString token = invite(admin.get(), org, email);
        QVERIFY(!token.isEmpty());
        // Both states are used without their QML. The gate exists before the invite is accepted,
        // so it has to notice the change by itself.
        HomeGateState gate;
        NoInventoryHomeState home;

        // The null string and one made of spaces, a newline and a tab must give the same message,
        // so whitespace alone does not count as a token.
        for (const QString& blank : {QString(), QStringLiteral("  \n\t ")}) {
            home.setInviteToken(blank);
            test::wait(home.accept());
            QCOMPARE(home.errorText(), QStringLiteral("Paste an invite token first."));
            QVERIFY(!home.busy());
        }

        // A refused token shows the backend's refusal in words; the input keeps it for a retry.
        const QString expected = failureText([] { test::wait(MembersRepository().acceptInvite("no-such-token")); });
        QVERIFY(!expected.isEmpty());
        home.setInviteToken(QStringLiteral("no-such-token"));
        test::wait(home.accept());
        QCOMPARE(home.errorText(), expected);
        QCOMPARE(home.infoText(), QString());
        QCOMPARE(home.inviteToken(), QStringLiteral("no-such-token"));
        QVERIFY(!home.busy());
        QVERIFY(!selected());

        // A pasted token often brings spaces and line ends with it; the padded one must work just
        // like the bare one.
        home.setInviteToken(QStringLiteral("\n  ") + token + QStringLiteral(" \r\n"));
        test::wait(home.accept());
        QCOMPARE(home.errorText(), QString());
        QCOMPARE(home.infoText(), QStringLiteral("Invite accepted."));
        QCOMPARE(home.inviteToken(), QString());
        QVERIFY(!home.busy());
        QCOMPARE(selected(), std::optional<QString>(org));
        // Being selected is not enough: the new inventory must also be found among the loaded
        // memberships, with the invite's staff role.
        const std::optional<Membership> current = c().read(currentMembershipProvider);
        QVERIFY(current && !current->isAdmin());
        QCOMPARE(current->organizationId(), org);
        QTRY_VERIFY(gate.hasInventory());
        QCOMPARE(gate.inventoryName(), QStringLiteral("Team Store"));
    }

    // The sidebar lists the inventories, and a stale selection falls back to the first of them:
    // the list follows the order they were joined in, not where the database happens to keep
    // the rows (a row written into space freed elsewhere comes back first from a plain read).
    void membershipsFollowTheOrderTheyWereJoinedIn() {
        auto admin = otherUser();
        const QString email = signUp(QStringLiteral("order"));
        // Keeps the ids in the order of joining, so the expected list below can be written as
        // indexes into it.
        QStringList stored;
        for (const char* name : {"First Yard", "Second Yard", "Third Yard"}) {
            const QString org = newOrg(admin.get(), QString::fromLatin1(name));
            test::wait(MembersRepository().acceptInvite(invite(admin.get(), org, email)));
            stored << org;
        }
        // The third was joined first: its row sits last but carries the earliest join time.
        QProcess psql;
        // The join time is changed straight in the database. ON_ERROR_STOP makes a failed
        // statement show in the exit code checked below. The update matches by organization, so
        // the admin's own row moves too, which does not affect the invitee's list.
        psql.start(QStringLiteral("psql"),
                   {env.value(QStringLiteral("DATABASE_URL")), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                    QStringLiteral("-c"),
                    QStringLiteral("update public.memberships set created_at = created_at - interval '1 day' "
                                   "where organization_id = '%1'")
                        .arg(stored.last())});
        QVERIFY(psql.waitForFinished(20000));
        QCOMPARE(psql.exitCode(), 0);
        QStringList listed;
        for (const Membership& m : membershipsNow())
            listed << m.organizationId();
        // The three joins lie moments apart, so moving the third back by a day makes it the
        // earliest: third, first, second. A list in stored order would give first, second, third.
        QCOMPARE(listed, (QStringList{stored[2], stored[0], stored[1]}));
    }

    void signUpWithAnInviteJoinsThatInventory() {
        auto admin = otherUser();
        const QString org = newOrg(admin.get(), QStringLiteral("Joined Store"));
        // The address has no account yet. It is invited first and signed up afterwards, so the
        // signUp() helper is not used here.
        const QString email = test::uniqueEmail(QStringLiteral("signup-invite"));
        const QString token = invite(admin.get(), org, email);
        SignUpScreenState up;
        up.setInviteShown(true);
        up.setInviteToken(QStringLiteral("  ") + token + QStringLiteral("\n"));
        up.setEmail(email);
        up.setPassword(kPassword);
        // One call has to create the account, accept the padded token, select the inventory and go
        // to the home; the checks below take these in turn.
        test::wait(up.signUp());
        QCOMPARE(up.errorText(), QString());
        QCOMPARE(up.infoText(), QString());
        QCOMPARE(router().location(), QStringLiteral("/home"));
        QCOMPARE(selected(), std::optional<QString>(org));
        // Exactly one membership: signing up with an invite adds no inventory besides the one
        // joined.
        QCOMPARE(membershipsNow().size(), 1);
    }

    void createDialogRefusesAndKeepsFailures() {
        test::failOnAnyWarning();
        signUp(QStringLiteral("refused"));
        test::QmlFixture f;
        // The fixture is given QML source here instead of a path: a bare item with the dialog
        // host, which is where the dialog appears.
        QVERIFY(f.load(QStringLiteral("import QtQuick\nimport Corvane\nItem { DialogHostView { anchors.fill: parent } }")));
        bool closed = false;
        // The flag is passed as a parameter and not captured, because a coroutine lambda's
        // captures die with the lambda object while its parameters live in the coroutine's frame.
        // The bool itself must still outlive the dialog.
        auto open = [](bool& done) -> QCoro::Task<> {
            co_await showCreateInventoryDialog();
            done = true;
        };
        // Runs up to the co_await and returns with the dialog still pending. Dropping the returned
        // task does not stop the coroutine, which sets closed once the dialog has ended.
        open(closed);
        QObject* dialog = nullptr;
        // The lookup is repeated on each try, since the dialog does not exist at first. Its opened
        // property turns true only when the opening transition is over.
        QTRY_VERIFY((dialog = f.find<QObject>(QStringLiteral("createInventoryDialog"))) && dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Create inventory"));
        auto* name = f.find<QQuickItem>(QStringLiteral("createInventoryName"));
        QTRY_VERIFY(name->hasActiveFocus());
        auto* state = f.find<CreateInventoryDialogState>(QStringLiteral("createInventoryState"));

        type(name, QStringLiteral("   "));
        test::click(f.find<QQuickItem>(QStringLiteral("createInventorySubmit")));
        // Compared without waiting: a blank name is refused on the spot, before anything goes to
        // the server.
        QCOMPARE(state->errorText(), QStringLiteral("Enter a name"));
        QVERIFY(f.find<QQuickItem>(QStringLiteral("createInventoryError"))->isVisible());

        // Signed out, the backend refuses: its text shows and the dialog stays open.
        test::wait(c().read(authRepositoryProvider)->signOut());
        const QString expected = failureText([] { test::wait(OrgRepository().createOrganization("Nope")); });
        QVERIFY(!expected.isEmpty());
        type(name, QStringLiteral("Nope"));
        // Enter in the name field must submit just as the button does. The key goes to the window,
        // which hands it to the focused item.
        QTest::keyClick(name->window(), Qt::Key_Return);
        QTRY_VERIFY(!state->busy());
        QCOMPARE(state->errorText(), expected);
        QCOMPARE(textOf(f, "createInventoryError"), expected);
        QVERIFY(dialog->property("opened").toBool());
        QVERIFY(!closed);
        // The three blanks of the first attempt are still there in front of the four letters typed
        // later, so neither refusal cleared the field.
        QCOMPARE(name->property("text").toString(), QStringLiteral("   Nope"));

        test::click(f.find<QQuickItem>(QStringLiteral("createInventoryCancel")));
        // The awaited call returns only now, on Cancel; two refused attempts did not end it.
        QTRY_VERIFY(closed);
        QVERIFY(!selected());
    }

    // A new user through the real window: the welcome, the dialog (Enter pressed twice while
    // the creation runs), the inventory's page, sign-out.
    void createInventoryInTheWindow() {
        signUp(QStringLiteral("window"));
        // Something else was shown before: the new inventory opens on its folder overview.
        c().notifier(catalogScopeProvider).set(CatalogScope::folder(QStringLiteral("elsewhere")));
        test::QmlFixture f;
        QObject* root = f.load(QStringLiteral("InventoryApp.qml"));
        QVERIFY(root);
        auto* stack = root->findChild<QQuickItem*>(QStringLiteral("pageStack"));
        // Asks the stack afresh at each call, because the page is replaced during the test and a
        // kept pointer could refer to the old one.
        auto current = [&] { return stack->property("currentItem").value<QQuickItem*>(); };
        QTRY_VERIFY(current() && current()->objectName() == QLatin1String("homeGate"));
        // Pages: the one shown (a replaced page may linger hidden for a moment); the dialog
        // lives in the window's dialog host.
        auto find = [&](const char* name) { return current()->findChild<QQuickItem*>(QString::fromLatin1(name)); };
        // Returns a QObject because a Qt Quick popup is not an item; callers that need an item to
        // click or type into cast the result.
        auto inHost = [&](const char* name) { return root->findChild<QObject*>(QString::fromLatin1(name)); };
        QTRY_VERIFY_WITH_TIMEOUT(find("noInventoryTitle") && find("noInventoryTitle")->property("text")
                                     == QStringLiteral("Welcome to Corvane"), 10000);

        test::click(find("noInventoryCreate"));
        QQuickItem* name = nullptr;
        QTRY_VERIFY((name = qobject_cast<QQuickItem*>(inHost("createInventoryName"))) && name->hasActiveFocus());
        // The blanks around the name must not be stored: both the page and the membership are
        // compared with the trimmed name.
        type(name, QStringLiteral(" Main Warehouse "));
        QTest::keyClick(name->window(), Qt::Key_Return);
        QTest::keyClick(name->window(), Qt::Key_Return);  // busy: ignored

        // This wait spans the creation on the server, the new membership and the change of page,
        // hence the longer limit.
        QTRY_VERIFY_WITH_TIMEOUT(find("homeInventoryName"), 15000);
        QCOMPARE(find("homeInventoryName")->property("text").toString(), QStringLiteral("Main Warehouse"));
        QTRY_VERIFY(!inHost("createInventoryDialog"));
        QCOMPARE(router().location(), QStringLiteral("/home"));
        const QList<Membership> all = membershipsNow();
        // One membership after two presses of Enter shows that the second did not create another
        // inventory.
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().organizationName(), QStringLiteral("Main Warehouse"));
        QCOMPARE(selected(), std::optional<QString>(all.first().organizationId()));
        // The scope was set to the folder "elsewhere" at the start, so finding the overview here
        // proves that creating the inventory reset it.
        QCOMPARE(c().read(catalogScopeProvider), CatalogScope::overview());

        // Sign-out is the last entry of the home menu.
        test::click(find("homeMoreOptions"));
        // The menu is a popup, so it is looked up as a QObject, and its entry is clicked only
        // after the menu has fully opened.
        QTRY_VERIFY(current()->findChild<QObject*>(QStringLiteral("homeMenu"))->property("opened").toBool());
        QTRY_VERIFY(find("homeSignOut") && find("homeSignOut")->isVisible());
        test::click(find("homeSignOut"));
        // It asks first, as the settings' sign-out does.
        QQuickItem* confirm = nullptr;
        QTRY_VERIFY((confirm = qobject_cast<QQuickItem*>(inHost("dialogConfirm"))) && confirm->isVisible());
        test::click(confirm);
        QTRY_COMPARE_WITH_TIMEOUT(current()->objectName(), QStringLiteral("signInScreen"), 15000);
    }
};

// The tests open Qt Quick windows and so need the GUI application that this macro creates. The
// .moc include below it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstOrgsLive)
#include "tst_orgs_live.moc"
