/*
 * Ties a vertex allocation in the renderer library to the lifetime of a C++ object and forwards
 * each operation to the Renderer with the stored handle. Without a Renderer there is no storage
 * and the operations report failure. Update and Get also check their range before anything is
 * forwarded.
 */
#include "VertexBuffer.h"

#include "IndexBuffer.h"
#include "Renderer.h"

#include "core/ThreadCameraStreamData.h"

#include <atomic>

namespace Nimbara {

namespace {

// Counts objects, including those without storage; atomic so that threads can create and destroy
// buffers at the same time.
std::atomic<int> liveVertexBuffers{0};

}  // namespace

// Tests the context for null before reading its Renderer and log stream, then leaves the work to
// the other constructor.
VertexBuffer::VertexBuffer(int vertexCount, const char* debugName, ThreadCameraStreamData* ownerContext,
                           const BufferUsage& bufferUsage)
    : VertexBuffer(vertexCount, debugName, ownerContext, ownerContext ? ownerContext->GetRenderer() : nullptr,
                   bufferUsage, ownerContext ? &ownerContext->GetLogStream(0) : nullptr)
{
}

VertexBuffer::VertexBuffer(int vertexCount, const char* debugName, ThreadCameraStreamData* ownerContext,
                           Renderer* contextRenderer, const BufferUsage& bufferUsage, std::ostream* logStream)
    : count(vertexCount), context(ownerContext), renderer(contextRenderer), usage(bufferUsage), log(logStream)
{
    // Passes the address of the member copy, which lives as long as the buffer, not that of the
    // caller's argument.
    if (renderer)
        handle = renderer->AllocateVertexBuffer(count, debugName, &usage);
    // Keeps the result of this increment, so the logged number is not affected by another thread's
    // change.
    const int live = ++liveVertexBuffers;
    if (log)
        *log << "(c): Num of Vertex Buffers: " << live << std::endl;
}

VertexBuffer::~VertexBuffer()
{
    const int live = --liveVertexBuffers;
    if (log)
        *log << "(d): Num of Vertex Buffers: " << live << std::endl;
    if (handle && renderer)
        renderer->ReleaseVertexBuffer(handle);
    handle = nullptr;
    count = 0;
}

bool VertexBuffer::LockBuffer()
{
    return renderer && renderer->LockVertexBuffer(handle);
}

Vertex* VertexBuffer::GetVertices()
{
    return renderer ? renderer->GetVertices(handle) : nullptr;
}

bool VertexBuffer::UnlockBuffer()
{
    return renderer && renderer->UnlockVertexBuffer(handle);
}

// With a count of 100, first 90 and n 10 end exactly at 100 and pass, while n 11 fails. An empty
// range may have null vertices and may start at 100.
bool VertexBuffer::ValidRange(int first, int n, const void* vertices) const
{
    // In 64 bits, so first + n cannot overflow.
    return first >= 0 && n >= 0 && static_cast<long long>(first) + n <= count && (n == 0 || vertices);
}

bool VertexBuffer::Update(int first, const Vertex* vertices, int n, bool colorsOnly)
{
    if (!renderer || !ValidRange(first, n, vertices))
        return false;
    return renderer->UpdateVertexBuffer(handle, first, vertices, n, colorsOnly);
}

bool VertexBuffer::Get(int first, Vertex* vertices, int n)
{
    if (!renderer || !ValidRange(first, n, vertices))
        return false;
    return renderer->GetVertexBuffer(handle, first, vertices, n);
}

bool VertexBuffer::IncrementOffsetIndex()
{
    return renderer && renderer->IncrementOffsetIndex(handle);
}

bool VertexBuffer::DrawIndexedStrip(const IndexBuffer& indices, bool useVertexColors)
{
    if (!renderer)
        return false;
    // Passes the full vertex count along with the index range.
    return renderer->DrawStrip(handle, indices.GetHandle(), 0, indices.GetCount(), count, useVertexColors, true);
}

int VertexBuffer::GetLiveCount()
{
    return liveVertexBuffers.load();
}

}  // namespace Nimbara
