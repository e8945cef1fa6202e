/*
 * Finds or makes the descriptor sets through which shaders sample the enabled textures. An
 * ordinary request passes Check, then a lookup by texture address; on a miss a set is allocated
 * from the shared pool, written once and stored. An array request is looked up by pipeline address
 * and gets a pool sized to its textures. A stored set is returned without being rewritten, so the
 * views and samplers it was written with must stay alive while it is in use.
 */
#include "TextureDescriptorSetManager.h"

#include "DescriptorPools.h"
#include "Device.h"
#include "Diagnostics.h"
#include "Texture.h"
#include "VkStruct.h"

#include <vector>

namespace Nimbara {
namespace Vulkan {

namespace {

constexpr const char* kGetOrCreateFor = "Nimbara::Vulkan::TextureDescriptorSetManager::GetOrCreateFor";
constexpr const char* kCheck = "Nimbara::Vulkan::TextureDescriptorSetManager::Check";

// Bindings are numbered from 0, so 2 gives bindings 0 and 1, the same numbers as the units Check
// accepts. On failure the result is null, which Allocate tests before it uses a layout.
VkDescriptorSetLayout MakeLayout(Device* device, uint32_t bindings)
{
    std::vector<VkDescriptorSetLayoutBinding> list(bindings);
    for (uint32_t i = 0; i < bindings; ++i) {
        list[i].binding = i;
        list[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        list[i].descriptorCount = 1;
        list[i].stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    auto info = VkStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    info.bindingCount = bindings;
    info.pBindings = list.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (NB_VK(vkCreateDescriptorSetLayout(device->GetVkDevice(), &info, nullptr, &layout)) != VK_SUCCESS)
        layout = VK_NULL_HANDLE;
    return layout;
}

// With asArray the images fill consecutive elements of binding 0 in a single write; otherwise
// image i gets its own write at binding i. Three images thus make one write of count 3 or three
// writes of count 1. The array form takes the address of images[0], so the list must not be empty.
void WriteImages(Device* device, VkDescriptorSet set, const std::vector<VkDescriptorImageInfo>& images, bool asArray)
{
    std::vector<VkWriteDescriptorSet> writes;
    for (size_t i = 0; i < (asArray ? size_t(1) : images.size()); ++i) {
        auto write = VkStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = set;
        write.dstBinding = asArray ? 0 : uint32_t(i);
        write.dstArrayElement = 0;
        write.descriptorCount = asArray ? uint32_t(images.size()) : 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        // Points into the caller's vector, which has to stay unchanged until the update call below
        // returns.
        write.pImageInfo = &images[i];
        writes.push_back(write);
    }
    vkUpdateDescriptorSets(device->GetVkDevice(), uint32_t(writes.size()), writes.data(), 0, nullptr);
}

}  // namespace

TextureDescriptorSetManager::TextureDescriptorSetManager(Device* owner) : device(owner)
{
    // Even 100 sets of two textures need 200 of the 300 descriptors, so the set limit is reached
    // first.
    pool =
        MakeDescriptorPool(device, kMaxSets, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, uint32_t(kPoolDescriptors)}});
    oneTextureLayout = MakeLayout(device, 1);
    twoTextureLayout = MakeLayout(device, 2);
}

TextureDescriptorSetManager::~TextureDescriptorSetManager()
{
    VkDevice vkDevice = device->GetVkDevice();
    if (oneTextureLayout)
        vkDestroyDescriptorSetLayout(vkDevice, oneTextureLayout, nullptr);
    if (twoTextureLayout)
        vkDestroyDescriptorSetLayout(vkDevice, twoTextureLayout, nullptr);
    // Destroying a pool frees the sets allocated from it, so the cached set handles need no
    // release of their own.
    if (pool)
        vkDestroyDescriptorPool(vkDevice, pool, nullptr);
    for (auto& entry : arraySets)
        if (entry.second.second)
            vkDestroyDescriptorPool(vkDevice, entry.second.second, nullptr);
}

VkDescriptorSet TextureDescriptorSetManager::Allocate(VkDescriptorSetLayout layout)
{
    if (!pool || !layout)
        return VK_NULL_HANDLE;
    auto info = VkStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    info.descriptorPool = pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (vkAllocateDescriptorSets(device->GetVkDevice(), &info, &set) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    // Counted after success, so a failed allocation does not use up one of the kMaxSets places.
    ++numAllocs;
    return set;
}

// The map is ordered by unit, so begin() is the lowest one and two comparisons settle a pair:
// units 0 and 1 pass, 0 and 2 fail, and so does a lone texture at unit 1. An empty map or three
// textures end at the last message.
bool TextureDescriptorSetManager::Check(const EnabledTextures& enabledTextures)
{
    std::ostream& log = device->GetLogStream(2);
    if (enabledTextures.size() == 1) {
        if (enabledTextures.begin()->first != 0) {
            log << kCheck << "expected texture unit to be 0" << std::endl;
            return false;
        }
        return true;
    }
    if (enabledTextures.size() == 2) {
        auto first = enabledTextures.begin();
        if (first->first != 0 || std::next(first)->first != 1) {
            log << kCheck << "bindings not correct" << std::endl;
            return false;
        }
        return true;
    }
    log << kCheck << "unsupported combo of textures/binding points" << std::endl;
    return false;
}

VkDescriptorSet TextureDescriptorSetManager::GetOrCreateFor(const EnabledTextures& enabledTextures)
{
    std::ostream& log = device->GetLogStream(2);
    if (enabledTextures.empty()) {
        log << kGetOrCreateFor << "enabledTextures.size() == 0" << std::endl;
        return VK_NULL_HANDLE;
    }
    if (!Check(enabledTextures))
        return VK_NULL_HANDLE;
    const Texture* first = enabledTextures.begin()->second;
    const Texture* second = enabledTextures.size() == 2 ? std::next(enabledTextures.begin())->second : nullptr;
    // Check tests units, not pointers, so a null texture is stopped here before it becomes a cache
    // key or is dereferenced.
    if (!first || (enabledTextures.size() == 2 && !second))
        return VK_NULL_HANDLE;
    if (!second) {
        auto found = singles.find(first);
        if (found != singles.end())
            return found->second;
    } else {
        // The key keeps the order of the units: the same two textures swapped need another set,
        // because bindings 0 and 1 change places.
        auto found = pairs.find({first, second});
        if (found != pairs.end())
            return found->second;
    }
    // Tested after the lookups, so combinations already stored are still served when the pool is
    // full.
    if (numAllocs == kMaxSets) {
        log << kGetOrCreateFor << "numAllocs == theMaxSets" << std::endl;
        return VK_NULL_HANDLE;
    }
    VkDescriptorSet set = Allocate(second ? twoTextureLayout : oneTextureLayout);
    if (!set)
        return VK_NULL_HANDLE;
    std::vector<VkDescriptorImageInfo> images{first->GetDescriptorInfo()};
    if (second)
        images.push_back(second->GetDescriptorInfo());
    WriteImages(device, set, images, false);
    if (second)
        pairs[{first, second}] = set;
    else
        singles[first] = set;
    return set;
}

VkDescriptorSet TextureDescriptorSetManager::GetOrCreateForArray(const Pipeline* pipeline,
                                                                 const EnabledTextures& enabledTextures,
                                                                 VkDescriptorSetLayout layout)
{
    auto found = arraySets.find(pipeline);
    if (found != arraySets.end())
        return found->second.first;
    // A pool or a set of no descriptors cannot be made: nothing until textures are enabled.
    if (enabledTextures.empty() || !layout) {
        device->GetLogStream(2) << kGetOrCreateFor << "enabledTextures.size() == 0" << std::endl;
        return VK_NULL_HANDLE;
    }
    std::vector<VkDescriptorImageInfo> images;
    // Null entries are skipped and the rest packed in unit order: textures at units 0, 2 and 5
    // become array elements 0, 1 and 2.
    for (const auto& entry : enabledTextures)
        if (entry.second)
            images.push_back(entry.second->GetDescriptorInfo());
    if (images.empty())
        return VK_NULL_HANDLE;
    VkDescriptorPool arrayPool =
        MakeDescriptorPool(device, 1, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, uint32_t(images.size())}});
    if (!arrayPool)
        return VK_NULL_HANDLE;
    uint32_t count = uint32_t(images.size());
    auto variable = VkStruct<VkDescriptorSetVariableDescriptorCountAllocateInfo>(
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO);
    // The chained count gives the real length of the variable-size binding for this set. It is
    // passed by address, so count must live until the allocation call.
    variable.descriptorSetCount = 1;
    variable.pDescriptorCounts = &count;
    auto info = VkStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    info.pNext = &variable;
    info.descriptorPool = arrayPool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (vkAllocateDescriptorSets(device->GetVkDevice(), &info, &set) != VK_SUCCESS) {
        // The pool is not in arraySets yet, so the destructor would not find it. Nothing is stored
        // on failure, and the next call tries again.
        vkDestroyDescriptorPool(device->GetVkDevice(), arrayPool, nullptr);
        return VK_NULL_HANDLE;
    }
    WriteImages(device, set, images, true);
    arraySets[pipeline] = {set, arrayPool};
    return set;
}

}  // namespace Vulkan
}  // namespace Nimbara
