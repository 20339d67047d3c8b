#include "features/items/home_screen.h"

#include "core/qml_property.h"
#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "core/sidebar/sidebar_providers.h"
#include "features/cart/cart_provider.h"
#include "features/folders/folder_tree.h"
#include "features/orgs/org_provider.h"
#include "core/feature_flags.h"
#include "core/state/settled.h"
#include "features/stock/adjust_quantity_sheet.h"
#include "features/reports/inventory_import_export.h"

#include <QJsonObject>
#include <QPointer>

#include <QSet>

#include <functional>
#include <utility>
#include <vector>

namespace corvane {

namespace {

QString plural(qsizetype n) {
    return n == 1 ? QString() : QStringLiteral("s");
}

bool itemIsLow(const InventoryItem& item) {
    return item.quantity() <= item.minQuantity();
}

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

QVariantMap groupRow(const HomeItemGroup& group) {
    QVariantMap map = itemMap(group.parent());
    QVariantList variations;
    for (const InventoryItem& v : group.variations())
        variations.append(itemMap(v));
    map.insert(QStringLiteral("variations"), variations);
    map.insert(QStringLiteral("low"), groupIsLow(group));
    map.insert(QStringLiteral("key"), QStringLiteral("g:") + group.parent().id());
    map.insert(QStringLiteral("kind"), QStringLiteral("group"));
    return map;
}

// The prompt's answer trimmed and cut to the field's length; none when it was cancelled, is
// blank, or is the name the prompt started with.
QCoro::Task<std::optional<QString>> askNewName(PromptRequest request) {
    const QString current = request.text;
    const int maxLength = request.maxLength;
    const std::optional<QString> answer = co_await uiServices().dialogs->prompt(request);
    if (!answer)
        co_return std::nullopt;
    const QString name = answer->trimmed().left(maxLength);
    if (name.isEmpty() || name == current)
        co_return std::nullopt;
    co_return name;
}

}  // namespace

QHash<QString, FolderStats> folderStats(const QList<InventoryItem>& items, const QList<InventoryFolder>& folders) {
    // Folders by index, so the walk below runs over plain arrays.
    const int n = static_cast<int>(folders.size());
    QHash<QString, int> index;
    index.reserve(n);
    for (int i = 0; i < n; ++i)
        index.insert(folders[i].id(), i);
    std::vector<FolderStats> own(n);
    for (const InventoryItem& item : items) {
        if (!item.parentItemId().isEmpty() || item.folderId().isEmpty())
            continue;
        const auto it = index.constFind(item.folderId());
        if (it == index.constEnd())
            continue;
        FolderStats& s = own[*it];
        ++s.items;
        if (item.variationCount() < 1 && itemIsLow(item))
            ++s.low;
    }
    std::vector<std::vector<int>> children(n);
    for (int i = 0; i < n; ++i) {
        const auto parent = index.constFind(folders[i].parentFolderId());
        if (!folders[i].parentFolderId().isEmpty() && parent != index.constEnd())
            children[*parent].push_back(i);
    }

    // Depth first without recursion; a folder met again on the current path (a cycle) counts 0.
    enum : char { unseen, onPath, done };
    std::vector<char> mark(n, unseen);
    std::vector<FolderStats> total(n);
    std::vector<std::pair<int, size_t>> stack;
    for (int root = 0; root < n; ++root) {
        if (mark[root] != unseen)
            continue;
        stack.push_back({root, 0});
        mark[root] = onPath;
        total[root] = own[root];
        while (!stack.empty()) {
            auto& [folder, next] = stack.back();
            if (next < children[folder].size()) {
                const int child = children[folder][next++];
                if (mark[child] == unseen) {
                    mark[child] = onPath;
                    total[child] = own[child];
                    stack.push_back({child, 0});
                } else if (mark[child] == done) {
                    FolderStats& s = total[folder];
                    s.items += total[child].items;
                    s.low += total[child].low;
                    s.subfolders += 1 + total[child].subfolders;
                }
                continue;
            }
            const int finished = folder;
            mark[finished] = done;
            stack.pop_back();
            if (!stack.empty()) {
                FolderStats& s = total[stack.back().first];
                s.items += total[finished].items;
                s.low += total[finished].low;
                s.subfolders += 1 + total[finished].subfolders;
            }
        }
    }
    QHash<QString, FolderStats> result;
    result.reserve(n);
    for (int i = 0; i < n; ++i)
        result.insert(folders[i].id(), total[i]);
    return result;
}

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

HomeScope homeScopeOf(const CatalogScope& scope) {
    if (!scope.folderId().isEmpty())
        return HomeScope::Folder;
    return scope.unfiled() ? HomeScope::Unfiled : HomeScope::Root;
}

QString homeStatusText(const HomeStatusInput& in) {
    const int n = in.groupCount;
    const QString more = in.hasMore ? QStringLiteral("+") : QString();
    const QString term = in.search.trimmed();
    if (in.loading && n == 0 && in.folderCount == 0)
        return QStringLiteral("Loading…");
    if (in.filtering && !term.isEmpty())
        return QStringLiteral("“") + term + QStringLiteral("” · ") + QString::number(n) + more
               + QStringLiteral(" result") + plural(n);
    if (in.filtering && in.lowStockOnly)
        return QStringLiteral("Needs restock · ") + QString::number(n) + more + QStringLiteral(" item") + plural(n);
    if (in.scope == HomeScope::Unfiled)
        return QStringLiteral("Items not in a folder · ") + QString::number(in.looseCount.value_or(n));
    if (in.scope == HomeScope::Folder && !in.folderPath.isEmpty())
        return in.folderPath.join(QStringLiteral(" → ")) + QStringLiteral(" · ") + QString::number(n)
               + QStringLiteral(" item") + plural(n);
    QString text = QStringLiteral("Browsing folders");
    if (in.folderCount > 0)
        text += QStringLiteral(" · ") + QString::number(in.folderCount) + QStringLiteral(" folder")
                + plural(in.folderCount);
    return text + QStringLiteral(" · ") + QString::number(in.looseCount.value_or(0)) + QStringLiteral(" loose");
}

bool groupIsLow(const HomeItemGroup& group) {
    if (group.variations().isEmpty())
        return group.parent().variationCount() < 1 && itemIsLow(group.parent());
    for (const InventoryItem& v : group.variations())
        if (itemIsLow(v))
            return true;
    return false;
}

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
                const int columns = qMax(1, in.columns);
                QVariantList cards;
                const auto flush = [&]() {
                    const int line = static_cast<int>(rows.size());
                    rows.append(row(QStringLiteral("folderLine"), {{"key", QStringLiteral("folderLine:%1").arg(line)},
                                                                     {"folders", cards},
                                                                     {"columns", columns}}));
                    cards.clear();
                };
                for (const HomeFolderCard& card : in.folders) {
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
            rows.append(row(QStringLiteral("spacer")));
            return rows;
        }
    }

    const QString header = !in.filtering ? QStringLiteral("Items in this folder")
                           : in.lowStockOnly ? QStringLiteral("Items that need restock")
                                             : QStringLiteral("Search results");
    rows.append(row(QStringLiteral("itemsHeader"), {{"title", header}}));
    if (in.groups.isEmpty()) {
        if (in.catalogLoading) {
            rows.append(row(QStringLiteral("itemsLoading")));
        } else if (!in.catalogError.isEmpty()) {
            rows.append(row(QStringLiteral("itemsError"), {{"text", in.catalogError}}));
        } else if (!in.filtering) {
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
        for (const HomeItemGroup& group : in.groups)
            rows.append(groupRow(group));
        if (in.hasMore)
            rows.append(row(QStringLiteral("loadMore"), {{"loading", in.loadingMore}}));
    }
    rows.append(row(QStringLiteral("spacer")));
    return rows;
}

