// Vertex, index and general buffers of the OpenGL renderer, read back from GL. Also run on GL 3.2
// without direct state access and buffer storage (CTest entry OpenGLRendererTests.GL32).
#include "BufferGL.h"
#include "NB_Buffer.h"
#include "OpenGlStream.h"
#include "RendererFixture.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace Nimbara;

// Writes buffers through the renderer's context or the buffer object, then checks the bytes GL
// holds under the buffer's handle. An immediate context, MakeContext(false), reaches GL by the
// time the call returns, while a recording one, MakeContext(true), keeps uploads and releases
// until ExecuteStream runs them in order. Vertex and index buffers go back to their context
// through a Release call and are handed out again from a pool, so the tests never delete them.
// General buffers come from CreateBuffer and belong to the test's unique_ptr.
class OpenGLBuffers : public NimbaraTest::RendererTest
{
protected:
    // Derives the whole vertex from three numbers so that a misplaced one shows up. MakeVertex(5,
    // 0.9f, 0.7f) gives position (5, 6, 7, 1), colour (0.9, 0.5, 0.25, 1) and texture coordinates
    // (0.7, 1.2).
    static Vertex MakeVertex(float position, float red, float u)
    {
        // The tests compare whole vertices with memcmp, so members not set below need a known
        // value too.
        Vertex v = {};
        v.SetPosition(position, position + 1, position + 2, 1.0f);
        v.SetColor(Color(red, 0.5f, 0.25f, 1.0f));
        v.SetUV(u, u + 0.5f);
        return v;
    }
    // Takes first and count in vertices and reads GL by handle, bypassing the context's own read
    // path, so a fault there cannot hide a bad upload. The handle must already exist; while
    // recording, that can mean calling ExecuteStream first.
    std::vector<Vertex> ReadVertices(const NB_Buffer* buffer, int first, int count)
    {
        // The casts make the byte offset and size GL's pointer-sized types before multiplying.
        // With 48-byte vertices, first 2 and count 2 read 96 bytes from offset 96.
        std::vector<unsigned char> bytes =
            ReadBuffer(buffer->GetHandle(), first * GLintptr(sizeof(Vertex)), count * GLsizeiptr(sizeof(Vertex)));
        std::vector<Vertex> vertices(static_cast<size_t>(count));
        std::memcpy(vertices.data(), bytes.data(), bytes.size());
        return vertices;
    }
};

// A release clears the GL handle but keeps the object, which the next allocation of its kind takes
// over whatever size it asks for. Two index buffers are needed to tell a queue from a stack.
TEST_F(OpenGLBuffers, ReleasedBuffersComeBackFromThePoolFirstInFirstOut)
{
    Context* context = MakeContext(false);
    ASSERT_NE(context, nullptr);
    BufferUsage usage;
    usage.createNow = true;
    NB_Buffer* ten = context->AllocateVertexBuffer(10, "ten", usage);
    ASSERT_NE(ten, nullptr);
    EXPECT_NE(ten->GetHandle(), 0u) << "byte 0 of the usage record creates the GL buffer at once";
    ASSERT_NE(context->GetVertices(ten), nullptr);
    ASSERT_TRUE(context->UnlockVertexBuffer(ten));
    EXPECT_TRUE(context->ReleaseVertexBuffer(ten));
    EXPECT_EQ(ten->GetHandle(), 0u);
    EXPECT_EQ(context->GetVertexBufferPoolSize(), 1u);

    NB_Buffer* twenty = context->AllocateVertexBuffer(20, "twenty", usage);
    EXPECT_EQ(twenty, ten);
    // Sizes are in bytes: 20 vertices of 48 bytes each. The 480 bytes of the object's first use
    // must not remain.
    EXPECT_EQ(twenty->GetSize(), 960);
    EXPECT_FALSE(twenty->HasCpuCopy());
    EXPECT_EQ(context->GetVertexBufferPoolSize(), 0u);

    NB_Buffer* first = context->AllocateIndexBuffer(3, nullptr, usage);
    NB_Buffer* second = context->AllocateIndexBuffer(6, nullptr, usage);
    // The release order sets the order of reuse: first goes in before second, so it must come out
    // first.
    ASSERT_TRUE(context->ReleaseIndexBuffer(first));
    ASSERT_TRUE(context->ReleaseIndexBuffer(second));
    EXPECT_EQ(context->AllocateIndexBuffer(1, nullptr, usage), first);
    EXPECT_EQ(context->AllocateIndexBuffer(1, nullptr, usage), second);
    // One index of 4 bytes, not the 12 bytes this object had when it held three.
    EXPECT_EQ(first->GetSize(), 4);
    for (NB_Buffer* buffer : {first, second})
        context->ReleaseIndexBuffer(buffer);
    context->ReleaseVertexBuffer(twenty);
}

