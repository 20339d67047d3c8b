// The queue file on its own: what a crash, a damaged file, another account's file, a second
// window and a clock set back do to it. Nothing in a file that cannot be read is sent, and
// nothing of it is lost: it is kept aside whole.

#include "data/offline/offline_queue.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace corvane;

namespace {

// Checks that a queue file gives back what was saved, and that damage, a second writer or odd
// clocks do not change that. The test cases share no state: each makes its own temporary folder
// and points a queue file object at it under the one account below. They write through save or
// update, or put raw bytes at the file's path, then judge by what load returns. The table-driven
// cases take their rows from the slot of the same name ending in _data.
const QString kAccount = QStringLiteral("7d0c64f5-5d0e-4a43-9d55-0b5f4b8e3a11");

// Each call draws a fresh request id, so changes in one queue do not collide unless a test makes
// them. The item id follows the place: seq 2 gives "item-2".
QueuedChange change(qint64 seq, int amount, QDateTime at = QDateTime::currentDateTimeUtc()) {
    QueuedChange c;
    c.kind = QueuedChange::Kind::Adjust;
    c.requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    c.seq = seq;
    c.organizationId = QStringLiteral("org-1");
    c.itemId = QStringLiteral("item-%1").arg(seq);
    c.itemName = QStringLiteral("Bolt & nut");
    c.amount = amount;
    c.queuedAt = at;
    return c;
}

// A file that cannot be opened reads as empty bytes, the same as an empty file.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because QVERIFY leaves its function with a bare return; a failure ends this helper,
// not the test that called it. The bytes are flushed when f goes out of scope, so a load after the
// call sees them.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

class TstOfflineQueue : public QObject {
    Q_OBJECT

private slots:
    // Everything a change holds comes back, in the counter's order; only the owner may read it.
    void roundTripAndPrivacy() {
        QTemporaryDir dir;
        // The subfolder does not exist yet, so save has to create it; its permissions are checked
        // at the end.
        const OfflineQueueFile file(dir.filePath(QStringLiteral("offline")), kAccount);
        OfflineQueueFile::Contents in;
        QueuedChange count = change(2, 7);
        count.kind = QueuedChange::Kind::Count;
        // The numbers fit together: counted 7 against 4 seen gives a sent delta of 3.
        count.seenQuantity = 4;
        count.sentDelta = 3;
        count.note = QStringLiteral("recount <b>shelf</b>");
        QueuedChange scan = change(3, 2);
        scan.kind = QueuedChange::Kind::Scan;
        // A scan is known by its code, not by an item id, so this one has to survive the round
        // trip without one.
        scan.itemId.clear();
        scan.code = QStringLiteral("SKU-1");
        scan.sending = true;
        in.changes = {change(1, -5), count, scan};
        // One above the highest place in use, as the next change takes this value.
        in.nextSeq = 4;
        QString error;
        QVERIFY2(file.save(in, &error), qPrintable(error));

        const OfflineQueueFile::Contents out = file.load();
        QVERIFY2(out.problem.isEmpty(), qPrintable(out.problem));
        QCOMPARE(out.changes.size(), 3);
        QCOMPARE(out.nextSeq, 4);
        QCOMPARE(out.changes[0].amount, -5);
        QCOMPARE(out.changes[0].requestId, in.changes[0].requestId);
        QCOMPARE(out.changes[1].kind, QueuedChange::Kind::Count);
        QCOMPARE(out.changes[1].seenQuantity, 4);
        QCOMPARE(out.changes[1].sentDelta, std::optional<int>(3));
        QCOMPARE(out.changes[1].note, count.note);
        QCOMPARE(out.changes[2].code, QStringLiteral("SKU-1"));
        QVERIFY(out.changes[2].sending);

        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        const QFileDevice::Permissions mode = QFile::permissions(file.path());
        QVERIFY(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // No group or other bit may be set, while the check before it needs both owner bits.
        QVERIFY(!(mode & others));
        QVERIFY(!(QFile::permissions(dir.filePath(QStringLiteral("offline"))) & others));
    }

    // A crash while writing: the write never replaces the file, so the queue before it loads.
    void crashMidWriteKeepsTheLastQueue() {
        QTemporaryDir dir;
        const OfflineQueueFile file(dir.path(), kAccount);
        OfflineQueueFile::Contents in;
        in.changes = {change(1, 3), change(2, 4)};
        in.nextSeq = 3;
        QVERIFY(file.save(in, nullptr));
        {
            // QSaveFile writes to a temporary file and renames it over the target only on commit.
            // The inner block makes sure it is destroyed, and its partial text dropped, before the
            // load.
            QSaveFile interrupted(file.path());
            QVERIFY(interrupted.open(QIODevice::WriteOnly));
            interrupted.write("{\"format\":1,\"account\":\"");
            // Destroyed uncommitted, as a process that dies here leaves it.
        }
        const OfflineQueueFile::Contents out = file.load();
        QVERIFY2(out.problem.isEmpty(), qPrintable(out.problem));
        QCOMPARE(out.changes.size(), 2);
    }

    void unreadableFilesAreKeptAside_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTemporaryDir dir;
        const OfflineQueueFile file(dir.path(), kAccount);
        OfflineQueueFile::Contents good;
        good.changes = {change(1, 3), change(2, -1)};
        good.nextSeq = 3;
        QVERIFY(file.save(good, nullptr));
        // The damaged variants start from a really saved file and differ from it by one edit. The
        // edits search for the text as save writes it; if one matched nothing, the file would
        // still load its two changes and the row would fail.
        const QByteArray whole = bytesOf(file.path());
        QByteArray twice = whole;
        const QueuedChange first = good.changes[0];
        twice.replace(good.changes[1].requestId.toUtf8(), first.requestId.toUtf8());
        QByteArray other = whole;
        other.replace(kAccount.toUtf8(), QByteArrayLiteral("00000000-0000-4000-8000-000000000000"));
        QByteArray noId = whole;
        noId.replace(first.requestId.toUtf8(), QByteArrayLiteral("not-an-id"));

        QTest::newRow("truncated") << whole.left(whole.size() / 2) << "damaged";
        QTest::newRow("empty") << QByteArray() << "damaged";
        // QByteArrayLiteral takes its length from the literal, so the leading zero byte does not
        // cut the row short.
        QTest::newRow("garbage") << QByteArrayLiteral("\x00\xff\x13 queue") << "damaged";
        QTest::newRow("not an object") << QByteArrayLiteral("[1,2,3]") << "damaged";
        QTest::newRow("another account") << other << "another account";
        // Works on a copy, since replace edits in place and the other rows need the bytes
        // unchanged.
        QTest::newRow("another version") << QByteArray(whole).replace("\"format\":1", "\"format\":9")
                                         << "another version";
        QTest::newRow("a change without its request id") << noId << "damaged";
        QTest::newRow("one request id twice") << twice << "damaged";
    }
    void unreadableFilesAreKeptAside() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const OfflineQueueFile file(dir.path(), kAccount);
        writeBytes(file.path(), bytes);

