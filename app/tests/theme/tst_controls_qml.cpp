// Shared controls and small dialogs as drawn, offscreen and failing on any QML warning: text a
// user typed shows as written in every control that can carry it (an "&" is never taken for a
// keyboard mnemonic, markup is never read), and a preset quantity is selected so typing
// replaces it.

#include "qml_fixture.h"
#include "window_helpers.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace corvane;

namespace {

void collectTexts(QQuickItem* item, const QString& text, QList<QQuickItem*>& out) {
    if (!item)
        return;
    if (item->inherits("QQuickText") && item->property("text").toString() == text && item->isVisible())
        out.append(item);
    for (QQuickItem* child : item->childItems())
        collectTexts(child, text, out);
}

}  // namespace

class TstControlsQml : public QObject {
    Q_OBJECT
private slots:
    void init() { test::failOnAnyWarning(); }

    // Each control is made with the text and, where it has one, its pop-up opened; every text
    // item showing the text must draw it whole and plain: as wide as a plain Text with the same
    // font (a mnemonic label drops the "&" and is narrower).
    void userTextShowsAsWritten_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("popup");
        QTest::addColumn<int>("shown");  // how many text items show it
        QTest::newRow("TextButton (home breadcrumb)") << QStringLiteral("TextButton { text: %1 }") << false << 1;
        QTest::newRow("OutlinedButton") << QStringLiteral("OutlinedButton { text: %1; iconName: \"folder\" }") << false << 1;
        QTest::newRow("FilledButton") << QStringLiteral("FilledButton { text: %1 }") << false << 1;
        QTest::newRow("BusyButton") << QStringLiteral("BusyButton { label: %1 }") << false << 1;
        QTest::newRow("AppChip") << QStringLiteral("AppChip { text: %1 }") << false << 1;
        QTest::newRow("ExtendedFab") << QStringLiteral("ExtendedFab { text: %1; iconName: \"add\" }") << false << 1;
        QTest::newRow("IconLabel (move sheet rows)") << QStringLiteral("IconLabel { text: %1; iconName: \"folder\" }") << false << 1;
        QTest::newRow("SidebarRow") << QStringLiteral("SidebarRow { text: %1; width: 300 }") << false << 1;
        QTest::newRow("AppComboBox, closed") << QStringLiteral("AppComboBox { width: 300; textRole: \"name\"; model: [{ name: %1 }, { name: \"Other\" }] }")
                                             << false << 1;
        QTest::newRow("AppComboBox, its entries")
            << QStringLiteral("AppComboBox { width: 300; textRole: \"name\"; currentIndex: 1; model: [{ name: %1 }, { name: \"Other\" }] }")
            << true << 1;
        QTest::newRow("AppComboBox over texts") << QStringLiteral("AppComboBox { width: 300; model: [%1, \"Other\"] }") << true << 2;
        QTest::newRow("AppDialog title") << QStringLiteral("AppDialog { title: %1; Label { text: \"Body\" } }") << true << 1;
    }
    void userTextShowsAsWritten() {
        QFETCH(QString, control);
        QFETCH(bool, popup);
        QFETCH(int, shown);
        for (const QString& text : {QStringLiteral("Cable & Wire"), QStringLiteral("Smith & Sons <b>deck</b>")}) {
            test::QmlFixture f;
            const QString literal = QStringLiteral("\"") + QString(text).replace(QLatin1Char('"'), QLatin1String("\\\"")) + QLatin1Char('"');
            QObject* root = f.load(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Corvane\nItem {\n"
                                                  "    Text { id: reference; objectName: \"reference\"; textFormat: Text.PlainText }\n"
                                                  "    %1\n}\n")
                                       .arg(control.arg(literal)));
            QVERIFY(root);
            if (popup) {
                QObject* opener = nullptr;
                for (QObject* child : root->children()) {
                    if (child->metaObject()->indexOfMethod("open()") >= 0 || child->property("popup").isValid()) {
                        opener = child;
                        break;
                    }
                }
                QVERIFY(opener);
                QObject* pop = opener->property("popup").value<QObject*>();
                QMetaObject::invokeMethod(pop ? pop : opener, "open");
                QTRY_VERIFY((pop ? pop : opener)->property("opened").toBool());
            }
            QList<QQuickItem*> found;
            collectTexts(f.window()->contentItem(), text, found);
            found.removeAll(f.find<QQuickItem>(QStringLiteral("reference")));
            QCOMPARE(found.size(), shown);
            auto* reference = f.find<QQuickItem>(QStringLiteral("reference"));
            for (QQuickItem* drawn : found) {
                QCOMPARE(drawn->property("textFormat").toInt(), 0);  // Text.PlainText
                reference->setProperty("font", drawn->property("font"));
                reference->setProperty("text", text);
                const qreal padding = drawn->property("leftPadding").toReal() + drawn->property("rightPadding").toReal();
                QCOMPARE(drawn->implicitWidth() - padding, reference->implicitWidth());
            }
        }
    }

    // "Add to transfer" opens with its preset "1" selected: typing 500 gives 500, not 1500.
    void addToTransferPresetIsReplaced() {
        test::QmlFixture f;
        QObject* root = f.load(QStringLiteral(R"(import QtQuick
import Corvane
Item {
    property var answer: "open"
    AddToTransferDialog {
        objectName: "dialogUnderTest"
        args: ({ quantity: 3 })
        onFinished: result => parent.answer = result
    }
}
)"));
        QVERIFY(root);
        QObject* dialog = f.find<QObject>(QStringLiteral("dialogUnderTest"));
        QMetaObject::invokeMethod(dialog, "open");
        QQuickItem* field = nullptr;
        QTRY_VERIFY((field = test::findItem(f.window()->contentItem(), QStringLiteral("addToTransferQuantity"))) &&
                    field->hasActiveFocus());
        QCOMPARE(field->property("selectedText").toString(), QStringLiteral("1"));
        for (const char ch : {'5', '0', '0'})
            QTest::keyClick(f.window(), ch);
        QTest::keyClick(f.window(), Qt::Key_Return);
        QTRY_COMPARE(root->property("answer").toInt(), 500);
    }
};

QTEST_MAIN(TstControlsQml)
#include "tst_controls_qml.moc"