QVariantList homeMenuEntries(const HomeMenuInput& in) {
    QVariantList entries;
    const auto add = [&](const char* value, const char* label, bool shown) {
        if (shown)
            entries.append(QVariantMap{{"value", QString::fromUtf8(value)}, {"label", QString::fromUtf8(label)}});
    };
    const auto divider = [&]() { entries.append(QVariantMap{{"divider", true}}); };
    add("all_folders", "All folders", in.narrow);
    add("settings", "Settings", in.narrow);
    if (in.narrow)
        divider();
    add("folders", "Manage folders", in.mayManageFolders);
    add("manage_items", "Manage items", in.showManageItems);
    add("team", "Team", in.hasMembership);
    add("history", "Stock history", in.mayViewHistory);
    add("jobs", "Jobs", true);
    add("shop_station", "Shop station", in.mayTransfer);
    add("export_csv", "Export inventory CSV", in.isAdmin);
    add("import_csv", "Import inventory CSV", in.isAdmin);
    add("csv_template", "Download CSV template", in.isAdmin);
    add("low_stock_pdf", "Low stock PDF", in.isAdmin);
    add("low_stock_pdf_save", "Save low stock PDF…", in.isAdmin);
    add("pdf", "Full inventory PDF", in.isAdmin);
    add("pdf_save", "Save inventory PDF…", in.isAdmin);
    add("receipts", "Transfer receipts", in.isAdmin);
    divider();
    add("signout", "Sign out", true);
    return entries;
}

