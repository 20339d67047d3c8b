// Work made while the server is away, against a server of the test's own that is stopped and
// started again: stock changes from the stock sheet, transfer-cart additions and shop-station
// scans wait on the device, outlive a restart of the application's state, and are applied
// exactly once when the server is back (the quantity events carry the queued request ids);
// changes that became impossible stay listed with their reason.

#include "core/backend_reachability.h"
#include "core/connectivity_banner.h"
#include "core/preferences.h"
#include "core/state/settled.h"
#include "data/auth/auth_provider.h"
#include "data/cart/cart_provider.h"
#include "data/items/items_repository.h"
#include "data/offline/offline_queue.h"
#include "data/orgs/org_provider.h"
#include "data/stock/stock_repository.h"
#include "fake_services.h"
#include "features/cart/shop_station_screen.h"
#include "features/stock/adjust_quantity_sheet.h"
#include "live_env.h"
#include "restartable_server.h"
#include "wait.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

namespace {

const QString kPassword = QStringLiteral("Replay-pass-42!");

QVariantMap itemMap(const InventoryItem& item) {
    return {{"id", item.id()},
            {"name", item.name()},
            {"sku", item.sku()},
            {"quantity", item.quantity()},
            {"minQuantity", item.minQuantity()},
            {"organizationId", item.organizationId()}};
}

}  // namespace

class TstOfflineReplay : public QObject {
    Q_OBJECT
    QHash<QString, QString> stack;
    QTemporaryDir prefs;
    std::unique_ptr<test::RestartableServer> server;
    std::unique_ptr<test::FakeUiServices> fakes;
    std::unique_ptr<test::LiveApp> live;
    // The application's state after a restart: the same device and session, new values.
    std::unique_ptr<state::Container> restarted;
    std::unique_ptr<supa::Client> other;  // the same user through the stack's own server
    state::Subscription keepMemberships;
    QString email, shop;

