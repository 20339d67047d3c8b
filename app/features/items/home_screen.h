#pragma once
// The inventory's home screen: the folder grid, the items of the open folder, search and the
// restock filter, the status line and the menu. The rules are pure functions (tested as
// tables); HomeScreenState recomputes everything from the watched values and carries the
// screen's actions.

#include "data/items/barcode_scan.h"
#include "core/screen_state.h"
#include "core/services/dialogs.h"
#include "core/spawn.h"
#include "data/folders/folder_statistics.h"
#include "data/items/home_catalog.h"
#include "shared/models/folder.h"
#include "shared/models/item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace corvane {

// "12 items · 2 subfolders", "Empty" when both are 0.
QString folderCountLabel(int items, int subfolders);

enum class HomeScope { Root, Unfiled, Folder };
HomeScope homeScopeOf(const CatalogScope& scope);

struct HomeStatusInput {
    int folderCount = 0;              // visible folders
    bool hasMore = false;
    int groupCount = 0;
    // Exact numbers when known: a filter's matches, or the open folder's own items. With one,
    // it stands for the groups and no more-mark is shown.
    std::optional<int> totalCount;
    bool loading = false;
    std::optional<int> looseCount;    // absent while the loose items load
    bool lowStockOnly = false;
    QStringList folderPath;           // names, root first
    HomeScope scope = HomeScope::Root;
    QString search;                   // as typed
    bool filtering = false;
};
QString homeStatusText(const HomeStatusInput& in);

struct HomeFolderCard {
    InventoryFolder folder;
    FolderStats stats;
    QString imagePath;  // null: no picture
};

struct HomeCenterInput {
    HomeScope scope = HomeScope::Root;
    bool filtering = false;
    bool lowStockOnly = false;
    QList<HomeFolderCard> folders;  // visible, in order
    bool catalogLoading = false;
    bool loadingMore = false;
    bool hasMore = false;
    QString catalogError;
    QList<HomeItemGroup> groups;
    // Each group's folder path ("Tools / Drills", "Items not in a folder"), shown on the cards
    // of a search or the restock filter; by folder id.
    QList<InventoryFolder> allFolders;
    bool mayManageItems = false;
    bool mayManageFolders = false;
    int columns = 4;  // folder cards per grid line
    // False while the inventory's items are still loading: a folder's counts are unknown then,
    // and its card says nothing rather than "Empty".
    bool countsKnown = true;
};
// The centre list, one map per row with "key" and "kind": looseNote, folderHeader,
// noFolders, folderLine (one line of the folder grid, so a view creates only the lines it
// shows), getStarted, itemsHeader, itemsLoading, itemsError, itemsEmpty,
// group, loadMore, spacer.
QVariantList homeCenterRows(const HomeCenterInput& in);

// A group reads low when the item is, or, for an item with variations, when one of them is.
bool groupIsLow(const HomeItemGroup& group);

struct HomeMenuInput {
    bool narrow = false;
    bool hasMembership = false;
    bool mayManageFolders = false;
    bool showManageItems = false;
    bool mayViewHistory = false;
    bool mayTransfer = false;
    bool mayCount = false;
    bool isAdmin = false;
};
// The "More options" entries in order: {value, label}, or {divider: true}.
QVariantList homeMenuEntries(const HomeMenuInput& in);

// The move sheet's folders: each root folder followed by its children, depth first, every
// level by lower-case name; {id, name, depth} with depth 0 for root folders. Cycle-safe.
QVariantList flatFolderTiles(const QList<InventoryFolder>& folders);

// A folder name typed or pasted into the rename dialog is cut to this length.
inline constexpr int maxFolderNameLength = 120;
inline constexpr int maxItemNameLength = 200;

