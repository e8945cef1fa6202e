/*
 * Ties one VkBuffer to the lifetime of an object, with creation, mapping, flushing and destruction
 * all going through the device's allocator. The handle is set only in the constructor, and Map,
 * Flush and GetDeviceAddress test it first, so an object whose buffer could not be made still
 * answers calls with an error or 0.
 */
#include "RawBuffer.h"

#include "Device.h"
#include "Diagnostics.h"
#include "VulkanMemoryAllocator.h"
#include "VkStruct.h"

namespace Nimbara {
namespace Vulkan {

std::atomic<int> RawBuffer::liveCount{0};

// The count is read before this object is added to it, so an unnamed buffer made while none are
// alive is "VulkanBuffer[0]"; numbers can repeat after buffers are destroyed.
RawBuffer::RawBuffer(Device* owner, VkBufferUsageFlags bufferUsage, VkMemoryPropertyFlags properties, uint64_t bytes,
                     const std::string& bufferName)
    : device(owner), size(bytes), usage(bufferUsage),
      name(bufferName.empty() ? "VulkanBuffer[" + std::to_string(liveCount.load()) + "]" : bufferName)
{
    if (VulkanMemoryAllocator* allocator = device ? device->GetAllocator() : nullptr)
        buffer = allocator->CreateVkBuffer(usage, properties, size);
    SetDebugName(device, buffer, name);
    ++liveCount;
}

RawBuffer::~RawBuffer()
{
    if (buffer)
        device->GetAllocator()->DestroyVkBuffer(buffer);
    --liveCount;
}

VkResult RawBuffer::Map(VkDeviceSize offset, VkDeviceSize bytes)
{
    if (!buffer)
        return VK_ERROR_MEMORY_MAP_FAILED;
    // A buffer already mapped keeps its first pointer and ignores the new range; Unmap must come
    // before mapping another one.
    if (mapped)
        return VK_SUCCESS;
    void* pointer = nullptr;
    const VkResult result = device->GetAllocator()->MapBuffer(buffer, offset, bytes, &pointer);
    mapped = result == VK_SUCCESS ? pointer : nullptr;
    return result;
}

void RawBuffer::Unmap()
{
    if (!mapped)
        return;
    device->GetAllocator()->UnmapBuffer(buffer);
    mapped = nullptr;
}

VkResult RawBuffer::Flush(VkDeviceSize offset, VkDeviceSize bytes)
{
    if (!buffer)
        return VK_ERROR_UNKNOWN;
    return device->GetAllocator()->FlushBuffer(buffer, offset, bytes);
}

// The range is ignored: the result is the address of the buffer's start.
uint64_t RawBuffer::GetDeviceAddress(VkDeviceSize, VkDeviceSize) const
{
    if (!buffer || !device->GetExtensions().vkGetBufferDeviceAddressKHR)
        return 0;
    auto info = VkStruct<VkBufferDeviceAddressInfo>(VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO);
    info.buffer = buffer;
    return device->GetExtensions().vkGetBufferDeviceAddressKHR(device->GetVkDevice(), &info);
}

}  // namespace Vulkan
}  // namespace Nimbara
