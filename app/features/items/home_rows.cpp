// The home screen's catalog grouping and paging: folder figures, the rows of the centre list
// (groups, loose items, "Load more") and the menu's entries, recomputed from the shared values.
#include "features/items/home_screen.h"

#include "core/qml_property.h"
#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/items/paged_items.h"
#include "data/cart/cart_provider.h"
#include "data/folders/folder_tree.h"
#include "data/orgs/org_provider.h"
#include "data/feature_flags.h"
#include "core/state/settled.h"
#include "data/stock/adjust_request.h"
#include "data/reports/inventory_import_export.h"

#include <QJsonObject>
#include <QPointer>


#include <functional>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Turns the shared catalog, folder and stock values into the texts and row maps the home screen
// displays. The free functions work only from their arguments, while recompute reads the
// providers, works out the scope, figures and totals, and hands them to homeStatusText and
// homeCenterRows. It keeps folder figures and pictures between passes and renews them when their
// sources change. The row lists are compared with the previous ones before their signals go out,
// so an unchanged list is not announced again.
QString plural(qsizetype n) {
    return n == 1 ? QString() : QStringLiteral("s");
}

// Reaching the minimum already counts as low: 5 in stock with a minimum of 5 is low, and so is 0
// with a minimum of 0.
bool itemIsLow(const InventoryItem& item) {
    return item.quantity() <= item.minQuantity();
}

// The key falls back to the kind, which is enough for a row that appears once in a list. Kinds
// that repeat, such as folder lines and groups, must bring a key of their own.
QVariantMap row(const QString& kind, QVariantMap fields = {}) {
    fields.insert(QStringLiteral("kind"), kind);
    if (!fields.contains(QStringLiteral("key")))
        fields.insert(QStringLiteral("key"), kind);
    return fields;
}

QVariantMap itemMap(const InventoryItem& item) {
    return {{"id", item.id()},
            {"name", item.name()},
            {"sku", item.sku()},
            {"quantity", item.quantity()},
            {"minQuantity", item.minQuantity()},
            {"imagePath", item.imagePath()},
            {"folderId", item.folderId()},
            {"price", item.priceLabel()},
            {"low", itemIsLow(item)}};
}

// Starts from the parent's own map and adds what belongs to the group. Loose items use it without
// a location.
QVariantMap groupRow(const HomeItemGroup& group, const QString& location = QString()) {
    QVariantMap map = itemMap(group.parent());
    map.insert(QStringLiteral("location"), location);
    map.insert(QStringLiteral("stockFigure"), group.parent().stockFigure());
    QVariantList variations;
    for (const InventoryItem& v : group.variations())
        variations.append(itemMap(v));
    map.insert(QStringLiteral("variations"), variations);
    // Replaces the value itemMap set from the parent alone, so it has to come after that call.
    map.insert(QStringLiteral("low"), groupIsLow(group));
    map.insert(QStringLiteral("key"), QStringLiteral("g:") + group.parent().id());
    map.insert(QStringLiteral("kind"), QStringLiteral("group"));
    return map;
}

// Every folder's path, names from the root joined by " / ".
QHash<QString, QString> folderPathTexts(const QList<InventoryFolder>& folders) {
    QHash<QString, QString> paths;
    paths.reserve(folders.size());
    // Relies on a parent being visited before its children, so its path is already in the hash:
    // "Garage" first, then "Garage / Shelf". A folder whose parent is not found starts a path with
    // its own name.
    visitFoldersDepthFirst(folders, [&](const InventoryFolder& f, int) {
        const QString parent = paths.value(f.parentFolderId());
        paths.insert(f.id(), parent.isEmpty() ? f.name() : parent + QStringLiteral(" / ") + f.name());
    });
    return paths;
}

}  // namespace

// A zero part is left out: 1 and 3 give "1 item · 3 subfolders", 4 and 0 give "4 items", and only
// two zeros give "Empty".
QString folderCountLabel(int items, int subfolders) {
    if (items == 0 && subfolders == 0)
        return QStringLiteral("Empty");
    QStringList parts;
    if (items > 0)
        parts << QString::number(items) + QStringLiteral(" item") + plural(items);
    if (subfolders > 0)
        parts << QString::number(subfolders) + QStringLiteral(" subfolder") + plural(subfolders);
    return parts.join(QStringLiteral(" · "));
}

