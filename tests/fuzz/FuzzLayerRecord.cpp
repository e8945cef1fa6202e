// Binary layer records of every layer type, clouds included: the first byte picks the type
// (modulo 12), the rest is the record.
#include "FuzzSupport.h"

#include <Nimbara/AtmosphericConditions.h>

#include <Nimbara/CloudLayerFactory.h>

#include <sstream>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    NimbaraFuzz::StartAtmosphere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Nimbara::Atmosphere& atmosphere = NimbaraFuzz::StartAtmosphere();
    const auto type = static_cast<Nimbara::CloudTypes>(data[0] % Nimbara::NUM_CLOUD_TYPES);
    Nimbara::CloudLayer* layer = Nimbara::CloudLayerFactory::Create(type, &atmosphere);
    if (!layer)
        return 0;
    std::istringstream stream(NimbaraFuzz::Text(data + 1, size - 1));
    if (layer->Unserialize(atmosphere, stream, nullptr)) {
        std::ostringstream out;
        layer->Serialize(out, nullptr);
    }
    // The conditions delete the layer with its records and clouds in every context.
    atmosphere.GetConditions()->AddCloudLayer(layer);
    atmosphere.GetConditions()->RemoveAllCloudLayers(nullptr, true, true);
    NimbaraFuzz::ForgetCalls();
    return 0;
}
