#pragma once
// What the inventory sidebar remembers for the run (open sections, open folders) and what its
// rows do when tapped. The view only lays rows out; every rule lives here.

#include "core/state/notifier.h"
#include "core/state/providers.h"
#include "data/items/home_catalog.h"
#include "shared/models/folder.h"
#include "shared/models/item.h"
#include "core/spawn.h"

#include <QObject>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <map>
#include <optional>

namespace corvane {

// A set of ids replaced as a whole on every change.
class IdSetNotifier : public state::Notifier<QSet<QString>> {
    Q_OBJECT
public:
    bool contains(const QString& id) const { return state().contains(id); }
    void add(const QString& id);
    // Adds the id, or removes it when present.
    void toggle(const QString& id);
    void replace(QSet<QString> ids);
    void clear() { replace({}); }
};

// Open inventory sections (organization ids). Lives for the run, never stored on the device.
inline const state::NotifierProvider<IdSetNotifier> sidebarOrgExpandedProvider{
    QStringLiteral("sidebarOrgExpandedProvider"), [](state::Ref) { return std::make_unique<IdSetNotifier>(); },
    state::Lifetime::KeepAlive};

// Open folder nodes (folder ids of every inventory). Lives for the run, never stored.
inline const state::NotifierProvider<IdSetNotifier> sidebarExpandedProvider{
    QStringLiteral("sidebarExpandedProvider"), [](state::Ref) { return std::make_unique<IdSetNotifier>(); },
    state::Lifetime::KeepAlive};

// One visible row of a section's folder tree: a folder node or an item of an open folder.
struct SidebarTreeRow {
    // More: the open folder holds further items than read so far ("Load more").
    enum class Kind { Folder, Item, More };
    Kind kind = Kind::Folder;
    QString id;
    QString name;
    int depth = 0;          // of the folder node; an item row carries its folder's depth
    bool canOpen = false;   // folders: has child folders or items
    bool open = false;      // folders: its children and items follow
    QString subtitle;       // folders that can open: "2 folders · 1 item"
    int quantity = 0;       // items: the stock it stands for (a parent's is its variations' sum)
    bool loading = false;   // more: the next page is being read
    // Folder rows at 28 + 12 × depth, item (and more) rows at 56 + 12 × depth.
    int indent() const { return (kind == Kind::Folder ? 28 : 56) + 12 * depth; }
    QVariantMap toMap() const;
};

// "1 folder · 2 items"; a part is left out when its count is 0.
QString sidebarFolderSubtitle(int childFolderCount, int itemCount);

// What the tree knows of one folder's own items: how many there are (none: not yet known) and
// those read so far, by lower-case name.
struct SidebarFolderContent {
    std::optional<int> count;
    QList<InventoryItem> items;
    bool hasMore = false;
    bool loadingMore = false;
};

// The rows of one inventory's tree, depth first: root folders by lower-case name, under an
// open folder its child folders first, then its items by lower-case name (and a "more" row
// while items remain unread).
QList<SidebarTreeRow> sidebarTreeRows(const QList<InventoryFolder>& folders,
                                      const QHash<QString, SidebarFolderContent>& contents,
                                      const QSet<QString>& openFolderIds);

// The sidebar's state and actions. One per shown sidebar (the shell's and the drawer's);
// they share the open sets. Navigation after a choice happens only while this object (and
// so its sidebar) still exists.
class SidebarState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Open sections: the stored set, or the selected inventory alone while that set is empty.
    Q_PROPERTY(QStringList openOrgIds READ openOrgIds NOTIFY changed)
    Q_PROPERTY(QStringList openFolderIds READ openFolderIds NOTIFY changed)
    // The current membership's organization id; empty when none.
    Q_PROPERTY(QString selectedOrgId READ selectedOrgId NOTIFY changed)
    Q_PROPERTY(QString scopeFolderId READ scopeFolderId NOTIFY changed)
    Q_PROPERTY(bool scopeUnfiled READ scopeUnfiled NOTIFY changed)
    // Bumped when an open folder's items change, so the tree's rows are read again.
    Q_PROPERTY(int itemsRevision READ itemsRevision NOTIFY itemsChanged)

public:
    // Uses the application's state container; inert without one.
    explicit SidebarState(QObject* parent = nullptr);
    SidebarState(state::Container* container, QObject* parent);

