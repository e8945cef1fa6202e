// A reusable, synchronous update of a region of a two-channel 8-bit 3D texture. It keeps its
// staging buffer (as large as the whole target, mapped for its life), command buffer and fence for
// every update of its image. The target is expected in shader read-only layout before each
// SubLoad and is left there.
#pragma once

#include <vulkan/vulkan.h>

namespace Nimbara {
namespace Vulkan {

class Device;
class Image;
class RawBuffer;

class SubLoadOperation
{
public:
    explicit SubLoadOperation(Image* target);
    SubLoadOperation(const SubLoadOperation&) = delete;
    SubLoadOperation& operator=(const SubLoadOperation&) = delete;
    virtual ~SubLoadOperation();

    // Copies width x height x depth x 2 bytes of `data` into the target at (x, y, z) and waits
    // for the copy. False, nothing done, for null data, an empty region or one that does not lie
    // wholly inside the target; false too when a Vulkan step failed.
    bool SubLoad(const void* data, int width, int height, int depth, int x, int y, int z);

    Image* GetTarget() const { return target; }
    VkFence GetFence() const { return fence; }

private:
    Device* device;
    Image* target;
    RawBuffer* staging = nullptr;
    void* mapped = nullptr;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
};

}  // namespace Vulkan
}  // namespace Nimbara
