// The item page's state against the real server, with fake UI services: a parent's figure
// from its variations, adding a variation with opening stock, the first variation of an item
// that holds stock, add to transfer, delete, the
// transfer answer, deleted and unknown items.

#include "../sidebar/sidebar_fixture.h"
#include "core/router/router.h"
#include "fake_services.h"
#include "data/cart/cart_provider.h"
#include "data/items/home_catalog.h"
#include "features/items/item_detail_screen.h"
#include "data/stock/stock_repository.h"

#include <QBuffer>
#include <QImage>
#include <QJsonObject>
#include <QTest>

using namespace corvane;

// Each test makes its records on the server through the repositories, opens an ItemDetailState on
// one of them and queues the dialog answers before it starts a flow. It then compares what the
// fakes recorded, what the page shows and what the server returns when asked again. The fixture
// and the fakes are new for each test, so counts of notices and dialog requests start at zero.
class TstItemDetail : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::SidebarFixture> fx;
    std::unique_ptr<test::FakeUiServices> fakes;

    // Valid between init() and cleanup() only, since fx is null outside them.
    state::Container& c() { return fx->c(); }

    // Makes an item in alpha's bins folder. Stock goes on in a second call, as an adjustment, so
    // it leaves a history event noted "Initial count". The returned item is the answer to the
    // create, taken before that adjustment, so tests that need the quantity fetch the item again.
    InventoryItem create(const QString& name, const QString& parent = {}, int stock = 0) {
        NewItem item;
        item.organizationId = fx->alpha;
        item.name = name;
        item.folderId = fx->bins.id();
        if (!parent.isEmpty())
            item.parentItemId = parent;
        const InventoryItem created = test::wait(ItemsRepository().createItem(item));
        if (stock > 0)
            test::wait(StockRepository().adjustQuantity(stock, created.id(), QStringLiteral("Initial count")));
        return created;
    }
    // Waits for the item first and its variations second, up to ten seconds each. Any phase but
    // "loading" ends the first wait, "error" included, so the tests of deleted and unknown items
    // can use this helper too. A timeout does not stop the test here; the caller's own checks must
    // catch it.
    std::unique_ptr<ItemDetailState> open(const QString& id) {
        auto page = std::make_unique<ItemDetailState>(&c(), nullptr);
        page->setItemId(id);
        if (!QTest::qWaitFor([&] { return page->phase() != QLatin1String("loading"); }, 10000))
            qWarning("the item did not load");
        QTest::qWaitFor([&] { return page->variationsPhase() != QLatin1String("loading"); }, 10000);
        return page;
    }
    // Lets a plain test slot wait for a coroutine. The wrapper starts running when called, and
    // qWaitFor then turns the event loop until the wrapper has set the flag.
    void run(QCoro::Task<> task) {
        bool done = false;
        // The task comes in as a parameter, not as a capture, so it is moved into the coroutine's
        // own frame and lives as long as the wait does.
        auto wrapper = [&](QCoro::Task<> t) -> QCoro::Task<> {
            co_await std::move(t);
            // Reached only when the task ends normally. After an exception the flag stays false,
            // and the failure shows up as the timeout below.
            done = true;
        };
        auto w = wrapper(std::move(task));
        // QVERIFY2 returns from this helper only. The calling test is marked as failed but goes on
        // to its next line.
        QVERIFY2(QTest::qWaitFor([&] { return done; }, 15000), "the action did not end");
    }

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    void init() {
        // The fakes come before the container, so they are in place before any page state is built
        // on it.
        fakes = std::make_unique<test::FakeUiServices>();
        fx = std::make_unique<test::SidebarFixture>();
        fx->setUp(env);
        fx->select(fx->alpha);
        // A known starting place, which the later checks of the router's location build on.
        c().notifier(routerProvider).go(QStringLiteral("/home"));
    }
    void cleanup() {
        // Gives late events 300 ms while the container and the fakes still exist. The resets then
        // drop the container first; left to member destruction, the fakes would go first, as they
        // are declared last.
        QTest::qWait(300);
        fx.reset();
        fakes.reset();
    }

    // A parent holding nothing itself shows its variations' sum; a new variation keeps the
    // parent's folder, its money typed as text, and its opening stock in history.
    void variationsMakeTheParentsFigure() {
        const InventoryItem paint = create(QStringLiteral("Interior Paint"));
        // The parent has no units of its own, so the 15 expected on its page can come from this
        // variation only.
        create(QStringLiteral("Grey"), paint.id(), 15);
        auto page = open(paint.id());
        QCOMPARE(page->quantityText(), QStringLiteral("15"));
        // Each field tests one reading rule: the name loses its outer spaces, 12.345 rounds to
        // 1235 cents, "$1,000.50" reads as 100050 cents despite the sign and the comma, and the
        // opening count is 4.
        fakes->dialogs.answers.enqueue(QVariantMap{{"name", " White "}, {"sku", ""}, {"price", "12.345"},
                                                   {"cost", "$1,000.50"}, {"opening", "4"}});
        run(page->addVariationFlow());
        QCOMPARE(fakes->notices.texts(), QStringList{QStringLiteral("Created variation \u201CWhite\u201D")});
        QTRY_COMPARE_WITH_TIMEOUT(page->variations().size(), 2, 10000);
        // 15 of Grey plus 4 of White. It is polled because the page's figure may follow the end of
        // the flow with a delay.
        QTRY_COMPARE_WITH_TIMEOUT(page->quantityText(), QStringLiteral("19"), 10000);
        QCOMPARE(page->variationsTotal(), QStringLiteral("19"));
        QVERIFY(page->hasVariations());
        // With variations present, stock is changed on them and not on the parent, so both flags
        // must be off.
        QVERIFY(!page->flags().adjustHere && !page->flags().transferHere);
        // The order of the two variations is not part of this test, so White is looked for at both
        // ends of the list.
        const QVariantMap white = page->variations().last().toMap().value("label") == QLatin1String("White")
                                      ? page->variations().last().toMap()
                                      : page->variations().first().toMap();
        QCOMPARE(white.value("price").toString(), QStringLiteral("$12.35"));
        const InventoryItem created = test::wait(ItemsRepository().getItem(white.value("id").toString()));
        QCOMPARE(created.folderId(), fx->bins.id());
        QCOMPARE(created.costCents(), std::optional<qint64>(100050));
        const QList<QuantityEvent> history = test::wait(StockRepository().listHistory(created.id()));
        // The opening stock must be one event with its own note, which sets it apart from the
        // "Initial count" that create() writes.
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].delta(), 4);
        QCOMPARE(history[0].note(), QStringLiteral("opening_balance"));
    }

    // An item holding units gets its first variation: asked first; moving gives every unit to
    // the new variation in one call (one event each side), keeping adds nothing.
    void aStockedItemsFirstVariation_data() {
        // The value is the answer to the confirm dialog: true moves the units, false keeps the
        // item as it is.
        QTest::addColumn<bool>("move");
        QTest::newRow("move the units") << true;
        QTest::newRow("keep without variations") << false;
    }
    void aStockedItemsFirstVariation() {
        QFETCH(bool, move);
        const InventoryItem lamp = create(QStringLiteral("Lamp"), {}, 5);
        auto page = open(lamp.id());
        // Answers are used in the order they are queued, so the confirm's answer goes before the
        // variation dialog's. When the confirm is refused the second answer is left over, and the
        // request count below shows that no second dialog opened.
        fakes->dialogs.answers.enqueue(move);
        // An opening of 9 is typed on purpose although 5 units are moving. The new variation must
        // end with 5, not 14 or 9.
        fakes->dialogs.answers.enqueue(QVariantMap{{"name", "Small"}, {"sku", "LMP-S"}, {"price", "2.50"},
                                                   {"opening", "9"}});
        run(page->addVariationFlow());
        QCOMPARE(fakes->dialogs.requests.first().kind, QStringLiteral("confirm"));
        QCOMPARE(fakes->dialogs.requests.first().args.value("confirmLabel").toString(),
                 QStringLiteral("Move units to the variation"));
        QCOMPARE(fakes->dialogs.requests.first().args.value("cancelLabel").toString(),
                 QStringLiteral("Keep without variations"));
        QVERIFY(fakes->dialogs.requests.first().args.value("message").toString().startsWith(
            QStringLiteral("\u201cLamp\u201d holds 5 units.")));
        const QList<InventoryItem> variations = test::wait(ItemsRepository().listVariations(lamp.id()));
        if (!move) {
            QCOMPARE(fakes->dialogs.requests.size(), 1);  // no variation dialog
            QVERIFY(variations.isEmpty());
            // Refusing must leave the stock untouched as well as create nothing.
            QCOMPARE(test::wait(ItemsRepository().getItem(lamp.id())).quantity(), 5);
            QVERIFY(fakes->notices.texts().isEmpty());
            return;
        }
        // The variation dialog is told how many units will come with the move.
        QCOMPARE(fakes->dialogs.requests.last().args.value("movedUnits").toInt(), 5);
        QCOMPARE(fakes->notices.texts(),
                 QStringList{QStringLiteral("Created variation \u201CSmall\u201D with the 5 units of \u201CLamp\u201D")});
        QCOMPARE(variations.size(), 1);
        QCOMPARE(variations[0].quantity(), 5);  // the opening typed is not added
        QCOMPARE(variations[0].sku(), QStringLiteral("LMP-S"));
        QCOMPARE(variations[0].priceCents(), std::optional<qint64>(250));
        // The item's own stock is now zero, yet its page still shows 5, because the figure has
        // become the sum of its variations.
        QCOMPARE(test::wait(ItemsRepository().getItem(lamp.id())).quantity(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(page->quantityText(), QStringLiteral("5"), 10000);
        const QList<QuantityEvent> out = test::wait(StockRepository().listHistory(lamp.id()));
        // Lamp has two events, +5 from create() and -5 from the move. Reading the first one relies
        // on the history listing the newest first.
        QCOMPARE(out.first().delta(), -5);
        const QList<QuantityEvent> in = test::wait(StockRepository().listHistory(variations[0].id()));
        // A single event of +5 shows that the typed opening did not leave a change of its own.
        QCOMPARE(in.size(), 1);
        QCOMPARE(in[0].delta(), 5);
    }

    // An edit that moves a parent to another folder takes its variations along.
    void variationsFollowTheirParent() {
        const InventoryItem parent = create(QStringLiteral("Sheet metal"));
        const InventoryItem child = create(QStringLiteral("26ga"), parent.id());
        // Only the parent is updated here. The child is fetched again afterwards, so its new
        // folder must come from the server's handling of the parent's change.
        QJsonObject changes{{"folder_id", fx->empty.id()}};
        test::wait(ItemsRepository().updateItem(changes, parent.id()));
        QCOMPARE(test::wait(ItemsRepository().getItem(child.id())).folderId(), fx->empty.id());
        // An explicit JSON null takes the parent out of its folder. The child must follow, and its
        // missing folder reads as an empty string.
        QJsonObject unfile{{"folder_id", QJsonValue::Null}};
        test::wait(ItemsRepository().updateItem(unfile, parent.id()));
        QCOMPARE(test::wait(ItemsRepository().getItem(child.id())).folderId(), QString());
    }

    // A name of spaces, a cancelled dialog or infinite money create nothing.
    void variationRefusals() {
        const InventoryItem parent = create(QStringLiteral("Wire"));
        auto page = open(parent.id());
        fakes->dialogs.answers.enqueue(QVariantMap{{"name", "   "}});
        run(page->addVariationFlow());
        // Nothing is queued for this call, which the fake treats as a dialog closed without an
        // answer.
        run(page->addVariationFlow());  // dismissed
        fakes->dialogs.answers.enqueue(QVariantMap{{"name", "26ga"}, {"price", "Infinity"}});
        run(page->addVariationFlow());
        // Of the three attempts only the infinite price reports an error. The blank name and the
        // dismissed dialog end without a notice.
        QCOMPARE(fakes->notices.texts().size(), 1);
        QVERIFY(fakes->notices.texts()[0].startsWith(QStringLiteral("Could not create variation: ")));
        QCOMPARE(test::wait(ItemsRepository().listVariations(parent.id())).size(), 0);
    }

    void addToTransfer_data() {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("inCart");
        // The rope has 3 in stock. Zero and a dismissed dialog both leave the cart empty, while
        // 500 is taken as typed, so the stock on hand does not cap the list.
        QTest::newRow("empty field") << QVariant(0) << 0;
        QTest::newRow("dismissed") << QVariant() << 0;
        QTest::newRow("more than in stock") << QVariant(500) << 500;
    }
    void addToTransfer() {
        QFETCH(QVariant, answer);
        QFETCH(int, inCart);
        const InventoryItem rope = create(QStringLiteral("Rope"), {}, 3);
        auto page = open(rope.id());
        // The dismissed row holds an invalid QVariant, and for it the queue must stay empty.
        if (answer.isValid())
            fakes->dialogs.answers.enqueue(answer);
        run(page->addToCartFlow());
        // Refreshed first, so the check rests on a reloaded cart and not on what the flow left in
        // the provider.
        test::wait(c().notifier(cartProvider).refresh());
        const CartState& cart = c().read(cartProvider);
        // first() must not be called on an empty list, so no lines count as 0.
        QCOMPARE(cart.lines.isEmpty() ? 0 : cart.lines.first().quantity(), inCart);
        if (inCart) {
            QCOMPARE(fakes->notices.shown.last().text, QStringLiteral("Added 500 \u00D7 Rope to transfer list"));
            QCOMPARE(fakes->notices.shown.last().actionLabel, QStringLiteral("Transfer"));
        }
    }

    // The page's photo buttons: a second press while the first runs does nothing (one
    // upload), a file that is no picture keeps the photo and says why, removal clears it.
    void photoChangeAndRemoval() {
        const InventoryItem bolt = create(QStringLiteral("Photo Bolt"), {}, 3);
        auto page = open(bolt.id());
        // The picture is encoded in memory and handed over as bytes. The path in OpenedFile is
        // just a label; the test writes no file there.
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        fakes->files.fileToOpen = OpenedFile{QStringLiteral("/tmp/bolt.png"), QStringLiteral("bolt.png"), png};

        // Started without waiting. The coroutine runs up to its first suspension before the call
        // returns, so photoBusy is already true on the next line. The task is kept in a variable
        // while the second press is tried.
        auto first = page->changePhotoFlow();
        QVERIFY(page->photoBusy());
        run(page->changePhotoFlow());
        QTRY_VERIFY_WITH_TIMEOUT(!page->photoBusy(), 15000);
        // One recorded filter means the file dialog opened once, so the second press ended before
        // it asked for a file.
        QCOMPARE(fakes->files.openFilters.size(), 1);
        const QString path = test::wait(ItemsRepository().getItem(bolt.id())).imagePath();
        // The stored path starts with the organization's id and a slash.
        QVERIFY(path.startsWith(fx->alpha + QLatin1Char('/')));
        QCOMPARE(fakes->notices.shown.last().text, QStringLiteral("Photo updated"));
        QVERIFY(!page->photoBusy());

        // The same pick with unreadable bytes. The server must still hold the earlier path after
        // the failure.
        fakes->files.fileToOpen->bytes = QByteArray("not a picture");
        run(page->changePhotoFlow());
        QVERIFY(fakes->notices.shown.last().text.startsWith(QStringLiteral("Photo upload failed: ")));
        QCOMPARE(test::wait(ItemsRepository().getItem(bolt.id())).imagePath(), path);

        // The checks above asked the server. This one waits until the page's own item carries the
        // path, so that the removal starts from a page that knows its photo.
        QTRY_COMPARE(page->property("item").toMap().value(QStringLiteral("imagePath")).toString(), path);
        run(page->removePhotoFlow());
        QCOMPARE(fakes->notices.shown.last().text, QStringLiteral("Photo removed"));
        QVERIFY(test::wait(ItemsRepository().getItem(bolt.id())).imagePath().isEmpty());
    }

    // Deleting a parent says that its variations go with it.
    void deletingAParentNamesItsVariations() {
        const InventoryItem tin = create(QStringLiteral("Paint Tin"));
        create(QStringLiteral("Grey"), tin.id(), 1);
        create(QStringLiteral("Blue"), tin.id(), 1);
        auto page = open(tin.id());
        // The message counts the variations, so both must have arrived before the delete is asked.
        QTRY_COMPARE_WITH_TIMEOUT(page->variations().size(), 2, 10000);
        // The delete is refused, as just the wording of the question matters here.
        fakes->dialogs.answers.enqueue(false);
        run(page->deleteFlow());
        const QString asked = fakes->dialogs.requests.last().args.value(QStringLiteral("message")).toString();
        QVERIFY2(asked.endsWith(QStringLiteral(" Its 2 variations are deleted too.")), qPrintable(asked));
    }

    // Deleting goes home; the deleted item's page shows the failure frame and offers nothing.
    void deleteAndDeletedItems() {
        const InventoryItem bucket = create(QStringLiteral("Bucket"));
        auto page = open(bucket.id());
        fakes->dialogs.answers.enqueue(true);
        run(page->deleteFlow());
        QCOMPARE(fakes->notices.texts(), QStringList{QStringLiteral("Deleted \u201CBucket\u201D")});
        QCOMPARE(c().notifier(routerProvider).location(), QStringLiteral("/home"));
        // A second page on the same container, opened after the item is gone.
        auto again = open(bucket.id());
        QTRY_COMPARE_WITH_TIMEOUT(again->phase(), QStringLiteral("error"), 10000);
        QCOMPARE(again->title(), QStringLiteral("Item"));
        // The viewer may manage items in general, but with no item loaded the page must not offer
        // it.
        QVERIFY(!again->flags().manageItems);
        QVERIFY(!again->shownItem());
    }

    void unknownIds_data() {
        // One id is malformed and one is well formed but matches no item. Both must end in the
        // same error state, with a reason to show.
        QTest::addColumn<QString>("id");
        QTest::newRow("not a uuid") << "abc";
        QTest::newRow("no such item") << "00000000-0000-4000-8000-000000000000";
    }
    void unknownIds() {
        QFETCH(QString, id);
        auto page = open(id);
        QCOMPARE(page->phase(), QStringLiteral("error"));
        QCOMPARE(page->title(), QStringLiteral("Item"));
        QVERIFY(!page->loadError().isEmpty());
    }

    void transferAnswers_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("notice");
        // An empty location means that the page stays on the item's own route.
        QTest::addColumn<QString>("location");
        QTest::newRow("full") << "full" << "Moved entire item (3 units) to the other inventory." << "/home";
        QTest::newRow("partial") << "partial"
                                 << "Transferred 3 units. Remaining stock stays here; a new item was created at the "
                                    "destination."
                                 << "";
    }
    void transferAnswers() {
        QFETCH(QString, mode);
        QFETCH(QString, notice);
        QFETCH(QString, location);
        const InventoryItem saw = create(QStringLiteral("Saw"), {}, 5);
        // Pushed on top of /home so that leaving the page can be seen: a full move ends at /home,
        // a partial one stays on the item.
        c().notifier(routerProvider).push(Routes::item(saw.id()));
        auto page = open(saw.id());
        // The dialog's result is faked and nothing moves between inventories. Saw holds 5 units,
        // so the 3 in both notices comes from this answer and not from the stock.
        fakes->dialogs.answers.enqueue(QVariantMap{{"mode", mode}, {"quantity", 3}, {"target_item_id", "i-9"}});
        run(page->transferFlow());
        // A dialog built from a QML file is recorded under that file's path, unlike the built-in
        // "confirm".
        QCOMPARE(fakes->dialogs.requests.last().kind, QStringLiteral("features/items/TransferItemDialog.qml"));
        QCOMPARE(fakes->notices.texts(), QStringList{notice});
        // Knowing where the units went, the notice offers to undo the move for ten seconds.
        QCOMPARE(fakes->notices.shown.last().actionLabel, QStringLiteral("Undo"));
        QVERIFY(fakes->notices.shown.last().expires);
        QCOMPARE(c().notifier(routerProvider).location(), location.isEmpty() ? Routes::item(saw.id()) : location);
    }
};

// QTEST_MAIN supplies the application object, whose event loop the waits above depend on.
QTEST_MAIN(TstItemDetail)
#include "tst_item_detail.moc"
