/*
 * Converts theme modes to and from their stored text and keeps the chosen mode in a notifier. The
 * constructor loads and setMode saves under the same key, so each reads what the other wrote.
 */
#include "core/theme/theme_mode.h"

#include "core/preferences.h"

namespace corvane {

QString themeModeText(ThemeMode mode) {
    switch (mode) {
    case ThemeModes::Light:
        return QStringLiteral("light");
    case ThemeModes::Dark:
        return QStringLiteral("dark");
    case ThemeModes::System:
        break;
    }
    // Placed after the switch so that a value outside the enumeration also gives a readable text.
    return QStringLiteral("system");
}

ThemeMode themeModeFromText(const QString& text) {
    if (text == QLatin1String("light"))
        return ThemeModes::Light;
    if (text == QLatin1String("dark"))
        return ThemeModes::Dark;
    return ThemeModes::System;
}

ThemeModeNotifier::ThemeModeNotifier(Preferences& preferences)
    : state::Notifier<ThemeMode>(ThemeModes::System), preferences_(preferences) {
    load();
}

void ThemeModeNotifier::load() {
    setState(themeModeFromText(preferences_.getString(QString::fromLatin1(kKey))));
}

void ThemeModeNotifier::setMode(ThemeMode mode) {
    setState(mode);
    preferences_.setString(QString::fromLatin1(kKey), themeModeText(mode));
}

void ThemeModeNotifier::setMode(int mode) {
    // A number other than Light or Dark becomes System, so 7 is stored as "system".
    setMode(mode == ThemeModes::Light ? ThemeModes::Light
                                      : mode == ThemeModes::Dark ? ThemeModes::Dark : ThemeModes::System);
}

std::unique_ptr<ThemeModeNotifier> makeThemeModeNotifier() {
    return std::make_unique<ThemeModeNotifier>(preferences());
}

}  // namespace corvane
