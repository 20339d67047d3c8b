// The transfer dialog's state on the real server: checks that send nothing, whole and partial
// moves, moves onto the destination's item of the same SKU, the destination's folders (a new pick clears the folder, a late load of an earlier
// pick is dropped, a failed load says so), a refused move keeps the dialog for another try,
// and a user with no other inventory gets no destination.

#include "../sidebar/sidebar_fixture.h"
#include "fake_services.h"
#include "faulty_transport.h"
#include "features/items/transfer_item_dialog.h"
#include "data/stock/stock_repository.h"

#include <supa/transport.h>

#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

namespace {

// The labels in the order the dialog offers them, so a comparison with a list also checks the
// order.
QStringList labels(const QVariantList& choices) {
    QStringList out;
    for (const QVariant& c : choices)
        out << c.toMap().value(QStringLiteral("label")).toString();
    return out;
}

}  // namespace

// Each test works with three inventories: Alpha holds 500 screws, Beta has folders, Gamma is newly
// made without any. Requests go to the real server through `transport`, which can count, hold or
// fail them. The last test drops this setup and signs up a user of its own.
class TstTransferLive : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::SidebarFixture> fx;
    std::unique_ptr<test::FakeUiServices> fakes;
    std::shared_ptr<test::FaultyTransport> transport;
    QString gamma;
    // Both belong to Beta: `lids` lies inside the Crates folder and `aisle` at the top level,
    // which gives the folder list one nested entry.
    InventoryFolder lids, aisle;
    InventoryItem screws;

    state::Container& c() { return fx->c(); }
    // Reads the item from the server, so checks made with it see what was really stored and not
    // what the dialog believes.
    InventoryItem fetch(const QString& id) { return test::wait(ItemsRepository().getItem(id)); }
    // Built from the item as the server has it at this moment. Stock changed afterwards is not
    // noticed by the dialog's own check, which aRefusedTransferKeepsTheDialog relies on.
    std::unique_ptr<TransferItemDialogState> dialog() {
        auto s = std::make_unique<TransferItemDialogState>(&c(), nullptr);
        s->setItem(itemToMap(fetch(screws.id())).toVariantMap());
        return s;
    }
    // Picks the destination and waits for its folders.
    void choose(TransferItemDialogState& s, const QString& orgId) {
        // Loading also ends when the folders could not be fetched, so this wait serves the failure
        // test too. It must not be used while the request for this destination is held back, since
        // it would run into the timeout.
        s.chooseDestination(orgId);
        QTRY_VERIFY_WITH_TIMEOUT(!s.loadingFolders(), 10000);
    }
    // Sees at most 100 items, which bounds what a count over the result can prove.
    QList<InventoryItem> itemsIn(const QString& orgId) {
        ListItemsQuery q;
        q.organizationId = orgId;
        q.entireCatalog = true;
        q.limit = 100;
        return test::wait(ItemsRepository().listItems(q));
    }

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    // Runs anew for every data row, so each row starts from its own item with 500 in stock,
    // whatever the row before it moved.
    void init() {
        fakes = std::make_unique<test::FakeUiServices>();
        transport = std::make_shared<test::FaultyTransport>(std::make_shared<supa::HttpTransport>());
        fx = std::make_unique<test::SidebarFixture>();
        // The waits inside throw on failure, and guarded turns that into a failed test.
        test::guarded([&] {
            fx->setUp(env, transport);
            const OrgRepository orgs;
            gamma = test::wait(orgs.createOrganization(QStringLiteral("Gamma"))).value(QStringLiteral("id")).toString();
            const ItemsRepository items;
            lids = test::wait(items.createFolder(QStringLiteral("Lids"), fx->beta, fx->crates.id()));
            aisle = test::wait(items.createFolder(QStringLiteral("Aisle"), fx->beta));
            screws = test::wait(items.createItem({.organizationId = fx->alpha,
                                                  .name = QStringLiteral("Wood Screw"),
                                                  .folderId = fx->bins.id(),
                                                  .sku = QStringLiteral("WS-4")}));
            // The item is created without a quantity, so its stock goes in as an adjustment of
            // +500.
            test::wait(StockRepository().adjustQuantity(500, screws.id()));
            // The memberships may have been read before Gamma existed. They are loaded again, and
            // the wait below for three of them keeps a test from opening a dialog that lacks a
            // destination.
            c().invalidate(membershipsProvider);
        });
        QTRY_COMPARE_WITH_TIMEOUT(c().read(membershipsProvider).value().size(), 3, 10000);
    }
    // The pause lets work still under way finish on the event loop. Then the fixture goes before
    // the fake services and the transport it was set up with.
    void cleanup() {
        QTest::qWait(200);
        fx.reset();
        fakes.reset();
        transport.reset();
    }

    // Every other inventory is a destination, the item's own is not.
    void destinationsAreTheOtherInventories() {
        auto s = dialog();
        QStringList ids;
        for (const QVariant& t : s->targets())
            ids << t.toMap().value(QStringLiteral("id")).toString();
        // Sorted on both sides because the ids come from the server, so their order says nothing
        // about the dialog.
        ids.sort();
        QStringList expected{fx->beta, gamma};
        expected.sort();
        QCOMPARE(ids, expected);
        QCOMPARE(labels(s->targets()).size(), 2);
        QVERIFY(labels(s->targets()).contains(QStringLiteral("Beta")));
        // The dialog opens with the whole stock as its quantity. Until a destination is picked the
        // folder list holds a lone dash, not the Unfiled entry.
        QCOMPARE(s->quantityText(), QStringLiteral("500"));
        QCOMPARE(labels(s->folderChoices()), QStringList{QStringLiteral("—")});
        QCOMPARE(s->folderHelper(), QStringLiteral("Select an inventory first"));
    }

    void refusalsSendNothing_data() {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("error");
        // The quantity is valid here, so the missing destination is the one reason left to refuse.
        QTest::newRow("no destination") << false << "5" << "Choose a destination inventory.";
        QTest::newRow("empty") << true << "" << "Quantity must be at least 1.";
        QTest::newRow("zero") << true << "0" << "Quantity must be at least 1.";
        QTest::newRow("not a number") << true << "-3" << "Quantity must be at least 1.";
        // 1000000000 would fit an int and is far above the stock, yet it gets the message for an
        // invalid quantity: the form of the text is judged before it is compared with the stock.
        QTest::newRow("ten digits") << true << "1000000000" << "Quantity must be at least 1.";
        // One above the 500 held, the smallest quantity this rule refuses.
        QTest::newRow("more than held") << true << "501" << "Cannot transfer more than 500 in stock.";
    }
    void refusalsSendNothing() {
        QFETCH(bool, chosen);
        QFETCH(QString, quantity);
        QFETCH(QString, error);
        auto s = dialog();
        if (chosen)
            choose(*s, fx->beta);
        s->setQuantityText(quantity);
        // Cleared after the folders were loaded, so what is counted below was sent by the submit
        // alone.
        transport->requests.clear();
        QVERIFY(!test::wait(s->runSubmit()));
        QCOMPARE(s->errorText(), error);
        QCOMPARE(transport->count(QStringLiteral("transfer_item_quantity")), 0);
        QVERIFY(!s->busy());
        QCOMPARE(fetch(screws.id()).quantity(), 500);
    }

    // The whole quantity moves the item itself; less leaves the rest here and a copy there.
    void transfers_data() {
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<bool>("intoLids");
        QTest::addColumn<QString>("mode");
        QTest::newRow("whole, into a subfolder") << "500" << true << "full";
        // The spaces must be accepted and trimmed. No folder is set in this row, so the copy has
        // to arrive unfiled.
        QTest::newRow("part, unfiled") << " 120 " << false << "partial";
    }
    void transfers() {
        QFETCH(QString, quantity);
        QFETCH(bool, intoLids);
        QFETCH(QString, mode);
        auto s = dialog();
        choose(*s, fx->beta);
        // Unfiled comes first, then the folders by name, with a subfolder right after its parent
        // and marked by a dot.
        QCOMPARE(labels(s->folderChoices()),
                 (QStringList{"Unfiled (no folder)", "Aisle", "Crates", "· Lids"}));
        QCOMPARE(s->folderHelper(), QStringLiteral("Optional — leave Unfiled if not sure"));
        if (intoLids)
            s->setFolderId(lids.id());
        s->setQuantityText(quantity);
        // Attached before the submit so the signal cannot be missed.
        QSignalSpy transferred(s.get(), &TransferItemDialogState::transferred);
        transport->requests.clear();
        s->submit();
        s->submit();  // a second press while the first runs
        QTRY_COMPARE_WITH_TIMEOUT(transferred.count(), 1, 10000);
        const QVariantMap result = transferred.first().first().toMap();
        QCOMPARE(result.value("mode").toString(), mode);
        const int moved = quantity.trimmed().toInt();
        QCOMPARE(result.value("quantity").toInt(), moved);
        QVERIFY(s->isFinished());
        QVERIFY(!s->transferEnabled());
        // Pressed again while the dialog closes: nothing more moves.
        QVERIFY(!test::wait(s->runSubmit()));
        // Three presses in all, two while the dialog was open and one after it finished, must add
        // up to a single request.
        QCOMPARE(transport->count(QStringLiteral("transfer_item_quantity")), 1);

        const QString copyId = result.value("target_item_id").toString();
        const InventoryItem there = fetch(copyId);
        QCOMPARE(there.organizationId(), fx->beta);
        QCOMPARE(there.quantity(), moved);
        QCOMPARE(there.folderId(), intoLids ? lids.id() : QString());
        if (mode == QLatin1String("full")) {
            // A whole move keeps the item's id: the same item now belongs to Beta.
            QCOMPARE(copyId, screws.id());
        } else {
            // A partial move makes a new item: with " 120 " there are 120 units under a new id in
            // Beta, while 500 - 120 = 380 stay with the old one in Alpha.
            QVERIFY(copyId != screws.id());
            const InventoryItem here = fetch(screws.id());
            QCOMPARE(here.organizationId(), fx->alpha);
            QCOMPARE(here.quantity(), 500 - moved);
        }
    }

    // The destination already holds the item (its SKU in other letter case): the units go onto
    // that item, where it is, as a cart commit does; no second row of the SKU appears there.
    void addsToTheDestinationsItemOfTheSameSku_data() {
        QTest::addColumn<int>("quantity");
        QTest::newRow("part") << 120;
        QTest::newRow("whole") << 500;
    }
    void addsToTheDestinationsItemOfTheSameSku() {
        QFETCH(int, quantity);
        // The SKU " ws-4 " differs from "WS-4" in case and in the spaces around it, so the match
        // has to ignore both. Name and folder differ as well, which shows that the SKU alone
        // decides.
        const InventoryItem theirs = test::wait(ItemsRepository().createItem(
            {.organizationId = fx->beta, .name = QStringLiteral("Screws, wood"), .folderId = aisle.id(),
             .sku = QStringLiteral(" ws-4 ")}));
        // A starting stock of 7 tells adding from replacing: the results must be 127 and 507, not
        // 120 and 500.
        test::wait(StockRepository().adjustQuantity(7, theirs.id()));
        auto s = dialog();
        choose(*s, fx->beta);
        // A folder other than the one their item lies in. The check below that it is still in
        // `aisle` shows that the choice does not move an existing item.
        s->setFolderId(lids.id());
        s->setQuantityText(QString::number(quantity));
        const std::optional<QVariantMap> result = test::wait(s->runSubmit());
        QVERIFY2(result, qPrintable(s->errorText()));
        // "combined" is expected in both rows. Even when all 500 units go, the item stays in Alpha
        // with 0 left, unlike a whole move to an inventory without that SKU.
        QCOMPARE(result->value("mode").toString(), QStringLiteral("combined"));
        QCOMPARE(result->value("target_item_id").toString(), theirs.id());
        QCOMPARE(result->value("target_item_name").toString(), QStringLiteral("Screws, wood"));
        const InventoryItem there = fetch(theirs.id());
        QCOMPARE(there.quantity(), 7 + quantity);
        QCOMPARE(there.folderId(), aisle.id());
        const InventoryItem here = fetch(screws.id());
        QCOMPARE(here.organizationId(), fx->alpha);
        QCOMPARE(here.quantity(), 500 - quantity);
        // Counts by the same rule as the match, trimmed and without regard to case, so a second
        // row in either spelling would show up.
        int sameSku = 0;
        for (const InventoryItem& i : itemsIn(fx->beta))
            sameSku += i.sku().trimmed().compare(QStringLiteral("WS-4"), Qt::CaseInsensitive) == 0 ? 1 : 0;
        QCOMPARE(sameSku, 1);
        // Both sides of the move are in the history.
        QCOMPARE(test::wait(StockRepository().listHistory(theirs.id())).first().delta(), quantity);
        // The history is expected newest first: the entry of this move comes ahead of the earlier
        // adjustment of +500, and its delta is negative on the side that gave.
        QCOMPARE(test::wait(StockRepository().listHistory(screws.id())).first().delta(), -quantity);
    }

    void newDestinationClearsTheFolder() {
        auto s = dialog();
        choose(*s, fx->beta);
        s->setFolderId(lids.id());
        QCOMPARE(s->folderId(), lids.id());
        choose(*s, gamma);
        QCOMPARE(s->destinationId(), gamma);
        QCOMPARE(s->folderId(), QString());
        QCOMPARE(labels(s->folderChoices()), QStringList{"Unfiled (no folder)"});
        // A folder of the earlier destination is not taken any more.
        s->setFolderId(lids.id());
        // The dialog takes just the folders it offers, so an id left over from Beta leaves the
        // choice at Unfiled.
        QCOMPARE(s->folderId(), QString());
    }

    // Beta's folders arrive after Gamma was picked: they are not shown as Gamma's.
    void aLateFolderLoadIsDropped() {
        auto s = dialog();
        const QString beta = fx->beta;
        // Holds back the folder request that carries Beta's id, while Gamma's passes. The id is
        // captured by value because the transport keeps this function.
        transport->holdIf = [beta](const supa::Request& r) {
            return r.path().contains("folders") && r.url.toString().contains(beta);
        };
        // Called directly and not through choose, which would wait for the very load being held.
        s->chooseDestination(fx->beta);
        // The gate shows that Beta's request has reached the transport. Picking Gamma earlier
        // would not prove that a load was under way.
        QTRY_VERIFY_WITH_TIMEOUT(transport->gate, 5000);
        // This returns while Beta's load is still held, so the loading flag has to follow the
        // latest pick and not every open request.
        choose(*s, gamma);
        QCOMPARE(labels(s->folderChoices()), QStringList{"Unfiled (no folder)"});
        transport->release();
        // A fixed pause, since the wanted outcome is that nothing changes and there is no event to
        // wait for.
        QTest::qWait(1000);
        QCOMPARE(s->destinationId(), gamma);
        QCOMPARE(labels(s->folderChoices()), QStringList{"Unfiled (no folder)"});
        QVERIFY(!s->loadingFolders());
    }

    void aFailedFolderLoadSaysSo() {
        auto s = dialog();
        // Stays in force for the rest of the test, so the transfer below goes through while folder
        // requests still fail.
        transport->failIf = [](const supa::Request& r) { return r.path().contains("folders"); };
        choose(*s, fx->beta);
        QVERIFY2(s->errorText().startsWith(QStringLiteral("Could not load folders: ")), qPrintable(s->errorText()));
        QVERIFY2(s->errorText().endsWith(QStringLiteral("Nothing was changed; try again when you are back online.")),
                 qPrintable(s->errorText()));
        QCOMPARE(labels(s->folderChoices()), QStringList{"Unfiled (no folder)"});
        // Unfiled still works.
        s->setQuantityText(QStringLiteral("10"));
        QVERIFY(test::wait(s->runSubmit()));
        // A submit that succeeds takes away the message left by the failed load.
        QCOMPARE(s->errorText(), QString());
    }

    // Stock went down elsewhere after the dialog opened: the backend refuses, the dialog stays
    // with the reason, and a smaller quantity goes through.
    void aRefusedTransferKeepsTheDialog() {
        auto s = dialog();
        choose(*s, fx->beta);
        // The server now holds 490 while the dialog still has 500 as stock and as quantity. Its
        // own check lets 500 pass, so the refusal comes from the server.
        test::wait(StockRepository().adjustQuantity(-10, screws.id()));
        QSignalSpy transferred(s.get(), &TransferItemDialogState::transferred);
        QVERIFY(!test::wait(s->runSubmit()));
        QVERIFY2(s->errorText().startsWith(QStringLiteral("There is not enough stock")), qPrintable(s->errorText()));
        QVERIFY(!s->busy());
        QVERIFY(!s->isFinished());
        QVERIFY(s->transferEnabled());
        QCOMPARE(transferred.count(), 0);
        QCOMPARE(fetch(screws.id()).quantity(), 490);
        s->setQuantityText(QStringLiteral("490"));
        const std::optional<QVariantMap> result = test::wait(s->runSubmit());
        QVERIFY(result);
        // 490 is all the server has left, so this counts as a whole move although the dialog was
        // opened with 500.
        QCOMPARE(result->value("mode").toString(), QStringLiteral("full"));
        QCOMPARE(s->errorText(), QString());
    }

    // A user whose only inventory is the item's own has nowhere to transfer to.
    void noOtherInventoryNoDestination() {
        // The fixture goes first, as this test brings its own live app and preferences. The reset
        // in cleanup then finds an empty pointer and does nothing.
        fx.reset();
        QTemporaryDir prefs;
        setPreferencesFile(prefs.filePath(QStringLiteral("prefs.ini")));
        test::LiveApp live(env);
        test::guarded([&] {
            test::wait(live.container().read(authRepositoryProvider)
                           ->signUp(QStringLiteral("Solo"), test::uniqueEmail(QStringLiteral("solo")),
                                    QStringLiteral("Correct-horse-battery-9!")));
            const QString own =
                test::wait(OrgRepository().createOrganization(QStringLiteral("Solo shop"))).value("id").toString();
            const InventoryItem item =
                test::wait(ItemsRepository().createItem({.organizationId = own, .name = QStringLiteral("Rope")}));
            live.container().invalidate(membershipsProvider);
            TransferItemDialogState s(&live.container(), nullptr);
            s.setItem(itemToMap(item).toVariantMap());
            // An empty list of targets would also be seen while the memberships are still loading.
            // Waiting for a value and finding exactly one makes the zero below mean that the
            // item's own inventory was left out.
            QTRY_VERIFY_WITH_TIMEOUT(live.container().read(membershipsProvider).hasValue(), 10000);
            QCOMPARE(live.container().read(membershipsProvider).value().size(), 1);
            QCOMPARE(s.targets().size(), 0);
        });
    }
};

QTEST_MAIN(TstTransferLive)
#include "tst_transfer_live.moc"
