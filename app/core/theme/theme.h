/*
 * Declares the set of colour roles, the functions that build, blend and convert such sets, and the
 * QML singleton that publishes one of them. Data flows one way: a mode picks a brightness, the
 * brightness gives a target set, the animation moves the shown set towards it, and the colour
 * getters read the shown set. The colour properties share one change signal, so a single emission
 * refreshes the bindings on them. Sizes and spacings are constants that take no part in
 * transitions.
 */
#pragma once

// The application's light and dark themes: a Material 3 scheme from the teal seed, with the
// orange scheme's colours as secondary and tertiary, fixed error colours, and the component
// defaults the views use. `Theme` (QML singleton) exposes the current one and animates a
// change of brightness over 200 ms.

#include "core/theme/theme_mode.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

// Names are enough here, since create() takes the engines by pointer and does not use them in this
// header.
class QQmlEngine;
class QJSEngine;

namespace corvane {

// A plain value, copied whole when a transition starts or ends. Colours start out invalid, so a
// new role has to be added in step to fromScheme and interpolate, and to the properties and
// getters of Theme if QML is to see it.
struct ThemeColors {
    // Tells which brightness the set was built for; in a blended set it belongs to the nearer end,
    // with the exact middle counting as the second one.
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor inversePrimary;
    // This group is filled from the primary group of the orange scheme, not from the teal scheme's
    // own secondary colours.
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    // This group comes from the tertiary group of the orange scheme.
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    // These four are literal colours chosen by brightness in buildTheme, so changing a seed does
    // not alter them.
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    // From here to the end the roles keep the teal scheme's values; the orange scheme has no
    // influence on them.
    QColor background;
    QColor onBackground;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor surfaceDim;
    QColor surfaceBright;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor inverseSurface;
    QColor inverseOnSurface;
    QColor surfaceTint;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
};

// The scheme of one brightness; the seeds are the application's teal and orange.
ThemeColors buildTheme(bool dark);
// These two are buildTheme with the brightness filled in. They compute a new set on each call, so
// keep the result if it is needed often.
ThemeColors buildLightTheme();
ThemeColors buildDarkTheme();
// Colour by colour, `t` = 0 gives `a`, 1 gives `b`.
ThemeColors interpolate(const ThemeColors& a, const ThemeColors& b, double t);
// The scheme as a widget palette, for the few Qt Widgets windows (file dialog) that sit
// beside the QML window and should not stay light in the dark theme.
QPalette widgetPalette(const ThemeColors& colors);

// Two kinds of property live here. Colours are read through getters and announced together by
// colorsChanged, which fires at each animation step; sizes are CONSTANT, so QML does not watch
// them and they must not change after construction. Several component colours are aliases that
// read an existing role, for example cardBorder and chipBorder both read outlineVariant, so they
// follow its transition without code of their own. C++ and QML share the one object that
// instance() makes.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY colorsChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY colorsChanged)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor error READ error NOTIFY colorsChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY colorsChanged)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor background READ background NOTIFY colorsChanged)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceDim READ surfaceDim NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceBright READ surfaceBright NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY colorsChanged)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor inverseOnSurface READ inverseOnSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY colorsChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY colorsChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY colorsChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY colorsChanged)
    // What a modal dialog, sheet or drawer lays over the page: the scrim at 32 %, in both modes.
    Q_PROPERTY(QColor modalScrim READ modalScrim NOTIFY colorsChanged)

