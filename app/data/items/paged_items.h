#pragma once
// A list of top-level items read page by page with the exact number of matches beside it, so
// a list of any length is reachable and its count is the database's. Used by the loose-items
// bar, the sidebar's open folders and the manage-items list.

#include "core/state/notifier.h"
#include "core/state/providers.h"
#include "data/items/home_catalog.h"
#include "data/items/items_repository.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

struct PagedItems {
    QList<HomeItemGroup> groups;  // in the backend's order (lower-case name, A to Z)
    std::optional<int> total;     // every match; none until counted (or when it cannot be)
    bool loaded = false;          // a first page arrived
    bool loading = false;
    bool loadingMore = false;
    bool hasMore = false;
    QString error;                // the last load's failure; null when none
    QString listKey;              // what is listed (inventory, folder, filter)
    friend bool operator==(const PagedItems&, const PagedItems&) = default;
};

class PagedItemsNotifier : public state::Notifier<PagedItems> {
    Q_OBJECT
public:
    // `query`'s limit is the page size; with `withVariations` each item's variations are read too.
    PagedItemsNotifier(std::shared_ptr<ItemsRepository> repo, ListItemsQuery query, bool withVariations);

    QCoro::Task<void> reload();
    QCoro::Task<void> loadMore();
    Q_INVOKABLE void requestReload() { spawn(reload()); }
    Q_INVOKABLE void requestMore() { spawn(loadMore()); }
    // A new filter (search text): starts over from the first page.
    void setQuery(ListItemsQuery query);
    const ListItemsQuery& query() const { return query_; }
    // When re-created (after an edit or a live update): the rows of the list it replaces stay
    // shown, and the first load reads as many rows again in place of one page.
    void carryOver(const PagedItems& previous);

private:
    QCoro::Task<void> fetch(bool reset);
    std::shared_ptr<ItemsRepository> repo_;
    ListItemsQuery query_;
    bool withVariations_;
    quint64 generation_ = 0;
    int refreshRows_ = 0;  // rows the next first load reads (0: one page)
};

// The loose items (no folder) of the current inventory, 50 a page, with their exact number.
extern const state::NotifierProvider<PagedItemsNotifier> unfiledItemsProvider;

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::PagedItems)
