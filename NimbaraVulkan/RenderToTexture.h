// A 2D render target: one colour image per buffered frame with a texture over it, rendered with
// dynamic rendering (cleared to opaque white, or to transparent black when asked, flipped viewport)
// and otherwise kept in shader read-only layout for sampling.
//
// A frame renders into its own image, so that a frame still in flight goes on sampling the picture
// it was given. The picture lasts until the next render: a frame that does not render the target
// samples the image rendered last (a picture made once and shown for many frames, say), not an
// image of its own that holds an older picture or none.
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
    // `transparent` clears to (0, 0, 0, 0), as the other renderers clear a render texture on
    // request, for pictures composited with premultiplied alpha.
    void BeginRendering(VkCommandBuffer commandBuffer, int frameIndex, bool transparent = false);
    // Ends the render; the frame's image then holds the picture every frame samples.
    void EndRendering(VkCommandBuffer commandBuffer, int frameIndex);
    // The frame whose image holds the picture to sample in frame `frameIndex`: the one rendered
    // last, or `frameIndex` itself before any render (and for an index outside the frames).
    int SampledFrame(int frameIndex) const;
    // Whether `handle` is one of the target's textures or images (GetTexture, GetImage).
    bool Owns(const void* handle) const;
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
    int pictureFrame = -1;
};

// Records one image barrier of synchronization 2 on the colour aspect, level 0, `layerCount`
// layers from `layer`, between shader read-only (sampled in the fragment stage) and colour
// attachment layout.
void ColorTargetBarrier(VkCommandBuffer commandBuffer, VkImage image, uint32_t layer, uint32_t layerCount,
                        bool toAttachment);

}  // namespace Vulkan
}  // namespace Nimbara
