/*
 * Records, submits and reads back single Vulkan frames into an offscreen colour image, and
 * compares such pictures with the goldens of the OpenGL renderer. Start must succeed first: it
 * brings up the device and fills the record that Environment hands out. Each frame then runs from
 * BeginFrame, which leaves a command buffer open inside a rendering pass, to EndFrame, which
 * submits it and returns the pixels. The open flag ties the two together, so a frame that was
 * begun but not read is still submitted before the next one. Built without NIMBARA_TEST_VULKAN,
 * the same methods exist but Start fails with a reason.
 */
#include "VulkanFrameHost.h"

#include "GoldenImage.h"

#ifdef NIMBARA_TEST_VULKAN
#include "VulkanHost.h"

#include <Nimbara/VulkanEnvironment.h>

#include <dlfcn.h>
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace NimbaraTest {

bool DrawingThroughVulkan()
{
    // An unset variable, or any value other than exactly "vulkan" in lower case, selects OpenGL.
    const char* renderer = std::getenv("NIMBARA_TEST_RENDERER");
    return renderer && std::strcmp(renderer, "vulkan") == 0;
}

Nimbara::Matrix4 VulkanFrameHost::ToVulkanDepth(const Nimbara::Matrix4& projection)
{
    // z' = (z + w) / 2: rows 0, 1 and 3 stay, row 2 becomes half of rows 2 and 3.
    Nimbara::Matrix4 result = projection;
    // Reads come from the untouched argument, so writing row 2 cannot disturb the sum. With w = 2,
    // a near-plane z of -2 becomes 0 and a far-plane z of 2 stays 2, which after division by w
    // gives depths 0 and 1.
    for (int c = 0; c < 4; ++c)
        result(2, c) = 0.5 * (projection(2, c) + projection(3, c));
    return result;
}

#ifdef NIMBARA_TEST_VULKAN

namespace {

// Shared by the environment record and the index given to SetStream: the index must stay below the
// count announced in the record.
constexpr int kBufferedFrames = 2;

// Covers the first mip level and first array layer only, and transfers no queue family ownership.
void ImageBarrier(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                  VkImageLayout to, VkPipelineStageFlags source, VkPipelineStageFlags destination,
                  VkAccessFlags sourceAccess, VkAccessFlags destinationAccess)
{
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = sourceAccess;
    barrier.dstAccessMask = destinationAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commands, source, destination, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

}  // namespace

VulkanFrameHost::VulkanFrameHost() : host(new VulkanHost()), environment(sizeof(Nimbara::VulkanEnvironment)) {}

VulkanFrameHost::~VulkanFrameHost()
{
    // Balances the reference taken by dlopen in BeginFrame; RTLD_NOLOAD also raises the library's
    // reference count.
    if (library)
        dlclose(library);
}

bool VulkanFrameHost::Start(int width, int height, std::string& reason)
{
    if (!host->Start(uint32_t(width), uint32_t(height))) {
        reason = host->Failure();
        return false;
    }
    // Missing validation layers count as a failed start, because EndFrame relies on their error
    // count to judge a frame.
    if (!host->HasValidation()) {
        reason = "no validation layers";
        return false;
    }
    Nimbara::VulkanEnvironment record;
    record.instance = host->instance;
    record.physicalDevice = host->physicalDevice;
    record.device = host->device;
    record.queue = host->queue;
    record.queueFamilyIndex = host->queueFamily;
    // No render pass object exists: frames are drawn with dynamic rendering, so the attachment
    // formats below describe the target instead.
    record.renderPass = VK_NULL_HANDLE;
    record.sampleCount = 1;
    record.colorFormat = host->colorFormat;
    record.depthFormat = host->depthFormat;
    record.minDepth = 0;
    record.maxDepth = 1;
    record.numBufferedFrames = kBufferedFrames;
    std::memcpy(environment.data(), &record, sizeof(record));
    return true;
}

void* VulkanFrameHost::Environment()
{
    // Points into this object's own storage, so it is valid only while the object lives, and holds
    // the record only after Start has succeeded.
    return environment.data();
}

void VulkanFrameHost::BeginFrame(float red, float green, float blue)
{
    EndOpenFrame();
    // Looked up lazily: RTLD_NOLOAD yields a handle only if the renderer library is already in the
    // process. Otherwise setStream stays null and the next frame tries again.
    if (!setStream) {
        library = dlopen((std::string(NIMBARA_RESOURCE_DIR) + "gcc/x64/NimbaraVulkan-MT-DLL.so").c_str(),
                         RTLD_NOW | RTLD_NOLOAD);
        if (library) {
            setStream = reinterpret_cast<void (*)(void*, int, void*)>(dlsym(library, "SetStream"));
            executeStream = reinterpret_cast<int (*)(void*)>(dlsym(library, "ExecuteStream"));
        }
    }
    host->Begin();
    VkCommandBuffer commands = host->commandBuffer;
    // The undefined old layout lets the driver discard the previous picture, which is harmless
    // since both attachments are cleared on load.
    ImageBarrier(commands, host->colorImage, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                 VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    ImageBarrier(commands, host->depthImage, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                 VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                 VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, 0,
                 VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    VkRenderingAttachmentInfo color{};
    color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    color.imageView = host->colorView;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.clearValue.color = {{red, green, blue, 1.0f}};
    VkRenderingAttachmentInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    depth.imageView = host->depthView;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // Depth is needed only while the frame is drawn; only the colour image is read back.
    depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    rendering.renderArea = {{0, 0}, {host->width, host->height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(commands, &rendering);
    // The flipped viewport: clip-space y up, as OpenGL draws.
    VkViewport viewport{0, float(host->height), float(host->width), -float(host->height), 0, 1};
    VkRect2D scissor{{0, 0}, {host->width, host->height}};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    vkCmdSetScissor(commands, 0, 1, &scissor);
    // A command buffer starts without any dynamic state, so it is set anew each frame before the
    // renderer records its draws.
    vkCmdSetCullMode(commands, VK_CULL_MODE_NONE);
    vkCmdSetDepthTestEnable(commands, VK_TRUE);
    vkCmdSetDepthWriteEnable(commands, VK_TRUE);
    vkCmdSetLineWidth(commands, 1.0f);
    if (setStream && rendererContext)
        setStream(commands, frame % kBufferedFrames, rendererContext);
    // Advanced after the stream is set, so consecutive frames use alternating slots 0 and 1.
    ++frame;
    open = true;
}

void VulkanFrameHost::EndOpenFrame()
{
    if (!open)
        return;
    // Cleared first, which makes a second call do nothing: EndFrame and the following BeginFrame
    // both come through here.
    open = false;
    // The 3D-texture updates the frame queued, before the frame that samples them is submitted.
    if (executeStream && rendererContext)
        executeStream(rendererContext);
    VkCommandBuffer commands = host->commandBuffer;
    // The pass must end before the barrier, as an attachment's layout cannot be changed inside
    // dynamic rendering. The new layout is the one EndFrame names when it reads the image.
    vkCmdEndRendering(commands);
    ImageBarrier(commands, host->colorImage, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                 VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                 VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    EXPECT_TRUE(host->Submit());
}

std::vector<uint8_t> VulkanFrameHost::EndFrame()
{
    EndOpenFrame();
    std::vector<uint8_t> image =
        host->ReadImage(host->colorImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0, host->width, host->height);
    // Image rows run from the top: turned bottom row first.
    std::vector<uint8_t> flipped(image.size());
    const size_t row = size_t(host->width) * 4;
    // In an image 4 rows high, output row 0 takes source row 3 and output row 3 takes source row
    // 0. An empty read-back skips the loop and gives an empty result.
    for (uint32_t y = 0; y < host->height && !image.empty(); ++y)
        std::memcpy(&flipped[y * row], &image[(host->height - 1 - y) * row], row);
    EXPECT_EQ(host->ValidationErrors(), 0u) << host->ValidationReport();
    return flipped;
}

size_t VulkanFrameHost::ValidationErrors() const
{
    return host->ValidationErrors();
}

std::string VulkanFrameHost::ValidationReport() const
{
    return host->ValidationReport();
}

#else

VulkanFrameHost::VulkanFrameHost() = default;
VulkanFrameHost::~VulkanFrameHost() = default;

bool VulkanFrameHost::Start(int, int, std::string& reason)
{
    reason = "the Vulkan renderer is not built";
    return false;
}

void* VulkanFrameHost::Environment()
{
    return nullptr;
}

void VulkanFrameHost::BeginFrame(float, float, float) {}

std::vector<uint8_t> VulkanFrameHost::EndFrame()
{
    return {};
}

size_t VulkanFrameHost::ValidationErrors() const
{
    return 0;
}

std::string VulkanFrameHost::ValidationReport() const
{
    return "";
}

void VulkanFrameHost::EndOpenFrame() {}

#endif

std::string CompareAcrossRenderers(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height,
                                   double maxMeanSteps)
{
    // Written before any check, so the picture is there to look at even when the golden is missing
    // or has another size.
    WritePng(name + "-vulkan.png", rgba, width, height);
    std::vector<uint8_t> expected;
    int goldenWidth = 0, goldenHeight = 0;
    if (!ReadGolden(name, expected, goldenWidth, goldenHeight))
        return "no OpenGL golden " + name;
    // Equal byte counts are also what keeps the loop below inside the golden's data.
    if (goldenWidth != width || goldenHeight != height || expected.size() != rgba.size())
        return "the OpenGL golden " + name + " has another size";
    // Absolute differences are summed per channel, so brighter and darker pixels do not cancel
    // out; alpha is ignored. Red differences of 3 and 5 over two pixels give a mean of 4, which
    // fails a limit of 3 but passes a limit of 4.
    double sums[3] = {0, 0, 0};
    for (size_t pixel = 0; pixel < rgba.size(); pixel += 4)
        for (int c = 0; c < 3; ++c)
            sums[c] += std::abs(int(rgba[pixel + c]) - int(expected[pixel + c]));
    const double pixels = double(rgba.size() / 4);
    std::ostringstream reason;
    for (int c = 0; c < 3; ++c) {
        double mean = sums[c] / pixels;
        if (mean > maxMeanSteps)
            reason << "channel "
                   << "RGB"[c] << " differs from the OpenGL image by " << mean << " steps on average (at most "
                   << maxMeanSteps << "); ";
    }
    std::string text = reason.str();
    if (!text.empty())
        text += "see " + name + "-vulkan.png";
    // Empty means the pictures agree within the limit; otherwise the text lists every channel that
    // exceeds it.
    return text;
}

}  // namespace NimbaraTest
