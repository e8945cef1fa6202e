/*
 * Wraps a Vulkan instance handle and lists its physical devices once, at construction, using
 * Vulkan's usual pair of calls: the first asks for the count, the second fills the array.
 */
#include "Instance.h"

#include "Diagnostics.h"

#include <iostream>

namespace Nimbara {
namespace Vulkan {

Instance::Instance(VkInstance vkInstance) : instance(vkInstance)
{
    if (!instance) {
        std::cout << "No device with Vulkan support found" << std::endl;
        return;
    }
    uint32_t count = 0;
    NB_VK(vkEnumeratePhysicalDevices(instance, &count, nullptr));
    if (count == 0) {
        std::cout << "No device with Vulkan support found" << std::endl;
        return;
    }
    physicalDevices.resize(count);
    const VkResult result = vkEnumeratePhysicalDevices(instance, &count, physicalDevices.data());
    // VK_INCOMPLETE still delivers valid handles, just not the full list, so it is accepted.
    if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
        std::cout << "Could not enumerate physical devices : \n" << ResultName(result) << std::endl;
        physicalDevices.clear();
        return;
    }
    // The second call rewrites count with the number of handles written, so unused entries are
    // trimmed.
    physicalDevices.resize(count);
}

Instance::~Instance() = default;

}  // namespace Vulkan
}  // namespace Nimbara
