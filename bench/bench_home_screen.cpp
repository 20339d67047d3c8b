// The home screen's own costs. Starts its own stack, loopback only.
//   bench_home_screen [runs=20]
// (The folder statistics are one backend aggregate now: bench_big_inventory times them.)
// 2. Opening a folder of 1 000 items (in an inventory of 5 000) through the screen state until
//    its first rows are composed, against the bare page calls (the same list procedure and the
//    variations of the page).
// 3. The root grid of 80 pictured folders as drawn at 1280 × 800: picture signing requests
//    against the cards on screen (cards below the fold should cost nothing until scrolled to).
// Figures 1 and 2 are medians of `runs` after two warm-ups; the ratio is against the baseline.
#include "bench_app.h"
#include "bench_stack.h"

#include "core/state/container.h"
#include "data/storage_service.h"
#include "core/supabase_client.h"
#include "data/items/home_catalog.h"
#include "features/items/home_screen.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "core/preferences.h"
#include "data/sidebar/sidebar_providers.h"
#include "qml_fixture.h"
#include "wait.h"

#include <supa/transport.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <supa/client.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

using namespace corvane;

namespace {

// The coroutine keeps a reference to `c`, so the client must live until the task has finished. The
// returned pair is the inventory id, then the id of the folder to open.
QCoro::Task<QPair<QString, QString>> seed(supa::Client& c) {
    const QString tag = QStringLiteral("home");
    const QString name = QStringLiteral("Bench home");
    const QString orgId = co_await bench::newInventory(c, tag, name);
    const ItemsRepository repo(&c);
    const InventoryFolder big = co_await repo.createFolder(QStringLiteral("Big"), orgId);
    const QString bigId = big.id();
    // Ten inserts of 500 rows. The batches starting at 0 and 500 fill the folder, the other eight
    // leave their 4 000 items without one.
    for (int start = 0; start < 5000; start += 500) {
        QJsonArray rows;
        for (int i = start; i < start + 500; ++i) {
            // Padded to five digits so that text order equals number order: "Item 00042" sorts
            // before "Item 00100".
            QJsonObject row{{"organization_id", orgId}, {"name", QStringLiteral("Item %1").arg(i, 5, 10, QLatin1Char('0'))}};
            if (i < 1000)
                row.insert(QStringLiteral("folder_id"), bigId);
            rows.append(row);
        }
        co_await c.from(QStringLiteral("items")).insert(rows).execute();
    }
    co_return qMakePair(orgId, bigId);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Folder pictures are signed through this value; naming it links it in.
    const QString signingValue = signedUrlProvider.name();
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;

    bench::Stack stack;
    try {
        stack = bench::startStack();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    QTemporaryDir dir;
    setPreferencesFile(dir.filePath(QStringLiteral("prefs.ini")));
    supa::ClientOptions o;
    o.persistSession = false;
    auto recorder = std::make_shared<supa::RecordingTransport>(std::make_shared<supa::HttpTransport>());
    o.transport = recorder;
    initializeSupabase(QString::fromStdString(stack.url), QString::fromStdString(stack.anon), o);
    QString orgId, folderId;
    test::wait([&]() -> QCoro::Task<> {
        const auto ids = co_await seed(supabase());
        orgId = ids.first;
        folderId = ids.second;
    }());
    preferences().setString(QStringLiteral("selected_organization_id"), orgId);

    const ItemsRepository repo;
    std::vector<double> screen, bare;
    for (int i = 0; i < runs + 2; ++i) {
        QElapsedTimer t;
        t.start();
        test::wait([&]() -> QCoro::Task<> {
            ListItemsQuery q;
            q.organizationId = orgId;
            q.folderId = folderId;
            q.limit = HomeCatalogNotifier::pageSize;
            const auto page = co_await repo.listItems(q);
            co_await groupItems(repo, page);
        }());
        const double b = t.nsecsElapsed() / 1e6;

        state::Container container;
        state::Container::setGlobal(&container);
        {
            HomeScreenState home(&container, nullptr);
            QTest::qWaitFor([&] { return container.read(currentMembershipProvider).has_value(); }, 10000);
            // Everything the screen loads on its own first (catalog, folders, the counts).
            QTest::qWaitFor([&] {
                const auto& items = container.read(folderStatisticsForOrgProvider(orgId));
                return !container.read(homeCatalogProvider).loading && items.hasValue() && !items.isLoading()
                       && container.read(foldersProvider).hasValue();
            }, 10000);
            QTest::qWait(50);
            recorder->clear();
            t.restart();
            home.openFolder(folderId);
            const auto firstRows = [&] {
                for (const QVariant& r : home.rows())
                    if (r.toMap().value(QStringLiteral("kind")) == QLatin1String("group"))
                        return true;
                return false;
            };
            // Woken by the screen itself (qWaitFor would add its own 10 ms naps to the figure).
            double loadedAt = 0;
            QObject::connect(&container.notifier(homeCatalogProvider), &state::NotifierBase::stateChanged, &home, [&] {
                const auto& st = container.read(homeCatalogProvider);
                if (!st.loading && !st.groups.isEmpty() && loadedAt == 0)
                    loadedAt = t.nsecsElapsed() / 1e6;
            });
            QEventLoop loop;
            QObject::connect(&home, &HomeScreenState::rowsChanged, &loop, [&] {
                if (firstRows())
                    loop.quit();
            });
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            if (!firstRows())
                loop.exec();
            const double a = t.nsecsElapsed() / 1e6;
            if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
                std::printf("  catalog loaded at %.2f ms, rows at %.2f ms, bare %.2f ms\n", loadedAt, a, b);
            if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
                for (const supa::Request& r : recorder->requests())
                    std::printf("  %s\n", qPrintable(r.path()));
            if (i >= 2) {
                screen.push_back(a);
                bare.push_back(b);
            }
        }
        state::Container::setGlobal(nullptr);
    }
    const double ms = bench::median(screen), base = bench::median(bare);
    std::printf("open a 1000-item folder until its first rows: %.2f ms, bare page calls %.2f ms, ratio %.2fx (limit 1.5x)\n",
                ms, base, ms / base);

    // 3. Pictured root folders (the pictures need not exist: the signing request is the cost).
    test::wait([&]() -> QCoro::Task<> {
        QJsonArray rows;
        for (int i = 0; i < 80; ++i)
            rows.append(QJsonObject{{"organization_id", orgId},
                                    {"name", QStringLiteral("Shelf %1").arg(i, 2, 10, QLatin1Char('0'))},
                                    {"image_path", QStringLiteral("%1/folders/shelf-%2.jpg").arg(orgId).arg(i)}});
        co_await supabase().from(QStringLiteral("folders")).insert(rows).execute();
    }());
    {
        state::Container container;
        state::Container::setGlobal(&container);
        recorder->clear();
        test::QmlFixture qml;
        auto* root = qobject_cast<QQuickItem*>(qml.load(QStringLiteral("features/shell/HomeGate.qml")));
        if (!root) {
            std::fprintf(stderr, "the home page did not load\n");
            return 1;
        }
        qml.window()->resize(1280, 800);
        root->setSize(QSizeF(1280, 800));
        // Delegates hang in the item tree, not the object tree.
        const auto cards = [&] {
            QList<QQuickItem*> found;
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                if (item->objectName().startsWith(QLatin1String("folderCard_")))
                    found.append(item);
                for (QQuickItem* child : item->childItems())
                    walk(child);
            };
            walk(root);
            return found;
        };
        QTest::qWaitFor([&] { return cards().size() >= 12; }, 15000);
        QTest::qWait(1500);  // the pictures' signing settles
        int onScreen = 0;
        for (QQuickItem* card : cards()) {
            const QRectF r = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            if (card->isVisible() && r.bottom() > 0 && r.top() < 800)
                ++onScreen;
        }
        int signs = 0;
        for (const supa::Request& r : recorder->requests())
            signs += r.path().contains(QLatin1String("/object/sign/")) ? 1 : 0;
        std::printf("root grid of 81 folders (80 pictured) at 1280x800: %d signing requests for %d cards on screen "
                    "(%d created), ratio %.2fx\n",
                    signs, onScreen, int(cards().size()), onScreen ? double(signs) / onScreen : 0.0);
        state::Container::setGlobal(nullptr);
    }
    resetSupabase();
    return 0;
}
