// Samples a stratus sheet: points `resolution / 10` units apart over width (x) and depth (z) on
// the plane y = 0, each filled where the density exceeds twelve octaves of 2D simplex noise
// brought to 0 .. 1.
#pragma once

#include "CloudDescriptor.h"

namespace Tolvane {

class StratusCloud;

class StratusCloudGenerator
{
public:
    // Fills the cloud's records. Throws TolvaneException for a resolution below 10 (no spacing to
    // advance by) and for extents SamplingLimits refuses; nothing is recorded then.
    void generate(const CloudLayerDescriptor& descriptor, StratusCloud* cloud) const;
};

}  // namespace Tolvane
