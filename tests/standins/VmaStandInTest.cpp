// The device-memory sub-allocator (standins/vma) on its own, on lavapipe with the validation
// layers watching every bind, map and flush.
#include "VulkanHost.h"

#include <vma/vma.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

// The tests create and destroy buffers and images through the allocator, then compare the reported
// ranges with Vulkan's own requirements and with a tally of device-memory blocks. The fixture
// starts the Vulkan host, each test calls Create with the block size it needs, and the callbacks
// installed there update the fixture's Counters. The tally follows blocks and not resources, so it
// shows when resources share memory and when a block is given back. Resources must be destroyed
// before the allocator, and teardown reads the validation errors last.
struct Counters {
    int allocations = 0;
    int frees = 0;
    VkDeviceSize bytes = 0;
    std::vector<VkDeviceSize> sizes;
};

// The user pointer is the pUserData set in Create. Sizes are kept in order of allocation, so a
// test can tell the first block from the second.
void OnAllocate(VmaAllocator, uint32_t, VkDeviceMemory, VkDeviceSize size, void* user)
{
    auto* counters = static_cast<Counters*>(user);
    ++counters->allocations;
    counters->bytes += size;
    counters->sizes.push_back(size);
}

// The byte total returns to 0 only if the frees report the same sizes as the allocations. It is
// unsigned, so freeing too much wraps to a huge number and still fails a check against 0. The list
// of sizes is a history and does not shrink.
void OnFree(VmaAllocator, uint32_t, VkDeviceMemory, VkDeviceSize size, void* user)
{
    auto* counters = static_cast<Counters*>(user);
    ++counters->frees;
    counters->bytes -= size;
}

// Vulkan promises ordinary buffers a memory type with both bits, so tests that map memory can rely
// on it.
const VkMemoryPropertyFlags kHostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Zero initialisation also chooses exclusive sharing and no create flags. Vulkan demands a size
// above 0, which callers must supply.
VkBufferCreateInfo BufferInfo(VkDeviceSize size, VkBufferUsageFlags usage)
{
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    return info;
}

// Optimal tiling matters here: bufferImageGranularity separates such images from linear resources
// like buffers. The fields left at zero mean exclusive sharing and an undefined initial layout.
VkImageCreateInfo ImageInfo(uint32_t width, uint32_t height)
{
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    return info;
}

}  // namespace

class VmaStandIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A machine without a usable Vulkan host skips the test instead of failing it. TearDown
        // still runs after a skip, with the allocator still null.
        if (!host.Start())
            GTEST_SKIP() << host.Failure();
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(host.physicalDevice, &properties);
        granularity = properties.limits.bufferImageGranularity;
        atomSize = properties.limits.nonCoherentAtomSize;
    }
    void TearDown() override
    {
        // Destroyed before the errors are counted, so that mistakes made during destruction are
        // counted too.
        if (allocator)
            vmaDestroyAllocator(allocator);
        EXPECT_EQ(host.ValidationErrors(), 0u) << host.ValidationReport();
    }

    // Tests call this themselves because block size and flags differ between them. The callbacks
    // and counters are fixture members, so the pointers handed over stay valid until TearDown has
    // destroyed the allocator. A second call needs the earlier allocator destroyed first, and the
    // counters carry on from their old values.
    void Create(VkDeviceSize blockSize, VmaAllocatorCreateFlags flags = 0)
    {
        callbacks.pfnAllocate = &OnAllocate;
        callbacks.pfnFree = &OnFree;
        callbacks.pUserData = &counters;
        VmaAllocatorCreateInfo info{};
        info.flags = flags;
        info.physicalDevice = host.physicalDevice;
        info.device = host.device;
        info.instance = host.instance;
        info.preferredLargeHeapBlockSize = blockSize;
        info.pDeviceMemoryCallbacks = &callbacks;
        ASSERT_EQ(vmaCreateAllocator(&info, &allocator), VK_SUCCESS);
    }

    VulkanHost host;
    VmaAllocator allocator = VK_NULL_HANDLE;
    VmaDeviceMemoryCallbacks callbacks{};
    Counters counters;
    VkDeviceSize granularity = 1;
    VkDeviceSize atomSize = 1;
};

