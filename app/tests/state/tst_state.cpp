// The shared state container: lazy creation, dependencies, families, invalidation,
// auto-dispose, async values, and the QML Watch element.

#include "core/state/providers.h"
#include "qml_fixture.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>

using namespace corvane;
using state::Container;
using state::Ref;

namespace {

// Drives a Container through read, listen, invalidate and notifier, and judges it by the build and
// disposal counts that the provider callbacks keep here. The async providers wait at gates which
// the tests open by index, so the order in which loads finish is chosen by the test and not by
// timing. Providers, counts and gates are file-wide, so init resets the counts and the gate list
// and installs a new global container before each test. The QML tests name the same providers by
// their strings and compare what Watch shows with what the container was told.
struct Counts {
    int counterBuilds = 0;
    int counterDisposals = 0;
    int doubledBuilds = 0;
    QHash<QString, int> labelBuilds;
} counts;

// One pending load of the async test value: the test opens it with a value or a failure.
class Gate : public QObject {
    Q_OBJECT
public:
    int value = 0;
    bool fail = false;
    // Both fields are filled before opened is emitted, because the waiting coroutine reads them as
    // soon as it resumes.
    void release(int v, bool failing = false) {
        value = v;
        fail = failing;
        emit opened();
    }
signals:
    void opened();
};
// Gates stand in the order in which the loads began: at(0) belongs to the first load of the test,
// at(1) to the second.
QList<QPointer<Gate>> gates;

// The gate joins the list before the coroutine suspends, so a test can reach it as soon as the
// load has started. A gate released with failing set makes the load throw, and the text of that
// exception is what errorText later reports.
QCoro::Task<int> waitAtGate() {
    QPointer<Gate> gate = new Gate;
    gates.append(gate);
    co_await qCoro(gate.data(), &Gate::opened);
    if (gate->fail)
        throw std::runtime_error("load failed");
    co_return gate->value;
}

}  // namespace

// Starts at 0 each time it is created, which is how the tests tell a new notifier from one that
// was kept.
class Counter : public state::Notifier<int> {
    Q_OBJECT
public:
    Counter() : state::Notifier<int>(0) {}
    // Q_INVOKABLE lets the QML test call it by name through the meta-object.
    Q_INVOKABLE void increment() { setState(state() + 1); }
};

// Used without a container, to test the load handling of AsyncNotifier by itself. Each reload
// waits at a new gate, so two calls in a row leave two loads pending.
class Loader : public state::AsyncNotifier<int> {
public:
    QCoro::Task<> reload() { return load([]() { return waitAtGate(); }); }
};

// The dispose callback is registered anew with each build, so one invalidation of a live counter
// gives two builds and one disposal.
inline const state::NotifierProvider<Counter> counterProvider{QStringLiteral("tstCounter"), [](Ref ref) {
    ++counts.counterBuilds;
    ref.onDispose([]() { ++counts.counterDisposals; });
    return std::make_unique<Counter>();
}};

// watch both reads the counter and records the dependency, so counter values 0, 1, 2 give 0, 2, 4
// here.
inline const state::Provider<int> doubledProvider{QStringLiteral("tstDoubled"), [](Ref ref) {
    ++counts.doubledBuilds;
    return ref.watch(counterProvider) * 2;
}};

// Fails while the counter is 1.
inline const state::Provider<int> fragileProvider{QStringLiteral("tstFragile"), [](Ref ref) {
    // The counter is watched before the throw, so the dependency is known even when the build
    // fails. That lets the step from 1 to 2 build this value again.
    const int v = ref.watch(counterProvider);
    if (v == 1)
        throw std::runtime_error("one is not allowed");
    return v;
}};

// Builds are counted per argument, so a test can see which member was built again.
inline const state::Family<state::Provider<QString>, QString> labelProvider{
    QStringLiteral("tstLabel"), [](Ref, QString arg) {
        ++counts.labelBuilds[arg];
        return QStringLiteral("label:") + arg;
    }};

// Has no watcher in the tests either; its lifetime setting alone keeps it from being disposed
// after a read.
inline const state::Provider<int> keptProvider{QStringLiteral("tstKept"), [](Ref) { return 7; },
                                               state::Lifetime::KeepAlive};

// Each build starts one load and so adds one gate; gates.size() therefore counts the loads begun.
inline const state::FutureProvider<int> asyncProvider{QStringLiteral("tstAsync"),
                                                      [](Ref) { return waitAtGate(); }};

