// A headless Vulkan host of our own for the tests of the Vulkan renderer, on Mesa's lavapipe: an
// instance with the validation layers and a messenger that counts their reports, a device with
// dynamic rendering, synchronization2 and buffer device addresses, a graphics queue, a command
// pool with one command buffer, and a colour and a depth image of its own.
//
//     VulkanHost host;
//     if (!host.Start()) GTEST_SKIP() << host.Failure();
//     ... record into host.commandBuffer, host.Submit() ...
//     EXPECT_EQ(host.ValidationErrors(), 0u) << host.ValidationReport();
//
// The validation layers are an oracle: a test fails on any report of error severity. Reports
// listed in KnownFalseReports (message identifiers) are not counted.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

class VulkanHost
{
public:
    VulkanHost() = default;
    VulkanHost(const VulkanHost&) = delete;
    VulkanHost& operator=(const VulkanHost&) = delete;
    ~VulkanHost();

    // False, with Failure() telling why, when there is no Vulkan 1.3 device or it lacks a feature.
    // Without `renderingExtension` dynamic rendering is enabled as the 1.3 feature alone, its
    // extension not named.
    bool Start(uint32_t width = 64, uint32_t height = 64, bool renderingExtension = true);
    const std::string& Failure() const { return failure; }

    // Begins host.commandBuffer for a one-time submission.
    void Begin();
    // Ends it, submits it to the queue and waits for it.
    bool Submit();

    // Reads level `level` (layer 0) of a colour image of `texelBytes` bytes per texel, in `layout`
    // (left there), as tightly packed width x height x depth texels.
    std::vector<uint8_t> ReadImage(VkImage image, VkImageLayout layout, uint32_t level, uint32_t width, uint32_t height,
                                   uint32_t depth = 1, uint32_t texelBytes = 4);
    // Reads `size` bytes of a buffer with transfer-source usage.
    std::vector<uint8_t> ReadBuffer(VkBuffer buffer, VkDeviceSize size);

    size_t ValidationErrors() const { return errors.size(); }
    // Every counted report, one a line.
    std::string ValidationReport() const;
    void ClearValidationErrors() { errors.clear(); }
    bool HasValidation() const { return validation; }

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkFormat colorFormat = VK_FORMAT_R8G8B8A8_UNORM;
    VkFormat depthFormat = VK_FORMAT_D32_SFLOAT;
    VkImage colorImage = VK_NULL_HANDLE;
    VkImage depthImage = VK_NULL_HANDLE;
    VkImageView colorView = VK_NULL_HANDLE;
    VkImageView depthView = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;

private:
    static VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                    VkDebugUtilsMessageTypeFlagsEXT types,
                                                    const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);
    bool Fail(const std::string& why);
    bool MakeImage(VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect, VkImage& image,
                   VkDeviceMemory& memory, VkImageView& view);
    uint32_t MemoryType(uint32_t bits, VkMemoryPropertyFlags flags) const;
    // A host-visible buffer to copy into, with its memory.
    bool MakeReadbackBuffer(VkDeviceSize size, VkBuffer& buffer, VkDeviceMemory& memory);
    std::vector<uint8_t> TakeReadback(VkBuffer buffer, VkDeviceMemory memory, VkDeviceSize size);

    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkDeviceMemory colorMemory = VK_NULL_HANDLE;
    VkDeviceMemory depthMemory = VK_NULL_HANDLE;
    std::vector<std::string> errors;
    std::string failure;
    bool validation = false;
};
