/*
 * Turns a texture's filter and address settings into a shared VkSampler. GetSampler first settles
 * the full sampler state, packs the parts that vary into a 32-bit key, and creates a sampler only
 * when the map has none under that key. The map owns the handles, so callers must not destroy
 * them.
 */
#include "SamplerManager.h"

#include "Device.h"
#include "Diagnostics.h"
#include "Image.h"
#include "VkStruct.h"

namespace Nimbara {
namespace Vulkan {

size_t SamplerManager::KeyHash::operator()(uint32_t key) const
{
    uint32_t hash = 2166136261u;
    for (int i = 0; i < 4; ++i) {
        hash ^= (key >> (8 * i)) & 0xffu;
        hash *= 16777619u;
    }
    return hash;
}

SamplerManager::SamplerManager(Device* owner) : device(owner) {}

// The device has to outlive the manager, because its handle is needed to destroy the samplers.
// Entries left null by a failed creation are skipped.
SamplerManager::~SamplerManager()
{
    for (auto& entry : samplers)
        if (entry.second != VK_NULL_HANDLE)
            vkDestroySampler(device->GetVkDevice(), entry.second, nullptr);
}

uint32_t SamplerManager::Key(VkFilter minification, VkFilter magnification, VkSamplerMipmapMode mipmap,
                             VkSamplerAddressMode u, VkSamplerAddressMode v, VkSamplerAddressMode w, float maxLod)
{
    // Linear filters and mipmaps with clamp-to-edge on all axes and a maximum level of 1 give 7 +
    // 16 + 128 + 1024 + 4096 = 5271.
    return (uint32_t(minification) & 1u) | ((uint32_t(magnification) & 1u) << 1) | ((uint32_t(mipmap) & 1u) << 2) |
           ((uint32_t(u) & 7u) << 3) | ((uint32_t(v) & 7u) << 6) | ((uint32_t(w) & 7u) << 9) | (uint32_t(maxLod) << 12);
}

VkSampler SamplerManager::GetSampler(VkFilter magnification, VkFilter minification, VkSamplerAddressMode u,
                                     VkSamplerAddressMode v, VkSamplerAddressMode w, const Image* image)
{
    auto info = VkStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    info.magFilter = magnification;
    info.minFilter = minification;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    info.mipLodBias = 0;
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 1;
    info.compareEnable = VK_FALSE;
    info.compareOp = VK_COMPARE_OP_NEVER;
    info.minLod = 0;
    // The level count goes into the key, so images that differ only in their number of mip levels
    // get separate samplers.
    info.maxLod = image ? float(image->GetMipLevels()) : 1.0f;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    info.unnormalizedCoordinates = VK_FALSE;
    // The address modes are normalised before the key is built, so requests that end in the same
    // state find the same entry.
    if (image && image->IsCubeMap()) {
        u = v = w = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    } else if (!image || image->GetDepth() <= 1) {
        w = v;
    }
    info.addressModeU = u;
    info.addressModeV = v;
    info.addressModeW = w;
    uint32_t key = Key(minification, magnification, info.mipmapMode, u, v, w, info.maxLod);
    auto found = samplers.find(key);
    if (found != samplers.end())
        return found->second;
    VkSampler sampler = VK_NULL_HANDLE;
    if (NB_VK(vkCreateSampler(device->GetVkDevice(), &info, nullptr, &sampler)) != VK_SUCCESS)
        sampler = VK_NULL_HANDLE;
    samplers[key] = sampler;
    return sampler;
}

}  // namespace Vulkan
}  // namespace Nimbara
