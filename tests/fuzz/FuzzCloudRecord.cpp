// Binary cumulus cloud records (as a cumulus layer saves its clouds), read into a grown cloud.
#include "FuzzCloudSupport.h"

#include <sstream>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    NimbaraFuzz::StartAtmosphere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Nimbara::Atmosphere& atmosphere = NimbaraFuzz::StartAtmosphere();
    Nimbara::ThreadCameraStreamData* context = atmosphere.GetDefaultThreadCameraStreamData();
    auto cloud = NimbaraFuzz::NewCloud();
    std::istringstream stream(NimbaraFuzz::Text(data, size));
    if (cloud->Unserialize(stream, context, atmosphere.GetRandomNumberGenerator(),
                           context->GetBillboardBufferProvider())) {
        std::ostringstream out;
        cloud->Serialize(out, context);
    }
    cloud.reset();
    NimbaraFuzz::ForgetCalls();
    return 0;
}
