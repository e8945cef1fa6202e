/*
 * Turns the renderer's calls for one GL context into commands on a stream, which either runs them
 * at once or records them until ExecuteStream. SetEnvironment checks the GL version, loads the
 * functions and makes the Context, which joins a process-wide list so that Shutdown can tell a
 * live handle from a dead one. Many methods pick their stream through GetSelectableStream, which
 * honours forceImmediate, while others use mainStream directly. Drawing expects a shader to be
 * bound first, because vertex arrays and constants are tied to currentShader. Vertex and index
 * buffers are pooled, and shaders belong to the context.
 */
#include "Context.h"

#include "BufferGL.h"
#include "CubeMapFboManager.h"
#include "FramebufferManager.h"
#include "GLBufferOps.h"
#include "GLError.h"
#include "GLFunctions.h"
#include "NB_Buffer.h"
#include "OpenGLDeferredStream.h"
#include "OpenGLImmediateStream.h"
#include "RendererEnvironment.h"
#include "Shader.h"
#include "VAOManagerOpenGL.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

namespace Nimbara {

namespace {

// Turns vertex counts and positions into byte sizes and offsets, and bounds the counts so that
// those sizes fit in an int.
constexpr int kVertexBytes = static_cast<int>(sizeof(Vertex));
// Matches the GL_UNSIGNED_INT index type used by the draw calls.
constexpr int kIndexBytes = 4;

// GL factor of each blend-factor code of the renderer interface (BlendFactor order).
constexpr GLenum kBlendFactors[] = {
    GL_ZERO,
    GL_ONE,
    GL_SRC_COLOR,
    GL_ONE_MINUS_SRC_COLOR,
    GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_COLOR,
    GL_ONE_MINUS_DST_COLOR,
    GL_DST_ALPHA,
    GL_ONE_MINUS_DST_ALPHA,
    GL_SRC_ALPHA_SATURATE,
};
static_assert(sizeof(kBlendFactors) / sizeof(kBlendFactors[0]) == kBlendFactorCount, "one GL factor per code");

// A code outside the table becomes GL_ZERO instead of reading past the array.
GLenum BlendFactorToGL(int code)
{
    return code >= 0 && code < kBlendFactorCount ? kBlendFactors[code] : GL_ZERO;
}

// The diagonal of a 4x4 array lies at 0, 5, 10 and 15, the multiples of 5.
void SetIdentity(double* m)
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// Not usable in place: out must be a different array, or values would be overwritten before they
// are read. Element 3 of in goes to element 12 of out.
void Transpose(const double* in, double* out)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            out[column * 4 + row] = in[row * 4 + column];
    }
}

// The capabilities of the saved enable flags, in the order of EnableFlags.
constexpr GLenum kSavedCapabilities[] = {
    GL_DEPTH_TEST,          GL_BLEND,
    GL_CULL_FACE,           GL_DITHER,
    GL_COLOR_LOGIC_OP,      GL_POLYGON_OFFSET_LINE,
    GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_POINT,
    GL_POLYGON_SMOOTH,      GL_SCISSOR_TEST,
    GL_STENCIL_TEST,
};

// The live contexts of the process, linked through the contexts themselves (no allocation).
std::mutex gLiveContextsMutex;
// Head of the list that IsLive walks. gLiveContextsMutex guards it together with the nextLive and
// previousLive links of the contexts.
Context* gFirstLiveContext = nullptr;

}  // namespace

// Environment -----------------------------------------------------------------------------------------

Context* Context::SetEnvironment(ResourceLoader* resourceLoader, Allocator* allocator, const char* userVertexText,
                                 const char* userFragmentText, bool noStateQueries, const char* userVertexFile,
                                 const char* userFragmentFile, bool useUniformBuffers, bool deferred,
                                 const NbVector<unsigned int>* userShaders, bool useGLDepthRange)
{
    // Without a current GL context there is nothing to ask, and no GL call is made.
    if (!CurrentGLContext())
        return nullptr;
    DrainGLErrors();

    RendererEnvironment& environment = Environment();
    // These settings live outside the Context: a later call replaces them, and a call that fails
    // further down has already stored those it reached. A null allocator leaves the present one in
    // place.
    environment.resourceLoader = resourceLoader;
    if (allocator)
        Allocator::sAllocator = allocator;

    // A GL that does not know the queries leaves the -1 values untouched, and they then fail the
    // version test. That test accepts 3.2 and refuses 3.1; the profile mask read after it exists
    // from GL 3.2 on.
    GLint major = -1;
    GLint minor = -1;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    DrainGLErrors();  // GL before 3.0 does not know the two queries
    if (major < 3 || (major == 3 && minor < 2))
        return nullptr;

    GLint profileMask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profileMask);
    environment.coreProfile = (profileMask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;

    environment.userVertexText = userVertexText;
    environment.userFragmentText = userFragmentText;
    environment.userVertexFile = userVertexFile;
    environment.userFragmentFile = userFragmentFile;

    environment.debugOutput = false;
    // The presence of the variable counts, not its value: setting it to 0 enables the output too.
    if (std::getenv("NIMBARA_ENABLE_DEBUG")) {
        environment.debugOutput = true;
        std::printf("Nimbara OpenGL Debug Output Enabled.\n");
    }

    // Has to come before the Context is made, since from here on the code calls GL through the
    // loaded pointers in gl.
    if (!LoadGLFunctions())
        return nullptr;
    CheckGLErrors(NB_GL_CHECK_SITE);

    // Uniform buffers are used when the caller asks for them and GL supports them; otherwise the
    // context works without them.
    Context* context = new (std::nothrow) Context(useUniformBuffers && SupportsUBOs(), SupportsProgramUniforms(),
                                                  noStateQueries, useGLDepthRange, deferred);
    if (!context)
        return nullptr;
    // The constructor has already linked the context into the live list, so it is removed with
    // delete, whose destructor unlinks it again.
    if (!context->IsUsable()) {
        delete context;
        return nullptr;
    }
    context->SetUserShaders(userShaders);
    // Builds the line shader now rather than at the first line drawn. Its failure does not fail
    // the context; the line-drawing methods then return false.
    context->GetLineShader();
    CheckGLErrors(NB_GL_CHECK_SITE);
    return context;
}

