#pragma once
// The home catalog: what scope is shown, the page-wise growing list of item groups with its
// search, low-stock filter and errors, the loose items and the folder list of the current
// inventory, and the per-item values of the detail screen.

#include "core/state/notifier.h"
#include "core/state/providers.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "shared/models/quantity_event.h"
#include "core/spawn.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

// What the home catalog shows: the folder overview (no folder, not unfiled), the loose
// items (no folder, unfiled) or one folder.
class CatalogScope {
    Q_GADGET
    Q_PROPERTY(QString folderId READ folderId CONSTANT)
    Q_PROPERTY(bool unfiled READ unfiled CONSTANT)
public:
    CatalogScope() = default;
    CatalogScope(QString folderId, bool unfiled) : folderId_(std::move(folderId)), unfiled_(unfiled) {}
    static CatalogScope overview() { return {}; }
    static CatalogScope looseItems() { return {QString(), true}; }
    static CatalogScope folder(const QString& id) { return {id, false}; }
    QString folderId() const { return folderId_; }
    bool unfiled() const { return unfiled_; }
    friend bool operator==(const CatalogScope&, const CatalogScope&) = default;

private:
    QString folderId_;
    bool unfiled_ = false;
};

class CatalogScopeNotifier : public state::Notifier<CatalogScope> {
    Q_OBJECT
public:
    void set(const CatalogScope& scope) {
        if (!(scope == state()))
            setState(scope);
    }
    Q_INVOKABLE void showOverview() { set(CatalogScope::overview()); }
    Q_INVOKABLE void showLooseItems() { set(CatalogScope::looseItems()); }
    Q_INVOKABLE void showFolder(const QString& folderId) { set(CatalogScope::folder(folderId)); }
};

// A top-level item with its live variations (by lower-case name, ascending).
class HomeItemGroup {
    Q_GADGET
    Q_PROPERTY(InventoryItem parent READ parent CONSTANT)
    Q_PROPERTY(QVariantList variations READ variationsValue CONSTANT)
public:
    HomeItemGroup() = default;
    HomeItemGroup(InventoryItem parent, QList<InventoryItem> variations)
        : parent_(std::move(parent)), variations_(std::move(variations)) {}
    InventoryItem parent() const { return parent_; }
    QList<InventoryItem> variations() const { return variations_; }
    QVariantList variationsValue() const;
    friend bool operator==(const HomeItemGroup&, const HomeItemGroup&) = default;

private:
    InventoryItem parent_;
    QList<InventoryItem> variations_;
};

// Variations sorted by lower-case name, ascending.
QList<InventoryItem> sortedByLowerName(QList<InventoryItem> items);
// Turns a page of items into groups, fetching the variations of items that have some.
QCoro::Task<QList<HomeItemGroup>> groupItems(const ItemsRepository& repo, QList<InventoryItem> items);
// The same for a page that may carry its variations: only the missing ones are fetched.
QCoro::Task<QList<HomeItemGroup>> groupListed(const ItemsRepository& repo, QList<ListedItem> page);

class HomeCatalogState {
    Q_GADGET
    Q_PROPERTY(QVariantList groups READ groupsValue CONSTANT)
    Q_PROPERTY(bool loading MEMBER loading CONSTANT)
    Q_PROPERTY(bool loadingMore MEMBER loadingMore CONSTANT)
    Q_PROPERTY(bool hasMore MEMBER hasMore CONSTANT)
    Q_PROPERTY(QString error MEMBER error CONSTANT)
    Q_PROPERTY(QString search MEMBER search CONSTANT)
    Q_PROPERTY(bool lowStockOnly MEMBER lowStockOnly CONSTANT)
    Q_PROPERTY(bool wholeInventory MEMBER wholeInventory CONSTANT)
public:
    QList<HomeItemGroup> groups;
    bool loading = false;
    bool loadingMore = false;
    bool hasMore = true;
    QString error;  // null: none
    QString search = QStringLiteral("");
    bool lowStockOnly = false;
    // Inside a folder a search or the restock filter covers the folder and every folder below
    // it; with this set, the whole inventory.
    bool wholeInventory = false;
    // Every match of a search or the restock filter, counted by the backend; none until
    // counted, when not filtering, or when the backend cannot count.
    std::optional<int> total;