TEST_F(OpenGLBuffers, ImmediateWritesAndReadsReachGLAtOnce)
{
    Context* context = MakeContext(false);
    ASSERT_NE(context, nullptr);
    NB_Buffer* buffer = context->AllocateVertexBuffer(4, "immediate", BufferUsage());
    ASSERT_NE(buffer, nullptr);
    // Written from vertex 2 of 4, these fill the buffer exactly to its end, so a wrong offset
    // would miss the compared range.
    const Vertex written[2] = {MakeVertex(1, 0.1f, 0.2f), MakeVertex(5, 0.9f, 0.7f)};
    ASSERT_TRUE(context->UpdateVertexBuffer(buffer, 2, written, 2, true));  // colours-only has no effect here
    ASSERT_NE(buffer->GetHandle(), 0u);
    std::vector<Vertex> held = ReadVertices(buffer, 2, 2);
    EXPECT_EQ(std::memcmp(held.data(), written, sizeof(written)), 0);
    Vertex read[2] = {};
    ASSERT_TRUE(context->GetVertexBuffer(buffer, 2, read, 2));
    EXPECT_EQ(std::memcmp(read, written, sizeof(written)), 0);

    Vertex* mapped = context->GetVertices(buffer);
    ASSERT_NE(mapped, nullptr);
    mapped[0] = MakeVertex(9, 0.3f, 0.3f);
    ASSERT_TRUE(context->UnlockVertexBuffer(buffer));
    EXPECT_EQ(ReadVertices(buffer, 0, 1)[0].x, 9.0f);
    context->ReleaseVertexBuffer(buffer);
}

// Covers the recording path: writes go to CPU memory, unlocking records them, and the GL buffer
// itself is first created when the stream runs.
TEST_F(OpenGLBuffers, DeferredVerticesReachGLOnlyAtExecuteStream)
{
    Context* context = MakeContext(true);
    ASSERT_NE(context, nullptr);
    NB_Buffer* buffer = context->AllocateVertexBuffer(3, "deferred", BufferUsage());
    ASSERT_NE(buffer, nullptr);
    Vertex* cpu = context->GetVertices(buffer);
    ASSERT_NE(cpu, nullptr);
    EXPECT_TRUE(buffer->HasCpuCopy()) << "a recording context writes through the CPU copy";
    for (int i = 0; i < 3; ++i)
        cpu[i] = MakeVertex(float(i), 0.5f, 0.5f);
    // Taken before the late change to cpu[1] below, so the comparison fails if the recording
    // refers to the CPU copy instead of holding its own.
    const std::vector<Vertex> expected(cpu, cpu + 3);
    ASSERT_TRUE(context->UnlockVertexBuffer(buffer));
    EXPECT_EQ(buffer->GetHandle(), 0u) << "nothing reaches GL before ExecuteStream";
    cpu[1].x = -100.0f;  // the recording holds its own copy of what was unlocked

    context->ExecuteStream();
    ASSERT_NE(buffer->GetHandle(), 0u);
    std::vector<Vertex> held = ReadVertices(buffer, 0, 3);
    EXPECT_EQ(std::memcmp(held.data(), expected.data(), sizeof(Vertex) * 3), 0);
    context->ReleaseVertexBuffer(buffer);
    // The release is recorded as well, so it needs another run to delete the GL buffer.
    context->ExecuteStream();
}

