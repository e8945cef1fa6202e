/*
 * Resolves a stored layer and index to a cloud at each call instead of keeping a pointer to it.
 */
#include "CloudWrapper.h"

#include <Nimbara/CloudLayer.h>

namespace Tolvane {

CloudWrapper::CloudWrapper(std::shared_ptr<Nimbara::CloudLayer> cloudLayer, const CloudDescriptor& cloudDescriptor,
                           uint32_t cloudIndex)
    : Object("CloudWrapper"), layer(std::move(cloudLayer)), descriptor(cloudDescriptor), index(cloudIndex)
{
}

CumulusCloudAccessor CloudWrapper::getCloud() const
{
    if (!layer)
        return CumulusCloudAccessor();
    const Nimbara::CloudLayer::CloudList& clouds = layer->GetClouds();
    // The layer's list may have shrunk since construction, so the index is checked each time.
    if (index >= clouds.size())
        return CumulusCloudAccessor();
    return CumulusCloudAccessor(clouds[index]);
}

}  // namespace Tolvane
