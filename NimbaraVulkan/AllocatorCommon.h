// What the renderer's two allocators share: the buffer description and the messages for handles
// they did not make.
#pragma once

#include "Device.h"
#include "VkStruct.h"

#include <vulkan/vulkan.h>

#include <ostream>

namespace Nimbara {
namespace Vulkan {

inline VkBufferCreateInfo DescribeBuffer(VkBufferUsageFlags usage, VkDeviceSize size)
{
    auto info = VkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    return info;
}

inline void ReportUnknownBuffer(const Device* device)
{
    device->GetLogStream(2) << "buffer not found; probably not created by this allocator" << std::endl;
}

inline void ReportUnknownImage(const Device* device)
{
    device->GetLogStream(2) << "image not found; probably not created by this allocator" << std::endl;
}

}  // namespace Vulkan
}  // namespace Nimbara
