/*
 * Runs a stock count from choosing what to count, through scanning and reviewing the differences,
 * to applying or discarding them and exporting the result. The phase string ("scope", "count",
 * "review", "applied") decides which steps are open. Scans pass through a queue that a single
 * coroutine empties in order, and the lines the repository returns become the list on screen.
 * Reviews read from the repository replace the count, its lines and the stored review together,
 * and the figures shown, asked about and exported are derived from that stored review. After a
 * wait outside attempt(), the flows test Alive before touching members, because the screen may
 * have been closed meanwhile. Live changes only trigger a quiet reread, and a generation number
 * drops answers that a newer read has overtaken.
 */
#include "features/stock/stock_count_screen.h"

#include "core/pdf/pdf_document.h"
#include "core/services/dialogs.h"
#include "core/services/file_dialogs.h"
#include "core/services/notices.h"
#include "core/services/printing.h"
#include "core/services/services.h"
#include "data/feature_flags.h"
#include "data/folders/folder_tree.h"
#include "data/items/home_catalog.h"
#include "data/orgs/org_provider.h"
#include "data/reports/inventory_csv.h"
#include "data/reports/report_text.h"
#include "data/sidebar/sidebar_providers.h"

#include <QTime>

#include <algorithm>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <QUuid>

namespace corvane {

namespace {

// A fresh random UUID. applyFlow() keeps one id for every attempt at the same apply, and
// refreshQuietly() uses it to recognise that apply when it turns up in a review.
QString newRequestId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Puts a plus sign on gains only: 3 gives "+3", -2 gives "-2" and 0 gives "0".
QString signedText(qint64 n) {
    return n > 0 ? QStringLiteral("+") + QString::number(n) : QString::number(n);
}

// The procedure's code of a backend refusal ("count_changed: Hammer" gives "count_changed").
bool refusedWith(std::exception_ptr error, const char* code) {
    // Looks for the code anywhere in the text, so whatever follows it does not matter. A code that
    // is contained in another code would match for both.
    return errorText(error).contains(QLatin1String(code));
}

// Holds a flag for as long as a flow runs; lets go only while its screen still exists.
class Holding {
public:
    // Sets the flag at once, so it must be created before the flow's first wait; a second call
    // made in between then sees the flag and returns.
    Holding(QObject* owner, bool& flag) : owner_(owner), flag_(flag) { flag_ = true; }
    ~Holding() {
        // flag_ refers to a member of the owner, so once the owner is destroyed there is nothing
        // left to write to.
        if (owner_)
            flag_ = false;
    }
    // A copy would lower the flag when it is destroyed, while the flow that raised it is still
    // running.
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

private:
    QPointer<QObject> owner_;
    bool& flag_;
};

QString itemsText(qsizetype n) {
    return n == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(n);
}

QString correctionsText(int n) {
    return n == 1 ? QStringLiteral("1 correction") : QStringLiteral("%1 corrections").arg(n);
}

QString appliedText(int corrections) {
    if (corrections == 0)
        return QStringLiteral("Count applied: nothing needed correcting.");
    return QStringLiteral("Count applied: %1.").arg(correctionsText(corrections));
}

// Words the question from the report passed in. applyFlow() hands over report(), which also feeds
// the review rows, so the numbers asked about match those on screen.
QString applyQuestion(const VarianceReport& r) {
    if (r.differenceCount() == 0)
        return QStringLiteral("Every counted item matches the stock: nothing will change, and the count is closed.");
    QString text = QStringLiteral("%1 will be corrected to the counted quantities (value %2).")
                       .arg(itemsText(r.differenceCount()))
                       .arg(reportMoney(r.totalValueCents()));
    if (r.zeroUncounted && !r.uncounted.isEmpty())
        text += QStringLiteral(" Not counted, set to 0: %1.").arg(itemsText(r.uncounted.size()));
    return text;
}

}  // namespace

StockCountScreenState::StockCountScreenState(QObject* parent) : ScreenState(parent) {
    start();
}

StockCountScreenState::StockCountScreenState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    start();
}

// Shared by both constructors. Folders and membership can arrive or change after the screen opens,
// and the scope choices are read from the folders on each call, so each change has to be
// announced.
void StockCountScreenState::start() {
    watch(foldersProvider, [this](const auto&) { emit scopeChanged(); });
    watch(currentMembershipProvider, [this](const std::optional<Membership>&) { emit scopeChanged(); });
}

QVariant StockCountScreenState::folderId() const {
    return initialFolder_ ? QVariant(*initialFolder_) : QVariant();
}

