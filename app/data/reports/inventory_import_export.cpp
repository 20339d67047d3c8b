/*
 * Moves an inventory in from CSV and out to CSV or PDF, with a check of the current membership
 * ahead of any work. An import runs from bytes to text to parsed rows to JSON, then sends that
 * JSON twice through importInventoryRows: a dry run that feeds the preview and, once accepted, the
 * real run whose summary is shown and may lead to an undo. The exports load the items under a
 * ProgressScope, build the text or document, and hand it over after that scope has ended. A static
 * flag in importInventoryCsv keeps imports from overlapping; the exports share no such state.
 */
#include "data/reports/inventory_import_export.h"

#include "core/error_text.h"
#include "core/file_names.h"
#include "core/services/dialogs.h"
#include "core/services/file_dialogs.h"
#include "core/services/notices.h"
#include "core/services/progress.h"
#include "core/services/services.h"
#include "data/sidebar/sidebar_providers.h"
#include "core/state/container.h"
#include "data/items/home_catalog.h"
#include "data/orgs/org_provider.h"
#include "data/reports/inventory_data.h"
#include "core/pdf/pdf_document.h"
#include "data/reports/inventory_pdf.h"
#include "data/stock/undo.h"

#include <supa/errors.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUuid>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

// importInventoryCsv opens both by path and reads their answers differently: the preview's as a
// bool, the summary's as a string compared with "undo".
const QString kPreviewDialog = QStringLiteral("features/reports/ImportPreviewDialog.qml");
const QString kSummaryDialog = QStringLiteral("features/reports/ImportSummaryDialog.qml");

// Without a notices service the text is dropped silently, so callers need no check of their own.
void notice(const QString& text) {
    if (uiServices().notices)
        uiServices().notices->show(text, 4000);
}

// A missing procedure names the migration that adds it.
QString withMigrationHint(const QString& text) {
    // PGRST202 is PostgREST's code for a function it cannot find under the given name and
    // arguments, so a change of the argument names can lead here as well as a procedure that was
    // never added. Both markers are looked for in the sentence meant for the user.
    if (text.contains(QLatin1String("PGRST202")) || text.contains(QLatin1String("Could not find the function")))
        return text + QStringLiteral(" (run the database migration 20260740000100_import_inventory_rows.sql)");
    return text;
}

// An empty result means the text is acceptable, and empty text is acceptable too. "12", "+3",
// "12." and "12.00" match the pattern; "1.5", "1,000" and "1e3" do not and are refused as no whole
// numbers.
QString wholeNumberRefusal(const QString& label, const QString& text) {
    if (text.isEmpty())
        return {};
    static const QRegularExpression whole(QStringLiteral(R"(^[+-]?\d+(\.0*)?$)"));
    if (!whole.match(text).hasMatch())
        return label + QStringLiteral(" “") + text + QStringLiteral("” is not a whole number");
    const qint64 value = csvWholeNumber(text);
    bool ok = false;
    // The digits before the dot are converted again only for the ok flag, which turns false when
    // they do not fit 64 bits. "99999999999999999999.0" fails that way; "2147483648" converts, but
    // is one above the qint32 maximum and is refused by the range test.
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    (dot < 0 ? text : text.left(dot)).toLongLong(&ok);
    if (!ok || value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min())
        return label + QStringLiteral(" “") + text + QStringLiteral("” is out of range");
    return {};
}

// The order of the tests matters: text with a decimal comma is reported first, whatever the other
// arguments hold, and a missing value then counts as no amount given, which is fine. Only a value
// that is present can be refused as not finite or too large.
QString amountRefusal(const QString& label, const std::optional<double>& value, const std::optional<qint64>& cents,
                      const QString& commaText) {
    if (!commaText.isEmpty()) {
        QString reason = label + QStringLiteral(" “") + commaText + QStringLiteral("” has a decimal comma");
        QString number = commaText;
        number.remove(QLatin1Char('$'));
        number = number.trimmed();
        // With exactly one comma the dots are taken as thousands marks and the comma as the
        // decimal point: "$1.234,50" loses the dollar sign, then the dot, and is suggested as
        // "1234.50". With more commas the reading is unclear, so the reason carries no suggestion.
        if (number.count(QLatin1Char(',')) == 1) {
            number.remove(QLatin1Char('.'));
            number.replace(QLatin1Char(','), QLatin1Char('.'));
            reason += QStringLiteral("; write it as ") + number;
        }
        return reason;
    }
    if (!value)
        return {};
    if (!std::isfinite(*value))
        return label + QStringLiteral(" is not a finite number");
    // A finite value that came without cents is taken as one too big to be held in cents, so
    // whoever fills the row must leave the cents unset only in that case.
    if (!cents)
        return label + QStringLiteral(" is too large");
    return {};
}

