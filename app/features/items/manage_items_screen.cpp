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

ManageItemsIndex::ManageItemsIndex(const QList<InventoryItem>& items, const QList<InventoryFolder>& folders) {
    entries_.reserve(items.size());
    QHash<QString, QStringList> variationSkus;
    for (const InventoryItem& item : items) {
        if (!item.parentItemId().isEmpty()) {
            if (!item.sku().isEmpty() && !item.deletedAt().isValid())
                variationSkus[item.parentItemId()].append(item.sku().toLower());
            continue;
        }
        entries_.push_back({item, item.name().toLower(), item.sku().toLower(), manageItemSubtitle(item, folders), {}});
    }
    for (ManageItemEntry& e : entries_)
        e.lowerVariationSkus = variationSkus.value(e.item.id());
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const ManageItemEntry& a, const ManageItemEntry& b) { return a.lowerName < b.lowerName; });
}

std::vector<int> ManageItemsIndex::filter(const QString& query) const {
    const QString q = query.trimmed().toLower();
    std::vector<int> rows;
    rows.reserve(entries_.size());
    for (int i = 0; i < int(entries_.size()); ++i) {
        const ManageItemEntry& e = entries_[i];
        const bool byVariation = std::any_of(e.lowerVariationSkus.cbegin(), e.lowerVariationSkus.cend(),
                                             [&q](const QString& sku) { return sku.contains(q); });
        if (q.isEmpty() || e.lowerName.contains(q) || e.lowerSku.contains(q) || byVariation)
            rows.push_back(i);
    }
    return rows;
}

void ManageItemsModel::show(const ManageItemsIndex* index, std::vector<int> rows) {
    beginResetModel();
    index_ = index;
    rows_ = std::move(rows);
    endResetModel();
}

int ManageItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !index_ ? 0 : int(rows_.size());
}

QVariant ManageItemsModel::data(const QModelIndex& index, int role) const {
    if (!index_ || !index.isValid() || index.row() >= int(rows_.size()) || rows_[index.row()] >= index_->size())
        return {};
    const ManageItemEntry& e = index_->at(rows_[index.row()]);
    switch (role) {
    case IdRole:
        return e.item.id();
    case NameRole:
        return e.item.name();
    case SubtitleRole:
        return e.subtitle;
    case ImagePathRole:
        return e.item.imagePath();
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
    recompute();
}

void ManageItemsScreenState::scheduleRecompute() {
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

void ManageItemsScreenState::listenToCatalog() {
    const QString orgId = currentOrgIdOf(membership_).value_or(QString());
    if (orgId == orgId_ && (itemsSub_.active() || orgId.isEmpty()))
        return;
    orgId_ = orgId;
    itemsSub_.reset();
    if (!orgId.isEmpty())
        itemsSub_ = container().listen(sidebarItemsForOrgProvider(orgId), [this](const auto&) { scheduleRecompute(); });
}

void ManageItemsScreenState::recompute() {
    state::Container& c = container();
    membership_ = c.read(currentMembershipProvider);
    listenToCatalog();
    QList<InventoryItem> items;
    bool loading = false;
    QString error;
    if (!orgId_.isEmpty()) {
        const auto& value = c.read(sidebarItemsForOrgProvider(orgId_));
        loading = value.isLoading() && !value.hasValue();
        error = !value.hasValue() && value.hasError() ? value.errorText() : QString();
        if (value.hasValue())
            items = value.value();
    }
    const auto& foldersValue = c.read(foldersProvider);
    const QList<InventoryFolder> folders = foldersValue.hasValue() ? foldersValue.value() : QList<InventoryFolder>{};
    loading_ = loading;
    loadError_ = error;
    full_ = items.size() >= manageItemsListCap;
    // Lowered and sorted only when a list really changed, not on every notification.
    if (!items.isSharedWith(items_) || !folders.isSharedWith(folders_) || (items.isEmpty() && index_.size() > 0)) {
        items_ = items;
        folders_ = folders;
        index_ = ManageItemsIndex(items_, folders_);
        applyQuery();
    }
    emit changed();
}

void ManageItemsScreenState::applyQuery() {
    model_.show(&index_, index_.filter(searchText_));
    emit rowsChanged();
}

void ManageItemsScreenState::setSearchText(const QString& text) {
    if (text == searchText_)
        return;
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
    if (full_)
        return QStringLiteral("None of the first %1 items match “").arg(manageItemsListCap) + q + QStringLiteral("”.");
    return QStringLiteral("No items match “") + q + QStringLiteral("”.");
}

QString ManageItemsScreenState::capNotice() const {
    if (!full_)
        return {};
    return QStringLiteral("Only the first %1 items are listed.").arg(manageItemsListCap);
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

QCoro::Task<> ManageItemsScreenState::changePhoto(QString itemId) {
    // One photo at a time: a double click, or a second row, starts nothing.
    if (!membership_ || !mayChangePhotos() || !photoItemId_.isEmpty())
        co_return;
    std::optional<QString> oldPath;
    bool found = false;
    for (const InventoryItem& item : items_) {
        if (item.id() == itemId) {
            found = true;
            if (!item.imagePath().isEmpty())
                oldPath = item.imagePath();
        }
    }
    if (!found)
        co_return;
    photoItemId_ = itemId;
    emit photoItemIdChanged();
    const Alive alive(this);
    state::Container* c = &container();
    const QString orgId = orgId_;
    std::optional<QString> newPath;
    std::exception_ptr failure;
    try {
        newPath = co_await pickAndUploadItemImage(itemId, oldPath, orgId);
    } catch (...) {
        failure = std::current_exception();
    }
    // The lists follow the new photo even when the screen has closed meanwhile.
    if (newPath)
        invalidateCatalog(*c, orgId);
    if (!alive)
        co_return;
    photoItemId_.clear();
    emit photoItemIdChanged();
    if (failure)
        showFailureNotice(QStringLiteral("Photo upload failed: "), failure);
}

}  // namespace corvane