// A folder id wins over the unfiled flag; with neither the scope is the root.
HomeScope homeScopeOf(const CatalogScope& scope) {
    if (!scope.folderId().isEmpty())
        return HomeScope::Folder;
    return scope.unfiled() ? HomeScope::Unfiled : HomeScope::Root;
}

// The tests run from the most specific to the most general and the first match wins, so their
// order decides the text. A search term therefore goes before the low stock filter when both are
// set.
QString homeStatusText(const HomeStatusInput& in) {
    // An exact total is preferred. Without one the groups read so far are counted, with a plus
    // while more can be loaded: 50 groups and more to come read "50+", a known total of 120 reads
    // "120".
    const int n = in.totalCount.value_or(in.groupCount);
    const QString more = in.hasMore && !in.totalCount ? QStringLiteral("+") : QString();
    const QString term = in.search.trimmed();
    // Only while there is nothing to show; a reload with cards or groups on screen keeps its usual
    // text.
    if (in.loading && in.groupCount == 0 && in.folderCount == 0)
        return QStringLiteral("Loading…");
    if (in.filtering && !term.isEmpty())
        return QStringLiteral("“") + term + QStringLiteral("” · ") + QString::number(n) + more
               + QStringLiteral(" result") + plural(n);
    if (in.filtering && in.lowStockOnly)
        return QStringLiteral("Needs restock · ") + QString::number(n) + more + QStringLiteral(" item") + plural(n);
    if (in.scope == HomeScope::Unfiled)
        return QStringLiteral("Items not in a folder · ") + QString::number(in.looseCount.value_or(n));
    // A folder whose path could not be built falls through to the general text below.
    if (in.scope == HomeScope::Folder && !in.folderPath.isEmpty())
        return in.folderPath.join(QStringLiteral(" → ")) + QStringLiteral(" · ") + QString::number(n)
               + QStringLiteral(" item") + plural(n);
    QString text = QStringLiteral("Browsing folders");
    if (in.folderCount > 0)
        text += QStringLiteral(" · ") + QString::number(in.folderCount) + QStringLiteral(" folder")
                + plural(in.folderCount);
    // A loose count that is not known yet reads as 0 here.
    return text + QStringLiteral(" · ") + QString::number(in.looseCount.value_or(0)) + QStringLiteral(" loose");
}

// With variations loaded, one low variation makes the group low and the parent's own quantity is
// ignored. If the parent says it has variations but none are loaded, the group is not called low,
// since the parent's figure alone does not decide it.
bool groupIsLow(const HomeItemGroup& group) {
    if (group.variations().isEmpty())
        return group.parent().variationCount() < 1 && itemIsLow(group.parent());
    for (const InventoryItem& v : group.variations())
        if (itemIsLow(v))
            return true;
    return false;
}

