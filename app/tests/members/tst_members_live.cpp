// The team screen's flows on the real server with fake dialogs: the invite form and its
// e-mail, cancelling, role changes with the last admin, removal and leaving, the permissions
// sheet, and rights that change while the screen is open.

#include "core/router/router.h"
#include "features/members/member_permissions_sheet.h"
#include "features/members/members_screens.h"
#include "features/settings/settings_screen.h"
#include "team_fixture.h"

#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTest>

using namespace corvane;

namespace {

// The fake dialogs record which QML file was asked for, so these paths must change together with
// the files.
const QString kEmailErrorDialog = QStringLiteral("features/members/InviteEmailErrorDialog.qml");
const QString kSheet = QStringLiteral("features/members/MemberPermissionsSheet.qml");

// Joins the entries of a member's menu, for example "Make staff | Leave inventory". A member
// without a menu gives an empty string and a missing member gives "<no row>", so the two cannot be
// confused.
QString menuOf(const MembersScreenState& screen, const QString& membershipId) {
    for (const QVariant& r : screen.memberRows()) {
        const QVariantMap row = r.toMap();
        if (row.value("id") != membershipId)
            continue;
        QStringList values;
        for (const QVariant& e : row.value("menu").toList())
            values << e.toMap().value("text").toString();
        return values.join(" | ");
    }
    return QStringLiteral("<no row>");
}

// Returns the first row whose value matches, ignoring case, or an empty map. Callers use isEmpty()
// on the result to wait for a row to appear.
QVariantMap rowOf(const QVariantList& rows, const char* key, const QString& value) {
    for (const QVariant& r : rows)
        if (r.toMap().value(key).toString().compare(value, Qt::CaseInsensitive) == 0)
            return r.toMap();
    return {};
}

}  // namespace

