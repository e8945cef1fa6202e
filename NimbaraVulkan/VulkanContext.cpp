/*
 * Turns the library's drawing requests into Vulkan commands and owns the objects behind them.
 * SetStream supplies the host's command buffer and the frame index; draws are recorded there,
 * except while a render texture is current, when they go into a command buffer the context
 * allocates and submits itself. Setters for blending, winding and textures store values, which
 * BindShader hands to the pipeline and later draws compare with those last bound. Texture, buffer
 * and render texture handles are looked up in sets of known objects before they are dereferenced.
 */
#include "VulkanContext.h"

#include "Buffer.h"
#include "BufferDescriptorSetManager.h"
#include "BufferPool.h"
#include "BufferVk.h"
#include "CubeMapRenderTexture.h"
#include "Device.h"
#include "Diagnostics.h"
#include "FrameIndexedBuffer.h"
#include "FrameIndexedBufferManager.h"
#include "Image.h"
#include "Instance.h"
#include "PhysicalDevice.h"
#include "Pipeline.h"
#include "PixelImage.h"
#include "RawBuffer.h"
#include "RenderToTexture.h"
#include "ResourceFiles.h"
#include "RetireQueue.h"
#include "SamplerManager.h"
#include "Shader.h"
#include "ShaderReflection.h"
#include "SubLoadOperation.h"
#include "TGADecoder.h"
#include "Texture.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Nimbara {
namespace Vulkan {

namespace {

// The largest texture and buffer the context makes from the library's data: 16384 texels a side
// (2D), 2048 (3D), and 2 GiB of bytes; larger requests are refused before anything is allocated.
constexpr int64_t kMaxTextureSide = 16384;
// The side limit alone does not bound a volume's memory: 2048 cubed is 2^33 texels, so the 3D
// loaders also test the byte count.
constexpr int64_t kMaxVolumeSide = 2048;
// Widened before the shift, since 1 << 31 does not fit a 32-bit int.
constexpr uint64_t kMaxBytes = uint64_t(1) << 31;

// The frames a context keeps: the host's count, at least 0 and at most 16.
int FrameCount(uint32_t frames)
{
    // The minimum is taken while the value is unsigned, so a huge count such as 4000000000 becomes
    // 16 and not a negative int.
    return int(std::min<uint32_t>(frames, 16));
}

VkSamplerAddressMode Wrap(bool repeat)
{
    return repeat ? VK_SAMPLER_ADDRESS_MODE_REPEAT : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

void Identity(double* m)
{
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, in row-major and column-major
    // order alike.
    for (int i = 0; i < 16; ++i)
        m[i] = i % 5 == 0 ? 1.0 : 0.0;
}

// Texel count of a texture of those sides, or 0 when a side is not positive or above `limit`.
uint64_t Texels(int width, int height, int depth, int64_t limit)
{
    if (width <= 0 || height <= 0 || depth <= 0 || width > limit || height > limit || depth > limit)
        return 0;
    // Multiplied in 64 bits, because the product of three permitted sides can exceed 32 bits.
    return uint64_t(width) * uint64_t(height) * uint64_t(depth);
}

}  // namespace

// The wrappers are built in order of dependence: instance, physical device, device, then the
// managers and pools that take the device. The frame buffer manager and the retire queue get the
// same clamped frame count, which is also the bound frameIndex is tested against elsewhere.
VulkanContext::VulkanContext(const VulkanEnvironment& record, ResourceLoader* resourceLoader)
    : loader(resourceLoader), environment(record), numBufferedFrames(FrameCount(record.numBufferedFrames)),
      currentColorFormat(record.colorFormat)
{
    Identity(modelview);
    Identity(projection);
    instance = new Instance(environment.instance);
    physicalDevice = new PhysicalDevice(instance, environment.physicalDevice);
    device = new Device(physicalDevice, environment.device, environment.queue, environment.queueFamilyIndex,
                        environment.allocator);
    textureManager = new TextureDescriptorSetManager(device);
    bufferManager = new BufferDescriptorSetManager(device);
    samplerManager = new SamplerManager(device);
    vertexPool = new BufferPool(device, "vertexBuffersPool");
    vertexPoolDynamic = new BufferPool(device, "vertexBuffersPoolDynamic");
    indexPool = new BufferPool(device, "indexBuffersPool");
    indexPoolDynamic = new BufferPool(device, "indexBuffersPoolDynamic");
    frameBuffers = new FrameIndexedBufferManager(numBufferedFrames, device);
    retired.reset(new RetireQueue(numBufferedFrames));
}

// Tears down in reverse dependence: buffers go back to the managers and pools, then the objects
// made with the device are deleted, and the device, physical device and instance come last. Moving
// the device up would leave the other destructors without it.
VulkanContext::~VulkanContext()
{
    // The GPU may still read what the context made: wait for the queue before destroying it.
    if (environment.queue)
        vkQueueWaitIdle(environment.queue);
    // A command buffer still being recorded is freed without being submitted.
    if (ownCommands) {
        vkFreeCommandBuffers(device->GetVkDevice(), device->GetCommandPool(), 1, &ownCommands);
        ownCommands = VK_NULL_HANDLE;
    }
    // Buffers the library still holds go back where they came from first.
    std::vector<const Buffer*> held(liveBuffers.begin(), liveBuffers.end());
    for (const Buffer* buffer : held) {
        // Per-frame buffers belong to a group and go back to its manager; the others were taken
        // out of their pools when handed out, so they are deleted here directly.
        auto* owned = const_cast<Buffer*>(buffer);
        if (owned->GetFrameIndexedBuffer())
            frameBuffers->Release(owned);
        else
            delete owned;
    }
    liveBuffers.clear();
    // DestroyBuffer erases from generalBuffers, so the loop runs over a copy to keep its iterators
    // valid. It also uses bufferManager, which must still exist at this point.
    std::vector<const Nimbara::Buffer*> general(generalBuffers.begin(), generalBuffers.end());
    for (const Nimbara::Buffer* buffer : general)
        DestroyBuffer(const_cast<Nimbara::Buffer*>(buffer));
    retired.reset();
    delete frameBuffers;
    for (auto& entry : subLoads)
        delete entry.second;
    for (Pipeline* pipeline : pipelines)
        delete pipeline;
    for (RenderToTexture* target : renderTextures)
        delete target;
    // Cubes already released have left this set and belong to the retire queue, so none is deleted
    // twice.
    for (CubeMapRenderTexture* cube : cubeRenderTextures)
        delete cube;
    for (Texture* texture : textures)
        delete texture;
    for (Image* image : images)
        delete image;
    delete vertexPool;
    delete vertexPoolDynamic;
    delete indexPool;
    delete indexPoolDynamic;
    delete textureManager;
    delete bufferManager;
    delete samplerManager;
    delete device;
    delete physicalDevice;
    delete instance;
}

std::ostream& VulkanContext::Log() const
{
    return device->GetLogStream(2);
}

// Frame and settings ---------------------------------------------------------------------------------

void VulkanContext::SetStream(VkCommandBuffer buffer, int index)
{
    commandBuffer = buffer;
    for (Pipeline* pipeline : pipelines)
        pipeline->ResetRing();
    frameBuffers->ResetOffsets();
    if (index != -1) {
        frameIndex = index;
    } else {
        // With index -1 the frame is told by its command buffer. The first buffer seen gets 0, the
        // next 1, and one seen before gets its old number again, so a host that cycles through two
        // buffers yields 0, 1, 0, 1.
        auto found = frameIndices.find(buffer);
        if (found != frameIndices.end()) {
            frameIndex = found->second;
        } else {
            frameIndex = int(frameIndices.size());
            frameIndices[buffer] = frameIndex;
        }
    }
    // An index outside the buffered frames has no slot in the retire queue, so nothing is passed
    // to it.
    if (frameIndex >= 0 && frameIndex < numBufferedFrames)
        retired->BeginFrame(frameIndex);
}

int VulkanContext::SettingsChanged(const VulkanEnvironment* record)
{
    if (!record)
        return 0;
    // Takes over the render pass, sample count and formats; the instance, device and queue stay
    // those given at construction. The fields are set before the pipelines are remade, since
    // GetCurrentAttachments reads them. Returns 0 for a null record and 1 otherwise.
    environment.renderPass = record->renderPass;
    environment.sampleCount = record->sampleCount;
    environment.colorFormat = record->colorFormat;
    environment.depthFormat = record->depthFormat;
    for (Pipeline* pipeline : pipelines)
        pipeline->Remake();
    return 1;
}

// Describes what is being drawn into, in order of precedence: a current render texture, a current
// cube face, then the host's target. A render texture sets just its colour format and a cube adds
// depth; the host's sample count and render pass apply to neither.
AttachmentFormats VulkanContext::GetCurrentAttachments() const
{
    AttachmentFormats formats;
    if (activeTarget) {
        formats.color = activeTarget->GetFormat();
        return formats;
    }
    if (activeCube) {
        formats.color = activeCube->GetFormat();
        formats.depth = activeCube->GetDepthFormat();
        return formats;
    }
    formats.color = currentColorFormat;
    formats.depth = environment.depthFormat;
    formats.samples = Image::ToSampleCount(environment.sampleCount);
    formats.renderPass = environment.renderPass;
    return formats;
}

// The context's own buffer wins while it exists, which is how draws reach a render texture without
// the caller choosing a buffer. The result may be null, so the functions that record directly test
// it.
VkCommandBuffer VulkanContext::GetRecordingCommandBuffer() const
{
    return ownCommands ? ownCommands : commandBuffer;
}

void VulkanContext::SetModelviewMatrix(const double* m)
{
    // Null leaves the previous matrix in place. DrawLineStrip multiplies the stored values at the
    // time of its draw.
    if (m)
        std::memcpy(modelview, m, sizeof(modelview));
}

void VulkanContext::SetProjectionMatrix(const double* m)
{
    if (m)
        std::memcpy(projection, m, sizeof(projection));
}

void VulkanContext::EnableBlending(int source, int destination)
{
    blendState.enabled = true;
    blendState.sourceColor = source;
    blendState.destinationColor = destination;
    blendState.colorOperation = 0;
    blendState.alphaOperation = 0;
    // The pair 4 and 5 gets alpha factors of its own, 1 and 5. Other pairs reuse the colour
    // factors for alpha, so 1 and 1 also give 1 and 1 there.
    if (source == 4 && destination == 5) {
        blendState.sourceAlpha = 1;
        blendState.destinationAlpha = 5;
    } else {
        blendState.sourceAlpha = source;
        blendState.destinationAlpha = destination;
    }
}

void VulkanContext::DisableBlending()
{
    blendState = BlendState();
}

void VulkanContext::BackfaceCullClockwise(bool clockwise)
{
    // The sense is reversed on a cube face: clockwise gives 0 normally and 1 on a face. The flag
    // is read at the time of this call, so frontFace does not follow a later change of target.
    bool w = renderingToCubeFace ? !clockwise : clockwise;
    frontFace = w ? 0 : 1;
}

// Dynamic state does not carry over from one command buffer to another, so BeginOwnCommands calls
// this to repeat the stored culling and depth settings in a fresh one.
void VulkanContext::RecordDynamicState(VkCommandBuffer commands) const
{
    vkCmdSetCullMode(commands, cullBack ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE);
    vkCmdSetDepthTestEnable(commands, depthTest ? VK_TRUE : VK_FALSE);
    vkCmdSetDepthWriteEnable(commands, depthWrite ? VK_TRUE : VK_FALSE);
    vkCmdSetLineWidth(commands, 1.0f);
}

void VulkanContext::EnableBackfaceCulling(bool enable)
{
    // Stored as well as recorded: the stored value lets RecordDynamicState repeat it later, and
    // with no command buffer at hand it is the sole effect. The depth setters below work the same
    // way.
    cullBack = enable;
    if (VkCommandBuffer commands = GetRecordingCommandBuffer())
        vkCmdSetCullMode(commands, enable ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE);
}

void VulkanContext::EnableDepthReads(bool enable)
{
    depthTest = enable;
    if (VkCommandBuffer commands = GetRecordingCommandBuffer())
        vkCmdSetDepthTestEnable(commands, enable ? VK_TRUE : VK_FALSE);
}

void VulkanContext::EnableDepthWrites(bool enable)
{
    depthWrite = enable;
    if (VkCommandBuffer commands = GetRecordingCommandBuffer())
        vkCmdSetDepthWriteEnable(commands, enable ? VK_TRUE : VK_FALSE);
}

void VulkanContext::BindShader(Pipeline* pipeline)
{
    if (!pipeline)
        return;
    // The values passed to Bind are the ones remembered below. Both must stay in step, because
    // BindAgainIfStateChanged detects a change by comparing the current settings with these
    // copies.
    pipeline->Bind(GetRecordingCommandBuffer(), frameIndex, enabledTextures, blendState, frontFace);
    currentPipeline = pipeline;
    boundBlendState = blendState;
    boundFrontFace = frontFace;
    boundTextures = enabledTextures;
}

// Lets callers change blending, winding or textures after binding a shader: the draw functions
// call this first, and it binds again when one of the three differs. With no pipeline bound yet it
// does nothing.
void VulkanContext::BindAgainIfStateChanged()
{
    if (currentPipeline &&
        (!(blendState == boundBlendState) || frontFace != boundFrontFace || enabledTextures != boundTextures))
        BindShader(currentPipeline);
}

void VulkanContext::BindBuffer(RawBuffer* buffer, int bindingIndex)
{
    // The buffer is bound through the current pipeline, so a shader has to be bound first;
    // otherwise the call has no effect.
    if (currentPipeline)
        currentPipeline->BindBuffer(GetRecordingCommandBuffer(), buffer, bindingIndex);
}

// Shaders -------------------------------------------------------------------------------------------

Pipeline* VulkanContext::LoadShaderFromFile(const char* file)
{
    std::string name = file ? file : "";
    // Names too short to lose three characters are refused. The rest drop their last three,
    // whatever they are: "Shaders/Line.cg" becomes "Shaders/Line", from which the .vert.spv and
    // .frag.spv names and their .json reflections are formed.
    if (name.size() <= 2)
        return nullptr;
    std::string base = name.substr(0, name.size() - 3);
    ResourceFiles files(loader);
    Shader* vertex = Shader::Load(device, files, base + ".vert.spv", VK_SHADER_STAGE_VERTEX_BIT);
    if (!vertex)
        return nullptr;
    Shader* fragment = Shader::Load(device, files, base + ".frag.spv", VK_SHADER_STAGE_FRAGMENT_BIT);
    // Until the pipeline receives them, the loaded parts belong to this function, so each later
    // failure deletes what was loaded before it.
    if (!fragment) {
        delete vertex;
        return nullptr;
    }
    ShaderReflection* vertexReflection = ShaderReflection::Load(files, base + ".vert.spv.json", Log());
    if (!vertexReflection) {
        Log() << "Could not load vs reflection" << std::endl;
        delete vertex;
        delete fragment;
        return nullptr;
    }
    ShaderReflection* fragmentReflection = ShaderReflection::Load(files, base + ".frag.spv.json", Log());
    if (!fragmentReflection) {
        Log() << "Could not load ps reflection" << std::endl;
        delete vertex;
        delete fragment;
        delete vertexReflection;
        return nullptr;
    }
    auto* pipeline = new Pipeline(this, Pipeline::ChooseFromName(base + ".vert"), numBufferedFrames, base);
    pipeline->AddStage(vertex, vertexReflection);
    pipeline->AddStage(fragment, fragmentReflection);
    pipeline->Build();
    pipelines.insert(pipeline);
    return pipeline;
}

bool VulkanContext::IsPipeline(const void* pipeline) const
{
    // The pointer is compared with the set's keys and not dereferenced, so a stale or foreign
    // value just gives false.
    return pipeline && pipelines.count(static_cast<Pipeline*>(const_cast<void*>(pipeline))) != 0;
}

void VulkanContext::IncrementConstantBuffersOffset(Pipeline* pipeline)
{
    if (pipeline)
        pipeline->IncrementRing(GetRecordingCommandBuffer(), frameIndex);
}

void VulkanContext::SetConstantMatrix4AtLocation(Pipeline* pipeline, int location, const float* m)
{
    if (pipeline)
        pipeline->SetMatrix4(frameIndex, location, m);
}

void VulkanContext::SetConstantVector4AtLocation(Pipeline* pipeline, int location, const float* v)
{
    if (pipeline)
        pipeline->SetVector4(frameIndex, location, v);
}

// Textures ------------------------------------------------------------------------------------------

Texture* VulkanContext::MakeTexture(const void* data, uint64_t bytes, VkFormat format, int width, int height, int depth,
                                    VkFilter filter, VkSamplerAddressMode u, VkSamplerAddressMode v,
                                    VkSamplerAddressMode w, VkComponentMapping components, const std::string& name,
                                    const char* failure, bool mipmapped)
{
    // The image is kept in one set and its texture in another, because a texture does not own its
    // image; the destructor deletes textures before images. A failed upload deletes the image
    // before it is registered, and the caller's failure text is logged.
    auto* image = new Image(device);
    if (!name.empty())
        image->SetName(name);
    if (!image->LoadFromBuffer(data, bytes, format, width, height, depth, {0}, mipmapped)) {
        Log() << failure << std::endl;
        delete image;
        return nullptr;
    }
    if (!name.empty())
        image->SetName(name);
    images.insert(image);
    auto* texture = new Texture(image, filter, filter, u, v, w, components, samplerManager);
    textures.insert(texture);
    return texture;
}

Texture* VulkanContext::LoadTexture(const unsigned char* data, int width, int height, bool wrapS, bool wrapT)
{
    // No byte test is needed here: the largest permitted picture, 16384 x 16384 at 4 bytes a
    // texel, is 2^30 bytes, half of kMaxBytes.
    uint64_t texels = Texels(width, height, 1, kMaxTextureSide);
    if (!data || texels == 0) {
        Log() << "could not make the image" << std::endl;
        return nullptr;
    }
    std::vector<uint8_t> rgba(size_t(texels) * 4);
    for (uint64_t i = 0; i < texels; ++i) {
        // Two bytes a texel come in and four go out: the first is repeated in red, green and blue,
        // the second becomes alpha. The pair 200, 128 turns into 200, 200, 200, 128.
        uint8_t l = data[2 * i], a = data[2 * i + 1];
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = l;
        rgba[4 * i + 3] = a;
    }
    return MakeTexture(rgba.data(), rgba.size(), VK_FORMAT_R8G8B8A8_UNORM, width, height, 1, VK_FILTER_LINEAR,
                       Wrap(wrapS), Wrap(wrapT), Wrap(wrapT), Texture::IdentityComponents(), "",
                       "could not make the image", true);
}

Texture* VulkanContext::LoadTextureFromFile(const char* file, bool wrapS, bool wrapT, const std::string& name)
{
    std::string path = file ? file : "";
    std::vector<char> bytes;
    TGAImage decoded;
    // Reading and decoding share one test: decoding runs after a successful read, and either
    // failure gives the same message and null.
    if (!ResourceFiles(loader).Read(path, bytes) ||
        !DecodeTGA(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), decoded)) {
        Log() << "could not load: " << path << std::endl;
        return nullptr;
    }
    PixelImage pixels;
    pixels.pixels.assign(decoded.pixels.begin(), decoded.pixels.end());
    pixels.width = decoded.width;
    pixels.height = decoded.height;
    pixels.bitsPerPixel = decoded.bytesPerPixel * 8;
    // Pictures of 24 bits are widened so that a single Vulkan format covers both accepted depths;
    // one of 8 or 16 bits fails the next test.
    if (pixels.bitsPerPixel == 24)
        ExpandTo32Bits(pixels);
    if (pixels.bitsPerPixel != 32) {
        Log() << "unknown image format: " << path << std::endl;
        return nullptr;
    }
    std::string failure = "could not make an image: " + path;
    return MakeTexture(pixels.pixels.data(), pixels.pixels.size(), VK_FORMAT_R8G8B8A8_UNORM, pixels.width,
                       pixels.height, 1, VK_FILTER_LINEAR, Wrap(wrapS), Wrap(wrapT), Wrap(wrapT),
                       Texture::IdentityComponents(), name, failure.c_str(), true);
}

Texture* VulkanContext::Load3DTextureLA(const unsigned char* data, int width, int height, int depth, bool wrapS,
                                        bool wrapT, bool wrapR)
{
    const char* failure = "Nimbara::Vulkan::VulkanContext::Load3DTextureLA: could not make the image";
    uint64_t texels = Texels(width, height, depth, kMaxVolumeSide);
    // Two bytes a texel: a 1024-cubed volume needs exactly 2^31 bytes and passes, while 2048 x
    // 1024 x 1024 needs twice that and is refused.
    if (!data || texels == 0 || texels * 2 > kMaxBytes) {
        Log() << failure << std::endl;
        return nullptr;
    }
    // The data is uploaded as it stands in two channels, and the view does the spreading: red
    // feeds red, green and blue, and green feeds alpha. LoadTexture reaches the same result by
    // expanding the bytes.
    VkComponentMapping components{VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R,
                                  VK_COMPONENT_SWIZZLE_G};
    return MakeTexture(data, texels * 2, VK_FORMAT_R8G8_UNORM, width, height, depth, VK_FILTER_LINEAR, Wrap(wrapS),
                       Wrap(wrapT), Wrap(wrapR), components, "", failure);
}

Texture* VulkanContext::Load3DTextureRGB(const unsigned char* data, int width, int height, int depth, bool wrapS,
                                         bool wrapT, bool wrapR)
{
    const char* failure = "Nimbara::Vulkan::VulkanContext::Load3DTextureRGB: could not make the image";
    uint64_t texels = Texels(width, height, depth, kMaxVolumeSide);
    // Tested against the expanded size of 4 bytes a texel, not the 3 supplied, because the
    // expanded copy is what gets allocated and uploaded.
    if (!data || texels == 0 || texels * 4 > kMaxBytes) {
        Log() << failure << std::endl;
        return nullptr;
    }
    std::vector<uint8_t> rgba(size_t(texels) * 4);
    for (uint64_t i = 0; i < texels; ++i) {
        // Source texel i starts at byte 3i and its copy at 4i; the fourth byte is set to 0, so
        // sampled alpha is 0.
        std::memcpy(&rgba[4 * i], data + 3 * i, 3);
        rgba[4 * i + 3] = 0;
    }
    return MakeTexture(rgba.data(), rgba.size(), VK_FORMAT_R8G8B8A8_UNORM, width, height, depth, VK_FILTER_LINEAR,
                       Wrap(wrapS), Wrap(wrapT), Wrap(wrapR), Texture::IdentityComponents(), "", failure);
}

Texture* VulkanContext::LoadFloatTextureRGB(const float* data, int width, int height)
{
    const char* failure = "Nimbara::Vulkan::VulkanContext::LoadFloatTextureRGB: could not make the image";
    uint64_t texels = Texels(width, height, 1, kMaxTextureSide);
    // An expanded texel takes 16 bytes, four floats. The side limit would allow 2^32 bytes, so the
    // byte limit is what stops the largest pictures.
    if (!data || texels == 0 || texels * 16 > kMaxBytes) {
        Log() << failure << std::endl;
        return nullptr;
    }
    std::vector<float> rgba(size_t(texels) * 4);
    for (uint64_t i = 0; i < texels; ++i) {
        std::memcpy(&rgba[4 * i], data + 3 * i, 3 * sizeof(float));
        rgba[4 * i + 3] = 0;
    }
    // Sampled with nearest filtering and clamped edges, so shaders read the stored floats without
    // blending between neighbours.
    return MakeTexture(rgba.data(), rgba.size() * sizeof(float), VK_FORMAT_R32G32B32A32_SFLOAT, width, height, 1,
                       VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                       VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, Texture::IdentityComponents(), "", failure);
}

void VulkanContext::EnableTexture(void* handle, int unit)
{
    auto* texture = static_cast<Texture*>(handle);
    // The handle is checked against the known textures before use. If it is not one, the render
    // textures are asked in turn whether it is theirs, provided the frame index is in range. An
    // unknown handle leaves the unit's earlier texture as it was.
    if (texture && textures.count(texture)) {
        enabledTextures[unit] = texture;
        return;
    }
    if (handle && frameIndex >= 0 && frameIndex < numBufferedFrames) {
        // Any image of a render texture stands for the target: its picture, wherever it was drawn.
        for (RenderToTexture* target : renderTextures) {
            if (!target->Owns(handle))
                continue;
            if (Texture* picture = target->GetTexture(target->SampledFrame(frameIndex))) {
                enabledTextures[unit] = picture;
                return;
            }
        }
    }
    // A handle that is neither a texture of this context nor one of its render textures is not a
    // texture object: it is not enabled.
    Log() << "Nimbara::Vulkan::VulkanContext::EnableTexture: unknown texture handle" << std::endl;
}

void VulkanContext::SubLoad3DTextureLA(const unsigned char* data, int width, int height, int depth, int x, int y, int z,
                                       void* handle)
{
    auto* texture = static_cast<Texture*>(handle);
    if (!texture || !textures.count(texture)) {
        Log() << "Nimbara::Vulkan::VulkanContext::SubLoad3DTextureLA"
              << "textures.find(texture) == textures.end()" << std::endl;
        return;
    }
    // Just the pointer is stored, so the caller must keep the texels alive and unchanged until
    // ExecuteStream has run.
    pendingSubLoads.push_back({texture, data, width, height, depth, x, y, z});
}

// Carries out the queued updates in the order they were queued, so where two regions overlap the
// later one wins. Returns how many succeeded; failed ones are dropped from the queue too.
int VulkanContext::ExecuteStream()
{
    int done = 0;
    for (const PendingSubLoad& load : pendingSubLoads) {
        Image* image = load.texture->GetImage();
        // A reference to the map's slot, so the operation made on an image's first update is
        // stored by the assignment and its staging buffer is used again next time.
        SubLoadOperation*& operation = subLoads[image];
        if (!operation)
            operation = new SubLoadOperation(image);
        if (operation->SubLoad(load.data, load.width, load.height, load.depth, load.x, load.y, load.z))
            ++done;
    }
    pendingSubLoads.clear();
    return done;
}

// Render textures -----------------------------------------------------------------------------------

template <typename Target> Target* VulkanContext::Known(void* handle, const std::unordered_set<Target*>& made) const
{
    // The cast alone proves nothing about the handle; membership in the set does, and it is tested
    // before the target is touched. Callers can therefore pass unchecked pointers and test for
    // null.
    auto* target = static_cast<Target*>(handle);
    if (target && made.count(target))
        return target;
    Log() << "rtt not created here!!" << std::endl;
    return nullptr;
}

RenderToTexture* VulkanContext::InitRenderTexture(int width, int height, const std::string& name)
{
    if (Texels(width, height, 1, kMaxTextureSide) == 0) {
        Log() << "Nimbara::Vulkan::VulkanContext::InitRenderTexture: bad size" << std::endl;
        return nullptr;
    }
    // Made in the host's colour format, with the buffered frame count, and owned by renderTextures
    // until the destructor.
    auto* target =
        new RenderToTexture(width, height, environment.colorFormat, numBufferedFrames, name, device, samplerManager);
    renderTextures.insert(target);
    return target;
}

CubeMapRenderTexture* VulkanContext::InitRenderTextureCube(int width, int height, bool floatFormat, bool second,
                                                           const std::string& name)
{
    if (Texels(width, height, 1, kMaxTextureSide) == 0) {
        Log() << "Nimbara::Vulkan::VulkanContext::InitRenderTextureCube: bad size" << std::endl;
        return nullptr;
    }
    auto* cube = new CubeMapRenderTexture(width, height, floatFormat, second, numBufferedFrames, name, device);
    cubeRenderTextures.insert(cube);
    return cube;
}

VkCommandBuffer VulkanContext::BeginOwnCommands()
{
    // Work still being recorded is submitted before the member is overwritten; otherwise its
    // handle and commands would be lost.
    SubmitOwnCommands();
    ownCommands = device->AllocateCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY, true);
    if (ownCommands)
        RecordDynamicState(ownCommands);
    return ownCommands;
}

