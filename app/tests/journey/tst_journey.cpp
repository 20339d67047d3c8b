// A day in the shop, through the real window, by mouse and keyboard only: sign in (after a
// wrong password); find an item by a code typed at scanner speed; leave a sheet with Escape,
// then add stock with a note while the window is narrowed across 900 px and back; put two
// items on the transfer list, the second after dragging it into a folder and back out onto
// "Items not in a folder"; add stock while the network is down (a clear error, nothing
// booked) and again once it is back (booked once); import an inventory CSV whose bad row the
// preview refuses; the low-stock PDF; a shop station scan; the transfer to the second
// inventory for its open job with "Transfer now" and "Transfer all" pressed twice (moved
// once); the job's lines and its CSV; an invite read from the outbox and accepted by a second
// account after a wrong token; a wrong token in settings, the dark theme, and sign-out. After
// each step the test reads what a person sees and what the backend holds. Any QML warning
// fails. With CORVANE_SHOTS set to a folder the window is saved there after every step.

#include "core/preferences.h"
#include "data/realtime_sync.h"
#include "core/router/router.h"
#include "core/services/file_dialogs.h"
#include "core/services/services.h"
#include "data/auth/auth_provider.h"
#include "data/items/home_catalog.h"
#include "data/items/paged_items.h"
#include "data/items/items_repository.h"
#include "data/jobs/jobs_repository.h"
#include "data/orgs/org_provider.h"
#include "data/stock/stock_repository.h"
#include "fake_services.h"
#include "live_env.h"
#include "pdf_text.h"
#include "qml_fixture.h"
#include "wait.h"
#include "window_driver.h"
#include "window_helpers.h"

#include <supa/client.h>
#include <supa/transport.h>

#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QWheelEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <stdexcept>

using namespace corvane;
using test::check;
using test::collectShown;
using test::shown;
using test::waitEq;
using test::waitTrue;

namespace {

constexpr int kWait = test::kWindowWait;

// Forwards to the server, or, while `offline`, fails every request as a dropped network would
// (the shared stack keeps running for the suites beside this one).
class CuttableTransport : public supa::Transport {
public:
    explicit CuttableTransport(std::shared_ptr<supa::Transport> next) : next_(std::move(next)) {}
    bool offline = false;
    QCoro::Task<supa::Response> send(supa::Request request) override {
        // As the real transport throws when no answer comes.
        if (offline)
            throw supa::NetworkError(QStringLiteral("Network request failed (%1): Network unreachable").arg(request.url.host()),
                                     request.url.host());
        co_return co_await next_->send(std::move(request));
    }

private:
    std::shared_ptr<supa::Transport> next_;
};

}  // namespace

class TstJourney : public QObject, public test::WindowDriver {
    Q_OBJECT
    QHash<QString, QString> env;
    QTemporaryDir dir;
    std::shared_ptr<CuttableTransport> network;
    std::unique_ptr<test::LiveApp> live;
    std::unique_ptr<supa::Client> db;  // the same user on a client of its own: what the backend holds
    std::unique_ptr<test::QmlFixture> qml;
    test::FakeFileDialogs files;
    test::FakePrinting printing;

    const QString password = QStringLiteral("Journey-pass-42!");
    QString email;
    QString shop, van;  // inventory ids
    InventoryFolder shelves, bins, smallParts;
    InventoryItem bolt, nut;
    Job vanJob;

