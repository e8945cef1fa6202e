// The immediate context: every pipeline slot, mapping and copying, clears, queries and the draw log.
#include "Internal.h"

#include <algorithm>
#include <cmath>

namespace StandIn {

namespace {

// Keeps Direct3D 11 pipeline bindings in fixed tables and runs resource calls on plain byte arrays
// in memory; nothing is rasterized. Setters store counted references in the slots, getters hand
// out an added reference, and a draw call copies a selection of the current bindings, plus the
// last applied effect pass, into a record appended to the shared State(). Clears, maps, copies and
// updates work directly on the bytes of a resource's subresources, while queries replay results
// scripted in State(). Calls that break a checked rule mostly go to CountInvalidCall and change no
// binding or resource bytes. Begin must precede End and End must precede GetData, just as Map must
// precede Unmap.
constexpr UINT kConstantBuffers = D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
constexpr UINT kSamplers = D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT;
constexpr UINT kResources = D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT;
// Sizes both the viewport and the scissor table, which the API limits together.
constexpr UINT kViewports = D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
constexpr UINT kTargets = D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT;
// Sizes the compute stage's table of unordered access views as well as the output merger's.
constexpr UINT kUavs = D3D11_PS_CS_UAV_REGISTER_COUNT;

// Writes `count` slots from `start` of `slots` (holding references), null entries for a null array;
// slots past the end of the table are a call the API rejects.
template <typename T, size_t N> void SetSlots(T* (&slots)[N], UINT start, UINT count, T* const* values)
{
    // The order of the two tests matters: once start <= N is known, N - start cannot wrap below
    // zero. Testing start + count > N instead would let start = 0xFFFFFFFF with count = 2 wrap to
    // 1 and pass. With N = 14, start 13 and count 1 is accepted, while start 13 and count 2 is
    // rejected whole, before any slot changes.
    if (start > N || count > N - start) {
        CountInvalidCall();
        return;
    }
    for (UINT i = 0; i < count; ++i)
        Hold(slots[start + i], values ? values[i] : nullptr);
}

// Copies slots out with one added reference per non-null entry, which the caller must release.
// Unlike SetSlots, it does not reject a range that runs past the table: the entries beyond the end
// are set to null, so the caller's array is filled for all `count` entries.
template <typename T, size_t N> void GetSlots(T* const (&slots)[N], UINT start, UINT count, T** out)
{
    if (!out)
        return;
    for (UINT i = 0; i < count; ++i) {
        out[i] = start + i < N ? slots[start + i] : nullptr;
        AddRefOf(out[i]);
    }
}

// Drops the table's references and nulls the slots. The nulling is what lets ClearState run
// repeatedly, since a second pass then finds nothing left to release.
template <typename T, size_t N> void ReleaseSlots(T* (&slots)[N])
{
    for (T*& slot : slots) {
        ReleaseOf(slot);
        slot = nullptr;
    }
}

// The bindings of one shader stage. The shader is kept as IUnknown so that one type serves all six
// stages; the typed view of it comes back in GetShader. The raw pointers are owned references and
// there is no destructor, so whoever owns a Stage must call Clear before it goes away, as Context
// does through ClearState.
struct Stage {
    IUnknown* shader = nullptr;
    std::vector<ID3D11ClassInstance*> instances;
    ID3D11Buffer* constantBuffers[kConstantBuffers] = {};
    ID3D11SamplerState* samplers[kSamplers] = {};
    ID3D11ShaderResourceView* resources[kResources] = {};

    void Clear()
    {
        ReleaseOf(shader);
        shader = nullptr;
        for (ID3D11ClassInstance* instance : instances)
            ReleaseOf(instance);
        instances.clear();
        ReleaseSlots(constantBuffers);
        ReleaseSlots(samplers);
        ReleaseSlots(resources);
    }

    // Replaces the shader together with its class instances. A null shader unbinds the stage, and
    // a null instance array leaves the list empty whatever `count` says.
    void SetShader(IUnknown* newShader, ID3D11ClassInstance* const* newInstances, UINT count)
    {
        // New references are taken before the old ones are dropped. If the same shader is bound
        // again and the stage holds its last reference, releasing first would destroy the object
        // that is about to be stored.
        AddRefOf(newShader);
        std::vector<ID3D11ClassInstance*> kept;
        for (UINT i = 0; newInstances && i < count; ++i) {
            AddRefOf(newInstances[i]);
            kept.push_back(newInstances[i]);
        }
        for (ID3D11ClassInstance* instance : instances)
            ReleaseOf(instance);
        ReleaseOf(shader);
        shader = newShader;
        instances.swap(kept);
    }

