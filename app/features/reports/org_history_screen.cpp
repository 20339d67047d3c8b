/*
 * Shows an inventory's quantity changes page by page, with filters, undo and a CSV export. A new
 * filter or inventory leads to a reload that empties the list and fetches from the start; loading
 * more fetches from the number of events already held. Each fetch notes the generation it began
 * in, and an answer that arrives in a later one is dropped. Accepted events are merged without
 * duplicates, turned into rows and announced together.
 */
#include "features/reports/org_history_screen.h"

#include "core/router/router.h"
#include "data/orgs/org_provider.h"
#include "data/reports/report_text.h"
#include "data/auth/auth_provider.h"
#include "core/services/file_dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/reports/history_csv.h"
#include "data/reports/inventory_csv.h"
#include "data/stock/stock_notes.h"
#include "data/stock/stock_repository.h"
#include "data/stock/undo.h"

#include <QLocale>
#include <QTimeZone>

#include <supa/errors.h>

namespace corvane {

namespace {
// Rethrows the stored failure to learn its type. Only a backend error whose message starts with
// lower-case "forbidden" counts; anything else, such as a network exception of another type, gives
// false.
bool refusedForRights(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const supa::BackendError& e) {
        return e.message().startsWith(QLatin1String("forbidden"));
    } catch (...) {
    }
    return false;
}
}  // namespace

// Builds the part of a row that depends on the event alone; rebuildRows adds the undo fields.
// Empty SKU and note are left out of the subtitle, so no stray separators appear.
QVariantMap historyRow(const QuantityEvent& e) {
    QStringList parts;
    parts << (e.userDisplayName().isEmpty() ? QStringLiteral("User") : e.userDisplayName());
    parts << reportMoment(e.createdAt());
    if (!e.itemSku().isEmpty())
        parts << QStringLiteral("SKU ") + e.itemSku();
    if (!e.note().isEmpty())
        parts << stockNoteLabel(e.note());
    QVariantMap row;
    row.insert(QStringLiteral("id"), e.id());
    row.insert(QStringLiteral("itemId"), e.itemId());
    row.insert(QStringLiteral("title"), e.itemName().isEmpty() ? QStringLiteral("Item") : e.itemName());
    row.insert(QStringLiteral("subtitle"), parts.join(QStringLiteral(" · ")));
    // Only a positive change needs a sign added, as a negative number brings its own: 5 to 8 gives
    // "+3", 8 to 5 gives "-3". Zero gives "0" and counts as not up.
    row.insert(QStringLiteral("change"),
               e.delta() > 0 ? QStringLiteral("+%1").arg(e.delta()) : QString::number(e.delta()));
    row.insert(QStringLiteral("fromTo"), QStringLiteral("%1 → %2").arg(e.quantityBefore()).arg(e.quantityAfter()));
    row.insert(QStringLiteral("up"), e.delta() > 0);
    return row;
}

OrgHistoryScreenState::OrgHistoryScreenState(QObject* parent) : ScreenState(parent) {
    start();
}

OrgHistoryScreenState::OrgHistoryScreenState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    start();
}

void OrgHistoryScreenState::start() {
    // The id is stored before watching, so the watcher has something to compare with. A change of
    // role within the same inventory then only refreshes the bindings and keeps the loaded list.
    const auto& m = container().read(currentMembershipProvider);
    orgId_ = m ? m->organizationId() : QString();
    // Another inventory chosen while the screen is open: its history, from the start.
    watch(currentMembershipProvider, [this](const std::optional<Membership>& membership) {
        const QString orgId = membership ? membership->organizationId() : QString();
        emit changed();
        if (orgId != orgId_) {
            orgId_ = orgId;
            reload();
        }
    });
}

bool OrgHistoryScreenState::hasMembership() const {
    return container().read(currentMembershipProvider).has_value();
}

QString OrgHistoryScreenState::footerText() const {
    const auto& m = container().read(currentMembershipProvider);
    if (!m)
        return {};
    const QString name = m->organizationName().isEmpty() ? QStringLiteral("this inventory") : m->organizationName();
    return QStringLiteral("All quantity changes in ") + name;
}

void OrgHistoryScreenState::openItem(const QString& itemId) {
    if (!itemId.isEmpty())
        push(Routes::item(itemId));
}

