// The sun and moon light of the sky: daylight and twilight, the twilight table, the caching of the
// spectral computations, the moon's phase law and the drawing helpers of the moon.

#include "SkyLightFixture.h"

#include "MathAsserts.h"

#include <cmath>
#include <functional>
#include <limits>

using Nimbara::Configuration;
using Nimbara::Matrix4;
using Nimbara::Sky;
using Nimbara::Vector3;

namespace NimbaraTest {
namespace {

// Shipped twilight table values at -7, -6, -16 degrees (cd/m2) over pi times "twilight-scale" 0.1.
constexpr double kTwilightScale = 0.1;

TEST_F(SkyLightTest, DaylightAndTwilightBoostTheScatteredLightAsTheSunSets)
{
    StartSky();
    struct Case {
        double altitude;  // degrees
        bool daylight;
        float blend;
        double boost;  // factor of "sunset-X-boost" 1 over 0
    };
    // Daylight above 1 degree: 1 + (z / (pi/2))^(2^3) with z the zenith angle (88.5 degrees);
    // twilight from 1 degree down: the full boost 1 + 1, and the blend 1 - altitude.
    const double z = std::acos(std::sin(Radians(1.5)));
    const Case cases[] = {{1.5, true, 0.0f, 1 + std::pow(z / (kPi / 2), 8)},
                          {0.5, false, 0.5f, 2},
                          {-0.5, false, 1.0f, 2},
                          {30, true, 0.0f, 1 + std::pow(Radians(60) / (kPi / 2), 8)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.altitude);
        PlaceSun(c.altitude);
        auto scatteredX = [&](const char* boost) {
            Configuration::Set("sunset-X-boost", boost);
            ForgetLight();
            sky->ComputeSun(0);
            return sky->sunScattered.x;
        };
        const double plain = scatteredX("0");
        const double boosted = scatteredX("1");
        EXPECT_EQ(sky->sunAboveHorizon, c.daylight);
        EXPECT_NEAR(sky->GetTwilightBlend(), c.blend, 1e-6f);  // float blend of an asin round trip
        ASSERT_GT(plain, 0);
        EXPECT_NEAR(boosted / plain, c.boost, 1e-9);
    }
}

TEST_F(SkyLightTest, TwilightSkyLightFollowsTheTwilightTable)
{
    StartSky();
    struct Case {
        double altitude;   // degrees
        double luminance;  // expected scattered Y, the table interpolated
        int addedKey;      // an altitude the lookup adds with 0 (0: none)
    };
    const double at6 = 0.9 / kPi * kTwilightScale, at7 = 0.3 / kPi * kTwilightScale;
    const double at16 = 0.0018 / kPi * kTwilightScale;
    const Case cases[] = {
        {-6.5, 0.5 * (at6 + at7), 0},  // w = (3.25 clamped to 1)^2 = 1: all twilight sky
        {-16.5, 0.5 * at16, -17},      // -17 has no entry: 0
        {-20, 0, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.altitude);
        if (c.addedKey) {
            EXPECT_EQ(sky->twilightZenithLuminance.count(c.addedKey), 0u);
        }
        PlaceSun(c.altitude);
        ForgetLight();
        sky->ComputeSun(0);
        // Relative 1e-9: the altitude is recovered from a unit vector through asin.
        EXPECT_NEAR(sky->sunScattered.y, c.luminance, 1e-9 * at6);
        // Twilight chromaticity (0.25, 0.25): X = Y, Z = Y (1 - 0.5) / 0.25.
        EXPECT_NEAR(sky->sunScattered.x, c.luminance, 1e-9 * at6);
        EXPECT_NEAR(sky->sunScattered.z, 2 * c.luminance, 1e-9 * at6);
        // No direct light once the twilight sky has taken over ("twilight-directional-light" 0).
        EXPECT_EQ(sky->sunTransmitted, Vector3());
        EXPECT_EQ(sky->sunScatteredSeaLevel, sky->sunScattered);
        if (c.addedKey) {
            ASSERT_EQ(sky->twilightZenithLuminance.count(c.addedKey), 1u);
            EXPECT_EQ(sky->twilightZenithLuminance.at(c.addedKey), 0);
        }
    }
}

TEST_F(SkyLightTest, OnlyAChangeOfTheLightInputsRecomputesSunAndMoon)
{
    StartSky();
    PlaceSun(30);
    PlaceMoon(40, 90, kPi);
    sky->ComputeSun(0);
    sky->ComputeMoon(0);
    EXPECT_TRUE(sky->lightingChanged);
    const Vector3 sunDirect = sky->sunTransmitted, moonDirect = sky->moonTransmitted;
    EXPECT_EQ(sky->sunTransmittedSeaLevel, sunDirect);  // below 1000: copies

    // The viewer climbs, nothing else changes: the light stays as it was.
    sky->lightingChanged = false;
    sky->ComputeSun(5000);
    sky->ComputeMoon(5000);
    EXPECT_FALSE(sky->lightingChanged);
    EXPECT_EQ(sky->sunTransmitted, sunDirect);
    EXPECT_EQ(sky->moonTransmitted, moonDirect);

    // A new turbidity recomputes both at the new altitude: less air above, more direct light.
    sky->turbidity += 1;
    sky->ComputeSun(5000);
    EXPECT_TRUE(sky->lightingChanged);
    EXPECT_GT(sky->sunTransmitted.y, sky->sunTransmittedSeaLevel.y);
    // The moon keeps sea level apart even below 1000.
    sky->ComputeMoon(500);
    EXPECT_GT(sky->moonTransmitted.y, sky->moonTransmittedSeaLevel.y);

    // Each of the overcast flag, its amount and the moon's phase is an input too.
    const struct {
        const char* what;
        std::function<void()> change;
    } inputs[] = {{"overcast", [&] { sky->overcast = !sky->overcast; }},
                  {"amount", [&] { sky->overcastAmount = 0.5; }},
                  {"phase", [&] {
                       ephemeris->ClearForcedMoonElongation();
                       ephemeris->ForceMoonPhase(0.3);
                       UpdateEphemeris();
                   }}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.what);
        sky->ComputeSun(500);
        sky->ComputeMoon(500);
        sky->lightingChanged = false;
        input.change();
        sky->ComputeMoon(500);
        EXPECT_TRUE(sky->lightingChanged);
    }
}

TEST_F(SkyLightTest, OvercastDimsDirectAndScatteredLightByTheirTransmissions)
{
    StartSky();
    PlaceSun(45);
    sky->ComputeSun(0);
    const Vector3 direct = sky->sunTransmitted, scattered = sky->sunScattered;
    sky->SetOvercast(true);
    sky->SetOvercastParams(0.5, 0.2, 0.4);
    sky->ComputeSun(0);
    // 1 - a + a t: 0.6 for skylight, 0.7 for the direct beam.
    EXPECT_NEAR(sky->sunTransmitted.y / direct.y, 0.7, 1e-12);
    EXPECT_NEAR(sky->sunScattered.y / scattered.y, 0.6, 1e-12);
}

TEST_F(SkyLightTest, MoonLightFollowsThePhaseLaw)
{
    StartSky();
    // Before the ephemeris has a distance the moon gives no light (rather than dividing by 0).
    EXPECT_EQ(sky->MoonLuminance(), 0);

    auto luminance = [&](double altitude, double elongation) {
        PlaceMoon(altitude, 90, elongation);
        return sky->MoonLuminance();
    };
    const double full = luminance(30, kPi);
    ASSERT_GT(full, 0);
    // S(pi/2) = 1 - sin(pi/4) ln(1 / tan(pi/8)) for both terms at the quarters, against
    // S(0.001) (about 1) for sunlight and S(pi) = 0 for earthshine at full moon.
    const double sQuarter = 1 - std::sin(kPi / 4) * std::log(1 / std::tan(kPi / 8));
    EXPECT_NEAR(luminance(30, kPi / 2) / full, sQuarter * (1905 + 0.095) / 1905, 1e-4);
    EXPECT_NEAR(luminance(30, 3 * kPi / 2) / full, sQuarter * (1905 + 0.095) / 1905, 1e-4);
    // New moon: earthshine only.
    EXPECT_NEAR(luminance(30, 0) / full, 0.095 / 1905, 1e-5);
    // Below the horizon the light falls by exp(1.1247 a), a in degrees.
    EXPECT_NEAR(luminance(-2, kPi) / full, std::exp(-2 * 1.1247), 1e-9);
}

TEST(SkyMoonHelpers, DaylightDimmingAndMoonDays)
{
    // Dimming 0.2 with the sun up, rising to 1 at -20 degrees.
    const struct {
        double sunAltitude, dimming;
    } dimmings[] = {{30, 0.2}, {0, 0.2}, {-10, 0.6}, {-15, 0.8}, {-20, 1}, {-45, 1}};
    for (const auto& c : dimmings)
        EXPECT_NEAR(Sky::DaylightMoonDimming(c.sunAltitude, 0.2), c.dimming, 1e-12) << c.sunAltitude;

    const double twoPi = 2 * 3.14159265;
    const struct {
        double elongation;
        int day;
    } days[] = {{0, 0},
                {twoPi / 30 * 0.999, 0},
                {3.14159265, 15},
                {twoPi * 29.5 / 30, 29},
                {twoPi, -1},
                {-0.1, -1},
                {std::numeric_limits<double>::quiet_NaN(), -1}};
    for (const auto& c : days)
        EXPECT_EQ(Sky::MoonDay(c.elongation), c.day) << c.elongation;
}

TEST_F(SkyLightTest, MoonBillboardTurnsTheLitLimbTowardTheSun)
{
    StartSky();
    PlaceSun(10, 270);
    for (double elongation : {kPi / 2, 3 * kPi / 2}) {
        SCOPED_TRACE(elongation);
        PlaceMoon(30, 120, elongation);
        const Vector3 moon = ephemeris->GetMoonPositionHorizon().Normalized() * sky->halfSize;
        const Matrix4 m = sky->ComputeMoonBillboard(false, moon, context->GetCamera());
        const Vector3 b(m(0, 0), m(1, 0), m(2, 0)), a(m(0, 1), m(1, 1), m(2, 1)), v(m(0, 2), m(1, 2), m(2, 2));
        // An orthonormal frame whose third axis points from the moon to the viewer.
        EXPECT_NEAR(b.Length(), 1, 1e-12);
        EXPECT_NEAR(a.Length(), 1, 1e-12);
        EXPECT_NEAR(b.Dot(a), 0, 1e-12);
        EXPECT_NEAR(b.Dot(v), 0, 1e-12);
        ExpectNear(v, -moon.Normalized(), 1e-12);
        EXPECT_EQ(m(3, 3), 1);
        // The quad's first axis points toward the sun while waxing and away from it while waning
        // (the waning textures are mirrored).
        const Vector3 sun = ephemeris->GetSunPositionHorizon().Normalized() * sky->halfSize;
        const double toward = b.Dot(sun - moon);
        EXPECT_TRUE(elongation < kPi ? toward > 0 : toward < 0) << toward;
    }

    Configuration::Set("override-moon-billboard-angle", "true");
    Configuration::Set("moon-billboard-angle", "90");
    const Matrix4 turned = sky->ComputeMoonBillboard(false, Vector3(0, 1, 0), context->GetCamera());
    // cos and sin of 90 degrees with pi = 3.14159265 are 0 and 1 to 2e-9.
    EXPECT_NEAR(turned(0, 0), 0, 1e-8);
    EXPECT_NEAR(turned(0, 1), -1, 1e-8);
    EXPECT_NEAR(turned(1, 0), 1, 1e-8);
    EXPECT_EQ(turned(2, 2), 1);
}

}  // namespace
}  // namespace NimbaraTest
