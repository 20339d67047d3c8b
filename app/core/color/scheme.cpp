/*
 * Turns one seed colour into a full set of opaque theme colours. tonalSpotScheme chains the two
 * steps: tonalSpotPalettes reduces the seed to six hue and chroma pairs, then schemeFromPalettes
 * samples them at a fixed tone for each role. Light and dark share the same palettes and differ
 * only in the tones picked.
 */
#include "core/color/scheme.h"

#include "core/color/hct.h"

namespace corvane::color {

SchemePalettes tonalSpotPalettes(Argb seed)
{
    // Only the hue is taken from the seed; its chroma and tone are dropped, so two seeds of equal
    // hue give the same palettes.
    const double hue = Hct::fromArgb(seed).hue();
    // The values fill SchemePalettes by position, so their order must follow its fields. A seed
    // hue of 330 makes the tertiary sum 390, hence sanitizeDegrees. The error palette does not
    // depend on the seed.
    return {
        TonalPalette(hue, 36.0),
        TonalPalette(hue, 16.0),
        TonalPalette(sanitizeDegrees(hue + 60.0), 24.0),
        TonalPalette(hue, 6.0),
        TonalPalette(hue, 8.0),
        TonalPalette(25.0, 84.0),
    };
}

Scheme schemeFromPalettes(const SchemePalettes& p, bool dark, Argb source)
{
    // Tone of a role in light and in dark.
    auto t = [dark](double light, double darkTone) { return dark ? darkTone : light; };
    Scheme s;
    s.dark = dark;
    // Forces full alpha: 0x006750A4 is stored as 0xFF6750A4.
    s.source = source | 0xff000000u;

    s.primary = p.primary.tone(t(40, 80));
    s.onPrimary = p.primary.tone(t(100, 20));
    s.primaryContainer = p.primary.tone(t(90, 30));
    s.onPrimaryContainer = p.primary.tone(t(10, 90));
    s.inversePrimary = p.primary.tone(t(80, 40));
    // The fixed roles bypass t(), so they look the same in light and dark.
    s.primaryFixed = p.primary.tone(90);
    s.primaryFixedDim = p.primary.tone(80);
    s.onPrimaryFixed = p.primary.tone(10);
    s.onPrimaryFixedVariant = p.primary.tone(30);
    // Copies a finished role, so it must follow the assignment of s.primary.
    s.surfaceTint = s.primary;

    s.secondary = p.secondary.tone(t(40, 80));
    s.onSecondary = p.secondary.tone(t(100, 20));
    s.secondaryContainer = p.secondary.tone(t(90, 30));
    s.onSecondaryContainer = p.secondary.tone(t(10, 90));
    s.secondaryFixed = p.secondary.tone(90);
    s.secondaryFixedDim = p.secondary.tone(80);
    s.onSecondaryFixed = p.secondary.tone(10);
    s.onSecondaryFixedVariant = p.secondary.tone(30);

    s.tertiary = p.tertiary.tone(t(40, 80));
    s.onTertiary = p.tertiary.tone(t(100, 20));
    s.tertiaryContainer = p.tertiary.tone(t(90, 30));
    s.onTertiaryContainer = p.tertiary.tone(t(10, 90));
    s.tertiaryFixed = p.tertiary.tone(90);
    s.tertiaryFixedDim = p.tertiary.tone(80);
    s.onTertiaryFixed = p.tertiary.tone(10);
    s.onTertiaryFixedVariant = p.tertiary.tone(30);

    s.error = p.error.tone(t(40, 80));
    s.onError = p.error.tone(t(100, 20));
    s.errorContainer = p.error.tone(t(90, 30));
    s.onErrorContainer = p.error.tone(t(10, 90));

    s.surface = p.neutral.tone(t(98, 6));
    s.onSurface = p.neutral.tone(t(10, 90));
    s.surfaceDim = p.neutral.tone(t(87, 6));
    s.surfaceBright = p.neutral.tone(t(98, 24));
    // From lowest to highest the containers darken in light (100 down to 90) and lighten in dark
    // (4 up to 22).
    s.surfaceContainerLowest = p.neutral.tone(t(100, 4));
    s.surfaceContainerLow = p.neutral.tone(t(96, 10));
    s.surfaceContainer = p.neutral.tone(t(94, 12));
    s.surfaceContainerHigh = p.neutral.tone(t(92, 17));
    s.surfaceContainerHighest = p.neutral.tone(t(90, 22));
    s.inverseSurface = p.neutral.tone(t(20, 90));
    s.inverseOnSurface = p.neutral.tone(t(95, 20));
    s.background = s.surface;
    s.onBackground = s.onSurface;

    s.surfaceVariant = p.neutralVariant.tone(t(90, 30));
    s.onSurfaceVariant = p.neutralVariant.tone(t(30, 80));
    s.outline = p.neutralVariant.tone(t(50, 60));
    s.outlineVariant = p.neutralVariant.tone(t(80, 30));

    s.shadow = p.neutral.tone(0);
    s.scrim = p.neutral.tone(0);
    return s;
}

Scheme tonalSpotScheme(Argb seed, bool dark)
{
    return schemeFromPalettes(tonalSpotPalettes(seed), dark, seed);
}

}  // namespace corvane::color
