/*
 * Counts and copies out the filled records of a sampled cloud; both walk the same vector with the
 * same test, so the count matches the points written while the records stay unchanged.
 */
#include "Clouds/SampledPointCloud.h"

namespace Tolvane {

uint32_t SampledPointCloud::getNumPoints() const
{
    uint32_t count = 0;
    for (const SampledVoxel& voxel : voxels)
        count += voxel.filled ? 1 : 0;
    return count;
}

void SampledPointCloud::getRawPoints(float* out) const
{
    if (!out)
        return;
    for (const SampledVoxel& voxel : voxels) {
        if (!voxel.filled)
            continue;
        *out++ = static_cast<float>(voxel.x);
        *out++ = static_cast<float>(voxel.y);
        *out++ = static_cast<float>(voxel.z);
    }
}

}  // namespace Tolvane
