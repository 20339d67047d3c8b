// The jobs views as drawn, offline and failing on any QML warning: the date picker (keys,
// clicks, the allowed range; also run under other time zones), the job form (name focused,
// blank name does nothing, clear buttons only with a date, the picker closing alone, an end
// before the start refused, the answer), the list without an
// inventory, a job's page and the field purchase sheet.

#include "qml_fixture.h"
#include "screen_fixture.h"
#include "window_helpers.h"

#include "shared/models/job.h"

#include <QJsonArray>
#include <QJSValue>
#include <QJsonObject>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

namespace {

// Finds a part by its objectName, walking down from the window's content item. Popups hang under
// that same item, so the parts of an open picker or form are found here too. The result is null
// while nothing has that name, so a part that appears late has to be polled for.
QQuickItem* item(test::QmlFixture& f, const char* name) {
    return test::findItem(f.window()->contentItem(), QString::fromLatin1(name));
}

// The host copies each picked day into `got`, which starts empty. The tests read it from C++ to
// tell whether a day was picked and which one, without connecting to the signal.
const char* kPickerHost = R"(import QtQuick
import Corvane
Item {
    width: 600; height: 600
    property string got: ""
    DatePicker {
        id: picker
        objectName: "pickerUnderTest"
        onPicked: day => parent.got = day
    }
}
)";

}  // namespace