// The read and write rules fit together: colours read while recording come back all negative, and
// an update with all four negative keeps the GPU's colour, so writing them straight back changes
// nothing.
TEST_F(OpenGLBuffers, DeferredReadBackMarksColoursAndColourUpdatesKeepThem)
{
    Context* context = MakeContext(true);
    ASSERT_NE(context, nullptr);
    BufferUsage usage;
    usage.createNow = true;
    NB_Buffer* buffer = context->AllocateVertexBuffer(3, "colours", usage);
    ASSERT_NE(buffer, nullptr);
    const Vertex gpu[3] = {MakeVertex(1, 0.1f, 0.1f), MakeVertex(2, 0.2f, 0.2f), MakeVertex(3, 0.3f, 0.3f)};
    ASSERT_TRUE(context->UpdateVertexBuffer(buffer, 0, gpu, 3, false));
    // The upload must run first, because the later colour update relies on GL already holding
    // these vertices.
    context->ExecuteStream();

    // GL cannot be read while recording: colours come back as (-1, -1, -1, -1), the rest untouched.
    Vertex read[3] = {MakeVertex(7, 0.7f, 0.7f), MakeVertex(8, 0.8f, 0.8f), MakeVertex(9, 0.9f, 0.9f)};
    ASSERT_TRUE(context->GetVertexBuffer(buffer, 0, read, 3));
    for (const Vertex& v : read) {
        EXPECT_EQ(v.r, -1.0f);
        EXPECT_EQ(v.a, -1.0f);
    }
    EXPECT_EQ(read[1].x, 8.0f);
    EXPECT_EQ(read[2].u, 0.9f);

    // Colours only: vertex 0 keeps the GPU colour (all four given negative), vertex 1 takes
    // (0, -1, -1, -1) (not all negative), vertex 2 its new colour; no position changes.
    std::unique_ptr<Vertex[]> update(new Vertex[3]);
    // Position 99 and u 0 differ from what the GPU holds, so a colour update that also wrote them
    // would be caught below.
    for (int i = 0; i < 3; ++i)
        update[i] = MakeVertex(99, 0.0f, 0.0f);
    update[0].SetColor(Color(-1, -1, -1, -1));
    update[1].SetColor(Color(0, -1, -1, -1));
    update[2].SetColor(Color(1, 1, 0, 1));
    ASSERT_TRUE(context->UpdateVertexBuffer(buffer, 0, update.get(), 3, true));
    update.reset();  // the stream copied the vertices when it recorded them
    context->ExecuteStream();
    std::vector<Vertex> held = ReadVertices(buffer, 0, 3);
    EXPECT_EQ(held[0].r, 0.1f);
    EXPECT_EQ(held[0].g, 0.5f);
    EXPECT_EQ(held[1].r, 0.0f);
    // The rule looks at the four channels together. Red is 0 here, so the colour is written as
    // given and its negative channels are stored as -1.
    EXPECT_EQ(held[1].g, -1.0f);
    EXPECT_EQ(held[2].g, 1.0f);
    EXPECT_EQ(held[2].b, 0.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(held[i].x, gpu[i].x) << "positions stay as the GPU holds them";
        EXPECT_EQ(held[i].u, gpu[i].u) << "texture coordinates stay as the GPU holds them";
    }
    context->ReleaseVertexBuffer(buffer);
    context->ExecuteStream();
}

