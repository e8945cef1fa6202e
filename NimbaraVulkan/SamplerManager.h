// One VkSampler per distinct sampler state, shared by every texture of a context and destroyed
// with the manager.
#pragma once

#include "SamplerCache.h"

#include <cstdint>
#include <unordered_map>

namespace Nimbara {
namespace Vulkan {

class Device;

class SamplerManager : public SamplerCache
{
public:
    explicit SamplerManager(Device* device);
    SamplerManager(const SamplerManager&) = delete;
    SamplerManager& operator=(const SamplerManager&) = delete;
    ~SamplerManager() override;

    // Linear mipmaps from level 0 to the image's level count, opaque white border. A cube map is
    // clamped on all three axes; a 2D image's W follows V. A failed creation is reported and
    // cached as null.
    VkSampler GetSampler(VkFilter magnification, VkFilter minification, VkSamplerAddressMode u, VkSamplerAddressMode v,
                         VkSamplerAddressMode w, const Image* image) override;

    // Bit 0 minification, bit 1 magnification, bit 2 mipmap mode, bits 3-5, 6-8, 9-11 address
    // modes U, V, W, bits 12 and up the maximum level of detail.
    static uint32_t Key(VkFilter minification, VkFilter magnification, VkSamplerMipmapMode mipmap,
                        VkSamplerAddressMode u, VkSamplerAddressMode v, VkSamplerAddressMode w, float maxLod);
    size_t Size() const { return samplers.size(); }

private:
    // 32-bit FNV-1a over the key's four bytes.
    struct KeyHash {
        size_t operator()(uint32_t key) const;
    };
    std::unordered_map<uint32_t, VkSampler, KeyHash> samplers;
    Device* device;
};

}  // namespace Vulkan
}  // namespace Nimbara
