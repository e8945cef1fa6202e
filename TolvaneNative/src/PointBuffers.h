// The buffers handed to the host: arrays of floats from malloc that the host owns and frees.
// Counts are floats, not points. On failure nothing is written to the outputs, false is
// returned and the reason is the instance's last error.
#pragma once

namespace Tolvane {

class CloudWrapper;
class SampledPointCloud;

// x, y, z of every voxel of the wrapper's cumulus cloud that holds cloud: count = 3 x points.
// False with "Failed to retrieve raw Cloud" when the wrapper has no cumulus cloud.
bool retrieveCumulusPoints(CloudWrapper* wrapper, float** out, int* count);
// x, y, z of every filled point of a stratus cloud or fog volume: count = 3 x points. False with
// "Failed to retrieve raw Cloud" for null.
bool retrieveStratusPoints(SampledPointCloud* cloud, float** out, int* count);
// Seven floats per voxel that holds cloud (CumulusCloudAccessor::getRawVoxels): count = 7 x voxels.
bool retrieveCumulusVoxelComponents(CloudWrapper* wrapper, float** out, int* count);

}  // namespace Tolvane
