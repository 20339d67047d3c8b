/*
 * Serves the page of one item: the texts, flags and row lists it shows and the actions behind its
 * buttons. Setting the item id subscribes to the item, its variations and its history; a change
 * there only emits changed, and the getters then read the container again, so no derived value is
 * stored that could go stale. Actions are spawned coroutines that check the rights, usually wait
 * on a dialog, write, and then drop the affected providers. actionRunning_, photoBusy_ and
 * undoingId_ each stop their kind of action from overlapping, and an Alive token guards the use of
 * members after a wait.
 */
#include "features/items/item_detail_screen.h"

#include "data/offline/offline_queue.h"

#include "data/feature_flags.h"
#include "shared/models/folder.h"
#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/sidebar/sidebar_providers.h"
#include "core/spawn.h"
#include "core/state/container.h"
#include "core/state/settled.h"
#include "data/auth/auth_provider.h"
#include "data/cart/cart_provider.h"
#include "data/folders/folder_tree.h"
#include "data/items/barcode_scan.h"
#include "data/items/home_catalog.h"
#include "features/items/item_inputs.h"
#include "data/items/item_image.h"
#include "data/items/items_repository.h"
#include "features/items/sku_labels.h"
#include "data/orgs/org_provider.h"
#include "data/reports/report_text.h"
#include "data/stock/adjust_request.h"
#include "data/stock/stock_notes.h"
#include "data/stock/undo.h"
#include "data/stock/stock_repository.h"

#include <QLocale>
#include <QUuid>

