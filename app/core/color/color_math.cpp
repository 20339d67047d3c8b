/*
 * Converts between packed 8-bit sRGB, linear RGB, XYZ and L*. ARGB is first linearized per
 * channel, then taken to XYZ by a matrix; the way back runs the inverse matrix before gamma
 * encoding. Linear RGB, XYZ and Y share a 0 to 100 scale, so mixing in 0 to 1 values gives wrong
 * results. Input alpha is ignored, and packed results are opaque.
 */
#include "core/color/color_math.h"

#include <algorithm>
#include <cmath>

namespace corvane::color {

namespace {

// The branches meet at t = e, where both give 6/29, so the curve has no jump.
double labF(double t)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (kappa * t + 16.0) / 116.0;
}

double labInvf(double ft)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    // Cubing first lets the test use the same threshold e as labF, so each value returns through
    // the branch it came from.
    return ft3 > e ? ft3 : (116.0 * ft - 16.0) / kappa;
}

}  // namespace

double linearized(int component)
{
    const double normalized = component / 255.0;
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double linear)
{
    const double normalized = linear / 100.0;
    double d;
    if (normalized <= 0.0031308)
        d = normalized * 12.92;
    else
        d = 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    // Out-of-gamut input lands on the nearest end: linear 120 becomes 255 and -5 becomes 0.
    // Negative values take the straight-line branch above, so pow never sees them.
    return std::clamp(static_cast<int>(std::lround(d * 255.0)), 0, 255);
}

Vec3 matMul(const Mat3& m, const Vec3& v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat3 matMul(const Mat3& a, const Mat3& b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

// Divides the adjugate by the determinant without testing for zero; the caller has to pass an
// invertible matrix.
Mat3 inverse(const Mat3& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
                     - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                     + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    const double k = 1.0 / det;
    Mat3 r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * k;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * k;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * k;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    return r;
}

const Mat3& srgbToXyz()
{
    static const Mat3 m{{{0.41233895, 0.35762064, 0.18051042},
                         {0.2126, 0.7152, 0.0722},
                         {0.01932141, 0.11916382, 0.95034478}}};
    return m;
}

const Mat3& xyzToSrgb()
{
    // Holds the inverse of srgbToXyz as constants, so the two matrices have to change together.
    static const Mat3 m{{{3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
                         {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
                         {0.05562093689691305, -0.20395524564742123, 1.0571799111220335}}};
    return m;
}

const Vec3& whitePointD65()
{
    static const Vec3 w{95.047, 100.0, 108.883};
    return w;
}

Vec3 linrgbFromArgb(Argb argb)
{
    return {linearized(redOf(argb)), linearized(greenOf(argb)), linearized(blueOf(argb))};
}

Argb argbFromLinrgb(const Vec3& linrgb)
{
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Vec3 xyzFromArgb(Argb argb) { return matMul(srgbToXyz(), linrgbFromArgb(argb)); }

Argb argbFromXyz(const Vec3& xyz) { return argbFromLinrgb(matMul(xyzToSrgb(), xyz)); }

double lstarFromY(double y) { return 116.0 * labF(y / 100.0) - 16.0; }

// L* 50 gives (66 / 116) cubed, a Y of about 18.4 rather than 50.
double yFromLstar(double lstar) { return 100.0 * labInvf((lstar + 16.0) / 116.0); }

double lstarFromArgb(Argb argb) { return lstarFromY(xyzFromArgb(argb)[1]); }

Argb argbFromLstar(double lstar)
{
    // Rounding to 8 bits means the grey's own L* can differ slightly from the one requested.
    const int c = delinearized(yFromLstar(lstar));
    return argbFromRgb(c, c, c);
}

double sanitizeDegrees(double degrees)
{
    // fmod keeps the sign of its input: -390 leaves -30, which the next step turns into 330.
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0)
        degrees += 360.0;
    return degrees;
}

double signum(double x) { return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0); }

}  // namespace corvane::color
