#pragma once
// A signed-up user with two inventories on the local stack:
//   Alpha: Bins (Small (Nut), items "bolt", "Anchor"), Empty
//   Beta:  Crates (item "Lid")
// The application's client and container are installed for the fixture's lifetime.

#include "live_env.h"
#include "core/preferences.h"
#include "data/auth/auth_provider.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "wait.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace corvane::test {

struct SidebarFixture {
    std::unique_ptr<LiveApp> live;
    QTemporaryDir prefsDir;
    QString alpha, beta;
    InventoryFolder bins, small, empty, crates;
    InventoryItem bolt, anchor, nut, lid;
    state::Subscription membershipsSub;

    state::Container& c() { return live->container(); }

    // Signs up and creates the data; check QTest::currentTestFailed() afterwards.
    void setUp(const QHash<QString, QString>& env, std::shared_ptr<supa::Transport> transport = {}) {
        setPreferencesFile(prefsDir.filePath(QStringLiteral("prefs.ini")));
        live = std::make_unique<LiveApp>(env, std::move(transport));
        wait(c().read(authRepositoryProvider)
                 ->signUp(QStringLiteral("Sidebar Tester"), uniqueEmail(QStringLiteral("sidebar")),
                          QStringLiteral("Correct-horse-battery-9!")));
        const OrgRepository orgs;
        alpha = wait(orgs.createOrganization(QStringLiteral("Alpha"))).value(QStringLiteral("id")).toString();
        beta = wait(orgs.createOrganization(QStringLiteral("Beta"))).value(QStringLiteral("id")).toString();
        const ItemsRepository items;
        bins = wait(items.createFolder(QStringLiteral("Bins"), alpha));
        empty = wait(items.createFolder(QStringLiteral("Empty"), alpha));
        small = wait(items.createFolder(QStringLiteral("Small"), alpha, bins.id()));
        crates = wait(items.createFolder(QStringLiteral("Crates"), beta));
        bolt = wait(items.createItem({.organizationId = alpha, .name = QStringLiteral("bolt"), .folderId = bins.id()}));
        anchor = wait(items.createItem({.organizationId = alpha, .name = QStringLiteral("Anchor"), .folderId = bins.id()}));
        nut = wait(items.createItem({.organizationId = alpha, .name = QStringLiteral("Nut"), .folderId = small.id()}));
        lid = wait(items.createItem({.organizationId = beta, .name = QStringLiteral("Lid"), .folderId = crates.id()}));
        // Memberships read before the inventories existed load again; they stay loaded for
        // the fixture's lifetime.
        c().invalidate(membershipsProvider);
        membershipsSub = c().listen(currentMembershipProvider, [](const std::optional<Membership>&) {});
        QTRY_VERIFY_WITH_TIMEOUT(c().read(membershipsProvider).hasValue(), 10000);
        QCOMPARE(c().read(membershipsProvider).value().size(), 2);
    }

    void select(const QString& orgId) {
        const std::optional<QString> id = orgId.isEmpty() ? std::nullopt : std::optional<QString>(orgId);
        wait(c().notifier(selectedOrgIdProvider).select(id));
    }
    QString currentOrgId() { return currentOrgIdOf(c().read(currentMembershipProvider)).value_or(QString()); }
};

}  // namespace corvane::test
