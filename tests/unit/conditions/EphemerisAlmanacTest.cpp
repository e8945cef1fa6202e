// The ephemeris against the sky: tests/data/almanac.tsv holds, for 240 instants from 1950 to 2050
// at places spread over all latitudes, the positions PyEphem computes (VSOP87 planets, a full
// lunar theory, tabulated Delta T; see tools/almanac/make_almanac.py). The tolerances are the
// accuracy of the library's low-precision formulae, not of the reference.
//
// Conventions: azimuth from north through east; the library's horizon vectors are world axes
// x east, y up, z south. Sun and moon are referred to the equinox of date, the planets to the
// mean equinox of 1990.0 (their orbital elements' frame), as in the table.
#include "core/Ephemeris.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Nimbara;

namespace {

struct Row {
    std::map<std::string, double> values;
    int line = 0;
    double operator[](const std::string& name) const
    {
        auto found = values.find(name);
        return found == values.end() ? NAN : found->second;
    }
};

std::vector<Row> ReadAlmanac()
{
    std::ifstream file(NIMBARA_SOURCE_DIR "/tests/data/almanac.tsv");
    std::vector<Row> rows;
    std::string line;
    if (!std::getline(file, line))
        return rows;
    std::vector<std::string> names;
    {
        std::istringstream header(line);
        std::string name;
        while (std::getline(header, name, '\t'))
            names.push_back(name);
    }
    int number = 1;
    while (std::getline(file, line)) {
        ++number;
        std::istringstream fields(line);
        Row row;
        row.line = number;
        for (const std::string& name : names) {
            double value = NAN;
            fields >> value;
            row.values[name] = value;
        }
        rows.push_back(row);
    }
    return rows;
}

double Radians(double degrees)
{
    return degrees * M_PI / 180.0;
}

double Degrees(double radians)
{
    return radians * 180.0 / M_PI;
}

// Unit vector of a direction on the sphere (longitude-like angle, latitude-like angle), radians.
Vector3 Direction(double longitude, double latitude)
{
    return {std::cos(latitude) * std::cos(longitude), std::cos(latitude) * std::sin(longitude), std::sin(latitude)};
}

// Angle between two directions in degrees, well conditioned for small angles.
double Separation(const Vector3& a, const Vector3& b)
{
    return Degrees(std::atan2(a.Cross(b).Length(), a.Dot(b)));
}

// A horizon-frame world vector (x east, y up, z south) as (azimuth from north through east,
// altitude) on the sphere.
Vector3 HorizonDirection(const Vector3& world)
{
    const double length = world.Length();
    const double altitude = std::asin(world.y / length);
    const double azimuth = std::atan2(world.x, -world.z);
    return Direction(azimuth, altitude);
}

double Altitude(const Vector3& world)
{
    return Degrees(std::asin(world.y / world.Length()));
}

class EphemerisAlmanac : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Configuration::Clear();
        rows = ReadAlmanac();
        ASSERT_GE(rows.size(), 200u) << "tests/data/almanac.tsv is missing or short";
    }
    void TearDown() override { Configuration::Clear(); }

    static LocalTime TimeOf(const Row& r)
    {
        LocalTime t;
        t.Set(static_cast<int>(r["year"]), static_cast<int>(r["month"]), static_cast<int>(r["day"]),
              static_cast<int>(r["hour"]), static_cast<int>(r["minute"]), r["second"], r["timezone"], r["dst"] != 0);
        return t;
    }
    static Location PlaceOf(const Row& r)
    {
        Location place;
        place.SetLatitude(r["latitude"]);
        place.SetLongitude(r["longitude"]);
        place.SetAltitude(0);
        return place;
    }
    // A fresh ephemeris updated for the row, so the hour throttle of the planets never holds a
    // value of another row.
    static Ephemeris At(const Row& r)
    {
        Ephemeris e;
        e.Update(TimeOf(r), PlaceOf(r), true);
        return e;
    }

    std::vector<Row> rows;
};

TEST_F(EphemerisAlmanac, JulianDateOfTheCivilTime)
{
    for (const Row& r : rows) {
        // The table rounds Julian dates to 1e-6 day.
        const double jd = TimeOf(r).GetEpoch2000Centuries(false) * 36525.0 + 2451545.0;
        EXPECT_NEAR(jd, r["jd"], 1e-6) << "line " << r.line;
        EXPECT_NEAR(TimeOf(r).GetEpoch1990Days(false) + 2447891.5, r["jd"], 1e-6) << "line " << r.line;
    }
}

