/*
 * Flattens an inventory's folders and items into rows for the sidebar tree and carries out what
 * the user picks there. The open sections, the open folders and the catalog scope live in
 * container notifiers; SidebarState keeps copies that refresh() renews, so a toggle writes to the
 * notifier and comes back through the subscription. treeRows() also decides which item lists are
 * followed, and loadMoreItems() relies on that. The coroutines that open something select the
 * inventory first, then adjust scope and open sets, and navigate last, if the sidebar still
 * exists.
 */
#include "features/shell/sidebar_state.h"

#include "core/alive.h"
#include "core/router/router.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/folders/folder_tree.h"
#include "data/orgs/create_inventory_request.h"
#include "data/orgs/org_provider.h"

#include <QHash>
#include <QTimer>

#include <algorithm>

namespace corvane {

// ---- open sets ---------------------------------------------------------------------------------

void IdSetNotifier::add(const QString& id) {
    // Leaves early so that adding an id already held sets no new state.
    if (contains(id))
        return;
    QSet<QString> next = state();
    next.insert(id);
    setState(std::move(next));
}

void IdSetNotifier::toggle(const QString& id) {
    QSet<QString> next = state();
    // remove() reports whether the id was there, so one call decides the direction: {a, b} toggled
    // with b gives {a}, and toggled again gives {a, b}.
    if (!next.remove(id))
        next.insert(id);
    setState(std::move(next));
}

void IdSetNotifier::replace(QSet<QString> ids) {
    if (ids != state())
        setState(std::move(ids));
}

// ---- tree rows ---------------------------------------------------------------------------------

QVariantMap SidebarTreeRow::toMap() const {
    const QString kindName = kind == Kind::Folder ? QStringLiteral("folder")
                             : kind == Kind::Item ? QStringLiteral("item")
                                                  : QStringLiteral("more");
    return QVariantMap{{QStringLiteral("kind"), kindName},
                       {QStringLiteral("loading"), loading},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("depth"), depth},
                       {QStringLiteral("indent"), indent()},
                       {QStringLiteral("canOpen"), canOpen},
                       {QStringLiteral("open"), open},
                       {QStringLiteral("subtitle"), subtitle},
                       {QStringLiteral("quantity"), quantity}};
}

// A part with a count below one is left out: 2 and 1 give "2 folders · 1 item", 0 and 3 give "3
// items", and 0 and 0 give an empty text.
QString sidebarFolderSubtitle(int childFolderCount, int itemCount) {
    QStringList parts;
    if (childFolderCount >= 1)
        parts << QStringLiteral("%1 folder%2").arg(childFolderCount).arg(childFolderCount == 1 ? "" : "s");
    if (itemCount >= 1)
        parts << QStringLiteral("%1 item%2").arg(itemCount).arg(itemCount == 1 ? "" : "s");
    return parts.join(QStringLiteral(" · "));
}

namespace {

// Appends the folder's row and, if it is open, the rows of its subfolders, then its items, then
// the row for loading more. This depth-first order is what lets the flat list read as a tree.
void appendNode(QList<SidebarTreeRow>& rows, const InventoryFolder& folder, int depth,
                const QList<InventoryFolder>& folders, const QHash<QString, SidebarFolderContent>& contents,
                const QSet<QString>& openFolderIds, QSet<QString>& visited) {
    // Folders that name each other as parents are never reached from a root; this only
    // guards against a malformed list looping.
    if (visited.contains(folder.id()))
        return;
    visited.insert(folder.id());
    const QList<InventoryFolder> children = childFolders(folders, folder.id());
    const SidebarFolderContent content = contents.value(folder.id());
    // The given count wins over the items loaded so far: with a count of 120 and 50 items read,
    // the subtitle says 120 items. It also makes a closed folder openable before any of its items
    // has been read.
    const int itemCount = content.count.value_or(int(content.items.size()));
    SidebarTreeRow row;
    row.kind = SidebarTreeRow::Kind::Folder;
    row.id = folder.id();
    row.name = folder.name();
    row.depth = depth;
    row.canOpen = !children.isEmpty() || itemCount > 0;
    // An id left in the open set has no effect on a folder with nothing in it, because canOpen is
    // required as well.
    row.open = row.canOpen && openFolderIds.contains(folder.id());
    if (row.canOpen)
        row.subtitle = sidebarFolderSubtitle(int(children.size()), itemCount);
    rows.append(row);
    if (!row.open)
        return;
    for (const InventoryFolder& child : children)
        appendNode(rows, child, depth + 1, folders, contents, openFolderIds, visited);
    for (const InventoryItem& item : content.items) {
        SidebarTreeRow itemRow;
        itemRow.kind = SidebarTreeRow::Kind::Item;
        itemRow.id = item.id();
        itemRow.name = item.name();
        itemRow.depth = depth;
        itemRow.quantity = item.stockFigure();
        rows.append(itemRow);
    }
    if (content.hasMore) {
        SidebarTreeRow more;
        more.kind = SidebarTreeRow::Kind::More;
        // The prefix keeps this row's id apart from that of the folder's own row; the plain folder
        // id travels in `name`.
        more.id = QStringLiteral("more:") + folder.id();
        more.name = folder.id();
        more.depth = depth;
        more.loading = content.loadingMore;
        rows.append(more);
    }
}

}  // namespace

