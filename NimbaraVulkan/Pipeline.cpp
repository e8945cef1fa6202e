/*
 * Turns shader stages and their reflection into what a draw needs: set layouts, a pipeline layout,
 * per-frame descriptor sets and constant buffers, and a cache of VkPipelines. AddStage must come
 * before Build, and Build before binding or setting constants. Set 0 holds the blocks, set 1 the
 * samplers and set 2 one extra buffer. IncrementRing moves to a new constant slot, the setters
 * write into it, and Bind binds the sets and the VkPipeline that suits the blend state and current
 * attachments. Binding and setters share currentUboOffset, which keeps them on the same slot.
 */
#include "Pipeline.h"

#include "BufferDescriptorSetManager.h"
#include "DescriptorPools.h"
#include "Device.h"
#include "Diagnostics.h"
#include "Image.h"
#include "PhysicalDevice.h"
#include "RawBuffer.h"
#include "Shader.h"
#include "ShaderReflection.h"
#include "VkStruct.h"
#include "VulkanContext.h"

#include <Nimbara/VulkanEnvironment.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace Nimbara {
namespace Vulkan {

namespace {

// Build singles out the block of this name: it is the one whose buffers this class creates and
// whose constants the setters write.
constexpr const char* kParameterBlock = "nb_ShaderParameters_UBO";
// Each binding is visible to both stages, because blocks and samplers are merged by name and
// either stage may use them.
constexpr VkShaderStageFlags kStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

bool Contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

bool IsDynamic(VkDescriptorType type)
{
    return type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC || type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
}

// An empty binding list gives a valid layout without descriptors. Failure is answered with a null
// handle rather than an exception, so callers go on and must test the handle where it matters.
VkDescriptorSetLayout MakeLayout(Device* device, const std::vector<VkDescriptorSetLayoutBinding>& bindings,
                                 const void* next)
{
    auto info = VkStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    info.pNext = next;
    info.bindingCount = uint32_t(bindings.size());
    info.pBindings = bindings.empty() ? nullptr : bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (NB_VK(vkCreateDescriptorSetLayout(device->GetVkDevice(), &info, nullptr, &layout)) != VK_SUCCESS)
        layout = VK_NULL_HANDLE;
    return layout;
}

int RoundUp(int size, VkDeviceSize alignment)
{
    if (alignment == 0)
        return size;
    // Adding alignment - 1 before the integer division rounds up: 272 bytes at alignment 256 give
    // 527 / 256 * 256 = 512, while 256 bytes stay 256.
    VkDeviceSize rounded = (VkDeviceSize(size) + alignment - 1) / alignment * alignment;
    return int(rounded);
}

}  // namespace

// The name of the vertex source decides topology, ring sizes and descriptor types, so renaming a
// shader source can change how it is drawn. The match is case-sensitive and may lie anywhere in
// the text. "Line" is tested before "Stars", so a name holding both gives a line strip.
Pipeline::Choices Pipeline::ChooseFromName(const std::string& vertexSourceName)
{
    Choices result;
    bool billboard = Contains(vertexSourceName, "Billboard");
    result.dynamicUbo = billboard;
    result.uboRingSize = result.ssboRingSize = billboard ? 5000 : 1000;
    // A name with "Billboard" gets dynamic uniform and storage buffers and 5000 slots. A name with
    // only "Sky" gets dynamic storage buffers and 1000 slots, and its uniform blocks other than
    // the parameter block stay plain.
    for (const char* word : {"Billboard", "Sky", "Cirrus", "Stratiform", "Stratocumulus", "Particle"})
        if (Contains(vertexSourceName, word))
            result.dynamicSsbo = true;
    if (Contains(vertexSourceName, "Line"))
        result.topology = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    else if (Contains(vertexSourceName, "Stars"))
        result.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    else
        result.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    return result;
}

// Packs the state into 24 bits without overlap: blend factors of 0 to 10 fit in 4 bits and
// operations of 0 to 4 in 3. Enabled blending with color factors 4 and 5, alpha factors 1 and 5,
// both operations 0 and front face 1 gives 1 + 8 + 160 + 4096 + 327680 + 8388608 = 8720553. A
// wider value range would need wider fields, or different states would share a key.
uint32_t Pipeline::Key(const BlendState& blend, int frontFace)
{
    return (blend.enabled ? 1u : 0u) | ((uint32_t(blend.sourceColor) & 15u) << 1) |
           ((uint32_t(blend.destinationColor) & 15u) << 5) | ((uint32_t(blend.colorOperation) & 7u) << 9) |
           ((uint32_t(blend.sourceAlpha) & 15u) << 12) | ((uint32_t(blend.destinationAlpha) & 15u) << 16) |
           ((uint32_t(blend.alphaOperation) & 7u) << 20) | ((uint32_t(frontFace) & 1u) << 23);
}

// The factor number is the index into the table, so the order of the entries is part of the
// interface: 4 gives source alpha and 5 one minus source alpha. Numbers outside 0 to 10 give zero
// without a message.
VkBlendFactor Pipeline::ToBlendFactor(int factor)
{
    static const VkBlendFactor factors[] = {VK_BLEND_FACTOR_ZERO,
                                            VK_BLEND_FACTOR_ONE,
                                            VK_BLEND_FACTOR_SRC_COLOR,
                                            VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
                                            VK_BLEND_FACTOR_SRC_ALPHA,
                                            VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                            VK_BLEND_FACTOR_DST_COLOR,
                                            VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
                                            VK_BLEND_FACTOR_DST_ALPHA,
                                            VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
                                            VK_BLEND_FACTOR_SRC_ALPHA_SATURATE};
    return factor >= 0 && factor <= 10 ? factors[factor] : VK_BLEND_FACTOR_ZERO;
}

// Works like ToBlendFactor, but an unknown number is logged and falls back to addition. A null log
// keeps it silent.
VkBlendOp Pipeline::ToBlendOp(int operation, std::ostream* log)
{
    static const VkBlendOp operations[] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT,
                                           VK_BLEND_OP_MIN, VK_BLEND_OP_MAX};
    if (operation >= 0 && operation <= 4)
        return operations[operation];
    if (log)
        *log << "Unknown blend op" << std::endl;
    return VK_BLEND_OP_ADD;
}

