// Turns descriptors of the cumuliform types and stratocumulus into library cloud layers
// (distinct from the library's own cloud size generators). A single cloud gets a layer of its own
// holding it at the layer origin; a layer is seeded by the library. Every layer is made through
// the library's layer factory for the instance's Atmosphere and is never added to its conditions.
//
//     type 0 cumulus congestus, 1 cumulus mediocris, 2 cumulonimbus, 3 stratocumulus
//
// A cumulonimbus layer is finite; the others are infinite. All wrap their clouds, fade them near
// the wrap edges and curve toward the ground.
#pragma once

#include "CloudDescriptor.h"

#include <memory>

namespace Nimbara {
class CloudLayer;
}

namespace Tolvane {

class CloudLayerWrapper;
class CloudWrapper;

class CloudGenerator
{
public:
    using Layer = std::shared_ptr<Nimbara::CloudLayer>;

    // A wrapper of the descriptor's cloud: the first cloud of a one-cloud layer for types 0 to 3,
    // no layer for any other type. Throws TolvaneException when a layer cannot be made (a
    // stratocumulus cloud always: its layers add no cloud at a position).
    std::shared_ptr<CloudWrapper> generateCloud(const CloudDescriptor& descriptor);
    // A wrapper of a seeded layer for types 0 to 3 (its clouds numbered as children), of no layer
    // for any other type. Throws TolvaneException when the layer cannot be seeded.
    std::shared_ptr<CloudLayerWrapper> generateLayer(const CloudLayerDescriptor& descriptor);

    Layer generateCumulusCongestusCloud(const CloudDescriptor& descriptor);
    Layer generateCumulusMediocrisCloud(const CloudDescriptor& descriptor);
    Layer generateCumulonimbusCloud(const CloudDescriptor& descriptor);
    Layer generateStratocumulusCloud(const CloudDescriptor& descriptor);

    Layer generateCumulusCongestusCloudLayer(const CloudLayerDescriptor& descriptor);
    Layer generateCumulusMediocrisCloudLayer(const CloudLayerDescriptor& descriptor);
    Layer generateCumulonimbusCloudLayer(const CloudLayerDescriptor& descriptor);
    Layer generatedStratocumulusCloudLayer(const CloudLayerDescriptor& descriptor);
};

}  // namespace Tolvane
