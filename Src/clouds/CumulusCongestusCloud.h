// The heaped cumulus: a cloud that grows from four seeds on its bottom face into a half ellipsoid
// standing on the grid's floor. Activation spreads sideways and upward, never downward; the wind
// slants its columns at "cumulus-congestus-updraft-speed".
#pragma once

#include "clouds/CumulusCloud.h"

namespace Nimbara {

class CumulusCongestusCloud : public CumulusCloud
{
public:
    CumulusCongestusCloud(CloudLayer* layer, double randomValue, bool hasBillboardShader, bool canDrawBindlessIndirect,
                          ThreadCameraStreamData* context);
    ~CumulusCongestusCloud() override;

    // Shear with "cumulus-congestus-updraft-speed" (10 metres per second when absent).
    void ApplyWindShear(const Vector3& wind) override;
    void IncrementTimeStep(unsigned int now, RandomNumberGenerator* random, BillboardBufferProvider* provider,
                           ThreadCameraStreamData* context) override;
    void InitializeVoxelState(RandomNumberGenerator* random, ThreadCameraStreamData* context) override;
    // The cells of the shape (HalfEllipsoidWeight): the others never condense.
    NbVector<unsigned char> CondensableCells() const override;
};

}  // namespace Nimbara
