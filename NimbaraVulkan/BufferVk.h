// The storage or uniform buffer that the CreateBuffer export hands to the library: host-visible,
// coherent memory, zero-filled and mapped for its whole life, one copy per buffered frame when the
// usage says perFrame. Writes through Map reach the GPU directly, so Unmap, Unbind, Release,
// Resize and Write do nothing.
#pragma once

#include <Nimbara/RendererInterface.h>

#include <vector>

namespace Nimbara {

namespace Vulkan {
class BufferVkHost;
class RawBuffer;
}  // namespace Vulkan

class BufferVk : public Buffer
{
public:
    // `type` 0 is a shader storage buffer, 1 a uniform buffer; any other type prints
    // "<source file>: uknown buffer type" and gets no storage. No storage either for a size below
    // 1 or a host with no buffered frames.
    BufferVk(const char* name, int type, int sizeBytes, const BufferUsage& usage, Vulkan::BufferVkHost* host);
    // The raw buffers go to the host's retire queue (frames in flight may read them), or at once
    // without one.
    ~BufferVk() override;

    // The current frame's mapping from `offset` (frame 0 while no frame is set; perFrame buffers
    // only); null for an offset outside the buffer, a frame index that is not a buffered frame, or
    // a buffer without storage.
    void* Map(int offset, int size, void* context) override;
    void Unmap(int, int, void*) override {}
    // Hands the current frame's raw buffer to the host, which binds it in its current pipeline.
    void Bind(int bindingIndex, void* context) override;
    void Unbind(int, void*) override {}
    void Release(void*) override {}
    void Resize(int, void*) override {}
    void Write(int, int, const void*) override {}

    // The raw buffer the current frame uses, or null (see Map).
    Vulkan::RawBuffer* GetCurrentBuffer() const;
    const std::vector<Vulkan::RawBuffer*>& GetRawBuffers() const { return buffers; }

private:
    Vulkan::BufferVkHost* host;
    std::vector<Vulkan::RawBuffer*> buffers;
};

}  // namespace Nimbara
