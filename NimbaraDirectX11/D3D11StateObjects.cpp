// The blend, depth-stencil and rasterizer tables of a context record, the exports that pick from
// them, SetDefaultState, and the pipeline snapshot of PushAllState and PopAllState.
#include "D3D11Renderer.h"

namespace Nimbara {
namespace D3D11 {

namespace {

// Blend-factor codes of the renderer interface to the API's factors.
constexpr D3D11_BLEND kBlendFactors[] = {
    D3D11_BLEND_ZERO,          D3D11_BLEND_ONE,
    D3D11_BLEND_SRC_COLOR,     D3D11_BLEND_INV_SRC_COLOR,
    D3D11_BLEND_SRC_ALPHA,     D3D11_BLEND_INV_SRC_ALPHA,
    D3D11_BLEND_DEST_COLOR,    D3D11_BLEND_INV_DEST_COLOR,
    D3D11_BLEND_DEST_ALPHA,    D3D11_BLEND_INV_DEST_ALPHA,
    D3D11_BLEND_SRC_ALPHA_SAT,
};
// The codes are plain indexes into kBlendFactors, and CreateStateObjects loops up to
// kBlendFactorCount, so table and count must grow together. IsColourCode names positions of this
// table by number, so reordering the entries means changing it too.
static_assert(sizeof(kBlendFactors) / sizeof(kBlendFactors[0]) == kBlendFactorCount, "one factor per blend code");

// Positions 2, 3, 6 and 7 of kBlendFactors are the source and destination colour factors and their
// inverses. Direct3D 11 rejects colour factors in the alpha half of a blend description, so
// CreateStateObjects asks here before filling that half.
bool IsColourCode(int code)
{
    return code == 2 || code == 3 || code == 6 || code == 7;
}

// No factor in kBlendFactors reads the constant blend factor, so its value does not affect the
// states of the table.
constexpr FLOAT kZeroBlendFactor[4] = {0, 0, 0, 0};
constexpr UINT kAllSamples = 0xFFFFFFFFu;

// Packs the three switches into an index from 0 to 7, with reads as bit 2, writes as bit 1 and
// reverse as bit 0. Reads and writes on without reverse give 4 + 2 + 0 = 6. DepthStencilDesc
// unpacks the same bits, so the two must change together.
int DepthStencilIndex(bool reads, bool writes, bool reverse)
{
    return 4 * (reads ? 1 : 0) + 2 * (writes ? 1 : 0) + (reverse ? 1 : 0);
}

// Builds the description for one table slot by undoing DepthStencilIndex. Index 5 is binary 101:
// the depth test is on, writes are masked off and the comparison is GREATER_EQUAL.
D3D11_DEPTH_STENCIL_DESC DepthStencilDesc(int index)
{
    const bool reads = index & 4;
    const bool writes = index & 2;
    const bool reverse = index & 1;
    D3D11_DEPTH_STENCIL_DESC desc = {};
    // Direct3D performs no depth writes while DepthEnable is FALSE, so entries 0 to 3 neither test
    // nor write depth, whatever their write mask says.
    desc.DepthEnable = reads ? TRUE : FALSE;
    desc.DepthWriteMask = writes ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    desc.DepthFunc = reverse ? D3D11_COMPARISON_GREATER_EQUAL : D3D11_COMPARISON_LESS_EQUAL;
    // With the stencil test off, the masks and face operations below have no effect on drawing,
    // and neither does the reference value 0 passed when a table entry is bound.
    desc.StencilEnable = FALSE;
    desc.StencilReadMask = 0xFF;
    desc.StencilWriteMask = 0xFF;
    desc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_REPLACE, D3D11_COMPARISON_ALWAYS};
    desc.BackFace = desc.FrontFace;
    return desc;
}

// The winding that gets culled comes from both parameters together: CULL_BACK drops back faces,
// and frontCounterClockwise decides which winding counts as back.
D3D11_RASTERIZER_DESC RasterizerDesc(D3D11_CULL_MODE cull, bool frontCounterClockwise)
{
    D3D11_RASTERIZER_DESC desc = {};
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = cull;
    desc.FrontCounterClockwise = frontCounterClockwise ? TRUE : FALSE;
    desc.DepthBias = 0;
    desc.DepthBiasClamp = 0;
    desc.SlopeScaledDepthBias = 0;
    desc.DepthClipEnable = TRUE;
    // Scissor rectangles clip nothing while one of these states is bound.
    desc.ScissorEnable = FALSE;
    desc.MultisampleEnable = TRUE;
    desc.AntialiasedLineEnable = TRUE;
    return desc;
}

// Binds the table entry of the record's switches; false without a record or for a missing entry.
bool BindDepthStencilState()
{
    // The switches in the record are the source for the choice, so callers store a changed switch
    // first and call this afterwards.
    Bindings& current = Current();
    D3D11Context* record = current.record;
    if (!record || !current.context)
        return false;
    ID3D11DepthStencilState* state =
        record->depthStencilStates[DepthStencilIndex(record->depthReads, record->depthWrites, record->reverseZ)];
    if (!state)
        return false;
    current.context->OMSetDepthStencilState(state, 0);
    return true;
}

// Reads one shader stage through member function pointers, so the same body serves all six stages.
// Each getter adds a reference to the objects it returns; the StageState owns those until
// ReleaseStage gives them back.
template <typename ShaderType>
void CaptureStage(ID3D11DeviceContext* context, StageState& stage,
                  void (ID3D11DeviceContext::*getShader)(ShaderType**, ID3D11ClassInstance**, UINT*),
                  void (ID3D11DeviceContext::*getBuffers)(UINT, UINT, ID3D11Buffer**),
                  void (ID3D11DeviceContext::*getSamplers)(UINT, UINT, ID3D11SamplerState**),
                  void (ID3D11DeviceContext::*getResources)(UINT, UINT, ID3D11ShaderResourceView**))
{
    ShaderType* shader = nullptr;
    // In and out value: it goes in as the capacity of stage.instances and comes back as the number
    // of class instances. RestoreStage passes that number on, and ReleaseStage uses it as its loop
    // limit.
    stage.instanceCount = kClassInstances;
    (context->*getShader)(&shader, stage.instances, &stage.instanceCount);
    // Shaders of every stage are kept through one common pointer type. RestoreStage casts back, so
    // a StageState must be restored with the setters of the stage it was captured from.
    stage.shader = shader;
    (context->*getBuffers)(0, kConstantBuffers, stage.constantBuffers);
    (context->*getSamplers)(0, kSamplers, stage.samplers);
    (context->*getResources)(0, kShaderResources, stage.resources);
}

// Counterpart of CaptureStage, with the same slot ranges. Null entries are written too, which
// unbinds whatever was put in those slots since the capture. It releases nothing; the caller
// follows with ReleaseStage.
template <typename ShaderType>
void RestoreStage(ID3D11DeviceContext* context, StageState& stage,
                  void (ID3D11DeviceContext::*setShader)(ShaderType*, ID3D11ClassInstance* const*, UINT),
                  void (ID3D11DeviceContext::*setBuffers)(UINT, UINT, ID3D11Buffer* const*),
                  void (ID3D11DeviceContext::*setSamplers)(UINT, UINT, ID3D11SamplerState* const*),
                  void (ID3D11DeviceContext::*setResources)(UINT, UINT, ID3D11ShaderResourceView* const*))
{
    (context->*setShader)(static_cast<ShaderType*>(stage.shader), stage.instances, stage.instanceCount);
    (context->*setBuffers)(0, kConstantBuffers, stage.constantBuffers);
    (context->*setSamplers)(0, kSamplers, stage.samplers);
    (context->*setResources)(0, kShaderResources, stage.resources);
}

// Takes the array by reference so that its length is deduced and the loop covers every slot. Slots
// may be null, so SafeRelease has to accept that.
template <typename T, size_t N> void ReleaseAll(T* (&objects)[N])
{
    for (T*& object : objects)
        SafeRelease(object);
}

// May run twice on the same stage, once from RestorePipeline and again from FreeStateBlock. This
// works only if SafeRelease leaves a null pointer behind; the count is set to zero for the same
// reason.
void ReleaseStage(StageState& stage)
{
    SafeRelease(stage.shader);
    // The second condition keeps the loop inside the array even if the count exceeds its capacity.
    for (UINT i = 0; i < stage.instanceCount && i < static_cast<UINT>(kClassInstances); ++i)
        SafeRelease(stage.instances[i]);
    stage.instanceCount = 0;
    ReleaseAll(stage.constantBuffers);
    ReleaseAll(stage.samplers);
    ReleaseAll(stage.resources);
}

// Expands to the four getters in the parameter order of CaptureStage; PS, for example, gives
// PSGetShader, PSGetConstantBuffers, PSGetSamplers and PSGetShaderResources. ShaderType is deduced
// from the first of them.
#define NB_STAGE_GETTERS(P)                                                                                            \
    &ID3D11DeviceContext::P##GetShader, &ID3D11DeviceContext::P##GetConstantBuffers,                                   \
        &ID3D11DeviceContext::P##GetSamplers, &ID3D11DeviceContext::P##GetShaderResources
#define NB_STAGE_SETTERS(P)                                                                                            \
    &ID3D11DeviceContext::P##SetShader, &ID3D11DeviceContext::P##SetConstantBuffers,                                   \
        &ID3D11DeviceContext::P##SetSamplers, &ID3D11DeviceContext::P##SetShaderResources

// The context must not be null. The getters add a reference to every interface they return, so the
// block keeps these objects alive even if their creator releases them before the matching pop.
void CapturePipeline(ID3D11DeviceContext* context, StateBlock& block)
{
    context->RSGetState(&block.rasterizerState);
    UINT stencilRef = 0;
    context->OMGetDepthStencilState(&block.depthStencilState, &stencilRef);
    FLOAT factor[4];
    UINT mask = 0;
    context->OMGetBlendState(&block.blendState, factor, &mask);
    context->IAGetInputLayout(&block.inputLayout);
    context->IAGetIndexBuffer(&block.indexBuffer, &block.indexFormat, &block.indexOffset);
    context->IAGetPrimitiveTopology(&block.topology);
    context->IAGetVertexBuffers(0, kSnapshotVertexBuffers, block.vertexBuffers, block.strides, block.offsets);
    context->OMGetRenderTargetsAndUnorderedAccessViews(kRenderTargets, block.renderTargets, &block.depthStencilView, 0,
                                                       kUnorderedViews, block.unorderedAccessViews);
    // As with the class instances, each count goes in as the array capacity and comes back as the
    // number in use, which RestorePipeline then sets again.
    block.scissorCount = kViewports;
    context->RSGetScissorRects(&block.scissorCount, block.scissorRects);
    block.viewportCount = kViewports;
    context->RSGetViewports(&block.viewportCount, block.viewports);
    context->SOGetTargets(kStreamOutTargets, block.streamOutTargets);
    CaptureStage(context, block.compute, NB_STAGE_GETTERS(CS));
    context->CSGetUnorderedAccessViews(0, kUnorderedViews, block.computeUnorderedAccessViews);
    CaptureStage(context, block.domain, NB_STAGE_GETTERS(DS));
    CaptureStage(context, block.geometry, NB_STAGE_GETTERS(GS));
    CaptureStage(context, block.hull, NB_STAGE_GETTERS(HS));
    CaptureStage(context, block.pixel, NB_STAGE_GETTERS(PS));
    CaptureStage(context, block.vertex, NB_STAGE_GETTERS(VS));
}

// The context takes its own reference when an object is bound, so the block's reference can be
// dropped right after each set call. Releasing before the call could destroy an object that only
// the snapshot still holds.
void RestorePipeline(ID3D11DeviceContext* context, D3D_FEATURE_LEVEL level, StateBlock& block)
{
    context->IASetInputLayout(block.inputLayout);
    SafeRelease(block.inputLayout);
    context->RSSetState(block.rasterizerState);
    SafeRelease(block.rasterizerState);
    context->OMSetDepthStencilState(block.depthStencilState, 0);
    SafeRelease(block.depthStencilState);
    context->IASetIndexBuffer(block.indexBuffer, block.indexFormat, block.indexOffset);
    SafeRelease(block.indexBuffer);
    context->IASetPrimitiveTopology(block.topology);
    context->IASetVertexBuffers(0, kSnapshotVertexBuffers, block.vertexBuffers, block.strides, block.offsets);
    ReleaseAll(block.vertexBuffers);
    context->OMSetBlendState(block.blendState, kZeroBlendFactor, kAllSamples);
    SafeRelease(block.blendState);
    // Render targets go back before the stages get their shader resources. Direct3D refuses to
    // bind a texture for reading while it is still an output, so a texture that became a render
    // target after the push must leave that role first.
    context->OMSetRenderTargets(kRenderTargets, block.renderTargets, block.depthStencilView);
    ReleaseAll(block.renderTargets);
    SafeRelease(block.depthStencilView);
    ReleaseAll(block.unorderedAccessViews);
    context->RSSetScissorRects(block.scissorCount, block.scissorRects);
    context->RSSetViewports(block.viewportCount, block.viewports);
    const UINT zeroOffsets[kStreamOutTargets] = {};
    context->SOSetTargets(kStreamOutTargets, block.streamOutTargets, zeroOffsets);
    ReleaseAll(block.streamOutTargets);
    RestoreStage(context, block.compute, NB_STAGE_SETTERS(CS));
    ReleaseStage(block.compute);
    // Feature levels below 11_0 do not offer the full range of compute view slots, so the call is
    // skipped there. The captured references are still released afterwards.
    if (level >= D3D_FEATURE_LEVEL_11_0) {
        // An initial count of all ones tells Direct3D to keep the current hidden counter of an
        // append or consume view instead of resetting it.
        const UINT keepCounts[kUnorderedViews] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                  0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        context->CSSetUnorderedAccessViews(0, kUnorderedViews, block.computeUnorderedAccessViews, keepCounts);
    }
    ReleaseAll(block.computeUnorderedAccessViews);
    RestoreStage(context, block.domain, NB_STAGE_SETTERS(DS));
    ReleaseStage(block.domain);
    RestoreStage(context, block.geometry, NB_STAGE_SETTERS(GS));
    ReleaseStage(block.geometry);
    RestoreStage(context, block.hull, NB_STAGE_SETTERS(HS));
    ReleaseStage(block.hull);
    RestoreStage(context, block.pixel, NB_STAGE_SETTERS(PS));
    ReleaseStage(block.pixel);
    RestoreStage(context, block.vertex, NB_STAGE_SETTERS(VS));
    ReleaseStage(block.vertex);
}

}  // namespace

// Needs a valid record.device. A failed depth-stencil or rasterizer state ends the function with
// false, and the entries made so far stay in the record for ReleaseStateObjects. A failed blend
// state does not count as failure.
bool CreateStateObjects(D3D11Context& record)
{
    ID3D11Device* device = record.device;
    for (int i = 0; i < kDepthStencilStates; ++i) {
        const D3D11_DEPTH_STENCIL_DESC desc = DepthStencilDesc(i);
        if (FAILED(device->CreateDepthStencilState(&desc, &record.depthStencilStates[i])))
            return false;
    }
    // With counter-clockwise triangles as the front, the back faces removed by CULL_BACK are the
    // clockwise ones. The third description flips the front winding and so removes the
    // counter-clockwise ones.
    const D3D11_RASTERIZER_DESC cullClockwise = RasterizerDesc(D3D11_CULL_BACK, true);
    const D3D11_RASTERIZER_DESC cullNone = RasterizerDesc(D3D11_CULL_NONE, true);
    const D3D11_RASTERIZER_DESC cullCounterClockwise = RasterizerDesc(D3D11_CULL_BACK, false);
    if (FAILED(device->CreateRasterizerState(&cullClockwise, &record.rasterizerStates[kCullClockwise])) ||
        FAILED(device->CreateRasterizerState(&cullNone, &record.rasterizerStates[kCullNone])) ||
        FAILED(device->CreateRasterizerState(&cullCounterClockwise, &record.rasterizerStates[kCullCounterClockwise])))
        return false;
    // Every pair of codes gets its state up front, so EnableBlending only needs a table lookup.
    // Eleven factors make 11 x 11 = 121 states.
    for (int s = 0; s < kBlendFactorCount; ++s) {
        for (int d = 0; d < kBlendFactorCount; ++d) {
            D3D11_BLEND_DESC desc = {};
            desc.AlphaToCoverageEnable = FALSE;
            // With independent blending off, the settings of RenderTarget[0] apply to all bound
            // render targets.
            desc.IndependentBlendEnable = FALSE;
            D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
            target.BlendEnable = TRUE;
            target.SrcBlend = kBlendFactors[s];
            target.DestBlend = kBlendFactors[d];
            target.BlendOp = D3D11_BLEND_OP_ADD;
            // Colour factors are replaced by ONE for the source and ZERO for the destination. For
            // codes 6 and 0 the colour is source times destination colour, while alpha becomes
            // source x 1 + destination x 0, the plain source alpha.
            target.SrcBlendAlpha = IsColourCode(s) ? D3D11_BLEND_ONE : kBlendFactors[s];
            target.DestBlendAlpha = IsColourCode(d) ? D3D11_BLEND_ZERO : kBlendFactors[d];
            target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
            target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
            // An entry that cannot be made stays null and binds the default state.
            if (FAILED(device->CreateBlendState(&desc, &record.blendStates[s][d])))
                record.blendStates[s][d] = nullptr;
        }
    }
    return true;
}

void ReleaseStateObjects(D3D11Context& record)
{
    ReleaseAll(record.depthStencilStates);
    for (auto& row : record.blendStates)
        ReleaseAll(row);
    ReleaseAll(record.rasterizerStates);
}

// Takes ownership of the block and deletes it; null is accepted. After RestorePipeline most fields
// are already empty, while a block that was never restored gives up all its references here.
void FreeStateBlock(StateBlock* block)
{
    if (!block)
        return;
    SafeRelease(block->rasterizerState);
    SafeRelease(block->blendState);
    SafeRelease(block->depthStencilState);
    SafeRelease(block->inputLayout);
    SafeRelease(block->indexBuffer);
    ReleaseAll(block->vertexBuffers);
    ReleaseAll(block->renderTargets);
    SafeRelease(block->depthStencilView);
    ReleaseAll(block->unorderedAccessViews);
    ReleaseAll(block->streamOutTargets);
    ReleaseAll(block->computeUnorderedAccessViews);
    for (StageState* stage :
         {&block->compute, &block->domain, &block->geometry, &block->hull, &block->pixel, &block->vertex})
        ReleaseStage(*stage);
    delete block;
}

}  // namespace D3D11