// Rebuilds all rows, not just those of the newest page, because a later page can bring the undo of
// a change listed earlier. The marks are completed in a first pass and read in a second.
void OrgHistoryScreenState::rebuildRows() {
    const auto& membership = container().read(currentMembershipProvider);
    const auto& user = container().read(currentUserProvider);
    const QString userId = user ? user->id : QString();
    const bool admin = membership && membership->isAdmin();
    const bool mayAdjust = membership && membership->canAdjustQuantity();
    QHash<QString, UndoMarks> marks = undoMarks(events_);
    // A filter may leave out the undo of a listed change (or the change of a listed undo):
    // the backend named it, so the row still says so and offers no second undo.
    for (const QuantityEvent& e : std::as_const(events_)) {
        // Creates an empty mark for an event that undoMarks returned nothing for, so the backend's
        // facts can still be added to it.
        UndoMarks& mark = marks[e.id()];
        const auto by = undone_.constFind(e.id());
        if (!mark.undone && by != undone_.constEnd()) {
            mark.undone = true;
            mark.undoneText = QStringLiteral("Undone ") + mediumDateTime(by->at);
            if (!by->name.isEmpty())
                mark.undoneText += QStringLiteral(" by ") + by->name;
        }
        const auto taken = revertedAt_.constFind(e.id());
        // Only this exact wording is replaced; any other text from undoMarks stays as it is.
        if (e.isUndo() && taken != revertedAt_.constEnd() &&
            mark.undoOfText == QLatin1String("Takes back an earlier change"))
            mark.undoOfText = QStringLiteral("Takes back the change of ") + mediumDateTime(*taken);
    }
    // Taken once, so that every row is judged against the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    rows_.clear();
    for (const QuantityEvent& e : std::as_const(events_)) {
        QVariantMap row = historyRow(e);
        const UndoMarks mark = marks.value(e.id());
        row.insert(QStringLiteral("undone"), mark.undone);
        row.insert(QStringLiteral("undoneText"), mark.undoneText);
        row.insert(QStringLiteral("undoOfText"), mark.undoOfText);
        row.insert(QStringLiteral("canUndo"), offersUndo(e, mark.undone, userId, admin, mayAdjust, now));
        rows_.append(row);
    }
}

QCoro::Task<> OrgHistoryScreenState::undoEntryTask(QString eventId) {
    // One undo at a time, and none during a reload, when the list has been emptied and the event's
    // item could not be found.
    if (eventId.isEmpty() || !undoingId_.isEmpty() || loading_)
        co_return;
    QString itemId;
    for (const QuantityEvent& e : std::as_const(events_))
        if (e.id() == eventId)
            itemId = e.itemId();
    undoingId_ = eventId;
    emit changed();
    // The screen may be closed while the undo runs; members may be touched afterwards only if it
    // still exists.
    const Alive alive(this);
    co_await undoStockChange(&container(), eventId, itemId, orgId_);
    if (!alive)
        co_return;
    // Needs no signal of its own: reloadTask emits one before it first waits.
    undoingId_.clear();
    // Both entries, as the backend now has them (also after a refusal: it may have been
    // undone elsewhere).
    co_await reloadTask();
}

namespace {
// Local midnight at the start of an "yyyy-MM-dd" day, or nothing when it does not read.
QDateTime dayStart(const QString& day) {
    const QDate date = QDate::fromString(day, Qt::ISODate);
    if (!date.isValid())
        return {};
    return date.startOfDay();
}
}  // namespace

// Turns the form fields into the query. The days are local calendar days, and a day that is empty
// or unreadable leaves its limit unset.
HistoryFilter OrgHistoryScreenState::filter() const {
    HistoryFilter f;
    f.item = itemFilter_.trimmed();
    f.userId = personFilter_;
    f.from = dayStart(fromDay_);
    const QDateTime lastDay = dayStart(toDay_);
    // The upper limit is the start of the following day, so the chosen day is covered whole:
    // "2027-01-02" gives local midnight of January 3. Adding a calendar day instead of 24 hours
    // stays right when the clocks change.
    if (lastDay.isValid())
        f.to = QDate::fromString(toDay_, Qt::ISODate).addDays(1).startOfDay();
    f.direction = direction_;
    f.noteKind = noteKind_;
    return f;
}

void OrgHistoryScreenState::filterChanged() {
    emit changed();
    reload();
}

void OrgHistoryScreenState::setItemFilter(const QString& text) {
    if (text == itemFilter_)
        return;
    // Spaces at the ends do not reach the query, so typing "bolt " after "bolt" updates the field
    // without a reload.
    const bool same = text.trimmed() == itemFilter_.trimmed();
    itemFilter_ = text;
    if (same)
        emit changed();
    else
        filterChanged();
}

void OrgHistoryScreenState::setPersonFilter(const QString& userId) {
    if (userId == personFilter_)
        return;
    personFilter_ = userId;
    filterChanged();
}

void OrgHistoryScreenState::setFromDay(const QString& day) {
    if (day == fromDay_)
        return;
    fromDay_ = day;
    filterChanged();
}

