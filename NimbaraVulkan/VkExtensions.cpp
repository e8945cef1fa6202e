/*
 * Fills a table of function pointers by asking the Vulkan loader for each one by name. Load works
 * out the device and instance handles, then expands one local macro per entry into an assignment
 * to the member of that name. Setting the flag at the end turns later calls into no-ops, so the
 * table stays tied to the first device it was loaded for. Callers load it first and test an entry
 * for null before calling it.
 */
#include "VkExtensions.h"

#include "Device.h"
#include "Instance.h"
#include "PhysicalDevice.h"

namespace Nimbara {
namespace Vulkan {

vkExtensions::~vkExtensions() = default;

void vkExtensions::Load(const Device& device)
{
    if (loaded)
        return;
    VkDevice vkDevice = device.GetVkDevice();
    // Stays null when the device has no physical device or that has no instance; the surface
    // queries are then null while the device entries still load.
    VkInstance instance = VK_NULL_HANDLE;
    if (device.GetPhysicalDevice() && device.GetPhysicalDevice()->GetInstance())
        instance = device.GetPhysicalDevice()->GetInstance()->GetVkInstance();

// One token serves as member, looked-up string and pointer type, so it must match the Vulkan name
// exactly: vkCmdTraceRaysKHR is cast to PFN_vkCmdTraceRaysKHR.
#define NB_DEVICE_ENTRY(name)                                                                                          \
    name = vkDevice ? reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(vkDevice, #name)) : nullptr;
// Surface queries act on a physical device, and vkGetDeviceProcAddr returns null for such
// commands.
#define NB_INSTANCE_ENTRY(name)                                                                                        \
    name = instance ? reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(instance, #name)) : nullptr;
// The extension's name first, then the core one it was promoted to.
#define NB_PROMOTED_ENTRY(name, core)                                                                                  \
    NB_DEVICE_ENTRY(name)                                                                                              \
    if (!name && vkDevice)                                                                                             \
        name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(vkDevice, #core));

    // The entries do not depend on each other, so their order is free; a new one needs a line here
    // and a member of the same name.
    NB_DEVICE_ENTRY(vkGetBufferDeviceAddressKHR)
    NB_DEVICE_ENTRY(vkCmdBuildAccelerationStructuresKHR)
    NB_DEVICE_ENTRY(vkBuildAccelerationStructuresKHR)
    NB_DEVICE_ENTRY(vkCreateAccelerationStructureKHR)
    NB_DEVICE_ENTRY(vkDestroyAccelerationStructureKHR)
    NB_DEVICE_ENTRY(vkGetAccelerationStructureBuildSizesKHR)
    NB_DEVICE_ENTRY(vkGetAccelerationStructureDeviceAddressKHR)
    NB_DEVICE_ENTRY(vkCmdTraceRaysKHR)
    NB_DEVICE_ENTRY(vkGetRayTracingShaderGroupHandlesKHR)
    NB_DEVICE_ENTRY(vkCreateRayTracingPipelinesKHR)
    NB_DEVICE_ENTRY(vkCmdDrawMeshTasksEXT)
    NB_INSTANCE_ENTRY(vkGetPhysicalDeviceSurfaceSupportKHR)
    NB_INSTANCE_ENTRY(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)
    NB_INSTANCE_ENTRY(vkGetPhysicalDeviceSurfaceFormatsKHR)
    NB_INSTANCE_ENTRY(vkGetPhysicalDeviceSurfacePresentModesKHR)
    NB_DEVICE_ENTRY(vkCreateSwapchainKHR)
    NB_DEVICE_ENTRY(vkDestroySwapchainKHR)
    NB_DEVICE_ENTRY(vkGetSwapchainImagesKHR)
    NB_DEVICE_ENTRY(vkAcquireNextImageKHR)
    NB_DEVICE_ENTRY(vkQueuePresentKHR)
    NB_DEVICE_ENTRY(vkDebugMarkerSetObjectTagEXT)
    NB_DEVICE_ENTRY(vkDebugMarkerSetObjectNameEXT)
    NB_DEVICE_ENTRY(vkCmdDebugMarkerBeginEXT)
    NB_DEVICE_ENTRY(vkCmdDebugMarkerEndEXT)
    NB_DEVICE_ENTRY(vkCmdDebugMarkerInsertEXT)
    NB_DEVICE_ENTRY(vkSetDebugUtilsObjectNameEXT)
    NB_DEVICE_ENTRY(vkSetDebugUtilsObjectTagEXT)
    NB_DEVICE_ENTRY(vkCmdBeginDebugUtilsLabelEXT)
    NB_DEVICE_ENTRY(vkCmdEndDebugUtilsLabelEXT)
    NB_DEVICE_ENTRY(vkCmdInsertDebugUtilsLabelEXT)
    NB_PROMOTED_ENTRY(vkCmdBeginRenderingKHR, vkCmdBeginRendering)
    NB_PROMOTED_ENTRY(vkCmdEndRenderingKHR, vkCmdEndRendering)
    NB_DEVICE_ENTRY(vkCmdSetColorBlendEnableEXT)
    NB_DEVICE_ENTRY(vkCmdSetColorBlendEquationEXT)
    NB_DEVICE_ENTRY(vkCmdSetLineRasterizationModeEXT)
    NB_DEVICE_ENTRY(vkGetImageMemoryRequirements2KHR)
    NB_DEVICE_ENTRY(vkGetBufferMemoryRequirements2KHR)
#undef NB_PROMOTED_ENTRY
#undef NB_INSTANCE_ENTRY
#undef NB_DEVICE_ENTRY

    loaded = true;
}

}  // namespace Vulkan
}  // namespace Nimbara
