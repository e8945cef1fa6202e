/*
 * Gives each VkBuffer and VkImage a device memory allocation of its own and keeps the pair in a
 * map keyed by the handle. Creation makes the object, asks for its memory requirements, picks a
 * memory type, allocates and binds, and a handle enters its map only once it has memory. The other
 * operations start by looking the handle up. Since a resource starts at offset 0 of its own
 * allocation, buffer offsets serve as memory offsets unchanged. The device's memory statistics,
 * when it has them, are updated along with the maps.
 */
#include "BasicAllocator.h"

#include "AllocatorCommon.h"
#include "Device.h"
#include "Diagnostics.h"
#include "MemoryStats.h"
#include "PhysicalDevice.h"
#include "VkStruct.h"

namespace Nimbara {
namespace Vulkan {

BasicAllocator::BasicAllocator(Device* servedDevice) : device(servedDevice) {}

BasicAllocator::~BasicAllocator()
{
    if (!buffers.empty())
        device->GetLogStream(2) << "buffer leaked!!" << std::endl;
    if (!images.empty())
        device->GetLogStream(2) << "images leaked!!" << std::endl;
    // A device without statistics reports 0 here.
    device->GetLogStream(1) << "Nimbara max ever allocations: "
                            << (device->GetMemoryStats() ? device->GetMemoryStats()->GetMaxAllocations() : 0);
}

VkDeviceMemory BasicAllocator::AllocateFor(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                                           bool deviceAddress, uint32_t& memoryType)
{
    // Bit i of memoryTypeBits is set when the resource may live in memory type i, so 0b0110 leaves
    // types 1 and 2 to choose between.
    memoryType = device->GetPhysicalDevice()->GetMemoryType(requirements.memoryTypeBits, required);
    if (memoryType == PhysicalDevice::kNoMemoryType)
        return VK_NULL_HANDLE;
    // Built even when it is not chained, because info.pNext points at it and it must still be
    // alive when vkAllocateMemory runs. Vulkan demands this flag on memory bound to a buffer with
    // shader device address usage.
    auto flags = VkStruct<VkMemoryAllocateFlagsInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO);
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    auto info = VkStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    info.pNext = deviceAddress ? &flags : nullptr;
    // The size the driver asks for, which can exceed the size the buffer was created with.
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = memoryType;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (NB_VK(vkAllocateMemory(device->GetVkDevice(), &info, nullptr, &memory)) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return memory;
}

VkBuffer BasicAllocator::CreateVkBuffer(VkBufferUsageFlags usage, VkMemoryPropertyFlags required, VkDeviceSize size)
{
    const VkDevice vkDevice = device->GetVkDevice();
    const VkBufferCreateInfo info = DescribeBuffer(usage, size);
    VkBuffer buffer = VK_NULL_HANDLE;
    if (NB_VK(vkCreateBuffer(vkDevice, &info, nullptr, &buffer)) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(vkDevice, buffer, &requirements);
    uint32_t memoryType = 0;
    // The usage bit alone decides whether the memory gets the device-address flag, so callers ask
    // for an addressable buffer through `usage` and nothing else.
    VkDeviceMemory memory =
        AllocateFor(requirements, required, (usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) != 0, memoryType);
    if (!memory) {
        // A buffer without memory is of no use to anyone: nothing is kept.
        vkDestroyBuffer(vkDevice, buffer, nullptr);
        return VK_NULL_HANDLE;
    }
    vkBindBufferMemory(vkDevice, buffer, memory, 0);
    // Records the requested size, not the possibly larger allocation; the statistics get the same
    // figure.
    buffers[buffer] = BufferMemory{memory, size, memoryType};
    if (MemoryStats* stats = device->GetMemoryStats()) {
        stats->AllocationAdded();
        stats->AddBuffer(buffer, size);
    }
    return buffer;
}

void BasicAllocator::DestroyVkBuffer(VkBuffer buffer)
{
    auto found = buffers.find(buffer);
    if (found == buffers.end()) {
        ReportUnknownBuffer(device);
        return;
    }
    MemoryStats* stats = device->GetMemoryStats();
    if (stats)
        stats->RemoveBuffer(buffer);
    // The buffer goes before the memory it is bound to, and the map entry last, since `found`
    // still supplies the memory handle. Nothing here waits for the GPU, so the caller must know
    // that no pending work uses the buffer.
    vkDestroyBuffer(device->GetVkDevice(), buffer, nullptr);
    vkFreeMemory(device->GetVkDevice(), found->second.memory, nullptr);
    buffers.erase(found);
    if (stats)
        stats->AllocationRemoved();
}

VkResult BasicAllocator::MapBuffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size, void** mapped)
{
    auto found = buffers.find(buffer);
    if (found == buffers.end()) {
        ReportUnknownBuffer(device);
        // Leaves a null pointer behind for callers that test the pointer instead of the result.
        if (mapped)
            *mapped = nullptr;
        return VK_ERROR_UNKNOWN;
    }
    // Vulkan allows one mapping of a memory object at a time, so a second call for the same buffer
    // needs an UnmapBuffer in between, even for a different range.
    return vkMapMemory(device->GetVkDevice(), found->second.memory, offset, size, 0, mapped);
}

void BasicAllocator::UnmapBuffer(VkBuffer buffer)
{
    auto found = buffers.find(buffer);
    if (found == buffers.end()) {
        ReportUnknownBuffer(device);
        return;
    }
    vkUnmapMemory(device->GetVkDevice(), found->second.memory);
}

VkResult BasicAllocator::FlushBuffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size)
{
    auto found = buffers.find(buffer);
    if (found == buffers.end()) {
        ReportUnknownBuffer(device);
        return VK_ERROR_UNKNOWN;
    }
    // The range must lie within what is currently mapped. On non-coherent memory Vulkan also wants
    // it aligned to nonCoherentAtomSize; offset and size are passed on as given, so the alignment
    // is up to the caller.
    auto range = VkStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = found->second.memory;
    range.offset = offset;
    range.size = size;
    return vkFlushMappedMemoryRanges(device->GetVkDevice(), 1, &range);
}

VkImage BasicAllocator::CreateVkImage(const VkImageCreateInfo& info, VkMemoryPropertyFlags required)
{
    const VkDevice vkDevice = device->GetVkDevice();
    VkImage image = VK_NULL_HANDLE;
    if (NB_VK(vkCreateImage(vkDevice, &info, nullptr, &image)) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(vkDevice, image, &requirements);
    uint32_t memoryType = 0;
    // Images have no device address, so the flag is never requested for them.
    VkDeviceMemory memory = AllocateFor(requirements, required, false, memoryType);
    if (!memory) {
        vkDestroyImage(vkDevice, image, nullptr);
        return VK_NULL_HANDLE;
    }
    NB_VK(vkBindImageMemory(vkDevice, image, memory, 0));
    // An image has no byte size in its create info, so the driver's required size is kept;
    // GetImageSize and the statistics both use it.
    images[image] = ImageMemory{memory, requirements.size};
    if (MemoryStats* stats = device->GetMemoryStats()) {
        stats->AllocationAdded();
        stats->AddImage(image, requirements.size);
    }
    return image;
}

void BasicAllocator::DestroyVkImage(VkImage image)
{
    auto found = images.find(image);
    if (found == images.end()) {
        ReportUnknownImage(device);
        return;
    }
    MemoryStats* stats = device->GetMemoryStats();
    if (stats)
        stats->RemoveImage(image);
    // Same order as for buffers: image, memory, then map entry, with the GPU already done with the
    // image.
    vkDestroyImage(device->GetVkDevice(), image, nullptr);
    vkFreeMemory(device->GetVkDevice(), found->second.memory, nullptr);
    images.erase(found);
    if (stats)
        stats->AllocationRemoved();
}

// The result includes whatever padding the driver's layout needs, so it can exceed width x height
// x texel size. 0 stands for an unknown image.
VkDeviceSize BasicAllocator::GetImageSize(VkImage image)
{
    auto found = images.find(image);
    if (found == images.end()) {
        ReportUnknownImage(device);
        return 0;
    }
    return found->second.size;
}

// Unlike the operations above, the two lookups stay silent about an unknown handle, so they can be
// used to test whether this allocator owns it.
VkDeviceMemory BasicAllocator::GetMemory(VkBuffer buffer) const
{
    auto found = buffers.find(buffer);
    return found == buffers.end() ? VK_NULL_HANDLE : found->second.memory;
}

VkDeviceMemory BasicAllocator::GetMemory(VkImage image) const
{
    auto found = images.find(image);
    return found == images.end() ? VK_NULL_HANDLE : found->second.memory;
}

}  // namespace Vulkan
}  // namespace Nimbara
