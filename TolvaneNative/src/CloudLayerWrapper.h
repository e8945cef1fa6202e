// The identifier of one cloud layer the host made: a library layer (shared, may be null), a
// CloudWrapper with its own identifier for each cloud the layer held when the wrapper was made,
// and the layer's descriptor. The children are numbered once, at construction, in the order of the
// layer's clouds; they do not follow later changes of the layer.
#pragma once

#include "CloudDescriptor.h"
#include "CloudWrapper.h"
#include "Object.h"

#include <memory>
#include <vector>

namespace Nimbara {
class CloudLayer;
}

namespace Tolvane {

class CloudLayerWrapper : public Object
{
public:
    CloudLayerWrapper(std::shared_ptr<Nimbara::CloudLayer> layer, const CloudLayerDescriptor& descriptor);

    uint32_t getNumberOfClouds() const { return static_cast<uint32_t>(children.size()); }
    // Appends every child identifier, in child order.
    void getCloudUIDs(std::vector<uint64_t>& out) const;
    // Writes the low 32 bits of every child identifier in child order; null writes nothing. The
    // caller sizes the array with getNumberOfClouds.
    void getCloudUIDs(uint32_t* out) const;
    // The first child with the identifier, or null.
    std::shared_ptr<CloudWrapper> getCloud(uint64_t id) const;
    std::shared_ptr<Nimbara::CloudLayer> getLayer() const { return layer; }
    CloudLayerDescriptor getDescriptor() const { return descriptor; }
    void update() {}

private:
    void populateChildClouds();
    CloudDescriptor createCloudDescriptor(Nimbara::Cloud& cloud) const;

    std::shared_ptr<Nimbara::CloudLayer> layer;
    std::vector<std::shared_ptr<CloudWrapper>> children;
    CloudLayerDescriptor descriptor;
};

}  // namespace Tolvane