    state::Container& c() { return restarted ? *restarted : live->container(); }
    OfflineQueueNotifier& queue() { return c().notifier(offlineQueueProvider); }
    InventoryItem item(const QString& name, const QString& sku, int quantity) {
        const InventoryItem made =
            test::wait(ItemsRepository().createItem({.organizationId = shop, .name = name, .sku = sku}));
        if (quantity > 0)
            test::wait(StockRepository().adjustQuantity(quantity, made.id()));
        return test::wait(ItemsRepository().getItem(made.id()));
    }
    int quantityOf(const QString& itemId) {
        return test::wait(other->from(QStringLiteral("items")).select(QStringLiteral("quantity")).eq(QStringLiteral("id"), itemId).single().execute())
            .toObject()
            .value(QStringLiteral("quantity"))
            .toInt();
    }
    QStringList requestIdsOf(const QString& itemId) {
        QStringList ids;
        const QJsonArray rows = test::wait(other->from(QStringLiteral("quantity_events"))
                                               .select(QStringLiteral("client_request_id"))
                                               .eq(QStringLiteral("item_id"), itemId)
                                               .execute())
                                    .toArray();
        for (const QJsonValue& row : rows)
            ids << row.toObject().value(QStringLiteral("client_request_id")).toString();
        return ids;
    }
    int cartQuantity(const QString& itemId) {
        const QJsonArray rows = test::wait(other->from(QStringLiteral("transfer_cart_lines"))
                                               .select(QStringLiteral("quantity"))
                                               .eq(QStringLiteral("item_id"), itemId)
                                               .execute())
                                    .toArray();
        return rows.isEmpty() ? 0 : rows.first().toObject().value(QStringLiteral("quantity")).toInt();
    }
    // One confirm of the stock sheet; the request id it queued.
    QString confirmSheet(const InventoryItem& it, AdjustMode mode, int amount, const QString& note = {}) {
        AdjustQuantitySheetState sheet(&c(), nullptr);
        sheet.setItem(itemMap(it));
        sheet.setModeValue(int(mode));
        sheet.setAmountText(QString::number(amount));
        sheet.setNoteText(note);
        QSignalSpy queued(&sheet, &AdjustQuantitySheetState::queued);
        const bool done = test::wait(sheet.runConfirm());
        if (done && queued.count() != 1)
            throw std::runtime_error("the sheet applied the change instead of keeping it");
        if (!done)
            throw std::runtime_error(("the sheet did not finish: " + sheet.errorText()).toStdString());
        return sheet.requestId();
    }
    // Nothing waits to be sent any more (what is left was refused) and no replay runs.
    bool drained() {
        if (queue().state().value(QStringLiteral("replaying")).toBool())
            return false;
        for (const QueuedChange& q : queue().changes())
            if (q.pending())
                return false;
        return true;
    }
    void startAndDrain() {
        QVERIFY(server->start());
        QTRY_VERIFY_WITH_TIMEOUT(c().read(connectivityProvider), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(drained(), 20000);
    }
    QString problemOf(const QString& requestId) {
        for (const QueuedChange& q : queue().changes())
            if (q.requestId == requestId)
                return q.problem;
        return QStringLiteral("<not listed>");
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(stack);
        test::guarded([&] {
            setPreferencesFile(prefs.filePath(QStringLiteral("prefs.ini")));
            server = std::make_unique<test::RestartableServer>(stack);
            QVERIFY(server->running());
            BackendReachability::instance().setWatching(true);
            BackendReachability::instance().setProbeIntervals(300, 60000);
            fakes = std::make_unique<test::FakeUiServices>();
            live = std::make_unique<test::LiveApp>(server->env());
            email = test::uniqueEmail(QStringLiteral("replay"));
            test::signUpAndSignIn(supabase(), email, kPassword);
            supa::ClientOptions o;
            o.persistSession = false;
            other = std::make_unique<supa::Client>(QUrl(stack.value(QStringLiteral("SUPABASE_URL"))),
                                                   stack.value(QStringLiteral("SUPABASE_ANON_KEY")), o);
            test::wait(other->auth().signInWithPassword(email, kPassword));
            shop = test::wait(OrgRepository().createOrganization(QStringLiteral("Van 7"))).value(QStringLiteral("id")).toString();
        });
    }
    void init() {
        test::guarded([&] {
            if (!server->running())
                QVERIFY(server->start());
            QTRY_VERIFY_WITH_TIMEOUT(c().read(connectivityProvider), 10000);
            // The open views keep the inventories loaded, as in the window.
            keepMemberships = c().listen(membershipsProvider, [](const auto&) {});
            test::wait(c().notifier(selectedOrgIdProvider).select(shop));
            test::wait(state::settled(c(), membershipsProvider));
            QVERIFY(c().read(currentMembershipProvider).has_value());
            // What an earlier case left behind does not count here.
            for (const QueuedChange& q : QList<QueuedChange>(queue().changes()))
                queue().discard(q.requestId);
        });
    }
    void cleanupTestCase() {
        keepMemberships.reset();
        restarted.reset();
        live.reset();
        server.reset();
        fakes.reset();
        BackendReachability::instance().setWatching(false);
    }

    // 20 stock changes, a count, 10 scans and a cart addition, made while the server is away;
    // the application's state starts again; the server comes back: each is applied once.
    void workWhileAwayIsAppliedOnce() {
        test::guarded([&] {
            InventoryItem bolt = item(QStringLiteral("Bolt M8"), QStringLiteral("BOLT-8"), 50);
            InventoryItem nut = item(QStringLiteral("Nut M8"), QStringLiteral("NUT-8"), 40);
            InventoryItem washer = item(QStringLiteral("Washer"), QStringLiteral("WSH-8"), 5);
            c().notifier(cartProvider);
            server->stop();

            QStringList boltIds;
            int boltDelta = 0;
            for (int i = 0; i < 20; ++i) {
                const bool add = i % 2 == 0;
                const int amount = i % 3 + 1;
                boltIds << confirmSheet(bolt, add ? AdjustMode::Add : AdjustMode::Remove, amount);
                boltDelta += add ? amount : -amount;
            }
            const QString countId = confirmSheet(washer, AdjustMode::Correct, 8, QStringLiteral("shelf recount"));
            QCOMPARE(queue().count(), 21);
            QVERIFY(!c().read(connectivityProvider));

            ShopStationScreenState station(&c(), nullptr);
            for (int i = 0; i < 10; ++i) {
                test::wait(station.handleCode(i < 5 ? QStringLiteral("bolt-8") : QStringLiteral("NUT-8")));
                QVERIFY2(!station.messageIsError(), qPrintable(station.message()));
            }
            const bool sent = test::wait(c().notifier(cartProvider).addItem(nut.id(), 2, nut.name()));
            QVERIFY(!sent);
            QCOMPARE(queue().count(), 32);
            // The views' reading: the stock changes on top of the last loaded stock.
            const QVariantMap pending = queue().state().value(QStringLiteral("pendingStock")).toMap();
            QCOMPARE(pending.value(bolt.id()).toInt(), boltDelta);
            QCOMPARE(pending.value(washer.id()).toInt(), 3);
            QVERIFY(!pending.contains(nut.id()));

            // A restart of the application: new values over the same device.
            keepMemberships.reset();
            restarted = std::make_unique<state::Container>();
            state::Container::setGlobal(restarted.get());
            QCOMPARE(queue().count(), 32);

            startAndDrain();
            QCOMPARE(queue().count(), 0);
            QCOMPARE(quantityOf(bolt.id()), 50 + boltDelta);
            QCOMPARE(quantityOf(washer.id()), 8);
            QCOMPARE(quantityOf(nut.id()), 40);
            QCOMPARE(cartQuantity(bolt.id()), 5);
            QCOMPARE(cartQuantity(nut.id()), 7);
            const QStringList events = requestIdsOf(bolt.id());
            for (const QString& id : boltIds)
                QCOMPARE(events.count(id), 1);
            QCOMPARE(events.size(), 21);  // the opening stock and the 20 changes
            QCOMPARE(requestIdsOf(washer.id()).count(countId), 1);
        });
    }

    // The same queue sent a second time (a second window, a copy restored): the ledger takes
    // every stock change once; a count that already landed is held back, not applied again.
    void aSecondReplayAppliesNothing() {
        test::guarded([&] {
            InventoryItem screw = item(QStringLiteral("Screw"), QStringLiteral("SCR-1"), 10);
            server->stop();
            QStringList ids;
            ids << confirmSheet(screw, AdjustMode::Add, 4) << confirmSheet(screw, AdjustMode::Remove, 1);
            const QString countId = confirmSheet(screw, AdjustMode::Correct, 20, QStringLiteral("after delivery"));
            const OfflineQueueFile file(offlineQueueFolder(), c().read(currentUserProvider)->id);
            const QByteArray copy = [&] {
                QFile f(file.path());
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }();
            QVERIFY(!copy.isEmpty());

            startAndDrain();
            QCOMPARE(quantityOf(screw.id()), 20);
            const int eventsAfterFirst = requestIdsOf(screw.id()).size();

            {
                QFile f(file.path());
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(copy);
            }
            queue().reload();
            QCOMPARE(queue().count(), 3);
            test::wait(queue().replay());
            QCOMPARE(quantityOf(screw.id()), 20);
            QCOMPARE(requestIdsOf(screw.id()).size(), eventsAfterFirst);
            for (const QString& id : ids)
                QCOMPARE(problemOf(id), QStringLiteral("<not listed>"));
            QVERIFY2(problemOf(countId).startsWith(QStringLiteral("The stock changed from 13 to 20")),
                     qPrintable(problemOf(countId)));
            queue().discard(countId);
            QCOMPARE(queue().count(), 0);
        });
    }

    // Changes that became impossible meanwhile stay listed with their reason; they can be
    // edited and sent again, or dropped. Another replay is held off while one window sends.
    void refusalsStayListed() {
        test::guarded([&] {
            InventoryItem glove = item(QStringLiteral("Glove"), QStringLiteral("GLV-1"), 6);
            InventoryItem tape = item(QStringLiteral("Tape"), QStringLiteral("TAPE-1"), 3);
            InventoryItem lamp = item(QStringLiteral("Lamp"), QStringLiteral("LMP-1"), 2);
            server->stop();
            const QString first = confirmSheet(glove, AdjustMode::Remove, 4);
            const QString second = confirmSheet(glove, AdjustMode::Remove, 4);  // 2 left by then
            const QString gone = confirmSheet(tape, AdjustMode::Add, 1);
            const QString moved = confirmSheet(lamp, AdjustMode::Correct, 1, QStringLiteral("recount"));
            ShopStationScreenState station(&c(), nullptr);
            test::wait(station.handleCode(QStringLiteral("NO-SUCH-SKU")));
            const QString unknown = queue().changes().last().requestId;
            // Meanwhile, through the stack's own server: the tape deleted, the lamp restocked.
            test::wait(ItemsRepository(other.get()).softDeleteItem(tape.id()));
            test::wait(other->rpc(QStringLiteral("adjust_item_quantity"),
                                  QJsonObject{{QStringLiteral("p_item_id"), lamp.id()}, {QStringLiteral("p_delta"), 5}})
                           .execute());

            // While another window holds the replay, this one sends nothing.
            {
                QLockFile held(OfflineQueueFile(offlineQueueFolder(), c().read(currentUserProvider)->id).path()
                               + QStringLiteral(".replay"));
                QVERIFY(held.tryLock(0));
                QVERIFY(server->start());
                QTRY_VERIFY_WITH_TIMEOUT(c().read(connectivityProvider), 10000);
                test::wait(queue().replay());
                QCOMPARE(queue().count(), 5);
                QCOMPARE(quantityOf(glove.id()), 6);
            }
            test::wait(queue().replay());

            QCOMPARE(quantityOf(glove.id()), 2);
            QCOMPARE(problemOf(first), QStringLiteral("<not listed>"));
            QCOMPARE(problemOf(second), QStringLiteral("There is not enough stock for that."));
            QVERIFY2(problemOf(gone).contains(QStringLiteral("no longer there")), qPrintable(problemOf(gone)));
            QVERIFY2(problemOf(moved).startsWith(QStringLiteral("The stock changed from 2 to 7")), qPrintable(problemOf(moved)));
            QCOMPARE(problemOf(unknown), QStringLiteral("No item with SKU \u201cNO-SUCH-SKU\u201d. Create it from inventory first."));
            QCOMPARE(queue().count(), 4);

            // Edit: a removal needs 1 or more; 2 goes through with the same request id.
            QCOMPARE(queue().edit(second, QStringLiteral("0")), QStringLiteral("Enter a whole number of 1 or more."));
            QCOMPARE(queue().edit(second, QStringLiteral("2")), QString());
            QTRY_COMPARE_WITH_TIMEOUT(problemOf(second), QStringLiteral("<not listed>"), 10000);
            QCOMPARE(quantityOf(glove.id()), 0);
            QCOMPARE(requestIdsOf(glove.id()).count(second), 1);
            // Retry the count: it is set to 1 against the stock seen now.
            queue().retry(moved);
            QTRY_COMPARE_WITH_TIMEOUT(problemOf(moved), QStringLiteral("<not listed>"), 10000);
            QCOMPARE(quantityOf(lamp.id()), 1);
            // The deleted item stays refused; dropping it and the unknown scan empties the list.
            queue().retry(gone);
            QTRY_VERIFY_WITH_TIMEOUT(!problemOf(gone).isEmpty() && problemOf(gone) != QStringLiteral("<not listed>"), 10000);
            queue().discard(gone);
            queue().discard(unknown);
            QCOMPARE(queue().count(), 0);
        });
    }

    // A queue file damaged on the device: the user is told at once, nothing of it is sent,
    // and new changes still wait and go.
    void damagedQueueIsToldAndKept() {
        test::guarded([&] {
            InventoryItem pipe = item(QStringLiteral("Pipe"), QStringLiteral("PIP-1"), 2);
            const OfflineQueueFile file(offlineQueueFolder(), c().read(currentUserProvider)->id);
            QDir().mkpath(offlineQueueFolder());
            {
                QFile f(file.path());
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write("{\"format\":1,\"account\":\"");
            }
            const int before = fakes->notices.shown.size();
            queue().reload();
            QCOMPARE(queue().count(), 0);
            QCOMPARE(fakes->notices.shown.size(), before + 1);
            const QString told = fakes->notices.shown.last().text;
            QVERIFY2(told.startsWith(QStringLiteral("The changes kept on this device are damaged; nothing from them was sent.")),
                     qPrintable(told));
            QVERIFY(!QFile::exists(file.path()));

            server->stop();
            confirmSheet(pipe, AdjustMode::Remove, 1);
            QCOMPARE(queue().count(), 1);
            startAndDrain();
            QCOMPARE(quantityOf(pipe.id()), 1);
        });
    }

    // Signing out with changes still waiting asks about them instead of the plain question.
    void signingOutAsksFirst() {
        test::guarded([&] {
            InventoryItem fuse = item(QStringLiteral("Fuse"), QStringLiteral("FUS-1"), 1);
            ConfirmRequest plain;
            plain.title = QStringLiteral("Sign out?");
            fakes->dialogs.answers.enqueue(true);
            QVERIFY(test::wait(confirmSignOut(c(), plain)));
            QCOMPARE(fakes->dialogs.requests.last().args.value(QStringLiteral("title")).toString(),
                     QStringLiteral("Sign out?"));

            server->stop();
            confirmSheet(fuse, AdjustMode::Add, 1);
            confirmSheet(fuse, AdjustMode::Add, 2);
            fakes->dialogs.answers.enqueue(false);
            QVERIFY(!test::wait(confirmSignOut(c(), plain)));
            const QVariantMap asked = fakes->dialogs.requests.last().args;
            QCOMPARE(asked.value(QStringLiteral("title")).toString(), QStringLiteral("Sign out with unsent changes?"));
            QVERIFY2(asked.value(QStringLiteral("message")).toString().startsWith(
                         QStringLiteral("2 changes made offline have not been sent yet.")),
                     qPrintable(asked.value(QStringLiteral("message")).toString()));
            QCOMPARE(queue().count(), 2);
            startAndDrain();
            QCOMPARE(quantityOf(fuse.id()), 4);
        });
    }
};

QTEST_MAIN(TstOfflineReplay)
#include "tst_offline_replay.moc"