// The id is taken by value, so the coroutine keeps its own copy while it waits at the gate. Member
// b released with 2 gives "b2".
inline const state::Family<state::FutureProvider<QString>, QString> asyncLabelProvider{
    QStringLiteral("tstAsyncLabel"), [](Ref, QString id) -> QCoro::Task<QString> {
        const int v = co_await waitAtGate();
        co_return id + QString::number(v);
    }};

// Declared ahead because the two providers refer to each other. loopB keeps its provider in a
// function-local static, which is constructed at the first call and so does not depend on the
// order of the file-wide objects.
const state::Provider<int>& loopB();
inline const state::Provider<int> loopA{QStringLiteral("tstLoopA"), [](Ref ref) { return ref.watch(loopB()) + 1; }};
const state::Provider<int>& loopB() {
    static const state::Provider<int> provider{QStringLiteral("tstLoopB"), [](Ref ref) { return ref.watch(loopA) + 1; }};
    return provider;
}

class TstState : public QObject {
    Q_OBJECT
    std::unique_ptr<Container> c;

private slots:
    void init() {
        counts = Counts();
        gates.clear();
        c = std::make_unique<Container>();
        // The container stays owned by c. The QML snippets are not handed a container, so the
        // global one has to be set before they load.
        Container::setGlobal(c.get());
    }
    // Runs after the test function has returned, so the subscriptions held in its local variables
    // have ended before the container goes.
    void cleanup() { c.reset(); }

    void createdLazilyAndOnce() {
        QCOMPARE(counts.doubledBuilds, 0);
        QCOMPARE(counts.counterBuilds, 0);
        QCOMPARE(c->read(doubledProvider), 0);
        // The second read follows with no turn of the event loop between, so it is answered from
        // the held value and both build counts stay at 1.
        QCOMPARE(c->read(doubledProvider), 0);
        QCOMPARE(counts.doubledBuilds, 1);
        QCOMPARE(counts.counterBuilds, 1);
    }

    void dependentRecomputesAndNotifies() {
        QList<int> seen;
        auto sub = c->listen(doubledProvider, [&](int v) { seen << v; });
        c->notifier(counterProvider).increment();
        c->notifier(counterProvider).increment();
        // listen does not report the value present at the start: the list begins with 2, not with
        // 0.
        QCOMPARE(seen, (QList<int>{2, 4}));
        QCOMPARE(c->read(doubledProvider), 4);
        QCOMPARE(counts.counterBuilds, 1);  // the notifier itself was not re-created
    }

    // A value that throws while C++ listens must not silence the other listeners, now or later.
    void throwingValueLeavesOtherListenersWorking() {
        QList<int> doubled;
        QList<int> fragile;
        QStringList failedKeys;
        connect(c.get(), &Container::listenerFailed, this,
                [&](const QString& key, const QString&) { failedKeys << key; });
        auto bad = c->listen(fragileProvider, [&](int v) { fragile << v; });
        auto good = c->listen(doubledProvider, [&](int v) { doubled << v; });
        // The expected warning has to be announced before the increment that causes it; Qt Test
        // also fails the test if it never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("tstFragile.*one is not allowed")));
        c->notifier(counterProvider).increment();
        c->notifier(counterProvider).increment();
        c->notifier(counterProvider).increment();
        // The counter goes 1, 2, 3. At 1 the fragile value throws while doubled still reports 2;
        // at 2 and 3 both report, giving 2 and 3 beside 4 and 6. The failure is signalled one
        // time, for the build that threw.
        QCOMPARE(doubled, (QList<int>{2, 4, 6}));
        QCOMPARE(fragile, (QList<int>{2, 3}));
        QCOMPARE(failedKeys, QStringList{QStringLiteral("tstFragile")});
    }

    void unwatchedDependentRecomputesOnNextRead() {
        QCOMPARE(c->read(doubledProvider), 0);
        // Keeps the counter alive without watching doubled, so the increment finds a dependent
        // that nobody listens to.
        auto keep = c->listen(counterProvider, [](int) {});
        c->notifier(counterProvider).increment();
        QCOMPARE(counts.doubledBuilds, 1);  // nothing watches it: not recomputed yet
        QCOMPARE(c->read(doubledProvider), 2);
        QCOMPARE(counts.doubledBuilds, 2);
    }

