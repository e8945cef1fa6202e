/*
 * Hands out consecutive vertex ranges from one large renderer buffer and deletes itself when its
 * last reference goes. Construction only fixes the capacity and counts the object; Reserve makes
 * the renderer buffers when first needed and then advances usedVertices, which never goes back.
 * Reserving takes no reference, so the user of a range must call AddReference and later
 * RemoveReference.
 */
#include "SharedVertexBuffer.h"

#include <Nimbara/Configuration.h>

#include "core/ThreadCameraStreamData.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"

#include <algorithm>
#include <atomic>

namespace Nimbara {

namespace {

std::atomic<int> liveSharedBuffers{0};

constexpr int kVulkanRendererType = 7;

}  // namespace

SharedVertexBuffer::SharedVertexBuffer(ThreadCameraStreamData* ownerContext) : context(ownerContext)
{
    Renderer* renderer = context ? context->GetRenderer() : nullptr;
    if (renderer && renderer->GetRendererType() == kVulkanRendererType)
        capacity = kVulkanCapacity;
    // The incremented value is kept for the log, since another thread may change the counter
    // before it is read again.
    const int live = ++liveSharedBuffers;
    if (context)
        context->GetLogStream(0) << "(c): Num of Shared Vertex Buffers: " << live << std::endl;
}

SharedVertexBuffer::SharedVertexBuffer(ThreadCameraStreamData* ownerContext, int vertices)
    : SharedVertexBuffer(ownerContext)
{
    // The delegated constructor has already chosen the default capacity and counted the buffer. On
    // a default of 10,000, a request for 25,000 gives 25,000 and one for 2,000,000 gives
    // 1,000,000.
    if (vertices > capacity)
        capacity = std::min(vertices, kLargestCapacity);
}

SharedVertexBuffer::~SharedVertexBuffer()
{
    // The listener is told first, while the renderer buffers and members still exist.
    if (listener)
        listener->ObjectDestroyed(this);
    Clear();
    const int live = --liveSharedBuffers;
    if (context)
        context->GetLogStream(0) << "(d): Num of Shared Vertex Buffers: " << live << std::endl;
}

int SharedVertexBuffer::GetLiveCount()
{
    return liveSharedBuffers.load();
}

void SharedVertexBuffer::RemoveReference()
{
    // The count starts at 0, so only a drop from 1 to 0 deletes. No member may be touched after
    // the delete.
    if (--referenceCount == 0) {
        Clear();
        delete this;
    }
}

void SharedVertexBuffer::Clear()
{
    // Nulling the pointers makes a second call harmless, which matters because RemoveReference
    // clears and then the destructor clears again.
    delete vertexBuffer;
    vertexBuffer = nullptr;
    delete indexBuffer;
    indexBuffer = nullptr;
}

bool SharedVertexBuffer::CreateIndexBuffer()
{
    indexBuffer = new (std::nothrow) IndexBuffer(
        capacity, RendererObjectName("Billboard::SharedVertexBuffer::IndexBuffer"), context, DynamicBufferUsage(true));
    if (!indexBuffer)
        return false;
    if (!indexBuffer->LockBuffer())
        return false;
    unsigned int* indices = indexBuffer->GetIndices();
    if (!indices) {
        indexBuffer->UnlockBuffer();
        return false;
    }
    // Each quad k, k + 1, k + 2, k + 3 as a four-index strip over corners 3, 0, 2, 1: the
    // triangles (3, 0, 2) and (0, 2, 1) cover the quad.
    for (int k = 0; k + 3 < capacity; k += 4) {
        const unsigned int base = static_cast<unsigned int>(k);
        indices[k] = base + 3;
        indices[k + 1] = base;
        indices[k + 2] = base + 2;
        indices[k + 3] = base + 1;
    }
    indexBuffer->UnlockBuffer();
    return true;
}

bool SharedVertexBuffer::Reserve(int count, BillboardVertexAllocation& allocation)
{
    if (!vertexBuffer) {
        vertexBuffer =
            new (std::nothrow) VertexBuffer(capacity, RendererObjectName("Billboard::SharedVertexBuffer::VertexBuffer"),
                                            context, DynamicBufferUsage(true));
        if (!vertexBuffer)
            return false;
    }
    if (!indexBuffer) {
        Renderer* renderer = context ? context->GetRenderer() : nullptr;
        if (!(renderer && renderer->HasQuads()) && !CreateIndexBuffer()) {
            // A half-made index buffer is not kept: the next reservation tries again.
            delete indexBuffer;
            indexBuffer = nullptr;
            return false;
        }
    }
    // The sum must stay below the capacity: with 10,000 vertices, four more fit at 9,992 used but
    // not at 9,996. A refusal leaves usedVertices alone, so a smaller request may still succeed.
    if (count < 0 || usedVertices + count >= capacity) {
        allocation.firstVertex = -1;
        return false;
    }
    allocation.firstVertex = usedVertices;
    allocation.buffer = this;
    usedVertices += count;
    return true;
}

}  // namespace Nimbara