QVariantList flatFolderTiles(const QList<InventoryFolder>& folders) {
    QVariantList tiles;
    QSet<QString> seen;
    std::function<void(const QList<InventoryFolder>&, int)> add = [&](const QList<InventoryFolder>& level, int depth) {
        for (const InventoryFolder& f : level) {
            if (seen.contains(f.id()))
                continue;
            seen.insert(f.id());
            tiles.append(QVariantMap{{"id", f.id()}, {"name", f.name()}, {"depth", depth}});
            add(childFolders(folders, f.id()), depth + 1);
        }
    };
    add(rootFolders(folders), 0);
    return tiles;
}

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

// --- HomeScreenState ---

HomeScreenState::HomeScreenState(QObject* parent) : ScreenState(parent) {
    start();
}

HomeScreenState::HomeScreenState(state::Container* container, QObject* parent) : ScreenState(container, parent) {
    start();
}

HomeScreenState::~HomeScreenState() = default;

void HomeScreenState::start() {
    debounce_.setSingleShot(true);
    debounce_.setInterval(searchDelayMs);
    connect(&debounce_, &QTimer::timeout, this, [this]() { applySearchNow(cleanSearchText(searchText_)); });
    const auto again = [this](const auto&) { scheduleRecompute(); };
    // Listeners only schedule: subscribing or unsubscribing from inside the container's
    // notification would change the lists it is walking.
    watch(currentMembershipProvider, again);
    watch(catalogScopeProvider, again);
    watch(homeCatalogProvider, [this](const HomeCatalogState&) {
        reapplyFilters();
        scheduleRecompute();
    });
    watch(foldersProvider, again);
    watch(unfiledItemsProvider, again);
    watch(cartProvider, again);
    recompute();
}

void HomeScreenState::listenToOrgLists() {
    const QString orgId = currentOrgIdOf(container().read(currentMembershipProvider)).value_or(QString());
    if (orgId == orgId_ && itemsSub_.active())
        return;
    orgId_ = orgId;
    itemsSub_.reset();
    if (!orgId.isEmpty())
        itemsSub_ = container().listen(sidebarItemsForOrgProvider(orgId), [this](const auto&) { scheduleRecompute(); });
}

HomeCatalogNotifier* HomeScreenState::catalog() {
    return &container().notifier(homeCatalogProvider);
}

// A new catalog holder (after an edit or a live update) starts with no search and the filter
// off: give it what the field and the chip show.
void HomeScreenState::reapplyFilters() {
    const HomeCatalogState& s = container().read(homeCatalogProvider);
    if (debounce_.isActive())
        return;  // the pending search will set it
    if (s.search == appliedSearch_ && s.lowStockOnly == lowStockWanted_)
        return;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            HomeCatalogNotifier* n = catalog();
            if (n->state().search != appliedSearch_)
                n->changeSearch(appliedSearch_);
            if (n->state().lowStockOnly != lowStockWanted_)
                n->changeLowStockOnly(lowStockWanted_);
        },
        Qt::QueuedConnection);
}

void HomeScreenState::scheduleRecompute() {
    if (recomputeScheduled_)
        return;
    recomputeScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            recomputeScheduled_ = false;
            recompute();
        },
        Qt::QueuedConnection);
}

