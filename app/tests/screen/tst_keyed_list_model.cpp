// The keyed list model changes rows in place: what stays keeps its place in the view.

#include "core/keyed_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

namespace {
// "a", "b:2" (key b, value 2) ...
QVariantList rowsOf(const QString& spec) {
    // A part without a colon gets the value "1", so "b" and "b:1" give the same row, while "b:7"
    // keeps the key and differs in "v" alone. An empty spec gives no rows, because empty parts are
    // skipped.
    QVariantList rows;
    for (const QString& part : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList kv = part.split(QLatin1Char(':'));
        rows << QVariantMap{{"id", kv[0]}, {"v", kv.value(1, QStringLiteral("1"))}};
    }
    return rows;
}
}  // namespace

class TstKeyedListModel : public QObject {
    Q_OBJECT

private slots:
    void changesInPlace_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Signals: a run of neighbouring rows goes or comes in one.
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("updated");
        QTest::addColumn<int>("resets");
        QTest::newRow("same rows: nothing") << "a b c" << "a b c" << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("a folder opens: rows inserted in the middle") << "a b c" << "a x y b c" << 0 << 1 << 0 << 0 << 0;
        QTest::newRow("a folder closes") << "a x y b c" << "a b c" << 1 << 0 << 0 << 0 << 0;
        QTest::newRow("one row's data changes") << "a b c" << "a b:7 c" << 0 << 0 << 0 << 1 << 0;
        // Taking c from the end to the front is enough: a and b keep their order, so one move
        // covers all three rows.
        QTest::newRow("reordered") << "a b c" << "c a b" << 0 << 0 << 1 << 0 << 0;
        QTest::newRow("emptied") << "a b" << "" << 1 << 0 << 0 << 0 << 0;
        QTest::newRow("from empty") << "" << "a b" << 0 << 1 << 0 << 0 << 0;
        // b and d go, but c stays between them, so that is two removals. x comes alone and y z
        // together, so two insertions. a, c and e keep their order and need no move.
        QTest::newRow("apart: two runs each way") << "a b c d e" << "x a c y z e" << 2 << 2 << 0 << 0 << 0;
        // b goes, d moves to the front, e comes in between a and c, and d's value changes from 1
        // to 2: one signal of each kind.
        QTest::newRow("mixed") << "a b c d" << "d:2 a e c" << 1 << 1 << 1 << 1 << 0;
        // With two rows keyed "a" a key no longer names one row, so a single reset is expected and
        // no row signals.
        QTest::newRow("duplicate keys: replaced whole") << "a b" << "a a" << 0 << 0 << 0 << 0 << 1;
    }
    void changesInPlace() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        KeyedListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first fill happens before the spies exist, so they count the signals of the second
        // setRows() alone. The tester is attached earlier and checks both.
        model.setRows(rowsOf(before));
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy updated(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRows(rowsOf(after));
        QCOMPARE(model.rows(), rowsOf(after));
        // QTEST compares with the named column of the current data row. The cast matches that
        // column's int type.
        QTEST(int(removed.count()), "removed");
        QTEST(int(inserted.count()), "inserted");
        QTEST(int(moved.count()), "moved");
        QTEST(int(updated.count()), "updated");
        QTEST(int(resets.count()), "resets");
        for (int i = 0; i < model.count(); ++i)
            QCOMPARE(model.data(model.index(i), KeyedListModel::RowRole), rowsOf(after).at(i));
    }
};

QTEST_MAIN(TstKeyedListModel)
#include "tst_keyed_list_model.moc"
