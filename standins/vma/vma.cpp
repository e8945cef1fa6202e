/*
 * Places Vulkan buffers and images inside larger blocks of device memory and keeps the bookkeeping
 * needed to map, flush and free them. A create call makes the Vulkan object, asks for its
 * requirements, finds a gap in a block or allocates a new block, and binds the object there.
 * Blocks are listed per memory type, and each keeps its allocations sorted by offset, which is how
 * gaps are found. Mapping covers a whole block and is counted per block and per allocation. The
 * allocator's mutex guards all of this in every entry point except creation and destruction of the
 * allocator itself.
 */
#include "vma.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Division rather than bit masks, so the alignment need not be a power of two; 0 and 1 leave the
// value alone. AlignUp(100, 64) is 163 / 64 * 64 = 128.
VkDeviceSize AlignUp(VkDeviceSize value, VkDeviceSize alignment)
{
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

VkDeviceSize AlignDown(VkDeviceSize value, VkDeviceSize alignment)
{
    return alignment > 1 ? value / alignment * alignment : value;
}

// Buffers and linear images are one kind, optimally tiled images the other; the two may not share
// a page of bufferImageGranularity bytes.
enum class ResourceKind { Linear, Optimal };

struct Block;

}  // namespace

// One placed resource. Its offset is also its key in the block's map, so it must not change while
// the allocation exists. mapCount holds the maps of this allocation not yet undone.
struct VmaAllocation_T {
    Block* block = nullptr;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    ResourceKind kind = ResourceKind::Linear;
    uint32_t mapCount = 0;
};

namespace {

// One VkDeviceMemory and what lies in it. The allocations do not overlap, and the map's plain
// pointers own them: they are deleted in Free or in vmaDestroyAllocator.
struct Block {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;
    std::map<VkDeviceSize, VmaAllocation_T*> allocations;  // by offset
    // Address of the block's first byte while mapCount is above 0, otherwise null; an allocation's
    // own address is this plus its offset.
    void* mapped = nullptr;
    uint32_t mapCount = 0;  // over all its allocations
};

}  // namespace

struct VmaAllocator_T {
    VkDevice device = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory{};
    VkDeviceSize granularity = 1;
    VkDeviceSize atomSize = 1;
    VkDeviceSize preferredBlockSize = 0;
    bool deviceAddress = false;
    VmaDeviceMemoryCallbacks callbacks{};
    // Blocks are held by unique_ptr because allocations keep plain Block pointers, which must
    // survive growth of and erasure from these lists.
    std::vector<std::vector<std::unique_ptr<Block>>> blocks;  // per memory type
    std::mutex mutex;

    // A preferred size applies to every memory type. Otherwise a block is an eighth of the heap,
    // between 4096 bytes and 64 MiB: a 256 MiB heap gives 32 MiB, a 1 GiB heap gives 64 MiB.
    VkDeviceSize BlockSizeFor(uint32_t type) const
    {
        if (preferredBlockSize)
            return preferredBlockSize;
        const VkDeviceSize heap = memory.memoryHeaps[memory.memoryTypes[type].heapIndex].size;
        const VkDeviceSize large = VkDeviceSize(64) << 20;
        return heap / 8 < large ? AlignUp(std::max<VkDeviceSize>(heap / 8, 4096), 4096) : large;
    }

    // The first offset in the block where `size` bytes aligned to `alignment` fit beside their
    // neighbours, or false.
    bool FindPlace(const Block& block, VkDeviceSize size, VkDeviceSize alignment, ResourceKind kind,
                   VkDeviceSize& place) const
    {
        // Walks the gaps in offset order: before the first allocation, between neighbours, and
        // after the last one up to the end of the block. An empty block is a single gap.
        VkDeviceSize gapStart = 0;
        const VmaAllocation_T* previous = nullptr;
        auto next = block.allocations.begin();
        for (;;) {
            const VmaAllocation_T* following = next == block.allocations.end() ? nullptr : next->second;
            const VkDeviceSize gapEnd = following ? following->offset : block.size;
            VkDeviceSize offset = AlignUp(gapStart, alignment);
            // A neighbour of the other kind must end on an earlier page. With a granularity of
            // 1024, a buffer in bytes 0 to 99 and an image aligned to 256, the offset goes from
            // 100 to 256 and then to 1024.
            if (previous && previous->kind != kind)
                offset = AlignUp(offset, granularity);
            VkDeviceSize end = offset + size;
            // The same rule towards the next neighbour: the end is rounded up to a page boundary,
            // which must not pass that neighbour's start. An end of 1500 becomes 2048, so a
            // neighbour at 1600 rules the gap out.
            if (following && following->kind != kind)
                end = AlignUp(end, granularity);
            // The first two comparisons catch sums that wrapped around in the rounding or in
            // offset + size; without them a huge request could seem to fit.
            if (offset >= gapStart && end >= offset && end <= gapEnd) {
                place = offset;
                return true;
            }
            if (!following)
                return false;
            previous = following;
            gapStart = following->offset + following->size;
            ++next;
        }
    }

