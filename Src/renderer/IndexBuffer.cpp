/*
 * Forwards index buffer operations to a Renderer and keeps a process-wide count of live objects.
 * The Renderer and log pointers taken at construction are used again in the destructor, so both
 * must outlive the buffer.
 */
#include "IndexBuffer.h"

#include "Renderer.h"

#include "core/ThreadCameraStreamData.h"

#include <atomic>

namespace Nimbara {

namespace {

std::atomic<int> liveIndexBuffers{0};

}  // namespace

// Looks up the Renderer and log stream, then delegates; the null checks let a missing context
// through as two null pointers.
IndexBuffer::IndexBuffer(int indexCount, const char* debugName, ThreadCameraStreamData* ownerContext,
                         const BufferUsage& bufferUsage)
    : IndexBuffer(indexCount, debugName, ownerContext, ownerContext ? ownerContext->GetRenderer() : nullptr,
                  bufferUsage, ownerContext ? &ownerContext->GetLogStream(0) : nullptr)
{
}

IndexBuffer::IndexBuffer(int indexCount, const char* debugName, ThreadCameraStreamData* ownerContext,
                         Renderer* contextRenderer, const BufferUsage& bufferUsage, std::ostream* logStream)
    : count(indexCount), context(ownerContext), renderer(contextRenderer), usage(bufferUsage), log(logStream)
{
    if (renderer)
        handle = renderer->AllocateIndexBuffer(count, debugName, &usage);
    // Takes the value from the increment itself, so a change on another thread cannot alter the
    // number logged. Buffers without storage count too.
    const int live = ++liveIndexBuffers;
    if (log)
        *log << "(c): Num of Index Buffers: " << live << std::endl;
}

IndexBuffer::~IndexBuffer()
{
    const int live = --liveIndexBuffers;
    if (log)
        *log << "(d): Num of Index Buffers: " << live << std::endl;
    if (handle && renderer)
        renderer->ReleaseIndexBuffer(handle);
    handle = nullptr;
    count = 0;
}

bool IndexBuffer::LockBuffer()
{
    // Only the Renderer is checked; a null handle is passed on.
    return renderer && renderer->LockIndexBuffer(handle);
}

unsigned int* IndexBuffer::GetIndices()
{
    return renderer ? renderer->GetIndices(handle) : nullptr;
}

bool IndexBuffer::UnlockBuffer()
{
    return renderer && renderer->UnlockIndexBuffer(handle);
}

int IndexBuffer::GetLiveCount()
{
    return liveIndexBuffers.load();
}

}  // namespace Nimbara
