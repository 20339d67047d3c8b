// The barcode dialogs as drawn: a scanner typing the moment the dialog opens loses nothing,
// Enter finds only a non-blank code, and the unknown-code choices follow the rights.

#include "qml_fixture.h"
#include "window_helpers.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

// Each test loads a small scene around one dialog, opens it and watches its `finished` signal,
// whose one argument is the answer given.
class TstBarcodeDialogs : public QObject {
    Q_OBJECT

    QObject* openDialog(test::QmlFixture& f, const QString& type, const QString& args) {
        // The parentheses make QML read `args` as an object literal; bare braces after the colon
        // would be a script block. Both values go into one arg() call, so a percent sign inside
        // `args` is not taken for a placeholder.
        f.load(QStringLiteral("import QtQuick\nimport Corvane\nItem {\n width: 800; height: 600\n %1 {\n"
                              "  objectName: \"underTest\"\n  args: (%2)\n }\n}\n")
                   .arg(type, args));
        f.window()->resize(800, 600);
        QObject* dialog = f.find<QObject>(QStringLiteral("underTest"));
        // With no dialog found the caller gets null and has to check it before going on.
        if (dialog)
            QMetaObject::invokeMethod(dialog, "open");
        return dialog;
    }

private slots:
    void init() { test::failOnAnyWarning(); }

    // Keys arrive right after open(), before the opening animation has ended.
    void scannerKeysLandInTheField() {
        test::QmlFixture f;
        QObject* dialog = openDialog(f, QStringLiteral("BarcodeDialog"), QStringLiteral("{}"));
        QVERIFY(dialog);
        // The spy must exist before the first key, or an early signal would go unrecorded.
        QSignalSpy finished(dialog, SIGNAL(finished(QVariant)));
        QTest::keyClick(f.window(), Qt::Key_Return);  // blank: nothing happens
        // This space stays in the field, so the code typed below has a blank on both sides; the
        // expected answer has neither, and keeps its small "m".
        QTest::keyClick(f.window(), Qt::Key_Space);
        QTest::keyClick(f.window(), Qt::Key_Return);
        QCOMPARE(finished.size(), 0);
        for (const char ch : QByteArray("FAS-m6-30 "))
            QTest::keyClick(f.window(), ch);
        QTest::keyClick(f.window(), Qt::Key_Return);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].value<QVariant>().toString(), QStringLiteral("FAS-m6-30"));
    }

    void unknownCodeChoices_data() {
        QTest::addColumn<bool>("mayCreate");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer");
        QTest::newRow("manager creates") << true << "unknownBarcodeCreate" << "createItem";
        QTest::newRow("staff searches") << false << "unknownBarcodeSearch" << "searchCatalog";
        QTest::newRow("field purchase") << false << "unknownBarcodeJob" << "addToJob";
    }
    void unknownCodeChoices() {
        QFETCH(bool, mayCreate);
        QFETCH(QString, button);
        QFETCH(QString, answer);
        test::QmlFixture f;
        // The code holds tags on purpose, to show whether the dialog would render them.
        const QString args = QStringLiteral("{ code: \"<b>0123</b>\", mayCreateItem: %1 }").arg(mayCreate ? "true" : "false");
        QObject* dialog = openDialog(f, QStringLiteral("UnknownBarcodeDialog"), args);
        QVERIFY(dialog);
        QSignalSpy finished(dialog, SIGNAL(finished(QVariant)));
        QQuickItem* create = nullptr;
        // The create button is in the item tree even without the right to create; only its
        // visibility differs. That is why the test first waits for the item and then checks
        // isVisible().
        QTRY_VERIFY((create = test::findItem(f.window()->contentItem(), QStringLiteral("unknownBarcodeCreate"))));
        QCOMPARE(create->isVisible(), mayCreate);
        // The code is shown as typed, never as markup.
        QVERIFY(test::findItem(f.window()->contentItem(), QStringLiteral("unknownBarcodeText"))
                    ->property("text").toString().contains(QStringLiteral("\u201C<b>0123</b>\u201D")));
        // The text property would hold the tags in a rich-text item too, so the format has to be
        // checked separately.
        QCOMPARE(test::findItem(f.window()->contentItem(), QStringLiteral("unknownBarcodeText"))
                     ->property("textFormat").toInt(), int(Qt::PlainText));
        QTest::qWait(300);  // the opening animation
        // The click follows the wait because the button may still be moving while the dialog
        // opens.
        test::click(test::findItem(f.window()->contentItem(), button));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].value<QVariant>().toString(), answer);
    }
};

QTEST_MAIN(TstBarcodeDialogs)
#include "tst_barcode_dialogs.moc"
