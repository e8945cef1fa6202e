// The host's VkInstance (never destroyed here) and the physical devices it lists.
#pragma once

#include <vulkan/vulkan.h>

#include <vector>

namespace Nimbara {
namespace Vulkan {

class Instance
{
public:
    // Enumerates the physical devices; a failure or an empty list is reported and leaves the list
    // empty (the renderer does not depend on it).
    explicit Instance(VkInstance instance);
    virtual ~Instance();

    VkInstance GetVkInstance() const { return instance; }
    const std::vector<VkPhysicalDevice>& GetPhysicalDevices() const { return physicalDevices; }

private:
    VkInstance instance;
    std::vector<VkPhysicalDevice> physicalDevices;
};

}  // namespace Vulkan
}  // namespace Nimbara
