#include "Diagnostics.h"

#include "Device.h"
#include "VkExtensions.h"
#include "VkStruct.h"

#include <iostream>
#include <sstream>

namespace Nimbara {
namespace Vulkan {

const char* ResultName(VkResult result)
{
    switch (result) {
#define NB_RESULT_NAME(code)                                                                                           \
    case VK_##code:                                                                                                    \
        return #code;
        NB_RESULT_NAME(NOT_READY)
        NB_RESULT_NAME(TIMEOUT)
        NB_RESULT_NAME(EVENT_SET)
        NB_RESULT_NAME(EVENT_RESET)
        NB_RESULT_NAME(INCOMPLETE)
        NB_RESULT_NAME(SUBOPTIMAL_KHR)
        NB_RESULT_NAME(ERROR_OUT_OF_HOST_MEMORY)
        NB_RESULT_NAME(ERROR_OUT_OF_DEVICE_MEMORY)
        NB_RESULT_NAME(ERROR_INITIALIZATION_FAILED)
        NB_RESULT_NAME(ERROR_DEVICE_LOST)
        NB_RESULT_NAME(ERROR_MEMORY_MAP_FAILED)
        NB_RESULT_NAME(ERROR_LAYER_NOT_PRESENT)
        NB_RESULT_NAME(ERROR_EXTENSION_NOT_PRESENT)
        NB_RESULT_NAME(ERROR_FEATURE_NOT_PRESENT)
        NB_RESULT_NAME(ERROR_INCOMPATIBLE_DRIVER)
        NB_RESULT_NAME(ERROR_TOO_MANY_OBJECTS)
        NB_RESULT_NAME(ERROR_FORMAT_NOT_SUPPORTED)
        NB_RESULT_NAME(ERROR_SURFACE_LOST_KHR)
        NB_RESULT_NAME(ERROR_NATIVE_WINDOW_IN_USE_KHR)
        NB_RESULT_NAME(ERROR_OUT_OF_DATE_KHR)
        NB_RESULT_NAME(ERROR_INCOMPATIBLE_DISPLAY_KHR)
        NB_RESULT_NAME(ERROR_VALIDATION_FAILED_EXT)
        NB_RESULT_NAME(ERROR_INVALID_SHADER_NV)
#undef NB_RESULT_NAME
    default:
        return "UNKNOWN_ERROR";
    }
}

void ReportResult(VkResult result, const char* file, int line)
{
    std::cout << "Fatal : VkResult is \"" << ResultName(result) << "\" in " << (file ? file : "") << " at line " << line
              << std::endl;
}

std::string ByteCountText(uint64_t bytes)
{
    std::ostringstream text;
    if (bytes < 1000)
        text << bytes << " bytes";
    else if (bytes < 1000000)
        text << float(bytes) / 1000.0f << " KB";
    else
        text << float(bytes) / 1000000.0f << " MB";
    return text.str();
}

void SetDebugName(const Device* device, uint64_t handle, VkObjectType type, const std::string& name)
{
    if (!device || !handle || !device->GetExtensions().vkSetDebugUtilsObjectNameEXT)
        return;
    auto info = VkStruct<VkDebugUtilsObjectNameInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT);
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name.c_str();
    device->GetExtensions().vkSetDebugUtilsObjectNameEXT(device->GetVkDevice(), &info);
}

void ClearDebugName(const Device* device, VkDescriptorSet set)
{
    if (!device || !set || !device->GetExtensions().vkSetDebugUtilsObjectNameEXT)
        return;
    auto info = VkStruct<VkDebugUtilsObjectNameInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT);
    info.objectType = VK_OBJECT_TYPE_DESCRIPTOR_SET;
    info.objectHandle = uint64_t(set);
    info.pObjectName = nullptr;
    device->GetExtensions().vkSetDebugUtilsObjectNameEXT(device->GetVkDevice(), &info);
}

void SetDebugName(const Device* device, VkBuffer buffer, const std::string& name)
{
    SetDebugName(device, uint64_t(buffer), VK_OBJECT_TYPE_BUFFER, name);
}

void SetDebugName(const Device* device, VkImage image, const std::string& name)
{
    SetDebugName(device, uint64_t(image), VK_OBJECT_TYPE_IMAGE, name);
}

void SetDebugName(const Device* device, VkDescriptorSetLayout layout, const std::string& name)
{
    SetDebugName(device, uint64_t(layout), VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, name);
}

void SetDebugName(const Device* device, VkDescriptorSet set, const std::string& name)
{
    SetDebugName(device, uint64_t(set), VK_OBJECT_TYPE_DESCRIPTOR_SET, name);
}

void SetDebugName(const Device* device, VkPipelineLayout layout, const std::string& name)
{
    SetDebugName(device, uint64_t(layout), VK_OBJECT_TYPE_PIPELINE_LAYOUT, name);
}

}  // namespace Vulkan
}  // namespace Nimbara