namespace corvane {

namespace {

const QString kAddVariationDialog = QStringLiteral("features/items/AddVariationDialog.qml");
const QString kAddToTransferDialog = QStringLiteral("features/items/AddToTransferDialog.qml");
const QString kTransferItemDialog = QStringLiteral("features/items/TransferItemDialog.qml");

QString quoted(const QString& text) {
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

// The order decides: where a value and an error are both held, the value wins and the view stays
// "ready" instead of replacing its content with an error. With neither, the value is still
// loading.
template <typename T>
QString phaseOf(const state::AsyncValue<T>& v) {
    if (v.hasValue())
        return QStringLiteral("ready");
    if (v.hasError())
        return QStringLiteral("error");
    return QStringLiteral("loading");
}

}  // namespace

// Without a membership the flags keep their defaults. adjustHere and transferHere also need an
// item without variations, because stock is otherwise counted on the variations, and transferHere
// needs units to send. With the right to transfer and a quantity of 0, transfer is true and
// transferHere false.
ItemDetailFlags itemDetailFlags(const std::optional<Membership>& membership, const InventoryItem& item) {
    ItemDetailFlags f;
    if (!membership)
        return f;
    const Membership& m = *membership;
    const bool noVariations = item.variationCount() < 1;
    // Either right is enough, so someone who manages items need not hold the image right as well.
    f.manageImages = m.canManageImages() || m.canManageItems();
    f.adjustHere = m.canAdjustQuantity() && noVariations;
    f.transferHere = m.canTransfer() && noVariations && item.quantity() > 0;
    f.manageItems = m.canManageItems();
    f.transfer = m.canTransfer();
    f.viewHistory = m.canViewHistory();
    return f;
}

// Uses the item's own quantity when it has no variations, and also when it has some but the list
// passed in is empty, as it is before they load. Otherwise the variations alone count: quantities
// of 3 and 5 give 8, and the figure reads low as soon as one of them is low, however large the
// sum.
StockFigure stockFigure(const InventoryItem& item, const QList<InventoryItem>& variations) {
    StockFigure figure;
    if (item.variationCount() < 1 || variations.isEmpty()) {
        figure.quantity = item.quantity();
        figure.low = item.isLowStock();
        return figure;
    }
    for (const InventoryItem& v : variations) {
        figure.quantity += v.quantity();
        figure.low = figure.low || v.isLowStock();
    }
    return figure;
}

// Only a gain needs its sign added, since a negative number brings its own. A delta of 5 that ends
// at 12 reads "+5  →  12", a delta of -3 that ends at 9 reads "-3  →  9", and a delta of 0 carries
// no sign.
QString historyTitle(const QuantityEvent& event) {
    const QString sign = event.delta() >= 1 ? QStringLiteral("+") : QString();
    return sign + QString::number(event.delta()) + QStringLiteral("  \u2192  ") + QString::number(event.quantityAfter());
}

// The note is passed through stockNoteLabel, so a stored key such as "opening_balance" is not
// shown raw by this code. Without a note the separating dot is left out too.
QString historySubtitle(const QuantityEvent& event) {
    QString text = mediumDateTime(event.createdAt());
    if (!event.note().isEmpty())
        text += QStringLiteral(" \u00B7 ") + stockNoteLabel(event.note());
    return text;
}

// Adds the migration hint when the error text points to the missing database function: PGRST202 is
// PostgREST's code for a function it cannot find, and the other two match its name and message.
// The match is by case-sensitive text, so rewording errors before they get here can silence the
// hint.
QString deleteFailureText(const QString& error) {
    QString text = QStringLiteral("Delete failed: ") + error;
    if (error.contains(QLatin1String("soft_delete_item")) || error.contains(QLatin1String("Could not find the function"))
        || error.contains(QLatin1String("PGRST202")))
        text += QStringLiteral("\n\nRun migration 20260730000011_soft_delete_item_rpc.sql in Supabase SQL Editor.");
    return text;
}

// These three matter whichever item is shown, so they are watched for the life of the state. The
// providers that belong to one item are subscribed in follow and change with the id.
ItemDetailState::ItemDetailState(QObject* parent) : ScreenState(parent) {
    watch(currentMembershipProvider, [this](const auto&) { emit changed(); });
    watch(foldersProvider, [this](const auto&) { emit changed(); });
    watch(catalogScopeProvider, [this](const auto&) { emit changed(); });
}

// Keep this list equal to the one in the constructor above: getters such as showManageAll and
// folderText are only asked again when changed is emitted.
ItemDetailState::ItemDetailState(state::Container* container, QObject* parent) : ScreenState(container, parent) {
    watch(currentMembershipProvider, [this](const auto&) { emit changed(); });
    watch(foldersProvider, [this](const auto&) { emit changed(); });
    watch(catalogScopeProvider, [this](const auto&) { emit changed(); });
}

// An equal id returns early and keeps the subscriptions. The new id is stored before the signal,
// so a handler that calls the getters already gets the new item.
void ItemDetailState::setItemId(const QString& id) {
    if (id == itemId_)
        return;
    itemId_ = id;
    emit itemIdChanged();
    follow();
}

void ItemDetailState::follow() {
    // Drops the subscriptions to the former item first, so its later changes no longer reach this
    // page.
    followed_.clear();
    if (itemId_.isEmpty())
        return;
    state::Container& c = container();
    const auto notify = [this](const auto&) { emit changed(); };
    followed_.push_back(c.listen(itemProvider(itemId_), notify));
    followed_.push_back(c.listen(itemVariationsProvider(itemId_), notify));
    followed_.push_back(c.listen(itemHistoryProvider(itemId_), notify));
    // Emitted by hand because the getters now answer for another item, even if none of its
    // providers changes from here on.
    emit changed();
}

// The common gate for getters and actions: there is no item with an empty id, before a value has
// loaded, or when the item is marked deleted, so callers need a single check. The result is a
// copy, which lets a flow keep using it across waits while the container's value moves on.
std::optional<InventoryItem> ItemDetailState::shownItem() const {
    if (itemId_.isEmpty())
        return std::nullopt;
    const auto& v = container().read(itemProvider(itemId_));
    if (!v.hasValue() || v.value().deletedAt().isValid())
        return std::nullopt;
    return v.value();
}

// Worked out on each call, so a flow that checks it tests the rights at the moment the action
// starts and not those the view last drew.
ItemDetailFlags ItemDetailState::flags() const {
    const auto item = shownItem();
    return item ? itemDetailFlags(container().read(currentMembershipProvider), *item) : ItemDetailFlags{};
}

// A deleted item loads without an error, so phaseOf alone would call it "ready". It is turned into
// "error" here, and loadError gives the matching sentence; the two must keep the same test.
QString ItemDetailState::phase() const {
    if (itemId_.isEmpty())
        return QStringLiteral("loading");
    const auto& v = container().read(itemProvider(itemId_));
    if (v.hasValue())
        return v.value().deletedAt().isValid() ? QStringLiteral("error") : QStringLiteral("ready");
    return phaseOf(v);
}

QString ItemDetailState::title() const {
    const auto item = shownItem();
    return item ? item->name() : QStringLiteral("Item");
}

QString ItemDetailState::loadError() const {
    if (itemId_.isEmpty())
        return {};
    const auto& v = container().read(itemProvider(itemId_));
    if (v.hasValue() && v.value().deletedAt().isValid())
        return QStringLiteral("This item has been deleted.");
    return v.hasError() ? corvane::failureSentence(v.error()) : QString();
}

// The map is empty without an item, so the view reads undefined for each key. "quantity" is the
// item's own stock, which differs from quantityText once variations hold the units.
QVariantMap ItemDetailState::itemMap() const {
    const auto item = shownItem();
    if (!item)
        return {};
    return {{QStringLiteral("id"), item->id()},
            {QStringLiteral("name"), item->name()},
            {QStringLiteral("sku"), item->sku()},
            {QStringLiteral("description"), item->description()},
            {QStringLiteral("imagePath"), item->imagePath()},
            {QStringLiteral("quantity"), item->quantity()},
            {QStringLiteral("minQuantity"), item->minQuantity()},
            {QStringLiteral("parentItemId"), item->parentItemId()},
            {QStringLiteral("organizationId"), item->organizationId()}};
}

// The view looks these up by name, so a key renamed here turns into undefined there without an
// error.
QVariantMap ItemDetailState::flagsMap() const {
    const ItemDetailFlags f = flags();
    return {{QStringLiteral("manageImages"), f.manageImages}, {QStringLiteral("adjustHere"), f.adjustHere},
            {QStringLiteral("transferHere"), f.transferHere}, {QStringLiteral("manageItems"), f.manageItems},
            {QStringLiteral("transfer"), f.transfer},         {QStringLiteral("viewHistory"), f.viewHistory}};
}

namespace {
// An empty list means either no variations or none loaded yet. stockFigure treats both alike and
// falls back to the item's own quantity.
QList<InventoryItem> loadedVariations(state::Container& c, const QString& id) {
    const auto& v = c.read(itemVariationsProvider(id));
    return v.hasValue() ? v.value() : QList<InventoryItem>{};
}
}  // namespace

// For an item with variations this shows the item's own quantity until they have loaded, then the
// sum over them.
QString ItemDetailState::quantityText() const {
    const auto item = shownItem();
    return item ? QString::number(stockFigure(*item, loadedVariations(container(), itemId_)).quantity) : QString();
}

bool ItemDetailState::low() const {
    const auto item = shownItem();
    return item && stockFigure(*item, loadedVariations(container(), itemId_)).low;
}

bool ItemDetailState::hasVariations() const {
    const auto item = shownItem();
    return item && item->variationCount() >= 1;
}

bool ItemDetailState::isVariation() const {
    const auto item = shownItem();
    return item && !item->parentItemId().isEmpty();
}

// The folder tested is the one open in the catalog, not the folder this item lies in, so the same
// item can show the action or not depending on where the catalog stands.
bool ItemDetailState::showManageAll() const {
    return flags().manageItems && !container().read(catalogScopeProvider).folderId().isEmpty();
}

// A SKU made only of spaces counts as none, as it would leave nothing to print.
bool ItemDetailState::canPrintLabels() const {
    const auto item = shownItem();
    return item && !item->sku().trimmed().isEmpty();
}

QVariantList ItemDetailState::variations() const {
    QVariantList rows;
    for (const InventoryItem& v : loadedVariations(container(), itemId_)) {
        // A variation "Red" with the SKU "R-1" is labelled "Red · R-1"; without a SKU the name
        // stands alone, with no dangling dot.
        const QString label = v.sku().isEmpty() ? v.name() : v.name() + QStringLiteral(" \u00B7 ") + v.sku();
        rows.append(QVariantMap{{QStringLiteral("id"), v.id()},
                                {QStringLiteral("label"), label},
                                {QStringLiteral("price"), v.priceCents() ? moneyText(v.priceCents()) : QStringLiteral("\u2014")},
                                {QStringLiteral("quantity"), v.quantity()},
                                {QStringLiteral("low"), v.isLowStock()}});
    }
    return rows;
}

QString ItemDetailState::variationsPhase() const {
    return itemId_.isEmpty() ? QStringLiteral("loading") : phaseOf(container().read(itemVariationsProvider(itemId_)));
}

QString ItemDetailState::variationsError() const {
    return itemId_.isEmpty() ? QString() : corvane::failureSentence(container().read(itemVariationsProvider(itemId_)).error());
}

// The same text as the page's main figure, so the total under the variations cannot disagree with
// it.
QString ItemDetailState::variationsTotal() const {
    return quantityText();
}

QVariantList ItemDetailState::history() const {
    QVariantList rows;
    if (itemId_.isEmpty())
        return rows;
    const auto& v = container().read(itemHistoryProvider(itemId_));
    if (!v.hasValue())
        return rows;
    // Rights, user and time are read once before the loop, so all rows are judged by the same
    // state and the same moment. With nobody signed in the user id is empty.
    const auto& membership = container().read(currentMembershipProvider);
    const auto& user = container().read(currentUserProvider);
    const QString userId = user ? user->id : QString();
    const bool admin = membership && membership->isAdmin();
    const bool mayAdjust = membership && membership->canAdjustQuantity();
    // Built from the whole list before the rows, since a mark on one entry can depend on another
    // entry. An entry without marks gets a default one from the lookup below.
    const QHash<QString, UndoMarks> marks = undoMarks(v.value());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QuantityEvent& e : v.value()) {
        const UndoMarks mark = marks.value(e.id());
        rows.append(QVariantMap{{QStringLiteral("id"), e.id()},
                                {QStringLiteral("up"), e.delta() >= 1},
                                {QStringLiteral("title"), historyTitle(e)},
                                {QStringLiteral("subtitle"), historySubtitle(e)},
                                {QStringLiteral("undone"), mark.undone},
                                {QStringLiteral("undoneText"), mark.undoneText},
                                {QStringLiteral("undoOfText"), mark.undoOfText},
                                {QStringLiteral("canUndo"), offersUndo(e, mark.undone, userId, admin, mayAdjust, now)}});
    }
    return rows;
}

QString ItemDetailState::historyPhase() const {
    return itemId_.isEmpty() ? QStringLiteral("loading") : phaseOf(container().read(itemHistoryProvider(itemId_)));
}

QString ItemDetailState::historyError() const {
    return itemId_.isEmpty() ? QString() : corvane::failureSentence(container().read(itemHistoryProvider(itemId_)).error());
}

// Only filled fields make a line, so the view can show the list as it comes without testing for
// blanks. The order of the tests is the order on the page.
QVariantList ItemDetailState::details() const {
    QVariantList rows;
    const auto item = shownItem();
    if (!item)
        return rows;
    const auto add = [&rows](const QString& text) { rows.append(text); };
    if (!item->sku().isEmpty())
        add(QStringLiteral("SKU: ") + item->sku());
    if (!item->sourceOfPurchase().isEmpty())
        add(QStringLiteral("Purchase source: ") + item->sourceOfPurchase());
    if (item->priceCents())
        add(QStringLiteral("Purchase price: ") + moneyText(item->priceCents()));
    if (item->costCents())
        add(QStringLiteral("Our cost: ") + moneyText(item->costCents()));
    if (!item->tags().isEmpty())
        add(QStringLiteral("Tags: ") + item->tags().join(QStringLiteral(", ")));
    return rows;
}

// Gives one of three texts: "Folder: Unfiled" without a folder id, the path such as "Tools /
// Drills" when it can be resolved, and plain "Folder" when no names are found, as while the folder
// list is loading.
QString ItemDetailState::folderText() const {
    const auto item = shownItem();
    if (!item)
        return {};
    if (item->folderId().isEmpty())
        return QStringLiteral("Folder: Unfiled");
    const auto& folders = container().read(foldersProvider);
    QStringList names;
    if (folders.hasValue()) {
        for (const InventoryFolder& f : folderPath(folders.value(), item->folderId()))
            names << f.name();
    }
    return names.isEmpty() ? QStringLiteral("Folder") : names.join(QStringLiteral(" / "));
}

// True even while the folder's name is unknown, because openFolder needs only the id.
bool ItemDetailState::folderLink() const {
    const auto item = shownItem();
    return item && !item->folderId().isEmpty();
}

// Called after this page's writes, and after some failed ones. Pass true for history when the
// item's own stock may have changed, as after an adjustment, a transfer or an undo; photo changes
// pass false, so the history is not loaded for nothing.
void ItemDetailState::refreshAfterChange(bool history) {
    state::Container& c = container();
    c.invalidate(itemProvider(itemId_));
    c.invalidate(itemVariationsProvider(itemId_));
    if (history)
        c.invalidate(itemHistoryProvider(itemId_));
    const auto item = shownItem();
    // A variation is also a row, and part of the total, on its parent's page, so the parent's two
    // providers are dropped along with its own.
    if (item && !item->parentItemId().isEmpty()) {
        c.invalidate(itemProvider(item->parentItemId()));
        c.invalidate(itemVariationsProvider(item->parentItemId()));
    }
    invalidateCatalog(c, item ? item->organizationId() : QString());
}

// --- actions ---------------------------------------------------------------------------

void ItemDetailState::addVariation() {
    spawn(addVariationFlow());
}
// The lookup can outlast the page, hence the guarded pointer next to the container.
void ItemDetailState::scanned(const QString& code) {
    spawn(openScannedCode(code, QPointer<ScreenState>(this), &container(), itemId_));
}

void ItemDetailState::addToCart() {
    spawn(addToCartFlow());
}
void ItemDetailState::adjust(int mode) {
    spawn(adjustFlow(mode));
}
void ItemDetailState::changePhoto() {
    spawn(changePhotoFlow());
}
void ItemDetailState::removePhoto() {
    spawn(removePhotoFlow());
}
void ItemDetailState::confirmDelete() {
    spawn(deleteFlow());
}
void ItemDetailState::showTransferDialog() {
    spawn(transferFlow());
}
void ItemDetailState::printLabels() {
    spawn(printLabelsFlow());
}
void ItemDetailState::saveLabelsPdf() {
    spawn(printLabelsFlow(true));
}

// Checks the right itself, so a call that arrives after the right was withdrawn does nothing.
void ItemDetailState::edit() {
    if (flags().manageItems)
        push(Routes::editItem(itemId_));
}

void ItemDetailState::openFolder() {
    const auto item = shownItem();
    if (!item || item->folderId().isEmpty())
        return;
    // The scope is set before the route changes, so the home screen starts in this folder and does
    // not first show the scope it had before.
    container().notifier(catalogScopeProvider).set(CatalogScope::folder(item->folderId()));
    go(QStringLiteral("/home"));
}

void ItemDetailState::openVariation(const QString& id) {
    if (!id.isEmpty())
        push(Routes::item(id));
}

void ItemDetailState::openParent() {
    const auto item = shownItem();
    if (item && !item->parentItemId().isEmpty())
        push(Routes::item(item->parentItemId()));
}

void ItemDetailState::manageAll() {
    push(QStringLiteral("/items/manage"));
}

void ItemDetailState::inventoryList() {
    go(QStringLiteral("/home"));
}

// Has two paths. An item that holds stock gets its units moved into the new variation by one
// repository call; an item without stock gets a plain new item that points to it as parent, with
// optional opening stock. A variation is refused as parent, which keeps the tree one level deep.
QCoro::Task<> ItemDetailState::addVariationFlow() {
    const auto parent = shownItem();
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!parent || !membership || !flags().manageItems || isVariation() || actionRunning_)
        co_return;
    // Set before the first wait, so a second tap is turned away by the check above. Each way out
    // must clear it again while the state exists, or the page's other actions stay blocked.
    actionRunning_ = true;
    const Alive alive(this);
    // Stock lives on the item or on its variations, never both: units the item holds would be
    // hidden by a variation. They move into the new variation, or the item stays as it is.
    const int held = parent->quantity();
    if (held > 0) {
        ConfirmRequest ask;
        ask.title = QStringLiteral("Move the stock to the variation?");
        ask.message = QStringLiteral("\u201c%1\u201d holds %2 units. Once an item has variations, its stock is "
                                     "counted on them, so its first variation takes all %2 units and the item "
                                     "itself holds none.\n\nOr keep \u201c%1\u201d without variations.")
                          .arg(parent->name())
                          .arg(held);
        ask.confirmLabel = QStringLiteral("Move units to the variation");
        ask.cancelLabel = QStringLiteral("Keep without variations");
        const bool move = co_await uiServices().dialogs->confirm(ask);
        if (!alive)
            co_return;
        if (!move) {
            actionRunning_ = false;
            co_return;
        }
    }
    QVariantMap args;
    args.insert(QStringLiteral("parentName"), parent->name());
    // Passes 0 for a negative quantity as well, in step with the test below: only a quantity above
    // 0 takes the moving path.
    args.insert(QStringLiteral("movedUnits"), held > 0 ? held : 0);
    const QVariant answer = co_await uiServices().dialogs->open(kAddVariationDialog, args);
    if (!alive)
        co_return;
    actionRunning_ = false;
    const QVariantMap input = answer.toMap();
    const QString name = input.value(QStringLiteral("name")).toString().trimmed();
    // A cancelled dialog gives an invalid answer; a name of spaces alone is treated the same way,
    // and nothing is written.
    if (!answer.isValid() || name.isEmpty())
        co_return;
    Notices* notices = uiServices().notices;
    if (held > 0) {
        try {
            // Stays without a value when the field is blank, so that no SKU remains distinct from
            // an empty one.
            std::optional<QString> sku;
            if (!input.value(QStringLiteral("sku")).toString().trimmed().isEmpty())
                sku = input.value(QStringLiteral("sku")).toString().trimmed();
            const std::optional<qint64> price = parseMoneyCents(input.value(QStringLiteral("price")).toString());
            const std::optional<qint64> cost = parseMoneyCents(input.value(QStringLiteral("cost")).toString());
            const QString parentId = parent->id();
            const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const ItemsRepository items;
            // The arguments are named locals, which live in the coroutine frame until the call has
            // finished.
            const QJsonObject moved = co_await items.moveStockToNewVariation(parentId, name, requestId, sku, price, cost);
            if (!alive)
                co_return;
            refreshAfterChange(true);
            // The number comes from the answer and not from held, which was read before the
            // dialogs opened and may have changed since. If 12 units were held and 2 were taken
            // meanwhile, the answer can say 10.
            notices->show(QStringLiteral("Created variation %1 with the %2 units of %3")
                              .arg(quoted(name))
                              .arg(moved.value(QStringLiteral("moved")).toInt())
                              .arg(quoted(parent->name())));
        } catch (...) {
            const QString error = corvane::failureSentence(std::current_exception());
            if (alive) {
                // Loaded again after a failure too: the call may have taken effect before its
                // answer was lost, or the stock may have changed elsewhere.
                refreshAfterChange(false);
                notices->show(QStringLiteral("Could not create variation: ") + error);
            }
        }
        co_return;
    }
    try {
        NewItem item;
        item.organizationId = membership->organizationId();
        item.name = name;
        const QString sku = input.value(QStringLiteral("sku")).toString().trimmed();
        if (!sku.isEmpty())
            item.sku = sku;
        item.priceCents = parseMoneyCents(input.value(QStringLiteral("price")).toString());
        item.costCents = parseMoneyCents(input.value(QStringLiteral("cost")).toString());
        // The variation starts in its parent's folder; for an unfiled parent the folder is left
        // unset.
        if (!parent->folderId().isEmpty())
            item.folderId = parent->folderId();
        item.parentItemId = parent->id();
        const int opening = parseWholeNumber(input.value(QStringLiteral("opening")).toString());
        const ItemsRepository items;
        const InventoryItem created = co_await items.createItem(item);
        // Opening stock is booked as an adjustment with its own note, not written into the new
        // item, and that needs the id the creation returned. There is no Alive check between the
        // two writes on purpose: they use only locals, and stopping there because the page closed
        // would leave the variation without its stock.
        if (opening > 0) {
            const QString createdId = created.id();
            const std::optional<QString> note = QStringLiteral("opening_balance");
            const StockRepository stock;
            co_await stock.adjustQuantity(opening, createdId, note);
        }
        if (!alive)
            co_return;
        // The units were booked on the new variation and not on this item, so this item's history
        // need not load again.
        refreshAfterChange(false);
        notices->show(QStringLiteral("Created variation ") + quoted(name));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (alive) {
            // The creation may have succeeded before a later step failed, so the lists are loaded
            // again to show what is really there.
            refreshAfterChange(false);
            showFailureNotice(QStringLiteral("Could not create variation: "), failure);
        }
    }
}

