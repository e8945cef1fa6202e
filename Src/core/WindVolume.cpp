/*
 * Stores a wind layer's altitude limits, speed and direction in degrees exactly as given.
 */
#include <Nimbara/WindVolume.h>

namespace Nimbara {

WindVolume::WindVolume(double minimum, double maximum, double speed, double directionDegrees)
    : minAltitude(minimum), maxAltitude(maximum), windSpeed(speed), direction(directionDegrees)
{
}

WindVolume::~WindVolume() = default;

}  // namespace Nimbara
