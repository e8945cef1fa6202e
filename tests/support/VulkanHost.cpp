/*
 * Runs a Vulkan 1.3 device without a window and collects what the validation layers report as
 * errors. Start comes first and builds everything from the instance to a colour and a depth image;
 * when a step fails it stores the reason and leaves what exists to the destructor. Work is
 * recorded between Begin and Submit into a single command buffer, and Submit waits until the queue
 * is idle. ReadImage and ReadBuffer record into that same buffer, so they must not be called
 * between a caller's Begin and Submit.
 */
#include "VulkanHost.h"

#include <dlfcn.h>

#include <cstring>
#include <sstream>

namespace {

// Message identifiers of the validation layers that are known to be wrong on this driver; none so
// far.
const char* const KnownFalseReports[] = {""};

// Compares whole identifiers. A report without an identifier matches nothing and so counts as a
// real error.
bool IsKnownFalse(const char* id)
{
    for (const char* known : KnownFalseReports)
        if (*known && id && std::strcmp(id, known) == 0)
            return true;
    return false;
}

// The loader unloads the driver and the layers with each instance, and with them the libraries
// they pulled in, whose one-time allocations then look leaked to the sanitizer's leak check (and
// are made again by the next instance). Pinning them keeps one copy loaded for the process.
void PinDriverLibraries()
{
    // The static initialiser runs once per process, however many hosts are started. A library that
    // cannot be opened is simply not pinned.
    static const bool pinned = [] {
        for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
            dlopen(library, RTLD_NOW | RTLD_NODELETE);
        return true;
    }();
    (void)pinned;
}

// The first call gets the number of layers and the second fills the array. Start asks here first
// because creating an instance with a missing layer fails without saying which part was absent.
bool HasLayer(const char* name)
{
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const auto& layer : layers)
        if (std::strcmp(layer.layerName, name) == 0)
            return true;
    return false;
}

}  // namespace

// Called by the layers from within the Vulkan call that caused the report. The user pointer is the
// host that Start registered, so the host must stay at its address while the instance lives.
VKAPI_ATTR VkBool32 VKAPI_CALL VulkanHost::OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data, void* user)
{
    auto* host = static_cast<VulkanHost*>(user);
    // Warnings are delivered too, but only errors are kept.
    if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) && !IsKnownFalse(data->pMessageIdName))
        host->errors.push_back(data->pMessage ? data->pMessage : "(no text)");
    // VK_FALSE lets the reported Vulkan call go on; VK_TRUE would make it fail.
    return VK_FALSE;
}

// Returns false so that Start can store the reason and leave in one statement.
bool VulkanHost::Fail(const std::string& why)
{
    failure = why;
    return false;
}

// Bit i of bits says whether the resource may use memory type i, and the type must have every
// requested flag. With bits 6 (types 1 and 2), if only type 2 has all the flags, the result is 2.
// UINT32_MAX means that no type fits.
uint32_t VulkanHost::MemoryType(uint32_t bits, VkMemoryPropertyFlags flags) const
{
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memory);
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags)
            return i;
    return UINT32_MAX;
}

