/*
 * Records GL commands into fixed-size packets and replays them in slot order on an immediate
 * stream. A command method reserves a slot and stores its arguments with an executor function,
 * which Execute later calls once. Buffer contents, matrices and texels of known size are copied
 * while recording, into scratch blocks or into vertexCopies, so the caller may reuse its memory at
 * once. An atomic counter hands out the slots, while scratchMutex guards the scratch lists, the
 * vertex arrays and the tracked unpack state. Execute recycles the copies but leaves the packet
 * count, so Reset must follow before recording starts again at the first slot.
 */
#include "OpenGLDeferredStream.h"

#include "GLError.h"
#include "NB_Buffer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>
#include <type_traits>

namespace Nimbara {

namespace {

constexpr size_t kVertexBytes = sizeof(Vertex);
// Fills the merge area from recording until replay, when RunVertexUpdate reads the GPU's vertices
// over it. Nothing here compares against this value.
constexpr float kMergePlaceholder = -9999.0f;

// A colour counts as not given only when all four parts are below zero: (-1, -1, -1, -1) is left
// out of a merge, while (0, -1, -1, -1) is used.
bool AllColorNegative(const Vertex& vertex)
{
    return vertex.r < 0.0f && vertex.g < 0.0f && vertex.b < 0.0f && vertex.a < 0.0f;
}

}  // namespace

// The copies are named by index, not by pointer, because the arrays grow and may move while later
// commands are recorded. The buffer is kept by pointer and must live until replay.
struct OpenGLDeferredStream::VertexUpdateArguments {
    NB_Buffer* buffer;
    GLintptr offset;
    GLsizeiptr size;
    size_t copyStart;   // index of the first copied vertex in vertexCopies
    size_t mergeStart;  // index of the first vertex of the merge area (colours only)
    bool colorsOnly;
};

struct OpenGLDeferredStream::PixelStoreArguments {
    GLenum name;
    GLint value;
};

// The pixels pointer leads to a scratch copy, or to the caller's own memory when SubImageBytes
// could not size the format.
struct OpenGLDeferredStream::SubImageArguments {
    GLenum target;
    GLint level, x, y, z;
    GLsizei width, height, depth;
    GLenum format, type;
    const void* pixels;
};

// The leading fields take 16 bytes and a 4x4 matrix 64. Those 80 bytes and an 8-byte executor
// pointer make up the 88-byte packet, so growing this struct breaks the size checks.
struct OpenGLDeferredStream::MatrixArguments {
    GLuint program;
    GLint location;
    GLsizei count;
    GLboolean transpose;
    // One matrix is kept in the packet; several in a scratch copy.
    union {
        GLfloat one[16];
        const GLfloat* many;
    } values;

