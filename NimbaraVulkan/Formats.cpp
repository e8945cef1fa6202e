/*
 * Two stateless lookups: one turns the renderer interface's integer format codes into Vulkan
 * formats, the other gives the bytes per texel with which Image::UploadLayers checks its copy
 * regions. A format absent from the second yields 0, and the upload refuses it, so a format added
 * to the first needs a size there before it can be uploaded.
 */
#include "Formats.h"

#include <iostream>

namespace Nimbara {
namespace Vulkan {

VkFormat toVulkanFormat(int format, bool srgb)
{
    switch (format) {
    case 0x8058:
        return srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
    case 0x881A:
        return VK_FORMAT_R16G16B16A16_SFLOAT;
    default:
        std::cout << "Nimbara::Vulkan::toVulkanFormat"
                  << ": unknown format!" << std::endl;
        return VK_FORMAT_UNDEFINED;
    }
}

uint32_t FormatTexelSize(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_R8_UNORM:
        return 1;
    case VK_FORMAT_R8G8_UNORM:
    case VK_FORMAT_R16_SFLOAT:
        return 2;
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_R32_SFLOAT:
    case VK_FORMAT_R16G16_SFLOAT:
        return 4;
    case VK_FORMAT_R16G16B16A16_SFLOAT:
    case VK_FORMAT_R32G32_SFLOAT:
        return 8;
    case VK_FORMAT_R32G32B32A32_SFLOAT:
        return 16;
    default:
        return 0;
    }
}

}  // namespace Vulkan
}  // namespace Nimbara
