// Where every VkBuffer and VkImage of the renderer gets its device memory. A host may implement it
// and hand it over in its environment record; otherwise the renderer uses its DefaultAllocator.
// The virtual operations are in a fixed order that a host implementation follows. Resources are
// known by their Vulkan handles alone: an implementation keeps its own map from handle to memory.
#pragma once

#include <vulkan/vulkan.h>

namespace Nimbara {
namespace Vulkan {

class VulkanMemoryAllocator
{
public:
    virtual ~VulkanMemoryAllocator() = default;
    // A buffer bound to memory with all of `required`, or null.
    virtual VkBuffer CreateVkBuffer(VkBufferUsageFlags usage, VkMemoryPropertyFlags required, VkDeviceSize size) = 0;
    virtual void DestroyVkBuffer(VkBuffer buffer) = 0;
    virtual VkResult MapBuffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size, void** mapped) = 0;
    virtual void UnmapBuffer(VkBuffer buffer) = 0;
    virtual VkResult FlushBuffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size) = 0;
    // An image bound to memory with all of `required`, or null.
    virtual VkImage CreateVkImage(const VkImageCreateInfo& info, VkMemoryPropertyFlags required) = 0;
    virtual void DestroyVkImage(VkImage image) = 0;
    // The size of the memory behind the image; 0 for an unknown one.
    virtual VkDeviceSize GetImageSize(VkImage image) = 0;
};

}  // namespace Vulkan
}  // namespace Nimbara
