#pragma once
// With CORVANE_SHOTS set, a page as drawn goes to that folder for looking at it: light and dark,
// scrolled to the top, the middle and the end of its scroller (found by object name). Without
// the variable nothing happens.

#include "core/theme/theme.h"
#include "core/theme/theme_mode.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace corvane::test {

inline void savePageShots(QQuickWindow* window, QQuickItem* root, const QString& name, const QString& scroller,
                          QSize size = {1280, 800}) {
    const QString dir = qEnvironmentVariable("CORVANE_SHOTS");
    if (dir.isEmpty() || !window)
        return;
    window->resize(size);
    if (root)
        root->setSize(size);
    const int before = Theme::instance()->property("mode").toInt();
    for (const bool dark : {false, true}) {
        Theme::instance()->setMode(dark ? ThemeModes::Dark : ThemeModes::Light);
        Theme::instance()->finishTransition();
        QTest::qWait(300);
        const QString base = dir + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark") : QString());
        window->grabWindow().save(base + QStringLiteral(".png"));
        if (auto* flick = root ? root->findChild<QQuickItem*>(scroller) : nullptr) {
            const qreal end = std::max(0.0, flick->property("contentHeight").toReal() - flick->height());
            flick->setProperty("contentY", end / 2);
            QTest::qWait(200);
            window->grabWindow().save(base + QStringLiteral("-middle.png"));
            flick->setProperty("contentY", end);
            QTest::qWait(200);
            window->grabWindow().save(base + QStringLiteral("-end.png"));
            flick->setProperty("contentY", 0);
        }
    }
    Theme::instance()->setMode(before);
    Theme::instance()->finishTransition();
}

}  // namespace corvane::test
