/*
 * Creates, maps and destroys buffers and images through the Vulkan Memory Allocator, keeping a
 * record of each by its handle. The create methods add an entry to `buffers` or `images`; the
 * other resource methods look the handle up there to find its allocation, and report an unknown
 * handle or return false. Resource sizes go to the shared statistics directly, while device memory
 * blocks are counted through the two callbacks. If the allocator could not be made, creation
 * returns null handles and the maps stay empty, so later lookups fail before the allocator is
 * used.
 */
#include "DefaultAllocator.h"

#include "AllocatorCommon.h"
#include "Device.h"
#include "Diagnostics.h"
#include "Instance.h"
#include "MemoryStats.h"
#include "PhysicalDevice.h"

namespace Nimbara {
namespace Vulkan {

DefaultAllocator::DefaultAllocator(Device* servedDevice) : device(servedDevice), stats(servedDevice->GetMemoryStats())
{
    PhysicalDevice* physical = device->GetPhysicalDevice();
    // Both conditions are needed: a listed extension without a loaded entry point leaves the
    // feature off, and the creation flag below follows this result.
    deviceAddresses = physical && physical->IsExtensionSupported("VK_KHR_buffer_device_address") &&
                      device->GetExtensions().vkGetBufferDeviceAddressKHR;

    VmaDeviceMemoryCallbacks callbacks{};
    callbacks.pfnAllocate = &DefaultAllocator::OnAllocate;
    callbacks.pfnFree = &DefaultAllocator::OnFree;
    // The statistics outlive every Device of the VkDevice, so they are what the callbacks reach.
    callbacks.pUserData = stats;
    VmaAllocatorCreateInfo info{};
    info.flags = deviceAddresses ? VmaAllocatorCreateFlags(VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT) : 0;
    info.physicalDevice = physical ? physical->GetVkPhysicalDevice() : VK_NULL_HANDLE;
    info.device = device->GetVkDevice();
    info.instance = physical && physical->GetInstance() ? physical->GetInstance()->GetVkInstance() : VK_NULL_HANDLE;
    info.pDeviceMemoryCallbacks = &callbacks;
    // The handle is reset on failure because IsUsable and the create methods recognise a failed
    // set-up by its being null.
    if (vmaCreateAllocator(&info, &allocator) != VK_SUCCESS || !allocator) {
        allocator = VK_NULL_HANDLE;
        device->GetLogStream(2) << "cannot create vma!" << std::endl;
    }
}

// Logs through `device`, so that Device must still exist here; SetDevice replaces it when the
// first owner goes earlier.
DefaultAllocator::~DefaultAllocator()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!buffers.empty())
        device->GetLogStream(2) << "buffer leaked!!" << std::endl;
    if (!images.empty())
        device->GetLogStream(2) << "images leaked!!" << std::endl;
    device->GetLogStream(1) << "Nimbara max ever allocations: " << (stats ? stats->GetMaxAllocations() : 0)
                            << std::endl;
    if (allocator)
        vmaDestroyAllocator(allocator);
}

// May run inside a create call that already holds `mutex`, so it must not lock it. It works on the
// statistics alone, which arrive as the user data.
void DefaultAllocator::OnAllocate(VmaAllocator, uint32_t, VkDeviceMemory, VkDeviceSize, void* stats)
{
    if (stats)
        static_cast<MemoryStats*>(stats)->AllocationAdded();
}

void DefaultAllocator::OnFree(VmaAllocator, uint32_t, VkDeviceMemory, VkDeviceSize, void* stats)
{
    if (stats)
        static_cast<MemoryStats*>(stats)->AllocationRemoved();
}

// Null leaves the current device in place. The sub-allocator is not rebuilt, since it works with
// the Vulkan handles it got at creation.
void DefaultAllocator::SetDevice(Device* survivor)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (survivor)
        device = survivor;
}

