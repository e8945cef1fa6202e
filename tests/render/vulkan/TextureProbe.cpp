/*
 * Runs a compute shader over a texture and hands back four floats per texel. The constructor
 * builds the shader module, layouts, pipeline and descriptor pool once; Fetch and Sample differ
 * only in the push constants they fill in, and both go through Run. Run makes a buffer for the
 * results, points a descriptor set at the texture and the buffer, records and submits through the
 * shared host, then copies the buffer out. When construction stops early the pipeline handle stays
 * null, which is what Ready tests, and Run then returns an empty vector.
 */
#include "TextureProbe.h"

#include <cstring>
#include <fstream>
#include <iterator>

TextureProbe::TextureProbe(VulkanHost& vulkanHost, bool volume) : host(vulkanHost)
{
    const std::string path =
        std::string(NIMBARA_VULKAN_TEST_SHADER_DIR) + (volume ? "/Probe3D.comp.spv" : "/Probe2D.comp.spv");
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> code((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also ends here, since reading from the failed stream gives no
    // characters. SPIR-V is a sequence of 32-bit words, so a length that is not a multiple of 4
    // cannot be a whole module.
    if (code.empty() || code.size() % 4) {
        failure = "no compiled probe shader at " + path;
        return;
    }
    VkShaderModuleCreateInfo moduleInfo{};
    moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    moduleInfo.codeSize = code.size();
    moduleInfo.pCode = reinterpret_cast<const uint32_t*>(code.data());
    vkCreateShaderModule(host.device, &moduleInfo, nullptr, &module);

    // These bindings must agree with the shader's declarations, the pool sizes below and the
    // writes in Run: 0 is the texture with its sampler, 1 the result buffer.
    VkDescriptorSetLayoutBinding bindings[2] = {};
    bindings[0].binding = 0;
    bindings[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    bindings[0].descriptorCount = 1;
    bindings[0].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    bindings[1].binding = 1;
    bindings[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    bindings[1].descriptorCount = 1;
    bindings[1].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    VkDescriptorSetLayoutCreateInfo setInfo{};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    setInfo.bindingCount = 2;
    setInfo.pBindings = bindings;
    vkCreateDescriptorSetLayout(host.device, &setInfo, nullptr, &setLayout);

    // Push holds six 4-byte values, 24 bytes, well inside the 128 that Vulkan guarantees for push
    // constants. Its field order is the layout the shader reads, so both change together.
    VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(Push)};
    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout;
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &range;
    vkCreatePipelineLayout(host.device, &layoutInfo, nullptr, &layout);

    VkComputePipelineCreateInfo pipelineInfo{};
    pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = module;
    pipelineInfo.stage.pName = "main";
    pipelineInfo.layout = layout;
    if (vkCreateComputePipelines(host.device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline) != VK_SUCCESS) {
        pipeline = VK_NULL_HANDLE;
        failure = "the probe pipeline could not be made";
        return;
    }

    VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}};
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 2;
    poolInfo.pPoolSizes = sizes;
    vkCreateDescriptorPool(host.device, &poolInfo, nullptr, &pool);
}

TextureProbe::~TextureProbe()
{
    // Vulkan ignores a null handle in these calls, so this also works after the constructor
    // returned early. The host's device must still exist here, so the host has to outlive the
    // probe.
    vkDestroyDescriptorPool(host.device, pool, nullptr);
    vkDestroyPipeline(host.device, pipeline, nullptr);
    vkDestroyPipelineLayout(host.device, layout, nullptr);
    vkDestroyDescriptorSetLayout(host.device, setLayout, nullptr);
    vkDestroyShaderModule(host.device, module, nullptr);
}

std::vector<float> TextureProbe::Fetch(const VkDescriptorImageInfo& texture, int level, int width, int height,
                                       int depth)
{
    return Run(texture, Push{width, height, depth, level, 0.0f, 0});
}

std::vector<float> TextureProbe::Sample(const VkDescriptorImageInfo& texture, float lod, int width, int height)
{
    return Run(texture, Push{width, height, 1, 0, lod, 1});
}

std::vector<float> TextureProbe::Run(const VkDescriptorImageInfo& texture, const Push& push)
{
    if (!Ready())
        return {};
    // A 4 x 2 x 1 request is 8 texels and 8 * 4 * 4 = 128 bytes. The extents must be positive, as
    // Vulkan allows no buffer of size 0.
    const uint32_t count = uint32_t(push.width * push.height * push.depth);
    const VkDeviceSize bytes = VkDeviceSize(count) * 4 * sizeof(float);

    VkBufferCreateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = bytes;
    bufferInfo.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    vkCreateBuffer(host.device, &bufferInfo, nullptr, &buffer);
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(host.device, buffer, &requirements);
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(host.physicalDevice, &memory);
    // Coherent memory lets the host read the results without invalidating the mapped range first.
    const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if ((requirements.memoryTypeBits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & visible) == visible) {
            allocation.memoryTypeIndex = i;
            break;
        }
    VkDeviceMemory bufferMemory = VK_NULL_HANDLE;
    vkAllocateMemory(host.device, &allocation, nullptr, &bufferMemory);
    vkBindBufferMemory(host.device, buffer, bufferMemory, 0);

    // Gives back the set of the previous run; without it the second run would find the pool, made
    // for one set, used up.
    vkResetDescriptorPool(host.device, pool, 0);
    VkDescriptorSetAllocateInfo setInfo{};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    setInfo.descriptorPool = pool;
    setInfo.descriptorSetCount = 1;
    setInfo.pSetLayouts = &setLayout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    vkAllocateDescriptorSets(host.device, &setInfo, &set);
    VkDescriptorBufferInfo result{buffer, 0, bytes};
    VkWriteDescriptorSet writes[2] = {};
    writes[0].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[0].dstSet = set;
    writes[0].dstBinding = 0;
    writes[0].descriptorCount = 1;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    // No layout transition is recorded here, so the image must already be in the layout this info
    // names.
    writes[0].pImageInfo = &texture;
    writes[1].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[1].dstSet = set;
    writes[1].dstBinding = 1;
    writes[1].descriptorCount = 1;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[1].pBufferInfo = &result;
    vkUpdateDescriptorSets(host.device, 2, writes, 0, nullptr);

    host.Begin();
    vkCmdBindPipeline(host.commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vkCmdBindDescriptorSets(host.commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
    vkCmdPushConstants(host.commandBuffer, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(Push), &push);
    // One workgroup per texel, all along x, so count must stay within the device's
    // maxComputeWorkGroupCount[0], of which Vulkan guarantees 65535.
    vkCmdDispatch(host.commandBuffer, count, 1, 1);
    // Makes the shader's writes visible to the host; waiting for the queue alone does not do that.
    VkMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(host.commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
                         &barrier, 0, nullptr, 0, nullptr);
    host.Submit();

    // Starts as zeros, so a failed mapping yields a full-sized vector of zeros, unlike the empty
    // one from a probe that is not ready. The copy relies on the dispatch having finished by the
    // time Submit returns.
    std::vector<float> texels(size_t(count) * 4);
    void* mapped = nullptr;
    if (vkMapMemory(host.device, bufferMemory, 0, bytes, 0, &mapped) == VK_SUCCESS) {
        std::memcpy(texels.data(), mapped, size_t(bytes));
        vkUnmapMemory(host.device, bufferMemory);
    }
    vkDestroyBuffer(host.device, buffer, nullptr);
    vkFreeMemory(host.device, bufferMemory, nullptr);
    return texels;
}
