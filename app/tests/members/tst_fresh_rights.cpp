// Rights that stay fresh, with two signed-in clients on the local stack: an admin on a client
// of its own changes a staff member's membership, and the staff member's open application
// (its live updates running) follows within seconds — the controls bound to the permission
// go, a removal or a deleted inventory is told and leads to the chooser. A refusal from the
// backend reloads the rights even with live updates off.

#include "core/router/router.h"
#include "core/supabase_client.h"
#include "data/feature_flags.h"
#include "data/items/items_repository.h"
#include "data/stock/stock_repository.h"
#include "data/realtime_sync.h"
#include "features/items/home_screen.h"
#include "team_fixture.h"


using namespace corvane;

namespace {

QCoro::Task<FeatureFlags> flagsWith(bool realtime) {
    FeatureFlags f;
    f.realtimeEnabled = realtime;
    co_return f;
}

}  // namespace

class TstFreshRights : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::TeamFixture> fx;

    // The staff member's application: an inventory of `admin`'s joined and selected.
    struct Staffed {
        test::OtherUser admin;
        QString org;
        QString membership;
        InventoryItem item;
    };
    Staffed staffedInventory(const QString& name) {
        Staffed s;
        fx->signUpApp(QStringLiteral("fresh-staff"), QStringLiteral("Sam Staff"));
        s.admin = fx->other(QStringLiteral("fresh-admin"), QStringLiteral("Ada Admin"));
        s.org = test::wait(OrgRepository(s.admin.client.get()).createOrganization(name)).value(QStringLiteral("id")).toString();
        s.item = test::wait(ItemsRepository(s.admin.client.get())
                                .createItem({.organizationId = s.org, .name = QStringLiteral("Claw Hammer")}));
        test::wait(StockRepository(s.admin.client.get()).adjustQuantity(5, s.item.id()));
        const QString email = fx->c().read(currentUserProvider)->email;
        s.membership = test::TeamFixture::join(s.admin.client.get(), s.org, &supabase(), email);
        fx->select(s.org);
        return s;
    }

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    void init() { fx = std::make_unique<test::TeamFixture>(env); }
    void cleanup() {
        QTest::qWait(100);
        fx.reset();
    }

    // What another admin does, and what the staff member's open application shows after it.
    void followsAnotherAdmin_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("adjust permission revoked") << "revoke";
        QTest::newRow("made admin") << "promote";
        QTest::newRow("removed from the inventory") << "remove";
        QTest::newRow("inventory deleted") << "delete";
    }
    void followsAnotherAdmin() {
        QFETCH(QString, change);
        test::guarded([&] {
            const Staffed s = staffedInventory(QStringLiteral("Fresh Depot"));
            RealtimeSyncState sync(&fx->c(), nullptr);
            sync.start();
            QTRY_VERIFY_WITH_TIMEOUT(sync.membershipChannel() && sync.membershipChannel()->state() == supa::RealtimeChannel::State::Joined, 10000);
            HomeScreenState home(&fx->c(), nullptr);
            QVERIFY(home.mayAdjust());
            QVERIFY(!home.isAdmin());
            fx->c().notifier(routerProvider).go(QStringLiteral("/settings"));

            MembersRepository admin(s.admin.client.get());
            if (change == QLatin1String("revoke")) {
                test::wait(admin.updateMemberPermissions(s.membership, MemberPermissions().copyWith(false)));
                QTRY_VERIFY_WITH_TIMEOUT(!home.mayAdjust(), 5000);
            } else if (change == QLatin1String("promote")) {
                test::wait(admin.updateMemberRole(s.membership, QStringLiteral("admin")));
                QTRY_VERIFY_WITH_TIMEOUT(home.isAdmin(), 5000);
                QVERIFY(home.mayManageItems());
            } else {
                if (change == QLatin1String("remove"))
                    test::wait(admin.removeMember(s.membership));
                else
                    test::wait(OrgRepository(s.admin.client.get()).deleteOrganization(s.org));
                QTRY_VERIFY_WITH_TIMEOUT(!fx->ui->notices.shown.isEmpty(), 5000);
                QCOMPARE(fx->ui->notices.texts().last(), RealtimeSyncState::accessLostText(QStringLiteral("Fresh Depot")));
                QCOMPARE(fx->c().read(selectedOrgIdProvider), std::optional<QString>());
                QVERIFY(!fx->c().read(currentMembershipProvider));
                QCOMPARE(fx->c().notifier(routerProvider).location(), QStringLiteral("/home"));
                QVERIFY(!home.hasMembership());
                QVERIFY(!home.mayAdjust());
                // Told once: the reloads after it find nothing more to say.
                QTest::qWait(600);
                QCOMPARE(fx->ui->notices.shown.size(), 1);
            }
        });
    }

    // Without live updates, the refusal itself reloads the rights: the staff member's stock
    // change is refused in words that name the permission, and the control goes.
    void aRefusalReloadsTheRights() {
        test::guarded([&] {
            fx->c().overrideProvider(featureFlagsProvider.overriddenWith([](state::Ref) { return flagsWith(false); }));
            const Staffed s = staffedInventory(QStringLiteral("Quiet Depot"));
            RealtimeSyncState sync(&fx->c(), nullptr);
            sync.start();
            HomeScreenState home(&fx->c(), nullptr);
            QVERIFY(home.mayAdjust());
            test::wait(MembersRepository(s.admin.client.get())
                           .updateMemberPermissions(s.membership, MemberPermissions().copyWith(false)));
            QTest::qWait(1000);
            QVERIFY(!sync.membershipChannel());
            QVERIFY(home.mayAdjust());  // nothing told the application yet

            std::exception_ptr refusal;
            try {
                test::wait(StockRepository().adjustQuantity(-1, s.item.id()));
            } catch (...) {
                refusal = std::current_exception();
            }
            QVERIFY(refusal);
            QCOMPARE(failureSentence(refusal),
                     QStringLiteral("You do not have permission to change stock quantities in this inventory."));
            QTRY_VERIFY_WITH_TIMEOUT(!home.mayAdjust(), 5000);
            QCOMPARE(test::wait(ItemsRepository().getItem(s.item.id())).quantity(), 5);
        });
    }
};

QTEST_MAIN(TstFreshRights)
#include "tst_fresh_rights.moc"
