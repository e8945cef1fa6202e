/*
 * Drives a graphics API through a loaded renderer library: nearly every method hands its
 * arguments, usually with the library's context handle, to an entry point, and gives a fallback
 * answer when that entry point is not bound. Initialize comes first, since it loads the library,
 * binds the entry points and obtains the context handle. The object keeps its own copies of the
 * matrices, viewport, depth range, fog and some render state; these serve the getters, the
 * transform stacks and the skipping of redundant calls. Translucent objects are submitted, sorted
 * by SortBlendedObjects and drawn by DrawBlendedObjects, while a listener tells of objects
 * destroyed in between.
 */
#include "Renderer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>

#include "GlobalMutex.h"
#include "core/Camera.h"
#include "RendererLibrary.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace Nimbara {

namespace {

const RendererEntryPoints& Exports()
{
    // The table is fetched again at each use and not kept in the Renderer, so a call sees whatever
    // Initialize has bound by then.
    return RendererLibrary::GetEntryPoints();
}

// Calls the export when it is bound, else answers `fallback`.
template <typename Function, typename Result, typename... Arguments>
Result Forward(Function function, Result fallback, Arguments... arguments)
{
    // The type of `fallback` fixes the return type, so it has to match the export's result. That
    // is why callers write uint64_t(0) and not 0, which would narrow a 64-bit address to int, and
    // static_cast<void*>(nullptr) and not a bare nullptr. Arguments are taken by value, so large
    // ones such as Color and Vector3 are passed as pointers.
    return function ? function(arguments...) : fallback;
}

// Narrows to the single precision the library's shader constants take, keeping the element order
// of `elem`. Large values lose detail: 16777217 becomes 16777216, so big world coordinates should
// be made relative to the camera before they get here.
void ToFloats(const Matrix4& matrix, float out[16])
{
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<float>(matrix.elem[i]);
}

void ToFloats(const Vector4& vector, float out[4])
{
    out[0] = static_cast<float>(vector.x);
    out[1] = static_cast<float>(vector.y);
    out[2] = static_cast<float>(vector.z);
    out[3] = static_cast<float>(vector.w);
}

// "set-default-state", read on the first Renderer::SetDefaultState of the process.
bool ReadSetDefaultState()
{
    bool setDefaultState = true;
    Configuration::GetBoolValue("set-default-state", setDefaultState);
    return setDefaultState;
}

// The user shader files of the renderer type: OpenGL (0), OpenGL 3.2 (5), Vulkan (7) when asked.
void GetUserShaderFiles(int rendererType, bool withVulkan, const char*& vertexFile, const char*& fragmentFile)
{
    // Both outputs are cleared first, so a renderer type without user shader files, or Vulkan when
    // not asked for, yields two null pointers and never a caller's stale ones.
    vertexFile = nullptr;
    fragmentFile = nullptr;
    if (rendererType == 0) {
        Configuration::GetStringValue("user-vert-shader-file-opengl", vertexFile);
        Configuration::GetStringValue("user-frag-shader-file-opengl", fragmentFile);
    } else if (rendererType == 5) {
        Configuration::GetStringValue("user-vert-shader-file-opengl32", vertexFile);
        Configuration::GetStringValue("user-frag-shader-file-opengl32", fragmentFile);
    } else if (rendererType == 7 && withVulkan) {
        Configuration::GetStringValue("user-vert-shader-file-vulkan", vertexFile);
        Configuration::GetStringValue("user-frag-shader-file-vulkan", fragmentFile);
    }
}

// A range [first, first + count) that a caller may copy: non-negative, and a destination for any
// vertex at all.
bool ValidVertexRange(int first, int count, const void* vertices)
{
    // An empty range passes even with a null pointer, so the callers must not hand the pointer to
    // memcpy when count is 0. Only the lower bound is checked: the buffer's size is unknown here,
    // and the caller has to keep first + count within it.
    return first >= 0 && count >= 0 && (count == 0 || vertices != nullptr);
}

}  // namespace

// Construction, destruction, initialisation ------------------------------------------------------

Renderer::Renderer(ThreadCameraStreamData* ownerContext) : owner(ownerContext)
{
    // One listener serves every object submitted to this Renderer, so it has to exist before the
    // first SubmitBlendedObject. AddRenderer is balanced by RemoveRenderer in the destructor.
    listener = new RendererRenderableListener(this);
    RendererLibrary::AddRenderer();
}

Renderer::~Renderer()
{
    // Objects still holding the listener must not call it once it is gone.
    RenderableSet objects;
    // The set is moved into a local before the loop because RemoveListener calls back into the
    // listener. Should that lead to ForgetRenderable, it erases from the emptied member and leaves
    // the set being walked, and its iterators, intact.
    objects.swap(listenedObjects);
    for (Renderable* renderable : objects)
        renderable->RemoveListener(listener);

    {
        // Initialize holds this same mutex while it loads and binds the library, so a Renderer
        // that leaves cannot interleave with another one that is starting. The inner block
        // releases the mutex before the blended list is freed.
        MutexLock lock(&GetRendererLoaderMutex());
        delete listener;
        listener = nullptr;
        RendererLibrary::RemoveRenderer();
    }
    NbVector<Renderable*>().swap(blendedObjects);
}

// Returns 0 on success, 3 when no library of the wanted type is usable, and 4 when the library is
// loaded but gives back no context. The settings are read before the mutex is taken; loading,
// binding, creating the environment and the first FrameStarted all run under it.
int Renderer::Initialize(int type, bool rightHandedFrame, void* environment, void** context, bool avoidOpenGLStalls,
                         bool deferred, const NbVector<unsigned int>* userShaders)
{
    rendererType = type;
    avoidStalls = avoidOpenGLStalls;
    rightHanded = rightHandedFrame;
    alwaysApplyState = false;
    Configuration::GetBoolValue("always-apply-state", alwaysApplyState);
    bool useUniformBuffers = false;
    Configuration::GetBoolValue("use-ubos", useUniformBuffers);
    bool useGLDepthRange = true;
    Configuration::GetBoolValue("use-gl-depth-range", useGLDepthRange);

    MutexLock lock(&GetRendererLoaderMutex());

    if (!RendererLibrary::IsLoaded()) {
        // Loading is tried once: after a failed attempt later calls skip this block, find the
        // library still not loaded and end with 3. A type that has no file name returns at once,
        // without an attempt.
        if (!RendererLibrary::WasLoadAttempted()) {
            if (!RendererLibrary::GetFileName(rendererType))
                return 3;
            RendererLibrary::Load(rendererType);
        }
    } else if (RendererLibrary::GetLoadedType() != rendererType) {
        // Another type's library is loaded: using it would drive the wrong graphics API.
        return 3;
    }

    const bool loaded = RendererLibrary::IsLoaded();
    if (loaded) {
        // Binding has to precede every use of Exports() below, starting with the test for
        // SetEnvironment.
        RendererLibrary::BindEntryPoints();
        if (Exports().SetEnvironment) {
            const char* vertexFile = nullptr;
            const char* fragmentFile = nullptr;
            // This is the one place that asks for the Vulkan files; the shader loading methods
            // pass false and so get null for type 7.
            GetUserShaderFiles(rendererType, true, vertexFile, fragmentFile);
            void* made = Exports().SetEnvironment(
                rightHanded, environment, Atmosphere::resourceLoader, Allocator::Current(),
                Atmosphere::userDefinedVertString, Atmosphere::userDefinedFragString, avoidStalls, vertexFile,
                fragmentFile, useUniformBuffers, deferred, userShaders, useGLDepthRange);
            // The caller's pointer is written before the null test, so on a return of 4 both it
            // and contextHandle hold null. If SetEnvironment is not bound, neither is touched and
            // the call can still return 0.
            if (context)
                *context = made;
            contextHandle = made;
            if (!made)
                return 4;
        }
    }

    // Runs even when no library was loaded; the entry points are each tested there before use, so
    // what remains is the clearing of the blended list.
    FrameStarted(contextHandle);
    return loaded ? 0 : 3;
}

