// A shader program as the library sees it: two stages with their reflections, the descriptor-set
// layouts and pipeline layout derived from them, the per-frame parameter buffers (a ring of slots
// for shaders that draw many objects a frame), one set-0 descriptor set per frame, and the
// VkPipeline objects made so far, one per blend state, front face and attachment formats.
//
// Descriptor sets: 0 the blocks of set 0 (the parameter block among them), 1 the samplers (an
// empty layout when there are none but set 2 is used), 2 one buffer outside set 0 (the buffers of
// CreateBuffer).
#pragma once

#include "PipelineState.h"
#include "TextureDescriptorSetManager.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Nimbara {
namespace Vulkan {

class Device;
class RawBuffer;
class Shader;
class ShaderReflection;
class VulkanContext;

class Pipeline
{
public:
    // The fixed choices a shader's name makes.
    struct Choices {
        bool dynamicUbo = false;
        int uboRingSize = 1000;
        bool dynamicSsbo = false;
        int ssboRingSize = 1000;
        VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    };
    // From words in the vertex source name: "Billboard" a dynamic parameter block with 5000 slots;
    // "Billboard", "Sky", "Cirrus", "Stratiform", "Stratocumulus" or "Particle" dynamic storage
    // blocks; "Line" a line strip, else "Stars" a point list, else a triangle strip.
    static Choices ChooseFromName(const std::string& vertexSourceName);

    // One parameter buffer of a frame.
    struct ParameterBuffer {
        RawBuffer* buffer = nullptr;
        uint8_t* mapped = nullptr;
        bool dynamic = false;
        int slotSize = 0;        // bytes; 0 when not dynamic
        int maxOffsetCount = 0;  // slots; 0 when not dynamic
        int blockSize = 0;       // bytes of the block itself
    };

    Pipeline(VulkanContext* context, const Choices& choices, int numBufferedFrames, const std::string& name);
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    virtual ~Pipeline();

    // Takes ownership of both.
    void AddStage(Shader* shader, ShaderReflection* reflection);
    // Layouts, descriptor pool and sets, parameter buffers and the default VkPipeline.
    void Build();

    // The VkPipeline for the blend state and front face into the context's current attachments.
    VkPipeline GetOrMake(const BlendState& blend, int frontFace);
    void Bind(VkCommandBuffer commandBuffer, int frameIndex, const EnabledTextures& enabledTextures,
              const BlendState& blend, int frontFace);
    // Binds the buffer's descriptor set at `setIndex` (the general buffers of CreateBuffer).
    void BindBuffer(VkCommandBuffer commandBuffer, const RawBuffer* buffer, int setIndex);
    // Advances the parameter ring and binds set 0 at the new slot.
    void IncrementRing(VkCommandBuffer commandBuffer, int frameIndex);
    int GetConstantLocation(const std::string& name) const;
    // Write into the current slot of the frame's parameter buffer; nothing outside the block.
    void SetMatrix4(int frameIndex, int location, const float* m);
    void SetVector4(int frameIndex, int location, const float* v);
    void ResetRing() { currentUboOffset = -1; }
    // Destroys every VkPipeline and makes the default one again.
    void Remake();

    // 24-bit key of a blend state and front face.
    static uint32_t Key(const BlendState& blend, int frontFace);
    static VkBlendFactor ToBlendFactor(int factor);
    // Unknown operations give add (reported on `log` when given).
    static VkBlendOp ToBlendOp(int operation, std::ostream* log);

    const std::string& GetName() const { return name; }
    const Choices& GetChoices() const { return choices; }
    int GetCurrentUboOffset() const { return currentUboOffset; }
    bool HasTextureArray() const { return hasTextureArray; }
    VkDescriptorSetLayout GetSetLayout(int set) const;
    VkPipelineLayout GetPipelineLayout() const { return pipelineLayout; }
    // How many dynamic descriptors set 0 holds (one dynamic offset each when it is bound).
    uint32_t GetDynamicOffsetCount() const { return dynamicOffsetCount; }
    const std::vector<ParameterBuffer>& GetParameterBuffers() const { return parameters; }
    size_t GetCachedPipelineCount() const { return cache.size(); }
    const std::vector<VkDescriptorSet>& GetSets() const { return sets; }

private:
    VkPipeline Make(const BlendState& blend, int frontFace, const AttachmentFormats& formats);
    void BindSetZero(VkCommandBuffer commandBuffer, int frameIndex, bool withRingOffset);
    uint8_t* ConstantAddress(int frameIndex, int location, int bytes);
    std::ostream& Log() const;

    std::vector<std::pair<Shader*, ShaderReflection*>> stages;
    Device* device;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout0 = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> sets;
    VkDescriptorSetLayout setLayout1 = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout2 = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    int currentUboOffset = -1;
    std::vector<ParameterBuffer> parameters;
    VulkanContext* context;
    Choices choices;
    std::string name;
    bool hasTextureArray = false;
    bool hasSamplers = false;
    uint32_t setCount = 1;
    // Set-0 bindings, in binding order: (binding, descriptor type).
    std::vector<std::pair<uint32_t, VkDescriptorType>> setZeroBindings;
    uint32_t dynamicOffsetCount = 0;
    // The binding of the parameter block in set 0 (-1 without one).
    int parameterBinding = -1;
    std::map<std::tuple<uint32_t, AttachmentFormats>, VkPipeline> cache;
    int numBufferedFrames;
};

}  // namespace Vulkan
}  // namespace Nimbara
