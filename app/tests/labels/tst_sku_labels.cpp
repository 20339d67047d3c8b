// SKU labels as printed: one Letter page (two on A5) with the heading and eight labels whose
// QR codes a scanner reads back as the SKU, and the notices for a missing or oversized SKU.

#include "fake_services.h"
#include "features/items/sku_labels.h"

#include <QBuffer>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

InventoryItem itemWith(const QString& sku, const QString& name) {
    return InventoryItem::fromMap({{"id", "i-1"}, {"organization_id", "o-1"}, {"name", name}, {"sku", sku}});
}

// Blocks until the tool exits and returns only its standard output; the exit code is not examined.
// If the tool cannot start or runs past 60 seconds, the placeholder text comes back instead, so
// the caller's page or text count fails to match rather than the test hanging.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return QStringLiteral("(%1 did not finish)").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Takes the number from pdfinfo's "Pages:" line: mid(6) drops those six characters and trimmed()
// the padding, so "Pages:   2" gives 2. Without such a line the result is -1, which no expected
// count can equal.
int pagesOf(const QString& pdf) {
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    for (const QString& line : info.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

QByteArray labelsPdf(const QString& sku, const QString& name, QPageSize::PageSizeId size) {
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the writer while its buffer is still open, so anything it
        // writes on teardown is already in the array when that is returned.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(size));
        writer.setResolution(1200);  // as printers draw
        renderSkuLabels(writer, sku, name);
    }
    return pdf;
}

// A save dialog whose file cannot be written.
class UnwritableFileDialogs : public test::FakeFileDialogs {
public:
    QCoro::Task<std::optional<QString>> saveFile(QString, QString, QStringList, QByteArray) override {
        throw std::runtime_error("Could not write /nowhere/labels.pdf");
        // Never reached, but the co_return makes this function a coroutine. Without it the
        // exception would leave at the call itself instead of being kept in the task and rethrown
        // where the caller awaits it.
        co_return std::nullopt;
    }
};

}  // namespace

// All tests write into one temporary directory, so each output needs its own file name; the
// directory goes away with the test object.
class TstSkuLabels : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // The file closes when f goes out of scope on return, which flushes it before the caller hands
    // the path to an external tool.
    QString save(const QByteArray& pdf, const QString& name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(pdf);
        return path;
    }