    // Component defaults.
    Q_PROPERTY(QColor appBarBackground READ surface NOTIFY colorsChanged)
    Q_PROPERTY(QColor appBarForeground READ onSurface NOTIFY colorsChanged)
    Q_PROPERTY(int appBarElevation MEMBER appBarElevation_ CONSTANT)
    Q_PROPERTY(bool appBarCenterTitle MEMBER appBarCenterTitle_ CONSTANT)
    Q_PROPERTY(int cardElevation MEMBER cardElevation_ CONSTANT)
    Q_PROPERTY(int cardRadius MEMBER cardRadius_ CONSTANT)
    Q_PROPERTY(QColor cardBorder READ outlineVariant NOTIFY colorsChanged)
    Q_PROPERTY(int buttonMinSize MEMBER buttonMinSize_ CONSTANT)
    Q_PROPERTY(int buttonPaddingH MEMBER buttonPaddingH_ CONSTANT)
    Q_PROPERTY(int buttonPaddingV MEMBER buttonPaddingV_ CONSTANT)
    Q_PROPERTY(int chipRadius MEMBER chipRadius_ CONSTANT)
    Q_PROPERTY(QColor chipBorder READ outlineVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor chipSelected READ secondaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor chipCheckmark READ onSecondaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor chipLabel READ onSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor chipSecondaryLabel READ onSecondaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor snackBarBackground READ surfaceContainerHighest NOTIFY colorsChanged)
    Q_PROPERTY(QColor snackBarAction READ primary NOTIFY colorsChanged)
    Q_PROPERTY(QColor snackBarDisabledAction READ snackBarDisabledAction NOTIFY colorsChanged)
    Q_PROPERTY(QColor snackBarText READ onSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor snackBarBorder READ outlineVariant NOTIFY colorsChanged)
    Q_PROPERTY(int snackBarFontPointSize MEMBER snackBarFontPointSize_ CONSTANT)
    Q_PROPERTY(int snackBarElevation MEMBER snackBarElevation_ CONSTANT)
    Q_PROPERTY(int snackBarRadius MEMBER snackBarRadius_ CONSTANT)
    Q_PROPERTY(int snackBarInset MEMBER snackBarInset_ CONSTANT)
    // Widest a notice grows on a wide page; narrower pages get the full width.
    Q_PROPERTY(int snackBarMaxWidth MEMBER snackBarMaxWidth_ CONSTANT)
    Q_PROPERTY(int inputRadius MEMBER inputRadius_ CONSTANT)
    Q_PROPERTY(int transitionMs MEMBER transitionMs_ CONSTANT)
    // Type scale (pixel sizes), from the largest heading to the smallest label.
    Q_PROPERTY(int textHeadline MEMBER textHeadline_ CONSTANT)
    Q_PROPERTY(int textHeadlineSmall MEMBER textHeadlineSmall_ CONSTANT)
    Q_PROPERTY(int textTitleLarge MEMBER textTitleLarge_ CONSTANT)
    Q_PROPERTY(int textTitle MEMBER textTitle_ CONSTANT)
    Q_PROPERTY(int textTitleMedium MEMBER textTitleMedium_ CONSTANT)
    Q_PROPERTY(int textBodyLarge MEMBER textBodyLarge_ CONSTANT)
    Q_PROPERTY(int textBody MEMBER textBody_ CONSTANT)
    Q_PROPERTY(int textLabel MEMBER textLabel_ CONSTANT)
    // Spacing steps.
    Q_PROPERTY(int spaceXs MEMBER spaceXs_ CONSTANT)
    Q_PROPERTY(int spaceS MEMBER spaceS_ CONSTANT)
    Q_PROPERTY(int spaceM MEMBER spaceM_ CONSTANT)
    Q_PROPERTY(int spaceL MEMBER spaceL_ CONSTANT)
    Q_PROPERTY(int spaceXl MEMBER spaceXl_ CONSTANT)
    Q_PROPERTY(int spaceXxl MEMBER spaceXxl_ CONSTANT)
    // Icons, and the widest a form card or a centred panel grows.
    Q_PROPERTY(int iconSize MEMBER iconSize_ CONSTANT)
    Q_PROPERTY(int iconSizeSmall MEMBER iconSizeSmall_ CONSTANT)
    Q_PROPERTY(int iconSizeHero MEMBER iconSizeHero_ CONSTANT)
    Q_PROPERTY(int formWidth MEMBER formWidth_ CONSTANT)
    Q_PROPERTY(int panelWidth MEMBER panelWidth_ CONSTANT)

public:
    // No default constructor: QML must take the shared instance from create().
    explicit Theme(QObject* parent);
    // Returns the same object on each call, creating it on the first.
    static Theme* instance();
    // The hook the QML engine calls for a singleton that it cannot default-construct. It hands out
    // the object from instance() and keeps its ownership on the C++ side.
    static Theme* create(QQmlEngine*, QJSEngine*);