void VulkanContext::SubmitOwnCommands()
{
    if (!ownCommands)
        return;
    VkCommandBuffer commands = ownCommands;
    // Cleared before the flush, so GetRecordingCommandBuffer goes back to the host's buffer and a
    // second call finds nothing to submit.
    ownCommands = VK_NULL_HANDLE;
    device->FlushCommandBuffer(commands);
}

// Redirects drawing into a render texture. Rendering already in progress, even to this same
// target, is ended and submitted first; then a new command buffer is begun and the target becomes
// current. Draws go there until BindRenderTexture is called.
void VulkanContext::MakeRenderTextureCurrent(void* handle, bool clearToTransparent)
{
    RenderToTexture* target = Known(handle, renderTextures);
    if (!target) {
        return;
    }
    // Outside the buffered frames no command buffer is made and the target does not become
    // current; it merely receives a null handle with the index.
    if (frameIndex < 0 || frameIndex >= numBufferedFrames) {
        target->BeginRendering(VK_NULL_HANDLE, frameIndex);
        return;
    }
    // Despite its name, BindRenderTexture ends the rendering to the target it is given.
    if (activeTarget)
        BindRenderTexture(activeTarget);
    if (activeCube)
        BindRenderTextureCube(activeCube);
    VkCommandBuffer commands = BeginOwnCommands();
    if (!commands)
        return;
    target->BeginRendering(commands, frameIndex, clearToTransparent);
    activeTarget = target;
    // Set after the old target was ended, because ending one puts the host's colour format back.
    currentColorFormat = target->GetFormat();
}