bool HomeScreenState::filtering() const {
    return !cleanSearchText(searchText_).trimmed().isEmpty() || lowStockWanted_;
}

bool HomeScreenState::showManageItems() const {
    return mayManageItems() && homeScopeOf(scope_) == HomeScope::Folder && groupCount_ > 0;
}

void HomeScreenState::recompute() {
    listenToOrgLists();
    state::Container& c = container();
    membership_ = c.read(currentMembershipProvider);
    scope_ = c.read(catalogScopeProvider);
    const HomeCatalogState& cat = c.read(homeCatalogProvider);
    const auto& foldersValue = c.read(foldersProvider);
    const auto& looseValue = c.read(unfiledItemsProvider);

    title_ = membership_ && !membership_->organizationName().trimmed().isEmpty() ? membership_->organizationName()
                                                                                 : QStringLiteral("Inventory");
    cartLineCount_ = c.read(cartProvider).lineCount();
    foldersLoading_ = foldersValue.isLoading() && !foldersValue.hasValue();
    foldersError_ = !foldersValue.hasValue() && foldersValue.hasError() ? foldersValue.errorText() : QString();
    const QList<InventoryFolder> folders = foldersValue.hasValue() ? foldersValue.value() : QList<InventoryFolder>{};

    // The open folder was deleted elsewhere: back to the root rather than an empty "folder".
    const HomeScope scope = homeScopeOf(scope_);
    // Only a list loaded for a current inventory counts: before the memberships arrive the
    // folder list is empty, and a scope chosen meanwhile (a link, the sidebar) must survive.
    if (scope == HomeScope::Folder && membership_ && foldersValue.hasValue() && !foldersValue.isLoading()) {
        const bool known = std::any_of(folders.begin(), folders.end(),
                                       [&](const InventoryFolder& f) { return f.id() == scope_.folderId(); });
        if (!known) {
            QMetaObject::invokeMethod(
                this, [this]() { container().notifier(catalogScopeProvider).set(CatalogScope::overview()); },
                Qt::QueuedConnection);
        }
    }

    // Statistics and pictures change only with the lists they come from.
    QList<InventoryItem> items;
    bool itemsKnown = false;
    if (!orgId_.isEmpty()) {
        const auto& itemsValue = c.read(sidebarItemsForOrgProvider(orgId_));
        if (itemsValue.hasValue())
            items = itemsValue.value();
        itemsKnown = itemsValue.hasValue();
    }
    if (!statsValid_ || !items.isSharedWith(statsItems_) || !folders.isSharedWith(statsFolders_)) {
        statsItems_ = items;
        statsFolders_ = folders;
        stats_ = folderStats(items, folders);
        images_.clear();
        statsValid_ = true;
    }

    const bool isFiltering = filtering();
    QList<InventoryFolder> visible;
    if (!isFiltering) {
        if (scope == HomeScope::Root)
            visible = rootFolders(folders);
        else if (scope == HomeScope::Folder)
            visible = childFolders(folders, scope_.folderId());
    }
    QList<HomeFolderCard> cards;
    cards.reserve(visible.size());
    for (const InventoryFolder& f : visible) {
        auto image = images_.constFind(f.id());
        if (image == images_.constEnd())
            image = images_.insert(f.id(), resolveFolderDisplayImagePath(f, folders, items));
        cards.append({f, stats_.value(f.id()), *image});
    }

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
    const bool staleGroups = cat.loading && loadedScope_ && !(*loadedScope_ == scope_);
    const QList<HomeItemGroup> groups = staleGroups ? QList<HomeItemGroup>{} : cat.groups;
    groupCount_ = static_cast<int>(groups.size());
    looseLoaded_ = looseValue.hasValue();
    looseError_ = !looseValue.hasValue() && looseValue.hasError() ? looseValue.errorText() : QString();
    std::optional<int> loose;
    QVariantList looseRows;
    if (looseValue.hasValue()) {
        loose = static_cast<int>(looseValue.value().size());
        for (const HomeItemGroup& g : looseValue.value())
            looseRows.append(groupRow(g));
    }
    if (looseRows != looseItems_) {
        looseItems_ = looseRows;
        emit looseItemsChanged();
    }
    statusText_ = homeStatusText({.folderCount = static_cast<int>(visible.size()),
                                  .hasMore = cat.hasMore,
                                  .groupCount = groupCount_,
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
                                                                .mayManageItems = mayManageItems(),
                                                                .mayManageFolders = mayManageFolders(),
                                                                .columns = folderColumns_,
                                                                .countsKnown = itemsKnown});
    if (rows != rows_) {
        rows_ = rows;
        emit rowsChanged();
    }
    emit changed();
}

