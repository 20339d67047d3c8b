// Printing a large report through the application's print preview (no stack).
//   bench_print [items=10000]
// The inventory report of `items` items in 60 folders (about 330 pages for 10 000), built
// from records in memory as the report action does after its reads, then shown in the real
// print preview (offscreen unless QT_QPA_PLATFORM says otherwise):
// - time from the click to the preview's first page painted, against building the same
//   report's PDF bytes;
// - peak resident memory with the preview open over the process before it (target <= 300 MB),
//   and what is left once it is closed (target <= 50 MB);
// - the file its "Save as PDF…" writes against the built document's bytes (target ratio 1.0),
//   and how many of the items' SKUs pdftotext finds in it (target: all).
#include "core/pdf/pdf_document.h"
#include "core/resident_memory.h"
#include "core/services/file_dialogs.h"
#include "core/services/printing.h"
#include "core/services/services.h"
#include "data/reports/inventory_pdf.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <malloc.h>

#include <cstdio>
#include <optional>

using namespace corvane;

namespace {

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

double mb(long kib) { return double(kib) / 1024.0; }

// Peak resident memory (VmHWM) in KiB, and its reset to the current size.
long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

long settledResident() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    malloc_trim(0);
    return residentMemory().total;
}

// Writes what "Save as PDF…" hands it, as the platform dialog would.
class WritingFileDialogs : public FileDialogs {
public:
    QString path;
    QCoro::Task<std::optional<OpenedFile>> openFile(QString, QStringList) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> saveFile(QString, QString, QStringList, QByteArray bytes) override {
        writeWholeFile(path, bytes);
        const QString written = path;
        co_return written;
    }
};

// Notes when the preview's page view has painted.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

QCoro::Task<> runPreview(Printing& printing, PrintableDocument document, std::optional<QString>& saved, bool& done) {
    saved = co_await printing.preview(std::move(document));
    done = true;
}

InventoryPdfReport bigReport(int count) {
    InventoryPdfReport report;
    report.inventoryName = QStringLiteral("Big Store");
    static const char* const words[] = {"Hex", "Bolt", "Nut", "Washer", "Anchor", "Cable", "Tape", "Hinge"};
    for (int f = 0; f < 60; ++f)
        report.folders << InventoryFolder::fromMap({{"id", QStringLiteral("f%1").arg(f)}, {"organization_id", "o"},
                                                    {"name", QStringLiteral("Bay %1").arg(f)}});
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1 %2 M%3 x %4")
                                 .arg(QLatin1String(words[i % 8]), QLatin1String(words[(i / 8) % 8]))
                                 .arg(i % 20)
                                 .arg(i);
        report.items << InventoryItem::fromMap(
            {{"id", QStringLiteral("i%1").arg(i)},
             {"organization_id", "o"},
             {"name", name},
             {"sku", QStringLiteral("BIG-%1").arg(i, 5, 10, QLatin1Char('0'))},
             {"folder_id", QStringLiteral("f%1").arg(i % 60)},
             {"quantity", i % 97},
             {"price_cents", 100 + i % 5000},
             {"cost_cents", 80 + i % 4000}});
    }
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    WritingFileDialogs files;
    files.path = dir.filePath(QStringLiteral("saved.pdf"));
    SystemPrinting printing;
    UiServices services = uiServices();
    services.files = &files;
    services.printing = &printing;
    setUiServices(services);

    const QDateTime now = QDateTime::currentDateTime();
    std::optional<InventoryPdfReport> report = bigReport(count);

    // The built PDF's bytes as the comparison: the report laid out and written.
    QElapsedTimer t;
    t.start();
    report->build(now);
    const double buildMs = msSince(t);
    const long before = settledResident();
    resetPeak();

    // The click: the document laid out, the preview opened and its first page painted.
    t.restart();
    std::optional<PrintableDocument> document = printableDocument(
        report->document(now), QStringLiteral("Inventory report"), QStringLiteral("Big_Store_inventory.pdf"));
    std::optional<QString> saved;
    bool done = false;
    auto task = runPreview(printing, *document, saved, done);
    QPrintPreviewDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QPrintPreviewDialog*>(w); d && d->isVisible())
            dialog = d;
    }
    if (!dialog) {
        std::fprintf(stderr, "the preview did not open\n");
        return 1;
    }
    auto* view = dialog->findChild<QPrintPreviewWidget*>();
    auto* area = view ? view->findChild<QAbstractScrollArea*>() : nullptr;
    PaintWatch watch;
    if (area)
        area->viewport()->installEventFilter(&watch);
    QElapsedTimer limit;
    limit.start();
    while (!watch.painted && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double firstPageMs = msSince(t);
    const int previewPages = view ? view->pageCount() : 0;
    // Through the whole document, as a user paging to the end does.
    if (view) {
        for (int p = 1; p <= previewPages; p += std::max(1, previewPages / 20)) {
            view->setCurrentPage(p);
            QCoreApplication::processEvents();
        }
        view->setCurrentPage(previewPages);
        QCoreApplication::processEvents();
    }
    const long open = residentMemory().total;
    const long peak = peakKiB();

    // "Save as PDF…" from the preview's toolbar, which closes it.
    const QByteArray documentBytes = document->pdf();
    if (auto* save = dialog->findChild<QAction*>(QStringLiteral("savePdfAction")))
        save->trigger();
    limit.restart();
    while (!done && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!done || !saved) {
        std::fprintf(stderr, "the preview did not save and close\n");
        return 1;
    }
    const qint64 savedSize = QFileInfo(*saved).size();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {*saved, QStringLiteral("-")});
    text.waitForFinished(120000);
    const QString savedText = QString::fromUtf8(text.readAllStandardOutput());
    int found = 0;
    for (int i = 0; i < count; ++i)
        found += savedText.contains(QStringLiteral("BIG-%1").arg(i, 5, 10, QLatin1Char('0'))) ? 1 : 0;

    // Closed: the preview, the document and the report let go.
    const qsizetype documentSize = documentBytes.size();
    document.reset();
    report.reset();
    const long after = settledResident();

    std::printf("inventory report of %d items: %d pages in the preview\n", count, previewPages);
    std::printf("first page painted: %.0f ms; building the report's PDF bytes: %.0f ms; ratio %.2fx\n", firstPageMs,
                buildMs, firstPageMs / buildMs);
    std::printf("resident before the preview: %.0f MB; with it open: %.0f MB; peak: %.0f MB\n", mb(before), mb(open),
                mb(peak));
    std::printf("peak over before: %.0f MB (target <= 300 MB): ratio %.2f of the target\n", mb(peak - before),
                mb(peak - before) / 300.0);
    std::printf("after closing: %+.0f MB over before (target <= 50 MB): ratio %.2f of the target\n",
                mb(after - before), std::max(0.0, mb(after - before)) / 50.0);
    std::printf("saved PDF: %lld bytes; built document: %lld bytes; ratio %.3f (target 1.0)\n",
                static_cast<long long>(savedSize), static_cast<long long>(documentSize),
                double(savedSize) / double(documentSize));
    std::printf("SKUs pdftotext finds in the saved PDF: %d of %d (ratio %.3f, target 1.0)\n", found, count,
                double(found) / count);
    return 0;
}
