// The simple allocator: one device allocation per buffer or image. Nothing in the renderer makes
// it; it stands beside the DefaultAllocator as the plain alternative (and as a reference for
// hosts writing their own). Not thread-safe.
#pragma once

#include "VulkanMemoryAllocator.h"

#include <unordered_map>

namespace Nimbara {
namespace Vulkan {

class Device;

class BasicAllocator : public VulkanMemoryAllocator
{
public:
    explicit BasicAllocator(Device* device);
    // Reports buffers and images still alive ("buffer leaked!!", "images leaked!!"); frees nothing.
    ~BasicAllocator() override;

    VkBuffer CreateVkBuffer(VkBufferUsageFlags usage, VkMemoryPropertyFlags required, VkDeviceSize size) override;
    void DestroyVkBuffer(VkBuffer buffer) override;
    VkResult MapBuffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size, void** mapped) override;
    void UnmapBuffer(VkBuffer buffer) override;
    VkResult FlushBuffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size) override;
    VkImage CreateVkImage(const VkImageCreateInfo& info, VkMemoryPropertyFlags required) override;
    void DestroyVkImage(VkImage image) override;
    VkDeviceSize GetImageSize(VkImage image) override;

    // The memory behind a buffer or image (for checks); null for an unknown one.
    VkDeviceMemory GetMemory(VkBuffer buffer) const;
    VkDeviceMemory GetMemory(VkImage image) const;

private:
    struct BufferMemory {
        VkDeviceMemory memory;
        VkDeviceSize size;
        uint32_t memoryType;
    };
    struct ImageMemory {
        VkDeviceMemory memory;
        VkDeviceSize size;
    };

    // Memory for `requirements` with `required`, the device-address flag chained when asked; null
    // (reported) when no type fits or the allocation fails.
    VkDeviceMemory AllocateFor(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                               bool deviceAddress, uint32_t& memoryType);

    Device* device;
    std::unordered_map<VkBuffer, BufferMemory> buffers;
    std::unordered_map<VkImage, ImageMemory> images;
};

}  // namespace Vulkan
}  // namespace Nimbara
