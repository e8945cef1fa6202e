#include "PointBuffers.h"

#include "CloudWrapper.h"
#include "Clouds/SampledPointCloud.h"
#include "NimbaraInstance.h"

#include <cstdint>
#include <limits>

namespace Tolvane {

namespace {

// A host buffer of `points` x `components` floats, or false (nothing written, the reason
// recorded) when the count does not fit an int or the memory cannot be had. A buffer of no
// points is still allocated, as the host frees every buffer it receives.
template <typename Fill> bool HandOver(uint64_t points, int components, float** out, int* count, Fill fill)
{
    const uint64_t floats = points * static_cast<uint64_t>(components);
    if (floats > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
        NimbaraInstance::get().setLastError("Cloud has too many points for one buffer");
        return false;
    }
    if (!handOverBuffer(out, static_cast<size_t>(floats), "point", fill))
        return false;
    *count = static_cast<int>(floats);
    return true;
}

bool NoCloud()
{
    NimbaraInstance::get().setLastError("Failed to retrieve raw Cloud");
    return false;
}

}  // namespace

bool retrieveCumulusPoints(CloudWrapper* wrapper, float** out, int* count)
{
    CumulusCloudAccessor cloud = wrapper ? wrapper->getCloud() : CumulusCloudAccessor();
    if (!cloud)
        return NoCloud();
    return HandOver(cloud.getNumPoints(), 3, out, count, [&cloud](float* buffer) { cloud.getRawPoints(buffer); });
}

bool retrieveStratusPoints(SampledPointCloud* cloud, float** out, int* count)
{
    if (!cloud)
        return NoCloud();
    return HandOver(cloud->getNumPoints(), 3, out, count, [cloud](float* buffer) { cloud->getRawPoints(buffer); });
}

bool retrieveCumulusVoxelComponents(CloudWrapper* wrapper, float** out, int* count)
{
    CumulusCloudAccessor cloud = wrapper ? wrapper->getCloud() : CumulusCloudAccessor();
    if (!cloud)
        return NoCloud();
    const CloudDescriptor descriptor = wrapper->getDescriptor();
    return HandOver(cloud.getNumPoints(), CumulusCloudAccessor::kVoxelComponents, out, count,
                    [&cloud, &descriptor](float* buffer) { cloud.getRawVoxels(buffer, descriptor); });
}

}  // namespace Tolvane