    // The count decides which union member is live. RecordMatrix fills the union by the same test,
    // so the two must change together.
    const GLfloat* Values() const { return count == 1 ? values.one : values.many; }
};

static_assert(sizeof(OpenGLDeferredStream::Packet) == 88, "a packet is 88 bytes");

// The chunk size is at least 1, so the divisions by it are valid even for a capacity of 0. The
// chunk count is rounded up: a capacity of 10 with 4 packets to a chunk gives (10 + 3) / 4 = 3
// chunks.
OpenGLDeferredStream::OpenGLDeferredStream(Context* owner, uint32_t capacity)
    : OpenGlStream(owner), maxPackets(capacity),
      packetsPerChunk(std::max<uint32_t>(1, std::min(capacity, kPacketsPerChunk))),
      chunkCount((capacity + packetsPerChunk - 1) / packetsPerChunk), chunks(nullptr), numPackets(0), target(owner)
{
    // The table of chunk pointers only: 1 KiB for the full capacity. Chunks come on first use.
    chunks = new (std::nothrow) std::atomic<Packet*>[chunkCount > 0 ? chunkCount : 1];
    // Without the table the capacity becomes 0, so Reserve refuses each command before it can
    // touch a chunk.
    if (!chunks) {
        maxPackets = 0;
        chunkCount = 0;
        return;
    }
    // Null marks a chunk that is not made yet; Reserve and Execute test for it, so each entry
    // needs this value before the first command.
    for (size_t i = 0; i < chunkCount; ++i)
        chunks[i].store(nullptr);
}

OpenGLDeferredStream::~OpenGLDeferredStream()
{
    // This returns the idle blocks only. Blocks still held by recorded commands are listed in
    // usedScratch and go in the loop below.
    FreeScratch();
    // Blocks of commands that were recorded and never executed.
    for (auto& sizeAndBlocks : usedScratch) {
        for (void* block : sizeAndBlocks.second)
            Allocator::Current()->dealloc(block);
    }
    usedScratch.clear();
    // Chunks come from calloc, hence free, which accepts the null entries too. The packets need no
    // destruction, because Record and RecordWith admit only argument types without a destructor to
    // run.
    for (size_t i = 0; i < chunkCount; ++i)
        std::free(chunks[i].load());
    delete[] chunks;
}

// Recording ---------------------------------------------------------------------------------------

OpenGLDeferredStream::Packet* OpenGLDeferredStream::Reserve()
{
    // Refusing early keeps the counter from climbing on each call once the stream is full. Several
    // threads can pass this test together, so the drawn index is tested again below. With capacity
    // 10 and a count of 9, two threads may draw 9 and 10; the second is refused and the count
    // stays at 11.
    if (numPackets.load() >= maxPackets) {
        std::printf("numPackets >= maxPackets\n");
        return nullptr;
    }
    // The atomic add gives each caller a different index, so two threads never fill the same slot.
    // The index also fixes the command's place in the replay.
    uint32_t index = numPackets.fetch_add(1);
    if (index >= maxPackets) {
        std::printf("numPackets >= maxPackets\n");
        return nullptr;
    }
    // With 4 packets to a chunk, index 9 lies in chunk 2 at slot 1.
    std::atomic<Packet*>& slot = chunks[index / packetsPerChunk];
    // The acquire pairs with the release in the exchange below, so a thread that finds another
    // thread's chunk also sees its zero fill.
    Packet* chunk = slot.load(std::memory_order_acquire);
    if (!chunk) {
        // Zero-filled, so a packet nobody filled has no executor.
        Packet* fresh = static_cast<Packet*>(std::calloc(packetsPerChunk, sizeof(Packet)));
        // The index is already spent here. Execute finds no chunk for it and steps over the slot.
        if (!fresh) {
            std::printf("numPackets >= maxPackets\n");
            return nullptr;
        }
        Packet* expected = nullptr;
        // Threads that find the entry empty at the same time each allocate a chunk, and one
        // exchange wins. A failed exchange puts the winner's pointer into expected, so the others
        // free their own chunk and use that one.
        if (slot.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
            chunk = fresh;
        } else {
            std::free(fresh);
            chunk = expected;
        }
    }
    return &chunk[index % packetsPerChunk];
}

// Method is a template argument, so the lambda captures nothing and converts to a plain function
// pointer. The arguments are kept by value in a tuple. A pointer among them is stored as it is, so
// what it points to must last until Execute.
template <auto Method, typename... Arguments> void OpenGLDeferredStream::Record(Arguments... arguments)
{
    using Tuple = std::tuple<Arguments...>;
    static_assert(sizeof(Tuple) <= kPacketArgumentBytes, "the arguments fit into a packet");
    static_assert(alignof(Tuple) <= 8, "the arguments are aligned in a packet");
    static_assert(std::is_trivially_destructible<Tuple>::value, "packets are overwritten without destruction");
    Packet* packet = Reserve();
    // A full stream drops the command. Reserve has printed a message, and the caller is not told
    // otherwise.
    if (!packet)
        return;
    new (packet->arguments) Tuple(arguments...);
    packet->executor = [](Packet& recorded, OpenGLDeferredStream& stream) {
        // The tuple was built by placement new inside raw packet storage; launder gives a valid
        // pointer to that object.
        const Tuple& stored = *std::launder(reinterpret_cast<const Tuple*>(recorded.arguments));
        // Unpacks the tuple into one call on the immediate stream, with the values in the order
        // they were recorded.
        std::apply([&stream](auto... values) { (stream.target.*Method)(values...); }, stored);
    };
}

// Serves commands whose replay is more than one plain call. Run gets the whole argument struct and
// the stream, so it can add error checks or pick where its data lies. As in Record, a command that
// gets no slot is dropped.
template <typename Arguments, void (*Run)(const Arguments&, OpenGLDeferredStream&)>
void OpenGLDeferredStream::RecordWith(const Arguments& arguments)
{
    static_assert(sizeof(Arguments) <= kPacketArgumentBytes, "the arguments fit into a packet");
    static_assert(alignof(Arguments) <= 8, "the arguments are aligned in a packet");
    static_assert(std::is_trivially_copyable<Arguments>::value, "packets hold plain data");
    Packet* packet = Reserve();
    if (!packet)
        return;
    new (packet->arguments) Arguments(arguments);
    packet->executor = [](Packet& recorded, OpenGLDeferredStream& stream) {
        Run(*std::launder(reinterpret_cast<const Arguments*>(recorded.arguments)), stream);
    };
}

const void* OpenGLDeferredStream::CopyToScratch(const void* data, size_t size)
{
    // With nothing to copy the input pointer comes back, so a null result alone does not mean
    // failure. Callers test for data, a size above 0 and a null result together before they drop a
    // command.
    if (!data || size == 0)
        return data;
    void* copy = AllocScratch(size);
    if (copy)
        std::memcpy(copy, data, size);
    else
        std::printf("deferred stream: no scratch memory for %zu bytes, command dropped\n", size);
    return copy;
}

// Blocks are pooled by exact size: a request for 64 bytes never takes an idle block of 128. A
// block is either in the free list or in the used list of its size, and the lock covers its move
// from one to the other.
void* OpenGLDeferredStream::AllocScratch(size_t size)
{
    std::lock_guard<std::mutex> lock(scratchMutex);
    BlockList& free = freeScratch[size];
    if (free.empty()) {
        void* block = Allocator::Current()->alloc(size > 0 ? size : 1);
        if (!block)
            return nullptr;
        // A new block passes through the free list, so new and reused blocks share the steps
        // below.
        free.push_back(block);
    }
    void* block = free.back();
    free.pop_back();
    // Listing the block as used lets RecycleScratch, or the destructor if the command is never
    // replayed, find it again.
    usedScratch[size].push_back(block);
    return block;
}

// Moves the used blocks back to the free lists of their sizes without returning memory to the
// allocator, so later recordings with the same sizes need no allocation. Recorded packets point
// into these blocks, so this must wait until the replay is over.
void OpenGLDeferredStream::RecycleScratch()
{
    std::lock_guard<std::mutex> lock(scratchMutex);
    for (auto& sizeAndBlocks : usedScratch) {
        BlockList& free = freeScratch[sizeAndBlocks.first];
        free.insert(free.end(), sizeAndBlocks.second.begin(), sizeAndBlocks.second.end());
    }
    usedScratch.clear();
}

// Only idle blocks go back to the allocator. Those in usedScratch stay, since recorded packets may
// still point to them.
void OpenGLDeferredStream::FreeScratch()
{
    std::lock_guard<std::mutex> lock(scratchMutex);
    for (auto& sizeAndBlocks : freeScratch) {
        for (void* block : sizeAndBlocks.second)
            Allocator::Current()->dealloc(block);
    }
    freeScratch.clear();
}

// Start indices count from 0 again after this. Vertex updates that are not replayed yet would lose
// their data, so it belongs after the last executor.
void OpenGLDeferredStream::ClearVertexCopies()
{
    std::lock_guard<std::mutex> lock(scratchMutex);
    vertexCopies.clear();
    mergeArea.clear();
}

// Counts whole chunks, not packets in use: with 4 packets to a chunk, a single recorded command
// accounts for 4 * 88 = 352 bytes.
size_t OpenGLDeferredStream::GetCommittedPacketBytes() const
{
    size_t bytes = 0;
    for (size_t i = 0; i < chunkCount; ++i) {
        if (chunks[i].load())
            bytes += size_t(packetsPerChunk) * sizeof(Packet);
    }
    return bytes;
}

// The result is in vertices, not in updates: two updates of 3 and 2 vertices give 5.
size_t OpenGLDeferredStream::GetVertexCopyCount()
{
    std::lock_guard<std::mutex> lock(scratchMutex);
    return vertexCopies.size();
}

// Execution ---------------------------------------------------------------------------------------

void OpenGLDeferredStream::Execute()
{
    // A current GL context is needed from here on, as the executors call GL. No thread may record
    // meanwhile, because vertex updates read their arrays without the lock and growth could move
    // them.
    uint32_t recorded = numPackets.load();
    if (recorded == 0)
        return;
    if (recorded > maxPackets)
        std::printf("num_packets > max_packets\n");
    // Reserve counts before it refuses, so the counter can exceed the capacity. The smaller value
    // keeps the walk inside the chunk table.
    uint32_t count = std::min(recorded, maxPackets);
    for (uint32_t i = 0; i < count; ++i) {
        Packet* chunk = chunks[i / packetsPerChunk].load(std::memory_order_acquire);
        // A missing chunk means that its allocation failed, so no command was stored there.
        if (!chunk)
            continue;
        Packet& packet = chunk[i % packetsPerChunk];
        // Taken out before the slot is cleared. A second Execute without a Reset walks the same
        // slots, finds no executors and runs nothing.
        Executor executor = packet.executor;
        // Cleared, so a slot that is not filled again never replays an old command.
        packet.executor = nullptr;
        if (executor)
            executor(packet, *this);
    }
    // Both clean-ups wait until the loop is done, since any packet may refer to scratch blocks or
    // copied vertices.
    RecycleScratch();
    ClearVertexCopies();
}

// Returns how many slots were requested since the last Reset, refused ones that raised the counter
// included, capped to fit an int. The chunks stay for the next recording. Commands not executed by
// now are dropped, but their scratch blocks stay in use until a later Execute with packets, or the
// destructor.
int OpenGLDeferredStream::Reset()
{
    uint32_t recorded = numPackets.exchange(0);
    return recorded > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(recorded);
}

// Commands ----------------------------------------------------------------------------------------

void OpenGLDeferredStream::Enable(GLenum capability)
{
    // Commands made of plain values, like this one, need no copy. An error GL raises for them
    // appears at replay, not in this call.
    Record<&OpenGLImmediateStream::Enable>(capability);
}

void OpenGLDeferredStream::Disable(GLenum capability)
{
    Record<&OpenGLImmediateStream::Disable>(capability);
}

void OpenGLDeferredStream::Clear(GLbitfield mask)
{
    Record<&OpenGLImmediateStream::Clear>(mask);
}

void OpenGLDeferredStream::ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    // GL clears with the colour set last, so this must be recorded ahead of the Clear it is meant
    // for.
    Record<&OpenGLImmediateStream::ClearColor>(r, g, b, a);
}

