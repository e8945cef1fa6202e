/*
 * Builds groups of equally sized vertex buffers, one per buffered frame, and hands out the first
 * buffer as the handle for the whole group. Allocate links each buffer to its FrameIndexedBuffer,
 * and Release follows that link back to return the full set to the pool. Multi-copy groups are
 * also kept in a set, so ResetOffsets can rewind them.
 */
#include "FrameIndexedBufferManager.h"

#include "Buffer.h"
#include "Device.h"
#include "FrameIndexedBuffer.h"

#include <ostream>
#include <vector>

namespace Nimbara {
namespace Vulkan {

FrameIndexedBufferManager::FrameIndexedBufferManager(int frames, Device* owner)
    : numBufferedFrames(frames), device(owner), pool(owner, "vertexBuffersPoolDynamic")
{
}

FrameIndexedBufferManager::~FrameIndexedBufferManager()
{
    for (FrameIndexedBuffer* group : registered)
        delete group;
}

Buffer* FrameIndexedBufferManager::Allocate(int vertexCount, const std::string& name, const BufferUsage& usage)
{
    const uint64_t copies = usage.offsetCount > 1 ? uint64_t(usage.offsetCount) : 1;
    // With 48-byte vertices, 100 vertices and an offsetCount of 3 give 4800 bytes per copy and
    // 14400 per buffer. A count of zero or less gives size 0, which ends in the failure branch
    // below.
    const uint64_t copySize = vertexCount > 0 ? uint64_t(vertexCount) * sizeof(Vertex) : 0;
    const uint64_t size = copySize * copies;
    std::vector<Buffer*> buffers;
    if (numBufferedFrames > 0 && size > 0) {
        pool.TakeMany(buffers, size, numBufferedFrames);
        if (buffers.empty())
            for (int i = 0; i < numBufferedFrames; ++i) {
                Buffer* buffer = new Buffer(device, BufferKindVertex, size, usage, 0, name);
                if (!buffer->GetVkBuffer()) {
                    delete buffer;
                    break;
                }
                buffers.push_back(buffer);
            }
    }
    // A failed creation leaves a partial set, which is deleted here because a group needs a buffer
    // for each frame.
    if (numBufferedFrames <= 0 || int(buffers.size()) != numBufferedFrames) {
        for (Buffer* buffer : buffers)
            delete buffer;
        device->GetLogStream(2) << "Could not allocate buffers!" << std::endl;
        return nullptr;
    }
    auto* group = new FrameIndexedBuffer(buffers, usage.offsetCount >= 2 ? copySize : 0);
    for (Buffer* buffer : buffers)
        buffer->SetFrameIndexedBuffer(group);
    // Release repeats this test through GetOffsetSize(), which is nonzero for these groups since
    // an empty size never gets this far.
    if (usage.offsetCount > 1)
        registered.insert(group);
    return buffers.front();
}

void FrameIndexedBufferManager::Release(Buffer* handle)
{
    FrameIndexedBuffer* group = handle ? handle->GetFrameIndexedBuffer() : nullptr;
    if (!group) {
        device->GetLogStream(2) << "Nimbara::Vulkan::FrameIndexedBufferManager::Release: not a per-frame buffer"
                                << std::endl;
        return;
    }
    // The link is cleared before pooling so that no recycled buffer points at the group deleted
    // below.
    for (Buffer* buffer : group->GetBuffers()) {
        buffer->SetFrameIndexedBuffer(nullptr);
        pool.Return(buffer);
    }
    if (group->GetOffsetSize())
        registered.erase(group);
    delete group;
}

void FrameIndexedBufferManager::ResetOffsets()
{
    for (FrameIndexedBuffer* group : registered)
        group->ResetOffsetIndex();
}

}  // namespace Vulkan
}  // namespace Nimbara
