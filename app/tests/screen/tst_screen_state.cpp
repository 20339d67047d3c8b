// The screen-state base (the busy/error flow, watches that end with the screen) and spawn,
// which keeps a failure of an unawaited flow from vanishing or ending the process.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "core/state/providers.h"
#include "core/state/settled.h"
#include "screen_fixture.h"
#include "wait.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Holds a step at a point the test chooses: the step waits for the signal, and the test checks or
// deletes things before sending it.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Names attempt and watch again in a public section, so the tests can call them directly from
// outside the screen.
class Probe : public ScreenState {
    Q_OBJECT
public:
    using ScreenState::ScreenState;
    using ScreenState::attempt;
    using ScreenState::watch;
};

class Counter : public state::Notifier<int> {
    Q_OBJECT
public:
    Counter() : state::Notifier<int>(0) {}
    void increment() { setState(state() + 1); }
};

inline const state::NotifierProvider<Counter> counterProvider{
    QStringLiteral("tstScreenCounter"), [](state::Ref) { return std::make_unique<Counter>(); }};

// Numbers the loads of slowProvider across the whole process, so a test that relies on the numbers
// must set it back to 0 first.
int loads = 0;
inline const state::FutureProvider<int> slowProvider{QStringLiteral("tstScreenSlow"), [](state::Ref) -> QCoro::Task<int> {
    // The number is taken before the wait, so a load keeps its own even if another starts
    // meanwhile. Load 1 gives 10, load 2 throws, load 3 gives 30.
    const int n = ++loads;
    co_await QCoro::sleepFor(20ms);
    if (n == 2)
        throw std::runtime_error("second load failed");
    co_return n * 10;
}};

// The text is taken by value because the coroutine is suspended before using it, when the caller's
// argument may be gone.
QCoro::Task<> failLater(QString text) {
    co_await QCoro::sleepFor(10ms);
    throw std::runtime_error(text.toStdString());
}

QCoro::Task<> failAtOnce(QString text) {
    throw std::runtime_error(text.toStdString());
    // Never reached, but it makes the function a coroutine. Without it the exception would leave
    // the call itself instead of being stored in the task.
    co_return;
}

}  // namespace

