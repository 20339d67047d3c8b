#pragma once

// sRGB / XYZ / L* conversions shared by the CAM16 and HCT code.

#include <array>
#include <cstdint>

namespace corvane::color {

using Argb = std::uint32_t;
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

inline constexpr int redOf(Argb argb) { return (argb >> 16) & 0xff; }
inline constexpr int greenOf(Argb argb) { return (argb >> 8) & 0xff; }
inline constexpr int blueOf(Argb argb) { return argb & 0xff; }
inline constexpr Argb argbFromRgb(int r, int g, int b)
{
    return 0xff000000u | (Argb(r & 0xff) << 16) | (Argb(g & 0xff) << 8) | Argb(b & 0xff);
}

// 8-bit sRGB component -> linear light on a 0..100 scale, and back (rounded, clamped).
double linearized(int component);
int delinearized(double linear);

Vec3 matMul(const Mat3& m, const Vec3& v);
Mat3 matMul(const Mat3& a, const Mat3& b);
Mat3 inverse(const Mat3& m);

const Mat3& srgbToXyz();
const Mat3& xyzToSrgb();
const Vec3& whitePointD65();

Vec3 linrgbFromArgb(Argb argb);
Argb argbFromLinrgb(const Vec3& linrgb);
Vec3 xyzFromArgb(Argb argb);
Argb argbFromXyz(const Vec3& xyz);

// CIE L* (the HCT tone) and relative luminance Y (0..100).
double lstarFromArgb(Argb argb);
double lstarFromY(double y);
double yFromLstar(double lstar);
Argb argbFromLstar(double lstar);

double sanitizeDegrees(double degrees);  // into [0, 360)
double signum(double x);

}  // namespace corvane::color
