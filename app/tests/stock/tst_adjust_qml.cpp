// The stock sheet as drawn: the amount opens focused with "1" selected (typing replaces it),
// only ASCII digits are taken, the figures follow, and nothing warns.

#include "core/services/dialogs.h"
#include "qml_fixture.h"
#include "screen_fixture.h"
#include "window_helpers.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

using namespace corvane;

class TstAdjustQml : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function, which is needed because QtTest drops the warning patterns
    // when a function ends.
    void init() { test::failOnAnyWarning(); }

    void amountFieldAndFigures() {
        test::ScreenFixture screen;  // offline: nothing is sent until a confirm
        // Declared after the screen so that it is destroyed first: the QML goes while the
        // container and client are still installed.
        test::QmlFixture f;
        // The text must begin with import right after the opening bracket, since load() takes any
        // other string as a file name in the module.
        auto* root = qobject_cast<QQuickItem*>(f.load(QStringLiteral(R"(import QtQuick
import Corvane
Item {
    width: 800; height: 700
    AdjustQuantitySheet {
        id: sheet
        objectName: "sheetUnderTest"
        args: ({ item: { id: "i-1", name: "Wall Plug 8 mm", quantity: 30, minQuantity: 40,
                         organizationId: "o-1" }, mode: 1 })
    }
}
)")));
        QVERIFY(root);
        f.window()->resize(800, 700);
        QMetaObject::invokeMethod(f.find<QObject>(QStringLiteral("sheetUnderTest")), "open");
        QQuickItem* amount = nullptr;
        QTRY_VERIFY((amount = test::findItem(f.window()->contentItem(), QStringLiteral("adjustAmount")))
                    && amount->hasActiveFocus());
        QCOMPARE(amount->property("selectedText").toString(), QStringLiteral("1"));
        for (const char ch : {'3', '0'})
            QTest::keyClick(f.window(), ch);
        QCOMPARE(amount->property("text").toString(), QStringLiteral("30"));
        const auto text = [&](const char* name) {
            return test::findItem(f.window()->contentItem(), QString::fromLatin1(name))->property("text").toString();
        };
        QCOMPARE(text("adjustResulting"), QStringLiteral("0"));
        QCOMPARE(text("adjustLowWarning"), QStringLiteral("Will be low stock (alert ≤ 40)"));
        // A decimal point is kept, to be refused by name rather than dropped (30.5 must not
        // become 305); a letter or a sign after the digits is not taken; at most nine digits are.
        for (const char ch : {'-', '.', 'e', '5'})
            QTest::keyClick(f.window(), ch);
        QCOMPARE(amount->property("text").toString(), QStringLiteral("30.5"));
        QTest::keyClick(f.window(), Qt::Key_Return);
        QCOMPARE(text("adjustError"), QStringLiteral("Enter a whole number of units, without a sign or decimals."));
        amount->setProperty("text", QString());
        for (const char ch : QByteArray("1234567890"))
            QTest::keyClick(f.window(), ch);
        QCOMPARE(amount->property("text").toString().size(), 9);
    }

    // While a change is on its way the sheet stays: Escape and a press outside do not close it,
    // so a success is never reported as a cancel.
    void staysOpenWhileBusy() {
        test::ScreenFixture screen;
        screen.transport->holdIf = [](const supa::Request& r) { return r.path().contains("adjust_item_quantity"); };
        screen.transport->answer = [](const supa::Request&) {
            return test::json(QJsonObject{{"id", "e-1"},           {"organization_id", "o-1"}, {"item_id", "i-1"},
                                          {"user_id", "u-1"},       {"delta", 5},               {"quantity_before", 30},
                                          {"quantity_after", 35},   {"created_at", "2026-12-15T10:00:00Z"}});
        };
        test::QmlFixture f;
        auto* root = qobject_cast<QQuickItem*>(f.load(QStringLiteral(R"(import QtQuick
import Corvane
Item {
    id: host
    width: 800; height: 700
    property var result: "open"
    AdjustQuantitySheet {
        id: sheet
        objectName: "sheetUnderTest"
        args: ({ item: { id: "i-1", name: "Wall Plug 8 mm", quantity: 30, minQuantity: 0, organizationId: "o-1" },
                 mode: 0 })
        onFinished: (answer) => host.result = answer
    }
}
)")));
        QVERIFY(root);
        f.window()->resize(800, 700);
        QObject* sheet = f.find<QObject>(QStringLiteral("sheetUnderTest"));
        QMetaObject::invokeMethod(sheet, "open");
        QTRY_VERIFY(sheet->property("opened").toBool());
        QQuickItem* confirm = test::findItem(f.window()->contentItem(), QStringLiteral("adjustConfirm"));
        test::click(confirm);
        QTRY_COMPARE(screen.transport->gates.size(), 1);
        QTest::keyClick(f.window(), Qt::Key_Escape);
        QTest::mouseClick(f.window(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 10));
        QTest::qWait(300);
        QVERIFY(sheet->property("visible").toBool());
        screen.transport->release(0);
        // The answer carries the change's event, for the notice's "Undo".
        QTRY_COMPARE(plainDialogAnswer(root->property("result")).toMap().value("applied").toBool(), true);
        QCOMPARE(plainDialogAnswer(root->property("result")).toMap().value("eventId").toString(), QStringLiteral("e-1"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
    }
};

QTEST_MAIN(TstAdjustQml)
#include "tst_adjust_qml.moc"
