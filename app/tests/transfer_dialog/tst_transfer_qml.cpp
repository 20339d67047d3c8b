// The transfer dialog as drawn: an item with nothing on hand, a user with no other inventory,
// the choosers (a new destination shows "Unfiled" again), no close by Escape or a press outside
// while the move runs, and the answer handed back through the dialog host. Any QML warning fails.

#include "core/services/dialogs.h"
#include "core/services/services.h"
#include "core/spawn.h"
#include "data/items/items_repository.h"
#include "features/items/transfer_item_dialog.h"
#include "data/orgs/org_provider.h"
#include "qml_fixture.h"
#include "screen_fixture.h"
#include "wait.h"
#include "window_helpers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

using namespace corvane;

namespace {

// Builds the nested map that Membership::fromMap reads, with the inventory's name under
// "organizations". The role is fixed to admin, so what decides whether an inventory is offered as
// a destination here is whether it is the item's own, o-home.
Membership membershipOf(const QString& orgId, const QString& name) {
    return Membership::fromMap({{"id", "m-" + orgId},
                                {"organization_id", orgId},
                                {"user_id", "u-1"},
                                {"role", "admin"},
                                {"organizations", QVariantMap{{"name", name}}}});
}

// The lambda keeps its own copy of the list and returns it at once, so no request for memberships
// has to be answered by the transport. The tests call this before openDialog, so the dialog finds
// the override in place.
void useMemberships(test::ScreenFixture& screen, const QList<Membership>& list) {
    screen.container().overrideProvider(membershipsProvider.overriddenWith(
        [list](state::Ref) -> QCoro::Task<QList<Membership>> { co_return list; }));
}

// Folders of o-beta: Crates with Lids inside; o-gamma has none. The move answers "partial".
supa::Response answer(const supa::Request& r) {
    // The quantity matches the 3 typed by the test that uses this answer, so the request body and
    // the returned map can be checked against the same number.
    if (r.path().contains("transfer_item_quantity"))
        return test::json(QJsonObject{{"mode", "partial"}, {"quantity", 3}, {"item_id", "i-1"}, {"target_item_id", "i-2"}});
    // The path tells that folders are asked for; the inventory is told by the full URL. Lids names
    // Crates as its parent, which is what makes the chooser show it indented as "· Lids".
    if (r.path().contains("folders") && r.url.toString().contains("o-beta"))
        return test::json(QJsonArray{
            QJsonObject{{"id", "f-1"}, {"organization_id", "o-beta"}, {"name", "Crates"}},
            QJsonObject{{"id", "f-2"}, {"organization_id", "o-beta"}, {"name", "Lids"}, {"parent_folder_id", "f-1"}}});
    // Anything else gets an empty list. For the folders of o-gamma that leaves the chooser with
    // its single Unfiled entry.
    return test::json(QJsonArray{});
}

// Dialogs opened through DialogHost are drawn by the DialogHostView, which fills the window. At
// 800 by 700 the corner point (10, 10) lies outside the dialog, and the tests press there.
const char* kHost =
    "import QtQuick\n"
    "import Corvane\n"
    "Item {\n"
    "    width: 800; height: 700\n"
    "    DialogHostView { anchors.fill: parent }\n"
    "}\n";

}  // namespace

class TstTransferQml : public QObject {
    Q_OBJECT

    QQuickItem* find(test::QmlFixture& f, const char* name) {
        // Searches from the window's content item at every call, so an item that appears only
        // after a load is found by asking again.
        return test::findItem(f.window()->contentItem(), QString::fromLatin1(name));
    }
    // Starts the dialog and returns while it is still open. A null return means the host did not
    // load or no dialog turned up within five seconds. The flow writes to result and done later,
    // when the dialog closes, so both must be variables of the test that outlive it.
    QObject* openDialog(test::QmlFixture& f, int quantity, QVariant* result, bool* done) {
        if (!f.load(QString::fromLatin1(kHost)))
            return nullptr;
        f.window()->resize(800, 700);
        // The markup in the name lets the summary check prove that the tags are shown as typed,
        // not rendered as bold. The item belongs to o-home, which makes that inventory the source
        // and never a destination.
        const InventoryItem item = InventoryItem::fromMap({{"id", "i-1"},
                                                           {"organization_id", "o-home"},
                                                           {"name", "Claw <b>Hammer</b>"},
                                                           {"quantity", quantity}});
        // The lambda captures nothing: the coroutine goes on after openDialog has returned and the
        // lambda is gone, and only its parameters live on in the coroutine's frame.
        auto flow = [](InventoryItem it, QVariant* out, bool* finished) -> QCoro::Task<> {
            const std::optional<QVariantMap> r = co_await showTransferItemDialog(it);
            // A cancelled dialog gives an empty optional, so the caller's QVariant stays invalid;
            // done is then the one sign that the flow has ended.
            if (r)
                *out = *r;
            *finished = true;
        };
        // The flow is not awaited, because it ends only after clicks or keys that the test sends
        // later.
        spawn(flow(item, result, done));
        QObject* dialog = nullptr;
        // Waits for "opened", not merely for the object to exist, so that clicks and keys do not
        // arrive while the dialog is still appearing.
        QTest::qWaitFor([&] {
            dialog = f.find<QObject>(QStringLiteral("transferItemDialog"));
            return dialog && dialog->property("opened").toBool();
        }, 5000);
        return dialog;
    }

private slots:
    // Qt Test runs this before each test function, so the warning check is set up anew for every
    // one.
    void init() { test::failOnAnyWarning(); }