void OpenGLDeferredStream::UseProgram(GLuint program)
{
    Record<&OpenGLImmediateStream::UseProgram>(program);
}

void OpenGLDeferredStream::BindBufferBase(GLenum bufferTarget, GLuint index, GLuint buffer)
{
    Record<&OpenGLImmediateStream::BindBufferBase>(bufferTarget, index, buffer);
}

// The data is copied whatever the copy flag says, because the caller's memory may change before
// replay. The packet passes false for the flag, as the scratch block lasts until the replay has
// ended.
void OpenGLDeferredStream::NamedBufferSubData(GLuint buffer, GLintptr offset, GLsizeiptr size, const void* data,
                                              bool copy)
{
    if (copy && offset != 0)
        std::printf("offset!=0");
    // A negative size would turn into a huge value when cast to size_t.
    if (size < 0)
        return;
    const void* kept = CopyToScratch(data, static_cast<size_t>(size));
    // The copy failed, so the command is dropped before it takes a slot; otherwise it would be
    // replayed with a null source.
    if (data && size > 0 && !kept)
        return;
    Record<&OpenGLImmediateStream::NamedBufferSubData>(buffer, offset, size, kept, false);
}

// NB_Buffer::Upload comes here when the buffer has no handle. There is no GL name to record then,
// so the object itself is kept by pointer and must outlive the replay.
void OpenGLDeferredStream::BufferObjectSubData(NB_Buffer* buffer, GLintptr offset, GLsizeiptr size, const void* data,
                                               bool copy)
{
    if (copy && offset != 0)
        std::printf("offset!=0");
    if (size < 0)
        return;
    const void* kept = CopyToScratch(data, static_cast<size_t>(size));
    if (data && size > 0 && !kept)
        return;
    Record<&OpenGLImmediateStream::BufferObjectSubData>(buffer, offset, size, kept, false);
}

