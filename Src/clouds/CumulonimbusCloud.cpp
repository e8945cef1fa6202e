#include "clouds/CumulonimbusCloud.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>

#include <algorithm>
#include <cmath>

namespace Nimbara {

namespace {

// The column index of a shaft fraction in [0, 1]: a fraction of exactly 1 takes the last column.
int ShaftColumn(double fraction, int cells)
{
    const double index = std::trunc(cells * fraction);
    if (!(index >= 0))
        return 0;
    return static_cast<int>(std::min(index, static_cast<double>(cells - 1)));
}

}  // namespace

CumulonimbusCloud::CumulonimbusCloud(CloudLayer* layer, double randomValue, bool hasBillboardShader,
                                     bool canDrawBindlessIndirect, ThreadCameraStreamData* context)
    : CumulusCloud(layer, randomValue, hasBillboardShader, canDrawBindlessIndirect, context)
{
    storm.litVoxels.max_load_factor(1.0f);
    cumulus.perCloudBillboardDistance = 0.5;
    cumulus.voxelFlattening = 1.0f;
    Configuration::GetFloatValue("cumulonimbus-voxel-flattening", cumulus.voxelFlattening);
}

CumulonimbusCloud::~CumulonimbusCloud()
{
    CleanResources();
}

void CumulonimbusCloud::ApplyWindShear(const Vector3& wind)
{
    double updraft = 10;
    Configuration::GetDoubleValue("cumulonimbus-updraft-speed", updraft);
    Shear(updraft * Atmosphere::unitScale, wind, cumulus.context);
}

double CumulonimbusCloud::GetVaporProbability(int x, int z, int y, RandomNumberGenerator& random) const
{
    double anvil = 0.85;
    double constriction = 0.4;
    Configuration::GetDoubleValue("cumulonimbus-anvil-height", anvil);
    Configuration::GetDoubleValue("cumulonimbus-shaft-constriction", constriction);
    const double nx = cumulus.cellsX, ny = cumulus.cellsY, nz = cumulus.cellsZ;
    const double g = ny * anvil;
    const double dx = x - nx * storm.shaftCentreX;
    const double dz = z - nz * storm.shaftCentreZ;
    const double hx = nx / 2, hz = nz / 2;
    double d;
    if (y > g) {
        // In the anvil the field widens with height toward the top of the grid.
        d = (1 - (y - g) / ((1 - anvil) * ny)) * (dx * dx + dz * dz) / (hx * hx + hz * hz);
    } else {
        // Below it, a narrow shaft (scaled by the constriction) that fills out toward the anvil base.
        d = (static_cast<double>(y) * y + (constriction * dx) * (constriction * dx) +
             (constriction * dz) * (constriction * dz)) /
            (g * g + hx * hx + hz * hz);
    }
    return std::min(1.0, random.UniformRandomDouble() * std::max(0.0, 1 - d));
}

void CumulonimbusCloud::InitializeVoxelState(RandomNumberGenerator* random, ThreadCameraStreamData*)
{
    cumulus.voxelsChanged = true;
    if (!random || !cumulus.voxels)
        return;
    const int nx = cumulus.cellsX, ny = cumulus.cellsY, nz = cumulus.cellsZ;
    const double vs = cumulus.voxelSize;
    // Relative to the cloud: the storm's voxels never include the cloud position.
    const Vector3 origin(-nx * vs / 2, 0, -nz * vs / 2);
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
                voxel->SetFlag(Voxel::kHumidity,
                               cumulus.initialVaporProbability > GetVaporProbability(x, z, y, *random));
                voxel->SetFlag(Voxel::kActivation, false);
            }
        }
    }
    // A new shaft, seeded over its whole height.
    storm.shaftCentreX = random->UniformRandomDouble();
    storm.shaftCentreZ = random->UniformRandomDouble();
    if (nx > 0 && nz > 0) {
        const int sx = ShaftColumn(storm.shaftCentreX, nx);
        const int sz = ShaftColumn(storm.shaftCentreZ, nz);
        for (int y = 0; y < ny; ++y)
            if (Voxel* voxel = GetVoxel(sx, sz, y))
                voxel->SetFlag(Voxel::kActivation, true);
    }
    cumulus.lastStepTime = CurrentTime();
}

void CumulonimbusCloud::IncrementTimeStep(unsigned int now, RandomNumberGenerator* random,
                                          BillboardBufferProvider* provider, ThreadCameraStreamData* context)
{
    // Sideways and upward; the top layer spreads on its own (see below).
    static const int kNeighbours[][3] = {{1, 0, 0},  {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0},
                                         {-2, 0, 0}, {2, 0, 0}, {0, 0, -2}, {0, 0, 2}};
    cumulus.voxelsChanged = true;
    cumulus.fadeStartTime = now;
    if (random && cumulus.voxels) {
        const float seconds = FadeSeconds();
        const int top = cumulus.cellsY - 1;
        for (int x = 0; x < cumulus.cellsX; ++x) {
            for (int z = 0; z < cumulus.cellsZ; ++z) {
                for (int y = 0; y < cumulus.cellsY; ++y) {
                    Voxel* voxel = cumulus.voxels[x][z][y];
                    if (!voxel)
                        continue;
                    // Under the tropopause the anvil spreads sideways: the top layer always counts
                    // as having an active neighbour.
                    const bool f = y == top || HasActiveNeighbour(x, y, z, kNeighbours, 9);
                    const bool a = voxel->HasFlag(Voxel::kActivation);
                    const bool h = voxel->HasFlag(Voxel::kHumidity);
                    const bool c = voxel->HasFlag(Voxel::kCloud);
                    const bool activate = cumulus.transitionProbability > GetVaporProbability(x, z, y, *random);
                    voxel->SetFlag(Voxel::kActivation, (!a && h && f) || activate);
                    const bool humid = cumulus.vaporProbability > GetVaporProbability(x, z, y, *random);
                    voxel->SetFlag(Voxel::kHumidity, (h && !a) || humid);
                    const double r = random->UniformRandomDouble();
                    const bool isCloud = (c || a) && r > (1 - r) * cumulus.extinctionProbability;
                    // The storm always fades its voxels, whatever "disable-cloud-growth" says.
                    ApplyStepResult(voxel, c, isCloud, seconds, true);
                    StoreCloudBit(voxel, isCloud, y, *random, provider);
                }
            }
        }
    }
    cumulus.lastStepTime = now;
    InvalidateLighting(context);
}

void CumulonimbusCloud::CloudPlaced(const Atmosphere& atmosphere, ThreadCameraStreamData*)
{
    CleanResources();
    storm.atmosphere = &atmosphere;
    // Bolts and curtains are not made yet: the lists stay empty after placement.
}

bool CumulonimbusCloud::ForceLightning(const Atmosphere&, bool)
{
    // Without bolts there is nothing to strike, and no random number is drawn. CloudPlaced makes
    // no bolts yet, so the list is always empty here.
    return false;
}

void CumulonimbusCloud::ResetLightning()
{
    // Every bolt's strike time would be reset here, in list order; the list is empty.
}

void CumulonimbusCloud::CleanResources()
{
    // The lists only ever hold what CloudPlaced made, which is nothing yet.
    storm.virga.clear();
    storm.lightning.clear();
    storm.litVoxels.clear();
}

}  // namespace Nimbara