    void invalidateRestartsNotifierFromInitialState() {
        QList<int> seen;
        auto sub = c->listen(doubledProvider, [&](int v) { seen << v; });
        c->notifier(counterProvider).increment();
        c->notifier(counterProvider).increment();
        // The new counter starts at 0 and the listener of doubled hears of it, so the list ends 2,
        // 4, 0. The old notifier is disposed and a second one built.
        c->invalidate(counterProvider);
        QCOMPARE(c->read(counterProvider), 0);
        QCOMPARE(counts.counterBuilds, 2);
        QCOMPARE(counts.counterDisposals, 1);
        QCOMPARE(seen, (QList<int>{2, 4, 0}));
    }

    void familyMembersAreSeparateValues() {
        QCOMPARE(c->read(labelProvider(QStringLiteral("a"))), QStringLiteral("label:a"));
        QCOMPARE(c->read(labelProvider(QStringLiteral("b"))), QStringLiteral("label:b"));
        // Listening takes over the values the reads have just built, so each label still stands at
        // one build. Because they are watched, invalidating them builds them again without a
        // further read.
        auto keepA = c->listen(labelProvider(QStringLiteral("a")), [](const QString&) {});
        auto keepB = c->listen(labelProvider(QStringLiteral("b")), [](const QString&) {});
        c->invalidate(labelProvider(QStringLiteral("a")));
        QCOMPARE(counts.labelBuilds.value("a"), 2);
        QCOMPARE(counts.labelBuilds.value("b"), 1);
        // Goes by the name the members share, so both a and b are built one more time: 3 and 2.
        c->invalidateFamily(labelProvider.name());
        QCOMPARE(counts.labelBuilds.value("a"), 3);
        QCOMPARE(counts.labelBuilds.value("b"), 2);
    }

    void disposedWhenNothingWatches() {
        auto sub = c->listen(counterProvider, [](int) {});
        c->notifier(counterProvider).increment();
        // Gives a wrongly scheduled disposal the chance to run before the check that the counter
        // is still held.
        QCoreApplication::processEvents();
        QVERIFY(c->contains(counterProvider.key()));  // watched: kept
        sub.reset();
        // Disposal comes after the subscription ends, in a later turn of the event loop, so the
        // check has to be retried.
        QTRY_VERIFY(!c->contains(counterProvider.key()));
        QCOMPARE(counts.counterDisposals, 1);
        QCOMPARE(c->read(counterProvider), 0);  // created afresh
    }

    void readWithoutWatchingIsDisposedLater() {
        c->read(counterProvider);
        c->read(keptProvider);
        QVERIFY(c->contains(counterProvider.key()));
        QTRY_VERIFY(!c->contains(counterProvider.key()));
        QVERIFY(c->contains(keptProvider.key()));  // keep-alive
    }

    void watchedDependencyStaysAlive() {
        auto sub = c->listen(doubledProvider, [](int) {});
        // Collects at once instead of waiting for the event loop. While doubled is listened to,
        // the counter it watches counts as in use; after sub is reset a single call removes both.
        c->collectGarbage();
        QVERIFY(c->contains(counterProvider.key()));
        sub.reset();
        c->collectGarbage();
        QVERIFY(!c->contains(doubledProvider.key()));
        QVERIFY(!c->contains(counterProvider.key()));
        QCOMPARE(counts.counterDisposals, 1);
    }

    void asyncValueLoadsAndKeepsDataWhileReloading() {
        QList<state::AsyncValue<int>> seen;
        auto sub = c->listen(asyncProvider, [&](const state::AsyncValue<int>& v) { seen << v; });
        // This reference serves only for the checks before the gate opens; later states are read
        // from the container again.
        const auto& first = c->read(asyncProvider);
        QVERIFY(first.isLoading());
        QVERIFY(!first.hasValue());
        gates.at(0)->release(1);
        QTRY_VERIFY(!c->read(asyncProvider).isLoading());
        QCOMPARE(c->read(asyncProvider).value(), 1);

        c->invalidate(asyncProvider);
        QVERIFY(c->read(asyncProvider).isLoading());
        QCOMPARE(c->read(asyncProvider).value(), 1);  // previous data still shown
        gates.at(1)->release(2);
        QTRY_VERIFY(!c->read(asyncProvider).isLoading());
        QCOMPARE(c->read(asyncProvider).value(), 2);
        // At least the first value, the reload that still carries it, and the second value have
        // been reported; further steps are allowed.
        QVERIFY(seen.size() >= 3);
    }

