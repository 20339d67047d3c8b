/*
 * Converts colours between XYZ and CAM16 attributes, in both directions. ViewingConditions::make
 * condenses the surroundings into factors that the conversions share, so a colour has to be
 * converted back under the conditions it was made with. The forward path applies the cone matrix,
 * per-channel adaptation and compression, then derives the attributes; toXyz undoes those steps in
 * reverse order. The ARGB shortcuts use the standard conditions.
 */
#include "core/color/cam16.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::color {

namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

constexpr double kPi = std::numbers::pi;

}  // namespace

const Mat3& xyzToCam16Rgb()
{
    static const Mat3 m{{{0.401288, 0.650173, -0.051461},
                         {-0.250268, 1.204414, 0.045854},
                         {-0.002079, 0.048952, 0.953127}}};
    return m;
}

// Typed in as rounded numbers rather than computed from xyzToCam16Rgb, so a change to either
// matrix has to be carried into the other.
const Mat3& cam16RgbToXyz()
{
    static const Mat3 m{{{1.8620678, -1.0112547, 0.14918678},
                         {0.38752654, 0.62144744, -0.00897398},
                         {-0.0158415, -0.03412294, 1.0499644}}};
    return m;
}

ViewingConditions ViewingConditions::make(const Vec3& whitePoint, double adaptingLuminance,
                                          double backgroundLstar, double surround,
                                          bool discountingIlluminant)
{
    ViewingConditions vc;
    // A background of zero would make n zero, and nbb below would divide by zero.
    backgroundLstar = std::max(0.1, backgroundLstar);
    const Vec3 rgbW = matMul(xyzToCam16Rgb(), whitePoint);
    const double f = 0.8 + surround / 10.0;
    // Interpolates c between fixed points: surround 2 gives f = 1.0 and c = 0.69, while surround 0
    // gives f = 0.8 and c = 0.525.
    vc.c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
    double d = discountingIlluminant
                   ? 1.0
                   : f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    vc.nc = f;
    // With d = 1 the gain brings each channel of the white point to 100; with d = 0 the gain is 1
    // and nothing adapts.
    for (int i = 0; i < 3; ++i)
        vc.rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    vc.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    vc.flRoot = std::pow(vc.fl, 0.25);
    vc.n = yFromLstar(backgroundLstar) / whitePoint[1];
    vc.z = 1.48 + std::sqrt(vc.n);
    vc.nbb = 0.725 / std::pow(vc.n, 0.2);
    vc.ncb = vc.nbb;
    // White takes the same compression and weighting as the colours in fromXyz. That makes ac
    // equal aw for the white point, which puts its j at 100.
    Vec3 rgbA{};
    for (int i = 0; i < 3; ++i) {
        const double factor = std::pow(vc.fl * vc.rgbD[i] * rgbW[i] / 100.0, 0.42);
        rgbA[i] = 400.0 * factor / (factor + 27.13);
    }
    vc.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * vc.nbb;
    return vc;
}

const ViewingConditions& ViewingConditions::standard()
{
    static const ViewingConditions vc =
        make(whitePointD65(), 200.0 / kPi * yFromLstar(50.0) / 100.0, 50.0, 2.0, false);
    return vc;
}

Cam16 Cam16::fromArgb(Argb argb) { return fromXyz(xyzFromArgb(argb)); }

