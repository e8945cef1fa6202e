// The recording command stream: order, capacity, scratch memory, copies of what the caller hands
// in by pointer, lazily committed packets and recording from several threads.
#include "OpenGLDeferredStream.h"
#include "RendererFixture.h"

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Nimbara;

using OpenGLDeferredStreamTest = NimbaraTest::RendererTest;

// Runs without the fixture, so no GL context is set up: scratch blocks come and go with the stream
// alone. Here the stream is made with a capacity of 16 packets, none of which is used.
TEST(OpenGLDeferredStreamScratch, BlocksAreHandedOutAgainBySize)
{
    OpenGLDeferredStream stream(nullptr, 16);
    void* first = stream.AllocScratch(64);
    void* second = stream.AllocScratch(64);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second) << "blocks in use are never handed out twice";
    stream.RecycleScratch();  // what an execution does at its end
    void* again = stream.AllocScratch(64);
    // Both 64-byte blocks are free after the recycling, and which of them comes back first is no
    // part of the rule, so either is accepted.
    EXPECT_TRUE(again == first || again == second);
    // One 64-byte block is still free here, but it cannot serve 128 bytes, so a new block must
    // come.
    void* larger = stream.AllocScratch(128);
    EXPECT_NE(larger, first);
    EXPECT_NE(larger, second);
    stream.FreeScratch();  // frees the free blocks; those in use stay valid until the stream goes
    // Writing the full size of both blocks touches memory that FreeScratch must have left alone,
    // because both were handed out after the recycling.
    std::memset(again, 0, 64);
    std::memset(larger, 0, 128);
}

TEST(OpenGLDeferredStreamScratch, PacketMemoryIsCommittedOnFirstUse)
{
    OpenGLDeferredStream stream(nullptr);
    // The default capacity is 2,097,152 packets. At 88 bytes each that would be 184,549,376 bytes,
    // which is why memory is committed only as packets are recorded.
    EXPECT_EQ(stream.GetMaxPackets(), 1u << 21);
    EXPECT_EQ(stream.GetCommittedPacketBytes(), 0u) << "an idle stream commits no packets";
    stream.Enable(GL_BLEND);  // recording calls no GL: no context is needed
    EXPECT_EQ(stream.GetPacketCount(), 1u);
    // The first command commits one whole chunk, not one packet, so the figure is the chunk's
    // packet count times the 88 bytes of a packet.
    EXPECT_EQ(stream.GetCommittedPacketBytes(), size_t(OpenGLDeferredStream::kPacketsPerChunk) * 88);
    // Reset returns how many commands it dropped, here one that was never executed.
    EXPECT_EQ(stream.Reset(), 1);
    EXPECT_EQ(stream.GetPacketCount(), 0u);
}

TEST_F(OpenGLDeferredStreamTest, RecordingWithoutContextRunsInOrderLater)
{
    OpenGLDeferredStream stream(nullptr, 16);
    NimbaraTest::EglContext::ReleaseCurrent();
    stream.Enable(GL_SCISSOR_TEST);
    stream.Disable(GL_SCISSOR_TEST);
    stream.Enable(GL_STENCIL_TEST);
    stream.Disable(GL_DITHER);
    stream.Enable(GL_DITHER);
    ASSERT_TRUE(egl->MakeCurrent());
    // Each flag starts opposite to the result expected, so the recording must really run. Order
    // matters too: replayed backwards, the two pairs would leave the scissor test on and dithering
    // off.
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DITHER);
    stream.Execute();
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_DITHER), GL_TRUE);
    EXPECT_EQ(stream.Reset(), 5);
}

TEST_F(OpenGLDeferredStreamTest, OverflowDropsOnlyTheCommandsBeyondTheCapacity)
{
    OpenGLDeferredStream stream(nullptr, 3);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    // The capture spans recording and execution, and the exact comparison below means that the
    // message is printed once for the one dropped command.
    testing::internal::CaptureStdout();
    stream.Enable(GL_BLEND);
    stream.Enable(GL_CULL_FACE);
    stream.Enable(GL_DEPTH_TEST);
    stream.Enable(GL_SCISSOR_TEST);  // one beyond the capacity
    stream.Execute();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "numPackets >= maxPackets\n");
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
    // The dropped command is not counted: four were recorded into three places, and Reset reports
    // 3.
    EXPECT_EQ(stream.Reset(), 3);

    // After the reset the stream records again.
    stream.Enable(GL_SCISSOR_TEST);
    stream.Execute();
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);
}