// Gathers what the preview dialog is given, under string keys that have to match on both sides.
// Changes and creates are turned into finished lines here, while refused rows and restocks go over
// as maps. canImport is false for a plan that would write nothing, such as one with only unchanged
// and refused rows.
QVariantMap previewArgs(int rowCount, const QString& inventoryName, const ImportSummary& plan) {
    QVariantMap args;
    args.insert(QStringLiteral("title"), QStringLiteral("Import inventory CSV?"));
    args.insert(QStringLiteral("message"), importConfirmText(rowCount, inventoryName));
    args.insert(QStringLiteral("created"), plan.created);
    args.insert(QStringLiteral("updated"), plan.updated);
    args.insert(QStringLiteral("unchanged"), plan.unchanged);
    args.insert(QStringLiteral("openings"), plan.openings);
    args.insert(QStringLiteral("foldersCreated"), plan.foldersCreated);
    args.insert(QStringLiteral("newFolders"), plan.newFolders);
    args.insert(QStringLiteral("restocks"), plan.restocks);
    args.insert(QStringLiteral("refused"), plan.refused);
    args.insert(QStringLiteral("notes"), plan.notes);
    args.insert(QStringLiteral("changes"), importChangeLines(plan.changes));
    args.insert(QStringLiteral("creates"), importCreateLines(plan.creates));
    args.insert(QStringLiteral("canImport"), plan.writesAnything());
    return args;
}

// Resets a flag when the flow that set it ends, however it ends.
struct Running {
    // Sets the flag at once, so the flag has to be tested before this is constructed. Only a
    // reference is kept: the flag must outlive the guard, which a static does.
    explicit Running(bool& flag) : flag_(flag) { flag_ = true; }
    ~Running() { flag_ = false; }
    bool& flag_;
};

// A missing or non-array value gives an empty list. An entry that is no string becomes an empty
// string instead of being dropped, so the count stays the same.
QStringList toStringList(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& v : value.toArray())
        out.append(v.toString());
    return out;
}

}  // namespace

// Absent or wrongly typed keys fall back to 0, false or an empty list, so this never fails. The
// caller therefore has to make sure it holds a real summary before calling.
ImportSummary ImportSummary::fromJson(const QJsonObject& json) {
    ImportSummary s;
    s.created = json.value(QStringLiteral("created")).toInt();
    s.updated = json.value(QStringLiteral("updated")).toInt();
    s.unchanged = json.value(QStringLiteral("unchanged")).toInt();
    s.adjusted = json.value(QStringLiteral("adjusted")).toInt();
    s.openings = json.value(QStringLiteral("openings")).toInt();
    s.foldersCreated = json.value(QStringLiteral("folders_created")).toInt();
    s.skipped = json.value(QStringLiteral("skipped")).toInt();
    s.issues = toStringList(json.value(QStringLiteral("issues")));
    // The objects inside become QVariantMaps, the form in which importChangeLines and
    // importCreateLines look up their keys.
    s.refused = json.value(QStringLiteral("refused")).toArray().toVariantList();
    s.restocks = json.value(QStringLiteral("restocks")).toArray().toVariantList();
    s.newFolders = toStringList(json.value(QStringLiteral("new_folders")));
    s.notes = toStringList(json.value(QStringLiteral("notes")));
    s.changes = json.value(QStringLiteral("changes")).toArray().toVariantList();
    s.creates = json.value(QStringLiteral("creates")).toArray().toVariantList();
    s.replayed = json.value(QStringLiteral("replayed")).toBool();
    return s;
}

