// The renderer context of one SetEnvironment: the host's Vulkan objects wrapped, the pipelines,
// textures, images, buffers, render targets and descriptor managers it made, the drawing state
// (matrices, blend state, winding, enabled textures) and the frame being recorded.
//
// Frames: the host calls SetStream with its command buffer and buffered-frame index before the
// library records a frame; binds and draws go into that command buffer. While a render texture is
// current, they go instead into a command buffer of the context's own, which holds that target's
// rendering and is submitted (and waited for) when the target is bound for sampling: a rendering
// scope never begins inside the host's.
#pragma once

#include "BufferVkHost.h"
#include "PipelineState.h"
#include "TextureDescriptorSetManager.h"

#include <Nimbara/RendererInterface.h>
#include <Nimbara/VulkanEnvironment.h>

#include <vulkan/vulkan.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Nimbara {
class ResourceLoader;
class BufferVk;

namespace Vulkan {

class Buffer;
class BufferDescriptorSetManager;
class BufferPool;
class CubeMapRenderTexture;
class Device;
class FrameIndexedBufferManager;
class Image;
class Instance;
class PhysicalDevice;
class Pipeline;
class RawBuffer;
class RenderToTexture;
class RetireQueue;
class SamplerManager;
class SubLoadOperation;
class Texture;

class VulkanContext : public BufferVkHost
{
public:
    VulkanContext(const VulkanEnvironment& environment, ResourceLoader* loader);
    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;
    ~VulkanContext() override;

    // BufferVkHost.
    Device* GetDevice() const override { return device; }
    int GetNumBufferedFrames() const override { return numBufferedFrames; }
    int GetFrameIndex() const override { return frameIndex; }
    void BindBuffer(RawBuffer* buffer, int bindingIndex) override;
    RetireQueue* GetRetireQueue() override { return retired.get(); }

    // Frame and settings.
    void SetStream(VkCommandBuffer commandBuffer, int frameIndex);
    int SettingsChanged(const VulkanEnvironment* environment);
    void SetModelviewMatrix(const double* m);
    void SetProjectionMatrix(const double* m);
    void EnableBlending(int source, int destination);
    void DisableBlending();
    void BackfaceCullClockwise(bool clockwise);
    void EnableBackfaceCulling(bool enable);
    void EnableDepthReads(bool enable);
    void EnableDepthWrites(bool enable);
    void BindShader(Pipeline* pipeline);
    void UnbindShader() { currentPipeline = nullptr; }

    // Shaders.
    Pipeline* LoadShaderFromFile(const char* file);
    bool IsPipeline(const void* pipeline) const;
    void IncrementConstantBuffersOffset(Pipeline* pipeline);
    void SetConstantMatrix4AtLocation(Pipeline* pipeline, int location, const float* m);
    void SetConstantVector4AtLocation(Pipeline* pipeline, int location, const float* v);

    // Textures.
    Texture* LoadTexture(const unsigned char* data, int width, int height, bool wrapS, bool wrapT);
    Texture* LoadTextureFromFile(const char* file, bool wrapS, bool wrapT, const std::string& name);
    Texture* Load3DTextureLA(const unsigned char* data, int width, int height, int depth, bool wrapS, bool wrapT,
                             bool wrapR);
    Texture* Load3DTextureRGB(const unsigned char* data, int width, int height, int depth, bool wrapS, bool wrapT,
                              bool wrapR);
    Texture* LoadFloatTextureRGB(const float* data, int width, int height);
    void EnableTexture(void* texture, int unit);
    void DisableTexture(int unit) { enabledTextures.erase(unit); }
    void SubLoad3DTextureLA(const unsigned char* data, int width, int height, int depth, int x, int y, int z,
                            void* texture);
    int ExecuteStream();

