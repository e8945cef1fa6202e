/*
 * Records image layout transitions whose memory dependencies are derived from the layouts alone.
 * SetImageLayout has MakeLayoutBarrier build the barrier, which takes its source and destination
 * accesses from the two lookup functions, and then records it with the pipeline stages the caller
 * chose. Those stages must support the derived accesses, because nothing here checks that they
 * match.
 */
#include "ImageLayout.h"
#include "VkStruct.h"

namespace Nimbara {
namespace Vulkan {

// An undefined old layout falls to the default: its contents may be discarded, so there is no
// earlier write to make available.
VkAccessFlags AccessForOldLayout(VkImageLayout layout)
{
    switch (layout) {
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
        return VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        return VK_ACCESS_SHADER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        return VK_ACCESS_TRANSFER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        return VK_ACCESS_TRANSFER_WRITE_BIT;
    case VK_IMAGE_LAYOUT_PREINITIALIZED:
        return VK_ACCESS_HOST_WRITE_BIT;
    default:
        return 0;
    }
}

VkAccessFlags AccessForNewLayout(VkImageLayout layout)
{
    // The same accesses as on leaving a layout, except that nothing waits for preinitialised.
    return layout == VK_IMAGE_LAYOUT_PREINITIALIZED ? 0 : AccessForOldLayout(layout);
}

VkImageMemoryBarrier MakeLayoutBarrier(VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                                       const VkImageSubresourceRange& range)
{
    auto barrier = VkStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    // Ignoring both families means the barrier changes layout without transferring queue
    // ownership.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    // For example, undefined to transfer destination gives 0 and transfer write; going on from
    // there to shader read-only gives transfer write and shader read.
    barrier.srcAccessMask = AccessForOldLayout(oldLayout);
    barrier.dstAccessMask = AccessForNewLayout(newLayout);
    // Read-only data with nothing before it came from the host or a copy.
    if (newLayout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL && barrier.srcAccessMask == 0)
        barrier.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    return barrier;
}

void SetImageLayout(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                    const VkImageSubresourceRange& range, VkPipelineStageFlags sourceStages,
                    VkPipelineStageFlags destinationStages)
{
    const VkImageMemoryBarrier barrier = MakeLayoutBarrier(image, oldLayout, newLayout, range);
    // This only records the barrier, so the transition takes effect when the command buffer
    // executes.
    vkCmdPipelineBarrier(commandBuffer, sourceStages, destinationStages, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

}  // namespace Vulkan
}  // namespace Nimbara
