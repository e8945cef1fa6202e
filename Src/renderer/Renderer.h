// The per-context gateway to the renderer library.
//
// Each context (ThreadCameraStreamData) owns one Renderer. All Renderers of the process share one
// loaded renderer library and its bound exports (RendererLibrary); each holds its own renderer
// context handle, made by the library's SetEnvironment.
//
//     Renderer* renderer = new Renderer(context);
//     int code = renderer->Initialize(5, rightHanded, environment, &contextHandle, false, false, &ids);
//     // 0 ready, 3 unsupported type or library not loadable, 4 the library refused the environment
//     ... per frame: FrameStarted, state changes, draws, SubmitBlendedObject, SortAndDrawBlendedObjects
//     renderer->Shutdown();      // ends the renderer context
//     delete renderer;           // the last Renderer unloads the library
//
// Every drawing call goes through one method here. Most forward to the export of the same name,
// adding the context handle where the export takes it; some keep the last state they set and skip
// an unchanged change, convert doubles to the floats the exports take, bind buffers around a draw,
// or stand in for an export the library lacks. A missing export never stops a frame: its method
// reports false, null, 0 or -1 (a constant location), except that a missing IncrementOffsetIndex
// counts as success, SetViewport, SetDepthRange and SetReverseZ always report success, and reading
// or updating vertices falls back to locking the buffer and copying the 48-byte vertices.
//
// Threads: a Renderer belongs to the thread that draws its context. Initialize and destruction take
// the process-wide loader mutex.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/Frustum.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/RendererInterface.h>
#include <Nimbara/Vector3.h>
#include <Nimbara/Vector4.h>

#include "Renderable.h"

#include <deque>
#include <functional>
#include <unordered_set>

namespace Nimbara {

class Atmosphere;
class BillboardMatrix;
class Camera;
class CameraPosition;
class Renderer;

// Renderer objects the library makes are named only when "enable-renderer-object-names" is on:
// `name` then, else null.
bool RendererObjectNamesEnabled();
const char* RendererObjectName(const char* name);
class ThreadCameraStreamData;

// The Renderer's listener on the objects submitted to it: a destroyed object leaves the Renderer's
// blended-object list.
class RendererRenderableListener : public RenderableListener, public MemObject
{
public:
    explicit RendererRenderableListener(Renderer* owner) : renderer(owner) {}
    void RenderableDestroyed(Renderable* renderable) override;
    void ListenerRemoved(Renderable* renderable) override;

    Renderer* GetRenderer() const { return renderer; }

private:
    Renderer* renderer;
};

class Renderer : public MemObject
{
public:
    explicit Renderer(ThreadCameraStreamData* owner);
    // Unregisters from the objects that still hold its listener; the last Renderer of the process
    // unloads the renderer library. The renderer context is not ended here (Shutdown does).
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Binds the renderer library and makes this Renderer's renderer context. `rendererType`: 0
    // legacy OpenGL, 1 Direct3D 9, 2 Direct3D 11, 3 Direct3D 11.1, 5 OpenGL 3.2 or later, 7 Vulkan.
    // `environment` goes unread to SetEnvironment. `context`, when not null, receives the renderer
    // context handle. `avoidStalls`: "avoid-opengl-stalls" (the field of view is not read back per
    // frame). `deferred`: the owning context records into a deferred stream. `userShaders`: host
    // shader identifiers, or null.
    // Returns 0 when a library is loaded and SetEnvironment made a context (or the library has no
    // SetEnvironment); 3 for an unsupported type, a library file that cannot be loaded, an earlier
    // failed load with no unload since, or a type other than the one whose library is loaded; 4
    // when SetEnvironment returned null. Prints nothing.
    int Initialize(int rendererType, bool rightHanded, void* environment, void** context, bool avoidStalls,
                   bool deferred, const NbVector<unsigned int>* userShaders);

    void* GetContext() const { return contextHandle; }
    ThreadCameraStreamData* GetOwner() const { return owner; }
    RenderableListener* GetListener() const { return listener; }
    int GetRendererType() const { return rendererType; }
    bool GetRightHanded() const { return rightHanded; }

