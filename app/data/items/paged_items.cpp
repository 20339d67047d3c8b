/*
 * Keeps one growing list of items in state and reads it from the repository page by page. reload()
 * replaces the rows from offset 0, loadMore() appends after the rows held, and both end in
 * fetch(), where a new generation number makes any overtaken result drop out. carryOver() has to
 * run before the first load, since it decides how many rows that load reads. The provider at the
 * end builds such a list for items outside any folder.
 */
#include "data/items/paged_items.h"
#include "core/error_text.h"

#include "data/orgs/org_provider.h"

#include <QPointer>
#include <QTimer>

namespace corvane {

PagedItemsNotifier::PagedItemsNotifier(std::shared_ptr<ItemsRepository> repo, ListItemsQuery query,
                                       bool withVariations)
    : repo_(std::move(repo)), query_(std::move(query)), withVariations_(withVariations) {
    PagedItems initial;
    initial.loading = !query_.organizationId.isEmpty();
    if (query_.organizationId.isEmpty()) {
        // No inventory: nothing to list, and that is known.
        initial.loaded = true;
        initial.total = 0;
    }
    setState(initial);
    // Starting from the event loop leaves the creator time to call carryOver() before reload()
    // uses refreshRows_.
    QTimer::singleShot(0, this, [this]() {
        if (isActive() && !query_.organizationId.isEmpty())
            spawn(reload());
    });
}

namespace {

// Each field keeps its own slot even when empty, so a search for "u" and the unfiled flag give
// different keys. Limit and offset stay out: they change how much is read, not what is listed.
QString listKeyOf(const ListItemsQuery& q) {
    return QStringList{q.organizationId, q.folderId.value_or(QString()), q.unfiledOnly ? QStringLiteral("u") : QString(),
                       q.search.value_or(QString()), q.lowStockOnly ? QStringLiteral("l") : QString(),
                       q.subtree ? QStringLiteral("t") : QString()}
        .join(QLatin1Char('\x1f'));
}

// A refresh reads the rows shown in one request up to this many; a longer list starts over.
constexpr int maxRefreshRows = 2000;

}  // namespace

void PagedItemsNotifier::carryOver(const PagedItems& previous) {
    if (!previous.loaded || previous.listKey != listKeyOf(query_))
        return;
    PagedItems next = previous;
    next.loading = true;
    next.loadingMore = false;
    setState(next);
    const int shown = static_cast<int>(previous.groups.size());
    // With a limit of 50, 120 rows shown are read again as 120, while 30 or 2500 give 0, meaning
    // one ordinary page.
    refreshRows_ = shown > query_.limit && shown <= maxRefreshRows ? shown : 0;
}

void PagedItemsNotifier::setQuery(ListItemsQuery query) {
    query_ = std::move(query);
    spawn(reload());
}

QCoro::Task<void> PagedItemsNotifier::reload() {
    PagedItems next = state();
    next.loading = true;
    next.error = QString();
    setState(next);
    co_await fetch(true);
}

QCoro::Task<void> PagedItemsNotifier::loadMore() {
    if (state().loading || state().loadingMore || !state().hasMore)
        co_return;
    PagedItems next = state();
    next.loadingMore = true;
    next.error = QString();
    setState(next);
    co_await fetch(false);
}

QCoro::Task<void> PagedItemsNotifier::fetch(bool reset) {
    const quint64 generation = ++generation_;
    QPointer<PagedItemsNotifier> self(this);
    auto repo = repo_;
    // A copy, because setQuery() may replace query_ while this coroutine waits; listKey below must
    // describe the rows really read.
    ListItemsQuery page = query_;
    page.offset = reset ? 0 : static_cast<int>(state().groups.size());
    if (reset && refreshRows_ > 0)
        page.limit = refreshRows_;
    // Used once: later reloads go back to the normal page size.
    refreshRows_ = 0;
    const bool withVariations = withVariations_;
    QList<HomeItemGroup> groups;
    std::optional<int> total = state().total;
    int pageItems = 0;
    std::exception_ptr failure;
    // The count runs beside the page, not after it; it never throws, and is awaited either way.
    std::optional<QCoro::Task<std::optional<int>>> counting;
    if (reset)
        counting.emplace(repo->countItems(page));
    // The exception is stored, not handled here, so that the count is still awaited below.
    try {
        QList<InventoryItem> items = co_await repo->listItems(page);
        pageItems = static_cast<int>(items.size());
        if (withVariations) {
            groups = co_await groupItems(*repo, items);
        } else {
            groups.reserve(items.size());
            for (const InventoryItem& item : std::as_const(items))
                groups.append(HomeItemGroup(item, {}));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (counting)
        total = co_await std::move(*counting);
    // self is tested first because the other two checks read members, which are gone if the
    // notifier was destroyed during a wait.
    if (!self || !isActive() || generation != generation_)
        co_return;
    PagedItems next = state();
    next.loading = false;
    next.loadingMore = false;
    // Rows, total and hasMore stay as they were, so a failed page does not empty the list.
    if (failure) {
        next.error = corvane::failureSentence(failure);  // shown as it is, in the list
        setState(next);
        co_return;
    }
    next.groups = reset ? groups : next.groups + groups;
    next.loaded = true;
    next.listKey = listKeyOf(page);
    // A full page only suggests more: with exactly 50 matches and a limit of 50, the next
    // loadMore() reads 0 rows and turns this off.
    next.hasMore = pageItems >= page.limit;
    next.total = total;
    // Without a count, what has been read is all that is known; a full read is exact.
    if (!next.hasMore)
        next.total = static_cast<int>(next.groups.size());
    next.error = QString();
    setState(next);
}

const state::NotifierProvider<PagedItemsNotifier> unfiledItemsProvider{
    QStringLiteral("unfiledItemsProvider"), [](state::Ref ref) {
        const std::optional<Membership> membership = ref.watch(currentMembershipProvider);
        ListItemsQuery query;
        // Without a membership the id is empty, which the constructor turns into a loaded list
        // with total 0 and no request.
        query.organizationId = membership ? membership->organizationId() : QString();
        query.limit = 50;
        query.unfiledOnly = true;
        return std::make_unique<PagedItemsNotifier>(ref.read(itemsRepositoryProvider), query, true);
    }};

}  // namespace corvane