    // Allocates device memory and lists it as an empty block; nullptr means Vulkan refused, and
    // nothing has been recorded. The caller must place something in the block or free it.
    Block* NewBlock(uint32_t type, VkDeviceSize size)
    {
        VkMemoryAllocateFlagsInfo flags{};
        flags.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
        flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        VkMemoryAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        // The device address flag is chained only when the allocator was created with it, as
        // Vulkan requires the matching feature to be enabled.
        info.pNext = deviceAddress ? &flags : nullptr;
        info.allocationSize = size;
        info.memoryTypeIndex = type;
        VkDeviceMemory memoryHandle = VK_NULL_HANDLE;
        if (vkAllocateMemory(device, &info, nullptr, &memoryHandle) != VK_SUCCESS)
            return nullptr;
        auto block = std::make_unique<Block>();
        block->memory = memoryHandle;
        block->size = size;
        block->memoryType = type;
        if (callbacks.pfnAllocate)
            callbacks.pfnAllocate(this, type, memoryHandle, size, callbacks.pUserData);
        blocks[type].push_back(std::move(block));
        return blocks[type].back().get();
    }

    // Expects a block whose allocations are already gone, since it does not delete them. The
    // callback comes first, while the memory handle is still valid, and the erase comes last
    // because it destroys the Block itself.
    void FreeBlock(Block* block)
    {
        if (callbacks.pfnFree)
            callbacks.pfnFree(this, block->memoryType, block->memory, block->size, callbacks.pUserData);
        if (block->mapped)
            vkUnmapMemory(device, block->memory);
        vkFreeMemory(device, block->memory, nullptr);
        auto& list = blocks[block->memoryType];
        list.erase(std::find_if(list.begin(), list.end(), [&](const auto& b) { return b.get() == block; }));
    }