void VulkanContext::ClearRenderTexture(float r, float g, float b, float a)
{
    // vkCmdClearAttachments is valid just inside active rendering, so without a current render
    // texture there is nothing to clear. The rectangle covers the whole target.
    if (!activeTarget || !ownCommands)
        return;
    VkClearAttachment attachment{};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    attachment.colorAttachment = 0;
    attachment.clearValue.color = {{r, g, b, a}};
    VkClearRect rect{};
    rect.rect = {{0, 0}, {uint32_t(activeTarget->GetWidth()), uint32_t(activeTarget->GetHeight())}};
    rect.baseArrayLayer = 0;
    rect.layerCount = 1;
    vkCmdClearAttachments(ownCommands, 1, &attachment, 1, &rect);
}

void VulkanContext::MakeRenderTextureCubeCurrent(void* handle, int face)
{
    CubeMapRenderTexture* cube = Known(handle, cubeRenderTextures);
    if (!cube) {
        return;
    }
    if (frameIndex < 0 || frameIndex >= numBufferedFrames) {
        cube->BeginFace(VK_NULL_HANDLE, frameIndex, face);
        return;
    }
    if (activeTarget)
        BindRenderTexture(activeTarget);
    if (activeCube)
        BindRenderTextureCube(activeCube);
    VkCommandBuffer commands = BeginOwnCommands();
    // If the face cannot be begun, the fresh command buffer is still submitted, so ownCommands
    // does not linger and catch later draws. If none was allocated, the submit returns at once.
    if (!commands || !cube->BeginFace(commands, frameIndex, face)) {
        SubmitOwnCommands();
        return;
    }
    activeCube = cube;
    // Read by BackfaceCullClockwise to reverse the winding, and reset by BindRenderTextureCube.
    renderingToCubeFace = true;
    currentColorFormat = cube->GetFormat();
}

