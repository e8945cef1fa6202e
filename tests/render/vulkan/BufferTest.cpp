// Raw buffers and the vertex and index buffers behind the renderer's handles, on lavapipe.
#include "VulkanFixture.h"

#include <Buffer.h>
#include <BufferVk.h>
#include <BufferVkHost.h>
#include <MemoryStats.h>
#include <RawBuffer.h>
#include <RetireQueue.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Nimbara;
using namespace Nimbara::Vulkan;

using VulkanBuffers = VulkanFixture;

// The extra flags are ORed onto the bits the kind selects, and a kind outside the known set adds
// no bits of its own, so kind -1 with extra 0x20000 gives just 0x20000.
TEST(VulkanBufferKinds, UsageFlagsPerKind)
{
    // Expected values are raw Vulkan bits. Every known kind but staging adds TRANSFER_DST (0x2) to
    // its own bit so that it can be copied into: vertex is 0x80 | 0x2 = 0x82. Staging is a copy
    // source, 0x1.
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

// The dynamic flag alone decides between the two layouts, whatever the kind: one mapped buffer
// written directly, or an unmapped main buffer fed from a staging buffer of the same size.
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
        // The loop shares its expectations between cases, so the trace tells which case a failure
        // belongs to.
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
            // An assertion, because the next lines dereference the staging buffer.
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
    // Two rounds with different fills show that staging can be mapped again after an upload
    // unmapped it, and that the second upload really replaces the 0x11 bytes of the first.
    for (uint8_t fill : {uint8_t(0x11), uint8_t(0x22)}) {
        auto* bytes = static_cast<uint8_t*>(buffer.MapStaging());
        ASSERT_NE(bytes, nullptr);
        std::memset(bytes, fill, size_t(buffer.SizeInBytes()));
        // The argument says whether to free the staging buffer afterwards. False keeps it for the
        // next round.
        ASSERT_TRUE(buffer.UploadAll(false));
        EXPECT_EQ(buffer.GetStagingBuffer()->GetMapped(), nullptr);  // unmapped by the upload
        ASSERT_NE(buffer.GetStagingBuffer(), nullptr);               // and kept
        EXPECT_EQ(host.ReadBuffer(buffer.GetVkBuffer(), buffer.SizeInBytes()),
                  std::vector<uint8_t>(size_t(buffer.SizeInBytes()), fill));
    }
    // A part of it, then past its end (refused).
    auto* bytes = static_cast<uint8_t*>(buffer.MapStaging());
    bytes[50] = 0x33;
    // Offset 48 and length 4 cover bytes 48 to 51, which include the changed byte 50.
    EXPECT_TRUE(buffer.Upload(48, 4, false));
    EXPECT_EQ(host.ReadBuffer(buffer.GetVkBuffer(), 96)[50], 0x33);
    // The buffer holds two vertices, 96 bytes, and 90 + 7 = 97 ends one byte past it.
    EXPECT_FALSE(buffer.Upload(90, 7, false));
    // In 64 bits this offset plus 2 wraps round to 1, so a bounds check that simply added the two
    // would let it through.
    EXPECT_FALSE(buffer.Upload(~0ull, 2, false));
    // A freeing upload leaves no host copy behind.
    EXPECT_TRUE(buffer.UploadAll(true));
    EXPECT_EQ(buffer.GetStagingBuffer(), nullptr);
    EXPECT_EQ(buffer.MapStaging(), nullptr);
    // With the staging buffer freed there is nothing left to copy from, so later uploads report
    // failure.
    EXPECT_FALSE(buffer.UploadAll(false));
}

