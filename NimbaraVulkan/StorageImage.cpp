/*
 * Creates a single-level image for a given usage and, when first asked, the one view that covers
 * it. The constructor fills the base class's description and has the image created from it;
 * GetView later derives the view's type, aspect and layer count from the same fields. The view
 * belongs to this object and is destroyed with it.
 */
#include "StorageImage.h"

#include "Device.h"
#include "Diagnostics.h"
#include "VkStruct.h"

namespace Nimbara {
namespace Vulkan {

StorageImage::StorageImage(Device* owner, VkFormat imageFormat, int w, int h, VkImageUsageFlags imageUsage,
                           VkMemoryPropertyFlags properties, VkImageTiling tiling, uint32_t sampleCount,
                           uint32_t layers)
    : Image(owner), usage(imageUsage)
{
    // CreateImage is not passed the format or size, so these members have to be set before the
    // call.
    format = imageFormat;
    width = w;
    height = h;
    depth = 1;
    mipLevels = 1;
    isCubeMap = layers == 6;
    CreateImage(usage, properties, tiling, layers, sampleCount);
}

StorageImage::~StorageImage()
{
    if (view)
        vkDestroyImageView(device->GetVkDevice(), view, nullptr);
}

VkImageAspectFlags StorageImage::GetAspect() const
{
    if (!(usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT))
        return VK_IMAGE_ASPECT_COLOR_BIT;
    // This relies on the numeric order of VkFormat, where D16_UNORM and D32_SFLOAT come before the
    // combined depth-stencil formats.
    if (format >= VK_FORMAT_D16_UNORM_S8_UINT)
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    return VK_IMAGE_ASPECT_DEPTH_BIT;
}

VkImageView StorageImage::GetView()
{
    // A failed creation leaves the view null, so the next call tries again.
    if (view || !image)
        return view;
    auto info = VkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.image = image;
    info.viewType = isCubeMap ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_2D;
    info.format = format;
    info.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_A};
    info.subresourceRange = {GetAspect(), 0, 1, 0, isCubeMap ? 6u : 1u};
    if (NB_VK(vkCreateImageView(device->GetVkDevice(), &info, nullptr, &view)) != VK_SUCCESS)
        view = VK_NULL_HANDLE;
    return view;
}

}  // namespace Vulkan
}  // namespace Nimbara
