// The device layer over the host's handles: the shared allocator record, the log stream, memory
// types, depth formats, extension entry points and one-shot submissions.
#include "VulkanFixture.h"

#include <BasicAllocator.h>
#include <DefaultAllocator.h>
#include <Diagnostics.h>
#include <MemoryStats.h>
#include <RawBuffer.h>
#include <VulkanMemoryAllocator.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Nimbara::Vulkan;

namespace {

// A host allocator that writes down each call and hands it to a BasicAllocator (bound to a Device
// once there is one).
class RecordingAllocator : public VulkanMemoryAllocator
{
public:
    // The flag is optional and not owned. When given, it must outlive the allocator, because the
    // destructor writes to it; that is how a test learns that somebody deleted the allocator.
    explicit RecordingAllocator(bool* destroyedFlag = nullptr) : destroyed(destroyedFlag) {}
    ~RecordingAllocator() override
    {
        if (destroyed)
            *destroyed = true;
    }
    // A Device takes its allocator when it is constructed, while BasicAllocator needs the Device,
    // so the two are joined here in a second step. Until this has run, inner is null and each
    // forwarding method would dereference it.
    void Bind(Device* device) { inner = std::make_unique<BasicAllocator>(device); }

    VkBuffer CreateVkBuffer(VkBufferUsageFlags usage, VkMemoryPropertyFlags required, VkDeviceSize size) override
    {
        // The name is noted before the call is passed on, so the list keeps the order of arrival
        // whatever the inner allocator answers. The other overrides follow the same pattern.
        calls.push_back("CreateVkBuffer");
        return inner->CreateVkBuffer(usage, required, size);
    }
    void DestroyVkBuffer(VkBuffer buffer) override
    {
        calls.push_back("DestroyVkBuffer");
        inner->DestroyVkBuffer(buffer);
    }
    VkResult MapBuffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size, void** mapped) override
    {
        calls.push_back("MapBuffer");
        return inner->MapBuffer(buffer, offset, size, mapped);
    }
    void UnmapBuffer(VkBuffer buffer) override
    {
        calls.push_back("UnmapBuffer");
        inner->UnmapBuffer(buffer);
    }
    VkResult FlushBuffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size) override
    {
        calls.push_back("FlushBuffer");
        return inner->FlushBuffer(buffer, offset, size);
    }
    VkImage CreateVkImage(const VkImageCreateInfo& info, VkMemoryPropertyFlags required) override
    {
        calls.push_back("CreateVkImage");
        return inner->CreateVkImage(info, required);
    }
    void DestroyVkImage(VkImage image) override
    {
        calls.push_back("DestroyVkImage");
        inner->DestroyVkImage(image);
    }
    VkDeviceSize GetImageSize(VkImage image) override
    {
        calls.push_back("GetImageSize");
        return inner->GetImageSize(image);
    }

    // Null until Bind. It was given a raw Device pointer, so the tests drop it while that Device
    // is still alive.
    std::unique_ptr<BasicAllocator> inner;
    // Method names in call order, repeats included; the host allocator test compares the whole
    // list, so one extra or missing call fails it.
    std::vector<std::string> calls;
    bool* destroyed;
};

}  // namespace

using VulkanDevice = VulkanFixture;

TEST_F(VulkanDevice, WrapsTheHostsHandlesAndListsItsPhysicalDevices)
{
    EXPECT_EQ(instance->GetVkInstance(), host.instance);
    ASSERT_FALSE(instance->GetPhysicalDevices().empty());
    EXPECT_EQ(device->GetVkDevice(), host.device);
    EXPECT_EQ(device->GetQueue(), host.queue);
    EXPECT_NE(device->GetCommandPool(), VK_NULL_HANDLE);
    EXPECT_TRUE(physical->IsExtensionSupported("VK_KHR_dynamic_rendering"));
    EXPECT_FALSE(physical->IsExtensionSupported("vk_khr_dynamic_rendering"));  // exact case
    // A prefix of a supported name must not count, so the lookup has to compare whole names.
    EXPECT_FALSE(physical->IsExtensionSupported("VK_KHR_dynamic"));
    EXPECT_EQ(physical->GetQueueFamilyIndex(VK_QUEUE_GRAPHICS_BIT), host.queueFamily);
    // A queue capability that no family offers is answered with an exception, not with an index,
    // so callers that ask for optional queues have to catch it.
    EXPECT_THROW(physical->GetQueueFamilyIndex(VK_QUEUE_OPTICAL_FLOW_BIT_NV), std::runtime_error);
}