// transferHere already rules out an item with variations or without stock, so the dialog gets a
// quantity of at least 1.
QCoro::Task<> ItemDetailState::addToCartFlow() {
    const auto item = shownItem();
    if (!item || !flags().transferHere || actionRunning_)
        co_return;
    actionRunning_ = true;
    const Alive alive(this);
    QVariantMap args;
    args.insert(QStringLiteral("quantity"), item->quantity());
    const QVariant answer = co_await uiServices().dialogs->open(kAddToTransferDialog, args);
    if (!alive)
        co_return;
    // A cancelled dialog and an answer that is not a number both end up as 0, and everything below
    // 1 stops the flow without a notice.
    const int quantity = answer.isValid() ? answer.toInt() : 0;
    if (quantity <= 0) {
        actionRunning_ = false;
        co_return;
    }
    Notices* notices = uiServices().notices;
    state::Container* c = &container();
    const QString id = item->id();
    const QString name = item->name();
    bool sent = true;
    try {
        // There are three outcomes: true means the line was added, false that it was queued on the
        // device, which has its own sentence, and an exception that it failed. Only the first
        // leads to the notice with the "Transfer" action.
        sent = co_await c->notifier(cartProvider).addItem(id, quantity, name);
    } catch (...) {
        if (alive) {
            actionRunning_ = false;
            showFailureNotice(QString(), std::current_exception());
        }
        co_return;
    }
    if (!alive)
        co_return;
    actionRunning_ = false;
    if (!sent) {
        notices->show(OfflineQueueNotifier::queuedSentence());
        co_return;
    }
    Notice notice;
    notice.text = QStringLiteral("Added ") + QString::number(quantity) + QStringLiteral(" \u00D7 ") + item->name()
                  + QStringLiteral(" to transfer list");
    notice.actionLabel = QStringLiteral("Transfer");
    // The notice can stay up longer than this page, so its action holds a guarded pointer and does
    // nothing once the page is gone.
    const QPointer<ItemDetailState> self(this);
    notice.onAction = [self]() {
        if (self)
            self->push(QStringLiteral("/cart"));
    };
    notices->show(notice);
}