using namespace D3D11;

extern "C" {

bool EnableBlending(int sourceFactor, int destinationFactor, void*)
{
    Bindings& current = Current();
    if (!current.device || !current.context || !current.record)
        return false;
    // A code outside the table leaves this null, as does an entry that could not be created. Null
    // selects Direct3D's default blend state, in which blending is off. Codes 4 and 5 pick
    // SRC_ALPHA and INV_SRC_ALPHA: a source alpha of 0.25 gives 0.25 x source + 0.75 x
    // destination.
    ID3D11BlendState* state = nullptr;
    if (sourceFactor >= 0 && sourceFactor < kBlendFactorCount && destinationFactor >= 0 &&
        destinationFactor < kBlendFactorCount)
        state = current.record->blendStates[sourceFactor][destinationFactor];
    current.context->OMSetBlendState(state, kZeroBlendFactor, kAllSamples);
    return false;
}

bool DisableBlending(void*)
{
    // Needs no record, because the default state is bound by passing null and not taken from a
    // table.
    Bindings& current = Current();
    if (current.device && current.context)
        current.context->OMSetBlendState(nullptr, kZeroBlendFactor, kAllSamples);
    return false;
}

// The switch is stored even when the bind then fails, for instance without a context, and the next
// successful bind picks it up. False therefore does not mean that the switch is unchanged.
bool EnableDepthReads(bool enable, void*)
{
    if (!Current().record)
        return false;
    Current().record->depthReads = enable;
    return BindDepthStencilState();
}

bool EnableDepthWrites(bool enable, void*)
{
    if (!Current().record)
        return false;
    Current().record->depthWrites = enable;
    return BindDepthStencilState();
}

bool SetReverseZ(bool reverse, void*)
{
    if (!Current().record)
        return false;
    // Changes only the lowest index bit: with reads and writes on, the entry moves from 6 to 7 and
    // the comparison from LESS_EQUAL to GREATER_EQUAL. The result of the bind is ignored, so true
    // only says that a record took the value.
    Current().record->reverseZ = reverse;
    BindDepthStencilState();
    return true;
}

bool EnableBackfaceCulling(bool enable, void*)
{
    Bindings& current = Current();
    if (!current.device || !current.context || !current.record)
        return false;
    // The winding matters only while culling is enabled; otherwise the state without culling is
    // chosen.
    const int index = !enable ? kCullNone : current.cullClockwise ? kCullClockwise : kCullCounterClockwise;
    current.context->RSSetState(current.record->rasterizerStates[index]);
    return true;
}

// Only stores the winding. The bound rasterizer state stays as it is until EnableBackfaceCulling
// or SetDefaultState next picks one.
bool BackfaceCullClockwise(bool clockwise, void*)
{
    Current().cullClockwise = clockwise;
    return true;
}

bool SetDefaultState(void*)
{
    Bindings& current = Current();
    if (!current.device || !current.context || !current.record)
        return true;
    ID3D11DeviceContext* context = current.context;
    D3D11Context& record = *current.record;
    context->CSSetShader(nullptr, nullptr, 0);
    context->DSSetShader(nullptr, nullptr, 0);
    context->HSSetShader(nullptr, nullptr, 0);
    context->PSSetShader(nullptr, nullptr, 0);
    context->VSSetShader(nullptr, nullptr, 0);
    context->RSSetScissorRects(0, nullptr);
    context->RSSetState(record.rasterizerStates[current.cullClockwise ? kCullClockwise : kCullCounterClockwise]);
    // Index 6 is reads plus writes in the numbering of DepthStencilIndex, and reverse depth makes
    // it 7. The two switches set below must match this entry, or the next depth call would compute
    // its index from outdated values.
    context->OMSetDepthStencilState(record.depthStencilStates[6 + (record.reverseZ ? 1 : 0)], 0);
    record.depthReads = true;
    record.depthWrites = true;
    context->OMSetBlendState(nullptr, kZeroBlendFactor, kAllSamples);
    WriteDefaultVariables(record);
    return true;
}

// Snapshots form a stack on the record, so pushes and pops nest, and each pop undoes the latest
// push still open.
bool PushAllState(void*)
{
    Bindings& current = Current();
    // The block has to start with null pointers: without a context nothing fills them, yet
    // FreeStateBlock still visits them all.
    auto* block = new StateBlock();
    if (current.context)
        CapturePipeline(current.context, *block);
    if (SwitchVariablesReady()) {
        GetEffectBool("gVertexColors", block->vertexColors);
        GetEffectBool("gTexture2D", block->texture2D);
        GetEffectBool("gFog", block->fog);
        GetEffectFloat("gFogDensity", block->fogDensity);
        GetEffectVector("gCurrentColor", block->currentColor);
        GetEffectVector("gFogColor", block->fogColor);
    }
    if (current.record) {
        block->depthReads = current.record->depthReads;
        block->depthWrites = current.record->depthWrites;
        // From here the record owns the block, until PopAllState takes it off the stack.
        current.record->snapshots.push_back(block);
    } else {
        // Nowhere to keep it: give back every reference it took.
        FreeStateBlock(block);
    }
    return true;
}

// Without a record there is nothing to undo and the result is true; false means a pop without a
// matching push.
bool PopAllState(void*)
{
    Bindings& current = Current();
    D3D11Context* record = current.record;
    if (!record)
        return true;
    if (record->snapshots.empty())
        return false;
    StateBlock* block = record->snapshots.back();
    record->snapshots.pop_back();
    // The switches go back along with the bound state, even without a context. If the snapshot had
    // reads on and writes off, a later EnableDepthWrites(true) moves from entry 4 to 6, not from
    // whatever was set in between.
    record->depthReads = block->depthReads;
    record->depthWrites = block->depthWrites;
    if (current.context) {
        // Without a device to ask, the level is taken as 11_0, which includes the compute views in
        // the restore.
        RestorePipeline(current.context, current.device ? current.device->GetFeatureLevel() : D3D_FEATURE_LEVEL_11_0,
                        *block);
        if (SwitchVariablesReady())
            RestoreSwitchVariables(*block);
    }
    // Whatever was not re-bound (no immediate context) is released here.
    FreeStateBlock(block);
    return true;
}

}  // extern "C"

}  // namespace Nimbara
