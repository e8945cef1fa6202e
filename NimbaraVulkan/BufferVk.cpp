/*
 * Gives a renderer buffer its Vulkan storage and picks the copy that belongs to the frame being
 * recorded. The constructor fills `buffers`; Map and Bind then both go through GetCurrentBuffer,
 * so what the CPU writes for a frame is what the pipeline reads in it. An empty `buffers` marks a
 * buffer without storage, on which Map returns null and Bind does nothing.
 */
#include "BufferVk.h"

#include "Buffer.h"
#include "BufferVkHost.h"
#include "Device.h"
#include "RawBuffer.h"
#include "RetireQueue.h"

#include <cstring>
#include <iostream>
#include <memory>

namespace Nimbara {

using namespace Vulkan;

BufferVk::BufferVk(const char* bufferName, int bufferType, int bufferSizeBytes, const BufferUsage& bufferUsage,
                   BufferVkHost* bufferHost)
    : Buffer(bufferName, bufferType, bufferSizeBytes, bufferUsage), host(bufferHost)
{
    VkBufferUsageFlags vkUsage = 0;
    if (type == 0) {
        vkUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    } else if (type == 1) {
        vkUsage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    } else {
        std::cout << __FILE__ << ": uknown buffer type" << std::endl;
        return;
    }
    if (!host || !host->GetDevice() || sizeBytes < 1)
        return;
    // With perFrame and three buffered frames this makes three copies, so one can be written while
    // the GPU still reads another.
    const int count = usage.perFrame ? host->GetNumBufferedFrames() : 1;
    for (int i = 0; i < count; ++i) {
        auto* raw = new RawBuffer(host->GetDevice(), vkUsage,
                                  VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                  uint64_t(sizeBytes), name.c_str());
        if (raw->Map(0, uint64_t(sizeBytes)) == VK_SUCCESS && raw->GetMapped())
            std::memset(raw->GetMapped(), 0, size_t(sizeBytes));
        buffers.push_back(raw);
    }
}

BufferVk::~BufferVk()
{
    RetireQueue* retired = host ? host->GetRetireQueue() : nullptr;
    for (RawBuffer* raw : buffers) {
        raw->Unmap();
        if (retired)
            retired->Retire(std::unique_ptr<RawBuffer>(raw));
        else
            delete raw;
    }
}

RawBuffer* BufferVk::GetCurrentBuffer() const
{
    if (buffers.empty())
        return nullptr;
    if (!usage.perFrame)
        return buffers.front();
    // `host` needs no null test here: the constructor adds raw buffers only when it has one.
    int frame = host->GetFrameIndex();
    if (frame == -1)
        frame = 0;
    if (frame < 0 || size_t(frame) >= buffers.size())
        return nullptr;
    return buffers[size_t(frame)];
}

void* BufferVk::Map(int offset, int, void*)
{
    RawBuffer* raw = GetCurrentBuffer();
    // The size argument is ignored, so the caller must stay inside the buffer: with 64 bytes,
    // offset 63 is accepted and 64 refused.
    if (!raw || !raw->GetMapped() || offset < 0 || offset >= sizeBytes)
        return nullptr;
    return static_cast<char*>(raw->GetMapped()) + offset;
}

void BufferVk::Bind(int bindingIndex, void*)
{
    if (RawBuffer* raw = GetCurrentBuffer())
        host->BindBuffer(raw, bindingIndex);
}

}  // namespace Nimbara
