// Colour science checked against published vectors: CAM16 of the sRGB
// primaries, and ColorScheme.fromSeed of Flutter 3.22+ (tonal spot, standard
// contrast) for the seed Colors.blue (#2196F3), light and dark.

#include "core/color/cam16.h"
#include "core/color/hct.h"
#include "core/color/scheme.h"

#include <QtTest>

using namespace corvane::color;

namespace {

using Role = Argb Scheme::*;

// Compares the colour code with fixed reference numbers and with its own inverse. The first tests
// convert between ARGB, CAM16 and HCT and back, including requests for more chroma than sRGB can
// show. The later ones build whole schemes from a seed and compare them role by role with a table
// that holds the light and the dark value. Colours are mostly compared as #RRGGBB text, which
// makes a failure readable but leaves out alpha, so opacity is checked separately at the end.
QString hex(Argb argb) { return QStringLiteral("#%1").arg(argb & 0xffffffu, 6, 16, QLatin1Char('0')).toUpper(); }

// One expected role: the name labels the test row, and the member pointer picks the field to read,
// so covering another role takes only one more line in the table.
struct RoleRow {
    const char* name;
    // A pointer to a data member of Scheme, not to a value; it is applied to the light or the dark
    // scheme only when the row runs.
    Role role;
    // Full ARGB. The two values are equal for roles that do not depend on brightness, such as the
    // fixed ones.
    Argb light;
    Argb dark;
};

// Published fromSeed(Colors.blue) roles.
const RoleRow kBlueSeedRoles[] = {
    {"primary", &Scheme::primary, 0xff36618e, 0xffa0cafd},
    {"onPrimary", &Scheme::onPrimary, 0xffffffff, 0xff003258},
    {"primaryContainer", &Scheme::primaryContainer, 0xffd1e4ff, 0xff194975},
    {"onPrimaryContainer", &Scheme::onPrimaryContainer, 0xff001d36, 0xffd1e4ff},
    {"primaryFixed", &Scheme::primaryFixed, 0xffd1e4ff, 0xffd1e4ff},
    {"primaryFixedDim", &Scheme::primaryFixedDim, 0xffa0cafd, 0xffa0cafd},
    {"onPrimaryFixed", &Scheme::onPrimaryFixed, 0xff001d36, 0xff001d36},
    {"onPrimaryFixedVariant", &Scheme::onPrimaryFixedVariant, 0xff194975, 0xff194975},
    {"secondary", &Scheme::secondary, 0xff535f70, 0xffbbc7db},
    {"onSecondary", &Scheme::onSecondary, 0xffffffff, 0xff253140},
    {"secondaryContainer", &Scheme::secondaryContainer, 0xffd7e3f7, 0xff3b4858},
    {"onSecondaryContainer", &Scheme::onSecondaryContainer, 0xff101c2b, 0xffd7e3f7},
    {"secondaryFixedDim", &Scheme::secondaryFixedDim, 0xffbbc7db, 0xffbbc7db},
    {"onSecondaryFixedVariant", &Scheme::onSecondaryFixedVariant, 0xff3b4858, 0xff3b4858},
    {"tertiary", &Scheme::tertiary, 0xff6b5778, 0xffd6bee4},
    {"onTertiary", &Scheme::onTertiary, 0xffffffff, 0xff3b2948},
    {"tertiaryContainer", &Scheme::tertiaryContainer, 0xfff2daff, 0xff523f5f},
    {"onTertiaryContainer", &Scheme::onTertiaryContainer, 0xff251431, 0xfff2daff},
    {"tertiaryFixedDim", &Scheme::tertiaryFixedDim, 0xffd6bee4, 0xffd6bee4},
    {"error", &Scheme::error, 0xffba1a1a, 0xffffb4ab},
    {"onError", &Scheme::onError, 0xffffffff, 0xff690005},
    {"errorContainer", &Scheme::errorContainer, 0xffffdad6, 0xff93000a},
    {"onErrorContainer", &Scheme::onErrorContainer, 0xff410002, 0xffffdad6},
    {"outline", &Scheme::outline, 0xff73777f, 0xff8d9199},
    {"outlineVariant", &Scheme::outlineVariant, 0xffc3c7cf, 0xff43474e},
    {"background", &Scheme::background, 0xfff8f9ff, 0xff111418},
    {"onBackground", &Scheme::onBackground, 0xff191c20, 0xffe1e2e8},
    {"surface", &Scheme::surface, 0xfff8f9ff, 0xff111418},
    {"surfaceBright", &Scheme::surfaceBright, 0xfff8f9ff, 0xff36393e},
    {"surfaceDim", &Scheme::surfaceDim, 0xffd8dae0, 0xff111418},
    {"surfaceContainerLowest", &Scheme::surfaceContainerLowest, 0xffffffff, 0xff0b0e13},
    {"surfaceContainerLow", &Scheme::surfaceContainerLow, 0xfff2f3fa, 0xff191c20},
    {"surfaceContainer", &Scheme::surfaceContainer, 0xffeceef4, 0xff1d2024},
    {"surfaceContainerHigh", &Scheme::surfaceContainerHigh, 0xffe6e8ee, 0xff272a2f},
    {"surfaceContainerHighest", &Scheme::surfaceContainerHighest, 0xffe1e2e8, 0xff32353a},
    {"onSurface", &Scheme::onSurface, 0xff191c20, 0xffe1e2e8},
    {"surfaceVariant", &Scheme::surfaceVariant, 0xffdfe2eb, 0xff43474e},
    {"onSurfaceVariant", &Scheme::onSurfaceVariant, 0xff43474e, 0xffc3c7cf},
    {"inverseSurface", &Scheme::inverseSurface, 0xff2e3135, 0xffe1e2e8},
    {"inverseOnSurface", &Scheme::inverseOnSurface, 0xffeff0f7, 0xff2e3135},
    {"inversePrimary", &Scheme::inversePrimary, 0xffa0cafd, 0xff36618e},
    {"shadow", &Scheme::shadow, 0xff000000, 0xff000000},
    {"scrim", &Scheme::scrim, 0xff000000, 0xff000000},
    {"surfaceTint", &Scheme::surfaceTint, 0xff36618e, 0xffa0cafd},
};

}  // namespace

