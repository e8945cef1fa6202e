// A fog volume as a box of points 25 units apart (VolumetricFogGenerator).
#pragma once

#include "Clouds/SampledPointCloud.h"

namespace Tolvane {

using VolumetricFogVoxel = SampledVoxel;

class VolumetricFog : public SampledPointCloud
{
public:
    VolumetricFog() : SampledPointCloud("VolumetricFog") {}
};

}  // namespace Tolvane
