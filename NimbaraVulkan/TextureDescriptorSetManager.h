// The descriptor sets that bind a draw's enabled textures (descriptor set 1 of a pipeline): one
// set per texture alone at unit 0 and per pair at units 0 and 1, from a shared pool of at most
// kMaxSets sets; and, for pipelines whose sampler binding is an array, one set per pipeline from a
// pool of its own. Sets are never freed before the manager.
#pragma once

#include <vulkan/vulkan.h>

#include <map>
#include <unordered_map>
#include <utility>

namespace Nimbara {
namespace Vulkan {

class Device;
class Pipeline;
class Texture;

using EnabledTextures = std::map<int, Texture*>;

class TextureDescriptorSetManager
{
public:
    static constexpr int kMaxSets = 100;
    static constexpr int kPoolDescriptors = 300;

    explicit TextureDescriptorSetManager(Device* device);
    TextureDescriptorSetManager(const TextureDescriptorSetManager&) = delete;
    TextureDescriptorSetManager& operator=(const TextureDescriptorSetManager&) = delete;
    virtual ~TextureDescriptorSetManager();

    // The set of a pipeline whose sampler binding is an array of variable count, made at its first
    // use from the textures then enabled and kept; null (with a message) when none is enabled.
    virtual VkDescriptorSet GetOrCreateForArray(const Pipeline* pipeline, const EnabledTextures& enabledTextures,
                                                VkDescriptorSetLayout layout);
    // The set for one texture at unit 0 or two at units 0 and 1; null with a message otherwise or
    // once the shared pool is used up.
    virtual VkDescriptorSet GetOrCreateFor(const EnabledTextures& enabledTextures);
    // Whether the units are ones a set can be made for (messages for the others).
    virtual bool Check(const EnabledTextures& enabledTextures);

    int GetAllocationCount() const { return numAllocs; }
    VkDescriptorSetLayout GetOneTextureLayout() const { return oneTextureLayout; }
    VkDescriptorSetLayout GetTwoTextureLayout() const { return twoTextureLayout; }

private:
    VkDescriptorSet Allocate(VkDescriptorSetLayout layout);

    Device* device;
    std::unordered_map<const Texture*, VkDescriptorSet> singles;
    std::map<std::pair<const Texture*, const Texture*>, VkDescriptorSet> pairs;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSetLayout oneTextureLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout twoTextureLayout = VK_NULL_HANDLE;
    std::unordered_map<const Pipeline*, std::pair<VkDescriptorSet, VkDescriptorPool>> arraySets;
    int numAllocs = 0;
};

}  // namespace Vulkan
}  // namespace Nimbara