    void asyncFailureKeepsPreviousData() {
        auto sub = c->listen(asyncProvider, [](const state::AsyncValue<int>&) {});
        gates.at(0)->release(5);
        QTRY_VERIFY(c->read(asyncProvider).hasValue());
        // The provider is watched, so its second load begins inside this call; that is why
        // gates.at(1) exists on the next line without a read.
        c->invalidate(asyncProvider);
        // The 0 is not used, since a failing gate throws before returning its value. The state
        // then holds the error and the earlier 5 together.
        gates.at(1)->release(0, true);
        QTRY_VERIFY(!c->read(asyncProvider).isLoading());
        const auto& v = c->read(asyncProvider);
        QVERIFY(!v.isLoading());
        QVERIFY(v.hasError());
        QCOMPARE(v.errorText(), QStringLiteral("load failed"));
        QCOMPARE(v.value(), 5);
    }

    void supersededLoadIsIgnored() {
        auto sub = c->listen(asyncProvider, [](const state::AsyncValue<int>&) {});
        c->invalidate(asyncProvider);  // second load starts while the first is pending
        QCOMPARE(gates.size(), 2);
        gates.at(1)->release(2);
        QTRY_VERIFY(!c->read(asyncProvider).isLoading());
        gates.at(0)->release(1);  // late answer of the older load
        // The right outcome is that nothing happens, so there is no state to wait for; the pause
        // gives the late answer time to do harm if it could.
        QTest::qWait(50);
        QCOMPARE(c->read(asyncProvider).value(), 2);
    }

    void asyncResultAfterDisposeIsDropped() {
        {
            // The subscription ends with this inner block, while its load is still waiting at the
            // gate.
            auto sub = c->listen(asyncProvider, [](const state::AsyncValue<int>&) {});
        }
        c->collectGarbage();
        QVERIFY(!c->contains(asyncProvider.key()));
        gates.at(0)->release(3);  // must not touch the disposed value
        QTest::qWait(50);
        QVERIFY(!c->contains(asyncProvider.key()));
    }

    void asyncFamilyMembersLoadIndependently() {
        auto a = c->listen(asyncLabelProvider(QStringLiteral("a")), [](const state::AsyncValue<QString>&) {});
        auto b = c->listen(asyncLabelProvider(QStringLiteral("b")), [](const state::AsyncValue<QString>&) {});
        QCOMPARE(gates.size(), 2);
        // Gate 1 is that of b, which was listened to second. Opening it first shows that b
        // finishes while a is still loading.
        gates.at(1)->release(2);
        QTRY_VERIFY(!c->read(asyncLabelProvider(QStringLiteral("b"))).isLoading());
        QCOMPARE(c->read(asyncLabelProvider(QStringLiteral("b"))).value(), QStringLiteral("b2"));
        QVERIFY(c->read(asyncLabelProvider(QStringLiteral("a"))).isLoading());
        gates.at(0)->release(1);
        QTRY_COMPARE(c->read(asyncLabelProvider(QStringLiteral("a"))).isLoading(), false);
        QCOMPARE(c->read(asyncLabelProvider(QStringLiteral("a"))).value(), QStringLiteral("a1"));
    }

    void asyncNotifierIgnoresSupersededLoads() {
        Loader loader;
        loader.reload();
        loader.reload();
        QVERIFY(loader.state().isLoading());
        // The newer load is answered first and the older one after it, so the 1 arrives late and
        // must not replace the 2.
        gates.at(1)->release(2);
        QTRY_VERIFY(!loader.state().isLoading());
        gates.at(0)->release(1);
        QTest::qWait(50);
        QCOMPARE(loader.state().value(), 2);
        loader.reload();
        QVERIFY(loader.state().isLoading());
        QCOMPARE(loader.state().value(), 2);  // kept while reloading
        gates.at(2)->release(3);
        QTRY_COMPARE(loader.state().isLoading(), false);
        QCOMPARE(loader.state().value(), 3);
    }

    void circularDependencyFails() {
        // loopA watches loopB, which watches loopA while that is still being built. The container
        // must answer with a logic_error rather than recurse without end.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, c->read(loopA));
    }

    void overrideReplacesCreation() {
        // Set before the first read, so the original callback is not run. The replacement watches
        // nothing and gives 42 whatever the counter holds.
        c->overrideProvider(doubledProvider.overriddenWith([](Ref) { return 42; }));
        QCOMPARE(c->read(doubledProvider), 42);
    }