// Openings are not tested because adjusted already includes them. Unchanged, skipped and refused
// rows do not count, so a plan of 40 unchanged and 2 refused rows gives false and the preview gets
// canImport as false.
bool ImportSummary::writesAnything() const {
    return created > 0 || updated > 0 || adjusted > 0 || foldersCreated > 0;
}

// Each change becomes one line: its fields are worded one by one into parts, which are then joined
// with "; " behind the record number and name.
QStringList importChangeLines(const QVariantList& changes) {
    QStringList out;
    for (const QVariant& c : changes) {
        const QVariantMap change = c.toMap();
        QStringList parts;
        for (const QVariant& f : change.value(QStringLiteral("fields")).toList()) {
            const QVariantMap field = f.toMap();
            const QString name = field.value(QStringLiteral("field")).toString();
            const QString label = name == QLatin1String("min_quantity") ? QStringLiteral("minimum") : name;
            // The test is for the key, not for its value: a field without "after" is only named as
            // changed, while one whose "after" is empty is still shown with both sides.
            if (!field.contains(QStringLiteral("after"))) {
                parts << label + QStringLiteral(" changed");
                continue;
            }
            // Words one side of a change. Empty text becomes "no folder" or "none", so an arrow
            // never points at nothing. Prices and costs get a dollar sign but no formatting, so
            // "1.20" keeps its last zero only if it arrives as text; other values are quoted, as
            // in minimum “2” → “5”.
            const auto shown = [&](const char* key) {
                const QString text = field.value(QLatin1String(key)).toString();
                if (text.isEmpty())
                    return name == QLatin1String("folder") ? QStringLiteral("no folder") : QStringLiteral("none");
                return name == QLatin1String("price") || name == QLatin1String("cost")
                           ? QStringLiteral("$") + text
                           : QStringLiteral("“") + text + QStringLiteral("”");
            };
            parts << label + QLatin1Char(' ') + shown("before") + QStringLiteral(" → ") + shown("after");
        }
        // The parts are added with + after both arg calls, so a percent sign followed by a digit
        // in a field's text is not taken for a place marker.
        out << QStringLiteral("Record %1 · %2: ").arg(change.value(QStringLiteral("record")).toInt())
                   .arg(change.value(QStringLiteral("name")).toString())
                   + parts.join(QStringLiteral("; "));
    }
    return out;
}

// A missing SKU or folder is spelled out, while a missing parent adds nothing: "Record 4 · Plug
// (no SKU), in no folder" against "Record 5 · Red (PL-R), a variation of Plug, in Bins".
QStringList importCreateLines(const QVariantList& creates) {
    QStringList out;
    for (const QVariant& c : creates) {
        const QVariantMap item = c.toMap();
        QString line = QStringLiteral("Record %1 · %2").arg(item.value(QStringLiteral("record")).toInt())
                           .arg(item.value(QStringLiteral("name")).toString());
        const QString sku = item.value(QStringLiteral("sku")).toString();
        line += sku.isEmpty() ? QStringLiteral(" (no SKU)") : QStringLiteral(" (") + sku + QLatin1Char(')');
        const QString parent = item.value(QStringLiteral("parent")).toString();
        if (!parent.isEmpty())
            line += QStringLiteral(", a variation of ") + parent;
        const QString folder = item.value(QStringLiteral("folder")).toString();
        line += folder.isEmpty() ? QStringLiteral(", in no folder") : QStringLiteral(", in ") + folder;
        out << line;
    }
    return out;
}

QString decodeCsvBytes(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end of the bytes an error. Without it the decoder
    // would hold the partial character back and wait for more input, and a truncated file could
    // pass.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode only returns a proxy; the conversion to QString does the decoding. The error flag
    // therefore means something only after this line, and declaring text as auto would put the
    // check before the work.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw CsvFormatError(QStringLiteral(
            "The file is not UTF-8 text. Save it from your spreadsheet as “CSV UTF-8” and import it again."));
    }
    return text;
}

