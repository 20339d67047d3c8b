// A scanner types a code in a few milliseconds and presses Return; a person leaves long gaps.
// First the timing rule on its own, as a table of key timings; then where the keys of a scan
// go on a page, for each place the focus can be.

#include "core/scan_burst_detector.h"
#include "qml_fixture.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

namespace {

// One key: its text ("\n" is Return) and its gap after the previous key.
struct Key {
    QString text;
    int gapMs;
};
using Keys = QList<Key>;

// `text` typed with `gapMs` between keys and before the Return.
Keys typed(const QString& text, int gapMs) {
    Keys keys;
    for (const QChar c : text)
        keys.append({QString(c), gapMs});
    return keys;
}

Keys operator+(Keys a, const Keys& b) {
    a.append(b);
    return a;
}

}  // namespace

Q_DECLARE_METATYPE(Keys)

class TestScanBurst : public QObject {
    Q_OBJECT

private slots:
    void detector_data();
    void detector();
    void catcher_data();
    void catcher();
    void personsKeysKeepTheirOrder();
    void keysStayWhereTheyWereTyped_data();
    void keysStayWhereTheyWereTyped();
};

void TestScanBurst::detector_data() {
    QTest::addColumn<Keys>("keys");
    // Every code the Returns reported, in order.
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("scanner at 5 ms") << typed("TOOL-HAM\n", 5) << QStringList{"TOOL-HAM"};
    QTest::newRow("scanner at 1 ms") << typed("4006381333931\n", 1) << QStringList{"4006381333931"};
    QTest::newRow("slow wireless scanner at 30 ms") << typed("PNT-EXT\n", 30) << QStringList{"PNT-EXT"};
    QTest::newRow("the gap limit itself is a scan") << typed("ABC\n", 35) << QStringList{"ABC"};
    QTest::newRow("one millisecond over the limit") << typed("ABC\n", 36) << QStringList{};
    QTest::newRow("a fast person at 80 ms") << typed("drill\n", 80) << QStringList{};
    QTest::newRow("two keys are a roll-over, not a scan") << typed("ab\n", 3) << QStringList{};
    QTest::newRow("shortest scan") << typed("BLK\n", 5) << QStringList{"BLK"};
    QTest::newRow("Return long after the code")
        << typed("ABCD", 5) + Keys{{"\n", 400}} << QStringList{};
    QTest::newRow("a person's keys before the scan are not part of it")
        << typed("dr", 150) + Keys{{"T", 900}} + typed("OOL-HAM\n", 4) << QStringList{"TOOL-HAM"};
    QTest::newRow("a pause inside breaks the scan")
        << typed("TOOL", 5) + Keys{{"-", 200}} + typed("H\n", 5) << QStringList{};
    QTest::newRow("two scans back to back")
        << typed("TOOL-ADJ10\n", 4) + typed("PNT-EXT-BLK\n", 4) << QStringList{"TOOL-ADJ10", "PNT-EXT-BLK"};
    QTest::newRow("a lone Return after a scan reports nothing more")
        << typed("ABC\n", 4) + Keys{{"\n", 4}} << QStringList{"ABC"};
    QTest::newRow("ten thousand characters") << typed(QString(10000, QLatin1Char('7')) + "\n", 2)
                                             << QStringList{QString(10000, QLatin1Char('7'))};
    QTest::newRow("timestamps going backwards stay one run")
        << Keys{{"A", 0}, {"B", -3}, {"C", 5}, {"\n", 5}} << QStringList{"ABC"};
}

void TestScanBurst::detector() {
    QFETCH(Keys, keys);
    QFETCH(QStringList, codes);
    ScanBurstDetector detector;
    QStringList seen;
    qint64 t = 100000;
    for (const Key& key : keys) {
        t += key.gapMs;
        if (key.text == "\n") {
            if (const auto code = detector.finish(t))
                seen << *code;
        } else {
            detector.character(t, key.text);
        }
    }
    QCOMPARE(seen, codes);
}

namespace {

// A page with the scan field, another field, a Qty field whose scans are taken, a plain
// focusable item that records the keys it gets, and a popup with a field.
const char* pageQml = R"(import QtQuick
import QtQuick.Controls
import Corvane
Item {
    id: page
    property var scans: []
    property string plainGot: ""
    property alias catcherEnabled: catcher.enabled
    ScanCatcher {
        id: catcher
        objectName: "catcher"
        field: field
        takeFrom: [qty]
        onScanned: (code) => page.scans = page.scans.concat([code])
    }
    Column {
        TextField { id: field; objectName: "field"; width: 200 }
        TextField { id: other; objectName: "other"; width: 200 }
        TextField { id: qty; objectName: "qty"; width: 200 }
        Item {
            objectName: "plain"
            width: 200; height: 20
            Keys.onPressed: (event) => {
                if (event.key !== Qt.Key_Return)
                    page.plainGot += event.text
            }
        }
    }
    Popup {
        objectName: "popup"
        width: 300; height: 100
        TextField { objectName: "popupField"; width: 200 }
    }
}
)";

