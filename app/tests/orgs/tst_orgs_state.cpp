// The current membership's fallbacks over fixed memberships, which membership an accepted
// invite selects, and the first-run home when the memberships cannot be loaded.

#include "core/preferences.h"
#include "data/orgs/org_flows.h"
#include "data/orgs/org_provider.h"
#include "qml_fixture.h"
#include "scripted_transport.h"
#include "wait.h"

#include <QQuickItem>

#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace corvane;

namespace {

// Only the organization differs between these: "a" gives a membership with the id "m-a", and the
// user and role are the same for all. The tests tell memberships apart by organization id.
Membership membership(const QString& org) {
    return Membership::fromMap({{"id", "m-" + org}, {"organization_id", org}, {"user_id", "u"}, {"role", "staff"}});
}

QList<Membership> memberships(const QStringList& orgs) {
    QList<Membership> out;
    for (const QString& org : orgs)
        out.append(membership(org));
    return out;
}

// Stays pending until the gate's signal, then answers with no memberships. The signal is not
// remembered, so one emitted before this coroutine waits for it would be missed.
QCoro::Task<QList<Membership>> afterGate(QPointer<test::Gate> gate) {
    co_await qCoro(gate.data(), &test::Gate::opened);
    co_return QList<Membership>{};
}

// The list is taken by value so that it lives in the coroutine's frame. The throw does not reach
// the caller directly: it is kept in the task and comes out where the task is awaited.
QCoro::Task<QList<Membership>> loaded(QStringList orgs, bool fail) {
    if (fail)
        throw std::runtime_error("load failed");
    co_return memberships(orgs);
}

}  // namespace

