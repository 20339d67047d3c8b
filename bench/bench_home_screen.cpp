// The home screen's own costs. Starts its own stack, loopback only.
//   bench_home_screen [runs=20]
// 1. Folder statistics over 2 000 items and 400 folders (80 roots, chains five deep) against
//    one linear pass that only counts items per folder.
// 2. Opening a folder of 1 000 items (in an inventory of 5 000) through the screen state until
//    its first rows are composed, against the bare page calls (the same list procedure and the
//    variations of the page).
// Each figure is the median of `runs` after two warm-ups; the ratio is against the baseline.
#include "bench_stack.h"

#include "core/state/container.h"
#include "core/supabase_client.h"
#include "features/items/home_catalog.h"
#include "features/items/home_screen.h"
#include "features/items/items_repository.h"
#include "features/orgs/org_provider.h"
#include "core/preferences.h"
#include "core/sidebar/sidebar_providers.h"
#include "wait.h"

#include <supa/client.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

InventoryFolder folderRow(const QString& id, const QString& parent) {
    QVariantMap m{{"id", id}, {"organization_id", "org"}, {"name", id}};
    if (!parent.isEmpty())
        m.insert("parent_folder_id", parent);
    return InventoryFolder::fromMap(m);
}

void benchStats(int runs) {
    QList<InventoryFolder> folders;
    QStringList ids;
    for (int r = 0; r < 80; ++r) {
        QString parent;
        for (int d = 0; d < 5; ++d) {
            const QString id = QStringLiteral("f%1-%2").arg(r).arg(d);
            folders.append(folderRow(id, parent));
            ids << id;
            parent = id;
        }
    }
    QList<InventoryItem> items;
    for (int i = 0; i < 2000; ++i)
        items.append(InventoryItem::fromMap({{"id", QStringLiteral("i%1").arg(i)},
                                             {"organization_id", "org"},
                                             {"name", QStringLiteral("Item %1").arg(i)},
                                             {"folder_id", ids[i % ids.size()]},
                                             {"quantity", i % 9},
                                             {"min_quantity", i % 5}}));
    std::vector<double> stats, linear;
    volatile int sink = 0;
    for (int i = 0; i < runs + 2; ++i) {
        QElapsedTimer t;
        t.start();
        const auto s = folderStats(items, folders);
        const double a = t.nsecsElapsed() / 1e6;
        t.restart();
        QHash<QString, int> counts;
        for (const InventoryItem& item : items)
            if (item.parentItemId().isEmpty() && !item.folderId().isEmpty())
                ++counts[item.folderId()];
        const double b = t.nsecsElapsed() / 1e6;
        sink = sink + s.size() + counts.size();
        if (i >= 2) {
            stats.push_back(a);
            linear.push_back(b);
        }
    }
    const double ms = median(stats), base = median(linear);
    std::printf("folder statistics, 2000 items x 400 folders: %.3f ms, one counting pass %.3f ms, ratio %.2fx (limit 3x)\n",
                ms, base, ms / base);
}

QCoro::Task<QPair<QString, QString>> seed(supa::Client& c) {
    const QString email = QStringLiteral("bench-home-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    const QString password = QStringLiteral("Bench-home-pass-42!");
    const auto r = co_await c.auth().signUp(email, password);
    if (!r.session)
        co_await c.auth().signInWithPassword(email, password);
    const QJsonObject org = co_await OrgRepository(&c).createOrganization(QStringLiteral("Bench home"));
    const QString orgId = org.value(QStringLiteral("id")).toString();
    const ItemsRepository repo(&c);
    const InventoryFolder big = co_await repo.createFolder(QStringLiteral("Big"), orgId);
    const QString bigId = big.id();
    for (int start = 0; start < 5000; start += 500) {
        QJsonArray rows;
        for (int i = start; i < start + 500; ++i) {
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
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    benchStats(runs);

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
            // Everything the screen loads on its own first (catalog, folders, the counts' list).
            QTest::qWaitFor([&] {
                const auto& items = container.read(sidebarItemsForOrgProvider(orgId));
                return !container.read(homeCatalogProvider).loading && items.hasValue() && !items.isLoading()
                       && container.read(foldersProvider).hasValue();
            }, 10000);
            QTest::qWait(50);
            t.restart();
            home.openFolder(folderId);
            const auto firstRows = [&] {
                for (const QVariant& r : home.rows())
                    if (r.toMap().value(QStringLiteral("kind")) == QLatin1String("group"))
                        return true;
                return false;
            };
            QTest::qWaitFor(firstRows, 10000);
            const double a = t.nsecsElapsed() / 1e6;
            if (i >= 2) {
                screen.push_back(a);
                bare.push_back(b);
            }
        }
        state::Container::setGlobal(nullptr);
    }
    const double ms = median(screen), base = median(bare);
    std::printf("open a 1000-item folder until its first rows: %.2f ms, bare page calls %.2f ms, ratio %.2fx (limit 1.5x)\n",
                ms, base, ms / base);
    resetSupabase();
    return 0;
}