// Accepts modes 0 to 2 only. The range is checked here because the number is later cast to
// AdjustMode, and the cast itself would let a value such as 5 through.
QCoro::Task<> ItemDetailState::adjustFlow(int mode) {
    const auto item = shownItem();
    if (!item || !flags().adjustHere || actionRunning_ || mode < 0 || mode > 2)
        co_return;
    actionRunning_ = true;
    const Alive alive(this);
    state::Container* c = &container();
    // Asking for the flag is itself a wait, so actionRunning_ is set before it; otherwise a second
    // tap during the question could open a second sheet.
    const bool enabled = co_await quantityAdjustmentsOn(*c);
    if (!alive)
        co_return;
    if (!enabled) {
        actionRunning_ = false;
        uiServices().notices->show(QStringLiteral("Quantity adjustments are temporarily disabled."));
        co_return;
    }
    const AdjustMode adjustMode = static_cast<AdjustMode>(mode);
    const InventoryItem shown = *item;
    const AdjustOutcome outcome = co_await showAdjustQuantitySheet(shown, adjustMode);
    if (!alive)
        co_return;
    actionRunning_ = false;
    // A change that waits on the device was announced by the sheet; nothing to reload.
    if (!outcome.applied)
        co_return;
    // An adjustment adds a history entry, so the history is loaded again with the item before the
    // notice appears.
    refreshAfterChange(true);
    showStockChangeNotice(*c, adjustDoneText(adjustMode), outcome.eventId, shown.id(), shown.organizationId());
}

