/*
 * Builds the colour schemes, blends between them and drives the shared Theme object that QML
 * reads. A scheme starts as two seed colours, becomes a ThemeColors through buildTheme, and is
 * stored as the target of a transition. Theme then keeps three sets: where the blend began, where
 * it is heading and what is shown now. A change of mode or of the desktop palette goes through
 * applyMode, which starts an animation whose steps recompute the shown set and announce it with
 * one signal.
 */
#include "core/theme/theme.h"

#include "core/color/scheme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>

namespace corvane {

namespace {

// Packed as alpha, red, green, blue: 0xFF0F766E is opaque with red 0F, green 76 and blue 6E.
constexpr color::Argb kTealSeed = 0xFF0F766E;
constexpr color::Argb kOrangeSeed = 0xFFEA580C;

// Copies the scheme role by role. fromRgba is used because the plain QColor constructor from a
// packed value drops the alpha. A role left out here would stay an invalid QColor.
ThemeColors fromScheme(const color::Scheme& s) {
    ThemeColors c;
    c.dark = s.dark;
    c.primary = QColor::fromRgba(s.primary);
    c.onPrimary = QColor::fromRgba(s.onPrimary);
    c.primaryContainer = QColor::fromRgba(s.primaryContainer);
    c.onPrimaryContainer = QColor::fromRgba(s.onPrimaryContainer);
    c.inversePrimary = QColor::fromRgba(s.inversePrimary);
    c.secondary = QColor::fromRgba(s.secondary);
    c.onSecondary = QColor::fromRgba(s.onSecondary);
    c.secondaryContainer = QColor::fromRgba(s.secondaryContainer);
    c.onSecondaryContainer = QColor::fromRgba(s.onSecondaryContainer);
    c.tertiary = QColor::fromRgba(s.tertiary);
    c.onTertiary = QColor::fromRgba(s.onTertiary);
    c.tertiaryContainer = QColor::fromRgba(s.tertiaryContainer);
    c.onTertiaryContainer = QColor::fromRgba(s.onTertiaryContainer);
    c.error = QColor::fromRgba(s.error);
    c.onError = QColor::fromRgba(s.onError);
    c.errorContainer = QColor::fromRgba(s.errorContainer);
    c.onErrorContainer = QColor::fromRgba(s.onErrorContainer);
    c.background = QColor::fromRgba(s.background);
    c.onBackground = QColor::fromRgba(s.onBackground);
    c.surface = QColor::fromRgba(s.surface);
    c.onSurface = QColor::fromRgba(s.onSurface);
    c.surfaceVariant = QColor::fromRgba(s.surfaceVariant);
    c.onSurfaceVariant = QColor::fromRgba(s.onSurfaceVariant);
    c.surfaceDim = QColor::fromRgba(s.surfaceDim);
    c.surfaceBright = QColor::fromRgba(s.surfaceBright);
    c.surfaceContainerLowest = QColor::fromRgba(s.surfaceContainerLowest);
    c.surfaceContainerLow = QColor::fromRgba(s.surfaceContainerLow);
    c.surfaceContainer = QColor::fromRgba(s.surfaceContainer);
    c.surfaceContainerHigh = QColor::fromRgba(s.surfaceContainerHigh);
    c.surfaceContainerHighest = QColor::fromRgba(s.surfaceContainerHighest);
    c.inverseSurface = QColor::fromRgba(s.inverseSurface);
    c.inverseOnSurface = QColor::fromRgba(s.inverseOnSurface);
    c.surfaceTint = QColor::fromRgba(s.surfaceTint);
    c.outline = QColor::fromRgba(s.outline);
    c.outlineVariant = QColor::fromRgba(s.outlineVariant);
    c.shadow = QColor::fromRgba(s.shadow);
    c.scrim = QColor::fromRgba(s.scrim);
    return c;
}

// Blends linearly in RGB, alpha included: a channel going from 0.2 to 0.6 at t = 0.25 gives 0.2 +
// 0.4 * 0.25 = 0.3.
QColor lerp(const QColor& a, const QColor& b, double t) {
    auto mixc = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(mixc(a.redF(), b.redF()), mixc(a.greenF(), b.greenF()), mixc(a.blueF(), b.blueF()),
                            mixc(a.alphaF(), b.alphaF()));
}

}  // namespace

// Starts from the complete teal scheme, then overwrites the accent and error roles. Both seeds are
// expanded for the same brightness, so a role and its "on" partner come from matching schemes.
ThemeColors buildTheme(bool dark) {
    ThemeColors c = fromScheme(color::tonalSpotScheme(kTealSeed, dark));
    // applyMode compares this flag with the wanted brightness, so it is taken straight from the
    // argument.
    c.dark = dark;
    const ThemeColors orange = fromScheme(color::tonalSpotScheme(kOrangeSeed, dark));
    // Orange supplies the secondary and tertiary roles; every role of the scheme is set, so
    // the documented fallbacks (container -> primary, tertiary -> secondary) never apply.
    c.secondary = orange.primary;
    c.onSecondary = orange.onPrimary;
    c.secondaryContainer = orange.primaryContainer;
    c.onSecondaryContainer = orange.onPrimaryContainer;
    // Unlike the secondary group, which takes orange's primary group, this one takes orange's own
    // tertiary group; the two accents therefore come from different roles.
    c.tertiary = orange.tertiary;
    c.onTertiary = orange.onTertiary;
    c.tertiaryContainer = orange.tertiaryContainer;
    c.onTertiaryContainer = orange.onTertiaryContainer;
    // Fixed colours replace the scheme's error roles. The container pair is almost mirrored
    // between the modes: FFEDD5 is the light container and the dark container's text, 7C2D12 the
    // reverse.
    if (dark) {
        c.error = QColor(0xFB, 0x92, 0x3C);
        c.onError = QColor(0x43, 0x14, 0x07);
        c.errorContainer = QColor(0x7C, 0x2D, 0x12);
        c.onErrorContainer = QColor(0xFF, 0xED, 0xD5);
    } else {
        c.error = QColor(0xC2, 0x41, 0x0C);
        c.onError = QColor(0xFF, 0xFF, 0xFF);
        c.errorContainer = QColor(0xFF, 0xED, 0xD5);
        c.onErrorContainer = QColor(0x7C, 0x2D, 0x12);
    }
    return c;
}

ThemeColors buildLightTheme() {
    return buildTheme(false);
}

ThemeColors buildDarkTheme() {
    return buildTheme(true);
}

// Needs one line per role: a role missing here would be an invalid colour while a transition runs
// and come right only when the target is copied over at the end.
ThemeColors interpolate(const ThemeColors& a, const ThemeColors& b, double t) {
    ThemeColors out;
    // A flag has no middle value, so it flips half-way: t = 0.49 still gives a's, t = 0.5 already
    // gives b's.
    out.dark = t < 0.5 ? a.dark : b.dark;
    out.primary = lerp(a.primary, b.primary, t);
    out.onPrimary = lerp(a.onPrimary, b.onPrimary, t);
    out.primaryContainer = lerp(a.primaryContainer, b.primaryContainer, t);
    out.onPrimaryContainer = lerp(a.onPrimaryContainer, b.onPrimaryContainer, t);
    out.inversePrimary = lerp(a.inversePrimary, b.inversePrimary, t);
    out.secondary = lerp(a.secondary, b.secondary, t);
    out.onSecondary = lerp(a.onSecondary, b.onSecondary, t);
    out.secondaryContainer = lerp(a.secondaryContainer, b.secondaryContainer, t);
    out.onSecondaryContainer = lerp(a.onSecondaryContainer, b.onSecondaryContainer, t);
    out.tertiary = lerp(a.tertiary, b.tertiary, t);
    out.onTertiary = lerp(a.onTertiary, b.onTertiary, t);
    out.tertiaryContainer = lerp(a.tertiaryContainer, b.tertiaryContainer, t);
    out.onTertiaryContainer = lerp(a.onTertiaryContainer, b.onTertiaryContainer, t);
    out.error = lerp(a.error, b.error, t);
    out.onError = lerp(a.onError, b.onError, t);
    out.errorContainer = lerp(a.errorContainer, b.errorContainer, t);
    out.onErrorContainer = lerp(a.onErrorContainer, b.onErrorContainer, t);
    out.background = lerp(a.background, b.background, t);
    out.onBackground = lerp(a.onBackground, b.onBackground, t);
    out.surface = lerp(a.surface, b.surface, t);
    out.onSurface = lerp(a.onSurface, b.onSurface, t);
    out.surfaceVariant = lerp(a.surfaceVariant, b.surfaceVariant, t);
    out.onSurfaceVariant = lerp(a.onSurfaceVariant, b.onSurfaceVariant, t);
    out.surfaceDim = lerp(a.surfaceDim, b.surfaceDim, t);
    out.surfaceBright = lerp(a.surfaceBright, b.surfaceBright, t);
    out.surfaceContainerLowest = lerp(a.surfaceContainerLowest, b.surfaceContainerLowest, t);
    out.surfaceContainerLow = lerp(a.surfaceContainerLow, b.surfaceContainerLow, t);
    out.surfaceContainer = lerp(a.surfaceContainer, b.surfaceContainer, t);
    out.surfaceContainerHigh = lerp(a.surfaceContainerHigh, b.surfaceContainerHigh, t);
    out.surfaceContainerHighest = lerp(a.surfaceContainerHighest, b.surfaceContainerHighest, t);
    out.inverseSurface = lerp(a.inverseSurface, b.inverseSurface, t);
    out.inverseOnSurface = lerp(a.inverseOnSurface, b.inverseOnSurface, t);
    out.surfaceTint = lerp(a.surfaceTint, b.surfaceTint, t);
    out.outline = lerp(a.outline, b.outline, t);
    out.outlineVariant = lerp(a.outlineVariant, b.outlineVariant, t);
    out.shadow = lerp(a.shadow, b.shadow, t);
    out.scrim = lerp(a.scrim, b.scrim, t);
    return out;
}

// Fills all three groups alike first and then overrides some Disabled roles, so the order matters:
// run the other way round, the loop would wipe out the faded colours.
QPalette widgetPalette(const ThemeColors& c) {
    QPalette p;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, c.surfaceContainer);
        p.setColor(group, QPalette::WindowText, c.onSurface);
        p.setColor(group, QPalette::Base, c.surfaceContainerLowest);
        p.setColor(group, QPalette::AlternateBase, c.surfaceContainerLow);
        p.setColor(group, QPalette::Text, c.onSurface);
        p.setColor(group, QPalette::PlaceholderText, c.onSurfaceVariant);
        p.setColor(group, QPalette::Button, c.surfaceContainerHighest);
        p.setColor(group, QPalette::ButtonText, c.onSurface);
        p.setColor(group, QPalette::BrightText, c.error);
        p.setColor(group, QPalette::Light, c.surfaceBright);
        p.setColor(group, QPalette::Midlight, c.surfaceContainerHigh);
        p.setColor(group, QPalette::Mid, c.outlineVariant);
        p.setColor(group, QPalette::Dark, c.outline);
        p.setColor(group, QPalette::Shadow, c.shadow);
        p.setColor(group, QPalette::Highlight, c.primary);
        p.setColor(group, QPalette::HighlightedText, c.onPrimary);
        p.setColor(group, QPalette::Link, c.primary);
        p.setColor(group, QPalette::LinkVisited, c.tertiary);
        p.setColor(group, QPalette::ToolTipBase, c.inverseSurface);
        p.setColor(group, QPalette::ToolTipText, c.inverseOnSurface);
    }
    // Material's disabled content: the text colour at 38 %, containers at 12 %.
    QColor faded = c.onSurface;
    // The fading is done by transparency, not by mixing with a background: 0.38 is an alpha of
    // about 97 out of 255, and the result depends on what lies beneath.
    faded.setAlphaF(0.38f);
    QColor container = c.onSurface;
    container.setAlphaF(0.12f);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                           QPalette::HighlightedText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, faded);
    // A disabled selection gets the faint container tint instead of the primary colour, to go with
    // the faded HighlightedText set just above.
    p.setColor(QPalette::Disabled, QPalette::Highlight, container);
    return p;
}

