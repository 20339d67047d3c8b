/*
 * Turns a job and its material lines into two CSV layouts and a PDF, and carries the result
 * through to a saved file or a print preview. The builders format what they are given; the two
 * coroutines behind the public exports read the lines from the repository, call a builder and pass
 * its output to the file dialog or the PDF output service. A price is optional: an unpriced line
 * stays in the output with empty or dashed money cells and adds nothing to the PDF total. Failures
 * are caught inside the coroutines and reach the user as a notice while the screen exists, not the
 * caller as an exception.
 */
#include "features/jobs/job_export.h"

#include "data/reports/inventory_csv.h"

#include "core/error_text.h"
#include "core/file_names.h"
#include "core/pdf/pdf_document.h"
#include "core/services/file_dialogs.h"
#include "core/services/notices.h"
#include "core/services/printing.h"
#include "core/services/progress.h"
#include "core/services/services.h"
#include "core/state/container.h"
#include "data/jobs/jobs_provider.h"
#include "data/jobs/jobs_repository.h"
#include "data/reports/report_text.h"

#include <QLocale>
#include <QStringList>

namespace corvane {

namespace {

// Rows end in a bare line feed; one more of these makes the empty row between the two sections of
// the materials CSV.
const QLatin1Char kLf('\n');
// Middle dot with a space on each side, joining the status parts in the PDF header and the
// description parts in the accounting CSV.
const QString kDot = QStringLiteral(" \u00B7 ");

// A text field: guarded against formulas, then escaped.
QString textField(const QString& value) {
    // The order matters: a value with a comma starts with a quote once escaped, which would hide a
    // leading "=" from a check of its first character.
    return csvEscape(csvFormulaGuard(value));
}

// When there is no day to give, the cell is empty but still present, so the columns after it keep
// their places.
QString isoDay(const QDateTime& value) {
    return dateOnly(value).value_or(QString());
}

// The line must have a price, since the optional is dereferenced without a test; callers check
// first. Both factors are widened before multiplying, so a product past the 64-bit range stays
// exact. Quantity 3 at 1250 cents gives 3750.
__int128 lineTotal(const JobMaterialLine& line) {
    return __int128(line.quantity()) * __int128(*line.unitPriceCents());
}

// A missing amount gives an empty cell while an amount of zero is still written, so unpriced and
// free stay distinct.
QString csvOptionalMoney(const std::optional<qint64>& cents) {
    return cents ? csvMoney(*cents) : QString();
}

// Fixed to US English so that month names do not follow the machine's language. Built on first use
// and shared from then on.
const QLocale& usLocale() {
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us;
}

// The screen pointer turns null when the screen is destroyed, so an export that outlives its
// screen finishes without a notice.
void notify(const JobExportContext& context, const QString& text, int durationMs = 4000) {
    if (context.screen)
        uiServices().notices->show(text, durationMs);
}

// Everything that varies between the two CSV exports. csvKind fills it and exportCsv keeps it for
// the whole run, so a new layout needs an entry here and a builder.
struct CsvExport {
    QString dialogTitle;
    // Ending and extension in one, added to the cleaned job name: "Smith changeout #2" is
    // suggested as "Smith_changeout_2_qb_materials.csv".
    QString suffix;
    QString success;
    int successMs = 4000;
    QString failurePrefix;
    bool quickBooks = false;
};

CsvExport csvKind(bool quickBooks) {
    CsvExport kind;
    kind.quickBooks = quickBooks;
    if (quickBooks) {
        kind.dialogTitle = QStringLiteral("Save QuickBooks-friendly materials CSV");
        kind.suffix = QStringLiteral("_qb_materials.csv");
        kind.success = QStringLiteral("QuickBooks-friendly CSV exported. Import or copy into QBO as needed.");
        kind.successMs = 5000;
        kind.failurePrefix = QStringLiteral("QB CSV export failed: ");
    } else {
        kind.dialogTitle = QStringLiteral("Save job materials CSV");
        kind.suffix = QStringLiteral("_materials.csv");
        kind.success = QStringLiteral("Job materials CSV exported");
        kind.successMs = 4000;
        kind.failurePrefix = QStringLiteral("CSV export failed: ");
    }
    return kind;
}

// The two CSV exports differ only in their texts and builder.
QCoro::Task<> exportCsv(JobExportContext context, Job job, bool quickBooks) {
    // The context and the job are copies held in the coroutine frame, so they stay valid across
    // the awaits whatever the caller does with its own.
    const CsvExport kind = csvKind(quickBooks);
    try {
        // Declared inside the try block, so an exception destroys it before the handler runs and
        // the failure notice does not appear beneath the overlay.
        ProgressScope progress(QStringLiteral("Exporting materials\u2026"));
        auto repo = context.container->read(jobsRepositoryProvider);
        const QList<JobMaterialLine> lines = co_await repo->listMaterials(job.id(), context.pageSize);
        QString text;
        if (kind.quickBooks)
            text = buildJobMaterialsQuickBooksCsv(job, lines, QDate::currentDate());
        else
            text = buildJobMaterialsCsv(job, lines);
        // The whole file is built and encoded before the dialog opens, so a failure in reading or
        // building shows up before the user is asked for a place to save.
        const QByteArray bytes = text.toUtf8();
        const QString suggested = safeJobFilename(job.name()) + kind.suffix;
        QStringList filters;
        filters << QStringLiteral("CSV files (*.csv)");
        const std::optional<QString> path =
            co_await uiServices().files->saveFile(kind.dialogTitle, suggested, filters, bytes);
        progress.finish();
        // Cancelled: nothing was written, so nothing was exported.
        if (path)
            notify(context, kind.success, kind.successMs);
    } catch (...) {
        // With the screen gone the failure ends here. The current exception has to be fetched
        // inside the handler, where it is still defined.
        if (context.screen)
            showFailureNotice(kind.failurePrefix, std::current_exception());
    }
}

// The PDF is read and built under the progress overlay, which is gone before the preview or
// the save dialog opens.
QCoro::Task<> exportPdf(JobExportContext context, Job job, PdfOutput output) {
    try {
        // Declared outside the inner block so that it survives the overlay, and optional because
        // it can be made only after the lines have been read.
        std::optional<PrintableDocument> document;
        {
            ProgressScope progress(QStringLiteral("Preparing the PDF\u2026"));
            auto repo = context.container->read(jobsRepositoryProvider);
            const QList<JobMaterialLine> lines = co_await repo->listMaterials(job.id(), context.pageSize);
            const QDateTime now = QDateTime::currentDateTime();
            const QString title = QStringLiteral("Document");
            document = printableDocument(jobMaterialsDocument(job, lines, now), title, jobMaterialsPdfName(job));
            if (output == PdfOutput::Save)
                document->pdf();  // built while the overlay shows, not behind the save dialog
        }
        const std::optional<QString> saved = co_await outputPdf(*document, output);
        // The export has just read the lines anew, so the cached list may be behind; invalidating
        // it makes the screen reload. This also happens when the dialog was cancelled, but not
        // after an exception.
        context.container->invalidate(jobMaterialsProvider(job.id()));
        if (saved)
            notify(context, savedPdfNotice(*saved));
    } catch (...) {
        if (context.screen)
            showFailureNotice(QStringLiteral("PDF export failed: "), std::current_exception());
    }
}

}  // namespace

// For example, 2" pipe, black becomes "2"" pipe, black".
QString csvEscape(const QString& value) {
    return escapeCsvField(value);
}

// Two tables in one text: a header with a single row for the job, an empty line, then a header
// with one row per material. Position alone ties a value to its column, so a header and its row
// list must be changed together.
QString buildJobMaterialsCsv(const Job& job, const QList<JobMaterialLine>& lines) {
    QString out;
    out += QStringLiteral("job_name,customer,address,status,scheduled_start,scheduled_end,notes") + kLf;
    const QStringList jobRow{textField(job.name()),          textField(job.customerName()),
                             textField(job.address()),       csvEscape(job.status()),
                             csvEscape(isoDay(job.scheduledStart())), csvEscape(isoDay(job.scheduledEnd())),
                             textField(job.notes())};
    out += jobRow.join(QLatin1Char(',')) + kLf;
    out += kLf;
    out += QStringLiteral("source,item_name,sku,quantity,unit_price,unit_cost,line_total,note,recorded_at") + kLf;
    for (const JobMaterialLine& line : lines) {
        const QString total = line.unitPriceCents() ? csvMoney(lineTotal(line)) : QString();
        // The quantity skips escaping because QString::number writes plain digits without a
        // grouping comma, whatever the locale.
        const QStringList row{
            csvEscape(line.isAdhoc() ? QStringLiteral("field_purchase") : QStringLiteral("inventory")),
            textField(line.itemName()),
            textField(line.itemSku()),
            QString::number(line.quantity()),
            csvEscape(csvOptionalMoney(line.unitPriceCents())),
            csvEscape(csvOptionalMoney(line.unitCostCents())),
            csvEscape(total),
            textField(line.note()),
            csvEscape(line.createdAt().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))};
        out += row.join(QLatin1Char(',')) + kLf;
    }
    return out;
}