struct Sender {
    QQuickWindow* window;
    qint64 t = 1000000;

    void key(QEvent::Type type, int code, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent event(type, code, mods, text);
        event.setTimestamp(static_cast<quint64>(t));
        QCoreApplication::sendEvent(window, &event);
    }
    // As a keyboard (and a scanner) sends them: a capital is Shift held around the key.
    void send(const Keys& keys) {
        for (const Key& k : keys) {
            t += k.gapMs;
            const bool ret = k.text == "\n";
            const int code = ret ? Qt::Key_Return : k.text.at(0).toUpper().unicode();
            const QString text = ret ? QStringLiteral("\r") : k.text;
            const bool shifted = !ret && k.text.at(0).isUpper();
            if (shifted)
                key(QEvent::KeyPress, Qt::Key_Shift, {});
            const Qt::KeyboardModifiers mods = shifted ? Qt::ShiftModifier : Qt::NoModifier;
            key(QEvent::KeyPress, code, text, mods);
            key(QEvent::KeyRelease, code, text, mods);
            if (shifted)
                key(QEvent::KeyRelease, Qt::Key_Shift, {}, Qt::ShiftModifier);
        }
    }
};

}  // namespace

void TestScanBurst::catcher_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("before");  // the scan field's text, selected or not
    QTest::addColumn<bool>("selected");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QStringList>("scans");
    // Where the keys landed: "objectName=text" for each of field, other, qty, plain, popupField.
    QTest::addColumn<QStringList>("landed");

    const QStringList nothing{"field=", "other=", "qty=", "plain=", "popupField="};
    auto with = [&](const QString& name, const QString& text) {
        QStringList l = nothing;
        for (QString& e : l) {
            if (e.startsWith(name + "="))
                e = name + "=" + text;
        }
        return l;
    };

    QTest::newRow("focus on nothing that types: taken, no key lands")
        << "plain" << true << "" << false << typed("TOOL-HAM\n", 5) << QStringList{"TOOL-HAM"} << nothing;
    QTest::newRow("a person's keys on it are delivered")
        << "plain" << true << "" << false << typed("ab\n", 120) << QStringList{} << with("plain", "ab");
    QTest::newRow("two quick keys are delivered")
        << "plain" << true << "" << false << typed("ab\n", 3) << QStringList{} << with("plain", "ab");
    QTest::newRow("scans back to back are each taken")
        << "plain" << true << "" << false << typed("TOOL-ADJ10\n", 4) + typed("PNT-EXT-BLK\n", 4)
        << QStringList{"TOOL-ADJ10", "PNT-EXT-BLK"} << nothing;
    QTest::newRow("in the scan field the code is typed and the scan reported alone")
        << "field" << true << "TOOL-ADJ10" << false << typed("PNT-EXT-BLK\n", 4) << QStringList{"PNT-EXT-BLK"}
        << with("field", "TOOL-ADJ10PNT-EXT-BLK");
    QTest::newRow("in the scan field a selected code is replaced")
        << "field" << true << "TOOL-ADJ10" << true << typed("PNT-EXT-BLK\n", 4) << QStringList{"PNT-EXT-BLK"}
        << with("field", "PNT-EXT-BLK");
    QTest::newRow("a person typing in the scan field")
        << "field" << true << "" << false << typed("drill\n", 90) << QStringList{} << with("field", "drill");
    QTest::newRow("another text field is left alone")
        << "other" << true << "" << false << typed("TOOL-HAM\n", 5) << QStringList{} << with("other", "TOOL-HAM");
    QTest::newRow("a field the scans are taken from")
        << "qty" << true << "" << false << typed("4006381333931\n", 3) << QStringList{"4006381333931"} << nothing;
    QTest::newRow("a person still types in that field")
        << "qty" << true << "" << false << typed("12\n", 150) << QStringList{} << with("qty", "12");
    QTest::newRow("a popup is left alone")
        << "popupField" << true << "" << false << typed("TOOL-HAM\n", 5) << QStringList{}
        << with("popupField", "TOOL-HAM");
    QTest::newRow("switched off")
        << "plain" << false << "" << false << typed("ABC\n", 5) << QStringList{} << with("plain", "ABC");
}