TEST_F(VulkanBuffers, UnnamedRawBuffersAreNumberedByTheLiveCount)
{
    // Default names come from the live count, so a raw buffer left over from elsewhere would shift
    // the numbers expected below.
    ASSERT_EQ(RawBuffer::LiveCount(), 0);
    const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    {
        RawBuffer first(device.get(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, visible, 16, "");
        RawBuffer second(device.get(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, visible, 16, "");
        // A buffer with its own name takes no number but still counts as live, which makes the
        // total 3.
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
    // The capture has to start before the buffer is constructed, because the failure is printed
    // during construction.
    StdoutCapture capture;
    // Requesting protected memory is what makes the allocation fail here. The constructor still
    // returns, leaving an object whose calls must cope with a null handle.
    RawBuffer buffer(device.get(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_PROTECTED_BIT, 16, "none");
    EXPECT_EQ(buffer.GetVkBuffer(), VK_NULL_HANDLE);
    EXPECT_EQ(buffer.Map(0, VK_WHOLE_SIZE), VK_ERROR_MEMORY_MAP_FAILED);
    EXPECT_EQ(buffer.GetMapped(), nullptr);
    // Zero stands for no address, so callers can test for it.
    EXPECT_EQ(buffer.GetDeviceAddress(0, 16), 0u);
    EXPECT_NE(capture.Take().find("Fatal : VkResult is \"ERROR_OUT_OF_DEVICE_MEMORY\""), std::string::npos);
}

TEST_F(VulkanBuffers, DeviceAddressesOfBuffersMadeForThem)
{
    // Vulkan only allows querying an address when the buffer was created with the device address
    // usage bit.
    RawBuffer buffer(device.get(), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                     VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 256, "addressed");
    EXPECT_NE(buffer.GetDeviceAddress(0, 256), 0u);
}

namespace {

// The context side of a BufferVk: a frame index the test sets, and a record of binds.
class FrameHost : public BufferVkHost
{
public:
    // The retire queue is built for the same number of frames as the host reports, so both agree
    // on when a round of frames is complete.
    FrameHost(Device* vulkanDevice, int frames) : device(vulkanDevice), numFrames(frames), retired(frames) {}
    Device* GetDevice() const override { return device; }
    int GetNumBufferedFrames() const override { return numFrames; }
    int GetFrameIndex() const override { return frameIndex; }
    // Only records the call, so tests can check which copy was chosen and for which binding index.
    void BindBuffer(RawBuffer* buffer, int bindingIndex) override { binds.emplace_back(buffer, bindingIndex); }
    // The queue belongs to this host, so a BufferVk must be deleted while its host is still alive.
    RetireQueue* GetRetireQueue() override { return &retired; }

    Device* device;
    int numFrames;
    // -1 means that no frame is being recorded yet.
    int frameIndex = -1;
    RetireQueue retired;
    std::vector<std::pair<RawBuffer*, int>> binds;
};

}  // namespace

TEST_F(VulkanBuffers, PerFrameGeneralBuffersMapTheCurrentFramesCopy)
{
    FrameHost frames(device.get(), 3);
    BufferUsage usage;
    usage.perFrame = true;
    // Kind 1 is a uniform buffer, as the usage check below shows. It is allocated with new because
    // the test deletes it midway to watch what happens to its copies.
    auto* buffer = new BufferVk("sky constants", 1, 256, usage, &frames);
    ASSERT_EQ(buffer->GetRawBuffers().size(), 3u);
    for (RawBuffer* raw : buffer->GetRawBuffers()) {
        EXPECT_EQ(raw->GetUsage(), VkBufferUsageFlags(VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT));
        EXPECT_EQ(raw->GetName(), "sky constants");
        ASSERT_NE(raw->GetMapped(), nullptr);
        // New copies start zeroed over all 256 bytes.
        EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(raw->GetMapped()),
                                       static_cast<uint8_t*>(raw->GetMapped()) + 256),
                  std::vector<uint8_t>(256, 0));
    }
    EXPECT_EQ(buffer->GetSize(nullptr), 256);
    // Frame 0 while no frame is set, then the frame being recorded.
    EXPECT_EQ(buffer->Map(0, 256, nullptr), buffer->GetRawBuffers()[0]->GetMapped());
    frames.frameIndex = 2;
    EXPECT_EQ(buffer->Map(0, 256, nullptr), buffer->GetRawBuffers()[2]->GetMapped());
    // The offset is added to the start of the current frame's copy. An offset equal to the size,
    // or a negative one, gives null instead.
    EXPECT_EQ(buffer->Map(16, 4, nullptr), static_cast<char*>(buffer->GetRawBuffers()[2]->GetMapped()) + 16);
    EXPECT_EQ(buffer->Map(256, 4, nullptr), nullptr);
    EXPECT_EQ(buffer->Map(-4, 4, nullptr), nullptr);
    buffer->Bind(5, nullptr);
    ASSERT_EQ(frames.binds.size(), 1u);
    EXPECT_EQ(frames.binds[0], std::make_pair(buffer->GetRawBuffers()[2], 5));
    // Frame indices that are not buffered frames select nothing.
    for (int index : {3, -2}) {
        frames.frameIndex = index;
        EXPECT_EQ(buffer->Map(0, 256, nullptr), nullptr) << index;
        buffer->Bind(1, nullptr);
    }
    // Still the one bind from frame 2: the two calls in the loop never reached the host.
    EXPECT_EQ(frames.binds.size(), 1u);

    // Deleted while frames may read it: the copies wait out the frames in flight.
    const MemoryStats& stats = *device->GetMemoryStats();
    // Taken before the delete, so it includes the three copies.
    const size_t live = stats.GetBufferCount();
    delete buffer;
    // Deleting the BufferVk only hands its copies to the retire queue, so the count has not moved
    // yet.
    EXPECT_EQ(stats.GetBufferCount(), live);
    // One full round over frame indices 0, 1 and 2 lets the queue release all three copies.
    for (int frame = 0; frame < 3; ++frame)
        frames.retired.BeginFrame(frame);
    EXPECT_EQ(stats.GetBufferCount(), live - 3);
}

TEST_F(VulkanBuffers, GeneralBufferKindsAndTheirFailures)
{
    FrameHost frames(device.get(), 2);
    BufferUsage usage;
    // Kind 0 is a storage buffer, and a null name is stored as an empty string.
    auto* storage = new BufferVk(nullptr, 0, 64, usage, &frames);
    ASSERT_EQ(storage->GetRawBuffers().size(), 1u);  // not per frame: one copy
    EXPECT_EQ(storage->GetRawBuffers()[0]->GetUsage(), VkBufferUsageFlags(VK_BUFFER_USAGE_STORAGE_BUFFER_BIT));
    EXPECT_STREQ(storage->GetName(), "");
    // Without perFrame the single copy serves every frame, so index 1 still maps copy 0 rather
    // than looking for a second one.
    frames.frameIndex = 1;
    EXPECT_EQ(storage->Map(0, 64, nullptr), storage->GetRawBuffers()[0]->GetMapped());
    delete storage;

    StdoutCapture capture;
    // An unknown kind prints a message and leaves the object with no copies. Mapping then gives
    // null and binding does nothing, so it can still be used and deleted.
    auto* unknown = new BufferVk("odd", 7, 64, usage, &frames);
    EXPECT_TRUE(unknown->GetRawBuffers().empty());
    EXPECT_EQ(unknown->Map(0, 64, nullptr), nullptr);
    unknown->Bind(0, nullptr);
    delete unknown;
    EXPECT_NE(capture.Take().find(": uknown buffer type\n"), std::string::npos);
    usage.perFrame = true;
    // Zero buffered frames means zero per-frame copies. A size of zero, tried next, also creates
    // none.
    FrameHost none(device.get(), 0);
    auto* empty = new BufferVk("none", 1, 64, usage, &none);
    EXPECT_TRUE(empty->GetRawBuffers().empty());
    delete empty;
    auto* zero = new BufferVk("zero", 1, 0, usage, &frames);
    EXPECT_TRUE(zero->GetRawBuffers().empty());
    delete zero;
    // Covers the Bind on the unknown kind above, which must not have reached the host.
    EXPECT_TRUE(frames.binds.empty());
    // No frame begins in this test, so the deleted storage buffer's copy is still queued. Draining
    // releases it without waiting for a round of frames.
    frames.retired.Drain();
}