// Copies the vertices now and leaves the GL work to RunVertexUpdate. Sizes are in bytes, and a
// part vertex at the end is ignored: 100 bytes hold two 48-byte vertices, so 96 bytes are written.
void OpenGLDeferredStream::UpdateVertices(NB_Buffer* buffer, GLintptr offset, GLsizeiptr size, const Vertex* vertices,
                                          bool colorsOnly)
{
    if (size < 0 || (!vertices && size > 0))
        return;
    // The slot is taken before the copy, so a full stream does not grow the vertex arrays for an
    // update it cannot store.
    Packet* packet = Reserve();
    if (!packet)
        return;
    size_t count = static_cast<size_t>(size) / kVertexBytes;
    VertexUpdateArguments arguments{buffer, offset, size, 0, 0, colorsOnly};
    {
        // Reading the size and inserting must happen under one lock. Otherwise another thread
        // could insert in between, and copyStart would name its vertices.
        std::lock_guard<std::mutex> lock(scratchMutex);
        arguments.copyStart = vertexCopies.size();
        vertexCopies.insert(vertexCopies.end(), vertices, vertices + count);
        if (colorsOnly) {
            // The merge area grows for colour updates only, so its indices differ from those in
            // vertexCopies. After a full update of 3 vertices, a colour update of 2 gets copyStart
            // 3 and mergeStart 0.
            arguments.mergeStart = mergeArea.size();
            const float p = kMergePlaceholder;
            const Vertex placeholder = {p, p, p, p, p, p, p, p, p, p, p, p};
            mergeArea.insert(mergeArea.end(), count, placeholder);
        }
    }
    // Stored by hand because the slot is already reserved; RecordWith would take a second one.
    new (packet->arguments) VertexUpdateArguments(arguments);
    packet->executor = [](Packet& recorded, OpenGLDeferredStream& stream) {
        RunVertexUpdate(*std::launder(reinterpret_cast<const VertexUpdateArguments*>(recorded.arguments)), stream);
    };
}

// Writes through NB_Buffer's direct GL calls, not through the target stream. The handle is looked
// up now, so an update may be recorded before its buffer has GL storage.
void OpenGLDeferredStream::RunVertexUpdate(const VertexUpdateArguments& arguments, OpenGLDeferredStream& stream)
{
    NB_Buffer* buffer = arguments.buffer;
    if (!buffer) {
        std::printf("nbBuffer == 0\n");
        return;
    }
    if (buffer->GetHandle() == 0)
        buffer->Create();
    // Create leaves the handle at 0 when GL gives no name, so it is tested a second time before
    // any write.
    if (buffer->GetHandle() == 0) {
        std::printf("nbBuffer->handle == 0\n");
        return;
    }
    size_t count = static_cast<size_t>(arguments.size) / kVertexBytes;
    if (count == 0)
        return;
    GLsizeiptr bytes = static_cast<GLsizeiptr>(count * kVertexBytes);
    // Pointers into the arrays are formed only at replay, when no recording can move the elements
    // any more.
    const Vertex* copies = stream.vertexCopies.data() + arguments.copyStart;
    if (!arguments.colorsOnly) {
        buffer->WriteSubData(arguments.offset, bytes, copies);
        return;
    }
    // Positions and texture coordinates stay as the GPU holds them; only colours the library gave
    // (not all four negative) replace the GPU's.
    Vertex* merged = stream.mergeArea.data() + arguments.mergeStart;
    // Replaces the placeholders with the GPU's vertices. Storage that Create has just made has no
    // defined contents, so this range should have had a full update before.
    buffer->ReadSubData(arguments.offset, bytes, merged);
    for (size_t i = 0; i < count; ++i) {
        // Such a vertex keeps the GPU's colour. Given (-1, -1, -1, -1) and (1, 0, 0, 1) for two
        // vertices, the first stays as it was and the second turns red.
        if (AllColorNegative(copies[i]))
            continue;
        merged[i].r = copies[i].r;
        merged[i].g = copies[i].g;
        merged[i].b = copies[i].b;
        merged[i].a = copies[i].a;
    }
    buffer->WriteSubData(arguments.offset, bytes, merged);
}

