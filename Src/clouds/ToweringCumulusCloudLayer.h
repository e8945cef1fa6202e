// A layer of towering cumulus: tall voxel clouds whose columns lean with the wind shear.
#pragma once

#include "clouds/CumulusCloudLayer.h"

namespace Nimbara {

class ToweringCumulusCloudLayer : public CumulusCloudLayer
{
public:
    // The cumulus layer with the "towering-cumulus" keys, generator, distributor and cloud folder.
    explicit ToweringCumulusCloudLayer(Atmosphere* atmosphere);
    ~ToweringCumulusCloudLayer() override;

    // 66: a new ToweringCumulusCloud (null when memory runs out).
    Cloud* CreateCloud(CloudLayer* layer, double randomValue, bool billboardShaderAvailable, bool bindlessIndirect,
                       ThreadCameraStreamData* context) override;
    using CumulusCloudLayer::CreateCloud;
};

}  // namespace Nimbara
