#pragma once

// Material 3 colour scheme derived from one seed colour with the tonal-spot
// variant: the roles ColorScheme.fromSeed fills in Flutter 3.22 and later
// (dynamic-colour roles of the 2021 spec at standard contrast; on-container
// roles at tone 10 in light). Tonal spot caps the primary chroma at 36, so
// the seed itself is not the primary: #6750A4 gives #65558F, not the
// hand-tuned Material baseline #6750A4.

#include "core/color/tonal_palette.h"

#include <cstdint>

namespace corvane::color {

struct Scheme {
    bool dark = false;
    Argb source = 0;  // the seed

    Argb primary = 0;
    Argb onPrimary = 0;
    Argb primaryContainer = 0;
    Argb onPrimaryContainer = 0;
    Argb inversePrimary = 0;
    Argb primaryFixed = 0;
    Argb primaryFixedDim = 0;
    Argb onPrimaryFixed = 0;
    Argb onPrimaryFixedVariant = 0;

    Argb secondary = 0;
    Argb onSecondary = 0;
    Argb secondaryContainer = 0;
    Argb onSecondaryContainer = 0;
    Argb secondaryFixed = 0;
    Argb secondaryFixedDim = 0;
    Argb onSecondaryFixed = 0;
    Argb onSecondaryFixedVariant = 0;

    Argb tertiary = 0;
    Argb onTertiary = 0;
    Argb tertiaryContainer = 0;
    Argb onTertiaryContainer = 0;
    Argb tertiaryFixed = 0;
    Argb tertiaryFixedDim = 0;
    Argb onTertiaryFixed = 0;
    Argb onTertiaryFixedVariant = 0;

    Argb error = 0;
    Argb onError = 0;
    Argb errorContainer = 0;
    Argb onErrorContainer = 0;

    Argb surface = 0;
    Argb onSurface = 0;
    Argb surfaceVariant = 0;
    Argb onSurfaceVariant = 0;
    Argb surfaceDim = 0;
    Argb surfaceBright = 0;
    Argb surfaceContainerLowest = 0;
    Argb surfaceContainerLow = 0;
    Argb surfaceContainer = 0;
    Argb surfaceContainerHigh = 0;
    Argb surfaceContainerHighest = 0;
    Argb inverseSurface = 0;
    Argb inverseOnSurface = 0;
    Argb surfaceTint = 0;

    Argb background = 0;
    Argb onBackground = 0;

    Argb outline = 0;
    Argb outlineVariant = 0;
    Argb shadow = 0;
    Argb scrim = 0;
};

// The key palettes a scheme's roles are drawn from.
struct SchemePalettes {
    TonalPalette primary;
    TonalPalette secondary;
    TonalPalette tertiary;
    TonalPalette neutral;
    TonalPalette neutralVariant;
    TonalPalette error;
};

// Tonal spot: the seed's hue at chroma 36 (primary), 16 (secondary), 6 and 8
// (neutrals); tertiary 60 degrees further round at chroma 24.
SchemePalettes tonalSpotPalettes(Argb seed);

// Assigns every role its tone of the palettes (standard contrast).
Scheme schemeFromPalettes(const SchemePalettes& palettes, bool dark, Argb source = 0);

// The tonal-spot scheme of `seed` (alpha ignored) for light or dark. Every role is opaque.
Scheme tonalSpotScheme(Argb seed, bool dark);

}  // namespace corvane::color
