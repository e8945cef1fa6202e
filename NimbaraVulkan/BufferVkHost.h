// What a BufferVk needs of the context that made it: the device, the buffered frames, the frame
// being recorded, binding into the current pipeline, and where buffers go that frames in flight
// may still read.
#pragma once

namespace Nimbara {
namespace Vulkan {

class Device;
class RawBuffer;
class RetireQueue;

class BufferVkHost
{
public:
    virtual ~BufferVkHost() = default;
    virtual Device* GetDevice() const = 0;
    virtual int GetNumBufferedFrames() const = 0;
    // The buffered frame being recorded; -1 before the first one.
    virtual int GetFrameIndex() const = 0;
    // Binds `buffer` at `bindingIndex` in the current pipeline; nothing without one.
    virtual void BindBuffer(RawBuffer* buffer, int bindingIndex) = 0;
    // Where retired buffers wait for the frames in flight; null deletes them at once.
    virtual RetireQueue* GetRetireQueue() = 0;
};

}  // namespace Vulkan
}  // namespace Nimbara
