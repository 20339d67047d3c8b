// The repositories against the real server: catalog listing through the procedure and the
// table, variation counts, stock changes and history, the cart committed from one inventory
// to another with job materials, memberships, and notification preferences.

#include "core/config.h"
#include "core/preferences.h"
#include "core/supabase_client.h"
#include "data_support.h"
#include "live_env.h"
#include "data/cart/cart_repository.h"
#include "data/items/items_repository.h"
#include "data/jobs/jobs_provider.h"
#include "data/jobs/jobs_repository.h"
#include "data/members/members_repository.h"
#include "data/reports/receipts_repository.h"
#include "data/orgs/org_provider.h"
#include "data/settings/notification_preferences.h"
#include "data/stock/stock_repository.h"
#include "wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace corvane;
using namespace corvane::test;

namespace {

// Runs the repositories and state providers against a live server, each test signing up its own
// accounts and making its own inventories, then reading back what the calls stored. Most tests own
// a client from signedUpClient and pass its pointer to each repository. The two provider tests
// start the process-wide client instead, which repositories built without a pointer use, and reset
// it at the end. Steps inside a test depend on their order, because later checks count the rows
// that earlier calls left. The environment map has to be filled by initTestCase before a client
// can be made.
const QString kPassword = QStringLiteral("Correct-horse-battery-9!");

// Keeps the order of the list, so a comparison checks the sorting as well as the content.
QStringList names(const QList<InventoryItem>& items) {
    QStringList out;
    for (const auto& i : items)
        out << i.name();
    return out;
}

}  // namespace

class TestDataLive : public QObject {
    Q_OBJECT
    QHash<QString, QString> env_;
    QTemporaryDir dir_;

    // The address takes 12 hex digits of a new UUID, so repeated runs on one server don't meet an
    // account that already exists. The caller owns the client and must keep it alive as long as
    // the repositories that were given its raw pointer.
    std::unique_ptr<supa::Client> signedUpClient(QString* emailOut = nullptr) {
        const QString email = QStringLiteral("data-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        auto c = test::signedUpClient(env_, email, kPassword, QJsonObject{{"display_name", "Data Tester"}});
        if (emailOut)
            *emailOut = email;
        return c;
    }
    // The signed-in user of the client becomes an admin of the new inventory, which the membership
    // test below confirms. The id comes from the reply, so a reply without one gives an empty
    // string.
    static QString newOrg(supa::Client& c, const QString& name) {
        return wait(OrgRepository(&c).createOrganization(name)).value("id").toString();
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env_);
        // Preferences written during the run go to the temporary directory and disappear with it.
        setPreferencesFile(dir_.filePath("prefs.ini"));
    }

    void catalogListingCountsAndSearch() {
        guarded([&] {
        auto c = signedUpClient();
        const QString org = newOrg(*c, "Catalog");
        ItemsRepository items(c.get());
        // The name is padded to show that it is stored trimmed, and no parent is given, which has
        // to read back as null.
        const InventoryFolder bins = wait(items.createFolder(QStringLiteral(" Bins "), org));
        QCOMPARE(bins.name(), QStringLiteral("Bins"));
        QVERIFY(bins.parentFolderId().isNull());
        const InventoryItem parent = wait(items.createItem({.organizationId = org, .name = "Widget"}));
        wait(items.createItem({.organizationId = org, .name = "Xa,bY", .folderId = bins.id(), .sku = "Q-1"}));
        // Ta holds only the a and Tb only the b of the later search for "a,b". If the comma split
        // the search into two terms, these two would turn up beside "Xa,bY".
        wait(items.createItem({.organizationId = org, .name = "Ta"}));
        wait(items.createItem({.organizationId = org, .name = "Tb"}));
        QStringList variationIds;
        for (const QString v : {"Red", "green", "Blue"})
            variationIds << wait(items.createItem({.organizationId = org, .name = v, .parentItemId = parent.id()})).id();
        // Deletion is soft, so the row still exists. With Red gone, the count and the list of
        // variations must both say 2, not 3.
        wait(items.softDeleteItem(variationIds[0]));

        // Through the procedure: top-level items only, the count from the client's own query.
        const auto page = wait(items.listItems({.organizationId = org, .limit = 50}));
        // Widget, "Xa,bY", Ta and Tb. The variations belong to the same organization but are not
        // rows of their own here.
        QCOMPARE(page.size(), 4);
        for (const auto& i : page)
            QCOMPARE(i.variationCount(), i.id() == parent.id() ? 2 : 0);
        // Reading one item must give the same count as the page did.
        QCOMPARE(wait(items.getItem(parent.id())).variationCount(), 2);
        QCOMPARE(wait(items.listVariations(parent.id())).size(), 2);

        // A comma is part of the text, in both paths; the table path orders Z to A.
        QCOMPARE(names(wait(items.listItems({.organizationId = org, .limit = 50, .search = " a,b "}))),
                 QStringList{"Xa,bY"});
        // Setting entireCatalog takes the listing past the procedure to the table query.
        QCOMPARE(names(wait(items.listItems({.organizationId = org, .limit = 50, .search = "a,b", .entireCatalog = true}))),
                 QStringList{"Xa,bY"});
        // "Xa,bY" is filed under Bins and still appears, as the entire catalog ignores folders;
        // the variations stay out even so.
        QCOMPARE(names(wait(items.listItems({.organizationId = org, .limit = 50, .entireCatalog = true}))),
                 (QStringList{"Xa,bY", "Widget", "Tb", "Ta"}));
        QCOMPARE(names(wait(items.listItems({.organizationId = org, .limit = 50, .folderId = bins.id()}))),
                 QStringList{"Xa,bY"});
        });
    }

