// A renderer-library buffer of 48-byte Vertex records, owned for its lifetime: allocated through a
// context's Renderer when made, released when destroyed.
//
//     VertexBuffer vertices(count, "Sky::VertexBuffer", context, usage);
//     if (vertices.LockBuffer()) {
//         if (Vertex* v = vertices.GetVertices()) { ... fill count vertices ... }
//         vertices.UnlockBuffer();
//     }
//     vertices.Update(first, replacement, n, false);   // or write a range directly
//     vertices.DrawIndexedStrip(indices, true);
//
// When the renderer library cannot allocate, the handle is null and the count still the requested
// one; every operation is then forwarded with the null handle, which the library answers with
// failure. The buffer belongs to its context and must be destroyed before that context's Renderer.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/RendererInterface.h>

#include <ostream>

namespace Nimbara {

class IndexBuffer;
class Renderer;
class ThreadCameraStreamData;

class VertexBuffer : public MemObject
{
public:
    // Allocates through the context's Renderer (ThreadCameraStreamData::GetRenderer) and logs
    // "(c): Num of Vertex Buffers: <live count>" now and the "(d)" line at destruction to the
    // context's level-0 log stream, which discards them unless its log threshold is 0 or below. A
    // null context makes a buffer without storage and logs nothing.
    VertexBuffer(int count, const char* debugName, ThreadCameraStreamData* context, const BufferUsage& usage);
    // The same with the Renderer and the log stream given: `renderer` is the context's Renderer
    // (null makes a buffer without storage); `log`, when given, receives the two lines.
    VertexBuffer(int count, const char* debugName, ThreadCameraStreamData* context, Renderer* renderer,
                 const BufferUsage& usage, std::ostream* log = nullptr);
    virtual ~VertexBuffer();
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;

    bool LockBuffer();
    // The `count` vertices, writable between LockBuffer and UnlockBuffer; null on failure.
    Vertex* GetVertices();
    bool UnlockBuffer();
    // Writes `n` vertices from vertex `first` (through the export or by locking and copying).
    // `colorsOnly` is true only for quad-batch vertices. False for a range outside the buffer.
    bool Update(int first, const Vertex* vertices, int n, bool colorsOnly);
    // Reads `n` vertices from vertex `first`. False for a range outside the buffer.
    bool Get(int first, Vertex* vertices, int n);
    // Moves a per-frame buffer to its next slice before it is refilled.
    bool IncrementOffsetIndex();
    // The whole index buffer as one triangle strip from index 0, the shader's constants applied.
    bool DrawIndexedStrip(const IndexBuffer& indices, bool useVertexColors);

    void* GetHandle() const { return handle; }
    int GetCount() const { return count; }
    ThreadCameraStreamData* GetContext() const { return context; }
    Renderer* GetRenderer() const { return renderer; }
    const BufferUsage& GetUsage() const { return usage; }

    // Vertex buffers alive in the process.
    static int GetLiveCount();

private:
    bool ValidRange(int first, int n, const void* vertices) const;

    void* handle = nullptr;
    int count = 0;
    ThreadCameraStreamData* context = nullptr;
    Renderer* renderer = nullptr;
    BufferUsage usage;
    std::ostream* log = nullptr;
};

}  // namespace Nimbara
