// The context record of the renderer of precompiled shaders: SetEnvironment with the built-in
// shader set and the sampler table, SetContext, ShutdownShaderSystem.
#include "D3D11_1Renderer.h"

#include <cfloat>

namespace Nimbara {
namespace D3D11 {

namespace {

constexpr const char* kBuiltInVertex = "Shaders\\Nimbara-vert.cso";
constexpr const char* kBuiltInPixel = "Shaders\\Nimbara-frag.cso";
constexpr const char* kBuiltInGeometry = "Shaders\\Nimbara-geom.cso";

// One sampler: its filter and the address mode for each texture axis.
struct SamplerRow {
    D3D11_FILTER filter;
    D3D11_TEXTURE_ADDRESS_MODE u, v, w;
};
constexpr D3D11_TEXTURE_ADDRESS_MODE kClamp = D3D11_TEXTURE_ADDRESS_CLAMP;
constexpr D3D11_TEXTURE_ADDRESS_MODE kWrap = D3D11_TEXTURE_ADDRESS_WRAP;
// The row number is the sampler slot the shaders see: CreateSamplers puts row n into
// samplerStates[n] and BindSamplers binds from slot 0. Reordering rows would hand compiled shaders
// a different sampler. Slots 0 to 3 are the four clamp and wrap pairs of u and v; slot 5 alone
// wraps w.
const SamplerRow kSamplerTable[kSamplerStates] = {
    {D3D11_FILTER_MIN_MAG_MIP_LINEAR, kClamp, kClamp, kClamp},
    {D3D11_FILTER_MIN_MAG_MIP_LINEAR, kClamp, kWrap, kClamp},
    {D3D11_FILTER_MIN_MAG_MIP_LINEAR, kWrap, kWrap, kClamp},
    {D3D11_FILTER_MIN_MAG_MIP_LINEAR, kWrap, kClamp, kClamp},
    {D3D11_FILTER_MIN_MAG_MIP_POINT, kWrap, kWrap, kClamp},
    {D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT, kWrap, kWrap, kWrap},
    {D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT, kWrap, kWrap, kClamp},
};

// Serves both a failed SetEnvironment and ShutdownShaderSystem, so any of these members may still
// be null. The record itself is left for the caller to delete.
void ReleaseRecordObjects(RendererContext& record)
{
    SafeRelease(record.geometryShader);
    SafeRelease(record.pixelShader);
    SafeRelease(record.vertexShader);
    delete record.vertexVariables;
    delete record.pixelVariables;
    delete record.geometryVariables;
    record.vertexVariables = record.pixelVariables = record.geometryVariables = nullptr;
    SafeRelease(record.inputLayout);
    for (ID3D11SamplerState*& sampler : record.samplerStates)
        SafeRelease(sampler);
    ReleaseSharedRecordObjects(record);
}

// Loads vertex, pixel and geometry stages in turn and stops at the first failure. What was already
// made stays in the record, and SetEnvironment releases it through ReleaseRecordObjects.
bool LoadBuiltInSet(RendererContext& record)
{
    ID3D11Device* device = record.device;
    const bool vertex = LoadPrecompiled(kBuiltInVertex, record.vertexVariables, [&](const char* code, unsigned size) {
        if (FAILED(device->CreateVertexShader(code, size, nullptr, &record.vertexShader)))
            return false;
        record.inputLayout = CreateVertexLayout(device, code, size);
        return record.inputLayout != nullptr;
    });
    if (!vertex)
        return false;
    const bool pixel = LoadPrecompiled(kBuiltInPixel, record.pixelVariables, [&](const char* code, unsigned size) {
        return SUCCEEDED(device->CreatePixelShader(code, size, nullptr, &record.pixelShader));
    });
    if (!pixel)
        return false;
    return LoadPrecompiled(kBuiltInGeometry, record.geometryVariables, [&](const char* code, unsigned size) {
        return SUCCEEDED(device->CreateGeometryShader(code, size, nullptr, &record.geometryShader));
    });
}

// A failure leaves the earlier slots filled and the rest null; the caller's cleanup handles both.
bool CreateSamplers(RendererContext& record)
{
    for (int slot = 0; slot < kSamplerStates; ++slot) {
        const D3D11_SAMPLER_DESC desc = SamplerDesc(slot);
        if (FAILED(record.device->CreateSamplerState(&desc, &record.samplerStates[slot])))
            return false;
    }
    return true;
}

}  // namespace

D3D11_SAMPLER_DESC SamplerDesc(int slot)
{
    D3D11_SAMPLER_DESC desc = {};
    // A slot outside the table falls back to row 0, linear filtering with clamping: both -1 and 7
    // give that description.
    const SamplerRow& row = kSamplerTable[slot < 0 || slot >= kSamplerStates ? 0 : slot];
    desc.Filter = row.filter;
    desc.AddressU = row.u;
    desc.AddressV = row.v;
    desc.AddressW = row.w;
    desc.MipLODBias = 0;
    desc.MaxAnisotropy = 1;
    desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    desc.MinLOD = 0;
    // The zeroed description would leave MaxLOD at 0 and hold sampling to the most detailed mip
    // level; FLT_MAX removes the upper limit.
    desc.MaxLOD = FLT_MAX;
    return desc;
}

void BindSamplers(const RendererContext& record)
{
    ID3D11DeviceContext* context = Current().context;
    if (!context)
        return;
    ID3D11SamplerState* const* samplers = record.samplerStates;
    context->VSSetSamplers(0, kSamplerStates, samplers);
    context->PSSetSamplers(0, kSamplerStates, samplers);
}

RendererContext* CurrentRecord()
{
    // The downcast holds because SetEnvironment and SetContext store only RendererContext objects
    // as the current record.
    return static_cast<RendererContext*>(Current().record);
}

bool BuiltInMapsReady()
{
    const RendererContext* record = CurrentRecord();
    return record && record->vertexVariables && record->pixelVariables && record->geometryVariables;
}

NB_LAZY<NbVector<PrecompiledShader*>>& PrecompiledShaders()
{
    static NB_LAZY<NbVector<PrecompiledShader*>> list;
    return list;
}

// Accepts a half-built shader, as LoadShaderFromFile passes one when a stage fails. The list of
// shaders is not touched, so a caller deleting a listed shader must clear its entry.
void DeletePrecompiledShader(PrecompiledShader* shader)
{
    if (!shader)
        return;
    delete shader->vertexVariables;
    delete shader->pixelVariables;
    SafeRelease(shader->vertexShader);
    SafeRelease(shader->pixelShader);
    SafeRelease(shader->inputLayout);
    delete shader;
}

}  // namespace D3D11

using namespace D3D11;

extern "C" {

void* SetEnvironment(bool, void* environment, ResourceLoader* resourceLoader, Allocator* allocator, const char*,
                     const char*, bool, const char*, const char*, bool, bool, const NbVector<unsigned int>*, bool)
{
    auto* device = static_cast<ID3D11Device*>(environment);
    if (!device || !resourceLoader)
        return nullptr;
    // Has to come before LoadBuiltInSet, because LoadPrecompiled takes the loader and device from
    // the current bindings, not from the record.
    Bindings& current = StoreEnvironment(device, resourceLoader, allocator);

    auto* record = new RendererContext();
    record->device = device;
    // GetImmediateContext adds a reference, which the record holds.
    device->GetImmediateContext(&record->immediateContext);
    current.context = record->immediateContext;
    bool made = record->immediateContext && LoadBuiltInSet(*record);
    if (made)
        record->immediateContext->IASetInputLayout(record->inputLayout);
    made = made && CreateStateObjects(*record) && CreateSamplers(*record);
    if (!made) {
        // Takes the layout off the context before it is released, so a failed start does not leave
        // it bound to the device's context.
        if (record->immediateContext && record->inputLayout)
            record->immediateContext->IASetInputLayout(nullptr);
        ReleaseRecordObjects(*record);
        delete record;
        ClearBindings(true);
        return nullptr;
    }
    current.colorLayout = record->inputLayout;
    // The record becomes current only once every part exists, so CurrentRecord does not hand out
    // this one half built.
    current.record = record;
    // Converted to the base type before it becomes a void pointer, because SetContext and
    // ShutdownShaderSystem cast back through D3D11Context first. The two conversions must stay in
    // step.
    return static_cast<D3D11Context*>(record);
}

void SetContext(void* context)
{
    auto* record = static_cast<RendererContext*>(static_cast<D3D11Context*>(context));
    if (!record)
        return;
    // A null context returned above, leaving the current bindings as they are. The loader is not
    // switched here, since the record does not carry one.
    Bindings& current = Current();
    current.device = record->device;
    current.context = record->immediateContext;
    current.colorLayout = record->inputLayout;
    current.record = record;
    if (record->immediateContext)
        record->immediateContext->IASetInputLayout(record->inputLayout);
}

bool ShutdownShaderSystem(void* context)
{
    auto* record = static_cast<RendererContext*>(static_cast<D3D11Context*>(context));
    if (!record)
        return true;
    // Only the shaders loaded for this record: another record on the same device keeps its own.
    if (PrecompiledShaders().Exists()) {
        // The loop variable is a reference to the pointer, so setting it to null changes the list
        // itself. Entries are cleared, not erased, and the null test skips them at a later
        // shutdown.
        for (PrecompiledShader*& shader : *PrecompiledShaders()) {
            if (shader && shader->owner == record) {
                DeletePrecompiledShader(shader);
                shader = nullptr;
            }
        }
    }
    ReleaseRecordObjects(*record);
    // Bindings are cleared only if they point to this record, so shutting down one context leaves
    // another current one usable. This has to happen before the delete, or the bindings would keep
    // a dangling pointer.
    if (Current().record == record)
        ClearBindings(false);
    delete record;
    return true;
}

}  // extern "C"

}  // namespace Nimbara