void OpenGLDeferredStream::ProgramUniform1f(GLuint program, GLint location, GLfloat x)
{
    // The program is named in the packet, so the ProgramUniform commands do not depend on which
    // program is in use when they are replayed.
    Record<&OpenGLImmediateStream::ProgramUniform1f>(program, location, x);
}

void OpenGLDeferredStream::ProgramUniform2f(GLuint program, GLint location, GLfloat x, GLfloat y)
{
    Record<&OpenGLImmediateStream::ProgramUniform2f>(program, location, x, y);
}

void OpenGLDeferredStream::ProgramUniform3f(GLuint program, GLint location, GLfloat x, GLfloat y, GLfloat z)
{
    Record<&OpenGLImmediateStream::ProgramUniform3f>(program, location, x, y, z);
}

void OpenGLDeferredStream::ProgramUniform4f(GLuint program, GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w)
{
    Record<&OpenGLImmediateStream::ProgramUniform4f>(program, location, x, y, z, w);
}

void OpenGLDeferredStream::ProgramUniform1d(GLuint program, GLint location, GLdouble x)
{
    Record<&OpenGLImmediateStream::ProgramUniform1d>(program, location, x);
}

void OpenGLDeferredStream::ProgramUniform2d(GLuint program, GLint location, GLdouble x, GLdouble y)
{
    Record<&OpenGLImmediateStream::ProgramUniform2d>(program, location, x, y);
}

void OpenGLDeferredStream::ProgramUniform3d(GLuint program, GLint location, GLdouble x, GLdouble y, GLdouble z)
{
    Record<&OpenGLImmediateStream::ProgramUniform3d>(program, location, x, y, z);
}

void OpenGLDeferredStream::ProgramUniform4d(GLuint program, GLint location, GLdouble x, GLdouble y, GLdouble z,
                                            GLdouble w)
{
    // Two 4-byte values and four doubles make 40 bytes, half of what a packet can hold.
    Record<&OpenGLImmediateStream::ProgramUniform4d>(program, location, x, y, z, w);
}

void OpenGLDeferredStream::ProgramUniform1i(GLuint program, GLint location, GLint value)
{
    Record<&OpenGLImmediateStream::ProgramUniform1i>(program, location, value);
}

void OpenGLDeferredStream::Uniform1f(GLint location, GLfloat x)
{
    // The Uniform commands act on the program in use at replay, so the UseProgram they rely on
    // must be recorded first.
    Record<&OpenGLImmediateStream::Uniform1f>(location, x);
}

void OpenGLDeferredStream::Uniform2f(GLint location, GLfloat x, GLfloat y)
{
    Record<&OpenGLImmediateStream::Uniform2f>(location, x, y);
}

void OpenGLDeferredStream::Uniform3f(GLint location, GLfloat x, GLfloat y, GLfloat z)
{
    Record<&OpenGLImmediateStream::Uniform3f>(location, x, y, z);
}

void OpenGLDeferredStream::Uniform4f(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w)
{
    Record<&OpenGLImmediateStream::Uniform4f>(location, x, y, z, w);
}

void OpenGLDeferredStream::Uniform1d(GLint location, GLdouble x)
{
    Record<&OpenGLImmediateStream::Uniform1d>(location, x);
}

void OpenGLDeferredStream::Uniform2d(GLint location, GLdouble x, GLdouble y)
{
    Record<&OpenGLImmediateStream::Uniform2d>(location, x, y);
}

void OpenGLDeferredStream::Uniform3d(GLint location, GLdouble x, GLdouble y, GLdouble z)
{
    Record<&OpenGLImmediateStream::Uniform3d>(location, x, y, z);
}

void OpenGLDeferredStream::Uniform4d(GLint location, GLdouble x, GLdouble y, GLdouble z, GLdouble w)
{
    Record<&OpenGLImmediateStream::Uniform4d>(location, x, y, z, w);
}

void OpenGLDeferredStream::Uniform1i(GLint location, GLint value)
{
    Record<&OpenGLImmediateStream::Uniform1i>(location, value);
}

// Common recording path of the four matrix commands. Run selects the immediate call made at
// replay, and floatsPerMatrix is 9 or 16 to match it. Null data or a count below 1 records nothing
// and uses no slot.
template <void (*Run)(const OpenGLDeferredStream::MatrixArguments&, OpenGLDeferredStream&)>
void OpenGLDeferredStream::RecordMatrix(GLuint program, GLint location, GLsizei count, GLboolean transpose,
                                        const GLfloat* m, int floatsPerMatrix)
{
    if (!m || count <= 0)
        return;
    MatrixArguments arguments{};
    arguments.program = program;
    arguments.location = location;
    arguments.count = count;
    arguments.transpose = transpose;
    // Three 4x4 matrices are 3 * 16 = 48 floats, or 192 bytes of scratch memory. A single 3x3
    // matrix is 9 floats and fills 36 of the 64 bytes in the packet.
    size_t floats = static_cast<size_t>(count) * static_cast<size_t>(floatsPerMatrix);
    if (count == 1) {
        std::memcpy(arguments.values.one, m, floats * sizeof(GLfloat));
    } else {
        arguments.values.many = static_cast<const GLfloat*>(CopyToScratch(m, floats * sizeof(GLfloat)));
        // CopyToScratch has printed the message already; no slot has been taken yet.
        if (!arguments.values.many)
            return;
    }
    RecordWith<MatrixArguments, Run>(arguments);
}

