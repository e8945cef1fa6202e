// The command stream that records: each call becomes a fixed-size packet (an executor and up to 80
// bytes of arguments) that Execute runs, in recording order, on the GL thread. Recording never
// calls GL.
//
// Capacity: maxPackets packets (2^21 unless a test asks for fewer) of 88 bytes, 176 MiB in all. The
// packets are committed lazily, in chunks of 16384 (1.4 MiB), the first time a packet of a chunk is
// recorded, and kept for reuse until the stream is destroyed; an idle stream costs a few hundred
// bytes. A packet recorded beyond the capacity is dropped with the message
// "numPackets >= maxPackets".
//
// Memory handed in by pointer is copied into scratch blocks (recycled by size, frame after frame)
// wherever its size is known: buffer data (named, buffer-object, glBufferData, glBufferSubData),
// vertex updates and 3D sub-images (sized from the unpack state the stream recorded). Only vertex
// attribute pointers are kept as given (they may be offsets into a bound buffer).
//
// Threads: any number of threads may record at once (packet slots are reserved atomically; the
// scratch pools and vertex copies are guarded by a mutex). Execute runs on the thread with the GL
// context current while nothing records.
#pragma once

#include "OpenGLImmediateStream.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace Nimbara {

class OpenGLDeferredStream final : public OpenGlStream
{
public:
    static constexpr uint32_t kDefaultMaxPackets = 1u << 21;
    static constexpr uint32_t kPacketsPerChunk = 1u << 14;
    static constexpr size_t kPacketArgumentBytes = 80;

    explicit OpenGLDeferredStream(Context* owner, uint32_t maxPackets = kDefaultMaxPackets);
    ~OpenGLDeferredStream() override;

    void Execute() override;
    int Reset() override;
    bool IsImmediate() const override { return false; }
    unsigned int GetPacketCount() const override { return numPackets.load(); }

    bool CheckError(int) override { return true; }
    // The GL call happens later, on the GL thread; callers choose the named-buffer paths.
    bool HasNamedBufferSubData() const override { return true; }
    bool HasBlendFuncSeparate() const override { return true; }
    bool HasTexSubImage3D() const override { return true; }

    // A scratch block of `size` bytes that stays valid until the next Execute; blocks are reused by
    // exact size. Null when the allocator has none.
    void* AllocScratch(size_t size);
    // Hands every block given out since the last Execute back to the free pools.
    void RecycleScratch();
    // Frees the blocks of the free pools (blocks still in use stay).
    void FreeScratch();
    // Drops the vertices copied for vertex updates.
    void ClearVertexCopies();

    uint32_t GetMaxPackets() const { return maxPackets; }
    // Bytes of packet memory committed so far.
    size_t GetCommittedPacketBytes() const;
    size_t GetVertexCopyCount();

    struct Packet;
    using Executor = void (*)(Packet& packet, OpenGLDeferredStream& stream);
    struct Packet {
        Executor executor;
        alignas(8) unsigned char arguments[kPacketArgumentBytes];
    };
    static_assert(sizeof(Packet) == 88, "a packet is 88 bytes");

    // Each records a packet; pointed-to blocks of known size are copied.
    // clang-format off
#define NB_GL_STREAM_OP(name, parameters) void name parameters override;
#include "OpenGlStreamOperations.inc"
#undef NB_GL_STREAM_OP
    // clang-format on

private:
    // The packet for the next command, or null (message printed) when it must be dropped.
    Packet* Reserve();
    // Records a call of `Method` of the executing immediate stream with these arguments.
    template <auto Method, typename... Arguments> void Record(Arguments... arguments);
    // Records `Arguments` run by `Run` when executed.
    template <typename Arguments, void (*Run)(const Arguments&, OpenGLDeferredStream&)>
    void RecordWith(const Arguments& arguments);
    // A scratch copy of `size` bytes of data; `data` itself when there is nothing to copy; null when
    // no scratch block could be had.
    const void* CopyToScratch(const void* data, size_t size);
    // The bytes glTexSubImage3D reads from the pixel pointer with the recorded unpack state; 0 when
    // the format or type is not one the renderer uses.
    size_t SubImageBytes(GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type) const;

    // Commands whose execution is more than one call of the executing stream.
    struct VertexUpdateArguments;
    struct PixelStoreArguments;
    struct SubImageArguments;
    struct MatrixArguments;
    static void RunVertexUpdate(const VertexUpdateArguments& arguments, OpenGLDeferredStream& stream);
    static void RunPixelStore(const PixelStoreArguments& arguments, OpenGLDeferredStream& stream);
    static void RunTexSubImage3D(const SubImageArguments& arguments, OpenGLDeferredStream& stream);
    static void RunUniformMatrix3(const MatrixArguments& arguments, OpenGLDeferredStream& stream);
    static void RunUniformMatrix4(const MatrixArguments& arguments, OpenGLDeferredStream& stream);
    static void RunProgramUniformMatrix3(const MatrixArguments& arguments, OpenGLDeferredStream& stream);
    static void RunProgramUniformMatrix4(const MatrixArguments& arguments, OpenGLDeferredStream& stream);
    // Records a matrix command: one matrix in the packet, several in a scratch copy.
    template <void (*Run)(const MatrixArguments&, OpenGLDeferredStream&)>
    void RecordMatrix(GLuint program, GLint location, GLsizei count, GLboolean transpose, const GLfloat* m,
                      int floatsPerMatrix);

    using BlockList = NbVector<void*>;
    using ScratchPools = std::unordered_map<size_t, BlockList, std::hash<size_t>, std::equal_to<size_t>,
                                            NimbaraAllocator<std::pair<const size_t, BlockList>>>;

    uint32_t maxPackets;
    uint32_t packetsPerChunk;
    size_t chunkCount;
    std::atomic<Packet*>* chunks;
    std::atomic<uint32_t> numPackets;
    std::mutex scratchMutex;
    ScratchPools freeScratch;
    ScratchPools usedScratch;
    NbVector<Vertex> vertexCopies;
    NbVector<Vertex> mergeArea;
    // Runs the packets.
    OpenGLImmediateStream target;
    // The pixel-unpack state as recorded (GL's initial values until a PixelStorei says otherwise).
    GLint unpackAlignment = 4;
    GLint unpackRowLength = 0;
    GLint unpackImageHeight = 0;
    GLint unpackSkipPixels = 0;
    GLint unpackSkipRows = 0;
    GLint unpackSkipImages = 0;
};

}  // namespace Nimbara
