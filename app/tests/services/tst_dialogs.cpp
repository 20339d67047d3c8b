// Dialogs awaited from C++ and drawn by the QML dialog host.

#include "core/services/dialogs.h"
#include "qml_fixture.h"
#include "wait.h"

#include <QDateTime>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace corvane;

namespace {
// Waits for the named control of the open dialog, lets its opening transition finish, and
// clicks it.
void clickWhenShown(test::QmlFixture& fixture, const QString& name) {
    // The lookup is repeated on each poll, so a control that is created late is still found, and
    // the null check comes before isVisible().
    QTRY_VERIFY(fixture.find<QQuickItem>(name) && fixture.find<QQuickItem>(name)->isVisible());
    // Both kinds of dialog use the same button names, so the popup is looked up by its own name,
    // confirm first and then prompt. Its "opened" turns true only once the enter transition has
    // ended; until then the button may still be moving under the click.
    auto* popup = fixture.find<QObject>(QStringLiteral("confirmDialog"));
    if (!popup)
        popup = fixture.find<QObject>(QStringLiteral("promptDialog"));
    QVERIFY(popup);
    QTRY_VERIFY(popup->property("opened").toBool());
    test::click(fixture.find<QQuickItem>(name));
}
}  // namespace

// DialogHost is one instance shared by all the tests here. Each test that needs a drawn dialog
// loads the host view into a fixture of its own, which goes away with the test.
class TstDialogs : public QObject {
    Q_OBJECT
private slots:
    void init() { test::failOnAnyWarning(); }

    // Needs a host with no view attached, which the first check makes sure of. Both requests must
    // still finish by themselves, with the same answers as a cancel: false, and nullopt instead of
    // an empty string.
    void withoutHostEveryDialogIsDismissed() {
        DialogHost* host = DialogHost::instance();
        QVERIFY(!host->attached());
        QCOMPARE(test::wait(host->confirm({QStringLiteral("Delete?"), QString()})), false);
        QCOMPARE(test::wait(host->prompt({QStringLiteral("Name")})), std::nullopt);
    }

