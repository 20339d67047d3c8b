/*
 * Keeps a searchable, paged item list in step with the selected inventory and its folders. Changes
 * in the membership, the folders or the paged list all end in one queued recompute(), which
 * re-reads the membership, makes sure the list belongs to that inventory, and copies the page into
 * the model and the fields behind the properties. Search text and scrolling go the other way, to
 * the paged list, whose state change then brings the new rows back through recompute(). A photo
 * change runs as a coroutine that may outlive the screen.
 */
#include "features/items/manage_items_screen.h"

#include "core/router/router.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/folders/folder_tree.h"
#include "data/items/home_catalog.h"
#include "data/items/item_image.h"
#include "data/orgs/org_provider.h"

#include <algorithm>

namespace corvane {

QString manageItemSubtitle(const InventoryItem& item, const QList<InventoryFolder>& folders) {
    QStringList parts;
    if (!item.sku().isEmpty())
        parts << QStringLiteral("SKU ") + item.sku();
    if (item.folderId().isEmpty()) {
        parts << QStringLiteral("Unfiled");
    } else {
        QStringList names;
        for (const InventoryFolder& f : folderPath(folders, item.folderId()))
            names << f.name();
        parts << names.join(QStringLiteral(" / "));
    }
    parts << QStringLiteral("Qty ") + QString::number(item.quantity());
    return parts.join(QStringLiteral(" · "));
}

void ManageItemsModel::show(const QList<InventoryItem>& items, const QList<InventoryFolder>& folders) {
    QStringList subtitles;
    subtitles.reserve(items.size());
    for (const InventoryItem& item : items)
        subtitles.append(manageItemSubtitle(item, folders));
    // A next page only adds rows: the ones shown (and their place in the list) stay.
    const qsizetype shown = items_.size();
    // Growing means strictly more rows with an unchanged start. Subtitles are compared too,
    // because renaming a folder changes them while the items stay equal.
    bool grows = items.size() > shown && subtitles_.size() == shown;
    for (qsizetype i = 0; grows && i < shown; ++i)
        grows = items[i] == items_[i] && subtitles[i] == subtitles_[i];
    if (grows) {
        // The last row is inclusive: going from 100 rows to 200 inserts rows 100 to 199.
        beginInsertRows({}, int(shown), int(items.size() - 1));
        items_ = items;
        subtitles_ = subtitles;
        endInsertRows();
        return;
    }
    // Same content leaves the view alone. Whatever is left, such as a shorter list or a changed
    // row, resets the model.
    if (items == items_ && subtitles == subtitles_)
        return;
    beginResetModel();
    items_ = items;
    subtitles_ = subtitles;
    endResetModel();
}

int ManageItemsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows, so a valid parent reports none.
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant ManageItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(items_.size()))
        return {};
    const InventoryItem& item = items_[index.row()];
    switch (role) {
    case IdRole:
        return item.id();
    case NameRole:
        return item.name();
    case SubtitleRole:
        return subtitles_.value(index.row());
    case ImagePathRole:
        return item.imagePath();
    default:
        return {};
    }
}

QHash<int, QByteArray> ManageItemsModel::roleNames() const {
    return {{IdRole, "itemId"}, {NameRole, "name"}, {SubtitleRole, "subtitle"}, {ImagePathRole, "imagePath"}};
}

// --- ManageItemsScreenState ---

ManageItemsScreenState::ManageItemsScreenState(QObject* parent) : ScreenState(parent) {
    start();
}

ManageItemsScreenState::ManageItemsScreenState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    start();
}

ManageItemsScreenState::~ManageItemsScreenState() = default;

void ManageItemsScreenState::start() {
    const auto again = [this](const auto&) { scheduleRecompute(); };
    watch(currentMembershipProvider, again);
    watch(foldersProvider, again);
    // Called directly rather than queued, so the fields are filled before the constructor returns.
    recompute();
}

// Merges a burst of changes into one recompute() on the next turn of the event loop. The delay
// also matters for the list's own signal: recompute() may destroy list_, which must not happen
// while list_ is still emitting stateChanged.
void ManageItemsScreenState::scheduleRecompute() {
    if (recomputeScheduled_)
        return;
    recomputeScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // Cleared first, so a change that arrives during recompute() schedules another run
            // instead of being lost.
            recomputeScheduled_ = false;
            recompute();
        },
        Qt::QueuedConnection);
}

ListItemsQuery ManageItemsScreenState::queryFor(const QString& orgId) const {
    ListItemsQuery q;
    q.organizationId = orgId;
    q.limit = manageItemsPageSize;
    const QString text = query();
    if (!text.isEmpty())
        q.search = text;
    return q;
}

// The list follows the selected inventory: a new one starts a new list.
void ManageItemsScreenState::followList() {
    const QString orgId = currentOrgIdOf(membership_).value_or(QString());
    // Recomputes for the same inventory stop here, which keeps the pages loaded so far.
    if (orgId == orgId_ && (list_ || orgId.isEmpty()))
        return;
    orgId_ = orgId;
    list_.reset();
    if (orgId.isEmpty())
        return;
    // queryFor() reads the current search text, so a filter already typed carries over to the new
    // inventory.
    list_ = std::make_unique<PagedItemsNotifier>(container().read(itemsRepositoryProvider), queryFor(orgId), false);
    connect(list_.get(), &state::NotifierBase::stateChanged, this, [this]() { scheduleRecompute(); });
}