// One flat table with no job section, so the job's name travels in the description of each row.
// The date is passed in rather than read from the clock, which keeps the result repeatable.
QString buildJobMaterialsQuickBooksCsv(const Job& job, const QList<JobMaterialLine>& lines, const QDate& today) {
    QString out = QStringLiteral("Date,Customer,Product/Service,SKU,Qty,Rate,Amount,Description,Class,Billable") + kLf;
    // Month first with leading zeros: 5 March 2026 is written as 03/05/2026.
    const QString date = csvEscape(today.toString(QStringLiteral("MM/dd/yyyy")));
    // A job without a customer is filed under its own name, so the column is empty only when both
    // are.
    const QString customer = textField(job.customerName().isEmpty() ? job.name() : job.customerName());
    for (const JobMaterialLine& line : lines) {
        // Built as a list so that an empty note leaves no doubled separator: "Field purchase ·
        // Rush order · Job: Smith changeout", or without the middle part.
        QStringList description{line.isAdhoc() ? QStringLiteral("Field purchase") : QStringLiteral("Inventory")};
        if (!line.note().isEmpty())
            description << line.note();
        description << QStringLiteral("Job: ") + job.name();
        const QString amount = line.unitPriceCents() ? csvMoney(lineTotal(line)) : QString();
        // Date and customer were escaped above the loop; escaping them again here would double
        // their quotes.
        const QStringList row{date,
                              customer,
                              textField(line.itemName()),
                              textField(line.itemSku()),
                              QString::number(line.quantity()),
                              csvEscape(csvOptionalMoney(line.unitPriceCents())),
                              csvEscape(amount),
                              textField(description.join(kDot)),
                              csvEscape(QStringLiteral("Materials")),
                              QStringLiteral("Yes")};
        out += row.join(QLatin1Char(',')) + kLf;
    }
    return out;
}