VkBuffer DefaultAllocator::CreateVkBuffer(VkBufferUsageFlags usage, VkMemoryPropertyFlags required, VkDeviceSize size)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!allocator)
        return VK_NULL_HANDLE;
    const VkBufferCreateInfo info = DescribeBuffer(usage, size);
    VmaAllocationCreateInfo allocationInfo{};
    // Required flags are a hard condition: creation fails if no memory type has all of them.
    allocationInfo.requiredFlags = required;
    Entry entry{};
    VkBuffer buffer = VK_NULL_HANDLE;
    NB_VK(vmaCreateBuffer(allocator, &info, &allocationInfo, &buffer, &entry.allocation, &entry.info));
    // A failed creation leaves nothing to record.
    if (!buffer)
        return VK_NULL_HANDLE;
    buffers[buffer] = entry;
    // Counts the size asked for, whereas CreateVkImage counts the size of the allocation, as an
    // image's bytes are known only once it has been placed.
    if (stats)
        stats->AddBuffer(buffer, size);
    return buffer;
}

void DefaultAllocator::DestroyVkBuffer(VkBuffer buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = buffers.find(buffer);
    if (found == buffers.end()) {
        ReportUnknownBuffer(device);
        return;
    }
    if (stats)
        stats->RemoveBuffer(buffer);
    // The entry is erased after this call because the allocation is read from it.
    vmaDestroyBuffer(allocator, buffer, found->second.allocation);
    buffers.erase(found);
}

VkResult DefaultAllocator::MapBuffer(VkBuffer buffer, VkDeviceSize, VkDeviceSize, void** mapped)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = buffers.find(buffer);
    if (found == buffers.end()) {
        ReportUnknownBuffer(device);
        if (mapped)
            *mapped = nullptr;
        return VK_ERROR_UNKNOWN;
    }
    // Mappings are counted per allocation, so each successful call needs its own UnmapBuffer;
    // mapping twice and unmapping once leaves the memory mapped.
    return vmaMapMemory(allocator, found->second.allocation, mapped);
}

void DefaultAllocator::UnmapBuffer(VkBuffer buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = buffers.find(buffer);
    if (found == buffers.end()) {
        ReportUnknownBuffer(device);
        return;
    }
    vmaUnmapMemory(allocator, found->second.allocation);
}

VkResult DefaultAllocator::FlushBuffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = buffers.find(buffer);
    if (found == buffers.end()) {
        ReportUnknownBuffer(device);
        return VK_ERROR_UNKNOWN;
    }
    // The offset counts from the start of this buffer's allocation, not of the shared memory
    // block. For host-coherent memory the call has nothing to do.
    return vmaFlushAllocation(allocator, found->second.allocation, offset, size);
}

VkImage DefaultAllocator::CreateVkImage(const VkImageCreateInfo& info, VkMemoryPropertyFlags required)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!allocator)
        return VK_NULL_HANDLE;
    VmaAllocationCreateInfo allocationInfo{};
    allocationInfo.requiredFlags = required;
    Entry entry{};
    VkImage image = VK_NULL_HANDLE;
    // The result code is not kept; the null handle tested next tells of failure.
    NB_VK(vmaCreateImage(allocator, &info, &allocationInfo, &image, &entry.allocation, &entry.info));
    if (!image)
        return VK_NULL_HANDLE;
    images[image] = entry;
    if (stats)
        stats->AddImage(image, entry.info.size);
    return image;
}

void DefaultAllocator::DestroyVkImage(VkImage image)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = images.find(image);
    if (found == images.end()) {
        ReportUnknownImage(device);
        return;
    }
    if (stats)
        stats->RemoveImage(image);
    vmaDestroyImage(allocator, image, found->second.allocation);
    images.erase(found);
}

VkDeviceSize DefaultAllocator::GetImageSize(VkImage image)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = images.find(image);
    if (found == images.end()) {
        ReportUnknownImage(device);
        return 0;
    }
    // This is the size reserved in memory, which alignment and tiling can make larger than width
    // times height times texel size.
    return found->second.info.size;
}

bool DefaultAllocator::GetBufferAllocation(VkBuffer buffer, VmaAllocationInfo& info)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = buffers.find(buffer);
    // An unknown buffer is not logged here, unlike in the other lookups.
    if (found == buffers.end())
        return false;
    // A copy of what was recorded at creation, so a mapping made later through MapBuffer does not
    // show in it.
    info = found->second.info;
    return true;
}

}  // namespace Vulkan
}  // namespace Nimbara
