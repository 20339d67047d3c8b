// A big inventory through the application's own states, against the bare calls that return
// the same data, in one run. Starts its own stack, loopback only.
//   bench_big_inventory [runs=5]
// Seeds (straight into the database) 100 000 items in 1 000 folders (200 chains five deep, one
// leaf holding 1 000 "Bulk" items, 2 000 items loose) with 5 000 variations under 2 500 parents,
// and a second inventory of 2 000 items. Prints:
//   1. the home screen's first data (catalog page, folders, loose items) against the same
//      calls made bare and at once;
//   2. exact folder statistics as the screen gets them against the same aggregate in bare SQL,
//      and how many folders agree with it;
//   3. a search keystroke to its results (after the field's pause) against the bare call;
//   4. expanding the 1 000-item folder in the sidebar until its items show, against one bare
//      read of that folder's items;
//   5. one keystroke of the Manage items filter until its list changes, against the bare search;
//   6. resident memory of the application with the home screen and sidebar shown, against the
//      same with the 2 000-item inventory;
//   7. asserted: a colleague's change while the home list is scrolled to row 900 keeps row 900
//      in view (the exit status is 1 when it does not).
// Each figure is the median of `runs` after one warm-up. The application-side step of each
// figure is one function below (`appFirstData`, `appFolderStatistics`, ...).
#include "bench_app.h"
#include "bench_stack.h"

#include "core/preferences.h"
#include "core/state/container.h"
#include "core/supabase_client.h"
#include "data/items/home_catalog.h"
#include "data/items/items_repository.h"
#include "data/items/paged_items.h"
#include "data/orgs/org_provider.h"
#include "data/realtime_sync.h"
#include "data/storage_service.h"
#include "data/sidebar/sidebar_providers.h"
#include "features/items/home_screen.h"
#include "features/items/manage_items_screen.h"
#include "features/shell/sidebar_state.h"
#include "core/keyed_list_model.h"
#include "qml_fixture.h"
#include "wait.h"

#include <supa/client.h>

#include <libpq-fe.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace corvane;

