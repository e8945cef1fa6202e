// The point sets the module samples itself from simplex noise (stratus sheets and fog boxes): every
// sampled grid point in sampling order, filled or not. Positions are world units relative to the
// corner of the sampled area (the descriptor's position is not applied).
#pragma once

#include "Object.h"

#include <cstdint>
#include <vector>

namespace Tolvane {

struct SampledVoxel {
    double x = 0;
    double y = 0;
    double z = 0;
    // Whether the noise put cloud here.
    bool filled = false;
};

class SampledPointCloud : public Object
{
public:
    explicit SampledPointCloud(const std::string& objectName) : Object(objectName) {}

    // Number of filled points.
    uint32_t getNumPoints() const;
    // x, y, z of every filled point in sampling order, 3 floats each; null writes nothing. The
    // caller sizes `out` with 3 x getNumPoints floats.
    void getRawPoints(float* out) const;

    const std::vector<SampledVoxel>& getVoxels() const { return voxels; }
    std::vector<SampledVoxel>& getVoxels() { return voxels; }

private:
    std::vector<SampledVoxel> voxels;
};

}  // namespace Tolvane
