// Item photos against the local server with a fake file chooser: a chosen photo is stored
// under the item and replaces the old file, a cancel sends nothing, bad files and failed
// record writes leave no trace, and clearing removes the file.

#include "core/image_processing.h"
#include "core/image_source_picker.h"
#include "data/storage_service.h"
#include "data/auth/auth_provider.h"
#include "data/items/item_image.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "fake_services.h"
#include "live_env.h"

#include <supa/transport.h>

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QUuid>

using namespace corvane;

namespace {

// Runs the item photo functions against a live server and judges them by what is left behind: the
// path in the item record, the object in storage and the requests that were sent. Pictures are
// encoded in memory and reach the code either through the fake file chooser or as plain bytes.
// initTestCase signs up a user and creates the organization that later items and storage paths
// belong to, so it has to succeed first. The recorder keeps collecting across tests, so a test
// clears it just before the step whose requests it checks.
QByteArray pngOf(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray out;
    // The buffer writes straight into out, so the encoded bytes are there once save returns.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

}  // namespace

class TstItemImage : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::LiveApp> live;
    // Shared with the app: the test keeps its own reference to read back what the app sent.
    std::shared_ptr<supa::RecordingTransport> recorder;
    std::unique_ptr<test::FakeUiServices> ui;
    QString orgId;

    InventoryItem newItem(const QString& name) {
        NewItem n;
        n.organizationId = orgId;
        n.name = name;
        return test::wait(ItemsRepository().createItem(n));
    }
    // Signing serves as the existence check: an address that can be signed means the object is
    // there, and an exception of whatever type becomes false.
    bool stored(const QString& path) {
        try {
            test::wait(StorageService().signedUrl(path));
            return true;
        } catch (...) {
            return false;
        }
    }
    // Each entry is the request path, a space and the body, so a caller can look for an object
    // path without knowing which of the two carries it.
    QStringList storageRequests(const QByteArray& method) const {
        QStringList paths;
        for (const supa::Request& r : recorder->requests())
            if (r.method == method && r.path().startsWith(QStringLiteral("/storage/v1/object")))
                paths << r.path() + QLatin1Char(' ') + QString::fromUtf8(r.body);
        return paths;
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        // The recorder wraps the real HTTP transport, so requests are noted and still reach the
        // server.
        recorder = std::make_shared<supa::RecordingTransport>(std::make_shared<supa::HttpTransport>());
        live = std::make_unique<test::LiveApp>(env, recorder);
        ui = std::make_unique<test::FakeUiServices>();
        test::guarded([&] {
            // Signing up comes first because the organization is created as the signed-in user;
            // the unique address lets the test run repeatedly against the same server.
            test::wait(live->container().read(authRepositoryProvider)
                           ->signUp(QStringLiteral("Photo Tester"), test::uniqueEmail(QStringLiteral("photo")),
                                    QStringLiteral("Correct-horse-battery-9!")));
            orgId = test::wait(OrgRepository().createOrganization(QStringLiteral("Photos")))
                        .value(QStringLiteral("id"))
                        .toString();
        });
        // An answer without an id leaves orgId empty; failing here keeps Qt Test from running the
        // tests that need it.
        QVERIFY(!orgId.isEmpty());
    }
    void cleanupTestCase() {
        ui.reset();
        live.reset();
    }

    void chooserListsEveryExtensionInBothCases() {
        const QString filter = imageNameFilters().join(QLatin1Char(' '));
        for (const char* ext : {"jpg", "JPG", "jpeg", "JPEG", "png", "PNG", "webp", "WEBP", "heic", "HEIF", "tiff", "TIF"})
            QVERIFY2(filter.contains(QStringLiteral("*.") + QLatin1String(ext)), ext);
    }

