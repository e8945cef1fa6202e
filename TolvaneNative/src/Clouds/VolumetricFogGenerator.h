// Samples a fog box: points 25 units apart over width (x), height (y) and depth (z), each filled
// where the density exceeds twelve octaves of 3D simplex noise brought to 0 .. 1.
#pragma once

#include "CloudDescriptor.h"

namespace Tolvane {

class VolumetricFog;

class VolumetricFogGenerator
{
public:
    // Grid spacing, world units.
    static constexpr float kSpacing = 25.0f;

    // Fills the fog's records. Throws TolvaneException for extents SamplingLimits refuses;
    // nothing is recorded then.
    void generate(const CloudLayerDescriptor& descriptor, VolumetricFog* fog) const;
};

}  // namespace Tolvane
