// The exported renderer interface of the OpenGL renderer library. Each export only forwards to the
// class that does the work; a null handle yields the export's failure value. The render targets of
// the Direct3D kind and pixel read-back and write-back are not offered: they answer false.
#include "BufferGL.h"
#include "Context.h"
#include "CubeMapFboManager.h"
#include "GLError.h"
#include "GLFunctions.h"
#include "NB_Buffer.h"
#include "OcclusionQuery.h"
#include "ReadBackTarget.h"
#include "RendererEnvironment.h"
#include "Shader.h"
#include "TextureLoader.h"
#include "TextureRenderer.h"

namespace Nimbara {

namespace {

// The cast checks nothing: null stays null, which the exports test for, but a pointer to an ended
// context passes as if it were good. Only the exports that may be called after a context's end ask
// Context::IsLive first.
Context* AsContext(void* context)
{
    return static_cast<Context*>(context);
}

NB_Buffer* AsBuffer(void* buffer)
{
    return static_cast<NB_Buffer*>(buffer);
}

Shader* AsShader(void* shader)
{
    return static_cast<Shader*>(shader);
}

// The handle is the record, not the GL name. It may also be the record inside a cube target, as
// GetRenderTextureCubeTextureHandle gives out, so a valid handle need not be an allocation of its
// own.
TextureRecord* AsTexture(void* texture)
{
    return static_cast<TextureRecord*>(texture);
}

// Stores a new texture through `out`; false (nothing stored) for null.
bool Hand(TextureRecord* texture, void** out)
{
    if (!texture)
        return false;
    // Without a place to store the handle nobody could ever release the texture, so it is released
    // here and the caller gets false. The load has already run by then, because the callers create
    // the texture before they call Hand.
    if (out)
        *out = texture;
    else
        TextureLoader::Release(texture);
    return out != nullptr;
}

}  // namespace

extern "C" {

// Environment and context ---------------------------------------------------------------------------

void* SetEnvironment(bool, void*, ResourceLoader* resourceLoader, Allocator* allocator,
                     const char* userVertexShaderText, const char* userFragmentShaderText, bool avoidStalls,
                     const char* userVertexShaderFile, const char* userFragmentShaderFile, bool useUniformBuffers,
                     bool deferred, const NbVector<unsigned int>* userShaders, bool useGLDepthRange)
{
    // The two unnamed leading parameters are dropped; the rest is passed on in a different order
    // from the export's own only in that they are missing. The result is the handle that the other
    // exports take as context.
    return Context::SetEnvironment(resourceLoader, allocator, userVertexShaderText, userFragmentShaderText, avoidStalls,
                                   userVertexShaderFile, userFragmentShaderFile, useUniformBuffers, deferred,
                                   userShaders, useGLDepthRange);
}

// Does nothing: the exports that need a context receive it as an argument, so there is no current
// one to set here.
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
    // The usual form for exports without a result: with a null context the call is silently left
    // out, and the host is not told.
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
    // A null context counts as zero, the same answer a host could read as nothing executed.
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
    // Goes into the library-wide environment and not into a context, so no handle is needed;
    // GetUserDefinedVertString reads the same field back.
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
    // Answers true for a null context too, although nothing is pushed then. PopAllState,
    // SetDefaultState, BackfaceCullClockwise and SetDepthRange do the same, so their result does
    // not show whether a context was there.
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
    // Unlike PushAllState, the switches written in this form report a null context as false, so a
    // host can tell that the state was not changed.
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
    // Answers true without doing anything, so a host that checks the result carries on as if the
    // switch had worked. The same goes for lighting, the texture switches and the current colour.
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
    // Both are needed: a null colour leaves the screen uncleared and does not fall back to a
    // default colour.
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
    // Takes no context because Context::ReadViewport is static; the four pointers are passed on
    // untested. GetDepthRange works in the same way.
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
    // The enable and disable calls below also answer false, so the three agree that the feature is
    // absent. DrawPoints is separate and does not depend on them.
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
    // The matrix exports test both pointers before the call, so on false the context's matrices
    // are unchanged and the host's output array is not written.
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
    // On failure the host's variable keeps its old value, so the result must be checked before the
    // angle is used.
    if (!c || !radians)
        return false;
    *radians = c->GetFOV();
    return true;
}

// Vertex and index buffers --------------------------------------------------------------------------

void* AllocateVertexBuffer(int count, const char* debugName, const BufferUsage* usage, void* context)
{
    Context* c = AsContext(context);
    // A null usage stands for a default-made BufferUsage, so hosts without special wishes can
    // leave it out. AllocateIndexBuffer and CreateBuffer treat it alike. A null context gives a
    // null handle.
    return c ? c->AllocateVertexBuffer(count, debugName, usage ? *usage : BufferUsage()) : nullptr;
}

bool LockVertexBuffer(void*)
{
    // Nothing is done at this point and even a null buffer gets true. The memory to write to comes
    // from GetVertices, and the buffer is handed back through UnlockVertexBuffer, which does reach
    // the context.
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
    // The && keeps a null context from being used and turns it into false; otherwise the answer is
    // the context's own. Many of the exports below rely on this short form.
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
    // After its context ended (the host still holds the handle) the buffer goes on its own; the
    // ended context is not touched.
    if (context && !Context::IsLive(context))
        return Context::ReleaseOrphanedBuffer(AsBuffer(vertexBuffer));
    // A null context passes the test above, since that one asks only about non-null handles, and
    // ends here as false: the buffer is not released. A host whose context has ended must
    // therefore pass the old handle, not null.
    Context* c = AsContext(context);
    return c && c->ReleaseVertexBuffer(AsBuffer(vertexBuffer));
}

bool SetVertexBuffer(void* vertexBuffer, bool, void* context)
{
    Context* c = AsContext(context);
    // The unnamed flag is not used. False can mean a null context as well as a refusal by the
    // context.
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
    // Nothing is counted here, but true is answered so that hosts calling it between draws do not
    // see a failure.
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
    // The liveness test has to stand before the first use of the handle. A pointer to an ended
    // context is not null, so the c && test below would let it through and the call would run on
    // freed memory.
    if (context && !Context::IsLive(context))
        return Context::ReleaseOrphanedBuffer(AsBuffer(indexBuffer));
    Context* c = AsContext(context);
    return c && c->ReleaseIndexBuffer(AsBuffer(indexBuffer));
}

bool SetIndexBuffer(void* indexBuffer, void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    // Unlike SetVertexBuffer, the context's call has no result to pass on, so true says only that
    // the context was not null.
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
    // Goes straight to delete and not through the context, so the unnamed handle is not looked at.
    // Deleting null does nothing, which is why there is no test.
    delete buffer;
}

uint64_t GetBufferAddress(void* buffer)
{
    NB_Buffer* b = AsBuffer(buffer);
    // The buffer address exports work on the buffer alone. A null buffer reads as address 0 and,
    // in IsBufferResident, as not resident.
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
    // Refused for every call, in keeping with HasQuads, which answers false. A change to one needs
    // the other changed with it.
    return false;
}

// Capabilities --------------------------------------------------------------------------------------

bool HasInstancing()
{
    // The capability exports take no context: each asks a library-wide Supports function, so the
    // answer cannot differ from one renderer context to another through the handle.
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

// Shaders and constants ----------------------------------------------------------------------------

void* LoadShaderFromFile(const char* fileName, const char* userVertexShaderFile, const char* userFragmentShaderFile,
                         bool nameObjects, const NbVector<NbString>* defines, void* context)
{
    Context* c = AsContext(context);
    // The result is a Shader handle for BindShader and the constant setters, not a GL program
    // name; GetShaderProgramObject gives that. Null means a null context or whatever failure the
    // context reports as null.
    return c ? c->LoadShaderFromFile(fileName, userVertexShaderFile, userFragmentShaderFile, nameObjects, defines)
             : nullptr;
}

void* LoadShaderFromSource(const char*, const char*, const char*, bool, const NbVector<NbString>*, void*)
{
    // Building from source text is not offered. Null is the same failure value LoadShaderFromFile
    // gives, so a host needs no separate handling and must load from files.
    return nullptr;
}

void DeleteShader(void* shader, void* context)
{
    // An ended context deleted its shaders with it.
    if (Context::IsLive(context))
        AsContext(context)->DeleteShader(AsShader(shader));
}

bool BindShader(void* shader, void* context)
{
    Context* c = AsContext(context);
    return c && c->BindShader(AsShader(shader));
}

bool UnbindShader(void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    c->UnbindShader();
    return true;
}

unsigned int GetShaderProgramObject(void* shader)
{
    Shader* s = AsShader(shader);
    // Name 0 is no program in GL, so it can stand for a null shader without being mistaken for a
    // real one.
    return s ? s->GetProgram() : 0;
}

void* GetLineShader(void* context)
{
    Context* c = AsContext(context);
    Shader* line = c ? c->GetLineShader() : nullptr;
    // Gives the GL program name packed into a pointer, not a Shader. Program 7 comes back as
    // pointer value 7, so it must never be dereferenced or passed to BindShader or another export
    // that takes a shader handle. Going through uintptr_t widens the name to pointer size first.
    return line ? reinterpret_cast<void*>(static_cast<uintptr_t>(line->GetProgram())) : nullptr;
}

int GetConstantLocation(void* shader, const char* name)
{
    Shader* s = AsShader(shader);
    // GL itself reports an unknown uniform as location -1, so a null shader looks to the host like
    // a shader without that constant.
    return s ? s->GetConstantLocation(name) : -1;
}

bool SetConstantVector4(void* shader, const char* name, const float* values)
{
    Shader* s = AsShader(shader);
    // The setters by name report success, so false covers a null shader and whatever the shader
    // refuses. Those by location further down return nothing.
    return s && s->SetConstantVector4(name, values);
}

bool SetConstantMatrix4(void* shader, const char* name, const float* values)
{
    Shader* s = AsShader(shader);
    return s && s->SetConstantMatrix4(name, values);
}

bool SetConstantInt(void* shader, const char* name, int value)
{
    Shader* s = AsShader(shader);
    return s && s->SetConstantInt(name, value);
}

void SetConstantVector4AtLocation(void* shader, int location, const float* values, void*)
{
    // Neither a null shader nor a bad location can be reported, as there is no result. The
    // location is meant to come from GetConstantLocation on the same shader, because GL locations
    // belong to one program.
    if (Shader* s = AsShader(shader))
        s->SetConstantVector4AtLocation(location, values);
}

void SetConstantMatrix4AtLocation(void* shader, int location, const float* values, void*)
{
    if (Shader* s = AsShader(shader))
        s->SetConstantMatrix4AtLocation(location, values);
}

bool PreConstantsSet(void* shader)
{
    Shader* s = AsShader(shader);
    return s && s->PreConstantsSet();
}

bool PostConstantsSet(void* shader)
{
    Shader* s = AsShader(shader);
    return s && s->PostConstantsSet();
}

bool IncrementConstantBuffersOffset(void*, void*)
{
    // There is no offset kept here to move on, so the call is accepted and ignored.
    return true;
}

// Textures ------------------------------------------------------------------------------------------

bool LoadTextureFromFile(const char* path, void** texture, bool repeatS, bool repeatT, const char* debugName, void*)
{
    // The loader comes from the shared environment, so what SetEnvironment was given decides where
    // files are read. The unnamed context is not used, and Hand turns a failed load into false.
    return Hand(TextureLoader::LoadFile(Environment().resourceLoader, path, repeatS, repeatT, debugName), texture);
}

bool LoadTexture(const unsigned char* pixels, int width, int height, void** texture, bool repeatS, bool repeatT,
                 const char* debugName, void*)
{
    // The pixels are taken as luminance and alpha pairs although the export's name does not say
    // so; an RGB or single-channel array would be read wrongly.
    return Hand(TextureLoader::LoadLuminanceAlpha(pixels, width, height, repeatS, repeatT, debugName), texture);
}

bool LoadFloatTextureRGB(const float* pixels, int width, int height, void** texture, const char* debugName, void*)
{
    return Hand(TextureLoader::LoadFloatRGB(pixels, width, height, debugName), texture);
}

bool LoadFloatTexture(const float* pixels, int width, int height, void** texture, const char* debugName, void*)
{
    return Hand(TextureLoader::LoadFloat(pixels, width, height, debugName), texture);
}

bool Load3DTextureLA(const unsigned char* voxels, int width, int height, int depth, void** texture, bool repeatS,
                     bool repeatT, bool repeatR, const char* debugName, void*)
{
    // The three 3D loads share one loader and differ only in the number after the depth: 2 here, 3
    // for RGB and 1 for Load3DTexture.
    return Hand(TextureLoader::Load3D(voxels, width, height, depth, 2, repeatS, repeatT, repeatR, debugName), texture);
}

bool Load3DTextureRGB(const unsigned char* voxels, int width, int height, int depth, void** texture, bool repeatS,
                      bool repeatT, bool repeatR, const char* debugName, void*)
{
    return Hand(TextureLoader::Load3D(voxels, width, height, depth, 3, repeatS, repeatT, repeatR, debugName), texture);
}

bool Load3DTexture(const unsigned char* voxels, int width, int height, int depth, void** texture, bool repeatS,
                   bool repeatT, bool repeatR, const char* debugName, void*)
{
    return Hand(TextureLoader::Load3D(voxels, width, height, depth, 1, repeatS, repeatT, repeatR, debugName), texture);
}

bool Load3DTextureFloat(const float*, int, int, int, void**, bool, bool, bool, const char*, void*)
{
    // Float volumes are refused before anything is touched, so the host's texture pointer keeps
    // its old value and must not be used after false.
    return false;
}

bool SubLoad3DTextureLA(const unsigned char* voxels, int width, int height, int depth, int x, int y, int z,
                        int rowPitch, int slicePitch, void* texture, void* context)
{
    Context* c = AsContext(context);
    TextureRecord* t = AsTexture(texture);
    // The context works with GL names, so the record is opened here and its name passed on; that
    // is why a null texture has to be caught first.
    return c && t && c->SubLoad3DTextureLA(voxels, width, height, depth, x, y, z, rowPitch, slicePitch, t->name);
}

bool EnableTexture(void* texture, int unit, void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    TextureRecord* t = AsTexture(texture);
    // A null texture is allowed and becomes name 0, which in GL stands for no texture, so this can
    // also clear a unit. Enable3DTexture differs: it answers false for null and leaves the unit as
    // it was.
    c->EnableTexture(t ? t->name : 0, unit, GL_TEXTURE_2D);
    return true;
}

bool Enable3DTexture(void* texture, int unit, void* context)
{
    Context* c = AsContext(context);
    TextureRecord* t = AsTexture(texture);
    if (!c || !t)
        return false;
    c->EnableTexture(t->name, unit, GL_TEXTURE_3D);
    return true;
}

bool DisableTexture(int, void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    // The unit given by the host is not passed on, as the context's call takes no argument.
    c->DisableTexture();
    return true;
}

bool ReleaseTexture(void* texture)
{
    return TextureLoader::Release(AsTexture(texture));
}

void* GetNativeTexture(void* texture)
{
    TextureRecord* t = AsTexture(texture);
    // The GL name travels as a pointer value: texture 12 comes back as pointer 12. It is not a
    // texture handle, so it must not go into EnableTexture or ReleaseTexture, which would read it
    // as a record.
    return t ? reinterpret_cast<void*>(static_cast<uintptr_t>(t->name)) : nullptr;
}

uint64_t GetTextureAddress(void* texture)
{
    return TextureLoader::GetAddress(AsTexture(texture));
}

void MakeTextureAddressResident(uint64_t address)
{
    TextureLoader::MakeAddressResident(address);
}

bool CreateLuminanceTexture(int width, int height, void** texture, const char* debugName)
{
    return Hand(TextureLoader::CreateLuminance(width, height, debugName), texture);
}

bool CopyLuminanceFromScreen(int, int, int width, int height, unsigned char* pixels)
{
    return TextureLoader::CopyFromScreen(width, height, pixels);
}

bool CopyLuminanceIntoTexture(void* texture, int width, int height, const unsigned char* pixels)
{
    return TextureLoader::CopyIntoTexture(AsTexture(texture), width, height, pixels);
}

// Drawing -------------------------------------------------------------------------------------------

bool DrawStrip(void*, int firstIndex, int indexCount, int, bool applyConstants, void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    // Only the index range and the constants flag matter; the unnamed buffer and count are
    // ignored, so the buffers to draw from have to be set beforehand with SetVertexBuffer and
    // SetIndexBuffer.
    c->DrawStrip(firstIndex, indexCount, applyConstants);
    return true;
}

bool DrawStripInstanced(void*, int firstIndex, int indexCount, int, int instanceCount, int, void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    // Takes the same index range as DrawStrip plus the instance count. There is no constants flag
    // in this form, and the remaining unnamed values are ignored.
    c->DrawStripInstanced(firstIndex, indexCount, instanceCount);
    return true;
}

bool DrawMultiStrips(const NbVector<BindlessStripCommand>* commands, void* context)
{
    Context* c = AsContext(context);
    return c && commands && c->DrawMultiStrips(*commands);
}

bool DrawPoints(double pointSize, int count, int first, void* context)
{
    Context* c = AsContext(context);
    if (!c)
        return false;
    c->DrawPoints(pointSize, count, first);
    return true;
}

bool DrawLineStrip(void* vertexBuffer, const Color* color, int count, float width, void* context)
{
    Context* c = AsContext(context);
    // The colour is passed by reference, so a null one must be stopped here; the buffer may arrive
    // as null and is left to the context.
    return c && color && c->DrawLineStrip(AsBuffer(vertexBuffer), *color, count, width);
}

bool DrawAALine(const Color* color, double width, const Vector3* from, const Vector3* to, void* context)
{
    Context* c = AsContext(context);
    if (!c || !color || !from || !to)
        return false;
    // DrawLines wants its points in one array, while the host gives two separate pointers, so they
    // are copied side by side. The array lives only until this function returns.
    const Vector3 points[2] = {*from, *to};
    return c->DrawLines(*color, static_cast<float>(width), points, 2, true);
}

bool DrawAALines(const Color* color, double width, const NbVector<Vector3>* points, void* context)
{
    Context* c = AsContext(context);
    if (!c || !color || !points)
        return false;
    // Shares DrawLines with DrawAALine; apart from the points, only the last argument differs,
    // true there and false here. An empty list is not caught here and arrives as a count of 0.
    return c->DrawLines(*color, static_cast<float>(width), points->data(), points->size(), false);
}

// Render textures and targets -------------------------------------------------------------------------

bool InitRenderTexture(int width, int height, void** renderTexture, const char* debugName, void* context)
{
    TextureRendererFBO* target = TextureRendererFBO::CreateInitialized(width, height, AsContext(context), debugName);
    // One branch covers two failures. If creation failed, target is null and delete does nothing;
    // if the host gave no place for the handle, the finished target is freed, since nobody could
    // release it later.
    if (!target || !renderTexture) {
        delete target;
        return false;
    }
    *renderTexture = target;
    return true;
}

bool MakeRenderTextureCurrent(void* renderTexture, bool clear, void*)
{
    return renderTexture && static_cast<TextureRenderer*>(renderTexture)->MakeCurrent(clear);
}

bool BindRenderTexture(void* renderTexture, ThreadCameraStreamData* cameraData, void*)
{
    return renderTexture && static_cast<TextureRenderer*>(renderTexture)->Bind(cameraData);
}

bool GetRenderTextureTextureHandle(void* renderTexture, void** texture, void*)
{
    // Both tests come before the write, so on false the host's pointer is unchanged. The render
    // texture keeps its own handle and the host gets only a way to reach its texture.
    if (!renderTexture || !texture)
        return false;
    *texture = static_cast<TextureRenderer*>(renderTexture)->GetTexture();
    return true;
}

bool ReleaseRenderTexture(void* renderTexture, void*)
{
    if (!renderTexture)
        return false;
    delete static_cast<TextureRenderer*>(renderTexture);
    return true;
}

bool InitRenderTextureCube(int width, int height, void** cube, bool floatFormat, bool mipmapped, const char* debugName,
                           void* context)
{
    // Tested before creation, so unlike InitRenderTexture there is no finished target to undo.
    if (!cube)
        return false;
    // With a null context the expression c && c->HasNoStateQueries() is false, so the target then
    // queries the bindings and restores them, which costs queries but needs no context.
    Context* c = AsContext(context);
    *cube = CubeRenderTarget::Create(width, height, floatFormat, mipmapped, debugName, c && c->HasNoStateQueries());
    // On failure null has already been stored in the host's variable, so an old handle there does
    // not survive a failed call.
    return *cube != nullptr;
}

bool MakeRenderTextureCubeCurrent(void* cube, bool, int face, void*)
{
    // MakeCurrent answers true for any face number, also one outside 0 to 5, so false here means
    // only a null handle. The unnamed flag is not used, so nothing is cleared by this call.
    return cube && static_cast<CubeRenderTarget*>(cube)->MakeCurrent(face);
}

bool BindRenderTextureCube(void* cube, void*)
{
    // Despite the name this binds no cube texture: it ends drawing into the cube by putting back
    // the framebuffer and renderbuffer from before MakeRenderTextureCubeCurrent. It belongs after
    // that call.
    return cube && static_cast<CubeRenderTarget*>(cube)->Restore();
}

bool GetRenderTextureCubeTextureHandle(void* cube, void** texture)
{
    // The handle given out is the address of a member of the cube target. It stays valid only
    // until ReleaseRenderTextureCube and must not be released as a texture of its own.
    if (!cube || !texture)
        return false;
    *texture = &static_cast<CubeRenderTarget*>(cube)->texture;
    return true;
}

bool ReleaseRenderTextureCube(void* cube, void*)
{
    if (!cube)
        return false;
    // May be called while another GL context is current: the framebuffer is then queued for its
    // owner. The record itself is freed at once, so the handle and the texture handle taken from
    // it are dead afterwards.
    CubeRenderTarget::Destroy(static_cast<CubeRenderTarget*>(cube));
    return true;
}

// Render targets that can be read back (ReadBackTarget); GetPixels reads the current one.
bool InitRenderTarget(int width, int height, void** renderTarget)
{
    if (!renderTarget)
        return false;
    *renderTarget = ReadBackTarget::Create(width, height);
    // As with the cube targets, a failed creation leaves null in the host's variable.
    return *renderTarget != nullptr;
}

bool MakeRenderTargetCurrent(void* renderTarget)
{
    return renderTarget && static_cast<ReadBackTarget*>(renderTarget)->MakeCurrent();
}

bool RestoreRenderTarget(void* renderTarget)
{
    return renderTarget && static_cast<ReadBackTarget*>(renderTarget)->Restore();
}

bool ReleaseRenderTarget(void* renderTarget)
{
    if (!renderTarget)
        return false;
    // The type is known to be ReadBackTarget only by the export used, so a handle from
    // InitRenderTexture or InitRenderTextureCube must go to its own release function.
    ReadBackTarget::Destroy(static_cast<ReadBackTarget*>(renderTarget));
    return true;
}

// Pixels of the current render target, the block wholly inside it; false while none is current
// (the host's target and render textures are not read back). Read straight from GL, so not in a
// deferred context, where the drawing before it has not run yet. The pixel buffer flag is not
// used; the read waits for the drawing.
bool GetPixels(int x, int y, int width, int height, void* pixels, bool, void* context)
{
    Context* c = AsContext(context);
    // A null or deferred context leaves target null, so the test below is the one place where
    // these cases, a missing target and a bad block are turned into false.
    const ReadBackTarget* target = c && !c->IsDeferred() ? ReadBackTarget::Current() : nullptr;
    // Subtracting x from the target's width keeps the test free of overflow, which x + width would
    // not be for large values. With a width of 256 and x at 200, 56 pixels remain: a width of 56
    // passes and 57 fails. The sign tests must stand first, because a negative x would enlarge the
    // remainder.
    if (!target || x < 0 || y < 0 || width <= 0 || height <= 0 || width > target->GetWidth() - x ||
        height > target->GetHeight() - y)
        return false;
    return TextureLoader::ReadPixels(x, y, width, height, static_cast<unsigned char*>(pixels));
}

bool SetPixels(int, int, int, int, const void*, void*)
{
    // Write-back is refused without looking at the arguments, so the target's contents are
    // unchanged.
    return false;
}

// Occlusion queries ---------------------------------------------------------------------------------

bool StartOcclusionQuery(void** query)
{
    // The three query exports take no context and do not test the handle; null is passed on to
    // OcclusionQuery. End and GetResult expect the handle that Start dealt with.
    return OcclusionQuery::Start(query);
}

bool EndOcclusionQuery(void* query)
{
    return OcclusionQuery::End(query);
}

unsigned int GetOcclusionQueryResult(void* query)
{
    return OcclusionQuery::GetResult(query);
}

}  // extern "C"

}  // namespace Nimbara
