#include "FrameIndexedBuffer.h"

#include "Buffer.h"
#include "Device.h"

#include <ostream>

namespace Nimbara {
namespace Vulkan {

FrameIndexedBuffer::FrameIndexedBuffer(const std::vector<Buffer*>& frameBuffers, uint64_t copySize)
    : buffers(frameBuffers), offsetSize(copySize)
{
}

FrameIndexedBuffer::~FrameIndexedBuffer() = default;

void FrameIndexedBuffer::IncrementOffsetIndex(const Device* device)
{
    ++offsetIndex;
    if (!offsetSize)
        return;
    // Pooled buffers may be larger than asked and differ between frames: every copy must fit in
    // each of them.
    uint64_t smallest = UINT64_MAX;
    for (const Buffer* buffer : buffers)
        if (buffer && buffer->SizeInBytes() < smallest)
            smallest = buffer->SizeInBytes();
    if ((uint64_t(offsetIndex) + 1) * offsetSize > smallest) {
        if (device)
            device->GetLogStream(2) << "offsetIndex * offsetSize == SizeInBytes(), wrapping around" << std::endl;
        offsetIndex = 0;
    }
}

Buffer* FrameIndexedBuffer::GetFrameBuffer(int frameIndex) const
{
    if (frameIndex == -1)
        frameIndex = 0;
    if (frameIndex < 0 || size_t(frameIndex) >= buffers.size())
        return nullptr;
    return buffers[size_t(frameIndex)];
}

}  // namespace Vulkan
}  // namespace Nimbara