// The mode is still System here, so the desktop decides the first scheme. All three sets start
// equal, which gives valid colours before any animation has run.
Theme::Theme(QObject* parent) : QObject(parent) {
    target_ = buildTheme(systemIsDark());
    from_ = shown_ = target_;
    animation_.setDuration(transitionMs_);
    animation_.setEasingCurve(QEasingCurve::Linear);
    // The animated value is the blend factor itself, running from 0 to 1 as a double; the colours
    // are derived from it in the handler below.
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    // Blends afresh from the fixed starting set at each step. Blending from shown_ instead would
    // compound the steps and bend the linear course.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shown_ = interpolate(from_, target_, v.toDouble());
        emit colorsChanged();
    });
    // Qt sends finished when the animation reaches its end, not when stop() cuts it short, so
    // whoever stops it must settle shown_ separately.
    connect(&animation_, &QVariantAnimation::finished, this, [this]() {
        shown_ = target_;
        emit colorsChanged();
    });
    // Without an application object there is nothing to filter, and later desktop changes go
    // unnoticed.
    if (qApp)
        qApp->installEventFilter(this);
}

// The first call fixes the parent and installs the event filter, so it has to come after the
// application object is constructed. As a child of qApp, the theme is deleted with it.
Theme* Theme::instance() {
    static Theme* theme = new Theme(qApp);
    return theme;
}

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
    Theme* theme = instance();
    // Without this the QML engine would take ownership of the singleton and delete an object that
    // C++ code shares.
    QQmlEngine::setObjectOwnership(theme, QQmlEngine::CppOwnership);
    return theme;
}

