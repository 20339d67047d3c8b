// Against the local stack: photos stored and fetched back through signed addresses, and
// another client's changes reaching the catalog of this one through the realtime channel,
// the home list keeping its loaded pages while they do.

#include "live_env.h"
#include "core/preferences.h"
#include "data/realtime_sync.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/storage_service.h"
#include "core/supabase_client.h"
#include "data/items/home_catalog.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "wait.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroNetworkReply>

using namespace corvane;
using namespace corvane::test;

namespace {

// Exercises photo storage, the shared values built on it and live updates against a running stack.
// The tests act through the application's client and read the results back through the container
// of a LiveApp that each of them builds from env_, which initTestCase fills first. In the two
// realtime tests a second client signs in as the same user and writes, so the changes come from
// outside the watched container. Order matters there: the organization is selected before
// sync.start(), and the second client writes nothing until the channel reports Joined.
const QString kPassword = QStringLiteral("Correct-horse-battery-9!");

// Encodes in memory, so the tests depend on no image file. The photo test compares the downloaded
// bytes with this array as a whole, so the content matters less than its being a real JPEG.
QByteArray smallJpeg() {
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray bytes;
    // The buffer writes straight into bytes without owning it, so bytes is declared first and
    // outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Sends a plain request with no session or key, so a download succeeds on the strength of the
// address alone. The address is taken by value because the coroutine is suspended while the
// network works, and a reference to the caller's temporary could dangle by then.
QCoro::Task<QByteArray> fetch(QString url) {
    QNetworkAccessManager net;
    // The manager is the parent of its replies and deletes those that are left. Declaring the
    // reply after it makes the unique_ptr go first; in the other order the reply would be deleted
    // twice.
    std::unique_ptr<QNetworkReply> reply(net.get(QNetworkRequest(QUrl(url))));
    co_await reply.get();
    // Qt also reports HTTP statuses of 400 and above as errors, so a refused address throws here
    // and its error body is not mistaken for a photo.
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error(reply->errorString().toStdString());
    co_return reply->readAll();
}

// Uses the one shared password, so a second client can later sign in as the same user knowing just
// the address.
void signUp(supa::Client& c, const QString& email) {
    signUpAndSignIn(c, email, kPassword, QJsonObject{{"display_name", "Live Tester"}});
}

}  // namespace

class TestLiveStack : public QObject {
    Q_OBJECT
    QHash<QString, QString> env_;
    // Holds the preferences file of the run, apart from the user's own settings, and is removed
    // together with the test object.
    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env_);
        setPreferencesFile(dir_.filePath("prefs.ini"));
    }

    void photosRoundTripThroughSignedAddresses() {
        guarded([&] {
            LiveApp app(env_);
            signUp(supabase(), uniqueEmail("photo"));
            const QString org = wait(OrgRepository().createOrganization("Photos")).value("id").toString();
            StorageService storage;
            const QByteArray jpeg = smallJpeg();
            const QString path = wait(storage.uploadImage(jpeg, org, QStringLiteral("item-1")));
            // The name must be the organization id, the folder passed in and a random UUID: the 4
            // that opens the third group is the version digit, and 8, 9, a or b opening the fourth
            // is the variant. The id is escaped so that it is matched literally.
            const QRegularExpression shape(QStringLiteral("^%1/item-1/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.jpg$")
                                               .arg(QRegularExpression::escape(org)));
            QVERIFY2(shape.match(path).hasMatch(), qPrintable(path));
            // Every upload takes a new name.
            const QString second = wait(storage.uploadImage(jpeg, org, QStringLiteral("item-1")));
            QVERIFY(second != path);

            const QString url = wait(storage.signedUrl(path));
            QVERIFY2(url.startsWith(env_.value("SUPABASE_URL")), qPrintable(url));
            // The fetch carries no session, so equal bytes show both that the signed address
            // suffices and that storage hands the file back unchanged.
            QCOMPARE(wait(fetch(url)), jpeg);

            // Through the shared value: the address, then none once the object is gone.
            auto& c = app.container();
            // The subscription is held to the end of the test, so the value stays watched across
            // the reads, the removal and the invalidation below.
            auto sub = c.listen(signedUrlProvider(path), [](const auto&) {});
            QTRY_VERIFY_WITH_TIMEOUT(c.read(signedUrlProvider(path)).hasValue(), 10000);
            const std::optional<QString> viaProvider = c.read(signedUrlProvider(path)).value();
            QVERIFY(viaProvider.has_value());
            QCOMPARE(wait(fetch(*viaProvider)), jpeg);

            wait(storage.remove(path));
            // Drops the address obtained before the removal, so that the next read has to ask
            // storage again.
            c.invalidate(signedUrlProvider(path));
            // Waits on isLoading because hasValue was already true before the invalidation and
            // would say nothing about the new answer.
            QTRY_VERIFY_WITH_TIMEOUT(!c.read(signedUrlProvider(path)).isLoading(), 10000);
            QVERIFY(c.read(signedUrlProvider(path)).hasValue());
            // Two layers are told apart here: the load succeeded, so there is a value and no
            // error, while the optional inside it is empty because the object no longer exists.
            QVERIFY(!c.read(signedUrlProvider(path)).value().has_value());
            QVERIFY(!c.read(signedUrlProvider(path)).hasError());

            // Another inventory's folder is refused: none, not a failure.
            const QString foreign = QUuid::createUuid().toString(QUuid::WithoutBraces) + "/x/y.jpg";
            auto foreignSub = c.listen(signedUrlProvider(foreign), [](const auto&) {});
            QTRY_VERIFY_WITH_TIMEOUT(c.read(signedUrlProvider(foreign)).hasValue(), 10000);
            QVERIFY(!c.read(signedUrlProvider(foreign)).value().has_value());
            // Writing to a foreign folder differs from reading one: the upload throws, where the
            // provider above settles on an empty value.
            QVERIFY_THROWS_EXCEPTION(std::exception, wait(storage.uploadImage(jpeg, QUuid::createUuid().toString(QUuid::WithoutBraces), "x")));
        });
    }

    // Looks at the requests as well as the result: the value settles without an address, and the
    // recorder standing in for the network must have seen nothing.
    void emptyPathAsksNothing() {
        guarded([&] {
            LiveApp app(env_);
            auto& c = app.container();
            supa::ClientOptions o;
            o.persistSession = false;
            auto recorder = std::make_shared<supa::RecordingTransport>();
            o.transport = recorder;
            auto client = std::make_unique<supa::Client>(QUrl(env_.value("SUPABASE_URL")), env_.value("SUPABASE_ANON_KEY"), o);
            supa::Client* raw = client.get();
            // The override goes in before the listen below creates the value, so any request for
            // an address would pass through this client and land in the recorder.
            c.overrideProvider(storageServiceProvider.overriddenWith(
                [raw](state::Ref) { return std::make_shared<StorageService>(raw); }));
            auto sub = c.listen(signedUrlProvider(QString()), [](const auto&) {});
            QTRY_VERIFY(c.read(signedUrlProvider(QString())).hasValue());
            QVERIFY(!c.read(signedUrlProvider(QString())).value().has_value());
            QVERIFY(recorder->requests().isEmpty());
        });
    }

    void anotherClientsChangesRefreshTheCatalog() {
        guarded([&] {
            LiveApp app(env_);
            const QString email = uniqueEmail("live");
            signUp(supabase(), email);
            const QString org = wait(OrgRepository().createOrganization("Live shop")).value("id").toString();
            auto& c = app.container();
            wait(c.notifier(selectedOrgIdProvider).select(org));

            // What this client shows: the sidebar's catalog list of the inventory.
            auto catalog = c.listen(sidebarItemsForOrgProvider(org), [](const auto&) {});
            QTRY_VERIFY_WITH_TIMEOUT(c.read(sidebarItemsForOrgProvider(org)).hasValue(), 10000);
            // Starting from an empty list means that the ten rows counted later are the ones the
            // second client creates.
            QVERIFY(c.read(sidebarItemsForOrgProvider(org)).value().isEmpty());

            RealtimeSyncState sync(&c);
            QSignalSpy refreshed(&sync, &RealtimeSyncState::refreshed);
            sync.start();
            QTRY_VERIFY_WITH_TIMEOUT(sync.channel(), 10000);
            QCOMPARE(sync.channel()->topic(), "realtime:org-sync-" + org);
            // The writes wait for the join, because a change made before the subscription is in
            // place would not be delivered and the wait for refreshed would run out.
            QTRY_COMPARE_WITH_TIMEOUT(sync.channel()->state(), supa::RealtimeChannel::State::Joined, 10000);

            // The same user on another device.
            supa::ClientOptions o;
            // Both clients live in one process; without persistence the second sign-in stays out
            // of the stored session.
            o.persistSession = false;
            supa::Client other(QUrl(env_.value("SUPABASE_URL")), env_.value("SUPABASE_ANON_KEY"), o);
            wait(other.auth().signInWithPassword(email, kPassword));
            ItemsRepository items(&other);
            for (int i = 0; i < 10; ++i)
                wait(items.createItem({.organizationId = org, .name = QStringLiteral("Part %1").arg(i)}));

            QVERIFY(refreshed.wait(10000));
            QTRY_COMPARE_WITH_TIMEOUT(c.read(sidebarItemsForOrgProvider(org)).isLoading(), false, 10000);
            // The size is polled rather than compared once, since a refresh may read the list
            // before the last of the ten rows is in.
            QTRY_COMPARE_WITH_TIMEOUT(c.read(sidebarItemsForOrgProvider(org)).value().size(), 10, 10000);

            // Changes of an inventory this client has not selected do not reach it.
            const QString elsewhere = wait(OrgRepository(&other).createOrganization("Elsewhere")).value("id").toString();
            // Lets refreshes still due from the earlier inserts arrive before the count is taken;
            // a late one would look like a change from the other organization.
            QTest::qWait(500);
            const auto before = refreshed.size();
            wait(items.createItem({.organizationId = elsewhere, .name = QStringLiteral("Not here")}));
            // There is no signal to wait for when nothing should happen, so a fixed pause gives a
            // wrongly delivered change time to show up as a refresh.
            QTest::qWait(1500);
            QCOMPARE(refreshed.size(), before);
            sync.dispose();
        });
    }

    // A colleague's changes reach a home list paged to its end: every loaded row stays (no
    // reload from the first page, never an empty list meanwhile), the changed row is updated
    // where it is, a removed one goes, a new one and a new variation appear where they sort.
    void anotherClientsChangesKeepTheLoadedRows() {
        guarded([&] {
            LiveApp app(env_);
            const QString email = uniqueEmail("inplace");
            signUp(supabase(), email);
            const QString org = wait(OrgRepository().createOrganization("In place")).value("id").toString();
            auto& c = app.container();
            wait(c.notifier(selectedOrgIdProvider).select(org));
            QJsonArray rows;
            // Padding to three digits makes the order by name equal to the numeric order, so row i
            // of the full list is Part i. Without it "Part 10" would sort before "Part 2".
            for (int i = 0; i < 130; ++i)
                rows.append(QJsonObject{{"organization_id", org}, {"name", QStringLiteral("Part %1").arg(i, 3, 10, QLatin1Char('0'))}});
            const QJsonArray made = wait(supabase().from("items").insert(rows).select("id,name").execute()).toArray();
            // Ids are looked up by name, so the test does not rely on the order in which the
            // insert returns its rows.
            QHash<QString, QString> idOf;
            for (const QJsonValue& r : made)
                idOf.insert(r["name"].toString(), r["id"].toString());

            // Three pages: everything loaded.
            int smallest = 1 << 30;
            bool reloaded = false;
            // Stays off while the pages are loaded below, because loading is expected then and
            // would be taken for a reload.
            bool watching = false;
            // Looks at each state as it is published, not just at the final one, so a list that is
            // emptied or reloaded for a moment is caught even if it has recovered by the time the
            // test reads it.
            auto sub = c.listen(homeCatalogProvider, [&](const HomeCatalogState& s) {
                if (!watching)
                    return;
                smallest = qMin(smallest, int(s.groups.size()));
                reloaded = reloaded || s.loading;
            });
            auto& catalog = c.notifier(homeCatalogProvider);
            // The first page holds 50 rows, so the two loadMore calls take the list to 100 and
            // then to 130, after which hasMore must be false.
            QTRY_COMPARE_WITH_TIMEOUT(c.read(homeCatalogProvider).groups.size(), 50, 10000);
            for (int page = 0; page < 2; ++page) {
                const int before = int(c.read(homeCatalogProvider).groups.size());
                wait(catalog.loadMore());
                QVERIFY(c.read(homeCatalogProvider).groups.size() > before);
            }
            QCOMPARE(c.read(homeCatalogProvider).groups.size(), 130);
            QVERIFY(!c.read(homeCatalogProvider).hasMore);
            const QList<HomeItemGroup> before = c.read(homeCatalogProvider).groups;

            RealtimeSyncState sync(&c);
            QSignalSpy refreshed(&sync, &RealtimeSyncState::refreshed);
            sync.start();
            QTRY_VERIFY_WITH_TIMEOUT(sync.channel(), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(sync.channel()->state(), supa::RealtimeChannel::State::Joined, 10000);

            supa::ClientOptions o;
            o.persistSession = false;
            supa::Client other(QUrl(env_.value("SUPABASE_URL")), env_.value("SUPABASE_ANON_KEY"), o);
            wait(other.auth().signInWithPassword(email, kPassword));
            ItemsRepository items(&other);
            watching = true;
            QJsonObject changes{{"sku", "CHANGED-120"}};
            // The four writes are spread over the loaded pages: row 120 is on the third, 005 on
            // the first, 060b sorts into the second, and the variation belongs to a row of the
            // first.
            wait(items.updateItem(changes, idOf["Part 120"]));
            wait(items.softDeleteItem(idOf["Part 005"]));
            wait(items.createItem({.organizationId = org, .name = QStringLiteral("Part 060b")}));
            wait(items.createItem(
                {.organizationId = org, .name = QStringLiteral("Small"), .parentItemId = idOf["Part 010"]}));

            QVERIFY(refreshed.wait(10000));
            // Reads the current state on each call, as the polling below needs; a list captured
            // once would not change.
            const auto settledOn = [&](const char* name) {
                for (const HomeItemGroup& g : c.read(homeCatalogProvider).groups)
                    if (g.parent().name() == QLatin1String(name))
                        return true;
                return false;
            };
            QTRY_VERIFY_WITH_TIMEOUT(settledOn("Part 060b") && !settledOn("Part 005"), 10000);
            // With Part 005 gone, the rows behind it move up by one, so Part 010 is found at index
            // 9 instead of 10.
            QTRY_VERIFY_WITH_TIMEOUT(!c.read(homeCatalogProvider).groups[9].variations().isEmpty(), 10000);

            const QList<HomeItemGroup> after = c.read(homeCatalogProvider).groups;
            QVERIFY2(!reloaded, "the list was reloaded from its first page");
            // 130 rows less the deleted one make 129, the smallest size allowed if the deletion
            // shows before the new row does. Starting over from the first page would show 50.
            QVERIFY(smallest >= 129);
            QStringList expected;
            for (int i = 0; i < 130; ++i) {
                if (i == 5)
                    continue;
                expected << QStringLiteral("Part %1").arg(i, 3, 10, QLatin1Char('0'));
                if (i == 60)
                    expected << QStringLiteral("Part 060b");
            }
            // Compares the whole order at once. "Small" must not be among the names, since a
            // variation is nested under its parent and is no row of its own.
            QStringList names;
            for (const HomeItemGroup& g : after)
                names << g.parent().name();
            QCOMPARE(names, expected);
            QCOMPARE(after[9].parent().name(), QStringLiteral("Part 010"));
            QCOMPARE(after[9].parent().variationCount(), 1);
            QCOMPARE(after[9].variations().first().name(), QStringLiteral("Small"));
            // Behind 060b the removed and the added row cancel out, so Part 120 is at index 120
            // again, and index 99 below can be compared with the same index of the earlier list.
            QCOMPARE(after[120].parent().sku(), QStringLiteral("CHANGED-120"));
            // Untouched rows are the same values as before.
            QCOMPARE(after[99], before[99]);
            QCOMPARE(after[0], before[0]);
            sync.dispose();
        });
    }
};

QTEST_MAIN(TestLiveStack)
#include "tst_live_stack.moc"
