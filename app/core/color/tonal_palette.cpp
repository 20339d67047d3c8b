/*
 * Samples a fixed hue and chroma at a requested tone, solving the colour anew on each call without
 * caching.
 */
#include "core/color/tonal_palette.h"

#include "core/color/hct.h"

namespace corvane::color {

TonalPalette TonalPalette::fromArgb(Argb argb)
{
    const Hct hct = Hct::fromArgb(argb);
    return {hct.hue(), hct.chroma()};
}

Argb TonalPalette::tone(double tone) const { return solveToArgb(m_hue, m_chroma, tone); }

}  // namespace corvane::color
