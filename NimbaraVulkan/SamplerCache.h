// Where a Texture gets its sampler: one VkSampler per filter and address-mode combination, owned
// by the cache (the context's sampler manager).
#pragma once

#include <vulkan/vulkan.h>

namespace Nimbara {
namespace Vulkan {

class Image;

class SamplerCache
{
public:
    virtual ~SamplerCache() = default;
    // The sampler for these settings and the image's mip chain; null when it cannot be made.
    virtual VkSampler GetSampler(VkFilter magnification, VkFilter minification, VkSamplerAddressMode u,
                                 VkSamplerAddressMode v, VkSamplerAddressMode w, const Image* image) = 0;
};

}  // namespace Vulkan
}  // namespace Nimbara
