// Transient notices: timing with and without an action, and the snack bar that draws them.

#include "core/services/notices.h"
#include "core/services/progress.h"
#include "core/theme/theme.h"
#include "qml_fixture.h"

#include <QQuickItem>
#include <QTest>

using namespace corvane;

// The timing tests each make a NoticeHost of their own, so no timer or notice carries over between
// them. The snack bar draws the shared instance instead, and that one is cleared before each test.
// The drawing tests load the real QML and find its parts by object name.
class TstNotices : public QObject {
    Q_OBJECT
private slots:
    void init() {
        test::failOnAnyWarning();
        // The shared host outlives a test, so a notice left by a failed one would still be showing
        // in the next.
        NoticeHost::instance()->dismiss();
    }

    void withoutActionDisappearsAfterItsDuration() {
        NoticeHost host(nullptr);
        host.show(QStringLiteral("Stock removed"), 100);
        QVERIFY(host.visible());
        QCOMPARE(host.text(), QStringLiteral("Stock removed"));
        // Polls until the notice goes; 2 seconds is only the upper bound, roomy enough for a slow
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(!host.visible(), 2000);
    }

    void withActionStaysUntilUsed() {
        NoticeHost host(nullptr);
        int pressed = 0;
        host.show(Notice{QStringLiteral("Added 2 × Bolt to transfer list"), QStringLiteral("Transfer"),
                         [&]() { ++pressed; }, 50});
        // Six times the 50 ms asked for, so a timer that was started after all would have fired by
        // now.
        QTest::qWait(300);
        QVERIFY(host.visible());  // well past its duration
        host.triggerAction();
        QCOMPARE(pressed, 1);
        QVERIFY(!host.visible());
        host.triggerAction();  // gone: nothing runs twice
        QCOMPARE(pressed, 1);
    }

    // An "Undo" is offered only for a while: after its duration it goes, unused.
    void anExpiringActionGoesAfterItsDuration() {
        NoticeHost host(nullptr);
        int pressed = 0;
        Notice notice{QStringLiteral("Stock removed"), QStringLiteral("Undo"), [&]() { ++pressed; }, 150};
        // Without this flag a notice with an action stays until used, whatever its duration. It is
        // set before show(), which starts the timing.
        notice.expires = true;
        host.show(notice);
        QCOMPARE(host.actionLabel(), QStringLiteral("Undo"));
        QTRY_VERIFY_WITH_TIMEOUT(!host.visible(), 2000);
        // The label and callback of a notice that has timed out must be dead too: a late press
        // does nothing.
        host.triggerAction();
        QCOMPARE(pressed, 0);
    }

    void dismissingDoesNotRunTheAction() {
        NoticeHost host(nullptr);
        int pressed = 0;
        host.show(Notice{QStringLiteral("x"), QStringLiteral("Undo"), [&]() { ++pressed; }, 4000});
        host.dismiss();
        QVERIFY(!host.visible());
        QCOMPARE(pressed, 0);
    }

    void newNoticeReplacesAndRestartsTimer() {
        NoticeHost host(nullptr);
        host.show(Notice{QStringLiteral("first"), QStringLiteral("Transfer"), {}, 4000});
        // The new notice must drop both the action and the 4000 ms of the first one. If either
        // were kept, it would not be gone within the 2 seconds allowed below.
        host.show(QStringLiteral("second"), 100);
        QCOMPARE(host.text(), QStringLiteral("second"));
        QCOMPARE(host.actionLabel(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!host.visible(), 2000);  // the plain notice times out
    }

    void snackBarDrawsNoticeAndRunsAction() {
        test::QmlFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("core/ui/SnackBarHost.qml")));
        auto* bar = fixture.find<QQuickItem>(QStringLiteral("snackBar"));
        QVERIFY(bar);
        QVERIFY(!bar->isVisible());
        // Between notices the bar holds nothing.
        QVERIFY(!fixture.find<QQuickItem>(QStringLiteral("snackBarText")));

