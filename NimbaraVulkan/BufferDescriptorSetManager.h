// The descriptor sets that bind one general buffer (uniform or storage, made by CreateBuffer) at
// binding 0, one set and one pool per buffer.
#pragma once

#include <vulkan/vulkan.h>

#include <unordered_map>
#include <utility>
#include <vector>

namespace Nimbara {
namespace Vulkan {

class Device;
class RawBuffer;

class BufferDescriptorSetManager
{
public:
    explicit BufferDescriptorSetManager(Device* device);
    BufferDescriptorSetManager(const BufferDescriptorSetManager&) = delete;
    BufferDescriptorSetManager& operator=(const BufferDescriptorSetManager&) = delete;
    virtual ~BufferDescriptorSetManager();

    // The buffer's set (made with `layout` on first request, kept whatever layout comes later);
    // null with a message when it cannot be made.
    virtual VkDescriptorSet GetOrCreateFor(const RawBuffer* buffer, VkDescriptorSetLayout layout);
    // Forgets the buffer's set, which is about to be deleted, so that a later buffer at the same
    // address gets a set of its own. Its pool is kept until the manager goes, since frames in
    // flight may still bind the set.
    void Forget(const RawBuffer* buffer);

    size_t Size() const { return sets.size(); }

private:
    Device* device;
    std::unordered_map<const RawBuffer*, std::pair<VkDescriptorSet, VkDescriptorPool>> sets;
    std::vector<VkDescriptorPool> forgottenPools;
};

}  // namespace Vulkan
}  // namespace Nimbara
