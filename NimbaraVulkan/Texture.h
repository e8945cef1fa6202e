// A sampled view of an Image with its sampler, ready for a descriptor write. The image and the
// sampler are not owned; destruction destroys the view only.
#pragma once

#include <vulkan/vulkan.h>

namespace Nimbara {
namespace Vulkan {

class Image;
class SamplerCache;

class Texture
{
public:
    // The view: cube for a cube map, else 2D or 3D by the image's depth; every mip level; colour.
    Texture(Image* image, VkFilter magnification, VkFilter minification, VkSamplerAddressMode u, VkSamplerAddressMode v,
            VkSamplerAddressMode w, VkComponentMapping components, SamplerCache* samplers);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    virtual ~Texture();

    // Sampler, view and the shader read-only layout.
    const VkDescriptorImageInfo& GetDescriptorInfo() const { return descriptorInfo; }
    Image* GetImage() const { return image; }
    VkImageView GetView() const { return view; }

    // R, G, B, A: the mapping every texture of the renderer uses.
    static VkComponentMapping IdentityComponents();

private:
    Image* image;
    VkSampler sampler = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorImageInfo descriptorInfo{};
    SamplerCache* samplers;
};

}  // namespace Vulkan
}  // namespace Nimbara
