// Which history entries offer "Undo", and what a history tells about undone entries.

#include "data/stock/undo.h"

#include <QTest>
#include <QTimeZone>

using namespace corvane;

namespace {

// Goes through fromMap rather than setting fields, so the reading of the keys and of the ISO date
// is exercised too. A non-empty `reverts` makes the entry an undo, with a delta of 5 instead of
// -5.
QuantityEvent makeEvent(const QString& id, const QString& user, const QDateTime& at, const QString& request,
                    const QString& reverts = {}, const QString& receipt = {}) {
    QVariantMap m{{"id", id},
                  {"item_id", "i-1"},
                  {"user_id", user},
                  {"delta", reverts.isEmpty() ? -5 : 5},
                  {"quantity_before", 10},
                  {"quantity_after", reverts.isEmpty() ? 5 : 10},
                  {"created_at", at.toString(Qt::ISODate)}};
    // An empty argument leaves its key out of the map altogether instead of storing an empty
    // string.
    if (!request.isEmpty())
        m.insert("client_request_id", request);
    if (!reverts.isEmpty())
        m.insert("reverts_event_id", reverts);
    if (!receipt.isEmpty())
        m.insert("transfer_receipt_id", receipt);
    return QuantityEvent::fromMap(m);
}

// Passed to the rule as the present moment, so the ages below do not depend on the machine's
// clock.
const QDateTime kNow = QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);

}  // namespace

class TstUndoRules : public QObject {
    Q_OBJECT

private slots:
    void offersUndo_data() {
        QTest::addColumn<QString>("author");
        QTest::addColumn<int>("hoursAgo");
        QTest::addColumn<QString>("kind");  // change, undo, transfer, no request
        QTest::addColumn<bool>("undone");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("mayAdjust");
        QTest::addColumn<bool>("offered");
        QTest::newRow("own change, an hour ago") << "me" << 1 << "change" << false << false << true << true;
        QTest::newRow("own change, a day ago") << "me" << 25 << "change" << false << false << true << false;
        QTest::newRow("own change, the right lost") << "me" << 1 << "change" << false << false << false << false;
        QTest::newRow("another's change") << "you" << 1 << "change" << false << false << true << false;
        // 170 hours is 7 days and 2 hours, well past the 25 at which an own change is refused, so
        // this row shows an admin held back by neither age nor authorship.
        QTest::newRow("admin, another's change a week ago") << "you" << 170 << "change" << false << true << true << true;
        // From here on the user is an admin who may adjust and the entry is an hour old, so a
        // refusal has to come from the entry's own state or kind.
        QTest::newRow("already undone") << "me" << 1 << "change" << true << true << true << false;
        QTest::newRow("an undo entry") << "me" << 1 << "undo" << false << true << true << false;
        QTest::newRow("half of a transfer") << "me" << 1 << "transfer" << false << true << true << false;
        QTest::newRow("no request id") << "me" << 1 << "no request" << false << true << true << false;
    }
    void offersUndo() {
        QFETCH(QString, author);
        QFETCH(int, hoursAgo);
        QFETCH(QString, kind);
        QFETCH(bool, undone);
        QFETCH(bool, admin);
        QFETCH(bool, mayAdjust);
        QFETCH(bool, offered);
        // 25 hours ago is kNow minus 90000 seconds, 11:00 on 14 December. The kind decides which
        // ids are filled in: "change" has a request id alone, "no request" none of the three.
        const QuantityEvent e = makeEvent("e-1", author, kNow.addSecs(-3600 * hoursAgo), kind == "no request" ? "" : "r-1",
                                      kind == "undo" ? "e-0" : "", kind == "transfer" ? "t-1" : "");
        // The namespace is spelled out because the slot of the same name hides the function.
        QCOMPARE(corvane::offersUndo(e, undone, "me", admin, mayAdjust, kNow), offered);
    }

    // Only entries whose undo is in the list read as undone; an undo names the change it took back
    // when that change is in the list too.
    void undoMarks() {
        // Newest first. u-1 takes back e-2, which is listed; u-0 takes back e-gone, which is not,
        // so its text can give no date.
        const QList<QuantityEvent> events{
            makeEvent("u-1", "me", kNow, "r-3", "e-2"),
            makeEvent("e-2", "me", kNow.addSecs(-60), "r-2"),
            makeEvent("e-1", "me", kNow.addSecs(-120), "r-1"),
            makeEvent("u-0", "me", kNow.addSecs(-180), "r-0", "e-gone"),
        };
        const QHash<QString, UndoMarks> marks = corvane::undoMarks(events);
        QVERIFY(marks.value("e-2").undone);
        QVERIFY(marks.value("e-2").undoneText.startsWith("Undone "));
        QVERIFY(!marks.value("e-1").undone);
        QVERIFY(marks.value("u-1").undoOfText.startsWith("Takes back the change of "));
        QCOMPARE(marks.value("u-0").undoOfText, QStringLiteral("Takes back an earlier change"));
    }
};

QTEST_GUILESS_MAIN(TstUndoRules)
#include "tst_undo_rules.moc"
