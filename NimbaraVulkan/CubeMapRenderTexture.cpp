/*
 * Renders the faces of a cube map one at a time and keeps the colour image ready for sampling in
 * between. The constructor creates both images and records their clear and first layout changes,
 * so BeginFace starts from known layouts. BeginFace opens dynamic rendering on one layer and
 * EndFace closes it; `currentFace` and `faceOpen` carry the state between them, so the two calls
 * must be paired on one command buffer. Frame indices are checked against the buffered frames but
 * select no image. A mutex-guarded set of live objects answers IsLive.
 */
#include "CubeMapRenderTexture.h"

#include "Device.h"
#include "Diagnostics.h"
#include "ImageLayout.h"
#include "PhysicalDevice.h"
#include "RenderToTexture.h"
#include "StorageImage.h"
#include "VkStruct.h"

#include <mutex>
#include <unordered_set>

namespace Nimbara {
namespace Vulkan {

namespace {

// Orders one face's depth writes after the previous face's, on the same depth image.
void DepthBarrier(VkCommandBuffer commandBuffer, VkImage image, VkImageAspectFlags aspect)
{
    auto barrier = VkStruct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
    barrier.dstAccessMask =
        VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // Equal old and new layouts make this a pure memory dependency: the depth contents stay as
    // they are and only the order of accesses is enforced.
    barrier.oldLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {aspect, 0, 1, 0, 1};
    auto dependency = VkStruct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(commandBuffer, &dependency);
}

// The cube targets alive now, for the one export that is given no context. The set is made with
// the first target and freed with the last, so that it needs no destruction at the process's exit
// (where a target may outlive any static object) and leaves nothing behind when the library is
// unloaded.
std::mutex liveMutex;
std::unordered_set<const void*>* liveCubes = nullptr;

// Adds or removes one cube under the lock. The set exists exactly while it has members, so
// removing the last one frees it and a later cube makes a new one.
void SetLive(const void* cube, bool live)
{
    std::lock_guard<std::mutex> lock(liveMutex);
    if (live) {
        if (!liveCubes)
            liveCubes = new std::unordered_set<const void*>;
        liveCubes->insert(cube);
    } else if (liveCubes) {
        liveCubes->erase(cube);
        if (liveCubes->empty()) {
            delete liveCubes;
            liveCubes = nullptr;
        }
    }
}

}  // namespace

CubeMapRenderTexture::CubeMapRenderTexture(int w, int h, bool floatFormat, bool, int frames, const std::string& name,
                                           Device* owner)
    : device(owner), width(w), height(h),
      format(floatFormat ? VK_FORMAT_R16G16B16A16_SFLOAT : VK_FORMAT_R8G8B8A8_UNORM), numBufferedFrames(frames)
{
    // Registered before any other work, so the early return further down still leaves a cube that
    // IsLive knows.
    SetLive(this, true);
    // Transfer use: the clear below, and hosts that copy the faces back.
    image = new StorageImage(device, format, width, height,
                             VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                 VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                             VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_IMAGE_TILING_OPTIMAL, 1, kFaces);
    image->SetName(name);
    // Without any of the candidate formats the cube keeps 32-bit float depth, which every device
    // offers as a depth attachment.
    VkFormat supported = VK_FORMAT_UNDEFINED;
    // `supported` is copied only on success; otherwise `depthFormat` keeps the default given in
    // the class.
    if (device->GetPhysicalDevice() && device->GetPhysicalDevice()->GetSupportedDepthFormat(supported))
        depthFormat = supported;
    depthImage = new StorageImage(device, depthFormat, width, height, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                  VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_IMAGE_TILING_OPTIMAL, 1, 1);
    // The colour faces cleared to opaque black and left in shader read-only layout, the depth
    // image in its attachment layout, once.
    VkCommandBuffer commands = device->AllocateCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY, true);
    if (!commands)
        return;
    if (image->GetVkImage()) {
        const VkImageSubresourceRange faces{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, kFaces};
        // Starting from the undefined layout lets the driver discard the old contents, which is
        // harmless because the clear overwrites all six layers.
        SetImageLayout(commands, image->GetVkImage(), VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       faces, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        const VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
        vkCmdClearColorImage(commands, image->GetVkImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &faces);
        SetImageLayout(commands, image->GetVkImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, faces, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    }
    // The aspect comes from the image because the chosen depth format may also have a stencil
    // part, and a barrier has to name the aspects the format really has.
    if (depthImage->GetVkImage())
        SetImageLayout(commands, depthImage->GetVkImage(), VK_IMAGE_LAYOUT_UNDEFINED,
                       VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, {depthImage->GetAspect(), 0, 1, 0, 1},
                       VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    device->FlushCommandBuffer(commands);
}

CubeMapRenderTexture::~CubeMapRenderTexture()
{
    // Taken off the live set first, so IsLive already denies the handle while its resources are
    // being destroyed.
    SetLive(this, false);
    // The views refer to the colour image, so they go before it. Entries that were never made, or
    // whose creation failed, are null and skipped.
    for (VkImageView view : faceViews)
        if (view)
            vkDestroyImageView(device->GetVkDevice(), view, nullptr);
    delete image;
    delete depthImage;
}

bool CubeMapRenderTexture::IsLive(const void* handle)
{
    // The handle is only compared as an address and never dereferenced, so asking about a cube
    // that is already gone does no harm.
    std::lock_guard<std::mutex> lock(liveMutex);
    return handle && liveCubes && liveCubes->count(handle) != 0;
}

// With three buffered frames, 0 to 2 pass. An index of 3 is logged and refused, while a negative
// one is refused without a message.
bool CubeMapRenderTexture::CheckFrame(int frameIndex) const
{
    if (frameIndex >= numBufferedFrames) {
        device->GetLogStream(2) << "frameIndex >= numBufferedFrames" << std::endl;
        return false;
    }
    return frameIndex >= 0;
}

VkImageView CubeMapRenderTexture::CubeFaceImageView(int frameIndex, int face)
{
    if (face < 0 || face >= kFaces) {
        device->GetLogStream(2) << "Nimbara::Vulkan::CubeMapRenderTexture::CubeFaceImageView"
                                << "index >= numFaces" << std::endl;
        return VK_NULL_HANDLE;
    }
    if (!CheckFrame(frameIndex) || !image->GetVkImage())
        return VK_NULL_HANDLE;
    // One set of views serves all frames, since there is a single cube image; the frame index has
    // done its work once it is checked.
    auto& views = faceViews;
    if (views[size_t(face)])
        return views[size_t(face)];
    // Fills all the gaps, not just the requested face. A view that could not be created stays
    // null, so the next request for that face tries again without remaking the others.
    for (int f = 0; f < kFaces; ++f) {
        if (views[size_t(f)])
            continue;
        auto info = VkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        info.image = image->GetVkImage();
        info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        info.format = format;
        info.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B,
                           VK_COMPONENT_SWIZZLE_A};
        // One mip level and one layer: face 4, for example, views array layer 4 alone, as a plain
        // 2D attachment.
        info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, uint32_t(f), 1};
        VkImageView view = VK_NULL_HANDLE;
        if (NB_VK(vkCreateImageView(device->GetVkDevice(), &info, nullptr, &view)) != VK_SUCCESS)
            view = VK_NULL_HANDLE;
        views[size_t(f)] = view;
    }
    return views[size_t(face)];
}

bool CubeMapRenderTexture::BeginFace(VkCommandBuffer commandBuffer, int frameIndex, int face)
{
    if (!CheckFrame(frameIndex))
        return false;
    if (face < 0 || face >= kFaces) {
        device->GetLogStream(2) << "unknown" << std::endl;
        face = 0;
    }
    // Kept for EndFace, which is given no face and must change the layout of this same layer back.
    currentFace = face;
    VkImageView colorView = CubeFaceImageView(frameIndex, face);
    VkImageView depthView = depthImage->GetVkImage() ? depthImage->GetView() : VK_NULL_HANDLE;
    if (!commandBuffer || !colorView)
        return false;
    // Layout changes are recorded before rendering begins, as an image barrier of this kind is not
    // allowed inside a dynamic rendering scope. Only this face's layer is touched; the other five
    // stay readable by shaders.
    ColorTargetBarrier(commandBuffer, image->GetVkImage(), uint32_t(face), 1, true);
    // All faces share one depth image, so without this the clear for the new face could overlap
    // the depth writes of the one before.
    if (depthView)
        DepthBarrier(commandBuffer, depthImage->GetVkImage(), depthImage->GetAspect());
    auto color = VkStruct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    color.imageView = colorView;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    auto depth = VkStruct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    depth.imageView = depthView;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // Depth 1 is the far end of the 0 to 1 range set in the viewport below, so any nearer fragment
    // passes a less-than test.
    depth.clearValue.depthStencil = {1.0f, 0};
    auto rendering = VkStruct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    rendering.renderArea = {{0, 0}, {uint32_t(width), uint32_t(height)}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    // Without a depth view the face is still rendered, with colour only.
    rendering.pDepthAttachment = depthView ? &depth : nullptr;
    device->GetExtensions().vkCmdBeginRenderingKHR(commandBuffer, &rendering);
    // Viewport and scissor are recorded as dynamic state, so they take effect for pipelines that
    // declare both dynamic; they cover the whole face.
    VkViewport viewport{0, 0, float(width), float(height), 0.0f, 1.0f};
    VkRect2D scissor{{0, 0}, {uint32_t(width), uint32_t(height)}};
    vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
    vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
    faceOpen = true;
    return true;
}

// Closes what BeginFace opened. `faceOpen` makes a second call in a row return false, so rendering
// is not ended twice.
bool CubeMapRenderTexture::EndFace(VkCommandBuffer commandBuffer, int frameIndex)
{
    if (!CheckFrame(frameIndex) || currentFace < 0 || !commandBuffer || !faceOpen)
        return false;
    faceOpen = false;
    device->GetExtensions().vkCmdEndRenderingKHR(commandBuffer);
    // This barrier must follow the end of rendering, for the same reason that the one in BeginFace
    // precedes its start. It makes the finished layer readable by shaders again.
    ColorTargetBarrier(commandBuffer, image->GetVkImage(), uint32_t(currentFace), 1, false);
    return true;
}

// The index is only validated: valid frames all get the same image.
VkImage CubeMapRenderTexture::GetImage(int frameIndex) const
{
    if (!CheckFrame(frameIndex))
        return VK_NULL_HANDLE;
    return GetImage();
}

VkImage CubeMapRenderTexture::GetImage() const
{
    return image->GetVkImage();
}

}  // namespace Vulkan
}  // namespace Nimbara
