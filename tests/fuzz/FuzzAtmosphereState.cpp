// The atmosphere state stream: the whole record (atmosphere switches, conditions, wind volumes,
// layer envelopes with their records and clouds, precipitation, fog) read into the targets'
// atmosphere, and written again when it was taken.
#include "FuzzSupport.h"

#include <Nimbara/AtmosphericConditions.h>

#include <cmath>
#include <sstream>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    NimbaraFuzz::StartAtmosphere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Nimbara::Atmosphere& atmosphere = NimbaraFuzz::StartAtmosphere();
    std::istringstream stream(NimbaraFuzz::Text(data, size));
    if (atmosphere.Unserialize(stream)) {
        // A stream that was taken holds only numbers: a NaN or an infinity would reach every frame.
        const Nimbara::AtmosphericConditions& conditions = *atmosphere.GetConditions();
        const Nimbara::Location& place = conditions.GetLocation();
        bool on = false;
        double density = 0, r = 0, g = 0, b = 0;
        conditions.GetFog(on, density, r, g, b);
        for (double value : {conditions.GetTurbidity(), conditions.GetVisibility(), conditions.GetLightPollution(),
                             place.GetLatitude(), place.GetLongitude(), place.GetAltitude(), density, r, g, b})
            if (!std::isfinite(value))
                __builtin_trap();
        std::ostringstream out;
        atmosphere.Serialize(out);
    }
    // The next input starts from an atmosphere without layers, in the process-wide defaults.
    atmosphere.GetConditions()->RemoveAllCloudLayers(nullptr, true, true);
    Nimbara::Atmosphere::enableHDR = false;
    Nimbara::Atmosphere::unitScale = 1.0;
    NimbaraFuzz::ForgetCalls();
    return 0;
}
