/*
 * Plugs the half-ellipsoid shape into the cumulus simulation of the base class. Seeding, stepping
 * and the condensable-cell mask each go through a HalfEllipsoid helper, so a change of shape has
 * to reach all three or the mask no longer matches the cells that grow.
 */
#include "clouds/ToweringCumulusCloud.h"

#include <Nimbara/Configuration.h>

namespace Nimbara {

ToweringCumulusCloud::ToweringCumulusCloud(CloudLayer* layer, double randomValue, bool hasBillboardShader,
                                           bool canDrawBindlessIndirect, ThreadCameraStreamData* context)
    : CumulusCloud(layer, randomValue, hasBillboardShader, canDrawBindlessIndirect, context)
{
    cumulus.perCloudBillboardDistance = 0.5;
    // Has to stand before the lookup: assigned after it, 1.0 would overwrite a configured
    // flattening.
    cumulus.voxelFlattening = 1.0f;
    Configuration::GetFloatValue("towering-cumulus-voxel-flattening", cumulus.voxelFlattening);
}

ToweringCumulusCloud::~ToweringCumulusCloud() = default;

void ToweringCumulusCloud::ApplyWindShear(const Vector3& wind)
{
    ShearWithConfiguredUpdraft("towering-cumulus-updraft-speed", wind);
}

void ToweringCumulusCloud::InitializeVoxelState(RandomNumberGenerator* random, ThreadCameraStreamData*)
{
    InitializeHalfEllipsoidState(random, false);
}

void ToweringCumulusCloud::IncrementTimeStep(unsigned int now, RandomNumberGenerator* random,
                                             BillboardBufferProvider* provider, ThreadCameraStreamData* context)
{
    HalfEllipsoidStep(now, random, provider, context);
}

NbVector<unsigned char> ToweringCumulusCloud::CondensableCells() const
{
    // The lambda binds this cloud, turning the member function into a plain weight of x, y and z.
    return CellsWithWeight([this](int x, int y, int z) { return HalfEllipsoidWeight(x, y, z); });
}

}  // namespace Nimbara
