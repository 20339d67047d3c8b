// Notices in the real window are readable over the sheets and dialogs that caused them: a
// failed permissions save, a field purchase's scan. The member menu closes after a choice.

#include "app_window.h"
#include "data/items/product_lookup.h"
#include "data/jobs/jobs_repository.h"
#include "data/members/members_repository.h"
#include "wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

// Drives the real window against a live stack as one admin, Ada, whose inventory and job are made
// once and shared by the cases. Qt Test runs the slots in the order written, and the cases lean on
// it: the first adds Sam as staff and ends with Sam back in that role, the second opens Sam's
// permissions and then removes the membership. The last one uses the shared job. Server results
// and screen changes arrive late, so they are polled for through waitTrue and waitEq.
class TstWindowNotices : public test::WindowSuite {
    Q_OBJECT
    std::unique_ptr<supa::Client> staff;
    QString shop, staffEmail;
    Job job;

    // The team card of the member whose title starts with `name`.
    QQuickItem* memberCard(const QString& name) {
        QQuickItem* found = nullptr;
        waitTrue(
            [&] {
                // Looks at memberCard0 to memberCard9 and stops at the first match; a member on an
                // eleventh card would not be found and the wait would run out.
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
    // Id of the first membership in the shop whose role is staff. An empty result means there is
    // none, which the cases use to tell whether Sam has to be added or is staff again.
    QString staffMembershipId() {
        for (const QJsonValue& row : app->rows(QStringLiteral("memberships"), QStringLiteral("organization_id"), shop)) {
            if (row.toObject().value(QStringLiteral("role")).toString() == QLatin1String("staff"))
                return row.toObject().value(QStringLiteral("id")).toString();
        }
        return {};
    }
    // Joining takes two identities: the default repository issues the invite, and a repository on
    // Sam's own client accepts it with the returned token.
    void addStaff() {
        staffEmail = test::uniqueEmail(QStringLiteral("window-staff"));
        staff = test::signedUpClient(env, staffEmail, test::AppWindow::password(),
                                     QJsonObject{{QStringLiteral("display_name"), QStringLiteral("Sam Staff")}});
        const QJsonObject invite = test::wait(MembersRepository().createInvite(staffEmail, shop, QStringLiteral("staff")));
        test::wait(MembersRepository(staff.get()).acceptInvite(invite.value(QStringLiteral("token")).toString()));
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        // No online look-ups: a scanned code is saved as it is.
        setProductLookupEndpoints(productLookupEndpointsFrom(QStringLiteral("off"), QStringLiteral("off")));
        test::guarded([&] {
            startWindow(QStringLiteral("window-notices"), QStringLiteral("Ada Admin"));
            shop = app->createInventory(QStringLiteral("Window Notices"));
            job = test::wait(JobsRepository().createJob(shop, QStringLiteral("Deck"), std::nullopt, std::nullopt,
                                                        std::nullopt, std::nullopt, std::nullopt));
            app->open(shop);
        });
    }

    void memberMenuClosesAfterAChoice() {
        test::guarded([&] {
            addStaff();
            app->homeMenu(QStringLiteral("team"));
            app->waitPage(QStringLiteral("membersScreen"));
            QQuickItem* card = memberCard(QStringLiteral("Sam Staff"));
            app->clickOn(test::findItem(card, QStringLiteral("memberMenu")));
            QObject* menu = card->findChild<QObject*>(QStringLiteral("memberMenuPopup"));
            waitTrue([&] { return menu && menu->property("opened").toBool(); }, QStringLiteral("the member menu open"));
            app->clickOn(QStringLiteral("memberMenu_make_admin"));
            // Expects 2 because Ada is already an admin and Sam becomes the second; each matching
            // row adds 1, since the comparison is a bool.
            waitEq([&] {
                const QJsonArray rows = app->rows(QStringLiteral("memberships"), QStringLiteral("organization_id"), shop);
                int admins = 0;
                for (const QJsonValue& r : rows)
                    admins += r.toObject().value(QStringLiteral("role")).toString() == QLatin1String("admin");
                return admins;
            }, 2, QStringLiteral("admins after Make admin"));
            // Closed, not refilled with the admin's entries under the pointer.
            card = memberCard(QStringLiteral("Sam Staff"));
            // Fetched again from the fresh card, because the list may have been rebuilt when the
            // role changed. No popup at all counts as closed.
            menu = card->findChild<QObject*>(QStringLiteral("memberMenuPopup"));
            waitTrue([&] { return !menu || !menu->property("visible").toBool(); }, QStringLiteral("the member menu closed"));
            // The wait above passes at the first moment the menu is hidden; after 300 ms more it
            // must still be hidden, which catches a menu that opens again.
            QTest::qWait(300);
            QVERIFY(!menu || !menu->property("visible").toBool());

            // Back to staff for the next case, through the menu again.
            app->clickOn(test::findItem(card, QStringLiteral("memberMenu")));
            app->clickOn(QStringLiteral("memberMenu_make_staff"));
            // The role change is done only when a staff row exists again; the next case looks for
            // that row before deciding to add a member.
            waitTrue([&] { return !staffMembershipId().isEmpty(); }, QStringLiteral("staff again"));
        });
    }

    void failedPermissionsSaveIsReadableOverTheSheet() {
        test::guarded([&] {
            // True when this case is run alone, as Sam is then not in the shop yet.
            if (staffMembershipId().isEmpty())
                addStaff();
            app->go(QStringLiteral("/members"), QStringLiteral("membersScreen"));
            QQuickItem* card = memberCard(QStringLiteral("Sam Staff"));
            app->clickOn(test::findItem(card, QStringLiteral("memberMenu")));
            app->clickOn(QStringLiteral("memberMenu_permissions"));
            app->need(QStringLiteral("memberPermissionsSheet"));
            // Someone else removes the member meanwhile: the save is refused.
            test::wait(MembersRepository().removeMember(staffMembershipId()));
            app->clickOn(QStringLiteral("permission_adjust_quantity"));
            // Emptied so that the wait below can only end on a notice raised from here on.
            app->clearNotice();
            app->clickOn(QStringLiteral("permissionsSave"));
            waitTrue([&] { return !app->notice().isEmpty(); }, QStringLiteral("a notice"));
            // The wait accepts whatever notice comes, so the success text is ruled out here.
            QVERIFY2(!app->notice().startsWith(QStringLiteral("Updated permissions")), qPrintable(app->notice()));
            // Without the sheet still open, a notice drawn on top would prove nothing.
            QVERIFY(test::shown(app->find(QStringLiteral("memberPermissionsSheet"))));
            waitTrue([&] { return app->noticeOnTop(); }, QStringLiteral("the notice drawn above the sheet"));
            app->key(Qt::Key_Escape);
            waitTrue([&] { return !test::shown(app->find(QStringLiteral("memberPermissionsSheet"))); },
                     QStringLiteral("the sheet closed"));
        });
    }

    // The invite's token reaches the system clipboard.
    void inviteTokenCopied() {
        test::guarded([&] {
            app->go(QStringLiteral("/members"), QStringLiteral("membersScreen"));
            app->typeInto(QStringLiteral("inviteEmail"), test::uniqueEmail(QStringLiteral("window-invitee")));
            app->clickOn(QStringLiteral("inviteCreate"));
            waitTrue([&] { return !app->textOf(QStringLiteral("inviteToken")).isEmpty(); }, QStringLiteral("the token shown"));
            // An earlier copy must not satisfy the comparison, so the clipboard starts empty.
            QGuiApplication::clipboard()->clear();
            app->clickOn(QStringLiteral("inviteCopyToken"));
            waitEq([&] { return QGuiApplication::clipboard()->text(); }, app->textOf(QStringLiteral("inviteToken")),
                   QStringLiteral("the clipboard"));
        });
    }

    void fieldPurchaseScanIsReadableOverTheSheet() {
        test::guarded([&] {
            app->go(QStringLiteral("/jobs"), QStringLiteral("jobsScreen"));
            app->clickOn(QStringLiteral("jobCard_") + job.id());
            app->waitPage(QStringLiteral("jobDetailScreen"));
            app->clickOn(QStringLiteral("jobFieldPurchase"));
            app->clearNotice();
            app->clickOn(QStringLiteral("adhocScan"));
            app->typeInto(QStringLiteral("barcodeField"), QStringLiteral("0012345678905"), 4);
            app->key(Qt::Key_Return);
            // With look-ups switched off there is no name to fill in, hence the ending of this
            // notice.
            app->waitNotice(QStringLiteral("Barcode saved: 0012345678905 (no online name \u2014 type description)"));
            QVERIFY(test::shown(app->find(QStringLiteral("adhocMaterialSheet"))));
            waitTrue([&] { return app->noticeOnTop(); }, QStringLiteral("the notice drawn above the sheet"));
            // Compared as text, so the two leading zeros must survive; a number would come back as
            // 12345678905.
            QCOMPARE(app->textOf(QStringLiteral("adhocSku")), QStringLiteral("0012345678905"));
            app->clickOn(QStringLiteral("adhocCancel"));
        });
    }
};

// The class has Q_OBJECT and lives in a .cpp file, so the .moc include below is needed to bring in
// its meta-object code.
QTEST_MAIN(TstWindowNotices)
#include "tst_window_notices.moc"