// Creates no Vulkan objects, only stores the choices; frames fixes how many sets and constant
// buffers Build will make.
Pipeline::Pipeline(VulkanContext* owner, const Choices& fixed, int frames, const std::string& pipelineName)
    : device(owner->GetDevice()), context(owner), choices(fixed), name(pipelineName), numBufferedFrames(frames)
{
}

// Frees what Build and AddStage handed to this object. Vulkan requires that no submitted command
// buffer still uses these pipelines, sets or buffers at this point.
Pipeline::~Pipeline()
{
    VkDevice vkDevice = device->GetVkDevice();
    for (auto& entry : cache)
        if (entry.second)
            vkDestroyPipeline(vkDevice, entry.second, nullptr);
    if (pipelineLayout)
        vkDestroyPipelineLayout(vkDevice, pipelineLayout, nullptr);
    // The sets are not freed one by one, because destroying their pool releases them. Their debug
    // names must therefore be cleared first, while the handles are still valid.
    for (VkDescriptorSet set : sets)
        ClearDebugName(device, set);
    if (pool)
        vkDestroyDescriptorPool(vkDevice, pool, nullptr);
    for (VkDescriptorSetLayout layout : {setLayout0, setLayout1, setLayout2})
        if (layout)
            vkDestroyDescriptorSetLayout(vkDevice, layout, nullptr);
    for (auto& stage : stages) {
        delete stage.first;
        delete stage.second;
    }
    for (ParameterBuffer& parameter : parameters) {
        // The buffers stay mapped from Build until here. An entry whose creation failed has a null
        // buffer, which delete accepts.
        if (parameter.buffer)
            parameter.buffer->Unmap();
        delete parameter.buffer;
    }
}

std::ostream& Pipeline::Log() const
{
    return device->GetLogStream(2);
}

// Takes ownership of both pointers; the destructor deletes them. The order of calls counts: where
// stages share a name, Build and GetConstantLocation use the stage added first.
void Pipeline::AddStage(Shader* shader, ShaderReflection* reflection)
{
    stages.emplace_back(shader, reflection);
}

// Gives a null handle for an index outside 0 to 2 and for a set this pipeline does not have.
VkDescriptorSetLayout Pipeline::GetSetLayout(int set) const
{
    return set == 0 ? setLayout0 : set == 1 ? setLayout1 : set == 2 ? setLayout2 : VK_NULL_HANDLE;
}