void HomeScreenState::setSearchText(const QString& text) {
    if (text == searchText_)
        return;
    searchText_ = text;
    emit searchTextChanged();
    debounce_.start();  // replaces any pending search
    scheduleRecompute();
}

void HomeScreenState::applySearchNow(const QString& text) {
    debounce_.stop();
    appliedSearch_ = text;
    catalog()->changeSearch(text);
    scheduleRecompute();
}

void HomeScreenState::scanBarcode() {
    spawn(scanBarcodeFlow());
}

void HomeScreenState::setSearchInputText(const QString& text) {
    if (text == searchText_)
        return;
    searchText_ = text;
    emit searchTextChanged();
    scheduleRecompute();
}

QCoro::Task<> HomeScreenState::scanBarcodeFlow() {
    const QPointer<ScreenState> page(this);
    const std::optional<QString> code = co_await scanOrEnterBarcode();
    if (!code || !page)
        co_return;
    BarcodeSearchRoutine search = [page](const QString& text) {
        if (auto* home = qobject_cast<HomeScreenState*>(page.data()))
            home->applySearchNow(text);
    };
    state::Container* c = &container();
    BarcodeSearchInput* input = this;
    const QString scanned = *code;
    co_await applyBarcodeLookup(scanned, page, search, c, input);
}

void HomeScreenState::clearSearch() {
    const bool changedText = !searchText_.isEmpty();
    searchText_.clear();
    if (changedText)
        emit searchTextChanged();
    applySearchNow(QStringLiteral(""));
}

void HomeScreenState::clearFilters() {
    clearSearch();
    if (lowStockWanted_)
        setLowStockOnly(false);
}

void HomeScreenState::setLowStockOnly(bool on) {
    if (on == lowStockWanted_)
        return;
    lowStockWanted_ = on;
    catalog()->changeLowStockOnly(on);
    scheduleRecompute();
}

void HomeScreenState::setDraggingItemId(const QString& id) {
    assignProperty(this, draggingItemId_, id, &HomeScreenState::draggingItemIdChanged);
}

void HomeScreenState::setFolderColumns(int columns) {
    columns = qMax(1, columns);
    if (columns == folderColumns_)
        return;
    folderColumns_ = columns;
    emit folderColumnsChanged();
    scheduleRecompute();
}

void HomeScreenState::showRoot() {
    container().notifier(catalogScopeProvider).set(CatalogScope::overview());
}

void HomeScreenState::showLooseItems() {
    container().notifier(catalogScopeProvider).set(CatalogScope::looseItems());
}

void HomeScreenState::openFolder(const QString& folderId) {
    container().notifier(catalogScopeProvider).set(CatalogScope::folder(folderId));
}

void HomeScreenState::allFolders() {
    showRoot();
    go(QStringLiteral("/home"));
}

void HomeScreenState::loadMore() {
    catalog()->requestMore();
}

void HomeScreenState::newItem() {
    Routes::NewItemArgs args;
    if (homeScopeOf(scope_) == HomeScope::Folder)
        args.folderId = scope_.folderId();
    push(Routes::newItem(args));
}

void HomeScreenState::itemDropped(const QString& itemId, const QString& folderId) {
    setDraggingItemId(QString());
    if (!mayMoveItems() || itemId.isEmpty())
        return;
    std::optional<QString> target;
    if (!folderId.isEmpty())
        target = folderId;
    spawn(moveItem(itemId, target));
}

void HomeScreenState::setNarrow(bool narrow) {
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    emit changed();
}