// Returns true for a dead or null handle as well. IsLive has given up the mutex before delete
// runs, which matters because the destructor locks the same non-recursive mutex.
bool Context::Shutdown(Context* context)
{
    // A second shutdown through the same handle would free the context twice.
    if (IsLive(context))
        delete context;
    return true;
}

// Compares addresses without dereferencing handle, so a pointer to a context already freed may be
// passed. An address that a newer context has taken over counts as live.
bool Context::IsLive(const void* handle)
{
    if (!handle)
        return false;
    std::lock_guard<std::mutex> lock(gLiveContextsMutex);
    for (const Context* live = gFirstLiveContext; live; live = live->nextLive) {
        if (live == handle)
            return true;
    }
    return false;
}

// Frees a buffer without going through any Context. Vertex arrays made for its name are dropped
// first, and the name itself is deleted just when the buffer's own GL context is current: in
// another context the same number could belong to a different buffer. False is returned for null
// alone.
bool Context::ReleaseOrphanedBuffer(NB_Buffer* buffer)
{
    if (!buffer)
        return false;
    GLuint name = buffer->GetHandle();
    if (name != 0) {
        if (VAOManagerOpenGL* manager = VAOManagerOpenGL::Instance())
            manager->DropBuffer(name);
        void* current = CurrentGLContext();
        if (current && current == buffer->GetGLContext())
            OrphanAndDeleteBuffer(name);
        buffer->ForgetHandle();
    }
    delete buffer;
    return true;
}

bool Context::HeartBeat()
{
    // With no manager there is nothing queued; making one here would only leak it.
    if (VAOManagerOpenGL* manager = VAOManagerOpenGL::Instance())
        manager->FlushDeletes();
    CubeMapFboManager::HeartBeat();
    return true;
}

// nativeContext is the GL context handle, not a Context. Managers that do not exist are not
// created for this, as they would have nothing to forget.
bool Context::ContextBeingDeleted(void* nativeContext)
{
    if (VAOManagerOpenGL* manager = VAOManagerOpenGL::Instance())
        manager->ContextBeingDeleted(nativeContext);
    if (CubeMapFboManager* cubes = CubeMapFboManager::Instance())
        cubes->ContextBeingDeleted(nativeContext);
    return true;
}

// Each output may be null. The zeros set beforehand are what the caller gets if the query fails.
bool Context::ReadViewport(int* x, int* y, int* width, int* height)
{
    CheckGLErrors(NB_GL_CHECK_SITE);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    CheckGLErrors(NB_GL_CHECK_SITE);
    if (x)
        *x = viewport[0];
    if (y)
        *y = viewport[1];
    if (width)
        *width = viewport[2];
    if (height)
        *height = viewport[3];
    return true;
}

// Falls back to GL's default range of 0 to 1 if the query writes nothing.
bool Context::ReadDepthRange(float* nearDepth, float* farDepth)
{
    GLfloat range[2] = {0.0f, 1.0f};
    glGetFloatv(GL_DEPTH_RANGE, range);
    CheckGLErrors(NB_GL_CHECK_SITE);
    if (nearDepth)
        *nearDepth = range[0];
    if (farDepth)
        *farDepth = range[1];
    return true;
}

// Construction --------------------------------------------------------------------------------------

Context::Context(bool useUniformBuffers, bool programUniforms, bool withoutStateQueries, bool glDepthRange,
                 bool deferredStream)
    : useUBOs(useUniformBuffers), hasProgramUniforms(programUniforms), noStateQueries(withoutStateQueries),
      useGLDepthRange(glDepthRange), deferred(deferredStream)
{
    SetIdentity(projection);
    SetIdentity(modelview);
    SetIdentity(texture);
    // Kept beside mainStream even when that one is immediate too, so forceImmediate has a stream
    // to switch to that does not record.
    immediateStream = new (std::nothrow) OpenGLImmediateStream(this);
    if (deferred)
        mainStream = new (std::nothrow) OpenGLDeferredStream(this);
    else
        mainStream = new (std::nothrow) OpenGLImmediateStream(this);
    vaoManager = VAOManagerOpenGL::Acquire();
    // Held to the end of the constructor while the context becomes the new head of the list; the
    // former head gets its back link before gFirstLiveContext moves on.
    std::lock_guard<std::mutex> lock(gLiveContextsMutex);
    nextLive = gFirstLiveContext;
    if (nextLive)
        nextLive->previousLive = this;
    gFirstLiveContext = this;
}

