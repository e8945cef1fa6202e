#include "BillboardBufferProvider.h"

#include <algorithm>

namespace Nimbara {

BillboardBufferProvider::BillboardBufferProvider(ThreadCameraStreamData* ownerContext) : context(ownerContext) {}

BillboardBufferProvider::~BillboardBufferProvider()
{
    // Buffers no billboard references would otherwise outlive everything that could free them;
    // buffers still referenced are left to their billboards but no longer report to this provider.
    NbVector<SharedVertexBuffer*> remaining;
    remaining.swap(buffers);
    for (SharedVertexBuffer* buffer : remaining) {
        buffer->SetListener(nullptr);
        if (buffer->GetReferenceCount() <= 0)
            delete buffer;
    }
}

void BillboardBufferProvider::ObjectDestroyed(SharedVertexBuffer* buffer)
{
    auto it = std::find(buffers.begin(), buffers.end(), buffer);
    if (it != buffers.end())
        buffers.erase(it);
}

bool BillboardBufferProvider::CreateObject(BillboardVertexAllocation& allocation)
{
    allocation.firstVertex = -1;
    allocation.buffer = nullptr;
    SharedVertexBuffer* buffer = nullptr;
    return GetVerts(4, allocation, buffer);
}

SharedVertexBuffer* BillboardBufferProvider::AppendBuffer(int vertices)
{
    SharedVertexBuffer* buffer = new (std::nothrow) SharedVertexBuffer(context, vertices);
    if (!buffer)
        return nullptr;
    buffer->SetListener(this);
    buffers.push_back(buffer);
    return buffer;
}

bool BillboardBufferProvider::GetVerts(int count, BillboardVertexAllocation& allocation, SharedVertexBuffer*& buffer)
{
    buffer = nullptr;
    if (buffers.empty() && !AppendBuffer())
        return false;
    bool reserved = buffers.back()->Reserve(count, allocation);
    if (!reserved) {
        SharedVertexBuffer* fresh = AppendBuffer();
        if (!fresh)
            return false;
        reserved = fresh->Reserve(count, allocation);
        if (!reserved) {
            // No billboard will ever reference a buffer that could not reserve: free it now (its
            // destructor unlinks it) rather than leave it in the list.
            delete fresh;
            allocation.firstVertex = -1;
            allocation.buffer = nullptr;
            return false;
        }
    }
    buffer = buffers.back();
    return reserved;
}

bool BillboardBufferProvider::ReserveBlock(int quads, BillboardVertexAllocation& allocation)
{
    allocation.firstVertex = -1;
    allocation.buffer = nullptr;
    if (quads <= 0 || quads > kLargestBlockQuads)
        return false;
    const int vertices = 4 * quads;
    // A buffer is full when used + count reaches its capacity.
    for (SharedVertexBuffer* buffer : buffers)
        if (buffer->GetUsedVertices() + vertices < buffer->GetCapacity() && buffer->Reserve(vertices, allocation))
            return true;
    SharedVertexBuffer* fresh = AppendBuffer(vertices + 4);
    if (!fresh)
        return false;
    if (!fresh->Reserve(vertices, allocation)) {
        delete fresh;
        allocation.firstVertex = -1;
        allocation.buffer = nullptr;
        return false;
    }
    return true;
}

}  // namespace Nimbara
