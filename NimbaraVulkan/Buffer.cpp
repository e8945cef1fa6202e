/*
 * Pairs a device-local main buffer with a host-visible staging buffer, or, for dynamic usage,
 * keeps a single host-visible buffer that stays mapped. For the staged form the host writes
 * through MapStaging, then Upload unmaps the staging buffer and copies a range to the same offset
 * in the main buffer. Whether stagingBuffer is null tells the methods if that path is open, and a
 * freeing upload closes it for good.
 */
#include "Buffer.h"

#include "Device.h"
#include "RawBuffer.h"

namespace Nimbara {
namespace Vulkan {

VkBufferUsageFlags ToBufferUsage(int32_t kind, VkBufferUsageFlags extra)
{
    switch (kind) {
    case BufferKindStaging:
        return VK_BUFFER_USAGE_TRANSFER_SRC_BIT | extra;
    case BufferKindVertex:
        return VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | extra;
    case BufferKindIndex:
        return VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | extra;
    case BufferKindUniform:
        return VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | extra;
    case BufferKindStorage:
        return VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | extra;
    case BufferKindIndirect:
        return VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | extra;
    default:
        return extra;
    }
}

Buffer::Buffer(Device* owner, int32_t kind, uint64_t sizeInBytes, const BufferUsage& bufferUsage,
               VkBufferUsageFlags extra, const std::string& name)
    : device(owner), usage(bufferUsage)
{
    const VkMemoryPropertyFlags hostVisible =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // Host-coherent memory makes host writes visible to the device without explicit flushes, which
    // neither form issues here.
    if (!usage.dynamic)
        stagingBuffer = new RawBuffer(device, ToBufferUsage(BufferKindStaging, extra), hostVisible, sizeInBytes, name);
    mainBuffer = new RawBuffer(device, ToBufferUsage(kind, extra),
                               usage.dynamic ? hostVisible : VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT),
                               sizeInBytes, name);
    if (usage.dynamic)
        mainBuffer->Map(0, sizeInBytes);
}

Buffer::~Buffer()
{
    // Null for dynamic buffers and after a freeing upload, where delete does nothing.
    delete stagingBuffer;
    if (usage.dynamic)
        mainBuffer->Unmap();
    delete mainBuffer;
}

uint64_t Buffer::SizeInBytes() const
{
    return mainBuffer->SizeInBytes();
}

VkBuffer Buffer::GetVkBuffer() const
{
    return mainBuffer->GetVkBuffer();
}

void* Buffer::MapStaging()
{
    if (!stagingBuffer)
        return nullptr;
    if (stagingBuffer->Map(0, stagingBuffer->SizeInBytes()) != VK_SUCCESS)
        return nullptr;
    return stagingBuffer->GetMapped();
}

bool Buffer::Upload(uint64_t offset, uint64_t size, bool freeStaging)
{
    if (!stagingBuffer || !stagingBuffer->GetVkBuffer() || !mainBuffer->GetVkBuffer())
        return false;
    // The order of the tests keeps the unsigned arithmetic from wrapping: the subtraction runs
    // only once offset is within the staging size, and the sum is then at most that size. With 480
    // bytes, offset 432 and size 48 pass, while size 96 exceeds the 48 left and is refused.
    if (offset > stagingBuffer->SizeInBytes() || size > stagingBuffer->SizeInBytes() - offset ||
        offset + size > mainBuffer->SizeInBytes())
        return false;
    // Ends the mapping, so a pointer from MapStaging is dead after this call and must be fetched
    // again before further writes.
    stagingBuffer->Unmap();
    bool uploaded = true;
    // A size of 0 records no copy and counts as success, yet still unmaps and, when asked, frees
    // the staging buffer.
    if (size) {
        VkCommandBuffer commands = device->AllocateCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY, true);
        if (!commands)
            return false;
        VkBufferCopy region{offset, offset, size};
        vkCmdCopyBuffer(commands, stagingBuffer->GetVkBuffer(), mainBuffer->GetVkBuffer(), 1, &region);
        uploaded = device->FlushCommandBuffer(commands) == VK_SUCCESS;
    }
    // Reached after a failed submission too, so the host copy is then gone although false is
    // returned; without a command buffer the early return keeps it.
    if (freeStaging) {
        delete stagingBuffer;
        stagingBuffer = nullptr;
    }
    return uploaded;
}

bool Buffer::UploadAll(bool freeStaging)
{
    return stagingBuffer && Upload(0, stagingBuffer->SizeInBytes(), freeStaging);
}

}  // namespace Vulkan
}  // namespace Nimbara