// The steps depend on each other: set layouts need the merged bindings, the pipeline layout needs
// the set layouts, the default VkPipeline needs the pipeline layout, and the sets need the pool.
// Call it once, after the last AddStage: a second call would append to the binding, set and
// parameter lists and overwrite handles still in use.
void Pipeline::Build()
{
    // 1. Blocks and samplers of both stages, each name once.
    std::map<std::string, const ShaderReflection::Block*> uniformBlocks, storageBlocks;
    std::map<std::string, const ShaderReflection::Sampler*> samplers;
    for (auto& stage : stages) {
        // emplace keeps an entry that is already there, so a block declared in two stages is taken
        // from the first. The maps hold pointers into the reflection data, which must stay
        // unchanged until Build returns.
        for (const auto& block : stage.second->GetBlocks())
            (block.kind == ShaderReflection::kStorageBlock ? storageBlocks : uniformBlocks).emplace(block.name, &block);
        for (const auto& sampler : stage.second->GetSamplers())
            samplers.emplace(sampler.name, &sampler);
    }

    // 2. Set 0 and the buffers outside it. A binding met twice (two blocks declaring one binding)
    // is taken once: a layout may not list a binding twice.
    std::vector<VkDescriptorSetLayoutBinding> setZero, setTwo;
    std::set<uint32_t> setZeroTaken;
    auto addBlock = [&](const ShaderReflection::Block& block, bool storage) {
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = uint32_t(block.binding);
        binding.descriptorCount = 1;
        binding.stageFlags = kStages;
        if (block.set == 0) {
            if (block.binding < 0 || !setZeroTaken.insert(binding.binding).second)
                return;
            // The parameter block is a ring whatever the name says: every draw that advances it
            // reads its own constants (one block shared by the draws of a frame would give all of
            // them the constants written last).
            const bool ring = block.name == kParameterBlock;
            if (storage)
                binding.descriptorType = choices.dynamicSsbo || ring ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC
                                                                     : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            else
                binding.descriptorType = choices.dynamicUbo || ring ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC
                                                                    : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            setZero.push_back(binding);
        } else {
            binding.descriptorType = storage ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            setTwo.push_back(binding);
        }
    };
    // Uniform blocks go first, so a uniform block keeps a set 0 binding that a storage block also
    // declares. Within one kind the maps run in name order, and the first name wins.
    for (auto& entry : uniformBlocks)
        addBlock(*entry.second, false);
    for (auto& entry : storageBlocks)
        addBlock(*entry.second, true);
    // Vulkan expects dynamic offsets in the order of binding numbers, while the maps deliver
    // blocks by name. After this sort BindSetZero can build its offsets by walking setZeroBindings
    // from front to back.
    std::sort(setZero.begin(), setZero.end(),
              [](const VkDescriptorSetLayoutBinding& a, const VkDescriptorSetLayoutBinding& b) {
                  return a.binding < b.binding;
              });
    for (const auto& binding : setZero) {
        setZeroBindings.emplace_back(binding.binding, binding.descriptorType);
        // IncrementRing uses this count to leave early when set 0 has no descriptor that takes an
        // offset.
        if (IsDynamic(binding.descriptorType))
            ++dynamicOffsetCount;
    }

    // 3. The set-0 layout always; set 2 for exactly one outside buffer.
    setLayout0 = MakeLayout(device, setZero, nullptr);
    SetDebugName(device, setLayout0, name + ":descriptorSetLayout0");
    if (setTwo.size() == 1) {
        setTwo[0].binding = 0;
        setLayout2 = MakeLayout(device, setTwo, nullptr);
        SetDebugName(device, setLayout2, name + ":descriptorSetLayout2");
    } else if (setTwo.size() > 1) {
        Log() << name << ": more than one buffer outside set 0, none of them bound" << std::endl;
    }

    // 4. Samplers.
    std::vector<VkDescriptorSetLayoutBinding> setOne;
    std::set<uint32_t> setOneTaken;
    for (auto& entry : samplers) {
        const ShaderReflection::Sampler& sampler = *entry.second;
        if (sampler.set != 1)
            Log() << "keyVal.second.set != 1" << std::endl;
        if (sampler.binding < 0 || !setOneTaken.insert(uint32_t(sampler.binding)).second)
            continue;
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = uint32_t(sampler.binding);
        binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        // A sampler with arraySize 0 takes one descriptor. An array of 16 takes 16 and sets
        // hasTextureArray, which makes Bind ask the texture manager for a set built for this
        // pipeline's array.
        binding.descriptorCount = sampler.arraySize > 0 ? uint32_t(sampler.arraySize) : 1;
        binding.stageFlags = kStages;
        if (sampler.arraySize > 0)
            hasTextureArray = true;
        setOne.push_back(binding);
    }
    hasSamplers = !setOne.empty();
    if (hasSamplers) {
        VkDescriptorBindingFlags flags =
            VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
        auto bindingFlags = VkStruct<VkDescriptorSetLayoutBindingFlagsCreateInfo>(
            VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO);
        bindingFlags.bindingCount = 1;
        bindingFlags.pBindingFlags = &flags;
        // There is one flags value, so it can describe only a layout with one binding. Vulkan also
        // allows a variable descriptor count only on the highest binding, which a lone binding
        // satisfies. The partially bound flag lets array elements that the shader does not access
        // stay unwritten.
        bool variable = hasTextureArray && setOne.size() == 1;
        setLayout1 = MakeLayout(device, setOne, variable ? &bindingFlags : nullptr);
        SetDebugName(device, setLayout1, name + ":descriptorSetLayout1");
    } else if (setLayout2) {
        // Set 2 keeps its index: an empty layout stands in for the samplers.
        setLayout1 = MakeLayout(device, {}, nullptr);
    }

    // 5. The pipeline layout: set 0, set 1 when there is one, set 2 when made.
    std::vector<VkDescriptorSetLayout> layouts{setLayout0};
    // The position in this vector becomes the set index that shaders and vkCmdBindDescriptorSets
    // use, so the layouts must be pushed in this order.
    if (setLayout1)
        layouts.push_back(setLayout1);
    if (setLayout2)
        layouts.push_back(setLayout2);
    setCount = uint32_t(layouts.size());
    auto layoutInfo = VkStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = setCount;
    layoutInfo.pSetLayouts = layouts.data();
    if (NB_VK(vkCreatePipelineLayout(device->GetVkDevice(), &layoutInfo, nullptr, &pipelineLayout)) != VK_SUCCESS)
        pipelineLayout = VK_NULL_HANDLE;
    SetDebugName(device, pipelineLayout, name + ":PipelineLayout");

    // 6. The default VkPipeline, so that the first draw does not wait for it.
    GetOrMake(context->GetDefaultBlendState(), context->GetDefaultFrontFace());

    // 7. The pool: one set-0 set per frame.
    int frames = numBufferedFrames > 0 ? numBufferedFrames : 0;
    // The pool sizes count descriptors over all frames: with 3 frames, two dynamic uniform blocks
    // in set 0 need 6 descriptors of that type, shared out over 3 sets.
    std::map<VkDescriptorType, uint32_t> counts;
    for (const auto& binding : setZero)
        counts[binding.descriptorType] += uint32_t(frames);
    std::vector<VkDescriptorPoolSize> sizes;
    for (auto& count : counts)
        sizes.push_back({count.first, count.second});
    if (frames > 0)
        pool = MakeDescriptorPool(device, uint32_t(frames), sizes);

    // 8. The per-frame sets.
    for (int i = 0; i < frames; ++i) {
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (pool && setLayout0) {
            auto info = VkStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
            info.descriptorPool = pool;
            info.descriptorSetCount = 1;
            info.pSetLayouts = &setLayout0;
            if (vkAllocateDescriptorSets(device->GetVkDevice(), &info, &set) != VK_SUCCESS)
                set = VK_NULL_HANDLE;
        }
        SetDebugName(device, set, name + ":descriptorSet0_" + std::to_string(i));
        // A null set is stored as well, so that the index remains the frame number; BindSetZero
        // skips such a frame.
        sets.push_back(set);
    }

    // 9. The parameter buffers of the block of that name (a uniform block first).
    const ShaderReflection::Block* block = nullptr;
    bool storage = false;
    if (uniformBlocks.count(kParameterBlock) && uniformBlocks[kParameterBlock]->set == 0) {
        block = uniformBlocks[kParameterBlock];
    } else if (storageBlocks.count(kParameterBlock) && storageBlocks[kParameterBlock]->set == 0) {
        block = storageBlocks[kParameterBlock];
        storage = true;
    }
    // Without a parameter block in set 0, parameters stays empty, and SetMatrix4 and SetVector4
    // then write nothing.
    if (!block || block->blockSize <= 0)
        return;
    parameterBinding = block->binding;
    const VkPhysicalDeviceLimits& limits = device->GetPhysicalDevice()->GetProperties().limits;
    const bool dynamic = true;
    int ringSize = storage ? choices.ssboRingSize : choices.uboRingSize;
    // Dynamic offsets must be multiples of this device limit, which Vulkan reports separately for
    // uniform and storage buffers.
    VkDeviceSize alignment = storage ? limits.minStorageBufferOffsetAlignment : limits.minUniformBufferOffsetAlignment;
    for (int i = 0; i < frames; ++i) {
        ParameterBuffer parameter;
        parameter.dynamic = dynamic;
        parameter.blockSize = block->blockSize;
        // A block of 272 bytes at alignment 256 takes slots of 512 bytes, so a ring of 1000 slots
        // makes a buffer of 512000 bytes. Every frame gets such a buffer of its own, so constants
        // written for one frame leave those of another untouched.
        parameter.slotSize = dynamic ? RoundUp(block->blockSize, alignment) : 0;
        parameter.maxOffsetCount = dynamic ? ringSize : 0;
        uint64_t size = dynamic ? uint64_t(parameter.slotSize) * uint64_t(ringSize) : uint64_t(block->blockSize);
        // Host-visible, coherent memory can stay mapped while the pipeline lives, and writes
        // through the pointer need no explicit flush.
        parameter.buffer = new RawBuffer(
            device, storage ? VK_BUFFER_USAGE_STORAGE_BUFFER_BIT : VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, size, block->name);
        if (parameter.buffer->GetVkBuffer() == VK_NULL_HANDLE ||
            parameter.buffer->Map(0, VK_WHOLE_SIZE) != VK_SUCCESS) {
            // The entry is kept with null pointers and still pushed below, so that parameters
            // stays indexed by frame. ConstantAddress then answers null for it, and IncrementRing
            // logs.
            delete parameter.buffer;
            parameter.buffer = nullptr;
        } else {
            parameter.mapped = static_cast<uint8_t*>(parameter.buffer->GetMapped());
            std::memset(parameter.mapped, 0, size_t(size));
        }
        if (parameter.buffer && sets[size_t(i)]) {
            // The range covers one slot, not the whole ring. The dynamic offset given at bind time
            // moves this window, so the descriptor is written once here and need not be updated
            // between draws.
            VkDescriptorBufferInfo bufferInfo{parameter.buffer->GetVkBuffer(), 0,
                                              dynamic ? VkDeviceSize(parameter.slotSize) : VK_WHOLE_SIZE};
            auto write = VkStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
            write.dstSet = sets[size_t(i)];
            write.dstBinding = uint32_t(block->binding);
            write.descriptorCount = 1;
            write.descriptorType =
                storage ? (dynamic ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER)
                        : (dynamic ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
            write.pBufferInfo = &bufferInfo;
            vkUpdateDescriptorSets(device->GetVkDevice(), 1, &write, 0, nullptr);
        }
        parameters.push_back(parameter);
    }
}

// Builds one VkPipeline for a blend state, a front face and a set of attachment formats, without
// touching the cache; GetOrMake stores the result. The structures are locals that point to each
// other, so all of them must stay in scope until vkCreateGraphicsPipelines returns. Without a
// pipeline layout, or when creation fails, the answer is a null handle.
VkPipeline Pipeline::Make(const BlendState& blend, int frontFace, const AttachmentFormats& formats)
{
    if (!pipelineLayout)
        return VK_NULL_HANDLE;
    const VulkanEnvironment& environment = context->GetEnvironment();
    std::vector<VkPipelineShaderStageCreateInfo> stageInfos;
    for (auto& stage : stages)
        stageInfos.push_back(stage.first->GetStageInfo());

    // A vertex is three four-float attributes of 16 bytes each, at offsets 0, 16 and 32, which
    // makes the stride 48. Stride, offsets and the vertex shader's input locations have to change
    // together.
    VkVertexInputBindingDescription binding{0, 48, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attributes[3] = {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                                       {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16},
                                                       {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 32}};
    auto vertexInput =
        VkStruct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    vertexInput.vertexBindingDescriptionCount = 1;
    vertexInput.pVertexBindingDescriptions = &binding;
    vertexInput.vertexAttributeDescriptionCount = 3;
    vertexInput.pVertexAttributeDescriptions = attributes;

    auto assembly =
        VkStruct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = choices.topology;
    assembly.primitiveRestartEnable = VK_FALSE;

    auto viewport = VkStruct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // Only the counts are fixed here. The rectangles are dynamic state, so the command buffer must
    // set a viewport and a scissor before it draws.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    auto raster =
        VkStruct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_BACK_BIT;
    raster.frontFace = frontFace == 0 ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;

    auto multisample =
        VkStruct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = formats.samples;

    auto depth =
        VkStruct<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = VK_TRUE;
    // With maxDepth above minDepth the smaller depth is nearer and wins; with the bounds swapped,
    // the larger one wins. The comparison is not among the dynamic states, so it is fixed when the
    // pipeline is made.
    depth.depthCompareOp =
        environment.maxDepth > environment.minDepth ? VK_COMPARE_OP_LESS_OR_EQUAL : VK_COMPARE_OP_GREATER_OR_EQUAL;

    std::ostream& log = Log();
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.blendEnable = blend.enabled ? VK_TRUE : VK_FALSE;
    attachment.srcColorBlendFactor = ToBlendFactor(blend.sourceColor);
    attachment.dstColorBlendFactor = ToBlendFactor(blend.destinationColor);
    attachment.colorBlendOp = ToBlendOp(blend.colorOperation, &log);
    attachment.srcAlphaBlendFactor = ToBlendFactor(blend.sourceAlpha);
    attachment.dstAlphaBlendFactor = ToBlendFactor(blend.destinationAlpha);
    attachment.alphaBlendOp = ToBlendOp(blend.alphaOperation, &log);
    attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    auto colorBlend =
        VkStruct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    // A depth-only target has no color format and no render pass, and gets 0 blend attachments,
    // matching the color count given to dynamic rendering below. With a render pass, one color
    // attachment is assumed.
    colorBlend.attachmentCount = formats.color != VK_FORMAT_UNDEFINED || formats.renderPass ? 1 : 0;
    colorBlend.pAttachments = &attachment;

    // Values for these states in the structures above are ignored: cull mode, depth test and depth
    // write come from the command buffer, which must set them before a draw. That is why they need
    // no place in the cache key.
    std::vector<VkDynamicState> dynamics{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                         VK_DYNAMIC_STATE_CULL_MODE, VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
                                         VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE};
    // Other topologies use the fixed width of 1.0, so only the code that draws line strips has to
    // set a line width.
    if (choices.topology == VK_PRIMITIVE_TOPOLOGY_LINE_STRIP)
        dynamics.push_back(VK_DYNAMIC_STATE_LINE_WIDTH);
    auto dynamicState =
        VkStruct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamicState.dynamicStateCount = uint32_t(dynamics.size());
    dynamicState.pDynamicStates = dynamics.data();

    auto rendering = VkStruct<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    VkFormat colorFormat = formats.color;
    // Without a render pass the pipeline is made for dynamic rendering, and the formats named here
    // must match the attachments it is later used with. With a render pass, that object supplies
    // the formats and the chain is left out.
    if (!formats.renderPass) {
        rendering.colorAttachmentCount = colorFormat != VK_FORMAT_UNDEFINED ? 1 : 0;
        rendering.pColorAttachmentFormats = &colorFormat;
        rendering.depthAttachmentFormat = formats.depth;
        // Vulkan accepts only a format with a stencil part here, so a pure depth format such as
        // D32 must be reported as undefined.
        rendering.stencilAttachmentFormat = HasStencil(formats.depth) ? formats.depth : VK_FORMAT_UNDEFINED;
    }

    auto info = VkStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.pNext = formats.renderPass ? nullptr : &rendering;
    info.stageCount = uint32_t(stageInfos.size());
    info.pStages = stageInfos.data();
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &colorBlend;
    info.pDynamicState = &dynamicState;
    info.layout = pipelineLayout;
    info.renderPass = formats.renderPass;
    info.subpass = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (NB_VK(vkCreateGraphicsPipelines(device->GetVkDevice(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline)) !=
        VK_SUCCESS)
        pipeline = VK_NULL_HANDLE;
    return pipeline;
}

// Looks up the VkPipeline by packed state and current attachments, and makes it on the first
// request. The formats belong to the key because a pipeline fits only compatible attachments: the
// same blend state drawn to two color formats gives two entries. A new combination met in the
// middle of a frame pays for its creation there.
VkPipeline Pipeline::GetOrMake(const BlendState& blend, int frontFace)
{
    AttachmentFormats formats = context->GetCurrentAttachments();
    auto key = std::make_tuple(Key(blend, frontFace), formats);
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    VkPipeline pipeline = Make(blend, frontFace, formats);
    // A null result is cached too, so a combination that failed is not tried again on every draw,
    // only after Remake has cleared the cache.
    cache[key] = pipeline;
    return pipeline;
}

// Drops every cached VkPipeline and makes the default one again; other combinations return on
// demand through GetOrMake. The layouts, sets and constant buffers are kept. No submitted command
// buffer may still use the old pipelines, since they are destroyed at once.
void Pipeline::Remake()
{
    for (auto& entry : cache)
        if (entry.second)
            vkDestroyPipeline(device->GetVkDevice(), entry.second, nullptr);
    cache.clear();
    GetOrMake(context->GetDefaultBlendState(), context->GetDefaultFrontFace());
}

// Binds the set of one frame with its dynamic offsets. An index out of range, a missing set or a
// missing pipeline layout makes the call do nothing.
void Pipeline::BindSetZero(VkCommandBuffer commandBuffer, int frameIndex, bool withRingOffset)
{
    if (frameIndex < 0 || size_t(frameIndex) >= sets.size() || !sets[size_t(frameIndex)] || !pipelineLayout)
        return;
    // One offset per dynamic descriptor of set 0, in binding order: the ring slot for the parameter
    // block, 0 for any other.
    std::vector<uint32_t> offsets;
    const ParameterBuffer* parameter =
        size_t(frameIndex) < parameters.size() ? &parameters[size_t(frameIndex)] : nullptr;
    for (const auto& binding : setZeroBindings) {
        // Vulkan wants exactly one offset per dynamic descriptor, so plain buffers must not add an
        // entry.
        if (!IsDynamic(binding.second))
            continue;
        uint32_t offset = 0;
        // Slot 3 with slots of 512 bytes gives the offset 1536. ConstantAddress uses the same
        // product, so the shader reads the slot that the setters wrote.
        if (withRingOffset && parameter && int(binding.first) == parameterBinding && currentUboOffset > 0)
            offset = uint32_t(currentUboOffset) * uint32_t(parameter->slotSize);
        offsets.push_back(offset);
    }
    vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout, 0, 1,
                            &sets[size_t(frameIndex)], uint32_t(offsets.size()),
                            offsets.empty() ? nullptr : offsets.data());
}

// Binds set 0, then the textures as set 1, then the VkPipeline. Binding sets before the pipeline
// is allowed, because sets are tied to the pipeline layout that all cached pipelines here share. A
// negative frameIndex counts as frame 0. When a needed texture set is missing, the method returns
// before the pipeline is bound, and whatever pipeline was bound earlier stays in effect.
void Pipeline::Bind(VkCommandBuffer commandBuffer, int frameIndex, const EnabledTextures& enabledTextures,
                    const BlendState& blend, int frontFace)
{
    if (frameIndex >= numBufferedFrames) {
        Log() << "frameIndex >= numBufferedFrames" << std::endl;
        return;
    }
    if (!commandBuffer)
        return;
    // Set 0 at the current slot of the ring (slot 0 before the first increment of the frame); the
    // ring increments bind it again at every new slot.
    BindSetZero(commandBuffer, frameIndex < 0 ? 0 : frameIndex, true);
    if (setLayout1 && hasSamplers) {
        VkDescriptorSet textureSet = VK_NULL_HANDLE;
        bool wanted = true;
        TextureDescriptorSetManager* textures = context->GetTextureManager();
        // An array pipeline asks for a set even when no texture is enabled. Without an array, an
        // empty list leaves set 1 as it is and is no error, so the pipeline is still bound.
        if (hasTextureArray)
            textureSet = textures->GetOrCreateForArray(this, enabledTextures, setLayout1);
        else if (enabledTextures.empty())
            wanted = false;
        else
            textureSet = textures->GetOrCreateFor(enabledTextures);
        if (wanted) {
            if (!textureSet) {
                Log() << "Nimbara::Vulkan::Pipeline::Bind"
                      << "textureDescriptorSet == VK_NULL_HANDLE" << std::endl;
                return;
            }
            vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout, 1, 1, &textureSet,
                                    0, nullptr);
        }
    }
    VkPipeline pipeline = GetOrMake(blend, frontFace);
    if (pipeline)
        vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
}

// Binds one outside buffer as set 2, with a descriptor set that the buffer manager supplies for
// this layout. The test against setCount makes sure that the pipeline layout really has an index
// 2: it has one only when three layouts were pushed in Build. A null command buffer or buffer is
// ignored silently, other failures are logged.
void Pipeline::BindBuffer(VkCommandBuffer commandBuffer, const RawBuffer* buffer, int setIndex)
{
    if (!commandBuffer || !buffer)
        return;
    // Only set 2 has the layout of one buffer; another index would not match the pipeline layout.
    if (!setLayout2 || setIndex != 2 || uint32_t(setIndex) >= setCount) {
        Log() << "Nimbara::Vulkan::Pipeline::Bind"
              << "bufferDescriptorSet == VK_NULL_HANDLE" << std::endl;
        return;
    }
    VkDescriptorSet set = context->GetBufferManager()->GetOrCreateFor(buffer, setLayout2);
    if (!set) {
        Log() << "Nimbara::Vulkan::Pipeline::Bind"
              << "bufferDescriptorSet == VK_NULL_HANDLE" << std::endl;
        return;
    }
    vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout, uint32_t(setIndex), 1, &set,
                            0, nullptr);
}

