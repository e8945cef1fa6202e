// Result names, the failure line, byte-count texts, format codes, layout barriers, the expansion
// of 24-bit images and the retire queue: what needs no device.
#include "VulkanFixture.h"

#include <Diagnostics.h>
#include <Formats.h>
#include <ImageLayout.h>
#include <MemoryStats.h>
#include <PixelImage.h>
#include <RetireQueue.h>

#include <gtest/gtest.h>

#include <vector>

using namespace Nimbara::Vulkan;

TEST(VulkanDiagnostics, ResultNamesAreThePublishedNamesWithoutPrefix)
{
    // The expected text is the enumerator's name without VK_. Codes outside the table, success
    // among them, share one fallback, so the text alone cannot tell a success from an unlisted
    // error.
    const struct {
        VkResult result;
        const char* name;
    } cases[] = {
        {VK_NOT_READY, "NOT_READY"},
        {VK_TIMEOUT, "TIMEOUT"},
        {VK_EVENT_SET, "EVENT_SET"},
        {VK_EVENT_RESET, "EVENT_RESET"},
        {VK_INCOMPLETE, "INCOMPLETE"},
        {VK_SUBOPTIMAL_KHR, "SUBOPTIMAL_KHR"},
        {VK_ERROR_OUT_OF_HOST_MEMORY, "ERROR_OUT_OF_HOST_MEMORY"},
        {VK_ERROR_OUT_OF_DEVICE_MEMORY, "ERROR_OUT_OF_DEVICE_MEMORY"},
        {VK_ERROR_INITIALIZATION_FAILED, "ERROR_INITIALIZATION_FAILED"},
        {VK_ERROR_DEVICE_LOST, "ERROR_DEVICE_LOST"},
        {VK_ERROR_MEMORY_MAP_FAILED, "ERROR_MEMORY_MAP_FAILED"},
        {VK_ERROR_LAYER_NOT_PRESENT, "ERROR_LAYER_NOT_PRESENT"},
        {VK_ERROR_EXTENSION_NOT_PRESENT, "ERROR_EXTENSION_NOT_PRESENT"},
        {VK_ERROR_FEATURE_NOT_PRESENT, "ERROR_FEATURE_NOT_PRESENT"},
        {VK_ERROR_INCOMPATIBLE_DRIVER, "ERROR_INCOMPATIBLE_DRIVER"},
        {VK_ERROR_TOO_MANY_OBJECTS, "ERROR_TOO_MANY_OBJECTS"},
        {VK_ERROR_FORMAT_NOT_SUPPORTED, "ERROR_FORMAT_NOT_SUPPORTED"},
        {VK_ERROR_SURFACE_LOST_KHR, "ERROR_SURFACE_LOST_KHR"},
        {VK_ERROR_NATIVE_WINDOW_IN_USE_KHR, "ERROR_NATIVE_WINDOW_IN_USE_KHR"},
        {VK_ERROR_OUT_OF_DATE_KHR, "ERROR_OUT_OF_DATE_KHR"},
        {VK_ERROR_INCOMPATIBLE_DISPLAY_KHR, "ERROR_INCOMPATIBLE_DISPLAY_KHR"},
        {VK_ERROR_VALIDATION_FAILED_EXT, "ERROR_VALIDATION_FAILED_EXT"},
        {VK_ERROR_INVALID_SHADER_NV, "ERROR_INVALID_SHADER_NV"},
        // Success, a fragmented pool (-12) and codes of later versions are not in the table.
        {VK_SUCCESS, "UNKNOWN_ERROR"},
        {VkResult(-12), "UNKNOWN_ERROR"},
        {VK_ERROR_UNKNOWN, "UNKNOWN_ERROR"},
        {VK_ERROR_OUT_OF_POOL_MEMORY, "UNKNOWN_ERROR"},
    };
    // The names are C strings, so the characters are compared and not the pointers. The numeric
    // code is printed on failure because several rows share the same text.
    for (const auto& c : cases)
        EXPECT_STREQ(ResultName(c.result), c.name) << c.result;
}