void StockCountScreenState::setFolderId(const QVariant& id) {
    // Null and empty text both mean the whole inventory. They are brought to the same form before
    // the comparison, so going from one to the other sends no signal.
    const QString text = id.isNull() ? QString() : id.toString();
    const std::optional<QString> next = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    if (next == initialFolder_)
        return;
    initialFolder_ = next;
    emit scopeChanged();
}

QVariantList StockCountScreenState::scopeChoices() const {
    QVariantList out;
    // The empty id is what setFolderId() and startFlow() take as the whole inventory. Until the
    // folders have loaded this is the only choice.
    out.append(QVariantMap{{"id", QString()}, {"name", QStringLiteral("Whole inventory")}, {"depth", 0},
                           {"label", QStringLiteral("Whole inventory")}});
    const auto& folders = container().read(foldersProvider);
    if (folders.hasValue()) {
        visitFoldersDepthFirst(folders.value(), [&](const InventoryFolder& f, int depth) {
            // Indented by depth, with its subfolders in the count.
            const QString label = QString(depth * 3, QChar(0x2002)) + f.name();
            // Depth 0 is taken by the whole inventory, so folders are moved one level down here.
            // The label is indented by the folder's own depth, three en spaces a level: depth 2
            // gives six.
            out.append(QVariantMap{{"id", f.id()}, {"name", f.name()}, {"depth", depth + 1}, {"label", label}});
        });
    }
    return out;
}

QString StockCountScreenState::scopeName() const {
    if (!count_)
        return {};
    return count_->folderId ? count_->folderName : QStringLiteral("Whole inventory");
}

// Keeps the text as typed. It is parsed only when submit() reads it, so a half-typed or wrong
// number causes no message before the next scan.
void StockCountScreenState::setQuantityText(const QString& text) {
    if (text == quantityText_)
        return;
    quantityText_ = text;
    emit quantityTextChanged();
}

std::optional<QString> StockCountScreenState::countId() const {
    return count_ ? std::optional<QString>(count_->id) : std::nullopt;
}

// Silent when the phase stays the same, so callers may set it again without harm but cannot count
// on a signal.
void StockCountScreenState::setPhase(const QString& phase) {
    if (phase == phase_)
        return;
    phase_ = phase;
    emit phaseChanged();
}

// Puts the result on top of the recent scans and makes it the current message. The running number
// keeps entries apart when the same text comes twice, as when an unknown code is scanned again.
// The oldest entries drop off beyond recentScanCount.
void StockCountScreenState::noteScan(const QString& text, bool error) {
    recent_.prepend(QVariantMap{{"key", ++scanSerial_}, {"text", text}, {"error", error}});
    while (recent_.size() > recentScanCount)
        recent_.removeLast();
    setMessage(text, error);
}

void StockCountScreenState::setMessage(const QString& text, bool error) {
    message_ = text;
    messageIsError_ = error;
    emit messageChanged();
}

QVariantList StockCountScreenState::lines() const {
    QVariantList out;
    for (const CountedLine& l : lines_)
        out.append(QVariantMap{{"itemId", l.itemId}, {"title", l.displayName()}, {"sku", l.sku}, {"counted", l.counted}});
    return out;
}

// Keeps one line per item with the latest on top: the item's old line is removed before the new
// one goes in. With B, A on screen, a new line for A gives A, B.
void StockCountScreenState::takeLine(const CountedLine& line) {
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        if (lines_[i].itemId == line.itemId) {
            lines_.removeAt(i);
            break;
        }
    }
    lines_.prepend(line);
    emit linesChanged();
}