bool Renderer::SupportsGPUParticles()
{
    // All six capabilities are needed together. Each one answers false when its export is not
    // bound, so an older or unloaded library simply reports no support. The && chain stops at the
    // first one lacking.
    return SupportsConstantLocations() && HasInstancing() && HasBindlessTextures() && HasUBOs() && HasSSBOs() &&
           Has64BitSupport();
}

// Frame -----------------------------------------------------------------------------------------

void Renderer::FrameStarted(void* context)
{
    // Uses the `context` argument, not contextHandle, for the context switch and the read-backs,
    // so a caller must pass the handle this Renderer works with. Clearing the list here drops last
    // frame's objects, but not the listener registrations, which last until an object or the
    // Renderer goes.
    const RendererEntryPoints& e = Exports();
    if (e.SetContext)
        e.SetContext(context);
    ClearBlendedObjects();

    // Each read-back goes into copies, kept only when the library reports success.
    if (!viewportFromCamera && e.GetViewport) {
        // The copies start from the present values, so a component the library leaves unwritten
        // keeps its old value even when it reports success. With viewportFromCamera set the stored
        // viewport is left as it is and the library is not asked.
        int x = viewport[0], y = viewport[1], width = viewport[2], height = viewport[3];
        if (e.GetViewport(&x, &y, &width, &height)) {
            viewport[0] = x;
            viewport[1] = y;
            viewport[2] = width;
            viewport[3] = height;
        }
    }
    if (!depthRangeFromCamera && e.GetDepthRange) {
        float nearDepth = depthRange[0], farDepth = depthRange[1];
        if (e.GetDepthRange(&nearDepth, &farDepth)) {
            depthRange[0] = nearDepth;
            depthRange[1] = farDepth;
        }
    }
    // With avoidStalls set the field of view is not read back, and GetFOV keeps answering the last
    // stored value.
    if (!avoidStalls && e.GetFOV) {
        double radians = fieldOfView;
        if (e.GetFOV(&radians, context))
            fieldOfView = radians;
    }
    if (e.GetTextureMatrix)
        textureMatrix = Matrix4();
    if (!modelviewFromCamera && e.GetModelviewMatrix) {
        Matrix4 readBack = modelview;
        if (e.GetModelviewMatrix(readBack.elem, context))
            modelview = readBack;
    }
    ClearBlendedObjects();
}

// Environment and context ------------------------------------------------------------------------

void Renderer::SetContext()
{
    if (Exports().SetContext)
        Exports().SetContext(contextHandle);
}

bool Renderer::Shutdown()
{
    // The destructor does not make this call. False means either that the library reported failure
    // or that the export is not bound.
    return Forward(Exports().ShutdownShaderSystem, false, contextHandle);
}

bool Renderer::HeartBeat()
{
    return Forward(Exports().HeartBeat, false);
}

void Renderer::DeviceLost(void* rendererContext)
{
    if (Exports().DeviceLost)
        Exports().DeviceLost(rendererContext);
}

void Renderer::DeviceReset(void* rendererContext)
{
    if (Exports().DeviceReset)
        Exports().DeviceReset(rendererContext);
}

void Renderer::SetUserShaders(const NbVector<unsigned int>& userShaders)
{
    if (Exports().SetUserShaders)
        Exports().SetUserShaders(&userShaders, contextHandle);
}

void Renderer::SetForceImmediate(bool immediate)
{
    if (Exports().SetForceImmediate)
        Exports().SetForceImmediate(immediate, contextHandle);
}

// Render state --------------------------------------------------------------------------------------

void Renderer::InvalidateStateCaches()
{
    // Forgets what the library is believed to hold, so that the next EnableBlending and
    // EnableBackfaceCulling are forwarded even when their arguments equal the last ones. Needed
    // whenever the graphics state may have been changed behind this object's back.
    cullingCacheInvalid = true;
    blendingCacheValid = false;
    cachedSourceFactor = -1;
    cachedDestinationFactor = -1;
}

bool Renderer::PushAllState()
{
    return Forward(Exports().PushAllState, false, contextHandle);
}

bool Renderer::PopAllState()
{
    if (!Exports().PopAllState) {
        InvalidateStateCaches();
        return false;
    }
    return Exports().PopAllState(contextHandle);
}

bool Renderer::SetDefaultState()
{
    // The caches are dropped before any return, so even when the library is not called the next
    // state calls go through.
    InvalidateStateCaches();
    // A function-local static, so the setting is read once and shared by all Renderers of the
    // process; changing it in the configuration later has no effect.
    static const bool setDefaultState = ReadSetDefaultState();
    if (!Exports().SetDefaultState)
        return false;
    // With the setting off the host's state is left alone and the call still counts as a success.
    if (!setDefaultState)
        return true;
    return Exports().SetDefaultState(contextHandle);
}

bool Renderer::EnableBlending(int sourceFactor, int destinationFactor, bool force)
{
    // The call is skipped only when the cache is valid and both factors match. Blending on with
    // factors (1, 2) and asked for again as (1, 2) returns at once; (1, 3), `force`, or the
    // always-apply-state setting each send it to the library.
    if (!force && blendingCacheValid && sourceFactor == cachedSourceFactor &&
        destinationFactor == cachedDestinationFactor && !alwaysApplyState)
        return true;
    if (!Exports().EnableBlending)
        return false;
    // The cache is updated only once the export is known to be bound, so a call that reached
    // nothing is not remembered as applied.
    blendingCacheValid = true;
    cachedSourceFactor = sourceFactor;
    cachedDestinationFactor = destinationFactor;
    return Exports().EnableBlending(sourceFactor, destinationFactor, contextHandle);
}

bool Renderer::DisableBlending()
{
    if (!Exports().DisableBlending)
        return false;
    // Disabling is forwarded each time and has no skip of its own. Marking the cache invalid makes
    // the next EnableBlending go through, which it must, since blending is then off even if the
    // factors are the same as before.
    blendingCacheValid = false;
    cachedSourceFactor = -1;
    cachedDestinationFactor = -1;
    return Exports().DisableBlending(contextHandle);
}

bool Renderer::EnableDepthReads(bool enable)
{
    // While DrawBlendedObjects has depth reads forced off, requests from the objects being drawn
    // are answered with true and dropped, so they cannot turn reads back on.
    if (depthReadOverride)
        return true;
    return Forward(Exports().EnableDepthReads, false, enable, contextHandle);
}

bool Renderer::EnableDepthWrites(bool enable)
{
    // Same arrangement as for depth reads, but here the override holds writes on: an object that
    // asks for writes off during such a pass is told true and nothing changes.
    if (depthWriteOverride)
        return true;
    return Forward(Exports().EnableDepthWrites, false, enable, contextHandle);
}

bool Renderer::EnableBackfaceCulling(bool enable)
{
    // Direct3D renderers are always told: their state objects do not keep the host's value.
    if (enable == cachedBackfaceCulling && !cullingCacheInvalid && !GetIsDirectX() && !alwaysApplyState)
        return true;
    // The value is remembered before forwarding, and the invalid mark is cleared, so a repeat of
    // the same request can be skipped until InvalidateStateCaches runs again.
    cachedBackfaceCulling = enable;
    cullingCacheInvalid = false;
    return Forward(Exports().EnableBackfaceCulling, false, enable, contextHandle);
}

