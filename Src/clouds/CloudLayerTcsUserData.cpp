/*
 * Sets up and tears down a layer's per-context record, which allocates its cull set here and frees
 * it with itself.
 */
#include "clouds/CloudLayerTcsUserData.h"

#include <Nimbara/Configuration.h>

#include "clouds/CloudLayerCullSet.h"

#include <new>

namespace Nimbara {

CloudLayerTcsUserData::CloudLayerTcsUserData(CloudLayer* owner, ThreadCameraStreamData* owningContext)
    : context(owningContext), layer(owner)
{
    Configuration::GetBoolValue("pre-init-clouds", preInitializeClouds);
    // Both altitudes start equal; without an owner they keep their in-class defaults of 1000.
    if (owner)
        baseAltitude = adjustedBaseAltitude = owner->GetStartingBaseAltitude();
    // A record without a cull set is refused by CloudLayer::GetTcsUserData.
    cullSet = new (std::nothrow) CloudLayerCullSet(owner);
}

CloudLayerTcsUserData::~CloudLayerTcsUserData()
{
    delete cullSet;
    cullSet = nullptr;
}

}  // namespace Nimbara