class TestColor : public QObject {
    Q_OBJECT

private slots:
    void cam16OfPrimaries_data()
    {
        QTest::addColumn<quint32>("argb");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<double>("j");
        // Tone is listed apart from j because they are different lightness scales: for red they
        // are 53.233 and 46.445.
        QTest::addColumn<double>("tone");
        QTest::newRow("red") << 0xffff0000u << 27.408 << 113.357 << 46.445 << 53.233;
        QTest::newRow("green") << 0xff00ff00u << 142.139 << 108.410 << 79.332 << 87.737;
        QTest::newRow("blue") << 0xff0000ffu << 282.788 << 87.230 << 25.466 << 32.303;
        // White is not perfectly neutral in this model: it keeps a chroma of 2.869 and therefore a
        // meaningful hue, so code must not assume zero for it.
        QTest::newRow("white") << 0xffffffffu << 209.492 << 2.869 << 100.0 << 100.0;
        // Black has no hue of its own; the expected value is 0 and not NaN, which would fail every
        // tolerance check below.
        QTest::newRow("black") << 0xff000000u << 0.0 << 0.0 << 0.0 << 0.0;
    }

    void cam16OfPrimaries()
    {
        QFETCH(quint32, argb);
        QFETCH(double, hue);
        QFETCH(double, chroma);
        QFETCH(double, j);
        QFETCH(double, tone);
        const Cam16 cam = Cam16::fromArgb(argb);
        // A plain difference without wrap-around, so for black a hue just under 360 would fail
        // although it is the same angle as 0.
        QVERIFY2(std::abs(cam.hue - hue) < 0.001, qPrintable(QString::number(cam.hue)));
        QVERIFY2(std::abs(cam.chroma - chroma) < 0.001, qPrintable(QString::number(cam.chroma)));
        QVERIFY2(std::abs(cam.j - j) < 0.001, qPrintable(QString::number(cam.j)));
        // CAM16 has no tone of its own in this test, so it is read through Hct built from the same
        // colour.
        QVERIFY2(std::abs(Hct::fromArgb(argb).tone() - tone) < 0.001, "tone");
        // The way back must hit the very same 32-bit value; rounding inside the model may not move
        // a channel by even one step.
        QCOMPARE(Cam16::fromJch(cam.j, cam.chroma, cam.hue).toArgb(), argb);
    }

    void hctRoundTrip_data()
    {
        QTest::addColumn<quint32>("argb");
        // Covers the six fully saturated corners of the cube, a middle grey, one colour next to
        // black, one next to white, and several ordinary seeds.
        for (quint32 argb : {0xff6750a4u, 0xff0f766eu, 0xffea580cu, 0xff2196f3u, 0xffff0000u, 0xff00ff00u,
                             0xff0000ffu, 0xffffff00u, 0xff00ffffu, 0xffff00ffu, 0xff808080u, 0xff010203u,
                             0xfffefdfcu, 0xff7c2d12u, 0xffffedd5u})
            QTest::newRow(qPrintable(hex(argb))) << argb;
    }

