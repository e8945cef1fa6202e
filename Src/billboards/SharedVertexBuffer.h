// Four-vertex billboard slots in large shared renderer buffers.
//
// A context's BillboardBufferProvider hands out slots of four vertices from SharedVertexBuffer
// objects, so thousands of billboards share a few renderer buffers and can be drawn in batches:
//
//     BillboardVertexAllocation allocation;
//     provider->CreateObject(allocation);                 // (first vertex, buffer), -1 on failure
//     billboard->Initialize(angle, spin, size, shaderMode, allocation);   // takes a reference
//     ... delete billboard;                                // gives the reference back
//
// A buffer lives while billboards reference it; the last reference deletes it, and the buffer tells
// its listener (the provider) so it leaves the provider's list. Vertex slots are never reused
// within a buffer.
//
// Threads: buffers and providers belong to one context and its drawing thread. Only the live count
// of shared buffers is process-wide (atomic).
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class IndexBuffer;
class SharedVertexBuffer;
class ThreadCameraStreamData;
class VertexBuffer;

// A reserved range of a shared vertex buffer: the first of its vertices (-1 = none) and the buffer
// that holds it (null = none).
struct BillboardVertexAllocation {
    int firstVertex = -1;
    SharedVertexBuffer* buffer = nullptr;
};

// Told when an object of type T is destroyed, and asked to make new four-vertex allocations.
template <typename T> class ObjectListener
{
public:
    // `object` is being destroyed; forget it.
    virtual void ObjectDestroyed(T* object) = 0;
    // Resets `allocation` to (-1, null), then reserves four vertices into it; false when none could
    // be reserved (the allocation then stays at first vertex -1).
    virtual bool CreateObject(BillboardVertexAllocation& allocation) = 0;

protected:
    ~ObjectListener() = default;
};

class SharedVertexBuffer : public MemObject
{
public:
    // Vertices per shared buffer: 10,000, or 1,000,000 on the Vulkan renderer (type 7).
    static constexpr int kDefaultCapacity = 10000;
    static constexpr int kVulkanCapacity = 1000000;
    // The largest buffer made for one block of vertices (BillboardBufferProvider::ReserveBlock).
    static constexpr int kLargestCapacity = kVulkanCapacity;

    // Counts the buffer among the live ones and logs "(c): Num of Shared Vertex Buffers: <count>"
    // at level 0 of the context's log. No renderer buffer is made yet (the first Reserve does).
    explicit SharedVertexBuffer(ThreadCameraStreamData* context);
    // The same with room for `vertices` vertices when that is more than the context's default
    // (a block that must not be split over buffers).
    SharedVertexBuffer(ThreadCameraStreamData* context, int vertices);
    // Tells the listener, deletes the renderer buffers, uncounts the buffer and logs the "(d)" line.
    ~SharedVertexBuffer();
    SharedVertexBuffer(const SharedVertexBuffer&) = delete;
    SharedVertexBuffer& operator=(const SharedVertexBuffer&) = delete;

    // Reserves `count` vertices: makes the vertex buffer (and, on renderers without native quads,
    // the index buffer of quad strips) on first use, then sets the allocation to (first vertex,
    // this). False when the renderer buffers cannot be made or when used + count would reach the
    // capacity (first vertex -1 then).
    bool Reserve(int count, BillboardVertexAllocation& allocation);
    void AddReference() { ++referenceCount; }
    // Drops one reference; the last one deletes this buffer (the pointer is then dangling).
    void RemoveReference();
    // Deletes the vertex and index buffers.
    void Clear();
    // The listener told of this buffer's destruction (null for none).
    void SetListener(ObjectListener<SharedVertexBuffer>* value) { listener = value; }
    ObjectListener<SharedVertexBuffer>* GetListener() const { return listener; }

    VertexBuffer* GetVertexBuffer() const { return vertexBuffer; }
    // Null on renderers that draw native quads.
    IndexBuffer* GetIndexBuffer() const { return indexBuffer; }
    int GetUsedVertices() const { return usedVertices; }
    int GetReferenceCount() const { return referenceCount; }
    int GetCapacity() const { return capacity; }
    ThreadCameraStreamData* GetContext() const { return context; }

    // Shared vertex buffers alive in the process.
    static int GetLiveCount();

private:
    bool CreateIndexBuffer();

    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    int usedVertices = 0;
    int referenceCount = 0;
    ObjectListener<SharedVertexBuffer>* listener = nullptr;
    ThreadCameraStreamData* context = nullptr;
    int capacity = kDefaultCapacity;
};

}  // namespace Nimbara
