// The renderer's own allocator: buffers and images placed in large device memory blocks by the
// sub-allocator (standins/vma), so the many small vertex, index and uniform buffers cost few
// device allocations. Every operation, destruction included, holds one mutex: contexts on several
// threads may share it. The device-memory callbacks count blocks (not resources) in the device's
// MemoryStats.
#pragma once

#include "VulkanMemoryAllocator.h"

#include <vma/vma.h>

#include <mutex>
#include <unordered_map>

namespace Nimbara {
namespace Vulkan {

class Device;
class MemoryStats;

class DefaultAllocator : public VulkanMemoryAllocator
{
public:
    // Creates the sub-allocator for the device's handles (buffer device addresses when the device
    // lists the extension and offers its entry point). On failure "cannot create vma!" is logged
    // and every operation fails without touching the device.
    explicit DefaultAllocator(Device* device);
    // Reports buffers and images still alive ("buffer leaked!!", "images leaked!!") but frees
    // nothing of them; then destroys the sub-allocator.
    ~DefaultAllocator() override;

    VkBuffer CreateVkBuffer(VkBufferUsageFlags usage, VkMemoryPropertyFlags required, VkDeviceSize size) override;
    void DestroyVkBuffer(VkBuffer buffer) override;
    // The pointer is that of the start of the buffer; offset and size are not used.
    VkResult MapBuffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size, void** mapped) override;
    void UnmapBuffer(VkBuffer buffer) override;
    VkResult FlushBuffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size) override;
    VkImage CreateVkImage(const VkImageCreateInfo& info, VkMemoryPropertyFlags required) override;
    void DestroyVkImage(VkImage image) override;
    VkDeviceSize GetImageSize(VkImage image) override;

    bool IsUsable() const { return allocator != VK_NULL_HANDLE; }
    bool UsesDeviceAddresses() const { return deviceAddresses; }
    // Where a buffer lies (for checks); false for an unknown one.
    bool GetBufferAllocation(VkBuffer buffer, VmaAllocationInfo& info);
    // The Device used for messages, when the one that made the allocator goes before the others
    // on its VkDevice.
    void SetDevice(Device* device);

private:
    struct Entry {
        VmaAllocation allocation;
        VmaAllocationInfo info;
    };

    static void OnAllocate(VmaAllocator, uint32_t, VkDeviceMemory, VkDeviceSize, void* stats);
    static void OnFree(VmaAllocator, uint32_t, VkDeviceMemory, VkDeviceSize, void* stats);

    Device* device;
    MemoryStats* stats;
    VmaAllocator allocator = VK_NULL_HANDLE;
    bool deviceAddresses = false;
    std::mutex mutex;
    std::unordered_map<VkBuffer, Entry> buffers;
    std::unordered_map<VkImage, Entry> images;
};

}  // namespace Vulkan
}  // namespace Nimbara
