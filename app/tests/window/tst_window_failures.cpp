// Failures in the real window read as sentences: a cart short on two lines is refused once,
// naming both, and both cards are marked; a refused call's notice reads in plain words and
// its "Details" puts the technical text on the system clipboard.

#include "app_window.h"
#include "data/cart/cart_provider.h"
#include "data/items/items_repository.h"
#include "data/members/members_repository.h"
#include "data/stock/stock_repository.h"
#include "wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

// Both tests work on inventories and items made once in initTestCase, through the repositories and
// not through the pages. Each then brings about a refusal by the backend and checks what the
// window shows of it.
class TstWindowFailures : public test::WindowSuite {
    Q_OBJECT
    QString shop, van;
    // Copies taken at creation, before stock is added: use them for their ids, and read the
    // quantity again from the repository.
    InventoryItem hammer, nails;

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            startWindow(QStringLiteral("window-failures"), QStringLiteral("Wren Window"));
            shop = app->createInventory(QStringLiteral("Failure Shop"));
            // The second inventory serves as the destination that the cart's transfer needs.
            van = app->createInventory(QStringLiteral("Failure Van"));
            const ItemsRepository items;
            hammer = test::wait(items.createItem({.organizationId = shop, .name = QStringLiteral("Claw Hammer")}));
            nails = test::wait(items.createItem({.organizationId = shop, .name = QStringLiteral("Nails & Tacks")}));
            // Four hammers and one box of nails are both fewer than the cart test asks for, 6 and
            // 3, so each line is short by itself.
            test::wait(StockRepository().adjustQuantity(4, hammer.id()));
            test::wait(StockRepository().adjustQuantity(1, nails.id()));
            app->open(shop);
        });
    }

    void shortCartLinesAreNamedAndMarked() {
        test::guarded([&] {
            CartNotifier& cart = app->container().notifier(cartProvider);
            // The lines go in through the notifier, which takes more than is on hand; the shortage
            // comes to light only at the transfer.
            test::wait(cart.addItem(hammer.id(), 6));
            test::wait(cart.addItem(nails.id(), 3));
            app->go(QStringLiteral("/cart"), QStringLiteral("cartScreen"));
            app->choose(QStringLiteral("cartDestination"), QStringLiteral("Failure Van"));
            app->typeInto(QStringLiteral("cartReference"), QStringLiteral("Van run"));
            app->clickOn(QStringLiteral("cartTransferNow"));
            app->clickOn(QStringLiteral("dialogConfirm"));
            // Both items must stand in one message: a check that stopped at the first short line
            // would name the hammer, 4 against 6, and leave out the nails, 1 against 3.
            waitEq([&] { return app->textOf(QStringLiteral("cartMessage")); },
                   QStringLiteral("Not enough stock of Claw Hammer: 4 on hand, 6 requested; "
                                  "Nails & Tacks: 1 on hand, 3 requested."),
                   QStringLiteral("the cart's message"));
            // The mark has the same object name on every card, so it is looked for inside the card
            // of each item's id.
            for (const QString& id : {hammer.id(), nails.id()}) {
                QQuickItem* card = app->need(QStringLiteral("cartLine_") + id);
                QQuickItem* mark = test::findItem(card, QStringLiteral("cartLineShort"));
                waitTrue([&] { return mark && test::shown(mark); }, QStringLiteral("the short mark on ") + id);
            }
            app->shot(QStringLiteral("cart-short-lines"));
            // Read afresh from the backend: the refused transfer took nothing, not even the four
            // that were there.
            QCOMPARE(test::wait(ItemsRepository().getItem(hammer.id())).quantity(), 4);
        });
    }

    // An invite cancelled elsewhere meanwhile: its Cancel here is refused.
    void refusedCallReadsPlainlyAndCopiesItsDetails() {
        test::guarded([&] {
            const QString email = test::uniqueEmail(QStringLiteral("window-gone"));
            const QJsonObject invite = test::wait(MembersRepository().createInvite(email, shop, QStringLiteral("staff")));
            // The team page's first visit: the list it loads holds the invite.
            app->go(QStringLiteral("/members"), QStringLiteral("membersScreen"));
            QQuickItem* card = nullptr;
            // The card is looked up again on each try, since the list may still be filling. The
            // page shows the address in lower case, hence toLower.
            waitTrue([&] {
                card = app->find(QStringLiteral("inviteCard0"));
                return card && test::findItem(card, QStringLiteral("inviteCardEmail"))->property("text").toString()
                                   == email.toLower();
            }, QStringLiteral("the pending invite shown"));
            // A load still running could fetch the list after the cancellation below and remove
            // the card before its button is pressed.
            waitTrue([&] { QObject* state = app->page()->findChild<QObject*>(QStringLiteral("membersState"));
                return state && !state->property("invitesLoading").toBool(); },
                     QStringLiteral("the invites loaded"));
            // Cancelled directly through the repository, behind the page's back, so the page still
            // shows the card of an invite that is gone.
            test::wait(MembersRepository(&app->db()).cancelInvite(invite.value(QStringLiteral("invite_id")).toString()));
            // Clears earlier notices, so the wait below can be met only by the one this click
            // causes.
            app->clearNotice();
            app->clickOn(test::findItem(card, QStringLiteral("inviteCancel")));
            app->waitNotice(QStringLiteral("That record is no longer there; someone may have deleted it."));
            // Emptied so that the text found afterwards must come from pressing the notice's
            // action.
            QGuiApplication::clipboard()->clear();
            app->clickOn(QStringLiteral("snackBarAction"));
            waitTrue([&] { return QGuiApplication::clipboard()->text().contains(QLatin1String("not_found")); },
                     QStringLiteral("the technical text on the clipboard"));
            // P0001 is PostgreSQL's code for an exception raised in a function; the copied text
            // must carry it along with the error's own name, though the notice shows neither.
            QVERIFY2(QGuiApplication::clipboard()->text().contains(QLatin1String("P0001")),
                     qPrintable(QGuiApplication::clipboard()->text()));
        });
    }
};

QTEST_MAIN(TstWindowFailures)
#include "tst_window_failures.moc"
