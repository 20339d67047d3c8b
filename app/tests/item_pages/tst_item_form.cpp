// The item form's state against the real server, with fake UI services: creating with an
// opening quantity, a retry after a failure past the create (no second item, no second
// opening change), edits, the scanned SKU and the generated one.

#include "../sidebar/sidebar_fixture.h"
#include "core/router/router.h"
#include "fake_services.h"
#include "data/items/home_catalog.h"
#include "features/items/item_form_screen.h"
#include "data/items/product_lookup.h"
#include "data/stock/stock_repository.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace corvane;

namespace {

// A real picture made in memory, for the photo step that must succeed. Its counterpart in the
// tests is a few bytes of text, which no image reader accepts.
QByteArray smallJpeg() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

}  // namespace

// Tests fill an ItemFormState by property name, the way the QML inputs do, and run its flows to
// the end. Results are read from three places: the form's error, the fakes' records and the items
// found on the server. A new fixture for each test keeps the searches by name free of items from
// earlier tests.
class TstItemForm : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::SidebarFixture> fx;
    std::unique_ptr<test::FakeUiServices> fakes;

    state::Container& c() { return fx->c(); }
    // Waits up to five seconds for the form to learn that the user may edit. The outcome is not
    // checked here, so a form that never gets the right is still returned and fails in the test
    // that uses it.
    std::unique_ptr<ItemFormState> form() {
        auto f = std::make_unique<ItemFormState>(&c(), nullptr);
        QTest::qWaitFor([&] { return f->allowed(); }, 5000);
        return f;
    }
    // Turns the event loop until the flow has ended, for at most 20 seconds. A timeout marks the
    // test as failed but returns to it.
    void run(QCoro::Task<> task) {
        bool done = false;
        auto wrapper = [&](QCoro::Task<> t) -> QCoro::Task<> {
            co_await std::move(t);
            done = true;
        };
        auto w = wrapper(std::move(task));
        QVERIFY2(QTest::qWaitFor([&] { return done; }, 20000), "the step did not end");
    }
    // Finds items by their exact name in the whole catalog, whatever folder they are in. The
    // server's search is looser than equality: a search for "Drill" can also bring "Drill 18V", so
    // the names are compared again here.
    QList<InventoryItem> named(const QString& name) {
        ListItemsQuery q;
        q.organizationId = fx->alpha;
        q.search = name;
        q.entireCatalog = true;
        QList<InventoryItem> exact;
        for (const InventoryItem& i : test::wait(ItemsRepository().listItems(q)))
            if (i.name() == name)
                exact << i;
        return exact;
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        // With no lookup endpoints, a scanned barcode cannot fetch a product name, and the tests
        // do not depend on an outside service.
        setProductLookupEndpoints({});
    }
    void init() {
        fakes = std::make_unique<test::FakeUiServices>();
        fx = std::make_unique<test::SidebarFixture>();
        fx->setUp(env);
        fx->select(fx->alpha);
        // Saving leaves the form for another place, so the tests start from a known one.
        c().notifier(routerProvider).go(QStringLiteral("/home"));
    }
    void cleanup() {
        // Late events get 300 ms while the container is alive; then it goes before the fakes it
        // may still use.
        QTest::qWait(300);
        fx.reset();
        fakes.reset();
    }

    void createsWithOpeningStock() {
        auto f = form();
        // The two other presets are QVariants holding nullptr, which is how a null from QML
        // arrives, and not the same as an invalid QVariant.
        f->preset(fx->bins.id(), QVariant::fromValue(nullptr), QVariant::fromValue(nullptr));
        f->setProperty("name", QStringLiteral("  Tape  "));
        f->setProperty("price", QStringLiteral("12.345"));
        // Tags are split at commas, trimmed, and dropped when empty, so this text gives just "a"
        // and "b".
        f->setProperty("tags", QStringLiteral(", a ,, b"));
        f->setProperty("openingQuantity", QStringLiteral("5"));
        run(f->saveFlow());
        QCOMPARE(f->errorText(), QString());
        QCOMPARE(fakes->notices.texts(), QStringList{QStringLiteral("Created \u201CTape\u201D")});
        QCOMPARE(c().notifier(routerProvider).location(), QStringLiteral("/home"));
        // After the save, the catalog is set to the new item's folder, so the user lands where the
        // item is.
        QCOMPARE(c().read(catalogScopeProvider).folderId(), fx->bins.id());
        const QList<InventoryItem> found = named(QStringLiteral("Tape"));
        QCOMPARE(found.size(), 1);
        // 12.345 is 1234.5 cents and rounds up to 1235.
        QCOMPARE(found[0].priceCents(), std::optional<qint64>(1235));
        QCOMPARE(found[0].tags(), (QStringList{"a", "b"}));
        QCOMPARE(found[0].quantity(), 5);
        const QList<QuantityEvent> history = test::wait(StockRepository().listHistory(found[0].id()));
        // The opening quantity of 5 is one history event, not a plain value written on the item.
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].note(), QStringLiteral("opening_balance"));
    }

    // The error shown for the form goes as soon as any input changes, and stays while none does.
    void aStaleErrorGoesWithItsInput_data() {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("cleared");
        // The value "7" differs from what each input holds at that moment, so each row is a real
        // change.
        for (const char* p : {"name", "description", "sku", "tags", "price", "cost", "source", "minQuantity",
                              "openingQuantity", "folderId"})
            QTest::newRow(p) << QString::fromLatin1(p) << QStringLiteral("7") << true;
        // Setting the value already there is no change, so the error must stay.
        QTest::newRow("the same name again") << "name" << "   " << false;
    }
    void aStaleErrorGoesWithItsInput() {
        QFETCH(QString, property);
        QFETCH(QString, value);
        QFETCH(bool, cleared);
        auto f = form();
        f->setProperty("name", QStringLiteral("   "));
        run(f->saveFlow());
        QCOMPARE(f->errorText(), QStringLiteral("Name is required"));
        // setProperty returns false when the class declares no such property, so a misspelled name
        // fails here instead of making a dynamic property.
        QVERIFY(f->setProperty(property.toLatin1(), value));
        QCOMPARE(f->property(property.toLatin1()).toString(), value);
        QCOMPARE(f->errorText().isEmpty(), cleared);
    }

    // Nothing is written while an amount does not read; the error names the input, which keeps
    // what was typed.
    void blankNameAndBadMoney_data() {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        // Each row expects the input's label in front of the reason, and a decimal comma gets its
        // own hint with the amount rewritten: 4,50 becomes 4.50.
        QTest::newRow("infinite cost") << "cost" << "Infinity" << "Our cost: Enter an amount, not infinity or NaN.";
        QTest::newRow("words for a price") << "price" << "about five" << "Purchase price: Enter an amount, like 12.50.";
        QTest::newRow("decimal comma") << "price" << "4,50" << "Purchase price: Use a point for cents, like 4.50.";
    }
    void blankNameAndBadMoney() {
        QFETCH(QString, property);
        QFETCH(QString, typed);
        QFETCH(QString, error);
        auto f = form();
        // The name is checked on its own first. Once it is filled, the same form must move on to
        // the money error, which shows that the first error does not stick.
        f->setProperty("name", QStringLiteral("   "));
        run(f->saveFlow());
        QCOMPARE(f->errorText(), QStringLiteral("Name is required"));
        QCOMPARE(f->errorField(), QStringLiteral("name"));
        f->setProperty("name", QStringLiteral("Glue"));
        f->setProperty(property.toLatin1(), typed);
        run(f->saveFlow());
        QCOMPARE(f->errorText(), error);
        QCOMPARE(f->errorField(), property);
        // The name is valid by now, so an item called Glue would exist if the save had written
        // before reading the amounts.
        QVERIFY(named(QStringLiteral("Glue")).isEmpty());
        QCOMPARE(f->property(property.toLatin1()).toString(), typed);  // inputs kept
    }

    // A photo that fails after the item was created: Save again finishes the same item.
    void retryFinishesTheSameItem() {
        auto f = form();
        f->setProperty("name", QStringLiteral("Drill"));
        f->setProperty("openingQuantity", QStringLiteral("3"));
        // The item and its opening stock are saved before the photo is read, so this failure comes
        // when both are already on the server.
        f->setPickedPhoto(QByteArray("not a picture"));
        run(f->saveFlow());
        QCOMPARE(f->errorText(), QStringLiteral("Could not read that image. Try JPEG, PNG, or WebP."));
        QCOMPARE(named(QStringLiteral("Drill")).size(), 1);
        // What is typed before the retry goes onto the item made by the first attempt.
        f->setProperty("name", QStringLiteral("Drill 18V"));
        f->setProperty("price", QStringLiteral("$89"));
        f->setPickedPhoto(smallJpeg());
        run(f->saveFlow());
        QCOMPARE(f->errorText(), QString());
        // No item keeps the first name: the retry renamed the item and did not add a second one.
        QVERIFY(named(QStringLiteral("Drill")).isEmpty());
        const QList<InventoryItem> found = named(QStringLiteral("Drill 18V"));
        // value(0) gives a default item when the list is empty, so a missing item fails the
        // comparison instead of reading past the end.
        QCOMPARE(found.value(0).priceCents(), std::optional<qint64>(8900));
        QCOMPARE(found.size(), 1);
        QVERIFY(!found[0].imagePath().isEmpty());
        QCOMPARE(found[0].quantity(), 3);
        // One event and a quantity of 3. Had the retry applied the opening again, there would be
        // two events and 6 units.
        QCOMPARE(test::wait(StockRepository().listHistory(found[0].id())).size(), 1);
    }

    // A SKU another item has is saved only when the user says so; keeping an item's own SKU
    // asks nothing.
    void aSharedSkuAsksFirst_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("kept apart") << false;
        QTest::newRow("saved anyway") << true;
    }
    void aSharedSkuAsksFirst() {
        QFETCH(bool, accept);
        NewItem n;
        n.organizationId = fx->alpha;
        n.name = QStringLiteral("Hinge");
        n.sku = QStringLiteral("HNG-1");
        const InventoryItem hinge = test::wait(ItemsRepository().createItem(n));
        auto f = form();
        f->setProperty("name", QStringLiteral("Hinge copy"));
        // Typed in lower case against the stored HNG-1, so the match must ignore case. The
        // question repeats the SKU as typed.
        f->setProperty("sku", QStringLiteral("hng-1"));
        // Refusing must leave the item unsaved; accepting must save it with the shared SKU.
        fakes->dialogs.answers.enqueue(accept);
        run(f->saveFlow());
        QCOMPARE(fakes->dialogs.requests.size(), 1);
        QCOMPARE(fakes->dialogs.requests[0].args.value(QStringLiteral("message")).toString(),
                 QStringLiteral("\u201CHinge\u201D already has the SKU hng-1. Two items with one SKU print the same "
                                "label, and a scan finds either. Save anyway?"));
        QCOMPARE(named(QStringLiteral("Hinge copy")).size(), accept ? 1 : 0);

        c().notifier(routerProvider).push(Routes::editItem(hinge.id()));
        auto edit = form();
        edit->setItemId(hinge.id());
        QTRY_VERIFY_WITH_TIMEOUT(!edit->loading(), 10000);
        edit->setProperty("price", QStringLiteral("3"));
        run(edit->saveFlow());
        // Still the one request from the first half. In the "saved anyway" row the copy holds the
        // same SKU by now, so the silence comes from the SKU being unchanged, not from it being
        // unique.
        QCOMPARE(fakes->dialogs.requests.size(), 1);  // its own SKU: nothing asked
        QCOMPARE(test::wait(ItemsRepository().getItem(hinge.id())).priceCents(), std::optional<qint64>(300));
    }

    void editKeepsAndReplaces() {
        NewItem n;
        n.organizationId = fx->alpha;
        n.name = QStringLiteral("Level");
        n.sku = QStringLiteral("LV-1");
        const InventoryItem level = test::wait(ItemsRepository().createItem(n));
        // The route is pushed on top of /home, so the last check can see the form leave after the
        // save.
        c().notifier(routerProvider).push(Routes::editItem(level.id()));
        auto f = form();
        f->setItemId(level.id());
        // The inputs are filled when the item arrives. Values typed before that could be lost
        // under the loaded ones.
        QTRY_VERIFY_WITH_TIMEOUT(!f->loading(), 10000);
        QCOMPARE(f->property("sku").toString(), QStringLiteral("LV-1"));
        f->setProperty("price", QStringLiteral("12.5"));
        // An emptied SKU has to clear the stored one, not count as "no change".
        f->setProperty("sku", QStringLiteral(""));
        f->setProperty("folderId", fx->empty.id());
        run(f->saveFlow());
        QCOMPARE(f->errorText(), QString());
        const InventoryItem saved = test::wait(ItemsRepository().getItem(level.id()));
        QCOMPARE(saved.priceCents(), std::optional<qint64>(1250));
        QCOMPARE(saved.sku(), QString());
        QCOMPARE(saved.folderId(), fx->empty.id());
        QCOMPARE(c().notifier(routerProvider).location(), QStringLiteral("/home"));
    }

    void scannedSku_data() {
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<QString>("notice");
        // The name stays as typed in the first row and empty in the second, as no lookup can
        // supply one. The notice is the same in both.
        QTest::newRow("name kept") << "My name" << "SKU from barcode: 0123456789012";
        QTest::newRow("no online name") << "" << "SKU from barcode: 0123456789012";
    }
    void scannedSku() {
        QFETCH(QString, typedName);
        QFETCH(QString, notice);
        auto f = form();
        f->setProperty("name", typedName);
        // The scan result carries spaces at both ends, which must not reach the SKU.
        fakes->dialogs.answers.enqueue(QStringLiteral(" 0123456789012 "));
        run(f->scanIntoSkuFlow());
        QCOMPARE(f->property("sku").toString(), QStringLiteral("0123456789012"));
        QCOMPARE(f->property("name").toString(), typedName);
        QCOMPARE(fakes->notices.texts(), QStringList{notice});
    }

    void generatedSkuIsFree() {
        auto f = form();
        run(f->generateSkuFlow());
        const QString sku = f->property("sku").toString();
        // Checks the shape only, six digits and four digits after the prefix, since the digits
        // themselves differ between runs.
        QVERIFY2(QRegularExpression(QStringLiteral("^CV-\\d{6}-\\d{4}$")).match(sku).hasMatch(), qPrintable(sku));
        QCOMPARE(fakes->notices.texts(), QStringList{QStringLiteral("Generated SKU: ") + sku});
    }
};

QTEST_MAIN(TstItemForm)
#include "tst_item_form.moc"
