// The colours that leave the sky: the colour matrices, a day of sun, ambient and horizon colours at
// three latitudes, the monochrome switches, HDR, fog and the host's lighting queries.

#include "SkyLightFixture.h"

#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Color.h>

#include "MathAsserts.h"
#include "core/Camera.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using Nimbara::Atmosphere;
using Nimbara::Color;
using Nimbara::Sky;
using Nimbara::Vector3;

namespace NimbaraTest {
namespace {

double Sum(const Color& c)
{
    return c.r + c.g + c.b;
}

bool Finite(const Color& c)
{
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

TEST(SkyColourMatrices, WhitesAndPrimariesMapToTheirRGB)
{
    const struct {
        const char* what;
        Vector3 (*convert)(const Vector3&);
        Vector3 xyz, rgb;
        double tolerance;  // the matrices carry six or seven significant digits
    } cases[] = {
        {"D65 in Rec. 709", Sky::XYZToRec709, {0.95047, 1.0, 1.08883}, {1, 1, 1}, 1e-4},
        {"Rec. 709 red", Sky::XYZToRec709, {0.412453, 0.212671, 0.019334}, {1, 0, 0}, 1e-4},
        {"Rec. 709 blue", Sky::XYZToRec709, {0.180423, 0.072169, 0.950227}, {0, 0, 1}, 1e-4},
        {"equal-energy white in CIE RGB", Sky::XYZToCIERGB, {1, 1, 1}, {1, 1, 1}, 1e-5},
        // The CIE 1931 red primary (700 nm) as the CIE's RGB-to-XYZ matrix gives it (its red
        // column); the matrix in use agrees with that matrix's exact inverse to 0.3 %.
        {"CIE red", Sky::XYZToCIERGB, {0.49, 0.17697, 0}, {1, 0, 0}, 3e-3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectNear(c.convert(c.xyz), c.rgb, c.tolerance);
    }
}

TEST(SkyColourMatrices, ScalingToUnitLiftsNegativesAndKeepsHueUnlessHDR)
{
    const struct {
        bool hdr;
        Vector3 in, out;
    } cases[] = {{false, {2, 1, 0.5}, {1, 0.5, 0.25}},
                 {false, {-0.5, 0.5, 1}, {0, 2.0 / 3, 1}},
                 {false, {0.2, 0.3, 0.4}, {0.2, 0.3, 0.4}},
                 {true, {-0.5, 2, 3}, {-0.5, 2, 3}}};
    for (const auto& c : cases) {
        Atmosphere::enableHDR = c.hdr;
        Vector3 v = c.in;
        Sky::ScaleVectorToUnitOrHDR(v);
        ExpectNear(v, c.out, 1e-12);
    }
    Atmosphere::enableHDR = false;
}

// One sample of a day.
struct DaySample {
    double sunAltitude, moonAltitude;  // degrees
    Color sunOrMoon, ambient, horizon;
    Vector3 lightDirection, moonDirection;
    double light[4];  // sun direct, sun scattered, moon direct, moon scattered Y at the viewer
};

TEST_F(SkyLightTest, ADayOfLightIsContinuousAndPhysicallyOrdered)
{
    // The sky light in its own colour: the shipped file greys it for the clouds it lights.
    StartSky("force-monochrome-ambient = false\n");
    sky->averageHorizonColorFov = 1.0;  // radians; the fake renderer has no field of view
    for (double latitude : {0.0, 45.0, -60.0}) {
        SCOPED_TRACE(latitude);
        location.SetLatitude(latitude);
        location.SetLongitude(0);
        // 3 March 2026, a full moon: the moon is up through the night.
        std::vector<DaySample> day;
        for (int minutes = 0; minutes <= 24 * 60; minutes += 2) {
            time.Set(2026, 3, minutes == 24 * 60 ? 4 : 3, (minutes / 60) % 24, minutes % 60, 0, 0, false);
            UpdateEphemeris();
            sky->Update(0);
            DaySample s;
            s.sunAltitude = std::asin(ephemeris->GetSunPositionHorizon().Normalized().y) * 180 / kPi;
            s.moonAltitude = std::asin(ephemeris->GetMoonPositionHorizon().Normalized().y) * 180 / kPi;
            s.sunOrMoon = sky->GetSunOrMoonColor();
            s.ambient = sky->GetToneMappedSkyLight();
            s.horizon = sky->GetAverageHorizonColor(180, 0, nullptr);
            s.lightDirection = sky->GetSunOrMoonPosition().Normalized();
            s.moonDirection = ephemeris->GetMoonPositionHorizon().Normalized();
            const double light[4] = {sky->sunTransmitted.y, sky->sunScattered.y, sky->moonTransmitted.y,
                                     sky->moonScattered.y};
            std::copy(light, light + 4, s.light);
            day.push_back(s);
        }

        double largest[4] = {0, 0, 0, 0};
        for (const DaySample& s : day)
            for (int k = 0; k < 4; ++k)
                largest[k] = std::max(largest[k], s.light[k]);
        for (size_t i = 0; i < day.size(); ++i) {
            const DaySample& s = day[i];
            for (const Color* c : {&s.sunOrMoon, &s.ambient, &s.horizon}) {
                ASSERT_TRUE(Finite(*c)) << i;
                EXPECT_GE(std::min({c->r, c->g, c->b}), 0.0f) << i;
                EXPECT_LE(std::max({c->r, c->g, c->b}), 1.0f) << i;
            }
            if (i == 0)
                continue;
            const DaySample& p = day[i - 1];
            // The light itself: in two minutes no component changes by more than 4 % of its
            // largest value of the day (the fastest change, 2 % per step, is the fade of the direct
            // sunlight between -2 and 0 degrees, u = 1 - (g / 2)^2 of the twilight model).
            for (int k = 0; k < 4; ++k)
                EXPECT_LE(std::fabs(s.light[k] - p.light[k]), 0.04 * largest[k]) << i << " light " << k;
            // Display colours: where the eye is not adapting to the first or last direct sunlight
            // (steep by design: a night-adapted eye sees it at once), no channel changes by more
            // than 0.35 in a step (the largest, 0.31, is the horizon while the sky model blends
            // from the twilight to the daylight model over the lowest degree of the sun).
            const bool adapting = std::fabs(s.sunAltitude + 1.75) < 0.75 || std::fabs(p.sunAltitude + 1.75) < 0.75;
            if (adapting)
                continue;
            const Color* now[] = {&s.sunOrMoon, &s.ambient, &s.horizon};
            const Color* before[] = {&p.sunOrMoon, &p.ambient, &p.horizon};
            for (int k = 0; k < 3; ++k) {
                const float jump = std::max({std::fabs(now[k]->r - before[k]->r), std::fabs(now[k]->g - before[k]->g),
                                             std::fabs(now[k]->b - before[k]->b)});
                EXPECT_LE(jump, 0.35f) << i << " colour " << k << " at " << s.sunAltitude;
            }
        }

        // Noon, the afternoon sun 5 degrees high and the darkest hour of the night.
        auto noon = std::max_element(day.begin(), day.end(), [](const DaySample& a, const DaySample& b) {
            return a.sunAltitude < b.sunAltitude;
        });
        ASSERT_GT(noon->sunAltitude, 20);
        auto low = std::min_element(noon, day.end(), [](const DaySample& a, const DaySample& b) {
            return std::fabs(a.sunAltitude - 5) < std::fabs(b.sunAltitude - 5);
        });
        ASSERT_NEAR(low->sunAltitude, 5, 2.5);
        auto night = std::min_element(day.begin(), day.end(), [](const DaySample& a, const DaySample& b) {
            return a.sunAltitude < b.sunAltitude;
        });
        ASSERT_LT(night->sunAltitude, -20);

        // Toward sunset the sunlight reddens (more red per blue) and sky light and horizon dim.
        EXPECT_GT(low->sunOrMoon.r / low->sunOrMoon.b, noon->sunOrMoon.r / noon->sunOrMoon.b);
        EXPECT_LT(Sum(low->ambient), Sum(noon->ambient));
        EXPECT_LT(Sum(night->ambient), Sum(low->ambient));
        EXPECT_LT(Sum(night->horizon), Sum(noon->horizon));
        // By day the sky light is bluer than the direct sunlight.
        EXPECT_GT(noon->ambient.b / noon->ambient.r, noon->sunOrMoon.b / noon->sunOrMoon.r);

        // At night the moon, high enough, is the light source and lights the scene.
        for (const DaySample& s : day)
            if (s.sunAltitude < -18 && s.moonAltitude > 10) {
                ExpectNear(s.lightDirection, s.moonDirection, 1e-12);
                EXPECT_GT(Sum(s.sunOrMoon), 0);
            } else if (s.sunAltitude > 10) {
                EXPECT_NEAR(s.lightDirection.y, std::sin(s.sunAltitude * kPi / 180), 1e-9);
            }
    }
}

TEST_F(SkyLightTest, MonochromeSwitchesGiveGreyLight)
{
    StartSky();
    // Ambient light by day, and the moon's light at night with the sun far below.
    PlaceSun(30);
    sky->forceMonochromeAmbient = true;
    sky->Update(0);
    const Color ambient = sky->GetToneMappedSkyLight();
    EXPECT_GT(ambient.g, 0);
    EXPECT_EQ(ambient.r, ambient.g);
    EXPECT_EQ(ambient.b, ambient.g);

    PlaceSun(-40);
    PlaceMoon(40, 90, kPi);
    sky->moonMonochromatic = false;
    sky->Update(0);
    const Color tinted = sky->GetSunOrMoonColor();
    sky->moonMonochromatic = true;
    const Color grey = sky->GetSunOrMoonColor();
    EXPECT_GT(grey.g, 0);
    EXPECT_NEAR(grey.r, grey.g, 1e-6f);
    EXPECT_NEAR(grey.b, grey.g, 1e-6f);
    EXPECT_FALSE(tinted.r == tinted.g && tinted.b == tinted.g);
}

TEST_F(SkyLightTest, UnderHDRColoursKeepTheirBrightness)
{
    StartSky();
    PlaceSun(60);
    sky->Update(0);
    const Color mapped = sky->GetSunColor();
    EXPECT_LE(std::max({mapped.r, mapped.g, mapped.b}), 1.0f);

    Atmosphere::enableHDR = true;
    ForgetLight();
    sky->Update(0);
    // Direct noon sunlight times the luminance scale 0.5 and 0.001: far above display white.
    const Color hdr = sky->GetSunColor();
    EXPECT_GT(std::max({hdr.r, hdr.g, hdr.b}), 1.0f);
    // The same light unmapped and without display gamma: only negative channels are lifted.
    const Vector3 rgb = Sky::XYZToCIERGB(sky->sunTransmitted * (sky->sunLuminanceScale * 0.001));
    const double lift = -std::min({0.0, rgb.x, rgb.y, rgb.z});
    EXPECT_NEAR(hdr.g, rgb.y + lift, 1e-6 * hdr.g);  // float colour channels
}

TEST_F(SkyLightTest, FogIsWhiteAndFarWithoutFogOrHaze)
{
    StartSky();
    const struct {
        const char* what;
        Color haze;
        double hazeDepth, hazeDensity;
        Color color;
        double density, distance;
    } cases[] = {
        {"none", Color(0.5f, 0.5f, 0.5f, 1), 0, 0.3, Color(1, 1, 1, 1), 0, 1e20},
        {"haze", Color(0.5f, 0.6f, 0.7f, 1), 200, 0.01, Color(0.5f, 0.6f, 0.7f, 1), 0.01, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sky->SetFogVolumeDistance(0);
        sky->SetHaze(c.haze, c.hazeDepth, c.hazeDensity);
        Color color;
        double density = -1, distance = -1;
        sky->GetFog(color, density, distance);
        EXPECT_EQ(color, c.color);
        EXPECT_EQ(density, c.density);
        EXPECT_EQ(distance, c.distance);
    }
}

TEST_F(SkyLightTest, HorizonAverageTakesAtLeastTwoSamples)
{
    StartSky();
    PlaceSun(20, 200);
    sky->Update(0);
    sky->averageHorizonColorFov = 1.0;
    sky->averageHorizonColorNumSamples = 2;
    const Color two = sky->GetAverageHorizonColor(180, 0, nullptr);
    ASSERT_TRUE(Finite(two));
    EXPECT_GT(Sum(two), 0);
    for (int samples : {1, 0, -4}) {
        sky->averageHorizonColorNumSamples = samples;
        EXPECT_EQ(sky->GetAverageHorizonColor(180, 0, nullptr), two) << samples;
    }
    // More samples across the same view differ only by how finely they average.
    sky->averageHorizonColorNumSamples = 64;
    const Color many = sky->GetAverageHorizonColor(180, 0, nullptr);
    EXPECT_NEAR(many.g, two.g, 0.1f);
}

TEST_F(SkyLightTest, SkyColourBehindCloudsBelowTheHorizonIsTheLowSky)
{
    StartSky();
    PlaceSun(25, 180);
    sky->Update(0);
    // Any direction below the horizon sees the sky at an elevation sine of 0.01.
    const Color low = sky->SkyColorAt(Vector3(0.3, 0.01, 0.8), 0);
    EXPECT_EQ(sky->SkyColorAt(Vector3(0.3, -0.5, 0.8), 0), low);
    EXPECT_GT(Sum(low), 0);
    EXPECT_EQ(low.a, 1);
    sky->infraRed = true;
    EXPECT_EQ(sky->SkyColorAt(Vector3(0, 1, 0), 0), Color(0, 0, 0, 1));
    sky->infraRed = false;
}

// Clouds fade toward the sky colour behind them, so it must be the colour the dome is drawn with
// there, by day and at night (where the scotopic mapping of a single light gave about half the
// dome's brightness and distant clouds darkened toward it).
TEST_F(SkyLightTest, SkyColourBehindACloudIsTheColourOfTheDomeThere)
{
    StartSky();
    const struct {
        const char* light;
        double sun, moon;  // altitudes in degrees; the moon full, both in the south
    } lights[] = {{"noon", 60, -40}, {"sun 5 degrees up", 5, -40}, {"night, full moon", -30, 30}};
    const Vector3 directions[] = {{0, 0.1, -1}, {0, 0.5, -1}, {0.7, 0.3, 0.3}, {-0.2, 1, 0.1}, {1, 0.05, 0}};
    for (const auto& light : lights) {
        PlaceSun(light.sun, 180);
        PlaceMoon(light.moon, 180, kPi);
        ForgetLight();
        sky->Update(0);
        for (const Vector3& d : directions) {
            const Vector3 n = d.Normalized();
            const float p[3] = {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};
            const Color dome = sky->DomeVertexColor(p, Color(1, 1, 1, 1), 0, 1e20);
            const Color query = sky->SkyColorAt(n, 0);
            SCOPED_TRACE(std::string(light.light) + ", direction y " + std::to_string(n.y));
            ASSERT_GT(Sum(dome), 0);
            EXPECT_NEAR(query.r, dome.r, 1e-4);
            EXPECT_NEAR(query.g, dome.g, 1e-4);
            EXPECT_NEAR(query.b, dome.b, 1e-4);
        }
    }
}

TEST_F(SkyLightTest, HostQueriesTurnTheSkyLightIntoWorldLightAndFadeItInSpace)
{
    StartSky();
    PlaceSun(40, 135);
    sky->Update(0);

    float x = 7, y = 7, z = 7;
    atmosphere->GetSunOrMoonPosition(&x, nullptr, &z);
    EXPECT_EQ(x, 7);  // nothing written with a null output
    atmosphere->GetSunOrMoonPosition(&x, &y, &z);
    const Vector3 expected = sky->GetSunOrMoonPosition().Normalized() * context->GetCamera()->GetBasis3x3();
    ExpectNear(Vector3(x, y, z), expected, 1e-6);
    EXPECT_NEAR(Vector3(x, y, z).Length(), 1, 1e-6);
    // A host whose world has x up: the sun at the zenith lies along the host's up vector.
    atmosphere->SetUpVector(1, 0, 0);
    atmosphere->SetRightVector(0, 0, 1);
    PlaceSun(90);
    sky->Update(0);
    atmosphere->GetSunOrMoonPosition(&x, &y, &z);
    ExpectNear(Vector3(x, y, z), Vector3(1, 0, 0), 1e-6);  // float outputs
    atmosphere->SetUpVector(0, 1, 0);
    atmosphere->SetRightVector(1, 0, 0);
    PlaceSun(40, 135);
    sky->Update(0);

    const double top = atmosphere->GetAtmosphereHeight();
    ASSERT_GT(top, 0);
    struct Query {
        Color sun, ambient;
    };
    auto query = [&](double altitude) {
        Nimbara::Location place = atmosphere->GetConditions()->GetLocation();
        place.SetAltitude(altitude);
        atmosphere->GetConditions()->SetLocation(place);
        Query q;
        atmosphere->GetSunOrMoonColor(&q.sun.r, &q.sun.g, &q.sun.b);
        atmosphere->GetAmbientColor(&q.ambient.r, &q.ambient.g, &q.ambient.b);
        return q;
    };
    Color sun = sky->GetSunOrMoonColor(), ambient = sky->GetToneMappedSkyLight();
    sun.ScaleToUnitOrHDR(false);
    ambient.ScaleToUnitOrHDR(false);
    // At the top of the atmosphere the sky's own colours; at twice its height (with
    // "space-lighting-fadeout" 0.5) the colour at the top and no ambient light.
    const Query atTop = query(top);
    EXPECT_EQ(atTop.sun, Color(sun.r, sun.g, sun.b, 1));
    EXPECT_EQ(atTop.ambient, Color(ambient.r, ambient.g, ambient.b, 1));
    const Query inSpace = query(2 * top);
    const Color& colorAtTop = Atmosphere::atmosphereColorAtTop;
    EXPECT_EQ(inSpace.sun, Color(colorAtTop.r, colorAtTop.g, colorAtTop.b, 1));
    EXPECT_EQ(inSpace.ambient, Color(0, 0, 0, 1));

    float r = -1, g = -1, b = -1;
    atmosphere->GetHorizonColor(0, &r, &g, &b);
    Color horizon = sky->GetAverageHorizonColorAtViewHeading(0, context->GetCamera());
    horizon.ScaleToUnitOrHDR(false);
    EXPECT_EQ(Color(r, g, b, 1), Color(horizon.r, horizon.g, horizon.b, 1));
}

}  // namespace
}  // namespace NimbaraTest
