// The requests the repositories send (the shapes are part of their contract), the parsing
// rules of the new records, the folder tree helpers and the current-membership fallbacks.

#include "data_support.h"
#include "data/feature_flags.h"
#include "data/cart/cart_repository.h"
#include "shared/models/job.h"
#include "shared/models/parse_error.h"
#include "data/folders/folder_tree.h"
#include "data/items/items_repository.h"
#include "data/jobs/jobs_repository.h"
#include "data/members/members_repository.h"
#include "data/orgs/org_provider.h"
#include "data/stock/stock_repository.h"
#include "wait.h"

#include <QTest>

using namespace corvane;
using corvane::test::wait;
using namespace corvane::test;

namespace {
// Checks what the repositories put on the wire by running them over a scripted transport: a test
// sets the answer, makes a call, then reads path, query and body from the recorded requests. Where
// one call can send several requests, the answer is chosen by path or query, and the number of
// requests shows whether a fallback or a second query ran. Other tests need no transport and give
// hand-built records to the folder, membership, job and parsing functions. The small builders here
// make those records from maps shaped like server rows.
InventoryFolder folder(const QString& id, const QString& name, const QString& parent = {},
                       const QString& image = {}) {
    QVariantMap m{{"id", id}, {"organization_id", "org-1"}, {"name", name}};
    m.insert("parent_folder_id", parent.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(parent));
    if (!image.isEmpty())
        m.insert("image_path", image);
    return InventoryFolder::fromMap(m);
}
// The id doubles as the name. Image and parent are left out of the map when empty, so the record
// is parsed from a row that lacks those columns.
InventoryItem item(const QString& id, const QString& folderId, const QString& image, const QString& parent = {}) {
    QVariantMap m{{"id", id}, {"organization_id", "org-1"}, {"name", id}, {"folder_id", folderId}};
    if (!image.isEmpty())
        m.insert("image_path", image);
    if (!parent.isEmpty())
        m.insert("parent_item_id", parent);
    return InventoryItem::fromMap(m);
}
// Order is kept, so the folder tests check sorting and path direction too.
QStringList ids(const QList<InventoryFolder>& folders) {
    QStringList out;
    for (const auto& f : folders)
        out << f.id();
    return out;
}
Membership membership(const QString& org) {
    return Membership::fromMap({{"id", "m-" + org}, {"organization_id", org}, {"user_id", "u"}, {"role", "staff"}});
}
// The marker tells a parameter that was not sent from one sent empty, so a test can assert that a
// filter is absent.
QString query(const supa::Request& r, const QString& key) { return r.queryValue(key).value_or(QStringLiteral("<absent>")); }
}  // namespace

class TestDataRequests : public QObject {
    Q_OBJECT

private slots:
    void createFolderSendsParentOnlyWhenGiven() {
        auto t = scripted();
        t->answer = [](const supa::Request&) {
            // The same reply serves both calls and only has to parse; the assertions look at the
            // requests.
            return json(QJsonObject{{"id", "f"}, {"organization_id", "org-1"}, {"name", "Bolts"}});
        };
        auto c = clientOver(t);
        ItemsRepository repo(c.get());
        wait(repo.createFolder(QStringLiteral("  Bolts "), QStringLiteral("org-1")));
        const QJsonObject root = bodyOf(t->requests.last());
        // The key is missing altogether for a top-level folder, whereas createItem below sends its
        // empty references as null.
        QVERIFY(!root.contains("parent_folder_id"));
        QCOMPARE(root.value("name").toString(), QStringLiteral("Bolts"));
        wait(repo.createFolder(QStringLiteral("Nuts"), QStringLiteral("org-1"), QStringLiteral("f")));
        QCOMPARE(bodyOf(t->requests.last()).value("parent_folder_id").toString(), QStringLiteral("f"));
    }

    void createItemSendsNullsAndZeroStock() {
        auto t = scripted();
        t->answer = [](const supa::Request&) { return json(itemRow("i", "Bolt")); };
        auto c = clientOver(t);
        ItemsRepository repo(c.get());
        wait(repo.createItem({.organizationId = "org-1", .name = "Bolt"}));
        const QJsonObject body = bodyOf(t->requests.last());
        QVERIFY(body.contains("folder_id") && body.value("folder_id").isNull());
        // QJsonValue::isNull is false for a missing key, so this passes only if null was really
        // sent.
        QVERIFY(body.value("parent_item_id").isNull());
        // The default of -1 tells a zero that was sent from a missing or non-numeric value.
        QCOMPARE(body.value("quantity").toInt(-1), 0);
        QCOMPARE(body.value("min_quantity").toInt(-1), 0);
        QCOMPARE(body.value("tags").toArray().size(), 0);
    }

