// The settings screen and its cards on the real server with fake dialogs: deleting an
// inventory by its typed answer, accepting pasted invites, the e-mail opt-ins (saved at once,
// kept on failure, the migration hint), the account card, and alert e-mails that reach the
// outbox only for users who opted in.

#include "../members/team_fixture.h"
#include "core/router/router.h"
#include "data/settings/alert_email.h"
#include "features/settings/settings_screen.h"

#include <QTest>

using namespace corvane;

namespace {

// The fake dialogs record a string as the kind of each request, and the cases compare it with
// these two. They must match character for character what the screen and the account card ask for,
// so moving a QML file means changing them here too.
const QString kDeleteDialog = QStringLiteral("features/settings/DeleteInventoryDialog.qml");
const QString kNameDialog = QStringLiteral("features/settings/DisplayNameDialog.qml");

}  // namespace

// Each case signs a fresh user up through the fixture, builds a screen or card state on the
// fixture's container and runs its flows without any QML. Dialog answers and network failures are
// queued before the flow starts, because the flow takes them while it runs; notices, dialog
// requests, route and stored data are checked afterwards. Flows that return a task are driven to
// their end with test::wait, while plain setters and deleteInventory() return early and have to be
// polled.
class TstSettingsLive : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    // Built by init() and dropped by cleanup(), so it is null in initTestCase() and in the _data
    // functions. The helpers below dereference it unchecked and belong inside a running case.
    std::unique_ptr<test::TeamFixture> fx;

    state::Container& c() { return fx->c(); }
    test::FakeUiServices& ui() { return *fx->ui; }
    Router& router() { return c().notifier(routerProvider); }
    // Reloads the memberships at each call and blocks until they are in, so a check after a
    // deletion or a join does not rest on an older list. The reload makes requests of its own:
    // call it after a queued network error has been used up, not before.
    QStringList inventoryIds() {
        QStringList ids;
        for (const Membership& m : test::wait(reloadMemberships(c())))
            ids << m.organizationId();
        return ids;
    }
    // A load error ends the wait just as data does, since missingTableHint() needs the failed
    // card. After 10 seconds without either it warns and still returns the card, never null, so a
    // case that depends on loaded data has to check hasData() itself.
    std::unique_ptr<NotificationPrefsCardState> openCard() {
        auto card = std::make_unique<NotificationPrefsCardState>(&c(), nullptr);
        if (!QTest::qWaitFor([&] { return card->hasData() || !card->loadError().isEmpty(); }, 10000))
            qWarning("the preferences did not load");
        return card;
    }
    // A failed save ends busy() as well, so the text decides between success and failure. This
    // works right after a setter because the setters raise busy() before they return; otherwise
    // the "Saved" of an earlier change could pass for this one.
    bool saved(NotificationPrefsCardState& card) {
        return QTest::qWaitFor([&] { return !card.busy(); }, 10000) && card.infoText() == QLatin1String("Saved");
    }

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    void init() { fx = std::make_unique<test::TeamFixture>(env); }
    // The wait keeps the event loop running for a moment, so that work still queued finishes while
    // the container is alive and not after the fixture has been destroyed.
    void cleanup() {
        QTest::qWait(200);
        fx.reset();
    }

    // The answer has its outer white space removed and is then compared with DELETE, case
    // included: " DELETE " deletes, while "delete" and "DELETE IT" bring the notice and change
    // nothing.
    void deleteAnswers_data() {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("notice");  // empty: none
        QTest::addColumn<bool>("deleted");
        // An invalid QVariant stands for a dialog closed without an answer. That is no mistyped
        // word, so no notice is expected.
        QTest::newRow("cancel") << QVariant() << "" << false;
        QTest::newRow("lower case") << QVariant("delete") << "Deletion cancelled (type DELETE exactly)" << false;
        QTest::newRow("other word") << QVariant("DELETE IT") << "Deletion cancelled (type DELETE exactly)" << false;
        QTest::newRow("spaces around") << QVariant(" DELETE ") << "Deleted “Service Van”" << true;
    }
    void deleteAnswers() {
        QFETCH(QVariant, answer);
        QFETCH(QString, notice);
        QFETCH(bool, deleted);
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("settings-delete"), QStringLiteral("Ada Admin"));
            // Two inventories, so that the deletion can be seen to take the selected one and spare
            // the other. The one created last is current, as the subtitle check below confirms.
            const QString keep = fx->appInventory(QStringLiteral("Main Workshop"));
            const QString van = fx->appInventory(QStringLiteral("Service Van"));
            // Starting from /settings gives the route check two distinct outcomes: a deletion
            // leads to /home, a refused answer leaves the user here.
            router().push(QStringLiteral("/settings"));
            SettingsScreenState screen(&c(), nullptr);
            QVERIFY(screen.showDelete());
            QCOMPARE(screen.deleteSubtitle(), QStringLiteral("Permanently remove “Service Van” and all contents"));
            ui().dialogs.answers.enqueue(answer);
            screen.deleteInventory();
            // A second start while the deletion is on its way does nothing.
            if (deleted)
                screen.deleteInventory();
            // deleteInventory() returns before the request is answered, so its end is awaited
            // through deleting().
            QTRY_VERIFY_WITH_TIMEOUT(!screen.deleting(), 10000);
            // In the deleted row deleteInventory() ran twice, yet one dialog was asked for: the
            // second call stopped before it got that far.
            QCOMPARE(ui().dialogs.requests.size(), 1);
            QCOMPARE(ui().dialogs.requests.first().kind, kDeleteDialog);
            QCOMPARE(ui().dialogs.requests.first().args.value("name").toString(), QStringLiteral("Service Van"));
            QCOMPARE(ui().notices.texts(), notice.isEmpty() ? QStringList() : QStringList{notice});
            // With a refused answer the request must not leave the app at all; an unchanged list
            // alone would not show that.
            QCOMPARE(fx->sent("delete_organization") > 0, deleted);
            QCOMPARE(inventoryIds().contains(van), !deleted);
            QVERIFY(inventoryIds().contains(keep));
            if (deleted) {
                // The selection becomes empty after a deletion. It does not move on to "Main
                // Workshop", although that inventory is still there.
                QCOMPARE(c().read(selectedOrgIdProvider), std::nullopt);
                QCOMPARE(router().location(), QStringLiteral("/home"));
            } else {
                QCOMPARE(c().read(selectedOrgIdProvider), std::optional<QString>(van));
                QCOMPARE(router().location(), QStringLiteral("/settings"));
            }
        });
    }

    void deleteFailureKeepsEverything() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("settings-delfail"), QStringLiteral("Ada Admin"));
            const QString van = fx->appInventory(QStringLiteral("Service Van"));
            SettingsScreenState screen(&c(), nullptr);
            ui().dialogs.answers.enqueue(QStringLiteral("DELETE"));
            // The error hits the next request, whichever that is. It is therefore queued after the
            // sign-up and the creation, directly before the deletion it is meant for.
            fx->recorder->enqueueNetworkError(QStringLiteral("Network is unreachable"));
            test::wait(screen.confirmDeleteInventory());
            // value(0) gives an empty string when there is no notice, so a missing one fails the
            // check instead of indexing past the end. The prefix alone is compared because the
            // cause follows it.
            QVERIFY(ui().notices.texts().value(0).startsWith(QStringLiteral("Could not delete inventory: ")));
            // The flag has to fall on failure too, or a later attempt would be ignored as a second
            // start.
            QVERIFY(!screen.deleting());
            QCOMPARE(c().read(selectedOrgIdProvider), std::optional<QString>(van));
            QVERIFY(inventoryIds().contains(van));
        });
    }

    // The inventory belongs to another user with a client of their own, and the app's user joins
    // it without admin rights.
    void staffSeesNoDelete() {
        test::guarded([&] {
            test::OtherUser admin = fx->other(QStringLiteral("settings-owner"), QStringLiteral("Owner"));
            const QString org =
                test::wait(OrgRepository(admin.client.get()).createOrganization(QStringLiteral("Main Workshop")))
                    .value("id")
                    .toString();
            const QString self = fx->signUpApp(QStringLiteral("settings-staff"), QStringLiteral("Sam"));
            test::TeamFixture::join(admin.client.get(), org, nullptr, self);
            fx->select(org);
            SettingsScreenState screen(&c(), nullptr);
            QVERIFY(!screen.showDelete());
            // Called although the button is hidden: the flow checks the role itself and refuses
            // before it opens a dialog, so hiding the button is not the sole guard.
            test::wait(screen.confirmDeleteInventory());
            QVERIFY(ui().dialogs.requests.isEmpty());
            QCOMPARE(ui().notices.texts(), QStringList{"Only admins can delete an inventory."});
            QVERIFY(inventoryIds().contains(org));
        });
    }

    void clearSelection() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("settings-clear"), QStringLiteral("Ada"));
            fx->appInventory(QStringLiteral("Main Workshop"));
            // Without this push the final check for /home would not show that clearing the
            // selection navigates.
            router().push(QStringLiteral("/settings"));
            SettingsScreenState screen(&c(), nullptr);
            test::wait(screen.clearInventorySelection());
            QCOMPARE(c().read(selectedOrgIdProvider), std::nullopt);
            QCOMPARE(ui().notices.texts(), QStringList{"No inventory selected"});
            QCOMPARE(router().location(), QStringLiteral("/home"));
        });
    }

    // With nothing selected the inventory joined becomes current; a selected one stays.
    void acceptInviteSelection() {
        test::guarded([&] {
            test::OtherUser admin = fx->other(QStringLiteral("settings-inviter"), QStringLiteral("Inviter"));
            const QString first =
                test::wait(OrgRepository(admin.client.get()).createOrganization(QStringLiteral("First"))).value("id").toString();
            const QString second =
                test::wait(OrgRepository(admin.client.get()).createOrganization(QStringLiteral("Second"))).value("id").toString();
            const QString self = fx->signUpApp(QStringLiteral("settings-joiner"), QStringLiteral("Joiner"));
            const QString own = fx->appInventory(QStringLiteral("Own"));
            // Creating "Own" also selected it. It is deselected here so that the first invite
            // meets an empty selection and the second one a filled one.
            test::wait(c().notifier(selectedOrgIdProvider).select(std::nullopt));
            // The inviter's client issues the invite, addressed to the app user's own e-mail; an
            // invite for another address is refused, as acceptInviteRefusals() shows.
            auto token = [&](const QString& org) {
                return test::wait(MembersRepository(admin.client.get()).createInvite(self, org, QStringLiteral("staff")))
                    .value("token")
                    .toString();
            };
            SettingsScreenState screen(&c(), nullptr);
            const QString t1 = token(first);
            // A token pasted with line breaks and spaces around it must still be accepted.
            screen.setInviteToken(QStringLiteral("\n  ") + t1 + QStringLiteral("  \n"));
            test::wait(screen.acceptInviteFlow());
            QCOMPARE(screen.errorText(), QString());
            QCOMPARE(screen.infoText(), QStringLiteral("Invite accepted. Open home to use the inventory."));
            // Success empties the field, whereas the refused token further down stays in it, so
            // the user can see and correct what was entered.
            QCOMPARE(screen.inviteToken(), QString());
            QCOMPARE(c().read(selectedOrgIdProvider), std::optional<QString>(first));

            screen.setInviteToken(token(second));
            test::wait(screen.acceptInviteFlow());
            QCOMPARE(screen.errorText(), QString());
            QCOMPARE(c().read(selectedOrgIdProvider), std::optional<QString>(first));
            QVERIFY(inventoryIds().contains(second));
            QVERIFY(inventoryIds().contains(own));

            // A used token: the backend's text, nothing else changes.
            screen.setInviteToken(t1);
            test::wait(screen.acceptInviteFlow());
            QVERIFY(!screen.errorText().isEmpty());
            QCOMPARE(screen.infoText(), QString());
            QCOMPARE(screen.inviteToken(), t1);
            QCOMPARE(c().read(selectedOrgIdProvider), std::optional<QString>(first));
        });
    }

    // None of these may join anything, so the rows carry no expected outcome. The last row holds a
    // marker, because a real invite needs the fixture and Qt Test calls this function before
    // init().
    void acceptInviteRefusals_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("empty") << QString();
        QTest::newRow("white space") << QStringLiteral(" \n\t ");
        QTest::newRow("unknown") << QStringLiteral("not-a-token");
        QTest::newRow("100 KB") << QString(100 * 1024, QLatin1Char('x'));
        QTest::newRow("another address") << QStringLiteral("<OTHER>");
    }
    void acceptInviteRefusals() {
        QFETCH(QString, token);
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("settings-refused"), QStringLiteral("Refused"));
            if (token == QLatin1String("<OTHER>")) {
                test::OtherUser admin = fx->other(QStringLiteral("settings-other"), QStringLiteral("Other"));
                const QString org =
                    test::wait(OrgRepository(admin.client.get()).createOrganization(QStringLiteral("Theirs"))).value("id").toString();
                // A valid, unused token, but issued to a different address: being in possession of
                // it is not enough to join.
                token = test::wait(MembersRepository(admin.client.get())
                                       .createInvite(test::uniqueEmail(QStringLiteral("someone")), org, QStringLiteral("staff")))
                            .value("token")
                            .toString();
            }
            SettingsScreenState screen(&c(), nullptr);
            screen.setInviteToken(token);
            test::wait(screen.acceptInviteFlow());
            QVERIFY(!screen.errorText().isEmpty());
            QVERIFY(!screen.busy());
            QCOMPARE(screen.infoText(), QString());
            QCOMPARE(c().read(selectedOrgIdProvider), std::nullopt);
            // The user never created an inventory, so an empty list proves that nothing was
            // joined.
            QVERIFY(inventoryIds().isEmpty());
        });
    }

    void preferencesSaveAtOnce() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("settings-prefs"), QStringLiteral("Prefs"));
            auto card = openCard();
            QVERIFY(card->hasData());
            // A new user starts with all three e-mails off; the checks below rely on that.
            QVERIFY(!card->lowStockEnabled() && !card->jobClosedEnabled() && !card->transferReceiptEnabled());
            card->setLowStockEnabled(true);
            QVERIFY(card->lowStockEnabled());
            // Checked without waiting: busy() must already be up when the setter returns, because
            // it is what makes the card drop the next change.
            QVERIFY(card->busy());
            // Controls wait while saving: a second change is not sent.
            card->setJobClosedEnabled(true);
            QVERIFY(saved(*card));
            // Switching the alert on without choosing a frequency settles on weekly.
            QCOMPARE(card->lowStockFrequency(), QStringLiteral("weekly"));
            QVERIFY(!card->jobClosedEnabled());
            // Read through the repository, so the check covers what was stored and not just what
            // the card displays.
            NotificationPreferences stored = test::wait(NotificationPreferencesRepository().load());
            QVERIFY(stored.lowStockEnabled);
            QCOMPARE(stored.lowStockFrequency, QStringLiteral("weekly"));
            QVERIFY(!stored.jobClosedEnabled);

            card->setLowStockFrequency(QStringLiteral("daily"));
            // Each save is awaited before the next change, since a change made while the card is
            // busy is dropped.
            QVERIFY(saved(*card));
            card->setTransferReceiptEnabled(true);
            QVERIFY(saved(*card));
            card.reset();
            auto again = openCard();
            // Polled, because openCard() returns as soon as the card has some data, which need not
            // include the latest save yet.
            QTRY_VERIFY_WITH_TIMEOUT(again->transferReceiptEnabled(), 10000);
            QCOMPARE(again->lowStockFrequency(), QStringLiteral("daily"));

            // Offline: the switch keeps its new place beside the error; a reopened card shows
            // what is stored.
            fx->recorder->enqueueNetworkError(QStringLiteral("Network is unreachable"));
            again->setTransferReceiptEnabled(false);
            QTRY_VERIFY_WITH_TIMEOUT(!again->busy(), 10000);
            QVERIFY(!again->errorText().isEmpty());
            QCOMPARE(again->infoText(), QString());
            QVERIFY(!again->transferReceiptEnabled());
            again.reset();
            auto reopened = openCard();
            QVERIFY(reopened->transferReceiptEnabled());
        });
    }

    // "never" is stored while the alert is off. Switching the alert on must replace it, in the
    // card and in storage, since an enabled alert that is never sent would contradict itself.
    void storedNeverShowsWeekly() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("settings-never"), QStringLiteral("Never"));
            NotificationPreferences never;
            never.lowStockFrequency = QStringLiteral("never");
            test::wait(NotificationPreferencesRepository().save(never));
            auto card = openCard();
            card->setLowStockEnabled(true);
            QVERIFY(saved(*card));
            QCOMPARE(card->lowStockFrequency(), QStringLiteral("weekly"));
            QCOMPARE(test::wait(NotificationPreferencesRepository().load()).lowStockFrequency, QStringLiteral("weekly"));
        });
    }

    // The table missing: the hint on load and on save.
    void missingTableHint() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("settings-notable"), QStringLiteral("No Table"));
            test::wait(reloadMemberships(c()));  // nothing else on its way: the next request is ours
            const QByteArray missing =
                R"({"code":"PGRST205","details":null,"hint":null,"message":"Could not find the table 'public.notification_preferences' in the schema cache"})";
            const supa::HeaderList json{{"Content-Type", "application/json"}};
            // A single prepared answer, used up by the load of the card opened next.
            fx->recorder->enqueue(404, missing, json);
            auto failed = openCard();
            QVERIFY2(failed->loadError().startsWith(
                QStringLiteral("Could not load preferences. If the table is missing, run migration "
                               "20260737000023_notification_preferences.sql.\n\n")),
                     qPrintable(failed->loadError()));
            // After the hint and a blank line comes the server's own message, so the cause stays
            // visible.
            QVERIFY(failed->loadError().contains(QStringLiteral("notification_preferences' in the schema cache")));
            QVERIFY(!failed->hasData());
            failed.reset();

            // Drops the failed result; the next card then loads again, this time from the real
            // server.
            c().invalidate(notificationPreferencesProvider);
            auto card = openCard();
            QVERIFY(card->hasData());
            // Queued after the card has loaded, so that the save receives it and not the load.
            fx->recorder->enqueue(404, missing, json);
            card->setJobClosedEnabled(true);
            QTRY_VERIFY_WITH_TIMEOUT(!card->busy(), 10000);
            // Unlike on load, the save shows the bare hint without the server's message. The
            // switch keeps its new place, as after any failed save.
            QCOMPARE(card->errorText(), QStringLiteral("Run migration 20260737000023_notification_preferences.sql in Supabase."));
            QVERIFY(card->jobClosedEnabled());
        });
    }

    void displayName() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("settings-name"), QStringLiteral("Ada Admin"));
            AccountSettingsCardState card(&c(), nullptr);
            QCOMPARE(card.nameLine(), QStringLiteral("Ada Admin"));

            test::wait(card.editDisplayNameFlow());  // dismissed
            QCOMPARE(ui().dialogs.requests.last().kind, kNameDialog);
            QCOMPARE(ui().dialogs.requests.last().args.value("text").toString(), QStringLiteral("Ada Admin"));
            QVERIFY(ui().notices.shown.isEmpty());

            // Outer spaces go, the inner line break stays in the stored name, and nameLine() shows
            // it as a space: "Grace\nHopper" is displayed as "Grace Hopper".
            ui().dialogs.answers.enqueue(QStringLiteral("  Grace\nHopper  "));
            test::wait(card.editDisplayNameFlow());
            QCOMPARE(ui().notices.texts(), QStringList{"Display name updated"});
            QTRY_COMPARE_WITH_TIMEOUT(card.displayName(), QStringLiteral("Grace\nHopper"), 10000);
            QCOMPARE(card.nameLine(), QStringLiteral("Grace Hopper"));
            QVERIFY(!card.busy());

            // A blank answer is not a dismissal: it clears the name, and the line falls back to
            // its placeholder.
            ui().dialogs.answers.enqueue(QStringLiteral("    "));
            test::wait(card.editDisplayNameFlow());
            QTRY_COMPARE_WITH_TIMEOUT(card.nameLine(), QStringLiteral("No display name"), 10000);
            QCOMPARE(card.displayName(), QString());
        });
    }

    void resetLinkReachesTheOutbox() {
        test::guarded([&] {
            const QString email = fx->signUpApp(QStringLiteral("settings-reset"), QStringLiteral("Reset"));
            AccountSettingsCardState card(&c(), nullptr);
            QCOMPARE(card.emailLine(), email);
            test::wait(card.emailResetLinkFlow());  // not confirmed
            QCOMPARE(ui().dialogs.requests.last().args.value("title").toString(), QStringLiteral("Email password reset?"));
            QCOMPARE(ui().dialogs.requests.last().args.value("confirmLabel").toString(), QStringLiteral("Send link"));
            QCOMPARE(fx->sent("/recover"), 0);

            // Counted beforehand and compared as a difference, so mails the address already had do
            // not matter.
            const int before = fx->mailsTo(email);
            QTest::qWait(2100);  // the stack's interval between two mails to one address
            ui().dialogs.answers.enqueue(true);
            test::wait(card.emailResetLinkFlow());
            QCOMPARE(ui().notices.texts(), QStringList{"Reset link sent to " + email + " (check spam too)."});
            QCOMPARE(ui().notices.shown.last().durationMs, 6000);
            // The notice appears once the request is answered; the mail may reach the outbox a
            // little later.
            QTRY_VERIFY_WITH_TIMEOUT(fx->mailsTo(email) > before, 10000);
        });
    }

    void signOutClearsRecoveryFirst() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("settings-out"), QStringLiteral("Out"));
            c().notifier(passwordRecoveryModeProvider).set(true);
            AccountSettingsCardState card(&c(), nullptr);
            test::wait(card.signOutFlow());  // not confirmed
            QVERIFY(c().read(isSignedInProvider));
            QVERIFY(c().read(passwordRecoveryModeProvider));
            QCOMPARE(ui().dialogs.requests.last().args.value("title").toString(), QStringLiteral("Sign out?"));

            ui().dialogs.answers.enqueue(true);
            test::wait(card.signOutFlow());
            // Read without a retry, unlike the sign-in state below: recovery mode must be off by
            // the time the flow returns.
            QVERIFY(!c().read(passwordRecoveryModeProvider));
            QTRY_VERIFY_WITH_TIMEOUT(!c().read(isSignedInProvider), 10000);
            QCOMPARE(router().location(), QStringLiteral("/signin"));
        });
    }

    // "send-alert" mails only the users who opted in to that kind of alert.
    void alertsReachTheOutboxOnlyWhenOptedIn() {
        test::guarded([&] {
            const QString email = fx->signUpApp(QStringLiteral("settings-alert"), QStringLiteral("Alert"));
            const QString org = fx->appInventory(QStringLiteral("Main Workshop"));
            const int before = fx->mailsTo(email);
            const QString subject = QStringLiteral("Transfer receipt");
            test::wait(sendOptionalAlertEmail(QStringLiteral("transfer_receipt"), QStringLiteral("<p>One</p>"), org, subject));
            // The request goes out although the user has not opted in, and still no mail arrives:
            // the choice is applied behind the request, not in the app.
            QCOMPARE(fx->sent("send-alert"), 1);
            // The absence of a mail cannot be polled for, so a late one gets a short time to show
            // up before the count is compared.
            QTest::qWait(300);
            QCOMPARE(fx->mailsTo(email), before);

            NotificationPreferences on;
            on.transferReceiptEnabled = true;
            test::wait(NotificationPreferencesRepository().save(on));
            // Opted in to transfer receipts alone, so an alert of another kind must still send
            // nothing.
            test::wait(sendOptionalAlertEmail(QStringLiteral("job_closed"), QStringLiteral("<p>Two</p>"), org, subject));
            QTest::qWait(300);
            QCOMPARE(fx->mailsTo(email), before);
            test::wait(sendOptionalAlertEmail(QStringLiteral("transfer_receipt"), QStringLiteral("<p>Three</p>"), org, subject));
            // Exactly one more than at the start, which also rules out a late mail from the two
            // alerts before.
            QTRY_COMPARE_WITH_TIMEOUT(fx->mailsTo(email), before + 1, 10000);

            // Never fails, whatever the answer.
            fx->recorder->enqueueNetworkError(QStringLiteral("Network is unreachable"));
            // This call takes the queued network error, the next one reaches the server with a
            // kind it does not know. Neither may fail its caller, for whom the e-mail is optional.
            test::wait(sendOptionalAlertEmail(QStringLiteral("transfer_receipt"), QStringLiteral("<p>x</p>"), org, subject));
            test::wait(sendOptionalAlertEmail(QStringLiteral("unknown"), QStringLiteral("<p>x</p>"), org, subject));
        });
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included at the
// end, under the name of the source file.
QTEST_MAIN(TstSettingsLive)
#include "tst_settings_live.moc"
