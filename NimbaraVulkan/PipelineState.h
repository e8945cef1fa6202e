// The small records a pipeline object is made for: the blend state of the renderer interface (its
// factor and operation codes, before translation), and the attachments it renders into.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <tuple>

namespace Nimbara {
namespace Vulkan {

struct BlendState {
    bool enabled = false;
    int sourceColor = 1;
    int destinationColor = 0;
    int sourceAlpha = 1;
    int destinationAlpha = 0;
    int colorOperation = 0;
    int alphaOperation = 0;

    bool operator==(const BlendState& other) const
    {
        return std::tie(enabled, sourceColor, destinationColor, sourceAlpha, destinationAlpha, colorOperation,
                        alphaOperation) == std::tie(other.enabled, other.sourceColor, other.destinationColor,
                                                    other.sourceAlpha, other.destinationAlpha, other.colorOperation,
                                                    other.alphaOperation);
    }
};

// What a pipeline renders into: with dynamic rendering the formats of its colour and depth
// attachments (VK_FORMAT_UNDEFINED: none) and their sample count. A render pass of the host's is
// used with its own attachments, and then only the sample count matters.
struct AttachmentFormats {
    VkFormat color = VK_FORMAT_UNDEFINED;
    VkFormat depth = VK_FORMAT_UNDEFINED;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    VkRenderPass renderPass = VK_NULL_HANDLE;

    bool operator<(const AttachmentFormats& other) const
    {
        return std::tie(color, depth, samples, renderPass) <
               std::tie(other.color, other.depth, other.samples, other.renderPass);
    }
    bool operator==(const AttachmentFormats& other) const { return !(*this < other) && !(other < *this); }
};

// Whether a depth format has a stencil part.
inline bool HasStencil(VkFormat format)
{
    return format == VK_FORMAT_D16_UNORM_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT ||
           format == VK_FORMAT_D32_SFLOAT_S8_UINT || format == VK_FORMAT_S8_UINT;
}

}  // namespace Vulkan
}  // namespace Nimbara