    // One item goes through its photo's whole life, and each step builds on the path the step
    // before it left, so the steps cannot be reordered.
    void pickReplaceAndClear() {
        test::guarded([&] {
            const InventoryItem item = newItem(QStringLiteral("Drill"));
            const QString itemId = item.id();
            const std::optional<QString> none;

            // Cancelled: nothing is sent.
            ui->files.fileToOpen.reset();
            // Creating the item was recorded too, so without this the check for no requests would
            // fail.
            recorder->clear();
            QVERIFY(!test::wait(pickAndUploadItemImage(itemId, none, orgId)));
            QVERIFY(recorder->requests().isEmpty());

            ui->files.fileToOpen = OpenedFile{QStringLiteral("/tmp/a.png"), QStringLiteral("a.png"), pngOf(2000, 1500, Qt::red)};
            const std::optional<QString> first = test::wait(pickAndUploadItemImage(itemId, none, orgId));
            QVERIFY(first);
            // Object paths have the form organization/item/name.jpg; the chosen file was a PNG, so
            // the ending also shows that the picture was converted.
            QVERIFY(first->startsWith(orgId + QLatin1Char('/') + itemId + QLatin1Char('/')));
            QVERIFY(first->endsWith(QStringLiteral(".jpg")));
            QCOMPARE(test::wait(ItemsRepository().getItem(itemId)).imagePath(), *first);
            QVERIFY(stored(*first));

            // A new object each time; the old one goes once the record names the new one.
            ui->files.fileToOpen->bytes = pngOf(300, 300, Qt::blue);
            // The path of the current photo goes in as the second argument, which tells the
            // function what to remove after the swap.
            const std::optional<QString> second = test::wait(pickAndUploadItemImage(itemId, first, orgId));
            QVERIFY(second && *second != *first);
            QCOMPARE(test::wait(ItemsRepository().getItem(itemId)).imagePath(), *second);
            QVERIFY(stored(*second));
            QVERIFY(!stored(*first));

            // A file that is no picture: the message, and the photo stays.
            ui->files.fileToOpen->bytes = QByteArray("not a picture at all");
            QString failure;
            try {
                test::wait(pickAndUploadItemImage(itemId, second, orgId));
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
            QCOMPARE(failure, QString::fromUtf8(imageMessages::unreadable));
            QCOMPARE(test::wait(ItemsRepository().getItem(itemId)).imagePath(), *second);
            QVERIFY(stored(*second));

            // The item created at the start predates the uploads and holds no path, so the record
            // is read again before clearing.
            const InventoryItem pictured = test::wait(ItemsRepository().getItem(itemId));
            test::wait(clearItemImage(pictured));
            QVERIFY(test::wait(ItemsRepository().getItem(itemId)).imagePath().isEmpty());
            QVERIFY(!stored(*second));
        });
    }

    // The upload succeeded but the record could not name it (the item is gone): the new
    // object is removed again instead of staying in storage unreferenced.
    void failedRecordLeavesNoObject() {
        test::guarded([&] {
            // A well-formed id that belongs to no record: the upload can go through, and only the
            // record write fails.
            const QString missingItem = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // Drops the uploads and removals of earlier tests, which would otherwise spoil the
            // count of exactly one removal below.
            recorder->clear();
            bool failed = false;
            try {
                test::wait(uploadItemImageBytes(pngOf(64, 64, Qt::green), missingItem, orgId));
            } catch (...) {
                failed = true;
            }
            QVERIFY(failed);
            const QStringList uploads = storageRequests("POST");
            QVERIFY2(!uploads.isEmpty(), "the picture was uploaded");
            const QStringList removals = storageRequests("DELETE");
            QCOMPARE(removals.size(), 1);
            // The call threw and returned no path, so the removal is recognised by its
            // organization and item prefix.
            QVERIFY2(removals.first().contains(orgId + QLatin1Char('/') + missingItem + QLatin1Char('/')),
                     qPrintable(removals.first()));
        });
    }
};

QTEST_MAIN(TstItemImage)
#include "tst_item_image.moc"