// Builds the list from top to bottom in one of three shapes: a note for the unfiled scope, folder
// cards alone at the root, or items, with subfolders above them inside a folder. A search or
// filter uses the item shape in every scope and leaves the folder cards out. Each shape ends with
// a spacer.
QVariantList homeCenterRows(const HomeCenterInput& in) {
    QVariantList rows;
    const bool atRoot = in.scope == HomeScope::Root;
    if (in.scope == HomeScope::Unfiled && !in.filtering) {
        rows.append(row(QStringLiteral("looseNote"),
                         {{"text", QStringLiteral("Loose items are listed in the bar at the bottom of the screen.")}}));
        rows.append(row(QStringLiteral("spacer")));
        return rows;
    }
    if (!in.filtering) {
        const bool noFolders = in.folders.isEmpty();
        // "No folders yet" waits until the catalog has loaded, so it does not flash up during a
        // load. Inside a folder, having no subfolders is normal and adds neither header nor card.
        const bool emptyCardDue = atRoot && noFolders && !in.catalogLoading;
        if (!noFolders || emptyCardDue) {
            rows.append(row(QStringLiteral("folderHeader"),
                             {{"title", atRoot ? QStringLiteral("Folders") : QStringLiteral("Subfolders")},
                              {"manage", in.mayManageFolders}}));
            if (noFolders) {
                rows.append(row(QStringLiteral("noFolders"),
                                 {{"title", QStringLiteral("No folders yet")},
                                  {"text", in.mayManageFolders
                                               ? QStringLiteral("Create a folder to organize stock by aisle, category, or job.")
                                               : QStringLiteral("Ask a manager to set up folders for this inventory.")},
                                  {"newFolder", in.mayManageFolders}}));
            } else {
                // At least one column, because a line is flushed when its size equals this number
                // and 0 would never match. Seven cards in three columns give lines of 3, 3 and 1.
                const int columns = qMax(1, in.columns);
                QVariantList cards;
                const auto flush = [&]() {
                    // The row's position makes the key unique: the header is row 0, so the lines
                    // are folderLine:1, folderLine:2 and so on.
                    const int line = static_cast<int>(rows.size());
                    rows.append(row(QStringLiteral("folderLine"), {{"key", QStringLiteral("folderLine:%1").arg(line)},
                                                                     {"folders", cards},
                                                                     {"columns", columns}}));
                    cards.clear();
                };
                for (const HomeFolderCard& card : in.folders) {
                    // The count label stays blank until the figures are known, so a folder not
                    // counted yet is not labelled from default figures.
                    cards.append(QVariantMap{{"id", card.folder.id()},
                                             {"name", card.folder.name()},
                                             {"imagePath", card.imagePath},
                                             {"items", card.stats.items},
                                             {"low", card.stats.low},
                                             {"subfolders", card.stats.subfolders},
                                             {"countLabel", in.countsKnown ? folderCountLabel(card.stats.items, card.stats.subfolders)
                                                                           : QString()}});
                    if (cards.size() == columns)
                        flush();
                }
                // The last line may be only partly filled and would be lost without this.
                if (!cards.isEmpty())
                    flush();
            }
        }
        if (atRoot) {
            if (emptyCardDue) {
                rows.append(row(QStringLiteral("getStarted"),
                                 {{"text", in.mayManageFolders || in.mayManageItems
                                               ? QStringLiteral("Create folders to organize stock, then add items.")
                                               : QStringLiteral("Ask a manager to add folders and items for this inventory.")},
                                  {"newFolder", in.mayManageFolders},
                                  {"newItem", in.mayManageItems}}));
            }
            // The unfiltered root ends here: it lists no items, even when the catalog holds
            // groups.
            rows.append(row(QStringLiteral("spacer")));
            return rows;
        }
    }

    const QString header = !in.filtering ? QStringLiteral("Items in this folder")
                           : in.lowStockOnly ? QStringLiteral("Items that need restock")
                                             : QStringLiteral("Search results");
    rows.append(row(QStringLiteral("itemsHeader"), {{"title", header}}));
    // With no groups, loading is tested before the error, so a retry shows as loading rather than
    // as the old failure. The empty texts come last, when neither applies. An error while groups
    // are listed adds no row here.
    if (in.groups.isEmpty()) {
        if (in.catalogLoading) {
            rows.append(row(QStringLiteral("itemsLoading")));
        } else if (!in.catalogError.isEmpty()) {
            rows.append(row(QStringLiteral("itemsError"), {{"text", in.catalogError}}));
        } else if (!in.filtering) {
            // Without the right to manage items the row keeps its text, but the action and its
            // label are empty strings.
            rows.append(row(QStringLiteral("itemsEmpty"),
                             {{"title", QStringLiteral("This folder is empty")},
                              {"text", in.mayManageItems
                                           ? QStringLiteral("Add an item here, or move one from another folder.")
                                           : QStringLiteral("Ask a manager to add items here.")},
                              {"action", in.mayManageItems ? QStringLiteral("newItem") : QString()},
                              {"actionLabel", in.mayManageItems ? QStringLiteral("New item") : QString()}}));
        } else {
            rows.append(row(QStringLiteral("itemsEmpty"),
                             {{"title", QStringLiteral("No matching items")},
                              {"text", QStringLiteral("No items match. Try another name or SKU.")},
                              {"action", QStringLiteral("clearSearch")},
                              {"actionLabel", QStringLiteral("Clear search")}}));
        }
    } else {
        // The results of a search or the filter come from many folders: each says where it is.
        const QHash<QString, QString> paths = in.filtering ? folderPathTexts(in.allFolders) : QHash<QString, QString>{};
        for (const HomeItemGroup& group : in.groups) {
            QString location;
            // Only search and filter results carry a location. A folder id missing from allFolders
            // gives an empty one.
            if (in.filtering) {
                const QString folderId = group.parent().folderId();
                location = folderId.isEmpty() ? QStringLiteral("Items not in a folder") : paths.value(folderId);
            }
            rows.append(groupRow(group, location));
        }
        // Offered only below listed groups; the row stays while the next page loads and carries
        // the loading flag.
        if (in.hasMore)
            rows.append(row(QStringLiteral("loadMore"), {{"loading", in.loadingMore}}));
    }
    rows.append(row(QStringLiteral("spacer")));
    return rows;
}

