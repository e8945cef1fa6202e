/*
 * Caches one descriptor set per buffer, keyed by the RawBuffer's address, each in a pool made for
 * that set alone. A first request creates pool and set and writes the buffer into binding 0; later
 * requests return the cached set. Forget must run before a buffer's address can be reused, or the
 * new buffer would be handed a set pointing at the old one. Sets are never freed singly but go
 * with their pools in the destructor.
 */
#include "BufferDescriptorSetManager.h"

#include "DescriptorPools.h"
#include "Device.h"
#include "Diagnostics.h"
#include "RawBuffer.h"
#include "VkStruct.h"

namespace Nimbara {
namespace Vulkan {

BufferDescriptorSetManager::BufferDescriptorSetManager(Device* owner) : device(owner) {}

BufferDescriptorSetManager::~BufferDescriptorSetManager()
{
    // Destroying a pool frees its sets as well, so the GPU must be done with all of them by now.
    for (auto& entry : sets)
        vkDestroyDescriptorPool(device->GetVkDevice(), entry.second.second, nullptr);
    for (VkDescriptorPool pool : forgottenPools)
        vkDestroyDescriptorPool(device->GetVkDevice(), pool, nullptr);
}

void BufferDescriptorSetManager::Forget(const RawBuffer* buffer)
{
    auto found = sets.find(buffer);
    if (found == sets.end())
        return;
    forgottenPools.push_back(found->second.second);
    sets.erase(found);
}

VkDescriptorSet BufferDescriptorSetManager::GetOrCreateFor(const RawBuffer* buffer, VkDescriptorSetLayout layout)
{
    if (!buffer || buffer->GetVkBuffer() == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    auto found = sets.find(buffer);
    if (found != sets.end())
        return found->second.first;
    // The uniform bit wins when a buffer has both usages. The type must match the one `layout`
    // declares at binding 0.
    VkDescriptorType type = (buffer->GetUsage() & VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)
                                ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    VkDescriptorPool pool = MakeDescriptorPool(device, 1, {{type, 1}});
    if (!pool)
        return VK_NULL_HANDLE;
    auto info = VkStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    info.descriptorPool = pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    // A null layout skips the Vulkan call and takes the same failure path, which logs and destroys
    // the new pool.
    VkResult result =
        layout ? vkAllocateDescriptorSets(device->GetVkDevice(), &info, &set) : VK_ERROR_INITIALIZATION_FAILED;
    if (result != VK_SUCCESS) {
        device->GetLogStream(2) << "Nimbara::Vulkan::BufferDescriptorSetManager::GetOrCreateFor"
                                << " vkAllocateDescriptorSets failed: " << ResultName(result) << std::endl;
        vkDestroyDescriptorPool(device->GetVkDevice(), pool, nullptr);
        return VK_NULL_HANDLE;
    }
    // Covers the whole buffer from offset 0.
    VkDescriptorBufferInfo bufferInfo{buffer->GetVkBuffer(), 0, buffer->SizeInBytes()};
    auto write = VkStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = set;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = type;
    write.pBufferInfo = &bufferInfo;
    vkUpdateDescriptorSets(device->GetVkDevice(), 1, &write, 0, nullptr);
    // Stored only after the write succeeded in full, so failed attempts leave no entry and the
    // next request tries again.
    sets[buffer] = {set, pool};
    return set;
}

}  // namespace Vulkan
}  // namespace Nimbara
