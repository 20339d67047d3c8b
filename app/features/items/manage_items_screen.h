#pragma once
// "Manage items": every top-level item of the inventory, A to Z, filtered and paged by the
// backend at every keystroke, with buttons to change a photo, edit or open an item.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "data/items/paged_items.h"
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

// Rows read per page; the next page follows when the list is scrolled to its end.
inline constexpr int manageItemsPageSize = 100;

// "SKU X · Tools / Bolts · Qty 3": the SKU when there is one, the folder path ("Unfiled"
// without a folder; empty when the folder is not in the list) and the quantity.
QString manageItemSubtitle(const InventoryItem& item, const QList<InventoryFolder>& folders);

// The rows shown: roles id, name, subtitle, imagePath.
class ManageItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, SubtitleRole, ImagePathRole };
    using QAbstractListModel::QAbstractListModel;
    // The rows read so far, in order. Rows already shown stay; a longer list appends.
    void show(const QList<InventoryItem>& items, const QList<InventoryFolder>& folders);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<InventoryItem>& shownItems() const { return items_; }

private:
    QList<InventoryItem> items_;
    QStringList subtitles_;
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
    // Above the list: how many items match, as the backend counts them ("2154 items").
    Q_PROPERTY(QString capNotice READ capNotice NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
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

    bool loadingMore() const { return loadingMore_; }
    // The list reached its end: the next page, when there is one.
    Q_INVOKABLE void loadMore();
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
    void followList();
    void applyQuery();
    ListItemsQuery queryFor(const QString& orgId) const;

    std::optional<Membership> membership_;
    QString orgId_;
    QString searchText_;
    bool loading_ = false;
    bool loadingMore_ = false;
    QString loadError_;
    std::optional<int> total_;
    QList<InventoryFolder> folders_;
    std::unique_ptr<PagedItemsNotifier> list_;
    ManageItemsModel model_;
    QString photoItemId_;
    bool recomputeScheduled_ = false;
};

}  // namespace corvane
