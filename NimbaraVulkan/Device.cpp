#include "Device.h"

#include "DefaultAllocator.h"
#include "Diagnostics.h"
#include "MemoryStats.h"
#include "NullStream.h"
#include "PhysicalDevice.h"
#include "VkStruct.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Nimbara {
namespace Vulkan {

namespace {

// What every Device on one VkDevice shares.
struct SharedDeviceData {
    VulkanMemoryAllocator* allocator = nullptr;
    // Set when the renderer made the allocator itself (then it is this one).
    DefaultAllocator* ownedAllocator = nullptr;
    MemoryStats* stats = nullptr;
    std::vector<Device*> devices;  // the live ones, oldest first
};

struct SharedDeviceTable {
    std::mutex mutex;
    std::unordered_map<VkDevice, SharedDeviceData> records;
};

SharedDeviceTable& Table()
{
    static SharedDeviceTable table;
    return table;
}

}  // namespace

Device::Device(PhysicalDevice* physical, VkDevice vkDevice, VkQueue vkQueue, uint32_t family,
               VulkanMemoryAllocator* hostAllocator)
    : physicalDevice(physical), device(vkDevice), queue(vkQueue), queueFamilyIndex(family)
{
    if (device) {
        auto info = VkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        info.queueFamilyIndex = queueFamilyIndex;
        if (NB_VK(vkCreateCommandPool(device, &info, nullptr, &commandPool)) != VK_SUCCESS)
            commandPool = VK_NULL_HANDLE;
    }
    extensions.Load(*this);

    SharedDeviceTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    SharedDeviceData& record = table.records[device];
    // The statistics come first: the default allocator's device-memory callbacks count into them.
    if (!record.stats)
        record.stats = new MemoryStats;
    stats = record.stats;
    if (!record.allocator) {
        if (hostAllocator) {
            record.allocator = hostAllocator;
        } else {
            record.ownedAllocator = new DefaultAllocator(this);
            record.allocator = record.ownedAllocator;
        }
    }
    allocator = record.allocator;
    record.devices.push_back(this);
}

Device::~Device()
{
    {
        SharedDeviceTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto found = table.records.find(device);
        if (found != table.records.end()) {
            SharedDeviceData& record = found->second;
            record.devices.erase(std::remove(record.devices.begin(), record.devices.end(), this), record.devices.end());
            if (record.devices.empty()) {
                delete record.ownedAllocator;
                delete record.stats;
                table.records.erase(found);
            } else if (record.ownedAllocator) {
                // The allocator outlives the Device that made it: it goes on with a surviving one.
                record.ownedAllocator->SetDevice(record.devices.front());
            }
        }
    }
    if (commandPool)
        vkDestroyCommandPool(device, commandPool, nullptr);
}

std::ostream& Device::GetLogStream(int level) const
{
    if (level >= logThreshold)
        return std::cout;
    return NullStream::Get();
}

VkCommandBuffer Device::AllocateCommandBuffer(VkCommandBufferLevel level, bool begin) const
{
    if (!commandPool) {
        GetLogStream(2) << "Nimbara::Vulkan::Device::AllocateCommandBuffer: no command pool" << std::endl;
        return VK_NULL_HANDLE;
    }
    auto info = VkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    info.commandPool = commandPool;
    info.level = level;
    info.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    if (NB_VK(vkAllocateCommandBuffers(device, &info, &commandBuffer)) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    if (begin) {
        auto beginInfo = VkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        NB_VK(vkBeginCommandBuffer(commandBuffer, &beginInfo));
    }
    return commandBuffer;
}

VkResult Device::FlushCommandBuffer(VkCommandBuffer commandBuffer) const
{
    return FlushCommandBuffer(commandBuffer, queue, commandPool, true);
}

VkResult Device::FlushCommandBuffer(VkCommandBuffer commandBuffer, VkQueue submitQueue, VkCommandPool pool,
                                    bool free) const
{
    if (!commandBuffer)
        return VK_SUCCESS;
    VkResult first = VK_SUCCESS;
    auto keep = [&first](VkResult result) {
        if (first == VK_SUCCESS)
            first = result;
    };
    keep(NB_VK(vkEndCommandBuffer(commandBuffer)));

    auto fenceInfo = VkStruct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    VkFence fence = VK_NULL_HANDLE;
    keep(NB_VK(vkCreateFence(device, &fenceInfo, nullptr, &fence)));
    auto submit = VkStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    const VkResult submitted = NB_VK(vkQueueSubmit(submitQueue, 1, &submit, fence));
    keep(submitted);
    // Waiting on a fence nothing will signal would only run into the time-out.
    if (fence && submitted == VK_SUCCESS)
        keep(NB_VK(vkWaitForFences(device, 1, &fence, VK_TRUE, kFenceTimeoutNs)));
    if (fence)
        vkDestroyFence(device, fence, nullptr);
    if (free && pool)
        vkFreeCommandBuffers(device, pool, 1, &commandBuffer);
    return first;
}

int Device::SharedUseCount(VkDevice vkDevice)
{
    SharedDeviceTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.records.find(vkDevice);
    return found == table.records.end() ? 0 : int(found->second.devices.size());
}

}  // namespace Vulkan
}  // namespace Nimbara