    // An int because QML passes enumeration values as numbers: System is 0, Light 1 and Dark 2. It
    // is the choice as made, so System is not resolved to a brightness here; dark() gives that.
    int mode() const { return mode_; }
    void setMode(int mode);
    // Reads the destination, so it flips as soon as a transition begins. current().dark follows
    // the blend and flips half-way, about 100 ms into the 200.
    bool dark() const { return target_.dark; }
    // Skips the transition (start-up, tests).
    void finishTransition();
    // Also false after finishTransition(), which stops the animation before it settles the
    // colours.
    bool transitionRunning() const { return animation_.state() == QAbstractAnimation::Running; }
    // A reference to the live set, whose contents change at each animation step. Copy it if a
    // stable snapshot is needed.
    const ThemeColors& current() const { return shown_; }

    // The getters from here to scrim() return the colour as shown now, which during a transition
    // is a blend of the old and new themes and belongs to neither.
    QColor primary() const { return mix(&ThemeColors::primary); }
    QColor onPrimary() const { return mix(&ThemeColors::onPrimary); }
    QColor primaryContainer() const { return mix(&ThemeColors::primaryContainer); }
    QColor onPrimaryContainer() const { return mix(&ThemeColors::onPrimaryContainer); }
    QColor inversePrimary() const { return mix(&ThemeColors::inversePrimary); }
    QColor secondary() const { return mix(&ThemeColors::secondary); }
    QColor onSecondary() const { return mix(&ThemeColors::onSecondary); }
    QColor secondaryContainer() const { return mix(&ThemeColors::secondaryContainer); }
    QColor onSecondaryContainer() const { return mix(&ThemeColors::onSecondaryContainer); }
    QColor tertiary() const { return mix(&ThemeColors::tertiary); }
    QColor onTertiary() const { return mix(&ThemeColors::onTertiary); }
    QColor tertiaryContainer() const { return mix(&ThemeColors::tertiaryContainer); }
    QColor onTertiaryContainer() const { return mix(&ThemeColors::onTertiaryContainer); }
    QColor error() const { return mix(&ThemeColors::error); }
    QColor onError() const { return mix(&ThemeColors::onError); }
    QColor errorContainer() const { return mix(&ThemeColors::errorContainer); }
    QColor onErrorContainer() const { return mix(&ThemeColors::onErrorContainer); }
    QColor background() const { return mix(&ThemeColors::background); }
    QColor onBackground() const { return mix(&ThemeColors::onBackground); }
    QColor surface() const { return mix(&ThemeColors::surface); }
    QColor onSurface() const { return mix(&ThemeColors::onSurface); }
    QColor surfaceVariant() const { return mix(&ThemeColors::surfaceVariant); }
    QColor onSurfaceVariant() const { return mix(&ThemeColors::onSurfaceVariant); }
    QColor surfaceDim() const { return mix(&ThemeColors::surfaceDim); }
    QColor surfaceBright() const { return mix(&ThemeColors::surfaceBright); }
    QColor surfaceContainerLowest() const { return mix(&ThemeColors::surfaceContainerLowest); }
    QColor surfaceContainerLow() const { return mix(&ThemeColors::surfaceContainerLow); }
    QColor surfaceContainer() const { return mix(&ThemeColors::surfaceContainer); }
    QColor surfaceContainerHigh() const { return mix(&ThemeColors::surfaceContainerHigh); }
    QColor surfaceContainerHighest() const { return mix(&ThemeColors::surfaceContainerHighest); }
    QColor inverseSurface() const { return mix(&ThemeColors::inverseSurface); }
    QColor inverseOnSurface() const { return mix(&ThemeColors::inverseOnSurface); }
    QColor surfaceTint() const { return mix(&ThemeColors::surfaceTint); }
    QColor outline() const { return mix(&ThemeColors::outline); }
    QColor outlineVariant() const { return mix(&ThemeColors::outlineVariant); }
    QColor shadow() const { return mix(&ThemeColors::shadow); }
    QColor scrim() const { return mix(&ThemeColors::scrim); }
    // Works on a copy, so the scrim role itself keeps its alpha. The alpha is replaced, not
    // multiplied: 0.32 is about 82 out of 255 whatever the scrim had before.
    QColor modalScrim() const {
        QColor c = scrim();
        c.setAlphaF(0.32f);
        return c;
    }
    // The same 38 % of onSurface that widgetPalette uses for disabled text, so both kinds of
    // window fade alike.
    QColor snackBarDisabledAction() const {
        QColor c = onSurface();
        c.setAlphaF(0.38f);
        return c;
    }

signals:
    // Emitted after mode_ is updated but before the brightness is worked out again, so a handler
    // that reads dark() here may still get the old value.
    void modeChanged();
    // Emitted once per change of brightness, before the first blended colours appear. A mode
    // change that keeps the brightness does not send it.
    void darkChanged();
    // Emitted for each animation step, once more at the end, and by finishTransition() even if no
    // colour differs. Handlers should therefore be cheap.
    void colorsChanged();

private:
    // Does no blending itself: the pointer to member selects one field of shown_, which
    // interpolate has already blended. Keeping the read in one place means the role getters cannot
    // disagree about which set they use.
    QColor mix(QColor ThemeColors::*role) const { return shown_.*role; }
    // Asks the application palette afresh each time; nothing is cached.
    bool systemIsDark() const;
    // Resolves mode_ to a brightness and does nothing if that is already the target. With animate
    // false it jumps to the new colours through finishTransition().
    void applyMode(bool animate);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // System until setMode says otherwise; the constructor relies on this when it takes the first
    // brightness from the desktop.
    int mode_ = ThemeModes::System;
    // Start of the current blend: a copy of shown_ taken when the target changes, so it may itself
    // be a half-blended set.
    ThemeColors from_;
    // The set being moved to, and the one whose dark flag counts as the present brightness.
    ThemeColors target_;
    // What the getters return. At rest it equals target_; in between it is recomputed from from_
    // and target_.
    ThemeColors shown_;
    // Supplies the blend factor. It is held by value, so it goes away with the theme and its
    // handlers cannot outlive the members they use.
    QVariantAnimation animation_;

