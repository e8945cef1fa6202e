// A layer of fair-weather cumulus (cumulus mediocris): small, flat-topped voxel clouds seeded to the layer density.
#pragma once

#include "clouds/CumulusCloudLayer.h"

namespace Nimbara {

class CumulusMediocrisCloudLayer : public CumulusCloudLayer
{
public:
    // The cumulus layer with the "cumulus-mediocris" keys, generator, distributor and cloud folder.
    explicit CumulusMediocrisCloudLayer(Atmosphere* atmosphere);
    ~CumulusMediocrisCloudLayer() override;

    // 66: a new CumulusMediocrisCloud (null when memory runs out).
    Cloud* CreateCloud(CloudLayer* layer, double randomValue, bool billboardShaderAvailable, bool bindlessIndirect,
                       ThreadCameraStreamData* context) override;
    using CumulusCloudLayer::CreateCloud;
};

}  // namespace Nimbara
