// Drawing billboards in bulk: a context's BillboardRenderer collects the quads that billboards
// queue between StartBatchDraw and EndBatchDraw and compiles them into QuadBatches, one QuadBatch
// (an index buffer over a shared vertex buffer, each quad's colour written into its vertices) per
// run of quads that share a vertex buffer.
//
//     BillboardRenderer* renderer = context->GetBillboardRenderer();
//     bool savedFog = false;
//     renderer->StartBatchDraw(texture, fade, &outputScale, true, ms, camera, &matrix, &savedFog);
//     for (Metaball* puff : puffs) puff->DrawInBatch(false, camera, &matrix, context);
//     batches = renderer->EndBatchDraw(0, savedFog, false, batches);     // compile once per change
//     ... every frame: batches->Draw(texture, fade, atmosphere, ms, camera, &matrix, false, context);
//
// Where the renderer draws bindless indirect, QuadBatches::PrepareIndirectDraw builds one command
// record per batch, and a run of consecutive marked clouds is drawn with one multi-draw call from a
// parameter buffer ("billboard_param_buffer", binding 0) and a table of resident texture addresses
// ("textures_buffer", binding 1).
//
// The renderer also pools vertex buffers, index buffers and scratch vertex arrays for batches and
// lightning bolts. It is replaced by a fresh one when all cloud layers are removed.
//
// Threads: everything here belongs to one context and its drawing thread; nothing is locked.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/RendererInterface.h>
#include <Nimbara/Vector3.h>

#include <deque>
#include <unordered_map>
#include <utility>

namespace Nimbara {

class Atmosphere;
class BillboardMatrix;
class Camera;
class IndexBuffer;
class TextureManager;
class ThreadCameraStreamData;
class VertexBuffer;

// A queued quad: its first vertex in `vertexBuffer` (the billboard's shared buffer) and its colour.
struct BillboardQuad {
    int firstVertex = -1;
    Color color{1, 1, 1, 1};
    VertexBuffer* vertexBuffer = nullptr;
};

// The per-draw record of the instanced billboard shader, 384 bytes of floats; matrices column by
// column (the transpose of the row-major Matrix4).
struct BillboardIndirectParameters {
    float modelView[16];         // camera modelview
    float modelViewProj[16];     // camera modelview-projection
    float billboard[16];         // billboard orientation matrix
    float basis[16];             // camera basis of the local y-up frame
    float flipAndFogDensity[4];  // (s, fog density per world unit, s, premultiplied ? 1 : 0), s = -1 on Direct3D
    float fogColor[4];           // (r, g, b, 1)
    float billboardColor[4];     // forced constant colour, or (1, 1, 1, 0)
    float fade[4];               // (fade 0..1, fog colour boost, fade start s, time s)
    float outputScale[4];        // (x, y, z, 0)
    float spin[4];               // (no spin ? 1 : 0, vertical gradient, softness, flattening)
    float textureIndex[4];       // (index into the texture table, 0, 0, 0)
    float zeros[4];
};
static_assert(sizeof(BillboardIndirectParameters) == 384, "the billboard draw record is 384 bytes");

// Scratch vertex arrays, reused by batches as they read and write back vertex ranges.
class VertexArrayPool
{
public:
    VertexArrayPool() = default;
    ~VertexArrayPool();
    VertexArrayPool(const VertexArrayPool&) = delete;
    VertexArrayPool& operator=(const VertexArrayPool&) = delete;

    // The first listed array of at least `count` vertices, taken off the list, or a new one of
    // `count` vertices; `capacity` receives its size. Null (capacity 0) when it cannot be allocated.
    Vertex* Take(int count, int& capacity);
    // Lists the array again (at the back).
    void Give(Vertex* array, int capacity);
    // Frees every listed array.
    void Clear();
    const NbVector<std::pair<Vertex*, int>>& GetArrays() const { return arrays; }

private:
    NbVector<std::pair<Vertex*, int>> arrays;
};

// One strip over one shared vertex buffer: an index buffer from the renderer's pool with the
// indices of a run of quads; the run's colours are written into the shared vertices when it is made.
class QuadBatch : public MemObject
{
public:
    // Nothing is made for a null vertex buffer or no indices, or when the index buffer cannot be
    // had or locked (the batch then draws nothing).
    QuadBatch(const NbVector<unsigned int>& indices, VertexBuffer* vertexBuffer, const NbVector<Color>& colors,
              VertexArrayPool* pool, ThreadCameraStreamData* context);
    // Gives the index buffer back to the context's billboard renderer.
    virtual ~QuadBatch();
    QuadBatch(const QuadBatch&) = delete;
    QuadBatch& operator=(const QuadBatch&) = delete;

