// A 2D render target: one colour image per buffered frame with a texture over it, rendered with
// dynamic rendering (cleared to opaque white, flipped viewport) and otherwise kept in shader
// read-only layout for sampling.
#pragma once

#include <vulkan/vulkan.h>

#include <string>
#include <vector>

namespace Nimbara {
namespace Vulkan {

class Device;
class SamplerCache;
class StorageImage;
class Texture;

class RenderToTexture
{
public:
    RenderToTexture(int width, int height, VkFormat format, int numBufferedFrames, const std::string& name,
                    Device* device, SamplerCache* samplers);
    RenderToTexture(const RenderToTexture&) = delete;
    RenderToTexture& operator=(const RenderToTexture&) = delete;
    virtual ~RenderToTexture();

    // Nothing is recorded for a frame index outside the buffered frames (a message for one past).
    void BeginRendering(VkCommandBuffer commandBuffer, int frameIndex);
    void EndRendering(VkCommandBuffer commandBuffer, int frameIndex);
    VkImage GetImage(int frameIndex) const;
    Texture* GetTexture(int frameIndex) const;
    VkFormat GetFormat() const { return format; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    const std::vector<StorageImage*>& GetImages() const { return images; }

private:
    bool CheckFrame(int frameIndex, bool reportNegative) const;

    VkFormat format;
    std::vector<StorageImage*> images;
    std::vector<Texture*> textures;
    Device* device;
    int width;
    int height;
    int numBufferedFrames;
    SamplerCache* samplers;
};

// Records one image barrier of synchronization 2 on the colour aspect, level 0, `layerCount`
// layers from `layer`, between shader read-only (sampled in the fragment stage) and colour
// attachment layout.
void ColorTargetBarrier(VkCommandBuffer commandBuffer, VkImage image, uint32_t layer, uint32_t layerCount,
                        bool toAttachment);

}  // namespace Vulkan
}  // namespace Nimbara
