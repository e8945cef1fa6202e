// A per-frame vertex buffer: one Buffer per buffered frame of the host, so the buffer of the frame
// being recorded can be rewritten while the GPU reads the others. Each may hold several copies of
// its vertices (one per draw within a frame), chosen by the offset index, which the library
// advances before each use and SetStream resets.
#pragma once

#include <cstdint>
#include <vector>

namespace Nimbara {
namespace Vulkan {

class Buffer;
class Device;

class FrameIndexedBuffer
{
public:
    // `offsetSize`: bytes of one copy, 0 when each buffer holds a single copy.
    FrameIndexedBuffer(const std::vector<Buffer*>& buffers, uint64_t offsetSize);
    virtual ~FrameIndexedBuffer();

    // The copy in use; 0 for a single-copy buffer. -1 before the first increment of a frame.
    int32_t GetOffsetIndex() const { return offsetSize ? offsetIndex : 0; }
    // Byte offset of the copy in use; 0 before the first increment and for a single copy.
    uint64_t GetOffset() const { return offsetSize && offsetIndex > 0 ? offsetSize * uint64_t(offsetIndex) : 0; }
    // Moves to the next copy; wraps to copy 0 (with a warning on `device`'s log, when given) when
    // the next copy would not lie wholly inside every frame's buffer.
    void IncrementOffsetIndex(const Device* device);
    void ResetOffsetIndex() { offsetIndex = -1; }

    uint64_t GetOffsetSize() const { return offsetSize; }
    const std::vector<Buffer*>& GetBuffers() const { return buffers; }
    // The buffer of buffered frame `frameIndex`: -1 (no frame set yet) gives frame 0; any other
    // negative index, or one past the last frame, gives null.
    Buffer* GetFrameBuffer(int frameIndex) const;

private:
    std::vector<Buffer*> buffers;
    uint64_t offsetSize;
    int32_t offsetIndex = -1;
};

}  // namespace Vulkan
}  // namespace Nimbara
