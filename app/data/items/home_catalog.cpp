/*
 * Loads the top-level items of the current inventory and scope into HomeCatalogState page by page,
 * and rereads the loaded rows after a change elsewhere. Scope, inventory, search and filter
 * changes go through reload(), which like loadMore() ends in fetch(). Each fetch takes a new
 * generation_, and one overtaken by a newer number drops its rows; refreshInPlace() takes no
 * number but checks that it stayed the same. A refresh that meets a load, or a next page that
 * meets a refresh, is parked in a flag and started when the other ends. Folder and per-item
 * providers and the cleaning of search text follow.
 */
#include "data/items/home_catalog.h"

#include "core/error_text.h"

#include "data/stock/stock_repository.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace corvane {

QVariantList HomeItemGroup::variationsValue() const {
    return state::toQml(variations_).toList();
}

// The sort is stable: "Bolt" and "bolt" compare equal and keep the order they came in. The same
// rows in the same order therefore give an equal list, which the row comparison in
// refreshInPlace() relies on.
QList<InventoryItem> sortedByLowerName(QList<InventoryItem> items) {
    std::stable_sort(items.begin(), items.end(), [](const InventoryItem& a, const InventoryItem& b) {
        return a.name().toLower() < b.name().toLower();
    });
    return items;
}

QCoro::Task<QList<HomeItemGroup>> groupItems(const ItemsRepository& repo, QList<InventoryItem> items) {
    // The variations of every parent on the page in one request, not one per parent.
    QStringList parents;
    for (const InventoryItem& item : std::as_const(items))
        if (item.variationCount() >= 1)
            parents.append(item.id());
    QHash<QString, QList<InventoryItem>> variations;
    if (!parents.isEmpty())
        variations = co_await repo.listVariationsOf(parents);
    QList<HomeItemGroup> groups;
    groups.reserve(items.size());
    // value() gives an empty list for an id that is not in the hash, so an item without variations
    // still becomes a group.
    for (const InventoryItem& item : std::as_const(items))
        groups.append(HomeItemGroup(item, sortedByLowerName(variations.value(item.id()))));
    co_return groups;
}

QCoro::Task<QList<HomeItemGroup>> groupListed(const ItemsRepository& repo, QList<ListedItem> page) {
    // A page entry that carries `variations` counts as answered even when that list is empty. Only
    // an entry with none set and a count of at least 1 is asked for, so a page that carries
    // everything costs no second request.
    QStringList missing;
    for (const ListedItem& l : std::as_const(page))
        if (!l.variations && l.item.variationCount() >= 1)
            missing.append(l.item.id());
    QHash<QString, QList<InventoryItem>> fetched;
    if (!missing.isEmpty())
        fetched = co_await repo.listVariationsOf(missing);
    QList<HomeItemGroup> groups;
    groups.reserve(page.size());
    for (const ListedItem& l : std::as_const(page)) {
        // No conditional expression here: g++ 12 destroys its temporary twice in a coroutine.
        QList<InventoryItem> vs;
        if (l.variations)
            vs = *l.variations;
        else
            vs = fetched.value(l.item.id());
        groups.append(HomeItemGroup(l.item, sortedByLowerName(std::move(vs))));
    }
    co_return groups;
}

// A change left unset keeps the old field. clearError wins over a given error. `total` is an
// optional in an optional: the outer one empty keeps the old count, while an outer one holding an
// empty inner one erases it, which is why reload() passes std::optional<int>() and not
// std::nullopt.
HomeCatalogState HomeCatalogState::copyWith(const Changes& c) const {
    HomeCatalogState next = *this;
    if (c.groups)
        next.groups = *c.groups;
    if (c.loading)
        next.loading = *c.loading;
    if (c.loadingMore)
        next.loadingMore = *c.loadingMore;
    if (c.hasMore)
        next.hasMore = *c.hasMore;
    if (c.clearError)
        next.error = QString();
    else if (c.error)
        next.error = *c.error;
    if (c.search)
        next.search = *c.search;
    if (c.lowStockOnly)
        next.lowStockOnly = *c.lowStockOnly;
    if (c.wholeInventory)
        next.wholeInventory = *c.wholeInventory;
    if (c.total)
        next.total = *c.total;
    return next;
}

QVariantList HomeCatalogState::groupsValue() const {
    return state::toQml(groups).toList();
}

