// What the renderer needs to know of the host's VkPhysicalDevice, queried once: properties,
// features, memory types, extension names and queue families.
#pragma once

#include <vulkan/vulkan.h>

#include "VkStruct.h"
#include <cstdint>
#include <string>
#include <vector>

namespace Nimbara {
namespace Vulkan {

class Instance;

class PhysicalDevice
{
public:
    // Answered by GetMemoryType when no memory type fits.
    static constexpr uint32_t kNoMemoryType = UINT32_MAX;

    PhysicalDevice(Instance* instance, VkPhysicalDevice physicalDevice);
    virtual ~PhysicalDevice();

    VkPhysicalDevice GetVkPhysicalDevice() const { return physicalDevice; }
    Instance* GetInstance() const { return instance; }
    const VkPhysicalDeviceProperties& GetProperties() const { return properties; }
    const VkPhysicalDeviceFeatures& GetFeatures() const { return features; }
    const VkPhysicalDeviceMemoryProperties& GetMemoryProperties() const { return memoryProperties; }
    const std::vector<VkQueueFamilyProperties>& GetQueueFamilies() const { return queueFamilies; }
    const std::vector<std::string>& GetExtensionNames() const { return extensionNames; }

    // The first memory type allowed by `typeBits` whose flags hold all of `required`. When none
    // does, "Could not find a suitable memory type!" goes to standard output and kNoMemoryType is
    // answered: the renderer throws nothing at its host.
    uint32_t GetMemoryType(uint32_t typeBits, VkMemoryPropertyFlags required) const;
    // The first of D32_S8, D32, D24_S8, D16_S8, D16 usable as an optimally tiled depth attachment.
    // False, `format` untouched, when none is.
    bool GetSupportedDepthFormat(VkFormat& format) const;
    // Exact, case-sensitive match against the supported device extensions.
    bool IsExtensionSupported(const std::string& name) const;

    // Diagnostic operations; the renderer takes its queue family from the host. Both throw
    // std::runtime_error("Could not find a matching queue family index") when nothing matches.
    uint32_t GetQueueFamilyIndex(VkQueueFlags flags) const;
    // Prefers a family dedicated to compute (no graphics) or to transfer (no graphics, no compute).
    uint32_t GetQueueFamilyIndex(VkQueueFlags flags, bool preferDedicated) const;
    void PrintDeviceInfo() const;
    void PrintMemoryInfo() const;
    void PrintQueueFamilies() const;

private:
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceFeatures features{};
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    VkPhysicalDevice physicalDevice;
    std::vector<std::string> extensionNames;
    std::vector<VkQueueFamilyProperties> queueFamilies;
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rayTracingProperties =
        VkStruct<VkPhysicalDeviceRayTracingPipelinePropertiesKHR>(
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR);
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructureFeatures =
        VkStruct<VkPhysicalDeviceAccelerationStructureFeaturesKHR>(
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR);
    VkPhysicalDeviceMeshShaderPropertiesEXT meshShaderProperties =
        VkStruct<VkPhysicalDeviceMeshShaderPropertiesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_PROPERTIES_EXT);
    Instance* instance;
};

}  // namespace Vulkan
}  // namespace Nimbara