    void stockChangesOnlyThroughAdjustments() {
        guarded([&] {
        auto c = signedUpClient();
        const QString org = newOrg(*c, "Stock");
        ItemsRepository items(c.get());
        StockRepository stock(c.get());
        const InventoryItem bolt = wait(items.createItem({.organizationId = org, .name = "Bolt"}));
        // Stock goes 0 + 5 - 2 = 3, the figure checked after the update below.
        wait(stock.adjustQuantity(5, bolt.id(), QStringLiteral("opening_balance")));
        wait(stock.adjustQuantity(-2, bolt.id()));  // a repeat with a new id counts again
        // The 999 must not reach the row: updateItem takes quantity out of the changes, so only
        // the name is saved.
        QJsonObject changes{{"name", "Bolt M8"}, {"quantity", 999}};
        const InventoryItem updated = wait(items.updateItem(changes, bolt.id()));
        QCOMPARE(updated.name(), QStringLiteral("Bolt M8"));
        QCOMPARE(updated.quantity(), 3);
        const auto history = wait(stock.listHistory(bolt.id()));
        // Two adjustments give two entries; the rename in between adds none.
        QCOMPARE(history.size(), 2);
        QCOMPARE(history[0].delta(), -2);  // newest first
        QCOMPARE(history[1].note(), QStringLiteral("opening_balance"));
        const auto orgHistory = wait(stock.listOrgHistory(0, org));
        QCOMPARE(orgHistory.size(), 2);
        QCOMPARE(orgHistory[0].organizationId(), org);
        // Starting past the end gives an empty list, not an error.
        QVERIFY(wait(stock.listOrgHistory(50, org)).isEmpty());
        });
    }

    void cartCommitAcrossInventoriesWithJobMaterials() {
        guarded([&] {
        auto c = signedUpClient();
        // One user owns both inventories, so the same client may take stock from one and put it in
        // the other.
        const QString shop = newOrg(*c, "Shop");
        const QString truck = newOrg(*c, "Truck");
        ItemsRepository items(c.get());
        StockRepository stock(c.get());
        CartRepository cart(c.get());
        JobsRepository jobs(c.get());
        const InventoryItem pipe = wait(items.createItem({.organizationId = shop, .name = "Pipe", .sku = "P-1"}));
        // A new item is created with zero stock, so the ten pipes have to arrive as an adjustment.
        wait(stock.adjustQuantity(10, pipe.id()));

        // The name is padded and the customer blank, to show trimming and blank becoming null. The
        // start is set at 23:30 because a conversion to UTC in a zone behind it would move the day
        // to 10 January; the date must stay the 9th.
        const Job job = wait(jobs.createJob(truck, QStringLiteral(" Smith kitchen "), QStringLiteral("  "), {}, {},
                                            QDateTime(QDate(2026, 1, 9), QTime(23, 30)), {}));
        QCOMPARE(job.name(), QStringLiteral("Smith kitchen"));
        QVERIFY(job.customerName().isNull());
        QCOMPARE(job.scheduledStart().date(), QDate(2026, 1, 9));
        QVERIFY(job.isOpen());

        // Adding to the cart only drafts the move: the line asks for 4 while the item still shows
        // 10 on hand.
        wait(cart.addItem(pipe.id(), shop, 4));
        auto [draft, lines] = wait(cart.loadDraft(shop));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].itemName(), QStringLiteral("Pipe"));
        QCOMPARE(lines[0].itemOnHand().value_or(-1), 10);
        // The commit takes the job's name, the source and the target. The checks after it follow
        // each effect: the draft is empty, the shop falls from 10 to 6, a receipt lists 4 units of
        // Pipe, and the truck holds 4.
        const QJsonObject result = wait(cart.commit(job.name(), shop, truck));
        QCOMPARE(result.value("line_count").toInt(), 1);
        QVERIFY(wait(cart.loadDraft(shop)).second.isEmpty());
        QCOMPARE(wait(items.getItem(pipe.id())).quantity(), 6);
        const auto receipts = wait(ReceiptsRepository(c.get()).listAllViewableReceipts());
        QCOMPARE(receipts.size(), 1);
        QCOMPARE(receipts[0].jobName(), job.name());
        QCOMPARE(receipts[0].totalUnits(), 4);
        QCOMPARE(receipts[0].lines().value(0).value("name").toString(), QStringLiteral("Pipe"));
        // The truck had no items before, so its single entry comes from the commit.
        const auto moved = wait(items.listItems({.organizationId = truck, .limit = 50}));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved[0].quantity(), 4);

