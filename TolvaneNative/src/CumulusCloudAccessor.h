// A view over one library cumulus cloud (cumulus congestus, cumulus mediocris, cumulonimbus) that
// reads its voxel grid and relights it. It owns nothing; CloudWrapper::getCloud hands one out, or
// an empty one (false) when the wrapper has no cumulus cloud.
//
// Only voxels that hold cloud (bit 0 of their state) are handed out, visited in the grid's storage
// order: x cell outermost, then z, then y. So the n-th point and the n-th voxel record of one cloud
// describe the same voxel. Positions are the voxels' billboard positions: world units relative to
// the cloud's position (the centre of its grid's bottom face), library Y-up axes.
#pragma once

#include <Nimbara/Color.h>

#include "CloudDescriptor.h"

#include <cstdint>

namespace Nimbara {
class CumulusCloud;
class Cloud;
class Vector3f;
}  // namespace Nimbara

namespace Tolvane {

class CumulusCloudAccessor
{
public:
    // Floats of one voxel record: x, y, z, red, green, blue (times the type scale), alpha.
    static constexpr int kVoxelComponents = 7;

    CumulusCloudAccessor() = default;
    // The view of `cloud` when it is a cumulus cloud; an empty view otherwise (also for null).
    explicit CumulusCloudAccessor(Nimbara::Cloud* cloud);

    explicit operator bool() const { return cloud != nullptr; }

    // Number of voxels that hold cloud; 0 without a grid.
    uint32_t getNumPoints() const;
    // x, y, z of each voxel that holds cloud (3 floats each); nothing for null or without a grid.
    void getRawPoints(float* out) const;
    // One record of kVoxelComponents floats per voxel that holds cloud, colours scaled for the
    // descriptor's type (see typeScale); nothing for null or without a grid.
    void getRawVoxels(float* out, const CloudDescriptor& descriptor) const;
    // Lights every voxel that holds cloud from the light direction (unit vector toward the light,
    // world axes) with the light colour: the library's single-scattering estimate through the
    // cloud's half-ellipsoid.
    void updateCloudLighting(const Nimbara::Vector3f& lightPosition, Nimbara::Color lightColor) const;

    // The colour scale of a type: 4.5 cumulus congestus, 0.5 cumulus mediocris, 1.5 cumulonimbus,
    // 1 for any other; it brings the library's per-type voxel brightness to the host's shading.
    static float typeScale(int32_t type);

private:
    template <typename Visit> void forEachCloudVoxel(Visit visit) const;

    Nimbara::CumulusCloud* cloud = nullptr;
};

}  // namespace Tolvane
