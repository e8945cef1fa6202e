// Reads textures the way shaders see them: a compute shader (shaders/Probe2D.comp, Probe3D.comp,
// compiled with the tests) fetches the texels of one level, or samples the texture at a level of
// detail, through the texture's own view and sampler, and writes them as floats.
#pragma once

#include "VulkanHost.h"

#include <vulkan/vulkan.h>

#include <string>
#include <vector>

class TextureProbe
{
public:
    // `volume`: the texture is 3D, else 2D.
    TextureProbe(VulkanHost& host, bool volume);
    TextureProbe(const TextureProbe&) = delete;
    TextureProbe& operator=(const TextureProbe&) = delete;
    ~TextureProbe();

    bool Ready() const { return pipeline != VK_NULL_HANDLE; }
    const std::string& Failure() const { return failure; }

    // RGBA of every texel of `level`, width x height x depth of them, rows then slices.
    std::vector<float> Fetch(const VkDescriptorImageInfo& texture, int level, int width, int height, int depth = 1);
    // RGBA sampled with textureLod(`lod`) at the centres of a width x height grid over the texture.
    std::vector<float> Sample(const VkDescriptorImageInfo& texture, float lod, int width, int height);

private:
    struct Push {
        int width, height, depth, level;
        float lod;
        int sampled;
    };
    std::vector<float> Run(const VkDescriptorImageInfo& texture, const Push& push);

    VulkanHost& host;
    VkShaderModule module = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::string failure;
};
