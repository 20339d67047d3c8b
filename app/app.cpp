#include "app.h"

#include "core/app_links.h"
#include "core/config.h"
#include "core/resident_memory.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/orgs/org_provider.h"
#include "data/items/product_lookup.h"
#include "core/single_instance.h"
#include "core/startup.h"
#include "core/router/router.h"
#include "core/services/notices.h"
#include "data/auth/auth_provider.h"
#include "core/state/container.h"
#include "core/state/registry.h"
#include "core/backend_reachability.h"
#include "core/supabase_client.h"
#include "core/theme/theme.h"
#include "core/theme/theme_mode.h"
#include "core/ui/icons.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QLocale>
#include <QQmlEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace corvane {

namespace {

// Saves a picture of the first window once it has settled (hidden flag for visual checks).
void scheduleScreenshot(QQuickWindow* window, const QString& path) {
    QTimer::singleShot(1500, window, [window, path]() {
        const int status = window->grabWindow().save(path) ? 0 : 1;
        QCoreApplication::exit(status);
    });
}

// Opens a link from an auth e-mail given on the command line; a failure shows as a notice.
QCoro::Task<> openLinkArgument(QUrl link) {
    try {
        co_await openAuthLink(link);
    } catch (...) {
        NoticeHost::instance()->show(friendlyAuthError(std::current_exception()), 6000);
    }
}

// For the start-up benchmark: prints "frame" at the first frame that shows a signed-in
// inventory page, then "sidebar <resident> <private> <files>" (KiB) at the first frame after
// the selected inventory's folder figures arrived, and quits.
void reportStartupMilestones(QQuickWindow* window, state::Container& container) {
    auto stage = std::make_shared<int>(0);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [stage, &container]() {
        const auto membership = container.read(currentMembershipProvider);
        if (!membership)
            return;
        if (*stage == 0) {
            *stage = 1;
            std::printf("frame\n");
            std::fflush(stdout);
        }
        const auto items = folderStatisticsForOrgProvider(membership->organizationId());
        if (*stage == 1 && container.contains(items.key()) && container.read(items).hasValue()) {
            *stage = 2;
            const ResidentMemory rss = residentMemory();
            std::printf("sidebar %ld %ld %ld\n", rss.total, rss.privateKiB, rss.filesKiB);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, []() { QCoreApplication::exit(0); });
        }
    });
}

// The command line: what --help lists, and the hidden options used by tests and tools.
struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption screenshot{QStringLiteral("screenshot"), QString(), QStringLiteral("path")};
    QCommandLineOption gallery{QStringLiteral("gallery")};
    QCommandLineOption theme{QStringLiteral("theme"), QString(), QStringLiteral("light|dark")};
    QCommandLineOption reportLinks{QStringLiteral("report-links")};
    QCommandLineOption assetRoot{QStringLiteral("asset-root"), QString(), QStringLiteral("folder")};
    QCommandLineOption reportStartup{QStringLiteral("report-startup")};

    CommandLine() {
        parser.setApplicationDescription(QStringLiteral("Corvane: stock in every place you keep it."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addPositionalArgument(
            QStringLiteral("link"),
            QStringLiteral("A link to open: a corvane:// link, or a confirmation or password-reset link from a "
                           "Corvane e-mail. When Corvane already runs, the running window opens it."),
            QStringLiteral("[link]"));
        for (auto* hidden : {&screenshot, &gallery, &theme, &reportLinks, &assetRoot, &reportStartup}) {
            hidden->setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(*hidden);
        }
    }
};

void nameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("corvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
}

bool asksForHelp(const char* arg) {
    for (const char* option : {"--help", "-h", "-?", "--help-all"}) {
        if (std::strcmp(arg, option) == 0)
            return true;
    }
    return false;
}

}  // namespace

InventoryAppState::InventoryAppState(QObject* parent) : QObject(parent) {
    // Lifecycle and orientation requests have no meaning on the desktop.
    if (!isSupabaseInitialized())
        return;
    // The feed replays the latest state first; only the recovery event matters here.
    supabase().auth().onAuthStateChange(this, [](const supa::AuthState& s) {
        if (s.event != supa::AuthChangeEvent::PasswordRecovery)
            return;
        if (state::Container* c = state::Container::global())
            c->notifier(passwordRecoveryModeProvider).set(true);
    });
}

