#include "core/color/hct.h"

#include "core/color/cam16.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace corvane::color {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr Vec3 kYFromLinrgb{0.2126, 0.7152, 0.0722};

// Matrices between linear sRGB and the discounted, luminance-scaled cone
// responses of the standard viewing conditions (before the compression step).
struct SolverMatrices {
    Mat3 scaledFromLinrgb;
    Mat3 linrgbFromScaled;
};

const SolverMatrices& solverMatrices()
{
    static const SolverMatrices m = [] {
        const ViewingConditions& vc = ViewingConditions::standard();
        Mat3 scale{};
        for (int i = 0; i < 3; ++i)
            scale[i][i] = vc.rgbD[i] * vc.fl / 100.0;
        SolverMatrices r;
        r.scaledFromLinrgb = matMul(scale, matMul(xyzToCam16Rgb(), srgbToXyz()));
        r.linrgbFromScaled = inverse(r.scaledFromLinrgb);
        return r;
    }();
    return m;
}

double chromaticAdaptation(double component)
{
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

double inverseChromaticAdaptation(double adapted)
{
    const double abs = std::abs(adapted);
    const double base = std::max(0.0, 27.13 * abs / (400.0 - abs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// CAM16 hue in radians of a linear sRGB colour.
double hueOf(const Vec3& linrgb)
{
    const Vec3 scaled = matMul(solverMatrices().scaledFromLinrgb, linrgb);
    const double rA = chromaticAdaptation(scaled[0]);
    const double gA = chromaticAdaptation(scaled[1]);
    const double bA = chromaticAdaptation(scaled[2]);
    const double a = (11.0 * rA - 12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// Signed angle from `from` to `to`, in (-pi, pi].
double angleBetween(double from, double to)
{
    double d = std::fmod(to - from, 2.0 * kPi);
    if (d <= -kPi)
        d += 2.0 * kPi;
    else if (d > kPi)
        d -= 2.0 * kPi;
    return d;
}

// Newton iteration on CAM16 J until the luminance matches; nothing when the
// iteration leaves the sRGB cube (the request is then out of gamut).
std::optional<Argb> findResultByJ(double hueRadians, double chroma, double y)
{
    const ViewingConditions& vc = ViewingConditions::standard();
    const Mat3& linrgbFromScaled = solverMatrices().linrgbFromScaled;
    double j = std::sqrt(y) * 11.0;
    const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                          inverseChromaticAdaptation(bA)};
        const Vec3 linrgb = matMul(linrgbFromScaled, scaled);
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0)
            return std::nullopt;
        const double fnj = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1]
                         + kYFromLinrgb[2] * linrgb[2];
        if (fnj <= 0)
            return std::nullopt;
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01)
                return std::nullopt;
            return argbFromLinrgb(linrgb);
        }
        // J is roughly proportional to the square root of Y.
        j -= (fnj - y) * j / (2.0 * fnj);
    }
    return std::nullopt;
}

// The colour of luminance y on the surface of the sRGB cube whose hue is
// hueRadians: the most chromatic colour of that hue and tone.
Vec3 boundaryAtHue(double y, double hueRadians)
{
    // Corners of the polygon where the plane of constant luminance cuts the cube's edges.
    struct Vertex {
        Vec3 rgb;
        double hue;
    };
    std::vector<Vertex> vertices;
    for (int axis = 0; axis < 3; ++axis) {
        const int a1 = (axis + 1) % 3;
        const int a2 = (axis + 2) % 3;
        for (double f1 : {0.0, 100.0}) {
            for (double f2 : {0.0, 100.0}) {
                const double rest = y - kYFromLinrgb[a1] * f1 - kYFromLinrgb[a2] * f2;
                const double v = rest / kYFromLinrgb[axis];
                if (v < 0.0 || v > 100.0)
                    continue;
                Vec3 p{};
                p[axis] = v;
                p[a1] = f1;
                p[a2] = f2;
                vertices.push_back({p, hueOf(p)});
            }
        }
    }
    auto onFace = [](const Vec3& p, const Vec3& q) {
        for (int k = 0; k < 3; ++k)
            for (double e : {0.0, 100.0})
                if (p[k] == e && q[k] == e)
                    return true;
        return false;
    };
    for (size_t i = 0; i < vertices.size(); ++i) {
        for (size_t k = i + 1; k < vertices.size(); ++k) {
            Vertex lo = vertices[i];
            Vertex hi = vertices[k];
            if (!onFace(lo.rgb, hi.rgb))
                continue;
            // The edge qualifies when the target lies on the short arc from lo to hi.
            const double span = angleBetween(lo.hue, hi.hue);
            const double dLo = angleBetween(lo.hue, hueRadians);
            if (dLo == 0.0)
                return lo.rgb;
            if (span > 0 ? (dLo < 0 || dLo > span) : (dLo > 0 || dLo < span))
                continue;
            // Hue changes monotonically along an edge of the polygon: bisect.
            Vec3 a = lo.rgb;
            Vec3 b = hi.rgb;
            const bool loPositive = dLo > 0;  // target is ahead of lo in that direction
            for (int round = 0; round < 60; ++round) {
                Vec3 mid{(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0, (a[2] + b[2]) / 2.0};
                const double d = angleBetween(hueOf(mid), hueRadians);
                if ((d > 0) == loPositive)
                    a = mid;
                else
                    b = mid;
            }
            return {(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0, (a[2] + b[2]) / 2.0};
        }
    }
    // Only for the degenerate planes at the very ends of the tone range.
    return {y, y, y};
}

}  // namespace

Argb solveToArgb(double hue, double chroma, double tone)
{
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999)
        return argbFromLstar(tone);
    const double hueRadians = sanitizeDegrees(hue) / 180.0 * kPi;
    const double y = yFromLstar(tone);
    if (const auto exact = findResultByJ(hueRadians, chroma, y))
        return *exact;
    return argbFromLinrgb(boundaryAtHue(y, hueRadians));
}

Hct Hct::fromArgb(Argb argb)
{
    const Cam16 cam = Cam16::fromArgb(argb);
    Hct h;
    h.m_hue = cam.hue;
    h.m_chroma = cam.chroma;
    h.m_tone = lstarFromArgb(argb);
    h.m_argb = argb | 0xff000000u;
    return h;
}

Hct Hct::from(double hue, double chroma, double tone)
{
    return fromArgb(solveToArgb(hue, chroma, tone));
}

}  // namespace corvane::color
