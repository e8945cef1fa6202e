// A zeroed Vulkan record with its structure type set: `auto info = VkStruct<VkFenceCreateInfo>(
// VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);`.
#pragma once

#include <vulkan/vulkan.h>

namespace Nimbara {
namespace Vulkan {

template <typename T> T VkStruct(VkStructureType type)
{
    T value{};
    value.sType = type;
    return value;
}

}  // namespace Vulkan
}  // namespace Nimbara