// Unknown numbers are folded into System before the comparison, so passing 7 while already in
// System mode changes nothing and emits nothing.
void Theme::setMode(int mode) {
    if (mode != ThemeModes::Light && mode != ThemeModes::Dark)
        mode = ThemeModes::System;
    if (mode == mode_)
        return;
    mode_ = mode;
    // Sent even if the brightness stays the same: going from System to Dark on a dark desktop
    // emits this, and applyMode then returns early.
    emit modeChanged();
    applyMode(true);
}

void Theme::finishTransition() {
    if (transitionRunning())
        animation_.stop();
    // stop() does not run the finished handler, so the end state is set here. Resetting from_ too
    // leaves no half-blended start behind.
    shown_ = from_ = target_;
    emit colorsChanged();
}

// Judges by contrast: a window lightness of 40 under text of 220 means dark. Equal values count as
// light.
bool Theme::systemIsDark() const {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void Theme::applyMode(bool animate) {
    const bool dark = mode_ == ThemeModes::Dark || (mode_ == ThemeModes::System && systemIsDark());
    // Compares with the destination, not with the colours on screen, so a repeated request during
    // a transition lets it run on undisturbed.
    if (dark == target_.dark)
        return;
    // Starting from what is on screen avoids a jump when the mode is switched back in
    // mid-transition.
    from_ = shown_;
    target_ = buildTheme(dark);
    // dark() reads target_, so listeners must not be told before the new target is in place.
    emit darkChanged();
    if (!animate) {
        finishTransition();
        return;
    }
    // start() does nothing on a running animation; stopping first makes the new blend run its full
    // length from 0.
    animation_.stop();
    animation_.start();
}

// A filter on the application object sees events bound for other objects as well, hence the test
// of watched. An explicit Light or Dark choice ignores the desktop.
bool Theme::eventFilter(QObject* watched, QEvent* event) {
    // The system palette changes when the desktop switches between light and dark.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && mode_ == ThemeModes::System)
        applyMode(true);
    // The base class returns false, so the event still reaches its receiver.
    return QObject::eventFilter(watched, event);
}

}  // namespace corvane
