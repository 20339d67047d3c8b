// Live updates without a server: the refresh pause, which values a refresh drops, and when
// a channel is opened, kept or replaced. Also the offline banner.

#include "core/connectivity_banner.h"
#include "data/feature_flags.h"
#include "core/preferences.h"
#include "data/realtime_sync.h"
#include "data/storage_service.h"
#include "data/items/home_catalog.h"
#include "data/orgs/org_provider.h"
#include "qml_fixture.h"
#include "wait.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <supa/transport.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Drives the live-update logic, the storage requests and the offline banner without a server.
// Fixture supplies fixed memberships, flags and folders through overrides, plus a client whose
// connections lead nowhere; the tests then read the sync's signals, its key and the client's
// channel list. Each creation of the folder list is counted, which makes a refresh visible as a
// number. Much of this settles through the event loop, so tests poll for what should happen and
// wait a fixed time for what should not.
Membership membership(const QString& org) {
    return Membership::fromMap({{"id", "m-" + org}, {"organization_id", org}, {"user_id", "u"}, {"role", "admin"}});
}

// Finishes without suspending, and a QCoro task starts running when it is called, so the result is
// ready on return. The list is taken by value and lives in the coroutine's own frame.
QCoro::Task<QList<Membership>> fixed(QList<Membership> list) { co_return list; }
// Sets this one flag; the others keep the defaults of FeatureFlags.
QCoro::Task<FeatureFlags> flagsWith(bool realtime) {
    FeatureFlags f;
    f.realtimeEnabled = realtime;
    co_return f;
}
QCoro::Task<QList<InventoryFolder>> noFolders() { co_return QList<InventoryFolder>{}; }

// A backend nobody answers: channels are made and joined in vain, which is all these
// tests look at.
std::unique_ptr<supa::Client> deadClient() {
    supa::ClientOptions o;
    o.persistSession = false;
    // With no server to renew a token at, the client is told not to try.
    o.autoRefreshToken = false;
    return std::make_unique<supa::Client>(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon-key"), o);
}

// The container is declared after the client and so is destroyed before it. A RealtimeSyncState
// gets raw pointers to both, so tests must declare it after the fixture, as they do here.
struct Fixture {
    std::unique_ptr<supa::Client> client = deadClient();
    state::Container container;
    int folderLoads = 0;

    // The overrides are installed during construction, before a test can listen to anything. The
    // one for folders captures this, so a fixture has to stay where it was built. Two memberships
    // are the default because the channel test switches between them.
    explicit Fixture(bool realtime = true, QList<Membership> memberships = {membership("a"), membership("b")}) {
        container.overrideProvider(
            membershipsProvider.overriddenWith([memberships](state::Ref) { return fixed(memberships); }));
        container.overrideProvider(featureFlagsProvider.overriddenWith([realtime](state::Ref) { return flagsWith(realtime); }));
        // Counts how often the folder list is created: each refresh drops it.
        container.overrideProvider(foldersProvider.overriddenWith([this](state::Ref) {
            ++folderLoads;
            return noFolders();
        }));
    }
    // Returns once the selection is complete, so the next line of a test already works with the
    // new organization.
    void select(const std::optional<QString>& org) { wait(container.notifier(selectedOrgIdProvider).select(org)); }
    // Open channels of the client (a removed channel leaves the list once it has left).
    QStringList topics() const {
        QStringList out;
        for (auto* ch : client->realtime().channels())
            out << ch->topic();
        return out;
    }
};

}  // namespace