TEST_F(VmaStandIn, RandomCreateAndDestroyNeverOverlapsLiveRanges)
{
    Create(1 << 20);  // small blocks, so there are many and resources meet at their edges
    // The image flag tells which of the two handles is in use and so which destroy call applies.
    struct Live {
        bool image;
        VkBuffer buffer;
        VkImage vkImage;
        VmaAllocation allocation;
        VmaAllocationInfo info;
        VkDeviceSize alignment;
    };
    std::vector<Live> live;
    // The fixed seed makes a failing sequence come back on the next run of the same build.
    std::mt19937 random(25);
    const VmaAllocationCreateInfo where{kHostVisible};
    // Offsets can be compared only inside one VkDeviceMemory, so the entries are grouped by it.
    // Once they are sorted by offset, checking each entry against its predecessor is enough to
    // rule out overlap. An ASSERT in here leaves only the lambda; the loop that called it goes on.
    auto check = [&]() {
        std::map<VkDeviceMemory, std::vector<const Live*>> byBlock;
        for (const Live& entry : live) {
            ASSERT_EQ(entry.info.offset % entry.alignment, 0u);
            byBlock[entry.info.deviceMemory].push_back(&entry);
        }
        for (auto& block : byBlock) {
            auto& entries = block.second;
            std::sort(entries.begin(), entries.end(),
                      [](const Live* a, const Live* b) { return a->info.offset < b->info.offset; });
            for (size_t i = 1; i < entries.size(); ++i) {
                const Live& before = *entries[i - 1];
                const Live& after = *entries[i];
                ASSERT_LE(before.info.offset + before.info.size, after.info.offset) << "overlap";
                // A buffer and an image never share a page of bufferImageGranularity bytes.
                if (before.image != after.image) {
                    // Compares the page of the last byte before with the page of the first byte
                    // after. With a granularity of 1024, a buffer in bytes 0 to 99 ends in page 0:
                    // an image at 512 is in page 0 too and fails, while one at 1024 is in page 1
                    // and passes.
                    ASSERT_LT((before.info.offset + before.info.size - 1) / granularity,
                              after.info.offset / granularity);
                }
            }
        }
    };
    int blocksSeen = 0;
    for (int step = 0; step < 3000; ++step) {
        // With 45 destroys to 55 creates in 100, the set grows by about one entry in ten steps, so
        // holes keep opening and being refilled. Above 300 entries a destroy is forced, which caps
        // the set at 301.
        const bool destroy = !live.empty() && (random() % 100 < 45 || live.size() > 300);
        if (destroy) {
            const size_t pick = random() % live.size();
            if (live[pick].image)
                vmaDestroyImage(allocator, live[pick].vkImage, live[pick].allocation);
            else
                vmaDestroyBuffer(allocator, live[pick].buffer, live[pick].allocation);
            // Fills the gap with the last entry; order is free to change because check sorts for
            // itself.
            live[pick] = live.back();
            live.pop_back();
        } else {
            Live entry{};
            entry.image = random() % 3 == 0;
            VkMemoryRequirements requirements;
            if (entry.image) {
                const VkImageCreateInfo info = ImageInfo(1 + random() % 96, 1 + random() % 96);
                ASSERT_EQ(vmaCreateImage(allocator, &info, &where, &entry.vkImage, &entry.allocation, &entry.info),
                          VK_SUCCESS);
                // Asks Vulkan and not the allocator, so the alignment and size checks rest on an
                // independent source.
                vkGetImageMemoryRequirements(host.device, entry.vkImage, &requirements);
            } else {
                // Mostly small, now and then larger than half a block.
                const VkDeviceSize size = random() % 50 == 0 ? 600000 + random() % 900000 : 1 + random() % 20000;
                const VkBufferCreateInfo info = BufferInfo(size, random() % 2 ? VK_BUFFER_USAGE_VERTEX_BUFFER_BIT
                                                                              : VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
                ASSERT_EQ(vmaCreateBuffer(allocator, &info, &where, &entry.buffer, &entry.allocation, &entry.info),
                          VK_SUCCESS);
                vkGetBufferMemoryRequirements(host.device, entry.buffer, &requirements);
            }
            entry.alignment = requirements.alignment;
            ASSERT_GE(entry.info.size, requirements.size);
            live.push_back(entry);
        }
        if (step % 25 == 0)
            check();
        // Allocations minus frees is the number of blocks held now. The peak must pass 2, or the
        // run would never have spread over several blocks.
        blocksSeen = std::max(blocksSeen, counters.allocations - counters.frees);
    }
    check();
    EXPECT_GT(blocksSeen, 2);
    for (const Live& entry : live) {
        if (entry.image)
            vmaDestroyImage(allocator, entry.vkImage, entry.allocation);
        else
            vmaDestroyBuffer(allocator, entry.buffer, entry.allocation);
    }
    // Every block went back, each through the free callback.
    EXPECT_EQ(counters.allocations, counters.frees);
    // The allocator is still alive at this point, so it may not hold back an empty block as a
    // spare.
    EXPECT_EQ(counters.bytes, 0u);
}

TEST_F(VmaStandIn, BlocksAreMappedOnceWithAReferenceCount)
{
    Create(1 << 20);
    const VmaAllocationCreateInfo where{kHostVisible};
    const VkBufferCreateInfo info = BufferInfo(1000, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    VkBuffer a, b;
    VmaAllocation first, second;
    VmaAllocationInfo firstInfo, secondInfo;
    ASSERT_EQ(vmaCreateBuffer(allocator, &info, &where, &a, &first, &firstInfo), VK_SUCCESS);
    ASSERT_EQ(vmaCreateBuffer(allocator, &info, &where, &b, &second, &secondInfo), VK_SUCCESS);
    // Two buffers of 1000 bytes fit easily in one block of 1 MiB; the mapping checks below depend
    // on their sharing it.
    ASSERT_EQ(firstInfo.deviceMemory, secondInfo.deviceMemory);
    EXPECT_EQ(counters.allocations, 1);
    EXPECT_EQ(firstInfo.pMappedData, nullptr);

    // Mapping memory that is mapped already would be a validation error: the block is mapped once.
    void* pa = nullptr;
    void* pb = nullptr;
    ASSERT_EQ(vmaMapMemory(allocator, first, &pa), VK_SUCCESS);
    ASSERT_EQ(vmaMapMemory(allocator, second, &pb), VK_SUCCESS);
    // Both pointers come from one mapping of the block, so they lie exactly as far apart as the
    // offsets.
    EXPECT_EQ(static_cast<char*>(pb) - static_cast<char*>(pa),
              ptrdiff_t(secondInfo.offset) - ptrdiff_t(firstInfo.offset));
    vmaUnmapMemory(allocator, first);
    static_cast<char*>(pb)[999] = 7;  // still mapped for the second
    // Flushes of odd ranges are widened to whole atoms inside the block (the layers check it).
    EXPECT_EQ(vmaFlushAllocation(allocator, second, 3, 5), VK_SUCCESS);
    EXPECT_EQ(vmaFlushAllocation(allocator, second, 999, VK_WHOLE_SIZE), VK_SUCCESS);
    EXPECT_EQ(vmaFlushAllocation(allocator, second, 5000, 1), VK_SUCCESS);  // past its end: nothing
    vmaUnmapMemory(allocator, second);
    vmaUnmapMemory(allocator, second);  // one too many: ignored
    // Flushing needs a live mapping, so the error shows the count is at zero. The map calls
    // further down show that the surplus unmap did not push it below.
    EXPECT_EQ(vmaFlushAllocation(allocator, second, 0, 4), VK_ERROR_MEMORY_MAP_FAILED);
    // Mapped again and destroyed while mapped: the mapping goes with it.
    ASSERT_EQ(vmaMapMemory(allocator, first, &pa), VK_SUCCESS);
    // The second buffer keeps the block alive, so the byte written earlier must still be there
    // when it is mapped again.
    vmaDestroyBuffer(allocator, a, first);
    ASSERT_EQ(vmaMapMemory(allocator, second, &pb), VK_SUCCESS);
    EXPECT_EQ(static_cast<char*>(pb)[999], 7);
    vmaUnmapMemory(allocator, second);
    vmaDestroyBuffer(allocator, b, second);
    // One free for two buffers: the block goes back only with the last of them.
    EXPECT_EQ(counters.frees, 1);
    (void)atomSize;
}

TEST_F(VmaStandIn, DeviceAddressFlagIsChainedOnlyWhenAsked)
{
    const VmaAllocationCreateInfo where{VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT};
    const VkBufferCreateInfo info =
        BufferInfo(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT);
    VkBuffer buffer;
    VmaAllocation allocation;
    // Without the flag the bind breaks a rule the layers know.
    Create(1 << 20);
    ASSERT_EQ(vmaCreateBuffer(allocator, &info, &where, &buffer, &allocation, nullptr), VK_SUCCESS);
    vmaDestroyBuffer(allocator, buffer, allocation);
    EXPECT_GT(host.ValidationErrors(), 0u);
    // These errors were provoked on purpose; left in place, they would fail the check in TearDown.
    host.ClearValidationErrors();
    vmaDestroyAllocator(allocator);
    // Keeps TearDown from destroying the old allocator a second time if the next Create fails.
    allocator = VK_NULL_HANDLE;

    Create(1 << 20, VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT);
    ASSERT_EQ(vmaCreateBuffer(allocator, &info, &where, &buffer, &allocation, nullptr), VK_SUCCESS);
    VkBufferDeviceAddressInfo address{};
    address.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
    address.buffer = buffer;
    // The address query works only on a buffer bound to memory allocated for device addresses, so
    // a non-zero result shows that the flag reached the allocation.
    EXPECT_NE(vkGetBufferDeviceAddress(host.device, &address), 0u);
    vmaDestroyBuffer(allocator, buffer, allocation);
}

TEST_F(VmaStandIn, UnsatisfiableRequestsLeaveNothingBehind)
{
    Create(0);  // the default block size
    // The test relies on no memory type with this bit accepting these plain resources.
    const VmaAllocationCreateInfo where{VK_MEMORY_PROPERTY_PROTECTED_BIT};
    const VkBufferCreateInfo info = BufferInfo(64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    // The handles start at 1 and the size at 99, so the null and zero checks prove that the
    // failing call overwrote them.
    VkBuffer buffer = reinterpret_cast<VkBuffer>(uintptr_t(1));
    VmaAllocation allocation = reinterpret_cast<VmaAllocation>(uintptr_t(1));
    VmaAllocationInfo allocationInfo;
    allocationInfo.size = 99;
    EXPECT_EQ(vmaCreateBuffer(allocator, &info, &where, &buffer, &allocation, &allocationInfo),
              VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(buffer, VK_NULL_HANDLE);
    EXPECT_EQ(allocation, VK_NULL_HANDLE);
    EXPECT_EQ(allocationInfo.size, 0u);
    VkImage image;
    const VkImageCreateInfo imageInfo = ImageInfo(4, 4);
    EXPECT_EQ(vmaCreateImage(allocator, &imageInfo, &where, &image, &allocation, nullptr),
              VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(image, VK_NULL_HANDLE);
    // Both requests must be turned down before any device memory is taken.
    EXPECT_EQ(counters.allocations, 0);
    // Null arguments are refused without a crash.
    EXPECT_NE(vmaCreateBuffer(allocator, nullptr, &where, &buffer, &allocation, nullptr), VK_SUCCESS);
    EXPECT_NE(vmaMapMemory(allocator, VK_NULL_HANDLE, nullptr), VK_SUCCESS);
    // Destroying a null pair must do nothing; an error from the layers would surface in TearDown.
    vmaDestroyBuffer(allocator, VK_NULL_HANDLE, VK_NULL_HANDLE);
    VmaAllocator none = VK_NULL_HANDLE;
    EXPECT_NE(vmaCreateAllocator(nullptr, &none), VK_SUCCESS);
    EXPECT_EQ(none, VK_NULL_HANDLE);
}

TEST_F(VmaStandIn, LargeResourcesGetABlockOfTheirOwn)
{
    Create(1 << 20);
    const VmaAllocationCreateInfo where{kHostVisible};
    const VkBufferCreateInfo small = BufferInfo(100, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    // Three times the preferred block size, so it cannot fit in an ordinary block.
    const VkBufferCreateInfo large = BufferInfo(3 << 20, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    VkBuffer a, b;
    VmaAllocation first, second;
    VmaAllocationInfo firstInfo, secondInfo;
    ASSERT_EQ(vmaCreateBuffer(allocator, &small, &where, &a, &first, &firstInfo), VK_SUCCESS);
    ASSERT_EQ(vmaCreateBuffer(allocator, &large, &where, &b, &second, &secondInfo), VK_SUCCESS);
    EXPECT_NE(firstInfo.deviceMemory, secondInfo.deviceMemory);
    EXPECT_EQ(secondInfo.offset, 0u);
    ASSERT_EQ(counters.sizes.size(), 2u);
    // The 100-byte buffer still causes a full 1 MiB block to be allocated, while the large
    // buffer's block follows its own size: at least 3 MiB, with room for padding but less than 4.
    EXPECT_EQ(counters.sizes[0], VkDeviceSize(1) << 20);
    EXPECT_GE(counters.sizes[1], VkDeviceSize(3) << 20);
    EXPECT_LT(counters.sizes[1], VkDeviceSize(4) << 20);
    vmaDestroyBuffer(allocator, b, second);
    // The dedicated block is given back as soon as its only resource goes, while the shared one
    // stays until the small buffer is destroyed.
    EXPECT_EQ(counters.frees, 1);
    vmaDestroyBuffer(allocator, a, first);
    EXPECT_EQ(counters.frees, 2);
}
