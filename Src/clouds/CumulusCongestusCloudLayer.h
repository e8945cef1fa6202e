// A layer of towering heaps of cumulus congestus. The factory also makes it for the high-resolution congestus (its
// high-resolution flag set) and for the sandstorm (its sandstorm flag and dust settings); all three read the
// "cumulus-congestus" keys. Only this family lets the host switch the growth animation on (SetCloudAnimationEffects).
#pragma once

#include "clouds/CumulusCloudLayer.h"

namespace Nimbara {

class CumulusCongestusCloudLayer : public CumulusCloudLayer
{
public:
    // The cumulus layer with the "cumulus-congestus" keys, generator, distributor and cloud folder.
    explicit CumulusCongestusCloudLayer(Atmosphere* atmosphere);
    ~CumulusCongestusCloudLayer() override;

    // 66: a new CumulusCongestusCloud (null when memory runs out).
    Cloud* CreateCloud(CloudLayer* layer, double randomValue, bool billboardShaderAvailable, bool bindlessIndirect,
                       ThreadCameraStreamData* context) override;
    using CumulusCloudLayer::CreateCloud;
};

}  // namespace Nimbara