// Moves the constants to the next slot, so that the next draw does not overwrite those of earlier
// draws, which the device reads only when the commands run. The new slot is not a copy of the
// previous one, so the caller must set every constant the draw needs again. A null command buffer
// moves the slot without binding it.
void Pipeline::IncrementRing(VkCommandBuffer commandBuffer, int frameIndex)
{
    if (frameIndex >= numBufferedFrames) {
        Log() << "frameIndex >= numBufferedFrames" << std::endl;
        return;
    }
    ++currentUboOffset;
    if (dynamicOffsetCount == 0)
        return;
    int frame = frameIndex < 0 ? 0 : frameIndex;
    if (size_t(frame) >= parameters.size() || !parameters[size_t(frame)].buffer) {
        Log() << "nb_ShaderParameters_UBO.buffer==nullptr" << std::endl;
        return;
    }
    const ParameterBuffer& parameter = parameters[size_t(frame)];
    // Valid slots run from 0 to maxOffsetCount - 1. With 1000 slots, the step from 999 reaches
    // 1000 and goes back to 0, where later writes replace the constants stored there before.
    if (parameter.dynamic && currentUboOffset >= parameter.maxOffsetCount) {
        Log() << "currentUboOffset == maxOffsetCount, wrapping around" << std::endl;
        currentUboOffset = 0;
    }
    if (commandBuffer)
        BindSetZero(commandBuffer, frame, true);
}

