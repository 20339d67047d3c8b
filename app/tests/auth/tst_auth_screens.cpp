// The sign-in, sign-up, forgot-password and reset-password screen states against the real
// server, with fake UI services and the real router.

#include "app.h"
#include "core/router/router.h"
#include "data/auth/auth_provider.h"
#include "core/spawn.h"
#include "features/auth/auth_screens.h"
#include "fake_services.h"
#include "live_env.h"
#include "screen_fixture.h"
#include "wait.h"

#include <QPointer>
#include <QTest>

using namespace corvane;

namespace {
// Long enough for the eight-character minimum, so a test using it fails for another reason than
// length.
const QString kPassword = QStringLiteral("Corvane-Test1!");
// Shown when the service refuses a sign-in. signInChecksBeforeSending also uses it to recognise
// the row that was really sent.
const QString kWrong = QStringLiteral("Wrong email or password. Try again, or use Forgot password.");
}  // namespace

// Runs screen states without their QML pages: a test sets the fields, waits for the action and
// then reads the texts, the session and the router's location. The environment is read once, while
// the fixture with its container is new for each test.
class TstAuthScreens : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::ScreenFixture> f;

    // These helpers look through the current fixture, so they work only between init and cleanup,
    // and a reference taken from them must not be kept past the test.
    Router& router() { return f->container().notifier(routerProvider); }
    bool signedIn() { return f->container().read(isSignedInProvider); }
    bool recovery() { return f->container().read(passwordRecoveryModeProvider); }
    AuthRepository& repo() { return *f->container().read(authRepositoryProvider); }

    // A user that exists and is signed out.
    QString existingUser(const QString& tag) {
        // A fresh address per call keeps repeated runs against the same server apart: the tag
        // "dup" gives "dup-", twelve hex digits and "@example.com".
        const QString email = test::uniqueEmail(tag);
        const auto r = test::wait(repo().signUp(QStringLiteral("Test %1").arg(tag), email, kPassword));
        Q_UNUSED(r);
        // Sign-up leaves a session behind; without this the guard would hold the caller on the
        // home page instead of sign-in.
        test::wait(repo().signOut());
        return email;
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
    }
    void init() {
        // Built anew so that no session, recovery flag or recorded notice carries over from the
        // test before.
        f = std::make_unique<test::ScreenFixture>(env);
    }
    void cleanup() {
        f.reset();
    }

    // Walks one account through sign-up, sign-out, a refused sign-in and a good one. The location
    // is compared after each step because no test code navigates: the moves come from the session
    // changing.
    void signUpSignOutSignIn() {
        QCOMPARE(router().location(), QStringLiteral("/signin"));
        const QString email = test::uniqueEmail(QStringLiteral("flow"));

        SignUpScreenState up;
        // The surrounding spaces must be trimmed before sending: the metadata read below holds
        // "Flow Tester".
        up.setDisplayName(QStringLiteral("  Flow Tester "));
        up.setEmail(QStringLiteral("  ") + email + QStringLiteral(" "));
        up.setPassword(kPassword);
        test::wait(up.signUp());
        QCOMPARE(up.errorText(), QString());
        QVERIFY(!up.busy());
        QVERIFY(signedIn());
        QCOMPARE(router().location(), QStringLiteral("/home"));
        const auto user = f->container().read(currentUserProvider);
        QVERIFY(user);
        QCOMPARE(user->userMetadata.value(QStringLiteral("display_name")).toString(), QStringLiteral("Flow Tester"));

        // Sign-out: the guard takes the user to the sign-in page.
        test::wait(repo().signOut());
        QVERIFY(!signedIn());
        QCOMPARE(router().location(), QStringLiteral("/signin"));

        SignInScreenState in;
        in.setEmail(email);
        // Not empty, so it passes the local check and the refusal comes from the service.
        in.setPassword(QStringLiteral("Wrong-Pass1!"));
        test::wait(in.signIn());
        QCOMPARE(in.errorText(), kWrong);
        QVERIFY(!in.busy());
        QVERIFY(!signedIn());
        QCOMPARE(router().location(), QStringLiteral("/signin"));

        // Upper case and outer spaces must still reach the same account, which was created with
        // the lower-case address.
        in.setEmail(QStringLiteral(" ") + email.toUpper() + QStringLiteral(" "));
        in.setPassword(kPassword);
        test::wait(in.signIn());
        QCOMPARE(in.errorText(), QString());
        QVERIFY(signedIn());
        QCOMPARE(router().location(), QStringLiteral("/home"));

        // Signed in, the sign-in pages lead home.
        router().go(QStringLiteral("/signup?invite=1"));
        QCOMPARE(router().location(), QStringLiteral("/home"));
    }

    void signInChecksBeforeSending_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // The first three rows are refused locally. "   " is blank as an e-mail but counts as a
        // password in the last row.
        QTest::newRow("no @") << "user.example.com" << kPassword << "Enter the email you use for this account.";
        QTest::newRow("blank") << "   " << kPassword << "Enter the email you use for this account.";
        QTest::newRow("empty password") << "a@b.c" << "" << "Enter your password.";
        // Spaces are a password: it is sent, and the service refuses it.
        QTest::newRow("spaces are sent") << "nobody-here@example.com" << "   " << kWrong;
    }
    void signInChecksBeforeSending() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, error);
        // Set beforehand so the final check can see whether it was cleared: the three local
        // refusals leave it true, while the row that is sent clears it even though the service
        // refuses the sign-in.
        f->container().notifier(passwordRecoveryModeProvider).set(true);
        SignInScreenState in;
        in.setEmail(email);
        in.setPassword(password);
        test::wait(in.signIn());
        QCOMPARE(in.errorText(), error);
        // Only a sign-in that is sent clears the recovery flag.
        QCOMPARE(recovery(), error == kWrong ? false : true);
    }

    // One state object is reused throughout, so each step also shows that an earlier error does
    // not stick.
    void signUpChecksAndFailures() {
        SignUpScreenState up;
        up.setEmail(QStringLiteral("no-at-sign"));
        up.setPassword(kPassword);
        test::wait(up.signUp());
        QCOMPARE(up.errorText(), QStringLiteral("Enter a valid email address."));
        // Typing in the password field clears the error.
        up.setPassword(QStringLiteral("short"));
        QCOMPARE(up.errorText(), QString());
        // The address is valid now, so the check moves on to "short", which has five of the eight
        // characters needed.
        up.setEmail(test::uniqueEmail(QStringLiteral("weak")));
        test::wait(up.signUp());
        QCOMPARE(up.errorText(), QStringLiteral("Password must be at least 8 characters."));
        QVERIFY(!signedIn());

        // Taken through the repository, not through this screen, so the screen's own sign-up is
        // the second one for the address.
        const QString email = existingUser(QStringLiteral("dup"));
        up.setEmail(email);
        up.setPassword(kPassword);
        test::wait(up.signUp());
        QCOMPARE(up.errorText(), QStringLiteral("An account with this email already exists. Sign in instead."));
        QVERIFY(!up.busy());
        QCOMPARE(router().location(), QStringLiteral("/signin"));
    }

    // A failed invite after a sign-up with a session: the account stays, the user lands on
    // "/home" and is told there, by a notice that outlives the sign-up page, also when the
    // guard replaces the page as soon as the session arrives (as the window does).
    void signUpWithInviteTokenStillLandsHome_data() {
        QTest::addColumn<bool>("pageReplaced");
        QTest::newRow("the page stays until the flow goes home") << false;
        QTest::newRow("the guard replaces the page at the session") << true;
    }
    void signUpWithInviteTokenStillLandsHome() {
        QFETCH(bool, pageReplaced);
        // The page may be deleted while the test still holds it. QPointer turns null then, which
        // the end of the replaced case waits for.
        QPointer<SignUpScreenState> up = new SignUpScreenState;
        up->setInviteShown(true);
        up->setInviteToken(QStringLiteral("  some-token \n"));
        up->setEmail(test::uniqueEmail(QStringLiteral("invite")));
        up->setPassword(kPassword);
        QStringList infos;
        // Records each info text as it changes, so the test can later tell that it was set exactly
        // once.
        connect(up.data(), &ScreenState::infoTextChanged, this, [&] { infos << up->infoText(); });
        if (pageReplaced) {
            // The page is the connection's context, so the connection ends with it. deleteLater
            // puts the deletion off until control is back in the event loop, since this signal may
            // arrive while the page's own sign-up is running.
            connect(&router(), &Router::stateChanged, up.data(), [&] {
                if (router().location() == QLatin1String("/home"))
                    up->deleteLater();
            });
        }
        // Started without waiting, because in the second row the page disappears while the flow is
        // under way; the checks below poll for the outcome instead.
        spawn(up->signUp());
        const auto& notices = f->ui().notices.shown;
        // The notice is the sign that the flow has got past both the sign-up and the failed
        // invite, so the session and the location are checked only after it.
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 15000);
        const QString text = notices.first().text;
        QVERIFY2(text.startsWith(QStringLiteral("Account created, but invite failed: ")), qPrintable(text));
        QVERIFY(text.endsWith(QStringLiteral("\nYou can paste the token again under Settings.")));
        QVERIFY(notices.first().durationMs >= 4000);
        QVERIFY(signedIn());
        QTRY_COMPARE(router().location(), QStringLiteral("/home"));
        if (pageReplaced) {
            // Polling runs the event loop, which carries out the pending deletion.
            QTRY_VERIFY(!up);
            return;
        }
        // A page still shown says it too until it goes.
        QTRY_VERIFY(!up->busy());
        QCOMPARE(infos, QStringList{text});
        // Hiding the invite field also drops the typed token, so it cannot be sent by a later
        // sign-up.
        up->hideInvite();
        QVERIFY(!up->inviteShown());
        QCOMPARE(up->inviteToken(), QString());
        delete up;
    }

    // Follows a reset from request to new password: the mail is read from the stack's outbox
    // folder, its link opened in the application, the password changed, and the new one used to
    // sign in.
    void forgotPasswordThenRecoveryLink() {
        const QString outbox = env.value(QStringLiteral("OUTBOX_DIR"));
        if (outbox.isEmpty())
            QSKIP("the stack gives no outbox folder");
        const QString email = existingUser(QStringLiteral("recover"));
        InventoryAppState appRoot;

        ForgotPasswordScreenState forgot;
        forgot.setEmail(QStringLiteral("no-at"));
        test::wait(forgot.sendResetLink());
        QCOMPARE(forgot.errorText(), QStringLiteral("Enter your account email."));
        // The spaces are trimmed: the info text compared below contains the bare address.
        forgot.setEmail(QStringLiteral(" ") + email + QStringLiteral("  "));
        test::wait(forgot.sendResetLink());
        QCOMPARE(forgot.errorText(), QString());
        QCOMPARE(forgot.infoText(),
                 QStringLiteral("If an account exists for ") + email
                     + QStringLiteral(", a reset link was sent. Open it on this device (or any browser) to choose a new "
                                      "password.\n\nCheck spam if you do not see it within a few minutes."));
        QVERIFY(!forgot.busy());

        QString link;
        // The assignment sits inside the polled condition, so the outbox is searched again on each
        // try until the mail has arrived or 15 seconds are over.
        QTRY_VERIFY_WITH_TIMEOUT(!(link = test::mailedLink(outbox, email, QStringLiteral("recovery"))).isEmpty(), 15000);
        QVERIFY(isAuthLink(link));
        const QUrl url(link);
        test::wait(openAuthLink(url));
        QVERIFY(recovery());
        QVERIFY(signedIn());
        // Recovery holds every address on the new-password page.
        QCOMPARE(router().location(), QStringLiteral("/reset-password"));
        // An explicit move to the home page is turned back as long as the recovery flag is set.
        router().go(QStringLiteral("/home"));
        QCOMPARE(router().location(), QStringLiteral("/reset-password"));

        ResetPasswordScreenState reset;
        QVERIFY(reset.showForm());
        const QString next = QStringLiteral("Recovered-Pass3#");
        // Four characters, so the length check answers before the missing confirmation is looked
        // at.
        reset.setNewPassword(QStringLiteral("weak"));
        test::wait(reset.save());
        QCOMPARE(reset.errorText(), QStringLiteral("Password must be at least 8 characters."));
        reset.setNewPassword(next);
        QCOMPARE(reset.errorText(), QString());
        // The trailing space must count as a difference; trimming it would accept a password the
        // user did not type twice.
        reset.setConfirmation(next + QStringLiteral(" "));
        test::wait(reset.save());
        QCOMPARE(reset.errorText(), QStringLiteral("Passwords do not match."));
        // Only the confirmation is corrected: the new password entered above survives a failed
        // save.
        reset.setConfirmation(next);
        test::wait(reset.save());
        QCOMPARE(reset.errorText(), QString());
        QCOMPARE(reset.infoText(), QStringLiteral("Password updated. You are signed in."));
        QVERIFY(!recovery());
        QCOMPARE(router().location(), QStringLiteral("/home"));

        // Saving leaves the user signed in, so the session is ended first; only a new sign-in
        // proves that the service took the password.
        test::wait(repo().signOut());
        test::wait(repo().signIn(email, next));
        QVERIFY(signedIn());
    }

    void cancelRecoverySignsOut() {
        const QString email = test::uniqueEmail(QStringLiteral("cancel2"));
        test::wait(repo().signUp(std::nullopt, email, kPassword));
        // Set by hand on an ordinary session instead of through a mailed link: the guard goes by
        // the flag alone.
        f->container().notifier(passwordRecoveryModeProvider).set(true);
        QCOMPARE(router().location(), QStringLiteral("/reset-password"));
        ResetPasswordScreenState reset;
        // Cancelling has to end the session as well as the flag; with the session kept, the guard
        // would lead to the home page.
        test::wait(reset.cancelRecovery());
        QVERIFY(!recovery());
        QVERIFY(!signedIn());
        QCOMPARE(router().location(), QStringLiteral("/signin"));
        // Signed out and not recovering: only the explanation shows.
        QVERIFY(!reset.showForm());
    }

    void changePasswordForm() {
        const QString email = test::uniqueEmail(QStringLiteral("change"));
        test::wait(repo().signUp(std::nullopt, email, kPassword));
        QCOMPARE(router().location(), QStringLiteral("/home"));
        // Pushed, not replaced, so home stays beneath and the depth is 2. A successful save must
        // go back to it, which the depth of 1 at the end shows.
        router().push(QStringLiteral("/settings/password"));
        QCOMPARE(router().depth(), 2);

        ResetPasswordScreenState change;
        // Selects the signed-in variant of the same state, which reports success by a notice where
        // the recovery form sets its info text.
        change.setChangeForm(true);
        const QString next = QStringLiteral("Changed-Pass4$");
        change.setNewPassword(next);
        change.setConfirmation(next);
        test::wait(change.save());
        QCOMPARE(change.errorText(), QString());
        QCOMPARE(f->ui().notices.texts(), QStringList{QStringLiteral("Password updated")});
        QCOMPARE(f->ui().notices.shown.last().durationMs, 4000);
        QCOMPARE(router().location(), QStringLiteral("/home"));
        QCOMPARE(router().depth(), 1);

        test::wait(repo().signOut());
        // The old password must now fail with an AuthError; the sign-in after it shows that the
        // service is answering and that only the password was wrong.
        QVERIFY_THROWS_EXCEPTION(supa::AuthError, test::wait(repo().signIn(email, kPassword)));
        test::wait(repo().signIn(email, next));
        QVERIFY(signedIn());
    }

    void emailHelpOpensTheDialog() {
        SignInScreenState in;
        test::wait(in.emailHelp());
        // The fake dialog service records requests without opening a window; a request is
        // identified by the path of its QML file.
        QCOMPARE(f->ui().dialogs.requests.size(), 1);
        QCOMPARE(f->ui().dialogs.requests.first().kind, QStringLiteral("features/auth/EmailHelpDialog.qml"));
    }

    void updateDisplayNameClearsWithSpaces() {
        test::wait(repo().signUp(QStringLiteral("Named"), test::uniqueEmail(QStringLiteral("name")), kPassword));
        // Three spaces trim to nothing, which removes the name instead of storing blanks.
        const supa::User u = test::wait(repo().updateDisplayName(QStringLiteral("   ")));
        // Sent as null, which the service stores by dropping the key.
        const QJsonValue cleared = u.userMetadata.value(QStringLiteral("display_name"));
        // Null and a missing key both count as cleared, so the test does not depend on how the
        // service represents it.
        QVERIFY(cleared.isNull() || cleared.isUndefined());
        const supa::User v = test::wait(repo().updateDisplayName(QStringLiteral("  New Name ")));
        QCOMPARE(v.userMetadata.value(QStringLiteral("display_name")).toString(), QStringLiteral("New Name"));
    }
};

QTEST_MAIN(TstAuthScreens)
#include "tst_auth_screens.moc"