void OrgHistoryScreenState::setToDay(const QString& day) {
    if (day == toDay_)
        return;
    toDay_ = day;
    filterChanged();
}

void OrgHistoryScreenState::setDirection(const QString& direction) {
    if (direction == direction_)
        return;
    direction_ = direction;
    filterChanged();
}

void OrgHistoryScreenState::setNoteKind(const QString& kind) {
    if (kind == noteKind_)
        return;
    noteKind_ = kind;
    filterChanged();
}

void OrgHistoryScreenState::clearFilters() {
    // The raw text is checked as well, so a field that holds nothing but spaces is still emptied.
    if (!filtered() && itemFilter_.isEmpty())
        return;
    // The fields are cleared directly, not through their setters, which would start a reload for
    // each one that changes.
    itemFilter_.clear();
    personFilter_.clear();
    fromDay_.clear();
    toDay_.clear();
    direction_.clear();
    noteKind_.clear();
    filterChanged();
}

namespace {
// Gives "From Jan 2, 2027" for a readable day and "From date" otherwise. The locale is fixed, so
// the month name does not follow the system language.
QString dayLabel(const QString& lead, const QString& day) {
    const QDate date = QDate::fromString(day, Qt::ISODate);
    if (!date.isValid())
        return lead + QStringLiteral(" date");
    return lead + QLatin1Char(' ') + QLocale(QLocale::English, QLocale::UnitedStates).toString(date, QStringLiteral("MMM d, yyyy"));
}
}  // namespace

QString OrgHistoryScreenState::fromLabel() const {
    return dayLabel(QStringLiteral("From"), fromDay_);
}

QString OrgHistoryScreenState::toLabel() const {
    return dayLabel(QStringLiteral("To"), toDay_);
}

QVariantList OrgHistoryScreenState::people() const {
    QVariantList out;
    // The first entry has an empty user id, the same value a cleared person filter has, so
    // choosing it lifts the filter.
    out.append(QVariantMap{{QStringLiteral("userId"), QString()}, {QStringLiteral("name"), QStringLiteral("Everyone")}});
    for (const HistoryPerson& p : people_) {
        out.append(QVariantMap{{QStringLiteral("userId"), p.userId},
                               {QStringLiteral("name"), p.displayName.isEmpty() ? QStringLiteral("User") : p.displayName}});
    }
    return out;
}

QString OrgHistoryScreenState::totalText() const {
    // No count while loading, or when an error left nothing to show. If loading a further page
    // fails, the events already listed remain and so does their count.
    if (loading_ || (!errorText().isEmpty() && events_.isEmpty()))
        return {};
    const QString changes = total_ == 1 ? QStringLiteral("1 change") : QStringLiteral("%L1 changes").arg(total_);
    if (!filtered())
        return changes;
    // The verb follows the number: "1 change matches", "12 changes match".
    return changes + (total_ == 1 ? QStringLiteral(" matches") : QStringLiteral(" match"));
}

// Fetches the matches anew, independent of the rows on screen, and saves them as one file. Runs
// only when no export or reload is under way and the viewer is an admin or may view history.
QCoro::Task<> OrgHistoryScreenState::exportCsvTask() {
    if (exporting_ || loading_)
        co_return;
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership || (!membership->isAdmin() && !membership->canViewHistory()))
        co_return;
    exporting_ = true;
    emit changed();
    const Alive alive(this);
    // Inventory and filter are fixed here, so that changing either on the screen during the export
    // does not mix two queries in one file.
    const QString orgId = membership->organizationId();
    const HistoryFilter wanted = filter();
    std::exception_ptr failure;
    std::optional<QString> saved;
    try {
        // Pages of the procedure's largest size until a short page: the file holds every
        // match, also those never scrolled to.
        const int exportPage = exportPageSize_;
        const StockRepository repository;
        QList<QuantityEvent> all;
        QSet<QString> seen;
        for (;;) {
            // The offset counts distinct events. If new events push the list down between pages,
            // the next request overlaps what is already held, and the set drops the repeats.
            const HistoryPage page = co_await repository.searchOrgHistory(orgId, wanted, int(all.size()), exportPage);
            if (!alive)
                co_return;
            for (const QuantityEvent& e : page.events) {
                if (seen.contains(e.id()))
                    continue;
                seen.insert(e.id());
                all.append(e);
            }
            // Compares the size as received, before repeats are dropped; otherwise a full page
            // with one repeat would look like the last. When the matches fill their pages exactly,
            // one further, empty page ends the loop.
            if (page.events.size() < exportPage)
                break;
        }
        QStringList filters;
        filters << QStringLiteral("CSV files (*.csv)");
        const QString name = historyCsvFileName(QDate::currentDate());
        const QByteArray bytes = InventoryCsv::toBytes(historyCsv(all, QTimeZone::systemTimeZone()));
        saved = co_await uiServices().files->saveFile(QStringLiteral("Save stock history CSV"), name, filters, bytes);
    } catch (...) {
        // Kept instead of handled here, so that success and failure share the code below that
        // frees the export button.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    exporting_ = false;
    emit changed();
    // With neither a failure nor a saved result, nothing is said.
    if (!uiServices().notices)
        co_return;
    if (failure)
        uiServices().notices->show(QStringLiteral("CSV export failed: ") + corvane::failureSentence(failure), 6000);
    else if (saved)
        uiServices().notices->show(QStringLiteral("History CSV saved"), 4000);
}