// Leaves the program field unread, because this call sets the uniform of the program in use.
void OpenGLDeferredStream::RunUniformMatrix3(const MatrixArguments& arguments, OpenGLDeferredStream& stream)
{
    stream.target.UniformMatrix3fv(arguments.location, arguments.count, arguments.transpose, arguments.Values());
}

void OpenGLDeferredStream::RunUniformMatrix4(const MatrixArguments& arguments, OpenGLDeferredStream& stream)
{
    stream.target.UniformMatrix4fv(arguments.location, arguments.count, arguments.transpose, arguments.Values());
}

void OpenGLDeferredStream::RunProgramUniformMatrix3(const MatrixArguments& arguments, OpenGLDeferredStream& stream)
{
    stream.target.ProgramUniformMatrix3fv(arguments.program, arguments.location, arguments.count, arguments.transpose,
                                          arguments.Values());
}

void OpenGLDeferredStream::RunProgramUniformMatrix4(const MatrixArguments& arguments, OpenGLDeferredStream& stream)
{
    stream.target.ProgramUniformMatrix4fv(arguments.program, arguments.location, arguments.count, arguments.transpose,
                                          arguments.Values());
}

void OpenGLDeferredStream::UniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* m)
{
    // The 0 only fills the program field, which the runner named here does not read.
    RecordMatrix<&RunUniformMatrix3>(0, location, count, transpose, m, 9);
}

void OpenGLDeferredStream::UniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* m)
{
    RecordMatrix<&RunUniformMatrix4>(0, location, count, transpose, m, 16);
}

void OpenGLDeferredStream::ProgramUniformMatrix3fv(GLuint program, GLint location, GLsizei count, GLboolean transpose,
                                                   const GLfloat* m)
{
    RecordMatrix<&RunProgramUniformMatrix3>(program, location, count, transpose, m, 9);
}

void OpenGLDeferredStream::ProgramUniformMatrix4fv(GLuint program, GLint location, GLsizei count, GLboolean transpose,
                                                   const GLfloat* m)
{
    RecordMatrix<&RunProgramUniformMatrix4>(program, location, count, transpose, m, 16);
}

void OpenGLDeferredStream::BindVertexArray(GLuint vertexArray)
{
    Record<&OpenGLImmediateStream::BindVertexArray>(vertexArray);
}

void OpenGLDeferredStream::BindBufferObject(GLenum bufferTarget, BufferGL* buffer)
{
    // The object is kept by pointer and not looked into while recording, so it must stay alive
    // until Execute.
    Record<&OpenGLImmediateStream::BindBufferObject>(bufferTarget, buffer);
}

void OpenGLDeferredStream::BindVertexOrIndexBuffer(GLenum bufferTarget, NB_Buffer* buffer)
{
    Record<&OpenGLImmediateStream::BindVertexOrIndexBuffer>(bufferTarget, buffer);
}

void OpenGLDeferredStream::FrontFace(GLenum mode)
{
    Record<&OpenGLImmediateStream::FrontFace>(mode);
}

void OpenGLDeferredStream::DepthFunc(GLenum function)
{
    Record<&OpenGLImmediateStream::DepthFunc>(function);
}

void OpenGLDeferredStream::DepthRangedNV(GLfloat nearDepth, GLfloat farDepth)
{
    Record<&OpenGLImmediateStream::DepthRangedNV>(nearDepth, farDepth);
}

void OpenGLDeferredStream::DepthRange(GLfloat nearDepth, GLfloat farDepth)
{
    Record<&OpenGLImmediateStream::DepthRange>(nearDepth, farDepth);
}

void OpenGLDeferredStream::Viewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    Record<&OpenGLImmediateStream::Viewport>(x, y, width, height);
}

void OpenGLDeferredStream::Hint(GLenum hintTarget, GLenum mode)
{
    Record<&OpenGLImmediateStream::Hint>(hintTarget, mode);
}

void OpenGLDeferredStream::LineWidth(GLfloat width)
{
    Record<&OpenGLImmediateStream::LineWidth>(width);
}

void OpenGLDeferredStream::VertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                               GLsizei stride, const void* pointer)
{
    // The pointer is stored, not copied. With a buffer bound to GL_ARRAY_BUFFER, GL takes it as a
    // byte offset; an address in client memory would have to stay valid until the draws are
    // replayed.
    Record<&OpenGLImmediateStream::VertexAttribPointer>(index, size, type, normalized, stride, pointer);
}

void OpenGLDeferredStream::VertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    Record<&OpenGLImmediateStream::VertexPointer>(size, type, stride, pointer);
}

