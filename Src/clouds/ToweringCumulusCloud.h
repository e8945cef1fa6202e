// The towering cumulus: grows like the congestus (four base seeds, half ellipsoid, no downward
// spread) on a taller grid, with its own voxel flattening ("towering-cumulus-voxel-flattening") and
// updraft speed ("towering-cumulus-updraft-speed"); far clouds share one billboard orientation from
// half their extents on.
#pragma once

#include "clouds/CumulusCloud.h"

namespace Nimbara {

class ToweringCumulusCloud : public CumulusCloud
{
public:
    ToweringCumulusCloud(CloudLayer* layer, double randomValue, bool hasBillboardShader, bool canDrawBindlessIndirect,
                         ThreadCameraStreamData* context);
    ~ToweringCumulusCloud() override;

    // Shear with "towering-cumulus-updraft-speed" (10 metres per second when absent).
    void ApplyWindShear(const Vector3& wind) override;
    void IncrementTimeStep(unsigned int now, RandomNumberGenerator* random, BillboardBufferProvider* provider,
                           ThreadCameraStreamData* context) override;
    void InitializeVoxelState(RandomNumberGenerator* random, ThreadCameraStreamData* context) override;
    // The cells of the shape (HalfEllipsoidWeight): the others never condense.
    NbVector<unsigned char> CondensableCells() const override;
};

}  // namespace Nimbara
