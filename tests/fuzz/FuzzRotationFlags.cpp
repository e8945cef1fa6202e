// The rotation flags of a cloud folder ("rotationFlags.in").
#include "clouds/CloudRotationFlags.h"

#include "FuzzSupport.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream stream(NimbaraFuzz::Text(data, size));
    Nimbara::CloudRotationFlags flags;
    if (flags.Read(stream))
        for (int type = -1; type <= 17; ++type)
            flags.MaySpin(type);
    return 0;
}
