// The renderer's two allocators over lavapipe: statistics, unknown handles, leaks, failed
// creations and block sharing.
#include "VulkanFixture.h"

#include <BasicAllocator.h>
#include <DefaultAllocator.h>
#include <MemoryStats.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Nimbara::Vulkan;

namespace {

// The value parameter of the suite: it picks the allocator Make builds and, in the failed creation
// test, which message to expect.
enum class Kind { Basic, Default };

const VkMemoryPropertyFlags kHostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// One level and one layer of 16 x 16 texels at 4 bytes is 1024 bytes, the lower bound the size
// check uses. With optimal tiling the driver chooses the layout and may ask for more.
VkImageCreateInfo SmallImage()
{
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {16, 16, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    return info;
}

}  // namespace

class VulkanAllocators : public VulkanFixture, public ::testing::WithParamInterface<Kind>
{
protected:
    // Builds a new allocator on the fixture's device, apart from the one the device itself holds.
    // What it creates is counted in that device's MemoryStats, which is where the tests look.
    std::unique_ptr<VulkanMemoryAllocator> Make()
    {
        if (GetParam() == Kind::Basic)
            return std::make_unique<BasicAllocator>(device.get());
        return std::make_unique<DefaultAllocator>(device.get());
    }
};

TEST_P(VulkanAllocators, CountBuffersAndImagesAndRefuseUnknownHandles)
{
    auto allocator = Make();
    MemoryStats& stats = *device->GetMemoryStats();
    // Blocks are compared with this starting value, while buffers and images are compared with
    // absolute counts. The fixture's device must therefore begin with no buffer or image recorded.
    const int blocksBefore = stats.GetAllocationCount();
    VkBuffer a = allocator->CreateVkBuffer(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHostVisible, 480);
    VkBuffer b = allocator->CreateVkBuffer(VK_BUFFER_USAGE_INDEX_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 24);
    VkImage image = allocator->CreateVkImage(SmallImage(), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    ASSERT_TRUE(a && b && image);
    EXPECT_EQ(stats.GetBufferCount(), 2u);
    // 480 + 24 = 504, without any padding the memory behind the buffers may have.
    EXPECT_EQ(stats.GetBufferBytes(), 504u);  // requested sizes
    EXPECT_EQ(stats.GetImageCount(), 1u);
    EXPECT_GE(allocator->GetImageSize(image), 16u * 16u * 4u);
    EXPECT_EQ(stats.GetImageBytes(), allocator->GetImageSize(image));
    // Only growth is checked, because how many blocks three resources take depends on the
    // allocator.
    EXPECT_GT(stats.GetAllocationCount(), blocksBefore);

    void* mapped = nullptr;
    ASSERT_EQ(allocator->MapBuffer(a, 0, 480, &mapped), VK_SUCCESS);
    ASSERT_NE(mapped, nullptr);
    // Offset 479 is the last byte of the mapped range, so the write reaches its very end.
    static_cast<char*>(mapped)[479] = 1;
    EXPECT_EQ(allocator->FlushBuffer(a, 0, 480), VK_SUCCESS);
    allocator->UnmapBuffer(a);

    allocator->DestroyVkBuffer(a);
    allocator->DestroyVkImage(image);
    // The capture starts after the two valid destructions, so it holds only what the refused calls
    // print. Buffer b stays alive to show that those calls remove nothing else.
    StdoutCapture capture;
    allocator->DestroyVkBuffer(a);  // twice
    allocator->DestroyVkImage(image);
    // A non-null value goes in first, so the null check below proves that a refused MapBuffer
    // clears the pointer.
    mapped = &capture;
    EXPECT_EQ(allocator->MapBuffer(a, 0, 480, &mapped), VK_ERROR_UNKNOWN);
    EXPECT_EQ(mapped, nullptr);
    EXPECT_EQ(allocator->FlushBuffer(a, 0, 480), VK_ERROR_UNKNOWN);
    EXPECT_EQ(allocator->GetImageSize(image), 0u);
    // Five refused calls give five lines in call order: destroy buffer, destroy image, map, flush,
    // image size. The size query thus reports an unknown image as well as answering 0.
    EXPECT_EQ(capture.Take(), "buffer not found; probably not created by this allocator\n"
                              "image not found; probably not created by this allocator\n"
                              "buffer not found; probably not created by this allocator\n"
                              "buffer not found; probably not created by this allocator\n"
                              "image not found; probably not created by this allocator\n");
    EXPECT_EQ(stats.GetBufferCount(), 1u);
    EXPECT_EQ(stats.GetImageCount(), 0u);
    allocator->DestroyVkBuffer(b);
    // Back at the starting value once b is gone: neither allocator may keep an empty block in
    // reserve.
    EXPECT_EQ(stats.GetAllocationCount(), blocksBefore);
}

TEST_P(VulkanAllocators, LeaksAreReportedOnceEach)
{
    auto allocator = Make();
    VkBuffer a = allocator->CreateVkBuffer(VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHostVisible, 64);
    VkBuffer b = allocator->CreateVkBuffer(VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHostVisible, 64);
    VkImage image = allocator->CreateVkImage(SmallImage(), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    std::vector<VkDeviceMemory> memory;
    // The memory handles must be read while the allocator still exists, since the lookup goes
    // through it. For the other kind the list stays empty and the freeing loop at the end does
    // nothing.
    if (auto* basic = dynamic_cast<BasicAllocator*>(allocator.get()))
        memory = {basic->GetMemory(a), basic->GetMemory(b), basic->GetMemory(image)};
    StdoutCapture capture;
    // Destruction is what prints the leak report, so the capture has to be in place before it.
    allocator.reset();
    const std::string out = capture.Take();
    // Two buffers leaked but one line is expected: the report is per sort of resource, not per
    // handle.
    EXPECT_EQ(CountOf(out, "buffer leaked!!\n"), 1) << out;
    EXPECT_EQ(CountOf(out, "images leaked!!\n"), 1) << out;
    EXPECT_EQ(CountOf(out, "max ever allocations"), 0) << out;  // level 1: discarded
    // Leaks are not repaired; the handles are the test's to destroy.
    vkDestroyBuffer(host.device, a, nullptr);
    vkDestroyBuffer(host.device, b, nullptr);
    vkDestroyImage(host.device, image, nullptr);
    // The blocks are freed after the buffers and the image that were bound to them.
    for (VkDeviceMemory block : memory)
        vkFreeMemory(host.device, block, nullptr);
}

TEST_P(VulkanAllocators, AFailedCreationRecordsNothing)
{
    auto allocator = Make();
    MemoryStats& stats = *device->GetMemoryStats();
    StdoutCapture capture;
    // The test relies on no memory type offering both flags at once, so creation fails at the
    // search for memory.
    const VkMemoryPropertyFlags impossible = VK_MEMORY_PROPERTY_PROTECTED_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
    EXPECT_EQ(allocator->CreateVkBuffer(VK_BUFFER_USAGE_TRANSFER_SRC_BIT, impossible, 64), VK_NULL_HANDLE);
    EXPECT_EQ(allocator->CreateVkImage(SmallImage(), impossible), VK_NULL_HANDLE);
    EXPECT_EQ(stats.GetBufferCount(), 0u);
    EXPECT_EQ(stats.GetImageCount(), 0u);
    // The null handle goes through the same lookup as others and gives the one "buffer not found"
    // line counted below. Plain vkDestroyBuffer would ignore it silently.
    allocator->DestroyVkBuffer(VK_NULL_HANDLE);  // not in the map either
    // Destroying the allocator here runs its leak check, which would name anything a failed
    // creation had left in its records.
    allocator.reset();
    const std::string out = capture.Take();
    EXPECT_EQ(CountOf(out, "leaked"), 0) << out;
    EXPECT_EQ(CountOf(out, "buffer not found"), 1) << out;
    // Each kind reports the failure in its own words, once for the buffer and once for the image,
    // hence 2.
    if (GetParam() == Kind::Basic)
        EXPECT_EQ(CountOf(out, "Could not find a suitable memory type!\n"), 2) << out;
    else
        EXPECT_EQ(CountOf(out, "Fatal : VkResult is \"ERROR_OUT_OF_DEVICE_MEMORY\" in "), 2) << out;
}

TEST_P(VulkanAllocators, DeviceAddressBuffersGetMemoryWithTheAddressFlag)
{
    // Without the flag on their memory the bind breaks a rule the validation layers know.
    auto allocator = Make();
    VkBuffer buffer =
        allocator->CreateVkBuffer(VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                  VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 1024);
    ASSERT_NE(buffer, VK_NULL_HANDLE);
    VkBufferDeviceAddressInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
    info.buffer = buffer;
    // The query is valid only for a buffer that has the address usage and is bound to memory; 0
    // would be the null address.
    EXPECT_NE(vkGetBufferDeviceAddress(host.device, &info), 0u);
    allocator->DestroyVkBuffer(buffer);
}

// The lambda ends each test's name with the kind, as in ".../Basic". GoogleTest needs these
// suffixes to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, VulkanAllocators, ::testing::Values(Kind::Basic, Kind::Default),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                             return param.param == Kind::Basic ? std::string("Basic") : std::string("Default");
                         });

using VulkanDefaultAllocator = VulkanFixture;

TEST_F(VulkanDefaultAllocator, SmallBuffersShareOneBlock)
{
    // This test uses the device's own allocator, so it also requires the fixture's device to have
    // chosen a DefaultAllocator.
    auto* allocator = dynamic_cast<DefaultAllocator*>(device->GetAllocator());
    ASSERT_NE(allocator, nullptr);
    ASSERT_TRUE(allocator->IsUsable());
    EXPECT_TRUE(allocator->UsesDeviceAddresses());  // the host enabled the feature and its extension
    MemoryStats& stats = *device->GetMemoryStats();
    const int blocksBefore = stats.GetAllocationCount();
    std::vector<VkBuffer> buffers;
    for (int i = 0; i < 10; ++i)
        buffers.push_back(allocator->CreateVkBuffer(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHostVisible, 480));
    EXPECT_EQ(stats.GetBufferCount(), 10u);
    // Ten buffers of 480 bytes, 4800 in all, must add exactly one block.
    EXPECT_EQ(stats.GetAllocationCount() - blocksBefore, 1);
    VmaAllocationInfo first{}, last{};
    ASSERT_TRUE(allocator->GetBufferAllocation(buffers.front(), first));
    ASSERT_TRUE(allocator->GetBufferAllocation(buffers.back(), last));
    EXPECT_EQ(first.deviceMemory, last.deviceMemory);
    EXPECT_NE(first.offset, last.offset);
    // Mapped whole-block: two buffers of one block map to pointers their offsets apart.
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(allocator->MapBuffer(buffers.front(), 0, 480, &a), VK_SUCCESS);
    // The first buffer is still mapped here. Vulkan does not allow vkMapMemory on memory that is
    // already mapped, so the allocator has to serve both from one mapping of the block.
    ASSERT_EQ(allocator->MapBuffer(buffers.back(), 0, 480, &b), VK_SUCCESS);
    // The offsets are made signed before subtracting, because the last buffer may lie below the
    // first.
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), ptrdiff_t(last.offset) - ptrdiff_t(first.offset));
    allocator->UnmapBuffer(buffers.front());
    allocator->UnmapBuffer(buffers.back());
    for (VkBuffer buffer : buffers)
        allocator->DestroyVkBuffer(buffer);
    EXPECT_EQ(stats.GetAllocationCount(), blocksBefore);
    // The maximum is a high-water mark: it keeps the extra block after that block has been freed.
    EXPECT_EQ(stats.GetMaxAllocations(), blocksBefore + 1);
}