    // Renderer::DrawStrip of the whole index buffer; false when the batch has no buffers.
    bool Draw();
    VertexBuffer* GetVertexBuffer() const { return vertexBuffer; }
    IndexBuffer* GetIndexBuffer() const { return indexBuffer; }

private:
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    ThreadCameraStreamData* context = nullptr;
    bool objectNames = false;
};

// The batches of one compilation (a cloud's), kept and reused for its next compilation.
class QuadBatches : public MemObject
{
public:
    // Reads "billboard-spin-enabled-override-disabled".
    QuadBatches();
    virtual ~QuadBatches();
    QuadBatches(const QuadBatches&) = delete;
    QuadBatches& operator=(const QuadBatches&) = delete;

    // One bindless command per batch (buffer addresses made resident) and room for as many draw
    // records in the context's billboard renderer; sets the prepared flag.
    virtual void PrepareIndirectDraw(ThreadCameraStreamData* context);
    virtual bool IsIndirectDrawPrepared() const { return prepared; }

    // Deletes the batches; drops the prepared and rebuild-requested flags.
    void Clear();
    // Takes ownership of `batch`.
    void Add(QuadBatch* batch) { batches.push_back(batch); }
    // Draws every batch with `texture`: `indirect` (after PrepareIndirectDraw) through the
    // instanced shader and the renderer's pending lists, else through the plain shader (nothing
    // without it). `fade` 0..1, `timeMs` the conditions' timer.
    void Draw(void* texture, double fade, Atmosphere* atmosphere, unsigned int timeMs, Camera* camera,
              const BillboardMatrix* billboardMatrix, bool indirect, ThreadCameraStreamData* context);

    const NbVector<QuadBatch*>& GetBatches() const { return batches; }
    const NbVector<BindlessStripCommand>& GetCommands() const { return commands; }
    bool GetRebuildRequested() const { return rebuildRequested; }
    void SetRebuildRequested(bool value) { rebuildRequested = value; }
    bool GetSpinOverrideDisabled() const { return spinOverrideDisabled; }

    // The per-draw record QuadBatches::Draw sends (plain) or queues (indirect), textureIndex 0.
    static BillboardIndirectParameters MakeParameters(double fade, Atmosphere* atmosphere, unsigned int timeMs,
                                                      Camera* camera, const BillboardMatrix* billboardMatrix,
                                                      bool spinOverrideDisabled, ThreadCameraStreamData* context);

private:
    void DrawIndirect(void* texture, const BillboardIndirectParameters& parameters, Atmosphere* atmosphere,
                      ThreadCameraStreamData* context);
    void DrawPlain(const BillboardIndirectParameters& parameters, Camera* camera, Atmosphere* atmosphere,
                   ThreadCameraStreamData* context);

    NbVector<QuadBatch*> batches;
    bool rebuildRequested = false;
    NbVector<BindlessStripCommand> commands;
    bool prepared = false;
    bool spinOverrideDisabled = false;
};

class BillboardRenderer : public MemObject
{
public:
    static constexpr int kParameterRecordBytes = static_cast<int>(sizeof(BillboardIndirectParameters));

    explicit BillboardRenderer(ThreadCameraStreamData* context);
    // Deletes the pooled buffers, the scratch arrays, the parameter and texture table buffers.
    virtual ~BillboardRenderer();
    BillboardRenderer(const BillboardRenderer&) = delete;
    BillboardRenderer& operator=(const BillboardRenderer&) = delete;

