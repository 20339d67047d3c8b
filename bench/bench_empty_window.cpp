// The reference for bench_app_start: an empty Material ApplicationWindow started the way the
// application starts, printing "frame" at its first frame and "sidebar <resident> <private>
// <files>" (KiB) at the next, then quitting.
#include "core/resident_memory.h"

#include <QApplication>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nimport QtQuick.Controls\n"
                    "ApplicationWindow { visible: true; width: 1280; height: 800 }");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    auto frames = std::make_shared<int>(0);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [frames, window]() {
        ++*frames;
        if (*frames == 1) {
            std::printf("frame\n");
            std::fflush(stdout);
            window->update();
        } else if (*frames == 2) {
            const corvane::ResidentMemory rss = corvane::residentMemory();
            std::printf("sidebar %ld %ld %ld\n", rss.total, rss.privateKiB, rss.filesKiB);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, []() { QCoreApplication::exit(0); });
        }
    });
    return app.exec();
}
