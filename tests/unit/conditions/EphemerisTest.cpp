#include "core/Ephemeris.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Nimbara;

namespace {

const double kArcsecond = DegreesToRadians(1.0 / 3600.0);

LocalTime Time(int year, int month, int day, int hour, int minutes, double seconds)
{
    LocalTime t;
    t.Set(year, month, day, hour, minutes, seconds, 0, false);
    return t;
}

Location Place(double latitude, double longitude)
{
    Location place;
    place.SetLatitude(latitude);
    place.SetLongitude(longitude);
    place.SetAltitude(0);
    return place;
}

double Altitude(const Vector3& world)
{
    return std::asin(world.y / world.Length());
}

void ExpectSameDirection(const Vector3& a, const Vector3& b, const char* what)
{
    // Directions from chains of a few rotations agree to rounding.
    const Vector3 d = a.Normalized() - b.Normalized();
    EXPECT_LT(d.Length(), 1e-9) << what << ": (" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                << ", " << b.z << ")";
}

// Noon in London at the June solstice of 2021: the sun high in the south.
const LocalTime kNoon = Time(2021, 6, 21, 12, 0, 0);
const Location kLondon = Place(51.5, 0);

class EphemerisFixture : public ::testing::Test
{
protected:
    void SetUp() override { Configuration::Clear(); }
    void TearDown() override { Configuration::Clear(); }
};

using EphemerisUpdate = EphemerisFixture;

TEST_F(EphemerisUpdate, RecomputesOnlyWhenTimePlaceOrHandednessChange)
{
    // Whether a call recomputed shows in the refraction switch, which is read only then.
    Ephemeris e;
    e.Update(kNoon, kLondon, true);
    const Vector3 refracted = e.GetSunPositionHorizon();
    Configuration::Set("do-refraction", "no");
    e.Update(kNoon, kLondon, true);
    EXPECT_EQ(e.GetSunPositionHorizon(), refracted);

    Ephemeris geometric;
    geometric.Update(kNoon, kLondon, true);
    // 62 deg up, refraction lifts the sun by about 31 arcseconds.
    EXPECT_NEAR(Altitude(refracted) - Altitude(geometric.GetSunPositionHorizon()), 31 * kArcsecond, 2 * kArcsecond);

    LocalTime oneSecondLater = kNoon;
    oneSecondLater.SetSeconds(1);
    e.Update(oneSecondLater, kLondon, true);
    EXPECT_LT(Altitude(e.GetSunPositionHorizon()), Altitude(refracted));

    // The place, also only its altitude, and the handedness count too.
    Configuration::Set("do-refraction", "yes");
    Location higher = kLondon;
    higher.SetAltitude(1);
    e.Update(oneSecondLater, higher, true);
    const double refractedAgain = Altitude(e.GetSunPositionHorizon());
    EXPECT_GT(refractedAgain, Altitude(geometric.GetSunPositionHorizon()));
    Configuration::Set("do-refraction", "no");
    e.Update(oneSecondLater, higher, false);
    EXPECT_LT(Altitude(e.GetSunPositionHorizon()), refractedAgain);
}

TEST_F(EphemerisUpdate, PlanetsFollowTheDateInStepsOfAnHour)
{
    Ephemeris e;
    double ra = 0, dec = 0, magnitude = 0;
    auto mercury = [&]() {
        e.GetPlanetPosition(Ephemeris::kMercury, ra, dec, magnitude);
        return ra;
    };
    auto fresh = [](const LocalTime& t) {
        Ephemeris other;
        other.Update(t, kLondon, true);
        double r = 0, d = 0, m = 0;
        other.GetPlanetPosition(Ephemeris::kMercury, r, d, m);
        return r;
    };

    e.Update(Time(2021, 6, 21, 12, 0, 0), kLondon, true);
    const double first = mercury();
    const Vector3 moon = e.GetMoonPositionHorizon();
    // 59 minutes later the moon has moved, the planets keep their values.
    e.Update(Time(2021, 6, 21, 12, 59, 0), kLondon, true);
    EXPECT_NE(e.GetMoonPositionHorizon(), moon);
    EXPECT_EQ(mercury(), first);
    // An hour after their computation they move on.
    e.Update(Time(2021, 6, 21, 13, 0, 0), kLondon, true);
    EXPECT_NE(mercury(), first);
    EXPECT_EQ(mercury(), fresh(Time(2021, 6, 21, 13, 0, 0)));
    // Going back an hour recomputes them as well.
    e.Update(Time(2021, 6, 21, 12, 0, 0), kLondon, true);
    EXPECT_EQ(mercury(), first);
    // Half an hour into the 1990.0 count (and any date before) computes them.
    const double nearEpoch = fresh(Time(1989, 12, 31, 0, 30, 0));
    EXPECT_NE(nearEpoch, 0.0);
    EXPECT_NE(fresh(Time(1975, 3, 1, 0, 0, 0)), 0.0);
}

TEST_F(EphemerisUpdate, PlanetIndicesOutsideTheTableLeaveTheOutputs)
{
    Ephemeris e;
    e.Update(kNoon, kLondon, true);
    for (int index : {-1, 6, 7}) {
        double ra = 11, dec = 12, magnitude = 13;
        e.GetPlanetPosition(index, ra, dec, magnitude);
        EXPECT_EQ(ra, 11);
        EXPECT_EQ(dec, 12);
        EXPECT_EQ(magnitude, 13);
    }
    double ra = 11, dec = 12, magnitude = 13;
    e.GetPlanetPosition(Ephemeris::kEarth, ra, dec, magnitude);  // the Earth holds nothing computed
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(dec, 0);
    EXPECT_EQ(magnitude, 0);
}

TEST(EphemerisRefract, BandsAndJoins)
{
    auto lift = [](double degrees) {  // arcseconds
        const double h = DegreesToRadians(degrees);
        return (Ephemeris::Refract(h) - h) / kArcsecond;
    };
    EXPECT_EQ(Ephemeris::Refract(DegreesToRadians(90)), DegreesToRadians(90));
    EXPECT_EQ(lift(85.5), 0.0);
    // 58.1 / tan 10 - 0.07 / tan^3 10 + 0.000086 / tan^5 10 = 317.2" (5.29').
    EXPECT_NEAR(lift(10), 317.2, 0.1);
    // At the horizon the polynomial band: 1735" (28.9').
    EXPECT_NEAR(lift(0), 1735.0, 1e-9);
    // Below the band: -20.774 / tan h.
    EXPECT_NEAR(lift(-5), 20.774 / std::tan(DegreesToRadians(5)), 1e-6);
    // The bands join to within 2" at 5 and -0.575 deg; the step to no refraction above 85 deg is 5".
    EXPECT_NEAR(lift(5 - 1e-9), lift(5), 2.0);
    EXPECT_NEAR(lift(-0.575 - 1e-9), lift(-0.575), 2.0);
    EXPECT_NEAR(lift(85), 5.1, 0.1);
    // Refraction never folds the sky over: the apparent altitude rises with the true one.
    double last = Ephemeris::Refract(DegreesToRadians(-3));
    for (double d = -2.99; d <= 84.99; d += 0.01) {
        const double apparent = Ephemeris::Refract(DegreesToRadians(d));
        ASSERT_GT(apparent, last) << d;
        last = apparent;
    }
}

TEST(EphemerisAngles, NormalizeAngleAndToCartesian)
{
    const double twoPi = GetTwoPi();
    EXPECT_EQ(Ephemeris::NormalizeAngle(1.0), 1.0);
    EXPECT_NEAR(Ephemeris::NormalizeAngle(1.0 + 5 * twoPi), 1.0, 1e-12);
    EXPECT_NEAR(Ephemeris::NormalizeAngle(-1.0), twoPi - 1.0, 1e-15);
    EXPECT_NEAR(Ephemeris::NormalizeAngle(-1.0 - 7 * twoPi), twoPi - 1.0, 1e-12);
    // Non-finite input comes back as it is instead of never ending.
    EXPECT_EQ(Ephemeris::NormalizeAngle(std::numeric_limits<double>::infinity()),
              std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(Ephemeris::NormalizeAngle(std::nan(""))));

    const Vector3 v = Ephemeris::ToCartesian(2, 0.5, 1.0);
    EXPECT_DOUBLE_EQ(v.x, 2 * std::cos(0.5) * std::cos(1.0));
    EXPECT_DOUBLE_EQ(v.y, 2 * std::cos(0.5) * std::sin(1.0));
    EXPECT_DOUBLE_EQ(v.z, 2 * std::sin(0.5));
}

using EphemerisAxes = EphemerisFixture;

TEST_F(EphemerisAxes, ConversionsInEveryModeAndHandedness)
{
    const Vector3 v(1, 2, 3);
    struct Case {
        bool flip, geographic, rightHanded;
        Vector3 converted, inverse;
    };
    const Case cases[] = {
        {false, false, true, {2, 3, 1}, {3, 1, 2}},  {false, false, false, {2, 3, 1}, {-3, 1, 2}},
        {false, true, true, {2, 3, 1}, {3, 1, 2}},   {false, true, false, {2, 3, -1}, {-3, 1, 2}},
        {true, false, true, {2, 3, -1}, {-3, 1, 2}}, {true, false, false, {2, 3, -1}, {3, 1, 2}},
        {true, true, true, {2, 3, -1}, {-3, 1, 2}},  {true, true, false, {2, 3, 1}, {3, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flip " << c.flip << " geographic " << c.geographic << " right-handed "
                                        << c.rightHanded);
        Configuration::Set("flip-ephemeris-z", c.flip ? "yes" : "no");
        const Ephemeris e;
        EXPECT_EQ(e.ConvertAxes(v, c.geographic, c.rightHanded), c.converted);
        EXPECT_EQ(e.InverseConvertAxes(v, c.rightHanded), c.inverse);
        // The inverse undoes the geographic conversion.
        EXPECT_EQ(e.InverseConvertAxes(e.ConvertAxes(v, true, c.rightHanded), c.rightHanded), v);
    }
}

TEST_F(EphemerisAxes, GeographicLayoutsAndHorizonFrame)
{
    struct Mode {
        const char* geocentricZIsUp;
        const char* zOnPrimeMeridian;
    };
    for (const Mode& mode : {Mode{"yes", "no"}, Mode{"no", "yes"}, Mode{"no", "no"}}) {
        for (bool rightHanded : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "geocentric-z-is-up " << mode.geocentricZIsUp << " z-is-on-prime-meridian "
                         << mode.zOnPrimeMeridian << " right-handed " << rightHanded);
            Configuration::Set("geocentric-z-is-up", mode.geocentricZIsUp);
            Configuration::Set("z-is-on-prime-meridian", mode.zOnPrimeMeridian);
            Ephemeris e;
            e.Update(kNoon, kLondon, rightHanded);
            const Vector3 w = e.GetEquatorialToGeographic() * e.GetSunPositionEquatorial();
            Vector3 expected = w;
            if (std::string(mode.geocentricZIsUp) == "no")
                expected =
                    std::string(mode.zOnPrimeMeridian) == "yes" ? Vector3(w.y, w.z, w.x) : Vector3(w.x, w.z, -w.y);
            if (!rightHanded)
                expected.z = -expected.z;
            EXPECT_EQ(e.GetSunPositionGeographic(), expected);
            // At noon on the prime meridian the sun stands over longitude 0: in the Earth-fixed
            // frame x toward it, z north (solstice: declination 23.4 deg), y about 0.
            EXPECT_GT(w.x, 0.9);
            EXPECT_NEAR(w.z / w.Length(), std::sin(DegreesToRadians(23.44)), 1e-3);
            EXPECT_LT(std::fabs(w.y / w.Length()), 0.01);
        }
    }

    // The horizon frame in world axes: x east, y up, z south. The noon sun is due south, 62 deg up.
    Configuration::Clear();
    Configuration::Set("do-refraction", "no");
    Ephemeris e;
    e.Update(kNoon, kLondon, true);
    const Vector3 sun = e.GetSunPositionHorizon().Normalized();
    EXPECT_NEAR(RadiansToDegrees(std::asin(sun.y)), 90 - 51.5 + 23.44, 0.05);
    EXPECT_GT(sun.z, 0.4);
    EXPECT_LT(std::fabs(sun.x), 0.01);
    Configuration::Set("flip-ephemeris-z", "yes");
    Ephemeris flipped;
    flipped.Update(kNoon, kLondon, true);
    EXPECT_EQ(flipped.GetSunPositionHorizon().z, -e.GetSunPositionHorizon().z);
}

using EphemerisForced = EphemerisFixture;

TEST_F(EphemerisForced, SunInEclipticCoordinatesIsNotRefracted)
{
    Ephemeris computed;
    computed.Update(kNoon, kLondon, true);
    Ephemeris e;
    e.Update(kNoon, kLondon, true);
    e.ForceSunPosition(1.0, 0.2);
    // The forced position takes effect at the next update even though time and place stand still.
    e.Update(kNoon, kLondon, true);
    const double r = computed.GetSunPositionEcliptic().Length();
    const Vector3 expected = Ephemeris::ToCartesian(r, 0.2, 1.0);
    ExpectSameDirection(e.GetSunPositionEcliptic(), expected, "ecliptic");
    EXPECT_NEAR(e.GetSunPositionEcliptic().Length(), r, 1e-12);
    EXPECT_EQ(e.GetSunEclipticLongitude(), computed.GetSunEclipticLongitude());
    EXPECT_EQ(e.GetSunPositionHorizon(),
              e.ConvertAxes(e.GetEclipticToHorizon() * e.GetSunPositionEcliptic(), false, true));

    e.ClearForcedSun();
    e.Update(kNoon, kLondon, true);
    EXPECT_EQ(e.GetSunPositionHorizon(), computed.GetSunPositionHorizon());
}

TEST_F(EphemerisForced, HorizonDirectionsSitInEveryFrameWhereAComputedBodyWould)
{
    Configuration::Set("do-refraction", "no");
    struct Mode {
        const char* geocentricZIsUp;
        const char* zOnPrimeMeridian;
        const char* flip;
    };
    for (const Mode& mode : {Mode{"yes", "no", "no"}, Mode{"no", "yes", "no"}, Mode{"no", "no", "yes"}}) {
        for (bool rightHanded : {true, false}) {
            SCOPED_TRACE(testing::Message() << mode.geocentricZIsUp << mode.zOnPrimeMeridian << mode.flip
                                            << " right-handed " << rightHanded);
            Configuration::Set("geocentric-z-is-up", mode.geocentricZIsUp);
            Configuration::Set("z-is-on-prime-meridian", mode.zOnPrimeMeridian);
            Configuration::Set("flip-ephemeris-z", mode.flip);
            Ephemeris computed;
            computed.Update(kNoon, kLondon, rightHanded);
            Ephemeris forced;
            forced.Update(kNoon, kLondon, rightHanded);

            // The computed sun's and moon's altitude and azimuth (north through east), from world
            // axes (x east, y up, z south, z negated with the flip).
            for (bool sun : {true, false}) {
                const Vector3 h =
                    (sun ? computed.GetSunPositionHorizon() : computed.GetMoonPositionHorizon()).Normalized();
                const double south = std::string(mode.flip) == "yes" ? -h.z : h.z;
                const double altitude = std::asin(h.y), azimuth = std::atan2(h.x, -south);
                if (sun)
                    forced.ForceSunPositionHoriz(altitude, azimuth);
                else
                    forced.ForceMoonPositionHoriz(altitude, azimuth);
            }
            forced.Update(kNoon, kLondon, rightHanded);
            // The forced horizon vector is the direction in the conventions of the computed ones.
            const Vector3 sunFromAngles = forced.GetSunPositionHorizon();
            EXPECT_NEAR(sunFromAngles.Length(), 1.0, 1e-15);
            ExpectSameDirection(forced.GetSunPositionHorizon(), computed.GetSunPositionHorizon(), "sun horizon");
            ExpectSameDirection(forced.GetSunPositionEcliptic(), computed.GetSunPositionEcliptic(), "sun ecliptic");
            ExpectSameDirection(forced.GetSunPositionEquatorial(), computed.GetSunPositionEquatorial(),
                                "sun equatorial");
            ExpectSameDirection(forced.GetSunPositionGeographic(), computed.GetSunPositionGeographic(),
                                "sun geographic");
            ExpectSameDirection(forced.GetMoonPositionHorizon(), computed.GetMoonPositionHorizon(), "moon horizon");
            ExpectSameDirection(forced.GetMoonPositionGeographic(), computed.GetMoonPositionGeographic(),
                                "moon geographic");
            EXPECT_EQ(forced.GetMoonDistanceKm(), 384400.0);
        }
    }
}

TEST_F(EphemerisForced, HorizonSunIsRefractedAndAzimuthCountsFromNorthThroughEast)
{
    Ephemeris e;
    e.ForceSunPositionHoriz(DegreesToRadians(10), DegreesToRadians(90));
    e.Update(kNoon, kLondon, true);
    const Vector3 sun = e.GetSunPositionHorizon();
    const double apparent = Ephemeris::Refract(DegreesToRadians(10));
    EXPECT_NEAR(sun.x, std::cos(apparent), 1e-12);  // due east
    EXPECT_NEAR(sun.z, 0.0, 1e-8);
    EXPECT_NEAR(sun.y, std::sin(apparent), 1e-12);
}

TEST_F(EphemerisForced, MoonPhaseAndElongation)
{
    const double twoPi = GetTwoPi();
    Ephemeris e;
    e.Update(kNoon, kLondon, true);
    const double computedFraction = e.GetMoonIllumination();
    EXPECT_NEAR(computedFraction, (1 - std::cos(e.GetMoonElongation())) / 2, 1e-15);

    e.ForceMoonPhase(0.25);
    e.Update(kNoon, kLondon, true);
    EXPECT_EQ(e.GetMoonIllumination(), 0.25);
    EXPECT_NEAR(e.GetMoonElongation(), twoPi - std::acos(0.5), 1e-12);
    e.ForceMoonPhase(1);
    e.Update(kNoon, kLondon, true);
    // Full: elongation pi (to the difference between the library's pi and acos(-1)).
    EXPECT_NEAR(e.GetMoonElongation(), GetPi(), 1e-8);

    // A forced elongation wins over the forced phase, and the fraction follows it.
    struct Case {
        double elongation, fraction;
    };
    for (const Case& c : {Case{0, 0}, Case{GetPi() / 2, 0.5}, Case{GetPi(), 1}, Case{3 * GetPi() / 2, 0.5}}) {
        e.ForceMoonElongation(c.elongation);
        e.Update(kNoon, kLondon, true);
        EXPECT_EQ(e.GetMoonElongation(), c.elongation);
        EXPECT_NEAR(e.GetMoonIllumination(), c.fraction, 1e-8);
    }
    e.ClearForcedMoonElongation();
    e.ClearForcedMoonPhase();
    // Clearing the phase asks for no recomputation: the forced values stay until the next one.
    e.Update(kNoon, kLondon, true);
    EXPECT_NEAR(e.GetMoonIllumination(), 0.5, 1e-8);
    e.Update(Time(2021, 6, 21, 12, 0, 1), kLondon, true);
    EXPECT_NEAR(e.GetMoonIllumination(), computedFraction, 1e-4);
}

TEST_F(EphemerisForced, MoonInEclipticCoordinatesAndClearing)
{
    Ephemeris computed;
    computed.Update(kNoon, kLondon, true);
    Ephemeris e;
    e.ForceMoonPosition(computed.GetSunEclipticLongitude() + GetPi(), 0.0);  // opposite the sun: full
    e.Update(kNoon, kLondon, true);
    EXPECT_NEAR(e.GetMoonIllumination(), 1.0, 1e-12);
    EXPECT_NEAR(e.GetMoonPositionEcliptic().z / e.GetMoonPositionEcliptic().Length(), 0.0, 1e-15);
    ExpectSameDirection(e.GetMoonPositionEcliptic(),
                        Ephemeris::ToCartesian(1, 0, computed.GetSunEclipticLongitude() + GetPi()), "moon ecliptic");
    e.ClearForcedMoon();
    e.Update(kNoon, kLondon, true);
    EXPECT_EQ(e.GetMoonPositionHorizon(), computed.GetMoonPositionHorizon());
    EXPECT_EQ(e.GetMoonIllumination(), computed.GetMoonIllumination());
}

}  // namespace
