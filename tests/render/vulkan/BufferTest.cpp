// Raw buffers and the vertex and index buffers behind the renderer's handles, on lavapipe.
#include "VulkanFixture.h"

#include <Buffer.h>
#include <RawBuffer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Nimbara;
using namespace Nimbara::Vulkan;

using VulkanBuffers = VulkanFixture;

TEST(VulkanBufferKinds, UsageFlagsPerKind)
{
    const struct {
        int32_t kind;
        VkBufferUsageFlags extra, usage;
    } cases[] = {
        {BufferKindStaging, 0, 0x1},
        {BufferKindVertex, 0, 0x82},
        {BufferKindIndex, 0, 0x42},
        {BufferKindUniform, 0, 0x12},
        {BufferKindStorage, 0, 0x22},
        {BufferKindIndirect, 0, 0x102},
        {6, 0, 0},
        {-1, 0x20000, 0x20000},
        {BufferKindVertex, 0x20000, 0x20082},
        {BufferKindStaging, 0x2, 0x3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToBufferUsage(c.kind, c.extra), c.usage) << c.kind;
}

TEST_F(VulkanBuffers, SizesUsagesAndStagingFollowTheKindAndUsage)
{
    const struct {
        int32_t kind;
        uint64_t size;
        bool dynamic;
        VkBufferUsageFlags mainUsage;
    } cases[] = {
        {BufferKindVertex, 10 * sizeof(Vertex), false, 0x82},
        {BufferKindIndex, 6 * 4, true, 0x42},
        {BufferKindVertex, 3 * sizeof(Vertex), true, 0x82},
        {BufferKindIndex, 100 * 4, false, 0x42},
    };
    for (const auto& c : cases) {
        BufferUsage usage;
        usage.dynamic = c.dynamic;
        Vulkan::Buffer buffer(device.get(), c.kind, c.size, usage, 0, "case");
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << (c.dynamic ? " dynamic" : ""));
        EXPECT_EQ(buffer.SizeInBytes(), c.size);
        EXPECT_EQ(buffer.GetMainBuffer()->GetUsage(), c.mainUsage);
        EXPECT_NE(buffer.GetVkBuffer(), VK_NULL_HANDLE);
        EXPECT_EQ(buffer.IsDynamic(), c.dynamic);
        if (c.dynamic) {
            // Host-visible, mapped from creation, no staging copy.
            EXPECT_EQ(buffer.GetStagingBuffer(), nullptr);
            EXPECT_NE(buffer.GetMainBuffer()->GetMapped(), nullptr);
            EXPECT_EQ(buffer.MapStaging(), nullptr);
        } else {
            ASSERT_NE(buffer.GetStagingBuffer(), nullptr);
            EXPECT_EQ(buffer.GetStagingBuffer()->SizeInBytes(), c.size);
            EXPECT_EQ(buffer.GetStagingBuffer()->GetUsage(), VkBufferUsageFlags(VK_BUFFER_USAGE_TRANSFER_SRC_BIT));
            EXPECT_EQ(buffer.GetMainBuffer()->GetMapped(), nullptr);
        }
    }
}

TEST_F(VulkanBuffers, UnlockingUploadsTheStagingCopyEachTime)
{
    // The main buffer is read back through a copy, so it needs transfer-source usage.
    BufferUsage usage;
    Vulkan::Buffer buffer(device.get(), BufferKindVertex, 2 * sizeof(Vertex), usage, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                          "uploaded");
    for (uint8_t fill : {uint8_t(0x11), uint8_t(0x22)}) {
        auto* bytes = static_cast<uint8_t*>(buffer.MapStaging());
        ASSERT_NE(bytes, nullptr);
        std::memset(bytes, fill, size_t(buffer.SizeInBytes()));
        ASSERT_TRUE(buffer.UploadAll(false));
        EXPECT_EQ(buffer.GetStagingBuffer()->GetMapped(), nullptr);  // unmapped by the upload
        ASSERT_NE(buffer.GetStagingBuffer(), nullptr);               // and kept
        EXPECT_EQ(host.ReadBuffer(buffer.GetVkBuffer(), buffer.SizeInBytes()),
                  std::vector<uint8_t>(size_t(buffer.SizeInBytes()), fill));
    }
    // A part of it, then past its end (refused).
    auto* bytes = static_cast<uint8_t*>(buffer.MapStaging());
    bytes[50] = 0x33;
    EXPECT_TRUE(buffer.Upload(48, 4, false));
    EXPECT_EQ(host.ReadBuffer(buffer.GetVkBuffer(), 96)[50], 0x33);
    EXPECT_FALSE(buffer.Upload(90, 7, false));
    EXPECT_FALSE(buffer.Upload(~0ull, 2, false));
    // A freeing upload leaves no host copy behind.
    EXPECT_TRUE(buffer.UploadAll(true));
    EXPECT_EQ(buffer.GetStagingBuffer(), nullptr);
    EXPECT_EQ(buffer.MapStaging(), nullptr);
    EXPECT_FALSE(buffer.UploadAll(false));
}

TEST_F(VulkanBuffers, UnnamedRawBuffersAreNumberedByTheLiveCount)
{
    ASSERT_EQ(RawBuffer::LiveCount(), 0);
    const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    {
        RawBuffer first(device.get(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, visible, 16, "");
        RawBuffer second(device.get(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, visible, 16, "");
        RawBuffer named(device.get(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, visible, 16, "cloud vertices");
        EXPECT_EQ(first.GetName(), "VulkanBuffer[0]");
        EXPECT_EQ(second.GetName(), "VulkanBuffer[1]");
        EXPECT_EQ(named.GetName(), "cloud vertices");
        EXPECT_EQ(RawBuffer::LiveCount(), 3);
    }
    EXPECT_EQ(RawBuffer::LiveCount(), 0);
    RawBuffer again(device.get(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, visible, 16, "");
    EXPECT_EQ(again.GetName(), "VulkanBuffer[0]");  // names repeat once buffers are gone
}

TEST_F(VulkanBuffers, AFailedAllocationLeavesANullBufferThatRefusesMapping)
{
    StdoutCapture capture;
    RawBuffer buffer(device.get(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_PROTECTED_BIT, 16, "none");
    EXPECT_EQ(buffer.GetVkBuffer(), VK_NULL_HANDLE);
    EXPECT_EQ(buffer.Map(0, VK_WHOLE_SIZE), VK_ERROR_MEMORY_MAP_FAILED);
    EXPECT_EQ(buffer.GetMapped(), nullptr);
    EXPECT_EQ(buffer.GetDeviceAddress(0, 16), 0u);
    EXPECT_NE(capture.Take().find("Fatal : VkResult is \"ERROR_OUT_OF_DEVICE_MEMORY\""), std::string::npos);
}

TEST_F(VulkanBuffers, DeviceAddressesOfBuffersMadeForThem)
{
    RawBuffer buffer(device.get(), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                     VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 256, "addressed");
    EXPECT_NE(buffer.GetDeviceAddress(0, 256), 0u);
}
