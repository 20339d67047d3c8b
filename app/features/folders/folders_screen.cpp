/*
 * Turns the folder list into flat, depth-marked tiles for QML and runs the dialog flows that
 * change folders and their covers. FoldersState watches the membership, the folder list and the
 * organisation's folder statistics; a change queues one recompute(), which reads them again and
 * signals QML. A flow checks its preconditions, claims acting_, asks through a dialog or picker,
 * sends its work through noticeOnFailure and invalidates the providers, so the new state returns
 * by that same watch. The screen may be destroyed while a flow is suspended, so later steps work
 * on copied locals or check Alive before touching members.
 */
#include "features/folders/folders_screen.h"

#include "core/image_processing.h"
#include "core/image_source_picker.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/progress.h"
#include "core/services/services.h"
#include "data/sidebar/sidebar_providers.h"
#include "core/state/settled.h"
#include "data/storage_service.h"
#include "data/folders/folder_moves.h"
#include "data/folders/folder_tree.h"
#include "data/items/home_catalog.h"
#include "data/items/item_image.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <functional>

namespace corvane {

namespace {

// The dialogs answer in different shapes: the name dialog with plain text, the subfolder dialog
// with a map holding name and parentId, the delete dialog with the text that was typed. The flows
// below unpack them that way, so a change in the QML has to be matched here.
const QString kNameDialog = QStringLiteral("features/folders/FolderNameDialog.qml");
const QString kSubfolderDialog = QStringLiteral("features/folders/NewSubfolderDialog.qml");
const QString kDeleteDialog = QStringLiteral("features/folders/DeleteFolderDialog.qml");

// Names typed into the folder dialogs are cut to this length (as on the home screen).
constexpr int maxFolderNameChars = 120;

QString quoted(const QString& name) {
    return QStringLiteral("“") + name + QStringLiteral("”");
}

void notice(const QString& text) {
    uiServices().notices->show(text);
}

}  // namespace

// Parts that do not apply are left out before joining, so no stray separator appears: (1, true)
// gives "1 subfolder · Has cover image", (3, false) gives "3 subfolders".
QString folderTileSubtitle(int childCount, bool hasCover) {
    QStringList parts;
    if (childCount >= 1)
        parts << QString::number(childCount) + QStringLiteral(" subfolder") + (childCount == 1 ? QString() : QStringLiteral("s"));
    if (hasCover)
        parts << QStringLiteral("Has cover image");
    return parts.join(QStringLiteral(" · "));
}

// Builds a flat list from the tree: the visitor supplies each folder's depth and the tile carries
// it as level, which is all QML has for the indentation. Every value is computed anew on each
// call, so two calls with equal input give lists that compare equal; recompute() relies on that.
QVariantList folderTiles(const QList<InventoryFolder>& folders, const QList<InventoryItem>& items) {
    QVariantList tiles;
    visitFoldersDepthFirst(folders, [&](const InventoryFolder& f, int depth) {
        const QList<InventoryFolder> children = childFolders(folders, f.id());
        // Looks at the folder's own path only, and a path of blanks counts as none. The imagePath
        // entry below may instead be the picture of an item inside, so a tile can show a picture
        // while hasCover is false.
        const bool hasCover = !f.imagePath().trimmed().isEmpty();
        QVariantMap tile;
        tile.insert(QStringLiteral("id"), f.id());
        tile.insert(QStringLiteral("name"), f.name());
        tile.insert(QStringLiteral("level"), depth);
        tile.insert(QStringLiteral("subtitle"), folderTileSubtitle(static_cast<int>(children.size()), hasCover));
        tile.insert(QStringLiteral("hasCover"), hasCover);
        tile.insert(QStringLiteral("imagePath"), resolveFolderDisplayImagePath(f, folders, items));
        // Level 3 is depth 4: its child is the deepest folder allowed.
        tile.insert(QStringLiteral("canAddSubfolder"), depth + 1 < maxFolderDepth);
        tiles.append(tile);
    });
    return tiles;
}

// Keeps unknown apart from zero: no figures give an empty string, while figures of 0 and 0 give a
// full sentence saying so. A zero part is dropped, so 1 subfolder and 0 items read "1 subfolder
// will be removed."
QString folderRemovalSummary(const std::optional<FolderStats>& stats) {
    if (!stats)
        return {};
    const auto count = [](int n, const char* one, const char* many) {
        return QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(n == 1 ? one : many);
    };
    QStringList parts;
    if (stats->subfolders > 0)
        parts << count(stats->subfolders, "subfolder", "subfolders");
    if (stats->items > 0)
        parts << count(stats->items, "item", "items");
    if (parts.isEmpty())
        return QStringLiteral("It holds no subfolders and no items.");
    return parts.join(QStringLiteral(" and ")) + QStringLiteral(" will be removed.");
}

// Case counts, surrounding blanks do not: " DELETE " passes, "delete" fails.
bool isDeleteConfirmation(const QString& typed) {
    return typed.trimmed() == QLatin1String("DELETE");
}

// --- FoldersState ---

FoldersState::FoldersState(QObject* parent) : ScreenState(parent) {
    start();
}

FoldersState::FoldersState(state::Container* container, QObject* parent) : ScreenState(container, parent) {
    start();
}

FoldersState::~FoldersState() = default;

// Both constructors end here. The watches only cover later changes, so the direct recompute() at
// the end fills the state at once from whatever the providers already hold.
void FoldersState::start() {
    const auto again = [this](const auto&) { scheduleRecompute(); };
    watch(currentMembershipProvider, again);
    watch(foldersProvider, again);
    recompute();
}

// Folds a burst of provider changes into one pass: the first call queues it and the others return
// until it runs. Being queued with this object as context, the pass is dropped by Qt if the screen
// is destroyed first.
void FoldersState::scheduleRecompute() {
    if (recomputeScheduled_)
        return;
    recomputeScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // Cleared before the work, not after: a change reported while recompute() runs then
            // queues another pass and is not lost.
            recomputeScheduled_ = false;
            recompute();
        },
        Qt::QueuedConnection);
}