HomeCatalogNotifier::HomeCatalogNotifier(state::Container* container, std::shared_ptr<ItemsRepository> repo)
    : container_(container), repo_(std::move(repo)) {
    // Taken before listening, so the first notification has a value to be compared with.
    lastMembership_ = container_->read(currentMembershipProvider);
    lastScope_ = container_->read(catalogScopeProvider);
    // Later changes of the inventory or the scope reload; a recomputed but equal value does not.
    membershipSub_ = container_->listen(currentMembershipProvider, [this](const std::optional<Membership>& m) {
        if (m == lastMembership_)
            return;
        lastMembership_ = m;
        spawn(reload());
    });
    scopeSub_ = container_->listen(catalogScopeProvider, [this](const CatalogScope& scope) {
        if (scope == lastScope_)
            return;
        lastScope_ = scope;
        spawn(reload());
    });
    // The first load starts right after creation, not inside it.
    QTimer::singleShot(0, this, [this]() {
        // The timer is bound to this object and does not fire once it is destroyed; a holder that
        // still exists but is no longer active starts no load.
        if (isActive())
            spawn(reload());
    });
}

QCoro::Task<void> HomeCatalogNotifier::reload() {
    // The groups are left in the state, so the old rows stay until fetch() replaces them. The old
    // count goes at once, because it belongs to the previous query.
    offset_ = 0;
    setState(state().copyWith({.loading = true, .hasMore = true, .clearError = true, .total = std::optional<int>()}));
    co_await fetch(true);
}

QCoro::Task<void> HomeCatalogNotifier::loadMore() {
    if (refreshing_) {
        moreAfterRefresh_ = true;  // the next page follows the refresh's window
        co_return;
    }
    // One page at a time: a view that asks again while scrolling is ignored until the running load
    // ends. It is not parked, unlike a request during a refresh.
    if (state().loading || state().loadingMore || !state().hasMore)
        co_return;
    setState(state().copyWith({.loadingMore = true, .clearError = true}));
    co_await fetch(false);
}

QCoro::Task<void> HomeCatalogNotifier::setSearch(QString text) {
    if (text == state().search)
        co_return;
    // The text is kept as typed; trimming happens where it is used, in filtering() and
    // currentQuery(). It must be in the state before reload(), which builds its query from there.
    setState(state().copyWith({.search = text}));
    co_await reload();
}

QCoro::Task<void> HomeCatalogNotifier::setLowStockOnly(bool flag) {
    if (flag == state().lowStockOnly)
        co_return;
    setState(state().copyWith({.lowStockOnly = flag}));
    co_await reload();
}

// The flag is stored even when nothing is reloaded, so a search begun later already follows it.
QCoro::Task<void> HomeCatalogNotifier::setWholeInventory(bool flag) {
    if (flag == state().wholeInventory)
        co_return;
    setState(state().copyWith({.wholeInventory = flag}));
    // Only a search or the restock filter inside a folder depends on it.
    if (!state().search.trimmed().isEmpty() || state().lowStockOnly)
        co_await reload();
}

bool HomeCatalogNotifier::filtering() const {
    return !state().search.trimmed().isEmpty() || state().lowStockOnly;
}

// Built from the state and providers at the time of the call, so it must be taken before a wait if
// the result has to match what was asked. In folder F, the search " bolt " gives folderId F,
// subtree and the term "bolt"; with wholeInventory set, the folder is left out. With no folder in
// the scope, a search sets neither a folder nor unfiledOnly, so it is not held to the loose items.
std::optional<ListItemsQuery> HomeCatalogNotifier::currentQuery(int offset, int limit) const {
    const std::optional<Membership> membership = container_->read(currentMembershipProvider);
    if (!membership)
        return std::nullopt;
    const CatalogScope scope = container_->read(catalogScopeProvider);
    const QString term = state().search.trimmed();
    ListItemsQuery query;
    query.organizationId = membership->organizationId();
    query.limit = limit;
    query.offset = offset;
    if (!term.isEmpty() || state().lowStockOnly) {
        // Inside a folder: the folder and every folder below it, unless the whole inventory
        // was asked for.
        if (!scope.folderId().isNull() && !state().wholeInventory) {
            query.folderId = scope.folderId();
            query.subtree = true;
        }
        if (!term.isEmpty())
            query.search = term;
        query.lowStockOnly = state().lowStockOnly;
    } else if (scope.folderId().isNull()) {
        // The overview and the loose-items view both list the loose items.
        query.unfiledOnly = true;
    } else {
        // Browsing a folder does not set subtree, unlike searching in it.
        query.folderId = scope.folderId();
        query.unfiledOnly = scope.unfiled();
    }
    return query;
}