        // Loading is also what sets the unreadable file aside: keptAs is the path of the kept
        // copy, and the message must name it so that the user can find it.
        const OfflineQueueFile::Contents out = file.load();
        QVERIFY(out.changes.isEmpty());
        QVERIFY2(out.problem.contains(why), qPrintable(out.problem));
        QVERIFY2(out.problem.contains(QStringLiteral("nothing from them was sent")), qPrintable(out.problem));
        QVERIFY(!out.keptAs.isEmpty());
        QVERIFY(out.problem.contains(out.keptAs));
        QCOMPARE(bytesOf(out.keptAs), bytes);

        // New changes start a new file; the damaged one stays as it was.
        QString error;
        QVERIFY(file.update(
            [](OfflineQueueFile::Contents& c) {
                // The change takes the current place and moves the counter on in the same
                // contents, so both are written together.
                c.changes.append(change(c.nextSeq++, 1));
                return true;
            },
            &error));
        QCOMPARE(file.load().changes.size(), 1);
        QCOMPARE(bytesOf(out.keptAs), bytes);
    }

    // Two windows: each change re-reads the file, so neither loses what the other added, and
    // the counter never hands out one place twice.
    void twoWindowsLoseNothing() {
        QTemporaryDir dir;
        const OfflineQueueFile first(dir.path(), kAccount);
        // Two objects over the same path stand for the two windows. Neither is told of the other's
        // writes, so a counter remembered in the object would give place 1 out again here.
        const OfflineQueueFile second(dir.path(), kAccount);
        const auto add = [](int amount) {
            // The amount is captured by value, because the returned function runs after add has
            // ended.
            return [amount](OfflineQueueFile::Contents& c) {
                c.changes.append(change(c.nextSeq++, amount));
                return true;
            };
        };
        QVERIFY(first.update(add(1), nullptr));
        QVERIFY(second.update(add(2), nullptr));
        QVERIFY(first.update(add(3), nullptr));
        const OfflineQueueFile::Contents out = second.load();
        QCOMPARE(out.changes.size(), 3);
        QList<int> amounts, seqs;
        for (const QueuedChange& c : out.changes) {
            amounts << c.amount;
            seqs << int(c.seq);
        }
        // The extra parentheses keep the commas in the list from splitting the macro's arguments.
        QCOMPARE(amounts, (QList<int>{1, 2, 3}));
        QCOMPARE(seqs, (QList<int>{1, 2, 3}));
    }