namespace {

// Default limit for waitUntil(). Two callers pass a shorter one, 5 s in the sidebar and scroll
// waits and 10 s in the Manage items filter.
constexpr int kTimeoutMs = 30000;

// Runs the event loop until `done` holds (woken by every event, and every 20 ms at least);
// false on the timeout.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = kTimeoutMs) {
    // The condition is tested before the clock, so one that already holds returns true without
    // turning the event loop, and one that comes true during the last pass still counts.
    QElapsedTimer t;
    t.start();
    QTimer tick;
    // The timer has no slot. Its only work is to post an event, because WaitForMoreEvents blocks
    // until something arrives: on an idle loop the condition and the timeout would otherwise not
    // be looked at again.
    tick.start(20);
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Keeps the fraction that QElapsedTimer::elapsed() drops: 1 234 567 ns comes back as 1.234567 ms.
// Short bare calls need it, since they are the divisor of the printed ratio.
double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

void exec(PGconn* db, const QString& sql) {
    // One call may hold several statements. PQexec runs them as a single transaction unless the
    // text says otherwise, stops at the first error and returns the last result, so a failure in
    // any of them is seen here.
    PGresult* r = PQexec(db, sql.toUtf8().constData());
    const auto status = PQresultStatus(r);
    // Copied into a std::string first, because the message belongs to the result and goes away
    // with PQclear.
    const std::string err = PQresultErrorMessage(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("seed failed: " + err);
}

// 200 chains of five folders; 1 000 "Bulk" items in the first chain's leaf; 99 000 items over
// every folder but that leaf, 2 000 of them loose; every 40th of those a parent (no stock of
// its own) of two variations; one more parent of 50 variations (5 000 in all).
void seedBig(PGconn* db, const QString& org) {
    // Each chain starts with a null parent, and every new folder then becomes the parent of the
    // next, so level 1 is a root and level 5 a leaf. QString::arg replaces only numbered markers,
    // so the %s of format() reaches the database unchanged.
    exec(db, QStringLiteral(R"(
do $$
declare parent uuid; made uuid;
begin
  for r in 1..200 loop
    parent := null;
    for d in 1..5 loop
      insert into public.folders (organization_id, name, parent_folder_id)
      values ('%1', format('Aisle %s level %s', lpad(r::text, 3, '0'), d), parent) returning id into made;
      parent := made;
    end loop;
  end loop;
end $$;)").arg(org));
    // The doubled percent signs survive arg() and are halved by the replace after it, giving g % 9
    // in the SQL. The stock mixes low and sufficient items: g = 9 has quantity 0 against a minimum
    // of 1 and is low, g = 8 has 8 against 0 and is not. If the folder name did not match, the
    // join would be empty and nothing would be inserted, without an error.
    exec(db, QStringLiteral(R"(
insert into public.items (organization_id, name, sku, folder_id, quantity, min_quantity)
select '%1', 'Bulk ' || lpad(g::text, 4, '0'), 'BLK-' || g, f.id, g %% 9, g %% 4
from generate_series(0, 999) g,
     (select id from public.folders where organization_id = '%1' and name = 'Aisle 001 level 5') f;)")
                 .arg(org)
                 .replace(QLatin1String("%%"), QLatin1String("%")));
    // The 999 folders other than the leaf are numbered 0 to 998. The left join keeps items below
    // 2000 with a null folder, which makes them loose; g = 2000 goes to folder 2000 % 999 = 2.
    // Multiples of 40 get quantity 0 here and become the parents in the next statement, which
    // finds them by that quantity and their number, so both must keep the same rule.
    exec(db, QStringLiteral(R"(
with folders as (
  select id, row_number() over (order by id) - 1 as n from public.folders
  where organization_id = '%1' and name <> 'Aisle 001 level 5')
insert into public.items (organization_id, name, sku, folder_id, quantity, min_quantity)
select '%1', 'Item ' || lpad(g::text, 6, '0'), 'SKU-' || g, f.id,
       case when g %% 40 = 0 then 0 else g %% 11 end, g %% 7
from generate_series(0, 98999) g left join folders f on g >= 2000 and f.n = g %% 999;)")
                 .arg(org)
                 .replace(QLatin1String("%%"), QLatin1String("%")));
    // Quantity 0 alone does not mark a parent, since g = 11 has it too through g % 11; the digits
    // from position 6 of the name settle it. The 2 475 multiples of 40 give 4 950 variations, and
    // the 50 shades bring them to 5 000. A name such as "Item 000040" has 11 characters, so Small
    // gets 11 % 6 = 5 and Large 12 % 6 = 0: against a minimum of 2, one of the pair is low. The
    // final analyze gives the planner row counts that match the new data.
    exec(db, QStringLiteral(R"(
insert into public.items (organization_id, name, folder_id, parent_item_id, quantity, min_quantity)
select p.organization_id, p.name || ' - ' || s.size, p.folder_id, p.id, (length(p.name) + s.n) %% 6, 2
from public.items p, (values ('Small', 0), ('Large', 1)) s(size, n)
where p.organization_id = '%1' and p.name like 'Item %%' and p.quantity = 0
  and (substr(p.name, 6)::int) %% 40 = 0;
insert into public.items (organization_id, name, folder_id, parent_item_id, quantity, min_quantity)
select p.organization_id, 'Shade ' || lpad(g::text, 2, '0'), p.folder_id, p.id, g %% 5, 1
from generate_series(1, 50) g, (select * from public.items where organization_id = '%1' and name = 'Item 000040') p;
analyze public.items; analyze public.folders;)")
                 .arg(org)
                 .replace(QLatin1String("%%"), QLatin1String("%")));
}

void seedSmall(PGconn* db, const QString& org) {
    // Every item lands in a folder: 2 000 over 60 gives folders 0 to 19 34 items each and the
    // others 33. There are no loose items, no variations and no nesting, and the quantities are
    // left to the column defaults.
    exec(db, QStringLiteral(R"(
insert into public.folders (organization_id, name)
select '%1', 'Folder ' || lpad(g::text, 2, '0') from generate_series(0, 59) g;
with folders as (select id, row_number() over (order by id) - 1 as n from public.folders where organization_id = '%1')
insert into public.items (organization_id, name, sku, folder_id)
select '%1', 'Item ' || lpad(g::text, 4, '0'), 'SKU-' || g, f.id
from generate_series(0, 1999) g join folders f on f.n = g %% 60;)")
                 .arg(org)
                 .replace(QLatin1String("%%"), QLatin1String("%")));
}

// First column of the first row. An SQL error, an empty result and a null value all come back as
// an empty string, so a caller that needs to tell them apart cannot use this.
QString scalar(PGconn* db, const QString& sql) {
    PGresult* r = PQexec(db, sql.toUtf8().constData());
    const QString v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString();
    PQclear(r);
    return v;
}

// Items, low items (by the variations for an item that has some) and subfolders over each
// folder's whole subtree, in one statement.
QHash<QString, FolderStats> bareFolderStatistics(PGconn* db, const QString& org) {
    // The tree starts with each folder as its own root and carries that root down, so a chain of
    // five gives 5 + 4 + 3 + 2 + 1 = 15 rows. Items are counted once per folder and then summed by
    // root. An item with variations counts as low once, however many of them are low, and its own
    // quantity is ignored. The count less one leaves the root out: 4 subfolders for level 1, 0 for
    // level 5. The left join keeps folders without items, as zeros.
    const QString sql = QStringLiteral(R"(
with recursive tree as (
  select id, id as root from public.folders where organization_id = '%1'
  union all
  select f.id, t.root from public.folders f join tree t on f.parent_folder_id = t.id
),
own as (
  select i.folder_id, count(*) as items,
         count(*) filter (where case when v.n > 0 then v.low > 0 else i.quantity <= i.min_quantity end) as low
  from public.items i
  left join lateral (select count(*) as n, count(*) filter (where x.quantity <= x.min_quantity) as low
                     from public.items x where x.parent_item_id = i.id and x.deleted_at is null) v on true
  where i.organization_id = '%1' and i.deleted_at is null and i.parent_item_id is null and i.folder_id is not null
  group by i.folder_id
)
select t.root, coalesce(sum(o.items), 0), coalesce(sum(o.low), 0), count(*) - 1
from tree t left join own o on o.folder_id = t.id
group by t.root;)").arg(org);
    PGresult* r = PQexec(db, sql.toUtf8().constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const std::string err = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error("aggregate failed: " + err);
    }
    // The aggregates arrive as text and are parsed to int. The fourth field of FolderStats is not
    // part of this query and stays 0, so a comparison must leave it out.
    QHash<QString, FolderStats> out;
    for (int i = 0; i < PQntuples(r); ++i)
        out.insert(QString::fromUtf8(PQgetvalue(r, i, 0)),
                   FolderStats{std::atoi(PQgetvalue(r, i, 1)), std::atoi(PQgetvalue(r, i, 2)), std::atoi(PQgetvalue(r, i, 3)), 0});
    PQclear(r);
    return out;
}

// --- the application's side of each figure -------------------------------------------------

// The home screen until its first data: the catalog's first page, the folders, the loose items.
bool appFirstData(state::Container& c, HomeScreenState& home) {
    Q_UNUSED(home);
    // The flags alone would not do: a provider that has not started may report that it is not
    // loading, and a refresh may still hold an old value. Asking for content as well rules out the
    // first, and the loading checks the second. It also means that an inventory without folders or
    // loose items would run into the timeout.
    return waitUntil([&] {
        const HomeCatalogState& cat = c.read(homeCatalogProvider);
        const auto& folders = c.read(foldersProvider);
        const PagedItems& loose = c.read(unfiledItemsProvider);
        return c.read(currentMembershipProvider).has_value() && !cat.loading && !cat.groups.isEmpty()
               && folders.hasValue() && !folders.isLoading() && !folders.value().isEmpty() && loose.loaded
               && !loose.loading && !loose.groups.isEmpty();
    });
}

// The folder statistics the home screen shows, once they are in.
std::optional<QHash<QString, FolderStats>> appFolderStatistics(state::Container& c, HomeScreenState& home,
                                                               const QString& orgId) {
    // Both sides must be ready: the provider has to hold finished figures, and the screen has to
    // have turned them into its own, non-empty statistics. On the timeout the caller gets nullopt
    // and not an empty hash, which could pass for an answer.
    const bool in = waitUntil([&] {
        const auto& figures = c.read(folderStatisticsForOrgProvider(orgId));
        return figures.hasValue() && !figures.isLoading() && c.read(foldersProvider).hasValue() && !home.stats().isEmpty();
    });
    if (!in)
        return std::nullopt;
    home.stats();  // computed with the lists
    return home.stats();
}

// One keystroke in the home search, to its results: the time from the search's start (the
// field's pause over) to its rows; negative when none came.
double appSearch(state::Container& c, HomeScreenState& home, const QString& text) {
    QElapsedTimer t;
    double startedAt = -1;
    auto& catalog = c.notifier(homeCatalogProvider);
    // Connected before the text is set, so the first state that carries the new search cannot be
    // missed. Only that first one is recorded; later changes with the same text, such as the
    // arriving rows, leave the start alone. If the catalog takes up the text at 310 ms and the
    // rows show at 350 ms, the result is 40 ms.
    const auto watcher = QObject::connect(&catalog, &state::NotifierBase::stateChanged, &home, [&] {
        if (startedAt < 0 && c.read(homeCatalogProvider).search == text)
            startedAt = msSince(t);
    });
    t.start();
    home.setSearchText(text);
    // The search text is compared too, since between the keystroke and the catalog's own change
    // the list is idle and still full of the previous rows.
    const bool done = waitUntil([&] {
        const HomeCatalogState& cat = c.read(homeCatalogProvider);
        if (home.searchPending() || cat.loading || cat.search != text)
            return false;
        // Only a row of kind "group" is an item of the result. Other kinds of row in the same list
        // would not prove that the search has answered.
        for (const QVariant& r : home.rows())
            if (r.toMap().value(QStringLiteral("kind")) == QLatin1String("group"))
                return true;
        return false;
    });
    const double endedAt = msSince(t);
    QObject::disconnect(watcher);
    return done && startedAt >= 0 ? endedAt - startedAt : -1;
}

// The sidebar's rows under `folderId` that are items.
int itemRowsUnder(const SidebarState& sidebar, const QString& orgId, const QStringList& open, const QString& folderId) {
    // Works on the flat list of rows, in display order. A depth of -1 means that the folder has
    // not been met yet; if it never is, the count stays 0.
    const QVariantList rows = sidebar.treeRows(orgId, open);
    int count = 0;
    int depth = -1;
    for (const QVariant& v : rows) {
        const QVariantMap row = v.toMap();
        if (depth < 0) {
            if (row.value(QStringLiteral("id")).toString() == folderId)
                depth = row.value(QStringLiteral("depth")).toInt();
            continue;
        }
        // A folder's items sit at its own depth (further in); the next folder at that depth or
        // above ends them.
        const bool item = row.value(QStringLiteral("kind")).toString() == QLatin1String("item");
        // With the folder at depth 4, the next non-item row at depth 4 or less ends the count. A
        // subfolder at depth 5 is passed over, and items shown inside it would be counted as well;
        // the folder measured here is a leaf, so that does not arise.
        if (!item && row.value(QStringLiteral("depth")).toInt() <= depth)
            break;
        count += item ? 1 : 0;
    }
    return count;
}

// Expands `folderId` (its ancestors open) until some of its items show; how many show.
int appExpandFolder(state::Container& c, SidebarState& sidebar, const QString& orgId, const QStringList& ancestors,
                    const QString& folderId, double* ms) {
    // What the sidebar's view follows while it is shown.
    const auto folders = c.listen(sidebarFoldersForOrgProvider(orgId), [](const auto&) {});
    const auto figures = c.listen(folderStatisticsForOrgProvider(orgId), [](const auto&) {});
    // The folder rows have to be there before the clock starts, so that the figure covers the
    // folder's items and not the loading of the tree.
    waitUntil([&] { return c.read(sidebarFoldersForOrgProvider(orgId)).hasValue(); });
    // toggleFolder() flips the state, so an ancestor that is already open must be skipped or it
    // would be closed, hiding the folder to be measured.
    for (const QString& a : ancestors)
        if (!sidebar.openFolderIds().contains(a))
            sidebar.toggleFolder(a);
    // The open folders are kept on the device: a folder left open by the last run is closed first.
    if (sidebar.openFolderIds().contains(folderId))
        sidebar.toggleFolder(folderId);
    QElapsedTimer t;
    t.start();
    sidebar.toggleFolder(folderId);
    // Taken after the toggle, so it includes the folder itself, and used for every poll and for
    // the final count.
    const QStringList open = sidebar.openFolderIds();
    // The first item row ends the wait, so the count returned may be that of a first page and not
    // of the whole folder. When nothing shows, the time is about 5 s and the count 0; no exception
    // is thrown.
    waitUntil([&] { return itemRowsUnder(sidebar, orgId, open, folderId) > 0; }, 5000);
    *ms = msSince(t);
    // Comes after the time has been stored, so the diagnostics do not add to the figure. A
    // position of -1 means that the folder is not among the rows at all.
    if (qEnvironmentVariableIsSet("BENCH_DEBUG")) {
        const QVariantList rows = sidebar.treeRows(orgId, open);
        const PagedItems& page = c.read(sidebarFolderItemsProvider(sidebarFolderKey(orgId, folderId)));
        int at = -1;
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].toMap().value(QStringLiteral("id")).toString() == folderId)
                at = i;
        std::printf("  sidebar: %d rows, folder at %d, open %d, page loaded %d groups %d error %s\n", int(rows.size()), at,
                    int(open.size()), page.loaded, int(page.groups.size()), qPrintable(page.error));
        if (at >= 0 && at + 1 < rows.size())
            std::printf("  next row: %s\n", qPrintable(QString::fromUtf8(QJsonDocument::fromVariant(rows[at + 1]).toJson(QJsonDocument::Compact))));
    }
    return itemRowsUnder(sidebar, orgId, open, folderId);
}

// One keystroke of the Manage items filter, until its list answers it (its first row matches).
int appManageFilter(ManageItemsScreenState& manage, const QString& text) {
    manage.setSearchText(text);
    QAbstractListModel* rows = manage.items();
    // The name of the first row is checked because the old list may still be shown, with nothing
    // loading, just after the text is set: a first row "Bulk 0000" does not contain "Bulk 05". The
    // row count is tested first, so index 0 exists when it is read.
    waitUntil([&] {
        return !manage.loading() && rows->rowCount() > 0
               && rows->data(rows->index(0), ManageItemsModel::NameRole).toString().contains(text);
    }, 10000);
    return manage.count();
}

// --- resident memory: the application itself, as the start-up bench runs it ---------------

long residentOfApplication(const QString& home, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QStringLiteral("/dev/null"));
    p.start(QStringLiteral(CORVANE_APP_BINARY), {QStringLiteral("--asset-root"), home, QStringLiteral("--report-startup")});
    QByteArray out;
    long kib = -1;
    QElapsedTimer t;
    t.start();
    // Goes on after the process has ended for as long as output is left to read, so a report
    // written just before exit is not lost. The whole wait is capped at 90 s.
    while (t.elapsed() < 90000 && (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0)) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
        // Output is gathered over the reads, because a line can arrive in pieces; it is parsed
        // only once its newline is there. The 8 skipped characters are "sidebar " itself, so
        // "sidebar 204800 ..." gives 204800. If the line never comes, -1 is returned and the
        // caller throws.
        const qsizetype at = out.indexOf("sidebar ");
        if (at >= 0 && out.indexOf('\n', at) > at) {
            kib = out.mid(at + 8, out.indexOf('\n', at) - at - 8).trimmed().split(' ').value(0).toLong();
            break;
        }
    }
    // The process gets 5 s to end by itself before it is killed. The last wait collects it, so
    // that the next start does not overlap with this one.
    p.waitForFinished(5000);
    if (p.state() != QProcess::NotRunning)
        p.kill();
    p.waitForFinished();
    return kib;
}

