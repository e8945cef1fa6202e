/*
 * Pairs one library layer with a numbered wrapper for each cloud it holds at construction. The
 * constructor stores the layer and descriptor and only then builds the children, which read both;
 * the lookups afterwards walk that fixed list and do not ask the library again.
 */
#include "CloudLayerWrapper.h"

#include <Nimbara/CloudLayer.h>

#include "clouds/Cloud.h"

namespace Tolvane {

CloudLayerWrapper::CloudLayerWrapper(std::shared_ptr<Nimbara::CloudLayer> cloudLayer,
                                     const CloudLayerDescriptor& layerDescriptor)
    : Object("CloudLayerWrapper"), layer(std::move(cloudLayer)), descriptor(layerDescriptor)
{
    populateChildClouds();
}

void CloudLayerWrapper::populateChildClouds()
{
    if (!layer)
        return;
    const Nimbara::CloudLayer::CloudList clouds = layer->GetClouds();
    children.reserve(clouds.size());
    // The loop position becomes the child's index, which CloudWrapper::getCloud later uses in the
    // library's own list, so the order must stay the same.
    for (size_t i = 0; i < clouds.size(); ++i)
        children.push_back(
            std::make_shared<CloudWrapper>(layer, createCloudDescriptor(*clouds[i]), static_cast<uint32_t>(i)));
}

CloudDescriptor CloudLayerWrapper::createCloudDescriptor(Nimbara::Cloud& cloud) const
{
    CloudDescriptor made;
    made.type = descriptor.type;
    made.resolution = descriptor.resolution;
    cloud.GetSize(made.width, made.depth, made.height);
    const Nimbara::Vector3& offset = cloud.GetLocalOffset();
    // The offset is relative to the layer: with the layer at x 500 and an offset of 200, the
    // child's descriptor says 700.
    made.x = descriptor.x + offset.x;
    made.y = descriptor.y + offset.y;
    made.z = descriptor.z + offset.z;
    return made;
}

void CloudLayerWrapper::getCloudUIDs(std::vector<uint64_t>& out) const
{
    for (const std::shared_ptr<CloudWrapper>& child : children)
        out.push_back(child->getUID());
}

void CloudLayerWrapper::getCloudUIDs(uint32_t* out) const
{
    if (!out)
        return;
    for (const std::shared_ptr<CloudWrapper>& child : children)
        *out++ = static_cast<uint32_t>(child->getUID());
}

std::shared_ptr<CloudWrapper> CloudLayerWrapper::getCloud(uint64_t id) const
{
    for (const std::shared_ptr<CloudWrapper>& child : children)
        if (child->getUID() == id)
            return child;
    return nullptr;
}

}  // namespace Tolvane
