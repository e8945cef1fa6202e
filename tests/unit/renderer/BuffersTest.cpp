// Vertex and index buffers over the fake renderer library, the vertex lock-and-copy fallback, the
// general Buffer objects and the Vertex value.

#include "FakeRendererFixture.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexBuffer.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

using Nimbara::BufferUsage;
using Nimbara::IndexBuffer;
using Nimbara::Renderer;
using Nimbara::Vertex;
using Nimbara::VertexBuffer;
using NimbaraFake::Args;
using NimbaraFake::FakeRendererLog;

namespace NimbaraTest {
namespace {

using Names = std::vector<std::string>;
using RendererBuffersTest = FakeRendererTest;

Vertex MakeVertex(float base)
{
    Vertex v{};
    v.SetPosition(base, base + 1, base + 2, 1);
    v.SetColor(Nimbara::Color(0.5f, 0.25f, base / 100, 1));
    v.SetUV(base * 2, base * 3);
    return v;
}

bool SameVertex(const Vertex& a, const Vertex& b)
{
    return std::memcmp(&a, &b, sizeof(Vertex)) == 0;
}

TEST(RendererVertexTest, SettersFillTheThreeGroups)
{
    Vertex v{};
    v.SetColor(255, 128, 0, 255);
    EXPECT_EQ(v.r, 1.0f);
    EXPECT_EQ(v.g, 128 / 255.0f);
    EXPECT_EQ(v.b, 0.0f);
    EXPECT_EQ(v.a, 1.0f);
    v.SetS(3);
    v.SetT(4);
    v.SetUV(0.25f, 0.75f);
    EXPECT_EQ(v.GetU(), 0.25f);
    EXPECT_EQ(v.GetV(), 0.75f);
    EXPECT_EQ(v.GetS(), 0.0f);
    EXPECT_EQ(v.t, 0.0f);
}

TEST_F(RendererBuffersTest, LifetimeAllocatesReleasesAndLogsTheLiveCount)
{
    auto renderer = MakeRenderer(5, log);
    std::ostringstream lines;
    const int before = VertexBuffer::GetLiveCount();
    const BufferUsage usage{true, true, false, false, 3, true};
    {
        VertexBuffer buffer(8, "Nimbara::Test::VertexBuffer", nullptr, renderer.get(), usage, &lines);
        EXPECT_NE(buffer.GetHandle(), nullptr);
        EXPECT_EQ(buffer.GetCount(), 8);
        EXPECT_EQ(VertexBuffer::GetLiveCount(), before + 1);
        EXPECT_EQ(log.Last("AllocateVertexBuffer")->args,
                  (Args{"8", "Nimbara::Test::VertexBuffer", "usage(1,1,0,0,3,1)", "ctx1"}));
        EXPECT_EQ(Info().liveObjects, 2);  // the context and the buffer
    }
    EXPECT_EQ(VertexBuffer::GetLiveCount(), before);
    EXPECT_EQ(log.Last("ReleaseVertexBuffer")->args, (Args{"vb1", "ctx1"}));
    EXPECT_EQ(Info().liveObjects, 1);
    EXPECT_EQ(lines.str(), "(c): Num of Vertex Buffers: " + std::to_string(before + 1) +
                               "\n(d): Num of Vertex Buffers: " + std::to_string(before) + "\n");

    std::ostringstream indexLines;
    const int indexBefore = IndexBuffer::GetLiveCount();
    {
        IndexBuffer indices(4, nullptr, nullptr, renderer.get(), usage, &indexLines);
    }
    EXPECT_EQ(indexLines.str(), "(c): Num of Index Buffers: " + std::to_string(indexBefore + 1) +
                                    "\n(d): Num of Index Buffers: " + std::to_string(indexBefore) + "\n");
    EXPECT_EQ(log.Count("ReleaseIndexBuffer"), 1u);
}

TEST_F(RendererBuffersTest, FailedAllocationKeepsTheCountAndForwardsTheNullHandle)
{
    auto renderer = MakeRenderer(5, log);
    log.failing.insert("AllocateVertexBuffer");
    Vertex v[1] = {};
    {
        VertexBuffer buffer(6, nullptr, nullptr, renderer.get(), BufferUsage{});
        EXPECT_EQ(buffer.GetHandle(), nullptr);
        EXPECT_EQ(buffer.GetCount(), 6);
        EXPECT_FALSE(buffer.LockBuffer());
        EXPECT_EQ(buffer.GetVertices(), nullptr);
        EXPECT_FALSE(buffer.Get(0, v, 1));
        EXPECT_EQ(log.Last("LockVertexBuffer")->args, (Args{"null"}));
    }
    // Nothing to release.
    EXPECT_EQ(log.Count("ReleaseVertexBuffer"), 0u);
}

TEST_F(RendererBuffersTest, LockSequenceWritesWhatReadsReturn)
{
    auto renderer = MakeRenderer(5, log);
    VertexBuffer buffer(3, nullptr, nullptr, renderer.get(), BufferUsage{});
    ASSERT_TRUE(buffer.LockBuffer());
    Vertex* mapped = buffer.GetVertices();
    ASSERT_NE(mapped, nullptr);
    for (int i = 0; i < 3; ++i)
        mapped[i] = MakeVertex(static_cast<float>(i));
    ASSERT_TRUE(buffer.UnlockBuffer());
    Vertex read[2] = {};
    ASSERT_TRUE(buffer.Get(1, read, 2));
    EXPECT_TRUE(SameVertex(read[0], MakeVertex(1)));
    EXPECT_TRUE(SameVertex(read[1], MakeVertex(2)));
    EXPECT_EQ(log.Count("GetVertexBuffer"), 1u);

    IndexBuffer indices(4, nullptr, nullptr, renderer.get(), BufferUsage{});
    ASSERT_TRUE(indices.LockBuffer());
    unsigned int* data = indices.GetIndices();
    ASSERT_NE(data, nullptr);
    for (unsigned int i = 0; i < 4; ++i)
        data[i] = 3 - i;
    EXPECT_TRUE(indices.UnlockBuffer());
    EXPECT_EQ(indices.GetIndices()[0], 3u);

    log.Clear();
    EXPECT_TRUE(buffer.DrawIndexedStrip(indices, true));
    EXPECT_EQ(log.Last("DrawStrip")->args, (Args{"ib1", "0", "4", "3", "true", "ctx1"}));
    EXPECT_TRUE(buffer.IncrementOffsetIndex());
    EXPECT_EQ(log.Last("IncrementOffsetIndex")->args, (Args{"vb1", "ctx1"}));
}

TEST_F(RendererBuffersTest, ReadAndUpdateFallBackToLockingAndCopying)
{
    // Without the two exports, and with the exports present but failing: either way the data go
    // through lock, map, copy, unlock, and come back unchanged.
    for (bool exported : {false, true}) {
        SCOPED_TRACE(exported);
        FakeRendererLog caseLog;
        if (exported) {
            loader.SetRendererLibraryDirPath(nullptr);
            caseLog.failing = {"GetVertexBuffer", "UpdateVertexBuffer"};
        } else {
            UseVariant("no-vertex-readback");
        }
        auto renderer = MakeRenderer(5, caseLog);
        VertexBuffer buffer(4, nullptr, nullptr, renderer.get(), BufferUsage{});
        const Vertex written[2] = {MakeVertex(7), MakeVertex(9)};
        caseLog.Clear();
        ASSERT_TRUE(buffer.Update(2, written, 2, true));
        Names expected{"LockVertexBuffer", "GetVertices", "UnlockVertexBuffer"};
        if (exported)
            expected.insert(expected.begin(), "UpdateVertexBuffer");
        EXPECT_EQ(caseLog.Names(), expected);

        Vertex read[3] = {};
        ASSERT_TRUE(buffer.Get(1, read, 3));
        EXPECT_TRUE(SameVertex(read[0], Vertex{}));
        EXPECT_TRUE(SameVertex(read[1], written[0]));
        EXPECT_TRUE(SameVertex(read[2], written[1]));
    }
}

TEST_F(RendererBuffersTest, FallbackWithoutMappedVerticesReportsFailure)
{
    UseVariant("no-vertex-readback");
    auto renderer = MakeRenderer(5, log);
    VertexBuffer buffer(2, nullptr, nullptr, renderer.get(), BufferUsage{});
    log.failing.insert("GetVertices");
    const Vertex v[1] = {MakeVertex(1)};
    Vertex read[1] = {};
    log.Clear();
    EXPECT_FALSE(buffer.Update(0, v, 1, false));
    EXPECT_FALSE(buffer.Get(0, read, 1));
    // The buffer is unlocked again all the same.
    EXPECT_EQ(log.Count("UnlockVertexBuffer"), 2u);
}

TEST_F(RendererBuffersTest, RangesOutsideTheBufferAreRefused)
{
    auto renderer = MakeRenderer(5, log);
    VertexBuffer buffer(4, nullptr, nullptr, renderer.get(), BufferUsage{});
    Vertex v[4] = {};
    log.Clear();
    EXPECT_FALSE(buffer.Update(3, v, 2, false));
    EXPECT_FALSE(buffer.Update(-1, v, 1, false));
    EXPECT_FALSE(buffer.Get(0, v, 5));
    EXPECT_FALSE(buffer.Get(0, nullptr, 1));
    EXPECT_FALSE(buffer.Get(2147483647, v, 2));
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(buffer.Get(0, v, 4));
    EXPECT_TRUE(buffer.Update(4, nullptr, 0, false));
}

// Counts what passes through it; the fake renderer library must allocate through this one.
class CountingAllocator : public Nimbara::Allocator
{
public:
    void* alloc(size_t bytes) override
    {
        ++allocations;
        return std::malloc(bytes ? bytes : 1);
    }
    void dealloc(void* p) override
    {
        if (p)
            ++deallocations;
        std::free(p);
    }
    int allocations = 0;
    int deallocations = 0;
};

TEST_F(RendererBuffersTest, GeneralBuffersComeFromTheLibraryAllocator)
{
    CountingAllocator counting;
    Nimbara::Allocator* previous = Nimbara::Allocator::sAllocator;
    Nimbara::Allocator::sAllocator = &counting;
    {
        auto renderer = MakeRenderer(5, log);
        EXPECT_EQ(Info().currentAllocator, &counting);
        const BufferUsage usage{false, false, true, false, 1, false};
        const int allocationsBefore = counting.allocations;
        const int deallocationsBefore = counting.deallocations;
        Nimbara::Buffer* buffer = renderer->CreateBuffer("textures_buffer", 1, 64, &usage);
        ASSERT_NE(buffer, nullptr);
        const int made = counting.allocations - allocationsBefore;
        EXPECT_GT(made, 0);
        EXPECT_EQ(buffer->GetSize(renderer->GetContext()), 64);
        EXPECT_STREQ(buffer->GetName(), "textures_buffer");
        EXPECT_EQ(buffer->GetType(), 1);
        EXPECT_TRUE(buffer->GetUsage().keepCpuCopy);
        const uint64_t addresses[2] = {11, 22};
        buffer->Write(0, sizeof(addresses), addresses);
        auto* mapped = static_cast<uint64_t*>(buffer->Map(0, 64, renderer->GetContext()));
        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(mapped[1], 22u);
        buffer->Unmap(0, 64, renderer->GetContext());
        EXPECT_EQ(Info().liveBuffers, 1);
        renderer->DestroyBuffer(buffer);
        EXPECT_EQ(Info().liveBuffers, 0);
        // Everything the buffer took went back to the same allocator.
        EXPECT_EQ(counting.allocations - allocationsBefore, made);
        EXPECT_EQ(counting.deallocations - deallocationsBefore, made);
    }
    Nimbara::Allocator::sAllocator = previous;
}

}  // namespace
}  // namespace NimbaraTest