    QStringList openOrgIds() const;
    QStringList openFolderIds() const;
    QString selectedOrgId() const { return selectedOrgId_; }
    QString scopeFolderId() const { return scope_.folderId(); }
    bool scopeUnfiled() const { return scope_.unfiled(); }
    bool isOrgOpen(const QString& orgId) const { return openOrgIds().contains(orgId); }

    Q_INVOKABLE void toggleOrg(const QString& orgId);
    Q_INVOKABLE void toggleFolder(const QString& folderId);
    // An open folder's next page of items.
    Q_INVOKABLE void loadMoreItems(const QString& orgId, const QString& folderId);
    int itemsRevision() const { return itemsRevision_; }
    // The rows of an inventory's tree from its sidebar values as they stand (folders and, when
    // loaded, items), read in C++: the view watches those values for their state and revision
    // only, so a large catalog never passes through JavaScript.
    Q_INVOKABLE QVariantList treeRows(const QString& orgId, const QStringList& openFolderIds) const;

    // Taps, for QML. Each runs the flow below.
    Q_INVOKABLE void sectionTapped(const QString& orgId) { spawn(openSection(orgId)); }
    Q_INVOKABLE void allFoldersTapped(const QString& orgId) { spawn(openAllFolders(orgId)); }
    Q_INVOKABLE void unfiledTapped(const QString& orgId) { spawn(openUnfiled(orgId)); }
    Q_INVOKABLE void folderTapped(const QString& orgId, const QString& folderId) { spawn(openFolder(orgId, folderId)); }
    Q_INVOKABLE void itemTapped(const QString& orgId, const QString& itemId) { spawn(openItem(orgId, itemId)); }
    Q_INVOKABLE void createInventoryTapped() { spawn(createInventory()); }

    // Section header: select the inventory, open its section, overview scope, home.
    QCoro::Task<void> openSection(QString orgId);
    // "All folders" / "Unfiled items": select the inventory, that scope, home.
    QCoro::Task<void> openAllFolders(QString orgId);
    QCoro::Task<void> openUnfiled(QString orgId);
    // Folder row: select its inventory when needed (open folders kept), the folder's scope,
    // open it, home.
    QCoro::Task<void> openFolder(QString orgId, QString folderId);
    // Item row: select its inventory when needed, open the item's page.
    QCoro::Task<void> openItem(QString orgId, QString itemId);
    // The create-inventory dialog; navigates when it closes.
    QCoro::Task<void> createInventory();

signals:
    void changed();
    void itemsChanged();
    // A choice led to a page (the drawer closes on it).
    void navigate();

private:
    void refresh();
    void storeSelectedWhenEmpty();
    void scheduleItemsRevision();
    QCoro::Task<void> chooseScope(QString orgId, CatalogScope scope, bool addSection);

    QPointer<state::Container> container_;
    QSet<QString> storedOrgIds_;
    QSet<QString> openFolderIds_;
    QString selectedOrgId_;
    CatalogScope scope_;
    bool storeScheduled_ = false;
    // The open folders' item lists followed, by their key; kept while the folder is shown open.
    mutable std::map<QString, state::Subscription> folderItemSubs_;
    int itemsRevision_ = 0;
    bool revisionScheduled_ = false;
    state::Subscription orgSetSub_;
    state::Subscription folderSetSub_;
    state::Subscription membershipSub_;
    state::Subscription scopeSub_;
};

}  // namespace corvane