    // Hands back the shader and, when `count` is given, its class instances. S must be the
    // interface type that was passed to SetShader, because the static_cast from IUnknown is not
    // checked; the stage macro keeps the two in step by using one type for both methods.
    template <typename S> void GetShader(S** out, ID3D11ClassInstance** outInstances, UINT* count)
    {
        if (out) {
            *out = static_cast<S*>(shader);
            AddRefOf(shader);
        }
        // `count` is the capacity on entry and the number delivered on return. With three
        // instances bound and *count = 2, two are copied and *count stays 2; with a null array,
        // *count becomes 3, so a caller can size its array first. Without `count` no instance is
        // copied, since the array's capacity is unknown.
        if (count) {
            if (outInstances) {
                const UINT copied = std::min<UINT>(*count, static_cast<UINT>(instances.size()));
                for (UINT i = 0; i < copied; ++i) {
                    outInstances[i] = instances[i];
                    AddRefOf(outInstances[i]);
                }
                *count = copied;
            } else {
                *count = static_cast<UINT>(instances.size());
            }
        }
    }
};

// Half-precision bits of a float (round to nearest, no denormals).
uint16_t HalfOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // Moves the sign from bit 31 to bit 15, where a half keeps it, so it can be combined with each
    // of the results below.
    const uint32_t sign = (bits >> 16) & 0x8000;
    // Changes the exponent bias from 127 to 15. For 1.0 the stored exponent 127 becomes 15, and
    // for 0.5 the stored 126 becomes 14.
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    // Magnitudes below 2^-14 become zero with their sign kept.
    if (exponent <= 0)
        return static_cast<uint16_t>(sign);
    // An exponent of 31 marks infinity in a half, so 65536.0 (16 + 15 = 31) and larger magnitudes
    // give 0x7c00 plus the sign.
    if (exponent >= 31)
        return static_cast<uint16_t>(sign | 0x7c00);
    // Keeps the top 10 of the 23 mantissa bits. For 1.5 the exponent is 15 and the mantissa
    // 0x400000 shifts down to 0x200, which gives 0x3c00 | 0x200 = 0x3e00.
    return static_cast<uint16_t>(sign | (exponent << 10) | ((bits >> 13) & 0x3ff));
}

// State sits in the members at the bottom of the class. The pointers among them are owned
// references, except `device`, and a new binding member needs a matching release in ClearState.
// Scalar state is reset there too, so that function defines the defaults.
class Context : public Counted<ID3D11DeviceContext>
{
public:
    // The member initializers have already nulled the slots when ClearState runs, so it releases
    // nothing here and only sets the default values.
    explicit Context(ID3D11Device* owner) : Counted("DeviceContext"), device(owner) { ClearState(); }

    void GetDevice(ID3D11Device** out) override
    {
        if (!out)
            return;
        *out = device;
        AddRefOf(device);
    }

    // Input assembler ----------------------------------------------------------------------------------

    void IASetInputLayout(ID3D11InputLayout* layout) override { Hold(inputLayout, layout); }
    void IAGetInputLayout(ID3D11InputLayout** out) override
    {
        if (!out)
            return;
        *out = inputLayout;
        AddRefOf(inputLayout);
    }
    // A null `strides` or `offsets` array sets the affected entries to 0, just as a null buffer
    // array unbinds the slots.
    void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets) override
    {
        // SetSlots makes the same test but returns nothing, so the range has to be checked here as
        // well; otherwise the loop below would write strides and offsets past the ends of their
        // arrays after SetSlots had refused the buffers.
        if (start > kVertexSlots || count > kVertexSlots - start) {
            CountInvalidCall();
            return;
        }
        SetSlots(vertexBuffers, start, count, buffers);
        for (UINT i = 0; i < count; ++i) {
            vertexStrides[start + i] = strides ? strides[i] : 0;
            vertexOffsets[start + i] = offsets ? offsets[i] : 0;
        }
    }
    // The three output arrays are independent and may each be null. Positions past the last slot
    // read as a null buffer with stride and offset 0.
    void IAGetVertexBuffers(UINT start, UINT count, ID3D11Buffer** buffers, UINT* strides, UINT* offsets) override
    {
        GetSlots(vertexBuffers, start, count, buffers);
        for (UINT i = 0; i < count; ++i) {
            if (strides)
                strides[i] = start + i < kVertexSlots ? vertexStrides[start + i] : 0;
            if (offsets)
                offsets[i] = start + i < kVertexSlots ? vertexOffsets[start + i] : 0;
        }
    }
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override
    {
        Hold(indexBuffer, buffer);
        indexFormat = format;
        indexOffset = offset;
    }
    void IAGetIndexBuffer(ID3D11Buffer** buffer, DXGI_FORMAT* format, UINT* offset) override
    {
        if (buffer) {
            *buffer = indexBuffer;
            AddRefOf(indexBuffer);
        }
        if (format)
            *format = indexFormat;
        if (offset)
            *offset = indexOffset;
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY value) override { topology = value; }
    void IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* out) override
    {
        if (out)
            *out = topology;
    }

    // Shader stages --------------------------------------------------------------------------------------