QVariantList HomeScreenState::menuEntries() const {
    return homeMenuEntries({.narrow = narrow_,
                            .hasMembership = hasMembership(),
                            .mayManageFolders = mayManageFolders(),
                            .showManageItems = showManageItems(),
                            .mayViewHistory = mayViewHistory(),
                            .mayTransfer = mayTransfer(),
                            .isAdmin = isAdmin()});
}

namespace {
// The menu's file and report actions run on their own; the menu does not wait for them.
void startFileAction(state::Container& c, const QString& value, const CatalogScope& scope) {
    static const Clock clock = [] { return QDateTime::currentDateTime(); };
    state::Container* container = &c;
    if (value == QLatin1String("export_csv") || value == QLatin1String("csv_template")) {
        const bool templateOnly = value == QLatin1String("csv_template");
        spawn(exportInventoryCsv(container, templateOnly));
    } else if (value == QLatin1String("import_csv")) {
        spawn(importInventoryCsv(container));
    } else if (value == QLatin1String("low_stock_pdf") || value == QLatin1String("low_stock_pdf_save")) {
        const PdfOutput output = value.endsWith(QLatin1String("_save")) ? PdfOutput::Save : PdfOutput::Preview;
        spawn(exportLowStockPdf(container, clock, output));
    } else if (value == QLatin1String("pdf") || value == QLatin1String("pdf_save")) {
        const PdfOutput output = value.endsWith(QLatin1String("_save")) ? PdfOutput::Save : PdfOutput::Preview;
        std::optional<QString> folderId;
        std::optional<QString> folderName;
        if (homeScopeOf(scope) == HomeScope::Folder) {
            folderId = scope.folderId();
            const auto& folders = c.read(foldersProvider);
            if (folders.hasValue()) {
                for (const InventoryFolder& f : folders.value()) {
                    if (f.id() == *folderId)
                        folderName = f.name();
                }
            }
        } else if (homeScopeOf(scope) == HomeScope::Unfiled) {
            folderName = QStringLiteral("Items not in a folder");
        }
        spawn(exportInventoryPdf(container, folderId, folderName, clock, output));
    }
}
}  // namespace

void HomeScreenState::menuChosen(const QString& value) {
    static const QHash<QString, QString> pushes{{"settings", "/settings"},    {"folders", "/folders"},
                                                {"manage_items", "/items/manage"}, {"team", "/members"},
                                                {"history", "/history"},       {"jobs", "/jobs"},
                                                {"shop_station", "/shop-station"}, {"receipts", "/receipts"}};
    if (value == QLatin1String("all_folders"))
        allFolders();
    else if (const auto it = pushes.constFind(value); it != pushes.constEnd())
        push(*it);
    else
        startFileAction(container(), value, scope_);
}

QCoro::Task<> HomeScreenState::reload() {
    const Alive alive(this);
    state::Container& c = container();
    refreshing_ = true;
    emit refreshingChanged();
    c.invalidate(foldersProvider);
    c.invalidate(unfiledItemsProvider);
    // The folder counts come from the inventory's catalog list: it must follow moves and
    // adjustments even without live updates.
    if (!orgId_.isEmpty())
        c.invalidate(sidebarItemsForOrgProvider(orgId_));
    co_await catalog()->reload();
    if (!alive)
        co_return;
    refreshing_ = false;
    emit refreshingChanged();
}

QCoro::Task<> HomeScreenState::promptRenameFolder(QString folderId) {
    if (renaming_ || !mayManageFolders())
        co_return;
    const auto& foldersValue = container().read(foldersProvider);
    if (!foldersValue.hasValue())
        co_return;
    QString current;
    QString orgId;
    for (const InventoryFolder& f : foldersValue.value()) {
        if (f.id() == folderId) {
            current = f.name();
            orgId = f.organizationId();
        }
    }
    if (orgId.isEmpty())
        co_return;
    PromptRequest request;
    request.title = QStringLiteral("Rename folder");
    request.label = QStringLiteral("Folder name");
    request.text = current;
    request.confirmLabel = QStringLiteral("Save");
    request.maxLength = maxFolderNameLength;
    state::Container* c = &container();
    const RenameSend send = [c, folderId](QString name) -> QCoro::Task<> {
        auto repo = c->read(itemsRepositoryProvider);
        co_await repo->renameFolder(folderId, name);
    };
    const Alive alive(this);
    const std::optional<QString> name = co_await renameThrough(request, send);
    if (!name || !alive)
        co_return;
    invalidateFolders(*c, orgId);
    uiServices().notices->show(QStringLiteral("Renamed folder to \"") + *name + QStringLiteral("\""));
}

