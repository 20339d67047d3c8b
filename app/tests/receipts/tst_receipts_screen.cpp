// The receipts screen: a user who is admin nowhere gets the text and no backend call; an
// admin's list names inventories and committers and prints a receipt as "Document", and
// pages past the first 200 receipts; the
// access dialog sends only ticked admins it lists, only once the members are in, and keeps a
// failed save open with its text.

#include "../cart/cart_fixture.h"
#include "data/cart/cart_repository.h"
#include "data/members/members_repository.h"
#include "features/reports/receipts_screen.h"
#include "pdf_text.h"
#include "screen_fixture.h"

#include <QSignalSpy>

using namespace corvane;

class TstReceiptsScreen : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;

    // Alpha → Beta, 5 bolts, as "Van run".
    void commitOne(test::CartFixture& f) {
        test::wait(f.cart().addItem(f.bolt.id(), 5));
        test::wait(CartRepository().commit(QStringLiteral("Van run"), f.fx->alpha, f.fx->beta));
        f.c().invalidate(receiptsProvider);
    }

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }

    void staffEverywhereAsksNothing() {
        test::ScreenFixture f;
        const Membership staff = Membership::fromMap({{"id", "m-1"}, {"organization_id", "o-1"}, {"user_id", "u-1"},
                                                      {"role", "staff"}, {"organizations", QVariantMap{{"name", "Shop"}}}});
        f.container().overrideProvider(membershipsProvider.overriddenWith(
            [staff](state::Ref) -> QCoro::Task<QList<Membership>> { co_return QList<Membership>{staff}; }));
        ReceiptsScreenState s(&f.container(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(f.container().read(membershipsProvider).hasValue(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(s.status(), QStringLiteral("loaded"), 5000);
        QVERIFY(!s.adminAnywhere());
        QVERIFY(!s.canEditAccess());
        QVERIFY(s.rows().isEmpty());
        for (const supa::Request& r : f.transport->requests)
            QVERIFY2(!r.path().contains("transfer_receipts"), qPrintable(r.path()));
    }

    void listsAndPrints() {
        test::CartFixture f;
        f.setUp(env);
        test::guarded([&] { commitOne(f); });
        ReceiptsScreenState s(&f.c(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(s.status() == "loaded" && !s.rows().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(f.c().read(orgMembersProvider).hasValue(), 10000);
        QVERIFY(s.adminAnywhere());
        QVERIFY(s.canEditAccess());
        const QVariantMap row = s.rows().first().toMap();
        QCOMPARE(row.value("title").toString(), QStringLiteral("Van run"));
        const QString subtitle = row.value("subtitle").toString();
        QVERIFY2(subtitle.startsWith("Alpha \u2192 Beta\n"), qPrintable(subtitle));
        QVERIFY2(subtitle.endsWith(" \u00b7 1 line \u00b7 5 units \u00b7 by Sidebar Tester"), qPrintable(subtitle));
        // Names the user has no membership or member for fall back to their first 8 characters.
        QCOMPARE(s.orgName(QStringLiteral("0123456789abcdef")), QStringLiteral("01234567"));
        QCOMPARE(s.nameFor(QStringLiteral("abc")), QStringLiteral("abc"));

        s.print(row.value("id").toString());
        QTRY_VERIFY_WITH_TIMEOUT(!s.printing(), 10000);
        QCOMPARE(f.fakes->printing.jobs.size(), 1);
        QCOMPARE(f.fakes->printing.jobs.first().title, QStringLiteral("Document"));
        const QString text = test::squeezed(test::pagesOf(f.fakes->printing.jobs.first().pdf).join(QLatin1Char(' ')));
        QVERIFY(text.contains("Job: Van run"));
        QVERIFY(text.contains("From: Alpha"));
        QVERIFY(text.contains("By: Sidebar Tester"));
        QVERIFY(text.contains("$1.25"));
        QCOMPARE(f.fakes->printing.jobs.first().fileName, QStringLiteral("Van_run_receipt.pdf"));
        // The button works again, and "Save as PDF…" writes the receipt with a notice.
        s.print(row.value("id").toString());
        QTRY_VERIFY_WITH_TIMEOUT(!s.printing(), 10000);
        QCOMPARE(f.fakes->printing.jobs.size(), 2);
        f.fakes->files.savePath = QStringLiteral("/tmp/Van_run_receipt.pdf");
        s.savePdf(row.value("id").toString());
        QTRY_VERIFY_WITH_TIMEOUT(!s.printing(), 10000);
        QCOMPARE(f.fakes->files.saved.size(), 1);
        QVERIFY(test::squeezed(test::pagesOf(f.fakes->files.saved.first().bytes).join(' ')).contains("Job: Van run"));
        QCOMPARE(f.fakes->notices.texts().last(), QStringLiteral("Saved Van_run_receipt.pdf"));
        f.tearDown();
    }

    // "Undo transfer" asks first; cancelled nothing moves, confirmed the bolts come back and
    // the receipt reads as undone, offering no second undo.
    void undoTransfer() {
        test::CartFixture f;
        f.setUp(env);
        test::guarded([&] { commitOne(f); });
        ReceiptsScreenState s(&f.c(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(s.status() == "loaded" && !s.rows().isEmpty(), 10000);
        const QString id = s.rows().first().toMap().value("id").toString();
        QVERIFY(s.rows().first().toMap().value("canUndo").toBool());
        f.fakes->dialogs.answers.enqueue(false);
        test::wait(s.undoTransferFlow(id));
        QCOMPARE(f.quantityOf(f.bolt.id()), 15);
        QVERIFY(f.fakes->dialogs.requests.last().args.value("message").toString().startsWith(
            "Move the 1 line(s) / 5 unit(s) of \u201cVan run\u201d back from Beta to Alpha?"));
        f.fakes->dialogs.answers.enqueue(true);
        test::wait(s.undoTransferFlow(id));
        QCOMPARE(f.quantityOf(f.bolt.id()), 20);
        QCOMPARE(f.fakes->notices.texts().last(), QStringLiteral("Transfer undone"));
        QTRY_VERIFY_WITH_TIMEOUT(s.rows().size() == 1 && s.rows().first().toMap().value("undone").toBool(), 10000);
        const QVariantMap row = s.rows().first().toMap();
        QVERIFY2(row.value("undoneText").toString().startsWith("Undone "), qPrintable(row.value("undoneText").toString()));
        QVERIFY(!row.value("canUndo").toBool());
        f.tearDown();
    }

    void accessDialog() {
        test::CartFixture f;
        f.setUp(env);
        const QString me = signedInUserId().value_or(QString());
        ReceiptAccessDialogState d(&f.c(), nullptr);
        d.setOrganizationId(f.fx->alpha);
        // A viewer id that is no listed admin (demoted, or gone) is never sent back.
        d.setViewerIds({me, QStringLiteral("00000000-0000-4000-8000-000000000000")});
        QVERIFY(!d.saveEnabled());  // the members are still loading
        QTRY_VERIFY_WITH_TIMEOUT(d.saveEnabled(), 10000);
        QCOMPARE(d.admins().size(), 1);
        QVERIFY(d.admins().first().toMap().value("checked").toBool());
        QCOMPARE(d.idsToSave(), QStringList{me});

        f.transport->failIf = [](const supa::Request& r) { return test::pathHas(r, "set_transfer_receipt_viewers"); };
        QSignalSpy saved(&d, &ReceiptAccessDialogState::saved);
        QVERIFY(!test::wait(d.saveFlow()));
        QVERIFY2(d.errorText().startsWith("Cannot reach the server at "), qPrintable(d.errorText()));
        QCOMPARE(saved.count(), 0);
        QVERIFY(test::wait(d.saveFlow()));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(test::wait(ReceiptsRepository().listViewerIds(f.fx->alpha)), QStringList{me});

        // The screen's flow: the dialog gets the stored list, a save ends in the notice.
        ReceiptsScreenState s(&f.c(), nullptr);
        f.fakes->dialogs.answers.enqueue(true);
        test::wait(s.editViewers());
        QCOMPARE(f.fakes->dialogs.requests.size(), 1);
        QCOMPARE(f.fakes->dialogs.requests.first().kind, QString::fromLatin1(receiptAccessDialogName));
        QCOMPARE(f.fakes->dialogs.requests.first().args.value("viewerIds").toStringList(), QStringList{me});
        QCOMPARE(f.fakes->notices.texts(), QStringList{"Receipt access updated"});
        f.tearDown();
    }

    // 203 receipts: the first page holds 200, "Load more" brings the other 3, each once, newest
    // first throughout, and then there is nothing more.
    void pagesPastTheFirstPage() {
        test::CartFixture f;
        f.setUp(env);
        const int total = ReceiptsRepository::listLimit + 3;
        test::guarded([&] {
            test::wait(StockRepository().adjustQuantity(total, f.bolt.id()));
            CartRepository carts;
            for (int i = 0; i < total; ++i) {
                test::wait(carts.addItem(f.bolt.id(), f.fx->alpha, 1));
                test::wait(carts.commit(QStringLiteral("Run %1").arg(i), f.fx->alpha, f.fx->beta));
            }
            f.c().invalidate(receiptsProvider);
        });
        ReceiptsScreenState s(&f.c(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(s.status() == "loaded" && !s.rows().isEmpty(), 20000);
        QCOMPARE(s.rows().size(), ReceiptsRepository::listLimit);
        QVERIFY(s.hasMore());
        s.loadMore();
        QTRY_VERIFY_WITH_TIMEOUT(!s.loadingMore() && s.rows().size() > ReceiptsRepository::listLimit, 20000);
        QCOMPARE(s.rows().size(), total);
        QVERIFY(!s.hasMore());
        QSet<QString> ids;
        for (int i = 0; i < total; ++i) {
            const QVariantMap row = s.rows().at(i).toMap();
            ids.insert(row.value("id").toString());
            QCOMPARE(row.value("title").toString(), QStringLiteral("Run %1").arg(total - 1 - i));
        }
        QCOMPARE(ids.size(), total);
        f.tearDown();
    }
};

QTEST_MAIN(TstReceiptsScreen)
#include "tst_receipts_screen.moc"
