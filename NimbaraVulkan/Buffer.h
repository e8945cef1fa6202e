// The vertex or index buffer behind the renderer's buffer handles: the buffer draws read and, for
// buffers that are not dynamic, a host-visible staging buffer that is their host-side copy. A
// dynamic buffer lives in host-visible memory, mapped from creation to destruction, and is written
// in place.
#pragma once

#include <Nimbara/RendererInterface.h>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>

namespace Nimbara {
namespace Vulkan {

class Device;
class FrameIndexedBuffer;
class RawBuffer;

enum BufferKind : int32_t {
    BufferKindStaging = 0,
    BufferKindVertex = 1,
    BufferKindIndex = 2,
    BufferKindUniform = 3,
    BufferKindStorage = 4,
    BufferKindIndirect = 5,
};

// The usage flags of a buffer of `kind`, `extra` ORed in: staging is transfer source; vertex,
// index, uniform, storage and indirect are that and transfer destination; other kinds `extra` alone.
VkBufferUsageFlags ToBufferUsage(int32_t kind, VkBufferUsageFlags extra);

class Buffer
{
public:
    // Vertex buffers are vertex count x 48 bytes, index buffers index count x 4.
    Buffer(Device* device, int32_t kind, uint64_t sizeInBytes, const BufferUsage& usage, VkBufferUsageFlags extra,
           const std::string& name);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    virtual ~Buffer();

    // The host-side copy: the staging buffer mapped over its whole size; null for a dynamic buffer,
    // after a freeing upload, or when mapping failed.
    void* MapStaging();
    // Copies `size` bytes at `offset` from the staging buffer to the main buffer and waits; deletes
    // the staging buffer when asked. False, nothing copied, without a staging buffer or when the
    // range passes its end; false too when the submission failed.
    bool Upload(uint64_t offset, uint64_t size, bool freeStaging);
    bool UploadAll(bool freeStaging);

    bool IsDynamic() const { return usage.dynamic; }
    bool IsPerFrame() const { return usage.perFrame; }
    int32_t GetOffsetCount() const { return usage.offsetCount; }
    uint64_t SizeInBytes() const;
    VkBuffer GetVkBuffer() const;
    RawBuffer* GetMainBuffer() const { return mainBuffer; }
    RawBuffer* GetStagingBuffer() const { return stagingBuffer; }
    Device* GetDevice() const { return device; }
    FrameIndexedBuffer* GetFrameIndexedBuffer() const { return frameIndexedBuffer; }
    void SetFrameIndexedBuffer(FrameIndexedBuffer* owner) { frameIndexedBuffer = owner; }

private:
    RawBuffer* stagingBuffer = nullptr;
    RawBuffer* mainBuffer = nullptr;
    Device* device;
    BufferUsage usage;
    FrameIndexedBuffer* frameIndexedBuffer = nullptr;
};

}  // namespace Vulkan
}  // namespace Nimbara
