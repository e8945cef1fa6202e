// The exported renderer interface of the Vulkan renderer library. Each export converts its
// arguments and forwards to the context, or answers at once where the renderer has no such
// feature (occlusion queries, render targets of the Direct3D kind, luminance copies, fixed-function
// switches) or the state lives in the host's command buffer (viewport, depth range). A null
// context yields the export's failure value.
#include "Buffer.h"
#include "CubeMapRenderTexture.h"
#include "Pipeline.h"
#include "RenderToTexture.h"
#include "Texture.h"
#include "VulkanContext.h"

#include <Nimbara/RendererInterface.h>
#include <Nimbara/VulkanEnvironment.h>

#include <string>

namespace Nimbara {

namespace {

using Vulkan::Pipeline;
using Vulkan::VulkanContext;

VulkanContext* AsContext(void* context)
{
    return static_cast<VulkanContext*>(context);
}

Pipeline* AsPipeline(void* shader)
{
    return static_cast<Pipeline*>(shader);
}

Vulkan::Buffer* AsBuffer(void* buffer)
{
    return static_cast<Vulkan::Buffer*>(buffer);
}

std::string Text(const char* text)
{
    return text ? text : "";
}

// Stores a new texture through `out` (null first); true when one was made.
bool Hand(Vulkan::Texture* texture, void** out)
{
    if (out)
        *out = texture;
    return texture != nullptr;
}

const char kEmptyText[] = "";

}  // namespace

extern "C" {

// Environment and context ---------------------------------------------------------------------------

void* SetEnvironment(bool, void* environment, ResourceLoader* resourceLoader, Allocator*, const char*, const char*,
                     bool, const char*, const char*, bool, bool, const NbVector<unsigned int>*, bool)
{
    if (!environment)
        return nullptr;
    return new VulkanContext(*static_cast<const VulkanEnvironment*>(environment), resourceLoader);
}

void SetContext(void*) {}

bool ShutdownShaderSystem(void* context)
{
    delete AsContext(context);
    return true;
}

bool HeartBeat()
{
    return true;
}

void SetUserShaders(const NbVector<unsigned int>*, void*) {}

void SetForceImmediate(bool, void*) {}

bool GetForceImmediate(void*)
{
    return false;
}

int ExecuteStream(void* context)
{
    VulkanContext* c = AsContext(context);
    return c ? c->ExecuteStream() : 0;
}

void SetStream(void* commandBuffer, int frameIndex, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->SetStream(static_cast<VkCommandBuffer>(commandBuffer), frameIndex);
}

int SettingsChanged(void* environment, void* context)
{
    VulkanContext* c = AsContext(context);
    return c ? c->SettingsChanged(static_cast<const VulkanEnvironment*>(environment)) : 0;
}

bool ContextBeingDeleted(void*)
{
    return true;
}

void DeviceLost(void*) {}

void DeviceReset(void*) {}

void SetUserDefinedVertString(const char*) {}

void SetUserDefinedFragString(const char*) {}

const char* GetUserDefinedVertString()
{
    return kEmptyText;
}

const char* GetUserDefinedFragString()
{
    return kEmptyText;
}

// Render state --------------------------------------------------------------------------------------

bool PushAllState(void*)
{
    return true;
}

bool PopAllState(void*)
{
    return true;
}

bool SetDefaultState(void*)
{
    return true;
}

bool EnableBlending(int sourceFactor, int destinationFactor, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->EnableBlending(sourceFactor, destinationFactor);
    return true;
}

bool DisableBlending(void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->DisableBlending();
    return true;
}

bool EnableDepthReads(bool enable, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->EnableDepthReads(enable);
    return true;
}

bool EnableDepthWrites(bool enable, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->EnableDepthWrites(enable);
    return true;
}

bool EnableBackfaceCulling(bool enable, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->EnableBackfaceCulling(enable);
    return true;
}

bool BackfaceCullClockwise(bool clockwise, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->BackfaceCullClockwise(clockwise);
    return true;
}

bool SetReverseZ(bool, void*)
{
    return true;
}

bool EnableFog(bool, void*)
{
    return true;
}

bool ConfigureFog(double, double, double, const Color*, void*)
{
    return true;
}

bool EnableLighting(bool, void*)
{
    return true;
}

bool EnableTexture2D(bool, void*)
{
    return true;
}

bool EnableTexture3D(bool, void*)
{
    return true;
}

bool SetCurrentColor(const Color*, void*)
{
    return true;
}

void ClearScreen(const Color* color, void* context)
{
    if (VulkanContext* c = AsContext(context); c && color)
        c->ClearRenderTexture(color->r, color->g, color->b, color->a);
}

void ClearDepth(void*) {}

bool SetViewport(int, int, int, int, void*)
{
    return true;
}

bool GetViewport(int*, int*, int*, int*)
{
    return true;
}

bool SetDepthRange(float, float, void*)
{
    return true;
}

bool GetDepthRange(float* nearDepth, float* farDepth)
{
    if (nearDepth)
        *nearDepth = 0.0f;
    if (farDepth)
        *farDepth = 1.0f;
    return true;
}

bool HasPointSprites()
{
    return false;
}

bool EnablePointSprites()
{
    return false;
}

bool DisablePointSprites()
{
    return false;
}

// Matrices ------------------------------------------------------------------------------------------

bool SetModelviewMatrix(const double* matrix, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->SetModelviewMatrix(matrix);
    return true;
}

bool GetModelviewMatrix(double*, void*)
{
    return true;
}

bool SetProjectionMatrix(const double* matrix, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->SetProjectionMatrix(matrix);
    return true;
}

bool SetTextureMatrix(const double*, void*)
{
    return true;
}

bool GetTextureMatrix(double*, void*)
{
    return true;
}

bool GetFOV(double*, void*)
{
    return true;
}

// Shaders and constants -----------------------------------------------------------------------------

void* LoadShaderFromFile(const char* fileName, const char*, const char*, bool, const NbVector<NbString>*, void* context)
{
    VulkanContext* c = AsContext(context);
    return c ? c->LoadShaderFromFile(fileName) : nullptr;
}

void* LoadShaderFromSource(const char*, const char*, const char*, bool, const NbVector<NbString>*, void*)
{
    return nullptr;
}

void DeleteShader(void*, void*) {}

bool BindShader(void* shader, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->BindShader(AsPipeline(shader));
    return true;
}

bool UnbindShader(void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->UnbindShader();
    return true;
}

unsigned int GetShaderProgramObject(void*)
{
    return 0;
}

void* GetLineShader(void*)
{
    return nullptr;
}

int GetConstantLocation(void* shader, const char* name)
{
    Pipeline* pipeline = AsPipeline(shader);
    return pipeline ? pipeline->GetConstantLocation(Text(name)) : -1;
}

bool SetConstantVector4(void*, const char*, const float*)
{
    return true;
}

bool SetConstantMatrix4(void*, const char*, const float*)
{
    return true;
}

bool SetConstantInt(void*, const char*, int)
{
    return true;
}

void SetConstantVector4AtLocation(void* shader, int location, const float* values, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->SetConstantVector4AtLocation(AsPipeline(shader), location, values);
}

void SetConstantMatrix4AtLocation(void* shader, int location, const float* values, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->SetConstantMatrix4AtLocation(AsPipeline(shader), location, values);
}

bool PreConstantsSet(void*)
{
    return true;
}

bool PostConstantsSet(void*)
{
    return true;
}

bool IncrementConstantBuffersOffset(void* shader, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->IncrementConstantBuffersOffset(AsPipeline(shader));
    return true;
}

// Textures ------------------------------------------------------------------------------------------

bool LoadTextureFromFile(const char* path, void** texture, bool repeatS, bool repeatT, const char* debugName,
                         void* context)
{
    if (texture)
        *texture = nullptr;
    VulkanContext* c = AsContext(context);
    return c && Hand(c->LoadTextureFromFile(path, repeatS, repeatT, Text(debugName)), texture);
}

bool LoadTexture(const unsigned char* pixels, int width, int height, void** texture, bool repeatS, bool repeatT,
                 const char*, void* context)
{
    if (texture)
        *texture = nullptr;
    VulkanContext* c = AsContext(context);
    return c && Hand(c->LoadTexture(pixels, width, height, repeatS, repeatT), texture);
}

bool LoadFloatTextureRGB(const float* pixels, int width, int height, void** texture, const char*, void* context)
{
    if (texture)
        *texture = nullptr;
    VulkanContext* c = AsContext(context);
    return c && Hand(c->LoadFloatTextureRGB(pixels, width, height), texture);
}

bool LoadFloatTexture(const float*, int, int, void** texture, const char*, void*)
{
    if (texture)
        *texture = nullptr;
    return false;
}

bool Load3DTextureLA(const unsigned char* voxels, int width, int height, int depth, void** texture, bool repeatS,
                     bool repeatT, bool repeatR, const char*, void* context)
{
    if (texture)
        *texture = nullptr;
    VulkanContext* c = AsContext(context);
    return c && Hand(c->Load3DTextureLA(voxels, width, height, depth, repeatS, repeatT, repeatR), texture);
}

bool Load3DTextureRGB(const unsigned char* voxels, int width, int height, int depth, void** texture, bool repeatS,
                      bool repeatT, bool repeatR, const char*, void* context)
{
    if (texture)
        *texture = nullptr;
    VulkanContext* c = AsContext(context);
    return c && Hand(c->Load3DTextureRGB(voxels, width, height, depth, repeatS, repeatT, repeatR), texture);
}

bool Load3DTexture(const unsigned char*, int, int, int, void** texture, bool, bool, bool, const char*, void*)
{
    if (texture)
        *texture = nullptr;
    return false;
}

bool Load3DTextureFloat(const float*, int, int, int, void** texture, bool, bool, bool, const char*, void*)
{
    if (texture)
        *texture = nullptr;
    return false;
}

bool SubLoad3DTextureLA(const unsigned char* voxels, int width, int height, int depth, int x, int y, int z, int, int,
                        void* texture, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->SubLoad3DTextureLA(voxels, width, height, depth, x, y, z, texture);
    return false;
}

bool EnableTexture(void* texture, int unit, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->EnableTexture(texture, unit);
    return true;
}

bool Enable3DTexture(void* texture, int unit, void* context)
{
    return EnableTexture(texture, unit, context);
}

bool DisableTexture(int unit, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->DisableTexture(unit);
    return true;
}

bool ReleaseTexture(void*)
{
    return true;
}

void* GetNativeTexture(void* texture)
{
    return texture;
}

uint64_t GetTextureAddress(void*)
{
    return 0;
}

void MakeTextureAddressResident(uint64_t) {}

bool CreateLuminanceTexture(int, int, void**, const char*)
{
    return true;
}

bool CopyLuminanceFromScreen(int, int, int, int, unsigned char*)
{
    return true;
}

bool CopyLuminanceIntoTexture(void*, int, int, const unsigned char*)
{
    return true;
}

// Vertex and index buffers --------------------------------------------------------------------------

void* AllocateVertexBuffer(int count, const char* debugName, const BufferUsage* usage, void* context)
{
    VulkanContext* c = AsContext(context);
    return c ? c->AllocateVertexBuffer(count, Text(debugName), usage ? *usage : BufferUsage()) : nullptr;
}

bool LockVertexBuffer(void*)
{
    return true;
}

Vertex* GetVertices(void* vertexBuffer, void* context)
{
    VulkanContext* c = AsContext(context);
    return c ? c->GetVertices(AsBuffer(vertexBuffer)) : nullptr;
}

bool UnlockVertexBuffer(void* vertexBuffer, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->UnlockBuffer(AsBuffer(vertexBuffer));
    return true;
}

bool GetVertexBuffer(void* vertexBuffer, int first, Vertex* vertices, int count, void* context)
{
    VulkanContext* c = AsContext(context);
    return c && c->GetVertexBuffer(AsBuffer(vertexBuffer), first, vertices, count);
}

bool UpdateVertexBuffer(void* vertexBuffer, int first, const Vertex* vertices, int count, bool, void* context)
{
    VulkanContext* c = AsContext(context);
    return c && c->UpdateVertexBuffer(AsBuffer(vertexBuffer), first, vertices, count);
}

bool ReleaseVertexBuffer(void* vertexBuffer, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->ReleaseVertexBuffer(AsBuffer(vertexBuffer));
    return true;
}

bool SetVertexBuffer(void* vertexBuffer, bool, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->SetVertexBuffer(AsBuffer(vertexBuffer));
    return true;
}

bool UnsetVertexBuffer(void*)
{
    return true;
}

bool IncrementOffsetIndex(void* vertexBuffer, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->IncrementOffsetIndex(AsBuffer(vertexBuffer));
    return true;
}

void* AllocateIndexBuffer(int count, const char* debugName, const BufferUsage* usage, void* context)
{
    VulkanContext* c = AsContext(context);
    return c ? c->AllocateIndexBuffer(count, Text(debugName), usage ? *usage : BufferUsage()) : nullptr;
}

bool LockIndexBuffer(void*, void*)
{
    return true;
}

unsigned int* GetIndices(void* indexBuffer, void* context)
{
    VulkanContext* c = AsContext(context);
    return c ? c->GetIndices(AsBuffer(indexBuffer)) : nullptr;
}

bool UnlockIndexBuffer(void* indexBuffer, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->UnlockBuffer(AsBuffer(indexBuffer));
    return true;
}

bool ReleaseIndexBuffer(void* indexBuffer, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->ReleaseIndexBuffer(AsBuffer(indexBuffer));
    return true;
}

bool SetIndexBuffer(void* indexBuffer, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->SetIndexBuffer(AsBuffer(indexBuffer));
    return true;
}

bool UnsetIndexBuffer(void*)
{
    return true;
}

// General buffers -----------------------------------------------------------------------------------

Buffer* CreateBuffer(const char* debugName, int type, int sizeBytes, const BufferUsage* usage, void* context)
{
    VulkanContext* c = AsContext(context);
    return c ? c->CreateBuffer(debugName, type, sizeBytes, usage ? *usage : BufferUsage()) : nullptr;
}

void DestroyBuffer(Buffer* buffer, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->DestroyBuffer(buffer);
}

uint64_t GetBufferAddress(void*)
{
    return 0;
}

void MakeBufferResident(void*, bool) {}

bool IsBufferResident(void*)
{
    return false;
}

// Drawing -------------------------------------------------------------------------------------------

bool DrawStrip(void* indexBuffer, int firstIndex, int indexCount, int, bool, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->DrawStrip(AsBuffer(indexBuffer), firstIndex, indexCount, 1, 0);
    return true;
}

bool DrawStripInstanced(void* indexBuffer, int firstIndex, int indexCount, int, int instanceCount, int firstInstance,
                        void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->DrawStrip(AsBuffer(indexBuffer), firstIndex, indexCount, instanceCount, firstInstance);
    return true;
}

bool DrawMultiStrips(const NbVector<BindlessStripCommand>*, void*)
{
    return true;
}

bool DrawPoints(double, int count, int first, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->DrawPoints(count, first);
    return true;
}

bool DrawQuads(int, int, void*)
{
    return true;
}

bool DrawLineStrip(void* vertexBuffer, const Color* color, int count, float width, void* context)
{
    if (VulkanContext* c = AsContext(context)) {
        float colour[4] = {0, 0, 0, 1};
        if (color) {
            colour[0] = color->r;
            colour[1] = color->g;
            colour[2] = color->b;
            colour[3] = color->a;
        }
        c->DrawLineStrip(AsBuffer(vertexBuffer), colour, count, width);
    }
    return true;
}

bool DrawAALine(const Color*, double, const Vector3*, const Vector3*, void*)
{
    return true;
}

bool DrawAALines(const Color*, double, const NbVector<Vector3>*, void*)
{
    return true;
}

// Render textures and targets -----------------------------------------------------------------------

bool InitRenderTexture(int width, int height, void** renderTexture, const char* debugName, void* context)
{
    VulkanContext* c = AsContext(context);
    Vulkan::RenderToTexture* target = c ? c->InitRenderTexture(width, height, Text(debugName)) : nullptr;
    if (renderTexture)
        *renderTexture = target;
    return true;
}

bool MakeRenderTextureCurrent(void* renderTexture, bool clear, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->MakeRenderTextureCurrent(renderTexture, clear);
    return true;
}

bool BindRenderTexture(void* renderTexture, ThreadCameraStreamData*, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->BindRenderTexture(renderTexture);
    return true;
}

bool GetRenderTextureTextureHandle(void* renderTexture, void** texture, void* context)
{
    VulkanContext* c = AsContext(context);
    void* handle = c ? c->GetRenderTextureTextureHandle(renderTexture) : nullptr;
    if (texture)
        *texture = handle;
    return true;
}

bool ReleaseRenderTexture(void*, void*)
{
    return true;
}

bool InitRenderTextureCube(int width, int height, void** cube, bool floatFormat, bool mipmapped, const char* debugName,
                           void* context)
{
    VulkanContext* c = AsContext(context);
    Vulkan::CubeMapRenderTexture* target =
        c ? c->InitRenderTextureCube(width, height, floatFormat, mipmapped, Text(debugName)) : nullptr;
    if (cube)
        *cube = target;
    return true;
}

bool MakeRenderTextureCubeCurrent(void* cube, bool, int face, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->MakeRenderTextureCubeCurrent(cube, face);
    return true;
}

bool BindRenderTextureCube(void* cube, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->BindRenderTextureCube(cube);
    return true;
}

bool GetRenderTextureCubeTextureHandle(void* cube, void** texture)
{
    // The export carries no context, but needs none: every frame samples the cube's one image.
    if (texture)
        *texture = Vulkan::CubeMapRenderTexture::IsLive(cube)
                       ? reinterpret_cast<void*>(static_cast<Vulkan::CubeMapRenderTexture*>(cube)->GetImage())
                       : nullptr;
    return true;
}

bool ReleaseRenderTextureCube(void* cube, void* context)
{
    if (VulkanContext* c = AsContext(context))
        c->ReleaseRenderTextureCube(cube);
    return true;
}

bool InitRenderTarget(int, int, void** renderTarget)
{
    if (renderTarget)
        *renderTarget = nullptr;
    return false;
}

bool MakeRenderTargetCurrent(void*)
{
    return false;
}

bool RestoreRenderTarget(void*)
{
    return false;
}

bool ReleaseRenderTarget(void*)
{
    return false;
}

bool GetPixels(int, int, int, int, void*, bool, void*)
{
    return false;
}

bool SetPixels(int, int, int, int, const void*, void*)
{
    return false;
}

// Occlusion queries ---------------------------------------------------------------------------------

bool StartOcclusionQuery(void** query)
{
    if (query)
        *query = nullptr;
    return false;
}

bool EndOcclusionQuery(void*)
{
    return false;
}

unsigned int GetOcclusionQueryResult(void*)
{
    return 0;
}

// Capabilities --------------------------------------------------------------------------------------

bool HasInstancing()
{
    return true;
}

bool HasBindlessTextures()
{
    return true;
}

bool HasUBOs()
{
    return true;
}

bool HasSSBOs()
{
    return true;
}

bool Has64BitSupport()
{
    return true;
}

bool HasBindlessIndirectRendering()
{
    return false;
}

bool HasFloatTextures()
{
    return true;
}

bool HasQuads()
{
    return false;
}

}  // extern "C"

}  // namespace Nimbara