void VulkanContext::BindRenderTexture(void* handle)
{
    RenderToTexture* target = Known(handle, renderTextures);
    if (!target) {
        return;
    }
    // Only the current target has rendering to end. The end is recorded before the buffer is
    // submitted, and activeTarget is cleared last, after which GetCurrentAttachments describes the
    // host's target again.
    if (activeTarget == target) {
        target->EndRendering(ownCommands, frameIndex);
        SubmitOwnCommands();
        activeTarget = nullptr;
    }
    currentColorFormat = environment.colorFormat;
}

void VulkanContext::BindRenderTextureCube(void* handle)
{
    CubeMapRenderTexture* cube = Known(handle, cubeRenderTextures);
    if (!cube) {
        return;
    }
    // The same steps as for a flat target: end the face, submit, forget the cube. The winding flag
    // and colour format return to the host's values.
    if (activeCube == cube) {
        cube->EndFace(ownCommands, frameIndex);
        SubmitOwnCommands();
        activeCube = nullptr;
    }
    renderingToCubeFace = false;
    currentColorFormat = environment.colorFormat;
}

void* VulkanContext::GetRenderTextureTextureHandle(void* handle)
{
    RenderToTexture* target = Known(handle, renderTextures);
    if (!target) {
        return nullptr;
    }
    // Picks the image of the frame that SampledFrame names, which need not be the current one.
    // EnableTexture accepts such a handle through its search of the render textures.
    return reinterpret_cast<void*>(target->GetImage(target->SampledFrame(frameIndex)));
}