    // Type queries from the renderer type.
    bool GetIsDirectX() const { return rendererType == 1 || rendererType == 2 || rendererType == 3; }
    bool GetIsOpenGL() const { return rendererType == 0 || rendererType == 5; }
    bool GetIsVulkan() const { return rendererType == 7; }
    // Direct3D and Vulkan put the origin of texture coordinates (and of a render texture's
    // picture) at the top left, OpenGL at the bottom left.
    bool GetTexturesStartAtTop() const { return GetIsDirectX() || GetIsVulkan(); }
    // The renderers that address shader constants by location.
    bool SupportsConstantLocations() const { return GetIsOpenGL() || GetIsVulkan(); }
    // Constant locations plus instancing, bindless textures, uniform buffers, storage buffers and
    // 64-bit support, asked in that order until one is missing.
    bool SupportsGPUParticles();

    // Frame ------------------------------------------------------------------------------------

    // Makes `context` current, empties the blended-object list and reads back what the host did
    // not supply this frame: viewport, depth range, field of view (unless avoiding stalls) and
    // modelview; resets the texture matrix when the library can report one.
    void FrameStarted(void* context);
    // Set by the per-frame camera hand-over: the host's camera supplied the matrices, the viewport
    // or the depth range this frame, so they are not read back.
    void SetMatricesFromCamera(bool fromCamera) { modelviewFromCamera = fromCamera; }
    void SetViewportFromCamera(bool fromCamera) { viewportFromCamera = fromCamera; }
    void SetDepthRangeFromCamera(bool fromCamera) { depthRangeFromCamera = fromCamera; }

    // Environment and context -----------------------------------------------------------------

    void SetContext();
    // Ends the renderer context (ShutdownShaderSystem).
    bool Shutdown();
    bool HeartBeat();
    // The host's device was lost or has been reset (Direct3D 9): the library's DeviceLost or
    // DeviceReset export with the given renderer context; nothing when the library lacks it.
    void DeviceLost(void* rendererContext);
    void DeviceReset(void* rendererContext);
    void SetUserShaders(const NbVector<unsigned int>& userShaders);
    void SetForceImmediate(bool immediate);

    // Render state ------------------------------------------------------------------------------

    bool PushAllState();
    bool PopAllState();
    // Invalidates the blending and culling caches; forwards when "set-default-state" is on.
    bool SetDefaultState();
    // Blend codes of BlendFactor. Unchanged factors are not sent again unless `force` or
    // "always-apply-state".
    bool EnableBlending(int sourceFactor, int destinationFactor, bool force = false);
    bool EnableBlending(BlendFactor sourceFactor, BlendFactor destinationFactor, bool force = false)
    {
        return EnableBlending(static_cast<int>(sourceFactor), static_cast<int>(destinationFactor), force);
    }
    bool DisableBlending();
    // Not forwarded while DrawBlendedObjects holds the depth-read override.
    bool EnableDepthReads(bool enable);
    // Not forwarded while DrawBlendedObjects holds the depth-write override.
    bool EnableDepthWrites(bool enable);
    bool EnableBackfaceCulling(bool enable);
    bool BackfaceCullClockwise(bool clockwise);
    bool SetReverseZ(bool reverse);
    bool EnableFog(bool enable);
    // Density per world unit, start and end in world units.
    bool ConfigureFog(double density, double start, double end, const Color& color);
    bool EnableLighting(bool enable);
    bool EnableTexture2D(bool enable);
    bool EnableTexture3D(bool enable);
    bool SetCurrentColor(const Color& color);
    void ClearScreen(const Color& color);
    void ClearDepth();
    // Viewport in pixels; cached, then forwarded. Always true.
    bool SetViewport(int x, int y, int width, int height);
    // Depth range 0..1; an unchanged range is not sent again. Always true.
    bool SetDepthRange(float nearDepth, float farDepth);