// Each test loads its QML into a fixture of its own, so no picked day or form answer carries over
// to the next. Checks that depend on the event loop use the QTRY macros, which poll; plain checks
// read a state that should already hold.
class TstJobsQml : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init() before every test function, so the rule about warnings is set anew for
    // each one.
    void init() { test::failOnAnyWarning(); }

    // A click selects a day and keeps the picker open; "OK" picks it, "Cancel" keeps the value
    // and a double click picks at once.
    void datePickerSelectsThenPicks() {
        test::QmlFixture f;
        QObject* root = f.load(QString::fromLatin1(kPickerHost));
        QVERIFY(root);
        f.window()->resize(600, 600);
        QObject* picker = f.find<QObject>("pickerUnderTest");
        // invokeMethod matches arguments by type, and an untyped QML parameter counts as a
        // QVariant, so the ISO date is wrapped in one.
        QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, QStringLiteral("2026-01-01")));
        // A popup's `opened` turns true only once its enter transition is over, so the clicks that
        // follow do not land on a moving popup.
        QTRY_VERIFY(picker->property("opened").toBool());
        QCOMPARE(item(f, "datePickerMonth")->property("text").toString(), QStringLiteral("January 2026"));
        QQuickItem* day = nullptr;
        // The assignment sits inside the polled condition: the lookup is repeated until the day
        // exists, and the pointer is kept for the checks below.
        QTRY_VERIFY((day = item(f, "datePickerDay_2026-01-09")));
        test::click(day);
        QTRY_VERIFY(day->property("selected").toBool());
        // Waiting shows that something does not happen: a picker that closed a moment after the
        // click would slip past an immediate check.
        QTest::qWait(200);
        QVERIFY(picker->property("opened").toBool());
        QCOMPARE(root->property("got").toString(), QString());
        test::click(item(f, "datePickerOk"));
        QTRY_COMPARE(root->property("got").toString(), QStringLiteral("2026-01-09"));
        // Closing is read from `visible`, which stays true until the exit transition has ended;
        // `opened` already turns false when that transition starts.
        QTRY_VERIFY(!picker->property("visible").toBool());

        QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, QStringLiteral("2026-01-09")));
        QTRY_VERIFY(picker->property("opened").toBool());
        // The 20th differs from the 9th picked before, so a "Cancel" that picked after all would
        // show up in `got`.
        test::click(item(f, "datePickerDay_2026-01-20"));
        test::click(item(f, "datePickerCancel"));
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(root->property("got").toString(), QStringLiteral("2026-01-09"));

        QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, QStringLiteral("2026-01-09")));
        QTRY_VERIFY(picker->property("opened").toBool());
        day = item(f, "datePickerDay_2026-01-22");
        // The event goes to the window, not to the item, so the middle of the day's cell is first
        // mapped to scene coordinates.
        QTest::mouseDClick(f.window(), Qt::LeftButton, Qt::NoModifier,
                           day->mapToScene(QPointF(day->width() / 2, day->height() / 2)).toPoint());
        QTRY_COMPARE(root->property("got").toString(), QStringLiteral("2026-01-22"));
        QTRY_VERIFY(!picker->property("visible").toBool());

        // Keys: a week on, a day back, a month on, a year back; Enter picks.
        QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, QStringLiteral("2026-01-09")));
        QTRY_VERIFY(picker->property("opened").toBool());
        // From 2026-01-09, Down gives 01-16, Left 01-15 and PageDown 02-15; Shift+PageUp then goes
        // back a year to 2025-02-15, the day Return picks.
        for (const int key : {int(Qt::Key_Down), int(Qt::Key_Left), int(Qt::Key_PageDown)})
            QTest::keyClick(f.window(), Qt::Key(key));
        QTest::keyClick(f.window(), Qt::Key_PageUp, Qt::ShiftModifier);
        QTest::keyClick(f.window(), Qt::Key_Return);
        QTRY_COMPARE(root->property("got").toString(), QStringLiteral("2025-02-15"));
    }

    // The first allowed day stops every step back; a value outside the range opens on today.
    void datePickerKeepsToItsRange() {
        test::QmlFixture f;
        QObject* root = f.load(QString::fromLatin1(kPickerHost));
        QVERIFY(root);
        QObject* picker = f.find<QObject>("pickerUnderTest");
        QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, QStringLiteral("2020-01-03")));
        QTRY_VERIFY(picker->property("opened").toBool());
        // January 2020 is the first month allowed, so there is no way back from it. Its grid still
        // draws 2019-12-31 as a leading cell, but disabled.
        QVERIFY(!item(f, "datePickerPrevMonth")->isEnabled());
        QVERIFY(!item(f, "datePickerDay_2019-12-31")->isEnabled());
        // From 3 January both Up (27 December) and PageUp (3 December) would leave the range. The
        // three Lefts then need only two steps to reach the 1st, and the third must not go past
        // it. The outcome is 2020-01-01 whether a step too far stops at the edge or is ignored.
        for (const int key : {int(Qt::Key_Up), int(Qt::Key_PageUp), int(Qt::Key_Left), int(Qt::Key_Left),
                              int(Qt::Key_Left)})
            QTest::keyClick(f.window(), Qt::Key(key));
        // Key_Enter is the keypad's key, while the test above uses Key_Return; both have to pick.
        QTest::keyClick(f.window(), Qt::Key_Enter);
        QTRY_COMPARE(root->property("got").toString(), QStringLiteral("2020-01-01"));

        QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, QStringLiteral("2100-01-02")));
        QTRY_VERIFY(picker->property("opened").toBool());
        const QDate today = QDate::currentDate();
        QCOMPARE(picker->property("year").toInt(), today.year());
        // The picker counts months from 0 as JavaScript dates do, while QDate counts from 1: March
        // is 2 here and 3 there.
        QCOMPARE(picker->property("month").toInt(), today.month() - 1);
        QCOMPARE(picker->property("day").toInt(), today.day());
        QTest::keyClick(f.window(), Qt::Key_Escape);
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(root->property("got").toString(), QStringLiteral("2020-01-01"));  // cancelled: unchanged
    }

    // One form is carried through all the steps, so their order matters: the refused end date
    // needs the start picked earlier, and the form has to stay open until the last confirm.
    void jobForm() {
        test::QmlFixture f;
        // `result` holds the text "open" until the form answers, so finding that text unchanged
        // later proves that `finished` was not emitted. The parentheses around the `args` value
        // make it an object literal and not a block of statements.
        QObject* root = f.load(QStringLiteral(R"(import QtQuick
import Corvane
Item {
    width: 800; height: 700
    property var result: "open"
    JobFormDialog {
        objectName: "formUnderTest"
        args: ({ title: "New job", confirmLabel: "Create" })
        onFinished: answer => parent.result = answer
    }
}
)"));
        QVERIFY(root);
        f.window()->resize(800, 700);
        QObject* form = f.find<QObject>("formUnderTest");
        QMetaObject::invokeMethod(form, "open");
        QQuickItem* name = nullptr;
        // Focus arrives some time after open(), so both the lookup and the focus are polled; the
        // && keeps a name field not yet found from being dereferenced.
        QTRY_VERIFY((name = item(f, "jobFormName")) && name->hasActiveFocus());
        QVERIFY(!item(f, "jobFormClearStart")->isEnabled());
        QVERIFY(!item(f, "jobFormClearEnd")->isEnabled());
        QCOMPARE(item(f, "jobFormStart")->property("text").toString(), QStringLiteral("Start date"));

        // A blank name: nothing happens, nothing is said.
        QTest::keyClick(f.window(), Qt::Key_Space);
        // The focused name field has just received a space, so this tries a name that is blank
        // without being empty.
        test::click(item(f, "jobFormConfirm"));
        QTest::qWait(200);
        QVERIFY(form->property("visible").toBool());
        QCOMPARE(root->property("result").toString(), QStringLiteral("open"));

        // The click on the confirm button may have moved the focus. The space typed before may
        // also still stand in front of the name, which is why later checks trim it.
        name->forceActiveFocus();
        test::type(name, QStringLiteral("Smith changeout #2"));
        test::type(item(f, "jobFormCustomer"), QStringLiteral("Smith, Ann"));

        // The start from the picker: a click on the day, then "OK". The form and what was
        // typed stay.
        QObject* picker = nullptr;
        // Clicks the form's date button, then reopens the picker at 2026-03-05, so that the March
        // 2026 days looked up by name exist whatever today's date is. It sets the outer `picker`,
        // which stays null if none is found; the first use below checks for that.
        const auto openPicker = [&](const char* button) {
            test::click(item(f, button));
            picker = f.find<QObject>("datePicker");
            if (picker)
                QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, QStringLiteral("2026-03-05")));
        };
        openPicker("jobFormStart");
        QTRY_VERIFY(picker && picker->property("opened").toBool());
        test::click(item(f, "datePickerDay_2026-03-05"));
        test::click(item(f, "datePickerOk"));
        QTRY_VERIFY(!picker->property("visible").toBool());
        QTRY_COMPARE(item(f, "jobFormStart")->property("text").toString(), QStringLiteral("Mar 5, 2026"));
        QVERIFY(item(f, "jobFormClearStart")->isEnabled());
        // Picking a start must leave the end untouched, so its clear button is still disabled.
        QVERIFY(!item(f, "jobFormClearEnd")->isEnabled());
        QVERIFY(form->property("visible").toBool());
        QCOMPARE(name->property("text").toString().trimmed(), QStringLiteral("Smith changeout #2"));

        // Cancel and Escape close only the picker.
        for (const bool escape : {false, true}) {
            openPicker("jobFormEnd");
            QTRY_VERIFY(picker->property("opened").toBool());
            // A day is selected before leaving, so the check on the button's text also shows that
            // the dropped selection did not reach the form.
            test::click(item(f, "datePickerDay_2026-03-04"));
            if (escape)
                QTest::keyClick(f.window(), Qt::Key_Escape);
            else
                test::click(item(f, "datePickerCancel"));
            QTRY_VERIFY(!picker->property("visible").toBool());
            // Gives the form time to close, in case the same Escape or click had reached it as
            // well.
            QTest::qWait(100);
            QVERIFY(form->property("visible").toBool());
            QCOMPARE(item(f, "jobFormEnd")->property("text").toString(), QStringLiteral("End date"));
        }

        // An end before the start is refused in the form.
        openPicker("jobFormEnd");
        QTRY_VERIFY(picker->property("opened").toBool());
        // The 4th is one day before the start on the 5th, the closest end that must be refused.
        test::click(item(f, "datePickerDay_2026-03-04"));
        test::click(item(f, "datePickerOk"));
        QTRY_VERIFY(!picker->property("visible").toBool());
        QTRY_VERIFY(item(f, "jobFormError")->isVisible());
        QCOMPARE(item(f, "jobFormError")->property("text").toString(),
                 QStringLiteral("End date cannot be before the start date."));
        // Confirming while the error stands must neither close the form nor send an answer.
        test::click(item(f, "jobFormConfirm"));
        QTest::qWait(200);
        QVERIFY(form->property("visible").toBool());
        QCOMPARE(root->property("result").toString(), QStringLiteral("open"));
        // Without an end there is nothing to compare with the start, so the error goes and the
        // next confirm is accepted.
        test::click(item(f, "jobFormClearEnd"));
        QTRY_VERIFY(!item(f, "jobFormError")->isVisible());

        test::click(item(f, "jobFormConfirm"));
        // A JavaScript object stored in a `var` property can reach C++ wrapped in a QJSValue, so
        // it is unwrapped before being read as a map. While `result` is still the text "open" the
        // map is empty, which the polling below takes as no answer yet.
        const auto answered = [&] {
            QVariant v = root->property("result");
            if (v.canConvert<QJSValue>())
                v = v.value<QJSValue>().toVariant();
            return v.toMap();
        };
        QTRY_VERIFY(!answered().isEmpty());
        const QVariantMap answer = answered();
        QCOMPARE(answer.value("name").toString().trimmed(), QStringLiteral("Smith changeout #2"));
        QCOMPARE(answer.value("customerName").toString(), QStringLiteral("Smith, Ann"));
        QCOMPARE(answer.value("scheduledStart").toString(), QStringLiteral("2026-03-05"));
        // A missing key and a null value both read as an empty string here, so either form of "no
        // end date" passes.
        QCOMPARE(answer.value("scheduledEnd").toString(), QString());
    }

    void jobsListWithoutInventory() {
        // Declared before the QML fixture and so destroyed after it: the screen's surroundings are
        // in place when it loads and outlast it.
        test::ScreenFixture screen;  // offline: no memberships
        test::QmlFixture f;
        QObject* root = f.load(QStringLiteral("features/jobs/JobsScreen.qml"));
        QVERIFY(root);
        QTRY_VERIFY(item(f, "jobsNoInventory") && item(f, "jobsNoInventory")->isVisible());
        QCOMPARE(item(f, "jobsNoInventory")->property("text").toString(), QStringLiteral("Select an inventory first."));
        // The button exists but is hidden; were it not created at all, this line would dereference
        // null.
        QVERIFY(!item(f, "jobsNewJob")->isVisible());
    }

    void jobPageAndSheetDraw() {
        test::ScreenFixture screen;
        // Set before the page is loaded, so its first request already gets this answer. Requests
        // for the material lines get one row and all others an empty list.
        screen.transport->answer = [](const supa::Request& r) {
            if (r.path().contains("job_material_lines"))
                return test::json(QJsonArray{QJsonObject{{"id", "l-1"},
                                                         {"job_id", "j-1"},
                                                         {"organization_id", "o-1"},
                                                         {"item_name", "3/4\" PVC elbow"},
                                                         {"quantity", 3},
                                                         {"unit_price_cents", 101},
                                                         {"source", "adhoc"},
                                                         {"image_path", "o-1/job-materials/j-1/p.jpg"},
                                                         {"created_at", "2026-03-05T14:07:00Z"}}});
            return test::json(QJsonArray{});
        };
        const Job job = Job::fromMap({{"id", "j-1"},
                                      {"organization_id", "o-1"},
                                      {"name", "Smith changeout #2"},
                                      {"customer_name", "Smith, Ann"},
                                      {"status", "open"},
                                      {"scheduled_start", "2026-03-05"},
                                      {"created_at", "2026-03-01T08:00:00Z"},
                                      {"updated_at", "2026-03-01T08:00:00Z"}});
        test::QmlFixture f;
        // The job is handed over as a property, so the title can be checked at once, while the
        // material lines have to be waited for.
        QObject* root = f.load(QStringLiteral("features/jobs/JobDetailScreen.qml"),
                               {{"jobId", "j-1"}, {"job", QVariant::fromValue(job)}});
        QVERIFY(root);
        QCOMPARE(root->property("title").toString(), QStringLiteral("Smith changeout #2"));
        QTRY_VERIFY(item(f, "materialCard_l-1"));
        // The row's 101 cents must come out as $1.01; an amount that is not whole dollars also
        // checks the two decimals.
        QTRY_VERIFY(item(f, "materialSubtitle")->property("text").toString().contains("Unit $1.01"));
        QVERIFY(item(f, "jobFieldPurchase")->isVisible());
        QVERIFY(item(f, "jobEdit")->isVisible());
        QCOMPARE(item(f, "jobDetailSchedule")->property("text").toString(), QStringLiteral("Start Mar 5, 2026"));
        // The photo's address cannot be signed offline: the no-address face.
        QTRY_COMPARE(item(f, "itemImagePlaceholder")->property("name").toString(), QStringLiteral("image_not_supported"));

        // The sheet gets a second fixture with its own window, so the lookups below start from
        // that window and not from the job page's.
        test::QmlFixture g;
        QObject* host = g.load(QStringLiteral(R"(import QtQuick
import Corvane
Item {
    width: 800; height: 800
    AdhocMaterialSheet {
        objectName: "sheetUnderTest"
        args: ({ initialSku: "0123456789012", initialName: "PVC elbow" })
    }
}
)"));
        QVERIFY(host);
        g.window()->resize(800, 800);
        QObject* sheet = g.find<QObject>("sheetUnderTest");
        QMetaObject::invokeMethod(sheet, "open");
        QTRY_VERIFY(sheet->property("opened").toBool());
        QQuickItem* sku = test::findItem(g.window()->contentItem(), "adhocSku");
        QQuickItem* name = test::findItem(g.window()->contentItem(), "adhocName");
        // The code starts with a zero, which would be lost if it were turned into a number on the
        // way.
        QCOMPARE(sku->property("text").toString(), QStringLiteral("0123456789012"));
        QCOMPARE(name->property("text").toString(), QStringLiteral("PVC elbow"));
        QVERIFY(!name->hasActiveFocus());  // a name was given: the user picks the job first
        // The transport still answers the jobs request with an empty list, so the sheet has no job
        // to offer and says so once that answer is in.
        QTRY_VERIFY(test::findItem(g.window()->contentItem(), "adhocNoJobs")->isVisible());
    }
};

// The class is declared in this .cpp file, so its moc output has to be included here, after the
// class.
QTEST_MAIN(TstJobsQml)
#include "tst_jobs_qml.moc"
