// The picture components as drawn against the local server: a stored photo shows; no path,
// a path that cannot be signed and a file removed after signing all end in the placeholder,
// without a single warning (a failed picture must not print its signed address).

#include "core/state/settled.h"
#include "data/storage_service.h"
#include "data/auth/auth_provider.h"
#include "data/items/item_image.h"
#include "features/items/item_image_loader.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "live_env.h"
#include "qml_fixture.h"
#include "window_helpers.h"

#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QTest>
#include <QUuid>

using namespace corvane;

namespace {

// Loads the item thumbnail and the folder tile with a photo path in one of four states, then
// checks which of picture, placeholder and progress indicator is left once loading settles.
// initTestCase creates the one user, organization and item that every row shares. Each row first
// brings the server into the state named by its "how" column, then loads the component with the
// resulting path and polls it, since signing and loading finish later. init runs before every row,
// so no row starts with pictures cached by another.
QByteArray pngOf(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// A null item counts as not shown, so a negated check would also pass for a child that was never
// found; callers verify the pointers first.
bool shown(QQuickItem* item) {
    return item && item->isVisible();
}

}  // namespace

class TstPicturesQml : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::LiveApp> live;
    QString orgId;
    QString itemId;

    // Stores a new photo for the shared item and returns its path, so initTestCase must have set
    // itemId and orgId.
    QString upload(QColor color) {
        const QByteArray bytes = pngOf(400, 300, color);
        return test::wait(uploadItemImageBytes(bytes, itemId, orgId));
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        live = std::make_unique<test::LiveApp>(env);
        test::guarded([&] {
            test::wait(live->container().read(authRepositoryProvider)
                           ->signUp(QStringLiteral("Picture Tester"), test::uniqueEmail(QStringLiteral("pictures")),
                                    QStringLiteral("Correct-horse-battery-9!")));
            orgId = test::wait(OrgRepository().createOrganization(QStringLiteral("Pictures")))
                        .value(QStringLiteral("id"))
                        .toString();
            NewItem n;
            n.organizationId = orgId;
            n.name = QStringLiteral("Saw");
            // A real item is needed because an upload whose item record does not exist fails.
            itemId = test::wait(ItemsRepository().createItem(n)).id();
        });
    }
    void init() {
        test::failOnAnyWarning();
        StorageImage::clearCache();
    }
    void cleanupTestCase() { live.reset(); }

    void showsPictureOrPlaceholder_data() {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("how");  // "stored", "none", "unsigned", "removed"
        QTest::addColumn<bool>("picture");
        for (const char* component : {"features/items/ItemImageThumb.qml", "features/folders/FolderImageTile.qml"}) {
            const QString c = QString::fromLatin1(component);
            // Keeps the bare component name for the row title: "features/items/ItemImageThumb.qml"
            // becomes "ItemImageThumb.qml" and then "ItemImageThumb".
            const QString tag = c.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
            QTest::newRow(qPrintable(tag + ": stored photo")) << c << "stored" << true;
            QTest::newRow(qPrintable(tag + ": no path")) << c << "none" << false;
            QTest::newRow(qPrintable(tag + ": signing fails")) << c << "unsigned" << false;
            QTest::newRow(qPrintable(tag + ": removed after signing")) << c << "removed" << false;
        }
    }
    void showsPictureOrPlaceholder() {
        QFETCH(QString, component);
        QFETCH(QString, how);
        QFETCH(bool, picture);
        // Stays empty in the "none" row, which is how a component is told that there is no photo.
        QString path;
        // Declared outside the lambda so that the signed address is still held when the component
        // loads further down.
        state::Subscription signedKept;
        test::guarded([&] {
            if (how == QLatin1String("stored")) {
                path = upload(Qt::red);
            } else if (how == QLatin1String("unsigned")) {
                // Correctly formed and under the real item, but with a random file name that was
                // never uploaded, so signing has nothing to find.
                path = orgId + QStringLiteral("/") + itemId + QStringLiteral("/")
                       + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
            } else if (how == QLatin1String("removed")) {
                // Signed while it existed; the address then points at nothing.
                path = upload(Qt::blue);
                const auto address = signedUrlProvider(path);
                signedKept = state::keep(live->container(), address);
                // Signing must finish before the file is removed; the other way round it would
                // fail, and this row would only repeat the "unsigned" one.
                QVERIFY(test::wait(state::settled(live->container(), address)));
                test::wait(StorageService().remove(path));
            }
        });
        test::QmlFixture qml;
        // The match is case-sensitive, so it is the file name FolderImageTile that decides, not
        // the lowercase directory "folders". The tile takes its photo as "path", the thumbnail as
        // "imagePath".
        const bool folder = component.contains(QLatin1String("Folder"));
        QVariantMap props;
        props.insert(folder ? QStringLiteral("path") : QStringLiteral("imagePath"), path);
        if (folder) {
            props.insert(QStringLiteral("width"), 120);
            props.insert(QStringLiteral("height"), 90);
        }
        auto* view = qobject_cast<QQuickItem*>(qml.load(component, props));
        QVERIFY(view);
        // Released only after the component has loaded, so that it can start from the address
        // signed before the removal; an earlier release could lead to a new signing.
        signedKept.reset();
        auto* placeholder = test::findItem(view, QStringLiteral("itemImagePlaceholder"));
        auto* progress = test::findItem(view, QStringLiteral("itemImageProgress"));
        // Both children must exist, or the checks for a hidden item below would pass without
        // proving anything.
        QVERIFY(placeholder && progress);
        if (picture) {
            QTRY_VERIFY_WITH_TIMEOUT(view->property("hasPicture").toBool(), 10000);
            QVERIFY(!shown(placeholder));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(shown(placeholder), 10000);
            // Settled: no second try keeps it spinning, and it stays a placeholder.
            QTest::qWait(300);
            QVERIFY(shown(placeholder));
            QVERIFY(!view->property("hasPicture").toBool());
        }
        // Applies to both outcomes: whether a picture or the placeholder is left, the progress
        // indicator must be gone.
        QVERIFY(!shown(progress));
    }
};

QTEST_MAIN(TstPicturesQml)
#include "tst_pictures_qml.moc"
