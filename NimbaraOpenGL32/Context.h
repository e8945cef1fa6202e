// The renderer context of the OpenGL renderer library: what SetEnvironment returns and every
// export that takes the context handle works on.
//
// A Context belongs to one library context and works over the GL context the host had current
// when SetEnvironment ran (GL 3.2 or later). It owns the three matrices, its command streams, the
// pools of released vertex and index buffers, the stack of saved enable flags and the flags that
// decide how commands are issued.
//
// Streams: every export that issues GL commands takes the main stream (deferred when the context
// was made with the deferred flag) or the "selectable" stream (the immediate stream while
// forceImmediate is set, else the main stream). Queries, read-backs and resource creation call GL
// directly.
//
// Threads: the exports run on the host's GL thread; a deferred context may also record from other
// threads (see OpenGLDeferredStream). The Context itself takes no lock, save the process's list of
// live contexts (IsLive) when it is made and destroyed.
//
// Ended contexts: a host may release buffers and shaders through a handle whose context Shutdown
// has already destroyed (an object that outlives its renderer context). The release exports ask
// IsLive first and never touch an ended context: its shaders went with it, and its buffers still
// out are released on their own (ReleaseOrphanedBuffer).
#pragma once

#include <Nimbara/RendererInterface.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <deque>

namespace Nimbara {

class BufferGL;
class NB_Buffer;
class OpenGlStream;
class OpenGLImmediateStream;
class Shader;
class VAOManagerOpenGL;

class Context : public MemObject
{
public:
    // The environment set-up of the renderer library (the SetEnvironment export): keeps the
    // process-wide values, checks the current GL context (none, or older than 3.2: null), loads the
    // entry points and makes a Context through `allocator` (which becomes the library's current
    // allocator; null keeps the one in use).
    static Context* SetEnvironment(ResourceLoader* resourceLoader, Allocator* allocator, const char* userVertexText,
                                   const char* userFragmentText, bool noStateQueries, const char* userVertexFile,
                                   const char* userFragmentFile, bool useUniformBuffers, bool deferred,
                                   const NbVector<unsigned int>* userShaders, bool useGLDepthRange);
    // Destroys a context made by SetEnvironment (null, and a context already destroyed, are
    // ignored); true.
    static bool Shutdown(Context* context);
    // True while `handle` is a context made by SetEnvironment and not yet destroyed. (A handle
    // whose address a newer context took is that newer context's.)
    static bool IsLive(const void* handle);
    // Releases a vertex or index buffer whose context has ended and deletes the object (it has no
    // pool to wait in any more): its vertex arrays are dropped, and its GL buffer is deleted now
    // when the GL context it was made in is current; otherwise the name is left to go with its GL
    // context (deleting it in another one could free an unrelated buffer). False for null. The
    // buffer must be one still out (not released before its context ended).
    static bool ReleaseOrphanedBuffer(NB_Buffer* buffer);
    // Deletes the GL objects queued for the current GL context; true.
    static bool HeartBeat();
    // Forgets what belongs to a native GL context the host is about to delete; true.
    static bool ContextBeingDeleted(void* nativeContext);
    // Read-backs of the current GL state (no context needed).
    static bool ReadViewport(int* x, int* y, int* width, int* height);
    static bool ReadDepthRange(float* nearDepth, float* farDepth);

    Context(bool useUBOs, bool hasProgramUniforms, bool noStateQueries, bool useGLDepthRange, bool deferred);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();

    // Streams ---------------------------------------------------------------------------------------
    OpenGlStream* GetStream() const { return mainStream; }
    OpenGlStream* GetImmediateStream() const;
    OpenGlStream* GetSelectableStream() const;
    // Runs the main stream's recording and resets it; the number of packets it held.
    int ExecuteStream();
    void SetForceImmediate(bool immediate) { forceImmediate = immediate; }
    bool GetForceImmediate() const { return forceImmediate; }

