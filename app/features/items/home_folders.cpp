// The home screen's folder section: which folder is shown, the grid's columns and renaming
// folders (and, through the same prompt, items).
#include "features/items/home_screen.h"

#include "core/qml_property.h"
#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/cart/cart_provider.h"
#include "data/folders/folder_moves.h"
#include "data/folders/folder_tree.h"
#include "data/orgs/org_provider.h"
#include "data/feature_flags.h"
#include "core/state/settled.h"
#include "data/stock/adjust_request.h"
#include "data/reports/inventory_import_export.h"

#include <QJsonObject>
#include <QPointer>

#include <QSet>

#include <functional>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// The prompt's answer trimmed and cut to the field's length; none when it was cancelled, is
// blank, or is the name the prompt started with.
QCoro::Task<std::optional<QString>> askNewName(PromptRequest request) {
    // The text the prompt opens with doubles as the old name, so an answer of " Tools " over
    // "Tools" trims to the same name and gives none.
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

// Raises anything below 1 to 1, so 0 from a layout without width yet becomes a single column. The
// comparison follows the clamp, which lets repeated reports of the same count pass without a
// signal or a recompute.
void HomeScreenState::setFolderColumns(int columns) {
    columns = qMax(1, columns);
    if (columns == folderColumns_)
        return;
    folderColumns_ = columns;
    emit folderColumnsChanged();
    scheduleRecompute();
}

// The folder shown is not kept in this class but in catalogScopeProvider, which the folder
// management screen sets too; this and the next two methods only write to it.
void HomeScreenState::showRoot() {
    container().notifier(catalogScopeProvider).set(CatalogScope::overview());
}

void HomeScreenState::showLooseItems() {
    container().notifier(catalogScopeProvider).set(CatalogScope::looseItems());
}

void HomeScreenState::openFolder(const QString& folderId) {
    container().notifier(catalogScopeProvider).set(CatalogScope::folder(folderId));
}

// Sets the scope before going to the route, so the home screen opens on the overview and not on
// the folder chosen last.
void HomeScreenState::allFolders() {
    showRoot();
    go(QStringLiteral("/home"));
}

// Checks renaming_ but does not claim it: renameThrough does that, and claiming it here would make
// that call return at once.
QCoro::Task<> HomeScreenState::promptRenameFolder(QString folderId) {
    if (renaming_ || !mayManageFolders())
        co_return;
    // A reference to the container's value, used only before the first wait; what is needed later
    // is copied out of it.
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
    // The organisation id also serves as the found mark: it stays empty when no folder has this
    // id, and then no prompt opens.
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
    // No name comes back for a cancelled, blank, unchanged or failed rename alike, and a failure
    // has already been reported by then, so this returns without a word.
    const std::optional<QString> name = co_await renameThrough(request, send);
    if (!name || !alive)
        co_return;
    invalidateFolders(*c, orgId);
    uiServices().notices->show(QStringLiteral("Renamed folder to \"") + *name + QStringLiteral("\""));
}

QCoro::Task<> HomeScreenState::promptMoveFolder(QString folderId) {
    if (movingFolder_ || !mayManageFolders())
        co_return;
    const auto& foldersValue = container().read(foldersProvider);
    if (!foldersValue.hasValue())
        co_return;
    // Copied, unlike in promptRenameFolder, because the list is handed to a dialog that stays open
    // while the provider may load a new one.
    const QList<InventoryFolder> folders = foldersValue.value();
    QString orgId;
    for (const InventoryFolder& f : folders)
        if (f.id() == folderId)
            orgId = f.organizationId();
    if (orgId.isEmpty())
        co_return;
    movingFolder_ = true;
    const Alive alive(this);
    state::Container* c = &container();
    const std::optional<FolderMove> move = co_await askFolderMove(folders, folderId);
    if (!alive)
        co_return;
    bool moved = false;
    if (move) {
        const FolderMove chosen = *move;
        const auto step = [c, chosen]() -> QCoro::Task<> {
            auto repo = c->read(itemsRepositoryProvider);
            co_await repo->moveFolder(chosen.folderId, chosen.parentId);
        };
        moved = co_await noticeOnFailure(step, "Could not move folder: ");
        // Stands before the Alive check, so the catalog is refreshed even when the screen closed
        // during the call.
        if (moved)
            invalidateCatalog(*c, orgId);
        if (!alive)
            co_return;
    }
    // Reached after a cancel and a failure as well as a success; a return added above while the
    // screen lives would block later moves. Below, moved is true only if move held a value, so
    // reading it is sound.
    movingFolder_ = false;
    if (moved)
        uiServices().notices->show(folderMovedNotice(*move));
}

// Claims renaming_, asks for the name and sends it, returning the name only once the send has
// succeeded. Refreshing lists and showing the success notice is left to the caller, which knows
// what was renamed.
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
        // Holds send by reference, which works because send is a by-value parameter of this
        // coroutine and lives in its frame until the step is done.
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
    showFailureNotice(prefix, failure);
}

}  // namespace corvane