class TstScreenState : public QObject {
    Q_OBJECT

private slots:
    void attemptOutcomes_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("destroyed");   // the screen goes while the step runs
        QTest::addColumn<bool>("prefixed");    // a format of the screen's own
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("succeeds") << false << false << false << true << "";
        QTest::newRow("fails: the failure's text") << true << false << false << false << "boom";
        QTest::newRow("fails: the screen's format") << true << false << true << false << "Could not save: boom";
        // Once the screen is gone the attempt reports false even though the step succeeded, so the
        // caller does not carry on as if it still had a screen.
        QTest::newRow("screen gone, step succeeded") << false << true << false << false << "";
        QTest::newRow("screen gone, step failed") << true << true << false << false << "";
    }
    void attemptOutcomes() {
        QFETCH(bool, fails);
        QFETCH(bool, destroyed);
        QFETCH(bool, prefixed);
        QFETCH(bool, result);
        QFETCH(QString, errorText);

        Gate gate;
        // On the heap, because some rows delete the probe while its step is still waiting; the
        // pointer then turns null by itself.
        QPointer<Probe> probe = new Probe(nullptr, nullptr);
        QSignalSpy busyChanges(probe.data(), &ScreenState::busyChanged);
        int secondSteps = 0;
        ScreenState::ErrorFormat format = nullptr;
        if (prefixed)
            format = [](std::exception_ptr e) { return QStringLiteral("Could not save: ") + corvane::errorText(e); };
        // The captures of a coroutine lambda live in the lambda object, not in the coroutine, so
        // step is a named local that stays alive until the run has ended.
        const auto step = [&gate, fails]() -> QCoro::Task<> {
            co_await qCoro(&gate, &Gate::opened);
            if (fails)
                throw std::runtime_error("boom");
        };
        // The task starts at once and runs up to the closed gate, so the screen is already busy
        // when the call returns.
        auto running = probe->attempt(step, format);
        QVERIFY(probe->busy());
        // A second press while the first runs sends nothing.
        const auto second = [&secondSteps]() -> QCoro::Task<> {
            ++secondSteps;
            co_return;
        };
        // The refused attempt finishes with false while the first is still held at the gate, and
        // its step is never entered.
        QCOMPARE(test::wait(probe->attempt(second)), false);
        QCOMPARE(secondSteps, 0);

        // The gate does not belong to the probe, so it still opens afterwards and the step resumes
        // with its screen already destroyed. The attempt must then finish without touching it.
        if (destroyed)
            delete probe.data();
        emit gate.opened();
        QCOMPARE(test::wait(std::move(running)), result);
        if (destroyed)
            return;
        QVERIFY(!probe->busy());
        // Busy went on once and off once; the refused second attempt added no change.
        QCOMPARE(busyChanges.count(), 2);
        QCOMPARE(probe->errorText(), errorText);
        delete probe.data();
    }

    void attemptClearsTheLastError() {
        Probe probe(nullptr, nullptr);
        // This step fails without ever suspending, so the error must be recorded on that path as
        // well.
        const auto failing = []() { return failAtOnce(QStringLiteral("first")); };
        const auto fine = []() -> QCoro::Task<> { co_return; };
        QVERIFY(!test::wait(probe.attempt(failing)));
        QCOMPARE(probe.errorText(), QStringLiteral("first"));
        QVERIFY(test::wait(probe.attempt(fine)));
        QCOMPARE(probe.errorText(), QString());
    }

    // A watch ends with its screen: a change afterwards must not reach the dead object.
    void watchesEndWithTheScreen() {
        state::Container c;
        int calls = 0;
        auto* probe = new Probe(&c, nullptr);
        // Watching does not call back with the current value: the count is 1 after the first
        // increment, not 2.
        probe->watch(counterProvider, [&calls](int) { ++calls; });
        // A second holder keeps the provider in use after the probe is deleted, so the last
        // increment still changes a live counter and the unchanged count is down to the ended
        // watch.
        auto held = state::keep(c, counterProvider);
        c.notifier(counterProvider).increment();
        QCOMPARE(calls, 1);
        delete probe;
        c.notifier(counterProvider).increment();
        QCOMPARE(calls, 1);
    }

    void settledWaitsForTheLoad() {
        state::Container c;
        loads = 0;
        // The exact values show which load answered: 10 is the first, the failure is the second,
        // and 30 is the third. An old value handed out after an invalidate would show up here.
        QCOMPARE(test::wait(state::settled(c, slowProvider)), 10);
        auto held = state::keep(c, slowProvider);
        c.invalidate(slowProvider);
        // A failed load also counts as settled, and its exception is rethrown to whoever awaits
        // it.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::wait(state::settled(c, slowProvider)));
        c.invalidate(slowProvider);
        QCOMPARE(test::wait(state::settled(c, slowProvider)), 30);
    }

    // The two rows differ in when spawn meets the failure: the task has already failed when it is
    // handed over, or it fails later with nobody awaiting it.
    void spawnedFailureBecomesANotice_data() {
        QTest::addColumn<bool>("later");
        QTest::newRow("fails before its first wait") << false;
        QTest::newRow("fails after a wait") << true;
    }
    void spawnedFailureBecomesANotice() {
        QFETCH(bool, later);
        // The fakes are in place before the spawn, since an immediate failure may post its notice
        // during that call.
        test::FakeUiServices fakes;
        // This is also an expectation: Qt Test fails the test if the warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("an action failed.*lost connection")));
        spawn(later ? failLater(QStringLiteral("lost connection")) : failAtOnce(QStringLiteral("lost connection")));
        QTRY_COMPARE(fakes.notices.texts(), QStringList{QStringLiteral("lost connection")});
    }
};

QTEST_MAIN(TstScreenState)
#include "tst_screen_state.moc"