    // Render textures.
    RenderToTexture* InitRenderTexture(int width, int height, const std::string& name);
    CubeMapRenderTexture* InitRenderTextureCube(int width, int height, bool floatFormat, bool second,
                                                const std::string& name);
    // Begins a render into the target in a command buffer of the context's own, cleared to opaque
    // white, or to transparent black with `clearToTransparent`; BindRenderTexture ends it and
    // submits it, before the host's frame samples the picture.
    void MakeRenderTextureCurrent(void* target, bool clearToTransparent = false);
    void MakeRenderTextureCubeCurrent(void* target, int face);
    // Clears the render texture being drawn into to `color` (the host's own target is the host's
    // to clear: nothing happens outside a render-texture pass).
    void ClearRenderTexture(float r, float g, float b, float a);
    void BindRenderTexture(void* target);
    void BindRenderTextureCube(void* target);
    void* GetRenderTextureTextureHandle(void* target);
    void* GetRenderTextureCubeTextureHandle(void* target);
    void ReleaseRenderTextureCube(void* target);

    // Vertex and index buffers.
    Buffer* AllocateVertexBuffer(int count, const std::string& name, const BufferUsage& usage);
    Buffer* AllocateIndexBuffer(int count, const std::string& name, const BufferUsage& usage);
    void ReleaseVertexBuffer(Buffer* buffer);
    void ReleaseIndexBuffer(Buffer* buffer);
    Vertex* GetVertices(Buffer* buffer);
    unsigned int* GetIndices(Buffer* buffer);
    bool GetVertexBuffer(Buffer* buffer, int first, Vertex* vertices, int count);
    bool UpdateVertexBuffer(Buffer* buffer, int first, const Vertex* vertices, int count);
    void UnlockBuffer(Buffer* buffer);
    void IncrementOffsetIndex(Buffer* buffer);
    bool IsBuffer(const void* buffer) const;
    Nimbara::Buffer* CreateBuffer(const char* name, int type, int size, const BufferUsage& usage);
    void DestroyBuffer(Nimbara::Buffer* buffer);

    // Drawing.
    void SetVertexBuffer(Buffer* buffer);
    void SetIndexBuffer(Buffer* buffer);
    void DrawStrip(Buffer* indexBuffer, int firstIndex, int indexCount, int instanceCount, int firstInstance);
    void DrawPoints(int count, int first);
    void DrawLineStrip(Buffer* vertexBuffer, const float colour[4], int count, float width);
    // The line width recorded for `width`: 1 on a device without wide lines (any other width would
    // be invalid), else `width` held in the device's range. A host on a device with wide lines
    // enables them.
    float LineWidth(float width) const;

    // State, for the pipelines and for checks.
    const VulkanEnvironment& GetEnvironment() const { return environment; }
    // The attachments new pipeline objects are made for: the host's, or the current render
    // texture's (colour only for a 2D target, colour and depth for a cube face, single-sampled).
    AttachmentFormats GetCurrentAttachments() const;
    const BlendState& GetBlendState() const { return blendState; }
    const BlendState& GetDefaultBlendState() const { return defaultBlendState; }
    int GetDefaultFrontFace() const { return defaultFrontFace; }
    int GetFrontFace() const { return frontFace; }
    VkFormat GetCurrentColorFormat() const { return currentColorFormat; }
    TextureDescriptorSetManager* GetTextureManager() const { return textureManager; }
    BufferDescriptorSetManager* GetBufferManager() const { return bufferManager; }
    SamplerManager* GetSamplerManager() const { return samplerManager; }
    const EnabledTextures& GetEnabledTextures() const { return enabledTextures; }
    Pipeline* GetCurrentPipeline() const { return currentPipeline; }
    VkCommandBuffer GetCommandBuffer() const { return commandBuffer; }
    // Where binds and draws are recorded now: the render texture's own command buffer while one
    // is current, else the host's.
    VkCommandBuffer GetRecordingCommandBuffer() const;
    bool IsRenderingToCubeFace() const { return renderingToCubeFace; }
    const double* GetModelviewMatrix() const { return modelview; }
    const double* GetProjectionMatrix() const { return projection; }
    size_t GetPipelineCount() const { return pipelines.size(); }
    size_t GetTextureCount() const { return textures.size(); }
    size_t GetPendingSubLoads() const { return pendingSubLoads.size(); }
    std::ostream& Log() const;

private:
    struct PendingSubLoad {
        Texture* texture;
        const unsigned char* data;
        int width, height, depth, x, y, z;
    };
    Texture* MakeTexture(const void* data, uint64_t bytes, VkFormat format, int width, int height, int depth,
                         VkFilter filter, VkSamplerAddressMode u, VkSamplerAddressMode v, VkSamplerAddressMode w,
                         VkComponentMapping components, const std::string& name, const char* failure,
                         bool mipmapped = false);
    BufferPool* PoolFor(const Buffer* buffer, bool index) const;
    Buffer* Allocate(int count, uint64_t elementBytes, int32_t kind, const std::string& name, const BufferUsage& usage);
    Buffer* FrameBufferOf(Buffer* buffer) const;
    // The mapped memory of vertices first .. first + count of a dynamic buffer's current copy; null
    // (with a message) for a buffer that is not dynamic or not mapped, or a range outside it.
    uint8_t* MappedVertices(Buffer* handle, int first, int count);
    // Begins the context's own command buffer for a render texture, with the dynamic state the
    // host's last had from this context.
    VkCommandBuffer BeginOwnCommands();
    void SubmitOwnCommands();
    void RecordDynamicState(VkCommandBuffer commands) const;
    // Binds the current pipeline again where blending, winding or the enabled textures changed
    // since it was bound (the library may set them after BindShader).
    void BindAgainIfStateChanged();
    // The render target of that handle when this context made it; null with a message otherwise.
    template <typename Target> Target* Known(void* handle, const std::unordered_set<Target*>& made) const;

