/*
 * Turns typed, scanned or picked codes into lines of the draft cart, one at a time. Every entry
 * point ends in enqueue, which starts drain unless one is already running; drain hands each entry
 * to take, which looks the item up, and addFound checks the stock and puts it in the cart. Each
 * outcome goes through finish, which sets the message, records a result row and signals codeDone.
 * The queue, the running look-up and the variation list are members shared across suspensions, so
 * the coroutines test that the screen still exists before touching them after an await.
 */
#include "features/cart/shop_station_screen.h"

#include "data/offline/offline_queue.h"

#include <supa/errors.h>

#include "data/cart/cart_provider.h"
#include "data/items/barcode_scan.h"
#include "data/items/items_repository.h"
#include "data/cart/transfer_inputs.h"
#include "data/orgs/org_provider.h"

#include <QPointer>

#include <QCoro/QCoroSignal>

#include <algorithm>

namespace corvane {

// Falls back to 1 for whatever the parser does not return as a positive number, so "0" and "" both
// give 1 and a queued entry never carries a quantity below 1.
int shopStationQuantity(const QString& text) {
    const int value = parseTransferQuantity(text);
    return value > 0 ? value : 1;
}

namespace {

// A code as shown in a message: long ones shortened, control characters made visible.
QString shownCode(const QString& code) {
    constexpr int shown = 40;
    QString out;
    for (const QChar ch : code) {
        // Tested before appending, so a code of exactly 40 characters is shown whole and one of 41
        // becomes its first 40 followed by the ellipsis.
        if (out.size() >= shown) {
            out += QStringLiteral("…");
            break;
        }
        out += ch.category() == QChar::Other_Control ? QChar(0xFFFD) : ch;
    }
    return out;
}

}  // namespace

ShopStationScreenState::ShopStationScreenState(QObject* parent) : ScreenState(parent) {
    start();
}

ShopStationScreenState::ShopStationScreenState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    start();
}

// The cart and membership getters read the providers on each call and keep no copy, so signalling
// is all that is needed here. A membership change reuses cartChanged because inventoryName
// notifies through it too.
void ShopStationScreenState::start() {
    watch(cartProvider, [this](const CartState&) { emit cartChanged(); });
    watch(currentMembershipProvider, [this](const std::optional<Membership>&) { emit cartChanged(); });
}

void ShopStationScreenState::setQuantityText(const QString& text) {
    if (text == quantityText_)
        return;
    quantityText_ = text;
    emit quantityTextChanged();
}

QString ShopStationScreenState::inventoryName() const {
    const auto& m = container().read(currentMembershipProvider);
    if (m && !m->organizationName().isEmpty())
        return m->organizationName();
    return QStringLiteral("Inventory");
}

int ShopStationScreenState::lineCount() const {
    return container().read(cartProvider).lineCount();
}

int ShopStationScreenState::itemCount() const {
    return container().read(cartProvider).itemCount();
}

// Built anew on each read from the current cart, in cart order, stopping at previewSize rows;
// moreText accounts for the remainder.
QVariantList ShopStationScreenState::previewLines() const {
    QVariantList rows;
    for (const TransferCartLine& line : container().read(cartProvider).lines) {
        if (rows.size() >= previewSize)
            break;
        QStringList parts;
        if (!line.itemSku().isEmpty())
            parts << QStringLiteral("SKU ") + line.itemSku();
        parts << QStringLiteral("Qty %1").arg(line.quantity());
        QVariantMap row;
        row.insert(QStringLiteral("itemId"), line.itemId());
        row.insert(QStringLiteral("title"), line.itemName().isEmpty() ? QStringLiteral("Item") : line.itemName());
        row.insert(QStringLiteral("subtitle"), parts.join(QStringLiteral(" \u00b7 ")));
        rows.append(row);
    }
    return rows;
}

// With 15 lines and a preview of 12 this says 3 more; with 12 or fewer it is empty.
QString ShopStationScreenState::moreText() const {
    const int more = lineCount() - previewSize;
    if (more <= 0)
        return {};
    return QStringLiteral("\u2026and %1 more on Transfer list").arg(more);
}

// The refresh is not awaited: the cursor is placed at once, and the refreshed cart arrives later
// through the watch set in start.
void ShopStationScreenState::opened() {
    spawn(container().notifier(cartProvider).refresh());
    emit focusCode();
}

void ShopStationScreenState::removeLine(const QString& itemId) {
    // A failure shows as the cart's own error; nothing else on this page changes.
    auto flow = [](QPointer<CartNotifier> notifier, QString id) -> QCoro::Task<> {
        try {
            co_await notifier->removeItem(id);
        } catch (...) {
        }
    };
    // The notifier and the id are passed as parameters, which the coroutine copies into its own
    // frame. Captures would live in the lambda object, which is gone once this function returns
    // while the removal may still be waiting.
    QPointer<CartNotifier> notifier(&container().notifier(cartProvider));
    spawn(flow(notifier, itemId));
}

