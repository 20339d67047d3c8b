// The team and settings pages in the real window: removing a member asks first and shows no
// busy ring while the question is open; the mouse wheel over the settings' invite token box
// scrolls the page; a staff member leaves after a question and lands on the chooser; renaming
// opens with the current name selected, and the new name shows at once.

#include "app_window.h"
#include "data/members/members_repository.h"
#include "data/orgs/org_flows.h"
#include "data/orgs/org_provider.h"
#include "wait.h"

#include <QTest>

using namespace corvane;
using test::waitTrue;

// Plays membership and settings actions in one signed-in window, with extra clients standing in
// for the other people involved. Repositories built without a client act as the window's user,
// while those given a client act as that second person. Invites made by one side and accepted by
// the other set up the roles each test needs. The tests share the window and its shop, so those
// that depend on which inventory is selected choose it themselves.
class TstWindowTeam : public test::WindowSuite {
    Q_OBJECT
    QString shop;

    // The team card whose title starts with `name`.
    QQuickItem* memberCard(const QString& name) {
        // Kept outside the polled lambda, so the card found in one pass is what the function
        // returns.
        QQuickItem* found = nullptr;
        waitTrue(
            [&] {
                // Cards are looked up by index on each pass because the list may still be filling.
                // Only indexes 0 to 9 are tried, so a team in these tests has to fit in ten cards.
                for (int i = 0; i < 10 && !found; ++i) {
                    QQuickItem* card = app->find(QStringLiteral("memberCard%1").arg(i));
                    QQuickItem* title = card ? test::findItem(card, QStringLiteral("memberTitle")) : nullptr;
                    if (title && title->property("text").toString().startsWith(name))
                        found = card;
                }
                return found != nullptr;
            },
            QStringLiteral("the team card of ") + name);
        return found;
    }

