// Items in the real window: names with "&" read as typed, a dialog's preset amount is
// replaced by what is typed, an amount that does not read is refused at its field, and the
// home menu's sign-out asks first.

#include "app_window.h"
#include "core/router/router.h"
#include "data/items/items_repository.h"
#include "data/stock/stock_repository.h"
#include "wait.h"

#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

// Exercises an inventory whose own name, folder and item all contain "&", covering drawn labels,
// the transfer dialog, the new-item form, the history keys and sign-out. The setup's folder and
// spool serve several cases: the breadcrumb case opens the folder, the transfer and history cases
// go to the spool's page, and the shared-SKU case reuses its SKU. Where a form is refused or its
// question cancelled, the stored rows are read too, to show that no item was created.
class TstWindowItems : public test::WindowSuite {
    Q_OBJECT
    QString shop;
    InventoryFolder cable;
    InventoryItem spool;

    // Every text drawn under `root`, in tree order.
    static QStringList drawnTexts(QQuickItem* root) {
        QList<QQuickItem*> texts;
        // Matching by class name avoids needing Qt Quick's private headers, and inherits also
        // accepts types derived from QQuickText.
        test::collectShown(root, [](QQuickItem* i) { return i->inherits("QQuickText"); }, texts);
        QStringList out;
        for (QQuickItem* t : texts)
            out.append(t->property("text").toString());
        return out;
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            startWindow(QStringLiteral("window-items"), QStringLiteral("Ivy Items"));
            // Qt Quick Controls can take a single "&" in a label as a shortcut marker and not draw
            // it, which is why the names here carry one.
            shop = app->createInventory(QStringLiteral("Smith & Sons"));
            const ItemsRepository items;
            cable = test::wait(items.createFolder(QStringLiteral("Cable & Wire"), shop));
            spool = test::wait(items.createItem({.organizationId = shop, .name = QStringLiteral("Speaker cable & plugs"),
                                                 .folderId = cable.id(), .sku = QStringLiteral("SPK-2x15")}));
            // Enough for the 500 that the transfer case asks for, but not for the 1500 that would
            // result if the typed digits were added to the preset 1.
            test::wait(StockRepository().adjustQuantity(600, spool.id()));
            app->open(shop);
        });
    }

    void ampersandsReadAsTyped() {
        test::guarded([&] {
            app->clickOn(QStringLiteral("folderCard_") + cable.id());
            QQuickItem* crumb = app->need(QStringLiteral("breadcrumb_") + cable.id());
            // The drawn text is compared, not the name that was stored, so an "&" lost in display
            // would show up here.
            waitTrue([&] { return drawnTexts(crumb).contains(QStringLiteral("Cable & Wire")); },
                     QStringLiteral("the breadcrumb reading “Cable & Wire”"));
            // The lambda is called on the spot, and the list it returns lives until the loop ends.
            // Plain text format means a name is drawn literally and never interpreted as markup.
            for (QQuickItem* t : [&] {
                     QList<QQuickItem*> texts;
                     test::collectShown(crumb, [](QQuickItem* i) { return i->inherits("QQuickText"); }, texts);
                     return texts;
                 }())
                QCOMPARE(t->property("textFormat").toInt(), int(Qt::PlainText));
        });
    }

    // The dialog opens with its "1" selected: typing 500 asks for 500, not 1500.
    void addToTransferTakesTheTypedAmount() {
        test::guarded([&] {
            app->go(Routes::item(spool.id()), QStringLiteral("itemDetailScreen"));
            app->clickOn(QStringLiteral("itemAddToTransfer"));
            QQuickItem* amount = app->need(QStringLiteral("addToTransferQuantity"));
            // The keys below are sent without naming a target, so the field must have the focus
            // before they are typed.
            waitTrue([&] { return amount->hasActiveFocus(); }, QStringLiteral("the amount focused"));
            app->keys(QStringLiteral("500"));
            QCOMPARE(amount->property("text").toString(), QStringLiteral("500"));
            app->key(Qt::Key_Return);
            waitEq([&] {
                const QJsonArray lines = app->rows(QStringLiteral("transfer_cart_lines"), QStringLiteral("item_id"), spool.id());
                // Until the line is stored this gives 0, which cannot equal 500, so the wait goes
                // on instead of calling first() on an empty array.
                return lines.isEmpty() ? 0 : lines.first().toObject().value(QStringLiteral("quantity")).toInt();
            }, 500, QStringLiteral("the transfer line's quantity"));
            // The message must carry both the typed amount and the item's name with its "&"
            // intact.
            app->waitNotice(QStringLiteral("Added 500 \u00d7 Speaker cable & plugs to transfer list"));
        });
    }

    // "4,50" would be 450 dollars: nothing is created, the error says why and the focus is on
    // the price, which keeps what was typed.
    void aBadAmountIsRefusedAtItsField() {
        test::guarded([&] {
            app->clearNotice();
            app->go(Routes::newItem(), QStringLiteral("itemFormScreen"));
            app->typeInto(QStringLiteral("itemFormName"), QStringLiteral("Brass hinge"));
            app->typeInto(QStringLiteral("itemFormPrice"), QStringLiteral("4,50"));
            app->key(Qt::Key_Return);
            // Waiting for the error first means the form has made its decision before the focus,
            // the kept text and the stored rows are checked.
            waitEq([&] { return app->textOf(QStringLiteral("itemFormError")); },
                   QStringLiteral("Purchase price: Use a point for cents, like 4.50."), QStringLiteral("the error"));
            QQuickItem* price = app->need(QStringLiteral("itemFormPrice"));
            QVERIFY(price->hasActiveFocus());
            QCOMPARE(price->property("text").toString(), QStringLiteral("4,50"));
            QVERIFY(app->rows(QStringLiteral("items"), QStringLiteral("name"), QStringLiteral("Brass hinge")).isEmpty());
        });
    }

    // A SKU another item has: the question names it; "Cancel" keeps the form, "Save anyway"
    // creates the item.
    void aSharedSkuAsksBeforeSaving() {
        test::guarded([&] {
            app->clearNotice();
            app->go(Routes::newItem(), QStringLiteral("itemFormScreen"));
            app->typeInto(QStringLiteral("itemFormName"), QStringLiteral("Speaker cable spare"));
            app->typeInto(QStringLiteral("itemFormSku"), QStringLiteral("SPK-2x15"));
            app->key(Qt::Key_Return);
            // Only the start of the message is compared, up to the SKU; the wording after it is
            // left open.
            waitTrue([&] { return app->textOf(QStringLiteral("confirmDialogMessage")).startsWith(
                               QStringLiteral("\u201CSpeaker cable & plugs\u201D already has the SKU SPK-2x15.")); },
                     QStringLiteral("the question naming the other item"));
            app->clickOn(QStringLiteral("dialogCancel"));
            waitTrue([&] { return !app->find(QStringLiteral("confirmDialog")); }, QStringLiteral("the question closed"));
            // Still on the form, so the second attempt can go on with the name and SKU already
            // typed.
            QCOMPARE(app->page()->objectName(), QStringLiteral("itemFormScreen"));
            QVERIFY(app->rows(QStringLiteral("items"), QStringLiteral("name"), QStringLiteral("Speaker cable spare")).isEmpty());
            // Clicking a field brings the focus back into the form after the dialog, so that Enter
            // submits it again without retyping.
            app->clickOn(QStringLiteral("itemFormSku"));
            app->key(Qt::Key_Return);
            // The button is found by its label; the class name restricts the search to buttons, so
            // other text with the same words does not match.
            app->clickOn(app->needText(QStringLiteral("Save anyway"), "QQuickAbstractButton"));
            // The 1 is written as qsizetype to match the type that size() returns.
            waitEq([&] { return app->rows(QStringLiteral("items"), QStringLiteral("name"), QStringLiteral("Speaker cable spare")).size(); },
                   qsizetype(1), QStringLiteral("the item created"));
        });
    }

    // Alt+Left and Alt+Right walk the history like the title bar's Back and Forward.
    void historyKeys() {
        test::guarded([&] {
            // Visiting home and then the item puts these two pages next to each other in the
            // history, whatever earlier cases visited. One step back must then land on home and
            // one step forward on the item.
            app->go(QStringLiteral("/home"), QStringLiteral("homeGate"));
            app->go(Routes::item(spool.id()), QStringLiteral("itemDetailScreen"));
            app->key(Qt::Key_Left, Qt::AltModifier);
            app->waitPage(QStringLiteral("homeGate"));
            app->key(Qt::Key_Right, Qt::AltModifier);
            app->waitPage(QStringLiteral("itemDetailScreen"));
        });
    }

    void homeSignOutAsksFirst() {
        test::guarded([&] {
            app->go(QStringLiteral("/home"), QStringLiteral("homeGate"));
            app->homeMenu(QStringLiteral("signout"));
            waitEq([&] { return app->textOf(QStringLiteral("confirmDialogMessage")); },
                   QStringLiteral("You will need your email and password to sign in again."), QStringLiteral("the question"));
            // Only the refusal is tried, so the session is still signed in when the case ends.
            app->clickOn(QStringLiteral("dialogCancel"));
            waitTrue([&] { return !app->find(QStringLiteral("confirmDialog")); }, QStringLiteral("the question closed"));
            // A sign-out started by mistake could take a moment to leave the page, so an immediate
            // check might pass too early.
            QTest::qWait(300);
            QCOMPARE(app->page()->objectName(), QStringLiteral("homeGate"));
        });
    }
};

QTEST_MAIN(TstWindowItems)
#include "tst_window_items.moc"
