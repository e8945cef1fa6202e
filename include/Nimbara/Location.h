// A place on the Earth: the observer the ephemeris computes the sky for. Each context keeps its own
// (AtmosphericConditions::SetLocation / GetLocation).
//
//     Nimbara::Location place;                // the configured default place
//     place.SetLatitude(47.6);
//     place.SetLongitude(-122.3);
//     atmosphere->GetConditions()->SetLocation(place);
#pragma once

#include <iosfwd>

namespace Nimbara {

class Location
{
public:
    // Latitude 30, longitude -122, altitude 100 m, then "default-latitude", "default-longitude" and
    // "default-altitude" (metres) where the configuration holds them; the altitude is then
    // multiplied by Atmosphere::unitScale.
    Location();

    // Degrees north, -90 .. 90 (south negative).
    void SetLatitude(double degrees) { latitude = degrees; }
    double GetLatitude() const { return latitude; }
    // Degrees east, -180 .. 180 (west negative).
    void SetLongitude(double degrees) { longitude = degrees; }
    double GetLongitude() const { return longitude; }
    // Height above sea level in world units.
    void SetAltitude(double worldUnits) { altitude = worldUnits; }
    double GetAltitude() const { return altitude; }

    // The 24-byte record of the atmosphere state stream: latitude, longitude (degrees) and altitude
    // (world units), doubles, little-endian. Unserialize is false, and the place unchanged, when
    // the stream ends before the record does or a value is a NaN or an infinity.
    bool Serialize(std::ostream& stream) const;
    bool Unserialize(std::istream& stream);

private:
    double latitude = 30;
    double longitude = -122;
    double altitude = 100;
};

}  // namespace Nimbara