void ShopStationScreenState::openCart() {
    push(QStringLiteral("/cart"));
}

void ShopStationScreenState::setMessage(const QString& text, bool error) {
    message_ = text;
    messageIsError_ = error;
    emit messageChanged();
}

// Remembers the full code, not the shortened one, so that enqueue can call this again with a new
// count while the same look-up runs.
void ShopStationScreenState::showLookingUp(const QString& code) {
    lookingUp_ = code;
    QString text = QStringLiteral("Looking up \u201c%1\u201d\u2026").arg(shownCode(code));
    if (!queue_.empty())
        text += QStringLiteral(" (%1 more waiting)").arg(queue_.size());
    setMessage(text, false);
}

// The single exit for an entry, successful or not. Clearing lookingUp_ first stops a later enqueue
// from overwriting the outcome with a "Looking up" message.
void ShopStationScreenState::finish(const QString& code, const QString& text, bool error) {
    lookingUp_.clear();
    setMessage(text, error);
    QVariantMap row;
    // A running number rather than the code, so scanning the same code twice gives two rows with
    // different keys.
    row.insert(QStringLiteral("key"), QString::number(++resultKey_));
    row.insert(QStringLiteral("code"), shownCode(code));
    row.insert(QStringLiteral("text"), text);
    row.insert(QStringLiteral("error"), error);
    results_.prepend(row);
    while (results_.size() > resultsKept)
        results_.removeLast();
    emit resultsChanged();
    emit codeDone(code);
}

void ShopStationScreenState::submit(const QString& code) {
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) {
        emit focusCode();
        return;
    }
    // The quantity is read now, not when the look-up starts: changing the field afterwards leaves
    // codes already waiting as they were.
    enqueue({trimmed, shopStationQuantity(quantityText_), {}});
}

void ShopStationScreenState::pickVariation(const QString& itemId) {
    // One pick at a time: a double click adds once.
    if (itemId.isEmpty() || variationChoice_.isEmpty() || variationChoice_.value(QStringLiteral("picking")).toBool())
        return;
    // Set before queueing, because drain removes the mark when the pick ends without closing the
    // list.
    variationChoice_.insert(QStringLiteral("picking"), true);
    emit variationChoiceChanged();
    enqueue({{}, shopStationQuantity(quantityText_), itemId});
    emit focusCode();
}

// Only closes the list; a pick already in the queue still runs.
void ShopStationScreenState::dismissVariations() {
    if (variationChoice_.isEmpty())
        return;
    variationChoice_.clear();
    emit variationChoiceChanged();
    emit focusCode();
}

void ShopStationScreenState::enqueue(Pending pending) {
    queue_.push_back(std::move(pending));
    // Counts entries ever queued, while taken_ counts those finished. handleCode compares the two
    // to know when its own entry is done.
    ++queued_;
    emit queueChanged();
    if (draining_) {
        // The running look-up's message counts the codes waiting behind it.
        if (!lookingUp_.isEmpty())
            showLookingUp(lookingUp_);
        return;
    }
    spawn(drain());
}

QCoro::Task<> ShopStationScreenState::handleCode(QString code) {
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) {
        emit focusCode();
        co_return;
    }
    const Alive alive(this);
    enqueue({trimmed, shopStationQuantity(quantityText_), {}});
    // With queued_ at 5 and taken_ at 2, this call waits until taken_ reaches 5. queueChanged also
    // fires for other reasons, such as a new entry, so the loop tests the numbers again after each
    // signal.
    const quint64 mine = queued_;
    // Wait until the queue has taken this code (a queue started elsewhere runs it).
    while (alive && taken_ < mine)
        co_await qCoro(this, &ShopStationScreenState::queueChanged);
}

QCoro::Task<> ShopStationScreenState::drain() {
    if (draining_)
        co_return;
    // Marks the one running drain. Entries added during an await are picked up by the loop below,
    // which keeps look-ups in order and never overlapping.
    draining_ = true;
    setBusy(true);
    const Alive alive(this);
    while (alive && !queue_.empty()) {
        Pending next = std::move(queue_.front());
        queue_.pop_front();
        emit queueChanged();
        // Noted now because next is moved into take and can't be asked afterwards.
        const bool pick = !next.itemId.isEmpty();
        co_await take(std::move(next));
        if (!alive)
            co_return;
        if (pick && !variationChoice_.isEmpty()) {
            // Not added (short of stock, a failure): another variation may be picked.
            variationChoice_.remove(QStringLiteral("picking"));
            emit variationChoiceChanged();
        }
        // Raised only after take has ended, so a waiting handleCode resumes when the result row
        // and the message are already there.
        ++taken_;
        emit queueChanged();
    }
    draining_ = false;
    setBusy(false);
}