    // State -----------------------------------------------------------------------------------------
    // Saves the eleven enable flags on the state stack (nothing with noStateQueries).
    void PushAllState();
    // Restores the flags of the last push (nothing with noStateQueries or an empty stack).
    void PopAllState();
    size_t GetStateStackDepth() const { return stateStack.size(); }
    void SetDefaultState();
    // Depth range 0..1 each (outside it only with glDepthRangedNV); near > far means reverse depth.
    void SetDepthRange(float nearDepth, float farDepth);
    bool GetBackfaceCullClockwise() const { return backfaceCullClockwise; }
    void SetBackfaceCullClockwise(bool clockwise) { backfaceCullClockwise = clockwise; }
    bool GetReverseZ() const { return reverseZ; }
    // Stores the flag and sets the depth comparison (greater-or-equal when reversed).
    void SetReverseZ(bool reverse);
    void SetViewport(int x, int y, int width, int height);
    void EnableBackfaceCulling(bool enable);
    // Blend-factor codes 0..10 (BlendFactor); any other code is GL_ZERO.
    void EnableBlending(int sourceFactor, int destinationFactor);
    void DisableBlending();
    void EnableDepthReads(bool enable);
    void EnableDepthWrites(bool enable);
    void ClearScreen(const Color& color);
    void ClearDepth();

    // Matrices: 16 doubles in the row-major order of the library's Matrix4 -----------------------------
    void SetModelviewMatrix(const double* matrix);
    void GetModelviewMatrix(double* matrix) const;
    void SetProjectionMatrix(const double* matrix);
    void SetTextureMatrix(const double* matrix);
    void GetTextureMatrix(double* matrix) const;
    // Vertical field of view of the projection in radians, 2 atan(1 / m[1][1]).
    double GetFOV() const;

    // Vertex and index buffers ------------------------------------------------------------------------
    // A buffer of `count` vertices (48 bytes each) or indices (4 bytes each), from the pool when one
    // waits there; null for a negative or too large count.
    NB_Buffer* AllocateVertexBuffer(int count, const char* name, const BufferUsage& usage);
    NB_Buffer* AllocateIndexBuffer(int count, const char* name, const BufferUsage& usage);
    // Deletes the GL buffer and keeps the object in the pool; false for null or a pooled buffer.
    bool ReleaseVertexBuffer(NB_Buffer* buffer);
    bool ReleaseIndexBuffer(NB_Buffer* buffer);
    // Where to write the vertices: the CPU copy in a deferred context, else the mapped GL buffer.
    Vertex* GetVertices(NB_Buffer* buffer);
    bool UnlockVertexBuffer(NB_Buffer* buffer);
    unsigned int* GetIndices(NB_Buffer* buffer);
    bool UnlockIndexBuffer(NB_Buffer* buffer);
    // Writes or reads `count` vertices from vertex `first`; false for a range outside the buffer.
    bool UpdateVertexBuffer(NB_Buffer* buffer, int first, const Vertex* vertices, int count, bool colorsOnly);
    bool GetVertexBuffer(NB_Buffer* buffer, int first, Vertex* vertices, int count);
    // Binds the buffer's vertex array for the following draws; false without a current shader.
    bool SetVertexBuffer(NB_Buffer* buffer);
    void UnsetVertexBuffer();
    void SetIndexBuffer(NB_Buffer* buffer);
    void UnsetIndexBuffer();
    size_t GetVertexBufferPoolSize() const { return vertexBufferPool.size(); }
    size_t GetIndexBufferPoolSize() const { return indexBufferPool.size(); }

    // General buffers: a shader storage (type 0) or uniform (type 1) buffer; null for a negative size.
    BufferGL* CreateBuffer(const char* name, int type, int sizeBytes, const BufferUsage& usage);

    // Shaders and flags -----------------------------------------------------------------------------
    // The list of host shader objects linked into every program (a copy; null empties it).
    void SetUserShaders(const NbVector<unsigned int>* ids);
    const NbVector<GLuint>& GetUserShaders() const { return userShaderIds; }
    Shader* GetCurrentShader() const { return currentShader; }
    void SetCurrentShader(Shader* shader) { currentShader = shader; }
    // Builds a program for this context and keeps it in the shader list; null when it fails.
    Shader* LoadShaderFromFile(const char* file, const char* userVertexFile, const char* userFragmentFile,
                               bool objectNames, const NbVector<NbString>* defines);
    // Deletes a shader of the list (every occurrence leaves the list); null is ignored.
    void DeleteShader(Shader* shader);
    void DeleteAllShaders();
    size_t GetShaderCount() const { return shaders.size(); }
    // Uses the program through the selectable stream and makes it current; false for null.
    bool BindShader(Shader* shader);
    void UnbindShader();
    // The line shader ("Shaders/Line.cg"), loaded on the first call; null when it failed to load or
    // lacks "nb_colorConstant", "nb_modelViewProj" or the "vertex" attribute.
    Shader* GetLineShader();

