/*
 * Creates a descriptor pool from a set limit and per-type descriptor counts; the caller owns the
 * pool and must destroy it.
 */
#include "DescriptorPools.h"

#include "Device.h"
#include "Diagnostics.h"
#include "VkStruct.h"

namespace Nimbara {
namespace Vulkan {

VkDescriptorPool MakeDescriptorPool(const Device* device, uint32_t maxSets,
                                    const std::vector<VkDescriptorPoolSize>& sizes)
{
    auto info = VkStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    info.maxSets = maxSets;
    info.poolSizeCount = uint32_t(sizes.size());
    // data() of an empty vector may be any pointer, so null is passed explicitly beside the zero
    // count.
    info.pPoolSizes = sizes.empty() ? nullptr : sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (NB_VK(vkCreateDescriptorPool(device->GetVkDevice(), &info, nullptr, &pool)) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return pool;
}

}  // namespace Vulkan
}  // namespace Nimbara