int runApplication(int argc, char** argv) {
    // Answered before any window system is needed.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("corvane %s\n", CORVANE_VERSION);
            return 0;
        }
        // Hidden: the shared values this build carries, one name a line (checked by a test).
        if (std::strcmp(argv[i], "--list-shared-values") == 0) {
            for (const QString& name : state::registeredProviderNames())
                std::printf("%s\n", qPrintable(name));
            return 0;
        }
        // The usage text needs no display: a plain core application is enough to print it
        // (an unknown option beside it is still reported as an error).
        if (asksForHelp(argv[i])) {
            QCoreApplication core(argc, argv);
            nameApplication();
            CommandLine cli;
            cli.parser.process(core);  // prints the usage text and leaves
            return 0;
        }
    }

    // Widgets only for the system print preview dialog; every window is Qt Quick.
    QApplication app(argc, argv);
    nameApplication();
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    CommandLine cli;
    QCommandLineParser& parser = cli.parser;
    const QCommandLineOption& screenshot = cli.screenshot;
    const QCommandLineOption& gallery = cli.gallery;
    const QCommandLineOption& theme = cli.theme;
    const QCommandLineOption& reportLinks = cli.reportLinks;
    const QCommandLineOption& assetRoot = cli.assetRoot;
    const QCommandLineOption& reportStartup = cli.reportStartup;
    parser.process(app);
    // Only the first argument is a link; anything beyond it is not looked at.
    const QString linkArgument = parser.positionalArguments().value(0).left(SingleInstance::kMaxMessage);

    // One window per user: a second start hands its link over and leaves. Picture-taking runs
    // stand alone.
    SingleInstance instance;
    if (!parser.isSet(screenshot) && !parser.isSet(gallery)) {
        if (SingleInstance::handOver(linkArgument))
            return 0;
        instance.listen();
    }

    // A plain engine: the application engine's file selector would look for "+selector"
    // folders beside every QML file and picture (there are none), which costs the loader
    // thread about a seventh of its start-up work.
    QQmlEngine engine;
    QObject::connect(&engine, &QQmlEngine::quit, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&engine, &QQmlEngine::exit, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    // The module's qmldir sits at qrc:/Corvane: files in its subfolders find its QML types here.
    engine.addImportPath(QStringLiteral("qrc:/"));
    state::Container container;
    state::Container::setGlobal(&container);

    const AppConfig config =
        AppConfig::load(parser.isSet(assetRoot) ? parser.value(assetRoot) : AppConfig::defaultAssetRoot());
    const bool configUsable = config.isComplete() && config.urlProblem().isEmpty();
    const QUrl root(parser.isSet(gallery) ? QStringLiteral("qrc:/Corvane/ThemeGallery.qml")
                    : configUsable        ? QStringLiteral("qrc:/Corvane/InventoryApp.qml")
                                          : QStringLiteral("qrc:/Corvane/ConfigErrorApp.qml"));
    // The QML types load on the engine's loader thread while this thread sets up fonts and
    // the backend client; the window below then finds them ready.
    const QQmlComponent warmRoot(&engine, root, QQmlComponent::Asynchronous);

    // The platform may name its default font generically ("Sans Serif") while the style asks
    // for the family that name resolves to: two names for one face make two font engines
    // (each a fontconfig substitution) for every size and weight drawn. One name: the face's.
    QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    general.setFamilies({QFontInfo(general).family()});
    QGuiApplication::setFont(general);
    // Adding a font to the database makes every window drop its fonts and lay out all its text
    // again at the next frame: the icon font is added before there is a window.
    Icons::family();

    // What the first picture does not need waits until it is drawn (or a while, for a window
    // that is never exposed).
    startup::hold();
    QVariantMap initialProperties;
    if (parser.isSet(gallery)) {
        // The gallery draws the theme only: no backend client is needed.
    } else if (!configUsable) {
        // No backend client, no routes, no shared values.
        state::Container::setGlobal(nullptr);
        initialProperties.insert(QStringLiteral("problem"), config.isComplete() ? config.urlProblem() : QString());
    } else {
        initializeSupabase(config.supabaseUrl(), config.supabaseAnonKey());
        BackendReachability::instance().setWatching(true);
        // The inventories are asked for now, while the window's QML types load, rather than
        // when the first page asks; the page then finds them on their way or already there.
        auto early = std::make_shared<state::Subscription>(container.listen(membershipsProvider, [](const auto&) {}));
        startup::whenShown(&app, [early]() { early->reset(); });
        setProductLookupEndpoints(productLookupEndpointsFrom(config.productLookupOffUrl(), config.productLookupUpcUrl()));
        // The stored theme mode applies from the first frame instead of fading in.
        Theme::instance()->setMode(container.read(themeModeProvider));
        Theme::instance()->finishTransition();
    }
    if (parser.isSet(theme)) {
        Theme::instance()->setMode(parser.value(theme) == QLatin1String("dark") ? ThemeModes::Dark : ThemeModes::Light);
        Theme::instance()->finishTransition();
    }

    // Drawing the SVG icon loads the SVG libraries: the window shows first and gets its icon
    // a moment later.
    startup::whenShown(&app, []() { QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvane.svg"))); });
    // Finds the types the warm-up loaded (or waits for the loader thread to finish them).
    QQmlComponent rootComponent(&engine, root);
    const std::unique_ptr<QObject> rootObject(rootComponent.isReady() ? rootComponent.createWithInitialProperties(initialProperties) : nullptr);
    auto* window = qobject_cast<QQuickWindow*>(rootObject.get());
    if (!window) {
        std::fprintf(stderr, "corvane: the window could not be made: %s\n", qPrintable(rootComponent.errorString()));
        resetSupabase();
        return 1;
    }
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, &startup::release,
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    QTimer::singleShot(3000, &app, &startup::release);
    if (parser.isSet(screenshot))
        scheduleScreenshot(window, parser.value(screenshot));
    if (parser.isSet(reportStartup))
        reportStartupMilestones(window, container);
    // A password-reset or confirmation link (from the mail) opens in the application, given
    // on the command line or handed over by a later start.
    const bool report = parser.isSet(reportLinks);
    const QUrl backend = isSupabaseInitialized() ? QUrl(config.supabaseUrl()) : QUrl();
    auto openLink = [report, backend](const QString& text) {
        if (report) {
            std::printf("link: %s\n", qPrintable(text));
            std::fflush(stdout);
        }
        if (text.isEmpty())
            return;
        const QUrl link(text);
        if (!isSupabaseInitialized() || !isAcceptedLink(link, backend)) {
            NoticeHost::instance()->show(QStringLiteral("That link is not a Corvane link for this server."), 6000);
            return;
        }
        openLinkArgument(link);
    };
    QObject::connect(&instance, &SingleInstance::received, window, [window, openLink](const QString& text) {
        window->showNormal();
        window->raise();
        window->requestActivate();
        openLink(text);
    });
    openLink(linkArgument);
    const int status = app.exec();
    // The client goes while the application object still exists.
    resetSupabase();
    return status;
}

}  // namespace corvane
