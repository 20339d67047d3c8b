// The import's preview dialog as drawn (Import only when the file writes something, the
// refused rows listed) and the stock history screen as drawn for a live inventory: a full page offers "Load more", an
// empty next page takes it away; a member without "view_history" is told so and no page is
// asked for; a refresh while more is loading is not mixed with the old list. Any QML
// warning fails.

#include "core/preferences.h"
#include "data/auth/auth_provider.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "core/services/dialogs.h"
#include "data/reports/inventory_import_export.h"
#include "features/reports/org_history_screen.h"
#include "data/stock/stock_repository.h"
#include "live_env.h"
#include "qml_fixture.h"
#include "window_helpers.h"

#include <supa/transport.h>

#include <QQuickItem>
#include <QTest>

using namespace corvane;

// Two containers take turns as the global one. `live` holds the signed-in app for the whole class,
// and open() puts a fresh container with a made-up membership in front of it, while the history
// itself still comes from the server. close() gives the place back, so each test that opens a
// screen has to end with it.
class TstHistoryQml : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    QTemporaryDir prefsDir;
    std::unique_ptr<test::LiveApp> live;
    // Held here as well as inside `live`, so that a test can clear the recorded requests and count
    // them afterwards.
    std::shared_ptr<supa::RecordingTransport> recorder;
    QString orgId;
    QString userId;

    // The container is declared before the QML so that, should a Screen be dropped without
    // close(), the QML that uses it is destroyed first. `root` is a plain pointer into what `qml`
    // loaded and must not be used after it.
    struct Screen {
        std::unique_ptr<state::Container> container;
        std::unique_ptr<test::QmlFixture> qml;
        QQuickItem* root = nullptr;
        // Searches from the window's content item and not from `root`, so items drawn outside the
        // screen's own subtree are found too.
        QQuickItem* find(const QString& name) const { return test::findItem(root->window()->contentItem(), name); }
        OrgHistoryScreenState* state() const {
            return root->findChild<OrgHistoryScreenState*>(QStringLiteral("orgHistoryState"));
        }
    };
    // `mayViewHistory` changes only what the client believes about its rights; the server still
    // sees the real account. That lets the tests hold the two apart: the app's own check in one,
    // the server's refusal in another.
    std::unique_ptr<Screen> open(bool mayViewHistory, const QString& org = {}) {
        auto s = std::make_unique<Screen>();
        s->container = std::make_unique<state::Container>();
        const QVariantMap permissions{{"view_history", mayViewHistory}};
        // The role is "staff", so the "view_history" key is what the argument controls. The
        // organization defaults to the one seeded in initTestCase, and another id can be put in
        // its place.
        const Membership m = Membership::fromMap({{"id", "m-1"},
                                                  {"organization_id", org.isEmpty() ? orgId : org},
                                                  {"user_id", userId},
                                                  {"role", "staff"},
                                                  {"permissions", permissions},
                                                  {"organizations", QVariantMap{{"name", "Depot"}}}});
        s->container->overrideProvider(membershipsProvider.overriddenWith(
            [m](state::Ref) -> QCoro::Task<QList<Membership>> { co_return QList<Membership>{m}; }));
        // The override and the global container must both be in place before the QML is loaded,
        // because the screen starts with whatever membership it finds there.
        state::Container::setGlobal(s->container.get());
        s->qml = std::make_unique<test::QmlFixture>();
        s->root = qobject_cast<QQuickItem*>(s->qml->load(QStringLiteral("features/reports/OrgHistoryScreen.qml")));
        // A file that fails to load, or whose root is not an item, leaves `root` null; each test
        // checks that before going on. The fixed size gives the items a height, which shown()
        // depends on.
        if (s->root) {
            s->qml->window()->resize(900, 700);
            s->root->setSize(QSizeF(900, 700));
        }
        return s;
    }
    // The order matters: first the QML goes while its container is alive, then the global pointer
    // returns to the live container, and only then is the screen's container destroyed. The global
    // pointer thus never names a dead one.
    void close(std::unique_ptr<Screen>& s) {
        QTest::qWait(300);  // let answers on their way land before the client goes
        s->qml.reset();
        state::Container::setGlobal(&live->container());
        s->container.reset();
        s.reset();
    }
    // Counts the recorded calls of either history procedure by the end of the path, so sign-in and
    // other traffic does not count.
    int historyRequests() const {
        int n = 0;
        for (const supa::Request& r : recorder->requests())
            n += r.url.path().endsWith(QLatin1String("/rpc/list_org_quantity_history")) ||
                         r.url.path().endsWith(QLatin1String("/rpc/search_org_quantity_history"))
                     ? 1
                     : 0;
        return n;
    }
    // A null item counts as not shown, and so does a visible one folded to zero height.
    static bool shown(QQuickItem* item) { return item && item->isVisible() && item->height() > 0; }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        // Points the preferences at a temporary directory before the app is built, so the
        // selection stored below goes into that file.
        setPreferencesFile(prefsDir.filePath(QStringLiteral("prefs.ini")));
        // The recorder wraps the real HTTP transport, so each request is noted and still sent.
        recorder = std::make_shared<supa::RecordingTransport>(std::make_shared<supa::HttpTransport>());
        live = std::make_unique<test::LiveApp>(env, recorder);
        test::guarded([&] {
            const supa::AuthResponse signedUp = test::wait(
                live->container().read(authRepositoryProvider)
                    ->signUp(QStringLiteral("History Tester"), test::uniqueEmail(QStringLiteral("history")),
                             QStringLiteral("Correct-horse-battery-9!")));
            QVERIFY(signedUp.user);
            userId = signedUp.user->id;
            orgId = test::wait(OrgRepository().createOrganization(QStringLiteral("Depot"))).value("id").toString();
            NewItem n;
            n.organizationId = orgId;
            n.name = QStringLiteral("Bolt");
            n.sku = QStringLiteral("B-1");
            const InventoryItem bolt = test::wait(ItemsRepository().createItem(n));
            // Exactly one page.
            const StockRepository stock;
            const std::optional<QString> note = QStringLiteral("csv_import");
            // This change and the 49 removals make 50 events, one full page. The stock goes from
            // 50 down to 1, so the newest row reads "2 → 1".
            test::wait(stock.adjustQuantity(50, bolt.id(), note));
            for (int i = 0; i < 49; ++i)
                test::wait(stock.adjustQuantity(-1, bolt.id()));
        });
        // The stored selection is the same id that open() puts into its membership by default.
        preferences().setString(QStringLiteral("selected_organization_id"), orgId);
    }
    // Runs before each test, so the ban on warnings covers every one of them.
    void init() { test::failOnAnyWarning(); }
    void cleanupTestCase() { live.reset(); }

    void fullPageThenEmptyPage() {
        auto s = open(true);
        QVERIFY(s->root);
        // Fifty rows are a full page, which cannot tell whether more follow. The button therefore
        // stays until a further request has been answered.
        QTRY_COMPARE_WITH_TIMEOUT(s->state()->count(), 50, 10000);
        QTRY_VERIFY(shown(s->find(QStringLiteral("historyLoadMore"))));
        QCOMPARE(s->find(QStringLiteral("historyFooter"))->property("text").toString(),
                 QStringLiteral("All quantity changes in Depot"));
        // Newest first: the first row is the last removal, the oldest the opening with its note.
        const QVariantMap newest = s->state()->rows().first().toMap();
        QCOMPARE(newest.value("change").toString(), QStringLiteral("-1"));
        QCOMPARE(newest.value("fromTo").toString(), QStringLiteral("2 → 1"));
        const QVariantMap oldest = s->state()->rows().last().toMap();
        QCOMPARE(oldest.value("change").toString(), QStringLiteral("+50"));
        QVERIFY2(oldest.value("subtitle").toString().startsWith("History Tester · "),
                 qPrintable(oldest.value("subtitle").toString()));
        // The row shows the label "CSV import", while the note stored in the seeding was
        // "csv_import".
        QVERIFY(oldest.value("subtitle").toString().endsWith(" · SKU B-1 · CSV import"));

        // The button sits at the end of a long list. It has to be scrolled into view, and laid out
        // during the short wait, for a click at its position to reach it.
        QMetaObject::invokeMethod(s->find(QStringLiteral("historyList")), "positionViewAtEnd");
        QTest::qWait(100);
        test::click(s->find(QStringLiteral("historyLoadMore")));
        QTRY_VERIFY(!s->state()->loadingMore());
        // The second page came back empty: the count stays at 50, and now the screen knows that
        // nothing more is to be had.
        QCOMPARE(s->state()->count(), 50);
        QVERIFY(!s->state()->moreAvailable());
        QTRY_VERIFY(!shown(s->find(QStringLiteral("historyLoadMore"))));
        close(s);
    }

    // A refresh started while "Load more" is on its way: the list is the fresh first page,
    // never the old one with the late page appended.
    void refreshDuringLoadMore() {
        auto s = open(true);
        QVERIFY(s->root);
        QTRY_COMPARE_WITH_TIMEOUT(s->state()->count(), 50, 10000);
        // Both calls are made without returning to the event loop, so the answer for the next page
        // cannot arrive between them.
        s->state()->loadMore();
        s->state()->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!s->state()->loading() && !s->state()->loadingMore(), 10000);
        // Loading may be over while a dropped answer is still on its way; the pause gives it the
        // chance to do harm before the list is checked.
        QTest::qWait(300);
        QCOMPARE(s->state()->count(), 50);
        // The count alone would not show a row listed twice in place of another. Fifty distinct
        // ids do.
        QSet<QString> ids;
        for (const QuantityEvent& e : s->state()->events())
            ids.insert(e.id());
        QCOMPARE(ids.size(), 50);
        close(s);
    }

    void importPreviewAsDrawn_data() {
        QTest::addColumn<bool>("writes");
        QTest::newRow("a file that writes") << true;
        QTest::newRow("a file that changes nothing") << false;
    }
    // Needs no server and no screen: the dialog host is loaded alone and the dialog gets a
    // hand-made plan.
    void importPreviewAsDrawn() {
        QFETCH(bool, writes);
        test::QmlFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("core/ui/DialogHostView.qml")));
        ImportSummary plan;
        // Both rows describe two matched records: 1 updated and 1 unchanged, or 0 and 2. The other
        // lists are the same in both.
        plan.updated = writes ? 1 : 0;  // rows that change something
        plan.unchanged = 2 - plan.updated;
        plan.refused.append(QVariantMap{{"record", 7}, {"name", "<b>Bolt</b>"}, {"reason", "quantity “1,200” is not a whole number"}});
        plan.restocks.append(QVariantMap{{"record", 3}, {"name", "Nut"}, {"before", 4}, {"after", 9}});
        QVariantMap args;
        args.insert("title", "Import inventory CSV?");
        args.insert("message", importConfirmText(3, "Depot"));
        args.insert("updated", plan.updated);
        args.insert("unchanged", plan.unchanged);
        args.insert("refused", plan.refused);
        args.insert("restocks", plan.restocks);
        // In the second row a restock and a created item are still listed although nothing is
        // updated. The Import button must be off all the same, as it follows this flag and not the
        // lists.
        args.insert("canImport", plan.writesAnything());
        args.insert("creates", QStringList{"Record 4 · <i>Rag</i> (no SKU), in no folder"});
        args.insert("changes", QStringList{"Record 2 · Plug: price $1.00 → $1.20"});
        // The task ends when the dialog is answered, so it is started here, kept, and awaited
        // after the click. Waiting for it at once would block the test.
        auto answered = DialogHost::instance()->open(QStringLiteral("features/reports/ImportPreviewDialog.qml"), args);
        QTRY_VERIFY(fixture.find<QObject>(QStringLiteral("importPreviewDialog")) &&
                    fixture.find<QObject>(QStringLiteral("importPreviewDialog"))->property("opened").toBool());
        auto* import = fixture.find<QQuickItem>(QStringLiteral("importPreviewImport"));
        QVERIFY(import);
        QCOMPARE(import->isEnabled(), writes);
        QCOMPARE(fixture.find<QQuickItem>(QStringLiteral("importPreviewRefused"))->property("count").toInt(), 1);
        QCOMPARE(fixture.find<QQuickItem>(QStringLiteral("importPreviewRestocks"))->property("count").toInt(), 1);
        QCOMPARE(fixture.find<QQuickItem>(QStringLiteral("importPreviewCreates"))->property("count").toInt(), 1);
        QCOMPARE(fixture.find<QQuickItem>(QStringLiteral("importPreviewChanges"))->property("count").toInt(), 1);
        // A disabled Import button cannot give an answer, so the row that writes nothing leaves by
        // Cancel and expects false.
        test::click(fixture.find<QQuickItem>(writes ? QStringLiteral("importPreviewImport") : QStringLiteral("dialogCancel")));
        QCOMPARE(test::wait(std::move(answered)).toBool(), writes);
    }

    void withoutViewHistory() {
        // Drops the requests of earlier tests, so that the zero below speaks for this screen
        // alone.
        recorder->clear();
        auto s = open(false);
        QVERIFY(s->root);
        QTRY_VERIFY(shown(s->find(QStringLiteral("historyError"))));
        QCOMPARE(s->find(QStringLiteral("historyError"))->property("text").toString(),
                 QStringLiteral("You do not have permission to view history."));
        QVERIFY(!shown(s->find(QStringLiteral("historyList"))));
        // Leaves time for a request sent late; without the pause, zero could just mean too early.
        QTest::qWait(200);
        QCOMPARE(historyRequests(), 0);
        close(s);
    }

    // The right taken away on the server while this client still holds it: the server's
    // refusal reads as the screen's own sentence, not as the backend's error.
    void refusedByTheServer() {
        // The account made a single organization and this id is not its own. The client's
        // membership claims the right, so the request does go out and the refusal comes from the
        // server.
        auto s = open(true, QStringLiteral("00000000-0000-4000-8000-00000000a11e"));
        QVERIFY(s->root);
        QTRY_VERIFY(shown(s->find(QStringLiteral("historyError"))));
        QCOMPARE(s->find(QStringLiteral("historyError"))->property("text").toString(),
                 QStringLiteral("You do not have permission to view history."));
        close(s);
    }
};

QTEST_MAIN(TstHistoryQml)
#include "tst_history_qml.moc"
