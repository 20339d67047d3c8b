#pragma once

// A tonal palette: one hue and chroma at every tone from 0 (black) to 100 (white).

#include "core/color/color_math.h"

namespace corvane::color {

class TonalPalette {
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}
    static TonalPalette fromArgb(Argb argb);  // the colour's own hue and chroma

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    Argb tone(double tone) const;

private:
    double m_hue = 0;
    double m_chroma = 0;
};

}  // namespace corvane::color