QCoro::Task<void> HomeCatalogNotifier::fetch(bool reset) {
    // Taken before the inventory check, so that even a load that finds no inventory overtakes an
    // older one still waiting for its answer.
    const quint64 generation = ++generation_;
    QPointer<HomeCatalogNotifier> self(this);
    const std::optional<ListItemsQuery> wanted = currentQuery(offset_, pageSize);
    if (!wanted) {
        setState(state().copyWith({.groups = QList<HomeItemGroup>{}, .loading = false, .loadingMore = false,
                                   .hasMore = false}));
        co_return;
    }
    const ListItemsQuery query = *wanted;
    const bool isFiltering = filtering();
    // The coroutine's own share keeps the repository alive across the waits, since groupListed()
    // and the count work on it.
    auto repo = repo_;
    QList<HomeItemGroup> groups;
    int pageItems = 0;
    // A failure is stored instead of handled in the catch block, because the count still has to be
    // awaited and co_await is not allowed inside a handler.
    std::exception_ptr failure;
    // A filtered first page is counted beside it (the count never throws).
    std::optional<QCoro::Task<std::optional<int>>> counting;
    // A QCoro task starts running when it is called, so the count proceeds while the rows are
    // fetched and is only collected afterwards. Further pages take the total from the state
    // instead.
    if (reset && isFiltering)
        counting.emplace(repo->countItems(query));
    try {
        QList<ListedItem> page = co_await repo->listItemsWithVariations(query);
        pageItems = static_cast<int>(page.size());
        groups = co_await groupListed(*repo, std::move(page));
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<int> total;
    if (!reset)
        total = state().total;
    if (counting)
        total = co_await std::move(*counting);
    if (!self || !isActive() || generation != generation_)
        co_return;  // superseded by a newer load, or the holder is gone
    if (failure) {
        // The groups, hasMore and offset_ stay as they were, so after a failed further page the
        // next loadMore() asks for the same page again.
        setState(state().copyWith(
            {.loading = false, .loadingMore = false, .error = failureSentence(failure)}));
        runPendingRefresh();
        co_return;
    }
    QList<HomeItemGroup> all = groups;
    if (!reset) {
        all = state().groups;
        // A row that a refresh meanwhile moved into the loaded window is not listed twice.
        QSet<QString> shown;
        for (const HomeItemGroup& g : std::as_const(all))
            shown.insert(g.parent().id());
        for (const HomeItemGroup& g : std::as_const(groups))
            if (!shown.contains(g.parent().id()))
                all.append(g);
    }
    // Counts the rows kept, not those received. With 50 rows shown and a page of 50 that repeats
    // one of them, 99 are kept and the next page starts at 99.
    offset_ = static_cast<int>(all.size());
    // Judged by the page as received, before repeated rows were dropped; otherwise one repeat
    // would end the list early. With exactly 100 items the second page is still full, so a third,
    // empty one is what clears hasMore.
    const bool more = pageItems >= pageSize;
    // With the last page in, the loaded rows are all the matches. Their number replaces the
    // backend's count and also serves when there was none.
    if (isFiltering && !more)
        total = static_cast<int>(all.size());
    setState(state().copyWith({.groups = std::move(all), .loading = false, .loadingMore = false,
                               .hasMore = more, .clearError = true, .total = total}));
    runPendingRefresh();
}

// Called at the end of loads and refreshes. It does nothing while either is still running, because
// the one that ends later calls it again.
void HomeCatalogNotifier::runPendingRefresh() {
    if (!refreshPending_ || refreshing_ || state().loading || state().loadingMore)
        return;
    // Emptied before the refresh starts, so that requests arriving during it are gathered anew.
    // The reset value is an empty set and not none: none means any row, and merging ids into it
    // could not narrow it again.
    refreshPending_ = false;
    TouchedItems touched = pendingTouched_;
    pendingTouched_ = QSet<QString>{};
    spawn(refreshInPlace(std::move(touched)));
}

QCoro::Task<void> HomeCatalogNotifier::refreshInPlace(TouchedItems touched) {
    if (refreshing_ || state().loading || state().loadingMore) {
        // Runs when the current load or refresh ends, with everything touched meanwhile.
        refreshPending_ = true;
        // Pending {A} and touched {B} become {A, B}. If either side is none, the result is none,
        // since any row may then have changed.
        if (!touched || !pendingTouched_)
            pendingTouched_ = std::nullopt;
        else
            pendingTouched_->unite(*touched);
        co_return;
    }
    if (generation_ == 0)
        co_return;  // nothing loaded yet: the first load reads fresh rows anyway
    const QList<HomeItemGroup> before = state().groups;
    const bool hadMore = state().hasMore;
    // The loaded window, plus room for rows that now sort after the last one when every row
    // was loaded.
    const int loaded = static_cast<int>(before.size());
    // With 120 rows loaded and more to come, the window is 120. With all 30 rows loaded it is 80,
    // so a new row sorting last is still seen. With nothing loaded and more expected, it is one
    // page of 50.
    const int window = hadMore ? qMax(loaded, pageSize) : loaded + pageSize;
    const std::optional<ListItemsQuery> wanted = currentQuery(0, window);
    if (!wanted)
        co_return;
    const ListItemsQuery base = *wanted;
    const bool isFiltering = filtering();
    // Only remembered, not raised: a reload() during the refresh raises generation_, and the
    // refresh then gives way to it.
    const quint64 generation = generation_;
    QPointer<HomeCatalogNotifier> self(this);
    refreshing_ = true;
    auto repo = repo_;
    // A filtered list's count is taken again beside it (the count never throws).
    std::optional<QCoro::Task<std::optional<int>>> counting;
    if (isFiltering)
        counting.emplace(repo->countItems(base));
    QList<ListedItem> items;
    QHash<QString, QList<InventoryItem>> variations;
    std::exception_ptr failure;
    try {
        // The procedure answers at most 5 000 rows a call.
        constexpr int chunk = 5000;
        // A window of 12 000 is read as 5 000, 5 000 and 2 000 rows. A part shorter than asked for
        // is the end of the list.
        for (int from = 0; from < window; from += chunk) {
            ListItemsQuery part = base;
            part.offset = from;
            part.limit = qMin(chunk, window - from);
            const QList<ListedItem> rows = co_await repo->listItemsWithVariations(part);
            items += rows;
            if (rows.size() < part.limit)
                break;
        }
        // Without variations in the answer: those of touched parents, and of parents whose
        // count changed, are read again; the others are kept.
        QHash<QString, const HomeItemGroup*> old;
        // Points into `before`, which is const and lives as long as this coroutine, so the
        // pointers stay valid across the waits.
        for (const HomeItemGroup& g : before)
            old.insert(g.parent().id(), &g);
        QStringList reread;
        for (const ListedItem& l : std::as_const(items)) {
            if (l.variations || l.item.variationCount() < 1)
                continue;
            const auto it = old.constFind(l.item.id());
            // Three variations shown and a count of 4 force a reread. A variation that changed
            // while the count stayed the same is noticed only through `touched`, so callers must
            // name its parent there or pass none.
            const bool same = it != old.constEnd() && (*it)->variations().size() == l.item.variationCount();
            if (!same || !touched || touched->contains(l.item.id()))
                reread.append(l.item.id());
        }
        if (!reread.isEmpty())
            variations = co_await repo->listVariationsOf(reread);
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<int> total = state().total;
    if (counting)
        total = co_await std::move(*counting);
    if (!self || !isActive())
        co_return;
    // Must be cleared before runPendingRefresh() and loadMore(), which both hold back while it is
    // set.
    refreshing_ = false;
    if (generation != generation_ || failure) {
        // A reload or a page started meanwhile (its rows win; refresh after it), or the
        // refresh failed: the rows shown stay.
        if (generation != generation_) {
            // The rows just read are dropped, so their `touched` set no longer says enough and the
            // follow-up treats any row as changed. A refresh that merely failed is not repeated;
            // only one already pending runs.
            refreshPending_ = true;
            pendingTouched_ = std::nullopt;
        }
        runPendingRefresh();
        if (moreAfterRefresh_) {
            moreAfterRefresh_ = false;
            spawn(loadMore());
        }
        co_return;
    }
    QHash<QString, HomeItemGroup> old;
    for (const HomeItemGroup& g : before)
        old.insert(g.parent().id(), g);
    QList<HomeItemGroup> next;
    next.reserve(items.size());
    // Walks the fresh answer, so its order wins and rows missing from it disappear.
    for (const ListedItem& l : std::as_const(items)) {
        const InventoryItem& item = l.item;
        const auto it = old.constFind(item.id());
        QList<InventoryItem> vs;
        // Variations come from the answer itself, else from the reread, else from the row shown
        // before, whose list is already sorted. An item with a count of 0 and no list of its own
        // ends up with none.
        if (l.variations)
            vs = sortedByLowerName(*l.variations);
        else if (const auto v = variations.constFind(item.id()); v != variations.constEnd())
            vs = sortedByLowerName(*v);
        else if (it != old.constEnd() && item.variationCount() >= 1)
            vs = it->variations();
        HomeItemGroup group(item, vs);
        // An unchanged row keeps its value, so nothing downstream sees a change.
        if (it != old.constEnd() && *it == group)
            next.append(*it);
        else
            next.append(group);
    }
    offset_ = static_cast<int>(next.size());
    // A full window means there may be more. In the example of 30 loaded rows, 31 answered out of
    // 80 is the end of the list.
    const bool more = static_cast<int>(items.size()) >= window;
    if (isFiltering && !more)
        total = static_cast<int>(next.size());
    // A list that had failed to load is whole again.
    if (next != before || state().hasMore != more || !state().error.isEmpty() || state().total != total)
        setState(state().copyWith({.groups = std::move(next), .hasMore = more, .clearError = true, .total = total}));
    // The pending refresh goes first. If it starts, it sets refreshing_ at once, and the
    // loadMore() below parks itself again until that one ends.
    runPendingRefresh();
    if (moreAfterRefresh_) {
        // Cleared before the call, because loadMore() may set it again.
        moreAfterRefresh_ = false;
        spawn(loadMore());
    }
}

void refreshHomeCatalogInPlace(state::Container& container, TouchedItems touched) {
    if (!container.contains(homeCatalogProvider.key()))
        return;  // nobody shows it: it loads fresh when next read
    spawn(container.notifier(homeCatalogProvider).refreshInPlace(std::move(touched)));
}

const state::NotifierProvider<HomeCatalogNotifier> homeCatalogProvider{
    QStringLiteral("homeCatalogProvider"), [](state::Ref ref) {
        return std::make_unique<HomeCatalogNotifier>(&ref.container(), ref.read(itemsRepositoryProvider));
    }};

// Without an inventory the list is empty and no request is made.
const state::FutureProvider<QList<InventoryFolder>> foldersProvider{
    QStringLiteral("foldersProvider"), [](state::Ref ref) -> QCoro::Task<QList<InventoryFolder>> {
        const std::optional<Membership> membership = ref.watch(currentMembershipProvider);
        auto repo = ref.read(itemsRepositoryProvider);
        if (!membership)
            co_return QList<InventoryFolder>{};
        co_return co_await repo->listFolders(membership->organizationId());
    }};

const state::Family<state::FutureProvider<InventoryItem>, QString> itemProvider{
    QStringLiteral("itemProvider"), [](state::Ref ref, QString itemId) -> QCoro::Task<InventoryItem> {
        auto repo = ref.read(itemsRepositoryProvider);
        co_return co_await repo->getItem(itemId);
    }};

// Asks for one parent and hands on the repository's order; the sort by lower-case name applies to
// the groups of the home list only.
const state::Family<state::FutureProvider<QList<InventoryItem>>, QString> itemVariationsProvider{
    QStringLiteral("itemVariationsProvider"), [](state::Ref ref, QString parentId) -> QCoro::Task<QList<InventoryItem>> {
        auto repo = ref.read(itemsRepositoryProvider);
        co_return co_await repo->listVariations(parentId);
    }};

const state::Family<state::FutureProvider<QList<QuantityEvent>>, QString> itemHistoryProvider{
    QStringLiteral("itemHistoryProvider"), [](state::Ref ref, QString itemId) -> QCoro::Task<QList<QuantityEvent>> {
        auto repo = ref.read(stockRepositoryProvider);
        co_return co_await repo->listHistory(itemId);
    }};

// The limit applies to what is kept: "AB", a tab and "12" give "AB12", and five tabs before 200
// letters cost none of the letters. Ordinary spaces stay.
QString cleanSearchText(const QString& text) {
    QString clean;
    clean.reserve(qMin(text.size(), qsizetype(maxSearchLength)));
    for (const QChar ch : text) {
        if (clean.size() >= maxSearchLength)
            break;
        if (ch.category() == QChar::Other_Control)
            continue;
        clean.append(ch);
    }
    return clean;
}

}  // namespace corvane
