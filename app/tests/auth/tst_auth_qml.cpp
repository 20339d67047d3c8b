// The four sign-in pages load offscreen without a QML warning, and their controls reach
// their screen states.

#include "core/state/container.h"
#include "data/auth/auth_provider.h"
#include "features/auth/auth_screens.h"
#include "fake_services.h"
#include "qml_fixture.h"
#include "window_helpers.h"

#include <QQuickItem>
#include <QTest>

using namespace corvane;
using test::type;

// Drives the pages through their object names, so renaming an item in QML breaks these tests. Each
// test loads its page in a local fixture, which is gone again before cleanup runs.
class TstAuthQml : public QObject {
    Q_OBJECT
    std::unique_ptr<state::Container> container;

private slots:
    void init() {
        // Comes first so that a warning during the setup below fails the test too.
        test::failOnAnyWarning();
        container = std::make_unique<state::Container>();
        // The container must be global before a page loads, as the page's state is created by QML
        // and is not handed one.
        state::Container::setGlobal(container.get());
    }
    void cleanup() {
        // The global pointer is cleared before the container dies, so it never points at a
        // destroyed object.
        state::Container::setGlobal(nullptr);
        container.reset();
    }

    void signInScreen() {
        test::QmlFixture f;
        QVERIFY(f.load(QStringLiteral("features/auth/SignInScreen.qml")));
        auto* state = f.find<SignInScreenState>(QStringLiteral("signInState"));
        QVERIFY(state);
        // The name is also the failure message, which tells which control is missing.
        for (const char* name : {"signInEmail", "signInPasswordInput", "signInPasswordToggle", "signInForgotPassword",
                                 "signInSubmit", "signInCreateAccount", "signInInviteCode", "signInEmailHelp"})
            QVERIFY2(f.find<QQuickItem>(QString::fromLatin1(name)), name);

        auto* password = f.find<QQuickItem>(QStringLiteral("signInPasswordInput"));
        // Text without "@" fails the local e-mail check, so this test needs no server.
        type(f.find<QQuickItem>(QStringLiteral("signInEmail")), QStringLiteral("no-at-sign"));
        type(password, QStringLiteral("secret"));
        QCOMPARE(state->property("password").toString(), QStringLiteral("secret"));
        // Enter in the password field submits: the e-mail is refused before anything is sent.
        QTest::keyClick(password->window(), Qt::Key_Return);
        // Compared right after the key press, without waiting: the refusal has to happen within
        // the key event itself.
        QCOMPARE(state->errorText(), QStringLiteral("Enter the email you use for this account."));
        auto* error = f.find<QQuickItem>(QStringLiteral("signInError"));
        QVERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), state->errorText());

        // The show/hide button flips the hidden state and the echo.
        QCOMPARE(password->property("echoMode").toInt(), 2);  // Password
        // One click takes the echo mode from 2 to 0 and clears passwordHidden, so the field and
        // the state are checked together.
        test::click(f.find<QQuickItem>(QStringLiteral("signInPasswordToggle")));
        QVERIFY(!state->passwordHidden());
        QCOMPARE(password->property("echoMode").toInt(), 0);  // Normal
    }

    void signUpScreenWithInvite() {
        test::QmlFixture f;
        // Loaded with invite set to true, the page starts with the token field open;
        // signUpScreenWithoutInvite covers the default.
        QVERIFY(f.load(QStringLiteral("features/auth/SignUpScreen.qml"), {{QStringLiteral("invite"), true}}));
        auto* state = f.find<SignUpScreenState>(QStringLiteral("signUpState"));
        QVERIFY(state->inviteShown());
        // The pointer is used again after the field is closed, so the page must hide the item and
        // not destroy it.
        auto* token = f.find<QQuickItem>(QStringLiteral("signUpInviteToken"));
        QVERIFY(token->isVisible());
        QVERIFY(!f.find<QQuickItem>(QStringLiteral("signUpShowInvite"))->isVisible());

        // Enter in the password field does not submit.
        auto* password = f.find<QQuickItem>(QStringLiteral("signUpPasswordInput"));
        type(password, QStringLiteral("short"));
        QTest::keyClick(password->window(), Qt::Key_Return);
        // The e-mail is still empty here, so a submit would have left an error; an empty error
        // text proves that none ran.
        QCOMPARE(state->errorText(), QString());

        test::click(f.find<QQuickItem>(QStringLiteral("signUpHideInvite")));
        QVERIFY(!state->inviteShown());
        QVERIFY(!token->isVisible());
        QVERIFY(f.find<QQuickItem>(QStringLiteral("signUpShowInvite"))->isVisible());

        // Both inputs are bad now, an empty e-mail and a five-character password. The e-mail
        // message shows that the address is checked first.
        test::click(f.find<QQuickItem>(QStringLiteral("signUpSubmit")));
        QCOMPARE(state->errorText(), QStringLiteral("Enter a valid email address."));
    }

    void signUpScreenWithoutInvite() {
        test::QmlFixture f;
        QVERIFY(f.load(QStringLiteral("features/auth/SignUpScreen.qml")));
        QVERIFY(!f.find<SignUpScreenState>(QStringLiteral("signUpState"))->inviteShown());
        // The item is found but not visible: without an invite it still exists in the page.
        QVERIFY(!f.find<QQuickItem>(QStringLiteral("signUpInviteToken"))->isVisible());
    }

    void forgotPasswordScreen() {
        test::QmlFixture f;
        QVERIFY(f.load(QStringLiteral("features/auth/ForgotPasswordScreen.qml")));
        auto* state = f.find<ForgotPasswordScreenState>(QStringLiteral("forgotPasswordState"));
        auto* email = f.find<QQuickItem>(QStringLiteral("forgotPasswordEmail"));
        type(email, QStringLiteral("nobody"));
        // Enter in the e-mail field submits on this page; "nobody" has no "@" and is refused at
        // once.
        QTest::keyClick(email->window(), Qt::Key_Return);
        QCOMPARE(state->errorText(), QStringLiteral("Enter your account email."));
        QVERIFY(f.find<QQuickItem>(QStringLiteral("forgotPasswordBack")));
    }

    void resetPasswordScreen() {
        // Signed out and not recovering: only the explanation.
        {
            // The inner block destroys this page before the recovery flag is set, so the second
            // load starts with the flag already on.
            test::QmlFixture f;
            QVERIFY(f.load(QStringLiteral("features/auth/ResetPasswordScreen.qml")));
            QVERIFY(f.find<QQuickItem>(QStringLiteral("resetPasswordExplanation"))->isVisible());
            QVERIFY(!f.find<QQuickItem>(QStringLiteral("resetNewPasswordInput"))->isVisible());
        }
        // Recovering: the form; Enter in the confirmation submits.
        container->notifier(passwordRecoveryModeProvider).set(true);
        test::QmlFixture f;
        QVERIFY(f.load(QStringLiteral("features/auth/ResetPasswordScreen.qml")));
        auto* state = f.find<ResetPasswordScreenState>(QStringLiteral("resetPasswordState"));
        QVERIFY(f.find<QQuickItem>(QStringLiteral("resetNewPasswordInput"))->isVisible());
        QVERIFY(!f.find<QQuickItem>(QStringLiteral("resetPasswordExplanation"))->isVisible());
        QVERIFY(f.find<QQuickItem>(QStringLiteral("resetPasswordCancel")));
        // Eight characters, just the minimum length, so that the mismatch below is the error
        // reported.
        type(f.find<QQuickItem>(QStringLiteral("resetNewPasswordInput")), QStringLiteral("Abcdef1!"));
        auto* confirm = f.find<QQuickItem>(QStringLiteral("resetConfirmationInput"));
        // The trailing space is the only difference: passwords are compared as typed, without
        // trimming.
        type(confirm, QStringLiteral("Abcdef1! "));
        QTest::keyClick(confirm->window(), Qt::Key_Return);
        QCOMPARE(state->errorText(), QStringLiteral("Passwords do not match."));
    }

    void emailHelpDialog() {
        test::QmlFixture f;
        QObject* dialog = f.load(QStringLiteral("features/auth/EmailHelpDialog.qml"));
        QVERIFY(dialog);
        // Only the start of the text is compared, so the rest of the help can be reworded freely.
        QVERIFY(f.find<QObject>(QStringLiteral("emailHelpText"))->property("text").toString().startsWith(
            QStringLiteral("You sign in with the email address on your account")));
    }
};

QTEST_MAIN(TstAuthQml)
#include "tst_auth_qml.moc"