void ManageItemsScreenState::recompute() {
    state::Container& c = container();
    membership_ = c.read(currentMembershipProvider);
    // Must come after membership_ is read, which decides the inventory, and before list_ is used
    // below, since it may replace or drop it.
    followList();
    const auto& foldersValue = c.read(foldersProvider);
    const QList<InventoryFolder> folders = foldersValue.hasValue() ? foldersValue.value() : QList<InventoryFolder>{};
    QList<InventoryItem> items;
    if (list_) {
        const PagedItems& page = list_->state();
        // Loading and errors are reported only while there are no rows, so a reload or a failed
        // read does not take the place of items already shown.
        loading_ = page.loading && page.groups.isEmpty();
        loadingMore_ = page.loadingMore;
        loadError_ = page.groups.isEmpty() ? page.error : QString();
        total_ = page.loaded ? page.total : std::nullopt;
        items.reserve(page.groups.size());
        for (const HomeItemGroup& g : page.groups)
            items.append(g.parent());
    } else {
        loading_ = false;
        loadingMore_ = false;
        loadError_.clear();
        total_.reset();
    }
    folders_ = folders;
    const int before = model_.rowCount();
    model_.show(items, folders_);
    // An empty list signals even when the count stays 0, because emptyText() names the query:
    // going from "ab" to "abc" without matches still changes the sentence.
    if (model_.rowCount() != before || items.isEmpty())
        emit rowsChanged();
    emit changed();
}

// Without a list nothing is lost: the text stays in searchText_ and goes into the query of the
// next list.
void ManageItemsScreenState::applyQuery() {
    if (list_)
        list_->setQuery(queryFor(orgId_));
}

void ManageItemsScreenState::loadMore() {
    if (list_)
        list_->requestMore();
}

void ManageItemsScreenState::setSearchText(const QString& text) {
    if (text == searchText_)
        return;
    // Only the trimmed text reaches the backend, so typing a space after "bolt" updates the field
    // without a new query.
    const bool sameQuery = text.trimmed() == searchText_.trimmed();
    searchText_ = text;
    emit searchTextChanged();
    if (!sameQuery)
        applyQuery();
}

QString ManageItemsScreenState::emptyText() const {
    if (model_.rowCount() > 0)
        return {};
    const QString q = query();
    if (q.isEmpty())
        return QStringLiteral("No items yet.");
    return QStringLiteral("No items match “") + q + QStringLiteral("”.");
}

QString ManageItemsScreenState::capNotice() const {
    // Empty while the total is unknown, and also for 0, where emptyText() has the message.
    if (!total_ || *total_ == 0)
        return {};
    return QString::number(*total_) + (*total_ == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

void ManageItemsScreenState::openItem(const QString& itemId) {
    push(Routes::item(itemId));
}

void ManageItemsScreenState::editItem(const QString& itemId) {
    if (mayManageItems())
        push(Routes::editItem(itemId));
}

void ManageItemsScreenState::newItem() {
    if (mayManageItems())
        push(Routes::newItem());
}

void ManageItemsScreenState::changePhotoTapped(const QString& itemId) {
    spawn(changePhoto(itemId));
}

// `itemId` is taken by value because the coroutine's frame must own it across the suspension; a
// reference could dangle by then.
QCoro::Task<> ManageItemsScreenState::changePhoto(QString itemId) {
    // One photo at a time: a double click, or a second row, starts nothing.
    if (!membership_ || !mayChangePhotos() || !photoItemId_.isEmpty())
        co_return;
    std::optional<QString> oldPath;
    bool found = false;
    for (const InventoryItem& item : model_.shownItems()) {
        if (item.id() == itemId) {
            found = true;
            if (!item.imagePath().isEmpty())
                oldPath = item.imagePath();
        }
    }
    if (!found)
        co_return;
    // Set before the first suspension, which is what makes a second call return at the check above
    // while the upload runs.
    photoItemId_ = itemId;
    emit photoItemIdChanged();
    const Alive alive(this);
    // Taken before the wait: afterwards this object may be gone, and orgId_ may already name
    // another inventory.
    state::Container* c = &container();
    const QString orgId = orgId_;
    std::optional<QString> newPath;
    std::exception_ptr failure;
    try {
        newPath = co_await pickAndUploadItemImage(itemId, oldPath, orgId);
    } catch (...) {
        // Held back so that photoItemId_ is cleared before the notice; otherwise a failed upload
        // would block further photo changes.
        failure = std::current_exception();
    }
    // The lists follow the new photo even when the screen has closed meanwhile.
    if (newPath)
        invalidateCatalog(*c, orgId);
    // From here on members are used, so a closed screen has to leave first.
    if (!alive)
        co_return;
    if (newPath && list_)
        list_->requestReload();
    photoItemId_.clear();
    emit photoItemIdChanged();
    if (failure)
        showFailureNotice(QStringLiteral("Photo upload failed: "), failure);
}

}  // namespace corvane