bool Renderer::BackfaceCullClockwise(bool clockwise)
{
    return Forward(Exports().BackfaceCullClockwise, false, clockwise, contextHandle);
}

bool Renderer::SetReverseZ(bool reverse)
{
    if (Exports().SetReverseZ)
        Exports().SetReverseZ(reverse, contextHandle);
    return true;
}

bool Renderer::EnableFog(bool enable)
{
    fogEnabled = enable;
    return Forward(Exports().EnableFog, false, enable, contextHandle);
}

bool Renderer::ConfigureFog(double density, double start, double end, const Color& color)
{
    // The values are stored whether or not the library takes them, because GetFog answers from
    // these members. The colour goes on as a pointer, so the library must read it during the call.
    fogDensity = density;
    fogStart = start;
    fogEnd = end;
    fogColor = color;
    return Forward(Exports().ConfigureFog, false, density, start, end, &color, contextHandle);
}

bool Renderer::EnableLighting(bool enable)
{
    return Forward(Exports().EnableLighting, false, enable, contextHandle);
}

bool Renderer::EnableTexture2D(bool enable)
{
    return Forward(Exports().EnableTexture2D, false, enable, contextHandle);
}

bool Renderer::EnableTexture3D(bool enable)
{
    return Forward(Exports().EnableTexture3D, false, enable, contextHandle);
}

bool Renderer::SetCurrentColor(const Color& color)
{
    return Forward(Exports().SetCurrentColor, false, &color, contextHandle);
}

void Renderer::ClearScreen(const Color& color)
{
    if (Exports().ClearScreen)
        Exports().ClearScreen(&color, contextHandle);
}

void Renderer::ClearDepth()
{
    if (Exports().ClearDepth)
        Exports().ClearDepth(contextHandle);
}

bool Renderer::SetViewport(int x, int y, int width, int height)
{
    // The members are set even without a bound export, since GetViewport and ProjectToScreen work
    // from them. Unlike SetDepthRange, equal values are forwarded again.
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
    if (Exports().SetViewport)
        Exports().SetViewport(x, y, width, height, contextHandle);
    return true;
}

bool Renderer::SetDepthRange(float nearDepth, float farDepth)
{
    // Exact comparison is enough, as it only detects a repeat of the same two floats. FrameStarted
    // may have replaced the stored range with the library's own, so the comparison is against the
    // latest known state. A skipped call also returns true.
    if (nearDepth == depthRange[0] && farDepth == depthRange[1] && !alwaysApplyState)
        return true;
    depthRange[0] = nearDepth;
    depthRange[1] = farDepth;
    if (Exports().SetDepthRange)
        Exports().SetDepthRange(nearDepth, farDepth, contextHandle);
    return true;
}

bool Renderer::GetViewport(int& x, int& y, int& width, int& height) const
{
    // Answers from the stored copy without asking the library, so a change made directly through
    // the graphics API shows up only after a FrameStarted that reads it back.
    x = viewport[0];
    y = viewport[1];
    width = viewport[2];
    height = viewport[3];
    return true;
}

bool Renderer::GetDepthRange(float& nearDepth, float& farDepth) const
{
    nearDepth = depthRange[0];
    farDepth = depthRange[1];
    return true;
}

bool Renderer::GetFOV(double& radians) const
{
    radians = fieldOfView;
    return true;
}

void Renderer::GetFog(double& density, double& start, double& end, Color& color) const
{
    density = fogDensity;
    start = fogStart;
    end = fogEnd;
    color = fogColor;
}

bool Renderer::GetModelviewMatrix(Matrix4* matrix) const
{
    if (!matrix)
        return false;
    *matrix = modelview;
    return true;
}

bool Renderer::GetProjectionMatrix(Matrix4* matrix) const
{
    if (!matrix)
        return false;
    *matrix = projection;
    return true;
}

// Matrices -----------------------------------------------------------------------------------------

bool Renderer::SetModelviewMatrix(const Matrix4& matrix)
{
    // Without the export nothing is stored either, so the stored matrix never claims a transform
    // the library was not given. Compare SetViewport, which stores regardless.
    if (!Exports().SetModelviewMatrix)
        return false;
    modelview = matrix;
    // The combined matrix is for column vectors, modelview first and projection second. It is
    // recomputed here and in SetProjectionMatrix, so the two can be set in either order.
    modelviewProjection = projection * modelview;
    return Exports().SetModelviewMatrix(modelview.elem, contextHandle);
}

bool Renderer::SetProjectionMatrix(const Matrix4& matrix)
{
    if (!Exports().SetProjectionMatrix)
        return false;
    projection = matrix;
    modelviewProjection = projection * modelview;
    return Exports().SetProjectionMatrix(projection.elem, contextHandle);
}

bool Renderer::SetTextureMatrix(const Matrix4& matrix)
{
    if (!Exports().SetTextureMatrix)
        return false;
    textureMatrix = matrix;
    return Exports().SetTextureMatrix(textureMatrix.elem, contextHandle);
}

Matrix4 Renderer::MakeOrthoMatrix(double l, double r, double b, double t, double n, double f, bool rightHandedFrame)
{
    // Column vectors: x' = M x. Both forms map x from [l, r] and y from [b, t] onto -1..1; the
    // right-handed (OpenGL) form maps view depth -n..-f onto -1..1, the left-handed (Direct3D) form
    // n..f onto 0..1.
    Matrix4 m;
    // Only the scale and offset entries are written; the rest keep what the Matrix4 constructor
    // gives. Each pair of bounds must differ, or the divisions fail. With l = 0 and r = 800 the
    // scale is 0.0025 and the offset -1, so x = 0 goes to -1, 400 to 0 and 800 to 1.
    m(0, 0) = 2.0 / (r - l);
    m(0, 3) = -(r + l) / (r - l);
    m(1, 1) = 2.0 / (t - b);
    m(1, 3) = -(t + b) / (t - b);
    if (rightHandedFrame) {
        // With n = 1 and f = 3 the scale is -1 and the offset -2: view depth -1 becomes -1, and -3
        // becomes 1.
        m(2, 2) = -2.0 / (f - n);
        m(2, 3) = -(f + n) / (f - n);
    } else {
        // With n = 1 and f = 3 the scale is 0.5 and the offset -0.5: view depth 1 becomes 0, and 3
        // becomes 1.
        m(2, 2) = 1.0 / (f - n);
        m(2, 3) = n / (n - f);
    }
    return m;
}

bool Renderer::SetOrthoMatrix(double left, double right, double bottom, double top, double nearPlane, double farPlane)
{
    return SetProjectionMatrix(MakeOrthoMatrix(left, right, bottom, top, nearPlane, farPlane, rightHanded));
}

bool Renderer::Set2DOrthoMatrix(double width, double height)
{
    // One unit is one pixel when given the viewport's size, with the origin at the lower left
    // corner and y upward. Depth runs over 0 to 1 in front of the view. Both sizes must be
    // non-zero because they are divisors.
    return SetOrthoMatrix(0, width, 0, height, 0, 1);
}

// Shaders and constants --------------------------------------------------------------------------

bool RendererObjectNamesEnabled()
{
    // Read from the configuration on every call, so a change takes effect for the objects created
    // after it.
    bool named = false;
    Configuration::GetBoolValue("enable-renderer-object-names", named);
    return named;
}