TEST_F(EphemerisAlmanac, SunAltitudeAndAzimuth)
{
    // The formulae leave out aberration (0.006 deg) and nutation (up to 0.005 deg) and are good to
    // about 0.01 deg in longitude; the horizon frame adds no more than rounding.
    const double tolerance = 0.02;  // degrees
    Configuration::Set("do-refraction", "no");
    double worst = 0;
    for (const Row& r : rows) {
        const Vector3 sun = At(r).GetSunPositionHorizon();
        const Vector3 expected = Direction(Radians(r["sun_az"]), Radians(r["sun_alt"]));
        const double separation = Separation(HorizonDirection(sun), expected);
        worst = std::max(worst, separation);
        EXPECT_LT(separation, tolerance) << "line " << r.line;
        EXPECT_NEAR(Altitude(sun), r["sun_alt"], tolerance) << "line " << r.line;
    }
    RecordProperty("worst_sun_degrees", std::to_string(worst));
}

TEST_F(EphemerisAlmanac, SunRefractedAltitude)
{
    // Above -0.5 deg the two refraction models agree to 0.005 deg; below the horizon they follow
    // different conventions (see the tool), so those rows are left out.
    const double tolerance = 0.02;  // degrees
    int compared = 0;
    for (const Row& r : rows) {
        if (r["sun_alt"] < -0.5)
            continue;
        ++compared;
        const Vector3 sun = At(r).GetSunPositionHorizon();
        EXPECT_NEAR(Altitude(sun), r["sun_alt_refracted"], tolerance) << "line " << r.line;
    }
    EXPECT_GT(compared, 80);
}

TEST_F(EphemerisAlmanac, GeocentricMoonDirectionPhaseAndDistance)
{
    // The lunar series is good to about 0.3 deg in longitude and 0.2 deg in latitude.
    const double tolerance = 0.5;  // degrees
    for (const Row& r : rows) {
        const Ephemeris e = At(r);
        const Vector3 expected = Direction(Radians(r["moon_az"]), Radians(r["moon_alt"]));
        EXPECT_LT(Separation(HorizonDirection(e.GetMoonPositionHorizon()), expected), tolerance) << "line " << r.line;
        // Phase from the difference of ecliptic longitudes: the moon's latitude and the errors
        // above move the fraction by at most 0.005.
        EXPECT_NEAR(e.GetMoonIllumination(), r["moon_fraction"], 0.02) << "line " << r.line;
        // Distance from the observer: the parallax series is good to about 0.1 %, and the
        // observer sits on a sphere in both.
        EXPECT_NEAR(e.GetMoonDistanceKm(), r["moon_distance_km"], 1000.0) << "line " << r.line;
    }
}

TEST_F(EphemerisAlmanac, PlanetRightAscensionAndDeclination)
{
    // Fixed Keplerian elements of 1990.0 without perturbations, in the frame of the elements
    // (mean equinox of 1990.0, as the table). The orbits' slow changes over 60 years and, for
    // Jupiter and Saturn, their mutual perturbation (the great inequality: up to 0.3 and 0.8 deg
    // in longitude) bound the errors; near opposition Mars' heliocentric error is magnified about
    // threefold.
    struct Body {
        const char* name;
        int index;
        double tolerance;  // degrees
    };
    const Body bodies[] = {{"mercury", Ephemeris::kMercury, 1.0},
                           {"venus", Ephemeris::kVenus, 1.0},
                           {"mars", Ephemeris::kMars, 1.0},
                           {"jupiter", Ephemeris::kJupiter, 1.0},
                           {"saturn", Ephemeris::kSaturn, 1.5}};
    for (const Row& r : rows) {
        const Ephemeris e = At(r);
        for (const Body& body : bodies) {
            double ra = NAN, dec = NAN, magnitude = NAN;
            e.GetPlanetPosition(body.index, ra, dec, magnitude);
            const std::string name = body.name;
            const Vector3 expected = Direction(Radians(r[name + "_ra"]), Radians(r[name + "_dec"]));
            EXPECT_LT(Separation(Direction(ra, dec), expected), body.tolerance) << name << " line " << r.line;
        }
    }
}

TEST_F(EphemerisAlmanac, VenusMagnitude)
{
    // The phase law, fed the longitude difference for the phase angle, holds to 0.3 magnitude up
    // to a phase angle of about 164 deg; the thinner crescents near inferior conjunction
    // (illuminated fraction below 0.02) are left out. Both signs of the longitude difference
    // occur (evening and morning star).
    int compared = 0;
    for (const Row& r : rows) {
        if (r["venus_fraction"] < 0.02)
            continue;
        ++compared;
        double ra = 0, dec = 0, magnitude = NAN;
        At(r).GetPlanetPosition(Ephemeris::kVenus, ra, dec, magnitude);
        EXPECT_NEAR(magnitude, r["venus_mag"], 0.35) << "line " << r.line;
    }
    EXPECT_GT(compared, 200);
}

}  // namespace
