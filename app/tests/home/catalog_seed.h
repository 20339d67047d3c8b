#pragma once
// A signed-up user with one inventory on the local stack, filled through the database in one
// statement at a time (thousands of rows in one go), for the tests of big inventories.

#include "live_env.h"
#include "core/preferences.h"
#include "data/auth/auth_provider.h"
#include "data/orgs/org_provider.h"
#include "wait.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace corvane::test {

struct CatalogSeed {
    QHash<QString, QString> env;
    std::unique_ptr<LiveApp> live;
    QTemporaryDir prefsDir;
    QString org;
    state::Subscription membershipsSub;

    state::Container& c() { return live->container(); }

    void setUp(const QHash<QString, QString>& stackEnv, const QString& name,
               std::shared_ptr<supa::Transport> transport = {}) {
        env = stackEnv;
        setPreferencesFile(prefsDir.filePath(QStringLiteral("prefs.ini")));
        live = std::make_unique<LiveApp>(env, std::move(transport));
        wait(c().read(authRepositoryProvider)
                 ->signUp(QStringLiteral("Stock Keeper"), uniqueEmail(QStringLiteral("big")),
                          QStringLiteral("Correct-horse-battery-9!")));
        org = wait(OrgRepository().createOrganization(name)).value(QStringLiteral("id")).toString();
        c().invalidate(membershipsProvider);
        membershipsSub = c().listen(currentMembershipProvider, [](const std::optional<Membership>&) {});
        wait(c().notifier(selectedOrgIdProvider).select(org));
        QTRY_VERIFY_WITH_TIMEOUT(c().read(currentMembershipProvider).has_value(), 10000);
    }

    // Runs SQL as the database owner; ":org" stands for the inventory's id. The output
    // (unaligned, tuples only) is returned; a failure fails the test.
    QString sql(QString statement) {
        statement.replace(QStringLiteral(":org"), QStringLiteral("'%1'::uuid").arg(org));
        QProcess psql;
        psql.start(QStringLiteral("psql"), {env.value(QStringLiteral("DATABASE_URL")), QStringLiteral("-X"),
                                             QStringLiteral("-qtA"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                             QStringLiteral("-c"), statement});
        if (!psql.waitForFinished(60000) || psql.exitCode() != 0)
            qWarning("psql failed: %s", psql.readAllStandardError().constData());
        [&] { QCOMPARE(psql.exitCode(), 0); }();
        return QString::fromUtf8(psql.readAllStandardOutput()).trimmed();
    }

    // A folder made in SQL; its id.
    QString folder(const QString& name, const QString& parentId = {}) {
        return sql(QStringLiteral("insert into public.folders (organization_id, name, parent_folder_id) "
                                  "values (:org, '%1', %2) returning id")
                       .arg(name, parentId.isEmpty() ? QStringLiteral("null") : QStringLiteral("'%1'").arg(parentId)));
    }
    // An item made in SQL; its id.
    QString item(const QString& name, const QString& folderId, int quantity, int minimum, const QString& parentId = {},
                 bool deleted = false) {
        return sql(QStringLiteral("insert into public.items (organization_id, name, folder_id, quantity, min_quantity, "
                                  "parent_item_id, deleted_at) values (:org, '%1', %2, %3, %4, %5, %6) returning id")
                       .arg(name, folderId.isEmpty() ? QStringLiteral("null") : QStringLiteral("'%1'").arg(folderId))
                       .arg(quantity)
                       .arg(minimum)
                       .arg(parentId.isEmpty() ? QStringLiteral("null") : QStringLiteral("'%1'").arg(parentId),
                            deleted ? QStringLiteral("now()") : QStringLiteral("null")));
    }
};

}  // namespace corvane::test