        int pressed = 0;
        NoticeHost::instance()->show(Notice{QStringLiteral("Added “Bolt” to transfer list"),
                                            QStringLiteral("Transfer"), [&]() { ++pressed; }, 4000});
        // The QML reacts through bindings, so the test waits for the bar before it looks up the
        // parts inside.
        QTRY_VERIFY(bar->isVisible());
        auto* text = fixture.find<QQuickItem>(QStringLiteral("snackBarText"));
        auto* action = fixture.find<QQuickItem>(QStringLiteral("snackBarAction"));
        QVERIFY(text && action);
        QCOMPARE(text->property("text").toString(), QStringLiteral("Added “Bolt” to transfer list"));
        QVERIFY(action->isVisible());
        QCOMPARE(action->property("text").toString(), QStringLiteral("Transfer"));
        // Floating: inset 16 from the left and the bottom, at most 640 wide; themed.
        const QRectF drawn(bar->mapToScene(QPointF(0, 0)), bar->size());
        QCOMPARE(drawn.x(), 16.0);
        QCOMPARE(drawn.width(), 640.0);
        // The scene is 600 high, so the lower edge lies at 584; the bar spans 16 to 656 across.
        QCOMPARE(drawn.bottom(), 600.0 - 16);
        QCOMPARE(bar->property("radius").toInt(), 12);
        QCOMPARE(bar->property("color").value<QColor>(), Theme::instance()->surfaceContainerHighest());
        QCOMPARE(text->property("font").value<QFont>().pointSize(), 14);

        test::click(action);
        QCOMPARE(pressed, 1);
        QTRY_VERIFY(!bar->isVisible());

        NoticeHost::instance()->show(QStringLiteral("Token copied"), 4000);
        QTRY_VERIFY(bar->isVisible());
        // Looked up afresh after each notice: the bar holds nothing between notices, so the
        // pointer from the last one may refer to a deleted item.
        action = fixture.find<QQuickItem>(QStringLiteral("snackBarAction"));
        QVERIFY(action && !action->isVisible());

        // Under a running export nothing can be used, the bar's action neither.
        NoticeHost::instance()->show(Notice{QStringLiteral("Added “Bolt” to transfer list"),
                                            QStringLiteral("Transfer"), [&]() { ++pressed; }, 4000});
        action = fixture.find<QQuickItem>(QStringLiteral("snackBarAction"));
        QTRY_VERIFY(action && action->isVisible());
        {
            // The block sets how long the step runs: its end destroys the scope, and the action
            // has to become usable again.
            ProgressScope step(QStringLiteral("Exporting…"));
            QTRY_VERIFY(!action->isEnabled());
            test::click(action);
            // Still 1 from the first notice, so the click on the disabled action did not get
            // through.
            QCOMPARE(pressed, 1);
        }
        QTRY_VERIFY(action->isEnabled());
        // The notice in the shared host still holds a callback that refers to the local `pressed`,
        // so it is dropped before that variable goes.
        NoticeHost::instance()->dismiss();
    }

    // The modal progress: nothing drawn while idle; while a step runs, a card in the middle with
    // the step's latest text.
    void progressOverlayShowsTheRunningStep() {
        test::QmlFixture fixture;
        auto* overlay = qobject_cast<QQuickItem*>(fixture.load(QStringLiteral("core/ui/ProgressOverlay.qml")));
        QVERIFY(overlay);
        // Loaded on its own, the overlay gets its size from the test, and the expected centre of
        // (400, 300) follows from it.
        overlay->setSize(QSizeF(800, 600));
        QVERIFY(!overlay->isVisible());
        QVERIFY(!fixture.find<QQuickItem>(QStringLiteral("progressText")));
        {
            ProgressScope step(QStringLiteral("Exporting…"));
            QTRY_VERIFY(overlay->isVisible());
            auto* text = fixture.find<QQuickItem>(QStringLiteral("progressText"));
            QVERIFY(text && text->isVisible());
            QCOMPARE(text->property("text").toString(), QStringLiteral("Exporting…"));
            step.setText(QStringLiteral("Exporting… 3 000"));
            // Compared without waiting: a new text must reach the drawn item within the setText()
            // call.
            QCOMPARE(text->property("text").toString(), QStringLiteral("Exporting… 3 000"));
            // The card is two levels above the text, so a change to the nesting in the QML needs a
            // change here.
            QQuickItem* card = text->parentItem()->parentItem();
            QCOMPARE(card->mapToItem(overlay, QPointF(card->width() / 2, card->height() / 2)), QPointF(400, 300));
            QVERIFY(card->width() >= 240);
        }
        QTRY_VERIFY(!overlay->isVisible());
    }
};

QTEST_MAIN(TstNotices)
#include "tst_notices.moc"