// The catalog list gives folders without a cover of their own the picture of an item inside.
void FoldersState::listenToCatalog() {
    // Called on every recompute, so it has to leave a fitting subscription alone. Going from
    // organisation A to B drops A's listener and starts B's; losing the membership drops the
    // listener and starts none. With no organisation both before and after, there is nothing to
    // do.
    const QString orgId = currentOrgIdOf(membership_).value_or(QString());
    if (orgId == orgId_ && (itemsSub_.active() || orgId.isEmpty()))
        return;
    orgId_ = orgId;
    itemsSub_.reset();
    if (!orgId.isEmpty())
        itemsSub_ = container().listen(folderStatisticsForOrgProvider(orgId), [this](const auto&) { scheduleRecompute(); });
}

// The order matters: membership_ is read first because listenToCatalog() derives orgId_ from it,
// and orgId_ then picks the statistics that items_ comes from. Reading items earlier would take
// them from the previous organisation.
void FoldersState::recompute() {
    state::Container& c = container();
    membership_ = c.read(currentMembershipProvider);
    listenToCatalog();
    const auto& value = c.read(foldersProvider);
    // True only while there is nothing to show yet. A reload that still has the earlier value
    // keeps the list on screen, and in the same way an error is reported only when no value is
    // there to show instead.
    loading_ = value.isLoading() && !value.hasValue();
    loaded_ = value.hasValue();
    loadError_ = !value.hasValue() && value.hasError() ? corvane::failureSentence(value.error()) : QString();
    folders_ = value.hasValue() ? value.value() : QList<InventoryFolder>{};
    // Emptied first so that pictures from another organisation cannot linger. Until the statistics
    // have a value the tiles are built without items, and the listener brings a further pass once
    // they arrive.
    items_.clear();
    if (!orgId_.isEmpty()) {
        const auto& stats = c.read(folderStatisticsForOrgProvider(orgId_));
        if (stats.hasValue())
            items_ = stats.value().pictureItems();
    }
    const QVariantList tiles = folderTiles(folders_, items_);
    // The tiles have their own signal, sent only when their content differs, so QML does not
    // rebuild the list when something else moved. The other derived properties share changed(),
    // which goes out on every pass.
    if (tiles != tiles_) {
        tiles_ = tiles;
        emit tilesChanged();
    }
    emit changed();
}

