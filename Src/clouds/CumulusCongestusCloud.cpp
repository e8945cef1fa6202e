/*
 * Binds the inherited voxel cloud machinery to a half ellipsoid: seeding, growth steps and the
 * mask of condensable cells each delegate to a shared base method for that shape, and wind shear
 * to one given this type's updraft key.
 */
#include "clouds/CumulusCongestusCloud.h"

namespace Nimbara {

CumulusCongestusCloud::CumulusCongestusCloud(CloudLayer* layer, double randomValue, bool hasBillboardShader,
                                             bool canDrawBindlessIndirect, ThreadCameraStreamData* context)
    : CumulusCloud(layer, randomValue, hasBillboardShader, canDrawBindlessIndirect, context)
{
}

CumulusCongestusCloud::~CumulusCongestusCloud() = default;

void CumulusCongestusCloud::ApplyWindShear(const Vector3& wind)
{
    ShearWithConfiguredUpdraft("cumulus-congestus-updraft-speed", wind);
}

void CumulusCongestusCloud::InitializeVoxelState(RandomNumberGenerator* random, ThreadCameraStreamData*)
{
    InitializeHalfEllipsoidState(random, true);
}

void CumulusCongestusCloud::IncrementTimeStep(unsigned int now, RandomNumberGenerator* random,
                                              BillboardBufferProvider* provider, ThreadCameraStreamData* context)
{
    HalfEllipsoidStep(now, random, provider, context);
}

NbVector<unsigned char> CumulusCongestusCloud::CondensableCells() const
{
    // The mask and the voxel state must describe the same half ellipsoid, so change the shape used
    // here together with the one in InitializeVoxelState and IncrementTimeStep.
    return CellsWithWeight([this](int x, int y, int z) { return HalfEllipsoidWeight(x, y, z); });
}

}  // namespace Nimbara
