/*
 * Uploads boxes of texels into an existing image through a staging buffer that stays mapped for
 * the object's lifetime. The constructor prepares the staging memory, command buffer and fence
 * once; each SubLoad checks the region, copies the data, records and submits one transfer and
 * blocks until it is done. A resource that could not be made is noticed by SubLoad, which then
 * returns false.
 */
#include "SubLoadOperation.h"

#include "Buffer.h"
#include "Device.h"
#include "Diagnostics.h"
#include "Image.h"
#include "ImageLayout.h"
#include "RawBuffer.h"
#include "VkStruct.h"

#include <cstring>
#include <ostream>

namespace Nimbara {
namespace Vulkan {

namespace {
// Sizes both the staging buffer and each copy, so the target's format must take 2 bytes per texel.
constexpr uint64_t kBytesPerTexel = 2;
}

SubLoadOperation::SubLoadOperation(Image* image) : device(image->GetDevice()), target(image)
{
    // The buffer holds the whole image, so any region that passes the bounds check fits. A 64 x 64
    // x 32 image needs 262144 bytes. Widening before multiplying keeps large images from
    // overflowing int.
    const uint64_t bytes =
        uint64_t(target->GetWidth()) * uint64_t(target->GetHeight()) * uint64_t(target->GetDepth()) * kBytesPerTexel;
    // Host-coherent memory makes the writes visible to the device without an explicit flush.
    staging = new RawBuffer(device, ToBufferUsage(BufferKindStaging, 0),
                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, bytes, "");
    if (NB_VK(staging->Map(0, VK_WHOLE_SIZE)) == VK_SUCCESS)
        mapped = staging->GetMapped();
    commandBuffer = device->AllocateCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY, false);
    auto info = VkStruct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    if (NB_VK(vkCreateFence(device->GetVkDevice(), &info, nullptr, &fence)) != VK_SUCCESS)
        fence = VK_NULL_HANDLE;
}

SubLoadOperation::~SubLoadOperation()
{
    staging->Unmap();
    delete staging;
    if (fence)
        vkDestroyFence(device->GetVkDevice(), fence, nullptr);
    if (commandBuffer && device->GetCommandPool())
        vkFreeCommandBuffers(device->GetVkDevice(), device->GetCommandPool(), 1, &commandBuffer);
}

bool SubLoadOperation::SubLoad(const void* data, int width, int height, int depth, int x, int y, int z)
{
    // The sums are made in 64 bits, so a huge offset cannot wrap round and pass. In an image 64
    // wide, a width of 16 fits at x = 48 (48 + 16 = 64) but is refused at x = 49.
    const bool inside = width > 0 && height > 0 && depth > 0 && x >= 0 && y >= 0 && z >= 0 &&
                        int64_t(x) + width <= target->GetWidth() && int64_t(y) + height <= target->GetHeight() &&
                        int64_t(z) + depth <= target->GetDepth();
    if (!data || !inside) {
        device->GetLogStream(2) << "Nimbara::Vulkan::SubLoadOperation::SubLoad: region " << width << " x " << height
                                << " x " << depth << " at (" << x << ", " << y << ", " << z
                                << ") is not inside the image" << std::endl;
        return false;
    }
    if (!mapped || !commandBuffer || !fence || !target->GetVkImage())
        return false;
    // The source is tightly packed and lands at the start of the staging buffer whatever the
    // target offset is.
    std::memcpy(mapped, data, size_t(width) * size_t(height) * size_t(depth) * kBytesPerTexel);

    // Zero row length and image height tell Vulkan that the buffer's rows and slices are packed to
    // the extent of the region, matching the copy above.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {x, y, z};
    region.imageExtent = {uint32_t(width), uint32_t(height), uint32_t(depth)};

    auto begin = VkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    if (NB_VK(vkBeginCommandBuffer(commandBuffer, &begin)) != VK_SUCCESS)
        return false;
    // The image must already be in shader read-only layout. Naming that as the old layout, not
    // undefined, preserves the texels outside the region.
    SetImageLayout(commandBuffer, target->GetVkImage(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                   VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    vkCmdCopyBufferToImage(commandBuffer, staging->GetVkBuffer(), target->GetVkImage(),
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // The image goes back to the layout it came in, ready for sampling and for the next SubLoad.
    SetImageLayout(commandBuffer, target->GetVkImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                   VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    if (NB_VK(vkEndCommandBuffer(commandBuffer)) != VK_SUCCESS)
        return false;

    auto submit = VkStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    if (NB_VK(vkQueueSubmit(device->GetQueue(), 1, &submit, fence)) != VK_SUCCESS)
        return false;
    // The next call reuses the staging memory and the command buffer, which is why the transfer is
    // waited for here. A timeout is returned as failure.
    const VkResult waited = NB_VK(vkWaitForFences(device->GetVkDevice(), 1, &fence, VK_TRUE, Device::kFenceTimeoutNs));
    NB_VK(vkResetFences(device->GetVkDevice(), 1, &fence));
    return waited == VK_SUCCESS;
}

}  // namespace Vulkan
}  // namespace Nimbara