// Kept apart from actionRunning_, so a slow upload blocks another photo step but not an adjustment
// or a transfer. The signal lets the view follow the busy state.
void ItemDetailState::setPhotoBusy(bool busy) {
    photoBusy_ = busy;
    emit changed();
}

// The shared end of both photo flows, to be called only while the state exists. Busy is cleared
// first, whatever the outcome. A failure then shows its notice and reloads nothing, an unchanged
// photo ends silently, and a change drops the item and the folders before it announces itself.
void ItemDetailState::finishPhotoStep(const QString& prefix, std::exception_ptr failure, bool changedPhoto,
                                      const QString& orgId, const QString& done) {
    setPhotoBusy(false);
    if (failure) {
        showFailureNotice(prefix, failure);
        return;
    }
    if (!changedPhoto)
        return;
    refreshAfterChange(false);
    // Folder cards carry a picture as well, so the folders are loaded again and not just the item.
    invalidateFolders(container(), orgId);
    uiServices().notices->show(done);
}

QCoro::Task<> ItemDetailState::changePhotoFlow() {
    const auto item = shownItem();
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!item || !membership || !flags().manageImages || photoBusy_)
        co_return;
    // Busy through choosing, processing and uploading: never two uploads.
    setPhotoBusy(true);
    const Alive alive(this);
    const QString id = item->id();
    const QString orgId = membership->organizationId();
    // Left without a value when the item has no photo, so the upload can tell a first photo from a
    // replacement.
    std::optional<QString> oldPath;
    if (!item->imagePath().isEmpty())
        oldPath = item->imagePath();
    // Still empty after the call when no new photo came out of it; finishPhotoStep then ends
    // without a notice.
    std::optional<QString> newPath;
    std::exception_ptr failure;
    try {
        newPath = co_await pickAndUploadItemImage(id, oldPath, orgId);
    } catch (...) {
        // Kept for after the try block, so success and failure run through the same ending and
        // busy is cleared in one place.
        failure = std::current_exception();
    }
    if (alive)
        finishPhotoStep(QStringLiteral("Photo upload failed: "), failure, newPath.has_value(), orgId,
                        QStringLiteral("Photo updated"));
}

