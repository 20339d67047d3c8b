// Signs in as the demo account and saves a picture of every page, for each of the demo
// user's roles (an admin's inventory and, when there is one, an inventory where the user is
// staff), light and dark, wide and narrow; then writes an index page showing them side by side.
//   screenshot_tour ENV_FILE DEMO_ACCOUNT_FILE OUT_DIR
#include "live_env.h"
#include "core/preferences.h"
#include "core/router/router.h"
#include "core/state/settled.h"
#include "core/theme/theme_mode.h"
#include "data/auth/auth_provider.h"
#include "data/items/items_repository.h"
#include "data/items/barcode_scan.h"
#include "features/items/transfer_item_dialog.h"
#include "features/jobs/adhoc_material_sheet.h"
#include "features/members/member_permissions_sheet.h"
#include "data/members/members_repository.h"
#include "features/orgs/create_inventory_dialog.h"
#include "data/orgs/org_provider.h"
#include "features/stock/adjust_quantity_sheet.h"
#include "qml_fixture.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QLocale>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace corvane;

namespace {

// A file that cannot be opened gives an empty hash, which main then notices as a missing key.
QHash<QString, QString> readKeyValues(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return AppConfig::parseEnv(f.readAll());
}

// Turns a route into part of a file name: "/dialog/barcode" becomes "_dialog_barcode" and then
// "dialog_barcode", while "/" becomes "_" and so "root". The final mid(1) drops the first
// character, so a route has to start with a slash.
QString slug(QString location) {
    location.replace(QLatin1Char('/'), QLatin1Char('_'));
    location.remove(QLatin1Char(':'));
    return location.isEmpty() || location == QLatin1String("_") ? QStringLiteral("root") : location.mid(1);
}

// One saved picture. `file` is relative to the output folder, so the index can link to it from
// beside it.
struct Shot {
    QString route, role, theme;
    int width;
    QString file;
};

// Lets the page load its data and finish its transitions; a tour, not a test, so a pause is fine.
void settle(int ms = 1500) {
    // qWait keeps the event loop running, which replies, timers and animations need to move on; a
    // blocking sleep would freeze the page as it was.
    QTest::qWait(ms);
}

}  // namespace

