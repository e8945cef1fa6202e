/*
 * Fills a box with noise-tested points at a fixed spacing, checking the limits first and replacing
 * the fog's records by a swap once all are made.
 */
#include "Clouds/VolumetricFogGenerator.h"

#include "Clouds/SamplingLimits.h"
#include "Clouds/SimplexNoise.h"
#include "Clouds/VolumetricFog.h"

#include <vector>

namespace Tolvane {

void VolumetricFogGenerator::generate(const CloudLayerDescriptor& descriptor, VolumetricFog* fog) const
{
    if (!fog)
        return;
    SamplingLimits::check(descriptor, kSpacing, true, "Volumetric fog");

    std::vector<VolumetricFogVoxel> records;
    records.reserve(SamplingLimits::reservation(descriptor, kSpacing, true));
    // Height is outermost and depth innermost, which fixes the record order; a height of 60 gives
    // layers at 0, 25 and 50, as the end is excluded.
    for (float y = 0; y < descriptor.height; y += kSpacing) {
        for (float x = 0; x < descriptor.width; x += kSpacing) {
            for (float z = 0; z < descriptor.depth; z += kSpacing) {
                const float n = SimplexNoise::octaveNoise3D(12, 0.85f, 0.1f, x, y, z);
                const float level = (n + 1) * 0.5f;
                records.push_back({x, y, z, descriptor.density > level});
            }
        }
    }
    fog->getVoxels().swap(records);
}

}  // namespace Tolvane
