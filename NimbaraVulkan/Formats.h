// Image formats: the renderer interface's format codes and the bytes of one texel.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

namespace Nimbara {
namespace Vulkan {

// 0x8058 (RGBA8): R8G8B8A8 sRGB or UNORM by `srgb`; 0x881A (RGBA16F): R16G16B16A16_SFLOAT. Any
// other code prints "Nimbara::Vulkan::toVulkanFormat: unknown format!" and gives UNDEFINED.
VkFormat toVulkanFormat(int format, bool srgb);

// Bytes of one texel of the colour formats the renderer uploads; 0 for any other format.
uint32_t FormatTexelSize(VkFormat format);

}  // namespace Vulkan
}  // namespace Nimbara