TEST(VulkanDiagnostics, AFailedCallPrintsTheFatalLineAndGoesOn)
{
    StdoutCapture capture;
    // Called directly with a made-up place, which fixes the format of the line independently of
    // the macro.
    ReportResult(VK_ERROR_OUT_OF_DEVICE_MEMORY, "SamplerManager.cpp", 42);
    // The macro reports the line it stands on, so the call has to stay directly below this one; a
    // line put in between makes the expected number wrong.
    const int line = __LINE__ + 1;
    const VkResult result = NB_VK(VK_ERROR_FEATURE_NOT_PRESENT);
    // The macro passes the result through in both cases. Success must print nothing, which the
    // comparison of the whole output below confirms by finding two lines only.
    EXPECT_EQ(NB_VK(VK_SUCCESS), VK_SUCCESS);
    const std::string out = capture.Take();
    EXPECT_EQ(result, VK_ERROR_FEATURE_NOT_PRESENT);
    EXPECT_EQ(out, "Fatal : VkResult is \"ERROR_OUT_OF_DEVICE_MEMORY\" in SamplerManager.cpp at line 42\n"
                   "Fatal : VkResult is \"ERROR_FEATURE_NOT_PRESENT\" in " __FILE__ " at line " +
                       std::to_string(line) + "\n");
}

TEST(VulkanDiagnostics, ByteCountTexts)
{
    // Units are decimal and numbers carry six significant digits. 123456789 / 1000000 is
    // 123.456789 and is cut to 123.457, while 4000000 has seven digits and so turns into 4e+06. A
    // count changes unit exactly at 1000 and 1000000, and MB is the largest unit.
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},      {999, "999 bytes"},        {1000, "1 KB"},
        {1500, "1.5 KB"},    {999999, "999.999 KB"},    {1000000, "1 MB"},
        {2500000, "2.5 MB"}, {123456789, "123.457 MB"}, {4000000000000ull, "4e+06 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ByteCountText(c.bytes), c.text) << c.bytes;
}

TEST(VulkanDiagnostics, FormatCodes)
{
    // The second argument asks for the sRGB variant: the same code gives the SRGB format with true
    // and the UNORM one with false.
    EXPECT_EQ(toVulkanFormat(0x8058, true), VK_FORMAT_R8G8B8A8_SRGB);
    EXPECT_EQ(toVulkanFormat(0x8058, false), VK_FORMAT_R8G8B8A8_UNORM);
    // Half-float formats have no sRGB variant, so the request is ignored here instead of failing.
    EXPECT_EQ(toVulkanFormat(0x881A, true), VK_FORMAT_R16G16B16A16_SFLOAT);
    StdoutCapture capture;
    // An unknown code is reported on standard output and answered with the undefined format, so
    // the caller has to check before creating an image with it.
    EXPECT_EQ(toVulkanFormat(0x1908, false), VK_FORMAT_UNDEFINED);
    EXPECT_EQ(capture.Take(), "Nimbara::Vulkan::toVulkanFormat: unknown format!\n");
}

TEST(VulkanDiagnostics, MemoryStatisticsCountAndPrint)
{
    MemoryStats stats;
    // The handles are invented numbers. No driver ever sees them; the statistics use them only to
    // tell one entry from another.
    const auto buffer = [](uintptr_t n) { return reinterpret_cast<VkBuffer>(n); };
    const auto image = [](uintptr_t n) { return reinterpret_cast<VkImage>(n); };
    stats.AddBuffer(buffer(1), 999);
    stats.AddBuffer(buffer(2), 1);
    stats.AddBuffer(VK_NULL_HANDLE, 5000);  // ignored
    stats.AddImage(image(1), 1000000);
    stats.AddImage(VK_NULL_HANDLE, 7);  // ignored too
    stats.RemoveBuffer(buffer(9));      // unknown: nothing
    EXPECT_EQ(stats.AllocationAdded(), 1);
    EXPECT_EQ(stats.AllocationAdded(), 2);
    stats.AllocationRemoved();
    EXPECT_EQ(stats.AllocationAdded(), 2);  // the maximum stays
    stats.AllocationRemoved();
    // Three allocations added and two removed leave one, while the largest number alive at once
    // was two.
    EXPECT_EQ(stats.GetAllocationCount(), 1);
    EXPECT_EQ(stats.GetMaxAllocations(), 2);
    std::ostringstream out;
    stats.Print(out);
    // The buffers add up to 999 + 1 = 1000 bytes, printed as 1 KB, and with the image the total is
    // 1001000 bytes, or 1.001 MB. The last line shows the current number of allocations, not the
    // maximum.
    EXPECT_EQ(out.str(), "Buffers: 2, size: 1 KB\nImages : 1, size: 1 MB\nTotal: 1.001 MB\nTotal allocations: 1\n");
    // Removal takes the handle alone, so the size has to be remembered from when the buffer was
    // added.
    stats.RemoveBuffer(buffer(1));
    stats.RemoveImage(image(1));
    EXPECT_EQ(stats.GetBufferCount(), 1u);
    EXPECT_EQ(stats.GetImageCount(), 0u);
}