// The common end of a fetch, good or bad: an empty text means success. Both loading flags fall
// before the signal, so bindings see the final state.
void OrgHistoryScreenState::stop(const QString& error) {
    loading_ = false;
    loadingMore_ = false;
    setErrorText(error);
    emit changed();
}

QCoro::Task<> OrgHistoryScreenState::reloadTask() {
    ++generation_;  // whatever is still on its way belongs to the old list
    loading_ = true;
    loadingMore_ = false;
    // Assumed until the first page says otherwise.
    moreAvailable_ = true;
    setErrorText(QString());
    events_.clear();
    known_.clear();
    undone_.clear();
    revertedAt_.clear();
    rows_.clear();
    emit changed();
    co_await fetch(true);
}

QCoro::Task<> OrgHistoryScreenState::loadMoreTask() {
    // A second call while a page is on its way would ask for the same offset again.
    if (loading_ || loadingMore_ || !moreAvailable_)
        co_return;
    loadingMore_ = true;
    emit changed();
    co_await fetch(false);
}

// Loads one page and merges it into the list. Missing membership, missing rights and reversed
// dates are settled before any request; each ends through stop, so the loading flags do not stay
// set.
QCoro::Task<> OrgHistoryScreenState::fetch(bool fromStart) {
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership) {
        stop(QStringLiteral("No inventory selected."));
        co_return;
    }
    if (!membership->isAdmin() && !membership->canViewHistory()) {
        stop(QStringLiteral("You do not have permission to view history."));
        co_return;
    }
    const HistoryFilter wanted = filter();
    // Because the upper limit is already the next midnight, the same day in both fields passes,
    // while an end one day before the start makes the two limits equal and is refused.
    if (wanted.from.isValid() && wanted.to.isValid() && wanted.to <= wanted.from) {
        stop(QStringLiteral("End date cannot be before the start date."));
        co_return;
    }
    // Remembered before waiting: if this is 4 and a reload raises the counter to 5, the answer
    // below is dropped.
    const int generation = generation_;
    int offset = 0;
    if (!fromStart)
        offset = int(events_.size());
    const QString orgId = membership->organizationId();
    const StockRepository repository;
    const Alive alive(this);
    HistoryPage answer;
    std::exception_ptr failure;
    try {
        answer = co_await repository.searchOrgHistory(orgId, wanted, offset);
    } catch (...) {
        failure = std::current_exception();
    }
    // Life is checked first, since the counter belongs to this object. A dropped answer leaves the
    // loading flags alone, because they now belong to the newer fetch.
    if (!alive || generation != generation_)
        co_return;
    // Events from earlier pages are kept, so a failure while loading more does not empty the list.
    if (failure) {
        // The right taken away while the screen was open: the same text as at the door.
        stop(refusedForRights(failure) ? QStringLiteral("You do not have permission to view history.")
                                       : corvane::failureSentence(failure));
        co_return;
    }
    // Only now: an answer for an older filter must not change the count either.
    const QList<QuantityEvent>& page = answer.events;
    total_ = answer.total;
    // An answer without people keeps the names already known.
    if (answer.people)
        people_ = *answer.people;
    if (fromStart) {
        undone_.clear();
        revertedAt_.clear();
    }
    // Merged over the pages, because rebuildRows looks up events of earlier pages too; for an id
    // already present the newer answer wins.
    undone_.insert(answer.undone);
    revertedAt_.insert(answer.revertedAt);
    if (fromStart) {
        events_.clear();
        known_.clear();
        rows_.clear();
    }
    // Events added since the first page shift the offsets: one already shown comes again.
    for (const QuantityEvent& e : std::as_const(page)) {
        if (known_.contains(e.id()))
            continue;
        known_.insert(e.id());
        events_.append(e);
    }
    rebuildRows();
    // Uses the page as received, not the events added, so repeats do not end the list early. A
    // last page that is exactly full allows one more request, which comes back empty.
    moreAvailable_ = page.size() >= pageSize;
    stop(QString());
}

}  // namespace corvane
