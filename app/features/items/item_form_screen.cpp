/*
 * Runs the item form: it fills the inputs from a stored item or presets, then writes a create or
 * an edit through the repositories. Inputs stay as typed text until a save parses them into tags,
 * cents and counts. The invokable methods only spawn coroutines, and an Alive guard taken before a
 * wait tells a flow whether the screen still exists afterwards. The save, photo, scan and SKU
 * flows start only when neither busy() nor sideBusy_ is set, so they do not overlap. A save
 * validates the inputs, asks about a shared SKU, then runs createSteps or editSteps inside
 * attempt().
 */
#include "features/items/item_form_screen.h"

#include <tuple>

#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/sidebar/sidebar_providers.h"
#include "core/spawn.h"
#include "core/state/container.h"
#include "data/storage_service.h"
#include "data/folders/folder_tree.h"
#include "data/items/barcode_scan.h"
#include "data/items/home_catalog.h"
#include "data/items/item_image.h"
#include "features/items/item_inputs.h"
#include "data/items/items_repository.h"
#include "data/items/product_lookup.h"
#include "features/items/sku_labels.h"
#include "data/orgs/org_provider.h"
#include "data/stock/stock_repository.h"
#include "core/image_processing.h"
#include "core/image_source_picker.h"
#include "shared/models/folder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <tuple>

