#pragma once
// "Manage folders": the inventory's folder tree as tiles, and for folder managers the
// create, rename, cover photo and delete flows. The tile rules are pure functions (tested as
// tables); FoldersState follows the folder list, the membership and the catalog (for the
// pictures) and carries the flows.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "data/folders/folder_statistics.h"
#include "data/folders/folder_tree.h"
#include "shared/models/folder.h"
#include "shared/models/item.h"
#include "shared/models/membership.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

// "2 subfolders · Has cover image"; empty when neither applies.
QString folderTileSubtitle(int childCount, bool hasCover);
// The tiles in order, each root followed by its children depth first, every level by
// lower-case name: {id, name, level (0 for roots), subtitle, hasCover, imagePath (the
// picture shown), canAddSubfolder}. Folders met twice (cycles) show once.
QVariantList folderTiles(const QList<InventoryFolder>& folders, const QList<InventoryItem>& items);
// The delete prompt's line on what goes with the folder, from its figures over the subtree:
// "3 subfolders and 41 items will be removed."; empty when they are not known.
QString folderRemovalSummary(const std::optional<FolderStats>& stats);
// The delete prompt's answer: "DELETE" exactly once trimmed.
bool isDeleteConfirmation(const QString& typed);

class FoldersState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasMembership READ hasMembership NOTIFY changed)
    Q_PROPERTY(bool mayManageFolders READ mayManageFolders NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString helpText READ helpText NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY tilesChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    // A dialog flow runs: its buttons and menus take no second start.
    Q_PROPERTY(bool acting READ acting NOTIFY actingChanged)

public:
    explicit FoldersState(QObject* parent = nullptr);
    FoldersState(state::Container* container, QObject* parent);
    ~FoldersState() override;

    bool hasMembership() const { return membership_.has_value(); }
    bool mayManageFolders() const { return membership_ && membership_->canManageFolders(); }
    bool loading() const { return loading_; }
    QString loadError() const { return loadError_; }
    bool empty() const { return loaded_ && folders_.isEmpty(); }
    QString emptyText() const;
    QString helpText() const;
    QVariantList tiles() const { return tiles_; }
    bool refreshing() const { return refreshing_; }
    bool acting() const { return acting_; }

    Q_INVOKABLE void refresh() { spawn(reload()); }
    // Opens the folder on the home screen.
    Q_INVOKABLE void openFolder(const QString& folderId);
    Q_INVOKABLE void newRootFolder();
    Q_INVOKABLE void newSubfolder() { spawn(promptCreateSubfolder()); }
    // A tile menu's choice: "open", "sub", "rename", "move", "image", "clear_image", "delete".
    Q_INVOKABLE void menuChosen(const QString& folderId, const QString& value);

    QCoro::Task<> reload();
    QCoro::Task<> promptCreateFolder(std::optional<QString> parentId);
    QCoro::Task<> promptCreateSubfolder();
    QCoro::Task<> promptRenameFolder(QString folderId);
    QCoro::Task<> promptMoveFolder(QString folderId);
    QCoro::Task<> confirmDeleteFolder(QString folderId);
    QCoro::Task<> pickFolderImage(QString folderId);
    QCoro::Task<> clearFolderImage(QString folderId);

signals:
    void changed();
    void tilesChanged();
    void refreshingChanged();
    void actingChanged();

private:
    void start();
    void scheduleRecompute();
    void recompute();
    void listenToCatalog();
    std::optional<InventoryFolder> folderById(const QString& id) const;
    // Claims the one running flow; false while another runs.
    bool beginActing();
    void endActing();
    // Runs `step`; a failure shows `prefix` + its text and loads the folders afresh (the list
    // may have changed under the dialog). True when it succeeded; the caller checks that
    // the screen still exists.
    template <typename Step>
    QCoro::Task<bool> noticeOnFailure(Step& step, const char* prefix);
    void foldersChangedNow();

    std::optional<Membership> membership_;
    QString orgId_;
    QList<InventoryFolder> folders_;
    QList<InventoryItem> items_;
    bool loading_ = false;
    bool loaded_ = false;
    QString loadError_;
    QVariantList tiles_;
    bool refreshing_ = false;
    bool acting_ = false;
    bool recomputeScheduled_ = false;
    state::Subscription itemsSub_;
};

}  // namespace corvane
