// The identifier of one cloud the host made: a library layer (shared, may be null) and the index
// of the cloud in that layer's cloud list. The cloud belongs to the layer; the wrapper holds a
// share of the layer only.
#pragma once

#include "CloudDescriptor.h"
#include "CumulusCloudAccessor.h"
#include "Object.h"

#include <memory>

namespace Nimbara {
class CloudLayer;
}

namespace Tolvane {

class CloudWrapper : public Object
{
public:
    CloudWrapper(std::shared_ptr<Nimbara::CloudLayer> layer, const CloudDescriptor& descriptor, uint32_t index);

    // The cloud as an accessor: empty without a layer, for an index past the layer's clouds, or
    // for a cloud that is not a cumulus cloud (stratocumulus layers).
    CumulusCloudAccessor getCloud() const;
    std::shared_ptr<Nimbara::CloudLayer> getLayer() const { return layer; }
    CloudDescriptor getDescriptor() const { return descriptor; }
    void update() {}

private:
    std::shared_ptr<Nimbara::CloudLayer> layer;
    CloudDescriptor descriptor;
    uint32_t index;
};

}  // namespace Tolvane
