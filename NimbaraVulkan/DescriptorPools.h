// Descriptor pools of the renderer's managers and pipelines: a pool for `maxSets` sets holding the
// given descriptors, no flags; null (with the failure report) when it cannot be made.
#pragma once

#include <vulkan/vulkan.h>

#include <vector>

namespace Nimbara {
namespace Vulkan {

class Device;

VkDescriptorPool MakeDescriptorPool(const Device* device, uint32_t maxSets,
                                    const std::vector<VkDescriptorPoolSize>& sizes);

}  // namespace Vulkan
}  // namespace Nimbara