    void watchElementFollowsValueAndArgument() {
        corvane::test::failOnAnyWarning();
        corvane::test::QmlFixture fixture;
        QObject* counter = fixture.load(QStringLiteral("import QtQuick\nimport Corvane\nWatch { provider: \"tstCounter\" }"));
        QVERIFY(counter);
        QCOMPARE(counter->property("value").toInt(), 0);
        QVERIFY(counter->property("hasValue").toBool());
        c->notifier(counterProvider).increment();
        QCOMPARE(counter->property("value").toInt(), 1);
        // Operations of a notifier are reachable from QML.
        auto* notifier = counter->property("notifier").value<QObject*>();
        QVERIFY(notifier);
        QVERIFY(QMetaObject::invokeMethod(notifier, "increment"));
        QCOMPARE(counter->property("value").toInt(), 2);

        corvane::test::QmlFixture second;
        QObject* label = second.load(
            QStringLiteral("import QtQuick\nimport Corvane\nWatch { provider: \"tstLabel\"; arg: \"x\" }"));
        QVERIFY(label);
        QCOMPARE(label->property("value").toString(), QStringLiteral("label:x"));
        // The Watch moves to another family member without being created again. Member x then has
        // no watcher and is disposed a little later, hence the retry below.
        label->setProperty("arg", QStringLiteral("y"));
        QCOMPARE(label->property("value").toString(), QStringLiteral("label:y"));
        QTRY_VERIFY(!c->contains(labelProvider(QStringLiteral("x")).key()));  // the old member is let go

        corvane::test::QmlFixture third;
        QObject* async = third.load(QStringLiteral("import QtQuick\nimport Corvane\nWatch { provider: \"tstAsync\" }"));
        QVERIFY(async->property("loading").toBool());
        // Watch began the first load of this test when the element was created, so its gate is
        // number 0.
        gates.at(0)->release(9);
        QTRY_VERIFY(!async->property("loading").toBool());
        QCOMPARE(async->property("value").toInt(), 9);
    }

    // The shared loading / failure with Retry / empty / content view over one watched value.
    void asyncContentShowsEachFace() {
        corvane::test::failOnAnyWarning();
        corvane::test::QmlFixture fixture;
        QObject* root = fixture.load(QStringLiteral(
            "import QtQuick\nimport Corvane\n"
            "Item {\n"
            "  width: 400; height: 300\n"
            "  Watch { id: w; provider: \"tstAsync\" }\n"
            "  AsyncContent { objectName: \"content\"; anchors.fill: parent; watch: w\n"
            "    empty: w.hasValue && w.value === 0; emptyText: \"Nothing yet\"\n"
            "    Text { objectName: \"shown\"; text: String(w.value) } }\n"
            "}"));
        QVERIFY(root);
        // isVisible also takes hidden parents into account, and an item that is not found counts
        // as not visible, so the check holds whether a face is hidden or not created.
        auto visible = [&](const char* name) {
            auto* item = fixture.find<QQuickItem>(QString::fromLatin1(name));
            return item && item->isVisible();
        };
        QVERIFY(visible("asyncLoading"));
        QVERIFY(!visible("shown"));

        gates.at(0)->release(0, true);
        QTRY_VERIFY(visible("asyncError"));
        QCOMPARE(fixture.find<QQuickItem>(QStringLiteral("asyncErrorText"))->property("text").toString(),
                 QStringLiteral("load failed"));
        QVERIFY(!visible("asyncLoading"));

        // Retry loads the value again.
        QVERIFY(QMetaObject::invokeMethod(fixture.find<QObject>(QStringLiteral("asyncRetry")), "clicked"));
        QTRY_VERIFY(visible("asyncLoading"));
        // The load succeeds with 0, which the snippet's empty condition takes as no content, so
        // the empty face appears instead of the text.
        gates.at(1)->release(0);
        QTRY_VERIFY(visible("asyncEmpty"));
        QVERIFY(!visible("shown"));

        c->invalidate(asyncProvider);
        gates.at(2)->release(5);
        QTRY_VERIFY(visible("shown"));
        QCOMPARE(fixture.find<QQuickItem>(QStringLiteral("shown"))->property("text").toString(), QStringLiteral("5"));
        // A reload keeps the content on screen instead of a spinner.
        c->invalidate(asyncProvider);
        QVERIFY(visible("shown"));
        QVERIFY(!visible("asyncLoading"));
        // Opens the last gate, so no load of this test is left waiting when it ends.
        gates.at(3)->release(6);
    }
};

QTEST_MAIN(TstState)
#include "tst_state.moc"
