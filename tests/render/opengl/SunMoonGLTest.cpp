// The sun and the moon drawn for real: a whole Atmosphere frame over the built OpenGL renderer
// library on llvmpipe with the dome and the stars switched off, so the picture holds the sun's
// glow, glare and disc, or the moon's glow and disc, over black. The sun at noon and low over the
// horizon, the moon at four phases; each compared with a golden image and checked for sense
// (the low sun redder than the noon sun, the moon's lit side toward the sun, brightness growing
// toward full moon).
//
// Regenerate the goldens after a look at the images:
//     NIMBARA_ACCEPT_GOLDENS=1 ctest --test-dir build -R OpenGLSunMoonTests
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>

#include "core/ThreadCameraStreamData.h"
#include "core/Ephemeris.h"
#include "sky/Sky.h"
#include "sky/Glare.h"
#include "sky/Stars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;
constexpr int kSize = 128;

struct Picture {
    std::vector<uint8_t> rgba;  // bottom row first
    // Sums of the channels over the image, and the mean column of the brightness (0 left edge).
    double red = 0, green = 0, blue = 0, meanColumn = 0;
};

Picture Analyse(std::vector<uint8_t> rgba)
{
    Picture p;
    double weight = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint8_t* px = &rgba[4 * (y * kSize + x)];
            p.red += px[0];
            p.green += px[1];
            p.blue += px[2];
            const double brightness = px[0] + px[1] + px[2];
            p.meanColumn += brightness * x;
            weight += brightness;
        }
    p.meanColumn = weight > 0 ? p.meanColumn / weight : kSize / 2.0;
    p.rgba = std::move(rgba);
    return p;
}

class SunMoonGL : public NimbaraTest::LibraryFrameTest
{
protected:
    SunMoonGL() : LibraryFrameTest(kSize, kSize) {}

    void SetUp() override
    {
        LibraryFrameTest::SetUp();
        if (IsSkipped())
            return;
        // The built resource folder seen through a folder of links, with an override file:
        // refraction off (the forced altitudes are the drawn ones) and a glare of 6 degrees (the
        // shipped configuration has none).
        LinkBuiltResources("do-refraction = false\nmax-glare-diameter = 6\n");
        atmosphere = std::make_unique<Nimbara::Atmosphere>();
        ASSERT_EQ(InitializeAtmosphere(*atmosphere, folder.Path().c_str()), 0);
        context = atmosphere->GetDefaultThreadCameraStreamData();
        ASSERT_NE(context, nullptr);
        sky = context->GetSky();
        ASSERT_NE(sky, nullptr);
        ASSERT_NE(sky->sunBillboard, nullptr) << "no sun texture or billboard";
        ASSERT_NE(sky->moonBillboards[15], nullptr) << "no moon textures or billboards";
        // The stars are drawn whenever the sky is drawn at night; set aside, they leave the
        // picture to sun and moon (the sky deletes them again when they are back).
        hiddenStars = sky->stars;
        sky->stars = nullptr;
    }
    void TearDown() override
    {
        if (sky)
            sky->stars = hiddenStars;
        atmosphere.reset();
        LibraryFrameTest::TearDown();
    }

    // Looks at a point of the sky (altitude, azimuth from north through east, degrees) with a
    // vertical field of view of `fov` degrees, and draws one frame of sun and moon over black.
    Picture Draw(double altitude, double azimuth, double fov)
    {
        // World axes x east, y up, z south: turn to the azimuth about y, then up about x.
        const double a = (azimuth - 180) * kPi / 180, e = altitude * kPi / 180;
        const double ca = std::cos(a), sa = std::sin(a), ce = std::cos(e), se = std::sin(e);
        // Yaw R_y(pi + a) (facing the azimuth), then pitch R_x(-e).
        const double yaw[16] = {-ca, 0, -sa, 0, 0, 1, 0, 0, sa, 0, -ca, 0, 0, 0, 0, 1};
        const double pitch[16] = {1, 0, 0, 0, 0, ce, se, 0, 0, -se, ce, 0, 0, 0, 0, 1};
        double view[16] = {0};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < 4; ++k)
                    view[4 * r + c] += pitch[4 * r + k] * yaw[4 * k + c];
        const double t = 1 / std::tan(fov * kPi / 360), n = 1, f = 1e6;
        const double projection[16] = {t, 0, 0,  0, 0, t, 0, 0, 0, 0, -(f + n) / (f - n), -2 * f * n / (f - n),
                                       0, 0, -1, 0};
        SetHostCamera(*atmosphere, Nimbara::Matrix4(view), Nimbara::Matrix4(projection));