    // Cached state (no export is called).
    bool GetViewport(int& x, int& y, int& width, int& height) const;
    bool GetDepthRange(float& nearDepth, float& farDepth) const;
    // Vertical field of view in radians, as last read back.
    bool GetFOV(double& radians) const;
    void GetFog(double& density, double& start, double& end, Color& color) const;
    bool GetFogEnabled() const { return fogEnabled; }
    bool GetModelviewMatrix(Matrix4* matrix) const;
    bool GetProjectionMatrix(Matrix4* matrix) const;
    const Matrix4& GetModelviewProjectionMatrix() const { return modelviewProjection; }
    const Matrix4& GetTextureMatrix() const { return textureMatrix; }
    // Copies of the cached texture matrix and of the world-space view frustum of the cached
    // modelview and projection; false only for a null matrix.
    bool GetTextureMatrix(Matrix4* matrix) const;
    bool ExtractViewFrustum(Frustum& frustum) const;
    // Near and far distances of the cached projection, view-space units.
    void GetNearFarClip(double& nearPlane, double& farPlane) const;
    // Where a world point lands in the cached viewport (pixels) and depth range; false, writing
    // nothing, when it projects with w = 0 or `screen` is null.
    bool ProjectToScreen(const Vector3& world, Vector3* screen) const;

    // Transform stacks (library side; the renderer library only hears the matrices restored).
    // Every push pairs with a pop; a pop with nothing pushed returns false and changes nothing.
    bool PushTransforms();
    bool PopTransforms();
    bool PushModelviewTransform();
    bool PopModelviewTransform();
    // modelview = modelview x m, forwarded.
    bool MultiplyModelviewMatrix(const Matrix4& m);

    // View and projection builders; each caches and forwards its matrix.
    // A modelview at `eye` looking at `target` with `up` as the upward hint.
    bool SetModelviewLookat(const Vector3& eye, const Vector3& target, const Vector3& up);
    // A symmetric perspective projection from the horizontal and vertical fields of view (radians),
    // in the depth convention of the renderer (OpenGL -1..1, others 0..1).
    bool SetProjectionMatrix(double nearPlane, double farPlane, double fovX, double fovY);
    // A perspective projection with the far plane at infinity; `aspect` is width / height.
    bool SetInfiniteProjectionMatrix(double nearPlane, double fovY, double aspect);
    static Matrix4 MakeInfiniteProjectionMatrix(double nearPlane, double fovY, double aspect, bool rightHanded,
                                                bool openGLDepth);

    // Matrices ----------------------------------------------------------------------------------

    // Each caches the matrix (the first two also projection x modelview) and forwards it; with the
    // export missing they report false and change nothing.
    bool SetModelviewMatrix(const Matrix4& modelview);
    bool SetProjectionMatrix(const Matrix4& projection);
    bool SetTextureMatrix(const Matrix4& texture);
    // An orthographic projection mapping x in [left, right] and y in [bottom, top] to -1..1, and
    // depth [near, far] to -1..1 (right-handed) or 0..1 (left-handed).
    bool SetOrthoMatrix(double left, double right, double bottom, double top, double nearPlane, double farPlane);
    // SetOrthoMatrix(0, width, 0, height, 0, 1): pixel coordinates from the lower left corner.
    bool Set2DOrthoMatrix(double width, double height);
    static Matrix4 MakeOrthoMatrix(double left, double right, double bottom, double top, double nearPlane,
                                   double farPlane, bool rightHanded);

    // Shaders and constants -------------------------------------------------------------------