// An item without a photo is turned away at the start, so a step that ends without an exception
// did change something; that is why finishPhotoStep is given a fixed true below.
QCoro::Task<> ItemDetailState::removePhotoFlow() {
    const auto item = shownItem();
    if (!item || !flags().manageImages || photoBusy_ || item->imagePath().isEmpty())
        co_return;
    setPhotoBusy(true);
    const Alive alive(this);
    const InventoryItem shown = *item;
    const QString orgId = item->organizationId();
    std::exception_ptr failure;
    try {
        co_await clearItemImage(shown);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive)
        finishPhotoStep(QString(), failure, true, orgId, QStringLiteral("Photo removed"));
}

QCoro::Task<> ItemDetailState::deleteFlow() {
    const auto item = shownItem();
    if (!item || !flags().manageItems || actionRunning_)
        co_return;
    actionRunning_ = true;
    const Alive alive(this);
    ConfirmRequest request;
    request.title = QStringLiteral("Delete item?");
    request.message = QStringLiteral("Delete ") + quoted(item->name())
                      + QStringLiteral("? It will be removed from the catalog. Quantity history is kept for records.");
    // A parent takes its variations with it: say so, with how many.
    if (const qsizetype n = variations().size(); n > 0)
        request.message += n == 1 ? QStringLiteral(" Its variation is deleted too.")
                                  : QStringLiteral(" Its %1 variations are deleted too.").arg(n);
    request.confirmLabel = QStringLiteral("Delete");
    request.destructive = true;
    const bool confirmed = co_await uiServices().dialogs->confirm(request);
    if (!alive)
        co_return;
    // Declining must release the flag, since the page stays open and its other actions check it.
    if (!confirmed) {
        actionRunning_ = false;
        co_return;
    }
    Notices* notices = uiServices().notices;
    // Copied for the steps after the deletion, when the item may no longer be readable through
    // shownItem.
    const QString id = item->id();
    const QString name = item->name();
    const QString orgId = item->organizationId();
    state::Container* c = &container();
    try {
        const ItemsRepository items;
        co_await items.softDeleteItem(id);
    } catch (...) {
        if (alive) {
            actionRunning_ = false;
            const std::exception_ptr failure = std::current_exception();
            // The sentence, with the migration hint where it applies, is passed together with the
            // plain error text. The page stays open so the user can try again.
            showFailureNotice(deleteFailureText(corvane::failureSentence(failure)), corvane::errorText(failure));
        }
        co_return;
    }
    if (!alive)
        co_return;
    actionRunning_ = false;
    // Both are dropped before the route changes, so the home screen does not start from lists that
    // still contain the item.
    invalidateCatalog(*c, orgId);
    invalidateFolders(*c, orgId);
    notices->show(QStringLiteral("Deleted ") + quoted(name));
    go(QStringLiteral("/home"));
}