// The roots share one `visited` set that lasts for a single build, so a folder gets at most one
// row in the result.
QList<SidebarTreeRow> sidebarTreeRows(const QList<InventoryFolder>& folders,
                                      const QHash<QString, SidebarFolderContent>& contents,
                                      const QSet<QString>& openFolderIds) {
    QList<SidebarTreeRow> rows;
    QSet<QString> visited;
    for (const InventoryFolder& root : rootFolders(folders))
        appendNode(rows, root, 0, folders, contents, openFolderIds, visited);
    return rows;
}

// ---- state -------------------------------------------------------------------------------------

namespace {

// QSet has no defined order, and equal sets may iterate differently; sorting gives them the same
// list.
QStringList sortedList(const QSet<QString>& ids) {
    QStringList out(ids.begin(), ids.end());
    out.sort();
    return out;
}

// Selects the inventory unless it is the selected one already; true when it switched.
QCoro::Task<bool> selectThisOrg(QPointer<state::Container> c, QString orgId, QString selectedOrgId) {
    // A container that is gone also counts as "not switched", so the callers test it again after
    // waiting.
    if (!c || orgId == selectedOrgId)
        co_return false;
    co_await c->notifier(selectedOrgIdProvider).select(orgId);
    co_return true;
}

}  // namespace

SidebarState::SidebarState(QObject* parent) : SidebarState(state::Container::global(), parent) {}

// The selected id is read before the membership listener is set up, so the listener compares
// against the real starting value and ignores reports that name the same inventory. The closing
// refresh() fills the copies for the first time.
SidebarState::SidebarState(state::Container* container, QObject* parent) : QObject(parent), container_(container) {
    if (!container_)
        return;
    auto& c = *container_;
    orgSetSub_ = c.listen(sidebarOrgExpandedProvider, [this](const QSet<QString>&) { refresh(); });
    folderSetSub_ = c.listen(sidebarExpandedProvider, [this](const QSet<QString>&) { refresh(); });
    scopeSub_ = c.listen(catalogScopeProvider, [this](const CatalogScope&) { refresh(); });
    selectedOrgId_ = currentOrgIdOf(c.read(currentMembershipProvider)).value_or(QString());
    membershipSub_ = c.listen(currentMembershipProvider, [this](const std::optional<Membership>& membership) {
        const QString orgId = currentOrgIdOf(membership).value_or(QString());
        if (orgId == selectedOrgId_ || !container_)
            return;
        // A newly selected inventory opens (wherever it was selected), beside the sections
        // shown open so far: the one counting as open before it was stored included.
        const QStringList shownOpen = openOrgIds();
        // `shownOpen` has to be taken before this assignment, since openOrgIds() falls back on the
        // selected id. With nothing stored, a switch from A to B thus stores {A, B}.
        selectedOrgId_ = orgId;
        auto& sections = container_->notifier(sidebarOrgExpandedProvider);
        if (!orgId.isEmpty() && !sections.contains(orgId)) {
            QSet<QString> next(shownOpen.begin(), shownOpen.end());
            next.insert(orgId);
            sections.replace(std::move(next));
        }
        refresh();
    });
    refresh();
}

void SidebarState::refresh() {
    if (!container_)
        return;
    auto& c = *container_;
    storedOrgIds_ = c.read(sidebarOrgExpandedProvider);
    openFolderIds_ = c.read(sidebarExpandedProvider);
    scope_ = c.read(catalogScopeProvider);
    if (storedOrgIds_.isEmpty() && !selectedOrgId_.isEmpty() && !storeScheduled_) {
        // The selected inventory counts as open now; it is stored after this frame unless
        // something else was opened meanwhile.
        storeScheduled_ = true;
        // The flag set above keeps several refreshes in a row from queueing more than one timer.
        QTimer::singleShot(0, this, [this]() { storeSelectedWhenEmpty(); });
    }
    emit changed();
}

