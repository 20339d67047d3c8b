// The stock history's filters on the real server: each one narrows the seeded changes (and
// the count says how many match), staff without "view_history" are refused the filtered call,
// and the CSV of a filtered view holds exactly its changes, labels beside the stored notes,
// formula-looking cells neutralised.

#include "data/members/members_repository.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "core/supabase_client.h"
#include "data/reports/inventory_csv.h"
#include "data/stock/stock_repository.h"
#include "features/reports/org_history_screen.h"
#include "live_env.h"
#include "screen_fixture.h"
#include "wait.h"

#include <supa/errors.h>

#include <QFile>
#include <QTest>
#include <QUuid>

using namespace corvane;

namespace {
// One password serves the admin and both invited accounts, as they differ by email and no test
// checks the password itself.
const QString kPassword = QStringLiteral("Correct-horse-battery-9!");
// Shifts the local date by whole days and writes it as ISO text, the form the day filters are
// given in. On 2027-03-01, today(-1) gives "2027-02-28".
QString today(int offsetDays = 0) {
    return QDate::currentDate().addDays(offsetDays).toString(Qt::ISODate);
}
}  // namespace

// All the slots read one history that initTestCase writes once: six changes, four of Bolt and Nut
// by the admin as plain adjustments, one by Sam and one undo. No later slot adds a change, so they
// may run in any order. A seventh seeded change would shift the expected lists, the totals and the
// text "6 changes" together.
class TstHistoryFilters : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::ScreenFixture> f;
    // Listens on the container inside f, so it is declared after f and goes before it, both in
    // cleanupTestCase and when the members are destroyed in reverse order.
    std::optional<state::Subscription> sub;
    std::unique_ptr<supa::Client> staff;
    std::unique_ptr<supa::Client> barred;  // staff without "view_history"
    QString orgId, adminId, staffId;

    // True just when the call throws a BackendError whose message begins with "forbidden". A call
    // that returns gives false, and an exception of another type passes through to the caller, so
    // a lost connection is not taken for a refusal.
    static bool refused(const std::function<void()>& call) {
        try {
            call();
        } catch (const supa::BackendError& e) {
            return e.message().startsWith(QLatin1String("forbidden"));
        }
        return false;
    }
    // Brings one more person into the organization and returns the new user's id. Ownership of the
    // signed-up client passes out through `client` as a raw pointer, so the caller has to put it
    // in a unique_ptr at once.
    QString join(const QString& tag, const QString& name, supa::Client** client) {
        const QString email = test::uniqueEmail(tag);
        auto c = test::signedUpClient(env, email, kPassword, QJsonObject{{QStringLiteral("display_name"), name}});
        // Two sides act here: the default repository works for the signed-in admin and issues the
        // invite, then a repository on the new client accepts it with the token. The invite must
        // name the email that client signed up with.
        const QJsonObject invite = test::wait(MembersRepository().createInvite(email, orgId, QStringLiteral("staff")));
        test::wait(MembersRepository(c.get()).acceptInvite(invite.value(QStringLiteral("token")).toString()));
        // Read before the release below, after which c no longer holds the client.
        const QString id = c->auth().currentUser()->id;
        *client = c.release();
        return id;
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        f = std::make_unique<test::ScreenFixture>(env);
        test::guarded([&] {
            test::signUpAndSignIn(supabase(), test::uniqueEmail(QStringLiteral("hist-admin")), kPassword,
                                  QJsonObject{{QStringLiteral("display_name"), QStringLiteral("Ada Admin")}});
            adminId = supabase().auth().currentUser()->id;
            orgId = test::wait(OrgRepository().createOrganization(QStringLiteral("Filter Depot"))).value("id").toString();
            // One pointer serves both joins. The first client has to be handed to `staff` before
            // the second join overwrites the pointer, or nothing would own it any more.
            supa::Client* c = nullptr;
            staffId = join(QStringLiteral("hist-staff"), QStringLiteral("Sam Staff"), &c);
            staff.reset(c);
            // The returned id is not kept; the loop below finds this person as the member who is
            // neither the admin nor Sam.
            join(QStringLiteral("hist-barred"), QStringLiteral("Pat Barred"), &c);
            barred.reset(c);
            for (const Membership& m : test::wait(MembersRepository().listMembers(orgId))) {
                if (m.userId() != adminId && m.userId() != staffId) {
                    // Starts from the member's present permissions and turns one key off. Pat
                    // joined with the same role as Sam, so the two differ in this right alone, and
                    // a refusal for Pat can be put down to it.
                    const MemberPermissions p = m.permissions().withKey(PermissionKey::viewHistory, false);
                    test::wait(MembersRepository().updateMemberPermissions(m.id(), p));
                }
            }

            const ItemsRepository items;
            NewItem b;
            b.organizationId = orgId;
            b.name = QStringLiteral("Bolt");
            b.sku = QStringLiteral("B-1");
            const QString bolt = test::wait(items.createItem(b)).id();
            NewItem n;
            n.organizationId = orgId;
            // The percent sign is there for the filter text "t 50%", which has to find this name
            // with the sign read as a plain character.
            n.name = QStringLiteral("Nut 50%");
            n.sku = QStringLiteral("N-7");
            const QString nut = test::wait(items.createItem(n)).id();

            // Oldest first: six changes by two people, one of each kind of note.
            const StockRepository stock;
            // The optional is reused for each note. The running stock is Bolt 0 → 10 → 7 → 10 and
            // Nut 0 → 5 → 3 → 2, and the CSV test checks the Bolt figures.
            std::optional<QString> note = QStringLiteral("opening_balance");
            test::wait(stock.adjustQuantity(10, bolt, note));
            note = QStringLiteral("=SUM(A1:A9)");
            // Kept because the undo at the end needs this event's id. The note begins with "=" so
            // that the CSV test has a cell to neutralise.
            const QuantityEvent typed = test::wait(stock.adjustQuantity(-3, bolt, note));
            note = QStringLiteral("csv_import");
            test::wait(stock.adjustQuantity(5, nut, note));
            note = QStringLiteral("count");
            test::wait(stock.adjustQuantity(-2, nut, note));
            note = QStringLiteral("Shelf 4");
            // The one change made through Sam's client, which is why the person filter for "staff"
            // expects a single row.
            test::wait(StockRepository(staff.get()).adjustQuantity(-1, nut, note));
            // An undo does not remove the earlier change. It adds a sixth event of +3 with the
            // note "undo", taking Bolt from 7 back to 10.
            test::wait(stock.revertEvent(typed.id(), QUuid::createUuid().toString(QUuid::WithoutBraces)));
        });
        // The organization was made after the fixture, so the membership list is loaded anew
        // before the new id is selected.
        f->container().invalidate(membershipsProvider);
        f->container().notifier(selectedOrgIdProvider).selectOrganization(orgId);
        sub = f->container().listen(currentMembershipProvider, [](const auto&) {});
        // The membership arrives asynchronously, and the screens below are built without an
        // organization id. They need this one to be current before the first test starts, hence
        // the wait for the id and not just for any membership.
        QTRY_VERIFY_WITH_TIMEOUT(f->container().read(currentMembershipProvider) &&
                                     f->container().read(currentMembershipProvider)->organizationId() == orgId,
                                 10000);
    }
    void cleanupTestCase() {
        // Leaves time for answers still on their way before the container they report to is
        // destroyed.
        QTest::qWait(300);
        sub.reset();
        f.reset();
    }

    // An empty cell means that filter is not set. The six seeded notes all differ, so a list of
    // notes names both the changes expected and their order.
    void eachFilterNarrows_data() {
        QTest::addColumn<QString>("item");
        // Kept as a word and turned into a user id in the test, which makes the rows readable
        // without the generated ids.
        QTest::addColumn<QString>("person");  // "admin", "staff" or empty
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("notes");  // newest first
        const QStringList all{"undo", "Shelf 4", "count", "csv_import", "=SUM(A1:A9)", "opening_balance"};
        QTest::newRow("nothing") << "" << "" << "" << "" << "" << "" << all;
        QTest::newRow("item name, any case") << "bOLT" << "" << "" << "" << "" << ""
                                             << QStringList{"undo", "=SUM(A1:A9)", "opening_balance"};
        // The spaces around the text and its lower case must not matter: " n-7 " finds the SKU
        // "N-7", and with it the three changes of Nut.
        QTest::newRow("SKU") << " n-7 " << "" << "" << "" << "" << ""
                             << QStringList{"Shelf 4", "count", "csv_import"};
        QTest::newRow("% is a plain character") << "t 50%" << "" << "" << "" << "" << ""
                                                << QStringList{"Shelf 4", "count", "csv_import"};
        QTest::newRow("nothing matches") << "washer" << "" << "" << "" << "" << "" << QStringList{};
        QTest::newRow("person") << "" << "staff" << "" << "" << "" << "" << QStringList{"Shelf 4"};
        // Direction goes by the sign of the change, so the undo counts as stock in: +3, +5 and +10
        // are kept, newest first.
        QTest::newRow("stock in") << "" << "" << "" << "" << "in" << ""
                                  << QStringList{"undo", "csv_import", "opening_balance"};
        QTest::newRow("stock out") << "" << "" << "" << "" << "out" << ""
                                   << QStringList{"Shelf 4", "count", "=SUM(A1:A9)"};
        QTest::newRow("opening balances") << "" << "" << "" << "" << "" << "opening" << QStringList{"opening_balance"};
        QTest::newRow("imports") << "" << "" << "" << "" << "" << "import" << QStringList{"csv_import"};
        QTest::newRow("counts") << "" << "" << "" << "" << "" << "count" << QStringList{"count"};
        QTest::newRow("undo") << "" << "" << "" << "" << "" << "undo" << QStringList{"undo"};
        // Typed means a note that is not one of the system's codes. Of the six, "Shelf 4" and the
        // formula text are left.
        QTest::newRow("typed notes") << "" << "" << "" << "" << "" << "typed"
                                     << QStringList{"Shelf 4", "=SUM(A1:A9)"};
        // Both days are inclusive: with the same day as start and end, all six changes made today
        // are still found.
        QTest::newRow("today, both ends") << "" << "" << today() << today() << "" << "" << all;
        QTest::newRow("from tomorrow") << "" << "" << today(1) << "" << "" << "" << QStringList{};
        QTest::newRow("up to yesterday") << "" << "" << "" << today(-1) << "" << "" << QStringList{};
        // The filters are joined with "and". "bolt" leaves three changes, all by the admin and
        // within the days; "out" leaves the −3, and "typed" keeps it.
        QTest::newRow("all at once") << "bolt" << "admin" << today(-3) << today() << "out" << "typed"
                                     << QStringList{"=SUM(A1:A9)"};
    }
    void eachFilterNarrows() {
        QFETCH(QString, item);
        QFETCH(QString, person);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, direction);
        QFETCH(QString, kind);
        QFETCH(QStringList, notes);
        OrgHistoryScreenState screen;
        screen.setItemFilter(item);
        // Any word other than "admin" or "staff", such as the empty cell, becomes an empty id and
        // so no person filter.
        screen.setPersonFilter(person == "admin" ? adminId : person == "staff" ? staffId : QString());
        screen.setFromDay(from);
        screen.setToDay(to);
        screen.setDirection(direction);
        screen.setNoteKind(kind);
        // Each setter asked again; answers for the earlier filters are dropped.
        test::wait(screen.reloadTask());
        // Checked before the list, so that a failed load shows its own message and not merely a
        // list that differs.
        QCOMPARE(screen.errorText(), QString());
        QStringList got;
        for (const QuantityEvent& e : screen.events())
            got << e.note();
        QCOMPARE(got, notes);
        QCOMPARE(screen.total(), int(notes.size()));
        // Everyone in the history, whatever the filter.
        QCOMPARE(screen.people().size(), 3);
        // The expected wording follows the count: one match reads "1 change matches", three read
        // "3 changes match", and none reads "0 changes match". Without a filter the text gives the
        // whole history instead.
        if (screen.filtered())
            QCOMPARE(screen.totalText(), notes.size() == 1 ? QStringLiteral("1 change matches")
                                                           : QStringLiteral("%1 changes match").arg(notes.size()));
        else
            QCOMPARE(screen.totalText(), QStringLiteral("6 changes"));
    }

    // A filter that leaves out the undo (or the change it took back) keeps the marks: the
    // undone change offers no second undo.
    void undoMarksSurviveFilters() {
        OrgHistoryScreenState screen;
        // Typed notes by the admin leave just the formula change, since "Shelf 4" is Sam's. The
        // undo itself is filtered out, yet the row must still carry its marks.
        screen.setNoteKind(QStringLiteral("typed"));
        screen.setPersonFilter(adminId);
        test::wait(screen.reloadTask());
        QCOMPARE(screen.rows().size(), 1);
        const QVariantMap undone = screen.rows().first().toMap();
        QVERIFY(undone.value("undone").toBool());
        QVERIFY2(undone.value("undoneText").toString().endsWith(" by Ada Admin"),
                 qPrintable(undone.value("undoneText").toString()));
        QVERIFY(!undone.value("canUndo").toBool());

        // The admin filter set above still applies. The undo was made by the admin, so one row is
        // found, this time without the change it took back.
        screen.setNoteKind(QStringLiteral("undo"));
        test::wait(screen.reloadTask());
        QCOMPARE(screen.rows().size(), 1);
        QVERIFY2(screen.rows().first().toMap().value("undoOfText").toString().startsWith("Takes back the change of "),
                 qPrintable(screen.rows().first().toMap().value("undoOfText").toString()));
    }

    // Paging and the count: a page of two leaves the total at every match.
    void pagesKeepTheCount() {
        test::guarded([&] {
            HistoryFilter out;
            out.direction = QStringLiteral("out");
            // The last two arguments are the offset and the page size. The three removals come
            // newest first as "Shelf 4", "count" and the formula, so offset 0 yields two of them
            // and offset 2 the third.
            const HistoryPage first = test::wait(StockRepository().searchOrgHistory(orgId, out, 0, 2));
            QCOMPARE(first.events.size(), 2);
            QCOMPARE(first.total, 3);
            // The list of people comes with the first page and is absent from the one at offset 2,
            // so a caller has to keep it from the first answer.
            QVERIFY(first.people);
            const HistoryPage second = test::wait(StockRepository().searchOrgHistory(orgId, out, 2, 2));
            QCOMPARE(second.events.size(), 1);
            QCOMPARE(second.total, 3);
            QCOMPARE(second.events.first().note(), QStringLiteral("=SUM(A1:A9)"));
            QVERIFY(!second.people);
        });
    }

    void withoutViewHistoryRefused() {
        HistoryFilter item;
        item.item = QStringLiteral("bolt");
        QVERIFY(refused([&] { test::wait(StockRepository(barred.get()).searchOrgHistory(orgId, item, 0)); }));
        // An empty filter is refused as well, so leaving the filter out is no way round the
        // missing right.
        QVERIFY(refused([&] { test::wait(StockRepository(barred.get()).searchOrgHistory(orgId, {}, 0)); }));
        // Staff holding the right read it.
        const HistoryPage page = test::wait(StockRepository(staff.get()).searchOrgHistory(orgId, item, 0));
        QCOMPARE(page.total, 3);
    }

    void csvOfTheFilteredView() {
        OrgHistoryScreenState screen;
        screen.setItemFilter(QStringLiteral("bolt"));
        // The setter started a load by itself; the export is not begun until that load is over and
        // the three matches are known.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.loading(), 10000);
        QCOMPARE(screen.total(), 3);
        // Read back in pages smaller than the matches: every one still in the file, once.
        screen.setExportPageSize(2);
        // With a page size of 2 the three matches take more than one read, so a row lost or
        // repeated at the page border would show in the row count below.
        QTemporaryDir dir;
        f->ui().files.savePath = dir.filePath(QStringLiteral("history.csv"));
        f->ui().files.saved.clear();
        test::wait(screen.exportCsvTask());
        QVERIFY(!screen.exporting());
        QCOMPARE(f->ui().files.saved.size(), 1);
        QVERIFY(f->ui().files.saved.first().suggestedName.startsWith(QStringLiteral("stock-history-")));
        QFile file(dir.filePath(QStringLiteral("history.csv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Read back through the app's own parser, so the comparison is on cell values and not on
        // how they were quoted. Four rows are one header and three changes.
        const QList<QStringList> rows = parseCsv(QString::fromUtf8(file.readAll()));
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0), (QStringList{"date", "item", "sku", "person", "change", "quantity_before",
                                          "quantity_after", "note", "note_as_stored"}));
        // The date cell is cut off because it varies from run to run; its format is checked
        // further down. The label and the stored note stand side by side, "Undo" and "undo".
        QCOMPARE(rows.at(1).mid(1), (QStringList{"Bolt", "B-1", "Ada Admin", "3", "7", "10", "Undo", "undo"}));
        // The apostrophe goes before the formula in both note columns, as a typed note is its own
        // label. The change "-3" is written without one although it begins with a minus.
        QCOMPARE(rows.at(2).mid(1),
                 (QStringList{"Bolt", "B-1", "Ada Admin", "-3", "10", "7", "'=SUM(A1:A9)", "'=SUM(A1:A9)"}));
        QCOMPARE(rows.at(3).mid(1),
                 (QStringList{"Bolt", "B-1", "Ada Admin", "10", "0", "10", "Opening balance", "opening_balance"}));
        QVERIFY(QDateTime::fromString(rows.at(1).at(0), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
        QCOMPARE(f->ui().notices.shown.last().text, QStringLiteral("History CSV saved"));
    }
};

// The class is declared in a source file, so its generated meta-object code has to be included
// after it, here at the end.
QTEST_MAIN(TstHistoryFilters)
#include "tst_history_filters.moc"
