// Wind in one altitude band: a host adds any number with AtmosphericConditions::SetWind, and the
// clouds of each layer drift with the wind of the first band that holds the layer's base altitude.
//
//     Nimbara::WindVolume wind(0, 5000, 10, 90);   // 0 .. 5000 units up, 10 units/s, direction 90
//     int handle = atmosphere->GetConditions()->SetWind(wind);
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class WindVolume : public MemObject
{
public:
    WindVolume() = default;
    WindVolume(double minAltitude, double maxAltitude, double windSpeed, double direction);
    virtual ~WindVolume();
    WindVolume(const WindVolume&) = default;
    WindVolume& operator=(const WindVolume&) = default;

    // Lower bound of the band in world units above sea level; included.
    void SetMinAltitude(double value) { minAltitude = value; }
    double GetMinAltitude() const { return minAltitude; }
    // Upper bound of the band in world units above sea level; excluded.
    void SetMaxAltitude(double value) { maxAltitude = value; }
    double GetMaxAltitude() const { return maxAltitude; }
    // World units per second, 0 or more.
    void SetWindSpeed(double value) { windSpeed = value; }
    double GetWindSpeed() const { return windSpeed; }
    // Degrees clockwise from north, 0 .. 360. In a layer's local frame (x east, z along the north
    // axis) the clouds move by (-sin d, 0, cos d) times the speed: 0 moves them along +z, 90 along -x.
    void SetDirection(double degrees) { direction = degrees; }
    double GetDirection() const { return direction; }

    // The band holds the altitude: minimum <= altitude < maximum.
    bool Contains(double altitude) const { return minAltitude <= altitude && altitude < maxAltitude; }

private:
    double minAltitude = 0;
    double maxAltitude = 0;
    double windSpeed = 0;
    double direction = 0;
};

}  // namespace Nimbara