// Exits with 2 when the arguments or the input files are not usable, 1 when the tour or the index
// fails, and 0 when the index is written. The signed-out pages come first, then the pages of each
// role, then the dialogs for the admin role.
int main(int argc, char** argv) {
    // Preferences (theme, selected inventory) go to a folder of the tour's own.
    QTemporaryDir prefs;
    // Set before the application object exists, so whatever looks up the configuration folder
    // later finds this one. `prefs` is declared before `app`, so the folder is removed after the
    // application is gone.
    qputenv("XDG_CONFIG_HOME", prefs.path().toUtf8());
    // Set up as the application sets itself up (widgets for the print preview, the style).
    QApplication app(argc, argv);
    // Fixes the default format of numbers and dates, so pictures from machines with different
    // locales can be compared.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Counted after QApplication has taken its own options, such as -platform, out of argv, so
    // what is left are the tour's arguments.
    if (argc < 4) {
        std::fprintf(stderr, "usage: screenshot_tour ENV_FILE DEMO_ACCOUNT_FILE OUT_DIR\n");
        return 2;
    }
    const auto env = readKeyValues(QString::fromLocal8Bit(argv[1]));
    const auto demo = readKeyValues(QString::fromLocal8Bit(argv[2]));
    const QDir out(QString::fromLocal8Bit(argv[3]));
    QDir().mkpath(out.path());
    // An unreadable file and a file without the key look the same here, as both give an empty
    // value.
    if (env.value(QStringLiteral("SUPABASE_URL")).isEmpty() || demo.value(QStringLiteral("DEMO_EMAIL")).isEmpty()) {
        std::fprintf(stderr, "screenshot_tour: the env file or the demo account file is missing\n");
        return 2;
    }
    setPreferencesFile(prefs.filePath(QStringLiteral("prefs.ini")));

    QList<Shot> shots;
    // An exception from any wait or load below ends the tour with code 1. Pictures already saved
    // stay in the folder, but no index is written for them.
    try {
        test::LiveApp live(env);
        state::Container& c = live.container();
        test::QmlFixture f;
        QObject* root = f.load(QStringLiteral("InventoryApp.qml"));
        // Null both when nothing was loaded and when the root object is not a window.
        auto* window = qobject_cast<QQuickWindow*>(root);
        if (!window) {
            std::fprintf(stderr, "screenshot_tour: the application window did not load\n");
            return 1;
        }
        Router& router = c.notifier(routerProvider);
        ThemeModeNotifier& theme = c.notifier(themeModeProvider);

        // Names the file after role, theme, width and route, for example
        // "admin-dark-650-dialog_barcode.png". Each part is needed, since two looks with the same
        // name would overwrite each other.
        auto grab = [&](const QString& route, const QString& role, const QString& themeName, int width) {
            const QString file = QStringLiteral("%1-%2-%3-%4.png").arg(role, themeName).arg(width).arg(slug(route));
            window->grabWindow().save(out.filePath(file));
            shots.append({route, role, themeName, width, file});
        };
        // CORVANE_TOUR_ONLY: a pattern of the routes to take, to look at a few pages again.
        const QRegularExpression only(qEnvironmentVariable("CORVANE_TOUR_ONLY", QStringLiteral(".")));
        // Takes the four looks of one route in the order light 1280, light 650, dark 1280, dark
        // 650. `open` is called once for each, so it must bring up the same page or dialog every
        // time it runs.
        auto eachLook = [&](const std::function<void()>& open, const QString& route, const QString& role) {
            // The pattern may match anywhere in the route, and the default "." accepts every route
            // that is not empty. A skipped route costs no waiting, but signing in and the queries
            // still run.
            if (!only.match(route).hasMatch())
                return;
            for (const auto& [themeName, mode] : {std::pair{QStringLiteral("light"), ThemeModes::Light},
                                                  std::pair{QStringLiteral("dark"), ThemeModes::Dark}}) {
                theme.setMode(mode);
                for (int width : {1280, 650}) {
                    window->resize(width, 800);
                    open();
                    settle();
                    grab(route, role, themeName, width);
                    // The "/dialog/" routes are labels made up below, not places the router goes
                    // to. Escape closes the dialog before the next look, which opens another one;
                    // without it they would pile up.
                    if (route.startsWith(QLatin1String("/dialog/"))) {
                        QTest::keyClick(window, Qt::Key_Escape);
                        settle(500);
                    }
                }
            }
        };

        // Has to come before the sign-in below, as these pictures are labelled signed-out.
        for (const QString route : {QStringLiteral("/signin"), QStringLiteral("/signup"), QStringLiteral("/forgot-password")})
            eachLook([&] { router.go(route); }, route, QStringLiteral("signed-out"));

        test::wait(c.read(authRepositoryProvider)
                       ->signIn(demo.value(QStringLiteral("DEMO_EMAIL")), demo.value(QStringLiteral("DEMO_PASSWORD"))));
        // Drops whatever memberships were held before the sign-in, so the next read loads those of
        // the demo user.
        c.invalidate(membershipsProvider);
        const QList<Membership> memberships = test::wait(state::settled(c, membershipsProvider));
        std::optional<Membership> admin, staff;
        for (const Membership& m : memberships) {
            // The first admin membership is taken, but one in "Main Workshop" replaces it wherever
            // it stands in the list. The first staff membership is kept. A role without a
            // membership gets no pictures.
            if (m.isAdmin() && (!admin || m.organizationName() == QLatin1String("Main Workshop")))
                admin = m;
            if (!m.isAdmin() && !staff)
                staff = m;
        }
        QList<std::pair<QString, Membership>> roles;
        if (admin)
            roles.append({QStringLiteral("admin"), *admin});
        if (staff)
            roles.append({QStringLiteral("staff"), *staff});

        for (const auto& [role, membership] : roles) {
            test::wait(c.notifier(selectedOrgIdProvider).select(membership.organizationId()));
            ListItemsQuery query;
            query.organizationId = membership.organizationId();
            query.limit = 1;
            query.entireCatalog = true;
            // One known item is asked for first so the item pages show the same thing from run to
            // run. When the inventory lacks it, the filter is dropped and the first item of any
            // SKU serves.
            query.exactSku = QStringLiteral("FAS-M6-30");
            QList<InventoryItem> items = test::wait(ItemsRepository().listItems(query));
            if (items.isEmpty()) {
                query.exactSku.reset();
                items = test::wait(ItemsRepository().listItems(query));
            }
            const QString itemId = items.isEmpty() ? QString() : items.first().id();
            // A copy, since the pattern is turned into a real location in the loop body.
            for (QString location : Routes::patterns()) {
                if (Router::isPublicAuthRoute(location) || location == QLatin1String("/") ||
                    location == QLatin1String("/reset-password"))
                    continue;
                if (location.contains(QLatin1String(":id"))) {
                    if (itemId.isEmpty())
                        continue;
                    location.replace(QStringLiteral(":id"), itemId);
                }
                const QString shown = QString(location).replace(itemId, QStringLiteral(":id"));
                eachLook([&] { router.go(location); }, shown, role);
            }
            // The dialogs below need an item to act on and are taken for the admin role alone.
            if (role != QLatin1String("admin") || items.isEmpty())
                continue;

            // The main dialogs and sheets, over the home screen; Escape closes each. Their
            // tasks are left running on purpose (a tour ends with the program).
            QList<Membership> members = test::wait(MembersRepository().listMembers(membership.organizationId()));
            std::optional<Membership> staffMember;
            for (const Membership& m : members)
                if (!m.isAdmin())
                    staffMember = m;
            const InventoryItem item = items.first();
            const std::optional<QString> none;
            // `new auto` moves each returned object to the heap, where it outlives the lambda that
            // made it. The lambdas hold references to `item` and `none`, so they must be called
            // within this pass of the role loop.
            QList<std::pair<QString, std::function<void()>>> dialogs = {
                {QStringLiteral("/dialog/stock-sheet"),
                 [&] { new auto(showAdjustQuantitySheet(item, AdjustMode::Add)); }},
                {QStringLiteral("/dialog/barcode"), [&] { new auto(scanOrEnterBarcode()); }},
                {QStringLiteral("/dialog/field-purchase"), [&] { new auto(showAdhocMaterialSheet(none, none, none)); }},
                {QStringLiteral("/dialog/transfer-item"), [&] { new auto(showTransferItemDialog(item)); }},
                {QStringLiteral("/dialog/create-inventory"), [&] { new auto(showCreateInventoryDialog()); }},
            };
            if (staffMember)
                dialogs.append({QStringLiteral("/dialog/permissions"),
                            [&] { new auto(showMemberPermissionsSheet(*staffMember)); }});
            for (const auto& [name, open] : dialogs) {
                eachLook(
                    [&] {
                        // Each look starts from the home screen again. With this pause, the one
                        // before the picture and the one after Escape, a look takes at least 800 +
                        // 1500 + 500 = 2800 ms, so a dialog takes over 11 seconds.
                        router.go(QStringLiteral("/home"));
                        settle(800);
                        open();
                    },
                    name, role);
            }
        }
        theme.setMode(ThemeModes::Light);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenshot_tour: %s\n", e.what());
        return 1;
    }

    // The index: one row per page and role, its four looks side by side.
    QString html = QStringLiteral(
        "<!doctype html><meta charset=utf-8><title>Corvane screenshot tour</title>"
        "<style>body{font-family:sans-serif;margin:16px}img{border:1px solid #ccc;margin:2px;vertical-align:top}"
        "img.w1280{width:480px}img.w650{width:244px}h2{font-size:15px;margin:24px 0 4px}</style>"
        "<h1>Corvane screenshot tour</h1>");
    QString current;
    for (const Shot& s : shots) {
        // Grouping relies on order: eachLook adds the looks of a route one after another, so a
        // change of key starts a new heading.
        const QString key = s.role + QLatin1Char(' ') + s.route;
        if (key != current) {
            current = key;
            html += QStringLiteral("<h2>%1 &mdash; %2</h2>").arg(s.route.toHtmlEscaped(), s.role.toHtmlEscaped());
        }
        // The class picks the style rule that scales the picture. 1280 to 480 and 650 to 244 are
        // the same factor of 0.375, so wide and narrow looks appear in true proportion.
        html += QStringLiteral("<a href=\"%1\"><img class=\"w%2\" src=\"%1\" title=\"%3 %2\"></a>")
                    .arg(s.file.toHtmlEscaped())
                    .arg(s.width)
                    .arg(s.theme);
    }
    QFile index(out.filePath(QStringLiteral("index.html")));
    // write returns -1 on failure, and the short circuit keeps it from being called on a file that
    // did not open.
    if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate) || index.write(html.toUtf8()) < 0) {
        std::fprintf(stderr, "screenshot_tour: could not write %s\n", qPrintable(index.fileName()));
        return 1;
    }
    std::printf("%lld pictures and %s\n", static_cast<long long>(shots.size()), qPrintable(index.fileName()));
    return 0;
}
