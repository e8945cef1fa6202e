/*
 * Turns camera-facing quads into indexed triangle strips and draws them with the billboard shader,
 * either strip by strip or gathered into one bindless multi-draw. A batch runs StartBatchDraw,
 * AddQuad, then EndBatchDraw, which compiles the quads into a QuadBatches that the caller can keep
 * and draw again without adding the quads anew. For the multi-draw, PrepareIndirectDraw has to
 * follow the compile, because clearing the batches drops the commands. Draw then appends records
 * and commands to pending lists held by the context's BillboardRenderer, where they may wait for
 * the next object of the blended pass. The same BillboardRenderer pools index buffers and scratch
 * vertex arrays, so batches borrow from it when built and give back when deleted.
 */
#include "BillboardRenderer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector4.h>

#include "BillboardShader.h"
#include "clouds/BillboardRenderingParameters.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/TextureManager.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>

namespace Nimbara {

namespace {

// The matrix column by column (the transpose of the row-major Matrix4), as the shader's records hold it.
void StoreColumns(const Matrix4& m, float* out)
{
    // A translation kept in column 3 lands in elements 12 to 14: m(0, 3) goes to out[4 * 3 + 0] =
    // out[12].
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            out[4 * column + row] = static_cast<float>(m(row, column));
}

void StoreVector(float* out, double x, double y, double z, double w)
{
    out[0] = static_cast<float>(x);
    out[1] = static_cast<float>(y);
    out[2] = static_cast<float>(z);
    out[3] = static_cast<float>(w);
}

Vector4 LoadVector(const float* in)
{
    return Vector4(in[0], in[1], in[2], in[3]);
}

// The pool owns the buffers waiting in it. It is emptied after the deletes so that no dangling
// pointer stays behind.
template <typename Buffer> void DeletePool(std::deque<Buffer*, NimbaraAllocator<Buffer*>>& pool)
{
    for (Buffer* buffer : pool)
        delete buffer;
    pool.clear();
}

}  // namespace

// VertexArrayPool ------------------------------------------------------------------------------------

VertexArrayPool::~VertexArrayPool()
{
    Clear();
}

// First fit: hands out the first array of at least `count` vertices and takes it off the list, so
// the caller owns it until Give. With capacities 10, 40 and 25 waiting, Take(20) returns the array
// of 40. `capacity` reports the real size, which may exceed `count`, and has to be passed back to
// Give unchanged or later fits go wrong.
Vertex* VertexArrayPool::Take(int count, int& capacity)
{
    for (auto it = arrays.begin(); it != arrays.end(); ++it) {
        if (it->second >= count) {
            Vertex* array = it->first;
            capacity = it->second;
            arrays.erase(it);
            return array;
        }
    }
    capacity = 0;
    if (count <= 0)
        return nullptr;
    // Raw memory with no constructors run, and a reused array still holds old vertices, so the
    // caller has to fill the array before reading it. On failure the result is null with capacity
    // 0.
    Vertex* array = static_cast<Vertex*>(Allocator::Current()->alloc(sizeof(Vertex) * static_cast<size_t>(count)));
    if (array)
        capacity = count;
    return array;
}

// Takes the array back into the pool. A null array is ignored, so the result of a failed Take can
// be passed in.
void VertexArrayPool::Give(Vertex* array, int capacity)
{
    if (array)
        arrays.emplace_back(array, capacity);
}

void VertexArrayPool::Clear()
{
    // Frees through the allocator because Take obtained the memory from it with alloc; delete
    // would not match.
    for (auto& entry : arrays)
        Allocator::Current()->dealloc(entry.first);
    arrays.clear();
}

// QuadBatch ----------------------------------------------------------------------------------------------

QuadBatch::QuadBatch(const NbVector<unsigned int>& indices, VertexBuffer* batchVertexBuffer,
                     const NbVector<Color>& colors, VertexArrayPool* pool, ThreadCameraStreamData* ownerContext)
    : vertexBuffer(batchVertexBuffer), context(ownerContext), objectNames(RendererObjectNamesEnabled())
{
    // An empty run, which CompileQuads produces when no quad has a slot, returns here before an
    // index buffer is made. Draw and the destructor both test for that case.
    const int n = static_cast<int>(indices.size());
    if (!vertexBuffer || n == 0)
        return;
    // The index buffer comes from the context's pool when there is a billboard renderer, else from
    // new. The failure path below and the destructor make the same choice when giving it up.
    BillboardRenderer* billboardRenderer = context ? context->GetBillboardRenderer() : nullptr;
    const char* name = objectNames ? "Billboard::QuadBatch::IndexBuffer" : nullptr;
    if (billboardRenderer)
        indexBuffer = billboardRenderer->AcquireIndexBuffer(n, name);
    else
        indexBuffer = new (std::nothrow) IndexBuffer(n, name, context, DynamicBufferUsage(false));
    if (!indexBuffer)
        return;
    unsigned int* out = indexBuffer->LockBuffer() ? indexBuffer->GetIndices() : nullptr;
    if (!out) {
        // An index buffer that cannot be filled must not be drawn.
        if (indexBuffer->GetHandle())
            indexBuffer->UnlockBuffer();
        if (billboardRenderer)
            billboardRenderer->ReleaseIndexBuffer(indexBuffer);
        else
            delete indexBuffer;
        indexBuffer = nullptr;
        return;
    }

    // The smallest and largest index bound the vertices to recolour. Quads with first vertices 8
    // and 20 use indices 8 to 23, a span of 16. Vertices 12 to 19 in between may belong to other
    // quads of the shared buffer, so the whole range is read first and written back with those
    // unchanged.
    const auto range = std::minmax_element(indices.begin(), indices.end());
    const unsigned int smallest = *range.first;
    const unsigned int largest = *range.second;
    // Widened before the subtraction so that adding 1 cannot wrap. The test against the buffer's
    // count then makes the casts of the span to int lossless.
    const long long span = static_cast<long long>(largest) - smallest + 1;
    int capacity = 0;
    Vertex* scratch = nullptr;
    bool haveVertices = false;
    // Recolouring is optional: without a pool, or when the scratch array or the read fails, the
    // indices are still filled and the strip can be drawn with the colours already in the vertex
    // buffer.
    if (span <= vertexBuffer->GetCount() && pool) {
        scratch = pool->Take(static_cast<int>(span), capacity);
        haveVertices = scratch && vertexBuffer->Get(static_cast<int>(smallest), scratch, static_cast<int>(span));
    }
    // Colours run parallel to the indices, not to the vertices. With a smallest index of 8, index
    // 23 recolours scratch[15]. The doubled indices of a strip just store the same colour twice.
    for (int j = 0; j < n; ++j) {
        out[j] = indices[j];
        if (haveVertices && j < static_cast<int>(colors.size()))
            scratch[indices[j] - smallest].SetColor(colors[j]);
    }
    // One update for the whole span instead of one for each vertex. The colours end up in the
    // shared vertex buffer, so a later draw of this batch needs only the indices.
    if (haveVertices)
        vertexBuffer->Update(static_cast<int>(smallest), scratch, static_cast<int>(span), true);
    if (scratch)
        pool->Give(scratch, capacity);
    indexBuffer->UnlockBuffer();
}

// Gives up only the index buffer. The vertex buffer is merely pointed to and has to outlive the
// batch's last Draw.
QuadBatch::~QuadBatch()
{
    if (!indexBuffer)
        return;
    if (BillboardRenderer* billboardRenderer = context ? context->GetBillboardRenderer() : nullptr)
        billboardRenderer->ReleaseIndexBuffer(indexBuffer);
    else
        delete indexBuffer;
    indexBuffer = nullptr;
}

// Draws the whole index buffer as one strip, so its count has to equal the number of indices
// filled in. Returns false when the constructor ended without an index buffer.
bool QuadBatch::Draw()
{
    Renderer* renderer = context ? context->GetRenderer() : nullptr;
    if (!renderer || !vertexBuffer || !indexBuffer)
        return false;
    return renderer->DrawStrip(vertexBuffer->GetHandle(), indexBuffer->GetHandle(), 0, indexBuffer->GetCount(),
                               vertexBuffer->GetCount(), true, true);
}

// QuadBatches --------------------------------------------------------------------------------------------

QuadBatches::QuadBatches()
{
    // When this is true, MakeParameters switches spin off even if the rendering parameters enable
    // it.
    Configuration::GetBoolValue("billboard-spin-enabled-override-disabled", spinOverrideDisabled);
}

QuadBatches::~QuadBatches()
{
    Clear();
}

// Deleting the batches sends their index buffers back to the pool, where the next compile can pick
// them up. The commands hold GPU addresses of those buffers, so they go too, and `prepared` falls
// to false so that Draw takes the plain path until PrepareIndirectDraw runs again.
void QuadBatches::Clear()
{
    for (QuadBatch* batch : batches)
        delete batch;
    batches.clear();
    commands.clear();
    prepared = false;
    rebuildRequested = false;
}

void QuadBatches::PrepareIndirectDraw(ThreadCameraStreamData* context)
{
    Renderer* renderer = context ? context->GetRenderer() : nullptr;
    // Commands stay parallel to batches: command i describes batch i. A batch without buffers
    // keeps a default command instead of being left out.
    commands.resize(batches.size());
    for (size_t i = 0; i < batches.size(); ++i) {
        BindlessStripCommand& command = commands[i];
        command = BindlessStripCommand();
        IndexBuffer* indices = batches[i]->GetIndexBuffer();
        VertexBuffer* vertices = batches[i]->GetVertexBuffer();
        if (!renderer || !indices || !vertices)
            continue;
        command.indexCount = static_cast<uint32_t>(indices->GetCount());
        command.instanceCount = 1;
        // Addresses are captured here and not looked up again at draw time. Lengths are in bytes:
        // two quads make 12 indices, so 48 bytes.
        command.indexBuffer.address = renderer->GetBufferAddress(indices->GetHandle());
        command.indexBuffer.length = static_cast<uint64_t>(indices->GetCount()) * sizeof(unsigned int);
        command.vertexBuffers[0].address = renderer->GetBufferAddress(vertices->GetHandle());
        command.vertexBuffers[0].length = static_cast<uint64_t>(vertices->GetCount()) * sizeof(Vertex);
        // The multi-draw reaches these buffers by address and not by binding them, so they have to
        // be resident before it runs.
        renderer->MakeBufferResident(indices->GetHandle(), true);
        renderer->MakeBufferResident(vertices->GetHandle(), true);
    }
    // Makes room for the records and commands ahead of time, so that the first DrawIndirect is
    // less likely to have to grow the lists or the parameter buffer.
    if (BillboardRenderer* billboardRenderer = context ? context->GetBillboardRenderer() : nullptr)
        billboardRenderer->ReserveIndirectDraws(static_cast<int>(commands.size()));
    prepared = true;
}

BillboardIndirectParameters QuadBatches::MakeParameters(double fade, Atmosphere* atmosphere, unsigned int timeMs,
                                                        Camera* camera, const BillboardMatrix* billboardMatrix,
                                                        bool spinOverrideDisabled, ThreadCameraStreamData* context)
{
    // Fills the record that both draw paths read: DrawIndirect copies it into the parameter
    // buffer, DrawPlain sends most of it as shader constants. Zeroing it first gives defined
    // values to fields not set here, such as the texture index that DrawIndirect fills in later. A
    // null camera or billboard matrix becomes the identity.
    BillboardIndirectParameters record;
    std::memset(&record, 0, sizeof(record));
    const Matrix4 identity;
    StoreColumns(camera ? camera->GetModelviewMatrix() : identity, record.modelView);
    StoreColumns(camera ? camera->GetModelviewProjectionMatrix() : identity, record.modelViewProj);
    StoreColumns(billboardMatrix ? billboardMatrix->Get() : identity, record.billboard);
    StoreColumns(camera ? camera->GetBasis4x4() : identity, record.basis);

    // The defaults stand in when the context has no rendering parameters of its own, so the code
    // below needs no null checks.
    const BillboardRenderingParameters defaults;
    BillboardRenderingParameters* given = context ? context->GetBillboardRenderingParameters() : nullptr;
    const BillboardRenderingParameters& p = given ? *given : defaults;
    Renderer* renderer = context ? context->GetRenderer() : nullptr;
    const double flip = renderer && renderer->GetIsDirectX() ? -1.0 : 1.0;
    // Packed as x and z the texture coordinate sign, -1 on DirectX and 1 elsewhere, y the fog
    // density, and w 1 for premultiplied alpha or 0.
    StoreVector(record.flipAndFogDensity, flip, p.GetFogDensity(), flip, p.GetPremultipliedAlpha() ? 1 : 0);
    const Color& fog = p.GetFogColor();
    StoreVector(record.fogColor, fog.r, fog.g, fog.b, 1);
    const Color unset = BillboardShadingUtilities::GetUnsetColor(context);
    StoreVector(record.billboardColor, unset.r, unset.g, unset.b, unset.a);
    // Times change from milliseconds to seconds here: a timeMs of 2500 is stored as 2.5.
    StoreVector(record.fade, fade, p.GetFogColorBoost(), p.GetFadeStartTime() * 0.001, timeMs * 0.001);
    const Vector3 scale = atmosphere ? atmosphere->GetOutputScale() : Vector3(1, 1, 1);
    StoreVector(record.outputScale, scale.x, scale.y, scale.z, 0);
    // The flag is inverted: x is 1 when spin is off. Either the parameters or the configuration
    // override can turn it off, and neither can turn it on against the other.
    const bool noSpin = !p.GetSpinEnabled() || spinOverrideDisabled;
    StoreVector(record.spin, noSpin ? 1 : 0, p.GetVerticalGradient(), p.GetSoftness(), p.GetFlattening());
    return record;
}

void QuadBatches::Draw(void* texture, double fade, Atmosphere* atmosphere, unsigned int timeMs, Camera* camera,
                       const BillboardMatrix* billboardMatrix, bool indirect, ThreadCameraStreamData* context)
{
    Renderer* renderer = context ? context->GetRenderer() : nullptr;
    if (!renderer)
        return;
    renderer->EnableBackfaceCulling(false);
    renderer->EnableTexture(texture, 0);
    BillboardIndirectParameters parameters =
        MakeParameters(fade, atmosphere, timeMs, camera, billboardMatrix, spinOverrideDisabled, context);
    // `indirect` is only a request. Batches not prepared since their last Clear have no commands
    // and are drawn plainly.
    if (indirect && prepared)
        DrawIndirect(texture, parameters, atmosphere, context);
    else
        DrawPlain(parameters, camera, atmosphere, context);
}

void QuadBatches::DrawIndirect(void* texture, const BillboardIndirectParameters& parameters, Atmosphere* atmosphere,
                               ThreadCameraStreamData* context)
{
    Renderer* renderer = context->GetRenderer();
    BillboardRenderer* billboardRenderer = context->GetBillboardRenderer();
    if (!billboardRenderer)
        return;
    const bool savedFog = renderer->GetFogEnabled();
    renderer->EnableFog(false);

    // With shared textures the handles belong to the default context's texture manager. The table
    // has to be built from that manager, or the lookup of `texture` would not find it.
    TextureManager* manager = context->GetTextureManager();
    if (atmosphere && atmosphere->GetTexturesAreShared() && atmosphere->GetDefaultThreadCameraStreamData())
        manager = atmosphere->GetDefaultThreadCameraStreamData()->GetTextureManager();
    // Has to come before GetTextureIndex, which searches the map that this call fills.
    billboardRenderer->BuildTextureTable(manager);
    BillboardIndirectParameters record = parameters;
    record.textureIndex[0] = static_cast<float>(billboardRenderer->GetTextureIndex(texture));
    // Pushes one record for each command, though the records of this object are identical, so that
    // entry i of one pending list goes with entry i of the other.
    for (const BindlessStripCommand& command : commands) {
        billboardRenderer->GetPendingParameters().push_back(record);
        billboardRenderer->GetPendingCommands().push_back(command);
    }

    // A marked object drawn next takes the pending lists along into one multi-draw.
    const NbVector<Renderable*>& sorted = renderer->GetBlendedObjects();
    // A drawing index below 0, or the last place in the list, has no next object, so the lists are
    // drawn now. If three neighbours with 2, 1 and 4 batches come in turn and the second and third
    // are marked, the first two only append and the third draws all 7 commands at once, unless a
    // marked object follows it. Each record carries its own texture index, so the objects may use
    // different textures.
    const int next = renderer->GetDrawingIndex() + 1;
    const bool nextIsMarked =
        renderer->GetDrawingIndex() >= 0 && next < static_cast<int>(sorted.size()) && sorted[next]->GetMarked();
    if (!nextIsMarked) {
        NbVector<BillboardIndirectParameters>& pending = billboardRenderer->GetPendingParameters();
        void* handle = renderer->GetContext();
        BillboardShader* instanced = context->GetInstancedBillboardShader();
        Buffer* parameterBuffer = billboardRenderer->GetParameterBuffer();
        if (!pending.empty() && billboardRenderer->EnsureParameterCapacity(static_cast<int>(pending.size()))) {
            // Read again because EnsureParameterCapacity creates the buffer on first use, and the
            // pointer taken above may still be null.
            parameterBuffer = billboardRenderer->GetParameterBuffer();
            parameterBuffer->Write(0, static_cast<int>(pending.size()) * BillboardRenderer::kParameterRecordBytes,
                                   pending.data());
            // The records go to slot 0 and the table of texture addresses to slot 1. Both have to
            // be bound before the multi-draw.
            parameterBuffer->Bind(0, handle);
            if (Buffer* table = billboardRenderer->GetTextureTable())
                table->Bind(1, handle);
            if (instanced && instanced->GetShader())
                renderer->BindShader(instanced->GetShader());
            renderer->DrawMultiStrips(&billboardRenderer->GetPendingCommands());
            parameterBuffer->Unbind(0, handle);
        }
        // Emptied even when the draw was skipped, so that these entries do not turn up in a later
        // object's draw.
        pending.clear();
        billboardRenderer->GetPendingCommands().clear();
    }
    renderer->EnableFog(savedFog);
    renderer->UnbindShader();
}

void QuadBatches::DrawPlain(const BillboardIndirectParameters& parameters, Camera* camera, Atmosphere* atmosphere,
                            ThreadCameraStreamData* context)
{
    // Sends the record as individual shader constants, then issues one draw for each batch.
    // Without a billboard shader object nothing is drawn; with one whose program is null, the
    // constants are skipped but the batches are still drawn.
    Renderer* renderer = context->GetRenderer();
    BillboardShader* shader = context->GetBillboardShader();
    if (!shader)
        return;
    void* program = shader->GetShader();
    renderer->BindShader(program);
    BillboardShadingUtilities utilities(program, shader->GetConstantLocations(), context);
    utilities.UnsetShaderColor();
    if (program) {
        const BillboardShaderConstantLocations& at = utilities.GetLocations();
        const Matrix4 identity;
        if (camera) {
            utilities.SetMatrixFloats(at.modelView, "nb_modelView", camera->GetModelviewMatrixFloats());
            utilities.SetMatrixFloats(at.modelViewProj, "nb_modelViewProj",
                                      camera->GetModelviewProjectionMatrixFloats());
            utilities.SetMatrix(at.basis, "nb_basis", camera->GetBasis4x4());
        } else {
            utilities.SetMatrix(at.modelView, "nb_modelView", identity);
            utilities.SetMatrix(at.modelViewProj, "nb_modelViewProj", identity);
            utilities.SetMatrix(at.basis, "nb_basis", identity);
        }
        // The record holds the billboard matrix column by column: back to rows.
        Matrix4 billboard;
        // Reverses StoreColumns, since SetMatrix is given a Matrix4 here and not the record's
        // floats.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                billboard(row, column) = parameters.billboard[4 * column + row];
        utilities.SetMatrix(at.billboard, "nb_billboard", billboard);
        utilities.SetVector(at.flipTCoordsAndFogDensity, "nb_flipTCoordsAndFogDensity",
                            LoadVector(parameters.flipAndFogDensity));
        utilities.SetVector(at.fogColor, "nb_fogColor", LoadVector(parameters.fogColor));
        utilities.SetVector(at.fade, "nb_fade", LoadVector(parameters.fade));
        // Batches do not force the far depth, so on Vulkan the constant is written as zero and not
        // left at what an earlier draw may have set.
        if (renderer->GetIsVulkan())
            utilities.SetVector(at.forceDepth, "nb_forceDepth", Vector4(0, 0, 0, 0));
        // Taken from the atmosphere again and not from the record, because this constant carries 1
        // in w where the record holds 0.
        const Vector3 scale = atmosphere ? atmosphere->GetOutputScale() : Vector3(1, 1, 1);
        utilities.SetVector(at.outputScale, "nb_outputScale", Vector4(scale, 1.0));
        utilities.SetVector(at.noSpin, "nb_noSpin", LoadVector(parameters.spin));
    }
    // Fog reaches the shader through the constants above, so the renderer's own fog is off for the
    // draws and put back afterwards.
    const bool savedFog = renderer->GetFogEnabled();
    renderer->EnableFog(false);
    for (QuadBatch* batch : batches)
        batch->Draw();
    renderer->EnableFog(savedFog);
    renderer->UnbindShader();
}

// BillboardRenderer ---------------------------------------------------------------------------------------

BillboardRenderer::BillboardRenderer(ThreadCameraStreamData* ownerContext) : context(ownerContext) {}

BillboardRenderer::~BillboardRenderer()
{
    DeletePool(freeIndexBuffers);
    DeletePool(freeVertexBuffers);
    // Tested first so that teardown does not touch a quad list that was never made.
    if (quads.Exists())
        quads->clear();
    vertexArrays.Clear();
    // Asks only for a renderer that already exists, so that destruction does not create one just
    // to free buffers.
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (renderer) {
        if (parameterBuffer)
            renderer->DestroyBuffer(parameterBuffer);
        if (textureTable)
            renderer->DestroyBuffer(textureTable);
    }
    parameterBuffer = nullptr;
    textureTable = nullptr;
}

void BillboardRenderer::StartBatchDraw(void* texture, double fade, const Vector3* outputScale, bool useCameraBasis,
                                       unsigned int timeMs, Camera* camera, const BillboardMatrix* billboardMatrix,
                                       bool* savedFog)
{
    // Empties the quad list, so AddQuad calls made before this are lost. `savedFog` is handed only
    // to SetupBillboardShader: without a renderer, shader, camera or matrix it keeps the caller's
    // value, which should therefore be initialised, as EndBatchDraw takes it back.
    Renderer* renderer = context ? context->GetRenderer() : nullptr;
    if (!renderer)
        return;
    renderer->EnableBackfaceCulling(false);
    quads->clear();
    renderer->EnableTexture(texture, 0);
    if (camera && billboardMatrix) {
        if (BillboardShader* shader = context->GetBillboardShader()) {
            BillboardShadingUtilities utilities(shader->GetShader(), shader->GetConstantLocations(), context);
            utilities.SetupBillboardShader(fade, outputScale, useCameraBasis, timeMs, camera, billboardMatrix, savedFog,
                                           false);
        }
    }
}

// Only records the quad. Its vertex buffer is not touched until EndBatchDraw compiles the list, so
// it has to stay alive until then.
void BillboardRenderer::AddQuad(const BillboardQuad& quad)
{
    quads->push_back(quad);
}

QuadBatches* BillboardRenderer::EndBatchDraw(int, bool savedFog, bool drawNow, QuadBatches* reuse)
{
    // The result is `reuse` refilled, or a new object that the caller then owns. Without a
    // renderer or a shader the result is null even when `reuse` was given, and `reuse` keeps its
    // old batches. With `drawNow` false the strips are built, and their colours written, without
    // drawing.
    Renderer* renderer = context ? context->GetRenderer() : nullptr;
    if (!renderer)
        return nullptr;
    renderer->EnableBackfaceCulling(false);
    QuadBatches* batches = nullptr;
    if (BillboardShader* shader = context->GetBillboardShader()) {
        batches = CompileQuads(drawNow, reuse);
        BillboardShadingUtilities utilities(shader->GetShader(), shader->GetConstantLocations(), context);
        utilities.TeardownBillboardShader(savedFog);
    }
    if (drawNow && renderer->DisableTexture(0))
        renderer->DisableBlending();
    return batches;
}

void BillboardRenderer::CloseRun(VertexBuffer* vertexBuffer, bool drawNow, QuadBatches* batches)
{
    // Constructing the batch writes the run's colours into the vertex buffer, so the draw has to
    // come after it. Ownership passes to `batches`. The work lists are emptied even if the
    // allocation failed, or this run's indices would leak into the next one, which may use another
    // buffer.
    QuadBatch* batch = new (std::nothrow) QuadBatch(workIndices, vertexBuffer, workColors, &vertexArrays, context);
    if (batch) {
        if (drawNow)
            batch->Draw();
        batches->Add(batch);
    }
    workIndices.clear();
    workColors.clear();
}

QuadBatches* BillboardRenderer::CompileQuads(bool drawNow, QuadBatches* reuse)
{
    Renderer* renderer = context->GetRenderer();
    renderer->SetCurrentColor(Color(1, 1, 1, 1));
    workIndices.clear();
    workColors.clear();
    QuadBatches* batches = reuse ? reuse : new (std::nothrow) QuadBatches;
    if (!batches)
        return nullptr;
    // Cleared before the build, so that the index buffers of the old batches are back in the pool
    // when the new ones ask for theirs.
    batches->Clear();

    // Kept apart from `current` because a null vertex buffer would otherwise look the same as no
    // run yet.
    bool haveRun = false;
    VertexBuffer* current = nullptr;
    for (const BillboardQuad& quad : *quads) {
        // A quad without a slot in a shared buffer has no vertices to index.
        if (quad.firstVertex < 0)
            continue;
        // Only neighbours in the list share a run, which keeps the order in which the quads were
        // added and so how they blend. Quads in buffers A, A, B, A make three runs, not two.
        if (!haveRun || quad.vertexBuffer != current) {
            if (haveRun)
                CloseRun(current, drawNow, batches);
            current = quad.vertexBuffer;
            haveRun = true;
        }
        // One strip for the whole run: each quad as corners 3, 2, 0, 1, its first and last index
        // doubled so the triangles joining it to its neighbours are degenerate.
        const unsigned int v = static_cast<unsigned int>(quad.firstVertex);
        // Quads with first vertices 0 and 4 give 3 3 2 0 1 1 7 7 6 4 5 5. Of the 10 triangles of
        // that strip only 3 2 0, 2 0 1, 7 6 4 and 6 4 5 have area; the other six repeat an index
        // and cover nothing. The colour is pushed once for each index to keep both lists the same
        // length.
        const unsigned int strip[6] = {v + 3, v + 3, v + 2, v, v + 1, v + 1};
        for (unsigned int index : strip) {
            workIndices.push_back(index);
            workColors.push_back(quad.color);
        }
    }
    // The loop closes a run only when the buffer changes, so the last one is closed here.
    CloseRun(current, drawNow, batches);
    return batches;
}

VertexBuffer* BillboardRenderer::AcquireVertexBuffer(int count, const char* name)
{
    // Looks at the oldest free buffer only: it is reused if its count matches and it has a handle,
    // else deleted and replaced by a new one. With counts 24 and 48 waiting, a request for 48
    // deletes the 24 and allocates; the next request for 48 finds the other. Buffers of outdated
    // sizes drain away like this, one with each call. The caller owns the result until it is
    // released.
    if (!freeVertexBuffers.empty()) {
        VertexBuffer* oldest = freeVertexBuffers.front();
        freeVertexBuffers.pop_front();
        if (oldest->GetCount() == count && oldest->GetHandle())
            return oldest;
        delete oldest;
    }
    return new (std::nothrow) VertexBuffer(count, name, context, DynamicBufferUsage(false));
}

void BillboardRenderer::ReleaseVertexBuffer(VertexBuffer* buffer)
{
    if (buffer)
        freeVertexBuffers.push_back(buffer);
}

IndexBuffer* BillboardRenderer::AcquireIndexBuffer(int count, const char* name)
{
    if (!freeIndexBuffers.empty()) {
        IndexBuffer* oldest = freeIndexBuffers.front();
        freeIndexBuffers.pop_front();
        // The count has to match exactly, as QuadBatch::Draw draws the buffer's full count and a
        // larger buffer would add stale indices to the strip.
        if (oldest->GetCount() == count && oldest->GetHandle())
            return oldest;
        delete oldest;
    }
    return new (std::nothrow) IndexBuffer(count, name, context, DynamicBufferUsage(false));
}

void BillboardRenderer::ReleaseIndexBuffer(IndexBuffer* buffer)
{
    if (buffer)
        freeIndexBuffers.push_back(buffer);
}

void BillboardRenderer::BuildTextureTable(TextureManager* manager)
{
    Renderer* renderer = context ? context->GetRenderer() : nullptr;
    if (!manager || !renderer)
        return;
    // The order fixes the indices the shader is given: cloud atlas 0, wisp 1, further atlas
    // textures from 2 on.
    NbVector<void*> textures;
    textures.push_back(manager->GetCloudAtlasTexture());
    textures.push_back(manager->GetWispTexture());
    for (void* texture : manager->GetAtlasTextures())
        textures.push_back(texture);
    const int n = static_cast<int>(textures.size());
    // Eight bytes for each 64-bit texture address: with 5 further atlas textures there are 7
    // entries, 56 bytes.
    const int size = 8 * n;
    void* handle = renderer->GetContext();
    if (textureTable) {
        // Called on every indirect draw, so an unchanged list of textures returns early and keeps
        // the table. Any difference in the list or its order rebuilds it.
        if (textureTable->GetSize(handle) == size && textures == tableTextures)
            return;
        renderer->DestroyBuffer(textureTable);
        textureTable = nullptr;
    }
    textureIndices.clear();
    tableTextures.clear();
    BufferUsage usage;
    usage.createNow = false;
    usage.dynamic = false;
    // Immutable storage cannot be resized, which is why a changed list destroys the old table
    // above instead of growing it.
    usage.immutableStorage = true;
    usage.offsetCount = 1;
    usage.perFrame = false;
    textureTable = renderer->CreateBuffer("textures_buffer", 1, size, &usage);
    if (!textureTable)
        return;
    tableTextures = textures;
    uint64_t* entries = static_cast<uint64_t*>(textureTable->Map(0, size, handle));
    for (int i = 0; i < n; ++i) {
        // A null texture keeps its place, so the entries after it do not shift, but gets no
        // address and no index.
        if (!textures[i]) {
            std::cout << "textureHandle == 0!" << std::endl;
            continue;
        }
        // As with the strips' buffers, a texture reached by address has to be made resident before
        // the shader samples it.
        const uint64_t address = renderer->GetTextureAddress(textures[i]);
        renderer->MakeTextureAddressResident(address);
        if (entries)
            entries[i] = address;
        textureIndices.emplace(textures[i], i);
    }
    if (entries)
        textureTable->Unmap(0, size, handle);
}

int BillboardRenderer::GetTextureIndex(void* texture)
{
    // An unlisted texture falls back to index 0, the place of the cloud atlas.
    auto it = textureIndices.find(texture);
    if (it == textureIndices.end()) {
        std::cout << "it == mapTexturesToIndex.end()" << std::endl;
        return 0;
    }
    return it->second;
}

bool BillboardRenderer::EnsureParameterCapacity(int count)
{
    Renderer* renderer = context ? context->GetRenderer() : nullptr;
    if (!renderer)
        return false;
    // At least one record, so the buffer is not created with size 0. The product is computed in 64
    // bits because buffer sizes are ints: a count whose bytes would not fit returns false instead
    // of overflowing.
    const long long wanted = static_cast<long long>(std::max(count, 1)) * kParameterRecordBytes;
    if (wanted > std::numeric_limits<int>::max())
        return false;
    const int needed = static_cast<int>(wanted);
    void* handle = renderer->GetContext();
    if (!parameterBuffer) {
        BufferUsage usage;
        usage.createNow = false;
        usage.dynamic = false;
        usage.offsetCount = 1;
        usage.perFrame = false;
        parameterBuffer = renderer->CreateBuffer("billboard_param_buffer", 0, needed, &usage);
        return parameterBuffer != nullptr;
    }
    // Grown to the largest run drawn so far, never shrunk.
    if (parameterBuffer->GetSize(handle) < needed) {
        // The old contents need not survive the resize, since DrawIndirect writes all pending
        // records after this call.
        parameterBuffer->Release(handle);
        parameterBuffer->Resize(needed, handle);
    }
    return true;
}

void BillboardRenderer::ReserveIndirectDraws(int count)
{
    if (count < 0)
        return;
    // The result can be ignored because this only prepares; DrawIndirect checks the capacity again
    // for the real number of pending records.
    EnsureParameterCapacity(count);
    // Added to the present size because records of earlier objects may still be waiting in the
    // list.
    pendingParameters.reserve(pendingParameters.size() + static_cast<size_t>(count));
    pendingCommands.reserve(pendingCommands.size() + static_cast<size_t>(count));
}

}  // namespace Nimbara