const char* RendererObjectName(const char* name)
{
    // Null stands for no name. The returned pointer is the caller's own, not a copy, so it lives
    // only as long as the argument does.
    return RendererObjectNamesEnabled() ? name : nullptr;
}

void* Renderer::LoadShaderFromFile(const char* name, const NbVector<NbString>* defines)
{
    bool disableShaders = false;
    Configuration::GetBoolValue("disable-shaders", disableShaders);
    const char* vertexFile = nullptr;
    const char* fragmentFile = nullptr;
    GetUserShaderFiles(rendererType, false, vertexFile, fragmentFile);
    // A null result covers shaders disabled by configuration, an export that is not bound and a
    // load that failed; callers cannot tell them apart. BindShader and the constant setters refuse
    // a null shader, so such a result can be passed on to them.
    if (disableShaders || !Exports().LoadShaderFromFile)
        return nullptr;
    return Exports().LoadShaderFromFile(name, vertexFile, fragmentFile, RendererObjectNamesEnabled(), defines,
                                        contextHandle);
}

void Renderer::DeleteShader(void* shader)
{
    if (shader && Exports().DeleteShader)
        Exports().DeleteShader(shader, contextHandle);
}

bool Renderer::BindShader(void* shader)
{
    if (!shader)
        return false;
    return Forward(Exports().BindShader, false, shader, contextHandle);
}

bool Renderer::UnbindShader()
{
    return Forward(Exports().UnbindShader, false, contextHandle);
}

int Renderer::GetConstantLocation(void* shader, const char* name)
{
    // Negative means not found, and a null shader or an unbound export gives the same answer,
    // which the Vulkan branches of the setters by name test for.
    if (!shader)
        return -1;
    return Forward(Exports().GetConstantLocation, -1, shader, name);
}

bool Renderer::PreConstantsSet(void* shader)
{
    if (!shader)
        return false;
    return Forward(Exports().PreConstantsSet, false, shader);
}

bool Renderer::PostConstantsSet(void* shader)
{
    if (!shader)
        return false;
    return Forward(Exports().PostConstantsSet, false, shader);
}

void Renderer::IncrementConstantBuffersOffset(void* shader)
{
    if (shader && Exports().IncrementConstantBuffersOffset)
        Exports().IncrementConstantBuffersOffset(shader, contextHandle);
}

bool Renderer::SetConstantMatrix(void* shader, const char* name, const Matrix4& matrix)
{
    float values[16];
    ToFloats(matrix, values);
    return SetConstantMatrixFloats(shader, name, values);
}

bool Renderer::SetConstantMatrixFloats(void* shader, const char* name, const float* values)
{
    if (!shader)
        return false;
    // On Vulkan constants are set by location, so the name is looked up first on every call; a
    // name that is not found gives false. Code that sets a constant often does better to keep the
    // location and use the AtLocation form.
    if (GetIsVulkan()) {
        const int location = GetConstantLocation(shader, name);
        if (location < 0)
            return false;
        SetConstantMatrix4AtLocationFloats(shader, location, values);
        return true;
    }
    return Forward(Exports().SetConstantMatrix4, false, shader, name, values);
}

bool Renderer::SetConstantVector4(void* shader, const char* name, const Vector4& vector)
{
    float values[4];
    ToFloats(vector, values);
    return SetConstantVector4Floats(shader, name, values);
}

bool Renderer::SetConstantVector(void* shader, const char* name, const Vector3& vector)
{
    // The fourth component is 1, so a matrix in the shader applies its translation to the vector.
    // For a direction, which needs 0, use SetConstantVector4.
    return SetConstantVector4(shader, name, Vector4(vector, 1.0));
}

bool Renderer::SetConstantVector4Floats(void* shader, const char* name, const float* values)
{
    if (!shader)
        return false;
    if (GetIsVulkan()) {
        const int location = GetConstantLocation(shader, name);
        if (location < 0)
            return false;
        SetConstantVector4AtLocationFloats(shader, location, values);
        return true;
    }
    return Forward(Exports().SetConstantVector4, false, shader, name, values);
}

void Renderer::SetConstant(void* shader, int location, const char* name, const Vector4& vector)
{
    // Callers supply both a location and a name, and the library's ability decides which is used.
    // They must therefore name the same constant, or the result differs between graphics APIs.
    // Nothing is reported back in either case.
    if (SupportsConstantLocations())
        SetConstantVector4AtLocation(shader, location, vector);
    else
        SetConstantVector4(shader, name, vector);
}

void Renderer::SetConstant(void* shader, int location, const char* name, const Matrix4& matrix)
{
    if (SupportsConstantLocations())
        SetConstantMatrix4AtLocation(shader, location, matrix);
    else
        SetConstantMatrix(shader, name, matrix);
}

void Renderer::SetConstantMatrix4AtLocation(void* shader, int location, const Matrix4& matrix)
{
    float values[16];
    ToFloats(matrix, values);
    SetConstantMatrix4AtLocationFloats(shader, location, values);
}

void Renderer::SetConstantMatrix4AtLocationFloats(void* shader, int location, const float* values)
{
    if (shader && Exports().SetConstantMatrix4AtLocation)
        Exports().SetConstantMatrix4AtLocation(shader, location, values, contextHandle);
}

void Renderer::SetConstantVector4AtLocation(void* shader, int location, const Vector4& vector)
{
    float values[4];
    ToFloats(vector, values);
    SetConstantVector4AtLocationFloats(shader, location, values);
}

void Renderer::SetConstantVector4AtLocationFloats(void* shader, int location, const float* values)
{
    if (shader && Exports().SetConstantVector4AtLocation)
        Exports().SetConstantVector4AtLocation(shader, location, values, contextHandle);
}

void Renderer::SetConstantVectorAtLocation(void* shader, int location, const Vector3& vector)
{
    SetConstantVector4AtLocation(shader, location, Vector4(vector, 1.0));
}

// Textures --------------------------------------------------------------------------------------------

bool Renderer::LoadTextureFromFile(const char* path, void** texture, bool repeatS, bool repeatT, const char* debugName)
{
    return Forward(Exports().LoadTextureFromFile, false, path, texture, repeatS, repeatT, debugName, contextHandle);
}

bool Renderer::LoadTexture(const unsigned char* pixels, int width, int height, void** texture, bool repeatS,
                           bool repeatT, const char* debugName)
{
    return Forward(Exports().LoadTexture, false, pixels, width, height, texture, repeatS, repeatT, debugName,
                   contextHandle);
}

bool Renderer::LoadFloatTextureRGB(const float* pixels, int width, int height, void** texture, const char* debugName)
{
    return Forward(Exports().LoadFloatTextureRGB, false, pixels, width, height, texture, debugName, contextHandle);
}

bool Renderer::Load3DTextureLA(const unsigned char* voxels, int width, int height, int depth, void** texture,
                               bool repeatS, bool repeatT, bool repeatR, const char* debugName)
{
    return Forward(Exports().Load3DTextureLA, false, voxels, width, height, depth, texture, repeatS, repeatT, repeatR,
                   debugName, contextHandle);
}

bool Renderer::Load3DTextureRGB(const unsigned char* voxels, int width, int height, int depth, void** texture,
                                bool repeatS, bool repeatT, bool repeatR, const char* debugName)
{
    return Forward(Exports().Load3DTextureRGB, false, voxels, width, height, depth, texture, repeatS, repeatT, repeatR,
                   debugName, contextHandle);
}

