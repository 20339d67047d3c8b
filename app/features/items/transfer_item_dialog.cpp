/*
 * Drives the form that sends part or all of an item's stock to another inventory. setItem and
 * membership updates both rebuild the list of destinations, a picked destination loads its own
 * folders, and runSubmit checks the input before it makes a single repository call. Destination,
 * folder and folder list are reset together, and a pick counter discards loads that arrive late.
 * After a success finished_ blocks further picks and submits, and the result map leaves both as
 * the return value and through transferred.
 */
#include "features/items/transfer_item_dialog.h"

#include "core/services/dialogs.h"
#include "core/services/services.h"
#include "data/folders/folder_tree.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"

#include <QJsonObject>
#include <QSet>

#include <exception>
#include <functional>

namespace corvane {

// --- TransferItemDialogState ---

TransferItemDialogState::TransferItemDialogState(QObject* parent) : ScreenState(parent) {
    start();
}

TransferItemDialogState::TransferItemDialogState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    start();
}

// Both constructors end here. transferEnabled depends on busy(), so busyChanged is passed on as
// controlsChanged. The direct membershipsUpdated call fills the list from the memberships as they
// are now.
void TransferItemDialogState::start() {
    connect(this, &ScreenState::busyChanged, this, &TransferItemDialogState::controlsChanged);
    watch(membershipsProvider, [this](const auto&) { membershipsUpdated(); });
    membershipsUpdated();
}

void TransferItemDialogState::setItem(const QVariantMap& item) {
    item_ = item;
    itemId_ = item.value(QStringLiteral("id")).toString();
    organizationId_ = item.value(QStringLiteral("organization_id")).toString();
    quantity_ = item.value(QStringLiteral("quantity")).toInt();
    // A missing or zero quantity still shows "1" in the field, but quantity_ stays 0 and
    // transferEnabled stays false.
    quantityText_ = quantity_ >= 1 ? QString::number(quantity_) : QStringLiteral("1");
    emit itemChanged();
    emit quantityTextChanged();
    emit controlsChanged();
    // The list leaves out the item's own inventory, so it has to be rebuilt once organizationId_
    // is known.
    membershipsUpdated();
}

// Takes the text as typed, without range checks; runSubmit parses it and compares it with the
// stock.
void TransferItemDialogState::setQuantityText(const QString& text) {
    if (text == quantityText_)
        return;
    quantityText_ = text;
    emit quantityTextChanged();
}

QString TransferItemDialogState::quantityHelper() const {
    if (quantity_ > 0)
        return QStringLiteral("Between 1 and %1. Full amount moves the whole item; less creates a copy at the destination.")
            .arg(quantity_);
    return QStringLiteral("No stock available to transfer");
}

void TransferItemDialogState::membershipsUpdated() {
    QVariantList targets;
    for (const Membership& m : usableMemberships(container().read(membershipsProvider))) {
        if (m.organizationId() == organizationId_)
            continue;
        QVariantMap target;
        target.insert(QStringLiteral("id"), m.organizationId());
        const QString name = m.organizationName();
        target.insert(QStringLiteral("label"), name.isEmpty() ? m.organizationId() : name);
        targets.append(target);
    }
    // An unchanged list emits nothing, so a membership update that alters no id or label does not
    // disturb the chooser.
    if (targets == targets_)
        return;
    targets_ = targets;
    emit targetsChanged();
}

void TransferItemDialogState::setFolderId(const QString& id) {
    if (busy() || finished_ || id == folderId_)
        return;
    // Only a folder of the chosen destination, so a stale pick can never be sent.
    bool known = id.isEmpty();
    for (const InventoryFolder& f : folders_)
        known = known || f.id() == id;
    if (!known)
        return;
    folderId_ = id;
    emit folderChanged();
}

QVariantList TransferItemDialogState::folderChoices() const {
    if (destinationId_.isEmpty()) {
        QVariantMap none;
        none.insert(QStringLiteral("id"), QString());
        none.insert(QStringLiteral("label"), QStringLiteral("—"));
        return {none};
    }
    return transferFolderChoices(folders_);
}

QString TransferItemDialogState::folderHelper() const {
    return destinationId_.isEmpty() ? QStringLiteral("Select an inventory first")
                                    : QStringLiteral("Optional — leave Unfiled if not sure");
}

