// Printing: a laid-out document painted onto printers of any paper (read back with poppler),
// and the real print preview, which must hand control back however it is closed and save the
// document's own PDF from its toolbar.

#include "core/pdf/pdf_document.h"
#include "core/services/printing.h"
#include "fake_services.h"
#include "pdf_text.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace corvane;

namespace {

constexpr int kRows = 200;

// Several pages: a header on each, a table flowing over them, a right-aligned footer.
pdf::PdfDocument stocktake() {
    pdf::PdfDocument doc;
    doc.header().text(QStringLiteral("Stocktake"), {18, true});
    doc.header().gap(8).rule();
    doc.setFooter([](int page, int count) { return QStringLiteral("Page %1 of %2").arg(page).arg(count); },
                  {9, false, Qt::AlignRight});
    QList<QStringList> rows;
    for (int i = 0; i < kRows; ++i)
        rows.append({QStringLiteral("Row %1").arg(i), QStringLiteral("SKU-%1").arg(i, 4, 10, QLatin1Char('0'))});
    doc.body().table({{QStringLiteral("Item"), 2}, {QStringLiteral("SKU"), 1, Qt::AlignRight}}, rows);
    return doc;
}

struct Word {
    int page = 0;
    QRectF box;
};

// Every word of the PDF with its page (1-based) and box in points, as poppler places it.
QMultiHash<QString, Word> wordsOf(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression tag(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QMultiHash<QString, Word> words;
    int page = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        words.insert(m.captured(5), {page, QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                                  QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

QSizeF firstPageSize(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(60000);
    static const QRegularExpression size(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"));
    const auto m = size.match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QPrintPreviewDialog* openPreview() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QPrintPreviewDialog*>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

// One preview flow, watched from the test.
struct Run {
    bool done = false;
    std::optional<QString> saved;
    QString error;
};

QCoro::Task<> preview(Printing& printing, PrintableDocument document, Run& run) {
    try {
        run.saved = co_await printing.preview(std::move(document));
    } catch (const std::exception& e) {
        run.error = QString::fromUtf8(e.what());
    }
    run.done = true;
}

// A save dialog whose file cannot be written.
class UnwritableFileDialogs : public test::FakeFileDialogs {
public:
    QCoro::Task<std::optional<QString>> saveFile(QString, QString, QStringList, QByteArray) override {
        throw std::runtime_error("Could not write /nowhere/x.pdf: No such file or directory");
        co_return std::nullopt;
    }
};

}  // namespace

class TstPrinting : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    SystemPrinting system;

private slots:
    void initTestCase() {
        for (const char* tool : {"pdfinfo", "pdftotext"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
    }
    void cleanup() {
        // A case that failed half-way leaves nothing open for the next.
        if (QPrintPreviewDialog* left = openPreview())
            left->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The pages painted onto a printer: as many as the built PDF, all text searchable, at the
    // document's size on Letter, shrunk to fit and centred on a smaller sheet, centred on a
    // larger one, and only the chosen pages when the user picked a range.
    void paintsOntoPrinters_data() {
        QTest::addColumn<int>("paper");
        QTest::addColumn<int>("fromPage");
        QTest::addColumn<int>("toPage");
        QTest::addColumn<qreal>("scale");  // of the 612 x 792 page on the sheet, centred
        QTest::newRow("Letter") << int(QPageSize::Letter) << 0 << 0 << 1.0;
        QTest::newRow("A4") << int(QPageSize::A4) << 0 << 0 << 595.28 / 612;
        QTest::newRow("A5") << int(QPageSize::A5) << 0 << 0 << 419.53 / 612;
        QTest::newRow("Legal") << int(QPageSize::Legal) << 0 << 0 << 1.0;
        QTest::newRow("pages 2 to 3") << int(QPageSize::Letter) << 2 << 3 << 1.0;
    }
    void paintsOntoPrinters() {
        QFETCH(int, paper);
        QFETCH(int, fromPage);
        QFETCH(int, toPage);
        QFETCH(qreal, scale);
        const QSizeF sheet = QPageSize(QPageSize::PageSizeId(paper)).definitionSize() *
                             (QPageSize(QPageSize::PageSizeId(paper)).definitionUnits() == QPageSize::Millimeter
                                  ? 72 / 25.4
                                  : 72.0);
        const QPointF offset((sheet.width() - 612 * scale) / 2, (sheet.height() - 792 * scale) / 2);
        const pdf::PdfDocument doc = stocktake();
        const int pages = doc.pageCount();
        QVERIFY(pages >= 4);

        const QString built = dir.filePath(QStringLiteral("built.pdf"));
        writeFile(built, doc.toPdf());
        QCOMPARE(test::pagesOf(doc.toPdf()).size(), pages);
        const QMultiHash<QString, Word> reference = wordsOf(built);

        const QString printed = dir.filePath(QStringLiteral("printed-%1.pdf").arg(QTest::currentDataTag()));
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
            printer.setPageSize(QPageSize(QPageSize::PageSizeId(paper)));
            if (fromPage > 0) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setFromTo(fromPage, toPage);
            }
            doc.paint(printer);
        }
        const QMultiHash<QString, Word> words = wordsOf(printed);
        const int first = fromPage > 0 ? fromPage : 1;
        const int count = fromPage > 0 ? toPage - fromPage + 1 : pages;
        QCOMPARE(test::pagesOf(readWholeFile(printed)).size(), count);
        const QSizeF printedSheet = firstPageSize(printed);
        QVERIFY2(std::abs(printedSheet.width() - sheet.width()) < 1 && std::abs(printedSheet.height() - sheet.height()) < 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(printedSheet.width()).arg(printedSheet.height())));

        // Every row the chosen pages hold is there as text, where the reference has it, scaled.
        int rows = 0;
        for (int i = 0; i < kRows; ++i) {
            const QString sku = QStringLiteral("SKU-%1").arg(i, 4, 10, QLatin1Char('0'));
            const Word want = reference.value(sku);
            if (want.page < first || want.page >= first + count)
                continue;
            ++rows;
            QVERIFY2(words.contains(sku), qPrintable(sku));
            const Word got = words.value(sku);
            QCOMPARE(got.page, want.page - first + 1);
            const QRectF expected(offset + want.box.topLeft() * scale, want.box.size() * scale);
            QVERIFY2(std::abs(got.box.left() - expected.left()) < 1.5 && std::abs(got.box.top() - expected.top()) < 1.5 &&
                         std::abs(got.box.right() - expected.right()) < 1.5,
                     qPrintable(QStringLiteral("%1 at %2,%3-%4 instead of %5,%6-%7")
                                    .arg(sku)
                                    .arg(got.box.left())
                                    .arg(got.box.top())
                                    .arg(got.box.right())
                                    .arg(expected.left())
                                    .arg(expected.top())
                                    .arg(expected.right())));
        }
        QVERIFY(rows > 0);
        QCOMPARE(words.count(QStringLiteral("Stocktake")), count);
    }

    // However the preview is closed, the flow that opened it goes on, every time; the
    // preview holds the document's pages and is gone afterwards.
    void previewResumes_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("reject") << "reject";
        QTest::newRow("window closed") << "close";
    }
    void previewResumes() {
        QFETCH(QString, how);
        const PrintableDocument document = printableDocument(stocktake(), QStringLiteral("Document"), QStringLiteral("s.pdf"));
        for (int round = 0; round < 2; ++round) {
            Run run;
            auto task = preview(system, document, run);
            QPointer<QPrintPreviewDialog> dialog = openPreview();
            QVERIFY(dialog);
            QVERIFY(dialog->isModal());
            auto* widget = dialog->findChild<QPrintPreviewWidget*>();
            QVERIFY(widget);
            QCOMPARE(widget->pageCount(), stocktake().pageCount());
            if (how == QLatin1String("escape")) {
                QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog.data();
                QTest::keyClick(target, Qt::Key_Escape);
            } else if (how == QLatin1String("reject")) {
                dialog->reject();
            } else {
                dialog->close();
            }
            QTRY_VERIFY_WITH_TIMEOUT(run.done, 5000);
            QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
            QVERIFY(!run.saved);
            QTRY_VERIFY_WITH_TIMEOUT(!dialog, 5000);
        }
    }

    // Printing from the preview: the print dialog, then vector pages on the printer, and the
    // flow goes on.
    void previewResumesAfterPrinting() {
        const QString path = dir.filePath(QStringLiteral("from-preview.pdf"));
        Run run;
        auto task = preview(system, printableDocument(stocktake(), QStringLiteral("Document"), QStringLiteral("s.pdf")), run);
        QPrintPreviewDialog* dialog = openPreview();
        QVERIFY(dialog);
        dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog->printer()->setOutputFileName(path);
        QAction* print = nullptr;
        for (QAction* a : dialog->findChildren<QAction*>()) {
            if (a->text() == QLatin1String("Print"))
                print = a;
        }
        QVERIFY(print);
        bool accepted = false;
        // The print dialog runs its own loop: answer it from inside.
        QTimer answer;
        answer.setInterval(50);
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* printDialog = dialog->findChild<QPrintDialog*>(); printDialog && printDialog->isVisible()) {
                accepted = true;
                printDialog->accept();
            }
        });
        answer.start();
        print->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(run.done, 10000);
        answer.stop();
        QVERIFY(accepted);
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        const QString text = test::squeezed(test::pagesOf(readWholeFile(path)).join(QLatin1Char(' ')));
        QCOMPARE(test::pagesOf(readWholeFile(path)).size(), stocktake().pageCount());
        QVERIFY(text.contains(QStringLiteral("SKU-0199")));
    }

    // "Save as PDF…" in the preview's toolbar: the document's own bytes through the file
    // dialogs; a written file closes the preview with its path, a cancelled dialog leaves the
    // preview open, a failed write closes it and fails the flow with the cause.
    void saveFromPreview_data() {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("written") << "written";
        QTest::newRow("cancelled") << "cancelled";
        QTest::newRow("failed") << "failed";
    }
    void saveFromPreview() {
        QFETCH(QString, outcome);
        test::FakeUiServices fakes;
        UnwritableFileDialogs unwritable;
        UiServices services{&fakes.notices, &fakes.dialogs, &fakes.files, &system, &fakes.clipboard, &fakes.progress};
        const QString savedPath = dir.filePath(QStringLiteral("saved.pdf"));
        if (outcome == QLatin1String("written"))
            fakes.files.savePath = savedPath;
        if (outcome == QLatin1String("failed"))
            services.files = &unwritable;
        setUiServices(services);

        const pdf::PdfDocument doc = stocktake();
        const PrintableDocument document = printableDocument(doc, QStringLiteral("Document"), QStringLiteral("Stock_take.pdf"));
        Run run;
        auto task = preview(system, document, run);
        QPointer<QPrintPreviewDialog> dialog = openPreview();
        QVERIFY(dialog);
        auto* save = dialog->findChild<QAction*>(QStringLiteral("savePdfAction"));
        QVERIFY(save);
        QCOMPARE(save->text(), QStringLiteral("Save as PDF\u2026"));
        save->trigger();
        QTest::qWait(50);
        if (outcome == QLatin1String("cancelled")) {
            QVERIFY(!run.done);
            QVERIFY(dialog->isVisible());
            QVERIFY(save->isEnabled());
            dialog->reject();
        }
        QTRY_VERIFY_WITH_TIMEOUT(run.done, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 5000);
        if (outcome == QLatin1String("written")) {
            QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
            QCOMPARE(run.saved, std::optional<QString>(savedPath));
            QCOMPARE(fakes.files.saved.size(), 1);
            QCOMPARE(fakes.files.saved[0].suggestedName, QStringLiteral("Stock_take.pdf"));
            QCOMPARE(fakes.files.saved[0].nameFilters, QStringList{"PDF files (*.pdf)"});
            // The built PDF itself, not a picture of it.
            QCOMPARE(fakes.files.saved[0].bytes, document.pdf());
            QCOMPARE(test::pagesOf(fakes.files.saved[0].bytes), test::pagesOf(doc.toPdf()));
        } else if (outcome == QLatin1String("cancelled")) {
            QVERIFY(run.error.isEmpty());
            QVERIFY(!run.saved);
        } else {
            QCOMPARE(run.error, QStringLiteral("Could not write /nowhere/x.pdf: No such file or directory"));
        }
    }
};

QTEST_MAIN(TstPrinting)
#include "tst_printing.moc"