// The calls below set the menu's order. An entry the user may not use is left out rather than
// disabled.
QVariantList homeMenuEntries(const HomeMenuInput& in) {
    QVariantList entries;
    // Labels are read as UTF-8 because some contain characters outside ASCII, such as the ellipsis
    // in "Save inventory PDF…".
    const auto add = [&](const char* value, const char* label, bool shown) {
        if (shown)
            entries.append(QVariantMap{{"value", QString::fromUtf8(value)}, {"label", QString::fromUtf8(label)}});
    };
    const auto divider = [&]() { entries.append(QVariantMap{{"divider", true}}); };
    add("all_folders", "All folders", in.narrow);
    add("settings", "Settings", in.narrow);
    // Drawn only after the narrow entries; a wide menu would otherwise begin with a divider.
    if (in.narrow)
        divider();
    add("folders", "Manage folders", in.mayManageFolders);
    add("manage_items", "Manage items", in.showManageItems);
    add("team", "Team", in.hasMembership);
    add("history", "Stock history", in.mayViewHistory);
    add("jobs", "Jobs", true);
    add("shop_station", "Shop station", in.mayTransfer);
    add("stock_count", "Count stock", in.mayCount);
    add("export_csv", "Export inventory CSV", in.isAdmin);
    add("import_csv", "Import inventory CSV", in.isAdmin);
    add("csv_template", "Download CSV template", in.isAdmin);
    add("low_stock_pdf", "Low stock PDF", in.isAdmin);
    add("low_stock_pdf_save", "Save low stock PDF…", in.isAdmin);
    add("pdf", "Full inventory PDF", in.isAdmin);
    add("pdf_save", "Save inventory PDF…", in.isAdmin);
    add("receipts", "Transfer receipts", in.isAdmin);
    // "Jobs" is always present above, so this divider never opens the menu or directly follows the
    // other one.
    divider();
    add("signout", "Sign out", true);
    return entries;
}

// Keeps tree order in a flat list; depth tells the view how deeply each folder is nested. The move
// sheet takes its choices from here.
QVariantList flatFolderTiles(const QList<InventoryFolder>& folders) {
    QVariantList tiles;
    visitFoldersDepthFirst(folders, [&](const InventoryFolder& f, int depth) {
        tiles.append(QVariantMap{{"id", f.id()}, {"name", f.name()}, {"depth", depth}});
    });
    return tiles;
}

