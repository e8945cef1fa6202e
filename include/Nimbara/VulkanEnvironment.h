// The record a host hands to the Vulkan renderer library's SetEnvironment (as its `environment`)
// and SettingsChanged: its Vulkan objects, the attachments it records the library's draws into,
// and how many frames it keeps in flight. The layout is fixed (80 bytes, natural alignment).
//
// The host calls SetStream(commandBuffer, frameIndex, context) before the library records a frame;
// the renderer then records binds and draws into that command buffer, inside the host's rendering
// (its render pass, subpass 0, or its dynamic rendering when `renderPass` is null). It never
// records viewport or scissor for the host's attachments: draws use the host's. The host records
// the dynamic states cull mode, depth test and depth write before the library draws, enables the
// wideLines feature where the device has it (line strips are drawn wider than 1), and calls
// ExecuteStream(context) after the library recorded a frame and before it submits the command
// buffer: the 3D-texture updates the frame queued are made then. The renderer cannot read the
// viewport back, so the host gives it to the atmosphere (Atmosphere::SetViewport), and hands over
// projections in Vulkan's depth range (0 .. 1).
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>

namespace Nimbara {
namespace Vulkan {
class VulkanMemoryAllocator;
}

struct VulkanEnvironment {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    // Used for the renderer's own one-shot uploads, which wait for it.
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamilyIndex = 0;
    // Null: the host renders with dynamic rendering.
    VkRenderPass renderPass = VK_NULL_HANDLE;
    // 1, 2, 4, 8 or 16; any other value is taken as 1.
    uint32_t sampleCount = 1;
    VkFormat colorFormat = VK_FORMAT_R8G8B8A8_UNORM;
    // With dynamic rendering also the stencil attachment format when the format has stencil.
    VkFormat depthFormat = VK_FORMAT_D32_SFLOAT;
    // The host's depth range: maxDepth > minDepth compares less-or-equal, else greater-or-equal.
    float minDepth = 0;
    float maxDepth = 1;
    uint32_t numBufferedFrames = 1;
    // Optional: supplies device memory; null uses the renderer's own allocator.
    Vulkan::VulkanMemoryAllocator* allocator = nullptr;
};

static_assert(sizeof(VulkanEnvironment) == 80, "VulkanEnvironment is 80 bytes");
static_assert(offsetof(VulkanEnvironment, queueFamilyIndex) == 32, "queueFamilyIndex at 32");
static_assert(offsetof(VulkanEnvironment, renderPass) == 40, "renderPass at 40");
static_assert(offsetof(VulkanEnvironment, sampleCount) == 48, "sampleCount at 48");
static_assert(offsetof(VulkanEnvironment, colorFormat) == 52, "colorFormat at 52");
static_assert(offsetof(VulkanEnvironment, depthFormat) == 56, "depthFormat at 56");
static_assert(offsetof(VulkanEnvironment, minDepth) == 60, "minDepth at 60");
static_assert(offsetof(VulkanEnvironment, maxDepth) == 64, "maxDepth at 64");
static_assert(offsetof(VulkanEnvironment, numBufferedFrames) == 68, "numBufferedFrames at 68");
static_assert(offsetof(VulkanEnvironment, allocator) == 72, "allocator at 72");

}  // namespace Nimbara
