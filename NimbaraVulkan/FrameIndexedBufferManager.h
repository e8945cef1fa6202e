// Makes, recycles and resets the per-frame vertex buffers of a context. Its buffers come from and
// go back to its own pool ("vertexBuffersPoolDynamic"); the handle the library holds is the buffer
// of frame 0, linked to its FrameIndexedBuffer.
#pragma once

#include "BufferPool.h"

#include <Nimbara/RendererInterface.h>

#include <cstdint>
#include <string>
#include <unordered_set>

namespace Nimbara {
namespace Vulkan {

class Buffer;
class Device;
class FrameIndexedBuffer;

class FrameIndexedBufferManager
{
public:
    FrameIndexedBufferManager(int numBufferedFrames, Device* device);
    FrameIndexedBufferManager(const FrameIndexedBufferManager&) = delete;
    FrameIndexedBufferManager& operator=(const FrameIndexedBufferManager&) = delete;
    // Deletes the FrameIndexedBuffer of every handle still registered; the pool deletes its buffers.
    virtual ~FrameIndexedBufferManager();

    // One buffer per buffered frame of vertexCount x offsetCount x 48 bytes (an offsetCount below
    // 1 counts as 1), from the pool when it has them all, else new. Answers the frame-0 buffer, or
    // null ("Could not allocate buffers!") when the buffers cannot all be made or there are no
    // buffered frames.
    Buffer* Allocate(int vertexCount, const std::string& name, const BufferUsage& usage);
    // Returns every buffer of the handle's group to the pool and deletes the group. A handle that
    // is not part of a group is refused with a message.
    void Release(Buffer* handle);
    // Every registered (multi-copy) buffer back to "before the first copy".
    void ResetOffsets();

    int GetNumBufferedFrames() const { return numBufferedFrames; }
    BufferPool& GetPool() { return pool; }
    size_t RegisteredCount() const { return registered.size(); }

private:
    int numBufferedFrames;
    Device* device;
    BufferPool pool;
    std::unordered_set<FrameIndexedBuffer*> registered;
};

}  // namespace Vulkan
}  // namespace Nimbara