// Rebuilds what the screen shows from the current provider values in one pass. Later steps use
// fields set earlier, scope_ above all, so the order matters.
void HomeScreenState::recompute() {
    listenToOrgLists();
    state::Container& c = container();
    membership_ = c.read(currentMembershipProvider);
    scope_ = c.read(catalogScopeProvider);
    const HomeCatalogState& cat = c.read(homeCatalogProvider);
    const auto& foldersValue = c.read(foldersProvider);
    const auto& looseValue = c.read(unfiledItemsProvider);

    // A name made only of spaces counts as missing and gives "Inventory".
    title_ = membership_ && !membership_->organizationName().trimmed().isEmpty() ? membership_->organizationName()
                                                                                 : QStringLiteral("Inventory");
    cartLineCount_ = c.read(cartProvider).lineCount();
    // Loading and error count only while there is no folder list at all. A refresh that is running
    // or has failed keeps the earlier list on screen.
    foldersLoading_ = foldersValue.isLoading() && !foldersValue.hasValue();
    foldersError_ = !foldersValue.hasValue() && foldersValue.hasError() ? corvane::failureSentence(foldersValue.error()) : QString();
    const QList<InventoryFolder> folders = foldersValue.hasValue() ? foldersValue.value() : QList<InventoryFolder>{};

    // The open folder was deleted elsewhere: back to the root rather than an empty "folder".
    const HomeScope scope = homeScopeOf(scope_);
    // Only a list loaded for a current inventory counts: before the memberships arrive the
    // folder list is empty, and a scope chosen meanwhile (a link, the sidebar) must survive.
    if (scope == HomeScope::Folder && membership_ && foldersValue.hasValue() && !foldersValue.isLoading()) {
        const bool known = std::any_of(folders.begin(), folders.end(),
                                       [&](const InventoryFolder& f) { return f.id() == scope_.folderId(); });
        if (!known) {
            // Queued, because setting the scope now would change shared state while this pass
            // still holds references to provider values. Qt drops the call if the screen is
            // destroyed first.
            QMetaObject::invokeMethod(
                this, [this]() { container().notifier(catalogScopeProvider).set(CatalogScope::overview()); },
                Qt::QueuedConnection);
        }
    }

    // Figures and pictures change only with the values they come from.
    std::optional<FolderStatistics> statistics;
    // Without an inventory, or before its figures arrive, statistics stays empty; that is kept
    // apart from figures that are really zero.
    if (!orgId_.isEmpty()) {
        const auto& statsValue = c.read(folderStatisticsForOrgProvider(orgId_));
        if (statsValue.hasValue())
            statistics = statsValue.value();
    }
    const bool itemsKnown = statistics.has_value();
    // isSharedWith compares the lists' storage, not their elements, so the test is cheap. An equal
    // list with its own storage only costs one extra rebuild. statsValid_ forces the first fill.
    if (!statsValid_ || statistics != statsSource_ || !folders.isSharedWith(statsFolders_)) {
        statsSource_ = statistics;
        statsFolders_ = folders;
        stats_ = statistics ? statistics->folders : QHash<QString, FolderStats>{};
        pictureItems_ = statistics ? statistics->pictureItems() : QList<InventoryItem>{};
        // Pictures depend on both the folders and the picture items, so a change in either empties
        // the cache.
        images_.clear();
        statsValid_ = true;
    }

    const bool isFiltering = filtering();
    QList<InventoryFolder> visible;
    // While filtering, visible stays empty, which also makes the folder count in the status text
    // 0.
    if (!isFiltering) {
        if (scope == HomeScope::Root)
            visible = rootFolders(folders);
        else if (scope == HomeScope::Folder)
            visible = childFolders(folders, scope_.folderId());
    }
    QList<HomeFolderCard> cards;
    cards.reserve(visible.size());
    for (const InventoryFolder& f : visible) {
        // A picture is resolved the first time its folder is shown, then reused until the cache is
        // cleared. The iterator is read at once, as a later insert could invalidate it.
        auto image = images_.constFind(f.id());
        if (image == images_.constEnd())
            image = images_.insert(f.id(), resolveFolderDisplayImagePath(f, folders, pictureItems_));
        cards.append({f, stats_.value(f.id()), *image});
    }

    // The path is kept in two forms: ids with names for the view, bare names for the status text.
    folderPath_.clear();
    QStringList pathNames;
    if (scope == HomeScope::Folder) {
        for (const InventoryFolder& f : corvane::folderPath(folders, scope_.folderId())) {
            folderPath_.append(QVariantMap{{"id", f.id()}, {"name", f.name()}});
            pathNames.append(f.name());
        }
    }

    // A scope change reloads the catalog, which keeps the old scope's groups meanwhile: they
    // must not show as the new folder's items.
    if (!cat.loading)
        loadedScope_ = scope_;
    // With folder A loaded and B just opened, the scopes differ and A's groups are hidden until B
    // arrives. Reloading A leaves the scopes equal, so its groups stay on screen.
    const bool staleGroups = cat.loading && loadedScope_ && !(*loadedScope_ == scope_);
    const QList<HomeItemGroup> groups = staleGroups ? QList<HomeItemGroup>{} : cat.groups;
    // Counted after stale groups are dropped, so the status text does not give the old scope's
    // number.
    groupCount_ = static_cast<int>(groups.size());
    looseLoaded_ = looseValue.loaded;
    looseError_ = !looseValue.loaded ? looseValue.error : QString();
    looseHasMore_ = looseValue.hasMore;
    looseLoadingMore_ = looseValue.loadingMore;
    std::optional<int> loose;
    QVariantList looseRows;
    if (looseValue.loaded) {
        // The exact number, from the figures or the list's own count; the groups read so far
        // only while neither is known.
        loose = looseValue.total ? *looseValue.total
                : statistics     ? statistics->looseItems
                                 : static_cast<int>(looseValue.groups.size());
        for (const HomeItemGroup& g : looseValue.groups)
            looseRows.append(groupRow(g));
    }
    // -1 tells the view the number is unknown, since 0 would mean there are no loose items.
    looseTotal_ = loose.value_or(-1);
    if (looseRows != looseItems_) {
        looseItems_ = looseRows;
        emit looseItemsChanged();
    }
    // Exact: a filter's count, or, in a folder, its own items as the backend counts them.
    std::optional<int> shownTotal;
    // A stale total is withheld along with the stale groups. Without a filter, the root and the
    // unfiled list leave this empty, as their texts use the loose count.
    if (isFiltering) {
        if (!staleGroups)
            shownTotal = cat.total;
    } else if (scope == HomeScope::Folder && statistics && !staleGroups) {
        shownTotal = statistics->folders.value(scope_.folderId()).ownItems;
    }
    // folderCount covers only the folders shown at this level, not the whole tree.
    statusText_ = homeStatusText({.folderCount = static_cast<int>(visible.size()),
                                  .hasMore = cat.hasMore,
                                  .groupCount = groupCount_,
                                  .totalCount = shownTotal,
                                  .loading = cat.loading,
                                  .looseCount = loose,
                                  .lowStockOnly = lowStockWanted_,
                                  .folderPath = pathNames,
                                  .scope = scope,
                                  .search = cleanSearchText(searchText_),
                                  .filtering = isFiltering});

    // The list is hidden while the folders load: rows built then (an empty inventory's cards)
    // would only be made and thrown away.
    const QVariantList rows = foldersLoading_ ? QVariantList{}
                                              : homeCenterRows({.scope = scope,
                                                                .filtering = isFiltering,
                                                                .lowStockOnly = lowStockWanted_,
                                                                .folders = cards,
                                                                .catalogLoading = cat.loading,
                                                                .loadingMore = cat.loadingMore,
                                                                .hasMore = cat.hasMore,
                                                                .catalogError = cat.error,
                                                                .groups = groups,
                                                                .allFolders = folders,
                                                                .mayManageItems = mayManageItems(),
                                                                .mayManageFolders = mayManageFolders(),
                                                                .columns = folderColumns_,
                                                                .countsKnown = itemsKnown});
    // Compared by content, so a pass that yields the same rows does not make the view rebuild its
    // list.
    if (rows != rows_) {
        rows_ = rows;
        emit rowsChanged();
    }
    // Sent on every pass, changed or not, and last, when all the fields are up to date.
    emit changed();
}

// Only asks for the next page and leaves rows_ alone; new groups and the loading flag reach the
// rows through recompute.
void HomeScreenState::loadMore() {
    catalog()->requestMore();
}

}  // namespace corvane
