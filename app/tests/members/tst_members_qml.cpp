// The team screen, its permissions sheet and the invite e-mail error dialog as drawn, for an
// admin, a staff member without rights and a user with no inventory, failing on any QML
// warning.

#include "core/theme/theme.h"
#include "core/theme/theme_mode.h"
#include "features/members/member_permissions_sheet.h"
#include "features/members/members_screens.h"
#include "page_shots.h"
#include "qml_fixture.h"
#include "team_fixture.h"
#include "window_helpers.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace corvane;
using test::findItem;

namespace {

// A missing item and a hidden one both give false, so a negated check does not tell them apart.
// isVisible() also takes the parents into account: an item inside a hidden section counts as not
// shown.
bool shown(const test::QmlFixture& f, const char* name) {
    auto* item = f.find<QQuickItem>(QString::fromLatin1(name));
    return item && item->isVisible();
}

// The scroller name is fixed, so the sheet and dialog shots pass it too, although their root is a
// bare host item. Callers give a size only for the narrow shots, 420 pixels wide.
void shot(QQuickWindow* window, QQuickItem* root, const QString& name, QSize size = {1280, 800}) {
    test::savePageShots(window, root, name, QStringLiteral("membersScroller"), size);
}

}  // namespace

// Each test first builds backend state through fx and then loads QML in a local QmlFixture, so the
// view finds its data ready and is gone again before cleanup() drops fx. The bodies run inside a
// lambda given to test::guarded, so a failing QVERIFY or a plain return leaves the lambda, not the
// test function itself. Code placed after guarded() would therefore still run.
class TstMembersQml : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    // Held by pointer because its life is one test row: init() makes a new one and cleanup()
    // destroys it, so users and inventories held by the fixture are not carried over from row to
    // row.
    std::unique_ptr<test::TeamFixture> fx;

