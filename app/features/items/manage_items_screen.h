#pragma once
// "Manage items": every top-level item of the inventory in one list, filtered on the device
// at every keystroke, with buttons to change a photo, edit or open an item. Names are lowered
// and sorted once per load, so a keystroke only filters.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "shared/models/folder.h"
#include "shared/models/item.h"
#include "shared/models/membership.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace corvane {

// The catalog list stops here (the sidebar's list); a full list may leave items out.
inline constexpr int manageItemsListCap = 2000;

struct ManageItemEntry {
    InventoryItem item;
    QString lowerName;
    QString lowerSku;
    QString subtitle;
    // The lower-case SKUs of its live variations: a variation's SKU finds its parent.
    QStringList lowerVariationSkus;
};

// "SKU X · Tools / Bolts · Qty 3": the SKU when there is one, the folder path ("Unfiled"
// without a folder; empty when the folder is not in the list) and the quantity.
QString manageItemSubtitle(const InventoryItem& item, const QList<InventoryFolder>& folders);

// The catalog made ready for filtering: variations left out, names and SKUs lowered, sorted
// by lower-case name (ties keep the list's order).
class ManageItemsIndex {
public:
    ManageItemsIndex() = default;
    ManageItemsIndex(const QList<InventoryItem>& items, const QList<InventoryFolder>& folders);
    // The entries matching `query` (trimmed; matched literally, without regard to case, in the
    // name, the SKU or a variation's SKU), in order. An empty query keeps all.
    std::vector<int> filter(const QString& query) const;
    const ManageItemEntry& at(int i) const { return entries_[i]; }
    int size() const { return int(entries_.size()); }

private:
    std::vector<ManageItemEntry> entries_;
};

// The rows shown: roles id, name, subtitle, imagePath.
class ManageItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, SubtitleRole, ImagePathRole };
    using QAbstractListModel::QAbstractListModel;
    void show(const ManageItemsIndex* index, std::vector<int> rows);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    const ManageItemsIndex* index_ = nullptr;
    std::vector<int> rows_;
};

class ManageItemsScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasMembership READ hasMembership NOTIFY changed)
    Q_PROPERTY(bool mayManageItems READ mayManageItems NOTIFY changed)
    Q_PROPERTY(bool mayChangePhotos READ mayChangePhotos NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    // The field's text; the query is its trimmed form.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QAbstractListModel* items READ items CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY rowsChanged)
    // Shown above the list when the catalog list is full.
    Q_PROPERTY(QString capNotice READ capNotice NOTIFY changed)
    // The item whose photo is being changed; empty when none.
    Q_PROPERTY(QString photoItemId READ photoItemId NOTIFY photoItemIdChanged)

public:
    explicit ManageItemsScreenState(QObject* parent = nullptr);
    ManageItemsScreenState(state::Container* container, QObject* parent);
    ~ManageItemsScreenState() override;

    bool hasMembership() const { return membership_.has_value(); }
    bool mayManageItems() const { return membership_ && membership_->canManageItems(); }
    bool mayChangePhotos() const { return membership_ && (membership_->canManageImages() || membership_->canManageItems()); }
    bool loading() const { return loading_; }
    QString loadError() const { return loadError_; }
    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    QAbstractListModel* items() { return &model_; }
    int count() const { return model_.rowCount(); }
    QString emptyText() const;
    QString capNotice() const;
    QString photoItemId() const { return photoItemId_; }
    QString query() const { return searchText_.trimmed(); }

    Q_INVOKABLE void openItem(const QString& itemId);
    Q_INVOKABLE void editItem(const QString& itemId);
    Q_INVOKABLE void newItem();
    Q_INVOKABLE void changePhotoTapped(const QString& itemId);
    QCoro::Task<> changePhoto(QString itemId);

signals:
    void changed();
    void rowsChanged();
    void searchTextChanged();
    void photoItemIdChanged();

private:
    void start();
    void scheduleRecompute();
    void recompute();
    void listenToCatalog();
    void applyQuery();

    std::optional<Membership> membership_;
    QString orgId_;
    QString searchText_;
    bool loading_ = false;
    QString loadError_;
    bool full_ = false;
    QList<InventoryItem> items_;
    QList<InventoryFolder> folders_;
    ManageItemsIndex index_;
    ManageItemsModel model_;
    QString photoItemId_;
    bool recomputeScheduled_ = false;
    state::Subscription itemsSub_;
};

}  // namespace corvane
