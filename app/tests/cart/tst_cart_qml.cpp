// The transfer pages as drawn, in the application window, with a cart of two lines: the cart
// page with a destination and its folders, the shop station after a scan (the cursor back in
// the code field), and the receipts page. Any QML warning fails. With CORVANE_SHOTS set to a
// folder, each page is also saved there as a picture.

#include "cart_fixture.h"
#include "data/cart/cart_repository.h"
#include "qml_fixture.h"
#include "window_helpers.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>

using namespace corvane;

// Walks one long flow through the pages, once for each window width. The steps build on each
// other: quantities left by one page are counted on by later ones.
class TstCartQml : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;

    // Does nothing unless the variable is set, so ordinary runs skip the extra wait. The wait lets
    // the window draw its latest state before it is grabbed.
    void shot(QQuickWindow* w, const QString& name) {
        const QString dir = qEnvironmentVariable("CORVANE_SHOTS");
        if (dir.isEmpty())
            return;
        QTest::qWait(400);
        w->grabWindow().save(QDir(dir).filePath(name + ".png"));
    }

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    void init() { test::failOnAnyWarning(); }

    void pages_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1280;
        QTest::newRow("narrow") << 420;
    }
    void pages() {
        QFETCH(int, width);
        test::CartFixture f;
        f.setUp(env);
        // A failed QVERIFY or QCOMPARE returns from this lambda only, so tearDown below still runs
        // for that row.
        test::guarded([&] {
            test::wait(f.cart().addItem(f.bolt.id(), 3));
            test::wait(f.cart().addItem(f.hammer.id(), 1));
            test::wait(f.cart().setLineFolder(f.bolt.id(), f.fx->crates.id()));
            // Gives the receipts page something to show. It moves 3 bolts and 1 hammer, leaving 17
            // and 3 in Alpha, and the two adds that follow start a new draft.
            test::wait(CartRepository().commit(QStringLiteral("Earlier run"), f.fx->alpha, f.fx->beta));
            // The draft is now 2 bolts and 1 hammer; the unit counts below start from these 3.
            test::wait(f.cart().addItem(f.bolt.id(), 2));
            test::wait(f.cart().addItem(f.hammer.id(), 1));

            test::QmlFixture q;
            QVERIFY(q.load(QStringLiteral("InventoryApp.qml")));
            q.window()->resize(width, 800);
            Router& router = f.c().notifier(routerProvider);
            router.go(QStringLiteral("/cart"));
            QQuickItem* page = test::currentPage(q.window());
            QCOMPARE(page->objectName(), QStringLiteral("cartScreen"));
            test::require(page, QStringLiteral("cartLine_") + f.bolt.id());
            QObject* state = page->findChild<QObject*>(QStringLiteral("cartState"));
            QVERIFY(state);
            // Invoked by name on the page's state object, without going through the drawn picker.
            QMetaObject::invokeMethod(state, "chooseDestination", Q_ARG(QString, f.fx->beta));
            // Both conditions are needed: the loading flag alone could also be false before the
            // choice has taken effect.
            QTRY_VERIFY_WITH_TIMEOUT(!state->property("loadingFolders").toBool()
                                         && state->property("destinationId").toString() == f.fx->beta,
                                     10000);
            test::require(page, QStringLiteral("cartLineFolder"));
            shot(q.window(), QStringLiteral("cart-%1").arg(width));
            router.go(QStringLiteral("/shop-station"));
            page = test::currentPage(q.window());
            QCOMPARE(page->objectName(), QStringLiteral("shopStationScreen"));
            auto* code = test::require(page, QStringLiteral("shopCode"));
            QTRY_VERIFY_WITH_TIMEOUT(code->hasActiveFocus(), 5000);
            // Typed in lower case although the stored SKU is TOOL-HAM, so the scan also has to
            // match regardless of case.
            test::type(code, QStringLiteral("tool-ham"));
            QTest::keyClick(q.window(), Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(test::findItem(page, "shopMessage")->property("text").toString().startsWith("Added"), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(code->hasActiveFocus(), 5000);
            // The field must be empty after a scan, or the next code would be appended to this
            // one.
            QCOMPARE(code->property("text").toString(), QString());
            shot(q.window(), QStringLiteral("shop-%1").arg(width));
            // Enter in Qty goes back to the code field and submits nothing.
            const QString before = test::findItem(page, "shopMessage")->property("text").toString();
            auto* qty = test::require(page, QStringLiteral("shopQty"));
            qty->forceActiveFocus();
            // Removes the digit already in the field, so that typing 2 gives 2 and not a longer
            // number. A later scan relies on this value.
            QTest::keyClick(q.window(), Qt::Key_Backspace);
            test::type(qty, QStringLiteral("2"));
            QTest::keyClick(q.window(), Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(code->hasActiveFocus(), 5000);
            // The unchanged message stands for nothing having been submitted.
            QCOMPARE(test::findItem(page, "shopMessage")->property("text").toString(), before);
            // An unknown code: the error, and the cursor back for the next scan.
            test::type(code, QStringLiteral("nope"));
            QTest::keyClick(q.window(), Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(test::findItem(page, "shopMessage")->property("text").toString().startsWith("No item"), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(code->hasActiveFocus(), 5000);
            // Back from the transfer list: the cursor is in the code field again.
            router.push(QStringLiteral("/cart"));
            QQuickItem* cartPage = test::currentPage(q.window());
            QCOMPARE(cartPage->objectName(), QStringLiteral("cartScreen"));
            // The quantity field is looked up inside the hammer's card because the bolt's card has
            // one with the same object name.
            auto* hammerQty = test::require(test::require(cartPage, QStringLiteral("cartLine_") + f.hammer.id()),
                                            QStringLiteral("cartLineQty"));
            hammerQty->forceActiveFocus();
            // With the old text selected, the typed digit replaces it instead of being added to
            // it.
            QMetaObject::invokeMethod(hammerQty, "selectAll");
            test::type(hammerQty, QStringLiteral("1"));
            QTest::keyClick(q.window(), Qt::Key_Return);
            // The earlier scan had added to the hammer line; setting it back to 1 gives 2 bolts +
            // 1 hammer = 3 units.
            QTRY_VERIFY_WITH_TIMEOUT(!f.c().read(cartProvider).loading && f.c().read(cartProvider).itemCount() == 3, 10000);
            router.pop();
            // The page and its code field are looked up again after the pop, so nothing depends on
            // the earlier pointers still being the ones shown.
            page = test::currentPage(q.window());
            QCOMPARE(page->objectName(), QStringLiteral("shopStationScreen"));
            code = test::require(page, QStringLiteral("shopCode"));
            QTRY_VERIFY_WITH_TIMEOUT(code->hasActiveFocus(), 5000);
            // Keys go to the window and not to the field, so they reach the code field only if it
            // really has the focus.
            for (const QChar ch : QStringLiteral("tool-ham"))
                QTest::keyClick(q.window(), ch.toLatin1());  // typed where the cursor is
            QTest::keyClick(q.window(), Qt::Key_Return);
            // The 2 was typed into Qty before the cart page was opened, so the text also shows
            // that the field kept its value. The hammer line now holds 1 + 2 = 3.
            QTRY_VERIFY_WITH_TIMEOUT(test::findItem(page, "shopMessage")->property("text").toString() ==
                                         QStringLiteral("Added 2 \u00d7 Claw Hammer"),
                                     10000);
            QTRY_VERIFY_WITH_TIMEOUT(code->hasActiveFocus(), 5000);

            router.go(QStringLiteral("/receipts"));
            page = test::currentPage(q.window());
            QCOMPARE(page->objectName(), QStringLiteral("receiptsScreen"));
            // A print button appears only with a receipt to print, here the one from the commit
            // made at the start.
            test::require(page, QStringLiteral("receiptPrint"), 10000);
            shot(q.window(), QStringLiteral("receipts-%1").arg(width));
            // Enter saves the quantity once (Enter also ends the editing), and the reloaded
            // line leaves the text as typed.
            router.go(QStringLiteral("/cart"));
            page = test::currentPage(q.window());
            QQuickItem* card = test::require(page, QStringLiteral("cartLine_") + f.bolt.id());
            auto* lineQty = test::require(card, QStringLiteral("cartLineQty"));
            lineQty->forceActiveFocus();
            QMetaObject::invokeMethod(lineQty, "selectAll");
            // Cleared just before the edit, so the count below covers this one save and not the
            // earlier ones.
            f.transport->requests.clear();
            test::type(lineQty, QStringLiteral("5"));
            QTest::keyClick(q.window(), Qt::Key_Return);
            // 5 bolts and the 3 hammers from the last scan make 8 units.
            QTRY_VERIFY_WITH_TIMEOUT(!f.c().read(cartProvider).loading
                                         && f.c().read(cartProvider).itemCount() == 8,
                                     10000);
            // A second save from the end of editing would need a moment to be sent; without this
            // wait the count could be taken too early to see it.
            QTest::qWait(200);
            QCOMPARE(f.transport->count("transfer_cart_upsert_line"), 1);
            // The reload that follows a save must not replace or repeat what stands in the field.
            QCOMPARE(lineQty->property("text").toString(), QStringLiteral("5"));

        });
        f.tearDown();
    }
};

QTEST_MAIN(TstCartQml)
#include "tst_cart_qml.moc"