TEST_F(OpenGLDeferredStreamTest, DataHandedInByPointerMayBeFreedAtOnce)
{
    OpenGLDeferredStream stream(nullptr, 64);
    GLuint named = MakeGLBuffer(16, nullptr);
    GLuint bound = MakeGLBuffer(16, nullptr);
    {
        std::vector<unsigned int> values = {1, 2, 3, 4};
        stream.NamedBufferSubData(named, 0, 16, values.data(), false);
        std::vector<unsigned int> others = {5, 6, 7, 8};
        // This bind goes straight to GL, while the write is only recorded. The write lands in
        // whatever is bound when Execute runs, so the binding must stay until after that call.
        glBindBuffer(GL_ARRAY_BUFFER, bound);
        stream.BufferSubData(GL_ARRAY_BUFFER, 0, 16, others.data());
        // Zeroing the sources before they go out of scope makes a stream that kept only the
        // pointers upload zeros, instead of passing by luck on stale memory.
        std::fill(values.begin(), values.end(), 0u);
        std::fill(others.begin(), others.end(), 0u);
    }
    stream.Execute();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const unsigned int expectNamed[4] = {1, 2, 3, 4};
    const unsigned int expectBound[4] = {5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(ReadBuffer(named, 0, 16).data(), expectNamed, 16), 0);
    EXPECT_EQ(std::memcmp(ReadBuffer(bound, 0, 16).data(), expectBound, 16), 0);

    // A 3D sub-image, sized from the unpack state the stream recorded: rows of 3 texels of two
    // bytes in a 4-texel row pitch, alignment 1.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RG8, 3, 2, 2, 0, GL_RG, GL_UNSIGNED_BYTE, nullptr);
    {
        // A row takes 4 texels of 2 bytes, 8 bytes in all, though only 6 are used; two rows in
        // each of two slices make 32 bytes.
        std::vector<unsigned char> pixels(4 * 2 * 2 * 2);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(10 + i);
        stream.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        stream.PixelStorei(GL_UNPACK_ROW_LENGTH, 4);
        stream.TexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 3, 2, 2, GL_RG, GL_UNSIGNED_BYTE, pixels.data());
        // The defaults are restored by recorded commands as well, so that at execution they follow
        // the upload which needs the other values.
        stream.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        stream.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        std::fill(pixels.begin(), pixels.end(), 0);
    }
    stream.Execute();
    std::vector<unsigned char> held(3 * 2 * 2 * 2, 0);
    // Tight rows of 6 bytes fill the 24 bytes of held exactly. With the default alignment of 4
    // each row would start 8 bytes after the last and GL would write past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RG, GL_UNSIGNED_BYTE, held.data());
    // Texel (x, y, z) came from byte 2 (x + 4 y + 8 z) of the source.
    for (int z = 0; z < 2; ++z) {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                size_t texel = static_cast<size_t>(x + 3 * y + 6 * z);
                // Texel (1, 1, 1) is number 1 + 3 + 6 = 10, so held[20] must be 10 + 2 * 13 = 36.
                EXPECT_EQ(held[2 * texel], 10 + 2 * (x + 4 * y + 8 * z)) << x << "," << y << "," << z;
            }
        }
    }
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &named);
    glDeleteBuffers(1, &bound);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OpenGLDeferredStreamTest, SeveralThreadsRecordIntoOneStream)
{
    constexpr int kThreads = 4;
    constexpr int kWritesPerThread = 500;
    OpenGLDeferredStream stream(nullptr);
    const GLsizeiptr bytes = GLsizeiptr(kThreads) * kWritesPerThread * 4;
    GLuint buffer = MakeGLBuffer(bytes, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&stream, buffer, t] {
            for (int i = 0; i < kWritesPerThread; ++i) {
                // Each value is also its own slot: write 7 of thread 2 stores 1007 at byte 4028.
                // No two threads share a slot, so the order in which their commands interleave
                // does not change the result.
                unsigned int value = static_cast<unsigned int>(t * kWritesPerThread + i);
                // Each write in a scratch block of its own, from a value that is gone at once.
                stream.NamedBufferSubData(buffer, GLintptr(value) * 4, 4, &value, false);
            }
        });
    }
    // All recording must have ended before the packets are counted and executed.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(stream.GetPacketCount(), unsigned(kThreads * kWritesPerThread));
    stream.Execute();
    std::vector<unsigned char> held = ReadBuffer(buffer, 0, bytes);
    for (unsigned int i = 0; i < unsigned(kThreads * kWritesPerThread); ++i) {
        unsigned int value = 0;
        std::memcpy(&value, held.data() + 4 * i, 4);
        ASSERT_EQ(value, i);
    }
    glDeleteBuffers(1, &buffer);
}

}  // namespace