// Takes over a whole review: the count, its lines, the variance data and, when there is one, the
// applied result. Lines the review no longer has disappear from the screen, since only ids found
// in it are carried over.
void StockCountScreenState::takeReview(const StockCountReview& review) {
    // Newest first as counting shows them; the review keeps the name order.
    QList<CountedLine> lines;
    for (const VarianceRow& r : review.lines) {
        CountedLine l;
        l.itemId = r.itemId;
        l.name = r.name;
        l.sku = r.sku;
        l.parentName = r.parentName;
        // CountedLine has no empty state for the number, so a line without a counted value shows
        // 0.
        l.counted = r.counted.value_or(0);
        lines.append(l);
    }
    // Lines this screen already shows keep their place; new ones from others go on top.
    QList<CountedLine> ordered;
    // take() removes each line already on screen from the map, so what is left in it is new. With
    // B, A on screen and a review of A, B, C, the map ends with only C and the result is C, B, A.
    QHash<QString, CountedLine> byId;
    for (const CountedLine& l : lines)
        byId.insert(l.itemId, l);
    for (const CountedLine& l : lines_) {
        if (byId.contains(l.itemId))
            ordered.append(byId.take(l.itemId));
    }
    QList<CountedLine> fresh;
    for (const CountedLine& l : lines) {
        if (byId.contains(l.itemId))
            fresh.append(l);
    }
    lines_ = fresh + ordered;
    // The kept uncounted rows have to be copied before review_ is overwritten, because they come
    // from the previous review.
    count_ = review.count;
    // A closed count's review lists no uncounted items; the ones this screen showed (and the
    // report names as left alone) stay.
    const QList<VarianceRow> keptUncounted = review_ ? review_->uncounted : QList<VarianceRow>();
    review_ = review;
    if (!review.count.isOpen() && review.uncounted.isEmpty())
        review_->uncounted = keptUncounted;
    if (review.applied)
        applied_ = review.applied;
    emit linesChanged();
    emit reviewChanged();
}

// Starts live updates once per count. While the feature flags have not loaded the count is
// followed anyway; only a loaded flag that is off prevents it.
void StockCountScreenState::follow() {
    if (live_ || !count_)
        return;
    const auto& flags = container().read(featureFlagsProvider);
    if (flags.hasValue() && !flags.value().realtimeEnabled)
        return;
    live_ = new StockCountLive(count_->id, count_->organizationId, nullptr, this);
    // A change carries no data into the screen: each one leads to a full reread, and when several
    // overlap, refreshQuietly() keeps only the latest answer.
    connect(live_, &StockCountLive::changed, this, [this]() { spawn(refreshQuietly()); });
}

// Opens a count for the folder, or for the whole inventory when the id is empty. The count
// returned may already hold lines, in which case the greeting says it is being continued.
QCoro::Task<> StockCountScreenState::startFlow(QString folderId) {
    if (busy())
        co_return;
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership) {
        setErrorText(QStringLiteral("Select an inventory first."));
        co_return;
    }
    if (!membership->canAdjustQuantity()) {
        setErrorText(QStringLiteral("You do not have permission to adjust quantities."));
        co_return;
    }
    auto repo = container().read(stockCountRepositoryProvider);
    const QString org = membership->organizationId();
    std::optional<QString> folder;
    if (!folderId.isEmpty())
        folder = folderId;
    std::optional<StockCountReview> loaded;
    // Starting and the first review run as one attempt, so the screen changes only when both
    // worked. The lambda is a named local because a coroutine lambda reads its captures from the
    // closure object, which has to live until the coroutine ends.
    const auto step = [repo, org, folder, &loaded]() -> QCoro::Task<> {
        const StockCountInfo info = co_await repo->start(org, folder);
        loaded = co_await repo->review(info.id);
    };
    if (!co_await attempt(step, [](std::exception_ptr e) { return QStringLiteral("Could not start the count: ") + failureSentence(e); }))
        co_return;
    // Cleared first because takeReview() orders lines by what is already on screen, and lines left
    // from an earlier count would influence the new one.
    lines_.clear();
    takeReview(*loaded);
    applied_.reset();
    // A new count needs its own id, or its apply would be sent under the id of an earlier one.
    applyRequestId_ = newRequestId();
    QString hello = QStringLiteral("Scan the first item.");
    if (!lines_.isEmpty())
        hello = QStringLiteral("Continuing this count: %1 counted so far.").arg(itemsText(lines_.size()));
    setMessage(hello, false);
    setPhase(QStringLiteral("count"));
    // setPhase() says nothing when the phase already was "count"; this signal goes out either way.
    emit phaseChanged();
    follow();
}

// Checks one scan and queues it without waiting for the repository, so the next can follow at
// once. scanDone is also sent for refused input. The code is checked before the quantity, so with
// both wrong only the code is reported.
void StockCountScreenState::submit(const QString& raw) {
    if (!count_ || phase_ != QLatin1String("count"))
        return;
    QString why;
    const QString code = cleanCountCode(raw, &why);
    if (code.isEmpty()) {
        // An empty Return only puts the cursor back.
        if (!raw.trimmed().isEmpty())
            noteScan(why, true);
        emit scanDone();
        return;
    }
    const std::optional<qint64> qty = parseCountQuantity(quantityText_, &why);
    // A parsed number below 1 gets its own message, because parsing succeeded and left no reason
    // in why.
    if (!qty || *qty < 1) {
        noteScan(qty ? QStringLiteral("A scan adds 1 or more: set Qty to at least 1.") : QStringLiteral("Qty: ") + why, true);
        emit scanDone();
        return;
    }
    // The quantity is fixed here. Changing Qty afterwards affects later scans, not those still
    // waiting.
    queue_.enqueue({code, *qty});
    emit pendingScansChanged();
    if (!draining_)
        spawn(drain());
}