// Every test, and every data row, runs on a fixture of its own with newly signed-up users, so
// request counts and notices start from nothing each time.
class TstMembersLive : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::TeamFixture> fx;

    // These look the fixture up at each call instead of keeping references, because
    // inviteWithMailDisabled replaces it halfway through.
    state::Container& c() { return fx->c(); }
    test::FakeUiServices& ui() { return *fx->ui; }
    Router& router() { return c().notifier(routerProvider); }

    // Waits for exactly this many members and for the invites to be loaded. A timeout gives a
    // warning and still returns the screen, so the checks that follow show what is wrong.
    std::unique_ptr<MembersScreenState> openScreen(int members) {
        auto screen = std::make_unique<MembersScreenState>(&c(), nullptr);
        if (!QTest::qWaitFor([&] { return screen->memberRows().size() == members && !screen->invitesLoading(); }, 10000))
            qWarning("the team screen did not load %d members", members);
        return screen;
    }
    // Gives false when the screen is still busy after 15 s, so callers wrap it in QVERIFY.
    bool idle(MembersScreenState& screen) { return QTest::qWaitFor([&] { return !screen.busy(); }, 15000); }
    // Asks the server through the application's client, not the screen, which may be showing an
    // older list.
    QList<Membership> membersNow(const QString& org) { return test::wait(MembersRepository().listMembers(org)); }

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    void init() { fx = std::make_unique<test::TeamFixture>(env); }
    void cleanup() {
        // Gives replies still on their way time to arrive before the container they belong to is
        // destroyed.
        QTest::qWait(200);
        fx.reset();
    }

    void noInventorySelected() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("team-none"), QStringLiteral("Nobody"));
            MembersScreenState screen(&c(), nullptr);
            QVERIFY(!screen.hasMembership());
            QCOMPARE(screen.title(), QStringLiteral("Team"));
            // The flow has to end by itself when there is no inventory to invite to. Waiting for
            // it before counting makes the zero below meaningful.
            test::wait(screen.inviteFlow());
            QCOMPARE(fx->sent("create_invite"), 0);
        });
    }

    void inviteFormRefusesBadInput_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << "" << "staff" << "Enter a valid email address.";
        QTest::newRow("spaces") << "   " << "staff" << "Enter a valid email address.";
        QTest::newRow("no at sign") << "new.user.example.com" << "admin" << "Enter a valid email address.";
        // The viewer's own address, in capitals: the backend knows them already.
        QTest::newRow("existing member") << "<SELF>" << "staff" << "That person is already a member.";
    }
    void inviteFormRefusesBadInput() {
        QFETCH(QString, email);
        QFETCH(QString, role);
        QFETCH(QString, error);
        test::guarded([&] {
            const QString self = fx->signUpApp(QStringLiteral("team-bad"), QStringLiteral("Ada Admin"));
            fx->appInventory(QStringLiteral("Main Workshop"));
            auto screen = openScreen(1);
            // The address exists only after the sign-up, so the data row holds "<SELF>" and it is
            // swapped in here. Capitals and a space at either end also check that the comparison
            // ignores both.
            screen->setInviteEmail(email == "<SELF>" ? QStringLiteral(" ") + self.toUpper() + QStringLiteral(" ") : email);
            screen->setInviteRole(role);
            test::wait(screen->inviteFlow());
            QCOMPARE(screen->errorText(), error);
            QVERIFY(!screen->busy());
            // A refusal stays in the form: there is no token, no notice and no dialog, and the
            // form is free for another try.
            QCOMPARE(screen->lastToken(), QString());
            QVERIFY(ui().notices.shown.isEmpty());
            QVERIFY(ui().dialogs.requests.isEmpty());
        });
    }

    void inviteCreatesTokenAndMails() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("team-invite"), QStringLiteral("Ada Admin"));
            const QString org = fx->appInventory(QStringLiteral("Main Workshop"));
            // The invitee signs up beforehand, so that both tokens can later be accepted from an
            // account with the invited address.
            test::OtherUser invitee = fx->other(QStringLiteral("new.user"), QStringLiteral("New User"));
            auto screen = openScreen(1);
            QCOMPARE(screen->title(), QStringLiteral("Team & invites"));
            QVERIFY(screen->invitesEmpty());

            // The spaces around the address must be gone in everything that follows: the notice,
            // the box title and the invite's row compare with the bare address.
            screen->setInviteEmail(QStringLiteral("  ") + invitee.email + QStringLiteral(" "));
            // Enter and the button together: one invite.
            QElapsedTimer sinceFirstMail;  // at least the time since the server sent it
            sinceFirstMail.start();
            screen->invite();
            // The first call returns while its request is still running, and the second finds the
            // screen busy and is dropped. The single create_invite counted below proves it.
            screen->invite();
            QVERIFY(screen->busy());
            QVERIFY(idle(*screen));
            QCOMPARE(fx->sent("create_invite"), 1);
            QCOMPARE(ui().notices.texts(), QStringList{"Invite created and emailed to " + invitee.email + "."});
            QCOMPARE(ui().notices.shown.last().durationMs, 6000);
            QCOMPARE(screen->errorText(), QString());
            QCOMPARE(screen->emailError(), QString());
            // Success empties the field, which is why the address is set again before the second
            // round.
            QCOMPARE(screen->inviteEmail(), QString());
            QCOMPARE(screen->tokenBoxTitle(), "Invite created for " + invitee.email);
            const QString firstToken = screen->lastToken();
            QVERIFY(!firstToken.isEmpty());
            // The mail is looked for in the outbox folder, where it may turn up after the request
            // has been answered, hence the wait.
            QTRY_VERIFY_WITH_TIMEOUT(fx->mailsTo(invitee.email) == 1, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!rowOf(screen->inviteRows(), "email", invitee.email).isEmpty(), 10000);
            // Just the start of the line is compared, since the rest depends on the day of the
            // run.
            QVERIFY(rowOf(screen->inviteRows(), "email", invitee.email).value("line").toString().startsWith("Staff · Expires "));

            // Again at once: the open invite stays, with a second token, and the token already
            // mailed still works; within the server's mail interval no second mail goes out,
            // which shows as the e-mail error.
            // (The test stack's interval is 2 s; a slow machine may already be past it.)
            screen->setInviteEmail(invitee.email);
            // The clock started before the first mail went out, so it never shows less than the
            // mail's real age. Under 1500 ms there is at least half a second left of the 2 s
            // interval for the second request to reach the server.
            const bool withinInterval = sinceFirstMail.elapsed() < 1500;
            test::wait(screen->inviteFlow());
            if (withinInterval) {
                QCOMPARE(screen->emailError(), QStringLiteral("over_email_send_rate_limit"));
                // The invite itself was re-issued; what is missing is the mail. The count
                // therefore stays at 1 while the box below shows a new token.
                QCOMPARE(fx->mailsTo(invitee.email), 1);
                QVERIFY(ui().dialogs.requests.last().args.value("message").toString().startsWith(
                    reissuedInviteSentence(invitee.email)));
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(fx->mailsTo(invitee.email) == 2, 10000);
                QCOMPARE(ui().notices.texts().last(),
                         "Invite re-sent to " + invitee.email + ". The earlier invite stays valid.");
            }
            // The title tells a re-issue from a first invite, so the admin knows that the token
            // sent earlier is not lost.
            QCOMPARE(screen->tokenBoxTitle(), "New token for " + invitee.email + " (the earlier token still works)");
            const QString secondToken = screen->lastToken();
            QVERIFY(!secondToken.isEmpty() && secondToken != firstToken);
            screen->copyToken();
            // Copying takes the token of the latest round, not the one that was mailed first.
            QCOMPARE(ui().clipboard.text(), secondToken);
            QCOMPARE(ui().notices.texts().last(), QStringLiteral("Token copied"));
            // Two tokens, one invite: the second round must not add a row.
            QTRY_COMPARE_WITH_TIMEOUT(screen->inviteRows().size(), 1, 10000);

            // Both tokens belong to the same invite, so accepting with the first one uses it up
            // and the second is refused on the next line.
            test::wait(MembersRepository(invitee.client.get()).acceptInvite(firstToken));
            QVERIFY_THROWS_EXCEPTION(std::exception, test::wait(MembersRepository(invitee.client.get()).acceptInvite(secondToken)));
            QVERIFY(!test::TeamFixture::membershipOf(nullptr, org, invitee.userId).isEmpty());

            // A refused form keeps the last token's box.
            screen->setInviteEmail(QStringLiteral("no-at"));
            // The address without an at sign is refused in the form, and that must not wipe the
            // token, which the admin may still have to copy.
            test::wait(screen->inviteFlow());
            QCOMPARE(screen->lastToken(), secondToken);
        });
    }

    // A server whose mail is off: the invite stands, the box and the dialog carry the long
    // email_not_configured text until the next invite.
    void inviteWithMailDisabled() {
        test::guarded([&] {
            test::SecondServer nomail(env, {QStringLiteral("--mail-disabled")});
            // The constructor of SecondServer does not report a failed start, so it is checked
            // here before anything relies on the server.
            QVERIFY2(nomail.healthy(), "the second server did not start");
            // The old fixture goes first. Assigning the new one directly would build it while the
            // old one is still alive, and the old destructor would then run after the new
            // preferences file and fakes were set up.
            fx.reset();
            fx = std::make_unique<test::TeamFixture>(nomail.env());
            fx->signUpApp(QStringLiteral("team-nomail"), QStringLiteral("Ada Admin"));
            fx->appInventory(QStringLiteral("Main Workshop"));
            auto screen = openScreen(1);
            const QString invitee = test::uniqueEmail(QStringLiteral("nomail"));
            screen->setInviteEmail(invitee);
            test::wait(screen->inviteFlow());
            const QString longText = QStringLiteral(
                "email_not_configured — deploy Edge Function “send-invite” and set secret RESEND_API_KEY (and "
                "INVITE_FROM_EMAIL) in Supabase.");
            QCOMPARE(screen->emailError(), longText);
            // The invite succeeded and the mail did not, so there is a token to pass on by hand
            // next to the error.
            QVERIFY(!screen->lastToken().isEmpty());
            QVERIFY(!screen->busy());
            QVERIFY(ui().notices.shown.isEmpty());
            QCOMPARE(ui().notices.dismissals, 1);  // no earlier invite's notice under the dialog
            // A failed mail is told in a dialog and not in a notice, and exactly once.
            QCOMPARE(ui().dialogs.requests.size(), 1);
            QCOMPARE(ui().dialogs.requests.last().kind, kEmailErrorDialog);
            QCOMPARE(ui().dialogs.requests.last().args.value("error").toString(), longText);
            QCOMPARE(ui().dialogs.requests.last().args.value("email").toString(), invitee);
            // The whole message is compared because it carries the instructions for sending the
            // token by hand and for finding the cause.
            QCOMPARE(ui().dialogs.requests.last().args.value("message").toString(),
                     "Invite for " + invitee + " was created, but the email was not sent.\n\nError:\n" + longText
                         + "\n\nCopy the invite token from the Team page and send it yourself, or fix Resend / Edge "
                           "Function setup.\n\nCheck: Supabase → Edge Functions → send-invite → Logs\nand Resend → Logs.");
            QTRY_VERIFY_WITH_TIMEOUT(!rowOf(screen->inviteRows(), "email", invitee).isEmpty(), 10000);
            screen->copyEmailError();
            // What is copied is the plain error text, without the instructions the dialog puts
            // around it.
            QCOMPARE(ui().clipboard.text(), longText);
            QCOMPARE(ui().notices.texts().last(), QStringLiteral("Error copied"));

            // The next invite clears the old error first; this one fails the same way.
            screen->setInviteEmail(test::uniqueEmail(QStringLiteral("nomail2")));
            // The count is taken beforehand, so the check asks for one new dialog whatever came
            // earlier.
            const int before = ui().dialogs.requests.size();
            test::wait(screen->inviteFlow());
            QCOMPARE(ui().dialogs.requests.size(), before + 1);
            // The fixture is released here and not in cleanup(), because the second server stops
            // at the end of this block and the application should be gone by then. The reset in
            // cleanup() then finds an empty pointer, which does no harm.
            fx.reset();
        });
    }

    // An answer without a token mails nothing: that is an e-mail failure, never "emailed".
    void inviteWithoutTokenIsAnEmailFailure() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("team-notoken"), QStringLiteral("Ada Admin"));
            fx->appInventory(QStringLiteral("Main Workshop"));
            auto screen = openScreen(1);
            // The queued answer goes to the application's next request. The screen has finished
            // loading, so that request is the create_invite of the flow below.
            fx->recorder->enqueue(200, R"({"invite_id":null})", {{"Content-Type", "application/json"}});
            const QString invitee = test::uniqueEmail(QStringLiteral("notoken"));
            screen->setInviteEmail(invitee);
            test::wait(screen->inviteFlow());
            QCOMPARE(screen->emailError(), QStringLiteral("no invite token returned"));
            // Without a token there is nothing to put in the mail, so the mail function must not
            // be called at all.
            QCOMPARE(fx->sent("send-invite"), 0);
            QVERIFY(ui().notices.shown.isEmpty());
            QCOMPARE(ui().notices.dismissals, 1);  // no earlier invite's notice under the dialog
            QCOMPARE(ui().dialogs.requests.size(), 1);
            QCOMPARE(ui().dialogs.requests.last().args.value("error").toString(), QStringLiteral("no invite token returned"));
            // The box appears even though it has no token to show, since the server did answer the
            // request.
            QCOMPARE(screen->tokenBoxTitle(), "Invite created for " + invitee);
            QVERIFY(screen->showTokenBox());
        });
    }

    void inviteWithBackendDown() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("team-down"), QStringLiteral("Ada Admin"));
            fx->appInventory(QStringLiteral("Main Workshop"));
            auto screen = openScreen(1);
            // The error hits the next request, which is the creation of the invite. Compare the
            // tests above, where the invite was made and just the mail failed.
            fx->recorder->enqueueNetworkError(QStringLiteral("Connection refused"));
            screen->setInviteEmail(test::uniqueEmail(QStringLiteral("down")));
            test::wait(screen->inviteFlow());
            // The wording is left open here; what counts is that the form says something and
            // becomes usable again.
            QVERIFY(!screen->errorText().isEmpty());
            QVERIFY(!screen->busy());
            QCOMPARE(screen->lastToken(), QString());
            QVERIFY(ui().dialogs.requests.isEmpty());
        });
    }

    // Staff with the invite right only: invites, sees chips, and may not invite admins.
    void staffInviter() {
        test::guarded([&] {
            // The roles are turned round in this test: the owner works on a client of her own, and
            // the application's user is the staff member whose screen is checked.
            test::OtherUser admin = fx->other(QStringLiteral("team-owner"), QStringLiteral("Olga Owner"));
            const QString org =
                test::wait(OrgRepository(admin.client.get()).createOrganization(QStringLiteral("Main Workshop")))
                    .value("id")
                    .toString();
            const QString self = fx->signUpApp(QStringLiteral("team-staff"), QStringLiteral("Sam Staff"));
            const QString mine = test::TeamFixture::join(admin.client.get(), org, nullptr, self);
            // Starts from the default permissions and adds a single right, so any other control on
            // the screen would have to come from somewhere else.
            const MemberPermissions rights = MemberPermissions().withKey(PermissionKey::inviteMembers, true);
            test::wait(MembersRepository(admin.client.get()).updateMemberPermissions(mine, rights));
            // Selecting comes after the permission change because it reloads the memberships; the
            // screen then opens with the new right.
            fx->select(org);
            auto screen = openScreen(2);
            QCOMPARE(screen->title(), QStringLiteral("Team & invites"));
            QVERIFY(screen->canInvite());
            // Inviting and managing are separate rights: the form is there, but no row in the list
            // has a menu.
            QVERIFY(!screen->canManage());
            for (const QVariant& r : screen->memberRows())
                QVERIFY(r.toMap().value("menu").toList().isEmpty());
            QCOMPARE(rowOf(screen->memberRows(), "id", mine).value("title").toString(), QStringLiteral("Sam Staff (you)"));

            screen->setInviteEmail(test::uniqueEmail(QStringLiteral("would-be-admin")));
            screen->setInviteRole(QStringLiteral("admin"));
            test::wait(screen->inviteFlow());
            QCOMPARE(screen->errorText(), QStringLiteral("Only admins can invite other admins."));
            // Zero shows that the screen refused by itself. The owner's invite for this user is
            // not counted, as it went through her own client.
            QCOMPARE(fx->sent("create_invite"), 0);
            // The address is not typed again: a refused form keeps it, and changing the role is
            // enough for the next attempt to go through.
            screen->setInviteRole(QStringLiteral("staff"));
            test::wait(screen->inviteFlow());
            QCOMPARE(screen->errorText(), QString());
            QVERIFY(!screen->lastToken().isEmpty());
        });
    }

    void cancelInviteSendsOnce() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("team-cancel"), QStringLiteral("Ada Admin"));
            const QString org = fx->appInventory(QStringLiteral("Main Workshop"));
            const QString keep = test::uniqueEmail(QStringLiteral("keep"));
            const QString drop = test::uniqueEmail(QStringLiteral("drop"));
            // Both invites are made without the screen, so the screen opened afterwards has to
            // load them from the server.
            test::wait(MembersRepository().createInvite(keep, org, QStringLiteral("staff")));
            test::wait(MembersRepository().createInvite(drop, org, QStringLiteral("admin")));
            auto screen = std::make_unique<MembersScreenState>(&c(), nullptr);
            // Waits for the invites rather than the members, which is why the screen is made here
            // and not through openScreen.
            QTRY_COMPARE_WITH_TIMEOUT(screen->inviteRows().size(), 2, 10000);
            // Newest first.
            QCOMPARE(screen->inviteRows().first().toMap().value("email").toString(), drop);
            const QString id = rowOf(screen->inviteRows(), "email", drop).value("id").toString();
            screen->cancelInvite(id);
            // The row is marked busy by the first call, and a second cancel for the same invite is
            // dropped. One request and one notice below confirm it.
            screen->cancelInvite(id);
            QVERIFY(rowOf(screen->inviteRows(), "id", id).value("busy").toBool());
            QTRY_COMPARE_WITH_TIMEOUT(screen->inviteRows().size(), 1, 10000);
            QCOMPARE(fx->sent("cancel_invite"), 1);
            QCOMPARE(ui().notices.texts(), QStringList{"Cancelled invite for " + drop});
            // The invite that is left must be the other one: a count of 1 alone would also fit the
            // wrong cancellation.
            QCOMPARE(screen->inviteRows().first().toMap().value("email").toString(), keep);
        });
    }

    void rolesAndTheLastAdmin() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("team-roles"), QStringLiteral("Ada Admin"));
            const QString org = fx->appInventory(QStringLiteral("Main Workshop"));
            test::OtherUser staff = fx->other(QStringLiteral("team-bob"), QStringLiteral("Bob Staff"));
            const QString bob = test::TeamFixture::join(nullptr, org, staff.client.get(), staff.email);
            // The application's own membership was created along with the inventory, so its id has
            // to be looked up; for Bob, join returns it.
            const QString me = test::TeamFixture::membershipOf(nullptr, org, fx->appUserId());
            auto screen = openScreen(2);
            // With one admin the viewer cannot step down or leave, and the menu says so in a
            // single entry. Once Bob is an admin as well, the same row offers both.
            QCOMPARE(menuOf(*screen, me), QStringLiteral("Last admin — protected"));
            QCOMPARE(menuOf(*screen, bob), QStringLiteral("Edit permissions… | Make admin | Remove from inventory"));
            QCOMPARE(rowOf(screen->memberRows(), "id", bob).value("subtitle").toString(), staff.email + " · Staff");

            // A double click changes the role once.
            screen->memberAction(bob, QStringLiteral("make_admin"));
            screen->memberAction(bob, QStringLiteral("make_admin"));
            // Checked straight after the two calls, while the request is still running; the menu
            // changes when the list has been loaded again.
            QVERIFY(rowOf(screen->memberRows(), "id", bob).value("busy").toBool());
            QTRY_COMPARE_WITH_TIMEOUT(menuOf(*screen, bob), QStringLiteral("Make staff | Remove from inventory"), 10000);
            QCOMPARE(fx->sent("update_member_role"), 1);
            QCOMPARE(ui().notices.texts(), QStringList{"Bob Staff is now an admin."});
            QCOMPARE(menuOf(*screen, me), QStringLiteral("Make staff | Leave inventory"));

            // Already an admin: nothing is sent.
            test::wait(screen->changeRole(bob, QStringLiteral("admin")));
            // The count is unchanged from the step above, since a role the member already has is
            // noticed before anything goes out.
            QCOMPARE(fx->sent("update_member_role"), 1);

            // Bob, as the other admin, demotes the viewer while the screen still shows them
            // as admin: the refusal reads as the team's sentence, a refresh fixes the controls.
            test::wait(MembersRepository(staff.client.get()).updateMemberRole(me, QStringLiteral("staff")));
            // The screen was not told about the demotion and still offers the action, so this
            // request does go out and the server turns it down.
            test::wait(screen->changeRole(bob, QStringLiteral("staff")));
            QCOMPARE(ui().notices.texts().last(), QStringLiteral("You do not have permission for that action."));
            screen->refreshAll();
            QTRY_VERIFY_WITH_TIMEOUT(!screen->viewerIsAdmin(), 10000);
            QVERIFY(!screen->canManage());
            // An empty menu, not "<no row>": Bob is still listed, but the viewer, now staff, has
            // no actions on him.
            QTRY_COMPARE_WITH_TIMEOUT(menuOf(*screen, bob), QString(), 10000);
        });
    }

    void removeAndLeave() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("team-leave"), QStringLiteral("Ada Admin"));
            const QString org = fx->appInventory(QStringLiteral("Main Workshop"));
            test::OtherUser second = fx->other(QStringLiteral("team-second"), QStringLiteral("Second Admin"));
            test::OtherUser staff = fx->other(QStringLiteral("team-carl"), QStringLiteral("Carl"));
            // The second admin is needed for the last step. Without one the viewer would be the
            // last admin and could not leave.
            test::TeamFixture::join(nullptr, org, second.client.get(), second.email, QStringLiteral("admin"));
            const QString carl = test::TeamFixture::join(nullptr, org, staff.client.get(), staff.email);
            const QString me = test::TeamFixture::membershipOf(nullptr, org, fx->appUserId());
            auto screen = openScreen(3);

            // Not confirmed: nothing is sent.
            ui().dialogs.answers.enqueue(false);
            test::wait(screen->removeMemberFlow(carl));
            QCOMPARE(ui().dialogs.requests.last().args.value("title").toString(), QStringLiteral("Remove member?"));
            QCOMPARE(ui().dialogs.requests.last().args.value("message").toString(),
                     QStringLiteral("Remove Carl from this inventory? They will lose access immediately."));
            QCOMPARE(ui().dialogs.requests.last().args.value("confirmLabel").toString(), QStringLiteral("Remove"));
            // The flow asks first and sends after, so a declined question leaves the server
            // untouched.
            QCOMPARE(fx->sent("remove_member"), 0);

            ui().dialogs.answers.enqueue(true);
            test::wait(screen->removeMemberFlow(carl));
            QCOMPARE(ui().notices.texts().last(), QStringLiteral("Removed Carl"));
            // The notice can come before the list has been reloaded, so the number of rows is
            // waited for.
            QTRY_COMPARE_WITH_TIMEOUT(screen->memberRows().size(), 2, 10000);

            router().go(QStringLiteral("/home"));
            // Pushed on top of /home, so that the location after leaving shows whether the screen
            // was really left behind.
            router().push(QStringLiteral("/members"));
            ui().dialogs.answers.enqueue(true);
            // Removing one's own membership is leaving, and it differs from removing Carl: another
            // notice, no selected inventory and a return to /home.
            test::wait(screen->removeMemberFlow(me));
            QCOMPARE(ui().notices.texts().last(), QStringLiteral("You left this inventory"));
            QCOMPARE(c().read(selectedOrgIdProvider), std::nullopt);
            QCOMPARE(router().location(), QStringLiteral("/home"));
            // The server's answer, not the application's state: the user belongs to no inventory
            // any more.
            QCOMPARE(test::wait(reloadMemberships(c())).size(), 0);
        });
    }

    // Any member may leave, from the team page or from settings; the last admin may not.
    void leaving_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("lastAdmin");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("staff, team page") << "team" << false << true;
        QTest::newRow("staff, settings") << "settings" << false << true;
        QTest::newRow("staff cancels") << "settings" << false << false;
        // The last admin does confirm the question, so this row shows that the refusal comes after
        // the dialog and not instead of it.
        QTest::newRow("last admin, settings") << "settings" << true << true;
    }
    void leaving() {
        QFETCH(QString, entry);
        QFETCH(bool, lastAdmin);
        QFETCH(bool, confirm);
        test::guarded([&] {
            const QString self = fx->signUpApp(QStringLiteral("team-exit"), QStringLiteral("Sam Staff"));
            test::OtherUser owner = fx->other(QStringLiteral("team-owner"), QStringLiteral("Olga Owner"));
            QString org;
            // Whoever creates the inventory is its admin. The application's user creates it in the
            // last-admin case, otherwise the owner does and the application's user joins as staff.
            if (lastAdmin) {
                org = fx->appInventory(QStringLiteral("Exit & Co"));
            } else {
                org = test::wait(OrgRepository(owner.client.get()).createOrganization(QStringLiteral("Exit & Co")))
                          .value(QStringLiteral("id")).toString();
                test::TeamFixture::join(owner.client.get(), org, nullptr, self);
                fx->select(org);
            }
            QVERIFY(c().read(currentMembershipProvider).has_value());
            router().go(QStringLiteral("/home"));
            router().push(entry == "team" ? QStringLiteral("/members") : QStringLiteral("/settings"));
            // Remembered for the cases that must not navigate: a cancelled question and a refused
            // leave.
            const QString at = router().location();
            // One answer for one question. Where the flow is started twice, the second start must
            // not ask, and the request count below checks that.
            ui().dialogs.answers.enqueue(confirm);
            if (entry == "team") {
                auto screen = openScreen(2);
                QVERIFY(screen->showLeave());  // plain staff: no menu, this button
                // A second start while the first runs asks nothing.
                if (confirm)
                    screen->leaveInventory();
                test::wait(screen->leaveFlow());
                // The awaited flow may have returned at once because the first one was running, so
                // the end of the first is waited for separately.
                QTRY_VERIFY_WITH_TIMEOUT(!screen->leaving(), 10000);
            } else {
                SettingsScreenState screen(&c(), nullptr);
                QVERIFY(screen.showLeave());
                if (confirm)
                    screen.leaveInventory();
                test::wait(screen.leaveInventoryFlow());
                QTRY_VERIFY_WITH_TIMEOUT(!screen.leaving(), 10000);
            }
            QCOMPARE(ui().dialogs.requests.size(), 1);
            QCOMPARE(ui().dialogs.requests.last().args.value("title").toString(), QStringLiteral("Leave inventory?"));
            QCOMPARE(ui().dialogs.requests.last().args.value("message").toString(),
                     QStringLiteral("Leave “Exit & Co”? You lose access to it at once; an admin can invite you again."));
            // Somebody who is still a member has to ask. The last admin stays and can do it; in
            // the other cases it is the owner, because the application's user may have lost
            // access. An empty id means no membership.
            const bool member = test::TeamFixture::membershipOf(lastAdmin ? nullptr : owner.client.get(), org,
                                                                fx->appUserId()) != QString();
            if (!confirm) {
                QCOMPARE(fx->sent("remove_member"), 0);
                QVERIFY(member);
                QCOMPARE(router().location(), at);
                return;
            }
            if (lastAdmin) {
                QVERIFY(member);
                QCOMPARE(ui().notices.texts().last(),
                         QStringLiteral("You are the last admin of “Exit & Co”. Make someone else an admin on the "
                                        "Team page before you leave, or delete the inventory."));
                // A refused leave changes nothing: the inventory stays selected and the page stays
                // open.
                QCOMPARE(c().read(selectedOrgIdProvider), std::optional<QString>(org));
                QCOMPARE(router().location(), at);
                return;
            }
            QVERIFY(!member);
            QCOMPARE(ui().notices.texts().last(), QStringLiteral("You left “Exit & Co”"));
            QCOMPARE(c().read(selectedOrgIdProvider), std::nullopt);
            QCOMPARE(router().location(), QStringLiteral("/home"));
            // No current membership: the home route shows the chooser.
            QTRY_VERIFY_WITH_TIMEOUT(c().read(membershipsProvider).hasValue()
                                         && !c().read(membershipsProvider).isLoading(), 10000);
            // Read once the list has finished loading, because a missing membership during a
            // reload would prove nothing.
            QCOMPARE(c().read(currentMembershipProvider), std::nullopt);
            // Started twice, sent once.
            QCOMPARE(fx->sent("remove_member"), 1);
        });
    }

    void renameInventory_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("name");
        // The ends are trimmed and nothing else is touched: the tags are stored and shown as typed
        // characters.
        QTest::newRow("trimmed") << "  Back <b>Room</b> & Co  " << "Renamed to “Back <b>Room</b> & Co”"
                                 << "Back <b>Room</b> & Co";
        QTest::newRow("blank") << "   " << "Enter a name." << "Front Shop";
        // One character more than the 120 allowed.
        QTest::newRow("too long") << QString(121, QLatin1Char('x'))
                                  << "That name is too long: use at most 120 characters." << "Front Shop";
        // Trimmed, the text equals the present name, so there is nothing to send and nothing to
        // tell.
        QTest::newRow("unchanged") << " Front Shop " << "" << "Front Shop";
    }
    void renameInventory() {
        QFETCH(QString, typed);
        QFETCH(QString, notice);
        QFETCH(QString, name);
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("team-rename"), QStringLiteral("Ada Admin"));
            fx->appInventory(QStringLiteral("Front Shop"));
            SettingsScreenState screen(&c(), nullptr);
            QVERIFY(screen.showRename());
            ui().dialogs.answers.enqueue(typed);
            test::wait(screen.renameInventoryFlow());
            QCOMPARE(ui().dialogs.requests.last().kind, QStringLiteral("features/settings/RenameInventoryDialog.qml"));
            QCOMPARE(ui().dialogs.requests.last().args.value("name").toString(), QStringLiteral("Front Shop"));
            QCOMPARE(ui().dialogs.requests.last().args.value("maxLength").toInt(), 120);
            // value(0) gives an empty string when no notice was shown, which is what the unchanged
            // row expects.
            QCOMPARE(ui().notices.texts().value(0), notice);
            // Three of the four rows keep "Front Shop", and for them the check in the application
            // must stop the request.
            QCOMPARE(fx->sent("rename_organization"), name == "Front Shop" ? 0 : 1);
            QVERIFY(!screen.renaming());
            // The memberships (sidebar, home title, chooser) carry the name.
            QTRY_COMPARE_WITH_TIMEOUT(c().read(currentMembershipProvider)->organizationName(), name, 10000);
            // Asks the server again, to show that the name was stored and not just displayed.
            QCOMPARE(test::wait(reloadMemberships(c())).value(0).organizationName(), name);
        });
    }

    // The backend decides: staff are refused through the procedure and change nothing through
    // the table; an admin's over-long name is refused there too.
    void renameRefusals() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("team-rename-no"), QStringLiteral("Ada Admin"));
            const QString org = fx->appInventory(QStringLiteral("Front Shop"));
            test::OtherUser staff = fx->other(QStringLiteral("team-rename-staff"), QStringLiteral("Sid"));
            test::TeamFixture::join(nullptr, org, staff.client.get(), staff.email);
            // Runs a call that should fail and returns the backend's message, or "<accepted>" if
            // it went through, so one comparison covers both outcomes. Other kinds of exception
            // are not caught here.
            const auto refusal = [](auto task) {
                try {
                    test::wait(std::move(task));
                } catch (const supa::BackendError& e) {
                    return e.message();
                }
                return QStringLiteral("<accepted>");
            };
            QCOMPARE(refusal(OrgRepository(staff.client.get()).renameOrganization(org, QStringLiteral("Mine"))),
                     QStringLiteral("forbidden"));
            // This goes past the procedure and straight to the table. The call's own result is not
            // judged; the name read back further down shows whether any row was changed.
            test::wait(staff.client->from(QStringLiteral("organizations"))
                           .update(QJsonObject{{QStringLiteral("name"), QStringLiteral("Mine")}})
                           .eq(QStringLiteral("id"), org)
                           .execute());
            QCOMPARE(refusal(OrgRepository().renameOrganization(org, QString(121, QLatin1Char('y')))),
                     QStringLiteral("name_too_long"));
            // Spaces and a line break count as blank for the backend as well.
            QCOMPARE(refusal(OrgRepository().renameOrganization(org, QStringLiteral(" \n "))),
                     QStringLiteral("invalid_name"));
            QCOMPARE(test::wait(reloadMemberships(c())).value(0).organizationName(), QStringLiteral("Front Shop"));
            // 120 characters, some outside the basic plane, are taken.
            const QString longest = QString(118, QLatin1Char('z')) + QStringLiteral("📦📦");
            // 118 letters and two symbols make 120 characters, but each symbol takes two UTF-16
            // units, so the QString has a size of 122. A limit measured by that size would wrongly
            // refuse the name.
            QCOMPARE(test::wait(OrgRepository().renameOrganization(org, longest)).value("name").toString(), longest);
        });
    }

    // Resending keeps one pending invite, shows and copies the new token, and the token mailed
    // first still works.
    void resendKeepsOneInvite() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("team-resend"), QStringLiteral("Ada Admin"));
            const QString org = fx->appInventory(QStringLiteral("Main Workshop"));
            test::OtherUser invitee = fx->other(QStringLiteral("team-resend-new"), QStringLiteral("Nina New"));
            // Made without the screen, so the screen does not know this token; it is kept here to
            // be tried at the end.
            const QString first = test::wait(MembersRepository().createInvite(invitee.email, org, QStringLiteral("staff")))
                                      .value(QStringLiteral("token")).toString();
            auto screen = openScreen(1);
            QTRY_COMPARE_WITH_TIMEOUT(screen->inviteRows().size(), 1, 10000);
            const QVariantMap row = screen->inviteRows().value(0).toMap();
            QVERIFY(!row.value("hasToken").toBool());  // only its hash is stored
            const QString inviteId = row.value("id").toString();
            // Two clicks: one re-issue.
            screen->resendInvite(inviteId);
            // Dropped because the first click has already made the screen busy.
            screen->resendInvite(inviteId);
            QVERIFY(screen->busy());
            QVERIFY(idle(*screen));
            QCOMPARE(fx->sent("create_invite"), 2);  // the first invite, then one re-issue
            QCOMPARE(ui().notices.texts().last(),
                     QStringLiteral("Invite re-sent to ") + invitee.email + QStringLiteral(". The earlier invite stays valid."));
            QVERIFY(!screen->lastToken().isEmpty());
            // The new token must differ from the first one, otherwise accepting the first below
            // would say nothing about earlier tokens.
            QVERIFY(screen->lastToken() != first);
            QTRY_VERIFY_WITH_TIMEOUT(screen->inviteRows().size() == 1
                                         && screen->inviteRows().value(0).toMap().value("hasToken").toBool(), 10000);
            // The same id shows that the pending invite was renewed and not replaced by another
            // one.
            QCOMPARE(screen->inviteRows().value(0).toMap().value("id").toString(), inviteId);
            screen->copyInviteToken(inviteId);
            QCOMPARE(ui().clipboard.text(), screen->lastToken());
            QCOMPARE(ui().notices.texts().last(), QStringLiteral("Token copied"));
            test::wait(MembersRepository(invitee.client.get()).acceptInvite(first));
            // The inventory's creator and the invitee, who came in with the earlier token.
            QCOMPARE(membersNow(org).size(), 2);
        });
    }

    void permissionsSheetWorksOnACopy() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("team-perms"), QStringLiteral("Ada Admin"));
            const QString org = fx->appInventory(QStringLiteral("Main Workshop"));
            test::OtherUser staff = fx->other(QStringLiteral("team-dora"), QStringLiteral("Dora"));
            const QString dora = test::TeamFixture::join(nullptr, org, staff.client.get(), staff.email);
            const QString me = test::TeamFixture::membershipOf(nullptr, org, fx->appUserId());
            auto screen = openScreen(2);
            // Reads Dora's membership from the server each time, so the checks see what was saved
            // and not what the sheet holds. If she is missing, a default Membership comes back.
            auto doraNow = [&] {
                for (const Membership& m : membersNow(org))
                    if (m.id() == dora)
                        return m;
                return Membership();
            };

            // The menu opens the sheet for staff; for an admin only a notice.
            screen->memberAction(dora, QStringLiteral("permissions"));
            // The menu action starts the flow and returns, so the request for the sheet is waited
            // for.
            QTRY_COMPARE_WITH_TIMEOUT(ui().dialogs.requests.size(), 1, 5000);
            QCOMPARE(ui().dialogs.requests.last().kind, kSheet);
            // Kept by value, because the same member data opens two sheets below, long after this
            // request.
            const QVariantMap args = ui().dialogs.requests.last().args;
            Membership self;
            for (const Membership& m : membersNow(org))
                if (m.id() == me)
                    self = m;
            test::wait(showMemberPermissionsSheet(self));
            QCOMPARE(ui().notices.texts().last(), QStringLiteral("Admins always have full access."));
            // Still the one request from Dora's menu: for an admin no sheet is opened.
            QCOMPARE(ui().dialogs.requests.size(), 1);

            // Toggled and closed without saving: nothing changes.
            {
                // The block is what closes the sheet: its state is destroyed at the end without a
                // save, together with the toggles.
                MemberPermissionsSheetState sheet(&c(), nullptr);
                sheet.setMember(args.value("member").toMap());
                QCOMPARE(sheet.title(), QStringLiteral("Permissions · Dora"));
                QStringList labels;
                for (const QVariant& s : sheet.switches())
                    labels << s.toMap().value("label").toString();
                QCOMPARE(labels.size(), 8);
                QCOMPARE(labels.first(), QStringLiteral("Adjust stock quantities"));
                QCOMPARE(labels.last(), QStringLiteral("Change roles / remove people"));
                sheet.toggle(PermissionKey::manageItems, true);
                sheet.toggle(PermissionKey::viewHistory, false);
                QVERIFY(sheet.copy().manageItems());
            }
            QCOMPARE(fx->sent("update_member_permissions"), 0);
            QVERIFY(!doraNow().permissions().manageItems());

            MemberPermissionsSheetState sheet(&c(), nullptr);
            // Opened from the data as it was before the first sheet, so the earlier toggles must
            // not show up here and both rights are switched on anew.
            sheet.setMember(args.value("member").toMap());
            QSignalSpy saved(&sheet, &MemberPermissionsSheetState::saved);
            sheet.toggle(PermissionKey::manageItems, true);
            sheet.toggle(PermissionKey::manageTeam, true);
            // A failure keeps the sheet (no "saved") and the copy.
            fx->recorder->enqueueNetworkError(QStringLiteral("Network is unreachable"));
            // The queued error hits the save request, and the flow reports it as false instead of
            // throwing.
            QVERIFY(!test::wait(sheet.saveFlow()));
            QVERIFY(!sheet.busy());
            QCOMPARE(saved.count(), 0);
            QVERIFY(sheet.copy().manageItems() && sheet.copy().manageTeam());
            QVERIFY(!ui().notices.texts().last().isEmpty());
            QVERIFY(!doraNow().permissions().manageItems());

            // Nothing is toggled again: the second attempt saves the copy that survived the
            // failure.
            QVERIFY(test::wait(sheet.saveFlow()));
            QCOMPARE(saved.count(), 1);
            QCOMPARE(ui().notices.texts().last(), QStringLiteral("Updated permissions for Dora"));
            QVERIFY(doraNow().permissions().manageItems());
            QVERIFY(doraNow().permissions().manageTeam());
            // This right was not touched in the sheet, and saving the others must not switch it
            // off.
            QVERIFY(doraNow().permissions().adjustQuantity());

            // Dora now manages the team, yet may not widen her own rights.
            const MemberPermissions all = MemberPermissions::all(true);
            // Called twice on purpose of the check: here that it throws at all, and below to read
            // the message it throws with.
            QVERIFY_THROWS_EXCEPTION(std::exception, test::wait(MembersRepository(staff.client.get()).updateMemberPermissions(dora, all)));
            try {
                test::wait(MembersRepository(staff.client.get()).updateMemberPermissions(dora, all));
            } catch (...) {
                QCOMPARE(friendlyTeamError(errorText(std::current_exception())),
                         QStringLiteral("You do not have permission for that action."));
            }
            // This right was never granted by the admin, so if it were on, some part of Dora's own
            // request would have been applied.
            QVERIFY(!doraNow().permissions().manageImages());
        });
    }
};

QTEST_MAIN(TstMembersLive)
#include "tst_members_live.moc"
