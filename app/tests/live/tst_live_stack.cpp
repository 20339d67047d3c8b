// Against the local stack: photos stored and fetched back through signed addresses, and
// another client's changes reaching the catalog of this one through the realtime channel.

#include "live_env.h"
#include "core/preferences.h"
#include "data/realtime_sync.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/storage_service.h"
#include "core/supabase_client.h"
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

const QString kPassword = QStringLiteral("Correct-horse-battery-9!");

QByteArray smallJpeg() {
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QCoro::Task<QByteArray> fetch(QString url) {
    QNetworkAccessManager net;
    std::unique_ptr<QNetworkReply> reply(net.get(QNetworkRequest(QUrl(url))));
    co_await reply.get();
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error(reply->errorString().toStdString());
    co_return reply->readAll();
}

void signUp(supa::Client& c, const QString& email) {
    signUpAndSignIn(c, email, kPassword, QJsonObject{{"display_name", "Live Tester"}});
}

}  // namespace

class TestLiveStack : public QObject {
    Q_OBJECT
    QHash<QString, QString> env_;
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
            const QRegularExpression shape(QStringLiteral("^%1/item-1/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.jpg$")
                                               .arg(QRegularExpression::escape(org)));
            QVERIFY2(shape.match(path).hasMatch(), qPrintable(path));
            // Every upload takes a new name.
            const QString second = wait(storage.uploadImage(jpeg, org, QStringLiteral("item-1")));
            QVERIFY(second != path);

            const QString url = wait(storage.signedUrl(path));
            QVERIFY2(url.startsWith(env_.value("SUPABASE_URL")), qPrintable(url));
            QCOMPARE(wait(fetch(url)), jpeg);

            // Through the shared value: the address, then none once the object is gone.
            auto& c = app.container();
            auto sub = c.listen(signedUrlProvider(path), [](const auto&) {});
            QTRY_VERIFY_WITH_TIMEOUT(c.read(signedUrlProvider(path)).hasValue(), 10000);
            const std::optional<QString> viaProvider = c.read(signedUrlProvider(path)).value();
            QVERIFY(viaProvider.has_value());
            QCOMPARE(wait(fetch(*viaProvider)), jpeg);

            wait(storage.remove(path));
            c.invalidate(signedUrlProvider(path));
            QTRY_VERIFY_WITH_TIMEOUT(!c.read(signedUrlProvider(path)).isLoading(), 10000);
            QVERIFY(c.read(signedUrlProvider(path)).hasValue());
            QVERIFY(!c.read(signedUrlProvider(path)).value().has_value());
            QVERIFY(!c.read(signedUrlProvider(path)).hasError());

            // Another inventory's folder is refused: none, not a failure.
            const QString foreign = QUuid::createUuid().toString(QUuid::WithoutBraces) + "/x/y.jpg";
            auto foreignSub = c.listen(signedUrlProvider(foreign), [](const auto&) {});
            QTRY_VERIFY_WITH_TIMEOUT(c.read(signedUrlProvider(foreign)).hasValue(), 10000);
            QVERIFY(!c.read(signedUrlProvider(foreign)).value().has_value());
            QVERIFY_THROWS_EXCEPTION(std::exception, wait(storage.uploadImage(jpeg, QUuid::createUuid().toString(QUuid::WithoutBraces), "x")));
        });
    }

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
            QVERIFY(c.read(sidebarItemsForOrgProvider(org)).value().isEmpty());

            RealtimeSyncState sync(&c);
            QSignalSpy refreshed(&sync, &RealtimeSyncState::refreshed);
            sync.start();
            QTRY_VERIFY_WITH_TIMEOUT(sync.channel(), 10000);
            QCOMPARE(sync.channel()->topic(), "realtime:org-sync-" + org);
            QTRY_COMPARE_WITH_TIMEOUT(sync.channel()->state(), supa::RealtimeChannel::State::Joined, 10000);

            // The same user on another device.
            supa::ClientOptions o;
            o.persistSession = false;
            supa::Client other(QUrl(env_.value("SUPABASE_URL")), env_.value("SUPABASE_ANON_KEY"), o);
            wait(other.auth().signInWithPassword(email, kPassword));
            ItemsRepository items(&other);
            for (int i = 0; i < 10; ++i)
                wait(items.createItem({.organizationId = org, .name = QStringLiteral("Part %1").arg(i)}));

            QVERIFY(refreshed.wait(10000));
            QTRY_COMPARE_WITH_TIMEOUT(c.read(sidebarItemsForOrgProvider(org)).isLoading(), false, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(c.read(sidebarItemsForOrgProvider(org)).value().size(), 10, 10000);

            // Changes of an inventory this client has not selected do not reach it.
            const QString elsewhere = wait(OrgRepository(&other).createOrganization("Elsewhere")).value("id").toString();
            QTest::qWait(500);
            const auto before = refreshed.size();
            wait(items.createItem({.organizationId = elsewhere, .name = QStringLiteral("Not here")}));
            QTest::qWait(1500);
            QCOMPARE(refreshed.size(), before);
            sync.dispose();
        });
    }
};

QTEST_MAIN(TestLiveStack)
#include "tst_live_stack.moc"