    // Drawing -----------------------------------------------------------------------------------------
    // Indexed strip from the buffers bound by SetVertexBuffer and SetIndexBuffer; firstIndex and
    // counts in indices.
    void DrawStrip(int firstIndex, int indexCount, bool applyConstants);
    void DrawStripInstanced(int firstIndex, int indexCount, int instanceCount);
    void DrawPoints(double pointSize, int count, int first);
    // Bindless multi-draw; false without a current shader or without the NV bindless multi-draw.
    bool DrawMultiStrips(const NbVector<BindlessStripCommand>& commands);
    // Line strips in one colour with the line shader; `smooth` for anti-aliased lines. Points in
    // world units; false without a usable line shader.
    bool DrawLines(const Color& color, float width, const Vector3* points, size_t count, bool smooth);
    bool DrawLineStrip(NB_Buffer* buffer, const Color& color, int count, float width);

    // Textures: unit 0..31 (GL_TEXTURE0 + unit). Binding a null 2D texture binds texture 0.
    void EnableTexture(GLuint textureName, int unit, GLenum target);
    void DisableTexture();
    bool SubLoad3DTextureLA(const unsigned char* voxels, int width, int height, int depth, int x, int y, int z,
                            int rowPitch, int slicePitch, GLuint textureName);
    bool UsesUBOs() const { return useUBOs; }
    bool HasProgramUniforms() const { return hasProgramUniforms; }
    bool HasNoStateQueries() const { return noStateQueries; }
    bool UsesGLDepthRange() const { return useGLDepthRange; }
    bool IsDeferred() const { return deferred; }
    // False when a stream could not be made (a context in that state is never handed out).
    bool IsUsable() const { return mainStream && immediateStream; }

private:
    // The eleven enable flags PushAllState saves.
    struct EnableFlags {
        bool depthTest, blend, cullFace, dither, colorLogicOp, polygonOffsetLine, polygonOffsetFill, polygonOffsetPoint,
            polygonSmooth, scissorTest, stencilTest;
    };
    using BufferPool = std::deque<NB_Buffer*, NimbaraAllocator<NB_Buffer*>>;

    NB_Buffer* Allocate(BufferPool& pool, GLenum target, int count, int stride, const char* name,
                        const BufferUsage& usage);
    bool Release(BufferPool& pool, NB_Buffer* buffer);
    static void FreePool(BufferPool& pool);
    void FreeRetiredLineBuffers();
    // Binds the line shader and sets its matrix; false without a usable line shader.
    bool BeginLines(const Color& color, float width);
    void EndLines(int count);

    // Stored transposed (column-major, as GL reads them); set and read back in the library's order.
    double projection[16];
    double modelview[16];
    double texture[16];
    bool useUBOs;
    bool hasProgramUniforms;
    bool noStateQueries;
    bool useGLDepthRange;
    bool deferred;
    NbVector<GLuint> userShaderIds;
    OpenGlStream* mainStream = nullptr;
    OpenGLImmediateStream* immediateStream = nullptr;
    bool forceImmediate = false;
    bool backfaceCullClockwise = true;
    bool reverseZ = false;
    Shader* currentShader = nullptr;
    BufferPool indexBufferPool;
    BufferPool vertexBufferPool;
    VAOManagerOpenGL* vaoManager = nullptr;
    std::deque<EnableFlags, NimbaraAllocator<EnableFlags>> stateStack;
    NbVector<Shader*> shaders;
    // The line shader record.
    Shader* lineShader = nullptr;
    GLint lineColorLocation = -1;
    GLint lineMatrixLocation = -1;
    GLint lineVertexLocation = -1;
    bool lineShaderAttempted = false;
    // Vertex buffers of line draws recorded but not yet executed (a deferred main stream).
    NbVector<NB_Buffer*> retiredLineBuffers;
    GLuint indirectBuffer = 0;
    // Links of the process's list of live contexts.
    Context* previousLive = nullptr;
    Context* nextLive = nullptr;
};

}  // namespace Nimbara
