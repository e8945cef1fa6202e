// Device-memory sub-allocator used by the Vulkan renderer's DefaultAllocator: our own small
// implementation of the functions and records that allocator calls.
//
// What it does for real:
// - takes device memory in large blocks, one list of blocks per memory type, and places buffers
//   and images inside them (first fit over the gaps of a block, a new block when none fits;
//   resources larger than half a block get a block of their own);
// - honours each resource's alignment and the device's bufferImageGranularity: a linear resource
//   (buffer) and an optimally tiled image never share a granularity page;
// - maps a block once, whole, with a reference count over the allocations mapped in it;
// - flushes ranges of a mapped allocation widened to nonCoherentAtomSize and clamped to the block
//   (coherent memory types too, where the flush is harmless);
// - calls the device-memory callbacks after every vkAllocateMemory and before every vkFreeMemory;
// - chains VkMemoryAllocateFlagsInfo with the device-address bit on every block when the
//   allocator was created with VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT;
// - frees a block as soon as its last allocation is gone.
// What it only pretends: the allocation create record carries only requiredFlags (no usage
// presets, no preferred flags, no pools, no dedicated-allocation hints); host-memory callbacks,
// heap size limits, statistics and defragmentation do not exist; the user data and name of an
// allocation are always null.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

typedef struct VmaAllocator_T* VmaAllocator;
typedef struct VmaAllocation_T* VmaAllocation;

typedef void (*PFN_vmaAllocateDeviceMemoryFunction)(VmaAllocator allocator, uint32_t memoryType, VkDeviceMemory memory,
                                                    VkDeviceSize size, void* pUserData);
typedef void (*PFN_vmaFreeDeviceMemoryFunction)(VmaAllocator allocator, uint32_t memoryType, VkDeviceMemory memory,
                                                VkDeviceSize size, void* pUserData);

// Called after each vkAllocateMemory that succeeded and before each vkFreeMemory.
struct VmaDeviceMemoryCallbacks {
    PFN_vmaAllocateDeviceMemoryFunction pfnAllocate;
    PFN_vmaFreeDeviceMemoryFunction pfnFree;
    void* pUserData;
};

enum VmaAllocatorCreateFlagBits : uint32_t {
    // Blocks are allocated with VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT, so buffers with
    // VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT may live in them.
    VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT = 0x00000020,
};
typedef uint32_t VmaAllocatorCreateFlags;

struct VmaAllocatorCreateInfo {
    VmaAllocatorCreateFlags flags;
    VkPhysicalDevice physicalDevice;
    VkDevice device;
    // Bytes per block; 0 takes the default (64 MiB, or an eighth of a smaller heap).
    VkDeviceSize preferredLargeHeapBlockSize;
    // Not supported; must be null.
    const VkAllocationCallbacks* pAllocationCallbacks;
    const VmaDeviceMemoryCallbacks* pDeviceMemoryCallbacks;
    VkInstance instance;
    uint32_t vulkanApiVersion;
};

struct VmaAllocationCreateInfo {
    // Every flag here must be present in the memory type chosen.
    VkMemoryPropertyFlags requiredFlags;
};

struct VmaAllocationInfo {
    uint32_t memoryType;
    VkDeviceMemory deviceMemory;
    // Offset of the allocation inside deviceMemory.
    VkDeviceSize offset;
    VkDeviceSize size;
    // The start of the allocation while it is mapped, else null.
    void* pMappedData;
    void* pUserData;
    const char* pName;
};

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* pCreateInfo, VmaAllocator* pAllocator);
// Frees every block; allocations still alive are lost with them.
void vmaDestroyAllocator(VmaAllocator allocator);

// Creates the buffer, places it and binds it. On failure every output is null and nothing is left.
VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo* pBufferCreateInfo,
                         const VmaAllocationCreateInfo* pAllocationCreateInfo, VkBuffer* pBuffer,
                         VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo);
void vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation);
VkResult vmaCreateImage(VmaAllocator allocator, const VkImageCreateInfo* pImageCreateInfo,
                        const VmaAllocationCreateInfo* pAllocationCreateInfo, VkImage* pImage,
                        VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo);
void vmaDestroyImage(VmaAllocator allocator, VkImage image, VmaAllocation allocation);

// Maps the allocation's block (once for all its allocations) and answers the allocation's start.
VkResult vmaMapMemory(VmaAllocator allocator, VmaAllocation allocation, void** ppData);
void vmaUnmapMemory(VmaAllocator allocator, VmaAllocation allocation);
// Flushes [offset, offset + size) of the allocation (VK_WHOLE_SIZE: to its end).
VkResult vmaFlushAllocation(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset, VkDeviceSize size);