void SidebarState::storeSelectedWhenEmpty() {
    storeScheduled_ = false;
    if (!container_ || selectedOrgId_.isEmpty())
        return;
    auto& set = container_->notifier(sidebarOrgExpandedProvider);
    // Tested again because a toggle or a switch may have filled the set while the timer was
    // pending.
    if (set.state().isEmpty())
        set.replace({selectedOrgId_});
}

// The fallback shows the selected inventory as open before it is stored; toggleOrg() and the
// membership listener start from the same view.
QStringList SidebarState::openOrgIds() const {
    if (storedOrgIds_.isEmpty() && !selectedOrgId_.isEmpty())
        return {selectedOrgId_};
    return sortedList(storedOrgIds_);
}

QStringList SidebarState::openFolderIds() const {
    return sortedList(openFolderIds_);
}

void SidebarState::toggleOrg(const QString& orgId) {
    if (!container_ || orgId.isEmpty())
        return;
    // Toggles what the user sees: the selected inventory counting as open included.
    QSet<QString> next(storedOrgIds_);
    // With nothing stored and A selected, toggling B stores {A, B}, so A does not close unasked.
    if (next.isEmpty() && !selectedOrgId_.isEmpty())
        next.insert(selectedOrgId_);
    if (!next.remove(orgId))
        next.insert(orgId);
    container_->notifier(sidebarOrgExpandedProvider).replace(std::move(next));
}

void SidebarState::toggleFolder(const QString& folderId) {
    if (container_ && !folderId.isEmpty())
        container_->notifier(sidebarExpandedProvider).toggle(folderId);
}

// Builds the rows from what the providers hold at this moment. Although const, it is not a pure
// read: it starts and drops item-list subscriptions. The open folders come from the argument, not
// from the stored copy. Folders without a value give an empty list, and the subscriptions then
// stay as they are.
QVariantList SidebarState::treeRows(const QString& orgId, const QStringList& openFolderIds) const {
    if (!container_ || orgId.isEmpty())
        return {};
    const auto& folders = container_->read(sidebarFoldersForOrgProvider(orgId));
    if (!folders.hasValue())
        return {};
    const auto& stats = container_->read(folderStatisticsForOrgProvider(orgId));
    const QSet<QString> open(openFolderIds.begin(), openFolderIds.end());
    QHash<QString, SidebarFolderContent> contents;
    if (stats.hasValue()) {
        // Closed folders get their count here too, so they can show as openable without their
        // items being read.
        for (auto it = stats.value().folders.constBegin(); it != stats.value().folders.constEnd(); ++it)
            contents[it.key()].count = it.value().ownItems;
    }
    // An open folder's items are read when it opens, page by page; its list is followed while
    // it stays open.
    const QString prefix = orgId + QLatin1Char('/');
    QSet<QString> wanted;
    for (const InventoryFolder& f : folders.value()) {
        if (!open.contains(f.id()))
            continue;
        const QString key = sidebarFolderKey(orgId, f.id());
        wanted.insert(key);
        const auto provider = sidebarFolderItemsProvider(key);
        auto followed = folderItemSubs_.find(key);
        // An active subscription is kept, so building the rows again does not listen twice; an
        // inactive one is replaced.
        if (followed == folderItemSubs_.end() || !followed->second.active()) {
            QPointer<SidebarState> self(const_cast<SidebarState*>(this));
            folderItemSubs_[key] = container_->listen(provider, [self](const PagedItems&) {
                // Only scheduled: the rows are read again outside the container's notification.
                if (self)
                    self->scheduleItemsRevision();
            });
        }
        const PagedItems& page = container_->read(provider);
        // The lookup adds an entry when the statistics had none, and the page's total then stands
        // in for the count. When both exist, say 12 and 10, the 12 from the statistics stays.
        SidebarFolderContent& content = contents[f.id()];
        for (const HomeItemGroup& g : page.groups)
            content.items.append(g.parent());
        if (page.total && !content.count)
            content.count = page.total;
        content.hasMore = page.hasMore;
        content.loadingMore = page.loadingMore;
    }
    for (auto it = folderItemSubs_.begin(); it != folderItemSubs_.end();) {
        // Only keys of this inventory are dropped: without the prefix test, building the rows of A
        // would end the lists followed for B. erase() returns the next entry, so the loop steps on
        // by itself only in the other branch.
        if (it->first.startsWith(prefix) && !wanted.contains(it->first))
            it = folderItemSubs_.erase(it);
        else
            ++it;
    }
    QVariantList out;
    for (const SidebarTreeRow& row : sidebarTreeRows(folders.value(), contents, open))
        out.append(row.toMap());
    return out;
}

