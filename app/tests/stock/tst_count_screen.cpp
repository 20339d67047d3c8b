// The count screen's state on the real server: a folder of 200 items counted blind with ten
// differences, reviewed and applied as ten corrections with the variance PDF and CSV; scans
// that arrive back to back all land in order; bad codes and counts get their own message and
// send nothing; Apply sends once however often it is pressed, asks before overwriting stock
// changed since counted, and says so when another device applied the count first.

#include "../sidebar/sidebar_fixture.h"
#include "count_fixture.h"
#include "fake_services.h"
#include "faulty_transport.h"
#include "pdf_text.h"
#include "data/stock/stock_count.h"
#include "data/stock/stock_repository.h"
#include "features/stock/stock_count_screen.h"

#include <supa/transport.h>

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

class TstCountScreen : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::SidebarFixture> fx;
    std::unique_ptr<test::FakeUiServices> fakes;
    std::shared_ptr<test::FaultyTransport> transport;
    QTemporaryDir out;

    state::Container& c() { return fx->c(); }
    int requestsTo(const QString& fragment) {
        int n = 0;
        for (const supa::Request& r : transport->requests)
            n += r.path().contains(fragment) ? 1 : 0;
        return n;
    }
    int quantityOf(const QString& itemId) { return test::wait(ItemsRepository().getItem(itemId)).quantity(); }
    std::unique_ptr<StockCountScreenState> counting(const QString& folderId) {
        auto s = std::make_unique<StockCountScreenState>(&c(), nullptr);
        test::wait(s->startFlow(folderId));
        return s;
    }
    void scanAll(StockCountScreenState& s, const QStringList& codes) {
        for (const QString& code : codes)
            s.submit(code);
        test::wait(s.drained());
    }

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    void init() {
        fakes = std::make_unique<test::FakeUiServices>();
        transport = std::make_shared<test::FaultyTransport>(std::make_shared<supa::HttpTransport>());
        fx = std::make_unique<test::SidebarFixture>();
        fx->setUp(env, transport);
        fx->select(fx->alpha);
    }
    void cleanup() {
        QTest::qWait(50);
        fx.reset();
        fakes.reset();
    }

    void twoHundredItemsWithTenDifferences() {
        test::guarded([&] {
            const QString aisle = test::makeAisle(fx->alpha, 200);
            auto s = counting(aisle);
            QCOMPARE(s->phase(), QStringLiteral("count"));
            QCOMPARE(s->scopeName(), QStringLiteral("Aisle 1"));
            // Ten items are short by three; the other 190 are counted as ten scans each of Qty 5+5.
            QStringList codes;
            for (int i = 1; i <= 200; ++i)
                codes << test::countSku(i);
            s->setQuantityText(QStringLiteral("5"));
            scanAll(*s, codes);
            for (int i = 1; i <= 200; ++i) {
                s->setQuantityText(i % 20 == 0 ? QStringLiteral("2") : QStringLiteral("5"));
                s->submit(test::countSku(i));
            }
            test::wait(s->drained());
            QCOMPARE(s->lineCount(), 200);
            // Blind: counting shows no stock figure.
            QVERIFY(!s->lines().first().toMap().contains(QStringLiteral("expected")));
            QVERIFY(!s->messageIsError());

            test::wait(s->reviewFlow());
            QCOMPARE(s->phase(), QStringLiteral("review"));
            const QVariantList rows = s->reviewRows();
            QCOMPARE(rows.size(), 200);
            // The differences come first.
            for (int i = 0; i < 10; ++i)
                QVERIFY(rows[i].toMap().value("difference").toInt() != 0);
            int differing = 0;
            for (const QVariant& v : rows) {
                const QVariantMap row = v.toMap();
                if (row.value("difference").toInt() != 0) {
                    ++differing;
                    QCOMPARE(row.value("expected").toInt(), 10);
                    QCOMPARE(row.value("counted").toInt(), 7);
                    QCOMPARE(row.value("valueText").toString(), QStringLiteral("-$4.50"));
                }
            }
            QCOMPARE(differing, 10);
            QCOMPARE(s->uncountedRows().size(), 0);
            QVERIFY2(s->summaryText().contains(QStringLiteral("10 differences")), qPrintable(s->summaryText()));

            fakes->dialogs.answers.enqueue(true);
            const int eventsBefore = test::wait(StockRepository().listHistory(fx->bolt.id())).size();
            test::wait(s->applyFlow());
            QCOMPARE(s->phase(), QStringLiteral("applied"));
            QCOMPARE(s->errorText(), QString());
            QCOMPARE(requestsTo(QStringLiteral("apply_stock_count")), 1);
            QCOMPARE(s->message(), QStringLiteral("Count applied: 10 corrections."));
            const QString changedId = rows[0].toMap().value("itemId").toString();
            QCOMPARE(quantityOf(changedId), 7);
            const QList<QuantityEvent> events = test::wait(StockRepository().listHistory(changedId));
            QCOMPARE(events.first().note(), QStringLiteral("count"));
            QCOMPARE(events.first().delta(), -3);
            QCOMPARE(test::wait(StockRepository().listHistory(fx->bolt.id())).size(), eventsBefore);

            fakes->files.savePath = out.filePath(QStringLiteral("variance.pdf"));
            test::wait(s->pdfFlow(true));
            QCOMPARE(s->errorText(), QString());
            QFile pdf(*fakes->files.savePath);
            QVERIFY(pdf.open(QIODevice::ReadOnly));
            const QString text = test::squeezed(test::pagesOf(pdf.readAll()).join(QStringLiteral(" ")));
            QVERIFY2(text.contains(QStringLiteral("Stock count variance \u00b7 Aisle 1")), qPrintable(text.left(400)));
            QVERIFY2(text.contains(QStringLiteral("200 counted \u00b7 10 with a difference \u00b7 value of the differences -$45.00")),
                     qPrintable(text.left(400)));
            QVERIFY(text.contains(QStringLiteral("Part 020 P-020 10 7 -3 -$4.50")));
            QCOMPARE(fakes->files.saved.last().suggestedName, QStringLiteral("Alpha_Aisle_1_count.pdf"));

            fakes->files.savePath = out.filePath(QStringLiteral("variance.csv"));
            test::wait(s->csvFlow());
            const QString csv = QString::fromUtf8(fakes->files.saved.last().bytes);
            QVERIFY(csv.startsWith(QStringLiteral("item,sku,expected,counted,difference,unit_cost,difference_value,note\n")));
            QVERIFY(csv.contains(QStringLiteral("\n'=SUM(A1),P-001,10,10,0,1.50,0.00,\n")));
            QVERIFY(csv.contains(QStringLiteral("\nPart 020,P-020,10,7,-3,1.50,-4.50,\n")));
        });
    }

    // Scans typed faster than they are answered wait in line: none is lost, each is answered
    // in order, and a bad one among them does not stop the rest.
    void backToBackScansAllLand() {
        test::guarded([&] {
            auto s = counting(fx->bins.id());
            QSignalSpy answered(s.get(), &StockCountScreenState::scanDone);
            QStringList messages;
            connect(s.get(), &StockCountScreenState::messageChanged, this, [&]() { messages << s->message(); });
            s->submit(QStringLiteral("bolt"));
            s->submit(QStringLiteral("Anchor"));
            s->submit(QStringLiteral("NOPE"));
            s->submit(QStringLiteral("bolt"));
            s->submit(QStringLiteral("nut"));
            QVERIFY(s->pendingScans() >= 4);
            test::wait(s->drained());
            QCOMPARE(answered.size(), 5);
            QCOMPARE(messages, QStringList({QStringLiteral("bolt: 1 counted"), QStringLiteral("Anchor: 1 counted"),
                                            QStringLiteral("No item has the code \u201cNOPE\u201d. Nothing was counted."),
                                            QStringLiteral("bolt: 2 counted"), QStringLiteral("Nut: 1 counted")}));
            // The refusal in the middle stays readable after the scans that followed it.
            QCOMPARE(s->recentScans().size(), 5);
            QVERIFY(s->recentScans()[2].toMap().value("error").toBool());
            QVERIFY(!s->recentScans()[0].toMap().value("error").toBool());
            QCOMPARE(s->lineCount(), 3);
            QCOMPARE(s->lines().first().toMap().value("title").toString(), QStringLiteral("Nut"));
        });
    }

    // Refused before anything is sent, each with its own message.
    void badInputSendsNothing_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("message");
        QTest::newRow("10 000 characters")
            << QString(10000, QLatin1Char('7')) << "1"
            << "That code is 10000 characters long; no item code is longer than 200. Nothing was counted.";
        QTest::newRow("control characters") << QStringLiteral("BO\u0007LT") << "1"
                                            << "That code holds control characters; scan it again. Nothing was counted.";
        QTest::newRow("qty -1") << "bolt" << "-1" << "Qty: A count cannot be below 0.";
        QTest::newRow("qty 10^12") << "bolt" << "1000000000000" << "Qty: A count can be at most 2147483647.";
        QTest::newRow("qty 0") << "bolt" << "0" << "A scan adds 1 or more: set Qty to at least 1.";
        QTest::newRow("qty not a number") << "bolt" << "2.5" << "Qty: Enter a whole number of 0 or more.";
    }
    void badInputSendsNothing() {
        QFETCH(QString, code);
        QFETCH(QString, qty);
        QFETCH(QString, message);
        test::guarded([&] {
            auto s = counting(fx->bins.id());
            transport->requests.clear();
            s->setQuantityText(qty);
            s->submit(code);
            test::wait(s->drained());
            QCOMPARE(s->message(), message);
            QVERIFY(s->messageIsError());
            QCOMPARE(transport->requests.size(), 0);
        });
    }

    // A typed count of -1 or 10^12 on a line is refused there; the line keeps its figure.
    void typedCountsOnALine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("counted");
        QTest::newRow("-1") << "-1" << "A count cannot be below 0." << 1;
        QTest::newRow("10^12") << "1000000000000" << "A count can be at most 2147483647." << 1;
        QTest::newRow("0") << "0" << "bolt: 0 counted" << 0;
        QTest::newRow("12") << " 12 " << "bolt: 12 counted" << 12;
    }
    void typedCountsOnALine() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(int, counted);
        test::guarded([&] {
            auto s = counting(fx->bins.id());
            scanAll(*s, {QStringLiteral("bolt")});
            test::wait(s->setCountedFlow(fx->bolt.id(), text));
            QCOMPARE(s->message(), message);
            QCOMPARE(s->lines().first().toMap().value("counted").toInt(), counted);
        });
    }

    // Pressed twice, or confirmed twice, Apply sends one apply. Stock changed since counted
    // asks before overwriting: declined, nothing is applied; confirmed, it is.
    void applyAsksOnceAndSendsOnce() {
        test::guarded([&] {
            test::wait(StockRepository().adjustQuantity(5, fx->bolt.id()));
            auto s = counting(fx->bins.id());
            scanAll(*s, {QStringLiteral("bolt"), QStringLiteral("bolt")});
            test::wait(s->reviewFlow());
            test::wait(StockRepository().adjustQuantity(-1, fx->bolt.id(), QStringLiteral("sold")));
            transport->requests.clear();

            fakes->dialogs.answers.enqueue(true);   // apply
            fakes->dialogs.answers.enqueue(false);  // not over the change
            s->apply();
            s->apply();
            QTRY_VERIFY(!s->busy() && fakes->dialogs.answers.isEmpty());
            QTRY_COMPARE(fakes->dialogs.requests.size(), 2);
            QCOMPARE(requestsTo(QStringLiteral("apply_stock_count")), 1);
            QCOMPARE(s->phase(), QStringLiteral("review"));
            QCOMPARE(s->message(), QStringLiteral("Nothing was applied. The changed items are marked below."));
            QCOMPARE(s->changedCount(), 1);
            QVERIFY(fakes->dialogs.requests[1].args.value("message").toString().startsWith(
                QStringLiteral("Stock of bolt changed since it was counted.")));
            QCOMPARE(quantityOf(fx->bolt.id()), 4);

            fakes->dialogs.answers.enqueue(true);
            fakes->dialogs.answers.enqueue(true);
            test::wait(s->applyFlow());
            QCOMPARE(s->phase(), QStringLiteral("applied"));
            QCOMPARE(quantityOf(fx->bolt.id()), 2);
            QCOMPARE(requestsTo(QStringLiteral("apply_stock_count")), 3);
            // Applied: a further Apply does nothing.
            s->apply();
            QTest::qWait(50);
            QCOMPARE(requestsTo(QStringLiteral("apply_stock_count")), 3);
        });
    }

    // Counted elsewhere and stock changed elsewhere while the review is open: the review
    // follows both without a reload.
    void theReviewFollowsOtherDevices() {
        test::guarded([&] {
            test::wait(StockRepository().adjustQuantity(6, fx->bolt.id()));
            auto s = counting(fx->bins.id());
            scanAll(*s, {QStringLiteral("bolt")});
            test::wait(s->reviewFlow());
            QCOMPARE(s->reviewRows().size(), 1);
            QTest::qWait(500);  // the channel joins
            test::wait(StockCountRepository().scan(*s->countId(), QStringLiteral("Anchor"), 4, false));
            QTRY_COMPARE_WITH_TIMEOUT(s->reviewRows().size(), 2, 10000);
            test::wait(StockRepository().adjustQuantity(-2, fx->bolt.id(), QStringLiteral("sold")));
            QTRY_COMPARE_WITH_TIMEOUT(s->changedCount(), 1, 10000);
            QVERIFY(!s->liveText().isEmpty());
        });
    }

    // The apply reached the server and its answer was lost: pressing Apply again sends the same
    // request, which answers with the first result; nothing is applied twice.
    void aLostAnswerIsAppliedOnce() {
        test::guarded([&] {
            test::wait(StockRepository().adjustQuantity(9, fx->bolt.id()));
            auto s = counting(fx->bins.id());
            s->setQuantityText(QStringLiteral("4"));
            scanAll(*s, {QStringLiteral("bolt")});
            test::wait(s->reviewFlow());
            transport->dropIf = [](const supa::Request& r) { return r.path().contains(QLatin1String("apply_stock_count")); };
            fakes->dialogs.answers.enqueue(true);
            test::wait(s->applyFlow());
            QVERIFY2(s->errorText().contains(QStringLiteral("may or may not have been made")), qPrintable(s->errorText()));
            QCOMPARE(s->phase(), QStringLiteral("review"));
            QCOMPARE(quantityOf(fx->bolt.id()), 4);  // it was made

            fakes->dialogs.answers.enqueue(true);
            test::wait(s->applyFlow());
            QCOMPARE(s->errorText(), QString());
            QCOMPARE(s->phase(), QStringLiteral("applied"));
            QCOMPARE(s->message(), QStringLiteral("Count applied: 1 correction."));
            QCOMPARE(quantityOf(fx->bolt.id()), 4);
            int corrections = 0;
            for (const QuantityEvent& e : test::wait(StockRepository().listHistory(fx->bolt.id())))
                corrections += e.note() == QLatin1String("count") ? 1 : 0;
            QCOMPARE(corrections, 1);
        });
    }

    // The answer was lost and the user waits: the live update shows the apply as this
    // device's own, not as another device's.
    void aLostAnswerShowsAsOwnApply() {
        test::guarded([&] {
            test::wait(StockRepository().adjustQuantity(9, fx->bolt.id()));
            auto s = counting(fx->bins.id());
            scanAll(*s, {QStringLiteral("bolt")});
            test::wait(s->reviewFlow());
            QTest::qWait(500);  // the channel joins
            transport->dropIf = [](const supa::Request& r) { return r.path().contains(QLatin1String("apply_stock_count")); };
            fakes->dialogs.answers.enqueue(true);
            test::wait(s->applyFlow());
            QTRY_COMPARE_WITH_TIMEOUT(s->phase(), QStringLiteral("applied"), 10000);
            QCOMPARE(s->message(), QStringLiteral("Count applied: 1 correction."));
            QCOMPARE(s->errorText(), QString());
            QCOMPARE(quantityOf(fx->bolt.id()), 1);
        });
    }

    // Discarded on another device while this one scans: the scan is refused, nothing is
    // counted, and the screen goes back to choosing what to count.
    void discardedElsewhere() {
        test::guarded([&] {
            auto s = counting(fx->bins.id());
            scanAll(*s, {QStringLiteral("bolt")});
            test::wait(StockCountRepository().discard(*s->countId()));
            s->submit(QStringLiteral("Anchor"));
            test::wait(s->drained());
            QTRY_COMPARE(s->phase(), QStringLiteral("scope"));
            QVERIFY(s->message().startsWith(QStringLiteral("This count was discarded on another device")));
            QCOMPARE(s->lineCount(), 0);
            // A new count of the same folder starts empty.
            test::wait(s->startFlow(fx->bins.id()));
            QCOMPARE(s->phase(), QStringLiteral("count"));
            QCOMPARE(s->lineCount(), 0);
        });
    }

    // Another device applied the count first: this one says so, applies nothing, and shows
    // what was applied.
    void appliedElsewhereFirst() {
        test::guarded([&] {
            test::wait(StockRepository().adjustQuantity(3, fx->anchor.id()));
            auto s = counting(fx->bins.id());
            scanAll(*s, {QStringLiteral("Anchor")});
            test::wait(s->reviewFlow());
            test::wait(StockCountRepository().apply(*s->countId(), QStringLiteral("elsewhere-") + *s->countId(), false, false));
            fakes->dialogs.answers.enqueue(true);
            test::wait(s->applyFlow());
            QCOMPARE(s->errorText(),
                     QStringLiteral("Could not apply the count: This count has already been applied. Nothing was applied again."));
            QCOMPARE(s->phase(), QStringLiteral("applied"));
            QCOMPARE(quantityOf(fx->anchor.id()), 1);
            QCOMPARE(test::wait(StockRepository().listHistory(fx->anchor.id())).size(), 2);
            QCOMPARE(s->message(),
                     QStringLiteral("This count was applied on another device by Sidebar Tester. Nothing more can be counted in it."));
            // Nothing more is counted in it.
            transport->requests.clear();
            s->submit(QStringLiteral("Anchor"));
            test::wait(s->drained());
            QCOMPARE(requestsTo(QStringLiteral("scan_stock_count")), 0);
        });
    }
};

QTEST_MAIN(TstCountScreen)
#include "tst_count_screen.moc"
