// The fair-weather cumulus: a cloud that grows from one seed at the centre of its grid into a full
// ellipsoid. Activation spreads to every face neighbour and two cells out along x, z and downward.
// Wind does not shear it.
#pragma once

#include "clouds/CumulusCloud.h"

namespace Nimbara {

class CumulusMediocrisCloud : public CumulusCloud
{
public:
    CumulusMediocrisCloud(CloudLayer* layer, double randomValue, bool hasBillboardShader, bool canDrawBindlessIndirect,
                          ThreadCameraStreamData* context);
    ~CumulusMediocrisCloud() override;

    void IncrementTimeStep(unsigned int now, RandomNumberGenerator* random, BillboardBufferProvider* provider,
                           ThreadCameraStreamData* context) override;
    void InitializeVoxelState(RandomNumberGenerator* random, ThreadCameraStreamData* context) override;
    // The cells of the shape (FullEllipsoidWeight): the others never condense.
    NbVector<unsigned char> CondensableCells() const override;
};

}  // namespace Nimbara