// The dialog carries out the transfer itself and answers with what was done. This flow only
// refreshes and words the notice, so an error in here would not undo the move.
QCoro::Task<> ItemDetailState::transferFlow() {
    const auto item = shownItem();
    // Tests transfer and not transferHere, so an item with variations or with no stock can open
    // the dialog too.
    if (!item || !flags().transfer || actionRunning_)
        co_return;
    actionRunning_ = true;
    const Alive alive(this);
    QVariantMap args;
    args.insert(QStringLiteral("item"), itemToMap(*item).toVariantMap());
    const QVariant answer = co_await uiServices().dialogs->open(kTransferItemDialog, args);
    if (!alive)
        co_return;
    actionRunning_ = false;
    // An invalid answer or an empty map means there is no transfer to report, so nothing is
    // reloaded.
    if (!answer.isValid() || answer.toMap().isEmpty())
        co_return;
    const QVariantMap result = answer.toMap();
    // Kept as text because it is only joined into sentences, never calculated with.
    const QString quantity = result.value(QStringLiteral("quantity")).toString();
    const QString itemId = item->id();
    const QString targetItemId = result.value(QStringLiteral("target_item_id")).toString();
    const QString sourceOrg = item->organizationId();
    // The destination, for the undo's refresh: the inventory the dialog moved it to is not in
    // the answer, so the catalogs of every inventory load again.
    const QString targetOrg;
    // Runs for each mode and before the notice, so the page and the catalog are already loading
    // again when the user reads it.
    refreshAfterChange(true);
    const QString mode = result.value(QStringLiteral("mode")).toString();
    if (mode == QLatin1String("combined")) {
        // The destination already had this item (same SKU or name): the units went onto it.
        showItemTransferNotice(container(),
                               QStringLiteral("Transferred ") + quantity + QStringLiteral(" units. They were added to ")
                                   + quoted(result.value(QStringLiteral("target_item_name")).toString())
                                   + QStringLiteral(" at the destination, which has the same SKU or name."),
                               itemId, targetItemId, sourceOrg, targetOrg);
    } else if (mode == QLatin1String("full")) {
        showItemTransferNotice(container(), QStringLiteral("Moved entire item (") + quantity
                                                + QStringLiteral(" units) to the other inventory."),
                               itemId, targetItemId, sourceOrg, targetOrg);
        // The only mode that leaves the page: the whole item now belongs to the other inventory,
        // so there is nothing left here to show.
        go(QStringLiteral("/home"));
    } else {
        // Also taken when the mode is missing or unknown, so such an answer is worded as a partial
        // transfer.
        showItemTransferNotice(container(), QStringLiteral("Transferred ") + quantity
                                                + QStringLiteral(" units. Remaining stock stays here; a new item was "
                                                                 "created at the destination."),
                               itemId, targetItemId, sourceOrg, targetOrg);
    }
}