    // Loads a shader by library name ("Shaders/<name>.cg") with a list of preprocessor names (may
    // be null). Null when "disable-shaders" is on or the library cannot load it.
    void* LoadShaderFromFile(const char* name, const NbVector<NbString>* defines);
    void DeleteShader(void* shader);
    bool BindShader(void* shader);
    bool UnbindShader();
    int GetConstantLocation(void* shader, const char* name);
    bool PreConstantsSet(void* shader);
    bool PostConstantsSet(void* shader);
    void IncrementConstantBuffersOffset(void* shader);
    // By name; doubles become floats in the same order. False for a null shader or a missing
    // export. Through Vulkan, whose by-name exports have no context to tell the frame's constants by
    // (they do nothing), the name is looked up and the constant set at its location; false for a
    // name the program does not have.
    bool SetConstantMatrix(void* shader, const char* name, const Matrix4& matrix);
    bool SetConstantMatrixFloats(void* shader, const char* name, const float* values);
    bool SetConstantVector4(void* shader, const char* name, const Vector4& vector);
    // Sends (x, y, z, 1).
    bool SetConstantVector(void* shader, const char* name, const Vector3& vector);
    bool SetConstantVector4Floats(void* shader, const char* name, const float* values);
    // By location (GetConstantLocation); nothing for a null shader or a missing export.
    void SetConstantMatrix4AtLocation(void* shader, int location, const Matrix4& matrix);
    void SetConstantMatrix4AtLocationFloats(void* shader, int location, const float* values);
    void SetConstantVector4AtLocation(void* shader, int location, const Vector4& vector);
    void SetConstantVector4AtLocationFloats(void* shader, int location, const float* values);
    void SetConstantVectorAtLocation(void* shader, int location, const Vector3& vector);
    // By `location` on the renderers that address constants by location (whose by-name setters
    // may do nothing, as Vulkan's), else by `name`.
    void SetConstant(void* shader, int location, const char* name, const Vector4& vector);
    void SetConstant(void* shader, int location, const char* name, const Matrix4& matrix);

    // Textures ------------------------------------------------------------------------------------

    bool LoadTextureFromFile(const char* path, void** texture, bool repeatS, bool repeatT,
                             const char* debugName = nullptr);
    bool LoadTexture(const unsigned char* pixels, int width, int height, void** texture, bool repeatS, bool repeatT,
                     const char* debugName = nullptr);
    bool LoadFloatTextureRGB(const float* pixels, int width, int height, void** texture,
                             const char* debugName = nullptr);
    bool Load3DTextureLA(const unsigned char* voxels, int width, int height, int depth, void** texture, bool repeatS,
                         bool repeatT, bool repeatR, const char* debugName = nullptr);
    bool Load3DTextureRGB(const unsigned char* voxels, int width, int height, int depth, void** texture, bool repeatS,
                          bool repeatT, bool repeatR, const char* debugName = nullptr);
    bool SubLoad3DTextureLA(const unsigned char* voxels, int width, int height, int depth, int x, int y, int z,
                            int rowPitch, int slicePitch, void* texture);
    bool EnableTexture(void* texture, int unit);
    bool Enable3DTexture(void* texture, int unit);
    bool DisableTexture(int unit);
    bool ReleaseTexture(void* texture);
    uint64_t GetTextureAddress(void* texture);
    void MakeTextureAddressResident(uint64_t address);
    bool CreateLuminanceTexture(int width, int height, void** texture, const char* debugName = nullptr);
    // Reads `width` x `height` RGBA8 pixels of the current target into `pixels` (the block at the
    // target's origin in the OpenGL library, which reads no other origin).
    bool CopyLuminanceFromScreen(int x, int y, int width, int height, unsigned char* pixels);

    // Vertex and index buffers ----------------------------------------------------------------

    void* AllocateVertexBuffer(int count, const char* debugName, const BufferUsage* usage);
    bool LockVertexBuffer(void* vertexBuffer);
    Vertex* GetVertices(void* vertexBuffer);
    bool UnlockVertexBuffer(void* vertexBuffer);
    // Copies `count` vertices from vertex `first` into `vertices`: through the export, else by
    // locking the buffer and copying. False when neither works.
    bool GetVertexBuffer(void* vertexBuffer, int first, Vertex* vertices, int count);
    // Writes `count` vertices from vertex `first`, the same way. `colorsOnly`: only the colours are
    // to be replaced (quad batches).
    bool UpdateVertexBuffer(void* vertexBuffer, int first, const Vertex* vertices, int count, bool colorsOnly);
    bool ReleaseVertexBuffer(void* vertexBuffer);
    bool SetVertexBuffer(void* vertexBuffer, bool useVertexColors);
    bool UnsetVertexBuffer();
    // A missing export counts as success.
    bool IncrementOffsetIndex(void* vertexBuffer);
    void* AllocateIndexBuffer(int count, const char* debugName, const BufferUsage* usage);
    bool LockIndexBuffer(void* indexBuffer);
    unsigned int* GetIndices(void* indexBuffer);
    bool UnlockIndexBuffer(void* indexBuffer);
    bool ReleaseIndexBuffer(void* indexBuffer);
    bool SetIndexBuffer(void* indexBuffer);
    bool UnsetIndexBuffer();

