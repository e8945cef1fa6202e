// VRML cloud files.
#include "FuzzCloudFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Makes the atmosphere before the first input, so no input's run pays for it.
    NimbaraFuzz::StartAtmosphere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NimbaraFuzz::ReadCloudFile(data, size, true);
    return 0;
}