// Sends the queued scans one at a time, in the order they were entered. Scans added during a wait
// are picked up by the same loop, so submit() starts a new run only when none is active.
QCoro::Task<> StockCountScreenState::drain() {
    if (draining_)
        co_return;
    draining_ = true;
    const Alive alive(this);
    auto repo = container().read(stockCountRepositoryProvider);
    while (!queue_.isEmpty() && count_) {
        const Scan scan = queue_.dequeue();
        emit pendingScansChanged();
        const QString countId = count_->id;
        std::optional<CountedLine> line;
        // The failure is kept and handled after the try block, since the checks for a closed
        // screen or a replaced count have to come first for success and failure alike.
        std::exception_ptr failure;
        try {
            line = co_await repo->scan(countId, scan.code, scan.quantity, false);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return;
        // The answer belongs to the count the scan was sent for. If that count is gone or another
        // has taken its place, the line must not be added to the list.
        if (!count_ || count_->id != countId)
            continue;  // discarded meanwhile
        if (line) {
            takeLine(*line);
            noteScan(QStringLiteral("%1: %2 counted").arg(line->displayName()).arg(line->counted), false);
        } else if (refusedWith(failure, "unknown_code")) {
            noteScan(QStringLiteral("No item has the code \u201c%1\u201d. Nothing was counted.").arg(scan.code), true);
        } else {
            noteScan(QStringLiteral("\u201c%1\u201d: %2").arg(scan.code, failureSentence(failure)), true);
            // The count was applied while this scan was on its way. The reread brings the closed
            // state and moves the screen out of counting.
            if (refusedWith(failure, "count_applied"))
                spawn(refreshQuietly());
            if (refusedWith(failure, "count_not_found"))
                closeGoneCount();
        }
        emit scanDone();
    }
    draining_ = false;
    emit pendingScansChanged();
}

QCoro::Task<> StockCountScreenState::drained() {
    // Polled rather than awaited on pendingScansChanged: that signal comes several times in one
    // go, and a signal awaiter resumed by the first is gone when the next arrives.
    const Alive alive(this);
    // Waits for the queue to be empty and for the last scan to be answered: drain() takes a scan
    // off the queue before sending it, so an empty queue alone does not mean finished.
    while (alive && (draining_ || !queue_.isEmpty()))
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

// Records a typed number for one item. The line shown afterwards is the one the repository
// returned, not the typed text. Unlike a scan, it does not insist on at least 1.
QCoro::Task<> StockCountScreenState::setCountedFlow(QString itemId, QString text) {
    if (busy() || !count_)
        co_return;
    QString why;
    const std::optional<qint64> qty = parseCountQuantity(text, &why);
    if (!qty) {
        setMessage(why, true);
        co_return;
    }
    auto repo = container().read(stockCountRepositoryProvider);
    const QString countId = count_->id;
    std::optional<CountedLine> line;
    const auto step = [repo, countId, itemId, qty, &line]() -> QCoro::Task<> {
        line = co_await repo->record(countId, itemId, *qty, true);
    };
    if (!co_await attempt(step))
        co_return;
    takeLine(*line);
    setMessage(QStringLiteral("%1: %2 counted").arg(line->displayName()).arg(line->counted), false);
    // The review figures come from review_, which takeLine() does not touch, so they would stay
    // old without this reread.
    if (phase_ == QLatin1String("review"))
        co_await refreshQuietly();
}

// The line leaves the list only after the repository has removed it; after a failure it is still
// shown.
QCoro::Task<> StockCountScreenState::removeFlow(QString itemId) {
    if (busy() || !count_)
        co_return;
    auto repo = container().read(stockCountRepositoryProvider);
    const QString countId = count_->id;
    const auto step = [repo, countId, itemId]() -> QCoro::Task<> { co_await repo->removeLine(countId, itemId); };
    if (!co_await attempt(step))
        co_return;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        if (lines_[i].itemId == itemId) {
            setMessage(QStringLiteral("%1 is no longer counted.").arg(lines_[i].displayName()), false);
            lines_.removeAt(i);
            break;
        }
    }
    emit linesChanged();
}

// Asks for the number of an item from the uncounted list and passes it to setCountedFlow(), which
// checks again that a count exists and nothing else is running, as both may have changed while the
// prompt was open.
QCoro::Task<> StockCountScreenState::countItemFlow(QString itemId) {
    if (asking_ || busy() || !review_)
        co_return;
    // Blocks a second prompt, and the apply and discard questions too, until this flow ends; they
    // all test asking_.
    const Holding holding(this, asking_);
    QString title;
    for (const VarianceRow& r : review_->uncounted) {
        if (r.itemId == itemId)
            title = r.displayName();
    }
    const Alive alive(this);
    PromptRequest request;
    request.title = QStringLiteral("Count %1").arg(title);
    request.label = QStringLiteral("Counted");
    request.confirmLabel = QStringLiteral("Count");
    request.maxLength = 12;
    const std::optional<QString> text = co_await uiServices().dialogs->prompt(request);
    if (!alive || !text)
        co_return;
    co_await setCountedFlow(itemId, *text);
}

// Rereads the count without showing read errors. Besides refreshing the data it notices two
// endings from elsewhere: the count no longer exists, or it was applied.
QCoro::Task<> StockCountScreenState::refreshQuietly() {
    if (!count_)
        co_return;
    // Each call takes the next number, and only the holder of the latest may use its answer. If
    // calls 4 and 5 overlap, the answer to 4 is dropped even when it arrives last, so older data
    // cannot replace newer.
    const int generation = ++generation_;
    const Alive alive(this);
    auto repo = container().read(stockCountRepositoryProvider);
    std::optional<StockCountReview> review;
    bool gone = false;
    try {
        review = co_await repo->review(count_->id);
    } catch (...) {
        // Gone for good, or read again on the next change or the user's next step.
        gone = refusedWith(std::current_exception(), "count_not_found");
    }
    if (!alive || generation != generation_)
        co_return;
    if (gone && phase_ != QLatin1String("applied"))
        closeGoneCount();
    if (!review)
        co_return;
    // Has to be read before takeReview(), which replaces count_. Without it the change from open
    // to closed could not be seen.
    const bool wasOpen = count_->isOpen();
    takeReview(*review);
    liveText_ = QStringLiteral("Updated %1").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    emit reviewChanged();
    if (wasOpen && !review->count.isOpen() && phase_ != QLatin1String("applied")) {
        // The request id tells this screen's own apply from one made elsewhere. The applied result
        // must be present too, because its number of corrections goes into the message.
        if (review->count.status == QLatin1String("applied") && !applyRequestId_.isEmpty()
            && review->count.applyRequestId == applyRequestId_ && review->applied) {
            // Our own apply, whose answer was lost or is still on its way.
            applyRequestId_.clear();
            invalidateCatalog(container(), review->count.organizationId);
            setPhase(QStringLiteral("applied"));
            setErrorText(QString());
            setMessage(appliedText(review->applied->corrections), false);
        } else if (review->count.status == QLatin1String("applied")) {
            QString by;
            if (!review->count.appliedByName.isEmpty())
                by = QStringLiteral(" by ") + review->count.appliedByName;
            setMessage(QStringLiteral("This count was applied on another device%1. Nothing more can be counted in it.").arg(by),
                       true);
            setPhase(QStringLiteral("applied"));
        }
    }
}

// Drops everything tied to a count that no longer exists and goes back to choosing the scope.
// Clearing count_ and the queue also ends a running drain(), whose loop needs both.
void StockCountScreenState::closeGoneCount() {
    delete live_;
    count_.reset();
    review_.reset();
    lines_.clear();
    queue_.clear();
    emit linesChanged();
    emit reviewChanged();
    emit pendingScansChanged();
    setMessage(QStringLiteral("This count was discarded on another device, or its folder was deleted. Nothing was applied; "
                              "start a new count."),
               true);
    setPhase(QStringLiteral("scope"));
}

// Lets the waiting scans finish first, otherwise the review would miss items already scanned. A
// count found to be closed goes straight to "applied".
QCoro::Task<> StockCountScreenState::reviewFlow() {
    if (busy() || !count_)
        co_return;
    const Alive alive(this);
    co_await drained();
    if (!alive)
        co_return;
    auto repo = container().read(stockCountRepositoryProvider);
    const QString countId = count_->id;
    std::optional<StockCountReview> review;
    const auto step = [repo, countId, &review]() -> QCoro::Task<> { review = co_await repo->review(countId); };
    if (!co_await attempt(step))
        co_return;
    // Makes any quiet reread still under way outdated, so its older answer cannot overwrite this
    // review.
    ++generation_;
    takeReview(*review);
    setMessage(QString(), false);
    if (review->count.isOpen())
        setPhase(QStringLiteral("review"));
    else
        setPhase(QStringLiteral("applied"));
}

void StockCountScreenState::backToCount() {
    if (busy() || !count_ || !count_->isOpen())
        return;
    setPhase(QStringLiteral("count"));
}

// Changes only the local preview. report() works the choice in on its next call, and the
// repository first learns of it in applyFlow().
void StockCountScreenState::setZeroUncounted(bool zero) {
    if (zero == zeroUncounted_)
        return;
    zeroUncounted_ = zero;
    emit reviewChanged();
}

// Builds the rows of the review, or of the result once applied. In the applied view the marks for
// changed stock are left out and so are the lines that left the count.
QVariantList StockCountScreenState::reviewRows() const {
    QVariantList out;
    const bool appliedView = phase_ == QLatin1String("applied");
    const VarianceReport r = report();
    // What needs a look first: stock changed since counted, then the differences.
    QList<VarianceRow> ordered = r.rows;
    // Ranks are 0 for changed stock, 1 for a difference and 2 for a match, and the stable sort
    // keeps the report's order within a rank. A matching, B differing and C changed come out as C,
    // B, A.
    std::stable_sort(ordered.begin(), ordered.end(), [appliedView](const VarianceRow& a, const VarianceRow& b) {
        const auto rank = [appliedView](const VarianceRow& x) {
            if (x.changed && !appliedView)
                return 0;
            return x.difference() != 0 ? 1 : 2;
        };
        return rank(a) < rank(b);
    });
    for (const VarianceRow& row : ordered) {
        const std::optional<qint64> value = row.valueCents();
        QString note;
        if (row.changed && !appliedView)
            note = QStringLiteral("Stock changed since it was counted (was %1)").arg(row.quantityAtCount);
        out.append(QVariantMap{{"itemId", row.itemId},
                               {"kind", QStringLiteral("line")},
                               {"title", row.displayName()},
                               {"sku", row.sku},
                               {"expected", row.expected},
                               {"counted", row.counted.value_or(0)},
                               {"difference", row.difference()},
                               {"differenceText", signedText(row.difference())},
                               {"valueText", value ? reportMoney(*value) : QStringLiteral("\u2014")},
                               {"changed", row.changed && !appliedView},
                               {"note", note}});
    }
    // Lines whose item has left the count go last, with a difference of 0 and dashes for the
    // figures, because applying skips them.
    if (review_ && !appliedView) {
        for (const VarianceRow& row : review_->lines) {
            if (row.gone)
                out.append(QVariantMap{{"itemId", row.itemId},
                                       {"kind", QStringLiteral("line")},
                                       {"title", row.displayName()},
                                       {"sku", row.sku},
                                       {"expected", row.expected},
                                       {"counted", row.counted.value_or(0)},
                                       {"difference", 0},
                                       {"differenceText", QStringLiteral("\u2014")},
                                       {"valueText", QStringLiteral("\u2014")},
                                       {"changed", true},
                                       {"note", QStringLiteral("No longer in this count (deleted or moved); skipped")}});
        }
    }
    return out;
}

QVariantList StockCountScreenState::uncountedRows() const {
    QVariantList out;
    const VarianceReport r = report();
    for (const VarianceRow& row : r.uncounted) {
        VarianceRow zeroed = row;
        // Treats the item as if none had been found, to get the value of setting it to 0. That
        // value is shown only while the zero choice is on; otherwise a dash stands there.
        zeroed.counted = 0;
        const std::optional<qint64> value = zeroed.valueCents();
        out.append(QVariantMap{{"itemId", row.itemId},
                               {"kind", QStringLiteral("uncounted")},
                               {"title", row.displayName()},
                               {"sku", row.sku},
                               {"expected", row.expected},
                               {"valueText", r.zeroUncounted && value ? reportMoney(*value) : QStringLiteral("\u2014")}});
    }
    return out;
}

int StockCountScreenState::changedCount() const {
    return review_ ? review_->changedCount() : 0;
}

// The common source for rows, summary, question and exports. The applied result is used only when
// the phase is "applied" as well; in every other case the figures come from the review and the
// current zero choice. Without a review only the names are filled in.
VarianceReport StockCountScreenState::report() const {
    VarianceReport r;
    if (review_) {
        if (applied_ && phase_ == QLatin1String("applied"))
            r = VarianceReport::fromApplied(*review_, *applied_);
        else
            r = VarianceReport::fromReview(*review_, zeroUncounted_);
    }
    const auto& m = container().read(currentMembershipProvider);
    r.inventoryName = m ? m->organizationName() : QString();
    if (count_)
        r.scopeName = count_->folderId ? count_->folderName : QStringLiteral("Whole inventory");
    return r;
}

// After applying, the totals are those the repository returned with the result; before that they
// are worked out from the report.
QString StockCountScreenState::summaryText() const {
    if (!review_)
        return {};
    const VarianceReport r = report();
    if (phase_ == QLatin1String("applied") && applied_) {
        return QStringLiteral("Applied: %1 \u00b7 %2 units added \u00b7 %3 units removed \u00b7 value %4")
            .arg(correctionsText(applied_->corrections))
            .arg(applied_->unitsAdded)
            .arg(applied_->unitsRemoved)
            .arg(reportMoney(applied_->valueCents));
    }
    const int differences = r.differenceCount();
    return QStringLiteral("%1 counted \u00b7 %2 not counted \u00b7 %3 \u00b7 value %4")
        .arg(r.rows.size())
        .arg(r.uncounted.size())
        .arg(differences == 1 ? QStringLiteral("1 difference") : QStringLiteral("%1 differences").arg(differences))
        .arg(reportMoney(r.totalValueCents()));
}

// Applies the reviewed count after a question, and after a second one if stock changed since
// counting. It can end in success, in a user's no that leaves stock alone, or in an error shown to
// the user.
QCoro::Task<> StockCountScreenState::applyFlow() {
    if (asking_ || busy() || !count_ || !review_ || phase_ != QLatin1String("review"))
        co_return;
    const Holding holding(this, asking_);
    const Alive alive(this);
    // Counting changes no stock; applying does, so it follows the switch the stock buttons do.
    const bool adjustable = co_await quantityAdjustmentsOn(container());
    if (!alive)
        co_return;
    if (!adjustable) {
        setErrorText(QStringLiteral("Quantity adjustments are temporarily disabled."));
        co_return;
    }
    // Taken after the wait above, so the question shows the figures as they are now.
    const VarianceReport r = report();
    ConfirmRequest ask;
    ask.title = QStringLiteral("Apply count?");
    ask.message = applyQuestion(r);
    ask.confirmLabel = QStringLiteral("Apply");
    if (!co_await uiServices().dialogs->confirm(ask) || !alive)
        co_return;

    // An id left from a failed try is used again, so a repeat counts as the same request. It is
    // cleared only once the apply is known to have gone through.
    if (applyRequestId_.isEmpty())
        applyRequestId_ = newRequestId();
    auto repo = container().read(stockCountRepositoryProvider);
    const QString countId = count_->id;
    const QString requestId = applyRequestId_;
    // Copied before the apply starts, so both rounds use the same choice even if the switch is
    // moved during the second question.
    const bool zero = zeroUncounted_;
    std::optional<StockCountApplied> result;
    std::exception_ptr failure;
    bool confirmChanged = false;
    // Two rounds at most: the first without permission to overwrite changed stock, the second with
    // it if the user agrees. Any other refusal ends the loop at once.
    for (int round = 0; round < 2 && !result; ++round) {
        failure = nullptr;
        // Exceptions are caught inside the step, so attempt() does not report them and the refusal
        // code can be examined here. confirmChanged is captured by value, which is why the lambda
        // is built anew in each round.
        const auto step = [repo, countId, requestId, zero, confirmChanged, &result, &failure]() -> QCoro::Task<> {
            try {
                result = co_await repo->apply(countId, requestId, zero, confirmChanged);
            } catch (...) {
                failure = std::current_exception();
            }
        };
        if (!co_await attempt(step))
            co_return;
        if (result || !refusedWith(failure, "count_changed") || confirmChanged)
            break;
        // Someone changed counted items meanwhile: show which, and ask before overwriting.
        co_await refreshQuietly();
        if (!alive)
            co_return;
        ConfirmRequest again;
        again.title = QStringLiteral("Stock changed since it was counted");
        again.message = failureSentence(failure)
                        + QStringLiteral("\n\nApply the counted quantities anyway? Items no longer in this count are skipped.");
        again.confirmLabel = QStringLiteral("Apply anyway");
        again.destructive = true;
        if (!co_await uiServices().dialogs->confirm(again) || !alive) {
            if (alive)
                setMessage(QStringLiteral("Nothing was applied. The changed items are marked below."), true);
            co_return;
        }
        // Read by the next round's step, and it also stops the loop from asking a second time.
        confirmChanged = true;
    }
    if (!result) {
        if (refusedWith(failure, "count_applied")) {
            co_await refreshQuietly();
            if (!alive)
                co_return;
            setPhase(QStringLiteral("applied"));
        }
        setErrorText(QStringLiteral("Could not apply the count: ") + failureSentence(failure));
        co_return;
    }
    applied_ = result;
    applyRequestId_.clear();
    invalidateCatalog(container(), count_->organizationId);
    // Marks the local copy closed without waiting for a reread. A later refreshQuietly() then
    // finds no change from open to closed and does not announce the apply again.
    count_->status = QStringLiteral("applied");
    setPhase(QStringLiteral("applied"));
    emit reviewChanged();
    QString text = appliedText(result->corrections);
    if (!result->skipped.isEmpty())
        text += QStringLiteral(" Skipped (no longer in this count): ") + result->skipped.join(QStringLiteral(", "));
    setMessage(text, false);
    // The message on the screen is already set, so the outcome is shown even where there is no
    // notice service.
    if (uiServices().notices)
        uiServices().notices->show(text, 4000);
}

// Drops the count for everyone after a question. The local state is cleared only when the
// repository has accepted it, so a failure leaves the count usable.
QCoro::Task<> StockCountScreenState::discardFlow() {
    if (asking_ || busy() || !count_ || !count_->isOpen())
        co_return;
    const Holding holding(this, asking_);
    const Alive alive(this);
    ConfirmRequest ask;
    ask.title = QStringLiteral("Discard count?");
    ask.message = QStringLiteral("What this count holds (%1) is dropped for everyone counting it. No stock changes.")
                      .arg(itemsText(lines_.size()));
    ask.confirmLabel = QStringLiteral("Discard");
    ask.destructive = true;
    if (!co_await uiServices().dialogs->confirm(ask) || !alive)
        co_return;
    auto repo = container().read(stockCountRepositoryProvider);
    const QString countId = count_->id;
    const auto step = [repo, countId]() -> QCoro::Task<> { co_await repo->discard(countId); };
    if (!co_await attempt(step))
        co_return;
    delete live_;
    // With count_ empty, a later refreshQuietly() returns at once, and drain() ignores the answer
    // to a scan still on its way.
    count_.reset();
    review_.reset();
    lines_.clear();
    queue_.clear();
    emit linesChanged();
    emit reviewChanged();
    setMessage(QStringLiteral("Count discarded. No stock changed."), false);
    setPhase(QStringLiteral("scope"));
}

QCoro::Task<> StockCountScreenState::pdfFlow(bool save) {
    if (busy() || !review_)
        co_return;
    // The report is taken once and copied into the step, so a reread during the export cannot mix
    // two states in one document.
    const VarianceReport r = report();
    std::optional<QString> saved;
    const auto step = [r, save, &saved]() -> QCoro::Task<> {
        PrintableDocument document = printableDocument(r.document(QDateTime::currentDateTime()),
                                                       QStringLiteral("Stock count variance"), r.fileStem() + QStringLiteral(".pdf"));
        PdfOutput output = PdfOutput::Preview;
        if (save)
            output = PdfOutput::Save;
        saved = co_await outputPdf(std::move(document), output);
    };
    if (!co_await attempt(step, [](std::exception_ptr e) { return QStringLiteral("PDF export failed: ") + failureSentence(e); }))
        co_return;
    // No value means no file to report, so no notice is shown.
    if (saved && uiServices().notices)
        uiServices().notices->show(savedPdfNotice(*saved), 4000);
}

QCoro::Task<> StockCountScreenState::csvFlow() {
    if (busy() || !review_)
        co_return;
    const VarianceReport r = report();
    std::optional<QString> saved;
    // The file name and the contents come from the same copied report, as in pdfFlow(). The notice
    // follows only when saveFile() returned a value.
    const auto step = [r, &saved]() -> QCoro::Task<> {
        QStringList filters;
        filters << QStringLiteral("CSV files (*.csv)");
        saved = co_await uiServices().files->saveFile(QStringLiteral("Save count variance CSV"), r.fileStem() + QStringLiteral(".csv"),
                                                      filters, InventoryCsv::toBytes(r.csv()));
    };
    if (!co_await attempt(step, [](std::exception_ptr e) { return QStringLiteral("CSV export failed: ") + failureSentence(e); }))
        co_return;
    if (saved && uiServices().notices)
        uiServices().notices->show(QStringLiteral("Variance CSV saved"), 4000);
}

void StockCountScreenState::done() {
    back();
}

}  // namespace corvane