// Gives the byte offset of a member as found by reflection, for use as location in the setters.
// The first stage that knows the name decides, and -1 means that none does; the setters ignore -1,
// so a constant missing from the shader needs no test by the caller.
int Pipeline::GetConstantLocation(const std::string& constantName) const
{
    for (const auto& stage : stages) {
        int offset = stage.second->FindMemberOffset(constantName);
        if (offset >= 0)
            return offset;
    }
    return -1;
}

// Turns a frame, the current slot and a byte offset into an address in the mapped buffer, or null
// when the constant cannot be written. The setters rely on that null to skip the copy.
uint8_t* Pipeline::ConstantAddress(int frameIndex, int location, int bytes)
{
    if (frameIndex >= numBufferedFrames) {
        Log() << "frameIndex >= numBufferedFrames" << std::endl;
        return nullptr;
    }
    if (location < 0)
        return nullptr;
    int frame = frameIndex < 0 ? 0 : frameIndex;
    if (size_t(frame) >= parameters.size())
        return nullptr;
    ParameterBuffer& parameter = parameters[size_t(frame)];
    if (!parameter.mapped)
        return nullptr;
    // A constant lies wholly inside its block; locations of other blocks or past the end are not
    // written (they would reach into the next slot or past the buffer).
    if (int64_t(location) + bytes > int64_t(parameter.blockSize))
        return nullptr;
    int slot = currentUboOffset < 0 ? 0 : currentUboOffset;
    // In slot 2 with slots of 512 bytes, location 64 lies 1024 + 64 = 1088 bytes into the buffer.
    return parameter.mapped + size_t(parameter.slotSize) * size_t(slot) + size_t(location);
}

// Stores the transpose of m, so callers pass the matrix in the opposite row and column order to
// the one the shader's memory holds. A null m or an unusable location is ignored.
void Pipeline::SetMatrix4(int frameIndex, int location, const float* m)
{
    uint8_t* destination = m ? ConstantAddress(frameIndex, location, 64) : nullptr;
    if (!destination)
        return;
    float transposed[16];
    // The element in row 0, column 3 moves from m[3] to transposed[12].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            transposed[c * 4 + r] = m[r * 4 + c];
    std::memcpy(destination, transposed, sizeof(transposed));
}

// Copies 16 bytes as they are, so v must point to four floats; null is ignored.
void Pipeline::SetVector4(int frameIndex, int location, const float* v)
{
    uint8_t* destination = v ? ConstantAddress(frameIndex, location, 16) : nullptr;
    if (destination)
        std::memcpy(destination, v, 16);
}

}  // namespace Vulkan
}  // namespace Nimbara
