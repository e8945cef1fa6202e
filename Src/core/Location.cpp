#include <Nimbara/Location.h>

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>

namespace Nimbara {

Location::Location()
{
    Configuration::GetDoubleValue("default-latitude", latitude);
    Configuration::GetDoubleValue("default-longitude", longitude);
    Configuration::GetDoubleValue("default-altitude", altitude);
    altitude *= Atmosphere::unitScale;
}

}  // namespace Nimbara
