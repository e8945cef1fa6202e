/*
 * Keeps one colour image and one texture over it for each buffered frame, so a picture can be
 * drawn in one pass and sampled in later ones. Between passes the images rest in the shader-read
 * layout: the constructor puts them there, BeginRendering moves the frame's image to the
 * attachment layout and EndRendering moves it back. EndRendering also notes which frame was drawn
 * last, and SampledFrame hands that index to readers. BeginRendering and EndRendering must be
 * called as a pair with the same frame index, because they make the same checks and so skip
 * together.
 */
#include "RenderToTexture.h"

#include "Device.h"
#include "ImageLayout.h"
#include "StorageImage.h"
#include "Texture.h"
#include "VkStruct.h"

namespace Nimbara {
namespace Vulkan {

// Moves mip level 0 of the given layers between being sampled in fragment shaders and being
// written as a colour attachment. The old layout is a real one, not undefined, so contents
// survive, but the image must actually be in that layout. Only the fragment stage is synchronised;
// sampling from another shader stage would need a wider mask.
void ColorTargetBarrier(VkCommandBuffer commandBuffer, VkImage image, uint32_t layer, uint32_t layerCount,
                        bool toAttachment)
{
    auto barrier = VkStruct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    const VkPipelineStageFlags2 shaderStage = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
    const VkPipelineStageFlags2 attachmentStage = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    const VkAccessFlags2 sampled = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT;
    const VkAccessFlags2 written = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.srcStageMask = toAttachment ? shaderStage : attachmentStage;
    barrier.srcAccessMask = toAttachment ? sampled : written;
    barrier.dstStageMask = toAttachment ? attachmentStage : shaderStage;
    barrier.dstAccessMask = toAttachment ? written : sampled;
    barrier.oldLayout =
        toAttachment ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    barrier.newLayout =
        toAttachment ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, layer, layerCount};
    auto dependency = VkStruct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(commandBuffer, &dependency);
}

RenderToTexture::RenderToTexture(int w, int h, VkFormat colorFormat, int frames, const std::string& name, Device* owner,
                                 SamplerCache* samplerCache)
    : format(colorFormat), device(owner), width(w), height(h), numBufferedFrames(frames), samplers(samplerCache)
{
    for (int i = 0; i < numBufferedFrames; ++i) {
        auto* image = new StorageImage(device, format, width, height,
                                       VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                       VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_IMAGE_TILING_OPTIMAL, 1, 1);
        image->SetName(name + "_" + std::to_string(i));
        // The first BeginRendering names the shader-read layout as the old one, so the image has
        // to reach it here; this also gives a frame sampled before it is ever drawn the expected
        // layout.
        if (image->GetVkImage()) {
            VkCommandBuffer commands = device->AllocateCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY, true);
            if (commands) {
                SetImageLayout(commands, image->GetVkImage(), VK_IMAGE_LAYOUT_UNDEFINED,
                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
                               VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
                device->FlushCommandBuffer(commands);
            }
        }
        // An image without a VkImage is stored too, so that images and textures stay indexed by
        // frame.
        images.push_back(image);
    }
    for (StorageImage* image : images)
        textures.push_back(new Texture(image, VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                       VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                       Texture::IdentityComponents(), samplers));
}

RenderToTexture::~RenderToTexture()
{
    // The textures were built on the images, so they go first.
    for (Texture* texture : textures)
        delete texture;
    for (StorageImage* image : images)
        delete image;
}

// An index that is too large is always logged, a negative one only on request; of the callers
// here, GetTexture asks for it.
bool RenderToTexture::CheckFrame(int frameIndex, bool reportNegative) const
{
    if (frameIndex >= numBufferedFrames) {
        device->GetLogStream(2) << "frameIndex >= numBufferedFrames" << std::endl;
        return false;
    }
    if (frameIndex < 0) {
        if (reportNegative)
            device->GetLogStream(2) << "frameIndex < 0" << std::endl;
        return false;
    }
    return true;
}

void RenderToTexture::BeginRendering(VkCommandBuffer commandBuffer, int frameIndex, bool transparent)
{
    if (!CheckFrame(frameIndex, false) || !commandBuffer)
        return;
    StorageImage* image = images[size_t(frameIndex)];
    if (!image->GetVkImage() || !image->GetView())
        return;
    // Vulkan does not allow this layout change inside the rendering instance, so it is recorded
    // before the begin, and its counterpart after the end.
    ColorTargetBarrier(commandBuffer, image->GetVkImage(), 0, 1, true);
    auto attachment = VkStruct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    attachment.imageView = image->GetView();
    attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.resolveMode = VK_RESOLVE_MODE_NONE;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // All four channels share the value: transparent black, or opaque white. The clear replaces
    // whatever the frame's image held.
    const float clear = transparent ? 0.0f : 1.0f;
    attachment.clearValue.color = {{clear, clear, clear, clear}};
    auto rendering = VkStruct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    rendering.renderArea = {{0, 0}, {uint32_t(width), uint32_t(height)}};
    rendering.layerCount = 1;
    rendering.viewMask = 0;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &attachment;
    device->GetExtensions().vkCmdBeginRenderingKHR(commandBuffer, &rendering);
    // The negative height turns Vulkan's y axis upwards. With a height of 256, clip-space y = 1
    // lands on row 0 and y = -1 on row 256. This also reverses the winding seen by face culling.
    VkViewport viewport{0, float(height), float(width), -float(height), 0.0f, 1.0f};
    VkRect2D scissor{{0, 0}, {uint32_t(width), uint32_t(height)}};
    vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
    vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
}

void RenderToTexture::EndRendering(VkCommandBuffer commandBuffer, int frameIndex)
{
    if (!CheckFrame(frameIndex, false) || !commandBuffer)
        return;
    StorageImage* image = images[size_t(frameIndex)];
    if (!image->GetVkImage() || !image->GetView())
        return;
    device->GetExtensions().vkCmdEndRenderingKHR(commandBuffer);
    ColorTargetBarrier(commandBuffer, image->GetVkImage(), 0, 1, false);
    // Set when the commands are recorded, not when the GPU has run them, so a reader's commands
    // must execute after these.
    pictureFrame = frameIndex;
}

// After EndRendering for frame 1 of 3, asking for frame 2 gives 1, so a picture not redrawn every
// frame is still found. While pictureFrame is negative the index comes back unchanged, as does one
// out of range, which GetTexture then refuses.
int RenderToTexture::SampledFrame(int frameIndex) const
{
    if (frameIndex < 0 || frameIndex >= numBufferedFrames || pictureFrame < 0)
        return frameIndex;
    return pictureFrame;
}

bool RenderToTexture::Owns(const void* handle) const
{
    // An image that could not be created has a null VkImage, which a null handle would otherwise
    // match.
    if (!handle)
        return false;
    for (size_t i = 0; i < images.size(); ++i)
        if (handle == textures[i] || handle == reinterpret_cast<const void*>(images[i]->GetVkImage()))
            return true;
    return false;
}

VkImage RenderToTexture::GetImage(int frameIndex) const
{
    if (!CheckFrame(frameIndex, false))
        return VK_NULL_HANDLE;
    return images[size_t(frameIndex)]->GetVkImage();
}

Texture* RenderToTexture::GetTexture(int frameIndex) const
{
    if (!CheckFrame(frameIndex, true))
        return nullptr;
    return textures[size_t(frameIndex)];
}

}  // namespace Vulkan
}  // namespace Nimbara