    // The clock set back between two changes: the order is the order they were made.
    void clockSetBackKeepsTheOrder() {
        QTemporaryDir dir;
        const OfflineQueueFile file(dir.path(), kAccount);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        OfflineQueueFile::Contents in;
        // The three possible orders all differ: by time the amounts read 30, 20, 10, by position
        // in the file 20, 10, 30, and by place 10, 20, 30. Only the last one passes.
        in.changes = {change(2, 20, now.addDays(-3)), change(1, 10, now), change(3, 30, now.addYears(-1))};
        in.nextSeq = 4;
        QVERIFY(file.save(in, nullptr));
        const OfflineQueueFile::Contents out = file.load();
        QCOMPARE(out.changes[0].amount, 10);
        QCOMPARE(out.changes[1].amount, 20);
        QCOMPARE(out.changes[2].amount, 30);
    }

    // What a waiting change does to the stock the views show.
    void pendingStockOfAChange_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("amount");
        QTest::addColumn<int>("seen");
        // As -1 marks an unset value, a row cannot stand for a sent delta of exactly -1.
        QTest::addColumn<int>("sent");  // -1: none yet
        QTest::addColumn<int>("pending");
        QTest::newRow("add") << int(QueuedChange::Kind::Adjust) << 5 << 0 << -1 << 5;
        QTest::newRow("remove") << int(QueuedChange::Kind::Adjust) << -2 << 0 << -1 << -2;
        // Counted 3 where 10 were seen: 3 - 10 = -7.
        QTest::newRow("count not sent") << int(QueuedChange::Kind::Count) << 3 << 10 << -1 << -7;
        // A delta already sent wins over the computed one: -6 stays, though 3 - 10 would give -7.
        QTest::newRow("count sent once") << int(QueuedChange::Kind::Count) << 3 << 10 << -6 << -6;
        // Cart additions leave the shown stock alone, whatever their amount.
        QTest::newRow("cart addition") << int(QueuedChange::Kind::CartAdd) << 4 << 0 << -1 << 0;
    }
    void pendingStockOfAChange() {
        QFETCH(int, kind);
        QFETCH(int, amount);
        QFETCH(int, seen);
        QFETCH(int, sent);
        QFETCH(int, pending);
        QueuedChange c = change(1, amount);
        c.kind = QueuedChange::Kind(kind);
        c.seenQuantity = seen;
        // Otherwise the optional stays empty, which is what makes a count work out its own delta.
        if (sent != -1)
            c.sentDelta = sent;
        QCOMPARE(c.pendingStockDelta(), pending);
    }
};

// Runs on a core application without a display. The moc include after it is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstOfflineQueue)
#include "tst_offline_queue.moc"