    // --- the window (clicks, typing and notices: test::WindowDriver) --------------------
    // Waits for the home lists to finish loading, so the cards found are the ones that stay.
    void homeSettled() {
        state::Container& c = live->container();
        waitTrue([&] { return !c.read(homeCatalogProvider).loading && c.read(unfiledItemsProvider).loaded
                              && c.read(foldersProvider).hasValue(); },
                 QStringLiteral("the home lists loaded"));
    }
    // Runs `change` and waits for the live update it causes to have reloaded the lists: a
    // reload rebuilds the cards, and a card rebuilt under a held press ends that press.
    void andItsLiveUpdate(const std::function<void()>& change) {
        auto* sync = qobject_cast<RealtimeSync*>(find(QStringLiteral("realtimeSync")));
        check(sync && sync->syncState(), QStringLiteral("no live updates in the window"));
        QSignalSpy refreshed(sync->syncState(), &RealtimeSyncState::refreshed);
        change();
        waitTrue([&] { return refreshed.count() > 0; }, QStringLiteral("the live update after the change"));
        homeSettled();
    }
    // Press and hold half a second on the card's thumbnail corner, then move in steps. A live
    // update that rebuilds the list under the held card ends the press (as it would for a
    // person, who then presses again): so does this, up to three times.
    void drag(const QString& sourceName, const QString& targetName) {
        for (int attempt = 1;; ++attempt) {
            homeSettled();
            QPointer<QQuickItem> card = need(sourceName);
            const QPoint from = pointOn(card, QPointF(30, 30));
            const QPoint to = pointOn(need(targetName));
            QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, from);
            QTest::qWait(700);  // the hold itself: a drag starts after 500 ms
            for (int i = 1; i <= 12 && card; ++i) {
                QTest::mouseMove(win, from + (to - from) * i / 12);
                QTest::qWait(16);
            }
            if (!card && attempt < 3) {
                QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, to);
                continue;
            }
            check(shown(find(QStringLiteral("homeMoveBanner"))), QStringLiteral("no move banner while dragging ") + sourceName);
            QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, to);
            return;
        }
    }

    // --- the backend ----------------------------------------------------------------------
    QJsonObject itemRow(const QString& id) {
        return test::wait(db->from(QStringLiteral("items")).select(QStringLiteral("*")).eq(QStringLiteral("id"), id)
                              .single().execute()).toObject();
    }
    int quantityOf(const QString& id) { return itemRow(id).value(QStringLiteral("quantity")).toInt(); }
    QJsonArray rows(const QString& table, const QString& column, const QString& value) {
        return test::wait(db->from(table).select(QStringLiteral("*")).eq(column, value).execute()).toArray();
    }
    QJsonObject itemBySku(const QString& org, const QString& sku) {
        const QJsonArray found = test::wait(db->from(QStringLiteral("items")).select(QStringLiteral("*"))
                                                .eq(QStringLiteral("organization_id"), org)
                                                .eq(QStringLiteral("sku"), sku).execute()).toArray();
        return found.isEmpty() ? QJsonObject{} : found.first().toObject();
    }
    QJsonArray cartLines() {
        const QJsonArray carts = rows(QStringLiteral("transfer_carts"), QStringLiteral("organization_id"), shop);
        QJsonArray lines;
        for (const QJsonValue& c : carts) {
            if (c.toObject().value(QStringLiteral("status")).toString() != QLatin1String("draft"))
                continue;
            for (const QJsonValue& l : rows(QStringLiteral("transfer_cart_lines"), QStringLiteral("cart_id"),
                                            c.toObject().value(QStringLiteral("id")).toString()))
                lines.append(l);
        }
        return lines;
    }
    // --- the steps ------------------------------------------------------------------------
    void setUpData() {
        auto& auth = *live->container().read(authRepositoryProvider);
        email = test::uniqueEmail(QStringLiteral("journey"));
        test::wait(auth.signUp(QStringLiteral("Jo Journey"), email, password));
        const OrgRepository orgs;
        shop = test::wait(orgs.createOrganization(QStringLiteral("Journey Shop"))).value(QStringLiteral("id")).toString();
        van = test::wait(orgs.createOrganization(QStringLiteral("Journey Van"))).value(QStringLiteral("id")).toString();
        const ItemsRepository items;
        shelves = test::wait(items.createFolder(QStringLiteral("Shelves"), shop));
        bins = test::wait(items.createFolder(QStringLiteral("Bins"), shop));
        smallParts = test::wait(items.createFolder(QStringLiteral("Small parts"), shop, bins.id()));
        bolt = test::wait(items.createItem({.organizationId = shop, .name = QStringLiteral("Hex bolt M8"),
                                            .folderId = shelves.id(), .sku = QStringLiteral("4006381333931"),
                                            .priceCents = 35, .minQuantity = 2}));
        nut = test::wait(items.createItem({.organizationId = shop, .name = QStringLiteral("Wing nut M6"),
                                           .folderId = bins.id(), .sku = QStringLiteral("WN-M6")}));
        const StockRepository stock;
        test::wait(stock.adjustQuantity(12, bolt.id()));
        test::wait(stock.adjustQuantity(30, nut.id()));
        vanJob = test::wait(JobsRepository().createJob(van, QStringLiteral("Van restock"), std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt, std::nullopt));
        test::wait(auth.signOut());

        supa::ClientOptions o;
        o.persistSession = false;
        db = std::make_unique<supa::Client>(QUrl(env.value(QStringLiteral("SUPABASE_URL"))),
                                            env.value(QStringLiteral("SUPABASE_ANON_KEY")), o);
        test::wait(db->auth().signInWithPassword(email, password));
        // The device remembers the inventory last used.
        preferences().setString(QStringLiteral("selected_organization_id"), shop);
    }

    void signIn() {
        waitPage(QStringLiteral("signInScreen"));
        typeInto(QStringLiteral("signInEmail"), email);
        typeInto(QStringLiteral("signInPasswordInput"), QStringLiteral("not-the-password"));
        clickOn(QStringLiteral("signInSubmit"));
        waitEq([&] { return textOf(QStringLiteral("signInError")); },
               QStringLiteral("Wrong email or password. Try again, or use Forgot password."),
               QStringLiteral("a wrong password refused on the sign-in page"));
        QCOMPARE(page()->objectName(), QStringLiteral("signInScreen"));
        typeInto(QStringLiteral("signInPasswordInput"), password);
        QTest::keyClick(win, Qt::Key_Return);
        waitPage(QStringLiteral("homeGate"));
        waitEq([&] { return textOf(QStringLiteral("homeInventoryName")); }, QStringLiteral("Journey Shop"),
               QStringLiteral("the inventory's name in the title"));
        need(QStringLiteral("folderCard_") + shelves.id());
    }

    // A USB scanner types the code a few ms a key and presses Enter.
    void scanOpenAndAddStock() {
        QTest::keyClick(win, '/');
        waitTrue([&] { return find(QStringLiteral("homeSearchField"))->hasActiveFocus(); }, QStringLiteral("search focused"));
        // A scan of the one item with that SKU opens it, over the search for the code.
        keys(bolt.sku(), 4);
        QTest::keyClick(win, Qt::Key_Return);
        waitPage(QStringLiteral("itemDetailScreen"));
        waitEq([&] { return textOf(QStringLiteral("itemTitle")); }, bolt.name(), QStringLiteral("the item's title"));
        waitEq([&] { return textOf(QStringLiteral("itemQuantity")); }, QStringLiteral("12"), QStringLiteral("the item's stock"));

        // Escape in the middle of a sheet: it closes and nothing changes.
        clickOn(QStringLiteral("itemRemove"));
        typeInto(QStringLiteral("adjustAmount"), QStringLiteral("3"));
        waitEq([&] { return textOf(QStringLiteral("adjustResulting")); }, QStringLiteral("9"), QStringLiteral("After"));
        QTest::keyClick(win, Qt::Key_Escape);
        waitTrue([&] { return !shown(find(QStringLiteral("adjustAmount"))); }, QStringLiteral("the sheet closed by Escape"));
        QCOMPARE(quantityOf(bolt.id()), 12);
        QCOMPARE(textOf(QStringLiteral("itemQuantity")), QStringLiteral("12"));

        clickOn(QStringLiteral("itemAdd"));
        need(QStringLiteral("adjustAmount"));
        waitEq([&] { return textOf(QStringLiteral("adjustTitle")); }, QStringLiteral("Add stock"), QStringLiteral("the sheet's title"));
        typeInto(QStringLiteral("adjustAmount"), QStringLiteral("5"));
        // The window narrowed across 900 and back with the sheet open: the sheet and what
        // was typed stay.
        win->resize(860, 800);
        waitTrue([&] { return !shown(find(QStringLiteral("shellSidebar"))); }, QStringLiteral("the sidebar hidden"));
        QCOMPARE(textOf(QStringLiteral("adjustAmount")), QStringLiteral("5"));
        win->resize(1280, 800);
        waitTrue([&] { return shown(find(QStringLiteral("shellSidebar"))); }, QStringLiteral("the sidebar back"));
        typeInto(QStringLiteral("adjustNote"), QStringLiteral("received shipment"));
        waitEq([&] { return textOf(QStringLiteral("adjustResulting")); }, QStringLiteral("17"), QStringLiteral("After"));
        clickOn(QStringLiteral("adjustConfirm"));
        waitNotice(QStringLiteral("Stock added"));
        waitEq([&] { return textOf(QStringLiteral("itemQuantity")); }, QStringLiteral("17"), QStringLiteral("the item's stock"));
        QCOMPARE(quantityOf(bolt.id()), 17);
        const QJsonArray events = rows(QStringLiteral("quantity_events"), QStringLiteral("item_id"), bolt.id());
        int withNote = 0;
        for (const QJsonValue& e : events) {
            const QJsonObject ev = e.toObject();
            if (ev.value(QStringLiteral("note")).toString() == QLatin1String("received shipment")) {
                ++withNote;
                QCOMPARE(ev.value(QStringLiteral("delta")).toInt(), 5);
                QCOMPARE(ev.value(QStringLiteral("quantity_after")).toInt(), 17);
            }
        }
        QCOMPARE(withNote, 1);
    }

    void backHomeAndAddToTransfer() {
        clickOn(test::require(page(), QStringLiteral("shellBackButton"), kWait));
        waitPage(QStringLiteral("homeGate"));
        // The search for the scanned code is there; the card shows the new stock.
        waitEq([&] { return textOf(QStringLiteral("homeStatus")); },
               QStringLiteral("“4006381333931” · 1 result"), QStringLiteral("the search status"));
        QQuickItem* card = need(QStringLiteral("itemCard_") + bolt.id());
        waitEq([&] { return test::findItem(card, QStringLiteral("itemCardQuantity"))->property("text").toString(); },
               QStringLiteral("17"), QStringLiteral("the card's stock"));
        // The card's top opens the item.
        QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, pointOn(card, QPointF(30, 30)));
        waitPage(QStringLiteral("itemDetailScreen"));
        waitEq([&] { return textOf(QStringLiteral("itemTitle")); }, bolt.name(), QStringLiteral("the item's title"));
        clickOn(test::require(page(), QStringLiteral("shellBackButton"), kWait));
        waitPage(QStringLiteral("homeGate"));
        need(QStringLiteral("itemCard_") + bolt.id());
        clickOn(QStringLiteral("stockTransfer_") + bolt.id());
        waitNotice(QStringLiteral("Added “Hex bolt M8” to transfer list"));
        waitEq([&] { return textOf(QStringLiteral("homeCartBadgeText")); }, QStringLiteral("1"), QStringLiteral("the cart badge"));
        const QJsonArray lines = cartLines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().toObject().value(QStringLiteral("item_id")).toString(), bolt.id());
        QCOMPARE(lines.first().toObject().value(QStringLiteral("quantity")).toInt(), 1);
        dismissNotice();
        clickOn(QStringLiteral("homeSearchClear"));
        waitEq([&] { return textOf(QStringLiteral("homeStatus")); },
               QStringLiteral("Browsing folders · 2 folders · 0 loose"), QStringLiteral("the root status"));
    }

    // Narrower than 900 in the middle of the flow: the sidebar gives way to a drawer button.
    void narrowTheWindow() {
        win->resize(820, 800);
        waitTrue([&] { return !shown(find(QStringLiteral("shellSidebar"))); }, QStringLiteral("the sidebar hidden"));
        waitTrue([&] { return shown(test::findItem(page(), QStringLiteral("shellInventoriesButton"))); },
                 QStringLiteral("the Inventories button"));
    }

    // The nut: dragged into "Small parts", back out onto "Items not in a folder", then put on
    // the transfer list from the loose-items bar.
    void dragAndAddFromTheBar() {
        clickOn(QStringLiteral("folderCard_") + bins.id());
        andItsLiveUpdate([&] {
            drag(QStringLiteral("itemCard_") + nut.id(), QStringLiteral("folderCard_") + smallParts.id());
            waitNotice(QStringLiteral("Item moved to folder"));
        });
        waitEq([&] { return itemRow(nut.id()).value(QStringLiteral("folder_id")).toString(); }, smallParts.id(),
               QStringLiteral("the nut's folder"));
        waitTrue([&] { return !shown(find(QStringLiteral("homeMoveBanner"))); }, QStringLiteral("the banner gone"));

        clickOn(QStringLiteral("folderCard_") + smallParts.id());
        waitEq([&] { return textOf(QStringLiteral("homeStatus")); }, QStringLiteral("Bins → Small parts · 1 item"),
               QStringLiteral("the folder's status"));
        drag(QStringLiteral("itemCard_") + nut.id(), QStringLiteral("homeScopeUnfiled"));
        waitNotice(QStringLiteral("Item moved to “Items not in a folder”"));
        waitTrue([&] { return itemRow(nut.id()).value(QStringLiteral("folder_id")).isNull(); },
                 QStringLiteral("the nut out of any folder"));

        QQuickItem* loose = need(QStringLiteral("looseItem_") + nut.id());
        waitEq([&] { return textOf(QStringLiteral("pinnedUnfiledCount")); }, QStringLiteral("1"), QStringLiteral("loose count"));
        clickOn(test::require(loose, QStringLiteral("looseItemActions"), kWait));
        clickOn(needText(QStringLiteral("Add to transfer"), "QQuickMenuItem"));
        waitNotice(QStringLiteral("Added “Wing nut M6” to transfer list"));
        waitEq([&] { return textOf(QStringLiteral("homeCartBadgeText")); }, QStringLiteral("2"), QStringLiteral("the cart badge"));
        QCOMPARE(cartLines().size(), 2);
        dismissNotice();
    }

    void wideAgain() {
        win->resize(1280, 800);
        waitTrue([&] { return shown(find(QStringLiteral("shellSidebar"))); }, QStringLiteral("the sidebar back"));
        clickOn(QStringLiteral("homeAllFolders"));
        waitEq([&] { return textOf(QStringLiteral("homeStatus")); },
               QStringLiteral("Browsing folders · 2 folders · 1 loose"), QStringLiteral("the root status"));
    }

    // The network drops while home is open: adding stock is kept on the device, said so, and
    // counted in the title bar; once the network is back, "Send now" in the badge's list adds
    // it once.
    void networkDrop() {
        clickOn(QStringLiteral("folderCard_") + shelves.id());
        need(QStringLiteral("itemCard_") + bolt.id());
        network->offline = true;
        clickOn(QStringLiteral("stockAdd_") + bolt.id());
        need(QStringLiteral("adjustAmount"));
        typeInto(QStringLiteral("adjustAmount"), QStringLiteral("2"));
        clickOn(QStringLiteral("adjustConfirm"));
        waitNotice(QStringLiteral("Saved on this device; it is sent when the server answers again."));
        const auto badge = [&] { return test::findItem(page(), QStringLiteral("offlineQueueBadge")); };
        waitTrue([&] { return shown(badge()); }, QStringLiteral("the waiting-changes badge"));
        // The card is looked up each time: a reload builds the cards anew.
        const auto cardText = [&](const QString& name) {
            QQuickItem* card = find(QStringLiteral("itemCard_") + bolt.id());
            QQuickItem* label = card ? test::findItem(card, name) : nullptr;
            return label && shown(label) ? label->property("text").toString() : QString();
        };
        waitEq([&] { return cardText(QStringLiteral("pendingStock")); }, QStringLiteral("19 after +2 pending"),
               QStringLiteral("the card's pending stock"));
        QCOMPARE(quantityOf(bolt.id()), 17);
        clearNotice();

        network->offline = false;
        clickOn(badge());
        clickOn(QStringLiteral("offlineQueueSendNow"));
        waitTrue([&] { return shown(find(QStringLiteral("offlineQueueEmpty"))); }, QStringLiteral("the list emptied"));
        clickOn(QStringLiteral("offlineQueueClose"));
        waitTrue([&] { return !shown(badge()); }, QStringLiteral("the badge gone"));
        QCOMPARE(quantityOf(bolt.id()), 19);
        waitEq([&] { return cardText(QStringLiteral("itemCardQuantity")); }, QStringLiteral("19"),
               QStringLiteral("the card's stock"));
        QVERIFY(cardText(QStringLiteral("pendingStock")).isEmpty());
    }

    // A file with one bad row: the preview refuses it, the rest is imported.
    void importCsv() {
        const QByteArray csv =
            "name,sku,folder,quantity,min_quantity\n"
            "Cable tie 200mm,JR-CT-200,Shelves,40,10\n"
            "Fuse 10A,JR-FU-10,Shelves > Fuses,2,5\n"
            "Bad qty,JR-BAD,Shelves,\"1,200\",1\n";
        files.fileToOpen = OpenedFile{dir.filePath(QStringLiteral("stock.csv")), QStringLiteral("stock.csv"), csv};
        homeMenu(QStringLiteral("import_csv"));
                auto* refused = need(QStringLiteral("importPreviewRefused"));
        waitEq([&] { return refused->property("count").toInt(); }, 1, QStringLiteral("refused rows in the preview"));
        QVERIFY2(textOf(QStringLiteral("importPreviewCounts")).startsWith(QLatin1String("This file will create 2 item(s)")),
                 qPrintable(textOf(QStringLiteral("importPreviewCounts"))));
        QCOMPARE(files.openFilters.size(), 1);
        clickOn(QStringLiteral("importPreviewImport"));
        need(QStringLiteral("importSummaryText"));
        const QString summary = textOf(QStringLiteral("importSummaryText"));
        QVERIFY2(summary.startsWith(QLatin1String("Created: 2\n")), qPrintable(summary));
        QVERIFY2(summary.contains(QLatin1String("Skipped: 1")), qPrintable(summary));
        clickOn(QStringLiteral("importSummaryOk"));
        waitTrue([&] { return !shown(find(QStringLiteral("importSummaryText"))); }, QStringLiteral("the summary closed"));

        const QJsonObject tie = itemBySku(shop, QStringLiteral("JR-CT-200"));
        QCOMPARE(tie.value(QStringLiteral("quantity")).toInt(), 40);
        QCOMPARE(tie.value(QStringLiteral("folder_id")).toString(), shelves.id());
        const QJsonObject fuse = itemBySku(shop, QStringLiteral("JR-FU-10"));
        QCOMPARE(fuse.value(QStringLiteral("quantity")).toInt(), 2);
        QCOMPARE(fuse.value(QStringLiteral("min_quantity")).toInt(), 5);
        QVERIFY(itemBySku(shop, QStringLiteral("JR-BAD")).isEmpty());
        // The open folder shows the new item at once.
        need(QStringLiteral("itemCard_") + tie.value(QStringLiteral("id")).toString());
    }

    void lowStockPdf() {
        homeMenu(QStringLiteral("low_stock_pdf"));
        waitEq([&] { return int(printing.jobs.size()); }, 1, QStringLiteral("PDFs shown"));
        const QStringList pages = test::pagesOf(printing.jobs.first().pdf);
        QCOMPARE(pages.size(), 1);
        const QString text = pages.first();
        QVERIFY2(text.contains(QLatin1String("Fuse 10A")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("Journey Shop")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("Cable tie")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("Hex bolt")), qPrintable(text));
    }

    void shopStationScan() {
        homeMenu(QStringLiteral("shop_station"));
        waitPage(QStringLiteral("shopStationScreen"));
        auto* code = need(QStringLiteral("shopCode"));
        waitTrue([&] { return code->hasActiveFocus(); }, QStringLiteral("the code field focused"));
        keys(QStringLiteral("JR-CT-200"), 4);
        QTest::keyClick(win, Qt::Key_Return);
        waitEq([&] { return textOf(QStringLiteral("shopMessage")); }, QStringLiteral("Added 1 \u00d7 Cable tie 200mm"),
               QStringLiteral("the station's message"));
        waitEq([&] { return textOf(QStringLiteral("shopListHeading")); },
               QStringLiteral("Transfer list \u00b7 3 lines \u00b7 3 units"), QStringLiteral("the station's list"));
        QCOMPARE(cartLines().size(), 3);
        clickOn(QStringLiteral("shopOpenCart"));
        waitPage(QStringLiteral("cartScreen"));
    }

    // To the van for its open job; "Transfer now" pressed twice moves once.
    void transferToTheVan() {
        waitEq([&] { return textOf(QStringLiteral("cartItemsHeading")); },
               QStringLiteral("Items to transfer (3 lines \u00b7 3 units)"), QStringLiteral("the cart heading"));
        choose(QStringLiteral("cartDestination"), QStringLiteral("Journey Van"));
        choose(QStringLiteral("cartJob"), vanJob.name());
        QQuickItem* now = need(QStringLiteral("cartTransferNow"));
        waitTrue([&] { return now->isEnabled(); }, QStringLiteral("Transfer now enabled"));
        const QPoint at = pointOn(now);
        QTest::mouseDClick(win, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, at);
        QQuickItem* confirm = need(QStringLiteral("dialogConfirm"));
        QCOMPARE(textOf(QStringLiteral("confirmDialogMessage")),
                 QStringLiteral("Transfer 3 line(s) / 3 unit(s)\nJob: Van restock\nTo: Journey Van\n\n"
                                "Matching items (same SKU or name) will be combined.\n"
                                "Each line uses its own destination folder."));
        QCOMPARE(confirm->property("text").toString(), QStringLiteral("Transfer all"));
        const QPoint yes = pointOn(confirm);
        QTest::mouseDClick(win, Qt::LeftButton, Qt::NoModifier, yes);
        waitNotice(QStringLiteral("Job “Van restock”: transferred 3 line(s); materials updated."));
        waitPage(QStringLiteral("homeGate"));

        QCOMPARE(quantityOf(bolt.id()), 18);
        QCOMPARE(quantityOf(nut.id()), 29);
        QCOMPARE(itemBySku(shop, QStringLiteral("JR-CT-200")).value(QStringLiteral("quantity")).toInt(), 39);
        for (const QString& sku : {bolt.sku(), nut.sku(), QStringLiteral("JR-CT-200")})
            QCOMPARE(itemBySku(van, sku).value(QStringLiteral("quantity")).toInt(), 1);
        const QJsonArray receipts = rows(QStringLiteral("transfer_receipts"), QStringLiteral("source_org_id"), shop);
        QCOMPARE(receipts.size(), 1);
        const QJsonObject receipt = receipts.first().toObject();
        QCOMPARE(receipt.value(QStringLiteral("target_org_id")).toString(), van);
        QCOMPARE(receipt.value(QStringLiteral("job_name")).toString(), vanJob.name());
        QCOMPARE(receipt.value(QStringLiteral("total_units")).toInt(), 3);
        const QJsonArray materials = rows(QStringLiteral("job_material_lines"), QStringLiteral("job_id"), vanJob.id());
        QCOMPARE(materials.size(), 3);
        QCOMPARE(cartLines().size(), 0);
        waitTrue([&] { return !shown(find(QStringLiteral("homeCartBadge"))); }, QStringLiteral("the cart badge gone"));
    }

    QStringList shownTexts(QQuickItem* under, const QString& name) {
        QList<QQuickItem*> hits;
        collectShown(under, [&](QQuickItem* i) { return i->objectName() == name; }, hits);
        QStringList texts;
        for (QQuickItem* i : hits)
            texts << i->property("text").toString();
        texts.sort();
        return texts;
    }
    void back(const QString& toPage) {
        clickOn(test::require(page(), QStringLiteral("shellBackButton"), kWait));
        waitPage(toPage);
    }

    // The job shows what the transfer brought, and its CSV carries it.
    void jobPageAndExport() {
        homeMenu(QStringLiteral("jobs"));
        waitPage(QStringLiteral("jobsScreen"));
        clickOn(QStringLiteral("jobCard_") + vanJob.id());
        waitPage(QStringLiteral("jobDetailScreen"));
        waitEq([&] { return shownTexts(page(), QStringLiteral("materialTitle")); },
               (QStringList{QStringLiteral("Cable tie 200mm"), bolt.name(), nut.name()}),
               QStringLiteral("the job's material lines"));

        const QJsonArray materials = rows(QStringLiteral("job_material_lines"), QStringLiteral("job_id"), vanJob.id());
        files.savePath = dir.filePath(QStringLiteral("job.csv"));
        files.saved.clear();
        clickOn(QStringLiteral("jobExportCsv"));
        waitNotice(QStringLiteral("Job materials CSV exported"));
        QCOMPARE(files.saved.size(), 1);
        QCOMPARE(files.saved.first().suggestedName, QStringLiteral("Van_restock_materials.csv"));
        const QString csv = QString::fromUtf8(files.saved.first().bytes);
        QVERIFY2(csv.startsWith(QLatin1String(
                     "job_name,customer,address,status,scheduled_start,scheduled_end,notes\n"
                     "Van restock,,,open,,,\n\n"
                     "source,item_name,sku,quantity,unit_price,unit_cost,line_total,note,recorded_at\n")),
                 qPrintable(csv));
        const QStringList lines = csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(3);
        QCOMPARE(lines.size(), 3);
        for (const QJsonValue& m : materials) {
            const QJsonObject line = m.toObject();
            const QString start = QStringLiteral("inventory,%1,%2,1,")
                                      .arg(line.value(QStringLiteral("item_name")).toString(),
                                           line.value(QStringLiteral("item_sku")).toString());
            QVERIFY2(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); }) == 1,
                     qPrintable(start + QStringLiteral(" in\n") + csv));
        }
        // A line from a transfer carries no price, and names where it went.
        QVERIFY2(csv.contains(QStringLiteral("\ninventory,Hex bolt M8,4006381333931,1,,,,Stock transfer \u2192 Journey Van,")),
                 qPrintable(csv));
        back(QStringLiteral("jobsScreen"));
        back(QStringLiteral("homeGate"));
    }

    // The token of the newest invite mail to `to` in the stack's outbox, or empty.
    QString mailedToken(const QString& to) {
        QString token;
        QDateTime newest;
        QDirIterator it(env.value(QStringLiteral("OUTBOX_DIR")), {QStringLiteral("*.eml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            const auto m = QRegularExpression(QStringLiteral("Your invite token:\\s+(\\S+)")).match(text);
            if (!text.contains(to, Qt::CaseInsensitive) || !m.hasMatch())
                continue;
            if (newest.isNull() || it.fileInfo().lastModified() >= newest) {
                newest = it.fileInfo().lastModified();
                token = m.captured(1);
            }
        }
        return token;
    }

    // An invite by e-mail; the invitee signs up on a client of their own, pastes a wrong
    // token first, then the mailed one, and shows up on the team page.
    void inviteAndAccept() {
        check(!env.value(QStringLiteral("OUTBOX_DIR")).isEmpty(), QStringLiteral("the stack names no outbox"));
        homeMenu(QStringLiteral("team"));
        waitPage(QStringLiteral("membersScreen"));
        const QString invitee = test::uniqueEmail(QStringLiteral("sam"));
        typeInto(QStringLiteral("inviteEmail"), invitee);
        clickOn(QStringLiteral("inviteCreate"));
        waitTrue([&] { return !textOf(QStringLiteral("inviteToken")).isEmpty(); }, QStringLiteral("the invite's token shown"));
        const QString shownToken = textOf(QStringLiteral("inviteToken"));
        waitTrue([&] { return !mailedToken(invitee).isEmpty(); }, QStringLiteral("the invite mail in the outbox"));
        const QString token = mailedToken(invitee);
        QCOMPARE(token, shownToken);
        waitEq([&] { return shownTexts(page(), QStringLiteral("inviteCardEmail")); }, QStringList{invitee},
               QStringLiteral("the pending invite"));

        auto sam = test::signedUpClient(env, invitee, QStringLiteral("Second-pass-77!"),
                                        QJsonObject{{QStringLiteral("display_name"), QStringLiteral("Sam Second")}});
        QString wrong;
        try {
            test::wait(sam->rpc(QStringLiteral("accept_invite"), {{QStringLiteral("p_token"), token + QStringLiteral("x")}})
                           .execute());
        } catch (const std::exception& e) {
            wrong = QString::fromUtf8(e.what());
        }
        QVERIFY2(wrong.contains(QLatin1String("invite_not_found")), qPrintable(wrong));
        QCOMPARE(rows(QStringLiteral("memberships"), QStringLiteral("organization_id"), shop).size(), 1);
        test::wait(sam->rpc(QStringLiteral("accept_invite"), {{QStringLiteral("p_token"), token}}).execute());
        const QJsonArray members = rows(QStringLiteral("memberships"), QStringLiteral("organization_id"), shop);
        QCOMPARE(members.size(), 2);

        clickOn(QStringLiteral("membersRefresh"));
        waitTrue([&] { return shownTexts(page(), QStringLiteral("memberTitle")).contains(QStringLiteral("Sam Second")); },
                 QStringLiteral("the new member on the team page"));
        waitTrue([&] { return shownTexts(page(), QStringLiteral("inviteCardEmail")).isEmpty(); },
                 QStringLiteral("the invite no longer pending"));
        back(QStringLiteral("homeGate"));
    }

    // A wrong token pasted in settings, the dark theme, and sign-out.
    void settingsThemeAndSignOut() {
        clickOn(QStringLiteral("homeSettings"));
        waitPage(QStringLiteral("settingsScreen"));
        typeInto(QStringLiteral("settingsInviteToken"), QStringLiteral("not-a-real-token"));
        clickOn(QStringLiteral("settingsAcceptInvite"));
        waitTrue([&] { return shown(find(QStringLiteral("settingsInviteError"))) &&
                              !textOf(QStringLiteral("settingsInviteError")).isEmpty(); },
                 QStringLiteral("the wrong token refused"));
        // The backend's refusal as its text form names the cause.
        QVERIFY2(textOf(QStringLiteral("settingsInviteError")).contains(QLatin1String("No invite matches that token")),
                 qPrintable(textOf(QStringLiteral("settingsInviteError"))));
        QCOMPARE(rows(QStringLiteral("memberships"), QStringLiteral("organization_id"), shop).size(), 2);

        const QColor lightBackground = win->color();
        clickOn(QStringLiteral("theme_2"));  // Dark
        waitTrue([&] { return win->color() != lightBackground && win->color().lightness() < 80; },
                 QStringLiteral("the window dark"));
        QCOMPARE(preferences().getString(QStringLiteral("theme_mode")), QStringLiteral("dark"));

        clickOn(QStringLiteral("accountSignOut"));
        clickOn(QStringLiteral("dialogConfirm"));
        waitPage(QStringLiteral("signInScreen"));
        QVERIFY(!live->container().read(isSignedInProvider));
        QVERIFY2(win->color().lightness() < 80, "the sign-in page keeps the dark theme");
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        setPreferencesFile(dir.filePath(QStringLiteral("prefs.ini")));
        network = std::make_shared<CuttableTransport>(std::make_shared<supa::HttpTransport>());
        live = std::make_unique<test::LiveApp>(env, network);
        test::guarded([&] { setUpData(); });
    }
    void init() { test::failOnAnyWarning(); }
    void cleanupTestCase() {
        qml.reset();
        resetUiServices();
        live.reset();
    }

    void aDayInTheShop() {
        // Files and printing are the fakes; notices, dialogs and sheets are the window's own.
        UiServices services = uiServices();
        services.files = &files;
        services.printing = &printing;
        setUiServices(services);
        qml = std::make_unique<test::QmlFixture>();
        QVERIFY(qml->load(QStringLiteral("InventoryApp.qml")));
        win = qml->window();
        win->resize(1280, 800);
        // With CORVANE_SHOTS set to a folder, the window as it was when a step failed.
        const auto shotOnFailure = qScopeGuard([&] {
            const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
            if (QTest::currentTestFailed() && !shots.isEmpty())
                win->grabWindow().save(QDir(shots).filePath(QStringLiteral("journey-failure.png")));
        });
        test::guarded([&] {
            const std::function<void()> steps[] = {
                [&] { signIn(); },           [&] { scanOpenAndAddStock(); }, [&] { backHomeAndAddToTransfer(); },
                [&] { narrowTheWindow(); },  [&] { dragAndAddFromTheBar(); }, [&] { wideAgain(); },
                [&] { networkDrop(); },      [&] { importCsv(); },            [&] { lowStockPdf(); },
                [&] { shopStationScan(); },  [&] { transferToTheVan(); },     [&] { jobPageAndExport(); },
                [&] { inviteAndAccept(); },  [&] { settingsThemeAndSignOut(); },
            };
            int n = 0;
            for (const auto& step : steps) {
                step();
                if (QTest::currentTestFailed())
                    return;
                // With CORVANE_SHOTS set, the window after each step, to look at.
                if (const QString shots = qEnvironmentVariable("CORVANE_SHOTS"); !shots.isEmpty())
                    win->grabWindow().save(QDir(shots).filePath(QStringLiteral("journey-%1.png").arg(++n, 2, 10, QLatin1Char('0'))));
            }
        });
    }
};

QTEST_MAIN(TstJourney)
#include "tst_journey.moc"
