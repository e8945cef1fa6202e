// One VkBuffer with its memory from the device's allocator, a size, a usage, a debug name and,
// while mapped, a host pointer. The renderer maps whole buffers only.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace Nimbara {
namespace Vulkan {

class Device;

class RawBuffer
{
public:
    // An empty name becomes "VulkanBuffer[<live RawBuffer count>]". The handle is null when the
    // allocator could not make the buffer (it reported why).
    RawBuffer(Device* device, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties, uint64_t size,
              const std::string& name);
    RawBuffer(const RawBuffer&) = delete;
    RawBuffer& operator=(const RawBuffer&) = delete;
    // Frees the buffer through the allocator (a mapping goes with its memory).
    virtual ~RawBuffer();

    // Maps through the allocator and keeps the pointer; VK_ERROR_MEMORY_MAP_FAILED without a buffer.
    VkResult Map(VkDeviceSize offset, VkDeviceSize size);
    // Unmaps when mapped.
    void Unmap();
    VkResult Flush(VkDeviceSize offset, VkDeviceSize size);
    // The device address of the buffer (0 without the entry point or a buffer).
    uint64_t GetDeviceAddress(VkDeviceSize offset, VkDeviceSize size) const;

    void* GetMapped() const { return mapped; }
    uint64_t SizeInBytes() const { return size; }
    VkBuffer GetVkBuffer() const { return buffer; }
    VkBufferUsageFlags GetUsage() const { return usage; }
    const std::string& GetName() const { return name; }

    // How many RawBuffer objects are alive.
    static int LiveCount() { return liveCount.load(); }

private:
    VkBuffer buffer = VK_NULL_HANDLE;
    Device* device;
    void* mapped = nullptr;
    uint64_t size;
    VkBufferUsageFlags usage;
    std::string name;

    static std::atomic<int> liveCount;
};

}  // namespace Vulkan
}  // namespace Nimbara