void* VulkanContext::GetRenderTextureCubeTextureHandle(void* handle)
{
    CubeMapRenderTexture* cube = Known(handle, cubeRenderTextures);
    if (!cube) {
        return nullptr;
    }
    // One cube for every frame: it holds each face's latest picture.
    return reinterpret_cast<void*>(cube->GetImage());
}

void VulkanContext::ReleaseRenderTextureCube(void* handle)
{
    CubeMapRenderTexture* cube = Known(handle, cubeRenderTextures);
    if (!cube) {
        return;
    }
    // A cube still being drawn to is ended first, so its commands are submitted before it goes. It
    // is then erased from the set, which makes later calls with this handle fail in Known, and
    // ownership passes to the retire queue.
    if (activeCube == cube)
        BindRenderTextureCube(cube);
    cubeRenderTextures.erase(cube);
    // Frames in flight may still sample it.
    retired->Retire(std::unique_ptr<CubeMapRenderTexture>(cube));
}

// Vertex and index buffers --------------------------------------------------------------------------

BufferPool* VulkanContext::PoolFor(const Buffer* buffer, bool index) const
{
    if (index)
        return buffer->IsDynamic() ? indexPoolDynamic : indexPool;
    return buffer->IsDynamic() ? vertexPoolDynamic : vertexPool;
}