        // No dome: sun and moon only (the stars flag lets the sky draw without its dome). Two frames, so that the
        // colours set by the first frame's light (glow colours follow one draw behind) are those drawn.
        for (int frame = 0; frame < 2; ++frame) {
            ClearTarget(0, 0, 0);
            EXPECT_TRUE(atmosphere->DrawSky(false, false, 0, true, true, true, nullptr, 0, 0));
        }
        return Analyse(ReadTarget());
    }

    void PlaceSun(double altitude, double azimuth)
    {
        sky->GetEphemeris()->ForceSunPositionHoriz(altitude * kPi / 180, azimuth * kPi / 180);
    }
    void PlaceMoon(double altitude, double azimuth, double elongation)
    {
        sky->GetEphemeris()->ForceMoonPositionHoriz(altitude * kPi / 180, azimuth * kPi / 180);
        sky->GetEphemeris()->ForceMoonElongation(elongation);
    }

    std::unique_ptr<Nimbara::Atmosphere> atmosphere;
    Nimbara::ThreadCameraStreamData* context = nullptr;
    Nimbara::Sky* sky = nullptr;
    Nimbara::Stars* hiddenStars = nullptr;
};

// llvmpipe rasterises the same way on every machine; the tolerance absorbs the rounding of the
// blended, gamma-encoded colours on the edges of the discs (6 steps on 1 % of the pixels).
const NimbaraTest::GoldenTolerance kTolerance{6, 0.01};

TEST_F(SunMoonGL, SunWithGlareAtNoonAndLowOverTheHorizon)
{
    // The moon far below, out of the picture.
    PlaceMoon(-60, 0, kPi);
    // The disc takes the colour of the transmitted sunlight.
    sky->scatterSunColor = true;
    PlaceSun(60, 180);
    const Picture noon = Draw(60, 180, 12);
    ASSERT_NE(sky->sunGlare, nullptr);
    EXPECT_GT(sky->sunGlare->GetIntensity(), 0);
    EXPECT_EQ(CompareTargetWithGolden("sun-noon", noon.rgba, kTolerance), "");
    PlaceSun(3, 250);
    const Picture low = Draw(3, 250, 12);
    EXPECT_EQ(CompareTargetWithGolden("sun-low", low.rgba, kTolerance), "");

    // Something of the sun is seen in both, and the low sun is the redder one.
    ASSERT_GT(noon.red + noon.green + noon.blue, 0);
    ASSERT_GT(low.red + low.green + low.blue, 0);
    EXPECT_GT(low.red / (low.blue + 1), noon.red / (noon.blue + 1));
}

TEST_F(SunMoonGL, MoonAtFourPhases)
{
    // Night: the sun far below the horizon in the west; the moon high in the south, its lit side
    // toward the sun: looking south, the sun's side, the west, is on the right, waxing or waning.
    PlaceSun(-40, 270);
    const struct {
        const char* golden;
        double elongation;
    } phases[] = {{"moon-crescent", kPi / 4},
                  {"moon-first-quarter", kPi / 2},
                  {"moon-full", kPi},
                  {"moon-last-quarter", 3 * kPi / 2}};
    std::vector<Picture> pictures;
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.golden);
        PlaceMoon(45, 180, phase.elongation);
        pictures.push_back(Draw(45, 180, 4));
        EXPECT_EQ(CompareTargetWithGolden(phase.golden, pictures.back().rgba, kTolerance), "");
    }
    const auto brightness = [](const Picture& p) { return p.red + p.green + p.blue; };
    // Brighter toward full moon; the lit side of the crescent and of both quarters toward the sun.
    EXPECT_LT(brightness(pictures[0]), brightness(pictures[1]));
    EXPECT_LT(brightness(pictures[1]), brightness(pictures[2]));
    for (int i : {0, 1, 3})
        EXPECT_GT(pictures[i].meanColumn, kSize / 2.0 + 1) << phases[i].golden;
}

TEST_F(SunMoonGL, ASunBelowTheHorizonIsDrawnOnlyWhenAskedFor)
{
    PlaceMoon(-60, 0, kPi);
    PlaceSun(-5, 180);
    const auto brightness = [](const Picture& p) { return p.red + p.green + p.blue; };
    EXPECT_GT(brightness(Draw(-5, 180, 12)), 0);  // "draw-sun-below-horizon" is on
    sky->drawSunBelowHorizon = false;
    EXPECT_EQ(brightness(Draw(-5, 180, 12)), 0);
}

TEST_F(SunMoonGL, NewMoonIsDrawnDimmedByTwilightWithABlackGlow)
{
    // Sun at -10 degrees: the daylight dimming 0.2 has risen halfway to 1, (1 - 0.5) 0.2 + 0.5.
    PlaceSun(-10, 270);
    PlaceMoon(45, 180, 0);
    const Picture picture = Draw(45, 180, 4);
    ASSERT_NE(sky->moonBillboards[0], nullptr);
    const Nimbara::Color disc = sky->moonBillboards[0]->GetColor();
    EXPECT_EQ(disc, Nimbara::Color(1, 1, 1, 0.6f));
    // No lit area (sin(0 / 2) = 0): the glow is black.
    const Nimbara::Color glow = sky->moonGlowBillboard->GetColor();
    EXPECT_EQ(glow.r, 0);
    EXPECT_EQ(glow.g, 0);
    EXPECT_EQ(glow.b, 0);
    EXPECT_FLOAT_EQ(glow.a, 0.6f);
    EXPECT_TRUE(std::isfinite(picture.red));
}

}  // namespace
