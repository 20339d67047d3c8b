/*
 * Runs a stock count against the backend and reports its variances. The repository wraps one
 * remote procedure per step, from starting and recording to review and apply, and the `fromJson`
 * readers turn the answers into plain values. Typed quantities and scanned codes have their own
 * checks, which give the user a reason when they refuse. While a count is open, a realtime channel
 * signals that its data may have moved. A review, alone or with the result of its apply, becomes a
 * `VarianceReport`, whose rows feed both the CSV and the PDF.
 */
#include "data/stock/stock_count.h"

#include "core/file_names.h"
#include "core/pdf/pdf_document.h"
#include "core/spawn.h"
#include "core/supabase_client.h"
#include "data/orgs/org_provider.h"
#include "data/reports/inventory_csv.h"
#include "data/realtime_sync.h"
#include "data/reports/report_text.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>

#include <stdexcept>

namespace corvane {

namespace {

const QString kDash = QStringLiteral("\u2014");

// Keeps "not known" apart from zero: null or a missing key gives no value, while a stored 0 gives
// 0. JSON numbers pass through a double, so whole numbers are exact up to 2^53.
std::optional<qint64> optionalInt(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    return qint64(v.toDouble());
}

// A missing or malformed time gives an invalid QDateTime rather than an error, so users of the
// value must test `isValid()`, as `document()` does.
QDateTime moment(const QJsonValue& v) {
    return QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
}

// A variation named after its parent ("Exterior Paint 1 L - Black") keeps its own name.
QString joinedName(const QString& parent, const QString& name) {
    // "Exterior Paint 1 L" and "Black" give "Exterior Paint 1 L / Black". The prefix test ignores
    // case, and an item without a parent name stands alone.
    if (parent.isEmpty() || name.startsWith(parent, Qt::CaseInsensitive))
        return name;
    return parent + QStringLiteral(" / ") + name;
}

// Negative numbers bring their own sign, so only a gain needs one added: 5 gives "+5", -3 gives
// "-3" and 0 gives "0".
QString signedNumber(qint64 n) {
    return n > 0 ? QStringLiteral("+") + QString::number(n) : QString::number(n);
}

// Without this check, `toObject()` would turn a null or array answer into an empty object, and the
// caller would get a record of blank fields that looks like a success. The procedure's name goes
// into the error to show which call failed.
QJsonObject objectOf(const QJsonValue& v, const char* procedure) {
    if (!v.isObject())
        throw std::runtime_error(std::string(procedure) + " did not return an object");
    return v.toObject();
}

}  // namespace

StockCountInfo StockCountInfo::fromJson(const QJsonObject& json) {
    StockCountInfo c;
    c.id = json.value(QStringLiteral("id")).toString();
    c.organizationId = json.value(QStringLiteral("organization_id")).toString();
    const QJsonValue folder = json.value(QStringLiteral("folder_id"));
    // A null, missing or empty id leaves `folderId` unset, which the report takes to mean the
    // whole inventory.
    if (folder.isString() && !folder.toString().isEmpty())
        c.folderId = folder.toString();
    c.folderName = json.value(QStringLiteral("folder_name")).toString();
    c.status = json.value(QStringLiteral("status")).toString();
    c.appliedAt = moment(json.value(QStringLiteral("applied_at")));
    c.appliedByName = json.value(QStringLiteral("applied_by_name")).toString();
    c.applyRequestId = json.value(QStringLiteral("apply_request_id")).toString();
    return c;
}

CountedLine CountedLine::fromJson(const QJsonObject& json) {
    CountedLine l;
    l.itemId = json.value(QStringLiteral("item_id")).toString();
    l.name = json.value(QStringLiteral("name")).toString();
    l.sku = json.value(QStringLiteral("sku")).toString();
    l.parentName = json.value(QStringLiteral("parent_name")).toString();
    l.counted = qint64(json.value(QStringLiteral("counted")).toDouble());
    return l;
}

QString CountedLine::displayName() const {
    return joinedName(parentName, name);
}

VarianceRow VarianceRow::fromJson(const QJsonObject& json) {
    VarianceRow r;
    r.itemId = json.value(QStringLiteral("item_id")).toString();
    r.name = json.value(QStringLiteral("name")).toString();
    r.sku = json.value(QStringLiteral("sku")).toString();
    r.parentName = json.value(QStringLiteral("parent_name")).toString();
    r.expected = qint64(json.value(QStringLiteral("expected")).toDouble());
    // Count and cost stay optional because an uncounted row is not a row counted as 0, and an
    // unknown cost is not a cost of 0. The other numbers fall back to 0.
    r.counted = optionalInt(json.value(QStringLiteral("counted")));
    r.costCents = optionalInt(json.value(QStringLiteral("cost_cents")));
    r.quantityAtCount = qint64(json.value(QStringLiteral("quantity_at_count")).toDouble());
    r.changed = json.value(QStringLiteral("changed")).toBool();
    r.gone = json.value(QStringLiteral("gone")).toBool();
    r.countedByName = json.value(QStringLiteral("counted_by_name")).toString();
    return r;
}

QString VarianceRow::displayName() const {
    return joinedName(parentName, name);
}

// Has a value only when both cost and count are known. A difference of -3 at 250 cents gives -750.
std::optional<qint64> VarianceRow::valueCents() const {
    if (!costCents || !counted)
        return std::nullopt;
    return difference() * *costCents;
}

StockCountReview StockCountReview::fromJson(const QJsonObject& json) {
    StockCountReview r;
    r.count = StockCountInfo::fromJson(json.value(QStringLiteral("count")).toObject());
    for (const QJsonValue& v : json.value(QStringLiteral("lines")).toArray())
        r.lines.append(VarianceRow::fromJson(v.toObject()));
    for (const QJsonValue& v : json.value(QStringLiteral("uncounted")).toArray())
        r.uncounted.append(VarianceRow::fromJson(v.toObject()));
    const QJsonValue applied = json.value(QStringLiteral("applied"));
    // Only an object fills `applied`; null or a missing key leaves it as it was constructed.
    if (applied.isObject())
        r.applied = StockCountApplied::fromJson(applied.toObject());
    return r;
}

// A row that is both changed and gone counts once.
int StockCountReview::changedCount() const {
    int n = 0;
    for (const VarianceRow& r : lines)
        n += (r.changed || r.gone) ? 1 : 0;
    return n;
}

StockCountApplied StockCountApplied::fromJson(const QJsonObject& json) {
    StockCountApplied a;
    a.corrections = json.value(QStringLiteral("corrections")).toInt();
    a.unitsAdded = qint64(json.value(QStringLiteral("units_added")).toDouble());
    a.unitsRemoved = qint64(json.value(QStringLiteral("units_removed")).toDouble());
    a.valueCents = qint64(json.value(QStringLiteral("value_cents")).toDouble());
    // "zero" is the same word `StockCountRepository::apply` sends as `p_uncounted`; any other
    // answer reads as left alone.
    a.zeroedUncounted = json.value(QStringLiteral("uncounted")).toString() == QLatin1String("zero");
    a.replayed = json.value(QStringLiteral("replayed")).toBool();
    a.appliedAt = moment(json.value(QStringLiteral("applied_at")));
    for (const QJsonValue& v : json.value(QStringLiteral("lines")).toArray())
        a.lines.append(VarianceRow::fromJson(v.toObject()));
    // Skipped items are kept only as display names, joined the same way as those of the rows.
    for (const QJsonValue& v : json.value(QStringLiteral("skipped")).toArray()) {
        const QJsonObject o = v.toObject();
        a.skipped.append(joinedName(o.value(QStringLiteral("parent_name")).toString(),
                                    o.value(QStringLiteral("name")).toString()));
    }
    return a;
}

// Returns the number, or nothing with the reason in `error`. `error` may be null, and it is
// cleared on success so that an earlier message does not linger.
std::optional<qint64> parseCountQuantity(const QString& text, QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<qint64> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString t = text.trimmed();
    if (t.isEmpty())
        return fail(QStringLiteral("Enter the number counted."));
    // Tested before the digits so that "-3" gets its own message; the loop would refuse the sign
    // as not a whole number.
    if (t.startsWith(QLatin1Char('-')))
        return fail(QStringLiteral("A count cannot be below 0."));
    qint64 value = 0;
    for (const QChar c : t) {
        // Only ASCII digits pass, so "+5", "1.5", "1,000" and digits of other scripts are refused.
        // The subtraction below depends on this.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return fail(QStringLiteral("Enter a whole number of 0 or more."));
        value = value * 10 + (c.unicode() - u'0');
        // Tested after each digit rather than at the end, so a long run of digits stops at the
        // first one past the limit instead of growing on. "42" goes 4, then 4 * 10 + 2 = 42;
        // leading zeros do no harm, so "007" is 7.
        if (value > maxCountedQuantity)
            return fail(QStringLiteral("A count can be at most %1.").arg(maxCountedQuantity));
    }
    if (error)
        error->clear();
    return value;
}

// Returns the trimmed code, or an empty string with the reason in `error`. An empty code is itself
// refused, so an empty result always means failure.
QString cleanCountCode(const QString& raw, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    const QString code = raw.trimmed();
    if (code.isEmpty())
        return fail(QStringLiteral("Scan or type an item's code."));
    // Measured after trimming, so surrounding blanks do not count towards the limit.
    if (code.size() > maxCountCodeLength)
        return fail(QStringLiteral("That code is %1 characters long; no item code is longer than %2. Nothing was counted.")
                        .arg(code.size())
                        .arg(maxCountCodeLength));
    for (const QChar c : code) {
        // Finds characters that cannot be seen on screen, such as a tab or a zero-width joiner
        // inside the code. A line break that a scanner adds at the end is already trimmed, and
        // ordinary spaces inside a code are allowed.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return fail(QStringLiteral("That code holds control characters; scan it again. Nothing was counted."));
    }
    if (error)
        error->clear();
    return code;
}

QCoro::Task<StockCountInfo> StockCountRepository::start(QString organizationId, std::optional<QString> folderId) const {
    QJsonObject args;
    args.insert(QStringLiteral("p_org_id"), organizationId);
    // The argument is sent in every case, as null for the whole inventory. A folder id then
    // replaces the null, since `insert` overwrites the value of an existing key.
    args.insert(QStringLiteral("p_folder_id"), QJsonValue(QJsonValue::Null));
    if (folderId)
        args.insert(QStringLiteral("p_folder_id"), *folderId);
    const QJsonValue v = co_await backendOr(client_).rpc(QStringLiteral("start_stock_count"), args).execute();
    co_return StockCountInfo::fromJson(objectOf(v, "start_stock_count"));
}

// Nothing is added up here: quantity and mode go to the server, and the line it answers with is
// returned as it stands. The code goes out unchanged, so a caller wanting the checks of
// `cleanCountCode` runs them first.
QCoro::Task<CountedLine> StockCountRepository::scan(QString countId, QString code, qint64 quantity, bool set) const {
    QJsonObject args;
    args.insert(QStringLiteral("p_count_id"), countId);
    args.insert(QStringLiteral("p_code"), code);
    args.insert(QStringLiteral("p_quantity"), quantity);
    args.insert(QStringLiteral("p_mode"), set ? QStringLiteral("set") : QStringLiteral("add"));
    const QJsonValue v = co_await backendOr(client_).rpc(QStringLiteral("scan_stock_count"), args).execute();
    co_return CountedLine::fromJson(objectOf(v, "scan_stock_count"));
}

// The counterpart of `scan` for an item whose id is already known, with the same modes and the
// same answer.
QCoro::Task<CountedLine> StockCountRepository::record(QString countId, QString itemId, qint64 quantity, bool set) const {
    QJsonObject args;
    args.insert(QStringLiteral("p_count_id"), countId);
    args.insert(QStringLiteral("p_item_id"), itemId);
    args.insert(QStringLiteral("p_quantity"), quantity);
    args.insert(QStringLiteral("p_mode"), set ? QStringLiteral("set") : QStringLiteral("add"));
    const QJsonValue v = co_await backendOr(client_).rpc(QStringLiteral("record_stock_count"), args).execute();
    co_return CountedLine::fromJson(objectOf(v, "record_stock_count"));
}

QCoro::Task<> StockCountRepository::removeLine(QString countId, QString itemId) const {
    QJsonObject args;
    args.insert(QStringLiteral("p_count_id"), countId);
    args.insert(QStringLiteral("p_item_id"), itemId);
    co_await backendOr(client_).rpc(QStringLiteral("remove_stock_count_line"), args).execute();
}

QCoro::Task<> StockCountRepository::discard(QString countId) const {
    QJsonObject args;
    args.insert(QStringLiteral("p_count_id"), countId);
    co_await backendOr(client_).rpc(QStringLiteral("discard_stock_count"), args).execute();
}

QCoro::Task<StockCountReview> StockCountRepository::review(QString countId) const {
    QJsonObject args;
    args.insert(QStringLiteral("p_count_id"), countId);
    const QJsonValue v = co_await backendOr(client_).rpc(QStringLiteral("stock_count_review"), args).execute();
    co_return StockCountReview::fromJson(objectOf(v, "stock_count_review"));
}

// The request id comes from the caller and is not made here, so a repeated apply can carry the
// same id as the first try. The answer's `replayed` flag is passed on in the result.
QCoro::Task<StockCountApplied> StockCountRepository::apply(QString countId, QString requestId, bool zeroUncounted,
                                                           bool confirmChanged) const {
    QJsonObject args;
    args.insert(QStringLiteral("p_count_id"), countId);
    args.insert(QStringLiteral("p_request_id"), requestId);
    args.insert(QStringLiteral("p_uncounted"), zeroUncounted ? QStringLiteral("zero") : QStringLiteral("leave"));
    args.insert(QStringLiteral("p_confirm_changed"), confirmChanged);
    const QJsonValue v = co_await backendOr(client_).rpc(QStringLiteral("apply_stock_count"), args).execute();
    co_return StockCountApplied::fromJson(objectOf(v, "apply_stock_count"));
}

// ---------------------------------------------------------------------------------------------
// Live updates

StockCountLive::StockCountLive(QString countId, QString organizationId, supa::Client* client, QObject* parent)
    : QObject(parent) {
    // Each change restarts this single-shot timer, so a burst of changes ends in one `changed`
    // signal, `settleMs` after the last of them.
    settle_.setSingleShot(true);
    settle_.setInterval(settleMs);
    connect(&settle_, &QTimer::timeout, this, &StockCountLive::changed);
    if (!client)
        client = isSupabaseInitialized() ? &supabase() : nullptr;
    // Without a client or a count id the object still exists but never signals, and with no
    // channel set the destructor has nothing to remove.
    if (!client || countId.isEmpty())
        return;
    realtime_ = &client->realtime();
    channel_ = client->channel(QStringLiteral("stock-count-") + countId);
    // A channel callback may run after this object is gone. The QPointer turns null on
    // destruction, so a late change is ignored instead of touching a dead timer.
    QPointer<StockCountLive> self(this);
    const auto bind = [&](const char* table, const QString& filter) {
        supa::PostgresChangesFilter f;
        f.table = QLatin1String(table);
        f.filter = filter;
        channel_->onPostgresChanges(f, [self](const supa::PostgresChange&) {
            if (self)
                self->settle_.start();
        });
    };
    bind("stock_count_lines", QStringLiteral("count_id=eq.") + countId);
    bind("stock_counts", QStringLiteral("id=eq.") + countId);
    // Items are watched across the whole inventory, not just the counted folder, so an unrelated
    // item's change also triggers a signal.
    bind("items", QStringLiteral("organization_id=eq.") + organizationId);
    // Joined only after the three bindings, because Supabase Realtime receives a channel's table
    // filters with its join message; a binding added later would not be part of it.
    spawn(joinChannelQuietly(channel_));
}

StockCountLive::~StockCountLive() {
    // A destructor cannot await, so the removal is spawned as a task of its own.
    if (channel_)
        spawn(removeChannelQuietly(realtime_, channel_));
}

// ---------------------------------------------------------------------------------------------
// The variance report

VarianceReport VarianceReport::fromReview(const StockCountReview& review, bool zeroUncounted) {
    VarianceReport r;
    // `fileStem()` compares the scope with this exact text, so the two must change together.
    r.scopeName = review.count.folderId ? review.count.folderName : QStringLiteral("Whole inventory");
    for (const VarianceRow& row : review.lines) {
        // Rows of items that are gone are left out of the report, and with them out of its counts
        // and totals.
        if (!row.gone)
            r.rows.append(row);
    }
    r.uncounted = review.uncounted;
    r.zeroUncounted = zeroUncounted;
    return r;
}

VarianceReport VarianceReport::fromApplied(const StockCountReview& review, const StockCountApplied& applied) {
    VarianceReport r = fromReview(review, applied.zeroedUncounted);
    r.applied = true;
    r.appliedAt = applied.appliedAt;
    // What the apply found and wrote replaces what the review last showed for those items.
    QHash<QString, VarianceRow> written;
    for (const VarianceRow& row : applied.lines)
        written.insert(row.itemId, row);
    // Say the review showed 10 expected and 8 counted, and stock moved to 12 before the apply: the
    // written line brings expected to 12. If no line was written for the item, expected becomes
    // the counted 8, so the row moves to the matching ones.
    for (VarianceRow& row : r.rows) {
        if (const auto it = written.constFind(row.itemId); it != written.constEnd())
            row.expected = it->expected;
        else if (row.counted)
            row.expected = *row.counted;  // no correction: the stock matched the count
    }
    QList<VarianceRow> uncounted;
    // Written lines whose item is not among the counted rows are taken as uncounted items that the
    // apply set to 0.
    for (const VarianceRow& row : applied.lines) {
        const bool wasCounted = std::any_of(r.rows.cbegin(), r.rows.cend(),
                                            [&](const VarianceRow& x) { return x.itemId == row.itemId; });
        if (!wasCounted) {
            VarianceRow u = row;
            // The count is cleared so these rows have the same form as the review's uncounted
            // ones; `asReported` puts the 0 back when the report is written.
            u.counted.reset();
            uncounted.append(u);
        }
    }
    // If uncounted items were left alone, the review's own list stays.
    if (applied.zeroedUncounted)
        r.uncounted = uncounted;
    return r;
}

int VarianceReport::differenceCount() const {
    int n = 0;
    for (const VarianceRow& row : rows)
        n += row.difference() != 0 ? 1 : 0;
    // Zeroing an uncounted item is a difference only if stock was expected: 5 expected counts, 0
    // expected does not.
    if (zeroUncounted) {
        for (const VarianceRow& row : uncounted)
            n += row.expected != 0 ? 1 : 0;
    }
    return n;
}

namespace {
// An uncounted row as the report states it: counted 0 when zeroed, else no count.
VarianceRow asReported(VarianceRow row, bool zero) {
    if (zero)
        row.counted = 0;
    return row;
}
}  // namespace

// Rows without a known cost add nothing, so the total covers only the items that have one.
qint64 VarianceReport::totalValueCents() const {
    qint64 total = 0;
    for (const VarianceRow& row : rows)
        total += row.valueCents().value_or(0);
    // Uncounted rows have no count and so no value of their own; `asReported` gives them the count
    // of 0 that the zeroing stands for.
    if (zeroUncounted) {
        for (const VarianceRow& row : uncounted)
            total += asReported(row, true).valueCents().value_or(0);
    }
    return total;
}

QString VarianceReport::fileStem() const {
    // The `corvane::` is needed: inside this method the plain name finds the member itself, which
    // takes no arguments.
    QString stem = corvane::fileStem(inventoryName, QStringLiteral("inventory"));
    if (scopeName != QLatin1String("Whole inventory"))
        stem += QLatin1Char('_') + corvane::fileStem(scopeName, QStringLiteral("folder"));
    return stem + QStringLiteral("_count");
}

QString VarianceReport::csv() const {
    // The formula guard runs first because it looks at the start of the text, which quotes added
    // by the escaping would hide. Escaping last also covers whatever the guard put in.
    const auto text = [](const QString& v) { return escapeCsvField(csvFormulaGuard(v)); };
    QString out = QStringLiteral("item,sku,expected,counted,difference,unit_cost,difference_value,note\n");
    const auto line = [&](const VarianceRow& row, const QString& note) {
        // The cells must keep the order of the header line above. An unknown count, difference or
        // cost is left empty, so it cannot be read as 0.
        const QStringList cells{
            text(row.displayName()),
            text(row.sku),
            QString::number(row.expected),
            row.counted ? QString::number(*row.counted) : QString(),
            row.counted ? QString::number(row.difference()) : QString(),
            row.costCents ? csvMoney(*row.costCents) : QString(),
            row.valueCents() ? csvMoney(__int128(row.difference()) * *row.costCents) : QString(),
            text(note)};
        out += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    };
    // The note appears only before an apply; afterwards `fromApplied` has already brought the
    // expected figures up to date.
    for (const VarianceRow& row : rows)
        line(row, row.changed && !applied ? QStringLiteral("stock changed since counted") : QString());
    for (const VarianceRow& row : uncounted)
        line(asReported(row, zeroUncounted),
             zeroUncounted ? QStringLiteral("not counted, set to 0") : QStringLiteral("not counted, left as is"));
    return out;
}

// Lays out the page header and footer, a summary line, and then up to three tables: differing,
// uncounted and matching rows. `now` stamps a report that is not applied yet, and stands in when
// the apply time is invalid.
pdf::PdfDocument VarianceReport::document(const QDateTime& now) const {
    pdf::PdfDocument::Options options;
    options.title = inventoryName + QStringLiteral(" stock count");
    pdf::PdfDocument doc(options);
    doc.header().text(inventoryName.isEmpty() ? QStringLiteral("Inventory") : inventoryName, {18, true});
    doc.header().text(QStringLiteral("Stock count variance \u00b7 ") + scopeName, {12});
    doc.header().text(applied ? QStringLiteral("Applied ") + reportMoment(appliedAt.isValid() ? appliedAt : now)
                              : QStringLiteral("Not applied yet \u00b7 Generated ") + reportMoment(now),
                      {10});
    doc.header().gap(8).rule();
    doc.setFooter([](int page, int count) { return QStringLiteral("Page %1 of %2").arg(page).arg(count); },
                  {9, false, Qt::AlignRight});

    const QList<pdf::Column> columns{{QStringLiteral("Item"), 4},
                                     {QStringLiteral("SKU"), 2},
                                     {QStringLiteral("Expected"), 1.3, Qt::AlignRight},
                                     {QStringLiteral("Counted"), 1.3, Qt::AlignRight},
                                     {QStringLiteral("Difference"), 1.4, Qt::AlignRight},
                                     {QStringLiteral("Value at cost"), 1.8, Qt::AlignRight}};
    // One builder serves all three tables, so its six cells must follow the order of `columns`. A
    // dash marks what is not known, as opposed to a real 0.
    const auto cells = [](const VarianceRow& row) {
        const std::optional<qint64> value = row.valueCents();
        return QStringList{row.displayName(),
                           row.sku.isEmpty() ? kDash : row.sku,
                           QString::number(row.expected),
                           row.counted ? QString::number(*row.counted) : kDash,
                           row.counted ? signedNumber(row.difference()) : kDash,
                           value ? reportMoney(*value) : kDash};
    };

    QList<QStringList> differing;
    QList<QStringList> matching;
    // Sorts each counted row into one of two lists; within each, the order of `rows` is kept.
    for (const VarianceRow& row : rows)
        (row.difference() != 0 ? differing : matching).append(cells(row));

    // The first figure covers counted rows only, while the second also takes in uncounted rows
    // that are zeroed. With 3 matching rows and 2 zeroed ones that had stock, it reads "3 counted"
    // and "2 with a difference", and the section below still says every counted item matched.
    doc.body().text(QStringLiteral("%1 counted \u00b7 %2 with a difference \u00b7 value of the differences %3")
                        .arg(rows.size())
                        .arg(differenceCount())
                        .arg(reportMoney(totalValueCents())),
                    {11, true}, 4, 8);
    doc.body().text(QStringLiteral("Differences"), {13, true}, 8, 4);
    if (differing.isEmpty())
        doc.body().text(QStringLiteral("Every counted item matched the stock."), {10});
    else
        doc.body().table(columns, differing);
    if (!uncounted.isEmpty()) {
        QList<QStringList> list;
        // Passing the rows through `asReported` makes zeroed items show 0 and their difference;
        // items left alone show dashes instead.
        for (const VarianceRow& row : uncounted)
            list.append(cells(asReported(row, zeroUncounted)));
        doc.body().text(zeroUncounted ? QStringLiteral("Not counted, set to 0")
                                      : QStringLiteral("Not counted, left as they are"),
                        {13, true}, 12, 4);
        doc.body().table(columns, list);
    }
    if (!matching.isEmpty()) {
        doc.body().text(QStringLiteral("Counted and matching"), {13, true}, 12, 4);
        doc.body().table(columns, matching);
    }
    return doc;
}

}  // namespace corvane