// No server is involved: membershipsProvider is overridden with a fixed, failing or delayed
// answer, and what depends on it is then checked in a container local to the test.
class TstOrgsState : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void init() {
        // init() runs before each data row too, so the selection stored by one row cannot reach
        // the next.
        QFile::remove(dir_.filePath("prefs.ini"));
        setPreferencesFile(dir_.filePath("prefs.ini"));
    }

    void currentMembershipFallbacks_data() {
        QTest::addColumn<QStringList>("orgs");
        QTest::addColumn<bool>("loadFails");
        QTest::addColumn<QString>("stored");  // empty: nothing stored
        QTest::addColumn<QString>("current");  // empty: none
        QTest::newRow("selection present") << QStringList{"a", "b"} << false << "b" << "b";
        QTest::newRow("selection naming nothing: first") << QStringList{"a", "b"} << false << "gone" << "a";
        // Differs from the row above, where a stored id that matches nothing falls back to "a".
        // With nothing stored, no inventory is picked for the user.
        QTest::newRow("nothing selected: chooser") << QStringList{"a", "b"} << false << "" << "";
        QTest::newRow("no memberships") << QStringList{} << false << "a" << "";
        // "a" is both stored and listed, yet nothing is current, because the list never arrives.
        QTest::newRow("load failed") << QStringList{"a"} << true << "a" << "";
    }
    void currentMembershipFallbacks() {
        QFETCH(QStringList, orgs);
        QFETCH(bool, loadFails);
        QFETCH(QString, stored);
        QFETCH(QString, current);
        // An empty column leaves the key unset instead of storing an empty string.
        if (!stored.isEmpty())
            preferences().setString(QStringLiteral("selected_organization_id"), stored);
        state::Container c;
        // The override has to be in place before the first listen, which would otherwise start the
        // real load.
        c.overrideProvider(membershipsProvider.overriddenWith(
            [orgs, loadFails](state::Ref) { return loaded(orgs, loadFails); }));
        // Held to the end of the function, so the provider keeps a listener while the load
        // settles.
        auto sub = c.listen(currentMembershipProvider, [](const auto&) {});
        QTRY_VERIFY(c.read(membershipsProvider).isSettled());
        const std::optional<Membership> m = c.read(currentMembershipProvider);
        // No membership becomes the null string, which compares equal to the empty text of the
        // column.
        QCOMPARE(m ? m->organizationId() : QString(), current);
        // The fallback never rewrites the stored selection.
        QCOMPARE(preferences().getString(QStringLiteral("selected_organization_id")), stored);
    }

    void acceptedInviteSelection_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("selected");  // empty: none
        QTest::newRow("first inventory") << QStringList{} << QStringList{"new"} << "new";
        // The backend lists memberships in no fixed order: the joined one, not the last one.
        QTest::newRow("joined one listed first") << QStringList{"a", "b"} << QStringList{"new", "a", "b"} << "new";
        // With no difference between the two lists there is nothing to single out, so the last
        // entry "b" is taken.
        QTest::newRow("nothing new: the last") << QStringList{"a", "b"} << QStringList{"a", "b"} << "b";
        QTest::newRow("none at all") << QStringList{} << QStringList{} << "";
    }
    void acceptedInviteSelection() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, selected);
        // Works on the two lists alone: "new" is in after and not in before, so it wins wherever
        // it stands.
        const std::optional<Membership> m = acceptedMembership(memberships(before), memberships(after));
        QCOMPARE(m ? m->organizationId() : QString(), selected);
    }

    // While the memberships are on their way the home shows a progress page, but only after a
    // moment: a quick answer goes straight to its page.
    void homeGateShowsProgressOnlyForASlowAnswer_data() {
        QTest::addColumn<bool>("slow");
        QTest::newRow("quick answer") << false;
        QTest::newRow("slow answer") << true;
    }
    void homeGateShowsProgressOnlyForASlowAnswer() {
        QFETCH(bool, slow);
        test::failOnAnyWarning();
        state::Container c;
        // The QML is given no container of its own, so c is made the global one; it is unset again
        // before c goes out of scope.
        state::Container::setGlobal(&c);
        QPointer<test::Gate> gate = new test::Gate;
        c.overrideProvider(membershipsProvider.overriddenWith([gate](state::Ref) { return afterGate(gate); }));
        {
            test::QmlFixture f;
            QVERIFY(f.load(QStringLiteral("features/shell/HomeGate.qml")));
            if (slow) {
                QTRY_VERIFY(f.find<QQuickItem>(QStringLiteral("homeGateDeciding")));
            } else {
                // The progress page must stay away for at least these 50 ms; a shorter delay in
                // the gate would fail this row.
                QTest::qWait(50);
                QVERIFY(!f.find<QQuickItem>(QStringLiteral("homeGateDeciding")));
            }
            // Emitted only after the view has loaded and started the request, so the waiting
            // coroutine is there to receive it.
            emit gate->opened();
            QTRY_VERIFY(f.find<QQuickItem>(QStringLiteral("noInventoryHome")));
            QTRY_VERIFY(!f.find<QQuickItem>(QStringLiteral("homeGateDeciding")));
        }
        // Deleted by hand after the inner block has destroyed the view, so nothing on screen still
        // waits for it.
        delete gate;
        state::Container::setGlobal(nullptr);
    }

    void firstRunHomeShowsALoadFailure() {
        test::failOnAnyWarning();
        state::Container c;
        state::Container::setGlobal(&c);
        c.overrideProvider(membershipsProvider.overriddenWith([](state::Ref) { return loaded({}, true); }));
        {
            test::QmlFixture f;
            QVERIFY(f.load(QStringLiteral("features/orgs/NoInventoryHome.qml")));
            auto* error = f.find<QQuickItem>(QStringLiteral("noInventoryLoadError"));
            QTRY_VERIFY(error->isVisible());
            // The view must show the provider's own text. The next check is needed because two
            // empty texts would match as well.
            QCOMPARE(error->property("text").toString(), c.read(membershipsProvider).errorText());
            QVERIFY(!error->property("text").toString().isEmpty());
            // Only the error shows; the settings button stays.
            QVERIFY(!f.find<QQuickItem>(QStringLiteral("noInventoryCreate"))->isVisible());
            QVERIFY(!f.find<QQuickItem>(QStringLiteral("noInventoryLoading"))->isVisible());
            QVERIFY(f.find<QQuickItem>(QStringLiteral("noInventorySettings"))->isVisible());
        }
        state::Container::setGlobal(nullptr);
    }
};

// The HomeGate and NoInventoryHome views need a GUI application, which this macro creates.
QTEST_MAIN(TstOrgsState)
#include "tst_orgs_state.moc"