Context::~Context()
{
    {
        // Unlinked before anything is torn down, so IsLive stops reporting the context at once.
        // The inner block drops the lock before the longer clean-up below.
        std::lock_guard<std::mutex> lock(gLiveContextsMutex);
        if (previousLive)
            previousLive->nextLive = nextLive;
        else if (gFirstLiveContext == this)
            gFirstLiveContext = nextLive;
        if (nextLive)
            nextLive->previousLive = previousLive;
        previousLive = nullptr;
        nextLive = nullptr;
    }
    // The GL context should be current here, since names are deleted directly. The vertex array
    // manager is released last, because FreeRetiredLineBuffers still drops names through it.
    DeleteAllShaders();
    FreeRetiredLineBuffers();
    if (indirectBuffer != 0 && gl.DeleteBuffers)
        gl.DeleteBuffers(1, &indirectBuffer);
    if (FramebufferManager* framebuffers = FramebufferManager::Existing())
        framebuffers->ContextDestroyed(this);
    FreePool(indexBufferPool);
    FreePool(vertexBufferPool);
    delete mainStream;
    delete immediateStream;
    if (vaoManager)
        vaoManager->Release();
}

void Context::FreePool(BufferPool& pool)
{
    for (NB_Buffer* buffer : pool)
        delete buffer;
    pool.clear();
}

// Streams -------------------------------------------------------------------------------------------

OpenGlStream* Context::GetImmediateStream() const
{
    return immediateStream;
}

// The switch between recording and running at once. Methods that use mainStream directly, such as
// ClearScreen or DrawPoints, do not follow forceImmediate.
OpenGlStream* Context::GetSelectableStream() const
{
    return forceImmediate ? immediateStream : mainStream;
}

// The order matters: recorded commands refer to the line buffers kept by DrawLines, so these are
// freed after the commands have run and been discarded. The result is the number Reset returns.
int Context::ExecuteStream()
{
    mainStream->Execute();
    int packets = mainStream->Reset();
    FreeRetiredLineBuffers();
    return packets;
}

void Context::FreeRetiredLineBuffers()
{
    // Their GL buffers were made when the recording ran; the vertex arrays made for them go too,
    // before GL may hand the names out again.
    for (NB_Buffer* buffer : retiredLineBuffers) {
        if (buffer->GetHandle() != 0) {
            if (VAOManagerOpenGL* manager = VAOManagerOpenGL::Instance())
                manager->DropBuffer(buffer->GetHandle());
        }
        delete buffer;
    }
    retiredLineBuffers.clear();
}

// State ---------------------------------------------------------------------------------------------

void Context::PushAllState()
{
    if (noStateQueries)
        return;
    // Slot i belongs to kSavedCapabilities[i], and the same order fills EnableFlags here and is
    // read back in PopAllState; a new capability has to be added in all these places. Just the
    // enable flags are saved, not values such as the blend factors or the depth function. They are
    // asked of GL itself, so enables still waiting in a recording are not seen.
    bool enabled[11];
    for (int i = 0; i < 11; ++i)
        enabled[i] = NB_GL(glIsEnabled(kSavedCapabilities[i])) == GL_TRUE;
    stateStack.push_back({enabled[0], enabled[1], enabled[2], enabled[3], enabled[4], enabled[5], enabled[6],
                          enabled[7], enabled[8], enabled[9], enabled[10]});
    CheckGLErrors(NB_GL_CHECK_SITE);
}

void Context::PopAllState()
{
    if (noStateQueries)
        return;
    // A pop without a matching push leaves the capabilities as they are. With noStateQueries set,
    // push and pop both return early, so the pairs still match.
    if (!stateStack.empty()) {
        const EnableFlags& saved = stateStack.back();
        const bool enabled[11] = {saved.depthTest,         saved.blend,
                                  saved.cullFace,          saved.dither,
                                  saved.colorLogicOp,      saved.polygonOffsetLine,
                                  saved.polygonOffsetFill, saved.polygonOffsetPoint,
                                  saved.polygonSmooth,     saved.scissorTest,
                                  saved.stencilTest};
        for (int i = 0; i < 11; ++i) {
            if (enabled[i])
                NB_GL(glEnable(kSavedCapabilities[i]));
            else
                NB_GL(glDisable(kSavedCapabilities[i]));
        }
        stateStack.pop_back();
    }
    CheckGLErrors(NB_GL_CHECK_SITE);
    DrainGLErrorsIfDebug();
    CheckGLErrors(NB_GL_CHECK_SITE);
}

void Context::SetDefaultState()
{
    OpenGlStream* stream = mainStream;
    // The vertex array goes first: GL keeps the index buffer binding inside the bound vertex
    // array, so unbinding the index buffer earlier would strip it from whichever array was still
    // bound.
    stream->BindVertexArray(0);
    stream->BindVertexOrIndexBuffer(GL_ELEMENT_ARRAY_BUFFER, nullptr);
    stream->BindVertexOrIndexBuffer(GL_ARRAY_BUFFER, nullptr);
    stream->Disable(GL_BLEND);
    stream->Enable(GL_CULL_FACE);
    stream->Enable(GL_DEPTH_TEST);
    for (GLenum capability : {GL_DITHER, GL_COLOR_LOGIC_OP, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_FILL,
                              GL_POLYGON_OFFSET_POINT, GL_POLYGON_SMOOTH, GL_SCISSOR_TEST, GL_STENCIL_TEST})
        stream->Disable(capability);
    // Back faces are the ones culled by default, so culling clockwise triangles means naming
    // counter-clockwise ones as front.
    stream->FrontFace(backfaceCullClockwise ? GL_CCW : GL_CW);
    if (glCapabilities.multisample)
        stream->Enable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    // With reversed depth nearer surfaces have larger values, so the test keeps the greater one;
    // equal depths pass in both directions.
    stream->DepthFunc(reverseZ ? GL_GEQUAL : GL_LEQUAL);
    stream->CheckError(NB_GL_CHECK_SITE);
}

