// A cube render target: one six-layer colour image and one depth image, one face rendered per
// begin/end pair with dynamic rendering (cleared to opaque black and depth 1), the colour image
// otherwise in shader read-only layout.
//
// Every frame renders its faces into the same cube, so the cube sampled as a whole holds the
// latest picture of each face, whichever frame drew it (an environment map refreshed a few faces
// per frame, say). A face is rendered in a command buffer that is submitted on the host's queue
// and waited for before the face is ended, behind a barrier from the sampling of earlier
// submissions: frames in flight finish reading the old face before it is drawn again, and every
// later submission sees the new one. A face never drawn reads opaque black, as a drawn face
// starts.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <string>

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

    // Whether `handle` is a cube target that exists now (for callers that are given no context).
    static bool IsLive(const void* handle);

    // False for a frame index outside the buffered frames; a face outside 0..5 is face 0.
    bool BeginFace(VkCommandBuffer commandBuffer, int frameIndex, int face);
    // Ends the face begun last; false for a bad frame index or when no face was begun.
    bool EndFace(VkCommandBuffer commandBuffer, int frameIndex);
    // The view of one face; all six are made on the first request. Null for a face outside 0..5
    // or a bad frame index.
    VkImageView CubeFaceImageView(int frameIndex, int face);
    // The cube every frame samples; null for a bad frame index.
    VkImage GetImage(int frameIndex) const;
    VkImage GetImage() const;
    VkFormat GetFormat() const { return format; }
    VkFormat GetDepthFormat() const { return depthFormat; }
    int GetCurrentFace() const { return currentFace; }

private:
    bool CheckFrame(int frameIndex) const;

    StorageImage* image = nullptr;
    Device* device;
    int width;
    int height;
    int currentFace = -1;
    bool faceOpen = false;
    std::array<VkImageView, kFaces> faceViews{};
    StorageImage* depthImage = nullptr;
    VkFormat format;
    VkFormat depthFormat = VK_FORMAT_D32_SFLOAT;
    int numBufferedFrames;
};

}  // namespace Vulkan
}  // namespace Nimbara