    void nothingOnHand() {
        test::ScreenFixture screen;
        useMemberships(screen, {membershipOf("o-home", "Home"), membershipOf("o-beta", "Beta")});
        // Keeps the current notices and swaps in the real dialog host, so showTransferItemDialog
        // reaches the view in the window. resetUiServices at the end keeps the change from the
        // next test.
        setUiServices({.notices = uiServices().notices, .dialogs = DialogHost::instance()});
        test::QmlFixture f;
        QVariant result;
        bool done = false;
        QObject* dialog = openDialog(f, 0, &result, &done);
        QVERIFY(dialog);
        QTRY_VERIFY(find(f, "transferQuantity") && find(f, "transferQuantity")->isVisible());
        QQuickItem* quantity = find(f, "transferQuantity");
        // With zero in stock the field still reads 1, so the disabled field and its helper text
        // are what tell the user that nothing can be moved.
        QCOMPARE(quantity->property("text").toString(), QStringLiteral("1"));
        QVERIFY(!quantity->isEnabled());
        QCOMPARE(find(f, "transferQuantityHelper")->property("text").toString(),
                 QStringLiteral("No stock available to transfer"));
        QCOMPARE(find(f, "transferSummary")->property("text").toString(),
                 QStringLiteral("“Claw <b>Hammer</b>” · in stock: 0"));
        QVERIFY(!find(f, "transferConfirm")->isEnabled());
        QVERIFY(find(f, "transferCancel")->isEnabled());
        test::click(find(f, "transferCancel"));
        QTRY_VERIFY(done);
        QVERIFY(!result.isValid());
        resetUiServices();
    }

    void noOtherInventoryOffersOnlyCancel() {
        test::ScreenFixture screen;
        // The only membership is the item's own inventory. The five pieces in stock therefore make
        // no difference: there is nowhere to send them.
        useMemberships(screen, {membershipOf("o-home", "Home")});
        setUiServices({.notices = uiServices().notices, .dialogs = DialogHost::instance()});
        test::QmlFixture f;
        QVariant result;
        bool done = false;
        QObject* dialog = openDialog(f, 5, &result, &done);
        QVERIFY(dialog);
        QQuickItem* text = find(f, "transferNoTargets");
        QVERIFY(text && text->isVisible());
        QCOMPARE(text->property("text").toString(),
                 QStringLiteral("You must be an admin of another inventory to transfer. Create or join a second "
                                "inventory as admin first."));
        // The hidden controls still exist in the item tree; find has to return them before
        // isVisible can be asked.
        QVERIFY(!find(f, "transferQuantity")->isVisible());
        QVERIFY(!find(f, "transferConfirm")->isVisible());
        QVERIFY(find(f, "transferCancel")->isVisible());
        // Escape cancels while nothing runs.
        QTest::keyClick(f.window(), Qt::Key_Escape);
        QTRY_VERIFY(done);
        QVERIFY(!result.isValid());
        resetUiServices();
    }

