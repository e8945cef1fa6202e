// A cube render target: one six-layer colour image and one depth image per buffered frame, one
// face rendered per begin/end pair with dynamic rendering (cleared to opaque black and depth 1),
// the colour image otherwise in shader read-only layout.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <string>
#include <vector>

namespace Nimbara {
namespace Vulkan {

class Device;
class StorageImage;

class CubeMapRenderTexture
{
public:
    static constexpr int kFaces = 6;

    CubeMapRenderTexture(int width, int height, bool floatFormat, bool unused, int numBufferedFrames,
                         const std::string& name, Device* device);
    CubeMapRenderTexture(const CubeMapRenderTexture&) = delete;
    CubeMapRenderTexture& operator=(const CubeMapRenderTexture&) = delete;
    virtual ~CubeMapRenderTexture();

    // False for a frame index outside the buffered frames; a face outside 0..5 is face 0.
    bool BeginFace(VkCommandBuffer commandBuffer, int frameIndex, int face);
    // Ends the face begun last; false for a bad frame index or when no face was begun.
    bool EndFace(VkCommandBuffer commandBuffer, int frameIndex);
    // The view of one face; all six of the frame are made on the first request. Null for a face
    // outside 0..5 or a bad frame index.
    VkImageView CubeFaceImageView(int frameIndex, int face);
    VkImage GetImage(int frameIndex) const;
    VkFormat GetFormat() const { return format; }
    VkFormat GetDepthFormat() const { return depthFormat; }
    int GetCurrentFace() const { return currentFace; }

private:
    bool CheckFrame(int frameIndex) const;

    std::vector<StorageImage*> images;
    Device* device;
    int width;
    int height;
    int currentFace = -1;
    bool faceOpen = false;
    std::vector<std::array<VkImageView, kFaces>> faceViews;
    std::vector<StorageImage*> depthImages;
    VkFormat format;
    VkFormat depthFormat = VK_FORMAT_D32_SFLOAT;
    int numBufferedFrames;
};

}  // namespace Vulkan
}  // namespace Nimbara