    void updateItemNeverSendsStockOrOwner() {
        auto t = scripted();
        t->answer = [](const supa::Request&) { return json(itemRow("i", "Bolt")); };
        auto c = clientOver(t);
        ItemsRepository repo(c.get());
        // This has to be a named variable because updateItem edits the map it is given: quantity
        // and organization_id are removed before the request is built.
        QJsonObject changes{{"name", "Bolt"}, {"quantity", 99}, {"organization_id", "other"}};
        wait(repo.updateItem(changes, QStringLiteral("i")));
        QCOMPARE(changes.keys(), QStringList{"name"});  // the caller's map is changed too
        QCOMPARE(bodyOf(t->requests.last()).keys(), QStringList{"name"});
        // The item is chosen by the filter in the query, not by an id in the body.
        QCOMPARE(query(t->requests.last(), "id"), QStringLiteral("eq.i"));
    }

    // Each row gives a search text and the exact "or" filter expected for it. The text is matched
    // against name and SKU, wrapped in % for a match anywhere and in double quotes so that
    // PostgREST reads its punctuation as text.
    void listItemsFallsBackToQuotedTableSearch_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("orFilter");
        // Outside quotes the comma would separate two conditions of the "or" list.
        QTest::newRow("comma") << "a,b" << "(name.ilike.\"%a,b%\",sku.ilike.\"%a,b%\")";
        // Two layers of escaping add up. The single backslash is doubled for LIKE and each of
        // those again for the quoted value, giving four, while the quote mark needs only the
        // second layer and gets one backslash.
        QTest::newRow("quote and backslash") << "x\"y\\z" << "(name.ilike.\"%x\\\"y\\\\\\\\z%\",sku.ilike.\"%x\\\"y\\\\\\\\z%\")";
        // The outer spaces are trimmed; dots and parentheses need no escape once the value is
        // quoted.
        QTest::newRow("dots and parentheses") << " (1.5) " << "(name.ilike.\"%(1.5)%\",sku.ilike.\"%(1.5)%\")";
        // A typed % or _ gets a LIKE backslash, which the quoting doubles, so the filter holds two
        // backslashes before each. The % at either end are the wildcards added by the search
        // itself.
        QTest::newRow("like wildcards") << "50%_" << "(name.ilike.\"%50\\\\%\\\\_%\",sku.ilike.\"%50\\\\%\\\\_%\")";
    }
    void listItemsFallsBackToQuotedTableSearch() {
        QFETCH(QString, search);
        QFETCH(QString, orFilter);
        auto t = scripted();
        t->answer = [](const supa::Request& r) {
            // PGRST202 is PostgREST's code for a function it cannot find. The listing must take it
            // as a sign to query the table, not as an error for the caller.
            if (r.path().contains("rpc/list_catalog_items"))
                return json(QJsonObject{{"code", "PGRST202"}, {"message", "Could not find the function"}}, 404);
            return json(QJsonArray{});
        };
        auto c = clientOver(t);
        ItemsRepository repo(c.get());
        // A folder and unfiledOnly are both set on purpose, to show below that a search overrides
        // them.
        const auto items = wait(repo.listItems(
            {.organizationId = "org-1", .limit = 50, .folderId = "f", .unfiledOnly = true, .search = search}));
        QVERIFY(items.isEmpty());
        // The failed procedure call and the table query. An empty page has no parents, so no query
        // for variations follows.
        QCOMPARE(t->requests.size(), 2);
        const auto& table = t->requests[1];
        QCOMPARE(table.path(), QStringLiteral("/rest/v1/items"));
        QCOMPARE(query(table, "or"), orFilter);
        QCOMPARE(query(table, "folder_id"), QStringLiteral("<absent>"));  // a search drops the folder filters
        QCOMPARE(query(table, "parent_item_id"), QStringLiteral("is.null"));
        QCOMPARE(query(table, "deleted_at"), QStringLiteral("is.null"));
        QCOMPARE(query(table, "order"), QStringLiteral("name.desc.nullslast"));
        QCOMPARE(query(table, "offset"), QStringLiteral("0"));
        QCOMPARE(query(table, "limit"), QStringLiteral("50"));
    }

    // The figures are chosen so that their source can be told: the procedure says 7 variations
    // with 9 units, while the variation rows give a count of 2 and a sum of 3 + 4 = 7.
    void listItemsProcedureArgumentsAndCounts_data() {
        QTest::addColumn<bool>("counted");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("quantity");
        // The procedure's own figures make the page one round trip.
        QTest::newRow("procedure counts") << true << 1 << 7 << 9;
        // An answer without them asks for the variations of this page's items only.
        QTest::newRow("no counts in the answer") << false << 2 << 2 << 7;
    }
    void listItemsProcedureArgumentsAndCounts() {
        QFETCH(bool, counted);
        QFETCH(int, requests);
        QFETCH(int, count);
        QFETCH(int, quantity);
        auto t = scripted();
        // The flag is captured by value because the transport keeps the function and calls it
        // later.
        t->answer = [counted](const supa::Request& r) {
            if (r.path().contains("rpc/list_catalog_items")) {
                QJsonObject row = itemRow("p", "Parent");
                if (counted) {
                    row.insert("variation_count", 7);
                    row.insert("variation_quantity", 9);
                }
                return json(QJsonArray{row});
            }
            // Reached only when the listing asks for variations separately, which is the case
            // without counts.
            return json(QJsonArray{QJsonObject{{"id", "v1"}, {"parent_item_id", "p"}, {"quantity", 3}},
                                   QJsonObject{{"id", "v2"}, {"parent_item_id", "p"}, {"quantity", 4}}});
        };
        auto c = clientOver(t);
        ItemsRepository repo(c.get());
        // An offset of 50 with a limit of 50 asks for the second page; both numbers must reach the
        // procedure unchanged.
        const auto items = wait(repo.listItems({.organizationId = "org-1", .limit = 50, .search = "   ", .offset = 50}));
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].variationCount(), count);
        QCOMPARE(items[0].variationQuantity(), quantity);
        QCOMPARE(t->requests.size(), requests);
        const QJsonObject args = bodyOf(t->requests[0]);
        QVERIFY(args.value("p_search").isNull());  // spaces only: no search
        QCOMPARE(args.value("p_offset").toInt(), 50);
        QCOMPARE(args.value("p_limit").toInt(), 50);
        QVERIFY(args.value("p_folder_id").isNull());
        if (!counted) {
            const auto& counts = t->requests[1];
            // Each variation's id (the pages' order) and quantity (the parent's sum) come along.
            QCOMPARE(query(counts, "select"), QStringLiteral("id,parent_item_id,quantity"));
            QCOMPARE(query(counts, "parent_item_id"), QStringLiteral("in.(p)"));  // only the page's parents
            QCOMPARE(query(counts, "deleted_at"), QStringLiteral("is.null"));
            QCOMPARE(query(counts, "offset"), QStringLiteral("0"));
        }
    }

    // Low stock means quantity at or below the minimum, tested on the rows after they arrive: a
    // has 0 of 0 and c has 2 of 2, so both stay, while b with 9 of 2 is dropped. A page of three
    // therefore returns two items, and a page shorter than the limit does not mean that the list
    // has ended.
    void tableListingFiltersLowStockAfterPaging() {
        auto t = scripted();
        t->answer = [](const supa::Request& r) {
            // Only the listing selects every column, so this condition separates it from the query
            // for variations, which gets an empty answer.
            if (r.path().contains("/items") && r.queryValue("select") == QStringLiteral("*"))
                return json(QJsonArray{itemRow("a", "A", 0, 0), itemRow("b", "B", 9, 2), itemRow("c", "C", 2, 2)});
            return json(QJsonArray{});
        };
        auto c = clientOver(t);
        ItemsRepository repo(c.get());
        const auto items =
            wait(repo.listItems({.organizationId = "org-1", .limit = 3, .lowStockOnly = true, .entireCatalog = true}));
        // With entireCatalog set, the procedure is not tried at all.
        QCOMPARE(t->countPath("rpc/"), 0);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].id(), QStringLiteral("a"));
        QCOMPARE(items[1].id(), QStringLiteral("c"));
        QCOMPARE(query(t->requests[0], "folder_id"), QStringLiteral("<absent>"));
    }

    // Each call makes its own request id, so two equal adjustments of the same item remain two
    // changes and are not taken for one sent twice.
    void adjustmentsCarryFreshRequestIds() {
        auto t = scripted();
        t->answer = [](const supa::Request&) {
            return json(QJsonObject{{"id", "e"}, {"item_id", "i"}, {"user_id", "u"}, {"delta", 1},
                                    {"quantity_before", 0}, {"quantity_after", 1},
                                    {"created_at", "2026-01-01T00:00:00Z"}});
        };
        auto c = clientOver(t);
        StockRepository repo(c.get());
        wait(repo.adjustQuantity(1, QStringLiteral("i")));
        wait(repo.adjustQuantity(1, QStringLiteral("i"), QStringLiteral("correction")));
        const auto a = bodyOf(t->requests[0]), b = bodyOf(t->requests[1]);
        QVERIFY(a.value("p_note").isNull());
        QCOMPARE(b.value("p_note").toString(), QStringLiteral("correction"));
        // A UUID in text form with hyphens and without braces has 36 characters.
        QCOMPARE(a.value("p_client_request_id").toString().size(), 36);
        QVERIFY(a.value("p_client_request_id") != b.value("p_client_request_id"));
    }

    // PostgREST matches a procedure by the argument names in the body, so a key left out is not
    // the same as one sent as null. The test therefore asks for both the key and its null value.
    void commitAlwaysSendsNullTargetFolder() {
        auto t = scripted();
        t->answer = [](const supa::Request&) { return json(QJsonObject{{"line_count", 2}}); };
        auto c = clientOver(t);
        CartRepository repo(c.get());
        const auto result = wait(repo.commit("Job 7", "org-1", "org-2"));
        QCOMPARE(result.value("line_count").toInt(), 2);
        const QJsonObject body = bodyOf(t->requests.last());
        QVERIFY(body.contains("p_target_folder_id") && body.value("p_target_folder_id").isNull());
        QCOMPARE(body.value("p_job_name").toString(), QStringLiteral("Job 7"));
    }

    void jobsWithoutInventoriesAskNothing() {
        auto t = scripted();
        auto c = clientOver(t);
        JobsRepository repo(c.get());
        // With no inventories the answer is known to be empty, so the list returns without a
        // request.
        QVERIFY(wait(repo.listJobsForOrgs({})).isEmpty());
        QCOMPARE(t->requests.size(), 0);
        // Several inventories go into one request as a single filter; the flag adds the condition
        // on open status.
        wait(repo.listJobsForOrgs({"a", "b"}, true));
        QCOMPARE(query(t->requests[0], "organization_id"), QStringLiteral("in.(a,b)"));
        QCOMPARE(query(t->requests[0], "status"), QStringLiteral("eq.open"));
        QCOMPARE(query(t->requests[0], "order"), QStringLiteral("updated_at.desc.nullslast"));
        // Argument errors come before any call.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, wait(repo.addInventoryMaterial("i", "n", {}, "j", {}, "o", 0)));
        // A blank name is refused although its quantity of 1 is fine; the stock item above is
        // refused for its quantity of 0.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, wait(repo.addAdhocMaterial({}, "  ", {}, "j", {}, "o", 1, {})));
        // Still just the listing from before, so neither refused call reached the transport.
        QCOMPARE(t->requests.size(), 1);
    }

    // jobChanges is static and takes the current time as an argument, so the timestamps can be
    // checked exactly without a server. In the map, a missing key leaves a column alone and a null
    // clears it.
    void jobChangeMaps() {
        const QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(14, 0), Qt::UTC);
        // Two conflicts are set up: an empty customer name, which must become null, and a start
        // date given together with the flag that clears it, where the flag wins.
        JobUpdate close{.customerName = "", .scheduledStart = QDateTime(QDate(2026, 1, 9), QTime(23, 30)),
                        .clearScheduledStart = true, .status = "closed"};
        const QJsonObject m = JobsRepository::jobChanges(close, now);
        QVERIFY(m.contains("customer_name") && m.value("customer_name").isNull());
        QVERIFY(m.contains("scheduled_start") && m.value("scheduled_start").isNull());
        // The address was never set in the update, so it must not appear, not even as null.
        QVERIFY(!m.contains("address"));
        QCOMPARE(m.value("closed_at").toString(), QStringLiteral("2026-03-05T14:00:00.000Z"));
        QCOMPARE(m.value("updated_at").toString(), m.value("closed_at").toString());
        // Reopening has to clear the old closing time, so closed_at is sent as null and not left
        // out.
        const QJsonObject reopen = JobsRepository::jobChanges(
            {.scheduledEnd = QDateTime(QDate(2026, 1, 9), QTime(23, 30)), .status = "open"}, now);
        QVERIFY(reopen.contains("closed_at") && reopen.value("closed_at").isNull());
        // Scheduled dates are sent as plain days. 23:30 is close enough to midnight that a
        // conversion to UTC could turn the 9th into the 10th, so the local day is what must be
        // sent.
        QCOMPARE(reopen.value("scheduled_end").toString(), QStringLiteral("2026-01-09"));
    }

    // Maps each kind of reply to the code that sendInviteEmail returns, with an empty string for
    // success. A body with usable text decides first; only with an empty body do the status and
    // its reason phrase count.
    void inviteEmailCodes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        // Longer than the 80 characters kept of the details, so the cut shows.
        const QByteArray d200(200, 'd');
        QTest::newRow("sent") << 200 << QByteArray("OK") << QByteArray("{}") << QString();
        // Empty details give the bare code, without a trailing colon.
        QTest::newRow("send_failed bare") << 502 << QByteArray("Bad Gateway")
                                          << QByteArray("{\"error\":\"send_failed\",\"details\":\"\"}") << "send_failed";
        QTest::newRow("send_failed details cut to 80")
            << 502 << QByteArray("Bad Gateway") << QByteArray("{\"error\":\"send_failed\",\"details\":\"" + d200 + "\"}")
            << "send_failed:" + QString(80, 'd');
        // The wording of the error is recognized and turned into a code; the status of 500 plays
        // no part.
        QTest::newRow("not configured text") << 500 << QByteArray("Internal Server Error")
                                             << QByteArray("{\"error\":\"Mail is not configured\"}")
                                             << "email_not_configured";
        // An error that names the missing key, without saying "not configured", leads to the same
        // code.
        QTest::newRow("resend key") << 500 << QByteArray("x") << QByteArray("{\"error\":\"missing RESEND_API_KEY\"}")
                                    << "email_not_configured";
        // An empty error counts as none, so the message is used in its place.
        QTest::newRow("message when error empty") << 400 << QByteArray("Bad Request")
                                                  << QByteArray("{\"error\":\"\",\"message\":\"bad address\"}") << "bad address";
        QTest::newRow("other error text") << 400 << QByteArray("Bad Request") << QByteArray("{\"error\":\"forbidden\"}")
                                          << "forbidden";
        // With nothing in the body the status decides: 503 and 404 both mean that mail is not set
        // up, 401 means not signed in, and others give http_ with the status and reason.
        QTest::newRow("503 empty") << 503 << QByteArray("Service Unavailable") << QByteArray() << "email_not_configured";
        QTest::newRow("404 empty") << 404 << QByteArray("Not Found") << QByteArray() << "email_not_configured";
        QTest::newRow("401 empty") << 401 << QByteArray("Unauthorized") << QByteArray() << "not_authenticated";
        QTest::newRow("500 reason") << 500 << QByteArray("Internal Server Error") << QByteArray()
                                    << "http_500:Internal Server Error";
        // The reason of 130 characters is cut to 120 and an ellipsis added, so the text after the
        // colon has 121.
        QTest::newRow("500 long reason") << 500 << QByteArray(130, 'r') << QByteArray()
                                         << "http_500:" + QString(120, 'r') + QStringLiteral("\u2026");
        // A body that is not JSON is returned as it stands, ahead of the reason phrase.
        QTest::newRow("text body") << 500 << QByteArray("x") << QByteArray("plain failure") << "plain failure";
    }
    void inviteEmailCodes() {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        auto t = scripted();
        // Everything is captured by copy because the transport holds on to the function.
        t->answer = [=](const supa::Request&) { return supa::Response{status, reason, {}, body}; };
        auto c = clientOver(t);
        MembersRepository repo(c.get());
        const auto result = wait(repo.sendInviteEmail("a@b.c", QStringLiteral("inv-1"), "Shop", "staff", "tok"));
        // No value means the email was sent; it is turned into an empty string to match the
        // table's first row.
        QCOMPARE(result.value_or(QString()), code);
        QCOMPARE(t->requests[0].path(), QStringLiteral("/functions/v1/send-invite"));
        // Compared byte for byte, so the order of the keys counts too. QJsonObject would write
        // them sorted by name, which is not the order here.
        QCOMPARE(t->requests[0].body,
                 QByteArray("{\"email\":\"a@b.c\",\"token\":\"tok\",\"role\":\"staff\",\"org_name\":\"Shop\",\"invite_id\":\"inv-1\"}"));
    }

    // No HTTP reply arrives at all here. The failure still comes back as a code and not as an
    // exception, so callers handle it like the other results.
    void inviteEmailNetworkFailure() {
        auto rec = std::make_shared<supa::RecordingTransport>();
        rec->enqueueNetworkError(QStringLiteral("Connection refused"));
        auto c = clientOver(rec);
        MembersRepository repo(c.get());
        QCOMPARE(wait(repo.sendInviteEmail("a@b.c", std::nullopt, "Shop", "staff", "tok")).value_or(QString()),
                 QStringLiteral("network_error"));
        // Without an invite id the key is left out of the body, not sent as null.
        QVERIFY(!rec->last().body.contains("invite_id"));
    }

    // Beside a normal tree, x and y are each other's parent and o names a parent that is not in
    // the list, so walks up the tree have to end without reaching a root.
    void folderTree() {
        const QList<InventoryFolder> folders{folder("r2", "beta"), folder("r1", "Alpha"), folder("c1", "zed", "r1"),
                                             folder("c2", "Mid", "r1"), folder("g", "leaf", "c2"),
                                             folder("x", "loop-x", "y"), folder("y", "loop-y", "x"),
                                             folder("o", "orphan", "missing")};
        // Only folders without a parent are roots: the orphan and the two in the cycle are not.
        // They are sorted by name, so Alpha (r1) comes before beta (r2) although it is listed
        // second.
        QCOMPARE(ids(rootFolders(folders)), (QStringList{"r1", "r2"}));
        QCOMPARE(ids(childFolders(folders, "r1")), (QStringList{"c2", "c1"}));
        // The path runs from the root down and includes the folder itself; the depth is its
        // length, here 3.
        QCOMPARE(ids(folderPath(folders, "g")), (QStringList{"r1", "c2", "g"}));
        QCOMPARE(folderDepth(folders, "g"), 3);
        QCOMPARE(folderDepth(folders, QString()), 0);
        // An unknown id gives an empty path and not an error.
        QCOMPARE(ids(folderPath(folders, "nope")), QStringList{});
        // The missing parent ends the walk, leaving the orphan alone in its path.
        QCOMPARE(ids(folderPath(folders, "o")), QStringList{"o"});
        QCOMPARE(ids(folderPath(folders, "x")), (QStringList{"y", "x"}));  // the cycle ends the walk
        QCOMPARE(folderDepth(folders, "y"), 2);
    }

    // Rows go from the nearest source of a picture to the farthest: the folder's own, a top-level
    // item in it, a variation in it, then a subfolder. An empty result means that none was found.
    void folderDisplayImage_data() {
        QTest::addColumn<QString>("folderId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own picture, trimmed") << "own" << "own.jpg";
        QTest::newRow("top-level item before a variation") << "mixed" << "top.jpg";
        QTest::newRow("only variations: the first one") << "vars" << "v1.jpg";
        QTest::newRow("from a subfolder") << "parent" << "deep.jpg";
        QTest::newRow("cycle gives none") << "x" << QString();
        QTest::newRow("nothing") << "empty" << QString();
    }
    void folderDisplayImage() {
        QFETCH(QString, folderId);
        QFETCH(QString, expected);
        const QList<InventoryFolder> folders{folder("own", "own", {}, "  own.jpg  "), folder("mixed", "m"),
                                             folder("vars", "v"), folder("parent", "p"), folder("sub-b", "b", "parent"),
                                             folder("sub-a", "a", "parent"), folder("x", "x", "y"), folder("y", "y", "x"),
                                             folder("empty", "e")};
        // Order matters in this list. The variation v0 stands before t, yet t must win for "mixed"
        // as a top-level item. In "vars" the item with a blank path counts as having no picture,
        // so the first variation, v1, supplies it.
        const QList<InventoryItem> items{item("v0", "mixed", "var.jpg", "p"), item("t", "mixed", "top.jpg"),
                                         item("blank", "vars", "   "), item("v1", "vars", "v1.jpg", "p"),
                                         item("v2", "vars", "v2.jpg", "p"), item("d", "sub-b", "deep.jpg")};
        InventoryFolder target;
        for (const auto& f : folders)
            if (f.id() == folderId)
                target = f;
        // For "parent" one of two subfolders is empty, and that must not end the search before
        // sub-b gives deep.jpg. For "x" the search must stop although x and y contain each other.
        QCOMPARE(resolveFolderDisplayImagePath(target, folders, items), expected);
    }

    // No selection and a selection that no longer exists are different cases: the first gives
    // nothing, the second falls back to the first membership in the list.
    void currentMembershipFallbacks() {
        const QList<Membership> list{membership("a"), membership("b")};
        QVERIFY(!pickCurrentMembership(list, std::nullopt));  // no selection: the chooser
        // With no memberships there is nothing to fall back to, even if an inventory was selected.
        QVERIFY(!pickCurrentMembership({}, QStringLiteral("a")));
        QCOMPARE(pickCurrentMembership(list, QStringLiteral("b"))->organizationId(), QStringLiteral("b"));
        QCOMPARE(pickCurrentMembership(list, QStringLiteral("gone"))->organizationId(), QStringLiteral("a"));
        // A failed or first load counts as no memberships.
        QVERIFY(usableMemberships(state::AsyncValue<QList<Membership>>::loading()).isEmpty());
        QVERIFY(usableMemberships(state::AsyncValue<QList<Membership>>::failure(
                                      std::make_exception_ptr(std::runtime_error("x"))))
                    .isEmpty());
    }

    void featureFlagsFromConfigRows() {
        // Only a JSON boolean changes a flag. The text "false" is ignored and the flag keeps its
        // default of on, while the real false in the second row switches its flag off.
        const auto flags = FeatureFlags::fromRows(QJsonArray{
            QJsonObject{{"key", "quantity_adjust_enabled"}, {"value", "false"}},  // text, not the boolean
            QJsonObject{{"key", "realtime_enabled"}, {"value", false}}});
        QVERIFY(flags.quantityAdjustEnabled);
        QVERIFY(!flags.realtimeEnabled);
        auto t = scripted();
        // The table is missing on this server. Loading must then give the defaults, both flags on,
        // and not throw.
        t->answer = [](const supa::Request&) { return json(QJsonObject{{"message", "relation missing"}}, 404); };
        auto c = clientOver(t);
        const FeatureFlags fallback = wait(loadFeatureFlags(c.get()));
        QVERIFY(fallback.quantityAdjustEnabled && fallback.realtimeEnabled);
        QCOMPARE(query(t->requests[0], "select"), QStringLiteral("key,value"));
    }

    void recordsParse() {
        // No status is given, and the job counts as open. An optional date that cannot be read
        // becomes an invalid date, so one bad value does not lose the whole record.
        const Job job = Job::fromMap({{"id", "j"}, {"organization_id", "o"}, {"name", "N"},
                                      {"scheduled_start", "not a date"}, {"created_at", "2026-01-01T00:00:00Z"},
                                      {"updated_at", "2026-01-01T00:00:00Z"}});
        QVERIFY(job.isOpen());
        QVERIFY(!job.scheduledStart().isValid());
        // The creation time is required, so the same kind of unreadable text throws a ParseError
        // here.
        const QVariantMap badCreated{{"id", "j"}, {"organization_id", "o"}, {"name", "N"}, {"created_at", "garbage"},
                                     {"updated_at", "2026-01-01T00:00:00Z"}};
        QVERIFY_THROWS_EXCEPTION(ParseError, Job::fromMap(badCreated));
        // The row has neither an item id nor an ad hoc mark nor a quantity. The missing id alone
        // does not make the line ad hoc, and the quantity becomes 0.
        const JobMaterialLine line = JobMaterialLine::fromMap(
            {{"id", "l"}, {"job_id", "j"}, {"organization_id", "o"}, {"item_name", "Pipe"},
             {"created_at", "2026-01-01T00:00:00Z"}});
        QVERIFY(!line.isAdhoc());
        QCOMPARE(line.quantity(), 0);
        // The joined item is null. The line must still parse, with a null name and no on-hand
        // figure, which is different from having 0 on hand.
        const auto cartLine = TransferCartLine::fromMap({{"id", "l"}, {"cart_id", "c"}, {"item_id", "i"},
                                                         {"items", QVariant::fromValue(nullptr)}});
        QVERIFY(cartLine.itemName().isNull() && !cartLine.itemOnHand());
    }
};

QTEST_GUILESS_MAIN(TestDataRequests)
#include "tst_data_requests.moc"