class TestLiveSync : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    // Runs before each test. One directory serves them all, so the file is removed first;
    // otherwise a selection saved by one test could decide which channel the next one opens.
    void init() {
        QFile::remove(dir_.filePath("prefs.ini"));
        setPreferencesFile(dir_.filePath("prefs.ini"));
    }

    // Ten calls with nine pauses of 10 ms between them, about 90 ms in all, must end in a single
    // refresh. Each call starts the delay anew, so it is measured from the last one.
    void burstOfChangesRefreshesOnce() {
        Fixture f;
        // Keeps the folder list watched, so that a refresh which drops it leads to its being
        // created again; the first creation already happens inside listen.
        auto folders = f.container.listen(foldersProvider, [](const auto&) {});
        QCOMPARE(f.folderLoads, 1);
        RealtimeSyncState sync(&f.container, f.client.get());
        QSignalSpy refreshed(&sync, &RealtimeSyncState::refreshed);

        QElapsedTimer burst;
        burst.start();
        QElapsedTimer sinceLast;
        for (int i = 0; i < 10; ++i) {
            sync.scheduleRefresh();
            // Restarted on each pass, so after the loop it holds the time since the last call.
            sinceLast.start();
            if (i < 9)
                QTest::qWait(10);
        }
        // Guards the test itself: if a slow machine stretched the loop beyond this, a refresh
        // might fall between two calls and the count below would mean little.
        QVERIFY(burst.elapsed() < 250);
        QVERIFY(refreshed.isEmpty());
        QVERIFY(refreshed.wait(2000));
        const qint64 delay = sinceLast.elapsed();
        // The lower bound shows that the delay ran from the last call and not from the first; the
        // upper bound leaves 200 ms for timer inaccuracy.
        QVERIFY2(delay >= RealtimeSyncState::refreshDelayMs, qPrintable(QString::number(delay)));
        QVERIFY2(delay < RealtimeSyncState::refreshDelayMs + 200, qPrintable(QString::number(delay)));
        // Gives a second refresh, left over from one of the earlier calls, the time to appear
        // before the signals are counted.
        QTest::qWait(400);
        QCOMPARE(refreshed.size(), 1);
        QCOMPARE(f.folderLoads, 2);  // the watched folder list was created afresh
        QVERIFY(!sync.refreshPending());
    }

    // A refresh is already counting down when dispose is called, so dispose has to stop that timer
    // as well as give up the channel.
    void disposeCancelsThePendingRefresh() {
        Fixture f;
        RealtimeSyncState sync(&f.container, f.client.get());
        QSignalSpy refreshed(&sync, &RealtimeSyncState::refreshed);
        sync.scheduleRefresh();
        sync.dispose();
        QTest::qWait(400);
        QVERIFY(refreshed.isEmpty());
    }

    // Selects a, then b, then a again. Coming back opens a third channel instead of reviving the
    // first, and the signal's argument gives the topic of each.
    void channelFollowsTheSelectedInventory() {
        Fixture f;
        RealtimeSyncState sync(&f.container, f.client.get());
        // Connected before start(), so that the first opening cannot be missed.
        QSignalSpy opened(&sync, &RealtimeSyncState::channelOpened);
        f.select(QStringLiteral("a"));
        sync.start();
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened[0][0].toString(), QStringLiteral("realtime:org-sync-a"));
        // The key joins the organization and the flag with a bar. It stands for what the channel
        // was opened for, and an unchanged key means the channel is kept.
        QCOMPARE(sync.currentKey().value_or(""), QStringLiteral("a|true"));

        f.select(QStringLiteral("b"));
        QTRY_COMPARE(opened.size(), 2);
        QCOMPARE(opened[1][0].toString(), QStringLiteral("realtime:org-sync-b"));
        f.select(QStringLiteral("a"));
        QTRY_COMPARE(opened.size(), 3);
        QCOMPARE(opened[2][0].toString(), QStringLiteral("realtime:org-sync-a"));
        // The old channels are gone; only the one of "a" stays.
        QTRY_COMPARE(f.topics(), QStringList{"realtime:org-sync-a"});
        QCOMPARE(sync.channel()->topic(), QStringLiteral("realtime:org-sync-a"));

        // The same inventory and flag again (a recomputed membership) keep the channel.
        QPointer<supa::RealtimeChannel> before = sync.channel();
        // Tries both ways to the same key: a direct call with equal arguments, and a membership
        // list that is computed anew with equal content. Neither may open a fourth channel.
        sync.ensureSubscribed(QStringLiteral("a"), true);
        f.container.invalidate(membershipsProvider);
        QTest::qWait(50);
        QCOMPARE(opened.size(), 3);
        QCOMPARE(sync.channel(), before.data());

        sync.dispose();
        // The sync lets go of its channel at once, whereas the client lists it until it has left;
        // hence a direct check here and a polled one below.
        QVERIFY(!sync.channel());
        QTRY_VERIFY(f.topics().isEmpty());
    }

    // One row lacks the organization, the other the flag; either is enough to prevent a channel. A
    // key is expected in both cases, with "none" in place of an absent organization.
    void noChannelWithoutInventoryOrWhenSwitchedOff_data() {
        QTest::addColumn<bool>("realtime");
        QTest::addColumn<bool>("withMemberships");
        QTest::addColumn<QString>("key");
        QTest::newRow("no membership") << true << false << "none|true";
        QTest::newRow("realtime_enabled false") << false << true << "a|false";
    }
    void noChannelWithoutInventoryOrWhenSwitchedOff() {
        QFETCH(bool, realtime);
        QFETCH(bool, withMemberships);
        QFETCH(QString, key);
        Fixture f(realtime, withMemberships ? QList<Membership>{membership("a")} : QList<Membership>{});
        // "a" is selected in both rows. In the first there is no membership for it, and the
        // expected key "none|true" shows that such a selection does not count.
        f.select(QStringLiteral("a"));
        RealtimeSyncState sync(&f.container, f.client.get());
        QSignalSpy opened(&sync, &RealtimeSyncState::channelOpened);
        sync.start();
        // Waits for the key first, as proof that the sync has made its decision. Without that, the
        // absence of a channel could just mean that nothing had run yet.
        QTRY_COMPARE(sync.currentKey().value_or(""), key);
        QTest::qWait(50);
        QVERIFY(opened.isEmpty());
        QVERIFY(!sync.channel());
        QVERIFY(f.topics().isEmpty());
    }

    // The QML wrapper follows the application's container and stops with its window.
    void wrapperFollowsTheApplicationContainer() {
        // Makes any warning fail the test, so an error in a QML binding does not go unnoticed.
        failOnAnyWarning();
        Fixture f;
        f.select(QStringLiteral("b"));
        // Set before the QML is loaded, because the wrapper is handed no container and finds it
        // through this global.
        state::Container::setGlobal(&f.container);
        QPointer<RealtimeSyncState> syncState;
        {
            QmlFixture fx;
            QObject* root = fx.load(QStringLiteral(
                "import QtQuick\nimport Corvane\n"
                "RealtimeSync { Item { objectName: \"child\"; anchors.fill: parent } }"));
            QVERIFY(root);
            auto* wrapper = qobject_cast<RealtimeSync*>(root);
            QVERIFY(wrapper && wrapper->syncState());
            QVERIFY(fx.find<QQuickItem>("child")->isVisible());
            syncState = wrapper->syncState();
            // No backend client in this process: the key moves, no channel is made.
            QTRY_COMPARE(syncState->currentKey().value_or(""), QStringLiteral("b|true"));
            QVERIFY(!syncState->channel());
        }
        // The scope above has destroyed the QML objects; a null QPointer shows that the sync state
        // went with them and was not left running.
        QVERIFY(!syncState);
        // Cleared while the fixture still exists, so the global does not point to a destroyed
        // container.
        state::Container::setGlobal(nullptr);
    }

    // What storage is asked: a fresh JPEG object under the inventory, kept an hour in caches
    // and overwritable; one-object removal; hour-long signed addresses.
    void storageRequests() {
        auto recorder = std::make_shared<supa::RecordingTransport>();
        supa::ClientOptions o;
        o.persistSession = false;
        o.transport = recorder;
        supa::Client client(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon-key"), o);
        StorageService storage(&client);

        // Replies are queued ahead of the call they answer, one for each of the three requests in
        // this test.
        recorder->enqueue(200, R"({"Key":"item-images/x"})");
        const QString path = wait(storage.uploadImage("jpeg bytes", QStringLiteral("org-1"), QStringLiteral("folders/f-1")));
        QVERIFY2(QRegularExpression(QStringLiteral("^org-1/folders/f-1/[0-9a-f-]{36}\\.jpg$")).match(path).hasMatch(),
                 qPrintable(path));
        // Refers to the recorder's own entry, so it is read in full before the next request is
        // made.
        const supa::Request& upload = recorder->last();
        QCOMPARE(upload.method, QByteArray("POST"));
        QCOMPARE(upload.path(), "/storage/v1/object/item-images/" + path);
        QCOMPARE(upload.header("Content-Type"), QByteArray("image/jpeg"));
        QCOMPARE(upload.header("Cache-Control"), QByteArray("max-age=3600"));
        QCOMPARE(upload.header("x-upsert"), QByteArray("true"));
        QCOMPARE(upload.body, QByteArray("jpeg bytes"));

        recorder->enqueue(200, "[]");
        wait(storage.remove(path));
        QCOMPARE(recorder->last().method, QByteArray("DELETE"));
        // The path of the object travels in the body, as a list with one entry, rather than in the
        // address.
        QCOMPARE(QJsonDocument::fromJson(recorder->last().body).object().value("prefixes").toArray(), QJsonArray{path});

        // The reply holds a relative address. The check below expects the server and the storage
        // prefix in front of it, since a caller needs one that can be fetched as it is.
        recorder->enqueue(200, R"({"signedURL":"/object/sign/item-images/a.jpg?token=t"})");
        const QString url = wait(storage.signedUrl(QStringLiteral("org-1/a.jpg")));
        QVERIFY2(url.startsWith("http://127.0.0.1:9/storage/v1/object/sign/"), qPrintable(url));
        QCOMPARE(recorder->last().path(), QStringLiteral("/storage/v1/object/sign/item-images/org-1/a.jpg"));
        QCOMPARE(QJsonDocument::fromJson(recorder->last().body).object().value("expiresIn").toInt(), 3600);
    }

    void subscriptionKey() {
        QCOMPARE(RealtimeSyncState::subscriptionKey(QStringLiteral("o-1"), true), QStringLiteral("o-1|true"));
        QCOMPARE(RealtimeSyncState::subscriptionKey(std::nullopt, false), QStringLiteral("none|false"));
    }

    void offlineBannerFollowsConnectivity() {
        failOnAnyWarning();
        state::Container container;
        // The controller is made by hand, and the test itself moves it between the two states
        // through setOnline.
        container.overrideProvider(connectivityProvider.overriddenWith(
            [](state::Ref) { return std::make_unique<ConnectivityController>(false); }));
        state::Container::setGlobal(&container);
        {
            QmlFixture fx;
            QObject* root = fx.load(QStringLiteral(
                "import QtQuick\nimport Corvane\n"
                "OfflineBanner {\n"
                "  Item { objectName: \"page\"; anchors.fill: parent } }"));
            QVERIFY(root);
            auto* bar = fx.find<QQuickItem>("offlineBar");
            auto* page = fx.find<QQuickItem>("page");
            QVERIFY(bar && page);
            QVERIFY(!bar->isVisible());
            // Measured while the bar is hidden, as the reference for the height checks below; with
            // a height of zero they would hold for no good reason.
            const qreal full = qobject_cast<QQuickItem*>(root)->height();
            QVERIFY(full > 0);
            QCOMPARE(page->height(), full);

            container.notifier(connectivityProvider).setOnline(false);
            QTRY_VERIFY(bar->isVisible());
            QCOMPARE(fx.find<QObject>("offlineText")->property("text").toString(),
                     QStringLiteral("You appear to be offline. Stock changes need a connection."));
            QCOMPARE(bar->width(), qobject_cast<QQuickItem*>(root)->width());
            QVERIFY(bar->height() > 16);
            QCOMPARE(page->y(), 0.0);  // inside its own area, which starts under the bar
            // The page gives up exactly the height of the bar, so it is pushed down and made
            // shorter rather than covered.
            QCOMPARE(page->height(), full - bar->height());

            container.notifier(connectivityProvider).setOnline(true);
            QTRY_VERIFY(!bar->isVisible());
            QCOMPARE(page->height(), full);
        }
        // Runs after the QML scope has closed and before the container is destroyed, so neither is
        // left holding the other.
        state::Container::setGlobal(nullptr);
    }

    void platformSourceStartsOnline() {
        // Whatever backend the platform offers (none here), a fresh controller never
        // starts offline unless the network is known to be down.
        failOnAnyWarning();
        ConnectivityController c;
        // The instance is null when no network backend is loaded. That counts as online, and so
        // does an unknown reachability: Disconnected alone makes the controller start offline.
        auto* info = QNetworkInformation::instance();
        QCOMPARE(c.online(), !info || info->reachability() != QNetworkInformation::Reachability::Disconnected);
    }
};

QTEST_MAIN(TestLiveSync)
#include "tst_live_sync.moc"