QString FoldersState::emptyText() const {
    if (mayManageFolders())
        return QStringLiteral("No folders yet. Create a root folder, then add subfolders and cover images. Drag items "
                              "into folders from the home screen.");
    return QStringLiteral("No folders have been set up yet.");
}

QString FoldersState::helpText() const {
    if (mayManageFolders())
        return QStringLiteral("Use “New root folder” or “New subfolder” below. You can also add a subfolder from a "
                              "folder’s ⋮ menu. Images: “Set cover photo”. On home, long-press an item and drop it "
                              "onto a folder.");
    return QStringLiteral("Tap a folder to open it in inventory.");
}

// Returns a copy, so a flow can hold on to the folder while it waits on a dialog and recompute()
// replaces folders_. An id that is not in the list gives none.
std::optional<InventoryFolder> FoldersState::folderById(const QString& id) const {
    for (const InventoryFolder& f : folders_)
        if (f.id() == id)
            return f;
    return std::nullopt;
}

// Flows call this as the last of their opening checks, because a return after a successful claim
// must be paired with endActing(). An exit that forgets it leaves acting_ set, and every later
// flow would then be refused.
bool FoldersState::beginActing() {
    if (acting_)
        return false;
    acting_ = true;
    emit actingChanged();
    return true;
}

void FoldersState::endActing() {
    if (!acting_)
        return;
    acting_ = false;
    emit actingChanged();
}

// Reads members, so callers come here only after their Alive check. Flows that must refresh even
// when the screen has closed use their copied container pointer and organisation id instead.
void FoldersState::foldersChangedNow() {
    invalidateFolders(container(), orgId_);
}

