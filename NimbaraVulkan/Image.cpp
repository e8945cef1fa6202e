/*
 * Fills a Vulkan image from host memory and builds the mip levels the caller did not supply.
 * LoadFromBuffer stores size, format and level count in the members, UploadLayers checks the
 * offsets, creates the image and copies through a staging buffer, and GenerateMipmaps blits the
 * remaining levels. The members carry state between these steps: CreateImage reads the stored size
 * and format, while GenerateMipmaps relies on the suppliedLevels, layerCount and transfer-source
 * layout that UploadLayers leaves behind. Both GPU steps record and flush their own command
 * buffer, so the upload has to come first.
 */
#include "Image.h"

#include "Buffer.h"
#include "Device.h"
#include "Diagnostics.h"
#include "Formats.h"
#include "ImageLayout.h"
#include "RawBuffer.h"
#include "VulkanMemoryAllocator.h"
#include "VkStruct.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace Nimbara {
namespace Vulkan {

namespace {

constexpr VkPipelineStageFlags kAllCommands = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;

// Halves once per level but stops at 1, as Vulkan's mip sizes do: a 256 x 64 image has a 2 x 1
// level 7.
int LevelSize(int size, int level)
{
    return std::max(size >> level, 1);
}

}  // namespace

Image::Image(Device* owner) : device(owner) {}

Image::~Image()
{
    Destroy();
}

// Clearing the handle makes a second call do nothing, so the destructor and CreateImage can both
// call this whatever the state.
void Image::Destroy()
{
    if (image && device->GetAllocator())
        device->GetAllocator()->DestroyVkImage(image);
    image = VK_NULL_HANDLE;
}

// Counts the halvings of the largest side down to 1: 300 x 200 x 1 goes 300, 150, 75, 37, 18, 9,
// 4, 2, 1, which is 9 levels.
int Image::MipChainLength(int w, int h, int d)
{
    int largest = std::max(w, std::max(h, d));
    int levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

VkSampleCountFlagBits Image::ToSampleCount(uint32_t count)
{
    switch (count) {
    case 2:
    case 4:
    case 8:
    case 16:
        // The cast works because each VkSampleCountFlagBits value equals the number of samples it
        // names.
        return VkSampleCountFlagBits(count);
    default:
        return VK_SAMPLE_COUNT_1_BIT;
    }
}

VkImage Image::CreateImage(VkImageUsageFlags usage, VkMemoryPropertyFlags properties, VkImageTiling tiling,
                           uint32_t layers, uint32_t sampleCount)
{
    auto info = VkStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.flags = layers == 6 ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    info.imageType = depth == 1 ? VK_IMAGE_TYPE_2D : VK_IMAGE_TYPE_3D;
    info.format = format;
    info.extent = {uint32_t(width), uint32_t(height), uint32_t(depth)};
    info.mipLevels = uint32_t(mipLevels);
    info.arrayLayers = layers;
    info.samples = ToSampleCount(sampleCount);
    info.tiling = tiling;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The previous image goes before the new one is made, so after a failed creation the object
    // holds no image rather than the old one.
    Destroy();
    VulkanMemoryAllocator* allocator = device->GetAllocator();
    image = allocator ? allocator->CreateVkImage(info, properties) : VK_NULL_HANDLE;
    layerCount = layers;
    if (image && !name.empty())
        SetDebugName(device, image, name);
    return image;
}

bool Image::LoadFromBuffer(const void* data, uint64_t byteSize, VkFormat imageFormat, int w, int h, int d,
                           const std::vector<uint32_t>& offsets, bool generateMipmaps)
{
    std::ostream& log = device->GetLogStream(2);
    if (!data) {
        log << "Nimbara::Vulkan::Image::LoadFromBuffer"
            << "(buffer==nullptr)" << std::endl;
        return false;
    }
    if (w < 1 || h < 1 || d < 1 || offsets.empty()) {
        log << "Nimbara::Vulkan::Image::LoadFromBuffer: no texels (" << w << " x " << h << " x " << d << ", "
            << offsets.size() << " levels)" << std::endl;
        return false;
    }
    width = w;
    height = h;
    depth = d;
    format = imageFormat;
    mipLevels = generateMipmaps ? MipChainLength(w, h, d) : 1;
    const bool uploaded = UploadLayers(data, byteSize, offsets, 1);
    // With one layer, offsets.size() is the number of levels supplied. A 256 x 256 image has a
    // chain of 9, so a single offset leaves levels 1 to 8 to be generated; a full set of 9 skips
    // this, its layout being final already.
    if (uploaded && size_t(mipLevels) != offsets.size())
        return GenerateMipmaps();
    return uploaded;
}

// Reads format, size and mipLevels from the members, so they must be set before the call. If fewer
// levels than mipLevels are given, the image stays in transfer-source layout and the caller must
// run GenerateMipmaps before shaders sample it.
bool Image::UploadLayers(const void* data, uint64_t byteSize, const std::vector<uint32_t>& offsets, uint32_t layers)
{
    std::ostream& log = device->GetLogStream(2);
    const uint32_t texelSize = FormatTexelSize(format);
    if (!data || layers < 1 || offsets.empty() || offsets.size() % layers != 0 || !texelSize) {
        log << "Nimbara::Vulkan::Image::UploadLayers: nothing to upload (" << offsets.size() << " offsets, " << layers
            << " layers, " << texelSize << " bytes per texel)" << std::endl;
        return false;
    }
    const uint32_t levels = uint32_t(offsets.size() / layers);
    if (levels > uint32_t(mipLevels)) {
        log << "Nimbara::Vulkan::Image::UploadLayers: " << levels << " levels for an image of " << mipLevels
            << std::endl;
        return false;
    }
    std::vector<VkBufferImageCopy> regions;
    for (uint32_t layer = 0; layer < layers; ++layer)
        for (uint32_t level = 0; level < levels; ++level) {
            // Zeroed bufferRowLength and bufferImageHeight tell Vulkan that rows and slices are
            // tightly packed.
            VkBufferImageCopy region{};
            // Offsets run through all levels of one layer before the next: with 3 levels per
            // layer, level 1 of layer 2 is offsets[7].
            region.bufferOffset = offsets[layer * levels + level];
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, layer, 1};
            region.imageExtent = {uint32_t(LevelSize(width, int(level))), uint32_t(LevelSize(height, int(level))),
                                  uint32_t(LevelSize(depth, int(level)))};
            const uint64_t bytes =
                uint64_t(region.imageExtent.width) * region.imageExtent.height * region.imageExtent.depth * texelSize;
            // The offset is compared first so that the subtraction cannot wrap below zero. With
            // 100 bytes given, a 32-byte level at offset 80 fails because only 20 remain. Vulkan
            // also wants the offset to be a multiple of the texel size.
            if (region.bufferOffset > byteSize || bytes > byteSize - region.bufferOffset ||
                region.bufferOffset % texelSize) {
                log << "Nimbara::Vulkan::Image::UploadLayers: level " << level << " of layer " << layer
                    << " lies outside the " << byteSize << " bytes given" << std::endl;
                return false;
            }
            regions.push_back(region);
        }

    // This local must outlive the flush below, since the GPU reads from it until the copy has
    // finished.
    RawBuffer staging(device, ToBufferUsage(BufferKindStaging, 0),
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, byteSize, "");
    if (NB_VK(staging.Map(0, byteSize)) != VK_SUCCESS || !staging.GetMapped())
        return false;
    std::memcpy(staging.GetMapped(), data, size_t(byteSize));
    // The memory is host coherent, so the written bytes need no explicit flush.
    staging.Unmap();

    const bool complete = levels == uint32_t(mipLevels);
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // Missing levels are blitted from levels of this same image, which requires transfer-source
    // usage.
    if (!complete)
        usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (!CreateImage(usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_IMAGE_TILING_OPTIMAL, layers, 1))
        return false;

    VkCommandBuffer commands = device->AllocateCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY, true);
    if (!commands)
        return false;
    // Covers just the supplied levels; the others stay undefined until GenerateMipmaps moves them
    // one by one.
    const VkImageSubresourceRange supplied{VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, layers};
    SetImageLayout(commands, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, supplied,
                   kAllCommands, kAllCommands);
    vkCmdCopyBufferToImage(commands, staging.GetVkBuffer(), image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           uint32_t(regions.size()), regions.data());
    SetImageLayout(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   complete ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, supplied,
                   kAllCommands, kAllCommands);
    const bool flushed = device->FlushCommandBuffer(commands) == VK_SUCCESS;
    isCubeMap = layers == 6;
    // GenerateMipmaps starts from this level, so it must match what was copied.
    suppliedLevels = int(levels);
    return flushed;
}

