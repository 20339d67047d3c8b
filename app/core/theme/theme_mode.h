#pragma once

#include "core/state/notifier.h"
#include "core/state/providers.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace corvane {

class Preferences;

// The theme mode values, as `ThemeMode.System` etc. in QML.
class ThemeModes : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ThemeMode)
    QML_UNCREATABLE("ThemeMode is an enumeration")
public:
    enum Mode { System, Light, Dark };
    Q_ENUM(Mode)
};
using ThemeMode = ThemeModes::Mode;

// Text stored under "theme_mode" and back; anything unknown reads as system.
QString themeModeText(ThemeMode mode);
ThemeMode themeModeFromText(const QString& text);

// Holds the chosen theme mode, persisted in the preferences under "theme_mode".
class ThemeModeNotifier : public state::Notifier<ThemeMode> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Watch themeModeProvider instead")
public:
    static constexpr const char* kKey = "theme_mode";

    explicit ThemeModeNotifier(Preferences& preferences);
    // Takes effect at once; then stored. A failed write is not reported: the mode stays in
    // force for this run.
    void setMode(ThemeMode mode);
    Q_INVOKABLE void setMode(int mode);

private:
    void load();
    Preferences& preferences_;
};


// Over the process's preferences.
std::unique_ptr<ThemeModeNotifier> makeThemeModeNotifier();

inline const state::NotifierProvider<ThemeModeNotifier> themeModeProvider{
    QStringLiteral("themeModeProvider"), [](state::Ref) { return makeThemeModeNotifier(); },
    state::Lifetime::KeepAlive};

}  // namespace corvane