TEST_F(VulkanDevice, ExtensionTableLoadsWhatTheDriverOffers)
{
    const vkExtensions& table = device->GetExtensions();
    EXPECT_TRUE(table.loaded);
    // Dynamic rendering is always reachable through the extension's slots on a 1.3 device.
    EXPECT_NE(table.vkCmdBeginRenderingKHR, nullptr);
    EXPECT_NE(table.vkCmdEndRenderingKHR, nullptr);
    // Debug utils belongs to the instance, so this entry is only there if the host enabled that
    // extension when it made the instance.
    EXPECT_NE(table.vkSetDebugUtilsObjectNameEXT, nullptr);
    // Lavapipe has neither ray tracing nor mesh shaders: the entries stay null and nothing breaks.
    EXPECT_EQ(table.vkCmdTraceRaysKHR, nullptr);
    EXPECT_EQ(table.vkCmdDrawMeshTasksEXT, nullptr);
}

TEST(VulkanDeviceWithoutRenderingExtension, RenderingEntriesFallBackToTheCoreOnes)
{
    VulkanHost host;
    // A plain TEST has no fixture to start Vulkan, so the host is started here, with false as the
    // third argument. A machine that cannot start it skips the test instead of failing.
    if (!host.Start(16, 16, false))
        GTEST_SKIP() << host.Failure();
    {
        // Each wrapper takes the address of the one before it, so they are declared in order of
        // dependence and destroyed in reverse. The surrounding scope ends them before the
        // validation errors are counted.
        Instance instance(host.instance);
        PhysicalDevice physical(&instance, host.physicalDevice);
        Device device(&physical, host.device, host.queue, host.queueFamily, nullptr);
        // The core entry is looked up by its unsuffixed name. Core and KHR versions share one
        // signature, so the pointers can be compared directly, and equality shows that the KHR
        // slot was filled from the core function.
        const auto core =
            reinterpret_cast<PFN_vkCmdBeginRendering>(vkGetDeviceProcAddr(host.device, "vkCmdBeginRendering"));
        ASSERT_NE(core, nullptr);
        EXPECT_EQ(device.GetExtensions().vkCmdBeginRenderingKHR, core);
        EXPECT_NE(device.GetExtensions().vkCmdEndRenderingKHR, nullptr);

        // The slots work: a cleared colour attachment through them, read back.
        host.Begin();
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        // An undefined old layout lets the driver discard the old contents, which is fine because
        // the attachment is cleared next. There is no earlier access to wait for, so the source
        // access mask stays zero.
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = host.colorImage;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(host.commandBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                             VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
        VkRenderingAttachmentInfo colour{};
        colour.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
        colour.imageView = host.colorView;
        colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        // The clear is carried out when rendering begins, so begin and end alone write every texel
        // of the render area without a draw. The store operation is what keeps the result for the
        // read back.
        colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        colour.clearValue.color = {{0.0f, 1.0f, 0.0f, 1.0f}};
        VkRenderingInfo rendering{};
        rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
        rendering.renderArea = {{0, 0}, {host.width, host.height}};
        // At least one layer is required when no view mask is set; a zero left from the
        // initialiser would be invalid.
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachments = &colour;
        device.GetExtensions().vkCmdBeginRenderingKHR(host.commandBuffer, &rendering);
        device.GetExtensions().vkCmdEndRenderingKHR(host.commandBuffer);
        ASSERT_TRUE(host.Submit());
        const std::vector<uint8_t> pixels =
            host.ReadImage(host.colorImage, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, host.width, host.height);
        EXPECT_EQ(pixels[0], 0);
        EXPECT_EQ(pixels[1], 255);
        // With four bytes per texel, 16 x 16 gives 1024 bytes, and index 1021 is the green byte of
        // the last texel. Checking the first and last texel shows that the clear reached both ends
        // of the image.
        EXPECT_EQ(pixels[pixels.size() - 3], 255);
    }
    // Read after the wrappers are gone, so messages raised while they were torn down count as
    // well.
    EXPECT_EQ(host.ValidationErrors(), 0u) << host.ValidationReport();
}

TEST_F(VulkanDevice, DiagnosticReportsOfThePhysicalDevice)
{
    const VkPhysicalDeviceProperties& properties = physical->GetProperties();
    const uint32_t version = properties.apiVersion;
    {
        StdoutCapture capture;
        physical->PrintDeviceInfo();
        // The version is packed with the major number from bit 22, ten bits of minor from bit 12
        // and twelve bits of patch. For example 4206847 is 4194304 + 3 x 4096 + 255 and prints as
        // 1.3.255. The fixed CPU type means that the test expects a software driver.
        EXPECT_EQ(capture.Take(), std::string("Device: ") + properties.deviceName + "\n Type: CPU\n API: " +
                                      std::to_string(version >> 22) + "." + std::to_string((version >> 12) & 0x3ff) +
                                      "." + std::to_string(version & 0xfff) + "\n");
    }
    {
        StdoutCapture capture;
        physical->PrintQueueFamilies();
        std::string expected =
            "Number of queues families " + std::to_string(physical->GetQueueFamilies().size()) + "\n";
        for (size_t i = 0; i < physical->GetQueueFamilies().size(); ++i) {
            const VkQueueFamilyProperties& family = physical->GetQueueFamilies()[i];
            // Counts below ten get a trailing space so that the columns line up: one queue prints
            // as "1 , support". The fixed list of capabilities holds only if each family supports
            // graphics, transfer and compute, as on a software driver.
            expected += "family [" + std::to_string(i) + "]: num queues: " + std::to_string(family.queueCount) +
                        (family.queueCount < 10 ? " " : "") + ", support: graphics transfer compute \n";
        }
        EXPECT_EQ(capture.Take(), expected);
    }
    StdoutCapture capture;
    physical->PrintMemoryInfo();
    const std::string memory = capture.Take();
    const auto& heaps = physical->GetMemoryProperties();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; whatever follows the first heap is left open.
    EXPECT_EQ(memory.rfind("=========\nheaps\nheap [0], size: " + ByteCountText(heaps.memoryHeaps[0].size) + "\n", 0),
              0u)
        << memory;
    // The text ends after the third flag with a space, so further flags of the same memory type do
    // not break the match.
    EXPECT_NE(
        memory.find("memory [0], heap: 0\nVK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT "
                    "VK_MEMORY_PROPERTY_HOST_COHERENT_BIT "),
        std::string::npos)
        << memory;
}

TEST_F(VulkanDevice, LogStreamPrintsFromLevelTwo)
{
    StdoutCapture capture;
    // Levels below two still have to return a usable stream, because callers write to it without
    // asking whether the level is enabled.
    device->GetLogStream(0) << "zero" << std::endl;
    device->GetLogStream(1) << "chatter" << std::endl;
    device->GetLogStream(2) << "warning" << std::endl;
    device->GetLogStream(3) << "error" << std::endl;
    EXPECT_EQ(capture.Take(), "warning\nerror\n");
}

TEST_F(VulkanDevice, MemoryTypeThatNothingOffersIsReportedNotThrown)
{
    StdoutCapture capture;
    uint32_t type = 0;
    // All type bits are allowed here, so only the property flags can rule a type out.
    EXPECT_NO_THROW(type = physical->GetMemoryType(~0u, VK_MEMORY_PROPERTY_PROTECTED_BIT |
                                                            VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT));
    // The sentinel comes back as an ordinary value, so callers must compare it before they use it
    // as an index into the memory types.
    EXPECT_EQ(type, PhysicalDevice::kNoMemoryType);
    // Empty flags would suit any type, so it is the empty type mask alone that leaves nothing to
    // choose.
    EXPECT_EQ(physical->GetMemoryType(0, 0), PhysicalDevice::kNoMemoryType);  // no type allowed
    EXPECT_EQ(capture.Take(), "Could not find a suitable memory type!\nCould not find a suitable memory type!\n");
    // Type bits are honoured: the first allowed type with the flags.
    const auto& memory = physical->GetMemoryProperties();
    // Each type is asked for by its own bit and its own flags, so the answer must be its index:
    // for i = 2 the mask is 4 and only type 2 can match. Vulkan has at most 32 memory types, so
    // the shift stays within the 32-bit mask.
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        EXPECT_EQ(physical->GetMemoryType(1u << i, memory.memoryTypes[i].propertyFlags), i);
}

TEST_F(VulkanDevice, DepthFormatIsTheFirstUsableInOrderOfPreference)
{
    // This list repeats the order used by GetSupportedDepthFormat and must change together with
    // it.
    const VkFormat order[] = {VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D32_SFLOAT, VK_FORMAT_D24_UNORM_S8_UINT,
                              VK_FORMAT_D16_UNORM_S8_UINT, VK_FORMAT_D16_UNORM};
    VkFormat expected = VK_FORMAT_UNDEFINED;
    for (VkFormat format : order) {
        VkFormatProperties properties;
        vkGetPhysicalDeviceFormatProperties(host.physicalDevice, format, &properties);
        // Only optimal tiling is looked at; a format usable as a depth attachment with linear
        // tiling alone is passed over.
        if (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            expected = format;
            break;
        }
    }
    VkFormat format = VK_FORMAT_UNDEFINED;
    // The answer arrives through the reference and the return value tells whether there is one, so
    // a device without any usable format stops the test here.
    ASSERT_TRUE(physical->GetSupportedDepthFormat(format));
    EXPECT_EQ(format, expected);
}

TEST_F(VulkanDevice, OneShotSubmissionsWaitAndNullDoesNothing)
{
    EXPECT_EQ(device->FlushCommandBuffer(VK_NULL_HANDLE), VK_SUCCESS);
    // Passing true hands the buffer back already recording, which is why the fill below follows
    // without a begin call.
    VkCommandBuffer commands = device->AllocateCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY, true);
    ASSERT_NE(commands, VK_NULL_HANDLE);
    // The fill needs transfer destination usage. Coherent memory lets the host read the result
    // after mapping without invalidating the range first.
    RawBuffer buffer(device.get(), VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 256, "filled");
    vkCmdFillBuffer(commands, buffer.GetVkBuffer(), 0, 256, 0x01020304u);
    EXPECT_EQ(device->FlushCommandBuffer(commands), VK_SUCCESS);
    // The fill is done when the flush returns.
    ASSERT_EQ(buffer.Map(0, VK_WHOLE_SIZE), VK_SUCCESS);
    // 256 bytes hold 64 words, so index 63 is the last one, and its value shows that the fill ran
    // to the end.
    EXPECT_EQ(static_cast<const uint32_t*>(buffer.GetMapped())[63], 0x01020304u);
    buffer.Unmap();
}

