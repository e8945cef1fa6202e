// Positions of the sun, the moon and the five naked-eye planets for a date, time and place, and the
// rotations between the frames the sky works in.
//
//     Ephemeris ephemeris;                                    // owned by each context's sky
//     ephemeris.Update(time, location, rightHanded);          // every frame; recomputes on change
//     Vector3 sun = ephemeris.GetSunPositionHorizon();        // world axes, y up
//
// Models (low-precision classical formulae; angles in radians, pi = 3.14159265):
// - Sun: mean longitude with a two-term equation of centre and the radius vector, in Julian
//   centuries T of terrestrial time since J2000.0 (the low-precision solar coordinates of the
//   Astronomical Almanac, section C). Referred to the mean equinox of date; no aberration or
//   nutation. Within 0.02 degree of the apparent sun from 1950 to 2050.
// - Moon: a truncated lunar series (the largest periodic terms: 13 in longitude, 7 in latitude, 7
//   in parallax, after the low-precision formulae of the Astronomical Almanac, section D).
//   Geocentric (no parallax in direction), mean equinox of date; within 0.1 degree in direction
//   and 0.3 % in distance from 1950 to 2050.
// - Planets: Keplerian orbits (Kepler's equation solved) with fixed elements of the epoch 1990.0
//   (Duffett-Smith, Practical Astronomy with your Calculator, 3rd ed.): mean longitude, longitude
//   of perihelion, eccentricity, semi-major axis, inclination and node, mean motions from the
//   sidereal periods; no perturbations, no light time. Right ascension and declination of the
//   mean equinox of 1990.0 (0.14 degree from J2000; the equinox of date moves away from it by
//   1.4 degrees per century). From 1950 to 2050: Mercury, Venus and Jupiter to 0.2 degree, Mars to 0.7,
//   Saturn to 0.8 (the great inequality of Jupiter and Saturn is left out).
// - Sidereal time: Greenwich mean sidereal time linear in universal time; no equation of the
//   equinoxes.
//
// Frames (all right-handed, column vectors):
// - ecliptic of date: x to the equinox, z to the north ecliptic pole;
// - equatorial of date: x to the equinox, z to the north celestial pole;
// - J2000 equatorial: the same at J2000.0;
// - geographic (Earth-fixed): x to longitude 0 on the equator, z to the north pole;
// - horizon: x south, y east, z zenith, at the observer's latitude and longitude.
// World axes (ConvertAxes): horizon vectors become (east, up, south), i.e. x east, y up and z
// south, then z is negated when "flip-ephemeris-z" is on. Azimuths count from north through east.
//
// Threads: an ephemeris belongs to one context; no lock.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class Ephemeris : public MemObject
{
public:
    // Planet indices of GetPlanetPosition; 2 is the Earth, which has no geocentric position.
    enum Planet { kMercury = 0, kVenus = 1, kEarth = 2, kMars = 3, kJupiter = 4, kSaturn = 5, kPlanetCount = 6 };

    // Nothing computed and nothing forced; reads "geocentric-z-is-up" (true when absent),
    // "z-is-on-prime-meridian" (false) and "flip-ephemeris-z" (false).
    Ephemeris();

    // Recomputes frames, sun, moon, Earth and planets when the time, the place or the handedness
    // changed since the last call, on the first call, and after a forced position was set or
    // cleared. `rightHanded` is the handedness of the host's world frame (it changes the layout of
    // geographic vectors). A planet is recomputed only when the date moved by an hour or more since
    // its last computation. Reads "do-refraction" (true when absent) when it recomputes.
    void Update(const LocalTime& time, const Location& location, bool rightHanded);

    // Right ascension (radians, -pi .. pi, mean equinox of 1990.0), declination (radians) and visual
    // magnitude of planet 0 .. 5 as last computed (0 before). Any other index leaves the outputs
    // as they are.
    void GetPlanetPosition(int index, double& rightAscension, double& declination, double& magnitude) const;

    // Apparent altitude of a body at geometric altitude `altitude` (radians) seen through a
    // standard atmosphere (about 1010 hPa, 10 C). Refraction R in arcseconds, by altitude band:
    // above 85 deg none; 5 .. 85 deg R = 58.1/tan h - 0.07/tan^3 h + 0.000086/tan^5 h; -0.575 .. 5
    // deg R = 1735 - 518.2 h + 103.4 h^2 - 12.79 h^3 + 0.711 h^4 (h in degrees); below
    // R = -20.774/tan h (the lift of a body below the horizon seen from a height). This is the
    // banded fit of the NOAA solar position calculator; from -0.5 deg up it agrees to 0.005 deg
    // with the refraction of the tests' reference almanac for 1010 hPa and 10 C. The bands join to
    // within 2 arcseconds (5 arcseconds at 85 deg).
    static double Refract(double altitude);
    // (r cos lat cos lon, r cos lat sin lon, r sin lat).
    static Vector3 ToCartesian(double r, double latitude, double longitude);
    // Reduces an angle into 0 .. 2 pi; non-finite values are returned as they are.
    static double NormalizeAngle(double angle);

    // From the frames' axes to world axes: (v.y, v.z, v.x); the third component is negated when
    // "flip-ephemeris-z" is on, and negated again for a geographic vector in a left-handed world.
    Vector3 ConvertAxes(const Vector3& v, bool geographic, bool rightHanded) const;
    // (v.z, v.x, v.y); the first component is negated when "flip-ephemeris-z" is on, and negated
    // again in a left-handed world: the inverse of ConvertAxes for geographic vectors.
    Vector3 InverseConvertAxes(const Vector3& v, bool rightHanded) const;

    // Forced positions. They replace the computed ones from the next Update on until cleared.
    // Ecliptic longitude and latitude in radians (ecliptic of date).
    void ForceSunPosition(double longitude, double latitude);
    void ForceMoonPosition(double longitude, double latitude);
    // Direction in the horizon frame: altitude above the horizon and azimuth from north through
    // east, radians. The other frames' positions are derived from it.
    void ForceSunPositionHoriz(double altitude, double azimuth);
    void ForceMoonPositionHoriz(double altitude, double azimuth);
    // Illuminated fraction of the moon, 0 new .. 1 full.
    void ForceMoonPhase(double fraction);
    // Elongation of the moon from the sun, radians 0 .. 2 pi (pi is full); the fraction follows.
    void ForceMoonElongation(double elongation);
    // Clear both forced sun (or moon) positions; recomputed at the next Update.
    void ClearForcedSun();
    void ClearForcedMoon();
    // Clears the forced phase; the computed phase returns at the next recomputation.
    void ClearForcedMoonPhase();
    void ClearForcedMoonElongation();

    // Time of the last computation: Julian centuries since J2000.0 in terrestrial time (T), the
    // same in universal time, and days since the 1990.0 epoch in universal time.
    double GetTime() const { return T; }
    double GetUniversalTime() const { return universalT; }
    double GetEpoch1990Days() const { return D; }
    // Sidereal time at Greenwich and at the observer, radians (not reduced to 0 .. 2 pi).
    double GetGreenwichSiderealTime() const { return greenwichSiderealTime; }
    double GetLocalSiderealTime() const { return localSiderealTime; }
    // Mean obliquity of the ecliptic of date, radians.
    double GetObliquity() const { return obliquity; }

    // Frame rotations (see the frames above).
    const Matrix3& GetPrecession() const { return precession; }                         // J2000 to mean equator of date
    const Matrix3& GetEquatorialToHorizon() const { return equatorialJ2000ToHorizon; }  // from J2000
    const Matrix3& GetEclipticToHorizon() const { return eclipticToHorizon; }
    const Matrix3& GetEclipticToEquatorial() const { return eclipticToEquatorial; }
    const Matrix3& GetEquatorialToGeographic() const { return equatorialToGeographic; }  // Rz(-GMST)
    const Matrix3& GetGeographicToEquatorial() const { return geographicToEquatorial; }
    const Matrix3& GetHorizonToEquatorial() const { return horizonToEquatorial; }  // to J2000
    const Matrix3& GetHorizonToGeographic() const { return horizonToGeographic; }
    const Matrix3& GetGeographicToHorizon() const { return geographicToHorizon; }
    const Matrix3& GetHorizonToEcliptic() const { return horizonToEcliptic; }

    // Sun: geocentric, in astronomical units (unit length while forced in the horizon frame).
    // Horizon position in world axes, refracted when "do-refraction" is on; geographic position in
    // the layout of "geocentric-z-is-up" / "z-is-on-prime-meridian", third component negated in a
    // left-handed world.
    const Vector3& GetSunPositionEcliptic() const { return sunEcliptic; }
    const Vector3& GetSunPositionEquatorial() const { return sunEquatorial; }
    const Vector3& GetSunPositionGeographic() const { return sunGeographic; }
    const Vector3& GetSunPositionHorizon() const { return sunHorizon; }
    // Computed ecliptic longitude of the sun, radians (not reduced; also while forced).
    double GetSunEclipticLongitude() const { return sunLongitude; }

    // Moon: geocentric, in Earth radii (unit length while forced in the horizon frame); frames as
    // for the sun; never refracted.
    const Vector3& GetMoonPositionEcliptic() const { return moonEcliptic; }
    const Vector3& GetMoonPositionEquatorial() const { return moonEquatorial; }
    const Vector3& GetMoonPositionGeographic() const { return moonGeographic; }
    const Vector3& GetMoonPositionHorizon() const { return moonHorizon; }
    // Illuminated fraction 0 .. 1.
    double GetMoonIllumination() const { return moonIllumination; }
    // Moon ecliptic longitude minus sun ecliptic longitude, radians 0 .. 2 pi: 0 new, pi full.
    double GetMoonElongation() const { return moonElongation; }
    // Distance from the observer (on the Earth's surface) to the moon in km; 384400 while forced in
    // the horizon frame.
    double GetMoonDistanceKm() const { return moonDistanceKm; }

    // Heliocentric ecliptic longitude (radians, 0 .. 2 pi) and radius vector (AU) of the Earth.
    double GetEarthLongitude() const { return earthLongitude; }
    double GetEarthRadiusVector() const { return earthRadius; }

    bool GetGeocentricZIsUp() const { return geocentricZIsUp; }
    bool GetZIsOnPrimeMeridian() const { return zIsOnPrimeMeridian; }
    bool GetFlipZ() const { return flipZ; }

private:
    struct ForcedPosition {
        bool on = false;
        double a = 0;  // longitude or altitude
        double b = 0;  // latitude or azimuth
    };

    void ComputeFrames(const Location& location);
    void ComputeSun(bool rightHanded, bool refraction);
    void ComputeMoon(bool rightHanded);
    void ComputeEarth();
    void ComputePlanet(int index);
    // Layout of an Earth-fixed vector for the world (geocentric axis settings and handedness).
    Vector3 ToGeographic(const Vector3& earthFixed, bool rightHanded) const;
    // Positions of a body given by its direction in the horizon frame (world axes).
    void ApplyForcedHorizon(const ForcedPosition& forced, bool rightHanded, Vector3& ecliptic, Vector3& equatorial,
                            Vector3& geographic, Vector3& horizon) const;

    double T = 0;
    double universalT = 0;
    double D = 0;
    double greenwichSiderealTime = 0;
    double localSiderealTime = 0;
    double obliquity = 0;

    Matrix3 precession;
    Matrix3 equatorialJ2000ToHorizon;
    Matrix3 eclipticToHorizon;
    Matrix3 eclipticToEquatorial;
    Matrix3 equatorialToGeographic;
    Matrix3 geographicToEquatorial;
    Matrix3 horizonToEquatorial;
    Matrix3 horizonToGeographic;
    Matrix3 geographicToHorizon;
    Matrix3 horizonToEcliptic;

    double sunLongitude = 0;
    Vector3 sunEcliptic, sunEquatorial, sunGeographic, sunHorizon;

    Vector3 moonEcliptic, moonEquatorial, moonGeographic, moonHorizon;
    double moonIllumination = 0;
    double moonElongation = 0;
    double moonDistanceKm = 0;

    double earthLongitude = 0;
    double earthRadius = 0;

    struct PlanetState {
        bool computed = false;
        double lastDay = 0;  // D of the last computation
        double rightAscension = 0;
        double declination = 0;
        double magnitude = 0;
    };
    PlanetState planets[kPlanetCount];

    bool geocentricZIsUp = true;
    bool zIsOnPrimeMeridian = false;
    bool flipZ = false;

    ForcedPosition sunForcedEcliptic;
    ForcedPosition moonForcedEcliptic;
    ForcedPosition sunForcedHorizon;
    ForcedPosition moonForcedHorizon;
    bool moonPhaseForced = false;
    double forcedMoonFraction = 0;
    bool moonElongationForced = false;
    double forcedMoonElongation = 0;
    bool recomputeRequested = false;

    LocalTime lastTime;
    Location lastLocation;
    bool lastRightHanded = true;
    bool firstUse = true;
};

}  // namespace Nimbara