    // Choosers driven by keyboard, then the move: a press outside never closes the dialog,
    // Escape does not while the move runs, and the backend's map reaches the caller.
    void transferThroughTheDialog() {
        test::ScreenFixture screen;
        // Home stands between the other two and is left out as the item's own inventory, so two
        // Down presses lead from Beta straight to Gamma.
        useMemberships(screen, {membershipOf("o-beta", "Beta"), membershipOf("o-home", "Home"),
                                membershipOf("o-gamma", "Gamma")});
        screen.transport->answer = answer;
        // Only the reply to the move is held back, which keeps it running until release; folder
        // requests are answered meanwhile.
        screen.transport->holdIf = [](const supa::Request& r) { return r.path().contains("transfer_item_quantity"); };
        setUiServices({.notices = uiServices().notices, .dialogs = DialogHost::instance()});
        test::QmlFixture f;
        QVariant result;
        bool done = false;
        QObject* dialog = openDialog(f, 8, &result, &done);
        QVERIFY(dialog);
        QQuickItem* quantity = nullptr;
        QTRY_VERIFY((quantity = find(f, "transferQuantity")) && quantity->hasActiveFocus());
        QCOMPARE(quantity->property("text").toString(), QStringLiteral("8"));
        QCOMPARE(quantity->property("selectedText").toString(), QStringLiteral("8"));  // typing replaces it
        QCOMPARE(find(f, "transferQuantityHelper")->property("text").toString(),
                 QStringLiteral("Between 1 and 8. Full amount moves the whole item; less creates a copy at the destination."));
        QQuickItem* folder = find(f, "transferFolder");
        // Until a destination is chosen there are no folders to pick from, so the chooser is
        // disabled and shows a dash.
        QVERIFY(!folder->isEnabled());
        QCOMPARE(folder->property("displayText").toString(), QStringLiteral("—"));

        // A press outside is ignored even while nothing runs.
        QTest::mouseClick(f.window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // That nothing happens cannot be waited for as a condition, so a fixed pause gives a wrong
        // close the time to show.
        QTest::qWait(200);
        QVERIFY(dialog->property("visible").toBool());

        QQuickItem* destination = find(f, "transferDestination");
        destination->forceActiveFocus();
        QTest::keyClick(f.window(), Qt::Key_Down);  // Beta
        QTRY_VERIFY(find(f, "transferFolder")->isEnabled());
        QCOMPARE(destination->property("displayText").toString(), QStringLiteral("Beta"));
        folder = find(f, "transferFolder");
        // Unfiled, Crates and Lids make three, with Unfiled chosen at first; two Down presses move
        // from index 0 to 2, Lids.
        QCOMPARE(folder->property("count").toInt(), 3);
        folder->forceActiveFocus();
        QTest::keyClick(f.window(), Qt::Key_Down);
        QTest::keyClick(f.window(), Qt::Key_Down);
        QCOMPARE(folder->property("displayText").toString(), QStringLiteral("· Lids"));
        destination->forceActiveFocus();
        QTest::keyClick(f.window(), Qt::Key_Down);  // Gamma: the folder goes back to unfiled
        // The count falling from 3 to 1 shows that Gamma's list has replaced Beta's. Lids must not
        // stay chosen, since it belongs to Beta.
        QTRY_COMPARE(find(f, "transferFolder")->property("count").toInt(), 1);
        QCOMPARE(find(f, "transferFolder")->property("displayText").toString(), QStringLiteral("Unfiled (no folder)"));
        QCOMPARE(find(f, "transferFolderHelper")->property("text").toString(),
                 QStringLiteral("Optional — leave Unfiled if not sure"));

        quantity->forceActiveFocus();
        // Emptied first, so that the typed key gives 3 and not 83 or 38, whatever is selected
        // after the focus returns.
        quantity->setProperty("text", QString());
        for (const char ch : QByteArray("3"))
            QTest::keyClick(f.window(), ch);
        QTest::keyClick(f.window(), Qt::Key_Return);
        test::click(find(f, "transferConfirm"));  // a second press while the first runs
        QTRY_COMPARE(screen.transport->countPath(QStringLiteral("transfer_item_quantity")), 1);
        QVERIFY(!find(f, "transferConfirm")->isEnabled());
        QVERIFY(!find(f, "transferCancel")->isEnabled());
        QTest::keyClick(f.window(), Qt::Key_Escape);
        QTest::mouseClick(f.window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::qWait(300);
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(!done);
        // The move is the latest request sent, so its index is the size less one. The same index
        // later finds its body.
        const int held = int(screen.transport->requests.size()) - 1;
        screen.transport->release(held);
        QTRY_VERIFY(done);
        const QVariantMap map = result.toMap();
        QCOMPARE(map.value("mode").toString(), QStringLiteral("partial"));
        QCOMPARE(map.value("quantity").toInt(), 3);
        QCOMPARE(screen.transport->countPath(QStringLiteral("transfer_item_quantity")), 1);
        const QJsonObject body = test::bodyOf(screen.transport->requests[held]);
        QCOMPARE(body.value("p_target_org_id").toString(), QStringLiteral("o-gamma"));
        QCOMPARE(body.value("p_quantity").toInt(), 3);
        // An absent key would read as undefined, for which isNull is false, so this demands that
        // the folder is sent as an explicit null.
        QVERIFY(body.value("p_target_folder_id").isNull());
        resetUiServices();
    }
};

QTEST_MAIN(TstTransferQml)
#include "tst_transfer_qml.moc"
