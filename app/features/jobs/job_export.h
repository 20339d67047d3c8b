#pragma once
// A job's materials taken out of the application: the materials CSV, the CSV laid out for
// accounting import, and a printable PDF. The builders are pure; the exports read the lines
// afresh, run under the progress overlay and report through notices.

#include "data/reports/report_text.h"
#include "shared/models/job.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

namespace state {
class Container;
}
namespace pdf {
class PdfDocument;
}

// One CSV field: doubled quotes, wrapped when it holds a comma, a quote, a line feed or a
// carriage return (readers end a row at a bare CR too).
QString csvEscape(const QString& value);

QString buildJobMaterialsCsv(const Job& job, const QList<JobMaterialLine>& lines);
// `today` is the date every row carries.
QString buildJobMaterialsQuickBooksCsv(const Job& job, const QList<JobMaterialLine>& lines, const QDate& today);
// The file-name stem: runs of anything but ASCII letters, digits, "_" and "-" become one
// "_"; "job" when nothing is left.
QString safeJobFilename(const QString& jobName);

// en-US "Mar 5, 2026" and "Mar 5, 2026 3:07 PM", in local time; empty for none.
QString jobMediumDate(const QDateTime& value);
QString jobMediumDateTime(const QDateTime& value);

// The PDF: header block on every page, the table flowing across pages, the priced total,
// the job's notes.
pdf::PdfDocument jobMaterialsDocument(const Job& job, const QList<JobMaterialLine>& lines, const QDateTime& generated);
QByteArray buildJobMaterialsPdf(const Job& job, const QList<JobMaterialLine>& lines, const QDateTime& generated);
// "Smith_changeout_2_materials.pdf"
QString jobMaterialsPdfName(const Job& job);

// Each export reads the lines, builds, and saves (or prints) under the progress overlay,
// which is removed on every path; notices show only while `screen` exists.
struct JobExportContext {
    QPointer<QObject> screen;
    state::Container* container = nullptr;
    int pageSize = 1000;  // lines per request
};
QCoro::Task<> exportJobMaterialsCsv(JobExportContext context, Job job);
QCoro::Task<> exportJobMaterialsQuickBooksCsv(JobExportContext context, Job job);
// The print preview of the PDF, or (Save) the PDF straight to a file.
QCoro::Task<> exportJobMaterialsPdf(JobExportContext context, Job job);
QCoro::Task<> saveJobMaterialsPdf(JobExportContext context, Job job);

}  // namespace corvane