    // General buffers --------------------------------------------------------------------------------

    Buffer* CreateBuffer(const char* debugName, int type, int sizeBytes, const BufferUsage* usage);
    void DestroyBuffer(Buffer* buffer);
    uint64_t GetBufferAddress(void* buffer);
    void MakeBufferResident(void* buffer, bool resident);

    // Drawing ---------------------------------------------------------------------------------------

    // Binds the vertex buffer, draws, unbinds.
    bool DrawPoints(void* vertexBuffer, double pointSize, int count, int first, bool useVertexColors);
    bool DrawQuads(void* vertexBuffer, int first, int count, bool useVertexColors);
    // Binds both buffers, draws the strip, unbinds; false when a binding fails.
    bool DrawStrip(void* vertexBuffer, void* indexBuffer, int firstIndex, int indexCount, int vertexCount,
                   bool useVertexColors, bool applyConstants);
    // The strip alone, with constants applied; the caller has bound the buffers.
    bool DrawStripDirect(void* indexBuffer, int firstIndex, int indexCount, int vertexCount);
    bool DrawStripInstanced(void* indexBuffer, int firstIndex, int indexCount, int vertexCount, int instanceCount,
                            int firstInstance);
    bool DrawMultiStrips(const NbVector<BindlessStripCommand>* commands);
    // Forwarded only when the library has both DrawLineStrip and SetCurrentColor.
    bool DrawLineStrip(void* vertexBuffer, const Color* color, int count, float width);
    bool DrawAALine(const Color* color, double width, const Vector3& from, const Vector3& to);
    bool DrawAALines(const Color* color, double width, const NbVector<Vector3>* points);

    // The renderer library's program name of a shader (0 from libraries without programs).
    unsigned int GetShaderProgram(void* shader);
    void* GetNativeTexture(void* texture);
    // A shader from source text; null for null text, while "disable-shaders" is on, or when the
    // library cannot build it. `shaderType` names the stage the text is for and is not forwarded.
    void* LoadShaderFromSource(const char* source, int shaderType);
    // A one-channel 3D texture of width x height x depth bytes.
    bool Load3DTexture(const unsigned char* data, int width, int height, int depth, void** texture, bool wrapS,
                       bool wrapT, bool wrapR);

    // Render textures, targets, pixels ------------------------------------------------------------

    bool InitRenderTexture(int width, int height, void** renderTexture, const char* debugName = nullptr);
    bool MakeRenderTextureCurrent(void* renderTexture, bool clear);
    bool BindRenderTexture(void* renderTexture, ThreadCameraStreamData* cameraData = nullptr);
    bool GetRenderTextureTextureHandle(void* renderTexture, void** texture);
    bool ReleaseRenderTexture(void* renderTexture);
    bool InitRenderTextureCube(int width, int height, void** cube, bool floatFormat, bool mipmapped = false,
                               const char* debugName = nullptr);
    bool ReleaseRenderTextureCube(void* cube);
    bool InitRenderTarget(int width, int height, void** renderTarget);
    bool ReleaseRenderTarget(void* renderTarget);
    bool GetPixels(int x, int y, int width, int height, void* pixels, bool immediate);
    bool SetPixels(int x, int y, int width, int height, const void* pixels);
    bool MakeRenderTextureCubeCurrent(void* cube, bool clear, int face);
    bool BindRenderTextureCube(void* cube);
    bool GetRenderTextureCubeTextureHandle(void* cube, void** texture);
    bool CopyLuminanceIntoTexture(void* texture, int width, int height, const unsigned char* rgba);
    bool MakeRenderTargetCurrent(void* renderTarget);
    bool RestoreRenderTarget(void* renderTarget);

    // Occlusion queries --------------------------------------------------------------------------

    bool StartOcclusionQuery(void** query);
    bool EndOcclusionQuery(void* query);
    // Waits for the count of samples that passed and frees the query; 0 without the export.
    unsigned int GetOcclusionQueryResults(void* query);

    // Capabilities -----------------------------------------------------------------------------------