    // Tries the memory types in the device's order and takes the first suitable one that yields
    // memory. When a type is exhausted the search moves on to the next.
    VkResult Allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required, ResourceKind kind,
                      VmaAllocation& out)
    {
        for (uint32_t type = 0; type < memory.memoryTypeCount; ++type) {
            // Bit i of memoryTypeBits allows type i. All required flags must be present, extra
            // ones do no harm, and required = 0 accepts every allowed type.
            if (!(requirements.memoryTypeBits & (1u << type)) ||
                (memory.memoryTypes[type].propertyFlags & required) != required)
                continue;
            const VkDeviceSize blockSize = BlockSizeFor(type);
            VkDeviceSize offset = 0;
            Block* block = nullptr;
            // Only requests of up to half a block share one: with 64 MiB blocks, 32 MiB is shared
            // and anything larger gets memory of exactly its own size.
            if (requirements.size <= blockSize / 2) {
                for (auto& candidate : blocks[type])
                    if (FindPlace(*candidate, requirements.size, requirements.alignment, kind, offset)) {
                        block = candidate.get();
                        break;
                    }
                if (!block && (block = NewBlock(type, blockSize)) != nullptr)
                    offset = 0;
            }
            // Large resources, and small ones when a full block cannot be had, get a block of their own.
            if (!block && (block = NewBlock(type, requirements.size)) != nullptr)
                offset = 0;
            if (!block)
                continue;
            auto* allocation = new (std::nothrow) VmaAllocation_T;
            if (!allocation) {
                // Free leaves no empty blocks behind, so an empty one here was made by this very
                // call and would otherwise stay listed with nothing in it.
                if (block->allocations.empty())
                    FreeBlock(block);
                return VK_ERROR_OUT_OF_HOST_MEMORY;
            }
            allocation->block = block;
            allocation->offset = offset;
            allocation->size = requirements.size;
            allocation->kind = kind;
            block->allocations.emplace(offset, allocation);
            out = allocation;
            return VK_SUCCESS;
        }
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }

    // Maps the caller never undid are taken off the block's count first. If the block has 3 and
    // this allocation 2, 1 remains and the memory stays mapped for the neighbour; at 0 it is
    // unmapped.
    void Free(VmaAllocation allocation)
    {
        Block* block = allocation->block;
        block->allocations.erase(allocation->offset);
        block->mapCount -= allocation->mapCount;
        if (block->mapped && block->mapCount == 0) {
            vkUnmapMemory(device, block->memory);
            block->mapped = nullptr;
        }
        delete allocation;
        // An empty block goes back to Vulkan at once, so alternately creating and destroying a
        // lone resource allocates device memory each time.
        if (block->allocations.empty())
            FreeBlock(block);
    }

    void Describe(VmaAllocation allocation, VmaAllocationInfo* info) const
    {
        if (!info)
            return;
        const Block* block = allocation->block;
        *info = VmaAllocationInfo{};
        info->memoryType = block->memoryType;
        info->deviceMemory = block->memory;
        info->offset = allocation->offset;
        info->size = allocation->size;
        // Depends on this allocation's own count: it stays null when the block is mapped only on
        // behalf of a neighbour.
        info->pMappedData = allocation->mapCount ? static_cast<char*>(block->mapped) + allocation->offset : nullptr;
    }
};

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* pCreateInfo, VmaAllocator* pAllocator)
{
    if (!pAllocator)
        return VK_ERROR_INITIALIZATION_FAILED;
    *pAllocator = VK_NULL_HANDLE;
    // Custom host allocation callbacks are refused because the Vulkan calls here pass null for
    // them.
    if (!pCreateInfo || !pCreateInfo->device || !pCreateInfo->physicalDevice || pCreateInfo->pAllocationCallbacks)
        return VK_ERROR_INITIALIZATION_FAILED;
    auto* allocator = new (std::nothrow) VmaAllocator_T;
    if (!allocator)
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    allocator->device = pCreateInfo->device;
    vkGetPhysicalDeviceMemoryProperties(pCreateInfo->physicalDevice, &allocator->memory);
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(pCreateInfo->physicalDevice, &properties);
    allocator->granularity = std::max<VkDeviceSize>(properties.limits.bufferImageGranularity, 1);
    allocator->atomSize = std::max<VkDeviceSize>(properties.limits.nonCoherentAtomSize, 1);
    allocator->preferredBlockSize = pCreateInfo->preferredLargeHeapBlockSize;
    allocator->deviceAddress = (pCreateInfo->flags & VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT) != 0;
    if (pCreateInfo->pDeviceMemoryCallbacks)
        allocator->callbacks = *pCreateInfo->pDeviceMemoryCallbacks;
    // One list per memory type must exist before Allocate or NewBlock index by type.
    allocator->blocks.resize(allocator->memory.memoryTypeCount);
    *pAllocator = allocator;
    return VK_SUCCESS;
}

// Deletes allocations still outstanding, so their handles become invalid, but does not destroy the
// buffers and images bound to them. No lock is taken: no other thread may be using the allocator.
void vmaDestroyAllocator(VmaAllocator allocator)
{
    if (!allocator)
        return;
    for (auto& list : allocator->blocks)
        while (!list.empty()) {
            Block* block = list.back().get();
            for (auto& entry : block->allocations)
                delete entry.second;
            block->allocations.clear();
            // FreeBlock removes the block from the list, which is what ends the loop.
            allocator->FreeBlock(block);
        }
    delete allocator;
}

