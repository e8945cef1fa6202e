/*
 * Queries a physical device once in the constructor and answers later questions from the stored
 * copies, except for depth formats, which are asked of the driver on each call. The choosing
 * methods share one pattern: they walk a list in order and take the first entry that fits. They
 * differ on failure: a missing memory type gives a sentinel, a missing depth format gives false,
 * and a missing queue family throws. The print methods write the stored data to standard output.
 */
#include "PhysicalDevice.h"

#include "Diagnostics.h"
#include "VkStruct.h"

#include <iostream>
#include <stdexcept>

namespace Nimbara {
namespace Vulkan {

PhysicalDevice::PhysicalDevice(Instance* owner, VkPhysicalDevice handle) : physicalDevice(handle), instance(owner)
{
    // With a null handle the structures stay zeroed and the lists empty, so GetMemoryType finds
    // nothing and the queue family search throws.
    if (!physicalDevice)
        return;
    vkGetPhysicalDeviceProperties(physicalDevice, &properties);
    vkGetPhysicalDeviceFeatures(physicalDevice, &features);
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);

    uint32_t count = 0;
    if (NB_VK(vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr)) == VK_SUCCESS && count) {
        std::vector<VkExtensionProperties> extensions(count);
        // The second call rewrites count to the number of entries written. VK_INCOMPLETE is
        // positive, so a list that grew between the two calls is still used as far as it was
        // filled.
        if (NB_VK(vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, extensions.data())) >= 0)
            for (uint32_t i = 0; i < count; ++i)
                extensionNames.emplace_back(extensions[i].extensionName);
    }

    count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
    queueFamilies.resize(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, queueFamilies.data());

    // Extension records of Vulkan 1.1's chained queries; nothing in the renderer reads them.
    auto properties2 = VkStruct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    // properties2 is only the head of the chain: the driver also fills the two member records
    // linked behind it, and the head itself is dropped with the local.
    properties2.pNext = &rayTracingProperties;
    rayTracingProperties.pNext = &meshShaderProperties;
    vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
    // Once filled, the records are unlinked, so that a copy of one does not carry a pointer into
    // this object.
    rayTracingProperties.pNext = nullptr;
    meshShaderProperties.pNext = nullptr;
    auto features2 = VkStruct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features2.pNext = &accelerationStructureFeatures;
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features2);
    accelerationStructureFeatures.pNext = nullptr;
}

PhysicalDevice::~PhysicalDevice() = default;

uint32_t PhysicalDevice::GetMemoryType(uint32_t typeBits, VkMemoryPropertyFlags required) const
{
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
        // typeBits moves right once per type, so its lowest bit stands for type i. With typeBits
        // 6, type 0 is skipped; if type 1 is only device local and type 2 is host visible and
        // coherent, a request for those two flags gives 2.
        if ((typeBits & 1) && (memoryProperties.memoryTypes[i].propertyFlags & required) == required)
            return i;
        typeBits >>= 1;
    }
    std::cout << "Could not find a suitable memory type!" << std::endl;
    return kNoMemoryType;
}

bool PhysicalDevice::GetSupportedDepthFormat(VkFormat& format) const
{
    // The order is the preference: 32-bit float depth comes before 24 and 16 bits, and for 32 and
    // 16 bits the variant with stencil comes first.
    static const VkFormat candidates[] = {VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D32_SFLOAT,
                                          VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D16_UNORM_S8_UINT,
                                          VK_FORMAT_D16_UNORM};
    if (!physicalDevice)
        return false;
    for (VkFormat candidate : candidates) {
        VkFormatProperties formatProperties;
        vkGetPhysicalDeviceFormatProperties(physicalDevice, candidate, &formatProperties);
        if (formatProperties.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            format = candidate;
            return true;
        }
    }
    return false;
}

bool PhysicalDevice::IsExtensionSupported(const std::string& name) const
{
    for (const std::string& supported : extensionNames)
        if (supported == name)
            return true;
    return false;
}

uint32_t PhysicalDevice::GetQueueFamilyIndex(VkQueueFlags flags) const
{
    // One shared bit is enough: a request for graphics and compute together also accepts a family
    // that offers only one of them.
    for (uint32_t i = 0; i < queueFamilies.size(); ++i)
        if (queueFamilies[i].queueFlags & flags)
            return i;
    throw std::runtime_error("Could not find a matching queue family index");
}

