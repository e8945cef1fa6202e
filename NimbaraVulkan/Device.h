// The host's VkDevice and queue, seen by every other class of the renderer: the command pool of
// the renderer's own one-shot submissions, the extension entry points, the log stream, and the
// device-memory allocator with its statistics, shared by every Device on the same VkDevice.
//
// Allocator choice: the first Device on a VkDevice takes the host's allocator when it gives one,
// else makes a DefaultAllocator of its own; later Devices on that VkDevice use the same one
// whatever they pass. The shared allocator and statistics go with the last Device on the VkDevice
// (a host allocator is never deleted). One-shot submissions wait for the GPU before they return.
#pragma once

#include "VkExtensions.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <ostream>

namespace Nimbara {
namespace Vulkan {

class MemoryStats;
class PhysicalDevice;
class VulkanMemoryAllocator;

class Device
{
public:
    // Messages at or above this level reach standard output; below it they are discarded.
    static constexpr int kLogThreshold = 2;
    // How long a one-shot submission may take: 100 seconds.
    static constexpr uint64_t kFenceTimeoutNs = 100000000000ull;

    Device(PhysicalDevice* physicalDevice, VkDevice device, VkQueue queue, uint32_t queueFamilyIndex,
           VulkanMemoryAllocator* hostAllocator);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    virtual ~Device();

    // Standard output for `level` >= 2, the discarding stream below.
    std::ostream& GetLogStream(int level) const;

    // One command buffer from the renderer's pool, begun (no flags) when asked; null when the pool
    // is missing or the allocation failed (reported).
    VkCommandBuffer AllocateCommandBuffer(VkCommandBufferLevel level, bool begin) const;
    // Ends the command buffer, submits it to the device's queue and waits, then frees it. Nothing
    // for null. Answers the first failed result (each reported), else VK_SUCCESS.
    VkResult FlushCommandBuffer(VkCommandBuffer commandBuffer) const;
    VkResult FlushCommandBuffer(VkCommandBuffer commandBuffer, VkQueue queue, VkCommandPool pool, bool free) const;

    VkDevice GetVkDevice() const { return device; }
    VkQueue GetQueue() const { return queue; }
    uint32_t GetQueueFamilyIndex() const { return queueFamilyIndex; }
    VkCommandPool GetCommandPool() const { return commandPool; }
    PhysicalDevice* GetPhysicalDevice() const { return physicalDevice; }
    const vkExtensions& GetExtensions() const { return extensions; }
    // The allocator and statistics of this VkDevice (shared with every Device on it).
    VulkanMemoryAllocator* GetAllocator() const { return allocator; }
    MemoryStats* GetMemoryStats() const { return stats; }

    // How many Device objects are alive on `device` (0 when none).
    static int SharedUseCount(VkDevice device);

private:
    PhysicalDevice* physicalDevice;
    VkDevice device;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkQueue queue;
    uint32_t queueFamilyIndex;
    vkExtensions extensions;
    // Of the shared record; fixed for the record's whole life.
    VulkanMemoryAllocator* allocator = nullptr;
    MemoryStats* stats = nullptr;
    int logThreshold = kLogThreshold;
};

}  // namespace Vulkan
}  // namespace Nimbara