    struct Changes {
        std::optional<QList<HomeItemGroup>> groups;
        std::optional<bool> loading;
        std::optional<bool> loadingMore;
        std::optional<bool> hasMore;
        std::optional<QString> error;
        bool clearError = false;
        std::optional<QString> search;
        std::optional<bool> lowStockOnly;
        std::optional<bool> wholeInventory;
        std::optional<std::optional<int>> total;
    };
    HomeCatalogState copyWith(const Changes& c) const;
    QVariantList groupsValue() const;
};

// The item ids a change touched (a variation's parent among them); none: any loaded row may
// have changed.
using TouchedItems = std::optional<QSet<QString>>;

class HomeCatalogNotifier : public state::Notifier<HomeCatalogState> {
    Q_OBJECT
public:
    static constexpr int pageSize = 50;
    // Reads the current membership and scope from `container` at every load.
    HomeCatalogNotifier(state::Container* container, std::shared_ptr<ItemsRepository> repo);

    QCoro::Task<void> reload();
    QCoro::Task<void> loadMore();
    QCoro::Task<void> setSearch(QString text);
    QCoro::Task<void> setLowStockOnly(bool flag);
    // After a change elsewhere: reads every loaded row again in one window (same scope, search,
    // filter and order), so a changed row is updated where it is, a removed one goes, a new one
    // appears where it sorts, and the loaded pages stay. Rows that did not change keep their
    // values, so a view keeps their delegates and pictures. The variations of touched parents
    // (all parents when `touched` is none) are read again too. A refresh asked for while a load
    // runs follows it.
    QCoro::Task<void> refreshInPlace(TouchedItems touched = std::nullopt);
    QCoro::Task<void> setWholeInventory(bool flag);

    Q_INVOKABLE void requestReload() { spawn(reload()); }
    Q_INVOKABLE void requestMore() { spawn(loadMore()); }
    Q_INVOKABLE void changeSearch(const QString& text) { spawn(setSearch(text)); }
    Q_INVOKABLE void changeLowStockOnly(bool flag) { spawn(setLowStockOnly(flag)); }
    Q_INVOKABLE void changeWholeInventory(bool flag) { spawn(setWholeInventory(flag)); }

private:
    QCoro::Task<void> fetch(bool reset);
    // The list request for the current scope, search and filter; none without an inventory.
    std::optional<ListItemsQuery> currentQuery(int offset, int limit) const;
    // A search or the restock filter is on.
    bool filtering() const;
    void runPendingRefresh();
    bool refreshing_ = false;
    // A refresh asked for while a load or another refresh ran, with what it touched.
    bool refreshPending_ = false;
    TouchedItems pendingTouched_ = QSet<QString>{};
    bool moreAfterRefresh_ = false;
    state::Container* container_;
    std::shared_ptr<ItemsRepository> repo_;
    int offset_ = 0;
    // Every load takes a number; a load that a newer one superseded drops its result.
    quint64 generation_ = 0;
    std::optional<Membership> lastMembership_;
    CatalogScope lastScope_;
    state::Subscription membershipSub_;
    state::Subscription scopeSub_;
};

inline const state::NotifierProvider<CatalogScopeNotifier> catalogScopeProvider{
    QStringLiteral("catalogScopeProvider"), [](state::Ref) { return std::make_unique<CatalogScopeNotifier>(); },
    state::Lifetime::KeepAlive};

extern const state::NotifierProvider<HomeCatalogNotifier> homeCatalogProvider;
// The home catalog, when something holds it, refreshed in place (see refreshInPlace).
void refreshHomeCatalogInPlace(state::Container& container, TouchedItems touched = std::nullopt);
extern const state::FutureProvider<QList<InventoryFolder>> foldersProvider;
extern const state::Family<state::FutureProvider<InventoryItem>, QString> itemProvider;
extern const state::Family<state::FutureProvider<QList<InventoryItem>>, QString> itemVariationsProvider;
extern const state::Family<state::FutureProvider<QList<QuantityEvent>>, QString> itemHistoryProvider;

// What a search field's text becomes as a search: control characters (line breaks, tabs,
// a scanner's group separator) dropped, at most `maxSearchLength` characters.
inline constexpr int maxSearchLength = 200;
QString cleanSearchText(const QString& text);

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::CatalogScope)
Q_DECLARE_METATYPE(corvane::HomeItemGroup)
Q_DECLARE_METATYPE(corvane::HomeCatalogState)
