/*
 * Builds the view and the descriptor record through which shaders sample an image. The constructor
 * fetches a sampler from the cache, creates the view, then copies both handles into the record.
 * The image must outlive the texture, whose destructor reaches the device through it.
 */
#include "Texture.h"

#include "Device.h"
#include "Diagnostics.h"
#include "Image.h"
#include "SamplerCache.h"
#include "VkStruct.h"

namespace Nimbara {
namespace Vulkan {

VkComponentMapping Texture::IdentityComponents()
{
    return {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_A};
}

Texture::Texture(Image* textureImage, VkFilter magnification, VkFilter minification, VkSamplerAddressMode u,
                 VkSamplerAddressMode v, VkSamplerAddressMode w, VkComponentMapping components, SamplerCache* cache)
    : image(textureImage), samplers(cache)
{
    if (samplers)
        sampler = samplers->GetSampler(magnification, minification, u, v, w, image);
    // With no image, or one without a Vulkan handle, the view and the record's imageView stay
    // null.
    if (image && image->GetVkImage()) {
        auto info = VkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        info.image = image->GetVkImage();
        // Cube maps are picked out before depth is looked at; after that a depth of 1 gives 2D and
        // 64 gives 3D.
        info.viewType = image->IsCubeMap()       ? VK_IMAGE_VIEW_TYPE_CUBE
                        : image->GetDepth() == 1 ? VK_IMAGE_VIEW_TYPE_2D
                                                 : VK_IMAGE_VIEW_TYPE_3D;
        info.format = image->GetFormat();
        info.components = components;
        info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, uint32_t(image->GetMipLevels()), 0,
                                 image->IsCubeMap() ? 6u : 1u};
        if (NB_VK(vkCreateImageView(image->GetDevice()->GetVkDevice(), &info, nullptr, &view)) != VK_SUCCESS)
            view = VK_NULL_HANDLE;
    }
    // Filled last because the record holds copies: set any earlier, it would keep a null view.
    descriptorInfo.sampler = sampler;
    descriptorInfo.imageView = view;
    descriptorInfo.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

Texture::~Texture()
{
    if (view)
        vkDestroyImageView(image->GetDevice()->GetVkDevice(), view, nullptr);
}

}  // namespace Vulkan
}  // namespace Nimbara