// Reports the first problem only, in the order quantity, minimum, purchase price, cost. The two
// quantities are checked only when the file has their column; the amounts need no such test, since
// a missing one has neither value nor comma text.
QString importRefusal(const InventoryCsvRow& row, const QStringList& columns) {
    QString reason;
    if (columns.contains(QStringLiteral("quantity")))
        reason = wholeNumberRefusal(QStringLiteral("quantity"), row.quantityText);
    if (reason.isEmpty() && columns.contains(QStringLiteral("min_quantity")))
        reason = wholeNumberRefusal(QStringLiteral("minimum quantity"), row.minQuantityText);
    if (reason.isEmpty())
        reason = amountRefusal(QStringLiteral("purchase price"), row.purchasePrice, row.purchasePriceCents,
                               row.purchasePriceCommaText);
    if (reason.isEmpty())
        reason = amountRefusal(QStringLiteral("cost"), row.cost, row.costCents, row.costCommaText);
    return reason;
}

// Builds one object per row, refused rows included, so the array is as long as the parsed rows.
// Optional fields that are not set leave their key out instead of sending null, and amounts go as
// the cents values, not as the doubles.
QJsonArray importRowsJson(const ParsedInventoryCsv& parsed) {
    QJsonArray rows;
    const bool hasQuantity = parsed.columns.contains(QStringLiteral("quantity"));
    const bool hasMin = parsed.columns.contains(QStringLiteral("min_quantity"));
    for (const InventoryCsvRow& row : parsed.rows) {
        QJsonObject o;
        o.insert(QStringLiteral("rec"), row.record);
        o.insert(QStringLiteral("name"), row.name);
        if (row.sku)
            o.insert(QStringLiteral("sku"), *row.sku);
        if (row.parentSku)
            o.insert(QStringLiteral("parent_sku"), *row.parentSku);
        // Checked after the record number, name and SKUs are in, so that a refused row can still
        // be identified, and before any field that could change an item.
        const QString refusal = importRefusal(row, parsed.columns);
        if (!refusal.isEmpty()) {
            // Nothing else: the row is only reported.
            o.insert(QStringLiteral("refuse"), refusal);
            rows.append(o);
            continue;
        }
        if (row.description)
            o.insert(QStringLiteral("description"), *row.description);
        if (row.folder)
            o.insert(QStringLiteral("folder"), *row.folder);
        // The column decides, not the cell: a file with a quantity column sends row.quantity for
        // each accepted row, even from an empty cell, while a file without the column sends no
        // quantity at all. The minimum works the same way.
        if (hasQuantity)
            o.insert(QStringLiteral("quantity"), row.quantity);
        if (hasMin)
            o.insert(QStringLiteral("min"), row.minQuantity);
        if (row.purchasePriceCents)
            o.insert(QStringLiteral("price"), *row.purchasePriceCents);
        if (row.costCents)
            o.insert(QStringLiteral("cost"), *row.costCents);
        if (row.source)
            o.insert(QStringLiteral("source"), *row.source);
        // An empty tag list is left out, so the object looks the same whether the cell was empty
        // or the column is missing.
        if (!row.tags.isEmpty())
            o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(row.tags));
        rows.append(o);
    }
    return rows;
}

// The count comes from the caller and covers all parsed rows, those to be refused too. The name is
// filled in last, so a percent sign followed by a digit in it stays as typed.
QString importConfirmText(int rowCount, const QString& inventoryName) {
    const QString name = inventoryName.isEmpty() ? QStringLiteral("this inventory") : inventoryName;
    return QStringLiteral("Import %1 row(s) into “%2”?\n\n"
                          "• Existing items matched by SKU are updated\n"
                          "• New names/SKUs are created\n"
                          "• Quantity changes go through stock history\n"
                          "• Folders are created if missing\n\n"
                          "This cannot be fully undone automatically.")
        .arg(rowCount)
        .arg(name);
}