// Takes the id by value because the coroutine still needs it after its caller has returned. The
// old folder and folder list are cleared before the load, so until it ends setFolderId accepts
// only the empty id.
QCoro::Task<> TransferItemDialogState::changeDestination(QString organizationId) {
    if (busy() || finished_)
        co_return;
    destinationId_ = organizationId;
    folderId_.clear();
    folders_.clear();
    setErrorText(QString());
    // If picks A and B get numbers 1 and 2, A's listing finds pick_ at 2 and is dropped. Choosing
    // no destination counts as well, so it also cancels a load under way.
    const int pick = ++pick_;
    loadingFolders_ = !organizationId.isEmpty();
    emit destinationChanged();
    emit folderChanged();
    emit foldersChanged();
    if (organizationId.isEmpty())
        co_return;

    state::Container* c = &container();
    const Alive alive(this);
    const FolderListing listing = co_await listFoldersOrFailure(c, organizationId);
    const QList<InventoryFolder>& folders = listing.folders;
    const QString& failure = listing.failure;
    // Another destination picked meanwhile: these folders are not its folders.
    if (!alive || pick != pick_)
        co_return;
    // Reached only by the latest pick; an outdated load must not end the loading state of the
    // newer one.
    loadingFolders_ = false;
    if (failure.isEmpty())
        folders_ = folders;
    else
        setErrorText(QStringLiteral("Could not load folders: ") + failure);
    emit foldersChanged();
}

QCoro::Task<> TransferItemDialogState::submitFlow() {
    co_await runSubmit();
}

QCoro::Task<std::optional<QVariantMap>> TransferItemDialogState::runSubmit() {
    std::optional<QVariantMap> answer;
    // A transfer that went through is never sent again, even while the dialog is closing.
    if (busy() || finished_)
        co_return answer;
    if (destinationId_.isEmpty()) {
        setErrorText(QStringLiteral("Choose a destination inventory."));
        co_return answer;
    }
    // The text is parsed before the stock check, so unusable input gets the "at least 1" message.
    // With 5 on hand, 5 passes and 6 is refused below.
    const int quantity = parseTransferQuantity(quantityText_);
    if (quantity <= 0) {
        setErrorText(QStringLiteral("Quantity must be at least 1."));
        co_return answer;
    }
    if (quantity > quantity_) {
        setErrorText(QStringLiteral("Cannot transfer more than %1 in stock.").arg(quantity_));
        co_return answer;
    }
    // Everything the call needs is taken now, into named locals (g++ 12 and coroutine
    // temporaries).
    state::Container* c = &container();
    const QString itemId = itemId_;
    const QString target = destinationId_;
    std::optional<QString> folder;
    if (!folderId_.isEmpty())
        folder = folderId_;
    QJsonObject result;
    // The lambda refers to locals of this coroutine and is itself a named local, so all of them
    // outlive the awaited call.
    const auto step = [&]() -> QCoro::Task<> {
        auto repo = c->read(itemsRepositoryProvider);
        result = co_await repo->transferItemQuantity(itemId, quantity, folder, target);
    };
    // On failure finished_ stays false, so the user can submit again.
    if (!co_await attempt(step))
        co_return answer;
    // Set before the signals go out, so a handler that calls runSubmit again is turned away.
    finished_ = true;
    emit finishedChanged();
    emit controlsChanged();
    const QVariantMap map = result.toVariantMap();
    answer = map;
    emit transferred(map);
    co_return answer;
}

// An answer that is not a map, or is an empty one, becomes no result, so callers need to test only
// the optional.
QCoro::Task<std::optional<QVariantMap>> showTransferItemDialog(InventoryItem item) {
    QVariantMap args;
    args.insert(QStringLiteral("item"), itemToMap(item).toVariantMap());
    const QString dialog = QStringLiteral("features/items/TransferItemDialog.qml");
    const QVariant answer = co_await uiServices().dialogs->open(dialog, args);
    std::optional<QVariantMap> result;
    const QVariantMap map = answer.toMap();
    if (!map.isEmpty())
        result = map;
    co_return result;
}

}  // namespace corvane