QCoro::Task<> ShopStationScreenState::take(Pending pending) {
    // A copy, so the organization used for the query and for an offline scan stays the same even
    // if the selection changes during the look-up.
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    const QString code = pending.code;
    if (!membership) {
        finish(code, QStringLiteral("Select an inventory first."), true);
        co_return;
    }
    if (!membership->canTransfer()) {
        finish(code, QStringLiteral("You do not have permission to transfer stock."), true);
        co_return;
    }
    if (pending.itemId.isEmpty()) {
        const QString problem = scannedCodeProblem(code);
        if (!problem.isEmpty()) {
            finish(code, problem, true);
            co_return;
        }
    }
    // No conditional expressions with temporaries in these coroutines: g++ 12 destroys such a
    // temporary twice.
    QString shown = code;
    // A pick has no code of its own, so the message shows the code of the parent whose list is
    // open.
    if (!pending.itemId.isEmpty())
        shown = variationChoice_.value(QStringLiteral("code")).toString();
    showLookingUp(shown);
    state::Container* c = &container();
    const Alive alive(this);
    const QString organizationId = membership->organizationId();
    // The outcome is gathered in locals, and members are left alone until the alive test after the
    // try block, since the screen may be closed during any of these awaits.
    std::optional<InventoryItem> found;
    QList<InventoryItem> variations;
    bool deleted = false;
    QString deletedName;
    QString failure;
    bool unreachable = false;
    try {
        auto repo = c->read(itemsRepositoryProvider);
        if (!pending.itemId.isEmpty()) {
            // A variation picked from the list: read afresh, its stock may have moved.
            found = co_await repo->getItem(pending.itemId);
        } else {
            // An exact, case-insensitive SKU filter (wildcards taken literally): a short SKU
            // contained in many others is still found. A variation's own SKU is a code too.
            ListItemsQuery query;
            query.organizationId = organizationId;
            query.limit = lookupLimit;
            query.entireCatalog = true;
            query.exactSku = code;
            query.withVariations = true;
            const QList<InventoryItem> items = co_await repo->listItems(query);
            const QString lower = code.toLower();
            for (const InventoryItem& item : items) {
                // Compares again on this side, ignoring case, and takes the first match; an item
                // without a SKU can never match.
                if (!item.sku().isEmpty() && item.sku().toLower() == lower) {
                    found = item;
                    break;
                }
            }
            if (!found) {
                // Deleted a moment ago (on another device, or in another window): say so.
                query.deletedOnly = true;
                query.limit = 1;
                const QList<InventoryItem> gone = co_await repo->listItems(query);
                if (!gone.isEmpty()) {
                    deleted = true;
                    deletedName = gone.first().name();
                }
            } else if (found->parentItemId().isEmpty() && found->variationCount() > 0) {
                variations = co_await repo->listVariations(found->id());
            }
        }
    } catch (const supa::NetworkError&) {
        // Away from the server: the scan waits on this device and is looked up when it is back.
        unreachable = true;
        // The sentence is kept as well as the flag: for a picked variation, or when the offline
        // queue does not accept the scan, the entry falls through and is reported as failed.
        failure = corvane::failureSentence(std::current_exception());
    } catch (...) {
        failure = corvane::failureSentence(std::current_exception());
    }
    if (!alive)
        co_return;
    // A code typed or scanned (not a variation picked from a list, which needs its answer now).
    if (unreachable && pending.itemId.isEmpty()
        && c->notifier(offlineQueueProvider).enqueueScan(organizationId, code, pending.quantity)) {
        finish(code,
               QStringLiteral("Saved on this device: \u201c%1\u201d \u00d7 %2. It is looked up and added when the "
                              "server answers again.")
                   .arg(code, QString::number(pending.quantity)),
               false);
        co_return;
    }
    if (!failure.isEmpty()) {
        finish(code, QStringLiteral("Failed: ") + failure, true);
        co_return;
    }
    if (!found || found->deletedAt().isValid()) {
        // Deletion shows in two ways: a scan finds it with the second, deleted-only query, while a
        // pick gets the item itself back with a deletion time. Either way the message can name the
        // item.
        if (deleted || (found && found->deletedAt().isValid())) {
            QString name = deletedName;
            if (found)
                name = found->name();
            finish(code, QStringLiteral("%1 (SKU \u201c%2\u201d) was deleted; it cannot be added.")
                             .arg(name, shownCode(code)),
                   true);
            co_return;
        }
        finish(code, QStringLiteral("No item with SKU \u201c%1\u201d. Create it from inventory first.").arg(code), true);
        co_return;
    }
    if (!variations.isEmpty()) {
        // A parent holds no stock of its own: its variations do. Offer them.
        QVariantList rows;
        int total = 0;
        for (const InventoryItem& v : std::as_const(variations)) {
            QStringList parts;
            if (!v.sku().isEmpty())
                parts << QStringLiteral("SKU ") + v.sku();
            parts << QStringLiteral("%1 on hand").arg(v.quantity());
            QVariantMap row;
            row.insert(QStringLiteral("itemId"), v.id());
            row.insert(QStringLiteral("title"), v.name());
            row.insert(QStringLiteral("subtitle"), parts.join(QStringLiteral(" \u00b7 ")));
            row.insert(QStringLiteral("quantity"), v.quantity());
            rows.append(row);
            total += v.quantity();
        }
        // Sorted by title without regard to case, so the order on screen does not depend on the
        // order of the reply.
        std::sort(rows.begin(), rows.end(), [](const QVariant& a, const QVariant& b) {
            return a.toMap().value(QStringLiteral("title")).toString().toLower() <
                   b.toMap().value(QStringLiteral("title")).toString().toLower();
        });
        // Replaces any list already open, and starts without the picking mark so a row can be
        // chosen. The scan's quantity is not stored: pickVariation reads the field again.
        variationChoice_ = QVariantMap{{QStringLiteral("parentName"), found->name()},
                                       {QStringLiteral("code"), code},
                                       {QStringLiteral("rows"), rows}};
        emit variationChoiceChanged();
        // Flagged as an error because nothing was added yet. Variations holding 4, 0 and 6 read as
        // 3 variations with 10 on hand.
        finish(code,
               QStringLiteral("%1 has %2 variations (%3 on hand in all): pick one below, or scan its own SKU.")
                   .arg(found->name(), QString::number(variations.size()), QString::number(total)),
               true);
        co_return;
    }
    // A picked entry carries an empty code, so its result row shows the variation's own SKU
    // instead.
    QString resultCode = code;
    if (!pending.itemId.isEmpty())
        resultCode = found->sku();
    co_await addFound(*found, resultCode, pending.quantity);
}