#define STANDIN_STAGE(P, S, stage)                                                                                     \
    void P##SetShader(S* shader, ID3D11ClassInstance* const* instances, UINT count) override                           \
    {                                                                                                                  \
        stage.SetShader(shader, instances, count);                                                                     \
    }                                                                                                                  \
    void P##GetShader(S** shader, ID3D11ClassInstance** instances, UINT* count) override                               \
    {                                                                                                                  \
        stage.GetShader(shader, instances, count);                                                                     \
    }                                                                                                                  \
    void P##SetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override                          \
    {                                                                                                                  \
        SetSlots(stage.constantBuffers, start, count, buffers);                                                        \
    }                                                                                                                  \
    void P##GetConstantBuffers(UINT start, UINT count, ID3D11Buffer** buffers) override                                \
    {                                                                                                                  \
        GetSlots(stage.constantBuffers, start, count, buffers);                                                        \
    }                                                                                                                  \
    void P##SetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override                          \
    {                                                                                                                  \
        SetSlots(stage.samplers, start, count, samplers);                                                              \
    }                                                                                                                  \
    void P##GetSamplers(UINT start, UINT count, ID3D11SamplerState** samplers) override                                \
    {                                                                                                                  \
        GetSlots(stage.samplers, start, count, samplers);                                                              \
    }                                                                                                                  \
    void P##SetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override                \
    {                                                                                                                  \
        SetSlots(stage.resources, start, count, views);                                                                \
    }                                                                                                                  \
    void P##GetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView** views) override                      \
    {                                                                                                                  \
        GetSlots(stage.resources, start, count, views);                                                                \
    }

    // The first argument is pasted onto the method names and the last names the Stage they act on,
    // so this line yields VSSetShader, VSGetShader, VSSetConstantBuffers and so on over
    // vertexStage. A change to the macro therefore reaches all six stages at once.
    STANDIN_STAGE(VS, ID3D11VertexShader, vertexStage)
    STANDIN_STAGE(HS, ID3D11HullShader, hullStage)
    STANDIN_STAGE(DS, ID3D11DomainShader, domainStage)
    STANDIN_STAGE(GS, ID3D11GeometryShader, geometryStage)
    STANDIN_STAGE(PS, ID3D11PixelShader, pixelStage)
    STANDIN_STAGE(CS, ID3D11ComputeShader, computeStage)