// Each level is blitted from the one before it, so the loop must run upwards, with barriers
// ordering each write before the next read. Call it only after an incomplete upload: a complete
// one leaves the levels in shader read-only layout, which the closing barrier does not expect.
bool Image::GenerateMipmaps()
{
    if (!image)
        return false;
    VkCommandBuffer commands = device->AllocateCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY, true);
    if (!commands)
        return false;
    // Levels the upload supplied are kept.
    for (int i = std::max(suppliedLevels, 1); i < mipLevels; ++i) {
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, uint32_t(i - 1), 0, layerCount};
        // Element 0 of each offset pair stays zero, so the blit spans the whole level. One blit
        // handles all layers through layerCount.
        blit.srcOffsets[1] = {LevelSize(width, i - 1), LevelSize(height, i - 1), LevelSize(depth, i - 1)};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, uint32_t(i), 0, layerCount};
        blit.dstOffsets[1] = {LevelSize(width, i), LevelSize(height, i), LevelSize(depth, i)};
        const VkImageSubresourceRange level{VK_IMAGE_ASPECT_COLOR_BIT, uint32_t(i), 1, 0, layerCount};
        // Starting from undefined discards the old contents, which is fine because the blit
        // overwrites the entire level.
        SetImageLayout(commands, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, level,
                       kAllCommands, kAllCommands);
        vkCmdBlitImage(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        // Makes this level readable as the source of the next pass, and leaves the last level in
        // the same layout as the others.
        SetImageLayout(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       level, kAllCommands, kAllCommands);
    }
    // A single barrier can cover the whole chain because by now each level is in transfer-source
    // layout.
    const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, uint32_t(mipLevels), 0, layerCount};
    SetImageLayout(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, all,
                   kAllCommands, kAllCommands);
    return device->FlushCommandBuffer(commands) == VK_SUCCESS;
}

// CreateImage applies the stored name again, so it carries over to a replacement image.
void Image::SetName(const std::string& imageName)
{
    name = imageName;
    SetDebugName(device, image, name);
}

uint64_t Image::GetImageSize() const
{
    if (!image || !device->GetAllocator())
        return 0;
    return device->GetAllocator()->GetImageSize(image);
}

}  // namespace Vulkan
}  // namespace Nimbara