// The limit is only text at the end of the line: exceeding it changes neither the output nor the
// exit status. A bare time of 0 prints a ratio of 0 instead of dividing by it.
void report(const char* label, double app, double bare, const char* limit) {
    std::printf("%-58s %9.2f ms  bare %9.2f ms  ratio %5.2fx%s\n", label, app, bare, bare > 0 ? app / bare : 0.0, limit);
}

}  // namespace

int main(int argc, char** argv) {
    // Has to precede QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString signingValue = signedUrlProvider.name();  // links the pictures' value in
    QApplication app(argc, argv);
    // A count that is not a number is read as 0 and raised to 1, so there is at least one measured
    // run after the warm-up.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    bench::Stack stack;
    try {
        stack = bench::startStack();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    int status = 0;
    // Starts as null so that the clean-up at the end can tell whether a connection object was ever
    // made.
    PGconn* db = nullptr;
    QTemporaryDir home;
    try {
        const QString data = home.filePath(QStringLiteral("data"));
        const QString config = home.filePath(QStringLiteral("config"));
        const QString runtime = home.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        // The XDG rules require the runtime directory to be accessible to its owner alone, and Qt
        // complains about one with wider permissions.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setPreferencesFile(home.filePath(QStringLiteral("bench-prefs.ini")));
        // The sign-in is kept where the application looks for it (figure 6).
        supa::ClientOptions o;
        o.sessionDir = QDir(data).filePath(QStringLiteral("corvane"));
        initializeSupabase(QString::fromStdString(stack.url), QString::fromStdString(stack.anon), o);
        supa::Client& client = supabase();
        const QString bigOrg = test::wait(bench::newInventory(client, QStringLiteral("big"), QStringLiteral("Bench big")));
        // Created through the same client as the first inventory, so the memory figure can move
        // from one to the other by changing the stored selection, without another sign-in.
        const QString smallOrg = test::wait(OrgRepository(&client).createOrganization(QStringLiteral("Bench small")))
                                     .value(QStringLiteral("id"))
                                     .toString();
        db = PQconnectdb(stack.databaseUrl.c_str());
        if (PQstatus(db) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(db));
        QElapsedTimer seeding;
        seeding.start();
        seedBig(db, bigOrg);
        seedSmall(db, smallOrg);
        std::printf("seeded %s items (%s variations) in %s folders, and 2000 items, in %.1f s\n",
                    qPrintable(scalar(db, QStringLiteral("select count(*) from public.items where organization_id = '%1'").arg(bigOrg))),
                    qPrintable(scalar(db, QStringLiteral("select count(*) from public.items where organization_id = '%1' and parent_item_id is not null").arg(bigOrg))),
                    qPrintable(scalar(db, QStringLiteral("select count(*) from public.folders where organization_id = '%1'").arg(bigOrg))),
                    msSince(seeding) / 1000);
        const QString bulkId = scalar(db, QStringLiteral("select id from public.folders where organization_id = '%1' and name = 'Aisle 001 level 5'").arg(bigOrg));
        QStringList bulkAncestors;
        // Outermost level first, the order in which the sidebar opens them later.
        for (int d = 1; d < 5; ++d)
            bulkAncestors << scalar(db, QStringLiteral("select id from public.folders where organization_id = '%1' and name = 'Aisle 001 level %2'").arg(bigOrg).arg(d));
        // Written before any container exists, so each one built below starts with the big
        // inventory selected.
        preferences().setString(QString::fromLatin1(SelectedOrgNotifier::preferenceKey), bigOrg);

        const ItemsRepository repo;
        // The seed has 100 numbered items under this prefix, 012300 to 012399, next to the
        // variations of those that are parents.
        const QString term = QStringLiteral("Item 0123");
        const QString manageTerm = QStringLiteral("Bulk 05");
        std::vector<double> firstApp, firstBare, statsApp, statsBare, searchApp, searchBare, expandApp, expandBare,
            manageApp, manageBare;
        // These are not medians: each pass overwrites them, and what is printed comes from the
        // last one.
        int agree = -1, folders = 0, shownUnder = 0, manageCount = 0;
        // BENCH_ONLY_LIVE: figure 7 alone.
        const bool onlyLive = qEnvironmentVariableIsSet("BENCH_ONLY_LIVE");
        // Pass 0 is the warm-up, so 5 runs make 6 passes. The bare calls come first in a pass,
        // before its container exists, so they do not compete with requests from the screens.
        for (int run = 0; run <= runs && !onlyLive; ++run) {
            // The last run's late answers settle first.
            QTest::qWait(500);
            QElapsedTimer t;
            // The bare calls of the first data, made at once.
            t.start();
            // All three requests are started before the first co_await, so the time is that of the
            // slowest and not the sum. The captures live in the lambda object, which lasts until
            // the end of this statement; the wait must therefore stay in the same statement as the
            // call.
            test::wait([&]() -> QCoro::Task<> {
                QJsonObject pageArgs;
                pageArgs.insert(QStringLiteral("p_org_id"), bigOrg);
                pageArgs.insert(QStringLiteral("p_unfiled_only"), true);
                pageArgs.insert(QStringLiteral("p_limit"), HomeCatalogNotifier::pageSize);
                // A copy of the page's arguments in which only the limit differs.
                QJsonObject looseArgs = pageArgs;
                looseArgs.insert(QStringLiteral("p_limit"), 200);
                auto page = supabase().rpc(QStringLiteral("list_catalog_items"), pageArgs).execute();
                auto loose = supabase().rpc(QStringLiteral("list_catalog_items"), looseArgs).execute();
                auto folderQuery = supabase().from(QStringLiteral("folders")).select();
                folderQuery.eq(QStringLiteral("organization_id"), bigOrg);
                auto list = folderQuery.execute();
                co_await page;
                // The answers are awaited in turn, so the times printed here can only grow: a
                // loose list that came in before the page is still reported after it.
                if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
                    std::printf("  bare page at %.2f ms\n", msSince(t));
                co_await loose;
                if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
                    std::printf("  bare loose at %.2f ms\n", msSince(t));
                co_await list;
            }());
            const double firstBareMs = msSince(t);
            if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
                std::printf("  bare folders at %.2f ms\n", firstBareMs);
            t.restart();
            // Runs over the direct database connection. The result is used twice, for its time and
            // as the reference for the folder-by-folder comparison below.
            const QHash<QString, FolderStats> bare = bareFolderStatistics(db, bigOrg);
            const double statsBareMs = msSince(t);
            t.restart();
            // Unlike the first page, this search does not ask for loose items only.
            test::wait([&]() -> QCoro::Task<> {
                QJsonObject args;
                args.insert(QStringLiteral("p_org_id"), bigOrg);
                args.insert(QStringLiteral("p_search"), term);
                args.insert(QStringLiteral("p_limit"), HomeCatalogNotifier::pageSize);
                co_await supabase().rpc(QStringLiteral("list_catalog_items"), args).execute();
            }());
            const double searchBareMs = msSince(t);
            t.restart();
            test::wait([&]() -> QCoro::Task<> {
                auto query = supabase().from(QStringLiteral("items")).select();
                query.eq(QStringLiteral("folder_id"), bulkId).isNull(QStringLiteral("deleted_at"));
                co_await query.execute();
            }());
            const double expandBareMs = msSince(t);
            t.restart();
            test::wait([&]() -> QCoro::Task<> {
                QJsonObject args;
                args.insert(QStringLiteral("p_org_id"), bigOrg);
                args.insert(QStringLiteral("p_search"), manageTerm);
                args.insert(QStringLiteral("p_limit"), HomeCatalogNotifier::pageSize);
                co_await supabase().rpc(QStringLiteral("list_catalog_items"), args).execute();
            }());
            const double manageBareMs = msSince(t);

            state::Container c;
            state::Container::setGlobal(&c);
            {
                // Restarted before the screen state is built, so its construction counts as part
                // of the first data.
                t.restart();
                HomeScreenState homeState(&c, nullptr);
                if (!appFirstData(c, homeState))
                    throw std::runtime_error("the home screen's first data did not come");
                const double firstMs = msSince(t);
                const auto stats = appFolderStatistics(c, homeState, bigOrg);
                // The clock has not been restarted since the screen was built, so this figure
                // includes the time to the first data. With data at 80 ms and statistics at 200
                // ms, it is 200.
                const double statsMs = msSince(t);
                if (!stats)
                    throw std::runtime_error("the folder statistics did not come");
                agree = 0;
                folders = int(bare.size());
                // Goes through the folders of the SQL result. One that the application has no
                // figures for gives a default FolderStats, so its counts are compared like any
                // others. A folder agrees only if items, low items and subfolders all match.
                for (auto it = bare.constBegin(); it != bare.constEnd(); ++it) {
                    const FolderStats shown = stats->value(it.key());
                    agree += shown.items == it->items && shown.low == it->low && shown.subfolders == it->subfolders ? 1 : 0;
                }

                const double searchMs = appSearch(c, homeState, term);
                if (searchMs < 0)
                    throw std::runtime_error("the search gave no results");

                SidebarState sidebar(&c, nullptr);
                double expandMs = 0;
                shownUnder = appExpandFolder(c, sidebar, bigOrg, bulkAncestors, bulkId, &expandMs);

                ManageItemsScreenState manage(&c, nullptr);
                // The unfiltered list has to be in before the clock starts; otherwise its loading
                // would be charged to the keystroke.
                waitUntil([&] { return !manage.loading() && manage.count() > 0; });
                t.restart();
                manageCount = appManageFilter(manage, manageTerm);
                const double manageMs = msSince(t);
                // Each application figure is kept with the bare one of the same pass, so the lists
                // stay equally long and the warm-up is left out of both.
                if (run > 0) {
                    firstApp.push_back(firstMs);
                    firstBare.push_back(firstBareMs);
                    statsApp.push_back(statsMs);
                    statsBare.push_back(statsBareMs);
                    searchApp.push_back(searchMs);
                    searchBare.push_back(searchBareMs);
                    expandApp.push_back(expandMs);
                    expandBare.push_back(expandBareMs);
                    manageApp.push_back(manageMs);
                    manageBare.push_back(manageBareMs);
                }
            }
            // The screens have ended with the block above. The global pointer is cleared while the
            // container still exists, as it is destroyed at the end of the pass.
            state::Container::setGlobal(nullptr);
        }
        if (!onlyLive) {
        std::printf("big inventory: 100 000 items, 1 000 folders five deep, 5 000 variations; medians of %d runs\n", runs);
        report("1. home screen's first data (page, folders, loose)", bench::median(firstApp), bench::median(firstBare), "");
        report("2. exact folder statistics (against the SQL aggregate)", bench::median(statsApp), bench::median(statsBare),
               "  (limit 1.5x)");
        std::printf("   folders whose statistics equal the SQL aggregate: %d of %d\n", agree, folders);
        report("3. search keystroke to results (after the field's pause)", bench::median(searchApp), bench::median(searchBare), "");
        report("4. expand the 1 000-item folder in the sidebar", bench::median(expandApp), bench::median(expandBare), "");
        std::printf("   item rows shown under it: %d of 1000\n", shownUnder);
        report("5. Manage items filter keystroke", bench::median(manageApp), bench::median(manageBare), "");
        std::printf("   rows listed for \"%s\": %d (the database holds 100)\n", qPrintable(manageTerm), manageCount);

        // 6. Resident memory of the application, big inventory against the 2 000-item one.
        {
            QDir().mkpath(home.filePath(QStringLiteral("assets")));
            QFile env(home.filePath(QStringLiteral("assets/env")));
            if (!env.open(QIODevice::WriteOnly))
                throw std::runtime_error("cannot write the env file");
            env.write(QStringLiteral("SUPABASE_URL=%1\nSUPABASE_ANON_KEY=%2\n")
                          .arg(QString::fromStdString(stack.url), QString::fromStdString(stack.anon))
                          .toUtf8());
            // Closed here so that the contents are on disk before the application, a separate
            // process, reads them.
            env.close();
            QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
            // The client's session directory is "corvane" under this same path, which is how the
            // started application finds the sign-in made above. The two have to change together.
            pe.insert(QStringLiteral("XDG_DATA_HOME"), data);
            pe.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
            pe.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            const auto residentWith = [&](const QString& org) {
                {
                    // The inner block matters: QSettings writes its file when it is destroyed, and
                    // that has to happen before the application starts, or it would open the
                    // previously selected inventory.
                    QSettings prefs(QDir(config).filePath(QStringLiteral("corvane/preferences.ini")), QSettings::IniFormat);
                    prefs.setValue(QString::fromLatin1(SelectedOrgNotifier::preferenceKey), org);
                }
                std::vector<double> kib;
                // The first of three starts is a warm-up, and the median is taken over the other
                // two.
                for (int i = 0; i < 3; ++i) {
                    const long k = residentOfApplication(home.path(), pe);
                    if (k < 0)
                        throw std::runtime_error("the application did not report its memory");
                    if (i > 0)
                        kib.push_back(double(k));
                }
                return bench::median(kib);
            };
            const double big = residentWith(bigOrg), small = residentWith(smallOrg);
            std::printf("6. resident memory, home screen and sidebar shown: 100 000 items %.1f MiB, 2 000 items %.1f MiB, "
                        "ratio %.2fx  (limit 1.3x)\n",
                        big / 1024, small / 1024, big / small);
        }
        }

        // 7. A colleague's change while the home list shows row 900 of the 1 000-item folder.
        {
            state::Container c;
            state::Container::setGlobal(&c);
            test::QmlFixture qml;
            auto* root = qobject_cast<QQuickItem*>(qml.load(QStringLiteral("features/shell/HomeGate.qml")));
            if (!root)
                throw std::runtime_error("the home page did not load");
            // The list needs a fixed height for "in view" to mean the same in every run, and a
            // ListView creates its rows according to its size.
            qml.window()->resize(1280, 800);
            root->setSize(QSizeF(1280, 800));
            waitUntil([&] { return c.read(currentMembershipProvider).has_value() && c.read(foldersProvider).hasValue(); });
            c.notifier(catalogScopeProvider).showFolder(bulkId);
            auto& catalog = c.notifier(homeCatalogProvider);
            waitUntil([&] { const auto& s = c.read(homeCatalogProvider); return !s.loading && s.groups.size() >= 50; });
            // Pages are loaded one after another until row 900 exists with rows below it, so the
            // list can be scrolled far enough to bring that row to the top.
            while (c.read(homeCatalogProvider).hasMore && c.read(homeCatalogProvider).groups.size() < 950)
                test::wait(catalog.loadMore());
            // The row is remembered by key and not by position, because an item added above moves
            // it from 900 to 901 in the catalog.
            const QString rowKey = QStringLiteral("g:") + c.read(homeCatalogProvider).groups.at(900).parent().id();
            auto* list = qml.find<QQuickItem>(QStringLiteral("homeCenterList"));
            if (!list)
                throw std::runtime_error("no home list");
            // Looked up afresh on each call: a ListView keeps items only for rows near the view
            // and may destroy or reuse them after a scroll or a model change. Null therefore also
            // means that the row is far out of view.
            const auto rowItem = [&]() -> QQuickItem* {
                auto* content = list->property("contentItem").value<QQuickItem*>();
                for (QQuickItem* child : content->childItems())
                    if (child->property("row").toMap().value(QStringLiteral("key")).toString() == rowKey)
                        return child;
                return nullptr;
            };
            const auto rowInView = [&]() {
                QQuickItem* item = rowItem();
                if (!item || !item->isVisible())
                    return false;
                // Measured in the list's own coordinates, where the view runs from 0 to its
                // height. A partly visible row counts: one from -20 to 20 is in view, one that
                // starts exactly at the list's height is not.
                const QRectF r = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
                return r.bottom() > 0 && r.top() < list->height();
            };
            // The row's place in the list (the folder and header rows come first), brought to
            // the top of the view.
            auto* model = qobject_cast<KeyedListModel*>(list->property("model").value<QObject*>());
            if (!model)
                throw std::runtime_error("the home list has no keyed model");
            int index = -1;
            // The model can lag behind the catalog, so the search is repeated until the key turns
            // up. The first match ends the inner loop.
            waitUntil([&] {
                for (int i = 0; i < model->count() && index < 0; ++i)
                    if (model->rows().at(i).toMap().value(QStringLiteral("key")).toString() == rowKey)
                        index = i;
                return index >= 0;
            });
            // Called by name, since the method belongs to the QML type. Mode 0 is
            // ListView.Beginning, which puts the row at the top edge.
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
            waitUntil([&] { return rowInView(); }, 5000);
            // If the row is not in view to begin with, the check that follows would prove nothing,
            // so this ends the figure with an error.
            if (index < 0 || !rowInView()) {
                std::fprintf(stderr, "row %d of %d, found %d, list %.0fx%.0f visible %d, contentY %.0f\n", index,
                             model->count(), rowItem() != nullptr, list->width(), list->height(), list->isVisible(),
                             list->property("contentY").toReal());
                throw std::runtime_error("could not scroll to row 900");
            }
            // Kept for the printed line only. The verdict does not compare it, because a row added
            // above can rightly change the scroll offset while the same row stays in view.
            const qreal contentY = list->property("contentY").toReal();

            RealtimeSyncState sync(&c, &client);
            QSignalSpy refreshed(&sync, &RealtimeSyncState::refreshed);
            sync.ensureSubscribed(bigOrg, true);
            // The channel has to be joined before the colleague writes, since a change made
            // earlier would not be announced on it.
            waitUntil([&] { return sync.channel() && sync.channel()->state() == supa::RealtimeChannel::State::Joined; });
            // The colleague: the same user on another device renames a row above and adds one
            // that sorts above it.
            supa::ClientOptions other;
            // Keeps the second sign-in in memory, apart from the session that the first client
            // stores on disk.
            other.persistSession = false;
            supa::Client colleague(QUrl(QString::fromStdString(stack.url)), QString::fromStdString(stack.anon), other);
            const QString email = client.auth().currentSession()->user.email;
            test::wait(colleague.auth().signInWithPassword(email, QStringLiteral("Bench-big-pass-42!")));
            const ItemsRepository theirs(&colleague);
            QJsonObject changes{{"sku", "BLK-CHANGED"}};
            // Row 10 lies far above the view. Only its sku changes, so it is the new item that
            // lengthens the list: by name "Bulk 0100a" falls between "Bulk 0100" and "Bulk 0101",
            // ahead of row 900.
            const QString tenth = c.read(homeCatalogProvider).groups.at(10).parent().id();
            test::wait(theirs.updateItem(changes, tenth));
            test::wait(theirs.createItem({.organizationId = bigOrg, .name = QStringLiteral("Bulk 0100a"), .folderId = bulkId}));
            // The signal alone is not enough, as it may belong to the first of the two changes;
            // the new item must also be in the catalog.
            const bool arrived = waitUntil([&] {
                if (refreshed.isEmpty())
                    return false;
                for (const HomeItemGroup& g : c.read(homeCatalogProvider).groups)
                    if (g.parent().name() == QLatin1String("Bulk 0100a"))
                        return true;
                return false;
            });
            // Gives the list time to lay itself out after the model has changed, so the position
            // that is checked is the settled one.
            QTest::qWait(300);
            const bool kept = arrived && rowInView();
            std::printf("7. live update with the list at row 900: change %s, row 900 %s (scrolled %.0f px, now %.0f px), "
                        "%d rows loaded\n",
                        arrived ? "arrived" : "did NOT arrive", kept ? "still in view" : "NOT in view", contentY,
                        list->property("contentY").toReal(), int(c.read(homeCatalogProvider).groups.size()));
            // The only measured result that affects the exit status. A change that never arrived
            // counts as a failure too, even if the row has not moved.
            if (!kept)
                status = 1;
            sync.dispose();
            state::Container::setGlobal(nullptr);
        }
    } catch (const std::exception& e) {
        // Errors from seeding, waiting and measuring all end up here, so the clean-up below runs
        // after a failure as well.
        std::fprintf(stderr, "bench_big_inventory: %s\n", e.what());
        status = 1;
    }
    // A failed connection attempt also leaves an object that has to be released, so the test is
    // for null and not for a working connection.
    if (db)
        PQfinish(db);
    // The client is dropped while the server is still running, and the stack is stopped last.
    resetSupabase();
    bench::stopStack();
    return status;
}
