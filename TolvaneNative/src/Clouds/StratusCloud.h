// A stratus cloud as a horizontal sheet of points on the plane y = 0 (StratusCloudGenerator).
#pragma once

#include "Clouds/SampledPointCloud.h"

namespace Tolvane {

using StratusVoxel = SampledVoxel;

class StratusCloud : public SampledPointCloud
{
public:
    StratusCloud() : SampledPointCloud("StratusCloud") {}
};

}  // namespace Tolvane
