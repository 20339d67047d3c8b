#include "app.h"

#include "core/config.h"
#include "core/state/container.h"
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

}  // namespace

int runApplication(int argc, char** argv) {
    // Answered before any window system is needed.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("corvane %s\n", CORVANE_VERSION);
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
    return app.exec();
}

}  // namespace corvane