    Instance* instance = nullptr;
    PhysicalDevice* physicalDevice = nullptr;
    Device* device = nullptr;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    ResourceLoader* loader;
    std::unordered_set<Pipeline*> pipelines;
    Pipeline* linePipeline = nullptr;
    bool lineAttempted = false;
    int lineModelViewProj = -1;
    int lineColor = -1;
    VulkanEnvironment environment;
    std::unordered_set<Texture*> textures;
    std::unordered_set<Image*> images;
    EnabledTextures enabledTextures;
    TextureDescriptorSetManager* textureManager = nullptr;
    BufferDescriptorSetManager* bufferManager = nullptr;
    SamplerManager* samplerManager = nullptr;
    double modelview[16];
    double projection[16];
    std::unordered_map<Image*, SubLoadOperation*> subLoads;
    BufferPool* vertexPool = nullptr;
    BufferPool* vertexPoolDynamic = nullptr;
    BufferPool* indexPool = nullptr;
    BufferPool* indexPoolDynamic = nullptr;
    std::unordered_set<RenderToTexture*> renderTextures;
    std::unordered_set<CubeMapRenderTexture*> cubeRenderTextures;
    bool renderingToCubeFace = false;
    Pipeline* currentPipeline = nullptr;
    // The state the current pipeline was bound with: blending, winding and textures changed after
    // BindShader are bound again at the next draw.
    BlendState boundBlendState;
    int boundFrontFace = 0;
    EnabledTextures boundTextures;
    int numBufferedFrames;
    BlendState blendState;
    int frameIndex = -1;
    std::unordered_map<VkCommandBuffer, int> frameIndices;
    VkFormat currentColorFormat;
    std::vector<PendingSubLoad> pendingSubLoads;
    FrameIndexedBufferManager* frameBuffers = nullptr;
    BlendState defaultBlendState;
    int defaultFrontFace = 0;
    int frontFace = 0;

    // Every vertex and index buffer handed out and not yet released, and the general buffers.
    std::unordered_set<const Buffer*> liveBuffers;
    std::unordered_set<const Nimbara::Buffer*> generalBuffers;
    std::unique_ptr<RetireQueue> retired;
    // The render target being rendered into, with the context's own command buffer for it.
    RenderToTexture* activeTarget = nullptr;
    CubeMapRenderTexture* activeCube = nullptr;
    VkCommandBuffer ownCommands = VK_NULL_HANDLE;
    // The dynamic state last recorded through the exports.
    bool cullBack = false;
    bool depthTest = true;
    bool depthWrite = true;
};

}  // namespace Vulkan
}  // namespace Nimbara
