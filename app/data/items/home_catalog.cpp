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

QList<InventoryItem> sortedByLowerName(QList<InventoryItem> items) {
    std::stable_sort(items.begin(), items.end(), [](const InventoryItem& a, const InventoryItem& b) {
        return a.name().toLower() < b.name().toLower();
    });
    return items;
}

QCoro::Task<QList<HomeItemGroup>> groupItems(const ItemsRepository& repo, QList<InventoryItem> items) {
    // All variation lists are requested at once; the page is ready when every one is.
    std::vector<QCoro::Task<QList<InventoryItem>>> pending;
    QList<int> indexes;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].variationCount() >= 1) {
            pending.push_back(repo.listVariations(items[i].id()));
            indexes.append(i);
        }
    }
    QList<QList<InventoryItem>> variations(items.size());
    std::exception_ptr failure;
    for (size_t k = 0; k < pending.size(); ++k) {
        try {
            variations[indexes[static_cast<int>(k)]] = sortedByLowerName(co_await std::move(pending[k]));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    QList<HomeItemGroup> groups;
    groups.reserve(items.size());
    for (int i = 0; i < items.size(); ++i)
        groups.append(HomeItemGroup(items[i], variations[i]));
    co_return groups;
}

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
        if (isActive())
            spawn(reload());
    });
}

QCoro::Task<void> HomeCatalogNotifier::reload() {
    offset_ = 0;
    setState(state().copyWith({.loading = true, .hasMore = true, .clearError = true, .total = std::optional<int>()}));
    co_await fetch(true);
}

QCoro::Task<void> HomeCatalogNotifier::loadMore() {
    if (state().loading || state().loadingMore || !state().hasMore)
        co_return;
    setState(state().copyWith({.loadingMore = true, .clearError = true}));
    co_await fetch(false);
}

QCoro::Task<void> HomeCatalogNotifier::setSearch(QString text) {
    if (text == state().search)
        co_return;
    setState(state().copyWith({.search = text}));
    co_await reload();
}

QCoro::Task<void> HomeCatalogNotifier::setLowStockOnly(bool flag) {
    if (flag == state().lowStockOnly)
        co_return;
    setState(state().copyWith({.lowStockOnly = flag}));
    co_await reload();
}

QCoro::Task<void> HomeCatalogNotifier::setWholeInventory(bool flag) {
    if (flag == state().wholeInventory)
        co_return;
    setState(state().copyWith({.wholeInventory = flag}));
    // Only a search or the restock filter inside a folder depends on it.
    if (!state().search.trimmed().isEmpty() || state().lowStockOnly)
        co_await reload();
}

QCoro::Task<void> HomeCatalogNotifier::fetch(bool reset) {
    const quint64 generation = ++generation_;
    QPointer<HomeCatalogNotifier> self(this);
    const std::optional<Membership> membership = container_->read(currentMembershipProvider);
    if (!membership) {
        setState(state().copyWith({.groups = QList<HomeItemGroup>{}, .loading = false, .loadingMore = false,
                                   .hasMore = false}));
        co_return;
    }
    const CatalogScope scope = container_->read(catalogScopeProvider);
    const QString term = state().search.trimmed();
    // Filled field by field: g++ 12 destroys temporaries of a braced initializer or a
    // conditional inside a coroutine twice, which under-counts shared strings.
    ListItemsQuery query;
    query.organizationId = membership->organizationId();
    query.limit = pageSize;
    query.offset = offset_;
    const bool filtering = !term.isEmpty() || state().lowStockOnly;
    if (filtering) {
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
        query.folderId = scope.folderId();
        query.unfiledOnly = scope.unfiled();
    }
    auto repo = repo_;
    QList<HomeItemGroup> groups;
    int pageItems = 0;
    std::exception_ptr failure;
    // A filtered first page is counted beside it (the count never throws).
    std::optional<QCoro::Task<std::optional<int>>> counting;
    if (reset && filtering)
        counting.emplace(repo->countItems(query));
    try {
        const QList<InventoryItem> items = co_await repo->listItems(query);
        pageItems = static_cast<int>(items.size());
        groups = co_await groupItems(*repo, items);
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<int> total = reset ? std::nullopt : state().total;
    if (counting)
        total = co_await std::move(*counting);
    if (!self || !isActive() || generation != generation_)
        co_return;  // superseded by a newer load, or the holder is gone
    if (failure) {
        setState(state().copyWith(
            {.loading = false, .loadingMore = false, .error = failureSentence(failure)}));
        co_return;
    }
    QList<HomeItemGroup> all = reset ? groups : state().groups + groups;
    offset_ = static_cast<int>(all.size());
    const bool more = pageItems >= pageSize;
    if (filtering && !more)
        total = static_cast<int>(all.size());
    setState(state().copyWith({.groups = std::move(all), .loading = false, .loadingMore = false,
                               .hasMore = more, .clearError = true, .total = total}));
}

const state::NotifierProvider<HomeCatalogNotifier> homeCatalogProvider{
    QStringLiteral("homeCatalogProvider"), [](state::Ref ref) {
        return std::make_unique<HomeCatalogNotifier>(&ref.container(), ref.read(itemsRepositoryProvider));
    }};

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