QString safeJobFilename(const QString& jobName) {
    return fileStem(jobName, QStringLiteral("job"));
}

// Converted to local time before the date is taken, so the day can differ from the stored one:
// 23:30 UTC on Mar 4 shows as Mar 5 at UTC+1.
QString jobMediumDate(const QDateTime& value) {
    if (!value.isValid())
        return {};
    return usLocale().toString(value.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}

QString jobMediumDateTime(const QDateTime& value) {
    return mediumDateTime(value);
}

QByteArray buildJobMaterialsPdf(const Job& job, const QList<JobMaterialLine>& lines, const QDateTime& generated) {
    return jobMaterialsDocument(job, lines, generated).toPdf();
}

QString jobMaterialsPdfName(const Job& job) {
    return safeJobFilename(job.name()) + QStringLiteral("_materials.pdf");
}

// Fills the header flow, then the body. The exports and buildJobMaterialsPdf both come through
// here, so their pages cannot drift apart.
pdf::PdfDocument jobMaterialsDocument(const Job& job, const QList<JobMaterialLine>& lines, const QDateTime& generated) {
    pdf::PdfDocument::Options options;
    options.title = QStringLiteral("Job materials");
    pdf::PdfDocument doc(options);
    pdf::Flow& header = doc.header();
    header.text(QStringLiteral("Job materials"), {.size = 18, .bold = true});
    header.text(job.name(), {.size = 14});
    if (!job.customerName().isEmpty())
        header.text(QStringLiteral("Customer: ") + job.customerName());
    if (!job.address().isEmpty())
        header.text(QStringLiteral("Address: ") + job.address());
    // Dates that are not set are left out, giving for example "Status: open · Start: Mar 5, 2026".
    QStringList status{QStringLiteral("Status: ") + job.status()};
    if (job.scheduledStart().isValid())
        status << QStringLiteral("Start: ") + jobMediumDate(job.scheduledStart());
    if (job.scheduledEnd().isValid())
        status << QStringLiteral("End: ") + jobMediumDate(job.scheduledEnd());
    header.text(status.join(kDot), {.size = 10});
    header.text(QStringLiteral("Generated ") + jobMediumDateTime(generated), {.size = 9});
    header.gap(8).rule().gap(6);

    pdf::Flow& body = doc.body();
    // An empty list gets one sentence in place of the table and the total, and the document ends
    // here.
    if (lines.isEmpty()) {
        body.text(QStringLiteral("No materials recorded."));
        return doc;
    }
    const Qt::Alignment cell = Qt::AlignLeft | Qt::AlignVCenter;
    // The seven cells of each row appended below must follow this order.
    const QList<pdf::Column> columns{{QStringLiteral("Type"), 0.7, cell},       {QStringLiteral("Item"), 2.4, cell},
                                     {QStringLiteral("SKU"), 1.3, cell},        {QStringLiteral("Qty"), 0.6, cell},
                                     {QStringLiteral("Unit price"), 1.1, cell}, {QStringLiteral("Line total"), 1.1, cell},
                                     {QStringLiteral("Note"), 2.2, cell}};
    QList<QStringList> rows;
    rows.reserve(lines.size());
    // Lines without a price are skipped, as the label under the table says. Lines of 3 at 1250
    // cents and 2 at 400 cents plus one unpriced line sum to 4550, shown as $45.50.
    __int128 priced = 0;
    const QString none = QStringLiteral("\u2014");
    for (const JobMaterialLine& line : lines) {
        QString unit = none;
        QString total = none;
        if (line.unitPriceCents()) {
            unit = reportMoney(*line.unitPriceCents());
            total = reportMoney(lineTotal(line));
            priced += lineTotal(line);
        }
        rows.append({line.isAdhoc() ? QStringLiteral("Field") : QStringLiteral("Inv"), line.itemName(), line.itemSku(),
                     QString::number(line.quantity()), unit, total, line.note()});
    }
    pdf::TableStyle style;
    style.header = {9, true};
    style.body = {8, false};
    style.headerAlign = Qt::AlignHCenter;
    body.table(columns, rows, style);
    body.gap(16);
    body.text(QStringLiteral("Materials total (priced lines): ") + reportMoney(priced),
              {.size = 10, .bold = true, .align = Qt::AlignRight});
    if (!job.notes().isEmpty()) {
        body.gap(12);
        body.text(QStringLiteral("Job notes"), {.size = 10, .bold = true});
        body.text(job.notes());
    }
    return doc;
}

// Not a coroutine itself: its parameters end when it returns, so they are moved into the inner
// task, whose frame keeps them.
QCoro::Task<> exportJobMaterialsCsv(JobExportContext context, Job job) {
    return exportCsv(std::move(context), std::move(job), false);
}

QCoro::Task<> exportJobMaterialsQuickBooksCsv(JobExportContext context, Job job) {
    return exportCsv(std::move(context), std::move(job), true);
}

QCoro::Task<> exportJobMaterialsPdf(JobExportContext context, Job job) {
    return exportPdf(std::move(context), std::move(job), PdfOutput::Preview);
}

QCoro::Task<> saveJobMaterialsPdf(JobExportContext context, Job job) {
    return exportPdf(std::move(context), std::move(job), PdfOutput::Save);
}

}  // namespace corvane