bool Renderer::SubLoad3DTextureLA(const unsigned char* voxels, int width, int height, int depth, int x, int y, int z,
                                  int rowPitch, int slicePitch, void* texture)
{
    return Forward(Exports().SubLoad3DTextureLA, false, voxels, width, height, depth, x, y, z, rowPitch, slicePitch,
                   texture, contextHandle);
}

bool Renderer::EnableTexture(void* texture, int unit)
{
    return Forward(Exports().EnableTexture, false, texture, unit, contextHandle);
}

bool Renderer::Enable3DTexture(void* texture, int unit)
{
    return Forward(Exports().Enable3DTexture, false, texture, unit, contextHandle);
}

bool Renderer::DisableTexture(int unit)
{
    return Forward(Exports().DisableTexture, false, unit, contextHandle);
}

bool Renderer::ReleaseTexture(void* texture)
{
    // Null is refused before the library sees it, so releasing a texture that was never made is
    // harmless but answers false.
    if (!texture)
        return false;
    return Forward(Exports().ReleaseTexture, false, texture);
}

uint64_t Renderer::GetTextureAddress(void* texture)
{
    // Zero means no address: the texture is null, the export is not bound or the library gave
    // none. Callers have to test for it before putting the address into shader data.
    if (!texture)
        return 0;
    return Forward(Exports().GetTextureAddress, uint64_t(0), texture);
}

void Renderer::MakeTextureAddressResident(uint64_t address)
{
    if (Exports().MakeTextureAddressResident)
        Exports().MakeTextureAddressResident(address);
}

bool Renderer::CreateLuminanceTexture(int width, int height, void** texture, const char* debugName)
{
    return Forward(Exports().CreateLuminanceTexture, false, width, height, texture, debugName);
}

bool Renderer::CopyLuminanceFromScreen(int x, int y, int width, int height, unsigned char* pixels)
{
    return Forward(Exports().CopyLuminanceFromScreen, false, x, y, width, height, pixels);
}

// Vertex and index buffers -----------------------------------------------------------------------

void* Renderer::AllocateVertexBuffer(int count, const char* debugName, const BufferUsage* usage)
{
    return Forward(Exports().AllocateVertexBuffer, static_cast<void*>(nullptr), count, debugName, usage, contextHandle);
}

bool Renderer::LockVertexBuffer(void* vertexBuffer)
{
    return Forward(Exports().LockVertexBuffer, false, vertexBuffer);
}

Vertex* Renderer::GetVertices(void* vertexBuffer)
{
    return Forward(Exports().GetVertices, static_cast<Vertex*>(nullptr), vertexBuffer, contextHandle);
}

bool Renderer::UnlockVertexBuffer(void* vertexBuffer)
{
    return Forward(Exports().UnlockVertexBuffer, false, vertexBuffer, contextHandle);
}

bool Renderer::GetVertexBuffer(void* vertexBuffer, int first, Vertex* vertices, int count)
{
    if (!ValidVertexRange(first, count, vertices))
        return false;
    // The library's own copy is tried first; if it is not bound or reports failure, the vertices
    // are read through a lock and the mapped pointer.
    if (Exports().GetVertexBuffer && Exports().GetVertexBuffer(vertexBuffer, first, vertices, count, contextHandle))
        return true;
    if (!LockVertexBuffer(vertexBuffer))
        return false;
    const Vertex* mapped = GetVertices(vertexBuffer);
    // Count is tested as well as the mapping because a zero count may come with a null
    // destination, which memcpy does not allow even for zero bytes.
    if (mapped && count > 0)
        std::memcpy(vertices, mapped + first, sizeof(Vertex) * static_cast<size_t>(count));
    // Once locked, the buffer is unlocked even when mapping gave null, otherwise it would stay
    // locked after a failed read.
    UnlockVertexBuffer(vertexBuffer);
    return mapped != nullptr;
}

bool Renderer::UpdateVertexBuffer(void* vertexBuffer, int first, const Vertex* vertices, int count, bool colorsOnly)
{
    if (!ValidVertexRange(first, count, vertices))
        return false;
    // `colorsOnly` reaches only the library's own update. The fallback below copies whole
    // vertices, so the caller must fill in every field of each vertex even when just the colours
    // changed.
    if (Exports().UpdateVertexBuffer &&
        Exports().UpdateVertexBuffer(vertexBuffer, first, vertices, count, colorsOnly, contextHandle))
        return true;
    if (!LockVertexBuffer(vertexBuffer))
        return false;
    Vertex* mapped = GetVertices(vertexBuffer);
    // `first` counts vertices, not bytes: first = 10 and count = 5 overwrite vertices 10 to 14 and
    // leave the others alone.
    if (mapped && count > 0)
        std::memcpy(mapped + first, vertices, sizeof(Vertex) * static_cast<size_t>(count));
    UnlockVertexBuffer(vertexBuffer);
    return mapped != nullptr;
}

bool Renderer::ReleaseVertexBuffer(void* vertexBuffer)
{
    return Forward(Exports().ReleaseVertexBuffer, false, vertexBuffer, contextHandle);
}

bool Renderer::SetVertexBuffer(void* vertexBuffer, bool useVertexColors)
{
    return Forward(Exports().SetVertexBuffer, false, vertexBuffer, useVertexColors, contextHandle);
}

bool Renderer::UnsetVertexBuffer()
{
    return Forward(Exports().UnsetVertexBuffer, false, contextHandle);
}

bool Renderer::IncrementOffsetIndex(void* vertexBuffer)
{
    // Answers true when the export is not bound, unlike its neighbours: a library without such an
    // offset has nothing to advance, and that is no failure.
    return Forward(Exports().IncrementOffsetIndex, true, vertexBuffer, contextHandle);
}

void* Renderer::AllocateIndexBuffer(int count, const char* debugName, const BufferUsage* usage)
{
    return Forward(Exports().AllocateIndexBuffer, static_cast<void*>(nullptr), count, debugName, usage, contextHandle);
}

bool Renderer::LockIndexBuffer(void* indexBuffer)
{
    return Forward(Exports().LockIndexBuffer, false, indexBuffer, contextHandle);
}

unsigned int* Renderer::GetIndices(void* indexBuffer)
{
    return Forward(Exports().GetIndices, static_cast<unsigned int*>(nullptr), indexBuffer, contextHandle);
}

bool Renderer::UnlockIndexBuffer(void* indexBuffer)
{
    return Forward(Exports().UnlockIndexBuffer, false, indexBuffer, contextHandle);
}

bool Renderer::ReleaseIndexBuffer(void* indexBuffer)
{
    return Forward(Exports().ReleaseIndexBuffer, false, indexBuffer, contextHandle);
}

bool Renderer::SetIndexBuffer(void* indexBuffer)
{
    return Forward(Exports().SetIndexBuffer, false, indexBuffer, contextHandle);
}

bool Renderer::UnsetIndexBuffer()
{
    return Forward(Exports().UnsetIndexBuffer, false, contextHandle);
}

// General buffers -------------------------------------------------------------------------------------

Buffer* Renderer::CreateBuffer(const char* debugName, int type, int sizeBytes, const BufferUsage* usage)
{
    return Forward(Exports().CreateBuffer, static_cast<Buffer*>(nullptr), debugName, type, sizeBytes, usage,
                   contextHandle);
}

void Renderer::DestroyBuffer(Buffer* buffer)
{
    if (Exports().DestroyBuffer)
        Exports().DestroyBuffer(buffer, contextHandle);
}

uint64_t Renderer::GetBufferAddress(void* buffer)
{
    return Forward(Exports().GetBufferAddress, uint64_t(0), buffer);
}

