// The buffers handed to the host: arrays from malloc that the host owns and frees. Point
// counts are floats, not points. On failure nothing is written to the outputs, false is
// returned and the reason is the instance's last error.
#pragma once

#include "NimbaraInstance.h"

#include <cstddef>
#include <cstdlib>
#include <string>

namespace Tolvane {

class CloudWrapper;
class SampledPointCloud;

// A malloc buffer of `count` values of T filled by `fill` and put in *out, or false (nothing
// written, "Failed to allocate the <what> buffer" recorded) when the memory cannot be had.
template <typename T, typename Fill> bool handOverBuffer(T** out, size_t count, const char* what, Fill fill)
{
    T* buffer = static_cast<T*>(std::malloc(count * sizeof(T)));
    if (!buffer && count > 0) {
        NimbaraInstance::get().setLastError(std::string("Failed to allocate the ") + what + " buffer");
        return false;
    }
    fill(buffer);
    *out = buffer;
    return true;
}

// x, y, z of every voxel of the wrapper's cumulus cloud that holds cloud: count = 3 x points.
// False with "Failed to retrieve raw Cloud" when the wrapper has no cumulus cloud.
bool retrieveCumulusPoints(CloudWrapper* wrapper, float** out, int* count);
// x, y, z of every filled point of a stratus cloud or fog volume: count = 3 x points. False with
// "Failed to retrieve raw Cloud" for null.
bool retrieveStratusPoints(SampledPointCloud* cloud, float** out, int* count);
// Seven floats per voxel that holds cloud (CumulusCloudAccessor::getRawVoxels): count = 7 x voxels.
bool retrieveCumulusVoxelComponents(CloudWrapper* wrapper, float** out, int* count);

}  // namespace Tolvane