// Call it once per host: it overwrites the handles that the destructor frees. The steps depend on
// each other in this order, and each returns at its first failure.
bool VulkanHost::Start(uint32_t imageWidth, uint32_t imageHeight, bool renderingExtension)
{
    width = imageWidth;
    height = imageHeight;
    // Done before the instance is created, so the libraries are already held when the loader first
    // opens and later closes them.
    PinDriverLibraries();
    validation = HasLayer("VK_LAYER_KHRONOS_validation");
    if (!validation)
        return Fail("the validation layers (Debian package vulkan-validationlayers) are not installed");

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "NimbaraVulkanTests";
    app.apiVersion = VK_API_VERSION_1_3;
    const char* layers[] = {"VK_LAYER_KHRONOS_validation"};
    const char* instanceExtensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME};
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{};
    messengerInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = &VulkanHost::OnMessage;
    messengerInfo.pUserData = this;
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pNext = &messengerInfo;  // reports during instance creation too
    instanceInfo.pApplicationInfo = &app;
    instanceInfo.enabledLayerCount = 1;
    instanceInfo.ppEnabledLayerNames = layers;
    instanceInfo.enabledExtensionCount = 1;
    instanceInfo.ppEnabledExtensionNames = instanceExtensions;
    if (vkCreateInstance(&instanceInfo, nullptr, &instance) != VK_SUCCESS)
        return Fail("no Vulkan instance (Debian packages libvulkan1, mesa-vulkan-drivers)");
    // The messenger functions belong to an extension, so they are looked up through the instance
    // instead of being linked.
    auto createMessenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
    if (!createMessenger || createMessenger(instance, &messengerInfo, nullptr, &messenger) != VK_SUCCESS)
        return Fail("no debug messenger");

    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    for (VkPhysicalDevice candidate : devices) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(candidate, &properties);
        // Devices below 1.3 are passed over. A CPU device replaces whatever was chosen before,
        // while another kind is taken only if nothing was chosen yet: from a GPU followed by a CPU
        // device the CPU one wins, and from two GPUs the first.
        if (properties.apiVersion >= VK_API_VERSION_1_3 &&
            (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU || !physicalDevice))
            physicalDevice = candidate;
    }
    if (!physicalDevice)
        return Fail("no Vulkan 1.3 device (Debian package mesa-vulkan-drivers provides lavapipe)");

    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, families.data());
    // UINT32_MAX stands for not found and also keeps the loop going; the first family with
    // graphics ends it. A graphics family can also do the copies that the read-back needs.
    queueFamily = UINT32_MAX;
    for (uint32_t i = 0; i < count && queueFamily == UINT32_MAX; ++i)
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)
            queueFamily = i;
    if (queueFamily == UINT32_MAX)
        return Fail("no graphics queue");

    VkPhysicalDeviceVulkan12Features features12{};
    features12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    VkPhysicalDeviceVulkan13Features features13{};
    features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    features12.pNext = &features13;
    VkPhysicalDeviceFeatures2 supported{};
    supported.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    supported.pNext = &features12;
    // One query fills the whole chain: the basic features, then those of 1.2, then those of 1.3.
    vkGetPhysicalDeviceFeatures2(physicalDevice, &supported);
    // Checked beforehand because asking for an unsupported feature makes vkCreateDevice fail
    // without naming it.
    if (!features13.dynamicRendering || !features13.synchronization2 || !features12.bufferDeviceAddress)
        return Fail("the device lacks dynamic rendering, synchronization2 or buffer device addresses");

    // Separate structures are filled for the device, so it gets just the features named here.
    // Passing on the queried ones would enable everything the driver supports, and a test could
    // then use a feature without validation objecting.
    VkPhysicalDeviceVulkan12Features enable12{};
    enable12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    enable12.bufferDeviceAddress = VK_TRUE;
    VkPhysicalDeviceVulkan13Features enable13{};
    enable13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    enable13.dynamicRendering = VK_TRUE;
    enable13.synchronization2 = VK_TRUE;
    enable12.pNext = &enable13;
    // Wide lines where the device has them (the renderer's line strips ask for widths other than 1).
    VkPhysicalDeviceFeatures enable10{};
    // Copies the supported value, so a device without wide lines is asked for VK_FALSE and can
    // still be created.
    enable10.wideLines = supported.features.wideLines;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = queueFamily;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    // Lavapipe offers dynamic rendering to hosts that name the extension.
    const char* deviceExtensions[] = {VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME,
                                      VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME,
                                      VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME};
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.pNext = &enable12;
    deviceInfo.pEnabledFeatures = &enable10;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    // The count cuts the list, so the dynamic rendering name must stay last: 3 includes it and 2
    // leaves it out. The feature itself is enabled in both cases.
    deviceInfo.enabledExtensionCount = renderingExtension ? 3 : 2;
    deviceInfo.ppEnabledExtensionNames = deviceExtensions;
    if (vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device) != VK_SUCCESS)
        return Fail("device creation failed");
    vkGetDeviceQueue(device, queueFamily, 0, &queue);

    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Without this flag the single command buffer could not be reset by itself, as Begin does.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = queueFamily;
    if (vkCreateCommandPool(device, &poolInfo, nullptr, &commandPool) != VK_SUCCESS)
        return Fail("no command pool");
    VkCommandBufferAllocateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    bufferInfo.commandPool = commandPool;
    bufferInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    bufferInfo.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(device, &bufferInfo, &commandBuffer) != VK_SUCCESS)
        return Fail("no command buffer");

    // The colour image can be a transfer source, which ReadImage needs. The depth image cannot, so
    // it is not meant to be read back that way.
    if (!MakeImage(colorFormat, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                   VK_IMAGE_ASPECT_COLOR_BIT, colorImage, colorMemory, colorView) ||
        !MakeImage(depthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT, depthImage,
                   depthMemory, depthView))
        return Fail("no colour or depth image");
    return true;
}