// Common path of both buffer kinds: check the size, take a per-frame buffer or a pooled one, or
// else create one. A successful result enters liveBuffers, which is what makes IsBuffer accept the
// handle later.
Buffer* VulkanContext::Allocate(int count, uint64_t elementBytes, int32_t kind, const std::string& name,
                                const BufferUsage& usage)
{
    // Computed in 64 bits, so the product cannot wrap. With 4-byte indices 536870912 elements make
    // exactly 2^31 bytes and pass; one more is refused.
    if (count <= 0 || uint64_t(count) * elementBytes > kMaxBytes) {
        Log() << "Nimbara::Vulkan::VulkanContext: refused a buffer of " << count << " elements" << std::endl;
        return nullptr;
    }
    Buffer* buffer = nullptr;
    // Per-frame copies exist for vertex buffers alone; an index buffer asked for with perFrame
    // takes the pooled path.
    if (usage.perFrame && kind == BufferKindVertex) {
        buffer = frameBuffers->Allocate(count, name, usage);
    } else {
        uint64_t size = uint64_t(count) * elementBytes;
        bool index = kind == BufferKindIndex;
        BufferPool* pool =
            index ? (usage.dynamic ? indexPoolDynamic : indexPool) : (usage.dynamic ? vertexPoolDynamic : vertexPool);
        buffer = pool->Take(size);
        if (!buffer) {
            buffer = new Buffer(device, kind, size, usage, 0, name);
            // The constructor cannot return a failure, so a missing Vulkan handle is the sign of
            // one; the object is deleted and null returned.
            if (!buffer->GetVkBuffer()) {
                delete buffer;
                buffer = nullptr;
            }
        }
    }
    if (buffer)
        liveBuffers.insert(buffer);
    return buffer;
}

Buffer* VulkanContext::AllocateVertexBuffer(int count, const std::string& name, const BufferUsage& usage)
{
    return Allocate(count, sizeof(Vertex), BufferKindVertex, name, usage);
}

Buffer* VulkanContext::AllocateIndexBuffer(int count, const std::string& name, const BufferUsage& usage)
{
    return Allocate(count, sizeof(uint32_t), BufferKindIndex, name, usage);
}

