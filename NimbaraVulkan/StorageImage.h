// An image made for a given usage (render targets, depth buffers), created in the undefined
// layout, with one view made on first request.
#pragma once

#include "Image.h"

namespace Nimbara {
namespace Vulkan {

class StorageImage : public Image
{
public:
    // Depth 1, one mip level; six layers make a cube map.
    StorageImage(Device* device, VkFormat format, int width, int height, VkImageUsageFlags usage,
                 VkMemoryPropertyFlags properties, VkImageTiling tiling, uint32_t sampleCount, uint32_t layerCount);
    ~StorageImage() override;

    // Cube or 2D; depth aspect (with stencil for formats from D16_UNORM_S8_UINT up) for depth-stencil
    // usage, else colour; level 0; all six layers of a cube, else layer 0. Null when it failed.
    VkImageView GetView();
    VkImageUsageFlags GetUsage() const { return usage; }
    // The aspect GetView uses.
    VkImageAspectFlags GetAspect() const;

private:
    VkImageView view = VK_NULL_HANDLE;
    VkImageUsageFlags usage;
};

}  // namespace Vulkan
}  // namespace Nimbara