void SidebarState::scheduleItemsRevision() {
    if (revisionScheduled_)
        return;
    revisionScheduled_ = true;
    QTimer::singleShot(0, this, [this]() {
        // The flag goes down before the signal, so a change caused by a handler can schedule
        // another round. Several reports before the timer fires raise the revision by one.
        revisionScheduled_ = false;
        ++itemsRevision_;
        emit itemsChanged();
    });
}

void SidebarState::loadMoreItems(const QString& orgId, const QString& folderId) {
    if (!container_ || orgId.isEmpty() || folderId.isEmpty())
        return;
    const QString key = sidebarFolderKey(orgId, folderId);
    // Only a list the tree follows: a stray press on a closed folder creates nothing.
    const auto followed = folderItemSubs_.find(key);
    if (followed != folderItemSubs_.end() && followed->second.active())
        container_->notifier(sidebarFolderItemsProvider(key)).requestMore();
}

// The common path of the section, all-folders and unfiled choices. The ids are taken by value
// because the coroutine may still need them after the caller's own strings are gone.
QCoro::Task<void> SidebarState::chooseScope(QString orgId, CatalogScope scope, bool addSection) {
    const Alive alive(this);
    QPointer<state::Container> c = container_;
    if (!c || orgId.isEmpty())
        co_return;
    // The selected id is read before the wait. Afterwards this object may be gone, so the steps up
    // to the `alive` test use only `c` and the parameters.
    const bool switched = co_await selectThisOrg(c, orgId, selectedOrgId_);
    // The choice stands even when the sidebar went away meanwhile; only the navigation waits
    // on it being shown.
    if (!c)
        co_return;
    // A switch through a section starts the new inventory with every folder closed.
    if (switched)
        c->notifier(sidebarExpandedProvider).clear();
    if (addSection)
        c->notifier(sidebarOrgExpandedProvider).add(orgId);
    c->notifier(catalogScopeProvider).set(scope);
    if (!alive)
        co_return;
    c->notifier(routerProvider).go(QStringLiteral("/home"));
    emit navigate();
}

QCoro::Task<void> SidebarState::openSection(QString orgId) {
    // The section is added even when its inventory is already selected, a case in which the
    // membership listener does nothing.
    co_await chooseScope(orgId, CatalogScope::overview(), true);
}

QCoro::Task<void> SidebarState::openAllFolders(QString orgId) {
    co_await chooseScope(orgId, CatalogScope::overview(), false);
}

QCoro::Task<void> SidebarState::openUnfiled(QString orgId) {
    co_await chooseScope(orgId, CatalogScope::looseItems(), false);
}

QCoro::Task<void> SidebarState::openFolder(QString orgId, QString folderId) {
    const Alive alive(this);
    QPointer<state::Container> c = container_;
    if (!c || orgId.isEmpty() || folderId.isEmpty())
        co_return;
    // Switching through a folder keeps the open folders: the tapped one stays visible.
    co_await selectThisOrg(c, orgId, selectedOrgId_);
    if (!c)
        co_return;
    c->notifier(catalogScopeProvider).set(CatalogScope::folder(folderId));
    // Adding, unlike toggling, leaves a folder that is already open as it is, so choosing it does
    // not close it.
    c->notifier(sidebarExpandedProvider).add(folderId);
    if (!alive)
        co_return;
    c->notifier(routerProvider).go(QStringLiteral("/home"));
    emit navigate();
}

QCoro::Task<void> SidebarState::openItem(QString orgId, QString itemId) {
    const Alive alive(this);
    QPointer<state::Container> c = container_;
    if (!c || orgId.isEmpty() || itemId.isEmpty())
        co_return;
    const bool switched = co_await selectThisOrg(c, orgId, selectedOrgId_);
    if (!c)
        co_return;
    // The home scope may name a folder of the inventory left behind.
    if (switched)
        c->notifier(catalogScopeProvider).set(CatalogScope::overview());
    if (!alive)
        co_return;
    // push() leaves the current page below the item, so a back action can return to it; the
    // section and folder choices use go(), which replaces the stack.
    c->notifier(routerProvider).push(Routes::item(itemId));
    emit navigate();
}

QCoro::Task<void> SidebarState::createInventory() {
    const Alive alive(this);
    // `navigate` waits until the dialog has finished, and no result of it is looked at here.
    co_await showCreateInventoryDialog();
    if (alive)
        emit navigate();
}

}  // namespace corvane
