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
    cumulus.voxelsChanged = true;
    if (!random || !cumulus.voxels)
        return;
    const int nx = cumulus.cellsX, ny = cumulus.cellsY, nz = cumulus.cellsZ;
    const double vs = cumulus.voxelSize;
    const Vector3& p = state.worldPosition;
    const Vector3 origin(p.x - nx * vs / 2, p.y, p.z - nz * vs / 2);
    for (int x = 0; x < nx; ++x) {
        for (int z = 0; z < nz; ++z) {
            for (int y = 0; y < ny; ++y) {
                Voxel* voxel = cumulus.voxels[x][z][y];
                if (!voxel)
                    continue;
                Vector3 position = origin + Vector3(x * vs, y * vs, z * vs);
                position.x += Jitter(*random);
                position.z += Jitter(*random);
                voxel->SetWorldPosition(Vector3f(position));
                voxel->SetFlag(Voxel::kCloud, false);
                const double w = FullEllipsoidWeight(x, y, z);
                voxel->SetFlag(Voxel::kHumidity,
                               w * random->UniformRandomDouble() > 1 - cumulus.initialVaporProbability);
                voxel->SetFlag(Voxel::kActivation, false);
            }
        }
    }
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
    cumulus.voxelsChanged = true;
    cumulus.fadeStartTime = now;
    const bool setRates = !GrowthDisabled(context ? context : cumulus.context);
    if (random && cumulus.voxels) {
        const float seconds = FadeSeconds();
        for (int x = 0; x < cumulus.cellsX; ++x) {
            for (int z = 0; z < cumulus.cellsZ; ++z) {
                for (int y = 0; y < cumulus.cellsY; ++y) {
                    Voxel* voxel = cumulus.voxels[x][z][y];
                    if (!voxel)
                        continue;
                    const bool f = HasActiveNeighbour(x, y, z, kNeighbours, 11);
                    const bool a = voxel->HasFlag(Voxel::kActivation);
                    const bool h = voxel->HasFlag(Voxel::kHumidity);
                    const bool c = voxel->HasFlag(Voxel::kCloud);
                    const double w = FullEllipsoidWeight(x, y, z);
                    const bool activate = w * cumulus.transitionProbability > random->UniformRandomDouble();
                    voxel->SetFlag(Voxel::kActivation, (!a && h && f) || activate);
                    const bool humid = w * cumulus.vaporProbability > random->UniformRandomDouble();
                    voxel->SetFlag(Voxel::kHumidity, (h && !a) || humid);
                    const double r = random->UniformRandomDouble();
                    const bool isCloud = (c || a) && r > (1 - w) * cumulus.extinctionProbability;
                    ApplyStepResult(voxel, c, isCloud, seconds, setRates);
                    StoreCloudBit(voxel, isCloud, y, *random, provider);
                }
            }
        }
    }
    cumulus.lastStepTime = now;
    InvalidateLighting(context);
}

}  // namespace Nimbara