        // The second entry has quantity 0 and must be skipped, so two entries give one material
        // line.
        wait(jobs.addMaterialsFromTransfer(QStringLiteral("Truck"), job.id(),
                                           {{pipe.id(), "Pipe", QStringLiteral("P-1"), 4}, {pipe.id(), "Pipe", {}, 0}},
                                           shop));
        const auto materials = wait(jobs.listMaterials(job.id()));
        QCOMPARE(materials.size(), 1);
        QCOMPARE(materials[0].note(), QStringLiteral("Stock transfer → Truck"));
        // The material carries the inventory the stock came from, the shop, although the job
        // belongs to the truck.
        QCOMPARE(materials[0].organizationId(), shop);
        // Jobs are listed across every inventory of the user.
        const auto all = wait(jobs.listJobsForOrgs({shop, truck}));
        QCOMPARE(all.size(), 1);
        // Only the status is passed; the closing time is filled in along with it.
        const Job closed = wait(jobs.updateJob(job.id(), {.status = "closed"}));
        QVERIFY(closed.isClosed() && closed.closedAt().isValid());
        // The last argument limits the list to open jobs, and the only job has just been closed.
        QVERIFY(wait(jobs.listJobsForOrgs({shop, truck}, true)).isEmpty());
        });
    }

    // Jobs belong to one inventory but every list covers all of the user's inventories.
    void jobsOfEveryInventory() {
        guarded([&] {
            supa::ClientOptions o;
            // A session directory of its own keeps this sign-in apart from the one in the
            // memberships test.
            o.sessionDir = dir_.filePath("session-jobs");
            initializeSupabase(env_.value("SUPABASE_URL"), env_.value("SUPABASE_ANON_KEY"), o);
            const QString email = QStringLiteral("j-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
            signUpAndSignIn(supabase(), email, kPassword);
            const QString shop = newOrg(supabase(), "Shop");
            const QString truck = newOrg(supabase(), "Truck");
            JobsRepository jobs;
            const Job shopJob = wait(jobs.createJob(shop, QStringLiteral("Shop job"), {}, {}, {}, {}, {}));
            wait(jobs.createJob(truck, QStringLiteral("Truck job"), {}, {}, {}, {}, {}));
            // With one of the two jobs closed, the two providers below must give different lists.
            wait(jobs.updateJob(shopJob.id(), {.status = "closed"}));

            {
                // The container lives in an inner block so that it is gone before resetSupabase
                // takes away the client its providers use.
                state::Container container;
                auto all = container.listen(jobsProvider, [](const auto&) {});
                auto open = container.listen(openJobsProvider, [](const auto&) {});
                // Gives an empty list while the provider is loading or has failed, so the polling
                // below passes only on a finished load. Names are sorted because the order is not
                // what is tested, and each carries its inventory to show where the job came from.
                auto jobNames = [&](const auto& provider) {
                    QStringList out;
                    const auto& v = container.read(provider);
                    if (v.hasValue() && !v.isLoading())
                        for (const Job& j : v.value())
                            out << j.name() + "@" + (j.organizationId() == shop ? "shop" : "truck");
                    out.sort();
                    return out;
                };
                QTRY_COMPARE_WITH_TIMEOUT(jobNames(jobsProvider), (QStringList{"Shop job@shop", "Truck job@truck"}), 10000);
                QTRY_COMPARE_WITH_TIMEOUT(jobNames(openJobsProvider), QStringList{"Truck job@truck"}, 10000);
                // Both subscriptions are dropped before the collection, so that the providers no
                // longer have a listener.
                all.reset();
                open.reset();
                container.collectGarbage();
            }
            resetSupabase();
        });
    }

    void membersAndInvites() {
        guarded([&] {
            // Two clients hold two sessions at once, so the owner invites and the guest accepts
            // without signing in and out.
            auto owner = signedUpClient();
            QString guestEmail;
            auto guest = signedUpClient(&guestEmail);
            const QString org = newOrg(*owner, "Team");
            MembersRepository members(owner.get());
            // The reply holds the token that the guest accepts with and the invite's id, which
            // goes along with the email.
            const QJsonObject invite = wait(members.createInvite(guestEmail, org, QStringLiteral("staff")));
            const QString token = invite.value("token").toString();
            QVERIFY(!token.isEmpty());
            const auto open = wait(members.listInvites(org));
            QCOMPARE(open.size(), 1);
            QCOMPARE(open[0].email().toLower(), guestEmail.toLower());
            QVERIFY(!open[0].isExpired());
            // Success returns no value and failure returns a code. Putting "sent" in place of the
            // missing value makes a failed comparison print the code.
            QCOMPARE(wait(members.sendInviteEmail(guestEmail, invite.value("invite_id").toString(), "Team", "staff", token))
                         .value_or(QStringLiteral("sent")),
                     QStringLiteral("sent"));

            // Accepting uses the guest's session. The invite then leaves the open list and the
            // guest appears as the second member.
            wait(MembersRepository(guest.get()).acceptInvite(token));
            QVERIFY(wait(members.listInvites(org)).isEmpty());
            auto list = wait(members.listMembers(org));
            QCOMPARE(list.size(), 2);
            // The owner is the only admin at this point, so the member who is not one is the
            // guest. If none were found, the empty record would fail the email check.
            Membership staff;
            for (const auto& m : list)
                if (!m.isAdmin())
                    staff = m;
            QCOMPARE(staff.email().toLower(), guestEmail.toLower());
            // The new permissions start from the member's present ones, with one key switched on.
            const Membership changed = wait(members.updateMemberPermissions(
                staff.id(), staff.permissions().withKey(QStringLiteral("manage_items"), true)));
            QVERIFY(changed.canManageItems());
            QVERIFY(wait(members.updateMemberRole(staff.id(), QStringLiteral("admin"))).isAdmin());
            wait(members.removeMember(staff.id()));
            QCOMPARE(wait(members.listMembers(org)).size(), 1);
        });
    }

    void membershipsFollowTheSignedInUser() {
        guarded([&] {
        supa::ClientOptions o;
        o.sessionDir = dir_.filePath("session");
        initializeSupabase(env_.value("SUPABASE_URL"), env_.value("SUPABASE_ANON_KEY"), o);
        state::Container container;
        auto sub = container.listen(membershipsProvider, [](const auto&) {});
        // Signed out, the provider must settle on an empty list and not stay in loading.
        QVERIFY(QTest::qWaitFor([&] { return container.read(membershipsProvider).hasValue(); }));
        QVERIFY(container.read(membershipsProvider).value().isEmpty());  // signed out: nothing asked

        const QString email = QStringLiteral("m-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        signUpAndSignIn(supabase(), email, kPassword);
        const QString org = newOrg(supabase(), "Main store");
        // The organization was created outside the provider, so it has to be told to load again.
        // The wait checks isLoading as well, so that a value held during the reload is not taken
        // for the new one.
        container.invalidate(membershipsProvider);
        QVERIFY(QTest::qWaitFor([&] {
            const auto& v = container.read(membershipsProvider);
            return !v.isLoading() && v.hasValue() && v.value().size() == 1;
        }));
        const Membership m = container.read(membershipsProvider).value().first();
        QCOMPARE(m.organizationId(), org);
        QCOMPARE(m.organizationName(), QStringLiteral("Main store"));
        QVERIFY(m.isAdmin());
        // This list leaves the email null, while listMembers above fills it in.
        QVERIFY(m.email().isNull());

        // Notification preferences: defaults without a row, the first save creates it.
        NotificationPreferencesRepository prefs;
        // No row exists yet for this new account, so load gives the defaults: off, weekly.
        const NotificationPreferences none = wait(prefs.load());
        QVERIFY(!none.lowStockEnabled && none.lowStockFrequency == "weekly");
        const auto saved = wait(prefs.save(none.copyWith(true, QStringLiteral("daily"))));
        QVERIFY(saved.lowStockEnabled);
        QCOMPARE(wait(prefs.load()).lowStockFrequency, QStringLiteral("daily"));

        wait(supabase().auth().signOut());
        // Saving needs a signed-in user and throws without one.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, wait(prefs.save(none)));
        sub.reset();
        container.collectGarbage();
        resetSupabase();
        });
    }
};

QTEST_GUILESS_MAIN(TestDataLive)
#include "tst_data_live.moc"