bool VulkanContext::IsBuffer(const void* buffer) const
{
    return buffer && liveBuffers.count(static_cast<const Buffer*>(buffer)) != 0;
}

void VulkanContext::ReleaseVertexBuffer(Buffer* buffer)
{
    if (!IsBuffer(buffer))
        return;
    // Erased before it is handed back, so a second release of the same handle is ignored until the
    // pool gives that buffer out again.
    liveBuffers.erase(buffer);
    if (buffer->GetFrameIndexedBuffer())
        frameBuffers->Release(buffer);
    else
        PoolFor(buffer, false)->Return(buffer);
}

void VulkanContext::ReleaseIndexBuffer(Buffer* buffer)
{
    if (!IsBuffer(buffer))
        return;
    liveBuffers.erase(buffer);
    // The release function, not the buffer, decides between index and vertex pools, so a buffer
    // must come back through the one that matches its allocation.
    PoolFor(buffer, true)->Return(buffer);
}

// Resolves a handle to the buffer for the current frame. A buffer without a group stands for
// itself; for an index beyond the buffered frames, -2 is passed in place of the index. Callers
// test the result for null.
Buffer* VulkanContext::FrameBufferOf(Buffer* buffer) const
{
    FrameIndexedBuffer* group = buffer->GetFrameIndexedBuffer();
    if (!group)
        return buffer;
    return group->GetFrameBuffer(frameIndex < numBufferedFrames ? frameIndex : -2);
}

Vertex* VulkanContext::GetVertices(Buffer* handle)
{
    if (!IsBuffer(handle))
        return nullptr;
    Buffer* buffer = FrameBufferOf(handle);
    if (!buffer)
        return nullptr;
    // A static buffer is written through staging memory and reaches the GPU when UnlockBuffer
    // uploads it. A dynamic one is written in place, so its pointer leads straight to the buffer's
    // mapped memory.
    if (!buffer->IsDynamic())
        return static_cast<Vertex*>(buffer->MapStaging());
    auto* mapped = static_cast<uint8_t*>(buffer->GetMainBuffer() ? buffer->GetMainBuffer()->GetMapped() : nullptr);
    if (!mapped) {
        Log() << "mappedData == nullptr!" << std::endl;
        return nullptr;
    }
    FrameIndexedBuffer* group = handle->GetFrameIndexedBuffer();
    // The same group offset is used by SetVertexBuffer, so what is written here is what the next
    // bind reads, as long as IncrementOffsetIndex is not called in between.
    return reinterpret_cast<Vertex*>(mapped + (group ? group->GetOffset() : 0));
}

unsigned int* VulkanContext::GetIndices(Buffer* handle)
{
    if (!IsBuffer(handle))
        return nullptr;
    // As for vertices, static indices go through staging and need UnlockBuffer, but there are no
    // per-frame copies or offsets to resolve.
    if (!handle->IsDynamic())
        return static_cast<unsigned int*>(handle->MapStaging());
    void* mapped = handle->GetMainBuffer() ? handle->GetMainBuffer()->GetMapped() : nullptr;
    if (!mapped)
        Log() << "mappedData == nullptr!" << std::endl;
    return static_cast<unsigned int*>(mapped);
}

// Shared checks for reading and writing part of a dynamic vertex buffer; null means the copy must
// not take place. Static buffers are refused, as their main buffer is not written directly.
uint8_t* VulkanContext::MappedVertices(Buffer* handle, int first, int count)
{
    Buffer* buffer = IsBuffer(handle) ? FrameBufferOf(handle) : nullptr;
    if (!buffer || first < 0 || count < 0)
        return nullptr;
    if (!buffer->IsDynamic()) {
        Log() << "Buffer is not mappable!" << std::endl;
        return nullptr;
    }
    auto* mapped = static_cast<uint8_t*>(buffer->GetMainBuffer() ? buffer->GetMainBuffer()->GetMapped() : nullptr);
    if (!mapped) {
        Log() << "mappedData == nullptr!" << std::endl;
        return nullptr;
    }
    // Widened before adding, so large int values cannot wrap. In a buffer of 100 vertices, 90 plus
    // 10 fits and 90 plus 11 is refused.
    if ((uint64_t(first) + uint64_t(count)) * sizeof(Vertex) > buffer->SizeInBytes())
        return nullptr;
    return mapped + size_t(first) * sizeof(Vertex);
}

bool VulkanContext::GetVertexBuffer(Buffer* handle, int first, Vertex* vertices, int count)
{
    uint8_t* mapped = vertices ? MappedVertices(handle, first, count) : nullptr;
    // A count of 0 copies nothing and still returns true if the handle and position pass.
    if (mapped)
        std::memcpy(vertices, mapped, size_t(count) * sizeof(Vertex));
    return mapped != nullptr;
}

bool VulkanContext::UpdateVertexBuffer(Buffer* handle, int first, const Vertex* vertices, int count)
{
    uint8_t* mapped = vertices ? MappedVertices(handle, first, count) : nullptr;
    if (mapped)
        std::memcpy(mapped, vertices, size_t(count) * sizeof(Vertex));
    return mapped != nullptr;
}

void VulkanContext::UnlockBuffer(Buffer* handle)
{
    if (!IsBuffer(handle))
        return;
    Buffer* buffer = FrameBufferOf(handle);
    // Uploads what GetVertices or GetIndices let the caller write to staging. Dynamic buffers were
    // written in place, so there is nothing to upload.
    if (buffer && !buffer->IsDynamic())
        buffer->UploadAll(false);
}

void VulkanContext::IncrementOffsetIndex(Buffer* handle)
{
    if (IsBuffer(handle) && handle->GetFrameIndexedBuffer())
        handle->GetFrameIndexedBuffer()->IncrementOffsetIndex(device);
}

Nimbara::Buffer* VulkanContext::CreateBuffer(const char* name, int type, int size, const BufferUsage& usage)
{
    auto* buffer = new BufferVk(name ? name : "", type, size, usage, this);
    generalBuffers.insert(buffer);
    return buffer;
}