QCoro::Task<std::optional<QString>> HomeScreenState::renameThrough(PromptRequest request, RenameSend send) {
    if (renaming_)
        co_return std::nullopt;
    renaming_ = true;
    const Alive alive(this);
    const std::optional<QString> name = co_await askNewName(request);
    if (!alive)
        co_return std::nullopt;
    bool saved = false;
    if (name) {
        const QString newName = *name;
        const auto step = [&send, newName]() -> QCoro::Task<> { co_await send(newName); };
        saved = co_await noticeOnFailure(step, "Rename failed: ");
        if (!alive)
            co_return std::nullopt;
    }
    renaming_ = false;
    if (!saved)
        co_return std::nullopt;
    co_return name;
}

void HomeScreenState::showFailure(const QString& prefix, std::exception_ptr failure) {
    uiServices().notices->show(prefix + corvane::errorText(failure));
}

std::optional<InventoryItem> HomeScreenState::shownItem(const QString& itemId) const {
    const auto find = [&](const QList<HomeItemGroup>& groups) -> std::optional<InventoryItem> {
        for (const HomeItemGroup& g : groups) {
            if (g.parent().id() == itemId)
                return g.parent();
            for (const InventoryItem& v : g.variations())
                if (v.id() == itemId)
                    return v;
        }
        return std::nullopt;
    };
    state::Container& c = container();
    if (auto found = find(c.read(homeCatalogProvider).groups))
        return found;
    const auto& loose = c.read(unfiledItemsProvider);
    if (loose.hasValue())
        return find(loose.value());
    return std::nullopt;
}

void HomeScreenState::addToCartTapped(const QString& itemId) {
    if (const auto item = shownItem(itemId); item && mayTransfer())
        spawn(addToCart(*item));
}

void HomeScreenState::adjustTapped(const QString& itemId, int mode) {
    const auto item = shownItem(itemId);
    if (!item || !mayAdjust())
        return;
    std::optional<int> chosen;
    if (mode >= 0 && mode <= 2)
        chosen = mode;
    spawn(adjustItem(*item, chosen));
}

void HomeScreenState::moveTapped(const QString& itemId) {
    if (const auto item = shownItem(itemId); item && mayMoveItems())
        spawn(showMoveSheet(*item));
}

void HomeScreenState::renameItemTapped(const QString& itemId) {
    if (const auto item = shownItem(itemId); item && mayManageItems())
        spawn(promptRenameItem(*item));
}

QCoro::Task<> HomeScreenState::addToCart(InventoryItem item) {
    if (item.variationCount() >= 1 || item.quantity() <= 0 || addingToCart_)
        co_return;
    addingToCart_ = true;
    const Alive alive(this);
    state::Container* c = &container();
    const QString itemId = item.id();
    const auto step = [c, itemId]() -> QCoro::Task<> { co_await c->notifier(cartProvider).addItem(itemId, 1); };
    const bool added = co_await noticeOnFailure(step, "Could not add to transfer: ");
    if (!alive)
        co_return;
    addingToCart_ = false;
    if (!added)
        co_return;
    Notice notice;
    notice.text = QStringLiteral("Added “") + item.name() + QStringLiteral("” to transfer list");
    notice.actionLabel = QStringLiteral("Transfer");
    const QPointer<HomeScreenState> self(this);
    notice.onAction = [self]() {
        if (self)
            self->push(QStringLiteral("/cart"));
    };
    uiServices().notices->show(notice);
}