// Openings get no line of their own, as they are part of the adjusted count. The issues are
// appended after the numbers are filled in, so percent signs in them are left alone.
QString importSummaryText(const ImportSummary& s) {
    QString text =
        QStringLiteral("Created: %1\nUpdated: %2\nUnchanged: %3\nQty adjusted: %4\nFolders created: %5\nSkipped: %6\n")
            .arg(s.created)
            .arg(s.updated)
            .arg(s.unchanged)
            .arg(s.adjusted)
            .arg(s.foldersCreated)
            .arg(s.skipped);
    // Every issue: the dialog scrolls, and its text can be copied whole.
    if (!s.issues.isEmpty())
        text += QStringLiteral("\nIssues:\n") + s.issues.join(QLatin1Char('\n'));
    return text;
}

QString exportFileName(const QString& inventoryName) {
    return fileStem(inventoryName, QStringLiteral("inventory")) + QStringLiteral("_export.csv");
}

// The parameters are taken by value because the coroutine goes on after its first suspension, when
// temporaries of the caller may be gone. An empty requestId is sent as JSON null, which is how the
// dry run calls it.
QCoro::Task<ImportSummary> importInventoryRows(QString organizationId, QJsonArray rows, QStringList columns,
                                               QString requestId, bool dryRun) {
    QJsonObject args;
    args.insert(QStringLiteral("p_org_id"), organizationId);
    args.insert(QStringLiteral("p_rows"), rows);
    args.insert(QStringLiteral("p_columns"), QJsonArray::fromStringList(columns));
    args.insert(QStringLiteral("p_dry_run"), dryRun);
    if (requestId.isEmpty())
        args.insert(QStringLiteral("p_request_id"), QJsonValue(QJsonValue::Null));
    else
        args.insert(QStringLiteral("p_request_id"), requestId);
    const QJsonValue result =
        co_await backendOr(nullptr).rpc(QStringLiteral("import_inventory_rows"), args).execute();
    // Without this test any other answer would turn into an empty object and then into a summary
    // of zeros, which reads like an import that had nothing to do.
    if (!result.isObject())
        throw std::runtime_error("import_inventory_rows did not return a summary");
    co_return ImportSummary::fromJson(result.toObject());
}