    // Reloads the memberships before selecting, because another client may have just created the
    // inventory or the invite behind them. The window must know the membership before it can be
    // made the current one.
    void selectInventory(const QString& org) {
        test::wait(reloadMemberships(app->container()));
        const std::optional<QString> id = org;
        test::wait(app->container().notifier(selectedOrgIdProvider).select(id));
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            startWindow(QStringLiteral("window-team"), QStringLiteral("Tess Team"));
            shop = app->createInventory(QStringLiteral("Team Shop"));
            app->open(shop);
        });
    }

    void removalAsksWithoutABusyRing() {
        test::guarded([&] {
            // A new address on each run, so signing up doesn't collide with an account left by an
            // earlier one.
            const QString email = test::uniqueEmail(QStringLiteral("window-team-staff"));
            auto staff = test::signedUpClient(env, email, test::AppWindow::password(),
                                              QJsonObject{{QStringLiteral("display_name"), QStringLiteral("Sid Staff")}});
            const QJsonObject invite = test::wait(MembersRepository().createInvite(email, shop, QStringLiteral("staff")));
            // The invited person has to accept with their own client; the window's user only made
            // the invite.
            test::wait(MembersRepository(staff.get()).acceptInvite(invite.value(QStringLiteral("token")).toString()));
            app->go(QStringLiteral("/members"), QStringLiteral("membersScreen"));
            QQuickItem* card = memberCard(QStringLiteral("Sid Staff"));
            // The menu is searched for inside the card, since the same object name occurs in each
            // member's card.
            app->clickOn(test::findItem(card, QStringLiteral("memberMenu")));
            app->clickOn(QStringLiteral("memberMenu_remove"));
            app->need(QStringLiteral("confirmDialog"));
            // A ring that should not appear can't be waited for, so the test gives it 300 ms to
            // show up. Checking at once could pass before the ring was drawn.
            QTest::qWait(300);
            // The card is looked up again instead of reusing the pointer, as the list may have
            // rebuilt its cards meanwhile.
            QVERIFY(!test::shown(test::findItem(memberCard(QStringLiteral("Sid Staff")), QStringLiteral("memberBusy"))));
            app->clickOn(QStringLiteral("dialogCancel"));
            waitTrue([&] { return !test::shown(app->find(QStringLiteral("confirmDialog"))); },
                     QStringLiteral("the question closed"));
            QVERIFY(!test::shown(test::findItem(memberCard(QStringLiteral("Sid Staff")), QStringLiteral("memberBusy"))));
            // Asked again, it can still be answered.
            card = memberCard(QStringLiteral("Sid Staff"));
            app->clickOn(test::findItem(card, QStringLiteral("memberMenu")));
            app->clickOn(QStringLiteral("memberMenu_remove"));
            app->clickOn(QStringLiteral("dialogConfirm"));
            app->waitNotice(QStringLiteral("Removed Sid Staff"));
        });
    }

    void wheelOverTheInviteTokenScrollsThePage() {
        test::guarded([&] {
            app->go(QStringLiteral("/settings"), QStringLiteral("settingsScreen"));
            app->clearNotice();  // the bar would take the wheel where it lies
            QQuickItem* page = app->need(QStringLiteral("settingsScroller"));
            // A fixed point in the window: later wheel steps land there even after the content has
            // moved beneath it.
            const QPoint at = app->pointOn(app->need(QStringLiteral("settingsInviteToken")));
            const qreal before = page->property("contentY").toReal();
            // The distance the page can scroll. Content of 1500 in a page 900 high gives 600, and
            // 0 or less would leave nothing to test.
            const qreal room = page->property("contentHeight").toReal() - page->height();
            QVERIFY2(room > 0, "the settings page scrolls");
            // Scrolls towards the side with more room. With a room of 600, a position of 0 goes
            // down and one of 500 goes up, so the page is never already at the end it is sent to.
            const bool down = before < room / 2;
            // Apart in time: Flickable measures the wheel's speed between events.
            for (int i = 0; i < 3; ++i) {
                // Qt counts 120 for one notch of a usual wheel; a negative value moves towards the
                // end of the page.
                app->wheel(at, down ? -120 : 120);
                QTest::qWait(60);
            }
            waitTrue([&] {
                const qreal now = page->property("contentY").toReal();
                // Asks for more than 10 pixels in the chosen direction, so a tiny shift doesn't
                // count as scrolling.
                return down ? now > before + 10 : now < before - 10;
            }, QStringLiteral("the page scrolled under the wheel"));
            app->shot(QStringLiteral("settings-token"));
        });
    }

    void staffLeaveAsksThenShowsTheChooser() {
        test::guarded([&] {
            // A second user owns this inventory, so that the window's user can join it as staff.
            auto owner = test::signedUpClient(env, test::uniqueEmail(QStringLiteral("window-team-owner")),
                                              test::AppWindow::password(), QJsonObject{});
            // The markup in the name shows whether the question and the notice print it literally
            // instead of rendering it.
            const QString yard = test::wait(OrgRepository(owner.get()).createOrganization(QStringLiteral("Leave <i>Yard</i>")))
                                     .value(QStringLiteral("id")).toString();
            const QJsonObject invite =
                test::wait(MembersRepository(owner.get()).createInvite(app->email(), yard, QStringLiteral("staff")));
            test::wait(MembersRepository().acceptInvite(invite.value(QStringLiteral("token")).toString()));
            selectInventory(yard);
            app->go(QStringLiteral("/settings"), QStringLiteral("settingsScreen"));
            app->clearNotice();
            // Staff are offered leaving, not deleting.
            QVERIFY(!test::shown(app->find(QStringLiteral("settingsDeleteInventory"))));
            app->clickOn(QStringLiteral("settingsLeaveInventory"));
            app->need(QStringLiteral("confirmDialog"));
            QCOMPARE(app->textOf(QStringLiteral("confirmDialogMessage")),
                     QStringLiteral("Leave “Leave <i>Yard</i>”? You lose access to it at once; an admin can invite you again."));
            app->shot(QStringLiteral("leave-question"));
            app->clickOn(QStringLiteral("dialogConfirm"));
            app->waitNotice(QStringLiteral("You left “Leave <i>Yard</i>”"));
            app->waitPage(QStringLiteral("homeGate"));
            app->need(QStringLiteral("noInventoryHome"));
            QCOMPARE(app->textOf(QStringLiteral("noInventoryTitle")), QStringLiteral("Choose an inventory"));
            // Asked as the owner, who still has access. Two members were there before, and only
            // the owner remains.
            QCOMPARE(test::wait(MembersRepository(owner.get()).listMembers(yard)).size(), 1);
            // Puts the window back on the shop, as the inventory just left can no longer be used.
            selectInventory(shop);
            app->need(QStringLiteral("homeInventoryName"));
        });
    }

    void renamePromptStartsWithTheNameSelected() {
        test::guarded([&] {
            selectInventory(shop);
            const QString before = app->container().read(currentMembershipProvider)->organizationName();
            app->go(QStringLiteral("/settings"), QStringLiteral("settingsScreen"));
            app->clearNotice();
            app->clickOn(QStringLiteral("settingsRenameInventory"));
            QQuickItem* field = app->need(QStringLiteral("renameInventoryField"));
            waitTrue([&] { return field->hasActiveFocus(); }, QStringLiteral("the name field focused"));
            // The whole current name must be selected, or the typed text would be added to it
            // rather than replace it.
            QCOMPARE(field->property("selectedText").toString(), before);
            app->shot(QStringLiteral("rename-prompt"));
            // Typing replaces the selection; Enter renames once.
            app->keys(QStringLiteral("  Team & <b>Yard</b> "));
            app->key(Qt::Key_Return);
            // The second Enter comes straight after the first, while the rename may still be under
            // way, and must not disturb it.
            app->key(Qt::Key_Return);
            // The spaces typed around the name are gone, while the markup inside it stays as plain
            // text.
            app->waitNotice(QStringLiteral("Renamed to “Team & <b>Yard</b>”"));
            app->go(QStringLiteral("/home"), QStringLiteral("homeGate"));
            waitTrue([&] { return app->textOf(QStringLiteral("homeInventoryName")) == QStringLiteral("Team & <b>Yard</b>"); },
                     QStringLiteral("the home title renamed"));
            // The stored row is checked too, since the title alone could be right without the
            // rename having been saved.
            QCOMPARE(app->rows(QStringLiteral("organizations"), QStringLiteral("id"), shop).at(0)[QStringLiteral("name")]
                         .toString(),
                     QStringLiteral("Team & <b>Yard</b>"));
        });
    }
};

QTEST_MAIN(TstWindowTeam)
#include "tst_window_team.moc"