void Context::SetDepthRange(float nearDepth, float farDepth)
{
    // A range given from far to near, such as 1 to 0, means reversed depth; equal values do not.
    // The flag is set even when useGLDepthRange is off and no range goes to GL. The depth function
    // itself is sent by SetReverseZ and SetDefaultState, not here.
    reverseZ = nearDepth > farDepth;
    if (useGLDepthRange) {
        // Plain glDepthRange clamps its arguments to 0 to 1, so a range such as -1 to 1 would be
        // cut to 0 to 1. The NV call takes it unclamped and is used when the context has it.
        bool outsideUnit = nearDepth < 0.0f || nearDepth > 1.0f || farDepth < 0.0f || farDepth > 1.0f;
        if (glCapabilities.depthRangeNV && outsideUnit)
            mainStream->DepthRangedNV(nearDepth, farDepth);
        else
            mainStream->DepthRange(nearDepth, farDepth);
    }
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

void Context::SetReverseZ(bool reverse)
{
    reverseZ = reverse;
    mainStream->DepthFunc(reverse ? GL_GEQUAL : GL_LEQUAL);
}

void Context::SetViewport(int x, int y, int width, int height)
{
    mainStream->Viewport(x, y, width, height);
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

void Context::EnableBackfaceCulling(bool enable)
{
    OpenGlStream* stream = GetSelectableStream();
    if (enable)
        stream->Enable(GL_CULL_FACE);
    else
        stream->Disable(GL_CULL_FACE);
    stream->CheckError(NB_GL_CHECK_SITE);
}

void Context::EnableBlending(int sourceFactor, int destinationFactor)
{
    mainStream->Enable(GL_BLEND);
    if (mainStream->HasBlendFuncSeparate() && sourceFactor == static_cast<int>(BlendFactor::SRC_ALPHA) &&
        destinationFactor == static_cast<int>(BlendFactor::INV_SRC_ALPHA)) {
        // Ordinary transparency gets its own alpha factors so that the target's coverage builds
        // up. Source alpha 0.5 over an opaque target gives 0.5 + 1 * 0.5 = 1; with the colour
        // factors it would give 0.25 + 0.5 = 0.75 and leave the target partly transparent.
        mainStream->BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        mainStream->BlendFunc(BlendFactorToGL(sourceFactor), BlendFactorToGL(destinationFactor));
    }
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

void Context::DisableBlending()
{
    // BlendFunc sets the colour and alpha factors alike, so the separate alpha factors of
    // EnableBlending are replaced too before blending goes off.
    mainStream->BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    mainStream->Disable(GL_BLEND);
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

void Context::EnableDepthReads(bool enable)
{
    if (enable)
        mainStream->Enable(GL_DEPTH_TEST);
    else
        mainStream->Disable(GL_DEPTH_TEST);
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

void Context::EnableDepthWrites(bool enable)
{
    mainStream->DepthMask(enable ? GL_TRUE : GL_FALSE);
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

// GL applies the scissor test and the colour mask to clears, so with the scissor test on just that
// rectangle is cleared.
void Context::ClearScreen(const Color& color)
{
    mainStream->ClearColor(color.r, color.g, color.b, color.a);
    mainStream->Clear(GL_COLOR_BUFFER_BIT);
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

// GL applies the depth mask to clears as well: after EnableDepthWrites(false) this leaves the
// depth buffer unchanged.
void Context::ClearDepth()
{
    mainStream->Clear(GL_DEPTH_BUFFER_BIT);
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

// Matrices ------------------------------------------------------------------------------------------

void Context::SetModelviewMatrix(const double* matrix)
{
    // Callers pass row-major matrices, and the copy kept here is the transposed, column-major one:
    // a translation at the caller's 3, 7 and 11 is stored at 12, 13 and 14. GetModelviewMatrix
    // transposes again and so returns what was set.
    Transpose(matrix, modelview);
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

void Context::GetModelviewMatrix(double* matrix) const
{
    Transpose(modelview, matrix);
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

void Context::SetProjectionMatrix(const double* matrix)
{
    Transpose(matrix, projection);
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

void Context::SetTextureMatrix(const double* matrix)
{
    Transpose(matrix, texture);
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

void Context::GetTextureMatrix(double* matrix) const
{
    Transpose(texture, matrix);
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

// The angle is in radians: a stored element of 1 gives 2 * atan(1) = 1.571, which is 90 degrees,
// and 1.732 gives about 60 degrees.
double Context::GetFOV() const
{
    // Element [1][1] is on the diagonal, so the transposed copy holds it at the same place. For a
    // perspective projection it is cot(fov / 2).
    double fov = 2.0 * std::atan(1.0 / projection[5]);
    mainStream->CheckError(NB_GL_CHECK_SITE);
    return fov;
}

// Vertex and index buffers ----------------------------------------------------------------------------

NB_Buffer* Context::Allocate(BufferPool& pool, GLenum target, int count, int stride, const char* name,
                             const BufferUsage& usage)
{
    // Dividing keeps the test itself from overflowing. For 4-byte indices INT_MAX / 4 = 536870911
    // is the largest count whose byte size still fits in an int.
    if (count < 0 || count > INT_MAX / stride)
        return nullptr;
    int size = count * stride;
    NB_Buffer* buffer = nullptr;
    // Reuses the buffer that has waited longest, since Release appends at the back. It is resized
    // to the new request, while name and usage reach a newly made buffer alone. The pooled mark
    // has to be cleared, or the next Release would refuse the buffer.
    if (!pool.empty()) {
        buffer = pool.front();
        pool.pop_front();
        buffer->SetPooled(false);
        buffer->Resize(size);
    } else {
        buffer = new (std::nothrow) NB_Buffer(target, size, GL_DYNAMIC_DRAW, name, usage);
    }
    mainStream->CheckError(NB_GL_CHECK_SITE);
    return buffer;
}

NB_Buffer* Context::AllocateVertexBuffer(int count, const char* name, const BufferUsage& usage)
{
    return Allocate(vertexBufferPool, GL_ARRAY_BUFFER, count, kVertexBytes, name, usage);
}

NB_Buffer* Context::AllocateIndexBuffer(int count, const char* name, const BufferUsage& usage)
{
    return Allocate(indexBufferPool, GL_ELEMENT_ARRAY_BUFFER, count, kIndexBytes, name, usage);
}

// Gives up the GL side through the stream but keeps the object for the next Allocate. The caller
// must stop using the pointer after this, because it may soon stand for another buffer.
bool Context::Release(BufferPool& pool, NB_Buffer* buffer)
{
    // A buffer released twice would be handed out twice and freed twice.
    if (!buffer || buffer->IsPooled())
        return false;
    OpenGlStream* stream = GetSelectableStream();
    buffer->Release(stream);
    pool.push_back(buffer);
    buffer->SetPooled(true);
    stream->CheckError(NB_GL_CHECK_SITE);
    return true;
}

bool Context::ReleaseVertexBuffer(NB_Buffer* buffer)
{
    // Vertex arrays are looked up by GL name, so they are dropped while the name is still known;
    // otherwise a new buffer given the same name could meet an old array. The pooled test is
    // repeated here because it has to come before this step.
    if (buffer && !buffer->IsPooled() && vaoManager && buffer->GetHandle() != 0)
        vaoManager->DropBuffer(buffer->GetHandle());
    return Release(vertexBufferPool, buffer);
}

bool Context::ReleaseIndexBuffer(NB_Buffer* buffer)
{
    return Release(indexBufferPool, buffer);
}

Vertex* Context::GetVertices(NB_Buffer* buffer)
{
    if (!buffer)
        return nullptr;
    // While recording, the caller writes into CPU memory that UnlockVertexBuffer later uploads. In
    // immediate mode the GL buffer is created if needed and locked instead. Either way the writing
    // has to be followed by UnlockVertexBuffer.
    if (!GetSelectableStream()->IsImmediate())
        return reinterpret_cast<Vertex*>(buffer->GetData());
    buffer->Create();
    if (buffer->GetHandle() == 0)
        return nullptr;
    return static_cast<Vertex*>(buffer->Lock());
}

bool Context::UnlockVertexBuffer(NB_Buffer* buffer)
{
    if (!buffer)
        return false;
    OpenGlStream* stream = GetSelectableStream();
    if (stream->IsImmediate()) {
        // A buffer written through its CPU copy (while the context recorded) is uploaded instead.
        if (buffer->IsLocked())
            return buffer->Unlock();
        return buffer->HasCpuCopy() && buffer->Upload(0, buffer->GetSize(), stream);
    }
    return buffer->Upload(0, buffer->GetSize(), stream);
}

// Hands out CPU data in both modes, unlike GetVertices; the indices reach GL when
// UnlockIndexBuffer uploads the whole buffer.
unsigned int* Context::GetIndices(NB_Buffer* buffer)
{
    return buffer ? reinterpret_cast<unsigned int*>(buffer->GetData()) : nullptr;
}

bool Context::UnlockIndexBuffer(NB_Buffer* buffer)
{
    return buffer && buffer->Upload(0, buffer->GetSize(), GetSelectableStream());
}

bool Context::UpdateVertexBuffer(NB_Buffer* buffer, int first, const Vertex* vertices, int count, bool colorsOnly)
{
    if (!buffer || !vertices || first < 0 || count < 0)
        return false;
    // Widened before multiplying, so a large first or count does not overflow int before Contains
    // tests the range.
    GLintptr offset = static_cast<GLintptr>(first) * kVertexBytes;
    GLsizeiptr size = static_cast<GLsizeiptr>(count) * kVertexBytes;
    if (!buffer->Contains(offset, size))
        return false;
    OpenGlStream* stream = GetSelectableStream();
    // Immediate mode writes the vertices whole. colorsOnly matters to the recording path alone,
    // where the colour marks left by GetVertexBuffer may be among the vertices.
    if (stream->IsImmediate()) {
        buffer->Create();
        if (buffer->GetHandle() == 0)
            return false;
        buffer->WriteSubData(offset, size, vertices);
    } else {
        buffer->UpdateDeferred(offset, size, vertices, stream, colorsOnly);
    }
    return true;
}

// Returns true while recording as well, but then just the colours are filled in, with -1 marks,
// and positions and texture coordinates keep what the caller had there. A caller must not take the
// array for the buffer's real contents in that mode.
bool Context::GetVertexBuffer(NB_Buffer* buffer, int first, Vertex* vertices, int count)
{
    if (!buffer || !vertices || first < 0 || count < 0)
        return false;
    GLintptr offset = static_cast<GLintptr>(first) * kVertexBytes;
    GLsizeiptr size = static_cast<GLsizeiptr>(count) * kVertexBytes;
    if (!buffer->Contains(offset, size))
        return false;
    if (GetSelectableStream()->IsImmediate()) {
        buffer->Create();
        if (buffer->GetHandle() == 0)
            return false;
        buffer->ReadSubData(offset, size, vertices);
    } else {
        // GL cannot be read while commands are recorded; an all-negative colour tells a later
        // colours-only update to keep the colour the GPU holds.
        for (int i = 0; i < count; ++i) {
            vertices[i].r = -1.0f;
            vertices[i].g = -1.0f;
            vertices[i].b = -1.0f;
            vertices[i].a = -1.0f;
        }
    }
    return true;
}

// A shader has to be bound first, because the vertex array is chosen for the pair of buffer and
// shader.
bool Context::SetVertexBuffer(NB_Buffer* buffer)
{
    if (!currentShader || !buffer)
        return false;
    OpenGlStream* stream = GetSelectableStream();
    stream->BindBufferVertexArray(buffer->GetHandle(), buffer, currentShader);
    stream->CheckError(NB_GL_CHECK_SITE);
    return true;
}

void Context::UnsetVertexBuffer()
{
    OpenGlStream* stream = GetSelectableStream();
    stream->BindVertexOrIndexBuffer(GL_ARRAY_BUFFER, nullptr);
    stream->BindVertexArray(0);
    stream->CheckError(NB_GL_CHECK_SITE);
}

void Context::SetIndexBuffer(NB_Buffer* buffer)
{
    OpenGlStream* stream = GetSelectableStream();
    // GL stores this binding in the vertex array bound at the time, so its order relative to
    // SetVertexBuffer matters.
    stream->BindVertexOrIndexBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    stream->CheckError(NB_GL_CHECK_SITE);
}

void Context::UnsetIndexBuffer()
{
    GetSelectableStream()->BindVertexOrIndexBuffer(GL_ELEMENT_ARRAY_BUFFER, nullptr);
}

BufferGL* Context::CreateBuffer(const char* name, int type, int sizeBytes, const BufferUsage& usage)
{
    // Refused here, because the BufferGL constructor would turn a negative size into an empty
    // buffer. The context keeps no record of the buffer it returns, so the caller has to release
    // and delete it.
    if (sizeBytes < 0)
        return nullptr;
    BufferGL* buffer = new (std::nothrow) BufferGL(name, type, sizeBytes, usage);
    if (buffer && buffer->GetHandle() == 0) {
        delete buffer;
        buffer = nullptr;
    }
    CheckGLErrors(NB_GL_CHECK_SITE);
    return buffer;
}

// Copies the ids, so the caller's vector need not live on; null clears the list.
void Context::SetUserShaders(const NbVector<unsigned int>* ids)
{
    userShaderIds.clear();
    if (ids)
        userShaderIds.assign(ids->begin(), ids->end());
}

// Shaders ---------------------------------------------------------------------------------------------

Shader* Context::LoadShaderFromFile(const char* file, const char* userVertexFile, const char* userFragmentFile,
                                    bool objectNames, const NbVector<NbString>* defines)
{
    Shader* shader = new (std::nothrow) Shader(this);
    if (!shader)
        return nullptr;
    if (!shader->Load(file, userVertexFile, userFragmentFile, objectNames, defines, Environment().resourceLoader)) {
        delete shader;
        return nullptr;
    }
    // Listed after a successful load, which makes the context its owner: DeleteAllShaders frees it
    // unless DeleteShader did so before.
    shaders.push_back(shader);
    return shader;
}

void Context::DeleteShader(Shader* shader)
{
    if (!shader)
        return;
    bool listed = false;
    // Compares pointers without touching the shader, so a stale handle does no harm here. Walking
    // from the back lets erase shift the later entries without one being skipped.
    for (size_t i = shaders.size(); i-- > 0;) {
        if (shaders[i] == shader) {
            shaders.erase(shaders.begin() + static_cast<std::ptrdiff_t>(i));
            listed = true;
        }
    }
    // Only a shader of this context is deleted: a stale or foreign handle is left alone.
    if (!listed)
        return;
    // The context's own pointers to the shader are cleared before it is freed, so later draws do
    // not reach it.
    if (currentShader == shader)
        currentShader = nullptr;
    if (lineShader == shader)
        lineShader = nullptr;
    delete shader;
}

void Context::DeleteAllShaders()
{
    for (Shader* shader : shaders)
        delete shader;
    shaders.clear();
    currentShader = nullptr;
    lineShader = nullptr;
}

// Records the shader as currentShader, which SetVertexBuffer needs and from which the draw calls
// upload their constants.
bool Context::BindShader(Shader* shader)
{
    if (!shader)
        return false;
    shader->Bind(GetSelectableStream());
    currentShader = shader;
    return true;
}

void Context::UnbindShader()
{
    if (currentShader)
        currentShader->Unbind(GetSelectableStream());
    currentShader = nullptr;
}

Shader* Context::GetLineShader()
{
    // One attempt per context: whether it succeeded or not, later calls return the stored result
    // without loading the file again.
    if (lineShaderAttempted)
        return lineShader;
    lineShaderAttempted = true;
    const RendererEnvironment& environment = Environment();
    NbVector<NbString> noDefines;
    Shader* shader = LoadShaderFromFile("Shaders/Line.cg", environment.userVertexFile, environment.userFragmentFile,
                                        false, &noDefines);
    CheckGLErrors(NB_GL_CHECK_SITE);
    if (shader) {
        lineColorLocation = shader->GetUniformLocation("nb_colorConstant");
        lineMatrixLocation = shader->GetUniformLocation("nb_modelViewProj");
        lineVertexLocation = shader->GetAttribLocations().vertex;
        // GL reports a missing uniform or attribute as -1. A shader lacking one of the three is
        // not adopted for lines, but it stays in shaders and is freed with the rest.
        if (lineColorLocation != -1 && lineMatrixLocation != -1 && lineVertexLocation != -1)
            lineShader = shader;
    }
    CheckGLErrors(NB_GL_CHECK_SITE);
    return lineShader;
}

// Drawing ---------------------------------------------------------------------------------------------

void Context::DrawStrip(int firstIndex, int indexCount, bool applyConstants)
{
    OpenGlStream* stream = GetSelectableStream();
    // Constants have to precede the draw on the same stream. Passing false draws with the values
    // uploaded earlier, which saves repeated uploads over several strips.
    if (applyConstants && currentShader)
        currentShader->UploadConstants(stream);
    // GL wants a byte offset into the bound index buffer: firstIndex 6 becomes 24.
    stream->DrawElements(GL_TRIANGLE_STRIP, indexCount, GL_UNSIGNED_INT, static_cast<GLintptr>(firstIndex) * 4);
    stream->CheckError(NB_GL_CHECK_SITE);
}

void Context::DrawStripInstanced(int firstIndex, int indexCount, int instanceCount)
{
    if (currentShader)
        currentShader->UploadConstants(mainStream);
    mainStream->DrawElementsInstanced(GL_TRIANGLE_STRIP, indexCount, GL_UNSIGNED_INT,
                                      static_cast<GLintptr>(firstIndex) * 4, instanceCount);
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

void Context::DrawPoints(double pointSize, int count, int first)
{
    if (currentShader)
        currentShader->UploadConstants(mainStream);
    mainStream->PointSize(static_cast<GLfloat>(pointSize));
    mainStream->DrawArrays(GL_POINTS, first, count);
    mainStream->CheckError(NB_GL_CHECK_SITE);
}

bool Context::DrawMultiStrips(const NbVector<BindlessStripCommand>& commands)
{
    // Without the NV bindless multi-draw (llvmpipe, most drivers) nothing can be drawn.
    if (!currentShader || !gl.MultiDrawElementsIndirectBindlessNV || !vaoManager || !gl.BindVertexArray)
        return false;
    GLsizei count = static_cast<GLsizei>(commands.size());
    GLuint vertexArray = vaoManager->GetBindlessVAO();
    currentShader->UploadConstants(GetSelectableStream());
    NB_GL(gl.BindVertexArray(vertexArray));
    GLsizei stride = static_cast<GLsizei>(sizeof(BindlessStripCommand));
    // A core profile does not take indirect commands from client memory, so they are copied into a
    // buffer, and the null pointer in the draw then means offset 0 in it. BufferData replaces the
    // whole list on each call. Other profiles read the commands straight from the vector.
    if (Environment().coreProfile) {
        if (indirectBuffer == 0)
            NB_GL(gl.GenBuffers(1, &indirectBuffer));
        NB_GL(gl.BindBuffer(GL_DRAW_INDIRECT_BUFFER, indirectBuffer));
        NB_GL(gl.BufferData(GL_DRAW_INDIRECT_BUFFER, static_cast<GLsizeiptr>(count) * stride, commands.data(),
                            GL_DYNAMIC_DRAW));
        NB_GL(gl.MultiDrawElementsIndirectBindlessNV(GL_TRIANGLE_STRIP, GL_UNSIGNED_INT, nullptr, count, stride, 1));
        NB_GL(gl.BindBuffer(GL_DRAW_INDIRECT_BUFFER, 0));
    } else {
        NB_GL(gl.MultiDrawElementsIndirectBindlessNV(GL_TRIANGLE_STRIP, GL_UNSIGNED_INT, commands.data(), count, stride,
                                                     1));
    }
    NB_GL(gl.BindVertexArray(0));
    return true;
}

bool Context::BeginLines(const Color& color, float width)
{
    Shader* shader = GetLineShader();
    if (!shader)
        return false;
    // The matrix is sent when the line shader becomes current. EndLines clears currentShader, so
    // the next strip passes through here again and gets the matrices of that moment.
    if (currentShader != shader) {
        shader->Bind(mainStream);
        currentShader = shader;
        // projection x modelview in the library's row-major order, multiplied in doubles.
        double p[16];
        double m[16];
        Transpose(projection, p);
        Transpose(modelview, m);
        float pm[16];
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                double sum = 0.0;
                for (int k = 0; k < 4; ++k)
                    sum += p[row * 4 + k] * m[k * 4 + column];
                pm[row * 4 + column] = static_cast<float>(sum);
            }
        }
        // GL_TRUE has GL transpose the row-major product into its own column-major layout.
        mainStream->UniformMatrix4fv(lineMatrixLocation, 1, GL_TRUE, pm);
        mainStream->CheckError(NB_GL_CHECK_SITE);
    }
    mainStream->Uniform4f(lineColorLocation, color.r, color.g, color.b, color.a);
    mainStream->LineWidth(width);
    // A forward-compatible GL context answers widths above 1 with GL_INVALID_VALUE. Fetching the
    // error here keeps a later check from reporting it; while purely recording, the width has not
    // reached GL yet.
    if (mainStream->IsImmediate() || forceImmediate)
        glGetError();
    return true;
}

// Valid after a successful BeginLines, which guarantees a currentShader. Clearing it means the
// caller has to bind its own shader again before drawing anything else.
void Context::EndLines(int count)
{
    currentShader->UploadConstants(mainStream);
    mainStream->DrawArrays(GL_LINE_STRIP, 0, count);
    currentShader->Unbind(mainStream);
    currentShader = nullptr;
}

bool Context::DrawLines(const Color& color, float width, const Vector3* points, size_t count, bool smooth)
{
    // Nothing to draw counts as success, and so does a count whose vertices would not fit in an
    // int number of bytes. The limit makes the int casts below lossless.
    if (!points || count == 0 || count > static_cast<size_t>(INT_MAX / kVertexBytes))
        return true;
    if (smooth) {
        mainStream->Hint(GL_LINE_SMOOTH_HINT, GL_NICEST);
        mainStream->Enable(GL_LINE_SMOOTH);
    } else {
        mainStream->Disable(GL_LINE_SMOOTH);
    }
    if (!BeginLines(color, width)) {
        // Smoothing is switched off again on this early way out too, so it does not leak into
        // later drawing.
        if (smooth)
            mainStream->Disable(GL_LINE_SMOOTH);
        return false;
    }
    // The points go through a vertex buffer of their own (client arrays cannot be used while a
    // vertex array is bound on a conformant driver); a recording stream keeps a copy of them.
    int bytes = static_cast<int>(count) * kVertexBytes;
    NB_Buffer* buffer = new (std::nothrow) NB_Buffer(GL_ARRAY_BUFFER, bytes, GL_STREAM_DRAW, nullptr, BufferUsage());
    NbVector<Vertex> vertices(count);
    for (size_t i = 0; i < count; ++i) {
        vertices[i].SetPosition(static_cast<float>(points[i].x), static_cast<float>(points[i].y),
                                static_cast<float>(points[i].z), 1.0f);
        vertices[i].SetColor(color);
        vertices[i].SetUV(0.0f, 0.0f);
    }
    if (buffer) {
        mainStream->BufferObjectSubData(buffer, 0, bytes, vertices.data(), true);
        // The name is passed as 0 along with the buffer itself, because while recording the GL
        // buffer is not made until the stream executes.
        mainStream->BindBufferVertexArray(0, buffer, currentShader);
        EndLines(static_cast<int>(count));
        mainStream->BindVertexArray(0);
        // An immediate stream has already issued the draw, so the buffer can go. A recorded draw
        // still needs it, so it waits in retiredLineBuffers until ExecuteStream.
        if (mainStream->IsImmediate()) {
            buffer->Release(mainStream);
            delete buffer;
        } else {
            retiredLineBuffers.push_back(buffer);
        }
    } else {
        // The buffer object could not be allocated: BeginLines is undone and the strip is skipped,
        // though the call still returns true.
        currentShader->Unbind(mainStream);
        currentShader = nullptr;
    }
    if (smooth)
        mainStream->Disable(GL_LINE_SMOOTH);
    mainStream->CheckError(NB_GL_CHECK_SITE);
    return true;
}

bool Context::DrawLineStrip(NB_Buffer* buffer, const Color& color, int count, float width)
{
    // Strips from a caller's buffer are drawn without smoothing, whatever was enabled before. The
    // buffer has to hold count vertices in the Vertex layout.
    mainStream->Disable(GL_LINE_SMOOTH);
    if (!buffer || !BeginLines(color, width))
        return false;
    mainStream->BindBufferVertexArray(buffer->GetHandle(), buffer, currentShader);
    EndLines(count);
    mainStream->BindVertexOrIndexBuffer(GL_ARRAY_BUFFER, nullptr);
    mainStream->BindVertexArray(0);
    mainStream->CheckError(NB_GL_CHECK_SITE);
    return true;
}

// Textures ------------------------------------------------------------------------------------------

void Context::EnableTexture(GLuint textureName, int unit, GLenum target)
{
    OpenGlStream* stream = GetSelectableStream();
    // A negative unit is taken as unit 0, since the cast would otherwise turn it into a huge enum
    // value.
    stream->ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit < 0 ? 0 : unit));
    stream->BindTexture(target, textureName);
    stream->CheckError(NB_GL_CHECK_SITE);
}

void Context::DisableTexture()
{
    OpenGlStream* stream = GetSelectableStream();
    // Makes unit 0 active again; textures stay bound to their units.
    stream->ActiveTexture(GL_TEXTURE0);
    stream->CheckError(NB_GL_CHECK_SITE);
}

bool Context::SubLoad3DTextureLA(const unsigned char* voxels, int width, int height, int depth, int x, int y, int z,
                                 int rowPitch, int slicePitch, GLuint textureName)
{
    if (!immediateStream->HasTexSubImage3D())
        return false;
    // Dividing keeps 2 * width * height, computed below, within an int.
    if (!voxels || width <= 0 || height <= 0 || depth <= 0 || width > INT_MAX / 2 / height)
        return false;
    OpenGlStream* stream = GetSelectableStream();
    // A voxel takes 2 bytes, and a pitch smaller than the tight size is replaced by it: width 10
    // with pitch 0 gives rows of 20 bytes. GL counts the row length in voxels, hence row / 2 = 10;
    // a pitch of 32 gives 16.
    int row = rowPitch > 2 * width ? rowPitch : 2 * width;
    int slice = slicePitch > 2 * width * height ? slicePitch : 2 * width * height;
    // Rows need not be multiples of GL's default 4-byte alignment: a tight row of 5 voxels has 10
    // bytes, and GL would otherwise expect the next one at 12.
    stream->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    stream->PixelStorei(GL_UNPACK_ROW_LENGTH, row / 2);
    stream->PixelStorei(GL_UNPACK_IMAGE_HEIGHT, slice / row);
    stream->BindTexture(GL_TEXTURE_3D, textureName);
    stream->TexSubImage3D(GL_TEXTURE_3D, 0, x, y, z, width, height, depth, GL_RG, GL_UNSIGNED_BYTE, voxels);
    // Puts back GL's defaults, since unpack state is shared by later texture uploads. Values the
    // caller had set before are not restored.
    stream->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    stream->PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    stream->PixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    stream->CheckError(NB_GL_CHECK_SITE);
    return true;
}

}  // namespace Nimbara