namespace {

// What creating, placing, binding and destroying a buffer or an image take.
struct BufferOps {
    using Handle = VkBuffer;
    using Info = VkBufferCreateInfo;
    static VkResult Create(VkDevice device, const Info* info, Handle* handle)
    {
        return vkCreateBuffer(device, info, nullptr, handle);
    }
    static void Requirements(VkDevice device, Handle handle, VkMemoryRequirements* requirements)
    {
        vkGetBufferMemoryRequirements(device, handle, requirements);
    }
    static VkResult Bind(VkDevice device, Handle handle, VkDeviceMemory memory, VkDeviceSize offset)
    {
        return vkBindBufferMemory(device, handle, memory, offset);
    }
    static void Destroy(VkDevice device, Handle handle) { vkDestroyBuffer(device, handle, nullptr); }
    static ResourceKind Kind(const Info*) { return ResourceKind::Linear; }
};

struct ImageOps {
    using Handle = VkImage;
    using Info = VkImageCreateInfo;
    static VkResult Create(VkDevice device, const Info* info, Handle* handle)
    {
        return vkCreateImage(device, info, nullptr, handle);
    }
    static void Requirements(VkDevice device, Handle handle, VkMemoryRequirements* requirements)
    {
        vkGetImageMemoryRequirements(device, handle, requirements);
    }
    static VkResult Bind(VkDevice device, Handle handle, VkDeviceMemory memory, VkDeviceSize offset)
    {
        return vkBindImageMemory(device, handle, memory, offset);
    }
    static void Destroy(VkDevice device, Handle handle) { vkDestroyImage(device, handle, nullptr); }
    static ResourceKind Kind(const Info* info)
    {
        // A linearly tiled image counts with the buffers and may share a granularity page with
        // them.
        return info->tiling == VK_IMAGE_TILING_OPTIMAL ? ResourceKind::Optimal : ResourceKind::Linear;
    }
};

// Shared path of vmaCreateBuffer and vmaCreateImage; Ops supplies the Vulkan calls for each type.
// Outputs are cleared first and filled only when every step has succeeded, so a caller sees either
// both handles or neither.
template <typename Ops>
VkResult CreateResource(VmaAllocator allocator, const typename Ops::Info* createInfo,
                        const VmaAllocationCreateInfo* allocationCreateInfo, typename Ops::Handle* handleOut,
                        VmaAllocation* allocationOut, VmaAllocationInfo* allocationInfo)
{
    if (!handleOut || !allocationOut)
        return VK_ERROR_INITIALIZATION_FAILED;
    *handleOut = VK_NULL_HANDLE;
    *allocationOut = VK_NULL_HANDLE;
    if (allocationInfo)
        *allocationInfo = VmaAllocationInfo{};
    if (!allocator || !createInfo || !allocationCreateInfo)
        return VK_ERROR_INITIALIZATION_FAILED;
    std::lock_guard<std::mutex> lock(allocator->mutex);
    typename Ops::Handle handle = VK_NULL_HANDLE;
    VkResult result = Ops::Create(allocator->device, createInfo, &handle);
    if (result != VK_SUCCESS)
        return result;
    VkMemoryRequirements requirements;
    Ops::Requirements(allocator->device, handle, &requirements);
    VmaAllocation allocation = VK_NULL_HANDLE;
    result = allocator->Allocate(requirements, allocationCreateInfo->requiredFlags, Ops::Kind(createInfo), allocation);
    if (result == VK_SUCCESS) {
        // If binding fails, the allocation is freed here and the object destroyed below; if
        // placing failed, there is only the object to destroy.
        result = Ops::Bind(allocator->device, handle, allocation->block->memory, allocation->offset);
        if (result != VK_SUCCESS)
            allocator->Free(allocation);
    }
    if (result != VK_SUCCESS) {
        Ops::Destroy(allocator->device, handle);
        return result;
    }
    allocator->Describe(allocation, allocationInfo);
    *handleOut = handle;
    *allocationOut = allocation;
    return VK_SUCCESS;
}

// The handle and the allocation may each be null and are treated separately. The object is
// destroyed before its memory can be freed.
template <typename Ops>
void DestroyResource(VmaAllocator allocator, typename Ops::Handle handle, VmaAllocation allocation)
{
    if (!allocator)
        return;
    std::lock_guard<std::mutex> lock(allocator->mutex);
    if (handle)
        Ops::Destroy(allocator->device, handle);
    if (allocation)
        allocator->Free(allocation);
}

}  // namespace

VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo* pBufferCreateInfo,
                         const VmaAllocationCreateInfo* pAllocationCreateInfo, VkBuffer* pBuffer,
                         VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo)
{
    return CreateResource<BufferOps>(allocator, pBufferCreateInfo, pAllocationCreateInfo, pBuffer, pAllocation,
                                     pAllocationInfo);
}

void vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation)
{
    DestroyResource<BufferOps>(allocator, buffer, allocation);
}

VkResult vmaCreateImage(VmaAllocator allocator, const VkImageCreateInfo* pImageCreateInfo,
                        const VmaAllocationCreateInfo* pAllocationCreateInfo, VkImage* pImage,
                        VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo)
{
    return CreateResource<ImageOps>(allocator, pImageCreateInfo, pAllocationCreateInfo, pImage, pAllocation,
                                    pAllocationInfo);
}

void vmaDestroyImage(VmaAllocator allocator, VkImage image, VmaAllocation allocation)
{
    DestroyResource<ImageOps>(allocator, image, allocation);
}

// Vulkan allows only one mapping of a memory object at a time, so the first map covers the whole
// block and later ones reuse it. Each successful call needs its own vmaUnmapMemory.
VkResult vmaMapMemory(VmaAllocator allocator, VmaAllocation allocation, void** ppData)
{
    if (ppData)
        *ppData = nullptr;
    if (!allocator || !allocation || !ppData)
        return VK_ERROR_MEMORY_MAP_FAILED;
    std::lock_guard<std::mutex> lock(allocator->mutex);
    Block* block = allocation->block;
    if (!(allocator->memory.memoryTypes[block->memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
        return VK_ERROR_MEMORY_MAP_FAILED;
    if (block->mapCount == 0) {
        const VkResult result = vkMapMemory(allocator->device, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped);
        if (result != VK_SUCCESS) {
            // On failure both counts stay unchanged, so the next call tries the mapping again.
            block->mapped = nullptr;
            return result;
        }
    }
    ++block->mapCount;
    ++allocation->mapCount;
    *ppData = static_cast<char*>(block->mapped) + allocation->offset;
    return VK_SUCCESS;
}

void vmaUnmapMemory(VmaAllocator allocator, VmaAllocation allocation)
{
    if (!allocator || !allocation)
        return;
    std::lock_guard<std::mutex> lock(allocator->mutex);
    Block* block = allocation->block;
    // An allocation without maps of its own is ignored; otherwise it would take away a neighbour's
    // count and could unmap memory still in use.
    if (allocation->mapCount == 0)
        return;
    --allocation->mapCount;
    if (--block->mapCount == 0) {
        vkUnmapMemory(allocator->device, block->memory);
        block->mapped = nullptr;
    }
}

// Offset and size are relative to the allocation. The range is cut to the allocation, then widened
// to whole atoms as Vulkan demands, which may take in bytes of neighbours. It is enough that the
// block is mapped, even through another allocation.
VkResult vmaFlushAllocation(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset, VkDeviceSize size)
{
    if (!allocator || !allocation)
        return VK_ERROR_UNKNOWN;
    std::lock_guard<std::mutex> lock(allocator->mutex);
    const Block* block = allocation->block;
    // Flushing coherent memory is allowed and cheap; doing it everywhere lets the validation layers
    // check the widened ranges on any device.
    if (!block->mapped)
        return VK_ERROR_MEMORY_MAP_FAILED;
    if (offset >= allocation->size)
        return VK_SUCCESS;
    // Comparing with what remains avoids overflow in offset + size; a size of VK_WHOLE_SIZE means
    // up to the end of the allocation, not of the block.
    if (size == VK_WHOLE_SIZE || size > allocation->size - offset)
        size = allocation->size - offset;
    if (size == 0)
        return VK_SUCCESS;
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = block->memory;
    // With an atom of 64, an allocation at 256, offset 10 and size 100, the start 266 becomes 256
    // and the end 366 becomes 384, so 128 bytes are flushed.
    range.offset = AlignDown(allocation->offset + offset, allocator->atomSize);
    // Rounding up can pass the end of the block, hence the minimum; Vulkan accepts a size that is
    // not a multiple of the atom when the range ends exactly where the memory does.
    const VkDeviceSize end = std::min(AlignUp(allocation->offset + offset + size, allocator->atomSize), block->size);
    range.size = end - range.offset;
    return vkFlushMappedMemoryRanges(allocator->device, 1, &range);
}