void OpenGLDeferredStream::EnableVertexAttribArray(GLuint index)
{
    Record<&OpenGLImmediateStream::EnableVertexAttribArray>(index);
}

void OpenGLDeferredStream::DisableVertexAttribArray(GLuint index)
{
    Record<&OpenGLImmediateStream::DisableVertexAttribArray>(index);
}

void OpenGLDeferredStream::DrawArrays(GLenum mode, GLint first, GLsizei count)
{
    Record<&OpenGLImmediateStream::DrawArrays>(mode, first, count);
}

void OpenGLDeferredStream::ActiveTexture(GLenum unit)
{
    Record<&OpenGLImmediateStream::ActiveTexture>(unit);
}

void OpenGLDeferredStream::BindTexture(GLenum textureTarget, GLuint texture)
{
    // Binds on the texture unit active at replay, so the matching ActiveTexture has to be recorded
    // first.
    Record<&OpenGLImmediateStream::BindTexture>(textureTarget, texture);
}

// Does two jobs: it notes the unpack values as they stand while recording, so that TexSubImage3D
// can size its copy, and it records the command, so that GL has the same values when that copy is
// replayed. The noted values outlive Execute and Reset.
void OpenGLDeferredStream::PixelStorei(GLenum name, GLint value)
{
    {
        std::lock_guard<std::mutex> lock(scratchMutex);
        switch (name) {
        case GL_UNPACK_ALIGNMENT:
            unpackAlignment = value;
            break;
        case GL_UNPACK_ROW_LENGTH:
            unpackRowLength = value;
            break;
        case GL_UNPACK_IMAGE_HEIGHT:
            unpackImageHeight = value;
            break;
        case GL_UNPACK_SKIP_PIXELS:
            unpackSkipPixels = value;
            break;
        case GL_UNPACK_SKIP_ROWS:
            unpackSkipRows = value;
            break;
        case GL_UNPACK_SKIP_IMAGES:
            unpackSkipImages = value;
            break;
        // Other parameters do not affect the size of an upload, but they are still recorded below.
        default:
            break;
        }
    }
    RecordWith<PixelStoreArguments, &RunPixelStore>({name, value});
}

void OpenGLDeferredStream::RunPixelStore(const PixelStoreArguments& arguments, OpenGLDeferredStream& stream)
{
    // Checking first reports errors left by earlier commands, so that what the second check finds
    // belongs to this call.
    CheckGLErrors(NB_GL_CHECK_SITE);
    stream.target.PixelStorei(arguments.name, arguments.value);
    CheckGLErrors(NB_GL_CHECK_SITE);
}

// Gives the number of bytes from the pixel pointer to the end of the last texel GL reads, or 0 for
// an empty image or a format or type not listed. The caller must hold scratchMutex, since the
// tracked unpack values are read here.
size_t OpenGLDeferredStream::SubImageBytes(GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                                           GLenum type) const
{
    if (width <= 0 || height <= 0 || depth <= 0)
        return 0;
    size_t components = 0;
    switch (format) {
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE:
        components = 1;
        break;
    case GL_RG:
    case GL_LUMINANCE_ALPHA:
        components = 2;
        break;
    case GL_RGB:
    case GL_BGR:
        components = 3;
        break;
    case GL_RGBA:
    case GL_BGRA:
        components = 4;
        break;
    default:
        return 0;
    }
    size_t componentBytes = 0;
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        componentBytes = 1;
        break;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT:
        componentBytes = 2;
        break;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
        componentBytes = 4;
        break;
    // Packed types hold a whole texel in one value, so components times bytes would be wrong for
    // them; they count as unknown.
    default:
        return 0;
    }
    // The unpack rules of the GL specification (section 8.4.4.1): rows of row length (or width)
    // texels padded to the alignment, images of image height (or height) rows.
    size_t texelBytes = components * componentBytes;
    size_t rowTexels = unpackRowLength > 0 ? static_cast<size_t>(unpackRowLength) : static_cast<size_t>(width);
    // An alignment of 0 or less falls back to 1, which keeps the division below valid.
    size_t alignment = unpackAlignment > 0 ? static_cast<size_t>(unpackAlignment) : 1;
    // Rounds a row up to the alignment: 3 RGB texels of unsigned bytes are 9 bytes, and with
    // alignment 4 the row takes (9 + 3) / 4 * 4 = 12.
    size_t rowBytes = (rowTexels * texelBytes + alignment - 1) / alignment * alignment;
    size_t imageRows = unpackImageHeight > 0 ? static_cast<size_t>(unpackImageHeight) : static_cast<size_t>(height);
    size_t skipImages = static_cast<size_t>(std::max(0, unpackSkipImages));
    size_t skipRows = static_cast<size_t>(std::max(0, unpackSkipRows));
    size_t skipPixels = static_cast<size_t>(std::max(0, unpackSkipPixels));
    // The last row counts without its padding, which the caller's memory need not contain. For 3 x
    // 2 x 1 RGB bytes with alignment 4 and no skips this gives 0 + 1 * 12 + 9 = 21 bytes, not 24.
    // A depth of 2 adds one full image of 2 * 12 bytes, which makes 45.
    return (skipImages + static_cast<size_t>(depth) - 1) * imageRows * rowBytes +
           (skipRows + static_cast<size_t>(height) - 1) * rowBytes +
           (skipPixels + static_cast<size_t>(width)) * texelBytes;
}

