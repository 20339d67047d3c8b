#pragma once

// HCT: CAM16 hue and chroma with CIE L* as tone. Asking for a colour that sRGB
// cannot show gives the closest one: same hue and tone, as much chroma as fits.

#include "core/color/color_math.h"

namespace corvane::color {

class Hct {
public:
    static Hct fromArgb(Argb argb);
    // The sRGB colour nearest to the request (hue degrees, chroma >= 0, tone 0..100).
    static Hct from(double hue, double chroma, double tone);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    double tone() const { return m_tone; }
    Argb toArgb() const { return m_argb; }

private:
    Hct() = default;
    double m_hue = 0;
    double m_chroma = 0;
    double m_tone = 0;
    Argb m_argb = 0xff000000u;
};

// The solver behind Hct::from, returning the colour directly.
Argb solveToArgb(double hue, double chroma, double tone);

}  // namespace corvane::color