void VulkanContext::DestroyBuffer(Nimbara::Buffer* buffer)
{
    // Unknown or already destroyed buffers are ignored, so a repeated call has no effect.
    if (!buffer || !generalBuffers.count(buffer))
        return;
    generalBuffers.erase(buffer);
    // The raw buffers are listed by the object about to be deleted, so the descriptor manager is
    // told about them first. The downcast holds because CreateBuffer puts BufferVk objects into
    // the set.
    for (RawBuffer* raw : static_cast<BufferVk*>(buffer)->GetRawBuffers())
        bufferManager->Forget(raw);
    delete buffer;
}

// Drawing -------------------------------------------------------------------------------------------

void VulkanContext::SetVertexBuffer(Buffer* handle)
{
    VkCommandBuffer commands = GetRecordingCommandBuffer();
    if (!commands || !IsBuffer(handle))
        return;
    FrameIndexedBuffer* group = handle->GetFrameIndexedBuffer();
    // Before the first SetStream a per-frame buffer binds its frame-0 copy.
    Buffer* buffer = group ? group->GetFrameBuffer(frameIndex < 0 ? -1 : frameIndex) : handle;
    if (!buffer || !buffer->GetVkBuffer())
        return;
    VkBuffer vkBuffer = buffer->GetVkBuffer();
    // A group's current offset moves the start of vertex data within the frame's copy, so draws
    // can go on counting vertices from 0.
    VkDeviceSize offset = group ? group->GetOffset() : 0;
    vkCmdBindVertexBuffers(commands, 0, 1, &vkBuffer, &offset);
}

void VulkanContext::SetIndexBuffer(Buffer* buffer)
{
    VkCommandBuffer commands = GetRecordingCommandBuffer();
    if (!commands || !IsBuffer(buffer) || !buffer->GetVkBuffer())
        return;
    // Indices are bound as 32-bit from offset 0, matching the element size in AllocateIndexBuffer
    // and the factor 4 in DrawStrip's range test.
    vkCmdBindIndexBuffer(commands, buffer->GetVkBuffer(), 0, VK_INDEX_TYPE_UINT32);
}

// The buffer argument serves the range test; the indices drawn come from whatever SetIndexBuffer
// bound last. Empty or negative ranges draw nothing.
void VulkanContext::DrawStrip(Buffer* indexBuffer, int firstIndex, int indexCount, int instanceCount, int firstInstance)
{
    VkCommandBuffer commands = GetRecordingCommandBuffer();
    if (!commands || indexCount <= 0 || firstIndex < 0 || instanceCount <= 0 || firstInstance < 0)
        return;
    // Indices outside the bound index buffer would be read past its end.
    if (IsBuffer(indexBuffer) && (uint64_t(firstIndex) + uint64_t(indexCount)) * 4 > indexBuffer->SizeInBytes())
        return;
    // Placed after the tests, so a rejected draw causes no rebind, and before the draw, which must
    // see the new state.
    BindAgainIfStateChanged();
    vkCmdDrawIndexed(commands, uint32_t(indexCount), uint32_t(instanceCount), uint32_t(firstIndex), 0,
                     uint32_t(firstInstance));
}

void VulkanContext::DrawPoints(int count, int first)
{
    VkCommandBuffer commands = GetRecordingCommandBuffer();
    if (commands && count > 0 && first >= 0) {
        BindAgainIfStateChanged();
        vkCmdDraw(commands, uint32_t(count), 1, uint32_t(first), 0);
    }
}

float VulkanContext::LineWidth(float width) const
{
    // Without wide lines only 1 is valid; with them, the device's range.
    const VkPhysicalDeviceFeatures& features = physicalDevice->GetFeatures();
    const VkPhysicalDeviceLimits& limits = physicalDevice->GetProperties().limits;
    // NaN is the one value unequal to itself; it is caught here because it would pass through the
    // comparisons below unpredictably.
    if (!features.wideLines || !(width == width))
        return 1.0f;
    // With a device range of 1 to 8, a width of 20 becomes 8 and 0.5 becomes 1.
    return std::min(std::max(width, limits.lineWidthRange[0]), limits.lineWidthRange[1]);
}

void VulkanContext::DrawLineStrip(Buffer* vertexBuffer, const float colour[4], int count, float width)
{
    // The line shader is loaded at the first line draw. The flag is set before loading, so a
    // failure is not followed by another load from disk at each later draw.
    if (!linePipeline && !lineAttempted) {
        lineAttempted = true;
        linePipeline = LoadShaderFromFile("Shaders/Line.cg");
        if (linePipeline) {
            lineModelViewProj = linePipeline->GetConstantLocation("nb_modelViewProj");
            lineColor = linePipeline->GetConstantLocation("nb_colorConstant");
        }
    }
    if (!linePipeline) {
        Log() << "Nimbara::Vulkan::VulkanContext::DrawLineStrip"
              << "pipeline == nullptr" << std::endl;
        return;
    }
    VkCommandBuffer commands = GetRecordingCommandBuffer();
    // Bound directly, not through BindShader, with no textures, default blending and the default
    // winding, so currentPipeline and the caller's stored settings are left alone.
    linePipeline->Bind(commands, frameIndex, {}, BlendState(), defaultFrontFace);
    if (lineModelViewProj >= 0) {
        // projection x modelview, both row-major.
        float product[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // Summed in double and narrowed once at the end, which keeps more precision than
                // multiplying floats. Entry (r, c) is row r of the projection times column c of
                // the modelview.
                double sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += projection[r * 4 + k] * modelview[k * 4 + c];
                product[r * 4 + c] = float(sum);
            }
        linePipeline->SetMatrix4(frameIndex, lineModelViewProj, product);
    }
    if (lineColor >= 0 && colour)
        linePipeline->SetVector4(frameIndex, lineColor, colour);
    SetVertexBuffer(vertexBuffer);
    if (commands && count > 0) {
        // Half the requested width is used, then fitted to the device: 6 becomes 3 where wide
        // lines allow it, and 1 where they are not supported.
        vkCmdSetLineWidth(commands, LineWidth(width * 0.5f));
        vkCmdDraw(commands, uint32_t(count), 1, 0, 0);
    }
}

}  // namespace Vulkan
}  // namespace Nimbara