    // Starts a compilation: culling off, the queue emptied, `texture` bound, and with a camera and
    // billboard matrix the plain billboard shader set up (see BillboardShadingUtilities).
    void StartBatchDraw(void* texture, double fade, const Vector3* outputScale, bool useCameraBasis,
                        unsigned int timeMs, Camera* camera, const BillboardMatrix* billboardMatrix, bool* savedFog);
    // Queues a quad (Billboard::DrawInBatch).
    void AddQuad(const BillboardQuad& quad);
    // Ends a compilation: with the plain billboard shader the queue is compiled into `reuse` (or new
    // batches), drawn at once when `drawNow`, and the shader torn down (fog restored to savedFog).
    // Null without the plain billboard shader. The int is ignored.
    QuadBatches* EndBatchDraw(int ignored, bool savedFog, bool drawNow, QuadBatches* reuse);

    // Pooled buffers for `count` vertices or indices (the oldest free one when its size fits, else a
    // new one); null only when the object cannot be allocated. `name` may be null.
    VertexBuffer* AcquireVertexBuffer(int count, const char* name);
    void ReleaseVertexBuffer(VertexBuffer* buffer);
    IndexBuffer* AcquireIndexBuffer(int count, const char* name);
    void ReleaseIndexBuffer(IndexBuffer* buffer);

    // The table of resident texture addresses: the cloud atlas, the wisp texture, then the atlas
    // textures in load order. Kept while the same textures are asked for.
    void BuildTextureTable(TextureManager* manager);
    // Table index of `texture`; 0 (with a message) when it is not in the table.
    int GetTextureIndex(void* texture);
    // Makes the parameter buffer hold at least `count` records (it grows, never shrinks) and
    // reserves room for `count` more pending records.
    void ReserveIndirectDraws(int count);
    // Makes the parameter buffer hold at least `count` records; false without a buffer.
    bool EnsureParameterCapacity(int count);

    const NbVector<BillboardQuad>* GetQueuedQuads() { return quads.Exists() ? &quads.Get() : nullptr; }
    VertexArrayPool* GetVertexArrayPool() { return &vertexArrays; }
    Buffer* GetParameterBuffer() const { return parameterBuffer; }
    Buffer* GetTextureTable() const { return textureTable; }
    NbVector<BindlessStripCommand>& GetPendingCommands() { return pendingCommands; }
    NbVector<BillboardIndirectParameters>& GetPendingParameters() { return pendingParameters; }
    const std::deque<IndexBuffer*, NimbaraAllocator<IndexBuffer*>>& GetFreeIndexBuffers() const
    {
        return freeIndexBuffers;
    }
    const std::deque<VertexBuffer*, NimbaraAllocator<VertexBuffer*>>& GetFreeVertexBuffers() const
    {
        return freeVertexBuffers;
    }

private:
    QuadBatches* CompileQuads(bool drawNow, QuadBatches* reuse);
    void CloseRun(VertexBuffer* vertexBuffer, bool drawNow, QuadBatches* batches);

    using TextureMap = std::unordered_map<void*, int, std::hash<void*>, std::equal_to<void*>,
                                          NimbaraAllocator<std::pair<void* const, int>>>;

    NB_LAZY<NbVector<BillboardQuad>> quads;
    VertexArrayPool vertexArrays;
    std::deque<IndexBuffer*, NimbaraAllocator<IndexBuffer*>> freeIndexBuffers;
    std::deque<VertexBuffer*, NimbaraAllocator<VertexBuffer*>> freeVertexBuffers;
    NbVector<unsigned int> workIndices;
    NbVector<Color> workColors;
    ThreadCameraStreamData* context = nullptr;
    Buffer* parameterBuffer = nullptr;
    NbVector<BindlessStripCommand> pendingCommands;
    NbVector<BillboardIndirectParameters> pendingParameters;
    Buffer* textureTable = nullptr;
    TextureMap textureIndices;
    // The textures the table was built from, in entry order (a change at the same count rebuilds).
    NbVector<void*> tableTextures;
};

}  // namespace Nimbara
