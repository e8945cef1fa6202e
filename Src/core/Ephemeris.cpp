#include "Ephemeris.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

#include <algorithm>
#include <cmath>

namespace Nimbara {

namespace {

const double kTwoPi = GetTwoPi();
// Length of the tropical year in days.
const double kTropicalYearDays = 365.242191;
// Equatorial radius of the Earth in km; moon distances are computed in Earth radii.
const double kEarthRadiusKm = 6378.137;
// Mean distance of the moon in km, reported while the moon is forced in the horizon frame.
const double kMeanMoonDistanceKm = 384400.0;

// Orbital elements of the epoch 1990.0 (Duffett-Smith, Practical Astronomy with your Calculator,
// 3rd ed., table 6), one row per planet index.
struct PlanetElements {
    double period;           // tropical years
    double epochLongitude;   // mean longitude at the epoch, radians
    double perihelion;       // longitude of perihelion, radians
    double eccentricity;     //
    double semiMajorAxis;    // AU
    double inclination;      // radians
    double node;             // longitude of the ascending node, radians
    double angularDiameter;  // at 1 AU, arcseconds
    double magnitude;        // visual magnitude at 1 AU from Sun and Earth, fully lit
};

PlanetElements Row(double period, double epochLongitude, double perihelion, double eccentricity, double axis,
                   double inclination, double node, double diameter, double magnitude)
{
    return {period,   DegreesToRadians(epochLongitude), DegreesToRadians(perihelion), eccentricity,
            axis,     DegreesToRadians(inclination),    DegreesToRadians(node),       diameter,
            magnitude};
}

// Filled once, at program start.
const PlanetElements kPlanets[Ephemeris::kPlanetCount] = {
    Row(0.240852, 60.750646, 77.299833, 0.205633, 0.387099, 7.00454, 48.21274, 6.74, -0.42),
    Row(0.615211, 88.455855, 131.430236, 0.006778, 0.723332, 3.394535, 76.58982, 16.92, -4.4),
    Row(1.00004, 99.403308, 102.768413, 0.016713, 1.0, 0, 0, 0, 0),
    Row(1.880932, 240.739474, 335.874939, 0.093396, 1.523688, 1.849736, 49.480308, 9.36, -1.52),
    Row(11.863075, 90.638185, 14.170747, 0.048482, 5.202561, 1.303613, 100.353142, 196.74, -9.4),
    Row(29.471362, 287.690033, 92.861407, 0.055581, 9.554747, 2.48898, 113.576139, 165.6, -8.88),
};

// True anomaly of an ellipse of eccentricity e (below 1) at mean anomaly M (radians): Kepler's
// equation E - e sin E = M solved by Newton's method from E = M (converges to 1e-15 in at most
// six steps for e up to 0.21), then tan(v/2) = sqrt((1 + e)/(1 - e)) tan(E/2).
double TrueAnomaly(double M, double e)
{
    double E = M;
    for (int i = 0; i < 20; ++i) {
        const double step = (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
        E -= step;
        if (std::fabs(step) < 1e-15)
            break;
    }
    return 2.0 * std::atan2(std::sqrt(1.0 + e) * std::sin(E / 2.0), std::sqrt(1.0 - e) * std::cos(E / 2.0));
}

// Heliocentric ecliptic longitude (radians, 0 .. 2 pi) and radius vector (AU) of a Keplerian orbit
// at day D since 1990.0. The mean longitude N + e0 grows with the sidereal period (the table's
// periods are sidereal, counted in tropical years), so longitudes stay referred to the mean
// equinox of 1990.0, the frame of the elements.
void OrbitLongitude(const PlanetElements& p, double D, double& longitude, double& radius)
{
    const double N = Ephemeris::NormalizeAngle(kTwoPi / kTropicalYearDays * D / p.period);
    longitude =
        Ephemeris::NormalizeAngle(TrueAnomaly(N + p.epochLongitude - p.perihelion, p.eccentricity) + p.perihelion);
    radius = (1.0 - p.eccentricity * p.eccentricity) * p.semiMajorAxis /
             (1.0 + p.eccentricity * std::cos(longitude - p.perihelion));
}

double ClampUnit(double v)
{
    return Clamp(v, -1.0, 1.0);
}

}  // namespace

Ephemeris::Ephemeris()
{
    Configuration::GetBoolValue("geocentric-z-is-up", geocentricZIsUp);
    Configuration::GetBoolValue("z-is-on-prime-meridian", zIsOnPrimeMeridian);
    Configuration::GetBoolValue("flip-ephemeris-z", flipZ);
}

double Ephemeris::NormalizeAngle(double angle)
{
    if (!std::isfinite(angle))
        return angle;
    if (angle > kTwoPi)
        angle = std::fmod(angle, kTwoPi);
    if (angle < 0) {
        angle = std::fmod(angle, kTwoPi);
        if (angle < 0)
            angle += kTwoPi;
    }
    return angle;
}

Vector3 Ephemeris::ToCartesian(double r, double latitude, double longitude)
{
    return {r * std::cos(latitude) * std::cos(longitude), r * std::cos(latitude) * std::sin(longitude),
            r * std::sin(latitude)};
}

Vector3 Ephemeris::ConvertAxes(const Vector3& v, bool geographic, bool rightHanded) const
{
    Vector3 r(v.y, v.z, v.x);
    if (flipZ)
        r.z = -r.z;
    if (geographic && !rightHanded)
        r.z = -r.z;
    return r;
}

Vector3 Ephemeris::InverseConvertAxes(const Vector3& v, bool rightHanded) const
{
    Vector3 r(v.z, v.x, v.y);
    if (flipZ)
        r.x = -r.x;
    if (!rightHanded)
        r.x = -r.x;
    return r;
}

double Ephemeris::Refract(double h)
{
    const double degrees = h * 180.0 / GetPi();
    double R = 0;  // arcseconds
    if (degrees > 85.0) {
        R = 0;
    } else if (degrees >= 5.0) {
        const double t = std::tan(h);
        R = 58.1 / t - 0.07 / (t * t * t) + 0.000086 / (t * t * t * t * t);
    } else if (degrees >= -0.575) {
        R = 1735.0 + degrees * (-518.2 + degrees * (103.4 + degrees * (-12.79 + degrees * 0.711)));
    } else {
        R = -20.774 / std::tan(h);
    }
    return h + DegreesToRadians(R / 3600.0);
}

void Ephemeris::GetPlanetPosition(int index, double& rightAscension, double& declination, double& magnitude) const
{
    if (index < 0 || index >= kPlanetCount)
        return;
    rightAscension = planets[index].rightAscension;
    declination = planets[index].declination;
    magnitude = planets[index].magnitude;
}

void Ephemeris::ForceSunPosition(double longitude, double latitude)
{
    sunForcedEcliptic = {true, longitude, latitude};
    recomputeRequested = true;
}

void Ephemeris::ForceMoonPosition(double longitude, double latitude)
{
    moonForcedEcliptic = {true, longitude, latitude};
    recomputeRequested = true;
}

void Ephemeris::ForceSunPositionHoriz(double altitude, double azimuth)
{
    sunForcedHorizon = {true, altitude, azimuth};
    recomputeRequested = true;
}

void Ephemeris::ForceMoonPositionHoriz(double altitude, double azimuth)
{
    moonForcedHorizon = {true, altitude, azimuth};
    recomputeRequested = true;
}

void Ephemeris::ForceMoonPhase(double fraction)
{
    moonPhaseForced = true;
    forcedMoonFraction = fraction;
    recomputeRequested = true;
}

void Ephemeris::ForceMoonElongation(double elongation)
{
    moonElongationForced = true;
    forcedMoonElongation = elongation;
    recomputeRequested = true;
}

void Ephemeris::ClearForcedSun()
{
    sunForcedEcliptic.on = false;
    sunForcedHorizon.on = false;
    recomputeRequested = true;
}

void Ephemeris::ClearForcedMoon()
{
    moonForcedEcliptic.on = false;
    moonForcedHorizon.on = false;
    recomputeRequested = true;
}

void Ephemeris::ClearForcedMoonPhase()
{
    moonPhaseForced = false;
}

void Ephemeris::ClearForcedMoonElongation()
{
    moonElongationForced = false;
}

void Ephemeris::Update(const LocalTime& time, const Location& location, bool rightHanded)
{
    const bool timeChanged = time.GetSeconds() != lastTime.GetSeconds() || time.GetMinutes() != lastTime.GetMinutes() ||
                             time.GetYear() != lastTime.GetYear() || time.GetMonth() != lastTime.GetMonth() ||
                             time.GetDay() != lastTime.GetDay() || time.GetHour() != lastTime.GetHour() ||
                             time.GetTimeZone() != lastTime.GetTimeZone() ||
                             time.GetDaylightSavingTime() != lastTime.GetDaylightSavingTime();
    if (timeChanged)
        lastTime = time;
    const bool locationChanged = location.GetLatitude() != lastLocation.GetLatitude() ||
                                 location.GetLongitude() != lastLocation.GetLongitude() ||
                                 location.GetAltitude() != lastLocation.GetAltitude();
    if (locationChanged)
        lastLocation = location;
    const bool handednessChanged = rightHanded != lastRightHanded;
    lastRightHanded = rightHanded;
    if (!timeChanged && !locationChanged && !handednessChanged && !firstUse && !recomputeRequested)
        return;
    firstUse = false;
    recomputeRequested = false;

    T = time.GetEpoch2000Centuries(true);
    universalT = time.GetEpoch2000Centuries(false);
    D = time.GetEpoch1990Days(false);

    bool refraction = true;
    Configuration::GetBoolValue("do-refraction", refraction);

    ComputeFrames(location);
    ComputeSun(rightHanded, refraction);
    ComputeMoon(rightHanded);
    ComputeEarth();
    for (int i : {kMercury, kVenus, kMars, kJupiter, kSaturn})
        ComputePlanet(i);
}

void Ephemeris::ComputeFrames(const Location& location)
{
    // Precession from J2000.0 to the mean equator of date: Rz(z) Ry(-theta) Rz(zeta) with
    // zeta = z = 0.6406 deg and theta = 0.5567 deg per Julian century (Lieske 1977, first order).
    precession = Matrix3::FromRz(0.01118 * T) * Matrix3::FromRy(-0.00972 * T) * Matrix3::FromRz(0.01118 * T);

    // Greenwich mean sidereal time (radians): 280.46 deg + 360.98564736 deg per day of universal
    // time since J2000.0. Mean obliquity: 23.439 deg - 0.013 deg per century.
    greenwichSiderealTime = 4.894961 + 230121.675315 * universalT;
    localSiderealTime = greenwichSiderealTime + DegreesToRadians(location.GetLongitude());
    obliquity = 0.409093 - 0.000227 * T;

    // Equator of date to horizon: turn the local meridian onto x, then tilt the pole to the zenith.
    const Matrix3 A =
        Matrix3::FromRy(DegreesToRadians(location.GetLatitude()) - GetPi() / 2.0) * Matrix3::FromRz(-localSiderealTime);
    const Matrix3 rotateObliquity = Matrix3::FromRx(obliquity);
    equatorialJ2000ToHorizon = A * precession;
    eclipticToHorizon = A * rotateObliquity;
    eclipticToEquatorial = rotateObliquity;
    equatorialToGeographic = Matrix3::FromRz(-greenwichSiderealTime);
    geographicToEquatorial = equatorialToGeographic.Transpose();
    horizonToEquatorial = equatorialJ2000ToHorizon.Transpose();
    horizonToGeographic = equatorialToGeographic * horizonToEquatorial;
    geographicToHorizon = equatorialJ2000ToHorizon * Matrix3::FromRz(greenwichSiderealTime);
    horizonToEcliptic = eclipticToHorizon.Inverse();
}

Vector3 Ephemeris::ToGeographic(const Vector3& w, bool rightHanded) const
{
    Vector3 r = w;
    if (!geocentricZIsUp) {
        if (zIsOnPrimeMeridian)
            r = Vector3(w.y, w.z, w.x);
        else
            r = Vector3(w.x, w.z, -w.y);
    }
    if (!rightHanded)
        r.z = -r.z;
    return r;
}

void Ephemeris::ApplyForcedHorizon(const ForcedPosition& forced, bool rightHanded, Vector3& ecliptic,
                                   Vector3& equatorial, Vector3& geographic, Vector3& horizon) const
{
    // Direction from altitude h and azimuth z (north through east) in world axes: east, up, south
    // (north with "flip-ephemeris-z", as for computed positions).
    const double h = forced.a, z = forced.b;
    horizon = Vector3(std::sin(z) * std::cos(h), std::sin(h), -std::cos(z) * std::cos(h)).Normalized();
    if (flipZ)
        horizon.z = -horizon.z;
    // Back to the horizon frame by the inverse of the conversion computed positions take (which
    // has no handedness change), then through the frames of date, so that a forced body sits in
    // every frame exactly where a computed body with that direction would.
    const Vector3 local = InverseConvertAxes(horizon, true);
    ecliptic = horizonToEcliptic * local;
    equatorial = eclipticToEquatorial * ecliptic;
    geographic = ToGeographic(equatorialToGeographic * equatorial, rightHanded);
}

void Ephemeris::ComputeSun(bool rightHanded, bool refraction)
{
    // Mean anomaly M, ecliptic longitude L with the equation of centre, radius vector r (AU).
    const double M = 6.24 + 628.302 * T;
    sunLongitude = 4.895048 + 628.331951 * T + (0.033417 - 0.000084 * T) * std::sin(M) + 0.000351 * std::sin(2.0 * M);
    const double r = 1.00014 - (0.016708 - 0.000042 * T) * std::cos(M) - 0.000141 * std::cos(2.0 * M);
    double latitude = 0, longitude = sunLongitude;
    if (sunForcedEcliptic.on) {
        longitude = sunForcedEcliptic.a;
        latitude = sunForcedEcliptic.b;
    }
    sunEcliptic = ToCartesian(r, latitude, longitude);
    sunEquatorial = eclipticToEquatorial * sunEcliptic;
    sunGeographic = ToGeographic(equatorialToGeographic * sunEquatorial, rightHanded);

    if (sunForcedHorizon.on)
        ApplyForcedHorizon(sunForcedHorizon, rightHanded, sunEcliptic, sunEquatorial, sunGeographic, sunHorizon);
    else
        sunHorizon = ConvertAxes(eclipticToHorizon * sunEcliptic, false, rightHanded);

    if (refraction) {
        const double l = sunHorizon.Length();
        const double geometric = l > 0 ? std::asin(ClampUnit(sunHorizon.y / l)) : sunHorizon.y;
        double altitude = geometric;
        if (!sunForcedEcliptic.on)
            altitude = Refract(altitude);
        sunHorizon.y = std::sin(altitude) * l;
        // The horizontal part shrinks with the lift, so the vector keeps its length and its
        // direction has exactly the refracted altitude (azimuth unchanged).
        const double horizontal = std::cos(geometric);
        if (l > 0 && horizontal > 0) {
            const double scale = std::cos(altitude) / horizontal;
            sunHorizon.x *= scale;
            sunHorizon.z *= scale;
        }
    }
}

void Ephemeris::ComputeMoon(bool rightHanded)
{
    // Fundamental arguments (radians, T in terrestrial centuries): mean anomalies of sun and moon,
    // mean elongation of the moon, argument of latitude.
    const double Ms = 6.23 + 628.3019 * T;
    const double Mm = 2.3554 + 8328.6911 * T;
    const double Dm = 5.1985 + 7771.3772 * T;
    const double F = 1.628 + 8433.4663 * T;

    double longitude = 3.8104 + 8399.7091 * T + 0.1098 * std::sin(Mm) + 0.0222 * std::sin(2 * Dm - Mm) +
                       0.0115 * std::sin(2 * Dm) + 0.0037 * std::sin(2 * Mm) - 0.0032 * std::sin(Ms) -
                       0.002 * std::sin(2 * F) + 0.001 * std::sin(2 * Dm - 2 * Mm) +
                       0.001 * std::sin(2 * Dm - Ms - Mm) + 0.0009 * std::sin(2 * Dm + Mm) +
                       0.0008 * std::sin(2 * Dm - Ms) + 0.0007 * std::sin(Mm - Ms) - 0.0006 * std::sin(Dm) -
                       0.0005 * std::sin(Mm + Ms);
    double latitude = 0.0895 * std::sin(F) + 0.0049 * std::sin(Mm + F) + 0.0048 * std::sin(Mm - F) +
                      0.003 * std::sin(2 * Dm - F) + 0.001 * std::sin(2 * Dm + F - Mm) +
                      0.0008 * std::sin(2 * Dm - F - Mm) + 0.0006 * std::sin(2 * Dm + F);
    // Sine of the horizontal parallax (radians) inverted: the distance in Earth radii.
    const double distance =
        1.0 / (0.016593 + 0.000904 * std::cos(Mm) + 0.000166 * std::cos(2 * Dm - Mm) + 0.000137 * std::cos(2 * Dm) +
               0.000049 * std::cos(2 * Mm) + 0.000015 * std::cos(2 * Dm + Mm) + 0.000009 * std::cos(2 * Dm - Ms));
    if (moonForcedEcliptic.on) {
        longitude = moonForcedEcliptic.a;
        latitude = moonForcedEcliptic.b;
    }

    moonEcliptic = ToCartesian(distance, latitude, longitude);
    moonEquatorial = eclipticToEquatorial * moonEcliptic;
    moonGeographic = ToGeographic(equatorialToGeographic * moonEquatorial, rightHanded);
    if (moonForcedHorizon.on) {
        ApplyForcedHorizon(moonForcedHorizon, rightHanded, moonEcliptic, moonEquatorial, moonGeographic, moonHorizon);
        moonDistanceKm = kMeanMoonDistanceKm;
    } else {
        moonHorizon = ConvertAxes(eclipticToHorizon * moonEcliptic, false, rightHanded);
        // The observer stands one Earth radius up the local vertical from the Earth's centre.
        moonDistanceKm = (moonHorizon - Vector3(0, 1, 0)).Length() * kEarthRadiusKm;
    }

    // Phase from the elongation in ecliptic longitude; the illuminated fraction of a sphere lit
    // from the side at phase angle pi - e is (1 - cos e) / 2.
    moonElongation = NormalizeAngle(NormalizeAngle(longitude) - NormalizeAngle(sunLongitude));
    moonIllumination = (1.0 - std::cos(moonElongation)) * 0.5;
    if (moonPhaseForced) {
        moonIllumination = forcedMoonFraction;
        moonElongation = kTwoPi - std::acos(ClampUnit(1.0 - 2.0 * forcedMoonFraction));
    }
    if (moonElongationForced) {
        moonElongation = forcedMoonElongation;
        moonIllumination = (1.0 - std::cos(moonElongation)) * 0.5;
    }
}

void Ephemeris::ComputeEarth()
{
    OrbitLongitude(kPlanets[kEarth], D, earthLongitude, earthRadius);
}

void Ephemeris::ComputePlanet(int index)
{
    PlanetState& state = planets[index];
    // One hour, less 0.1 ms for the rounding of Julian dates (5e-10 day near 2.45e6 days).
    if (state.computed && std::fabs(D - state.lastDay) < 1.0 / 24.0 - 1e-9)
        return;
    state.computed = true;
    state.lastDay = D;

    // Heliocentric longitude l and radius r in the orbit, then projected onto the ecliptic:
    // latitude psi, longitude l', radius r' (Duffett-Smith, section 54).
    const PlanetElements& p = kPlanets[index];
    double l = 0, r = 0;
    OrbitLongitude(p, D, l, r);
    const double psi = NormalizeAngle(std::asin(std::sin(l - p.node) * std::sin(p.inclination)));
    const double lp = std::atan2(std::sin(l - p.node) * std::cos(p.inclination), std::cos(l - p.node)) + p.node;
    const double rp = r * std::cos(psi);
    const double L = earthLongitude, R = earthRadius;

    // Geocentric ecliptic longitude lambda and latitude beta.
    double lambda = 0;
    if (index < kEarth)
        lambda = GetPi() + L + std::atan(rp * std::sin(L - lp) / (R - rp * std::cos(L - lp)));
    else
        lambda = lp + std::atan(R * std::sin(lp - L) / (rp - R * std::cos(lp - L)));
    lambda = NormalizeAngle(lambda);
    const double beta = std::atan(rp * std::tan(psi) * std::sin(lambda - lp) / (R * std::sin(lp - L)));

    // Ecliptic to equatorial of date.
    const double eps = obliquity;
    state.rightAscension =
        std::atan2(std::sin(lambda) * std::cos(eps) - std::tan(beta) * std::sin(eps), std::cos(lambda));
    state.declination =
        std::asin(ClampUnit(std::sin(beta) * std::cos(eps) + std::cos(beta) * std::sin(eps) * std::sin(lambda)));

    // Magnitude from the distances to Sun (r) and Earth (rho) and the phase.
    const double rho = std::sqrt(R * R + r * r - 2.0 * R * r * std::cos(l - L));
    if (index == kVenus) {
        // Venus' own phase law in the phase angle x (degrees, 0 .. 180), taken as the difference
        // of its geocentric and heliocentric longitudes reduced to -180 .. 180, without its sign
        // (the law is odd in x and holds for the angle's size). Good to 0.3 magnitude up to a
        // phase angle of about 164 degrees.
        double x = RadiansToDegrees(NormalizeAngle(lambda - l));
        if (x > 180.0)
            x -= 360.0;
        x = std::fabs(x);
        state.magnitude = 5.0 * std::log10(r * rho) - 4.34 + 0.013 * x + 4.2e-7 * x * x * x;
    } else {
        // Illuminated fraction of the disc; floored so that an inner planet exactly between the
        // sun and the Earth does not give an infinite magnitude.
        const double phase = std::max((1.0 + std::cos(lambda - l)) / 2.0, 1e-12);
        state.magnitude = 5.0 * std::log10(r * rho / std::sqrt(phase)) + p.magnitude;
    }
}

}  // namespace Nimbara
