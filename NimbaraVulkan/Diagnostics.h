// Diagnostics of the Vulkan renderer: result names, the failure line, debug names and byte counts.
//
// The renderer never throws to the host and never stops it. A creating or allocating Vulkan call
// whose result is not VK_SUCCESS is reported on standard output as
//     Fatal : VkResult is "ERROR_OUT_OF_DEVICE_MEMORY" in <file> at line <line>
// and the caller carries on with whatever handle the call left. NB_VK(call) does both: it reports a
// failure of `call` at the caller's file and line and yields the result.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>

namespace Nimbara {
namespace Vulkan {

class Device;

// The published name of the code without "VK_" for the codes the renderer knows; "UNKNOWN_ERROR"
// for every other code, success included.
const char* ResultName(VkResult result);

// Writes the failure line for `result` at file:line to standard output, whatever the result.
void ReportResult(VkResult result, const char* file, int line);

// Reports `result` when it is not VK_SUCCESS; answers it.
inline VkResult CheckResult(VkResult result, const char* file, int line)
{
    if (result != VK_SUCCESS)
        ReportResult(result, file, line);
    return result;
}

// Below 1000: "<n> bytes"; below a million: n / 1000 in six significant digits and " KB"; from a
// million: n / 1000000 and " MB".
std::string ByteCountText(uint64_t bytes);

// Gives `handle` a name for debugging tools when the device has the object-naming entry point;
// does nothing otherwise (nor for a null device or handle).
void SetDebugName(const Device* device, uint64_t handle, VkObjectType type, const std::string& name);
void SetDebugName(const Device* device, VkBuffer buffer, const std::string& name);
void SetDebugName(const Device* device, VkImage image, const std::string& name);
void SetDebugName(const Device* device, VkDescriptorSetLayout layout, const std::string& name);
void SetDebugName(const Device* device, VkDescriptorSet set, const std::string& name);
void SetDebugName(const Device* device, VkPipelineLayout layout, const std::string& name);
// Takes a descriptor set's name away again; the sets of a pool go with the pool, and some drivers
// keep the names of sets freed that way.
void ClearDebugName(const Device* device, VkDescriptorSet set);

}  // namespace Vulkan
}  // namespace Nimbara

#define NB_VK(call) ::Nimbara::Vulkan::CheckResult((call), __FILE__, __LINE__)