#undef STANDIN_STAGE

    void CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT*) override
    {
        // The initial counter values passed by the caller are not kept.
        SetSlots(computeUavs, start, count, views);
    }
    void CSGetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView** views) override
    {
        GetSlots(computeUavs, start, count, views);
    }

    // Stream output ------------------------------------------------------------------------------------

    void SOSetTargets(UINT count, ID3D11Buffer* const* buffers, const UINT*) override
    {
        if (count > D3D11_SO_BUFFER_SLOT_COUNT) {
            CountInvalidCall();
            return;
        }
        // Goes over the whole table and not just `count` entries, because each call replaces the
        // full set of targets. With count = 1, slot 0 takes the buffer and the other slots are
        // unbound; count = 0 unbinds all of them.
        for (UINT i = 0; i < D3D11_SO_BUFFER_SLOT_COUNT; ++i)
            Hold(streamOutTargets[i], buffers && i < count ? buffers[i] : nullptr);
    }
    void SOGetTargets(UINT count, ID3D11Buffer** buffers) override
    {
        GetSlots(streamOutTargets, 0, count, buffers);
    }

    // Rasterizer -----------------------------------------------------------------------------------------

    void RSSetState(ID3D11RasterizerState* state) override
    {
        Hold(rasterizerState, state);
    }
    void RSGetState(ID3D11RasterizerState** out) override
    {
        if (!out)
            return;
        *out = rasterizerState;
        AddRefOf(rasterizerState);
    }
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* values) override
    {
        // A null array is accepted only with count = 0, which removes the viewports. The limit
        // keeps the copy below within the table.
        if (count > kViewports || (count && !values)) {
            CountInvalidCall();
            return;
        }
        // Entries past the new count keep their old values in the array. Readers must go by
        // viewportCount, as RSGetViewports and Log do.
        viewportCount = count;
        std::copy(values, values + count, viewports);
    }
    void RSGetViewports(UINT* count, D3D11_VIEWPORT* out) override
    {
        if (!count)
            return;
        // With no output array the call only reports how many viewports are set, so the caller can
        // size its array for a second call.
        if (!out) {
            *count = viewportCount;
            return;
        }
        // Copies no more than the caller has room for and no more than are set, then reports that
        // number. With room for 4 and 1 set, one entry is written and *count becomes 1; the
        // caller's other entries are left alone.
        const UINT copied = std::min(*count, viewportCount);
        std::copy(viewports, viewports + copied, out);
        *count = copied;
    }
    // Follows the same rules as RSSetViewports: the set is replaced as a whole, and null is
    // allowed only with a count of 0.
    void RSSetScissorRects(UINT count, const D3D11_RECT* rects) override
    {
        if (count > kViewports || (count && !rects)) {
            CountInvalidCall();
            return;
        }
        scissorCount = count;
        std::copy(rects, rects + count, scissors);
    }
    void RSGetScissorRects(UINT* count, D3D11_RECT* out) override
    {
        if (!count)
            return;
        if (!out) {
            *count = scissorCount;
            return;
        }
        const UINT copied = std::min(*count, scissorCount);
        std::copy(scissors, scissors + copied, out);
        *count = copied;
    }

    // Output merger ---------------------------------------------------------------------------------------

    void OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT mask) override
    {
        Hold(blendState, state);
        // A null factor means 1.0 in all four channels, as the API defines it, and not that the
        // earlier factor is kept.
        for (int i = 0; i < 4; ++i)
            blendFactor[i] = factor ? factor[i] : 1.0f;
        sampleMask = mask;
    }
    void OMGetBlendState(ID3D11BlendState** state, FLOAT factor[4], UINT* mask) override
    {
        if (state) {
            *state = blendState;
            AddRefOf(blendState);
        }
        if (factor)
            std::copy(blendFactor, blendFactor + 4, factor);
        if (mask)
            *mask = sampleMask;
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference) override
    {
        Hold(depthStencilState, state);
        stencilRef = reference;
    }
    void OMGetDepthStencilState(ID3D11DepthStencilState** state, UINT* reference) override
    {
        if (state) {
            *state = depthStencilState;
            AddRefOf(depthStencilState);
        }
        if (reference)
            *reference = stencilRef;
    }
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override
    {
        if (count > kTargets) {
            CountInvalidCall();
            return;
        }
        // Targets beyond `count` are unbound, so binding one target after three leaves only slot 0
        // filled. A null `views` array unbinds every slot, whatever the count. The depth view is
        // likewise replaced on each accepted call, and null removes it.
        for (UINT i = 0; i < kTargets; ++i)
            Hold(renderTargets[i], views && i < count ? views[i] : nullptr);
        Hold(depthStencilView, depth);
    }
    void OMGetRenderTargets(UINT count, ID3D11RenderTargetView** views, ID3D11DepthStencilView** depth) override
    {
        GetSlots(renderTargets, 0, count, views);
        if (depth) {
            *depth = depthStencilView;
            AddRefOf(depthStencilView);
        }
    }
    void OMGetRenderTargetsAndUnorderedAccessViews(UINT viewCount, ID3D11RenderTargetView** views,
                                                   ID3D11DepthStencilView** depth, UINT uavStart, UINT uavCount,
                                                   ID3D11UnorderedAccessView** uavs) override
    {
        OMGetRenderTargets(viewCount, views, depth);
        GetSlots(outputUavs, uavStart, uavCount, uavs);
    }

    // Drawing ----------------------------------------------------------------------------------------------

    void Draw(UINT count, UINT start) override
    {
        // A draw without instancing is logged as one instance, so records of all four draw calls
        // can be compared on the same fields.
        Log("Draw", count, start, 0, 1);
    }
    void DrawIndexed(UINT count, UINT start, INT baseVertex) override
    {
        Log("DrawIndexed", count, start, baseVertex, 1);
    }
    void DrawInstanced(UINT count, UINT instances, UINT start, UINT) override
    {
        // Log takes the instance count last, unlike the API, which passes it second. The start
        // instance is not part of the record.
        Log("DrawInstanced", count, start, 0, instances);
    }
    void DrawIndexedInstanced(UINT count, UINT instances, UINT start, INT baseVertex, UINT) override
    {
        Log("DrawIndexedInstanced", count, start, baseVertex, instances);
    }

    // Fills the viewed subresources with the colour, converted to the resource's format. The clear
    // is counted before the arguments are checked, so a rejected call raises renderTargetClears as
    // well.
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override
    {
        {
            // The inner scope holds the lock for the counter alone and releases it before the view
            // is looked up and the texels are filled.
            std::lock_guard<std::mutex> lock(State().mutex);
            ++State().renderTargetClears;
        }
        ViewData* data = ViewOf(view);
        ResourceData* resource = data ? DataOf(data->resource) : nullptr;
        if (!resource || !color) {
            CountInvalidCall();
            return;
        }
        uint8_t texel[16] = {};
        UINT texelBytes = 4;
        if (resource->format == DXGI_FORMAT_R8G8B8A8_UNORM) {
            // Clamps to 0..1 before scaling, since a value outside that range would not fit a
            // byte. 0.5 gives 127.5, which lround takes to 128; 2.0 gives 255 and -1.0 gives 0.
            for (int i = 0; i < 4; ++i)
                texel[i] = static_cast<uint8_t>(std::lround(std::min(1.0f, std::max(0.0f, color[i])) * 255.0f));
        } else if (resource->format == DXGI_FORMAT_R16G16B16A16_FLOAT) {
            texelBytes = 8;
            for (int i = 0; i < 4; ++i) {
                const uint16_t half = HalfOf(color[i]);
                std::memcpy(texel + 2 * i, &half, 2);
            }
        } else if (resource->format == DXGI_FORMAT_R32G32B32A32_FLOAT) {
            texelBytes = 16;
            std::memcpy(texel, color, 16);
        } else {
            // For other formats the clear is counted but the bytes stay as they were, and the call
            // is not treated as invalid.
            return;
        }
        FillView(*data, *resource, texel, texelBytes);
    }

    // Only the depth flag leads to a write. A clear of the stencil alone is counted in
    // depthStencilClears and leaves the resource's bytes unchanged.
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8) override
    {
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            ++State().depthStencilClears;
        }
        ViewData* data = ViewOf(view);
        ResourceData* resource = data ? DataOf(data->resource) : nullptr;
        if (!resource) {
            CountInvalidCall();
            return;
        }
        if (flags & D3D11_CLEAR_DEPTH) {
            uint8_t texel[4];
            std::memcpy(texel, &depth, 4);
            FillView(*data, *resource, texel, 4);
        }
    }

    // Resources --------------------------------------------------------------------------------------------

    HRESULT Map(ID3D11Resource* resource, UINT index, D3D11_MAP type, UINT, D3D11_MAPPED_SUBRESOURCE* mapped) override
    {
        // Zeroed before any check, so a failed Map leaves the caller with a null pData rather than
        // a stale pointer.
        if (mapped)
            *mapped = {};
        ResourceData* data = DataOf(resource);
        if (!data || !mapped || index >= data->subresources.size())
            return E_INVALIDARG;
        Subresource& sub = data->subresources[index];
        // A subresource can be mapped once at a time. The flag is kept per subresource, so
        // different mip levels or slices of one resource may be mapped together.
        if (sub.mapped) {
            CountInvalidCall();
            return E_INVALIDARG;
        }
        if (!MapAllowed(*data, type))
            return E_INVALIDARG;
        // Placed after the argument, state and usage checks, so an invalid call returns
        // E_INVALIDARG without reaching the test for a requested failure. It also precedes the
        // discard fill and the mapped flag, so a failed Map changes nothing in the resource and
        // needs no Unmap.
        if (TakeFailure(State().failMaps))
            return E_OUTOFMEMORY;
        // Discard gives up the earlier contents. Overwriting them with a fixed pattern means that
        // a caller who writes only part of the buffer finds 0xCD in the rest and not the old data.
        if (type == D3D11_MAP_WRITE_DISCARD)
            std::fill(sub.bytes.begin(), sub.bytes.end(), static_cast<uint8_t>(0xCD));
        sub.mapped = true;
        ++State().maps;
        // The caller gets the subresource's own storage and no copy. Writes take effect at once,
        // and the vector must not be resized while the subresource is mapped.
        mapped->pData = sub.bytes.data();
        mapped->RowPitch = sub.rowPitch;
        mapped->DepthPitch = sub.depthPitch;
        return S_OK;
    }

    // Only clears the flag, as there is nothing to write back. Unmapping a subresource that is not
    // mapped counts as an invalid call.
    void Unmap(ID3D11Resource* resource, UINT index) override
    {
        ResourceData* data = DataOf(resource);
        if (!data || index >= data->subresources.size() || !data->subresources[index].mapped) {
            CountInvalidCall();
            return;
        }
        data->subresources[index].mapped = false;
    }

    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override
    {
        ResourceData* to = DataOf(destination);
        ResourceData* from = DataOf(source);
        // Both resources must agree in dimension, format and number of subresources, and must be
        // distinct objects. An immutable destination is refused, while an immutable source is
        // fine.
        if (!to || !from || to == from || to->dimension != from->dimension || to->format != from->format ||
            to->subresources.size() != from->subresources.size() || to->usage == D3D11_USAGE_IMMUTABLE) {
            CountInvalidCall();
            return;
        }
        // All subresources are compared before any is copied. A mismatch or a mapped subresource
        // in the last one thus leaves the destination wholly unchanged instead of half copied.
        for (size_t i = 0; i < to->subresources.size(); ++i) {
            Subresource& a = to->subresources[i];
            const Subresource& b = from->subresources[i];
            if (a.width != b.width || a.height != b.height || a.depth != b.depth || a.mapped || b.mapped) {
                CountInvalidCall();
                return;
            }
        }
        for (size_t i = 0; i < to->subresources.size(); ++i)
            to->subresources[i].bytes = from->subresources[i].bytes;
    }

    // Copies a box from one subresource to position (x, y, z) of another. The formats need not be
    // the same, only equal in bytes per texel, because the data is moved without conversion.
    void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationIndex, UINT x, UINT y, UINT z,
                               ID3D11Resource* source, UINT sourceIndex, const D3D11_BOX* box) override
    {
        ResourceData* to = DataOf(destination);
        ResourceData* from = DataOf(source);
        if (!to || !from || to->dimension != from->dimension || FormatBytes(to->format) != FormatBytes(from->format) ||
            destinationIndex >= to->subresources.size() || sourceIndex >= from->subresources.size() ||
            to->usage == D3D11_USAGE_IMMUTABLE || IsBlockCompressed(to->format) || IsBlockCompressed(from->format)) {
            CountInvalidCall();
            return;
        }
        Subresource& a = to->subresources[destinationIndex];
        const Subresource& b = from->subresources[sourceIndex];
        const bool buffer = to->dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
        // Box coordinates count bytes in a buffer and texels in a texture, so a buffer's unit is 1
        // whatever its format.
        const UINT texel = buffer ? 1 : FormatBytes(to->format);
        const D3D11_BOX whole = {0, 0, 0, b.width, b.height, b.depth};
        const D3D11_BOX& region = box ? *box : whole;
        // The box must be non-empty on each axis, lie inside the source, and fit in the
        // destination at its new position. An empty or reversed box has to be refused first,
        // because the unsigned differences used below would otherwise wrap to huge sizes.
        if (region.left >= region.right || region.top >= region.bottom || region.front >= region.back ||
            region.right > b.width || region.bottom > b.height || region.back > b.depth ||
            x + (region.right - region.left) > a.width || y + (region.bottom - region.top) > a.height ||
            z + (region.back - region.front) > a.depth || a.mapped || b.mapped) {
            CountInvalidCall();
            return;
        }
        for (UINT k = 0; k < region.back - region.front; ++k) {
            for (UINT j = 0; j < region.bottom - region.top; ++j) {
                // Copies row by row because the two sides may have different pitches. With 4-byte
                // texels and a destination rowPitch of 256, x = 2 and y = 1 in slice 0 start at
                // byte 1 * 256 + 2 * 4 = 264.
                std::memcpy(a.bytes.data() + static_cast<size_t>(z + k) * a.depthPitch +
                                static_cast<size_t>(y + j) * a.rowPitch + static_cast<size_t>(x) * texel,
                            b.bytes.data() + static_cast<size_t>(region.front + k) * b.depthPitch +
                                static_cast<size_t>(region.top + j) * b.rowPitch +
                                static_cast<size_t>(region.left) * texel,
                            static_cast<size_t>(region.right - region.left) * texel);
            }
        }
    }

    // Writes caller memory into a box of the destination, or into the whole subresource when `box`
    // is null. Only resources of default usage are accepted; dynamic and staging ones are written
    // through Map.
    void UpdateSubresource(ID3D11Resource* destination, UINT index, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT depthPitch) override
    {
        ResourceData* to = DataOf(destination);
        if (!to || !data || index >= to->subresources.size() || to->usage != D3D11_USAGE_DEFAULT ||
            IsBlockCompressed(to->format)) {
            CountInvalidCall();
            return;
        }
        Subresource& a = to->subresources[index];
        const bool buffer = to->dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
        const UINT texel = buffer ? 1 : FormatBytes(to->format);
        const D3D11_BOX whole = {0, 0, 0, a.width, a.height, a.depth};
        const D3D11_BOX& region = box ? *box : whole;
        if (region.left >= region.right || region.top >= region.bottom || region.front >= region.back ||
            region.right > a.width || region.bottom > a.height || region.back > a.depth || a.mapped) {
            CountInvalidCall();
            return;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (UINT k = 0; k < region.back - region.front; ++k) {
            for (UINT j = 0; j < region.bottom - region.top; ++j) {
                // The destination is addressed from the box's corner but the source from its own
                // start: `data` points at the first texel of the box, not of the whole
                // subresource. The source steps by the caller's pitches, so rowPitch has no effect
                // for a single row and depthPitch none for a single slice.
                std::memcpy(a.bytes.data() + static_cast<size_t>(region.front + k) * a.depthPitch +
                                static_cast<size_t>(region.top + j) * a.rowPitch +
                                static_cast<size_t>(region.left) * texel,
                            bytes + static_cast<size_t>(k) * depthPitch + static_cast<size_t>(j) * rowPitch,
                            static_cast<size_t>(region.right - region.left) * texel);
            }
        }
    }

    // Counts the request and leaves the lower mip levels' bytes as they are. The resource must
    // have been created with the flag that permits mip generation.
    void GenerateMips(ID3D11ShaderResourceView* view) override
    {
        ViewData* data = ViewOf(view);
        ResourceData* resource = data ? DataOf(data->resource) : nullptr;
        if (!resource || !(resource->miscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS)) {
            CountInvalidCall();
            return;
        }
        std::lock_guard<std::mutex> lock(State().mutex);
        ++State().mipGenerations;
    }

    // Queries ------------------------------------------------------------------------------------------------

    void Begin(ID3D11Asynchronous* query) override
    {
        QueryData* data = QueryOf(query);
        if (!data) {
            CountInvalidCall();
            return;
        }
        // Starting again makes an earlier result unavailable: with `ended` cleared, GetData is
        // refused until the next End.
        data->begun = true;
        data->ended = false;
    }

    // Closes the query and fixes the outcome that GetData will report. Scripts are handed out in
    // the order in which queries end, not in which they begin.
    void End(ID3D11Asynchronous* query) override
    {
        QueryData* data = QueryOf(query);
        if (!data || !data->begun) {
            CountInvalidCall();
            return;
        }
        data->ended = true;
        // `scripts` refers to the shared list itself, so the lock is held from here to the end of
        // the function.
        std::lock_guard<std::mutex> lock(State().mutex);
        std::vector<QueryScript>& scripts = State().queryScripts;
        // Set to the default first, so a query used again does not keep its previous script when
        // the list is empty.
        data->script = QueryScript();
        if (!scripts.empty()) {
            data->script = scripts.front();
            scripts.erase(scripts.begin());
        }
    }

    // Replays the script taken in End. Each call counts as a poll, including those that are
    // refused.
    HRESULT GetData(ID3D11Asynchronous* query, void* out, UINT size, UINT) override
    {
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            ++State().queryPolls;
        }
        QueryData* data = QueryOf(query);
        if (!data || !data->ended) {
            CountInvalidCall();
            return E_INVALIDARG;
        }
        // The countdown comes before the result. With pollsBeforeReady = 2, the first two calls
        // return S_FALSE and the third gives the outcome; a scripted failure also shows only after
        // the waiting polls are used up.
        if (data->script.pollsBeforeReady > 0) {
            --data->script.pollsBeforeReady;
            return S_FALSE;
        }
        if (FAILED(data->script.result))
            return data->script.result;
        // A null `out` is a plain test for readiness and returns S_OK without copying. The copy
        // happens only after the size check, so a buffer that is too small is never written.
        if (out) {
            if (size < query->GetDataSize())
                return E_INVALIDARG;
            std::memcpy(out, &data->script.samples, 8);
        }
        return S_OK;
    }

    // Releases the bindings and restores the default values. It serves the constructor, the API
    // call and Died, so it must work both on a fresh object and on one already cleared; that is
    // why pointers are nulled right after their release.
    void ClearState() override
    {
        ReleaseOf(inputLayout);
        inputLayout = nullptr;
        ReleaseSlots(vertexBuffers);
        std::fill(std::begin(vertexStrides), std::end(vertexStrides), 0u);
        std::fill(std::begin(vertexOffsets), std::end(vertexOffsets), 0u);
        ReleaseOf(indexBuffer);
        indexBuffer = nullptr;
        indexFormat = DXGI_FORMAT_UNKNOWN;
        indexOffset = 0;
        topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
        for (Stage* stage : {&vertexStage, &hullStage, &domainStage, &geometryStage, &pixelStage, &computeStage})
            stage->Clear();
        ReleaseSlots(computeUavs);
        ReleaseSlots(streamOutTargets);
        ReleaseOf(rasterizerState);
        rasterizerState = nullptr;
        // Resetting the count is enough, since the viewport entries are read only up to it. The
        // same goes for the scissor rectangles below.
        viewportCount = 0;
        scissorCount = 0;
        ReleaseOf(blendState);
        blendState = nullptr;
        std::fill(std::begin(blendFactor), std::end(blendFactor), 1.0f);
        sampleMask = D3D11_DEFAULT_SAMPLE_MASK;
        ReleaseOf(depthStencilState);
        depthStencilState = nullptr;
        stencilRef = 0;
        ReleaseSlots(renderTargets);
        ReleaseOf(depthStencilView);
        depthStencilView = nullptr;
        ReleaseSlots(outputUavs);
        // Draws logged after this carry no earlier effect pass until SetAppliedPass names a new
        // one.
        applied = AppliedPass();
    }

    // The effect pass that Log copies into each draw record. It stays in force for later draws
    // until it is replaced or ClearState resets it, and is public so that SetAppliedPass can write
    // it.
    AppliedPass applied;