TEST_F(VulkanDevice, DevicesOnOneVkDeviceShareTheFirstAllocator)
{
    VulkanMemoryAllocator* shared = device->GetAllocator();
    // The fixture passes no allocator of its own here, so the first Device on this VkDevice made
    // the default one.
    ASSERT_NE(dynamic_cast<DefaultAllocator*>(shared), nullptr);
    EXPECT_EQ(Device::SharedUseCount(host.device), 1);

    // A second context on the same device passes its own allocator: the first one stays.
    RecordingAllocator* mine = nullptr;
    {
        auto second = std::make_unique<Device>(physical.get(), host.device, host.queue, host.queueFamily, nullptr);
        // It is deliberately left unbound: a call that reached it would go through a null inner
        // allocator, and the list of calls has to stay empty anyway.
        mine = new RecordingAllocator;
        auto third = std::make_unique<Device>(physical.get(), host.device, host.queue, host.queueFamily, mine);
        EXPECT_EQ(second->GetAllocator(), shared);
        EXPECT_EQ(third->GetAllocator(), shared);
        EXPECT_EQ(third->GetMemoryStats(), device->GetMemoryStats());
        // The count is kept per VkDevice and goes up with each Device built on it: the fixture's,
        // second and third.
        EXPECT_EQ(Device::SharedUseCount(host.device), 3);
        // The Device that made the allocator goes first: the others go on with it.
        device.reset();
        {
            // This allocation goes through the shared allocator after its maker is gone, so that
            // allocator must not depend on the Device that created it.
            RawBuffer buffer(third.get(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 64,
                             "after");
            EXPECT_NE(buffer.GetVkBuffer(), VK_NULL_HANDLE);
            EXPECT_EQ(third->GetMemoryStats()->GetBufferCount(), 1u);
        }
        EXPECT_TRUE(mine->calls.empty());
        // The Device that was given this allocator goes before the allocator is deleted, so it
        // never holds a dangling pointer. Only second is left on the record then.
        third.reset();
        EXPECT_EQ(Device::SharedUseCount(host.device), 1);
        delete mine;  // the host's allocator is the host's to delete
    }
    // The scope has destroyed second, the last user, so the shared record is dropped and the count
    // returns to zero.
    EXPECT_EQ(Device::SharedUseCount(host.device), 0);
}

class VulkanHostAllocator : public VulkanFixture
{
protected:
    // The hook through which the base fixture gets the allocator for the Device it builds; without
    // it the default allocator would be made.
    VulkanMemoryAllocator* HostAllocator() override { return &recording; }

    // Declared before the allocator on purpose: members are destroyed in reverse order, so the
    // allocator's destructor still finds a live flag to write to.
    bool destroyed = false;
    // A plain member, not a heap object, so a Device that tried to delete it would be freeing
    // memory it was never given.
    RecordingAllocator recording{&destroyed};
};

TEST_F(VulkanHostAllocator, ReceivesTheSlotCallsAndOutlivesTheLastContext)
{
    // The fixture has already built the Device around this allocator. Nothing may allocate before
    // this line, since inner is still null.
    recording.Bind(device.get());
    EXPECT_EQ(device->GetAllocator(), &recording);
    {
        RawBuffer buffer(device.get(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 128, "");
        ASSERT_EQ(buffer.Map(0, VK_WHOLE_SIZE), VK_SUCCESS);
        // Flushing coherent memory has no effect on what the device sees, but the call must still
        // reach the host's allocator.
        EXPECT_EQ(buffer.Flush(0, VK_WHOLE_SIZE), VK_SUCCESS);
        buffer.Unmap();
        VkImageCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = VK_FORMAT_R8G8B8A8_UNORM;
        info.extent = {8, 8, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
        VkImage image = recording.CreateVkImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        // 8 x 8 texels of four bytes are 256 bytes; the driver may round the size up but not down.
        EXPECT_GE(recording.GetImageSize(image), 256u);
        recording.DestroyVkImage(image);
    }
    // The buffer is released when its scope closes, after the image was destroyed by hand, so its
    // destruction comes last.
    EXPECT_EQ(recording.calls,
              (std::vector<std::string>{"CreateVkBuffer", "MapBuffer", "FlushBuffer", "UnmapBuffer", "CreateVkImage",
                                        "GetImageSize", "DestroyVkImage", "DestroyVkBuffer"}));
    // The inner allocator goes first because it was bound to the Device that ReleaseRenderer takes
    // down.
    recording.inner.reset();
    ReleaseRenderer();
    // The flag is still clear after the last Device has gone, which shows that an allocator passed
    // in is borrowed and not owned.
    EXPECT_FALSE(destroyed);
}