namespace corvane {

namespace {

QString quoted(const QString& text) {
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

// Adds each folder's row before descending into its children, so the flat list reads like the
// tree. With "Shelf" inside the root "Garage", depth is 1 and the row gets the label "· Shelf" and
// the path "Garage / Shelf". A folder at depth 64 is still listed, but its children are not.
void appendFolders(const QList<InventoryFolder>& all, const QList<InventoryFolder>& level, int depth,
                   const QString& parentPath, QVariantList& out) {
    for (const InventoryFolder& f : level) {
        const QString path = parentPath.isEmpty() ? f.name() : parentPath + QStringLiteral(" / ") + f.name();
        out.append(QVariantMap{{QStringLiteral("id"), f.id()},
                               {QStringLiteral("label"), QStringLiteral("\u00B7 ").repeated(depth) + f.name()},
                               {QStringLiteral("path"), path}});
        // A cycle in damaged data must not recurse forever.
        if (depth < 64)
            appendFolders(all, childFolders(all, f.id()), depth + 1, path, out);
    }
}

// Blank text becomes an explicit JSON null, so an emptied input stays in the change set instead of
// dropping out of it.
QJsonValue textOrNull(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(t);
}

// Only a missing amount becomes null; a price of 0 cents is sent as 0.
QJsonValue centsOrNull(const std::optional<qint64>& cents) {
    return cents ? QJsonValue(*cents) : QJsonValue(QJsonValue::Null);
}

// The create path's counterpart of textOrNull: NewItem carries optionals where an update carries
// JSON.
std::optional<QString> optionalText(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// Cents as the form shows them: two decimals, computed from the integer.
QString centsText(const std::optional<qint64>& cents) {
    if (!cents)
        return {};
    const qint64 v = *cents;
    const qint64 whole = v / 100;
    // Division and remainder both round toward zero in C++, so a negative amount has a negative
    // remainder that must be turned positive: -150 gives whole -1 and part 50, shown as "-1.50".
    const qint64 part = v < 0 ? -(v % 100) : v % 100;
    QString text = QString::number(whole) + QLatin1Char('.') + QStringLiteral("%1").arg(part, 2, 10, QLatin1Char('0'));
    // Between -99 and -1 cents the whole part is a plain 0 that cannot carry the sign: -50 would
    // read "0.50" without this.
    if (v < 0 && whole == 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

// An empty folder id stands for an unfiled item, which belongs to the loose items rather than to a
// folder scope.
CatalogScope scopeFor(const QString& folderId) {
    if (folderId.isEmpty())
        return CatalogScope::looseItems();
    return CatalogScope::folder(folderId);
}

}  // namespace

// The first row's empty id is the same value folderId_ holds for an unfiled item, and
// currentChanges() sends it as null. That row has no "path" entry, unlike the folder rows.
QVariantList folderChoices(const QList<InventoryFolder>& folders) {
    QVariantList out;
    out.append(QVariantMap{{QStringLiteral("id"), QString()}, {QStringLiteral("label"), QStringLiteral("Unfiled (no folder)")}});
    appendFolders(folders, rootFolders(folders), 0, QString(), out);
    return out;
}

// allowed and folderChoices are computed from the container on every read and saving from busy(),
// so a change in any of these sources must be passed on as changed() for bindings to read them
// again.
ItemFormState::ItemFormState(QObject* parent) : ScreenState(parent) {
    watch(currentMembershipProvider, [this](const auto&) { emit changed(); });
    watch(foldersProvider, [this](const auto&) { emit changed(); });
    connect(this, &ScreenState::busyChanged, this, &ItemFormState::changed);
}

// Same wiring as above, but reading from the container handed in.
ItemFormState::ItemFormState(state::Container* container, QObject* parent) : ScreenState(container, parent) {
    watch(currentMembershipProvider, [this](const auto&) { emit changed(); });
    watch(foldersProvider, [this](const auto&) { emit changed(); });
    connect(this, &ScreenState::busyChanged, this, &ItemFormState::changed);
}

// Having no current membership counts as not allowed.
bool ItemFormState::allowed() const {
    const std::optional<Membership> m = container().read(currentMembershipProvider);
    return m && m->canManageItems();
}

// Until the folders have a value the list is just the unfiled row, and the watch in the
// constructor triggers another read when they arrive.
QVariantList ItemFormState::folderChoicesList() const {
    const auto& folders = container().read(foldersProvider);
    return folderChoices(folders.hasValue() ? folders.value() : QList<InventoryFolder>{});
}

// Puts the whole picture into the address as base64, so QML can show it without a file. The type
// is fixed, so pickedPhoto_ has to hold JPEG bytes.
QString ItemFormState::pickedPhotoUrl() const {
    if (pickedPhoto_.isEmpty())
        return {};
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(pickedPhoto_.toBase64());
}

// A non-empty id switches the form to editing and starts load(). Returning early on the same id
// matters, because a second load would overwrite what the user has typed.
void ItemFormState::setItemId(const QString& id) {
    if (id == itemId_)
        return;
    itemId_ = id;
    emit changed();
    if (!itemId_.isEmpty())
        spawn(load());
}

// Writes the members directly instead of going through setInput(), so one changed() covers all
// three values and an error on display is left alone. A blank argument keeps what the field
// already holds.
void ItemFormState::preset(const QVariant& folderId, const QVariant& sku, const QVariant& name) {
    const auto text = [](const QVariant& v) { return v.isNull() ? QString() : v.toString(); };
    if (!text(folderId).trimmed().isEmpty())
        folderId_ = text(folderId).trimmed();
    if (!text(sku).trimmed().isEmpty())
        sku_ = text(sku).trimmed();
    if (!text(name).trimmed().isEmpty())
        name_ = text(name).trimmed();
    emit changed();
}

QCoro::Task<> ItemFormState::load() {
    const Alive alive(this);
    // While this is set saveFlow() refuses to run, so inputs that are not filled yet cannot
    // overwrite the stored item.
    loading_ = true;
    emit changed();
    const QString id = itemId_;
    try {
        const ItemsRepository items;
        const InventoryItem item = co_await items.getItem(id);
        if (!alive)
            co_return;
        name_ = item.name();
        description_ = item.description();
        sku_ = item.sku();
        // Kept apart from sku_, which the user can edit, so skuIsFreeOrAccepted() can tell an
        // unchanged SKU from a new one.
        loadedSku_ = item.sku();
        source_ = item.sourceOfPurchase();
        tags_ = item.tags().join(QStringLiteral(", "));
        // Turned back into text for the input: 1999 cents becomes "19.99", which parseMoneyCents()
        // reads again on save.
        price_ = centsText(item.priceCents());
        cost_ = centsText(item.costCents());
        minQuantity_ = QString::number(item.minQuantity());
        folderId_ = item.folderId();
        existingImagePath_ = item.imagePath();
        // Photo choices made before the load do not carry over to the item just read.
        pickedPhoto_.clear();
        photoRemoved_ = false;
    } catch (...) {
        if (alive)
            setErrorText(corvane::failureSentence(std::current_exception()));
    }
    if (!alive)
        co_return;
    loading_ = false;
    emit changed();
}

// Typed inputs arrive here through their setters. A binding that writes back the same text returns
// early and so does not wipe an error the user has yet to read.
void ItemFormState::setInput(QString& field, const QString& value) {
    if (field == value)
        return;
    field = value;
    setErrorText(QString());
    emit changed();
}

void ItemFormState::setFieldError(const QString& field, const QString& text) {
    // Set before the text, so that code reacting to the new error text already finds the matching
    // field.
    errorField_ = field;
    setErrorText(text);
    emit changed();
}

void ItemFormState::setPickedPhoto(const QByteArray& jpeg) {
    pickedPhoto_ = jpeg;
    // A new picture cancels a pending removal, which keeps the two photo choices from both being
    // active.
    photoRemoved_ = false;
    setErrorText(QString());
    emit changed();
}

void ItemFormState::pickPhoto() {
    spawn(pickPhotoFlow());
}

QCoro::Task<> ItemFormState::pickPhotoFlow() {
    if (busy() || sideBusy_)
        co_return;
    // Set before the first wait, so a second tap during the picker finds it and returns.
    sideBusy_ = true;
    const Alive alive(this);
    std::optional<QByteArray> bytes;
    QString failure;
    try {
        bytes = co_await pickImageBytes();
        // Processing sits inside the same try as picking, so a picture that cannot be processed is
        // reported at the photo input too. An empty result skips this and changes nothing.
        if (bytes)
            bytes = processImageForUpload(*bytes);
    } catch (...) {
        failure = corvane::failureSentence(std::current_exception());
    }
    if (!alive)
        co_return;
    sideBusy_ = false;
    if (!failure.isEmpty())
        setFieldError(QStringLiteral("photo"), failure);
    else if (bytes)
        setPickedPhoto(*bytes);
}

void ItemFormState::removePhoto() {
    if (busy())
        return;
    // A picture that was only picked is simply dropped. For a stored one the removal is just noted
    // here; editSteps() carries it out on save, so leaving the form without saving keeps the
    // image.
    pickedPhoto_.clear();
    if (!existingImagePath_.isEmpty())
        photoRemoved_ = true;
    emit changed();
}

void ItemFormState::scanIntoSku() {
    spawn(scanIntoSkuFlow());
}

QCoro::Task<> ItemFormState::scanIntoSkuFlow() {
    if (busy() || sideBusy_)
        co_return;
    sideBusy_ = true;
    const Alive alive(this);
    const std::optional<QString> scanned = co_await scanOrEnterBarcode();
    if (!alive)
        co_return;
    if (!scanned || scanned->trimmed().isEmpty()) {
        sideBusy_ = false;
        co_return;
    }
    const QString code = scanned->trimmed();
    // The SKU is filled in and announced before the product look-up, so the user sees it without
    // waiting for the service.
    sku_ = code;
    setErrorText(QString());
    emit changed();
    const std::shared_ptr<ProductLookupService> service = container().read(productLookupServiceProvider);
    const ProductLookupResult product = co_await service->lookupBarcode(code);
    if (!alive)
        co_return;
    sideBusy_ = false;
    const std::optional<QString> best = product.bestName();
    // A found name only fills a blank input, so a name the user typed survives the scan.
    if (best && name_.trimmed().isEmpty()) {
        name_ = *best;
        emit changed();
    }
    // Also true when the typed name already equalled the found one; in other cases the notice
    // mentions only the SKU.
    if (best && *best == name_.trimmed())
        uiServices().notices->show(QStringLiteral("SKU + name from barcode"));
    else
        uiServices().notices->show(QStringLiteral("SKU from barcode: ") + code);
}

void ItemFormState::generateSku() {
    spawn(generateSkuFlow());
}

QCoro::Task<> ItemFormState::generateSkuFlow() {
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership || busy() || sideBusy_)
        co_return;
    sideBusy_ = true;
    const Alive alive(this);
    const QString orgId = membership->organizationId();
    QString generated;
    // The exception is carried out of the handler so that the alive check and the reset of
    // sideBusy_ are written once for success and failure.
    std::exception_ptr failure;
    try {
        generated = co_await generateOrgSku(orgId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    sideBusy_ = false;
    if (failure) {
        showFailureNotice(QStringLiteral("Could not generate SKU: "), failure);
        co_return;
    }
    // Replaces whatever SKU was typed; a failure leaves it untouched.
    sku_ = generated;
    emit changed();
    uiServices().notices->show(QStringLiteral("Generated SKU: ") + generated);
}

void ItemFormState::save() {
    spawn(saveFlow());
}

// Creates the item, then uploads its photo, then books the opening stock, because both later steps
// need the new id. Progress is kept in members rather than locals, so it outlives a failed run and
// the next Save can pick up from there.
QCoro::Task<> ItemFormState::createSteps(QString organizationId) {
    state::Container* c = &container();
    if (createdId_.isEmpty()) {
        NewItem item;
        item.organizationId = organizationId;
        item.name = name_.trimmed();
        item.folderId = optionalText(folderId_);
        item.sku = optionalText(sku_);
        item.description = optionalText(description_);
        item.sourceOfPurchase = optionalText(source_);
        item.tags = parseTags(tags_);
        item.priceCents = parseMoneyCents(price_);
        item.costCents = parseMoneyCents(cost_);
        item.minQuantity = parseWholeNumber(minQuantity_);
        const ItemsRepository items;
        const InventoryItem created = co_await items.createItem(item);
        // Recorded as soon as the create returns and before any step that can still fail. The
        // request id is drawn once alongside it, so each retry sends the same one.
        createdId_ = created.id();
        openingRequestId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    } else {
        // A retry after a later step failed: what was typed since goes onto the created item.
        const ItemsRepository items;
        QJsonObject changes = currentChanges();
        co_await items.updateItem(changes, createdId_);
    }
    const QString id = createdId_;
    if (!pickedPhoto_.isEmpty() && !createdPhotoDone_) {
        // A copy held by the coroutine, so the upload's bytes stay the same even if the picked
        // photo changes meanwhile.
        const QByteArray photo = pickedPhoto_;
        co_await uploadItemImageBytes(photo, id, organizationId);
        createdPhotoDone_ = true;
    }
    // A quantity of zero or less books no stock change at all.
    const int opening = parseWholeNumber(openingQuantity_);
    if (opening > 0) {
        // The same request id on a retry: a change whose answer was lost is not booked twice.
        const std::optional<QString> note = QStringLiteral("opening_balance");
        const std::optional<QString> requestId = openingRequestId_;
        const StockRepository stock;
        co_await stock.adjustQuantity(opening, id, note, requestId);
    }
    invalidateCatalog(*c, organizationId);
}

// Builds the full set of editable fields, not a difference from the loaded item, so an update
// writes them all. The photo and the opening quantity are absent because they have steps of their
// own.
QJsonObject ItemFormState::currentChanges() const {
    QJsonObject changes;
    changes.insert(QStringLiteral("name"), name_.trimmed());
    changes.insert(QStringLiteral("description"), textOrNull(description_));
    changes.insert(QStringLiteral("sku"), textOrNull(sku_));
    QJsonArray tags;
    for (const QString& t : parseTags(tags_))
        tags.append(t);
    changes.insert(QStringLiteral("tags"), tags);
    changes.insert(QStringLiteral("price_cents"), centsOrNull(parseMoneyCents(price_)));
    changes.insert(QStringLiteral("cost_cents"), centsOrNull(parseMoneyCents(cost_)));
    changes.insert(QStringLiteral("source_of_purchase"), textOrNull(source_));
    changes.insert(QStringLiteral("min_quantity"), parseWholeNumber(minQuantity_));
    changes.insert(QStringLiteral("folder_id"), textOrNull(folderId_));
    return changes;
}

QCoro::Task<> ItemFormState::editSteps(QString organizationId) {
    state::Container* c = &container();
    const QString id = itemId_;
    const ItemsRepository items;
    // Read before anything is written, because the old image path is needed later and the upload
    // may replace it.
    const InventoryItem before = co_await items.getItem(id);
    QJsonObject changes = currentChanges();
    co_await items.updateItem(changes, id);
    if (!pickedPhoto_.isEmpty()) {
        const QByteArray photo = pickedPhoto_;
        co_await uploadItemImageBytes(photo, id, organizationId);
        // Read again to learn which path the upload left on the item. If it equals the old one,
        // removing that path would delete the new picture.
        const InventoryItem after = co_await items.getItem(id);
        const QString oldPath = before.imagePath();
        if (!oldPath.isEmpty() && oldPath != after.imagePath()) {
            try {
                const std::shared_ptr<StorageService> storage = c->read(storageServiceProvider);
                co_await storage->remove(oldPath);
            } catch (...) {
                // A leftover object never fails the save.
            }
        }
    } else if (photoRemoved_ && !before.imagePath().isEmpty()) {
        // Reached only without a picked photo: a replacement takes precedence over a removal.
        co_await clearItemImage(before);
    }
    c->invalidate(itemProvider(id));
    invalidateCatalog(*c, organizationId);
}

// Nothing stops two items from sharing a SKU, but then their labels are the same and a scan
// finds either: a SKU another item already has is saved only when the user says so.
QCoro::Task<bool> ItemFormState::skuIsFreeOrAccepted(QString organizationId) {
    const QString sku = sku_.trimmed();
    // A blank SKU cannot clash, and an edit that keeps its SKU asks nothing even when only the
    // case changed: "ab-1" loaded and "AB-1" typed passes here.
    if (sku.isEmpty() || (editing() && sku.compare(loadedSku_.trimmed(), Qt::CaseInsensitive) == 0))
        co_return true;
    const Alive alive(this);
    sideBusy_ = true;
    QList<InventoryItem> found;
    try {
        ListItemsQuery query;
        query.organizationId = organizationId;
        query.entireCatalog = true;
        query.exactSku = sku;
        // More than one, because a match may be the item being saved itself, which would otherwise
        // hide another one.
        query.limit = 5;
        found = co_await ItemsRepository().listItems(query);
    } catch (...) {
        // The check only warns; a failed look-up leaves the save to go on.
    }
    if (!alive)
        co_return false;
    sideBusy_ = false;
    const InventoryItem* other = nullptr;
    for (const InventoryItem& i : std::as_const(found))
        if (i.id() != itemId_ && i.id() != createdId_)
            other = &i;
    if (!other)
        co_return true;
    ConfirmRequest ask;
    ask.title = QStringLiteral("SKU already in use");
    ask.message = quoted(other->name()) + QStringLiteral(" already has the SKU ") + sku +
                  QStringLiteral(". Two items with one SKU print the same label, and a scan finds either. Save anyway?");
    ask.confirmLabel = QStringLiteral("Save anyway");
    // Held while the question is open, so another Save cannot start and ask a second time.
    sideBusy_ = true;
    const bool accepted = co_await uiServices().dialogs->confirm(ask);
    if (!alive)
        co_return false;
    sideBusy_ = false;
    co_return accepted;
}

QCoro::Task<> ItemFormState::saveFlow() {
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership || !membership->canManageItems() || busy() || sideBusy_ || loading_)
        co_return;
    if (name_.trimmed().isEmpty()) {
        setFieldError(QStringLiteral("name"), QStringLiteral("Name is required"));
        co_return;
    }
    // Checked before anything is written: an amount that does not read would otherwise fail
    // half-way or be stored as no price.
    for (const auto& [field, label, text] : {std::tuple{QStringLiteral("price"), QStringLiteral("Purchase price"), price_},
                                             std::tuple{QStringLiteral("cost"), QStringLiteral("Our cost"), cost_}}) {
        try {
            // The result is dropped because only the exception matters here; the text is parsed
            // again when the values are written.
            parseMoneyCents(text);
        } catch (const std::invalid_argument& e) {
            setFieldError(field, label + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            co_return;
        }
    }
    // A failure further on concerns the save as a whole and must not point at an input that failed
    // earlier.
    errorField_.clear();
    const QString orgId = membership->organizationId();
    if (!co_await skuIsFreeOrAccepted(orgId))
        co_return;
    // Taken before the save runs, so the notice and the folder scope match the form as it was at
    // that point even if inputs change during the wait.
    const bool creating = !editing();
    const QString name = name_.trimmed();
    const QString folder = folderId_.trimmed();
    const auto step = [this, orgId, creating]() -> QCoro::Task<> {
        if (creating)
            co_await createSteps(orgId);
        else
            co_await editSteps(orgId);
    };
    if (!co_await attempt(step))
        co_return;
    if (creating) {
        // Moves the catalog to the new item's folder, or to the loose items, before going there.
        container().notifier(catalogScopeProvider).set(scopeFor(folder));
        go(QStringLiteral("/home"));
        uiServices().notices->show(QStringLiteral("Created ") + quoted(name));
    } else {
        back();
    }
}

void ItemFormState::deleteItem() {
    spawn(deleteFlow());
}

// Works only for an item being edited and asks first. A failed delete shows a notice and leaves
// the form open.
QCoro::Task<> ItemFormState::deleteFlow() {
    if (!editing() || busy() || !allowed())
        co_return;
    const Alive alive(this);
    ConfirmRequest request;
    request.title = QStringLiteral("Delete item?");
    request.message = QStringLiteral("Remove this item from the catalog? History is kept.");
    request.confirmLabel = QStringLiteral("Delete");
    request.destructive = true;
    const bool confirmed = co_await uiServices().dialogs->confirm(request);
    if (!alive || !confirmed)
        co_return;
    const QString id = itemId_;
    state::Container* c = &container();
    try {
        const ItemsRepository items;
        co_await items.softDeleteItem(id);
    } catch (...) {
        // The request may fail after the screen has closed, and then there is nothing left to show
        // the notice on.
        if (alive)
            showFailureNotice(QString(), std::current_exception());
        co_return;
    }
    if (!alive)
        co_return;
    invalidateCatalog(*c);
    go(QStringLiteral("/home"));
}

}  // namespace corvane
