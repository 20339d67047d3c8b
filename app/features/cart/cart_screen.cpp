/*
 * Drives the stock transfer page: it turns the shared cart into rows, offers destinations and
 * their folders, saves line edits, and commits the whole cart to another inventory. Cart data
 * belongs to cartProvider; edits go through its notifier and come back through the watch set up in
 * start. Three members tie the coroutines together: saving_ holds lines with a save under way,
 * pick_ numbers destination choices so late folder lists are dropped, and committing_ locks
 * editing during a commit. A commit waits for saving_ to empty, asks for confirmation, sends the
 * cart, and then refreshes both inventories.
 */
#include "features/cart/cart_screen.h"

#include "core/preferences.h"
#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/cart/cart_provider.h"
#include "data/cart/transfer_materials.h"
#include "data/stock/undo.h"
#include "data/items/items_repository.h"
#include "data/cart/transfer_inputs.h"
#include "data/jobs/closed_jobs.h"
#include "data/jobs/jobs_provider.h"
#include "data/orgs/org_provider.h"
#include "data/settings/alert_email.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>

namespace corvane {

// One key for each source inventory, so each remembers its own last destination. loadFolders
// writes it and restoreLastDestination reads it.
QString lastDestinationKey(const QString& organizationId) {
    return QStringLiteral("transfer_last_dest_org_") + organizationId;
}

// Gives -1 for text that is nothing but digits and longer than maxTransferDigits; other text goes
// to parseTransferQuantity. The flag starts as "too long" and one non-digit turns it off. Outer
// spaces are not counted, leading zeros are.
int parseCartQuantity(const QString& text) {
    const QString t = text.trimmed();
    bool digits = t.size() > maxTransferDigits;
    for (const QChar ch : t)
        digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    if (digits)
        return -1;  // too long: read as 0 it would silently remove the line
    return parseTransferQuantity(t);
}

namespace {

// The notice service may be absent; the text is then dropped.
void showNotice(const QString& text) {
    if (uiServices().notices)
        uiServices().notices->show(text);
}

// Empty while the jobs load and after an error without a value, so callers cannot tell that from
// having no open jobs. The list is returned by value, which keeps it valid while a caller loops
// over it.
QList<Job> openJobsOf(state::Container& c) {
    const auto& jobs = c.read(openJobsProvider);
    if (jobs.hasValue())
        return jobs.value();
    return {};
}

}  // namespace

CartScreenState::CartScreenState(QObject* parent) : ScreenState(parent) {
    start();
}

CartScreenState::CartScreenState(state::Container* container, QObject* parent) : ScreenState(container, parent) {
    start();
}

void CartScreenState::start() {
    // Set before the watches and before membershipsUpdated, which leaves this inventory out of the
    // destinations.
    orgId_ = currentOrgIdOf(container().read(currentMembershipProvider)).value_or(QString());
    watch(cartProvider, [this](const CartState&) {
        // Rows are rebuilt before the signal, so whoever reads them on cartChanged gets the new
        // ones.
        rebuildLines();
        emit cartChanged();
    });
    watch(currentMembershipProvider, [this](const std::optional<Membership>&) { membershipUpdated(); });
    watch(membershipsProvider, [this](const auto&) { membershipsUpdated(); });
    watch(openJobsProvider, [this](const auto&) { emit jobsChanged(); });
    membershipsUpdated();
    rebuildLines();
    // Lines added from another window or device since the draft was last read show at once.
    spawn(container().notifier(cartProvider).refresh());
}

int CartScreenState::lineCount() const {
    return container().read(cartProvider).lineCount();
}
int CartScreenState::itemCount() const {
    return container().read(cartProvider).itemCount();
}
bool CartScreenState::cartLoading() const {
    return container().read(cartProvider).loading;
}
QString CartScreenState::cartError() const {
    return container().read(cartProvider).error;
}

QString CartScreenState::inventoryName() const {
    const auto& m = container().read(currentMembershipProvider);
    if (m && !m->organizationName().isEmpty())
        return m->organizationName();
    return QStringLiteral("Current inventory");
}

QString CartScreenState::jobsStatus() const {
    const auto& jobs = container().read(openJobsProvider);
    // The value is tested first: a list that is present counts as loaded even if an error is held
    // beside it.
    if (jobs.hasValue())
        return QStringLiteral("loaded");
    if (jobs.hasError())
        return QStringLiteral("error");
    return QStringLiteral("loading");
}

QString CartScreenState::jobsError() const {
    return failureSentence(container().read(openJobsProvider).error());
}

QVariantList CartScreenState::jobChoices() const {
    QVariantList choices;
    choices.append(QVariantMap{{QStringLiteral("id"), QString::fromLatin1(noJobId)},
                               {QStringLiteral("label"), QStringLiteral("No job \u2014 general transfer")}});
    for (const Job& job : openJobsOf(container()))
        choices.append(QVariantMap{{QStringLiteral("id"), job.id()}, {QStringLiteral("label"), job.name()}});
    return choices;
}

// A selected job that is not among the open ones is shown as "no job", but selectedJob_ keeps its
// id. The choice therefore appears again when the job is back in the list, for example after a
// reload.
QString CartScreenState::shownJobId() const {
    for (const Job& job : openJobsOf(container())) {
        if (job.id() == selectedJob_)
            return selectedJob_;
    }
    return QString::fromLatin1(noJobId);
}

void CartScreenState::setReferenceText(const QString& text) {
    if (text == referenceText_)
        return;
    referenceText_ = text;
    setMessage(QString());
    emit referenceTextChanged();
}

void CartScreenState::chooseJob(const QString& jobId) {
    // A running commit has already taken its job, so a new choice is refused until it ends.
    if (committing_)
        return;
    // An empty id is stored as noJobId, the one value that resolveLabel and commitFlow compare
    // with to recognise "no job".
    selectedJob_ = jobId.isEmpty() ? QString::fromLatin1(noJobId) : jobId;
    setMessage(QString());
    emit jobsChanged();
}

// rebuildLines relies on the order of this list: entry 0 stands for Unfiled, and real folders
// start at 1.
QVariantList CartScreenState::folderChoices() const {
    return transferFolderChoices(folders_);
}

// Sets the message and, when the text is empty, also removes the shortage marks. That happens
// before the comparison with the old text, so marks go even if the message was empty already.
void CartScreenState::setMessage(const QString& text) {
    // The marked lines are what the message is about: they go with it.
    if (text.isEmpty() && !shortLines_.isEmpty()) {
        shortLines_.clear();
        rebuildLines();
        emit cartChanged();
    }
    if (text == message_)
        return;
    message_ = text;
    emit messageChanged();
}

// Replaces all shortage marks with those of a refused commit; an empty list just removes the old
// ones. With 2 on hand and 5 requested, the row says "Not enough stock: 2 on hand, 5 requested".
// When only a name is given, every line with that name is marked. The marks stay until setMessage
// gets an empty text.
void CartScreenState::markShortLines(const QList<ShortStockLine>& lines) {
    shortLines_.clear();
    const CartState& cart = container().read(cartProvider);
    for (const ShortStockLine& s : lines) {
        // The backend names the line by its item; an older one by the item's name only.
        for (const TransferCartLine& line : cart.lines) {
            if (s.itemId.isEmpty() ? line.itemName() == s.name : line.itemId() == s.itemId)
                shortLines_.insert(line.itemId(),
                                   QStringLiteral("Not enough stock: %1 on hand, %2 requested").arg(s.onHand).arg(s.requested));
        }
    }
    rebuildLines();
    emit cartChanged();
}

// While this is on, the line edits, the job choice, folder loading, clearing and a second commit
// all return at once, so the cart sent stays as it was confirmed on this page.
void CartScreenState::setCommitting(bool on) {
    if (on == committing_)
        return;
    committing_ = on;
    emit committingChanged();
    emit controlsChanged();
}

// Builds the rows anew from the cart, the folder choices and the shortage marks, and replaces
// lines_ in one step. It emits nothing: a caller that runs after start must emit cartChanged
// itself.
void CartScreenState::rebuildLines() {
    const CartState& cart = container().read(cartProvider);
    const QVariantList choices = folderChoices();
    QVariantList rows;
    for (const TransferCartLine& line : cart.lines) {
        QStringList parts;
        if (!line.itemSku().isEmpty())
            parts << QStringLiteral("SKU: ") + line.itemSku();
        parts << QStringLiteral("In stock: %1").arg(line.itemOnHand().value_or(line.quantity()));
        // A folder the loaded choices do not hold (another inventory's, or none loaded yet)
        // shows nothing rather than "Unfiled".
        int folderIndex = line.targetFolderId().isEmpty() ? 0 : -1;
        // Starts at 1 because entry 0 is Unfiled, and stops at the first match since folderIndex
        // is then no longer negative. A folder at entry 2 fails at i = 1, matches at i = 2 and
        // gives 2; without a match the index stays -1.
        for (int i = 1; folderIndex < 0 && i < choices.size(); ++i) {
            if (choices[i].toMap().value(QStringLiteral("id")).toString() == line.targetFolderId())
                folderIndex = i;
        }
        QVariantMap row;
        row.insert(QStringLiteral("itemId"), line.itemId());
        row.insert(QStringLiteral("title"), line.itemName().isEmpty() ? QStringLiteral("Item") : line.itemName());
        row.insert(QStringLiteral("subtitle"), parts.join(QStringLiteral(" \u00b7 ")));
        row.insert(QStringLiteral("quantity"), line.quantity());
        row.insert(QStringLiteral("folderId"), line.targetFolderId());
        row.insert(QStringLiteral("folderIndex"), folderIndex);
        row.insert(QStringLiteral("shortText"), shortLines_.value(line.itemId()));
        // Said before the commit, not only after it fails: more on the line than is on hand.
        const std::optional<int> onHand = line.itemOnHand();
        // With 3 on hand, a line of 5 gets the warning and a line of 3 does not. An unknown stock
        // count gives no warning either.
        row.insert(QStringLiteral("overStockText"),
                   onHand && line.quantity() > *onHand
                       ? QStringLiteral("More than the %1 in stock: the transfer will be refused unless stock arrives first.")
                             .arg(*onHand)
                       : QString());
        rows.append(row);
    }
    lines_ = rows;
}

// Rebuilds the destination list from the usable memberships without the source inventory. Signals
// go out only if the list really changed, but a restore is considered each time, since the source
// may be new while the list is the same.
void CartScreenState::membershipsUpdated() {
    QVariantList destinations;
    for (const Membership& m : usableMemberships(container().read(membershipsProvider))) {
        if (m.organizationId() == orgId_)
            continue;
        const QString name = m.organizationName();
        destinations.append(QVariantMap{{QStringLiteral("id"), m.organizationId()},
                                        {QStringLiteral("label"), name.isEmpty() ? m.organizationId() : name}});
    }
    if (destinations != destinations_) {
        destinations_ = destinations;
        emit destinationsChanged();
        emit controlsChanged();
        // No choice counts as known, so nothing is forgotten then. A chosen inventory that has
        // left the list, such as one the user no longer belongs to, is dropped together with its
        // folders.
        bool known = destinationId_.isEmpty();
        for (const QVariant& d : std::as_const(destinations_))
            known = known || d.toMap().value(QStringLiteral("id")).toString() == destinationId_;
        if (!known)
            forgetDestination();
    }
    scheduleRestore();
}

// The sidebar stays beside this page on wide windows, so the source inventory can change
// under it: what was picked for the old one does not apply to the new one.
void CartScreenState::membershipUpdated() {
    // Sent before the comparison, because the name can change while the id stays the same.
    emit inventoryChanged();
    const QString orgId = currentOrgIdOf(container().read(currentMembershipProvider)).value_or(QString());
    if (orgId == orgId_)
        return;
    orgId_ = orgId;
    // Lets the destination remembered for the new source be restored; without this the earlier
    // restore would block it.
    restoreDone_ = false;
    setMessage(QString());
    destinations_.clear();
    forgetDestination();
    membershipsUpdated();
}

// No destination, no folders, and any folder load on its way dropped.
void CartScreenState::forgetDestination() {
    destinationId_.clear();
    folders_.clear();
    loadingFolders_ = false;
    // Makes a folder load under way out of date: if it started as pick 4, it finds 5 on its return
    // and stops. It then leaves loadingFolders_ alone, which is why that is cleared here.
    ++pick_;
    rebuildLines();
    emit destinationChanged();
    emit foldersChanged();
    emit cartChanged();
}

// Asks for a restore only if none has run for this source, none is waiting, there are
// destinations, and the user has not chosen one.
void CartScreenState::scheduleRestore() {
    if (restoreDone_ || restoreScheduled_ || destinations_.isEmpty() || !destinationId_.isEmpty())
        return;
    restoreScheduled_ = true;
    // A zero timer runs on a later turn of the event loop, after the present update has finished,
    // and several updates in one turn lead to one restore. With this as context object, Qt drops
    // the call if the screen is destroyed first.
    QTimer::singleShot(0, this, [this]() {
        restoreScheduled_ = false;
        spawn(restoreLastDestination());
    });
}

QCoro::Task<> CartScreenState::restoreLastDestination() {
    // Tested again, because the user may have picked a destination or the list may have emptied
    // before the timer fired.
    if (restoreDone_ || destinations_.isEmpty() || !destinationId_.isEmpty())
        co_return;
    // Set before the lookup, so a source with nothing stored, or with a stored inventory that is
    // no longer listed, is not tried again at each membership update.
    restoreDone_ = true;
    if (orgId_.isEmpty())
        co_return;
    const QString stored = preferences().getString(lastDestinationKey(orgId_));
    if (stored.isEmpty())
        co_return;
    for (const QVariant& d : std::as_const(destinations_)) {
        if (d.toMap().value(QStringLiteral("id")).toString() == stored) {
            // The value came from the preferences, so it need not be stored again. The flow
            // returns right after the await and does not go on looping over destinations_, which
            // may have changed meanwhile.
            co_await loadFolders(stored, false);
            co_return;
        }
    }
}

// Makes an inventory the destination and loads its folders. The choice takes effect before the
// await, with an empty folder list and the loading flag on; the result is used only if the same
// choice still holds. A failed load keeps the destination and shows a message.
QCoro::Task<> CartScreenState::loadFolders(QString organizationId, bool remember) {
    if (committing_)
        co_return;
    // Only one of the listed destinations: never the source inventory itself.
    bool listed = false;
    for (const QVariant& d : std::as_const(destinations_))
        listed = listed || d.toMap().value(QStringLiteral("id")).toString() == organizationId;
    if (!listed || organizationId == orgId_)
        co_return;
    destinationId_ = organizationId;
    folders_.clear();
    loadingFolders_ = true;
    setMessage(QString());
    // The number of this choice. A later choice or forgetDestination raises pick_, and the
    // comparison after the await then fails.
    const int pick = ++pick_;
    rebuildLines();
    emit destinationChanged();
    emit foldersChanged();
    emit cartChanged();
    // Stored before the folders load, so a pick is remembered even if the page closes first.
    if (remember && !orgId_.isEmpty())
        preferences().setString(lastDestinationKey(orgId_), organizationId);

    state::Container* c = &container();
    const Alive alive(this);
    const FolderListing listing = co_await listFoldersOrFailure(c, organizationId);
    const QList<InventoryFolder>& folders = listing.folders;
    const QString& failure = listing.failure;
    // Another destination picked (or another source chosen) meanwhile: not its folders.
    if (!alive || pick != pick_)
        co_return;
    loadingFolders_ = false;
    if (failure.isEmpty())
        folders_ = folders;
    else
        setMessage(QStringLiteral("Could not load folders: ") + failure);
    rebuildLines();
    emit foldersChanged();
    emit cartChanged();
    // Only after a successful listing: with a failed one folders_ is empty, every folder would
    // look foreign, and all lines would lose theirs.
    if (failure.isEmpty())
        co_await resetForeignFolders();
}

// A line's folder belongs to one destination: lines whose folder is not in the destination
// now chosen go back to Unfiled, on the backend too, and the user is told.
QCoro::Task<> CartScreenState::resetForeignFolders() {
    QSet<QString> known;
    for (const InventoryFolder& f : std::as_const(folders_))
        known.insert(f.id());
    QStringList stale;
    // Collects ids first and changes nothing yet. Lines already Unfiled are left alone, and so are
    // lines with a save under way. If the destination has no folders at all, each other line that
    // names a folder is stale.
    for (const TransferCartLine& line : container().read(cartProvider).lines) {
        if (!line.targetFolderId().isEmpty() && !known.contains(line.targetFolderId())
            && !saving_.contains(line.itemId()))
            stale << line.itemId();
    }
    if (stale.isEmpty())
        co_return;
    const int pick = pick_;
    // Marks the lines as being saved: flushQuantity and removeFlow then refuse them, and a commit
    // waits until the reset is through.
    for (const QString& id : std::as_const(stale))
        saving_.insert(id);
    QPointer<CartNotifier> notifier(&container().notifier(cartProvider));
    const Alive alive(this);
    QString failure;
    int reset = 0;
    // One line after another; a failure does not stop the rest, and the text of the last failure
    // is the one kept.
    for (const QString& id : std::as_const(stale)) {
        try {
            if (notifier)
                co_await notifier->setLineFolder(id, std::nullopt);
            ++reset;
        } catch (...) {
            failure = corvane::failureSentence(std::current_exception());
        }
        if (!alive)
            co_return;
    }
    // Done for failed lines as well, and the signal goes out only when no other save is left. A
    // line left in saving_ would keep commitFlow waiting.
    for (const QString& id : std::as_const(stale))
        saving_.remove(id);
    if (saving_.isEmpty())
        emit savesSettled();
    rebuildLines();
    emit cartChanged();
    // The destination changed during the reset, so a notice about the earlier one would mislead.
    if (pick != pick_)
        co_return;
    if (!failure.isEmpty())
        showNotice(QStringLiteral("Could not reset a line's destination folder: ") + failure);
    else
        showNotice(QStringLiteral("%1 line(s) had a folder of another inventory and now go to Unfiled (no folder).")
                       .arg(reset));
}

void CartScreenState::refresh() {
    spawn(container().notifier(cartProvider).refresh());
}

// Saves a typed quantity. Nothing is sent during a commit, while the same line is being saved,
// when the text is too long, when the quantity is unchanged, or when the line has left the cart.
QCoro::Task<> CartScreenState::flushQuantity(QString itemId, QString text) {
    if (committing_ || saving_.contains(itemId))
        co_return;
    const int value = parseCartQuantity(text);
    // Only the too-long case is stopped here; 0 goes on as a quantity and removes the line.
    if (value < 0) {
        showNotice(QStringLiteral("Enter a quantity of at most %1 digits.").arg(maxTransferDigits));
        co_return;
    }
    const CartState& cart = container().read(cartProvider);
    bool found = false;
    for (const TransferCartLine& line : cart.lines) {
        if (line.itemId() == itemId) {
            found = true;
            if (line.quantity() == value)
                co_return;
        }
    }
    if (!found)
        co_return;
    // A message about the cart as it was no longer holds once a line changes.
    setMessage(QString());
    // Registered before the await, so that a commit pressed now finds the save and waits for it.
    saving_.insert(itemId);
    QPointer<CartNotifier> notifier(&container().notifier(cartProvider));
    const Alive alive(this);
    QString failure;
    try {
        co_await notifier->setQuantity(itemId, value);
    } catch (...) {
        failure = corvane::failureSentence(std::current_exception());
    }
    // Tested before saving_ is touched, since that set is a member and is gone with the screen.
    if (!alive)
        co_return;
    // Reached after success and after failure, because the exception was caught above. commitFlow
    // wakes on savesSettled, so the line must be out of the set before the signal.
    saving_.remove(itemId);
    if (saving_.isEmpty())
        emit savesSettled();
    if (!failure.isEmpty())
        showNotice(failure);
}

QCoro::Task<> CartScreenState::lineFolderFlow(QString itemId, QString folderId) {
    if (committing_)
        co_return;
    if (destinationId_.isEmpty()) {
        setMessage(QStringLiteral("Choose a destination inventory first."));
        co_return;
    }
    // Stays nullopt for an empty folder id, which means Unfiled. Any other id must be among the
    // loaded folders of the chosen destination, otherwise the request is ignored without a
    // message.
    std::optional<QString> folder;
    if (!folderId.isEmpty()) {
        bool known = false;
        for (const InventoryFolder& f : std::as_const(folders_))
            known = known || f.id() == folderId;
        if (!known)
            co_return;
        folder = folderId;
    }
    setMessage(QString());
    QPointer<CartNotifier> notifier(&container().notifier(cartProvider));
    const Alive alive(this);
    QString failure;
    try {
        co_await notifier->setLineFolder(itemId, folder);
    } catch (...) {
        failure = corvane::failureSentence(std::current_exception());
    }
    if (alive && !failure.isEmpty())
        showNotice(failure);
}

// Follows the same steps as flushQuantity: the line is in saving_ during the request and is
// released on both outcomes, so a commit does not start with a removal half done.
QCoro::Task<> CartScreenState::removeFlow(QString itemId) {
    if (committing_ || saving_.contains(itemId))
        co_return;
    setMessage(QString());
    saving_.insert(itemId);
    QPointer<CartNotifier> notifier(&container().notifier(cartProvider));
    const Alive alive(this);
    QString failure;
    try {
        co_await notifier->removeItem(itemId);
    } catch (...) {
        failure = corvane::failureSentence(std::current_exception());
    }
    if (!alive)
        co_return;
    saving_.remove(itemId);
    if (saving_.isEmpty())
        emit savesSettled();
    if (!failure.isEmpty())
        showNotice(failure);
}

QCoro::Task<> CartScreenState::clearFlow() {
    if (committing_ || busy())
        co_return;
    // Set before the question appears. commitFlow tests busy too, so the two confirmations cannot
    // be open together.
    setBusy(true);
    const Alive alive(this);
    ConfirmRequest request;
    request.title = QStringLiteral("Clear list?");
    request.message = QStringLiteral(
        "Remove all items from this stock transfer list? Inventory quantities are not changed until you transfer.");
    request.confirmLabel = QStringLiteral("Clear list");
    request.destructive = true;
    const bool confirmed = co_await uiServices().dialogs->confirm(request);
    if (!alive)
        co_return;
    // The cart is not cleared if the user declines or if a commit is running by the time the
    // answer comes.
    if (!confirmed || committing_) {
        setBusy(false);
        co_return;
    }
    QPointer<CartNotifier> notifier(&container().notifier(cartProvider));
    QString failure;
    try {
        co_await notifier->clear();
    } catch (...) {
        failure = corvane::failureSentence(std::current_exception());
    }
    if (!alive)
        co_return;
    setBusy(false);
    if (!failure.isEmpty())
        showNotice(failure);
}

// The text a transfer is recorded under: the name of the selected job, or the trimmed reference
// when there is no job, so "  Van 3 " gives "Van 3". Nullopt means a blank reference or a selected
// job that is not among the open ones, and commitFlow words its message accordingly.
std::optional<QString> CartScreenState::resolveLabel() const {
    if (selectedJob_ != QLatin1String(noJobId)) {
        for (const Job& job : openJobsOf(container())) {
            if (job.id() == selectedJob_)
                return job.name();
        }
        return std::nullopt;
    }
    const QString reference = referenceText_.trimmed();
    if (reference.isEmpty())
        return std::nullopt;
    return reference;
}

// Reads the name from the membership and not from the list label, since the label falls back to
// the id. Empty if the inventory has no name or is no longer listed; commitFlow then puts a
// general word in its place.
QString CartScreenState::destinationName() const {
    for (const QVariant& d : destinations_) {
        const QVariantMap m = d.toMap();
        if (m.value(QStringLiteral("id")).toString() == destinationId_) {
            for (const Membership& mm : usableMemberships(container().read(membershipsProvider))) {
                if (mm.organizationId() == destinationId_ && !mm.organizationName().isEmpty())
                    return mm.organizationName();
            }
        }
    }
    return QString();
}

QCoro::Task<> CartScreenState::commitFlow() {
    // Guarded from the first press: a second one while the confirmation is up sends nothing.
    if (committing_ || busy())
        co_return;
    // Every later exit with the screen alive has to clear this again, or the page stays locked.
    setBusy(true);
    const Alive alive(this);
    // A quantity typed just before pressing is saved first, so what is confirmed is what moves.
    while (!saving_.isEmpty()) {
        // A loop and not a single wait: another save may have begun between the signal and the
        // moment this flow resumes.
        co_await qCoro(this, &CartScreenState::savesSettled);
        if (!alive)
            co_return;
    }
    const std::optional<QString> label = resolveLabel();
    if (!label) {
        QString why = QStringLiteral("Enter a reference name, or link an open job.");
        if (selectedJob_ != QLatin1String(noJobId))
            why = QStringLiteral("Selected job is no longer open. Pick another or enter a reference.");
        setMessage(why);
        setBusy(false);
        co_return;
    }
    if (destinationId_.isEmpty() || destinationId_ == orgId_) {
        setMessage(QStringLiteral("Choose a destination inventory."));
        setBusy(false);
        co_return;
    }
    // A copy, not a reference: the provider's cart can change during the awaits below, while the
    // question and the fallback lines must describe the same cart.
    const CartState cart = container().read(cartProvider);
    if (cart.lines.isEmpty()) {
        setMessage(QStringLiteral("No items to transfer yet."));
        setBusy(false);
        co_return;
    }
    // Kept by value, because the job can drop out of the open list before its name and id are
    // needed again. It stays empty for a transfer without a job.
    std::optional<Job> job;
    for (const Job& j : openJobsOf(container())) {
        if (j.id() == selectedJob_)
            job = j;
    }
    const QString shownName = destinationName();
    QStringList text;
    text << QStringLiteral("Transfer %1 line(s) / %2 unit(s)").arg(cart.lineCount()).arg(cart.itemCount());
    if (job)
        text << QStringLiteral("Job: ") + job->name();
    else
        text << QStringLiteral("Reference: ") + *label;
    QString toName = shownName;
    if (toName.isEmpty())
        toName = QStringLiteral("inventory");
    text << QStringLiteral("To: ") + toName;
    text << QString() << QStringLiteral("Matching items (same SKU or name) will be combined.")
         << QStringLiteral("Each line uses its own destination folder.");
    ConfirmRequest request;
    request.title = QStringLiteral("Confirm stock transfer");
    request.message = text.join(QLatin1Char('\n'));
    request.confirmLabel = QStringLiteral("Transfer all");
    const bool confirmed = co_await uiServices().dialogs->confirm(request);
    if (!alive)
        co_return;
    // The source may have changed while the question was up; its destination went with it.
    if (!confirmed || destinationId_.isEmpty() || destinationId_ == orgId_) {
        setBusy(false);
        co_return;
    }
    // From here on edits are refused as well. Busy alone does not stop a quantity or folder
    // change.
    setCommitting(true);
    setMessage(QString());

    // Taken out of the screen now: the commit goes on if the page closes, and the code after it
    // must not need members for the inventories or the container.
    state::Container* c = &container();
    const QString sourceOrg = orgId_;
    const QString target = destinationId_;
    QString targetName = shownName;
    if (targetName.isEmpty())
        targetName = QStringLiteral("destination");
    QString sourceName = QStringLiteral("Source");
    if (const auto& m = c->read(currentMembershipProvider); m && !m->organizationName().isEmpty())
        sourceName = m->organizationName();
    QList<TransferMaterial> clientLines;
    for (const TransferCartLine& line : cart.lines) {
        TransferMaterial m;
        m.itemId = line.itemId();
        m.itemName = line.itemName();
        if (m.itemName.isEmpty())
            m.itemName = QStringLiteral("Item");
        if (!line.itemSku().isEmpty())
            m.itemSku = line.itemSku();
        m.quantity = line.quantity();
        clientLines.append(m);
    }
    QPointer<CartNotifier> notifier(&c->notifier(cartProvider));
    QJsonObject result;
    QString failure;
    QList<ShortStockLine> shortLines;
    const QString jobName = *label;
    std::optional<QString> jobId;
    if (job)
        jobId = job->id();
    // The backend records the job's materials with the move; a job closed meanwhile stops the
    // whole commit, and the user may reopen it (then the commit goes ahead) or pick another.
    for (bool reopened = false;;) {
        std::exception_ptr error;
        try {
            result = co_await notifier->commit(jobName, target, jobId);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error)
            break;
        const JobRefusalReason refusal = jobRefusalOf(error);
        // A refusal is handled here only once, for a transfer with a job and a live screen. If the
        // job is closed, reopened and refused again, the second refusal ends as an ordinary
        // failure, so at most two commits are sent.
        if (refusal.kind == JobRefusal::None || !jobId || reopened || !alive) {
            failure = corvane::failureSentence(error);
            shortLines = shortStockLines(error);
            // An empty failure text means success below, so an error without words must get some.
            if (failure.isEmpty())
                failure = QStringLiteral("Unknown error");
            break;
        }
        // The refusal shows that the open jobs held here are out of date.
        c->invalidate(openJobsProvider);
        bool reopen = false;
        // Only a closed job can be reopened; for another refusal there is no question and the job
        // is simply deselected below.
        if (refusal.kind == JobRefusal::Closed) {
            ConfirmRequest ask;
            ask.title = QStringLiteral("Job closed");
            ask.message = closedJobSentence(job->name());
            ask.confirmLabel = QStringLiteral("Reopen job");
            ask.cancelLabel = QStringLiteral("Pick another job");
            reopen = co_await uiServices().dialogs->confirm(ask);
            if (!alive)
                co_return;
        }
        if (reopen) {
            try {
                co_await reopenJob(c, *jobId);
            } catch (...) {
                failure = QStringLiteral("Could not reopen job: ") + corvane::failureSentence(std::current_exception());
                // Leaves the loop and does not return, so the failure branch refreshes the cart
                // and unlocks the page. The job stays selected for another try.
                break;
            }
            if (!alive)
                co_return;
            reopened = true;
            continue;
        }
        // The refused job is deselected, so the next press needs a new job or a reference and does
        // not repeat the refusal.
        selectedJob_ = QString::fromLatin1(noJobId);
        emit jobsChanged();
        failure = refusal.kind == JobRefusal::Closed
                      ? QStringLiteral("Nothing was transferred. Pick another job or enter a reference.")
                      : QStringLiteral("That job is no longer there. Nothing was transferred. Pick another job or "
                                       "enter a reference.");
        break;
    }
    if (!failure.isEmpty()) {
        // The outcome of a dropped connection is unknown: show the cart as the backend has it.
        if (notifier)
            co_await notifier->refresh();
        if (!alive)
            co_return;
        setCommitting(false);
        setBusy(false);
        // The message comes first and the marks second; both then stay until something clears the
        // message.
        setMessage(failure);
        markShortLines(shortLines);
        co_return;
    }

    // What the backend moved, not this screen's copy (a save elsewhere may have changed it).
    QList<TransferMaterial> moved = movedLines(result);
    // Tests for the key and not for an empty list: an answer that has "lines" is believed even if
    // it names none, and only an answer without it falls back to the confirmed cart.
    if (!result.contains(QStringLiteral("lines")))
        moved = clientLines;
    QString materialsFailure;
    // A material count in the answer means the backend has recorded the materials, so only the
    // cached list is dropped. Without it they are added from here; doing both would enter them
    // twice.
    if (job && result.contains(QStringLiteral("material_count"))) {
        c->invalidate(jobMaterialsProvider(job->id()));
    } else if (job && !sourceOrg.isEmpty()) {
        const QString jobId = job->id();
        try {
            const QString receiptId = result.value(QStringLiteral("receipt_id")).toString();
            co_await addTransferMaterials(targetName, jobId, moved, sourceOrg, nullptr, receiptId);
            c->invalidate(jobMaterialsProvider(jobId));
        } catch (...) {
            // The stock has already moved, so this does not fail the transfer; it only changes the
            // closing notice.
            materialsFailure = corvane::failureSentence(std::current_exception());
        }
    }
    // Stock changed on both sides. This comes before the alive test, so the cached lists are
    // renewed even if the page was closed during the commit.
    invalidateCatalog(*c, sourceOrg);
    invalidateCatalog(*c, target);
    if (!alive)
        co_return;

    // Goes through QVariant because the count is a JSON number, for which QJsonValue's own
    // toString gives an empty text; 3 becomes "3".
    const QString lineCount = result.value(QStringLiteral("line_count")).toVariant().toString();
    if (!sourceOrg.isEmpty()) {
        QList<TransferAlertLine> alertLines;
        for (const TransferMaterial& m : std::as_const(moved)) {
            TransferAlertLine alert;
            alert.itemName = m.itemName;
            alert.itemSku = m.itemSku.value_or(QString());
            alert.quantity = m.quantity;
            alertLines.append(alert);
        }
        const AlertEmail mail = transferReceiptEmail(sourceName, targetName, jobName,
                                                     result.value(QStringLiteral("line_count")).toInt(), alertLines);
        // Started without waiting, so the mail does not delay the notice or the change of page.
        spawn(sendOptionalAlertEmail(QStringLiteral("transfer_receipt"), mail.html, sourceOrg, mail.subject));
    }
    if (!materialsFailure.isEmpty()) {
        // The notice after it would claim "materials updated": this one stays instead.
        showNotice(QStringLiteral("Transfer succeeded, but job materials failed: ") + materialsFailure);
    } else {
        QString text;
        if (job)
            text = QStringLiteral("Job \u201c%1\u201d: transferred %2 line(s); materials updated.").arg(job->name(), lineCount);
        else
            text = QStringLiteral("\u201c%1\u201d: transferred %2 line(s). Destination remembered on this device.")
                       .arg(jobName, lineCount);
        showTransferNotice(*c, text, result.value(QStringLiteral("receipt_id")).toString(), sourceOrg, target);
    }
    // The reference and job belonged to the finished transfer and must not slip into the next one.
    // The destination is left as it is.
    referenceText_.clear();
    emit referenceTextChanged();
    selectedJob_ = QString::fromLatin1(noJobId);
    emit jobsChanged();
    // Both locks are released before the signal and the page change, so a listener to committed
    // finds the screen usable.
    setCommitting(false);
    setBusy(false);
    emit committed();
    go(QStringLiteral("/home"));
}

}  // namespace corvane
