// A new user in the real window: create an account, land on the first-run home, sign out,
// back on sign-in.

#include "core/router/router.h"
#include "core/services/notices.h"
#include "data/auth/auth_provider.h"
#include "live_env.h"
#include "qml_fixture.h"
#include "wait.h"
#include "window_helpers.h"

#include <QQuickItem>
#include <QTest>

using namespace corvane;
using test::type;

class TstAuthE2e : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
    }

    // With a token that fails, the page the guard replaces cannot say so: the notice does,
    // on the home page.
    void signUpLandsHome_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("no invite") << QString();
        QTest::newRow("an invite that fails") << QStringLiteral("not-a-real-invite");
    }
    void signUpLandsHome() {
        QFETCH(QString, token);
        test::LiveApp live(env);
        test::QmlFixture f;
        QObject* root = f.load(QStringLiteral("InventoryApp.qml"));
        QVERIFY(root);
        auto* stack = root->findChild<QQuickItem*>(QStringLiteral("pageStack"));
        auto current = [&] {
            auto* item = stack->property("currentItem").value<QQuickItem*>();
            return item;
        };
        QTRY_COMPARE(current()->objectName(), QStringLiteral("signInScreen"));

        test::click(root->findChild<QQuickItem*>(QStringLiteral("signInCreateAccount")));
        QTRY_COMPARE(current()->objectName(), QStringLiteral("signUpScreen"));
        QQuickItem* page = current();
        type(page->findChild<QQuickItem*>(QStringLiteral("signUpDisplayName")), QStringLiteral("Window User"));
        type(page->findChild<QQuickItem*>(QStringLiteral("signUpEmail")), test::uniqueEmail(QStringLiteral("window")));
        type(page->findChild<QQuickItem*>(QStringLiteral("signUpPasswordInput")), QStringLiteral("Window-Pass1!"));
        if (!token.isEmpty()) {
            test::click(page->findChild<QQuickItem*>(QStringLiteral("signUpShowInvite")));
            QTRY_VERIFY(page->findChild<QQuickItem*>(QStringLiteral("signUpInviteToken")));
            type(page->findChild<QQuickItem*>(QStringLiteral("signUpInviteTokenInput")), token);
        }
        test::click(page->findChild<QQuickItem*>(QStringLiteral("signUpSubmit")));
        QTRY_COMPARE_WITH_TIMEOUT(current()->objectName(), QStringLiteral("homeGate"), 15000);
        QVERIFY(live.container().read(isSignedInProvider));
        if (!token.isEmpty()) {
            NoticeHost* notice = NoticeHost::instance();
            QTRY_VERIFY_WITH_TIMEOUT(notice->visible(), 10000);
            QVERIFY2(notice->text().startsWith(QStringLiteral("Account created, but invite failed: ")),
                     qPrintable(notice->text()));
            QVERIFY(notice->text().endsWith(QStringLiteral("\nYou can paste the token again under Settings.")));
            QCOMPARE(current()->objectName(), QStringLiteral("homeGate"));
        }
        // A new user has no inventory yet: home is the first-run page, whose way out is
        // settings; the sign-out itself is the repository's.
        QTRY_VERIFY(current()->findChild<QQuickItem*>(QStringLiteral("noInventoryHome")));
        test::wait(live.container().read(authRepositoryProvider)->signOut());
        QTRY_COMPARE_WITH_TIMEOUT(current()->objectName(), QStringLiteral("signInScreen"), 15000);
    }
};

QTEST_MAIN(TstAuthE2e)
#include "tst_auth_e2e.moc"