TEST_F(OpenGLBuffers, ReleaseAndReuseWithinOneRecordingKeepTheirOrder)
{
    Context* context = MakeContext(true);
    ASSERT_NE(context, nullptr);
    BufferUsage usage;
    usage.createNow = true;
    NB_Buffer* buffer = context->AllocateVertexBuffer(2, "reused", usage);
    ASSERT_NE(buffer, nullptr);
    // Kept by value, since the buffer object is given another handle later and the old GL name
    // must still be checked.
    GLuint first = buffer->GetHandle();
    ASSERT_NE(first, 0u);
    const Vertex old[2] = {MakeVertex(1, 0.1f, 0.1f), MakeVertex(2, 0.2f, 0.2f)};
    ASSERT_TRUE(context->UpdateVertexBuffer(buffer, 0, old, 2, false));
    ASSERT_TRUE(context->ReleaseVertexBuffer(buffer));

    // Reused before the release ran: the new contents go to a new GL buffer, made when the
    // recorded upload runs, after the old one was deleted.
    ASSERT_EQ(context->AllocateVertexBuffer(2, nullptr, usage), buffer);
    Vertex* cpu = context->GetVertices(buffer);
    ASSERT_NE(cpu, nullptr);
    cpu[0] = MakeVertex(5, 0.5f, 0.5f);
    cpu[1] = MakeVertex(6, 0.6f, 0.6f);
    ASSERT_TRUE(context->UnlockVertexBuffer(buffer));
    EXPECT_EQ(glIsBuffer(first), GL_TRUE) << "the release has not run yet";
    context->ExecuteStream();
    ASSERT_NE(buffer->GetHandle(), 0u);
    std::vector<Vertex> held = ReadVertices(buffer, 0, 2);
    EXPECT_EQ(held[0].x, 5.0f);
    EXPECT_EQ(held[1].x, 6.0f);
    // GL may hand a deleted name out again, so the old name can be expected gone just when the new
    // buffer did not receive it.
    if (buffer->GetHandle() != first) {
        EXPECT_EQ(glIsBuffer(first), GL_FALSE);
    }
    context->ReleaseVertexBuffer(buffer);
    context->ExecuteStream();
}