    // The initialisers from here on are the single source of the sizes QML sees. They are exposed
    // with MEMBER and CONSTANT, so a later assignment would not reach existing bindings.
    int appBarElevation_ = 0;
    bool appBarCenterTitle_ = false;
    int cardElevation_ = 0;
    int cardRadius_ = 12;
    int buttonMinSize_ = 48;
    int buttonPaddingH_ = 20;
    int buttonPaddingV_ = 12;
    int chipRadius_ = 20;
    int snackBarFontPointSize_ = 14;
    int snackBarElevation_ = 4;
    int snackBarRadius_ = 12;
    int snackBarInset_ = 16;
    int snackBarMaxWidth_ = 640;
    int inputRadius_ = 4;
    // Copied into the animation by the constructor; default initialisers run before the
    // constructor body, so the 200 is already in place there. QML can read it to time its own
    // effects alike.
    int transitionMs_ = 200;
    // The sizes fall from 32 to 12 without repeating; keep that order when changing one, since the
    // names promise it.
    int textHeadline_ = 32;
    int textHeadlineSmall_ = 24;
    int textTitleLarge_ = 22;
    int textTitle_ = 20;
    int textTitleMedium_ = 18;
    int textBodyLarge_ = 16;
    int textBody_ = 14;
    int textLabel_ = 12;
    // All steps are multiples of 4, rising by 4 up to 16 and by 8 after that: 4, 8, 12, 16, 24,
    // 32.
    int spaceXs_ = 4;
    int spaceS_ = 8;
    int spaceM_ = 12;
    int spaceL_ = 16;
    int spaceXl_ = 24;
    int spaceXxl_ = 32;
    int iconSize_ = 24;
    int iconSizeSmall_ = 18;
    int iconSizeHero_ = 64;
    // This and the next value are separate limits, 420 and 440, so changing one does not move the
    // other.
    int formWidth_ = 420;
    int panelWidth_ = 440;
};

}  // namespace corvane
