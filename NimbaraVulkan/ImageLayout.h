// The image layout transition every image operation records: one image memory barrier whose
// access masks follow from the two layouts (see AccessForOldLayout / AccessForNewLayout).
#pragma once

#include <vulkan/vulkan.h>

namespace Nimbara {
namespace Vulkan {

// What must be finished before leaving `layout`: colour or depth attachment writes, shader reads,
// transfer reads or writes, host writes (preinitialised); nothing for any other layout.
VkAccessFlags AccessForOldLayout(VkImageLayout layout);
// What waits for the transition into `layout`. Preinitialised and unknown layouts: nothing.
VkAccessFlags AccessForNewLayout(VkImageLayout layout);
// The barrier SetImageLayout records, both queue families ignored. Moving into shader read-only
// from a layout with nothing to finish (undefined, or one not listed) waits for host and transfer
// writes.
VkImageMemoryBarrier MakeLayoutBarrier(VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                                       const VkImageSubresourceRange& range);

void SetImageLayout(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                    const VkImageSubresourceRange& range, VkPipelineStageFlags sourceStages,
                    VkPipelineStageFlags destinationStages);

}  // namespace Vulkan
}  // namespace Nimbara