void TestScanBurst::catcher() {
    QFETCH(QString, focus);
    QFETCH(bool, enabled);
    QFETCH(QString, before);
    QFETCH(bool, selected);
    QFETCH(Keys, keys);
    QFETCH(QStringList, scans);
    QFETCH(QStringList, landed);

    test::QmlFixture fixture;
    QObject* page = fixture.load(QString::fromUtf8(pageQml));
    QVERIFY(page);
    page->setProperty("catcherEnabled", enabled);
    auto* field = fixture.find<QQuickItem>("field");
    QVERIFY(field);
    field->setProperty("text", before);
    if (selected)
        QMetaObject::invokeMethod(field, "selectAll");
    else
        field->setProperty("cursorPosition", before.size());
    if (focus == "popupField") {
        QObject* popup = fixture.find<QObject>("popup");
        QMetaObject::invokeMethod(popup, "open");
        QTRY_VERIFY(popup->property("opened").toBool());
    }
    auto* target = fixture.find<QQuickItem>(focus);
    QVERIFY(target);
    target->forceActiveFocus();
    QTRY_VERIFY(target->hasActiveFocus());

    Sender sender{fixture.window()};
    sender.send(keys);

    // Held keys are delivered after a short wait when nothing follows them.
    auto where = [&] {
        QStringList l;
        for (const char* name : {"field", "other", "qty", "plain", "popupField"}) {
            QObject* o = fixture.find<QObject>(QString::fromLatin1(name));
            const QString text = QString::fromLatin1(name) == "plain" ? page->property("plainGot").toString()
                                                                     : o->property("text").toString();
            l << QString::fromLatin1(name) + "=" + text;
        }
        return l;
    };
    QTRY_COMPARE(where(), landed);
    QTest::qWait(200);
    QCOMPARE(where(), landed);
    QCOMPARE(page->property("scans").toStringList(), scans);
}

void TestScanBurst::personsKeysKeepTheirOrder() {
    // Keys held back on a plain item, then the focus moves into a text field on the next
    // key: "a" (held), a pause, then "b" arrives — "a" must reach the plain item before "b"
    // is handled, and nothing is lost or doubled.
    test::QmlFixture fixture;
    QObject* page = fixture.load(QString::fromUtf8(pageQml));
    QVERIFY(page);
    auto* plain = fixture.find<QQuickItem>("plain");
    plain->forceActiveFocus();
    Sender sender{fixture.window()};
    sender.send(typed("xyz", 100));
    QCOMPARE(page->property("plainGot").toString(), QStringLiteral("xy"));
    QTRY_COMPARE(page->property("plainGot").toString(), QStringLiteral("xyz"));
    QCOMPARE(page->property("scans").toStringList(), QStringList{});
}

void TestScanBurst::keysStayWhereTheyWereTyped_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<Keys>("keys");
    // How the focus then reaches the scan field: "click" or "program" (forceActiveFocus).
    QTest::addColumn<QString>("move");
    QTest::addColumn<int>("afterMs");  // the gap before the scan's first key
    QTest::addColumn<QString>("fromGot");

    // A quantity typed at full speed, the scan field clicked at once, then the scanner: the
    // held quantity must neither be typed into the scan field nor join the scanned code.
    QTest::newRow("Qty typed, clicked away, scanned") << "qty" << typed("10", 0) << "click" << 0 << "10";
    QTest::newRow("one Qty key") << "qty" << typed("7", 0) << "click" << 2 << "7";
    QTest::newRow("Qty typed, the program moves the focus") << "qty" << typed("10", 0) << "program" << 0 << "10";
    QTest::newRow("keys on a plain item, clicked away") << "plain" << typed("ab", 1) << "click" << 1 << "ab";
    QTest::newRow("after the keys were delivered") << "qty" << typed("10", 0) << "click" << 300 << "10";
}

void TestScanBurst::keysStayWhereTheyWereTyped() {
    QFETCH(QString, from);
    QFETCH(Keys, keys);
    QFETCH(QString, move);
    QFETCH(int, afterMs);
    QFETCH(QString, fromGot);

    test::QmlFixture fixture;
    QObject* page = fixture.load(QString::fromUtf8(pageQml));
    QVERIFY(page);
    auto* origin = fixture.find<QQuickItem>(from);
    auto* field = fixture.find<QQuickItem>("field");
    origin->forceActiveFocus();
    QTRY_VERIFY(origin->hasActiveFocus());

    Sender sender{fixture.window()};
    sender.send(keys);
    if (afterMs > 150)
        QTest::qWait(afterMs);
    if (move == "click")
        test::click(field);
    else
        field->forceActiveFocus();
    QVERIFY(field->hasActiveFocus());
    sender.send(Keys{{"P", afterMs}} + typed("-001\n", 2));

    const auto got = [&] {
        return from == "plain" ? page->property("plainGot").toString() : origin->property("text").toString();
    };
    QTRY_COMPARE(got(), fromGot);
    QCOMPARE(field->property("text").toString(), QStringLiteral("P-001"));
    QCOMPARE(page->property("scans").toStringList(), QStringList{"P-001"});
    QTest::qWait(200);
    QCOMPARE(got(), fromGot);
    QCOMPARE(field->property("text").toString(), QStringLiteral("P-001"));
}

QTEST_MAIN(TestScanBurst)
#include "tst_scan_burst.moc"