// The flow runs in one coroutine: choose a file, decode, parse, dry run, preview, real run,
// summary, and undo if asked. Closing the file dialog or declining the preview ends it without a
// notice and with nothing written.
QCoro::Task<> importInventoryCsv(state::Container* container) {
    // One flag for all calls, whatever container they pass. It is a plain bool, so the starts have
    // to come from one thread.
    static bool running = false;
    if (running)
        co_return;  // a second start while one runs (a double click) does nothing
    const UiServices& ui = uiServices();
    const std::optional<Membership> membership = container->read(currentMembershipProvider);
    if (!membership || !membership->isAdmin()) {
        notice(QStringLiteral("Only admins can import inventory CSV."));
        co_return;
    }
    // Set after the refusals above, which return without touching the flag, and before the first
    // co_await. Nothing can suspend between the test and this line, so a second start cannot slip
    // in between.
    const Running guard(running);
    // Taken once at the start: the check, the import and the undo all go to this inventory, even
    // if another one is selected while a dialog is open.
    const QString orgId = membership->organizationId();
    const QString inventoryName = membership->organizationName();
    try {
        const QString title = QStringLiteral("Import inventory CSV");
        QStringList filters;
        filters << QStringLiteral("CSV files (*.csv *.txt)");
        const qint64 limit = maxImportBytes;
        const std::optional<OpenedFile> file = co_await ui.files->openFileUpTo(title, filters, limit);
        if (!file)
            co_return;
        const QString text = decodeCsvBytes(file->bytes);
        const ParsedInventoryCsv parsed = InventoryCsv::parseWithColumns(text);
        if (parsed.rows.isEmpty()) {
            notice(QStringLiteral("No data rows found in CSV."));
            co_return;
        }
        // Exactly maxImportRows rows still pass. The test comes before the JSON is built, so an
        // oversized file costs no backend call.
        if (parsed.rows.size() > maxImportRows) {
            notice(QStringLiteral("The file has %1 rows; import at most %2 rows at a time.")
                       .arg(groupedCount(parsed.rows.size()), groupedCount(maxImportRows)));
            co_return;
        }
        // The same rows and columns go to the dry run and to the real run, so what is applied
        // comes from the file as it was previewed, even if it is edited on disk in the meantime.
        const QJsonArray rows = importRowsJson(parsed);
        const QStringList columns = parsed.columns;
        ImportSummary plan;
        {
            QString checking = QStringLiteral("Checking ");
            checking += groupedCount(parsed.rows.size());
            checking += QStringLiteral(" rows…");
            // Lives only in this block, so the overlay ends before the preview opens.
            ProgressScope scope(checking);
            const QString noRequest;
            const bool dryRun = true;
            plan = co_await importInventoryRows(orgId, rows, columns, noRequest, dryRun);
        }
        const QVariantMap args = previewArgs(int(parsed.rows.size()), inventoryName, plan);
        const QVariant answer = co_await ui.dialogs->open(kPreviewDialog, args);
        // A dialog closed without an answer gives an empty QVariant, which reads as false and so
        // counts as a no.
        if (!answer.toBool())
            co_return;

        ImportSummary summary;
        // One id for every attempt: a retry after a lost answer gets the first run's summary
        // instead of applying the file twice. It also names the run for "Undo import".
        const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            ProgressScope scope(QStringLiteral("Importing…"));
            const bool dryRun = false;
            // At most three attempts, with waits of 500 ms and then 1000 ms between them. Only a
            // NetworkError is tried again; any other failure leaves the loop at once for the
            // handlers at the end.
            for (int attempt = 1;; ++attempt) {
                // Carries the decision out of the handler, since C++ does not allow co_await
                // inside a catch block and the wait has to happen after it.
                bool retry = false;
                try {
                    summary = co_await importInventoryRows(orgId, rows, columns, requestId, dryRun);
                } catch (const supa::NetworkError&) {
                    if (attempt >= 3)
                        throw;
                    retry = true;
                }
                if (!retry)
                    break;
                co_await QCoro::sleepFor(std::chrono::milliseconds(500 * attempt));
            }
            // Done before the summary opens, so folders and catalog are already marked for
            // reloading while the user reads it.
            invalidateFolders(*container, orgId);
            invalidateCatalog(*container, orgId);
        }
        QVariantMap done;
        done.insert(QStringLiteral("title"), QStringLiteral("Import complete"));
        done.insert(QStringLiteral("message"), importSummaryText(summary));
        // Undo takes back stock changes only, so an import that booked none has nothing to offer,
        // even if it created items.
        done.insert(QStringLiteral("undoable"), summary.adjusted > 0);
        const QVariant closed = co_await ui.dialogs->open(kSummaryDialog, done);
        if (closed.toString() == QLatin1String("undo")) {
            ConfirmRequest ask;
            ask.title = QStringLiteral("Undo import?");
            ask.message = QStringLiteral("Take back the %1 stock change(s) this import booked? Items, folders and "
                                         "field changes it made stay as they are.")
                              .arg(summary.adjusted);
            ask.confirmLabel = QStringLiteral("Undo import");
            if (co_await ui.dialogs->confirm(ask)) {
                ProgressScope scope(QStringLiteral("Undoing import…"));
                // Must be given the id the import was sent with, as that is what names the run to
                // take back.
                co_await undoImport(container, requestId, orgId);
            }
        }
    } catch (const CsvFormatError& e) {
        notice(QStringLiteral("Exception: ") + e.message());
    } catch (const FileTooLargeError& e) {
        // The size is shown in units of 1024 × 1024 bytes with one decimal, so a file of
        // 25,000,000 bytes reads as 23.8 MB against the limit of 20.
        notice(QStringLiteral("The file is too large to import (%1 MB); the limit is %2 MB.")
                   .arg(QString::number(double(e.size()) / (1024 * 1024), 'f', 1))
                   .arg(maxImportBytes / (1024 * 1024)));
    } catch (...) {
        // Last, so that the two handlers with their own wording get their types first. The
        // sentence is built here instead of passing the exception on, as the exports do, so that
        // the migration hint can be added to it; the full error text goes along as the second
        // argument.
        const std::exception_ptr failure = std::current_exception();
        if (uiServices().notices)
            showFailureNotice(QStringLiteral("Import failed: ") + withMigrationHint(failureSentence(failure)), errorText(failure));
    }
}

