// Buffer pools and per-frame buffers, on lavapipe (the buffers are real, the bookkeeping is what
// is checked).
#include "VulkanFixture.h"

#include <Buffer.h>
#include <BufferPool.h>
#include <FrameIndexedBuffer.h>
#include <FrameIndexedBufferManager.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Nimbara;
using namespace Nimbara::Vulkan;

class VulkanPools : public VulkanFixture
{
protected:
    // Returns an owning raw pointer: the test must hand it to a pool or delete it.
    Vulkan::Buffer* Make(uint64_t bytes)
    {
        BufferUsage usage;
        usage.dynamic = true;  // no staging copy: one device buffer each
        return new Vulkan::Buffer(device.get(), BufferKindVertex, bytes, usage, 0, "");
    }
};

TEST_F(VulkanPools, TakeFindsTheSmallestSufficientSize)
{
    BufferPool pool(device.get(), "vertexBuffersPool");
    EXPECT_EQ(pool.Take(1), nullptr);  // empty
    Vulkan::Buffer* small = Make(480);
    Vulkan::Buffer* large = Make(960);
    pool.Return(large);
    pool.Return(small);
    // Of 480 and 960, only 960 can hold 500 bytes, so the small buffer stays behind.
    EXPECT_EQ(pool.Take(500), large);
    // The 480 buffer is still in the pool, but a buffer that is too short is never offered in
    // place of null.
    EXPECT_EQ(pool.Take(500), nullptr);  // the caller makes a new one
    // A size equal to the request is sufficient.
    EXPECT_EQ(pool.Take(480), small);
    pool.Return(small);
    pool.Return(large);
    // Asking for 1 byte gives the smallest buffer there is, whole: it is not cut down, so it can
    // later go back under its 480 bytes.
    EXPECT_EQ(pool.Take(1), small);  // taken buffers keep their size
    EXPECT_EQ(small->SizeInBytes(), 480u);
    pool.Return(small);
    EXPECT_EQ(pool.Size(), 2u);
}

TEST_F(VulkanPools, EqualSizesComeOutInTheOrderReturned)
{
    BufferPool pool(device.get(), "indexBuffersPool");
    std::vector<Vulkan::Buffer*> buffers;
    for (int i = 0; i < 4; ++i)
        buffers.push_back(Make(96));
    for (Vulkan::Buffer* buffer : buffers)
        pool.Return(buffer);
    // Among buffers of one size the pool is first in, first out. Reuse by the frame-indexed
    // manager, tested further down, relies on this to get its buffers back in frame order.
    for (Vulkan::Buffer* buffer : buffers)
        EXPECT_EQ(pool.Take(96), buffer);
    for (Vulkan::Buffer* buffer : buffers)
        pool.Return(buffer);
}

TEST_F(VulkanPools, TakeManyIsAllOrNothing)
{
    BufferPool pool(device.get(), "vertexBuffersPoolDynamic");
    Vulkan::Buffer* first = Make(200);
    Vulkan::Buffer* second = Make(200);
    Vulkan::Buffer* tooSmall = Make(100);
    pool.Return(first);
    pool.Return(tooSmall);
    pool.Return(second);
    // The list starts with a null entry so that finding it empty shows TakeMany clears it even
    // when it fails.
    std::vector<Vulkan::Buffer*> out{nullptr};
    // Two buffers of 200 reach 150 bytes and the one of 100 does not, so three cannot be had and
    // none may leave the pool.
    pool.TakeMany(out, 150, 3);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(pool.Size(), 3u);
    // The pool is as it was: same buffers, same order.
    pool.TakeMany(out, 150, 2);
    EXPECT_EQ(out, (std::vector<Vulkan::Buffer*>{first, second}));
    // A request for none succeeds by clearing the list. The two buffers taken before are still the
    // test's, which returns them below.
    pool.TakeMany(out, 1, 0);
    EXPECT_TRUE(out.empty());
    pool.Return(first);
    pool.Return(second);
}

TEST_F(VulkanPools, LogLinesAtTheirLevels)
{
    BufferPool pool(device.get(), "vertexBuffersPool");
    StdoutCapture capture;
    pool.Return(nullptr);
    pool.Return(Make(48));
    // Take passes ownership to the caller, so the buffer is deleted here and not by the pool.
    delete pool.Take(48);
    EXPECT_EQ(capture.Take(), "buffer == nullptr\n");  // the took/returned lines are chatter
}

