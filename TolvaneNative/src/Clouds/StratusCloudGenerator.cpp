/*
 * Turns a layer descriptor into a flat sheet of noise-tested points; the records are built in a
 * local vector and swapped in at the end, so a throw leaves the cloud's earlier records untouched.
 */
#include "Clouds/StratusCloudGenerator.h"

#include "Clouds/SamplingLimits.h"
#include "Clouds/SimplexNoise.h"
#include "Clouds/StratusCloud.h"
#include "TolvaneException.h"

#include <vector>

namespace Tolvane {

void StratusCloudGenerator::generate(const CloudLayerDescriptor& descriptor, StratusCloud* cloud) const
{
    if (!cloud)
        return;
    if (descriptor.resolution < 10)
        TOLVANE_THROW("Cloud Generation Error", "Stratus resolution must be at least 10 (one unit between points)");
    // The remainder is dropped, so resolution 25 gives a step of 2; the test above rules out a
    // step of 0, with which the loops would never advance.
    const unsigned step = static_cast<unsigned>(descriptor.resolution) / 10u;
    SamplingLimits::check(descriptor, step, false, "Stratus cloud");

    std::vector<StratusVoxel> records;
    records.reserve(SamplingLimits::reservation(descriptor, step, false));
    for (unsigned z = 0; z < descriptor.depth; z += step) {
        for (unsigned x = 0; x < descriptor.width; x += step) {
            const float n = SimplexNoise::octaveNoise2D(12, 0.85f, 0.1f, static_cast<float>(x), static_cast<float>(z));
            // Noise 0 becomes level 0.5, which density 0.6 fills and density 0.5 does not.
            const float level = (n + 1) * 0.5f;
            records.push_back({static_cast<double>(x), 0.0, static_cast<double>(z), descriptor.density > level});
        }
    }
    cloud->getVoxels().swap(records);
}

}  // namespace Tolvane