// The template needs no backend read; a full export reads folders and items first. The file dialog
// gets the finished bytes, so a load that fails never asks the user for a place to save.
QCoro::Task<> exportInventoryCsv(state::Container* container, bool templateOnly) {
    const UiServices& ui = uiServices();
    const std::optional<Membership> membership = container->read(currentMembershipProvider);
    if (!membership || !membership->isAdmin()) {
        notice(QStringLiteral("Only admins can export inventory CSV."));
        co_return;
    }
    const QString orgId = membership->organizationId();
    try {
        QString text;
        QString suggested;
        {
            ProgressScope scope(QStringLiteral("Loading items…"));
            if (templateOnly) {
                text = InventoryCsv::templateCsv();
                suggested = QStringLiteral("inventory_import_template.csv");
            } else {
                const QList<InventoryFolder> folders = co_await loadInventoryFolders(orgId);
                ProgressScope* progress = &scope;
                const QList<InventoryItem> items = co_await loadInventoryItems(orgId, progress);
                text = InventoryCsv::exportCsv(folders, items);
                suggested = exportFileName(membership->organizationName());
            }
        }
        const QByteArray bytes = InventoryCsv::toBytes(text);
        const QString title = QStringLiteral("Save inventory CSV");
        QStringList filters;
        filters << QStringLiteral("CSV files (*.csv)");
        const std::optional<QString> path = co_await ui.files->saveFile(title, suggested, filters, bytes);
        if (!path)
            co_return;  // cancelled: nothing written, nothing to say
        if (templateOnly)
            notice(QStringLiteral("Template saved. Fill it in Excel, then use Import."));
        else
            notice(QStringLiteral("Inventory CSV exported."));
    } catch (...) {
        if (uiServices().notices)
            showFailureNotice(QStringLiteral("Export failed: "), std::current_exception());
    }
}

// No scope name leaves the middle part out, which is the whole inventory's report. Both names go
// through fileStem separately, each with its own fallback word.
QString inventoryPdfName(const QString& inventoryName, const std::optional<QString>& scopeName) {
    QString stem = fileStem(inventoryName, QStringLiteral("inventory"));
    if (scopeName)
        stem += QLatin1Char('_') + fileStem(*scopeName, QStringLiteral("folder"));
    return stem + QStringLiteral("_inventory.pdf");
}

QString lowStockPdfName(const QString& inventoryName) {
    return fileStem(inventoryName, QStringLiteral("inventory")) + QStringLiteral("_low_stock.pdf");
}

namespace {
// Previews or saves a built report; a save says where it went.
QCoro::Task<> deliverPdf(PrintableDocument document, PdfOutput output) {
    const std::optional<QString> saved = co_await outputPdf(std::move(document), output);
    if (saved)
        notice(savedPdfNotice(*saved));
}
}  // namespace