// Creates the image, its memory and its view at the size given to Start. Each handle goes straight
// into the caller's reference, so after a failure halfway the destructor still finds what was
// made.
bool VulkanHost::MakeImage(VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect, VkImage& image,
                           VkDeviceMemory& memory, VkImageView& view)
{
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    // The driver chooses how the texels are laid out, so they are read through a copy into a
    // buffer and not by mapping the image.
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    if (vkCreateImage(device, &info, nullptr, &image) != VK_SUCCESS)
        return false;
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device, image, &requirements);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = MemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // The order matters: the index is checked before it is used to allocate, and the memory is
    // bound before the view is created, as Vulkan requires.
    if (allocation.memoryTypeIndex == UINT32_MAX ||
        vkAllocateMemory(device, &allocation, nullptr, &memory) != VK_SUCCESS ||
        vkBindImageMemory(device, image, memory, 0) != VK_SUCCESS)
        return false;
    VkImageViewCreateInfo viewInfo{};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = format;
    // The view covers mip level 0 and array layer 0 only, which is all the image has.
    viewInfo.subresourceRange = {aspect, 0, 1, 0, 1};
    return vkCreateImageView(device, &viewInfo, nullptr, &view) == VK_SUCCESS;
}

// Also cleans up after a Start that stopped early: the destroy and free calls for device objects
// ignore null handles, and the device, messenger and instance are each tested. Children go before
// their parents.
VulkanHost::~VulkanHost()
{
    if (device) {
        // Nothing may be destroyed while submitted work still uses it.
        vkDeviceWaitIdle(device);
        vkDestroyImageView(device, colorView, nullptr);
        vkDestroyImageView(device, depthView, nullptr);
        vkDestroyImage(device, colorImage, nullptr);
        vkDestroyImage(device, depthImage, nullptr);
        vkFreeMemory(device, colorMemory, nullptr);
        vkFreeMemory(device, depthMemory, nullptr);
        // Destroying the pool also frees the command buffer allocated from it.
        vkDestroyCommandPool(device, commandPool, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    // The messenger belongs to the instance and goes first. Reports made while the instance is
    // destroyed still reach OnMessage through the structure chained at creation, and errors still
    // exists then because members outlive the destructor's body.
    if (messenger) {
        auto destroyMessenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        destroyMessenger(instance, messenger, nullptr);
    }
    if (instance)
        vkDestroyInstance(instance, nullptr);
}

// The command buffer must not be in use when it is reset, which Submit's wait ensures. Whatever
// was recorded before is dropped.
void VulkanHost::Begin()
{
    vkResetCommandBuffer(commandBuffer, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commandBuffer, &begin);
}

bool VulkanHost::Submit()
{
    if (vkEndCommandBuffer(commandBuffer) != VK_SUCCESS)
        return false;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    // No fence is needed since the whole queue is waited for. When this returns true the work has
    // finished, so its results can be read and the command buffer recorded again.
    return vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS && vkQueueWaitIdle(queue) == VK_SUCCESS;
}

// On success the buffer and memory belong to the caller, who hands both to TakeReadback to be
// freed.
bool VulkanHost::MakeReadbackBuffer(VkDeviceSize size, VkBuffer& buffer, VkDeviceMemory& memory)
{
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (vkCreateBuffer(device, &info, nullptr, &buffer) != VK_SUCCESS)
        return false;
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device, buffer, &requirements);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    // Coherent memory lets the CPU see the device's writes without invalidating the mapped range
    // first.
    allocation.memoryTypeIndex = MemoryType(requirements.memoryTypeBits,
                                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    return vkAllocateMemory(device, &allocation, nullptr, &memory) == VK_SUCCESS &&
           vkBindBufferMemory(device, buffer, memory, 0) == VK_SUCCESS;
}

// Call it after Submit has waited for the copy. It destroys the buffer and its memory, so both
// handles are dead afterwards. If mapping fails, the result still has the full size but holds
// zeros.
std::vector<uint8_t> VulkanHost::TakeReadback(VkBuffer buffer, VkDeviceMemory memory, VkDeviceSize size)
{
    std::vector<uint8_t> bytes(size);
    void* mapped = nullptr;
    if (vkMapMemory(device, memory, 0, size, 0, &mapped) == VK_SUCCESS) {
        std::memcpy(bytes.data(), mapped, size_t(size));
        vkUnmapMemory(device, memory);
    }
    vkDestroyBuffer(device, buffer, nullptr);
    vkFreeMemory(device, memory, nullptr);
    return bytes;
}

// Takes the size of the mip level, not of the whole image: level 1 of a 64 x 64 image with 4-byte
// texels is read with w and h 32 and d 1, giving 4096 bytes. The image must allow transfer reads
// and be in the given layout, which cannot be undefined because the image is put back into it.
std::vector<uint8_t> VulkanHost::ReadImage(VkImage image, VkImageLayout layout, uint32_t level, uint32_t w, uint32_t h,
                                           uint32_t d, uint32_t texelBytes)
{
    // The cast comes first so that the whole product is computed in 64 bits.
    const VkDeviceSize bytes = VkDeviceSize(w) * h * d * texelBytes;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (!MakeReadbackBuffer(bytes, buffer, memory))
        return {};
    Begin();
    // Makes earlier writes finish and become visible before the copy reads, and moves this one
    // level into the layout that the copy expects.
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.oldLayout = layout;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, 1};
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    // The row length and image height left at zero mean tightly packed texels, which is what the
    // byte count assumes.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
    region.imageExtent = {w, h, d};
    vkCmdCopyImageToBuffer(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    // The same barrier with its ends swapped returns the level to the caller's layout, so
    // rendering can continue as if nothing had been read.
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.newLayout = layout;
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    Submit();
    return TakeReadback(buffer, memory, bytes);
}

// Copies through a read-back buffer, so the source may be in memory that the CPU cannot map. It
// must have been created as a transfer source and hold at least size bytes.
std::vector<uint8_t> VulkanHost::ReadBuffer(VkBuffer source, VkDeviceSize size)
{
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (!MakeReadbackBuffer(size, buffer, memory))
        return {};
    Begin();
    VkBufferCopy region{0, 0, size};
    vkCmdCopyBuffer(commandBuffer, source, buffer, 1, &region);
    Submit();
    return TakeReadback(buffer, memory, size);
}

// Gives one error per line in the order they came, and an empty string when there were none. The
// list is not cleared, so a later call repeats the earlier errors.
std::string VulkanHost::ValidationReport() const
{
    std::ostringstream report;
    for (const std::string& error : errors)
        report << error << "\n";
    return report.str();
}
