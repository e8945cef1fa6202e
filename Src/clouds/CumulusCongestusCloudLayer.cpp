/*
 * Specialises the general cumulus layer in two places: the constructor loads settings under its
 * own key prefix, and the cloud factory method returns the congestus type.
 */
#include "clouds/CumulusCongestusCloudLayer.h"

#include "clouds/CumulusCongestusCloud.h"

#include <new>

namespace Nimbara {

CumulusCongestusCloudLayer::CumulusCongestusCloudLayer(Atmosphere* atmosphere) : CumulusCloudLayer(atmosphere)
{
    ReadConfiguration("cumulus-congestus");
}

CumulusCongestusCloudLayer::~CumulusCongestusCloudLayer() = default;

Cloud* CumulusCongestusCloudLayer::CreateCloud(CloudLayer* layer, double randomValue, bool billboardShaderAvailable,
                                               bool bindlessIndirect, ThreadCameraStreamData* context)
{
    // The cloud is built for the layer passed in, not implicitly for this one.
    return new (std::nothrow)
        CumulusCongestusCloud(layer, randomValue, billboardShaderAvailable, bindlessIndirect, context);
}

}  // namespace Nimbara
