// The rain streak brightness table.
#include "weather/Rain.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    float colors[Nimbara::Rain::kTextureCount][4] = {};
    // The bytes go in with their length, since fuzz input has no terminating null to stop at.
    Nimbara::Rain::ParseStreakColors(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size), colors);
    return 0;
}