// The item is taken by reference and read after an await; this holds because take awaits this call
// directly and keeps the item in its frame meanwhile.
QCoro::Task<> ShopStationScreenState::addFound(const InventoryItem& item, const QString& code, int quantity) {
    // Having exactly the requested quantity is enough: 5 on hand passes for 5, while 3 on hand for
    // 5 is refused before anything is sent.
    if (item.quantity() < quantity) {
        finish(code,
               QStringLiteral("Only %1 on hand for %2 (need %3).")
                   .arg(QString::number(item.quantity()), item.name(), QString::number(quantity)),
               true);
        co_return;
    }
    const Alive alive(this);
    QPointer<CartNotifier> notifier(&container().notifier(cartProvider));
    const QString itemId = item.id();
    const QString name = item.name();
    QString failure;
    // False after the call means the addition was kept on this device for later; that is reported
    // as a success with its own wording, not as a failure.
    bool sent = true;
    try {
        sent = co_await notifier->addItem(itemId, quantity, name);
    } catch (...) {
        failure = corvane::failureSentence(std::current_exception());
    }
    if (!alive)
        co_return;
    if (!failure.isEmpty()) {
        finish(code, QStringLiteral("Failed: ") + failure, true);
        co_return;
    }
    // Closes the list once a variation has gone in, whether it was picked or scanned by its own
    // SKU. A shortage or failure returns earlier, leaving the list open for another choice.
    if (!variationChoice_.isEmpty() && !item.parentItemId().isEmpty()) {
        variationChoice_.clear();
        emit variationChoiceChanged();
    }
    if (!sent) {
        finish(code,
               QStringLiteral("Saved on this device: %1 \u00d7 %2. It is added when the server answers again.")
                   .arg(QString::number(quantity), name),
               false);
        co_return;
    }
    finish(code, QStringLiteral("Added %1 \u00d7 %2").arg(QString::number(quantity), name), false);
}

// A camera code takes the same path as a typed one through submit. A cancelled or blank entry
// queues nothing and just returns the cursor to the code field.
QCoro::Task<> ShopStationScreenState::cameraFlow() {
    const Alive alive(this);
    const std::optional<QString> code = co_await scanOrEnterBarcode();
    if (!alive)
        co_return;
    if (code && !code->trimmed().isEmpty()) {
        submit(*code);
        co_return;
    }
    emit focusCode();
}

}  // namespace corvane
