/*
 * Specialises the general cumulus layer for the mediocris type: construction loads the settings
 * under its key prefix, and the factory method supplies the matching cloud class.
 */
#include "clouds/CumulusMediocrisCloudLayer.h"

#include "clouds/CumulusMediocrisCloud.h"

#include <new>

namespace Nimbara {

CumulusMediocrisCloudLayer::CumulusMediocrisCloudLayer(Atmosphere* atmosphere) : CumulusCloudLayer(atmosphere)
{
    ReadConfiguration("cumulus-mediocris");
}

CumulusMediocrisCloudLayer::~CumulusMediocrisCloudLayer() = default;

Cloud* CumulusMediocrisCloudLayer::CreateCloud(CloudLayer* layer, double randomValue, bool billboardShaderAvailable,
                                               bool bindlessIndirect, ThreadCameraStreamData* context)
{
    // The nothrow form reports exhausted memory as a null pointer instead of an exception, so
    // callers must check the result.
    return new (std::nothrow)
        CumulusMediocrisCloud(layer, randomValue, billboardShaderAvailable, bindlessIndirect, context);
}

}  // namespace Nimbara