void Renderer::MakeBufferResident(void* buffer, bool resident)
{
    if (Exports().MakeBufferResident)
        Exports().MakeBufferResident(buffer, resident);
}

// Drawing -----------------------------------------------------------------------------------------------

bool Renderer::DrawPoints(void* vertexBuffer, double pointSize, int count, int first, bool useVertexColors)
{
    // The export is tested before the buffer is bound, so an early return never leaves a buffer
    // bound. After a successful bind UnsetVertexBuffer follows whether or not the draw worked, and
    // the draw's own result is what gets returned.
    if (!Exports().DrawPoints || !SetVertexBuffer(vertexBuffer, useVertexColors))
        return false;
    const bool drawn = Exports().DrawPoints(pointSize, count, first, contextHandle);
    UnsetVertexBuffer();
    return drawn;
}

bool Renderer::DrawQuads(void* vertexBuffer, int first, int count, bool useVertexColors)
{
    if (!Exports().DrawQuads || !SetVertexBuffer(vertexBuffer, useVertexColors))
        return false;
    const bool drawn = Exports().DrawQuads(first, count, contextHandle);
    UnsetVertexBuffer();
    return drawn;
}

bool Renderer::DrawStrip(void* vertexBuffer, void* indexBuffer, int firstIndex, int indexCount, int vertexCount,
                         bool useVertexColors, bool applyConstants)
{
    if (!Exports().DrawStrip || !SetVertexBuffer(vertexBuffer, useVertexColors))
        return false;
    bool drawn = false;
    // Vertices are bound first, then indices, and released in reverse. If the index buffer cannot
    // be bound, nothing is drawn, but the vertex buffer is still released before false is
    // returned.
    if (SetIndexBuffer(indexBuffer)) {
        drawn = Exports().DrawStrip(indexBuffer, firstIndex, indexCount, vertexCount, applyConstants, contextHandle);
        UnsetIndexBuffer();
    }
    UnsetVertexBuffer();
    return drawn;
}

bool Renderer::DrawStripDirect(void* indexBuffer, int firstIndex, int indexCount, int vertexCount)
{
    // Binds and releases nothing, so the caller must have set the vertex and index buffers and
    // must unset them afterwards. This suits several draws from the same buffers. The constants
    // are always applied, as `applyConstants` is passed as true.
    return Forward(Exports().DrawStrip, false, indexBuffer, firstIndex, indexCount, vertexCount, true, contextHandle);
}

bool Renderer::DrawStripInstanced(void* indexBuffer, int firstIndex, int indexCount, int vertexCount, int instanceCount,
                                  int firstInstance)
{
    return Forward(Exports().DrawStripInstanced, false, indexBuffer, firstIndex, indexCount, vertexCount, instanceCount,
                   firstInstance, contextHandle);
}

bool Renderer::DrawMultiStrips(const NbVector<BindlessStripCommand>* commands)
{
    return Forward(Exports().DrawMultiStrips, false, commands, contextHandle);
}

bool Renderer::DrawLineStrip(void* vertexBuffer, const Color* color, int count, float width)
{
    // Both exports have to be bound for a line strip to be attempted, although only DrawLineStrip
    // is called here.
    if (!Exports().DrawLineStrip || !Exports().SetCurrentColor)
        return false;
    return Exports().DrawLineStrip(vertexBuffer, color, count, width, contextHandle);
}

bool Renderer::DrawAALine(const Color* color, double width, const Vector3& from, const Vector3& to)
{
    return Forward(Exports().DrawAALine, false, color, width, &from, &to, contextHandle);
}

bool Renderer::DrawAALines(const Color* color, double width, const NbVector<Vector3>* points)
{
    return Forward(Exports().DrawAALines, false, color, width, points, contextHandle);
}

// Render textures, targets, pixels -------------------------------------------------------------------

bool Renderer::InitRenderTexture(int width, int height, void** renderTexture, const char* debugName)
{
    return Forward(Exports().InitRenderTexture, false, width, height, renderTexture, debugName, contextHandle);
}

bool Renderer::MakeRenderTextureCurrent(void* renderTexture, bool clear)
{
    return Forward(Exports().MakeRenderTextureCurrent, false, renderTexture, clear, contextHandle);
}

bool Renderer::BindRenderTexture(void* renderTexture, ThreadCameraStreamData* cameraData)
{
    return Forward(Exports().BindRenderTexture, false, renderTexture, cameraData, contextHandle);
}

bool Renderer::GetRenderTextureTextureHandle(void* renderTexture, void** texture)
{
    return Forward(Exports().GetRenderTextureTextureHandle, false, renderTexture, texture, contextHandle);
}

bool Renderer::ReleaseRenderTexture(void* renderTexture)
{
    return Forward(Exports().ReleaseRenderTexture, false, renderTexture, contextHandle);
}

bool Renderer::InitRenderTextureCube(int width, int height, void** cube, bool floatFormat, bool mipmapped,
                                     const char* debugName)
{
    return Forward(Exports().InitRenderTextureCube, false, width, height, cube, floatFormat, mipmapped, debugName,
                   contextHandle);
}

bool Renderer::ReleaseRenderTextureCube(void* cube)
{
    return Forward(Exports().ReleaseRenderTextureCube, false, cube, contextHandle);
}

bool Renderer::InitRenderTarget(int width, int height, void** renderTarget)
{
    return Forward(Exports().InitRenderTarget, false, width, height, renderTarget);
}

bool Renderer::ReleaseRenderTarget(void* renderTarget)
{
    return Forward(Exports().ReleaseRenderTarget, false, renderTarget);
}

bool Renderer::GetPixels(int x, int y, int width, int height, void* pixels, bool immediate)
{
    return Forward(Exports().GetPixels, false, x, y, width, height, pixels, immediate, contextHandle);
}

// Occlusion queries ------------------------------------------------------------------------------------

bool Renderer::StartOcclusionQuery(void** query)
{
    return Forward(Exports().StartOcclusionQuery, false, query);
}

bool Renderer::EndOcclusionQuery(void* query)
{
    return Forward(Exports().EndOcclusionQuery, false, query);
}

unsigned int Renderer::GetOcclusionQueryResults(void* query)
{
    // Zero is also the answer when the export is not bound, so it reads the same as a query in
    // which nothing was visible.
    return Forward(Exports().GetOcclusionQueryResult, 0u, query);
}

// Capabilities --------------------------------------------------------------------------------------------

bool Renderer::HasInstancing()
{
    return Forward(Exports().HasInstancing, false);
}

bool Renderer::HasBindlessTextures()
{
    return Forward(Exports().HasBindlessTextures, false);
}

bool Renderer::HasUBOs()
{
    return Forward(Exports().HasUBOs, false);
}

bool Renderer::HasSSBOs()
{
    return Forward(Exports().HasSSBOs, false);
}

bool Renderer::Has64BitSupport()
{
    return Forward(Exports().Has64BitSupport, false);
}

bool Renderer::HasBindlessIndirectRendering()
{
    return Forward(Exports().HasBindlessIndirectRendering, false);
}

bool Renderer::HasFloatTextures()
{
    return Forward(Exports().HasFloatTextures, false);
}

bool Renderer::HasQuads()
{
    return Forward(Exports().HasQuads, false);
}

// Blended objects ----------------------------------------------------------------------------------------