    void confirmAnswers_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("answer");
        QTest::newRow("action") << "dialogConfirm" << true;
        QTest::newRow("cancel") << "dialogCancel" << false;
    }
    void confirmAnswers() {
        QFETCH(QString, button);
        QFETCH(bool, answer);
        test::QmlFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("core/ui/DialogHostView.qml")));
        QVERIFY(DialogHost::instance()->attached());
        ConfirmRequest request{QStringLiteral("Delete folder?"), QStringLiteral("Items move to the parent."),
                               QStringLiteral("Delete")};
        // The request is started first and awaited after the click. Waiting here would block
        // before anything could press the button.
        auto answered = DialogHost::instance()->confirm(request);
        clickWhenShown(fixture, button);
        QCOMPARE(test::wait(std::move(answered)), answer);
    }

    void promptReturnsTextOrNothing() {
        test::QmlFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("core/ui/DialogHostView.qml")));
        auto typed = DialogHost::instance()->prompt({QStringLiteral("Delete forever")});
        QTRY_VERIFY(fixture.find<QQuickItem>(QStringLiteral("promptField")));
        fixture.find<QQuickItem>(QStringLiteral("promptField"))->setProperty("text", QStringLiteral("DELETE"));
        clickWhenShown(fixture, QStringLiteral("dialogConfirm"));
        QCOMPARE(test::wait(std::move(typed)), std::optional<QString>(QStringLiteral("DELETE")));
        // The next prompt uses the same object names, so the old dialog has to be gone first;
        // otherwise the lookup below could find the old field, still holding "DELETE".
        QTRY_VERIFY(!fixture.find<QObject>(QStringLiteral("promptDialog")));  // destroyed after answering

        // The fourth value is the text the field starts with. Cancelling must give nullopt even
        // though the field holds "Old".
        auto cancelled = DialogHost::instance()->prompt({QStringLiteral("Rename"), {}, {}, QStringLiteral("Old")});
        QTRY_VERIFY(fixture.find<QQuickItem>(QStringLiteral("promptField")));
        QCOMPARE(fixture.find<QQuickItem>(QStringLiteral("promptField"))->property("text").toString(), QStringLiteral("Old"));
        clickWhenShown(fixture, QStringLiteral("dialogCancel"));
        QCOMPARE(test::wait(std::move(cancelled)), std::nullopt);
    }

    // Custom dialogs answer with script values; screens must get plain maps and lists (a
    // QJSValue fails a map check, and the job form was read as cancelled).
    void customAnswersArePlainValues_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QVariant>("expected");
        // The outer parentheses of a raw string are its delimiters, so the answer here starts at
        // the brace. The date and null member rows use ordinary strings, where the parentheses
        // belong to the script and change nothing.
        QTest::newRow("object") << R"({ name: "Smith & Sons", count: 3, open: true })"
                                << QVariant(QVariantMap{{"name", "Smith & Sons"}, {"count", 3}, {"open", true}});
        QTest::newRow("nested") << R"({ lines: ["a", { sku: "B-1", qty: 2 }], job: { id: "j" } })"
                                << QVariant(QVariantMap{
                                       {"lines", QVariantList{"a", QVariantMap{{"sku", "B-1"}, {"qty", 2}}}},
                                       {"job", QVariantMap{{"id", "j"}}}});
        QTest::newRow("array") << R"([1, "two"])" << QVariant(QVariantList{1, "two"});
        // Script months count from 0, so month 2 is March. Both sides are in local time.
        QTest::newRow("date") << "({ day: new Date(2026, 2, 5, 9, 30) })"
                              << QVariant(QVariantMap{{"day", QDateTime(QDate(2026, 3, 5), QTime(9, 30))}});
        // The key must stay in the map with an invalid value, not be dropped.
        QTest::newRow("null member") << "({ note: null })" << QVariant(QVariantMap{{"note", QVariant()}});
        QTest::newRow("text") << R"("PNT-1")" << QVariant(QStringLiteral("PNT-1"));
        QTest::newRow("undefined") << "undefined" << QVariant();
        QTest::newRow("null") << "null" << QVariant();
    }
    // Writes a small QML dialog with the answer pasted in as a script expression, registers it and
    // opens it through the host. Its open() emits finished at once, so no click is needed.
    void customAnswersArePlainValues() {
        QFETCH(QString, answer);
        QFETCH(QVariant, expected);
        QTemporaryDir dir;
        QFile qml(dir.filePath(QStringLiteral("Answering.qml")));
        QVERIFY(qml.open(QIODevice::WriteOnly));
        qml.write(QStringLiteral("import QtQuick\nQtObject {\n property var args\n signal finished(var result)\n"
                                 " function open() { finished(%1) }\n}\n")
                      .arg(answer)
                      .toUtf8());
        // Closing writes out the buffered text before the QML engine reads the file. The directory
        // is declared before the fixture, so it is removed after the fixture is gone.
        qml.close();
        // Each data row registers the same name again with the file from its own directory, so the
        // latest registration has to be the one that opens.
        DialogHost::registerDialog(QStringLiteral("answering"), QUrl::fromLocalFile(qml.fileName()));
        test::QmlFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("core/ui/DialogHostView.qml")));
        const QVariant got = test::wait(DialogHost::instance()->open(QStringLiteral("answering")));
        QCOMPARE(got, expected);
        // QVariant equality accepts numbers of different types, such as 3 and 3.0, so the type is
        // compared as well. This covers the outer value, not the members inside a map or list.
        QCOMPARE(got.typeId(), expected.typeId());
    }

    void hostGoingAwayDismissesOpenDialog() {
        // Held by pointer so that the view can be destroyed in the middle of the test, while the
        // answer is still pending.
        auto fixture = std::make_unique<test::QmlFixture>();
        QVERIFY(fixture->load(QStringLiteral("core/ui/DialogHostView.qml")));
        auto answered = DialogHost::instance()->confirm({QStringLiteral("Leave?")});
        // The dialog has to be on screen before the view goes, so that an open dialog is dismissed
        // and not a request still waiting to be shown.
        QTRY_VERIFY(fixture->find<QObject>(QStringLiteral("confirmDialog")));
        fixture.reset();
        QCOMPARE(test::wait(std::move(answered)), false);
    }
};

QTEST_MAIN(TstDialogs)
#include "tst_dialogs.moc"