void ItemDetailState::undoEntry(const QString& eventId) {
    spawn(undoEntryFlow(eventId));
}

// The id is taken by value, as the caller's string may be gone while the undo runs. undoingId_ is
// both the lock and the mark of the entry in progress: one undo runs at a time, and a second
// request is dropped, not queued.
QCoro::Task<> ItemDetailState::undoEntryFlow(QString eventId) {
    const auto item = shownItem();
    if (!item || eventId.isEmpty() || !undoingId_.isEmpty())
        co_return;
    undoingId_ = eventId;
    // Sent before the wait so the view can mark the entry as busy right away.
    emit changed();
    const Alive alive(this);
    state::Container* c = &container();
    const QString itemId = item->id();
    const QString orgId = item->organizationId();
    co_await undoStockChange(c, eventId, itemId, orgId);
    if (!alive)
        co_return;
    // Also after a refusal: the entry may have been undone elsewhere meanwhile.
    refreshAfterChange(true);
    // Released only after the refresh was requested, so another undo cannot start from the old
    // history before that.
    undoingId_.clear();
    emit changed();
}

// Asks for no particular right, only for an item on show. printLabels and saveLabelsPdf share it
// and differ in the output alone: preview or save.
QCoro::Task<> ItemDetailState::printLabelsFlow(bool save) {
    const auto item = shownItem();
    if (!item || actionRunning_)
        co_return;
    actionRunning_ = true;
    const Alive alive(this);
    // A copy that lives in the coroutine frame, so the labels are printed from the values shown
    // when the action started, even if the item changes meanwhile.
    const InventoryItem shown = *item;
    co_await printItemSkuLabels(shown, save ? PdfOutput::Save : PdfOutput::Preview);
    if (alive)
        actionRunning_ = false;
}

}  // namespace corvane