// The step is taken by reference and stays in the awaiting caller's frame, which matters because a
// coroutine lambda reads its captures from the lambda object and not from its own frame. The
// container pointer and organisation id are copied before the wait, so a failure refreshes the
// folders even if the screen is gone; only the notice needs it alive. The container itself must
// outlive the flow.
template <typename Step>
QCoro::Task<bool> FoldersState::noticeOnFailure(Step& step, const char* prefix) {
    const Alive alive(this);
    state::Container* c = &container();
    const QString orgId = orgId_;
    std::exception_ptr failure;
    try {
        co_await step();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return true;
    // Renamed, moved or deleted elsewhere, or rights taken away: show the list as it is now.
    invalidateFolders(*c, orgId);
    if (alive)
        showFailureNotice(QString::fromUtf8(prefix), failure);
    co_return false;
}

// Has its own guard, separate from acting_, so a refresh can run beside a dialog flow while a
// second refresh is ignored. It invalidates first and then waits for the provider to settle, which
// keeps refreshing_ true until the new result or failure is in.
QCoro::Task<> FoldersState::reload() {
    if (refreshing_)
        co_return;
    const Alive alive(this);
    state::Container* c = &container();
    refreshing_ = true;
    emit refreshingChanged();
    invalidateFolders(*c, orgId_);
    try {
        co_await state::settled(*c, foldersProvider);
    } catch (...) {
        // The failure shows as the list's error text.
    }
    if (!alive)
        co_return;
    refreshing_ = false;
    emit refreshingChanged();
}

// The scope is set before the route changes, so the home screen finds the folder already chosen
// when it opens. An empty id is ignored and leaves both as they are.
void FoldersState::openFolder(const QString& folderId) {
    if (folderId.isEmpty())
        return;
    container().notifier(catalogScopeProvider).set(CatalogScope::folder(folderId));
    go(QStringLiteral("/home"));
}

void FoldersState::newRootFolder() {
    const std::optional<QString> none;
    spawn(promptCreateFolder(none));
}

// Maps the menu's value to a flow; a value not listed does nothing. The flows take their strings
// by value, since spawn returns while they are still suspended and the references given here may
// be gone by the time they resume.
void FoldersState::menuChosen(const QString& folderId, const QString& value) {
    if (value == QLatin1String("open")) {
        openFolder(folderId);
    } else if (value == QLatin1String("sub")) {
        const std::optional<QString> parent = folderId;
        spawn(promptCreateFolder(parent));
    } else if (value == QLatin1String("rename")) {
        spawn(promptRenameFolder(folderId));
    } else if (value == QLatin1String("move")) {
        spawn(promptMoveFolder(folderId));
    } else if (value == QLatin1String("image")) {
        spawn(pickFolderImage(folderId));
    } else if (value == QLatin1String("clear_image")) {
        spawn(clearFolderImage(folderId));
    } else if (value == QLatin1String("delete")) {
        spawn(confirmDeleteFolder(folderId));
    }
}

// Serves both new folder entries: no parent creates a root folder, a parent id creates a subfolder
// of it. The depth test comes before the claim and the dialog, so nobody types a name that cannot
// be used.
QCoro::Task<> FoldersState::promptCreateFolder(std::optional<QString> parentId) {
    if (!mayManageFolders())
        co_return;
    QString parentName;
    if (parentId) {
        // Tests the parent's depth, as the new folder lands one below it: with a limit of 5, a
        // parent at depth 4 is accepted and one at depth 5 is refused.
        if (folderDepth(folders_, *parentId) >= maxFolderDepth) {
            notice(QStringLiteral("Maximum folder depth is 5."));
            co_return;
        }
        if (const auto parent = folderById(*parentId))
            parentName = parent->name();
    }
    if (!beginActing())
        co_return;
    const Alive alive(this);
    QVariantMap args;
    if (parentId) {
        args.insert(QStringLiteral("title"), QStringLiteral("New subfolder"));
        args.insert(QStringLiteral("hint"), QStringLiteral("Inside ") + parentName);
    } else {
        args.insert(QStringLiteral("title"), QStringLiteral("New root folder"));
        args.insert(QStringLiteral("hint"), QStringLiteral("e.g. Electronics"));
    }
    args.insert(QStringLiteral("confirmLabel"), QStringLiteral("Create"));
    args.insert(QStringLiteral("submitOnEnter"), true);
    args.insert(QStringLiteral("maxLength"), maxFolderNameChars);
    const QVariant answer = co_await uiServices().dialogs->open(kNameDialog, args);
    if (!alive)
        co_return;
    // An answer without text converts to an empty string, so a cancelled dialog and a blank name
    // take the same silent way out. The cut is applied here too and does not depend on the dialog
    // keeping to maxLength.
    const QString name = answer.toString().trimmed().left(maxFolderNameChars);
    if (name.isEmpty()) {
        endActing();
        co_return;
    }
    state::Container* c = &container();
    const QString orgId = orgId_;
    // Captures the container pointer and copies, never this, so the call can finish after the
    // screen has closed.
    const auto step = [c, name, orgId, parentId]() -> QCoro::Task<> {
        auto repo = c->read(itemsRepositoryProvider);
        co_await repo->createFolder(name, orgId, parentId);
    };
    const bool created = co_await noticeOnFailure(step, "Could not create folder: ");
    if (!alive)
        co_return;
    endActing();
    if (!created)
        co_return;
    foldersChangedNow();
    notice(QStringLiteral("Created ") + quoted(name));
}

// Offers the root folders as parents, so it needs at least one; deeper parents are reached through
// a tile's "sub" choice, which goes through promptCreateFolder instead.
QCoro::Task<> FoldersState::promptCreateSubfolder() {
    if (!mayManageFolders())
        co_return;
    const QList<InventoryFolder> roots = rootFolders(folders_);
    if (roots.isEmpty()) {
        notice(QStringLiteral("Create a root folder first, then add subfolders."));
        co_return;
    }
    if (!beginActing())
        co_return;
    const Alive alive(this);
    QVariantList parents;
    for (const InventoryFolder& f : roots) {
        QVariantMap p;
        p.insert(QStringLiteral("id"), f.id());
        p.insert(QStringLiteral("name"), f.name());
        parents.append(p);
    }
    QVariantMap args;
    args.insert(QStringLiteral("parents"), parents);
    args.insert(QStringLiteral("maxLength"), maxFolderNameChars);
    const QVariant answer = co_await uiServices().dialogs->open(kSubfolderDialog, args);
    if (!alive)
        co_return;
    const QVariantMap chosen = answer.toMap();
    const QString name = chosen.value(QStringLiteral("name")).toString().trimmed().left(maxFolderNameChars);
    const QString parentId = chosen.value(QStringLiteral("parentId")).toString();
    if (name.isEmpty() || parentId.isEmpty()) {
        endActing();
        co_return;
    }
    // Checked after the dialog because the parent is known only now, and against folders_ as it
    // stands now, which may have been replaced while the dialog was open.
    if (folderDepth(folders_, parentId) >= maxFolderDepth) {
        endActing();
        notice(QStringLiteral("Maximum folder depth is 5."));
        co_return;
    }
    QString parentName;
    if (const auto parent = folderById(parentId))
        parentName = parent->name();
    state::Container* c = &container();
    const QString orgId = orgId_;
    const std::optional<QString> parent = parentId;
    const auto step = [c, name, orgId, parent]() -> QCoro::Task<> {
        auto repo = c->read(itemsRepositoryProvider);
        co_await repo->createFolder(name, orgId, parent);
    };
    const bool created = co_await noticeOnFailure(step, "Could not create folder: ");
    if (!alive)
        co_return;
    endActing();
    if (!created)
        co_return;
    foldersChangedNow();
    // The name is empty when the parent has left the list in the meantime; the notice then leaves
    // out the "in" part and does not quote nothing.
    if (parentName.isEmpty())
        notice(QStringLiteral("Created ") + quoted(name));
    else
        notice(QStringLiteral("Created ") + quoted(name) + QStringLiteral(" in ") + quoted(parentName));
}

// Success shows no notice: the refreshed list carries the new name. The folder is looked up before
// the claim, so an unknown id ends here without opening a dialog.
QCoro::Task<> FoldersState::promptRenameFolder(QString folderId) {
    if (!mayManageFolders())
        co_return;
    const std::optional<InventoryFolder> folder = folderById(folderId);
    if (!folder || !beginActing())
        co_return;
    const Alive alive(this);
    const QString current = folder->name();
    QVariantMap args;
    args.insert(QStringLiteral("title"), QStringLiteral("Rename folder"));
    args.insert(QStringLiteral("text"), current);
    args.insert(QStringLiteral("confirmLabel"), QStringLiteral("Save"));
    args.insert(QStringLiteral("submitOnEnter"), false);
    args.insert(QStringLiteral("maxLength"), maxFolderNameChars);
    const QVariant answer = co_await uiServices().dialogs->open(kNameDialog, args);
    if (!alive)
        co_return;
    const QString name = answer.toString().trimmed().left(maxFolderNameChars);
    // Compared with the name the dialog opened with, after trimming: "Tools " typed over "Tools"
    // counts as unchanged and sends nothing.
    if (name.isEmpty() || name == current) {
        endActing();
        co_return;
    }
    state::Container* c = &container();
    const auto step = [c, folderId, name]() -> QCoro::Task<> {
        auto repo = c->read(itemsRepositoryProvider);
        co_await repo->renameFolder(folderId, name);
    };
    const bool renamed = co_await noticeOnFailure(step, "Rename failed: ");
    if (!alive)
        co_return;
    endActing();
    if (renamed)
        foldersChangedNow();
}

// beginActing() stands last in the condition because it is the one test with an effect;
// short-circuiting means a missing right or unknown folder never claims the flow.
QCoro::Task<> FoldersState::promptMoveFolder(QString folderId) {
    if (!mayManageFolders() || !folderById(folderId) || !beginActing())
        co_return;
    const Alive alive(this);
    const std::optional<FolderMove> move = co_await askFolderMove(folders_, folderId);
    if (!alive)
        co_return;
    if (!move) {
        endActing();
        co_return;
    }
    state::Container* c = &container();
    const QString orgId = orgId_;
    const FolderMove chosen = *move;
    const auto step = [c, chosen]() -> QCoro::Task<> {
        auto repo = c->read(itemsRepositoryProvider);
        co_await repo->moveFolder(chosen.folderId, chosen.parentId);
    };
    const bool moved = co_await noticeOnFailure(step, "Could not move folder: ");
    // The folder's items now count under other folders and show in other subtrees.
    if (moved)
        invalidateCatalog(*c, orgId);
    if (!alive)
        co_return;
    endActing();
    if (moved)
        notice(folderMovedNotice(chosen));
}

// The dialog has three outcomes: no answer ends silently, any other text than DELETE ends with a
// notice, and DELETE goes ahead. The name is copied at the start because the closing notice needs
// it after the folder has left the list.
QCoro::Task<> FoldersState::confirmDeleteFolder(QString folderId) {
    if (!mayManageFolders())
        co_return;
    const std::optional<InventoryFolder> folder = folderById(folderId);
    if (!folder || !beginActing())
        co_return;
    const Alive alive(this);
    const QString name = folder->name();
    QVariantMap args;
    args.insert(QStringLiteral("name"), name);
    // Only figures that are loaded and not being counted afresh: a stale count would mislead.
    std::optional<FolderStats> stats;
    if (!orgId_.isEmpty()) {
        const auto& value = container().read(folderStatisticsForOrgProvider(orgId_));
        if (value.hasValue() && !value.isLoading() && value.value().folders.contains(folderId))
            stats = value.value().folders.value(folderId);
    }
    args.insert(QStringLiteral("contents"), folderRemovalSummary(stats));
    const QVariant answer = co_await uiServices().dialogs->open(kDeleteDialog, args);
    if (!alive)
        co_return;
    // Cancel, Esc or a click outside answer nothing, and nothing is said.
    if (!answer.isValid() || answer.isNull()) {
        endActing();
        co_return;
    }
    if (!isDeleteConfirmation(answer.toString())) {
        endActing();
        notice(QStringLiteral("Deletion cancelled (type DELETE exactly)"));
        co_return;
    }
    // What goes with it, taken before the call: afterwards the list no longer has them.
    const QSet<QString> doomed = folderSubtree(folders_, folderId);
    state::Container* c = &container();
    const QString orgId = orgId_;
    const auto step = [c, folderId]() -> QCoro::Task<> {
        auto repo = c->read(itemsRepositoryProvider);
        co_await repo->deleteFolderCascade(folderId);
    };
    const bool deleted = co_await noticeOnFailure(step, "Could not delete folder: ");
    // Done even when the screen has closed meanwhile: the home screen must not stay on a
    // folder that is gone, even one deep inside, and every list shows the items gone.
    if (deleted) {
        if (doomed.contains(c->read(catalogScopeProvider).folderId()))
            c->notifier(catalogScopeProvider).set(CatalogScope::overview());
        invalidateCatalog(*c, orgId);
    }
    if (!alive)
        co_return;
    endActing();
    if (deleted)
        notice(QStringLiteral("Deleted folder ") + quoted(name));
}

// Runs in two guarded steps, picking and then storing, each with its own failure notice, while
// acting_ stays claimed across both. The old path is copied before anything changes, since it is
// needed for the clean-up once the record names the new picture.
QCoro::Task<> FoldersState::pickFolderImage(QString folderId) {
    if (!membership_)
        co_return;
    const std::optional<InventoryFolder> folder = folderById(folderId);
    if (!folder || !beginActing())
        co_return;
    const Alive alive(this);
    state::Container* c = &container();
    const QString orgId = orgId_;
    const QString oldPath = folder->imagePath();
    QString newPath;
    std::optional<QByteArray> picked;
    // Writes its result into this frame, as noticeOnFailure reports only success or failure.
    // Success with picked still empty means no image was chosen, which ends the flow without a
    // notice.
    const auto pick = [&picked]() -> QCoro::Task<> { picked = co_await pickImageBytes(); };
    if (!co_await noticeOnFailure(pick, "Upload failed: ")) {
        if (alive)
            endActing();
        co_return;
    }
    if (!alive)
        co_return;
    if (!picked) {
        endActing();
        co_return;
    }
    const QByteArray bytes = *picked;
    picked.reset();
    // Fills newPath through a reference into this frame, which stays in place while the step is
    // awaited. The path may be used only when the step succeeded.
    const auto store = [c, bytes, orgId, folderId, &newPath]() -> QCoro::Task<> {
        // The window takes no input until the cover is stored: one upload per choice.
        ProgressScope progress(QStringLiteral("Uploading photo…"));
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));  // let the overlay show first
        // A plain blocking call, which is why the pause comes before it: without one the event
        // loop would get no turn to paint the overlay.
        const QByteArray processed = processImageForUpload(bytes);
        // Given to storeImage so that storing the file and naming it in the folder's record form
        // one step: a failure that reaches here from either counts as a failed upload, and the old
        // picture is then kept.
        const std::function<QCoro::Task<>(QString)> write = [c, folderId](QString path) -> QCoro::Task<> {
            auto repo = c->read(itemsRepositoryProvider);
            const std::optional<QString> image = path;
            co_await repo->setFolderImagePath(folderId, image);
        };
        const QString subPath = QStringLiteral("folders/") + folderId;
        newPath = co_await storeImage(processed, orgId, subPath, write);
    };
    const bool stored = co_await noticeOnFailure(store, "Upload failed: ");
    // Deleting the old file before the record is changed could leave the folder pointing at
    // nothing. The comparison with newPath matters as well: were the paths equal, the removal
    // would take the picture just stored. None of this needs the screen, so it runs before the
    // Alive check.
    if (stored) {
        // The record names the new picture now; the old file may go (best effort).
        if (!oldPath.isEmpty() && oldPath != newPath)
            co_await removeImageQuietly(oldPath);
        invalidateFolders(*c, orgId);
        // Drops a link cached for this path, so the picture is fetched through a new one.
        c->invalidate(signedUrlProvider(newPath));
    }
    if (!alive)
        co_return;
    endActing();
    if (stored)
        notice(QStringLiteral("Cover photo updated"));
}

// Stores an empty optional as the folder's path, after which the tile may fall back to an item's
// picture.
QCoro::Task<> FoldersState::clearFolderImage(QString folderId) {
    if (!membership_)
        co_return;
    const std::optional<InventoryFolder> folder = folderById(folderId);
    if (!folder || !beginActing())
        co_return;
    const Alive alive(this);
    state::Container* c = &container();
    const QString orgId = orgId_;
    const QString oldPath = folder->imagePath();
    const auto step = [c, folderId]() -> QCoro::Task<> {
        auto repo = c->read(itemsRepositoryProvider);
        const std::optional<QString> none;
        co_await repo->setFolderImagePath(folderId, none);
    };
    const bool cleared = co_await noticeOnFailure(step, "");
    // Record first, file second, as when replacing a cover: if the record cannot be changed, the
    // file it names is still there.
    if (cleared) {
        co_await removeImageQuietly(oldPath);
        invalidateFolders(*c, orgId);
        if (!oldPath.isEmpty())
            c->invalidate(signedUrlProvider(oldPath));
    }
    if (!alive)
        co_return;
    endActing();
}

}  // namespace corvane
