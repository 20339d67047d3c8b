#include "app.h"

#include "core/config.h"
#include "core/router/router.h"
#include "core/services/notices.h"
#include "features/auth/auth_provider.h"
#include "core/state/container.h"
#include "core/state/registry.h"
#include "core/supabase_client.h"
#include "core/theme/theme.h"
#include "core/theme/theme_mode.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

// Saves a picture of the first window once it has settled (hidden flag for visual checks).
void scheduleScreenshot(QQmlApplicationEngine& engine, const QString& path) {
    QTimer::singleShot(1500, &engine, [&engine, path]() {
        int status = 1;
        const auto roots = engine.rootObjects();
        if (!roots.isEmpty()) {
            if (auto* window = qobject_cast<QQuickWindow*>(roots.first()))
                status = window->grabWindow().save(path) ? 0 : 1;
        }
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
    }

    // Widgets only for the system print preview dialog; every window is Qt Quick.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption screenshot(QStringLiteral("screenshot"), QString(), QStringLiteral("path"));
    QCommandLineOption gallery(QStringLiteral("gallery"));
    QCommandLineOption theme(QStringLiteral("theme"), QString(), QStringLiteral("light|dark"));
    for (auto* hidden : {&screenshot, &gallery, &theme}) {
        hidden->setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(*hidden);
    }
    parser.process(app);

    QQmlApplicationEngine engine;
    // The module's qmldir sits at qrc:/Corvane: files in its subfolders find its QML types here.
    engine.addImportPath(QStringLiteral("qrc:/"));
    state::Container container;
    state::Container::setGlobal(&container);

    const AppConfig config = AppConfig::load(AppConfig::defaultAssetRoot());
    QUrl root;
    if (parser.isSet(gallery)) {
        root = QUrl(QStringLiteral("qrc:/Corvane/ThemeGallery.qml"));
    } else if (!config.isComplete() || !config.urlProblem().isEmpty()) {
        // No backend client, no routes, no shared values.
        state::Container::setGlobal(nullptr);
        engine.setInitialProperties({{QStringLiteral("problem"), config.isComplete() ? config.urlProblem() : QString()}});
        root = QUrl(QStringLiteral("qrc:/Corvane/ConfigErrorApp.qml"));
    } else {
        initializeSupabase(config.supabaseUrl(), config.supabaseAnonKey());
        // The stored theme mode applies from the first frame instead of fading in.
        Theme::instance()->setMode(container.read(themeModeProvider));
        Theme::instance()->finishTransition();
        root = QUrl(QStringLiteral("qrc:/Corvane/InventoryApp.qml"));
    }
    if (parser.isSet(theme)) {
        Theme::instance()->setMode(parser.value(theme) == QLatin1String("dark") ? ThemeModes::Dark : ThemeModes::Light);
        Theme::instance()->finishTransition();
    }

    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     []() { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(root);
    if (parser.isSet(screenshot))
        scheduleScreenshot(engine, parser.value(screenshot));
    // A password-reset or confirmation link (from the mail) opens in the application.
    if (isSupabaseInitialized()) {
        for (const QString& argument : parser.positionalArguments()) {
            if (isAuthLink(argument)) {
                // A named value: g++ 12 mishandles temporaries given to coroutines.
                const QUrl link(argument);
                openLinkArgument(link);
                break;
            }
        }
    }
    const int status = app.exec();
    // The client goes while the application object still exists.
    resetSupabase();
    return status;
}

}  // namespace corvane