TEST(VulkanImageLayout, AccessMasksFollowTheLayouts)
{
    const VkAccessFlags hostOrTransfer = VK_ACCESS_HOST_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    // The source mask follows the layout being left and the destination mask the one being
    // entered; UNDEFINED as the old layout and GENERAL as the new one give zero. Entering the
    // shader-read layout is special: if the old layout gives no source access, host and transfer
    // writes are put in, so UNDEFINED to SHADER_READ_ONLY waits for both kinds of upload.
    const struct {
        VkImageLayout from, to;
        VkAccessFlags source, destination;
    } cases[] = {
        {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT},
        {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
         VK_ACCESS_SHADER_READ_BIT},
        {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
         VK_ACCESS_TRANSFER_READ_BIT},
        {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
         VK_ACCESS_SHADER_READ_BIT},
        // Nothing to finish before read-only data: it came from the host or a copy.
        {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, hostOrTransfer,
         VK_ACCESS_SHADER_READ_BIT},
        {VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, hostOrTransfer, VK_ACCESS_SHADER_READ_BIT},
        {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT},
        {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT},
        {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, 0,
         VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT},
        {VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
         VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, 0},
        {VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_LAYOUT_PREINITIALIZED, VK_ACCESS_HOST_WRITE_BIT, 0},
    };
    // Base level 2, three levels, base layer 0 and six layers: the values differ from each other,
    // so mixed-up fields would show.
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 2, 3, 0, 6};
    for (const auto& c : cases) {
        // The function only fills in a structure, so a null image will do and no device is needed.
        const VkImageMemoryBarrier barrier = MakeLayoutBarrier(VK_NULL_HANDLE, c.from, c.to, range);
        EXPECT_EQ(barrier.srcAccessMask, c.source) << c.from << " -> " << c.to;
        EXPECT_EQ(barrier.dstAccessMask, c.destination) << c.from << " -> " << c.to;
        EXPECT_EQ(barrier.oldLayout, c.from);
        EXPECT_EQ(barrier.newLayout, c.to);
        // Both family indices are ignored, meaning that the barrier changes the layout without
        // handing the image to another queue family.
        EXPECT_EQ(barrier.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
        EXPECT_EQ(barrier.dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
        EXPECT_EQ(barrier.subresourceRange.baseMipLevel, 2u);
        EXPECT_EQ(barrier.subresourceRange.layerCount, 6u);
    }
}

TEST(VulkanPixelImage, TwentyFourBitImagesBecomeOpaqueThirtyTwoBitOnes)
{
    PixelImage image;
    image.width = 2;
    image.height = 2;
    image.bitsPerPixel = 24;
    image.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    {
        StdoutCapture capture;
        // True means that the image was changed in place; the normal square case must also stay
        // silent.
        EXPECT_TRUE(ExpandTo32Bits(image));
        EXPECT_EQ(capture.Take(), "");
    }
    EXPECT_EQ(image.bitsPerPixel, 32);
    // Three bytes are copied and a 255 is added for each of the four texels, so 12 bytes grow to
    // 16 with the channel order unchanged.
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));

    // A 32-bit image is left alone.
    {
        StdoutCapture capture;
        // False means here that there was nothing to expand. The pixel data stays usable, so
        // callers should not treat the answer as a broken image.
        EXPECT_FALSE(ExpandTo32Bits(image));
        EXPECT_EQ(capture.Take(), "GetBytesPerPixel() != 3\n");
        EXPECT_EQ(image.pixels.size(), 16u);
    }
    // Not square: said, and expanded all the same.
    PixelImage wide;
    wide.width = 4;
    wide.height = 2;
    wide.bitsPerPixel = 24;
    wide.pixels.assign(24, 7);
    {
        StdoutCapture capture;
        EXPECT_TRUE(ExpandTo32Bits(wide));
        // The message is only a notice: eight texels of three bytes still become 32 bytes, and
        // index 31 is the last alpha.
        EXPECT_EQ(capture.Take(), "Did not expect this path\n");
    }
    EXPECT_EQ(wide.pixels.size(), 32u);
    EXPECT_EQ(wide.pixels[31], 255);
    // Fewer pixels than the size says: refused, nothing read past the end.
    PixelImage shortImage;
    shortImage.width = 2;
    shortImage.height = 2;
    shortImage.bitsPerPixel = 24;
    // 2 x 2 texels need 12 bytes and this is one short. The refusal must leave both the depth and
    // the pixels as they were.
    shortImage.pixels.assign(11, 0);
    StdoutCapture capture;
    EXPECT_FALSE(ExpandTo32Bits(shortImage));
    capture.Take();
    EXPECT_EQ(shortImage.bitsPerPixel, 24);
    EXPECT_EQ(shortImage.pixels.size(), 11u);
}