    bool HasInstancing();
    bool HasBindlessTextures();
    bool HasUBOs();
    bool HasSSBOs();
    bool Has64BitSupport();
    bool HasBindlessIndirectRendering();
    bool HasFloatTextures();
    bool HasQuads();

    // Blended objects ------------------------------------------------------------------------------

    // Lists a translucent object for this drawing pass and registers the listener with it; null is
    // ignored. An object submitted twice is listed twice.
    void SubmitBlendedObject(Renderable* renderable);
    // Removes every entry of the object, keeping the order of the others.
    void RemoveBlendedObject(Renderable* renderable);
    void ClearBlendedObjects();
    // Orders the list farthest first by one key per object: GetDistance from the sort camera's
    // position with its modelview, plus the object's sort bias. Without both cameras the order is
    // left as it is.
    void SortBlendedObjects(const Camera* cullingCamera, const Camera* sortCamera, ThreadCameraStreamData* context);
    // The same from an explicit position and modelview (the sort camera's); `viewDirection` is the
    // unit direction the sort camera looks along.
    void SortBlendedObjects(const Vector3& position, const Matrix4& modelview, const Vector3& viewDirection,
                            const Camera* cullingCamera, ThreadCameraStreamData* context);
    // Draws the list in its order with premultiplied-alpha blending (ONE, INV_SRC_ALPHA). With
    // depthWrites false objects may switch depth writes; with it true they stay on. With
    // depthReads false the depth test stays off whatever the objects ask.
    void DrawBlendedObjects(bool depthReads, bool depthWrites, Atmosphere* atmosphere, Camera* camera,
                            Camera* sortCamera, const BillboardMatrix* billboardMatrix,
                            const CameraPosition* cameraPosition, int flag, ThreadCameraStreamData* context);
    void SortAndDrawBlendedObjects(bool depthReads, bool depthWrites, Atmosphere* atmosphere, Camera* camera,
                                   Camera* sortCamera, const BillboardMatrix* billboardMatrix,
                                   const CameraPosition* cameraPosition, int flag, ThreadCameraStreamData* context);
    const NbVector<Renderable*>& GetBlendedObjects() const { return blendedObjects; }
    // Index of the object being drawn, -1 outside DrawBlendedObjects.
    int GetDrawingIndex() const { return drawingIndex; }

private:
    friend class RendererRenderableListener;

    void InvalidateStateCaches();
    void ForgetRenderable(Renderable* renderable);

    using RenderableSet = std::unordered_set<Renderable*, std::hash<Renderable*>, std::equal_to<Renderable*>,
                                             NimbaraAllocator<Renderable*>>;

    int rendererType = 5;
    bool blendingCacheValid = false;
    int cachedSourceFactor = -1;
    int cachedDestinationFactor = -1;
    bool fogEnabled = false;
    double fogDensity = 1e-9;
    double fogStart = 0;
    double fogEnd = 1e9;
    Color fogColor{0, 0, 0, 1};
    bool alwaysApplyState = false;
    Matrix4 projection;
    Matrix4 modelview;
    Matrix4 modelviewProjection;
    Matrix4 textureMatrix;
    int viewport[4] = {0, 0, 0, 0};
    float depthRange[2] = {0, 1};
    double fieldOfView = 0;
    bool depthReadOverride = false;
    bool depthWriteOverride = false;
    bool modelviewFromCamera = false;
    bool viewportFromCamera = false;
    bool depthRangeFromCamera = false;
    bool rightHanded = true;
    bool cachedBackfaceCulling = false;
    bool cullingCacheInvalid = true;
    NbVector<Renderable*> blendedObjects;
    int drawingIndex = -1;
    RendererRenderableListener* listener = nullptr;
    void* contextHandle = nullptr;
    ThreadCameraStreamData* owner = nullptr;
    bool avoidStalls = false;
    // The objects that hold the listener, so a Renderer that goes first can unregister.
    RenderableSet listenedObjects;
    using MatrixStack = std::deque<Matrix4, NimbaraAllocator<Matrix4>>;
    MatrixStack modelviewStack;
    MatrixStack projectionStack;
};

}  // namespace Nimbara