void Renderer::SubmitBlendedObject(Renderable* renderable)
{
    if (!renderable)
        return;
    // AddListener ignores a listener it already has and the set ignores a repeat, so submitting in
    // every frame is cheap. The list does keep repeats: an object submitted twice in a frame is
    // drawn twice. Registering comes before listing, so no listed object can be destroyed
    // unnoticed.
    renderable->AddListener(listener);
    listenedObjects.insert(renderable);
    blendedObjects.push_back(renderable);
}

void Renderer::RemoveBlendedObject(Renderable* renderable)
{
    // Every entry goes, so an object listed twice leaves nothing behind when it is destroyed. While
    // the list is drawn, the drawing index follows the object it points at.
    int index = 0;
    for (auto it = blendedObjects.begin(); it != blendedObjects.end();) {
        if (*it == renderable) {
            it = blendedObjects.erase(it);
            // `index` is the position in the shortened list. If entry 2 is being drawn and entry 1
            // or 2 goes, drawingIndex drops to 1 and the loop's increment brings it to 2, which
            // now holds the former entry 3. Outside drawing it is -1 and stays so.
            if (index <= drawingIndex)
                --drawingIndex;
        } else {
            ++it;
            ++index;
        }
    }
}

void Renderer::ClearBlendedObjects()
{
    // The objects stay in listenedObjects, since the listener remains registered with them and the
    // destructor has to unregister it.
    blendedObjects.clear();
    drawingIndex = -1;
}

void Renderer::ForgetRenderable(Renderable* renderable)
{
    // Touches only the set used for unregistering. Entries in the draw list are taken out by
    // RemoveBlendedObject, so the destruction of an object calls for both.
    listenedObjects.erase(renderable);
}

void Renderer::SortBlendedObjects(const Vector3& position, const Matrix4& view, const Vector3& viewDirection,
                                  const Camera* cullingCamera, ThreadCameraStreamData* context)
{
    // With fewer than two objects there is nothing to order, and without a culling camera the
    // submission order stands.
    if (!cullingCamera || blendedObjects.size() < 2)
        return;
    // One key per object, computed once: a pairwise key (each object's distance toward the other
    // object of a comparison) is no strict weak ordering and breaks the sort. Planar objects that
    // measure along a ray are given the ray along the view axis.
    const Vector3 aheadPoint = position + viewDirection;
    NbVector<std::pair<double, Renderable*>> keyed;
    keyed.reserve(blendedObjects.size());
    // GetDistance must not submit or destroy objects, as that would change the list while this
    // loop iterates over it.
    for (Renderable* renderable : blendedObjects) {
        // The bias is added to the distance, so a positive one draws the object earlier, as if it
        // were farther away. Distances 10, 50 and 30 with a bias of 25 on the last give keys 10,
        // 50 and 55, and the last is drawn first.
        double key = renderable->GetDistance(position, aheadPoint, view, rightHanded, cullingCamera, context) +
                     renderable->sortBias;
        // Not-a-number would break the ordering too; such an object counts as farthest.
        if (std::isnan(key))
            key = std::numeric_limits<double>::infinity();
        keyed.emplace_back(key, renderable);
    }
    // Stable, so objects with equal keys keep their order of submission and do not swap from one
    // frame to the next, which would show as flicker. Larger keys come first, so the nearest
    // object is drawn last, over the others.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const std::pair<double, Renderable*>& a, const std::pair<double, Renderable*>& b) {
                         return a.first > b.first;
                     });
    for (size_t i = 0; i < keyed.size(); ++i)
        blendedObjects[i] = keyed[i].second;
}

void Renderer::DrawBlendedObjects(bool depthReads, bool depthWrites, Atmosphere* atmosphere, Camera* camera,
                                  Camera* sortCamera, const BillboardMatrix* billboardMatrix,
                                  const CameraPosition* cameraPosition, int flag, ThreadCameraStreamData* context)
{
    // These factors are for colours already multiplied by their alpha: the result is source +
    // destination * (1 - alpha). A source of 0.3 with alpha 0.4 over a background of 1.0 gives 0.3
    // + 0.6 = 0.9.
    EnableBlending(BlendFactor::ONE, BlendFactor::INV_SRC_ALPHA);
    // Depth reads and writes have to be set before the overrides below, because with an override
    // in place EnableDepthReads and EnableDepthWrites do nothing.
    EnableDepthReads(depthReads);
    if (depthWrites)
        EnableDepthWrites(true);
    depthWriteOverride = depthWrites;
    depthReadOverride = !depthReads;
    // Takes effect only when writes were not requested; otherwise the override set just above
    // swallows it and writes stay on for the whole pass.
    EnableDepthWrites(false);
    EnableTexture2D(true);
    EnableLighting(false);

    // By index: an object may be destroyed, or another submitted, while the list is drawn.
    for (drawingIndex = 0; drawingIndex < static_cast<int>(blendedObjects.size()); ++drawingIndex)
        blendedObjects[static_cast<size_t>(drawingIndex)]->DrawBlendedObject(
            atmosphere, camera, sortCamera, billboardMatrix, cameraPosition, flag, context);
    // Back to the idle value, so that removals after the pass no longer adjust an index. The list
    // itself is kept and could be drawn again until ClearBlendedObjects runs.
    drawingIndex = -1;

    // Leaves writes on in both cases: without the override this call turns them on, and with it
    // they were on already. The overrides end after this, and from then on depth requests are
    // forwarded again.
    EnableDepthWrites(true);
    depthWriteOverride = false;
    depthReadOverride = false;
}

// Transform stacks and view builders -------------------------------------------------------------

bool Renderer::GetTextureMatrix(Matrix4* matrix) const
{
    if (!matrix)
        return false;
    *matrix = textureMatrix;
    return true;
}

bool Renderer::ExtractViewFrustum(Frustum& frustum) const
{
    // The planes are taken from projection and modelview combined, so they are in the space of the
    // points given to the modelview matrix and can be tested against world positions directly.
    frustum = Frustum(modelviewProjection);
    return true;
}

void Renderer::GetNearFarClip(double& nearPlane, double& farPlane) const
{
    // Built from the projection alone, so the plane distances are measured from the camera in view
    // space and do not depend on where it stands.
    const Frustum clip(projection);
    nearPlane = -clip.planes[Frustum::kNear].distance;
    farPlane = clip.planes[Frustum::kFar].distance;
}

bool Renderer::ProjectToScreen(const Vector3& world, Vector3* screen) const
{
    // Works from the stored matrices, viewport and depth range, without asking the library. The
    // nested products apply modelview first and then projection to the point with w = 1.
    const Vector4 c = projection * (modelview * Vector4(world, 1));
    // A w of 0 means the point lies in the plane through the eye and has no screen position;
    // `screen` is left unwritten then.
    if (!screen || c.w == 0)
        return false;
    const double nx = c.x / c.w, ny = c.y / c.w, nz = c.z / c.w;
    // Maps -1..1 onto the viewport: with x origin 0 and width 800, nx = 0.5 gives 800 * 1.5 / 2 =
    // 600. Points outside the view are not clamped and fall outside the rectangle. Depth is mapped
    // from -1..1 onto the depth range in the same way.
    screen->x = viewport[0] + viewport[2] * (1 + nx) / 2;
    screen->y = viewport[1] + viewport[3] * (1 + ny) / 2;
    screen->z = depthRange[0] + (depthRange[1] - depthRange[0]) * (1 + nz) / 2;
    return true;
}

bool Renderer::PushTransforms()
{
    // Saves the stored copies and tells the library nothing. The modelview stack is shared with
    // PushModelviewTransform, so pushes and pops of the two kinds must be nested properly, or a
    // pop restores the wrong matrix.
    modelviewStack.push_back(modelview);
    projectionStack.push_back(projection);
    return true;
}

