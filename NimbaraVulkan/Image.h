// A VkImage with its memory from the device's allocator, created empty (CreateImage) or filled
// from host data with its mip chain supplied or generated (LoadFromBuffer). An image made by
// LoadFromBuffer ends in shader read-only layout with every mip level filled. Uploads are one-shot
// submissions that wait for the GPU.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Nimbara {
namespace Vulkan {

class Device;

class Image
{
public:
    explicit Image(Device* device);
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    virtual ~Image();

    // Creates the image of the stored format, size and mip level count (a sample count other than
    // 1, 2, 4, 8 or 16 is taken as 1; six layers make it cube compatible); null on failure.
    VkImage CreateImage(VkImageUsageFlags usage, VkMemoryPropertyFlags properties, VkImageTiling tiling,
                        uint32_t layerCount, uint32_t sampleCount);
    // Fills a new image from `data`: `offsets` holds the byte offset of each mip level supplied,
    // tightly packed. With `generateMipmaps` the image gets floor(log2(largest side)) + 1 levels
    // and those not supplied are made by linear blits; else it has one level. False, with a
    // message, for null data, sizes below 1, a format of unknown texel size, more levels supplied
    // than the image has, or levels that reach past `byteSize`; false too when a Vulkan step failed.
    bool LoadFromBuffer(const void* data, uint64_t byteSize, VkFormat format, int width, int height, int depth,
                        const std::vector<uint32_t>& offsets, bool generateMipmaps);
    // The upload step: `offsets` holds offsets.size() / layerCount levels per layer, layer by layer.
    bool UploadLayers(const void* data, uint64_t byteSize, const std::vector<uint32_t>& offsets, uint32_t layerCount);
    // Makes every level after the supplied ones, in every layer, from the level above; expects the
    // supplied levels in transfer-source layout and leaves all levels in shader read-only layout.
    bool GenerateMipmaps();
    // Keeps the name and gives it to the VkImage for debugging tools.
    void SetName(const std::string& name);

    VkImage GetVkImage() const { return image; }
    VkFormat GetFormat() const { return format; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    int GetDepth() const { return depth; }
    int GetMipLevels() const { return mipLevels; }
    uint32_t GetLayerCount() const { return layerCount; }
    bool IsCubeMap() const { return isCubeMap; }
    Device* GetDevice() const { return device; }
    const std::string& GetName() const { return name; }
    // The size of the memory behind the image (0 without one).
    uint64_t GetImageSize() const;

    // floor(log2(max(width, height, depth))) + 1; 1 for sizes below 2.
    static int MipChainLength(int width, int height, int depth);
    // A sample count of 1, 2, 4, 8 or 16 as it is, any other as 1.
    static VkSampleCountFlagBits ToSampleCount(uint32_t count);

protected:
    void Destroy();

    Device* device;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    int width = 0;
    int height = 0;
    int depth = 1;
    int mipLevels = 1;
    uint32_t layerCount = 1;
    int suppliedLevels = 1;  // by the last upload
    bool isCubeMap = false;
    std::string name;
};

}  // namespace Vulkan
}  // namespace Nimbara