private slots:
    // Runs once before the first init(), which needs env to build the fixture.
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    void init() {
        // Set before the fixture is built, so that its construction is covered as well.
        test::failOnAnyWarning();
        fx = std::make_unique<test::TeamFixture>(env);
    }
    void cleanup() {
        // Runs the event loop for 200 ms while fx still exists, so that late replies and deferred
        // deletions left by the test are handled before the objects they may use are destroyed.
        QTest::qWait(200);
        fx.reset();
    }

    // The viewer text picks the setup branch and also ends the picture names: "staff" gives
    // members-staff and members-narrow-staff.
    void screenFor_data() {
        QTest::addColumn<QString>("viewer");
        QTest::newRow("admin") << "admin";
        QTest::newRow("staff") << "staff";
        QTest::newRow("no inventory") << "none";
    }
    void screenFor() {
        QFETCH(QString, viewer);
        test::guarded([&] {
            // Created for the "none" row too, where this user shares no inventory with the app's
            // user and so must not show up.
            test::OtherUser other = fx->other(QStringLiteral("qml-other"), QStringLiteral("Olga Other"));
            if (viewer == QLatin1String("admin")) {
                fx->signUpApp(QStringLiteral("qml-admin"), QStringLiteral("Ada Admin"));
                const QString org = fx->appInventory(QStringLiteral("Main Workshop"));
                // The first client is the inviting side and the second the joining one; nullptr
                // stands for the app's own session. Here the app's user is the admin and Olga
                // joins.
                test::TeamFixture::join(nullptr, org, other.client.get(), other.email);
                // Leaves one invite open before the page loads, which later has to appear as
                // inviteCard0.
                test::wait(MembersRepository().createInvite(test::uniqueEmail(QStringLiteral("pending")), org,
                                                            QStringLiteral("staff")));
            } else if (viewer == QLatin1String("staff")) {
                // Olga creates the inventory through her own client, which makes her its admin and
                // lets the app's user come in as plain staff.
                const QString org =
                    test::wait(OrgRepository(other.client.get()).createOrganization(QStringLiteral("Main Workshop")))
                        .value("id")
                        .toString();
                const QString self = fx->signUpApp(QStringLiteral("qml-staff"), QStringLiteral("Sam Staff"));
                // The sides are swapped compared with the admin row: Olga's client invites and the
                // app's session joins.
                test::TeamFixture::join(other.client.get(), org, nullptr, self);
                // The app did not create this inventory, so it is made the current one here,
                // before the page is loaded.
                fx->select(org);
            } else {
                fx->signUpApp(QStringLiteral("qml-none"), QStringLiteral("Nobody"));
            }
            test::QmlFixture f;
            auto* page = qobject_cast<QQuickItem*>(f.load(QStringLiteral("features/members/MembersScreen.qml")));
            QVERIFY(page);
            // This case has to end here: without an inventory no member card appears, and the wait
            // below would run into its timeout.
            if (viewer == QLatin1String("none")) {
                QVERIFY(shown(f, "membersNoInventory"));
                QCOMPARE(page->property("title").toString(), QStringLiteral("Team"));
                QVERIFY(!shown(f, "membersScroller"));
                shot(f.window(), page, QStringLiteral("members-none"));
                return;
            }
            // Cards count from 0, so the second card shows that both memberships have arrived. The
            // long timeout allows for the trip to the backend.
            QTRY_VERIFY_WITH_TIMEOUT(findItem(page, QStringLiteral("memberCard1")), 10000);
            QVERIFY(!shown(f, "membersNoInventory"));
            QCOMPARE(f.find<QQuickItem>(QStringLiteral("membersInventoryName"))->property("text").toString(),
                     QStringLiteral("Main Workshop"));
            auto* card = findItem(page, QStringLiteral("memberCard1"));
            const bool admin = viewer == QLatin1String("admin");
            QCOMPARE(page->property("title").toString(), admin ? QStringLiteral("Team & invites") : QStringLiteral("Team"));
            QCOMPARE(shown(f, "inviteSection"), admin);
            // The menu and the role chip exclude each other: an admin gets the menu to change a
            // role, while staff just read it.
            QCOMPARE(card->findChild<QQuickItem*>(QStringLiteral("memberMenu"))->isVisible(), admin);
            QCOMPARE(card->findChild<QQuickItem*>(QStringLiteral("memberRoleChip"))->isVisible(), !admin);
            // Without the manage right the way out is a button of its own.
            QCOMPARE(shown(f, "membersLeave"), !admin);
            if (admin) {
                // The other member's menu, as the rules give it.
                test::click(card->findChild<QQuickItem*>(QStringLiteral("memberMenu")));
                auto* popup = card->findChild<QObject*>(QStringLiteral("memberMenuPopup"));
                // A popup's "opened" turns true after its enter transition, whereas "visible" is
                // already true during it. Waiting for "opened" keeps half-drawn menus out of the
                // checks and the picture.
                QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 5000);
                QStringList entries;
                // Probes the four possible entries in a fixed order and skips those absent or
                // hidden. Comparing the whole list thus also proves that "make_staff" is not
                // offered for a staff member. The search starts at the window's content item
                // because a popup is drawn in the window's overlay, not below the page.
                for (const char* value : {"permissions", "make_admin", "make_staff", "remove"}) {
                    auto* entry = findItem(f.window()->contentItem(), QStringLiteral("memberMenu_") + value);
                    if (entry && entry->isVisible())
                        entries << entry->property("text").toString();
                }
                QCOMPARE(entries, (QStringList{"Edit permissions…", "Make admin", "Remove from inventory"}));
                shot(f.window(), page, QStringLiteral("members-menu"));
                QMetaObject::invokeMethod(popup, "close");
                // Waits for the exit transition to end, so the menu no longer covers the page when
                // the typing starts.
                QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 5000);
                QTRY_VERIFY_WITH_TIMEOUT(findItem(page, QStringLiteral("inviteCard0")), 10000);
                // Enter in the e-mail field creates the invite: the token box appears.
                auto* email = f.find<QQuickItem>(QStringLiteral("inviteEmail"));
                test::type(email, test::uniqueEmail(QStringLiteral("typed")));
                QTest::keyClick(email->window(), Qt::Key_Return);
                QTRY_VERIFY_WITH_TIMEOUT(shown(f, "inviteTokenBox"), 10000);
                QVERIFY(!f.find<QQuickItem>(QStringLiteral("inviteToken"))->property("text").toString().isEmpty());
                // The new invite joins the one made during setup, so a second card proves that the
                // list was refreshed after the creation.
                QTRY_VERIFY_WITH_TIMEOUT(findItem(page, QStringLiteral("inviteCard1")), 10000);
                auto* create = f.find<QQuickItem>(QStringLiteral("inviteCreate"));
                // Every pending invite can be re-sent; only the token issued here can be copied.
                for (int i = 0; i < 2; ++i) {
                    auto* invite = findItem(page, QStringLiteral("inviteCard%1").arg(i));
                    QVERIFY(invite->findChild<QQuickItem*>(QStringLiteral("inviteResend"))->isVisible());
                    // Card 0 is the invite just typed and card 1 the one made through the
                    // repository before the page loaded, so the newer one comes first. The check
                    // is retried because the row may get its token after it appears.
                    QTRY_COMPARE_WITH_TIMEOUT(
                        invite->findChild<QQuickItem*>(QStringLiteral("inviteCopyRowToken"))->isVisible(), i == 0, 10000);
                }

            }
            shot(f.window(), page, QStringLiteral("members-") + viewer);
            shot(f.window(), page, QStringLiteral("members-narrow-") + viewer, QSize(420, 800));
        });
    }

    // A choice in a member's menu closes the menu before the row is rebuilt with the new
    // entries: a second click at the same spot lands on the page, not on "Remove from
    // inventory".
    void memberMenuClosesOnAChoice() {
        test::guarded([&] {
            test::OtherUser other = fx->other(QStringLiteral("menu-other"), QStringLiteral("Olga Other"));
            fx->signUpApp(QStringLiteral("menu-admin"), QStringLiteral("Ada Admin"));
            const QString org = fx->appInventory(QStringLiteral("Main Workshop"));
            test::TeamFixture::join(nullptr, org, other.client.get(), other.email);
            test::QmlFixture f;
            auto* page = qobject_cast<QQuickItem*>(f.load(QStringLiteral("features/members/MembersScreen.qml")));
            QVERIFY(page);
            // Looks the card up by its title each time instead of keeping a pointer, because the
            // role change rebuilds the rows. It returns null until Olga's row is there, which lets
            // the wait below poll it.
            const auto otherCard = [&]() -> QQuickItem* {
                for (int i = 0; i < 2; ++i) {
                    QQuickItem* card = findItem(page, QStringLiteral("memberCard%1").arg(i));
                    auto* title = card ? card->findChild<QQuickItem*>(QStringLiteral("memberTitle")) : nullptr;
                    if (title && title->property("text").toString() == QLatin1String("Olga Other"))
                        return card;
                }
                return nullptr;
            };
            QTRY_VERIFY_WITH_TIMEOUT(otherCard(), 10000);
            const auto openMenu = [&] {
                test::click(otherCard()->findChild<QQuickItem*>(QStringLiteral("memberMenu")));
                return otherCard()->findChild<QObject*>(QStringLiteral("memberMenuPopup"));
            };
            QObject* popup = openMenu();
            QVERIFY(popup);
            QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 5000);
            QQuickItem* makeAdmin = findItem(f.window()->contentItem(), QStringLiteral("memberMenu_make_admin"));
            QVERIFY(makeAdmin && makeAdmin->isVisible());
            // Taken as a plain window point while the menu is open, so that the second click can
            // hit the same place after the entry is gone.
            const QPoint spot = makeAdmin->mapToScene(QPointF(makeAdmin->width() / 2, makeAdmin->height() / 2)).toPoint();
            QTest::mouseClick(f.window(), Qt::LeftButton, Qt::NoModifier, spot);
            QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 5000);
            // The new role in the subtitle shows that the change has reached the row. Only then is
            // the second click meaningful: the entries go from "Edit permissions…", "Make admin",
            // "Remove from inventory" to "Make staff", "Remove from inventory", so the second
            // place now holds the removal.
            QTRY_COMPARE_WITH_TIMEOUT(otherCard()->findChild<QQuickItem*>(QStringLiteral("memberSubtitle"))
                                          ->property("text").toString().endsWith(QStringLiteral("Admin")),
                                      true, 10000);
            QVERIFY(!popup->property("visible").toBool());
            QTest::mouseClick(f.window(), Qt::LeftButton, Qt::NoModifier, spot);
            // Gives a wrongly hit entry time to ask for a dialog before the request list is
            // checked.
            QTest::qWait(300);
            QVERIFY(fx->ui->dialogs.requests.isEmpty());

            popup = openMenu();
            QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 5000);
            QStringList entries;
            for (const char* value : {"permissions", "make_admin", "make_staff", "remove"}) {
                auto* entry = findItem(f.window()->contentItem(), QStringLiteral("memberMenu_") + value);
                if (entry && entry->isVisible())
                    entries << entry->property("text").toString();
            }
            // With two admins Olga can be demoted again, and the permissions entry is gone because
            // she is now an admin.
            QCOMPARE(entries, (QStringList{"Make staff", "Remove from inventory"}));
            QMetaObject::invokeMethod(popup, "close");
            QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 5000);
        });
    }

    void permissionsSheetAsDrawn() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("qml-sheet"), QStringLiteral("Ada Admin"));
            // A made-up member with default permissions, so the item switch starts off and no
            // second user is needed.
            QVariantMap member{{"id", "m1"}, {"label", "Dora"}, {"permissions", MemberPermissions().toJson()}};
            test::QmlFixture f;
            // Loads QML text instead of a file: the host item takes the arguments as an initial
            // property and binds them to the sheet.
            auto* root = qobject_cast<QQuickItem*>(f.load(
                QStringLiteral("import QtQuick\nimport Corvane\nItem {\n id: host\n property var sheetArgs\n"
                               " MemberPermissionsSheet { objectName: \"sheet\"; args: host.sheetArgs }\n}"),
                {{"sheetArgs", QVariantMap{{"member", member}}}}));
            QVERIFY(root);
            auto* sheet = f.find<QObject>(QStringLiteral("sheet"));
            QMetaObject::invokeMethod(sheet, "open");
            QTRY_VERIFY_WITH_TIMEOUT(sheet->property("opened").toBool(), 5000);
            auto* state = f.find<MemberPermissionsSheetState>(QStringLiteral("memberPermissionsState"));
            QVERIFY(state);
            // Has to change together with the set of permissions the sheet offers.
            QCOMPARE(state->switches().size(), 8);
            auto* items = findItem(f.window()->contentItem(), QStringLiteral("permission_manage_items"));
            QVERIFY(items);
            QVERIFY(!items->property("checked").toBool());
            test::click(items);
            // The click changes the state's copy. Save is merely looked up below, not pressed.
            QTRY_VERIFY_WITH_TIMEOUT(state->copy().manageItems(), 5000);
            QVERIFY(findItem(f.window()->contentItem(), QStringLiteral("permissionsSave")));
            shot(f.window(), root, QStringLiteral("permissions-sheet"));
        });
    }

    // Copying must leave the dialog open, and only OK closes it.
    void emailErrorDialogCopiesAndStays() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("qml-dialog"), QStringLiteral("Ada Admin"));
            test::QmlFixture f;
            auto* root = qobject_cast<QQuickItem*>(f.load(
                QStringLiteral("import QtQuick\nimport Corvane\nItem {\n id: host\n property var dialogArgs\n"
                               " InviteEmailErrorDialog { objectName: \"dialog\"; args: host.dialogArgs }\n}"),
                {{"dialogArgs", QVariantMap{{"email", "new.user@example.com"},
                                            {"error", "send_failed:550 mailbox"},
                                            {"message", inviteEmailFailureMessage("new.user@example.com", "send_failed:550 mailbox")}}}}));
            QVERIFY(root);
            auto* dialog = f.find<QObject>(QStringLiteral("dialog"));
            QMetaObject::invokeMethod(dialog, "open");
            QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 5000);
            const QString text = findItem(f.window()->contentItem(), QStringLiteral("inviteEmailErrorText"))->property("text").toString();
            // Compares just the start, so the advice after the last blank line may change freely.
            QVERIFY(text.startsWith(QStringLiteral("Invite for new.user@example.com was created, but the email was not sent.\n\nError:\nsend_failed:550 mailbox\n\n")));
            test::click(findItem(f.window()->contentItem(), QStringLiteral("inviteEmailErrorCopy")));
            // The bare error goes to the clipboard, without the sentence around it.
            QCOMPARE(fx->ui->clipboard.text(), QStringLiteral("send_failed:550 mailbox"));
            QCOMPARE(fx->ui->notices.texts().last(), QStringLiteral("Error copied"));
            // Long enough for a closing transition to show, had the copy button started one.
            QTest::qWait(300);
            QVERIFY(dialog->property("visible").toBool());
            shot(f.window(), root, QStringLiteral("email-error-dialog"));
            test::click(findItem(f.window()->contentItem(), QStringLiteral("inviteEmailErrorOk")));
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 5000);
        });
    }
};

// Creates a GUI application, which the windows need; the moc include below is required because the
// Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(TstMembersQml)
#include "tst_members_qml.moc"
