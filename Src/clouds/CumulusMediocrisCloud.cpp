/*
 * Grows a full ellipsoid cloud from a central seed: initialisation places the voxels and activates
 * the seed, each time step runs the shared automaton with this type's neighbour table, and the
 * condensable mask uses the same ellipsoid weight.
 */
#include "clouds/CumulusMediocrisCloud.h"

#include <Nimbara/RandomNumberGenerator.h>

namespace Nimbara {

CumulusMediocrisCloud::CumulusMediocrisCloud(CloudLayer* layer, double randomValue, bool hasBillboardShader,
                                             bool canDrawBindlessIndirect, ThreadCameraStreamData* context)
    : CumulusCloud(layer, randomValue, hasBillboardShader, canDrawBindlessIndirect, context)
{
}

CumulusMediocrisCloud::~CumulusMediocrisCloud() = default;

void CumulusMediocrisCloud::InitializeVoxelState(RandomNumberGenerator* random, ThreadCameraStreamData*)
{
    // When placement fails, neither the seed nor the step time is set.
    if (!PlaceVoxels(random, false, &CumulusMediocrisCloud::FullEllipsoidWeight))
        return;
    // GetVoxel takes its indices as x, z, y: a grid of 8 x 6 x 4 cells (x, y, z) is seeded by
    // GetVoxel(4, 2, 3).
    const int nx = cumulus.cellsX, ny = cumulus.cellsY, nz = cumulus.cellsZ;
    // One seed in the middle of the grid.
    if (nx >= 2 && nz >= 2)
        if (Voxel* seed = GetVoxel(nx / 2, nz / 2, ny / 2))
            seed->SetFlag(Voxel::kActivation, true);
    cumulus.lastStepTime = CurrentTime();
}

void CumulusMediocrisCloud::IncrementTimeStep(unsigned int now, RandomNumberGenerator* random,
                                              BillboardBufferProvider* provider, ThreadCameraStreamData* context)
{
    // Every face neighbour, and two cells out along x, z and downward.
    static const int kNeighbours[][3] = {{1, 0, 0},  {0, 0, 1}, {0, 1, 0},  {-1, 0, 0}, {0, 0, -1}, {0, -1, 0},
                                         {-2, 0, 0}, {2, 0, 0}, {0, 0, -2}, {0, 0, 2},  {0, -2, 0}};
    // The 11 must equal the number of rows in kNeighbours, and all offsets are within the full
    // ellipsoid's automaton.
    AutomatonStep(now, random, provider, context, kNeighbours, 11, Shape::kFullEllipsoid);
}

NbVector<unsigned char> CumulusMediocrisCloud::CondensableCells() const
{
    return CellsWithWeight([this](int x, int y, int z) { return FullEllipsoidWeight(x, y, z); });
}

}  // namespace Nimbara