private slots:
    void initTestCase() {
        // A failure in initTestCase keeps the other tests from running, so a missing tool is
        // reported by name once.
        for (const char* tool : {"pdfinfo", "pdftotext", "pdftoppm", "zbarimg"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
    }

    // The preview's document: one Letter page, the heading, eight SKUs, eight readable codes.
    void printsEightScannableLabels() {
        test::FakeUiServices fakes;
        const QString sku = QStringLiteral("Fas-M6-30x");
        bool done = false;
        // The task starts at once, but the closure holding its captures is a temporary that dies
        // at the end of this statement. The coroutine therefore has to finish without suspending;
        // the done check proves that, and also that no exception ended it early.
        auto task = [&]() -> QCoro::Task<> {
            // The spaces around the SKU must be gone from the file name and from the scanned codes
            // below.
            const InventoryItem item = itemWith(QStringLiteral("  ") + sku + QStringLiteral(" "),
                                                QStringLiteral("Hex Bolt M6 x 30 with a name long enough to wrap "
                                                               "across more than two lines of a small label"));
            co_await printItemSkuLabels(item);
            done = true;
        }();
        QVERIFY(done);
        QVERIFY(fakes.notices.shown.isEmpty());
        QCOMPARE(fakes.printing.jobs.size(), 1);
        QCOMPARE(fakes.printing.jobs[0].fileName, QStringLiteral("Fas-M6-30x_labels.pdf"));
        QCOMPARE(fakes.printing.jobs[0].paintedPages, 1);
        QVERIFY(!fakes.printing.jobs[0].underProgress);
        QCOMPARE(fakes.progress.depth, 0);
        QVERIFY(!fakes.progress.texts.isEmpty());
        const QString pdf = save(fakes.printing.jobs[0].pdf, QStringLiteral("letter.pdf"));
        QCOMPARE(pagesOf(pdf), 1);
        const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        // simplified() turns line breaks into single spaces, so the heading matches even where it
        // wraps.
        QVERIFY2(text.simplified().contains(QStringLiteral("SKU labels \u00B7 Hex Bolt M6 x 30 with a name long enough "
                                                           "to wrap across more than two lines of a small label")),
                 qPrintable(text));
        QCOMPARE(text.count(sku), 8);
        // pdftoppm appends the page number to the prefix, giving page-1.png for a one-page
        // document. At 150 dpi a Letter page becomes 1275 by 1650 pixels.
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), pdf,
                                         dir.filePath(QStringLiteral("page"))});
        const QString scanned = run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), dir.filePath(QStringLiteral("page-1.png"))});
        // zbarimg prints one line per symbol. Including the newline in the pattern rejects a code
        // with anything after the SKU, such as a trailing space.
        QCOMPARE(scanned.count(QStringLiteral("QR-Code:") + sku + QLatin1Char('\n')), 8);
    }

    // The page the user picks decides the layout: A5 takes two columns and flows onto a second page.
    void smallPagesFlow() {
        const QString pdf = save(labelsPdf(QStringLiteral("ABC-1"), QStringLiteral("Nut"), QPageSize::A5),
                                 QStringLiteral("a5.pdf"));
        QCOMPARE(pagesOf(pdf), 2);
        QCOMPARE(run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).count(QStringLiteral("ABC-1")), 8);
    }

    // "Save labels as PDF…": the sheet's PDF through the save dialog and a notice naming the
    // file; nothing when cancelled; the label failure notice when it cannot be written.
    void savesTheSheet_data() {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("notices");
        // The notice carries the name from the chosen path, not the suggested BIN-7_labels.pdf.
        QTest::newRow("written") << "written" << QStringList{"Saved labels.pdf"};
        QTest::newRow("cancelled") << "cancelled" << QStringList{};
        QTest::newRow("failed") << "failed" << QStringList{"Label print failed: Could not write /nowhere/labels.pdf"};
    }
    void savesTheSheet() {
        QFETCH(QString, outcome);
        QFETCH(QStringList, notices);
        test::FakeUiServices fakes;
        UnwritableFileDialogs unwritable;
        if (outcome == QLatin1String("written"))
            fakes.files.savePath = dir.filePath(QStringLiteral("labels.pdf"));
        // Only the file dialogs are swapped; the other five services stay the same fakes, so the
        // checks below still see their notices, jobs and progress.
        if (outcome == QLatin1String("failed"))
            setUiServices({&fakes.notices, &fakes.dialogs, &unwritable, &fakes.printing, &fakes.clipboard, &fakes.progress});
        auto task = [&]() -> QCoro::Task<> {
            co_await printItemSkuLabels(itemWith(QStringLiteral("BIN-7"), QStringLiteral("Bin")), PdfOutput::Save);
        }();
        QCOMPARE(fakes.notices.texts(), notices);
        QVERIFY(fakes.printing.jobs.isEmpty());
        QCOMPARE(fakes.progress.depth, 0);
        if (outcome == QLatin1String("written")) {
            QCOMPARE(fakes.files.saved.size(), 1);
            QCOMPARE(fakes.files.saved[0].suggestedName, QStringLiteral("BIN-7_labels.pdf"));
            const QString pdf = save(fakes.files.saved[0].bytes, QStringLiteral("saved.pdf"));
            QCOMPARE(pagesOf(pdf), 1);
            QCOMPARE(run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).count(QStringLiteral("BIN-7")), 8);
        }
    }

    void refusals_data() {
        QTest::addColumn<QString>("sku");
        QTest::addColumn<QString>("notice");
        QTest::newRow("no SKU") << "" << "Set a SKU on the item first (or generate one).";
        QTest::newRow("spaces") << "   " << "Set a SKU on the item first (or generate one).";
        // Even the largest QR code holds at most 4296 alphanumeric characters, so 8000 cannot fit
        // at any error correction level.
        QTest::newRow("beyond QR capacity") << QString(8000, QLatin1Char('Z'))
                                            << "Label print failed: the SKU is too long for a QR code";
    }
    void refusals() {
        QFETCH(QString, sku);
        QFETCH(QString, notice);
        test::FakeUiServices fakes;
        auto task = [&]() -> QCoro::Task<> {
            const InventoryItem item = itemWith(sku, QStringLiteral("Thing"));
            co_await printItemSkuLabels(item);
        }();
        // Comparing the whole list also rules out a second notice.
        QCOMPARE(fakes.notices.texts(), QStringList{notice});
        QVERIFY(fakes.printing.jobs.isEmpty());
        QCOMPARE(fakes.progress.depth, 0);
    }
};

// The main function creates the application object that drawing text needs. The moc include has to
// follow because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstSkuLabels)
#include "tst_sku_labels.moc"
