#pragma once

// CAM16 colour appearance model under the default viewing conditions
// (D65 white, background L* 50, average surround, no discounting).

#include "core/color/color_math.h"

namespace corvane::color {

struct ViewingConditions {
    double n = 0, aw = 0, nbb = 0, ncb = 0, c = 0, nc = 0, fl = 0, flRoot = 0, z = 0;
    Vec3 rgbD{};

    static ViewingConditions make(const Vec3& whitePoint, double adaptingLuminance,
                                  double backgroundLstar, double surround,
                                  bool discountingIlluminant);
    static const ViewingConditions& standard();
};

// Cone space used by CAM16 and its inverse.
const Mat3& xyzToCam16Rgb();
const Mat3& cam16RgbToXyz();

struct Cam16 {
    double hue = 0;     // degrees, [0, 360)
    double chroma = 0;
    double j = 0;       // lightness
    double q = 0;       // brightness
    double m = 0;       // colourfulness
    double s = 0;       // saturation
    double jstar = 0;   // CAM16-UCS
    double astar = 0;
    double bstar = 0;

    static Cam16 fromArgb(Argb argb);
    static Cam16 fromXyz(const Vec3& xyz, const ViewingConditions& vc = ViewingConditions::standard());
    static Cam16 fromJch(double j, double chroma, double hue,
                         const ViewingConditions& vc = ViewingConditions::standard());

    // Euclidean distance in CAM16-UCS.
    double distance(const Cam16& other) const;

    Vec3 toXyz(const ViewingConditions& vc = ViewingConditions::standard()) const;
    Argb toArgb() const;
};

}  // namespace corvane::color