class HomeScreenState : public ScreenState, public BarcodeSearchInput {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool hasMembership READ hasMembership NOTIFY changed)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY changed)
    Q_PROPERTY(bool mayManageItems READ mayManageItems NOTIFY changed)
    Q_PROPERTY(bool mayManageFolders READ mayManageFolders NOTIFY changed)
    Q_PROPERTY(bool mayTransfer READ mayTransfer NOTIFY changed)
    Q_PROPERTY(bool mayAdjust READ mayAdjust NOTIFY changed)
    Q_PROPERTY(bool mayMoveItems READ mayMoveItems NOTIFY changed)
    Q_PROPERTY(bool mayViewHistory READ mayViewHistory NOTIFY changed)
    Q_PROPERTY(bool showManageItems READ showManageItems NOTIFY changed)
    // 0 root, 1 loose items, 2 a folder.
    Q_PROPERTY(int scopeKind READ scopeKind NOTIFY changed)
    Q_PROPERTY(QString scopeFolderId READ scopeFolderId NOTIFY changed)
    // [{id, name}], root first; empty unless a folder is open.
    Q_PROPERTY(QVariantList folderPath READ folderPath NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(int cartLineCount READ cartLineCount NOTIFY changed)
    Q_PROPERTY(bool foldersLoading READ foldersLoading NOTIFY changed)
    Q_PROPERTY(QString foldersError READ foldersError NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    // The loose items' groups for the bar at the bottom ({id, name, sku, quantity, low}).
    Q_PROPERTY(QVariantList looseItems READ looseItems NOTIFY looseItemsChanged)
    Q_PROPERTY(bool looseLoaded READ looseLoaded NOTIFY changed)
    Q_PROPERTY(QString looseError READ looseError NOTIFY changed)
    Q_PROPERTY(bool filtering READ filtering NOTIFY changed)
    Q_PROPERTY(bool lowStockOnly READ lowStockOnly NOTIFY changed)
    // Inside a folder: whether a search or the restock filter covers the whole inventory
    // rather than the folder and its subfolders.
    Q_PROPERTY(bool wholeInventory READ wholeInventory NOTIFY changed)
    Q_PROPERTY(bool looseHasMore READ looseHasMore NOTIFY changed)
    Q_PROPERTY(bool looseLoadingMore READ looseLoadingMore NOTIFY changed)
    // The exact number of loose items; -1 while unknown.
    Q_PROPERTY(int looseTotal READ looseTotal NOTIFY changed)
    // The field's text; a search follows 350 ms after the last change.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString draggingItemId READ draggingItemId WRITE setDraggingItemId NOTIFY draggingItemIdChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    // The window is narrower than 700 (the view sets it); the menu depends on it.
    Q_PROPERTY(bool narrow READ narrow WRITE setNarrow NOTIFY changed)
    Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY changed)
    // Folder cards per grid line; the view sets it from its width.
    Q_PROPERTY(int folderColumns READ folderColumns WRITE setFolderColumns NOTIFY folderColumnsChanged)

public:
    static constexpr int searchDelayMs = 350;

    explicit HomeScreenState(QObject* parent = nullptr);
    HomeScreenState(state::Container* container, QObject* parent);
    ~HomeScreenState() override;

    QString title() const { return title_; }
    bool hasMembership() const { return membership_.has_value(); }
    bool isAdmin() const { return membership_ && membership_->isAdmin(); }
    bool mayManageItems() const { return membership_ && membership_->canManageItems(); }
    bool mayManageFolders() const { return membership_ && membership_->canManageFolders(); }
    bool mayTransfer() const { return membership_ && membership_->canTransfer(); }
    bool mayAdjust() const { return membership_ && membership_->canAdjustQuantity(); }
    bool mayMoveItems() const { return mayManageItems() || mayManageFolders(); }
    bool mayViewHistory() const { return membership_ && membership_->canViewHistory(); }
    bool showManageItems() const;
    int scopeKind() const { return static_cast<int>(homeScopeOf(scope_)); }
    QString scopeFolderId() const { return scope_.folderId(); }
    QVariantList folderPath() const { return folderPath_; }
    QString statusText() const { return statusText_; }
    int cartLineCount() const { return cartLineCount_; }
    bool foldersLoading() const { return foldersLoading_; }
    QString foldersError() const { return foldersError_; }
    QVariantList rows() const { return rows_; }
    QVariantList looseItems() const { return looseItems_; }
    bool looseLoaded() const { return looseLoaded_; }
    QString looseError() const { return looseError_; }
    bool filtering() const;
    bool lowStockOnly() const { return lowStockWanted_; }
    bool wholeInventory() const { return wholeInventoryWanted_; }
    bool looseHasMore() const { return looseHasMore_; }
    bool looseLoadingMore() const { return looseLoadingMore_; }
    int looseTotal() const { return looseTotal_; }
    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    QString draggingItemId() const { return draggingItemId_; }
    void setDraggingItemId(const QString& id);
    bool refreshing() const { return refreshing_; }
    int folderColumns() const { return folderColumns_; }
    void setFolderColumns(int columns);
    // The folder figures shown (the backend's aggregate; empty until it has loaded).
    const QHash<QString, FolderStats>& stats() const { return stats_; }
    bool searchPending() const { return debounce_.isActive(); }

    // Empties the field and searches for nothing at once.
    Q_INVOKABLE void clearSearch();
    // "Enter or USB-scan barcode": the barcode dialog, then the code resolved against the catalog.
    Q_INVOKABLE void scanBarcode();
    // A scanner's code caught anywhere on the page: it becomes the search, and is resolved
    // against the catalog as a code from the barcode dialog is.
    Q_INVOKABLE void scanned(const QString& code) { spawn(scannedFlow(code)); }
    // Return in the search field: the search runs now instead of after the pause.
    Q_INVOKABLE void searchNow();
    void setSearchInputText(const QString& text) override;
    // "Clear search" of the empty results: the search and the restock filter.
    Q_INVOKABLE void clearFilters();
    Q_INVOKABLE void setLowStockOnly(bool on);
    Q_INVOKABLE void setWholeInventory(bool on);
    // The loose-items bar reached its end: the next page.
    Q_INVOKABLE void loadMoreLoose();
    void widenSearchToWholeInventory() override { setWholeInventory(true); }
    Q_INVOKABLE void showRoot();
    Q_INVOKABLE void showLooseItems();
    Q_INVOKABLE void openFolder(const QString& folderId);
    // "All folders" of the title bar and menu: the root, on a fresh "/home".
    Q_INVOKABLE void allFolders();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void refresh() { spawn(reload()); }
    Q_INVOKABLE void newItem();
    Q_INVOKABLE void renameFolderTapped(const QString& folderId) { spawn(promptRenameFolder(folderId)); }
    Q_INVOKABLE void moveFolderTapped(const QString& folderId) { spawn(promptMoveFolder(folderId)); }
    // A dropped item: into the folder, or out of any folder when folderId is empty.
    Q_INVOKABLE void itemDropped(const QString& itemId, const QString& folderId);
    // The "More options" entries for the window's width class.
    QVariantList menuEntries() const;
    bool narrow() const { return narrow_; }
    void setNarrow(bool narrow);
    // A menu choice other than sign-out (the page signs out through its gate).
    Q_INVOKABLE void menuChosen(const QString& value);

    // Item actions of the cards, by item id (a parent, a variation or a loose item shown).
    Q_INVOKABLE void addToCartTapped(const QString& itemId);
    // mode: 0 add, 1 remove, 2 correct, -1 ask first.
    Q_INVOKABLE void adjustTapped(const QString& itemId, int mode);
    Q_INVOKABLE void moveTapped(const QString& itemId);
    Q_INVOKABLE void renameItemTapped(const QString& itemId);

    // The item with this id among the groups and loose items shown.
    std::optional<InventoryItem> shownItem(const QString& itemId) const;
    QCoro::Task<> addToCart(InventoryItem item);
    QCoro::Task<> adjustItem(InventoryItem item, std::optional<int> mode);
    QCoro::Task<> showMoveSheet(InventoryItem item);
    QCoro::Task<> promptRenameItem(InventoryItem item);

    // Drops the folder list, the loose items and the counts, then reloads the catalog.
    QCoro::Task<> reload();
    // After this screen's own write to `itemId`: the same values again, the item list
    // refreshed in place (its loaded pages and scroll position stay).
    QCoro::Task<> refreshAfterWrite(QString itemId);
    QCoro::Task<> scanBarcodeFlow();
    QCoro::Task<> scannedFlow(QString code);
    // A code scanned on another page, to show as the search.
    void takeSearchRequest();
    QCoro::Task<> promptRenameFolder(QString folderId);
    QCoro::Task<> promptMoveFolder(QString folderId);
    QCoro::Task<> moveItem(QString itemId, std::optional<QString> folderId);

signals:
    void changed();
    void rowsChanged();
    void looseItemsChanged();
    void searchTextChanged();
    void draggingItemIdChanged();
    void refreshingChanged();
    void folderColumnsChanged();

private:
    // Runs `step` (named, see ScreenState::attempt); a failure shows `failurePrefix` and the
    // error as a notice. True when the step succeeded and this state still exists.
    template <typename Step>
    QCoro::Task<bool> noticeOnFailure(Step& step, const char* failurePrefix) {
        const Alive alive(this);
        std::exception_ptr failure;
        try {
            co_await step();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return false;
        if (failure) {
            showFailure(QString::fromUtf8(failurePrefix), failure);
            co_return false;
        }
        co_return true;
    }
    static void showFailure(const QString& prefix, std::exception_ptr failure);
    // Writes a new name; the rename flows differ only in this.
    using RenameSend = std::function<QCoro::Task<>(QString)>;
    // The rename dialog, then `send` with the new name (a failure becomes a notice). The name
    // when it was saved; none when cancelled, blank, unchanged, refused, or while another
    // rename runs.
    QCoro::Task<std::optional<QString>> renameThrough(PromptRequest request, RenameSend send);

    void start();
    // The folders, the loose items and the folder figures, loaded again.
    void invalidateShownLists();
    void recompute();
    void scheduleRecompute();
    void listenToOrgLists();
    void applySearchNow(const QString& text);
    void reapplyFilters();
    HomeCatalogNotifier* catalog();

    QTimer debounce_;
    bool recomputeScheduled_ = false;
    QString searchText_;
    QString appliedSearch_ = QStringLiteral("");
    bool lowStockWanted_ = false;
    bool wholeInventoryWanted_ = false;
    bool looseHasMore_ = false;
    bool looseLoadingMore_ = false;
    int looseTotal_ = -1;
    QString draggingItemId_;
    bool refreshing_ = false;
    bool renaming_ = false;
    bool movingFolder_ = false;
    bool addingToCart_ = false;
    bool adjusting_ = false;
    int folderColumns_ = 4;
    bool narrow_ = false;

    std::optional<Membership> membership_;
    CatalogScope scope_;
    QString orgId_;
    QString title_;
    QVariantList folderPath_;
    QString statusText_;
    int cartLineCount_ = 0;
    bool foldersLoading_ = false;
    QString foldersError_;
    QVariantList rows_;
    QVariantList looseItems_;
    bool looseLoaded_ = false;
    QString looseError_;
    int groupCount_ = 0;
    // The scope the catalog's groups were loaded for: while another one loads they are not shown.
    std::optional<CatalogScope> loadedScope_;

    std::optional<FolderStatistics> statsSource_;
    QList<InventoryFolder> statsFolders_;
    bool statsValid_ = false;
    QHash<QString, FolderStats> stats_;
    QList<InventoryItem> pictureItems_;
    QHash<QString, QString> images_;

    state::Subscription statsSub_;
};

}  // namespace corvane