protected:
    // Gives back the references still held in the slots, which are raw pointers and would not be
    // released by their own destruction.
    void Died() override
    {
        ClearState();
    }

private:
    static constexpr UINT kVertexSlots = D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT;

    // Decides by usage which map types are accepted. A dynamic resource can be mapped for discard,
    // or without overwriting if it is a buffer; a staging resource needs the CPU access flag for
    // each direction asked for, so READ_WRITE needs both. Other usages cannot be mapped at all.
    static bool MapAllowed(const ResourceData& data, D3D11_MAP type)
    {
        switch (data.usage) {
        case D3D11_USAGE_DYNAMIC:
            return type == D3D11_MAP_WRITE_DISCARD ||
                   (type == D3D11_MAP_WRITE_NO_OVERWRITE && data.dimension == D3D11_RESOURCE_DIMENSION_BUFFER);
        case D3D11_USAGE_STAGING: {
            const bool read = data.cpuAccess & D3D11_CPU_ACCESS_READ;
            const bool write = data.cpuAccess & D3D11_CPU_ACCESS_WRITE;
            return (type == D3D11_MAP_READ && read) || (type == D3D11_MAP_WRITE && write) ||
                   (type == D3D11_MAP_READ_WRITE && read && write);
        }
        default:
            return false;
        }
    }

    // Repeats one texel over the mip level that the view selects, in each of its slices.
    // `texelBytes` must match the resource's real texel size, because it sets both the step along
    // a row and the number of bytes written.
    static void FillView(const ViewData& view, ResourceData& resource, const uint8_t* texel, UINT texelBytes)
    {
        for (UINT slice = view.firstSlice; slice < view.firstSlice + view.sliceCount; ++slice) {
            // The mip levels of one slice lie together, followed by those of the next. With 3 mip
            // levels, mip 1 of slice 2 is at 2 * 3 + 1 = 7. Slices that fall outside the resource
            // are skipped.
            const size_t index = static_cast<size_t>(slice) * resource.mipLevels + view.firstMip;
            if (index >= resource.subresources.size())
                continue;
            Subresource& sub = resource.subresources[index];
            for (UINT y = 0; y < sub.height; ++y) {
                // Rows are stepped by rowPitch and not by width * texelBytes, so any padding at
                // the end of a row is left untouched.
                for (UINT x = 0; x < sub.width; ++x)
                    std::memcpy(sub.bytes.data() + static_cast<size_t>(y) * sub.rowPitch +
                                    static_cast<size_t>(x) * texelBytes,
                                texel, texelBytes);
            }
        }
    }

    // Takes a snapshot of the state at the time of the call, so later binding changes do not alter
    // which bindings a record names. Of the vertex buffers and render targets only slot 0 is
    // recorded.
    void Log(const char* call, UINT count, UINT start, INT baseVertex, UINT instances)
    {
        DrawRecord record;
        record.call = call;
        record.count = count;
        record.start = start;
        record.baseVertex = baseVertex;
        record.instances = instances;
        record.topology = topology;
        record.inputLayout = inputLayout;
        record.vertexBuffer = vertexBuffers[0];
        record.stride = vertexStrides[0];
        record.indexBuffer = indexBuffer;
        record.indexFormat = indexFormat;
        record.blendState = blendState;
        record.depthStencilState = depthStencilState;
        record.rasterizerState = rasterizerState;
        record.renderTarget = renderTargets[0];
        record.depthStencilView = depthStencilView;
        // With no viewport set, the record keeps its default one. Stale entries may remain in the
        // array, so viewports[0] must not be read without this check.
        if (viewportCount > 0)
            record.viewport = viewports[0];
        record.effectFile = applied.effectFile;
        record.technique = applied.technique;
        record.pass = applied.pass;
        // The record is built from this context's own members first, so the lock covers only the
        // append to the shared list.
        std::lock_guard<std::mutex> lock(State().mutex);
        State().draws.push_back(std::move(record));
    }

    // The context neither adds nor releases a reference of its own, so the device must outlive it.
    // GetDevice does add one, on behalf of its caller.
    ID3D11Device* device;  // not counted
    ID3D11InputLayout* inputLayout = nullptr;
    ID3D11Buffer* vertexBuffers[kVertexSlots] = {};
    UINT vertexStrides[kVertexSlots] = {};
    UINT vertexOffsets[kVertexSlots] = {};
    ID3D11Buffer* indexBuffer = nullptr;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    Stage vertexStage, hullStage, domainStage, geometryStage, pixelStage, computeStage;
    ID3D11UnorderedAccessView* computeUavs[kUavs] = {};
    ID3D11Buffer* streamOutTargets[D3D11_SO_BUFFER_SLOT_COUNT] = {};
    ID3D11RasterizerState* rasterizerState = nullptr;
    UINT viewportCount = 0;
    D3D11_VIEWPORT viewports[kViewports] = {};
    UINT scissorCount = 0;
    D3D11_RECT scissors[kViewports] = {};
    ID3D11BlendState* blendState = nullptr;
    FLOAT blendFactor[4] = {1, 1, 1, 1};
    UINT sampleMask = D3D11_DEFAULT_SAMPLE_MASK;
    ID3D11DepthStencilState* depthStencilState = nullptr;
    UINT stencilRef = 0;
    ID3D11RenderTargetView* renderTargets[kTargets] = {};
    ID3D11DepthStencilView* depthStencilView = nullptr;
    ID3D11UnorderedAccessView* outputUavs[kUavs] = {};
};

}  // namespace

// The new context starts in the cleared state. It stores `device` without taking a reference.
ID3D11DeviceContext* MakeImmediateContext(ID3D11Device* device)
{
    return new Context(device);
}

// Sets the pass that following draws on this context are logged under. The checked cast makes the
// call do nothing for a null context or for one of another implementation.
void SetAppliedPass(ID3D11DeviceContext* context, const AppliedPass& pass)
{
    if (auto* made = dynamic_cast<Context*>(context))
        made->applied = pass;
}

}  // namespace StandIn