TEST_F(VulkanPools, PerFrameBuffersHoldTheirCopiesAndWrap)
{
    FrameIndexedBufferManager manager(2, device.get());
    BufferUsage usage;
    usage.dynamic = true;
    usage.perFrame = true;
    usage.offsetCount = 4;
    // The handle stands for the whole group: it is the buffer of frame 0, and the others are
    // reached through its FrameIndexedBuffer.
    Vulkan::Buffer* handle = manager.Allocate(100, "particles", usage);
    ASSERT_NE(handle, nullptr);
    FrameIndexedBuffer* group = handle->GetFrameIndexedBuffer();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetBuffers().size(), 2u);
    EXPECT_EQ(group->GetBuffers()[0], handle);
    for (Vulkan::Buffer* buffer : group->GetBuffers()) {
        // 100 elements take 4800 bytes here, 48 each, and four copies make 4 x 4800 = 19200 in
        // every frame's buffer.
        EXPECT_EQ(buffer->SizeInBytes(), 19200u);
        EXPECT_EQ(buffer->GetFrameIndexedBuffer(), group);
    }
    EXPECT_EQ(group->GetOffsetSize(), 4800u);
    EXPECT_EQ(manager.RegisteredCount(), 1u);

    // Before the first increment of a frame the offset is that of the first copy.
    EXPECT_EQ(group->GetOffsetIndex(), -1);
    EXPECT_EQ(group->GetOffset(), 0u);
    // Increment comes before use: the index goes from -1 to 0, 1, 2 and 3, giving these four
    // offsets.
    const uint64_t offsets[] = {0, 4800, 9600, 14400};
    for (uint64_t expected : offsets) {
        group->IncrementOffsetIndex(device.get());
        EXPECT_EQ(group->GetOffset(), expected);
    }
    {
        StdoutCapture capture;
        // Index 4 would start at 4 x 4800 = 19200, the end of the buffer, so it becomes 0 and one
        // line is printed.
        group->IncrementOffsetIndex(device.get());  // the fifth: back to the first copy
        EXPECT_EQ(capture.Take(), "offsetIndex * offsetSize == SizeInBytes(), wrapping around\n");
    }
    EXPECT_EQ(group->GetOffsetIndex(), 0);
    // The reset goes back to -1 rather than 0, so that the next increment lands on the first copy
    // and does not skip it.
    manager.ResetOffsets();
    EXPECT_EQ(group->GetOffsetIndex(), -1);

    // Frame selection: -1 (no frame yet) is frame 0; other negatives and indices past the last
    // frame select nothing.
    EXPECT_EQ(group->GetFrameBuffer(-1), handle);
    EXPECT_EQ(group->GetFrameBuffer(0), handle);
    EXPECT_EQ(group->GetFrameBuffer(1), group->GetBuffers()[1]);
    for (int index : {-2, -100, 2, 7})
        EXPECT_EQ(group->GetFrameBuffer(index), nullptr) << index;

    // Released buffers go to the manager's pool and serve the next allocation of that size.
    const std::vector<Vulkan::Buffer*> made = group->GetBuffers();
    // Releasing the handle gives back the buffers of both frames. Their list was copied beforehand
    // because the group is not to be used after this.
    manager.Release(handle);
    EXPECT_EQ(manager.RegisteredCount(), 0u);
    EXPECT_EQ(manager.GetPool().Size(), 2u);
    Vulkan::Buffer* again = manager.Allocate(100, "particles", usage);
    ASSERT_NE(again, nullptr);
    // The vectors must match in order too: frame 0 gets its former buffer again, and so does frame
    // 1.
    EXPECT_EQ(again->GetFrameIndexedBuffer()->GetBuffers(), made);
    EXPECT_EQ(manager.GetPool().Size(), 0u);
    manager.Release(again);
}

TEST_F(VulkanPools, SingleCopyBuffersAreNotRegisteredAndStayAtOffsetZero)
{
    FrameIndexedBufferManager manager(3, device.get());
    BufferUsage usage;
    usage.perFrame = true;
    usage.offsetCount = 1;
    Vulkan::Buffer* handle = manager.Allocate(10, "", usage);
    ASSERT_NE(handle, nullptr);
    FrameIndexedBuffer* group = handle->GetFrameIndexedBuffer();
    EXPECT_EQ(group->GetBuffers().size(), 3u);
    EXPECT_EQ(handle->SizeInBytes(), 480u);
    // With a single copy the offset never moves, so there is nothing for ResetOffsets to do and
    // the manager does not track the group.
    EXPECT_EQ(manager.RegisteredCount(), 0u);
    // The first increment takes the index from -1 to 0 and the later ones leave it there.
    for (int i = 0; i < 5; ++i) {
        group->IncrementOffsetIndex(device.get());
        EXPECT_EQ(group->GetOffset(), 0u);
        EXPECT_EQ(group->GetOffsetIndex(), 0);
    }
    manager.Release(handle);
}

TEST_F(VulkanPools, CopiesStayInsideTheSmallestFramesBuffer)
{
    // A pooled buffer of frame 0 larger than the one of frame 1: the wrap follows the smaller.
    Vulkan::Buffer* big = Make(4 * 480);
    // 960 bytes hold two copies of 480, while the other buffer holds four.
    Vulkan::Buffer* exact = Make(2 * 480);
    FrameIndexedBuffer group({big, exact}, 480);
    StdoutCapture capture;
    group.IncrementOffsetIndex(device.get());
    group.IncrementOffsetIndex(device.get());
    EXPECT_EQ(group.GetOffset(), 480u);
    // The third copy would start at 2 x 480 = 960, the end of the smaller buffer, so the offset
    // returns to 0 although the larger one has room up to 1920.
    group.IncrementOffsetIndex(device.get());
    EXPECT_EQ(group.GetOffset(), 0u);
    EXPECT_EQ(CountOf(capture.Take(), "wrapping around"), 1);
    // The group is still in scope when its buffers are deleted, so its destructor must neither
    // delete nor touch them.
    delete big;
    delete exact;
}

TEST_F(VulkanPools, PerFrameAllocationsThatCannotBeMadeAnswerNull)
{
    BufferUsage usage;
    usage.perFrame = true;
    usage.offsetCount = 2;
    StdoutCapture capture;
    FrameIndexedBufferManager none(0, device.get());
    // With zero frames there is no frame 0 buffer that could serve as the handle.
    EXPECT_EQ(none.Allocate(10, "", usage), nullptr);
    FrameIndexedBufferManager two(2, device.get());
    EXPECT_EQ(two.Allocate(0, "", usage), nullptr);
    EXPECT_EQ(two.Allocate(-5, "", usage), nullptr);
    two.Release(nullptr);
    const std::string out = capture.Take();
    // One line for each refused Allocate: no frames, a count of 0 and a count of -5. Releasing
    // null adds none of these and puts nothing in the pool.
    EXPECT_EQ(CountOf(out, "Could not allocate buffers!\n"), 3) << out;
    EXPECT_EQ(two.GetPool().Size(), 0u);
}
