// The exported renderer interface of the OpenGL renderer library. Each export only forwards to the
// class that does the work; a null handle yields the export's failure value.
//
// Not exported yet (the library's binding then reports failure for them): shaders and shader
// constants, textures, render textures and render targets, drawing, pixel read-back and occlusion
// queries.
#include "BufferGL.h"
#include "Context.h"
#include "GLFunctions.h"
#include "NB_Buffer.h"
#include "RendererEnvironment.h"

namespace Nimbara {

namespace {

Context* AsContext(void* context)
{
    return static_cast<Context*>(context);
}

NB_Buffer* AsBuffer(void* buffer)
{
    return static_cast<NB_Buffer*>(buffer);
}

}  // namespace

extern "C" {

// Environment and context ---------------------------------------------------------------------------

void* SetEnvironment(bool, void*, ResourceLoader* resourceLoader, Allocator* allocator,
                     const char* userVertexShaderText, const char* userFragmentShaderText, bool avoidStalls,
                     const char* userVertexShaderFile, const char* userFragmentShaderFile, bool useUniformBuffers,
                     bool deferred, const NbVector<unsigned int>* userShaders, bool useGLDepthRange)
{
    return Context::SetEnvironment(resourceLoader, allocator, userVertexShaderText, userFragmentShaderText, avoidStalls,
                                   userVertexShaderFile, userFragmentShaderFile, useUniformBuffers, deferred,
                                   userShaders, useGLDepthRange);
}

void SetContext(void*) {}

bool ShutdownShaderSystem(void* context)
{
    return Context::Shutdown(AsContext(context));
}

bool HeartBeat()
{
    return Context::HeartBeat();
}

void SetUserShaders(const NbVector<unsigned int>* userShaders, void* context)
{
    if (Context* c = AsContext(context))
        c->SetUserShaders(userShaders);
}

void SetForceImmediate(bool immediate, void* context)
{
    if (Context* c = AsContext(context))
        c->SetForceImmediate(immediate);
}

bool GetForceImmediate(void* context)
{
    Context* c = AsContext(context);
    return c && c->GetForceImmediate();
}

int ExecuteStream(void* context)
{
    Context* c = AsContext(context);
    return c ? c->ExecuteStream() : 0;
}

void SetStream(void*, int, void*) {}

int SettingsChanged(void*, void*)
{
    return 0;
}

bool ContextBeingDeleted(void* nativeContext)
{
    return Context::ContextBeingDeleted(nativeContext);
}

void DeviceLost(void*) {}

void DeviceReset(void*) {}

void SetUserDefinedVertString(const char* text)
{
    Environment().userVertexText = text;
}

void SetUserDefinedFragString(const char* text)
{
    Environment().userFragmentText = text;
}

const char* GetUserDefinedVertString()
{
    return Environment().userVertexText;
}

const char* GetUserDefinedFragString()
{
    return Environment().userFragmentText;
}

// Render state --------------------------------------------------------------------------------------

bool PushAllState(void* context)
{
    if (Context* c = AsContext(context))
        c->PushAllState();
    return true;
}

bool PopAllState(void* context)
{
    if (Context* c = AsContext(context))
        c->PopAllState();
    return true;
}

bool SetDefaultState(void* context)
{
    if (Context* c = AsContext(context))
        c->SetDefaultState();
    return true;
}

bool EnableBlending(int sourceFactor, int destinationFactor, void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    c->EnableBlending(sourceFactor, destinationFactor);
    return true;
}

bool DisableBlending(void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    c->DisableBlending();
    return true;
}

bool EnableDepthReads(bool enable, void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    c->EnableDepthReads(enable);
    return true;
}

bool EnableDepthWrites(bool enable, void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    c->EnableDepthWrites(enable);
    return true;
}

bool EnableBackfaceCulling(bool enable, void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    c->EnableBackfaceCulling(enable);
    return true;
}

bool BackfaceCullClockwise(bool clockwise, void* context)
{
    if (Context* c = AsContext(context))
        c->SetBackfaceCullClockwise(clockwise);
    return true;
}

bool SetReverseZ(bool reverse, void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    c->SetReverseZ(reverse);
    return true;
}

// The fixed-function switches have no meaning in this renderer.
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
    Context* c = AsContext(context);
    if (c && color)
        c->ClearScreen(*color);
}

void ClearDepth(void* context)
{
    if (Context* c = AsContext(context))
        c->ClearDepth();
}

bool SetViewport(int x, int y, int width, int height, void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    c->SetViewport(x, y, width, height);
    return true;
}

bool GetViewport(int* x, int* y, int* width, int* height)
{
    return Context::ReadViewport(x, y, width, height);
}

bool SetDepthRange(float nearDepth, float farDepth, void* context)
{
    if (Context* c = AsContext(context))
        c->SetDepthRange(nearDepth, farDepth);
    return true;
}

bool GetDepthRange(float* nearDepth, float* farDepth)
{
    return Context::ReadDepthRange(nearDepth, farDepth);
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
    Context* c = AsContext(context);
    if (!c || !matrix)
        return false;
    c->SetModelviewMatrix(matrix);
    return true;
}

bool GetModelviewMatrix(double* matrix, void* context)
{
    Context* c = AsContext(context);
    if (!c || !matrix)
        return false;
    c->GetModelviewMatrix(matrix);
    return true;
}

bool SetProjectionMatrix(const double* matrix, void* context)
{
    Context* c = AsContext(context);
    if (!c || !matrix)
        return false;
    c->SetProjectionMatrix(matrix);
    return true;
}

bool SetTextureMatrix(const double* matrix, void* context)
{
    Context* c = AsContext(context);
    if (!c || !matrix)
        return false;
    c->SetTextureMatrix(matrix);
    return true;
}

bool GetTextureMatrix(double* matrix, void* context)
{
    Context* c = AsContext(context);
    if (!c || !matrix)
        return false;
    c->GetTextureMatrix(matrix);
    return true;
}

bool GetFOV(double* radians, void* context)
{
    Context* c = AsContext(context);
    if (!c || !radians)
        return false;
    *radians = c->GetFOV();
    return true;
}

// Vertex and index buffers --------------------------------------------------------------------------

void* AllocateVertexBuffer(int count, const char* debugName, const BufferUsage* usage, void* context)
{
    Context* c = AsContext(context);
    return c ? c->AllocateVertexBuffer(count, debugName, usage ? *usage : BufferUsage()) : nullptr;
}

bool LockVertexBuffer(void*)
{
    return true;
}

Vertex* GetVertices(void* vertexBuffer, void* context)
{
    Context* c = AsContext(context);
    return c ? c->GetVertices(AsBuffer(vertexBuffer)) : nullptr;
}

bool UnlockVertexBuffer(void* vertexBuffer, void* context)
{
    Context* c = AsContext(context);
    return c && c->UnlockVertexBuffer(AsBuffer(vertexBuffer));
}

bool GetVertexBuffer(void* vertexBuffer, int first, Vertex* vertices, int count, void* context)
{
    Context* c = AsContext(context);
    return c && c->GetVertexBuffer(AsBuffer(vertexBuffer), first, vertices, count);
}

bool UpdateVertexBuffer(void* vertexBuffer, int first, const Vertex* vertices, int count, bool colorsOnly,
                        void* context)
{
    Context* c = AsContext(context);
    return c && c->UpdateVertexBuffer(AsBuffer(vertexBuffer), first, vertices, count, colorsOnly);
}

bool ReleaseVertexBuffer(void* vertexBuffer, void* context)
{
    Context* c = AsContext(context);
    return c && c->ReleaseVertexBuffer(AsBuffer(vertexBuffer));
}

bool SetVertexBuffer(void* vertexBuffer, bool, void* context)
{
    Context* c = AsContext(context);
    return c && c->SetVertexBuffer(AsBuffer(vertexBuffer));
}

bool UnsetVertexBuffer(void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    c->UnsetVertexBuffer();
    return true;
}

bool IncrementOffsetIndex(void*, void*)
{
    return true;
}

void* AllocateIndexBuffer(int count, const char* debugName, const BufferUsage* usage, void* context)
{
    Context* c = AsContext(context);
    return c ? c->AllocateIndexBuffer(count, debugName, usage ? *usage : BufferUsage()) : nullptr;
}

bool LockIndexBuffer(void*, void*)
{
    return true;
}

unsigned int* GetIndices(void* indexBuffer, void* context)
{
    Context* c = AsContext(context);
    return c ? c->GetIndices(AsBuffer(indexBuffer)) : nullptr;
}

bool UnlockIndexBuffer(void* indexBuffer, void* context)
{
    Context* c = AsContext(context);
    return c && c->UnlockIndexBuffer(AsBuffer(indexBuffer));
}

bool ReleaseIndexBuffer(void* indexBuffer, void* context)
{
    Context* c = AsContext(context);
    return c && c->ReleaseIndexBuffer(AsBuffer(indexBuffer));
}

bool SetIndexBuffer(void* indexBuffer, void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    c->SetIndexBuffer(AsBuffer(indexBuffer));
    return true;
}

bool UnsetIndexBuffer(void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    c->UnsetIndexBuffer();
    return true;
}

// General buffers -----------------------------------------------------------------------------------

Buffer* CreateBuffer(const char* debugName, int type, int sizeBytes, const BufferUsage* usage, void* context)
{
    Context* c = AsContext(context);
    return c ? c->CreateBuffer(debugName, type, sizeBytes, usage ? *usage : BufferUsage()) : nullptr;
}

void DestroyBuffer(Buffer* buffer, void*)
{
    delete buffer;
}

uint64_t GetBufferAddress(void* buffer)
{
    NB_Buffer* b = AsBuffer(buffer);
    return b ? b->GetAddress() : 0;
}

void MakeBufferResident(void* buffer, bool resident)
{
    if (NB_Buffer* b = AsBuffer(buffer))
        b->MakeResident(resident);
}

bool IsBufferResident(void* buffer)
{
    NB_Buffer* b = AsBuffer(buffer);
    return b && b->IsResident();
}

bool DrawQuads(int, int, void*)
{
    return false;
}

// Capabilities --------------------------------------------------------------------------------------

bool HasInstancing()
{
    return SupportsInstancing();
}

bool HasBindlessTextures()
{
    return SupportsBindlessTextures();
}

bool HasUBOs()
{
    return SupportsUBOs();
}

bool HasSSBOs()
{
    return SupportsSSBOs();
}

bool Has64BitSupport()
{
    return Supports64Bit();
}

bool HasBindlessIndirectRendering()
{
    return SupportsBindlessIndirectRendering();
}

bool HasFloatTextures()
{
    return SupportsFloatTextures();
}

bool HasQuads()
{
    return false;
}

}  // extern "C"

}  // namespace Nimbara
