/*
 * Tracks resource sizes by handle, sums them on request, and keeps a separate allocation counter
 * that the caller must raise and lower itself.
 */
#include "MemoryStats.h"

#include "Diagnostics.h"

namespace Nimbara {
namespace Vulkan {

MemoryStats::~MemoryStats() = default;

void MemoryStats::AddBuffer(VkBuffer buffer, uint64_t size)
{
    // Adding a known handle again replaces its size, so a resource is not counted twice.
    if (buffer)
        buffers[buffer] = size;
}

void MemoryStats::RemoveBuffer(VkBuffer buffer)
{
    buffers.erase(buffer);
}

void MemoryStats::AddImage(VkImage image, uint64_t size)
{
    if (image)
        images[image] = size;
}

void MemoryStats::RemoveImage(VkImage image)
{
    images.erase(image);
}

int MemoryStats::AllocationAdded()
{
    ++allocationCount;
    // The peak only rises: after two additions, one removal and another addition, both the count
    // and the peak are 2.
    if (maxAllocations < allocationCount)
        maxAllocations = allocationCount;
    return maxAllocations;
}

void MemoryStats::AllocationRemoved()
{
    // Each call must pair with an earlier AllocationAdded; the peak is left as it was.
    --allocationCount;
}

uint64_t MemoryStats::GetBufferBytes() const
{
    uint64_t total = 0;
    for (const auto& entry : buffers)
        total += entry.second;
    return total;
}

uint64_t MemoryStats::GetImageBytes() const
{
    uint64_t total = 0;
    for (const auto& entry : images)
        total += entry.second;
    return total;
}

void MemoryStats::Print(std::ostream& out) const
{
    const uint64_t bufferBytes = GetBufferBytes();
    const uint64_t imageBytes = GetImageBytes();
    out << "Buffers: " << buffers.size() << ", size: " << ByteCountText(bufferBytes) << std::endl;
    out << "Images : " << images.size() << ", size: " << ByteCountText(imageBytes) << std::endl;
    out << "Total: " << ByteCountText(bufferBytes + imageBytes) << std::endl;
    out << "Total allocations: " << allocationCount << std::endl;
}

}  // namespace Vulkan
}  // namespace Nimbara
