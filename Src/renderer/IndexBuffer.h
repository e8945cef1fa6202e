// A renderer-library buffer of 32-bit indices, owned for its lifetime: allocated through a
// context's Renderer when made, released when destroyed.
//
//     IndexBuffer indices(count, "Sky::IndexBuffer", context, usage);
//     if (indices.LockBuffer()) {
//         if (unsigned int* data = indices.GetIndices()) { ... fill count indices ... }
//         indices.UnlockBuffer();
//     }
//
// When the renderer library cannot allocate, the handle is null and the count still the requested
// one; every operation is then forwarded with the null handle, which the library answers with
// failure. The buffer belongs to its context and must be destroyed before that context's Renderer.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/RendererInterface.h>

#include <ostream>

namespace Nimbara {

class Renderer;
class ThreadCameraStreamData;

class IndexBuffer : public MemObject
{
public:
    // Allocates through the context's Renderer (ThreadCameraStreamData::GetRenderer) and logs
    // "(c): Num of Index Buffers: <live count>" now and the "(d)" line at destruction to the
    // context's level-0 log stream, which discards them unless its log threshold is 0 or below. A
    // null context makes a buffer without storage and logs nothing.
    IndexBuffer(int count, const char* debugName, ThreadCameraStreamData* context, const BufferUsage& usage);
    // The same with the Renderer and the log stream given: `renderer` is the context's Renderer
    // (null makes a buffer without storage); `log`, when given, receives the two lines.
    IndexBuffer(int count, const char* debugName, ThreadCameraStreamData* context, Renderer* renderer,
                const BufferUsage& usage, std::ostream* log = nullptr);
    virtual ~IndexBuffer();
    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;

    bool LockBuffer();
    // The `count` indices, writable between LockBuffer and UnlockBuffer; null on failure.
    unsigned int* GetIndices();
    bool UnlockBuffer();

    void* GetHandle() const { return handle; }
    int GetCount() const { return count; }
    ThreadCameraStreamData* GetContext() const { return context; }
    Renderer* GetRenderer() const { return renderer; }
    const BufferUsage& GetUsage() const { return usage; }

    // Index buffers alive in the process.
    static int GetLiveCount();

private:
    void* handle = nullptr;
    int count = 0;
    ThreadCameraStreamData* context = nullptr;
    Renderer* renderer = nullptr;
    BufferUsage usage;
    std::ostream* log = nullptr;
};

}  // namespace Nimbara