TEST_F(OpenGLBuffers, IndexBuffersAreWrittenThroughTheirCpuCopy)
{
    Context* context = MakeContext(false);
    ASSERT_NE(context, nullptr);
    NB_Buffer* buffer = context->AllocateIndexBuffer(5, "indices", BufferUsage());
    ASSERT_NE(buffer, nullptr);
    unsigned int* indices = context->GetIndices(buffer);
    ASSERT_NE(indices, nullptr);
    for (unsigned int i = 0; i < 5; ++i)
        indices[i] = 100 + i;
    ASSERT_TRUE(context->UnlockIndexBuffer(buffer));
    ASSERT_NE(buffer->GetHandle(), 0u);
    std::vector<unsigned char> bytes = ReadBuffer(buffer->GetHandle(), 0, 20);
    // The pointer is still readable after the unlock because it points into the CPU copy, not into
    // mapped GL memory.
    EXPECT_EQ(std::memcmp(bytes.data(), indices, 20), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    context->ReleaseIndexBuffer(buffer);
}

using OpenGLGeneralBuffers = NimbaraTest::RendererTest;

TEST_F(OpenGLGeneralBuffers, ResizeRemakesTheCpuCopyAndImmutableStorage)
{
    Context* context = MakeContext(false);
    ASSERT_NE(context, nullptr);
    BufferUsage copied;
    copied.keepCpuCopy = true;
    std::unique_ptr<BufferGL> withCopy(context->CreateBuffer("copied", 0, 32, copied));
    ASSERT_NE(withCopy, nullptr);
    withCopy->Resize(128, context);
    EXPECT_EQ(withCopy->GetSize(context), 128);
    // Maps bytes 96 to 127, the last 32 of the resized buffer, so the check of byte 127 covers its
    // very end.
    unsigned char* tail = static_cast<unsigned char*>(withCopy->Map(96, 32, context));
    ASSERT_NE(tail, nullptr);
    std::memset(tail, 0x5a, 32);  // beyond the old 32 bytes: the copy must have grown
    withCopy->Unmap(96, 32, context);
    EXPECT_EQ(BufferParameter(withCopy->GetHandle(), GL_BUFFER_SIZE), 128);
    EXPECT_EQ(ReadBuffer(withCopy->GetHandle(), 127, 1)[0], 0x5a);
    EXPECT_EQ(withCopy->Map(129, 0, context), nullptr) << "an offset beyond the end maps nothing";

    BufferUsage fixed;
    fixed.immutableStorage = true;
    std::unique_ptr<BufferGL> immutable(context->CreateBuffer("immutable", 1, 64, fixed));
    ASSERT_NE(immutable, nullptr);
    // Resize may replace the GL buffer, so the old name is saved to see what became of it.
    GLuint before = immutable->GetHandle();
    bool hasImmutableStorage = gl.BufferStorage != nullptr;
    if (std::getenv("MESA_EXTENSION_OVERRIDE")) {
        // The CTest entry that takes direct state access and buffer storage away from GL 3.2.
        EXPECT_FALSE(hasImmutableStorage);
        EXPECT_EQ(gl.NamedBufferSubData, nullptr);
    }
    // Without buffer storage the same request must still give a working buffer, so the size and
    // mapping checks run either way and just the immutability checks depend on it.
    if (hasImmutableStorage) {
        EXPECT_EQ(BufferParameter(before, GL_BUFFER_IMMUTABLE_STORAGE), GL_TRUE);
    }
    immutable->Resize(256, context);
    EXPECT_EQ(BufferParameter(immutable->GetHandle(), GL_BUFFER_SIZE), 256);
    if (hasImmutableStorage) {
        EXPECT_NE(immutable->GetHandle(), before) << "immutable storage is made anew under a new name";
        EXPECT_EQ(glIsBuffer(before), GL_FALSE);
        EXPECT_EQ(BufferParameter(immutable->GetHandle(), GL_BUFFER_IMMUTABLE_STORAGE), GL_TRUE);
    }
    unsigned char* mapped = static_cast<unsigned char*>(immutable->Map(0, 256, context));
    ASSERT_NE(mapped, nullptr);
    std::memset(mapped, 0x33, 256);
    immutable->Unmap(0, 256, context);
    EXPECT_EQ(ReadBuffer(immutable->GetHandle(), 255, 1)[0], 0x33);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// With no CPU copy, Map must return a pointer to the requested offset and not to the buffer's
// start. Bytes 48 and 63 are the first and last of the mapped range.
TEST_F(OpenGLGeneralBuffers, MapWithoutCpuCopyWritesAtTheOffset)
{
    Context* context = MakeContext(false);
    ASSERT_NE(context, nullptr);
    std::unique_ptr<BufferGL> buffer(context->CreateBuffer("mapped", 0, 64, BufferUsage()));
    ASSERT_NE(buffer, nullptr);
    unsigned char* at = static_cast<unsigned char*>(buffer->Map(48, 16, context));
    ASSERT_NE(at, nullptr);
    std::memset(at, 0x77, 16);
    buffer->Unmap(48, 16, context);
    EXPECT_EQ(ReadBuffer(buffer->GetHandle(), 48, 1)[0], 0x77);
    EXPECT_EQ(ReadBuffer(buffer->GetHandle(), 63, 1)[0], 0x77);

    const unsigned char bytes[4] = {1, 2, 3, 4};
    buffer->Write(8, 4, bytes);
    EXPECT_EQ(ReadBuffer(buffer->GetHandle(), 8, 4), std::vector<unsigned char>(bytes, bytes + 4));
    // Bytes 62 to 65 would pass the 64-byte end. GL would report an error for such a write, so the
    // final glGetError check shows that it was never issued.
    buffer->Write(62, 4, bytes);  // beyond the end: refused
    buffer->Release(context);
    EXPECT_EQ(buffer->GetHandle(), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
