// What is allocated on one VkDevice: the renderer's buffers and images with their sizes, and the
// number of device memory allocations behind them (now and at most).
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <ostream>
#include <unordered_map>

namespace Nimbara {
namespace Vulkan {

class MemoryStats
{
public:
    MemoryStats() = default;
    virtual ~MemoryStats();

    // Null handles are ignored; removing an unknown handle does nothing.
    void AddBuffer(VkBuffer buffer, uint64_t size);
    void RemoveBuffer(VkBuffer buffer);
    void AddImage(VkImage image, uint64_t size);
    void RemoveImage(VkImage image);

    // Counts one more device allocation; answers the largest count seen.
    int AllocationAdded();
    void AllocationRemoved();
    int GetMaxAllocations() const { return maxAllocations; }
    int GetAllocationCount() const { return allocationCount; }

    size_t GetBufferCount() const { return buffers.size(); }
    size_t GetImageCount() const { return images.size(); }
    uint64_t GetBufferBytes() const;
    uint64_t GetImageBytes() const;

    // "Buffers: <n>, size: <bytes>", "Images : ...", "Total: <bytes>", "Total allocations: <n>".
    void Print(std::ostream& out) const;

private:
    std::unordered_map<VkBuffer, uint64_t> buffers;
    std::unordered_map<VkImage, uint64_t> images;
    int allocationCount = 0;
    int maxAllocations = 0;
};

}  // namespace Vulkan
}  // namespace Nimbara