bool Renderer::PopTransforms()
{
    // Both stacks are checked before either is popped, so a pop without a matching push changes
    // nothing.
    if (modelviewStack.empty() || projectionStack.empty())
        return false;
    // Copied out and not held by reference, because pop_back destroys the elements. Restoring goes
    // through the setters so that the library and the combined matrix follow; after the second one
    // the combined matrix is built from both restored parts.
    const Matrix4 restoredModelview = modelviewStack.back();
    const Matrix4 restoredProjection = projectionStack.back();
    modelviewStack.pop_back();
    projectionStack.pop_back();
    SetModelviewMatrix(restoredModelview);
    SetProjectionMatrix(restoredProjection);
    return true;
}

bool Renderer::PushModelviewTransform()
{
    modelviewStack.push_back(modelview);
    return true;
}

bool Renderer::PopModelviewTransform()
{
    if (modelviewStack.empty())
        return false;
    const Matrix4 restored = modelviewStack.back();
    modelviewStack.pop_back();
    SetModelviewMatrix(restored);
    return true;
}

bool Renderer::MultiplyModelviewMatrix(const Matrix4& m)
{
    // Multiplies on the right, so `m` acts on points before the present modelview does, as a local
    // transform of what is drawn next.
    return SetModelviewMatrix(modelview * m);
}

bool Renderer::SetModelviewLookat(const Vector3& eye, const Vector3& target, const Vector3& up)
{
    // The third row points away from the target in a right-handed frame and toward it in a
    // left-handed one, so visible points have negative or positive view z respectively. The eye
    // and target must differ and `up` must not be parallel to the line between them, or the cross
    // product is zero and gives no axis.
    const Vector3 f = (rightHanded ? eye - target : target - eye).Normalized();
    const Vector3 s = up.Cross(f).Normalized();
    const Vector3 u = f.Cross(s);
    Matrix4 m;
    const Vector3 rows[3] = {s, u, f};
    for (int r = 0; r < 3; ++r) {
        m(r, 0) = rows[r].x;
        m(r, 1) = rows[r].y;
        m(r, 2) = rows[r].z;
        // Moves the eye to the origin. For eye (0, 0, 5), target at the origin, up +y and
        // right-handed, the axes are +x, +y and +z and this term is -5 in the last row, so the
        // target ends up at view z = -5.
        m(r, 3) = -rows[r].Dot(eye);
    }
    return SetModelviewMatrix(m);
}

bool Renderer::SetProjectionMatrix(double nearPlane, double farPlane, double fovX, double fovY)
{
    // The angles are full openings in radians, halved here: 90 degrees and a near plane of 1 give
    // a half extent of 1. Each angle must stay below pi, where the tangent has no finite value.
    const double halfWidth = nearPlane * std::tan(fovX / 2);
    const double halfHeight = nearPlane * std::tan(fovY / 2);
    return SetProjectionMatrix(Camera::MakePerspective(-halfWidth, halfWidth, halfHeight, -halfHeight, nearPlane,
                                                       farPlane, this, rightHanded));
}

Matrix4 Renderer::MakeInfiniteProjectionMatrix(double nearPlane, double fovY, double aspect, bool rightHandedView,
                                               bool openGLDepth)
{
    // Near maps to -1 (OpenGL) or 0, infinity to just inside 1. The aspect ratio widens the
    // horizontal extent, so it divides [0][0] in either handedness, as in the finite projection.
    const double d = 1 / std::tan(fovY / 2);
    Matrix4 m;
    m(0, 0) = d / aspect;
    m(1, 1) = d;
    // Cleared so that w comes from view depth alone through m(3, 2), which makes the projection a
    // perspective one.
    m(3, 3) = 0;
    // Right-handed with near 1 and OpenGL depth, a point at view z = -1 gets 0.99999976 -
    // 1.99999976 = -1 with w = 1, thus depth -1. Without OpenGL depth the sum is 0. Far away this
    // term vanishes against z and the depth approaches 0.99999976.
    m(2, 3) = (openGLDepth ? -1.99999976 : -0.99999976) * nearPlane;
    if (rightHandedView) {
        m(2, 2) = -0.99999976;
        m(3, 2) = -1;
    } else {
        // The left-handed form puts the tiny margin into w instead: for large z the depth is 1 /
        // 1.00000024, again just under 1, so distant geometry is not clipped at the far end.
        m(2, 2) = 1;
        m(3, 2) = 1.00000024;
    }
    return m;
}

bool Renderer::SetInfiniteProjectionMatrix(double nearPlane, double fovY, double aspect)
{
    return SetProjectionMatrix(MakeInfiniteProjectionMatrix(nearPlane, fovY, aspect, rightHanded, GetIsOpenGL()));
}

// Library objects and forwarders -------------------------------------------------------------------

unsigned int Renderer::GetShaderProgram(void* shader)
{
    return Forward(Exports().GetShaderProgramObject, 0u, shader);
}

void* Renderer::GetNativeTexture(void* texture)
{
    return Forward(Exports().GetNativeTexture, static_cast<void*>(nullptr), texture);
}

void* Renderer::LoadShaderFromSource(const char* source, int /*shaderType*/)
{
    bool disableShaders = false;
    Configuration::GetBoolValue("disable-shaders", disableShaders);
    // Same rules as for loading from a file, with a null source refused as well. No defines are
    // passed, and the shader type argument is ignored.
    if (!source || disableShaders || !Exports().LoadShaderFromSource)
        return nullptr;
    const char* vertexFile = nullptr;
    const char* fragmentFile = nullptr;
    GetUserShaderFiles(rendererType, false, vertexFile, fragmentFile);
    return Exports().LoadShaderFromSource(source, vertexFile, fragmentFile, RendererObjectNamesEnabled(), nullptr,
                                          contextHandle);
}

bool Renderer::Load3DTexture(const unsigned char* data, int width, int height, int depth, void** texture, bool wrapS,
                             bool wrapT, bool wrapR)
{
    return Forward(Exports().Load3DTexture, false, data, width, height, depth, texture, wrapS, wrapT, wrapR,
                   static_cast<const char*>(nullptr), contextHandle);
}

bool Renderer::SetPixels(int x, int y, int width, int height, const void* pixels)
{
    return Forward(Exports().SetPixels, false, x, y, width, height, pixels, contextHandle);
}

bool Renderer::MakeRenderTextureCubeCurrent(void* cube, bool clear, int face)
{
    return Forward(Exports().MakeRenderTextureCubeCurrent, false, cube, clear, face, contextHandle);
}

bool Renderer::BindRenderTextureCube(void* cube)
{
    return Forward(Exports().BindRenderTextureCube, false, cube, contextHandle);
}

bool Renderer::GetRenderTextureCubeTextureHandle(void* cube, void** texture)
{
    return Forward(Exports().GetRenderTextureCubeTextureHandle, false, cube, texture);
}

bool Renderer::CopyLuminanceIntoTexture(void* texture, int width, int height, const unsigned char* rgba)
{
    return Forward(Exports().CopyLuminanceIntoTexture, false, texture, width, height, rgba);
}

bool Renderer::MakeRenderTargetCurrent(void* renderTarget)
{
    return Forward(Exports().MakeRenderTargetCurrent, false, renderTarget);
}

bool Renderer::RestoreRenderTarget(void* renderTarget)
{
    return Forward(Exports().RestoreRenderTarget, false, renderTarget);
}

}  // namespace Nimbara