// The two optionals together select the scope. An id picks that folder's items; a name without an
// id picks the items in no folder, the name serving only as the label; neither picks everything.
// Passing a folder's name and losing its id would therefore report the wrong items.
QCoro::Task<> exportInventoryPdf(state::Container* container, std::optional<QString> folderId,
                                 std::optional<QString> folderName, Clock clock, PdfOutput output) {
    const std::optional<Membership> membership = container->read(currentMembershipProvider);
    if (!membership || !membership->isAdmin()) {
        notice(QStringLiteral("Only admins can export inventory PDFs."));
        co_return;
    }
    const QString orgId = membership->organizationId();
    try {
        std::optional<PrintableDocument> document;
        {
            ProgressScope scope(QStringLiteral("Loading items…"));
            QList<InventoryFolder> folders;
            const auto& known = container->read(foldersProvider);
            // Folders already loaded are reused only if they belong to this inventory, as the
            // provider may still hold those of another one. Only the first folder is looked at,
            // which relies on the list never mixing inventories; an empty list does not show whose
            // it is, so it is loaded afresh.
            if (known.hasValue() && !known.value().isEmpty() &&
                known.value().first().organizationId() == orgId) {
                folders = known.value();
            } else {
                folders = co_await loadInventoryFolders(orgId);
            }
            ProgressScope* progress = &scope;
            const QList<InventoryItem> all = co_await loadInventoryItems(orgId, progress);
            // The scope: one folder's top-level items, the items in no folder, or all.
            const bool unfiledOnly = !folderId && folderName;
            // Collects the chosen top-level items first, because the second pass picks variations
            // by their parent and not by their own folder. If item A is in the chosen folder and
            // its variation A1 has no folder, A1 is still reported. The result keeps the loader's
            // order, top-level items before variations.
            QSet<QString> parents;
            QList<InventoryItem> items;
            for (const InventoryItem& item : all) {
                if (!item.parentItemId().isEmpty())
                    continue;
                if (folderId && item.folderId() != *folderId)
                    continue;
                if (unfiledOnly && !item.folderId().isEmpty())
                    continue;
                parents.insert(item.id());
                items.append(item);
            }
            for (const InventoryItem& item : all) {
                if (!item.parentItemId().isEmpty() && parents.contains(item.parentItemId()))
                    items.append(item);
            }
            scope.setText(QStringLiteral("Preparing the PDF…"));
            InventoryPdfReport report;
            // The fallback is for the report's heading only; the file name is made from the
            // unchanged organization name and has its own.
            report.inventoryName = membership->organizationName();
            if (report.inventoryName.isEmpty())
                report.inventoryName = QStringLiteral("Inventory");
            report.folders = folders;
            report.items = items;
            report.folderId = folderId;
            report.scopeName = folderName;
            const QString title = QStringLiteral("Inventory report");
            // The clock is read after the items have arrived, so the report carries the time it
            // was built and not the time it was asked for.
            document = printableDocument(report.document(clock()), title,
                                         inventoryPdfName(membership->organizationName(), folderName));
            // Laid out (and, to save, built) while the overlay shows; it is gone before the
            // preview or the save dialog opens.
            if (output == PdfOutput::Save)
                document->pdf();
        }
        // The document is set whenever this line is reached, since a failure in the block above
        // goes straight to the handler.
        co_await deliverPdf(std::move(*document), output);
    } catch (...) {
        if (uiServices().notices)
            showFailureNotice(QStringLiteral("PDF export failed: "), std::current_exception());
    }
}

// Works like exportInventoryPdf without a scope and without folders. A missing membership gets its
// own message here, apart from the one for members who are not admins.
QCoro::Task<> exportLowStockPdf(state::Container* container, Clock clock, PdfOutput output) {
    const std::optional<Membership> membership = container->read(currentMembershipProvider);
    if (!membership) {
        notice(QStringLiteral("Select an inventory first."));
        co_return;
    }
    if (!membership->isAdmin()) {
        notice(QStringLiteral("Only admins can export the low stock PDF."));
        co_return;
    }
    const QString orgId = membership->organizationId();
    try {
        std::optional<PrintableDocument> document;
        {
            ProgressScope scope(QStringLiteral("Loading items…"));
            ProgressScope* progress = &scope;
            const QList<InventoryItem> all = co_await loadInventoryItems(orgId, progress);
            scope.setText(QStringLiteral("Preparing the PDF…"));
            LowStockPdfReport report;
            report.inventoryName = membership->organizationName();
            if (report.inventoryName.isEmpty())
                report.inventoryName = QStringLiteral("Corvane");
            // Gets the full list, variations included, so lowStockItems alone decides what counts
            // as low.
            report.items = lowStockItems(all);
            const QString title = QStringLiteral("Low stock report");
            document = printableDocument(report.document(clock()), title,
                                         lowStockPdfName(membership->organizationName()));
            if (output == PdfOutput::Save)
                document->pdf();
        }
        co_await deliverPdf(std::move(*document), output);
    } catch (...) {
        if (uiServices().notices)
            showFailureNotice(QStringLiteral("Low stock PDF failed: "), std::current_exception());
    }
}

}  // namespace corvane