void OpenGLDeferredStream::TexSubImage3D(GLenum textureTarget, GLint level, GLint x, GLint y, GLint z, GLsizei width,
                                         GLsizei height, GLsizei depth, GLenum format, GLenum type, const void* pixels)
{
    size_t bytes = 0;
    {
        // The lock covers the sizing only. CopyToScratch locks the same mutex, which is not
        // recursive, so holding it longer would deadlock.
        std::lock_guard<std::mutex> lock(scratchMutex);
        bytes = SubImageBytes(width, height, depth, format, type);
    }
    // Formats the renderer never uploads are sized by nobody here; their pixels are kept by pointer.
    const void* kept = bytes > 0 ? CopyToScratch(pixels, bytes) : pixels;
    // The copy starts at the pixel pointer itself and includes the skipped parts, so it has the
    // caller's layout and the recorded unpack values fit it at replay.
    if (pixels && bytes > 0 && !kept)
        return;
    RecordWith<SubImageArguments, &RunTexSubImage3D>(
        {textureTarget, level, x, y, z, width, height, depth, format, type, kept});
}

void OpenGLDeferredStream::RunTexSubImage3D(const SubImageArguments& a, OpenGLDeferredStream& stream)
{
    CheckGLErrors(NB_GL_CHECK_SITE);
    stream.target.TexSubImage3D(a.target, a.level, a.x, a.y, a.z, a.width, a.height, a.depth, a.format, a.type,
                                a.pixels);
    CheckGLErrors(NB_GL_CHECK_SITE);
}

void OpenGLDeferredStream::BufferSubData(GLenum bufferTarget, GLintptr offset, GLsizeiptr size, const void* data)
{
    if (size < 0)
        return;
    const void* kept = CopyToScratch(data, static_cast<size_t>(size));
    if (data && size > 0 && !kept)
        return;
    // Writes to the buffer bound to the target at replay, so the order against the binding
    // commands matters.
    Record<&OpenGLImmediateStream::BufferSubData>(bufferTarget, offset, size, kept);
}

void OpenGLDeferredStream::BufferData(GLenum bufferTarget, GLsizeiptr size, const void* data, GLenum usage)
{
    if (size < 0)
        return;
    const void* kept = CopyToScratch(data, static_cast<size_t>(size));
    // Null data is not a failure: it is recorded as null, and GL then makes storage without
    // defined contents.
    if (data && size > 0 && !kept)
        return;
    Record<&OpenGLImmediateStream::BufferData>(bufferTarget, size, kept, usage);
}

void OpenGLDeferredStream::DeleteBuffer(GLuint buffer)
{
    // The name travels by value, so NB_Buffer::Release may clear its handle at once. Commands
    // recorded earlier still reach the buffer, as they are replayed before the deletion.
    Record<&OpenGLImmediateStream::DeleteBuffer>(buffer);
}

void OpenGLDeferredStream::BindBufferVertexArray(GLuint name, NB_Buffer* buffer, Shader* shader)
{
    // Both objects are kept by pointer and must live until the replay.
    Record<&OpenGLImmediateStream::BindBufferVertexArray>(name, buffer, shader);
}

void OpenGLDeferredStream::DrawElements(GLenum mode, GLsizei count, GLenum type, GLintptr offset)
{
    // The offset is a byte position in the element buffer, not an address, so there is no index
    // data to copy.
    Record<&OpenGLImmediateStream::DrawElements>(mode, count, type, offset);
}

void OpenGLDeferredStream::DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, GLintptr offset,
                                                 GLsizei instances)
{
    Record<&OpenGLImmediateStream::DrawElementsInstanced>(mode, count, type, offset, instances);
}

void OpenGLDeferredStream::PointSize(GLfloat size)
{
    Record<&OpenGLImmediateStream::PointSize>(size);
}

void OpenGLDeferredStream::BlendFuncSeparate(GLenum sourceRGB, GLenum destinationRGB, GLenum sourceAlpha,
                                             GLenum destinationAlpha)
{
    Record<&OpenGLImmediateStream::BlendFuncSeparate>(sourceRGB, destinationRGB, sourceAlpha, destinationAlpha);
}

void OpenGLDeferredStream::BlendFunc(GLenum source, GLenum destination)
{
    Record<&OpenGLImmediateStream::BlendFunc>(source, destination);
}

void OpenGLDeferredStream::DepthMask(GLboolean flag)
{
    // In GL the depth mask also governs depth clears, so its order relative to Clear matters.
    Record<&OpenGLImmediateStream::DepthMask>(flag);
}

void OpenGLDeferredStream::BindFramebuffer(GLenum framebufferTarget, GLuint framebuffer)
{
    Record<&OpenGLImmediateStream::BindFramebuffer>(framebufferTarget, framebuffer);
}

void OpenGLDeferredStream::DrawBuffer(GLenum mode)
{
    // Sets state of the framebuffer bound at replay, so the BindFramebuffer it is meant for must
    // come earlier.
    Record<&OpenGLImmediateStream::DrawBuffer>(mode);
}

}  // namespace Nimbara