TEST(VulkanRetireQueue, ObjectsGoOnlyAfterTheFramesInFlight)
{
    // Counts destructions through a reference, so the counter has to outlive every object. It is
    // declared before the queues, which may still hold objects when they are destroyed.
    struct Tracked {
        explicit Tracked(int& counter) : deleted(counter) {}
        ~Tracked() { ++deleted; }
        int& deleted;
    };
    int deleted = 0;
    RetireQueue queue(3);
    EXPECT_TRUE(queue.BeginFrame(0));
    queue.Retire(std::make_unique<Tracked>(deleted));  // read by frames up to this one
    EXPECT_TRUE(queue.BeginFrame(1));
    EXPECT_TRUE(queue.BeginFrame(2));
    EXPECT_EQ(deleted, 0);
    // Retired while frame 2 is current, so it has to wait until index 2 begins again.
    queue.Retire(std::make_unique<Tracked>(deleted));
    EXPECT_TRUE(queue.BeginFrame(0));  // frame 0 came round: its fence was waited for
    // Only the object retired in frame 0 is gone; the one from frame 2 is still pending.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(queue.Pending(), 1u);

    // Refused indices neither advance nor collect.
    for (int index : {-1, -2, 3, 100})
        EXPECT_FALSE(queue.BeginFrame(index)) << index;
    EXPECT_EQ(deleted, 1);
    // Nothing was retired during frame 1, so its return collects nothing.
    EXPECT_TRUE(queue.BeginFrame(1));
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(queue.BeginFrame(2));
    EXPECT_EQ(deleted, 2);

    queue.Retire(std::make_unique<Tracked>(deleted));
    queue.Retire(std::unique_ptr<Tracked>());  // nothing to keep
    // A running total, not the number waiting: two objects already gone plus the new one. The
    // empty pointer was not counted.
    EXPECT_EQ(queue.QueuedCount(), 3u);
    // Draining destroys what is left without waiting for its frame to come round again, so it
    // belongs where the device has finished its work.
    queue.Drain();
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(queue.CollectedCount(), 3u);

    // Without frames in flight nothing waits.
    RetireQueue immediate(0);
    // With zero frames the object is destroyed inside Retire itself, and no BeginFrame is needed.
    immediate.Retire(std::make_unique<Tracked>(deleted));
    EXPECT_EQ(deleted, 4);
}
