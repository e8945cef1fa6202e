/*
 * Keeps a position that starts from configured defaults and can be saved to and restored from a
 * stream as latitude, longitude and altitude, in that order.
 */
#include <Nimbara/Location.h>

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>

#include "clouds/CloudStreamFields.h"

namespace Nimbara {

Location::Location()
{
    Configuration::GetDoubleValue("default-latitude", latitude);
    Configuration::GetDoubleValue("default-longitude", longitude);
    Configuration::GetDoubleValue("default-altitude", altitude);
    // The configured altitude is scaled once, here; the stream carries the scaled value, so
    // Unserialize does not scale again.
    altitude *= Atmosphere::unitScale;
}

bool Location::Serialize(std::ostream& stream) const
{
    CloudStreamFields::PutDouble(stream, latitude);
    CloudStreamFields::PutDouble(stream, longitude);
    CloudStreamFields::PutDouble(stream, altitude);
    return static_cast<bool>(stream);
}

bool Location::Unserialize(std::istream& stream)
{
    // Read into locals first, so that a short stream or a non-finite value leaves the position
    // unchanged.
    double values[3] = {0, 0, 0};
    for (double& value : values)
        if (!CloudStreamFields::GetDouble(stream, value))
            return false;
    if (!CloudStreamFields::AllFinite({values[0], values[1], values[2]}))
        return false;
    latitude = values[0];
    longitude = values[1];
    altitude = values[2];
    return true;
}

}  // namespace Nimbara