QCoro::Task<> HomeScreenState::adjustItem(InventoryItem item, std::optional<int> mode) {
    if (adjusting_)
        co_return;  // a double click on a stock button opens one sheet
    if (item.variationCount() >= 1) {
        uiServices().notices->show(QStringLiteral("Open a variation to adjust stock on this item."));
        push(Routes::item(item.id()));
        co_return;
    }
    adjusting_ = true;
    const Alive alive(this);
    state::Container* c = &container();
    bool enabled = true;
    try {
        enabled = (co_await state::settled(*c, featureFlagsProvider)).quantityAdjustEnabled;
    } catch (...) {
        enabled = true;  // flags unreadable: the backend still judges each change
    }
    if (!alive)
        co_return;
    if (!enabled) {
        adjusting_ = false;
        uiServices().notices->show(QStringLiteral("Quantity adjustments are temporarily disabled."));
        co_return;
    }
    int chosen = mode.value_or(-1);
    if (chosen < 0) {
        QVariantMap args;
        args.insert(QStringLiteral("name"), item.name());
        args.insert(QStringLiteral("quantity"), item.quantity());
        const QString sheet = QStringLiteral("features/items/AdjustModeSheet.qml");
        const QVariant answer = co_await uiServices().dialogs->open(sheet, args);
        if (!alive)
            co_return;
        chosen = answer.isValid() ? answer.toInt() : -1;
        if (chosen < 0 || chosen > 2) {
            adjusting_ = false;
            co_return;
        }
    }
    const AdjustMode adjustMode = static_cast<AdjustMode>(chosen);
    const bool changed = co_await showAdjustQuantitySheet(item, adjustMode);
    if (!alive)
        co_return;
    adjusting_ = false;
    if (!changed)
        co_return;
    co_await reload();
    if (!alive)
        co_return;
    static const char* const done[] = {"Stock added", "Stock removed", "Stock corrected"};
    uiServices().notices->show(QString::fromUtf8(done[chosen]));
}

QCoro::Task<> HomeScreenState::showMoveSheet(InventoryItem item) {
    const auto& foldersValue = container().read(foldersProvider);
    QList<InventoryFolder> folders;
    if (foldersValue.hasValue())
        folders = foldersValue.value();
    const Alive alive(this);
    QVariantMap args;
    args.insert(QStringLiteral("title"), QStringLiteral("Move “") + item.name() + QStringLiteral("” to…"));
    args.insert(QStringLiteral("folders"), flatFolderTiles(folders));
    const QString sheet = QStringLiteral("features/items/MoveItemSheet.qml");
    const QVariant answer = co_await uiServices().dialogs->open(sheet, args);
    if (!alive || !answer.isValid())
        co_return;
    std::optional<QString> target;
    if (!answer.toString().isEmpty())
        target = answer.toString();
    const QString itemId = item.id();
    co_await moveItem(itemId, target);
}

QCoro::Task<> HomeScreenState::promptRenameItem(InventoryItem item) {
    PromptRequest request;
    request.title = QStringLiteral("Rename item");
    request.label = QStringLiteral("Item name");
    request.text = item.name();
    request.confirmLabel = QStringLiteral("Save");
    request.maxLength = maxItemNameLength;
    state::Container* c = &container();
    const QString itemId = item.id();
    const RenameSend send = [c, itemId](QString name) -> QCoro::Task<> {
        QJsonObject changes;
        changes.insert(QStringLiteral("name"), name);
        auto repo = c->read(itemsRepositoryProvider);
        co_await repo->updateItem(changes, itemId);
    };
    const Alive alive(this);
    const std::optional<QString> name = co_await renameThrough(request, send);
    if (!name || !alive)
        co_return;
    invalidateCatalog(*c, item.organizationId());
    uiServices().notices->show(QStringLiteral("Renamed to \"") + *name + QStringLiteral("\""));
}

QCoro::Task<> HomeScreenState::moveItem(QString itemId, std::optional<QString> folderId) {
    const Alive alive(this);
    state::Container* c = &container();
    const auto step = [c, itemId, folderId]() -> QCoro::Task<> {
        auto repo = c->read(itemsRepositoryProvider);
        co_await repo->moveItemToFolder(folderId, itemId);
    };
    if (!co_await noticeOnFailure(step, "Move failed: "))
        co_return;
    co_await reload();
    if (!alive)
        co_return;
    QString done = QStringLiteral("Item moved to “Items not in a folder”");
    if (folderId)
        done = QStringLiteral("Item moved to folder");
    uiServices().notices->show(done);
}

}  // namespace corvane