Cam16 Cam16::fromXyz(const Vec3& xyz, const ViewingConditions& vc)
{
    const Vec3 rgbC = matMul(xyzToCam16Rgb(), xyz);
    Vec3 rgbA{};
    for (int i = 0; i < 3; ++i) {
        const double d = vc.rgbD[i] * rgbC[i];
        // A negative base with a fractional exponent gives NaN, so the magnitude is compressed and
        // the sign put back afterwards. The result stays within -400 to 400.
        const double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
        rgbA[i] = signum(d) * 400.0 * af / (af + 27.13);
    }
    const double a = (11.0 * rgbA[0] - 12.0 * rgbA[1] + rgbA[2]) / 11.0;
    const double b = (rgbA[0] + rgbA[1] - 2.0 * rgbA[2]) / 9.0;
    const double u = (20.0 * rgbA[0] + 20.0 * rgbA[1] + 21.0 * rgbA[2]) / 20.0;
    const double p2 = (40.0 * rgbA[0] + 20.0 * rgbA[1] + rgbA[2]) / 20.0;

    const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / kPi);
    const double hueRadians = hue * kPi / 180.0;

    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double q = 4.0 / vc.c * std::sqrt(j / 100.0) * (vc.aw + 4.0) * vc.flRoot;
    // Hue 10 becomes 370 here. The cosine repeats every 360 degrees, so toXyz can use the hue
    // unshifted and still get the same eHue.
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
    const double chroma = alpha * std::sqrt(j / 100.0);
    const double m = chroma * vc.flRoot;
    const double s = 50.0 * std::sqrt(alpha * vc.c / (vc.aw + 4.0));

    Cam16 cam;
    cam.hue = hue;
    cam.chroma = chroma;
    cam.j = j;
    cam.q = q;
    cam.m = m;
    cam.s = s;
    // Bends lightness but keeps its ends: j = 0 stays 0, and j = 100 gives 170 / 1.7 = 100.
    cam.jstar = (1.0 + 100.0 * 0.007) * j / (1.0 + 0.007 * j);
    const double mstar = 1.0 / 0.0228 * std::log1p(0.0228 * m);
    cam.astar = mstar * std::cos(hueRadians);
    cam.bstar = mstar * std::sin(hueRadians);
    return cam;
}

Cam16 Cam16::fromJch(double j, double chroma, double hue, const ViewingConditions& vc)
{
    Cam16 cam;
    cam.hue = sanitizeDegrees(hue);
    cam.chroma = chroma;
    cam.j = j;
    cam.q = 4.0 / vc.c * std::sqrt(j / 100.0) * (vc.aw + 4.0) * vc.flRoot;
    cam.m = chroma * vc.flRoot;
    // Recovers the alpha that fromXyz multiplied by sqrt(j / 100); black would divide by zero, so
    // it gets 0.
    const double alpha = j == 0 ? 0.0 : chroma / std::sqrt(j / 100.0);
    cam.s = 50.0 * std::sqrt(alpha * vc.c / (vc.aw + 4.0));
    const double hueRadians = cam.hue * kPi / 180.0;
    cam.jstar = (1.0 + 100.0 * 0.007) * j / (1.0 + 0.007 * j);
    const double mstar = 1.0 / 0.0228 * std::log1p(0.0228 * cam.m);
    cam.astar = mstar * std::cos(hueRadians);
    cam.bstar = mstar * std::sin(hueRadians);
    return cam;
}

double Cam16::distance(const Cam16& other) const
{
    const double dJ = jstar - other.jstar;
    const double dA = astar - other.astar;
    const double dB = bstar - other.bstar;
    const double dEPrime = std::sqrt(dJ * dJ + dA * dA + dB * dB);
    // The power compresses large differences: a raw length of 1 gives 1.41, and 10 gives about
    // 6.0, not 14.1.
    return 1.41 * std::pow(dEPrime, 0.63);
}

// Reads only j, chroma and hue; changing q, m, s or the starred fields of a Cam16 has no effect on
// the result.
Vec3 Cam16::toXyz(const ViewingConditions& vc) const
{
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double hRad = hue * kPi / 180.0;
    const double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;
    const double hSin = std::sin(hRad);
    const double hCos = std::cos(hRad);
    // Solves the forward formula for t for the length of (a, b), with u rewritten in terms of p2,
    // a and b. The hue fixes the direction, so this one number yields both.
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    const Vec3 rgbA{(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                    (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                    (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    Vec3 rgbF{};
    for (int i = 0; i < 3; ++i) {
        // Inverts 400 * af / (af + 27.13). Past a magnitude of 400 the quotient turns negative,
        // and the clamp to 0 keeps pow from returning NaN.
        const double base = std::max(0.0, 27.13 * std::abs(rgbA[i]) / (400.0 - std::abs(rgbA[i])));
        const double c = signum(rgbA[i]) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42);
        rgbF[i] = c / vc.rgbD[i];
    }
    return matMul(cam16RgbToXyz(), rgbF);
}

// Channels outside sRGB are clipped one by one in delinearized, so an out-of-gamut colour can come
// back with another hue and chroma.
Argb Cam16::toArgb() const { return argbFromXyz(toXyz()); }

}  // namespace corvane::color