uint32_t PhysicalDevice::GetQueueFamilyIndex(VkQueueFlags flags, bool preferDedicated) const
{
    // Take family 0 with graphics, compute and transfer, family 1 with compute and transfer, and
    // family 2 with transfer alone. A dedicated compute request gives 1 and a dedicated transfer
    // request gives 2. On a device with family 0 only, both fall through to the plain search and
    // give 0.
    if (preferDedicated && (flags & VK_QUEUE_COMPUTE_BIT))
        for (uint32_t i = 0; i < queueFamilies.size(); ++i)
            if ((queueFamilies[i].queueFlags & flags) && !(queueFamilies[i].queueFlags & VK_QUEUE_GRAPHICS_BIT))
                return i;
    if (preferDedicated && (flags & VK_QUEUE_TRANSFER_BIT))
        for (uint32_t i = 0; i < queueFamilies.size(); ++i)
            if ((queueFamilies[i].queueFlags & flags) &&
                !(queueFamilies[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)))
                return i;
    return GetQueueFamilyIndex(flags);
}

void PhysicalDevice::PrintDeviceInfo() const
{
    // OTHER has the value 0, so it is also what a zeroed properties structure prints.
    const char* type = "UNKNOWN_DEVICE_TYPE";
    switch (properties.deviceType) {
    case VK_PHYSICAL_DEVICE_TYPE_OTHER:
        type = "OTHER";
        break;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        type = "INTEGRATED_GPU";
        break;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        type = "DISCRETE_GPU";
        break;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        type = "VIRTUAL_GPU";
        break;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        type = "CPU";
        break;
    default:
        break;
    }
    // The version packs the patch number in the low 12 bits, the minor number in the next 10 and
    // the major number above: 0x00403000 prints as 1.3.0.
    const uint32_t version = properties.apiVersion;
    std::cout << "Device: " << properties.deviceName << std::endl;
    std::cout << " Type: " << type << "\n";
    std::cout << " API: " << (version >> 22) << "." << ((version >> 12) & 0x3ff) << "." << (version & 0xfff) << "\n";
}

void PhysicalDevice::PrintMemoryInfo() const
{
    std::cout << "=========" << std::endl << "heaps";
    for (uint32_t i = 0; i < memoryProperties.memoryHeapCount; ++i) {
        const VkMemoryHeap& heap = memoryProperties.memoryHeaps[i];
        std::cout << std::endl << "heap [" << i << "], size: " << ByteCountText(heap.size) << std::endl;
        if (!heap.flags)
            std::cout << "NO FLAGS ";
        if (heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            std::cout << "VK_MEMORY_HEAP_DEVICE_LOCAL_BIT ";
        if (heap.flags & VK_MEMORY_HEAP_MULTI_INSTANCE_BIT)
            std::cout << "VK_MEMORY_HEAP_MULTI_INSTANCE_BIT VK_MEMORY_HEAP_MULTI_INSTANCE_BIT_KHR ";
        std::cout << std::endl;
    }
    std::cout << std::endl << "=========" << std::endl << std::endl;
    // Entry n must name the flag with the value 1 << n, because the loop below uses the bit number
    // as index. Flags of 6 print entries 1 and 2, host visible and host coherent. A new name also
    // needs a higher loop bound.
    static const char* const flagNames[] = {
        "VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT ",        "VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT ",
        "VK_MEMORY_PROPERTY_HOST_COHERENT_BIT ",       "VK_MEMORY_PROPERTY_HOST_CACHED_BIT ",
        "VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT ",    "VK_MEMORY_PROPERTY_PROTECTED_BIT ",
        "VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD ", "VK_MEMORY_PROPERTY_DEVICE_UNCACHED_BIT_AMD ",
        "VK_MEMORY_PROPERTY_RDMA_CAPABLE_BIT_NV "};
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
        const VkMemoryType& type = memoryProperties.memoryTypes[i];
        std::cout << "memory [" << i << "], heap: " << type.heapIndex << std::endl;
        if (!type.propertyFlags)
            std::cout << "NO FLAGS ";
        for (uint32_t bit = 0; bit < 9; ++bit)
            if (type.propertyFlags & (1u << bit))
                std::cout << flagNames[bit];
        std::cout << std::endl << std::endl;
    }
}

void PhysicalDevice::PrintQueueFamilies() const
{
    std::cout << "Number of queues families " << queueFamilies.size() << std::endl;
    for (uint32_t i = 0; i < queueFamilies.size(); ++i) {
        const VkQueueFamilyProperties& family = queueFamilies[i];
        // Counts below 10 get a trailing space so that the text after them lines up with two-digit
        // counts.
        std::cout << "family [" << i << "]: num queues: " << family.queueCount << (family.queueCount < 10 ? " " : "")
                  << ", support: ";
        if (family.queueFlags & VK_QUEUE_GRAPHICS_BIT)
            std::cout << "graphics ";
        if (family.queueFlags & VK_QUEUE_TRANSFER_BIT)
            std::cout << "transfer ";
        if (family.queueFlags & VK_QUEUE_COMPUTE_BIT)
            std::cout << "compute ";
        std::cout << std::endl;
    }
}

}  // namespace Vulkan
}  // namespace Nimbara
