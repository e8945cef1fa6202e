// The per-context source of billboard vertex slots: a list of shared vertex buffers, newest last,
// filled one after the other. See SharedVertexBuffer.h for the life of a slot.
//
// The provider holds no references on its buffers; a buffer whose last billboard goes deletes
// itself and leaves the list. The provider must outlive the billboards that use its buffers (the
// context deletes its sky before its provider). At its own destruction it deletes the buffers that
// no billboard references and detaches itself from any still referenced.
//
// Threads: used by the thread that draws its context.
#pragma once

#include "SharedVertexBuffer.h"

namespace Nimbara {

class BillboardBufferProvider : public MemObject, public ObjectListener<SharedVertexBuffer>
{
public:
    explicit BillboardBufferProvider(ThreadCameraStreamData* context);
    virtual ~BillboardBufferProvider();
    BillboardBufferProvider(const BillboardBufferProvider&) = delete;
    BillboardBufferProvider& operator=(const BillboardBufferProvider&) = delete;

    // Unlinks the first list entry holding `buffer`.
    void ObjectDestroyed(SharedVertexBuffer* buffer) override;
    // Resets the allocation to (-1, null) and reserves four vertices (GetVerts).
    bool CreateObject(BillboardVertexAllocation& allocation) override;

    // Reserves `count` vertices in the newest buffer, opening a new buffer when the list is empty or
    // the newest one is full. `buffer` receives the buffer reserved in (null when none could be).
    bool GetVerts(int count, BillboardVertexAllocation& allocation, SharedVertexBuffer*& buffer);

    // The most quads one block may hold: one block always fits one buffer.
    static constexpr int kLargestBlockQuads = (SharedVertexBuffer::kLargestCapacity - 1) / 4;
    // Reserves `quads` four-vertex slots in one run of one buffer, so that whatever draws them can
    // draw them as one batch: in the first listed buffer with room for the whole run, else in a
    // new buffer of the default capacity, or of room for the run when it needs more. False (and
    // the allocation at (-1, null)) for a count of 0, below 0 or above kLargestBlockQuads, or when
    // no buffer can be made. The slots of the run follow each other from the allocation's first
    // vertex; each billboard given one takes its own reference on the buffer.
    bool ReserveBlock(int quads, BillboardVertexAllocation& allocation);

    const NbVector<SharedVertexBuffer*>& GetBuffers() const { return buffers; }
    ThreadCameraStreamData* GetContext() const { return context; }

private:
    SharedVertexBuffer* AppendBuffer(int vertices = 0);

    NbVector<SharedVertexBuffer*> buffers;
    ThreadCameraStreamData* context = nullptr;
};

}  // namespace Nimbara
