// Whole-file reading and writing behind the file dialogs, and the file dialog component.

#include "core/services/file_dialogs.h"
#include "qml_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

// Checks that a whole file comes back byte for byte as it was written, that failed writes and
// reads both surface as std::runtime_error, and that the dialog component loads in open and save
// mode. Each file test works in its own QTemporaryDir, which is deleted when the test returns, so
// no test depends on another's files.
class TstFiles : public QObject {
    Q_OBJECT
private slots:
    void writesAndReadsBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("export.csv"));
        writeWholeFile(path, QByteArray("name,sku\nBolt,B-1\n"));
        QCOMPARE(readWholeFile(path), QByteArray("name,sku\nBolt,B-1\n"));
    }

    void failedWriteIsAClearError() {
        QTemporaryDir dir;
        // The folder "sub" is not created in the fresh directory, so the write has to fail;
        // writeWholeFile must not create missing parents.
        const QString path = dir.filePath(QStringLiteral("sub/export.csv"));
        // No such folder: a clear error naming the path.
        try {
            writeWholeFile(path, "x");
            // Reached only when nothing was thrown, so a silently lost export fails here.
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
        }
    }

    void unreadableFileIsAnError() {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, readWholeFile(dir.filePath(QStringLiteral("missing.csv"))));
    }

    void fileDialogComponentLoads_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("open") << "open";
        QTest::newRow("save") << "save";
    }
    void fileDialogComponentLoads() {
        QFETCH(QString, mode);
        test::failOnAnyWarning();
        test::QmlFixture fixture;
        QObject* dialog = fixture.load(QStringLiteral("core/ui/FileDialogHost.qml"),
                                       {{QStringLiteral("args"), QVariantMap{{QStringLiteral("mode"), mode},
                                                                             {QStringLiteral("suggestedName"), QStringLiteral("report.pdf")},
                                                                             {QStringLiteral("nameFilters"), QStringList{QStringLiteral("PDF (*.pdf)")}}}}});
        QVERIFY(dialog);
        QCOMPARE(dialog->property("nameFilters").toStringList(), QStringList{QStringLiteral("PDF (*.pdf)")});
        // Only save mode proposes a file name. The folder in front of it depends on the machine,
        // so just the end of the URL is compared.
        if (mode == QLatin1String("save"))
            QVERIFY(dialog->property("selectedFile").toUrl().toString().endsWith(QLatin1String("/report.pdf")));
    }
};

QTEST_MAIN(TstFiles)
#include "tst_files.moc"