    // Solving for a colour's own hue, chroma and tone gives that colour back,
    // including the corners of the sRGB cube where the solver hits the gamut edge.
    void hctRoundTrip()
    {
        QFETCH(quint32, argb);
        const Hct hct = Hct::fromArgb(argb);
        // Hue, chroma and tone are fed in unrounded, so a mismatch points at the solver and not at
        // lost precision in the test.
        QCOMPARE(hex(Hct::from(hct.hue(), hct.chroma(), hct.tone()).toArgb()), hex(argb));
    }

    void outOfGamutKeepsHueAndTone_data()
    {
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("tone");
        // Seven hues by three tones give 21 rows, from dark to light around the circle.
        for (double hue : {0.0, 27.0, 90.0, 142.0, 200.0, 282.0, 330.0})
            for (double tone : {10.0, 50.0, 90.0})
                QTest::addRow("h%g t%g", hue, tone) << hue << tone;
    }

    // Asking for more chroma than sRGB holds gives the most chromatic colour of
    // that hue and tone, never a neighbouring hue or a different lightness.
    void outOfGamutKeepsHueAndTone()
    {
        QFETCH(double, hue);
        QFETCH(double, tone);
        // A chroma of 250 is more than twice the highest value in the primaries table, 113.357, so
        // the solver has to settle for what fits.
        const Hct got = Hct::from(hue, 250.0, tone);
        QVERIFY2(std::abs(got.tone() - tone) < 0.5, qPrintable(QString::number(got.tone())));
        // The remainder folds the difference into -180 to 180, so hue 359 against a requested 0
        // counts as 1 degree and not 359.
        const double dh = std::abs(std::remainder(got.hue() - hue, 360.0));
        QVERIFY2(dh < 2.0, qPrintable(QString::number(got.hue())));
        // Anything with a little less chroma than the limit is in gamut and reproduced.
        const Hct inside = Hct::from(hue, got.chroma() - 3.0, tone);
        // If the limit came out as 40, this asks for 37 and expects less than 40; getting the
        // limit again would mean the request was ignored.
        QVERIFY(inside.chroma() < got.chroma());
    }

    void tonalSpotFromSeed_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("index");
        // The size comes from the table itself, so added roles are picked up without changing a
        // count.
        for (int i = 0; i < int(std::size(kBlueSeedRoles)); ++i) {
            // Each role gives two rows, one per brightness; only the index is passed along, and
            // the test looks the role up again.
            QTest::addRow("light %s", kBlueSeedRoles[i].name) << false << i;
            QTest::addRow("dark %s", kBlueSeedRoles[i].name) << true << i;
        }
    }

    void tonalSpotFromSeed()
    {
        QFETCH(bool, dark);
        QFETCH(int, index);
        // Static, so each scheme is computed once on the first row and shared by all the others.
        static const Scheme light = tonalSpotScheme(0xff2196f3, false);
        static const Scheme darkScheme = tonalSpotScheme(0xff2196f3, true);
        const RoleRow& row = kBlueSeedRoles[index];
        const Scheme& scheme = dark ? darkScheme : light;
        // Applies the row's member pointer to the chosen scheme and picks the matching expected
        // column with the same flag.
        QCOMPARE(hex(scheme.*row.role), hex(dark ? row.dark : row.light));
    }

    // The application's own seeds: every role opaque, and the tonal-spot primary
    // for the purple baseline seed keeps its hue but drops to chroma 36.
    void schemeShape()
    {
        // The third seed has an alpha of zero on purpose, to show that the caller's alpha does not
        // matter.
        for (Argb seed : {0xff0f766eu, 0xffea580cu, 0x006750a4u}) {
            for (bool dark : {false, true}) {
                const Scheme s = tonalSpotScheme(seed, dark);
                QCOMPARE(s.dark, dark);
                // For that seed, 0x006750a4 has to be stored as 0xff6750a4.
                QCOMPARE(s.source, seed | 0xff000000u);
                // A sample of roles stands in for the rest; shifting right by 24 leaves only
                // alpha, which must be 0xff even for the seed without any.
                for (Argb c : {s.primary, s.onPrimary, s.surface, s.outlineVariant, s.surfaceContainerHighest})
                    QCOMPARE(c >> 24, 0xffu);
            }
        }
        // The light scheme is used because its primary sits at tone 40, the value checked below.
        const Hct purple = Hct::fromArgb(tonalSpotScheme(0xff6750a4, false).primary);
        QVERIFY(std::abs(purple.hue() - Hct::fromArgb(0xff6750a4).hue()) < 1.5);
        // The tolerances leave room for rounding to 8-bit channels, which shifts chroma and hue
        // slightly.
        QVERIFY(std::abs(purple.chroma() - 36.0) < 1.5);
        QVERIFY(std::abs(purple.tone() - 40.0) < 0.5);
    }
};

// Pure arithmetic, so the tests run without a display.
QTEST_GUILESS_MAIN(TestColor)
#include "tst_color.moc"
