// The context record: SetEnvironment, SetContext, ShutdownShaderSystem; effect compilation with the
// feature-level macro; the vertex input layout; resource paths; the process-wide shader list.
#include "D3D11Renderer.h"

#include <cstdio>
#include <cstring>

namespace Nimbara {
namespace D3D11 {

namespace {

constexpr UINT kBuiltInEffectFlags = D3DCOMPILE_ENABLE_STRICTNESS;
constexpr const char* kBuiltInEffect = "shaders\\Nimbara.fx";

// Techniques belong to the effect and go with it, so their pointers are just cleared. The layouts
// are separate objects and need their own release. Also used for a half-built record, so each
// member may still be null.
void ReleaseRecordObjects(D3D11Context& record)
{
    SafeRelease(record.effect);
    record.colorTech = nullptr;
    record.wideLineTech = nullptr;
    SafeRelease(record.colorLayout);
    SafeRelease(record.wideLineLayout);
    ReleaseSharedRecordObjects(record);
}

}  // namespace

// One list for the whole process, created on the first call and shared by all records. Slots may
// be null, because shutdown empties them without removing them.
NB_LAZY<NbVector<Shader*>>& ShaderList()
{
    static NB_LAZY<NbVector<Shader*>> list;
    return list;
}

// Defines one macro by which the effect source can tell the device's level. Level 10_1 gives DX10,
// and 9_3 gives DX10LEVEL9. The null pair at the end is the terminator the compiler needs to find
// the end of the array.
std::vector<D3D_SHADER_MACRO> FeatureLevelMacros(D3D_FEATURE_LEVEL level)
{
    const char* name = "DX10LEVEL9";
    if (level >= D3D_FEATURE_LEVEL_11_0)
        name = "DX11";
    else if (level >= D3D_FEATURE_LEVEL_10_0)
        name = "DX10";
    return {{name, "1"}, {nullptr, nullptr}};
}

// Loads, compiles and creates an effect for the current device, so StoreEnvironment must have run
// first. The caller owns the result and releases it. Each failure returns null with everything
// taken so far given back.
ID3DX11Effect* CompileEffect(const char* resourceName, UINT flags)
{
    Bindings& current = Current();
    if (!current.loader || !current.device || !resourceName)
        return nullptr;
    // The loader gets the name as spelled on disk, while the compiler below gets the original name
    // for its messages.
    const NbString path = ResolveResourcePath(current.loader, resourceName);
    char* data = nullptr;
    unsigned int size = 0;
    if (!current.loader->LoadResource(path.c_str(), data, size, false) || !data)
        return nullptr;
    const std::vector<D3D_SHADER_MACRO> macros = FeatureLevelMacros(current.device->GetFeatureLevel());
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DX11CompileFromMemory(data, size, resourceName, macros.data(), nullptr, "", "fx_5_0", flags, 0,
                                               nullptr, &code, &errors, nullptr);
    // The source text is no longer needed once compiled, and freeing it here covers both the
    // success and the failure path.
    current.loader->FreeResource(data);
    if (FAILED(hr) || !code) {
        // The message blob can be missing even on failure, for instance when the compiler never
        // got to produce one.
        if (errors && errors->GetBufferPointer())
            std::printf("%s\n", static_cast<const char*>(errors->GetBufferPointer()));
        std::fflush(stdout);
        SafeRelease(code);
        SafeRelease(errors);
        return nullptr;
    }
    ID3DX11Effect* effect = nullptr;
    const HRESULT created =
        D3DX11CreateEffectFromMemory(code->GetBufferPointer(), code->GetBufferSize(), 0, current.device, &effect);
    SafeRelease(code);
    SafeRelease(errors);
    if (FAILED(created) || !effect || !effect->IsValid()) {
        SafeRelease(effect);
        return nullptr;
    }
    return effect;
}

// Builds the layout from the input signature of the technique's pass 0. A layout is checked
// against a signature, which is why each technique and each loaded shader gets its own.
ID3D11InputLayout* CreateVertexLayout(ID3D11Device* device, ID3DX11EffectTechnique* technique)
{
    if (!device || !technique || !technique->IsValid())
        return nullptr;
    ID3DX11EffectPass* pass = technique->GetPassByIndex(0);
    D3DX11_PASS_DESC desc = {};
    if (!pass || FAILED(pass->GetDesc(&desc)))
        return nullptr;
    return CreateVertexLayout(device, desc.pIAInputSignature, desc.IAInputSignatureSize);
}

}  // namespace D3D11

using namespace D3D11;

extern "C" {

// Builds a new record for the device and makes it current. Each successful call returns a separate
// record, which ShutdownShaderSystem must later free.
void* SetEnvironment(bool, void* environment, ResourceLoader* resourceLoader, Allocator* allocator, const char*,
                     const char*, bool, const char*, const char*, bool, bool, const NbVector<unsigned int>*, bool)
{
    // Nothing is touched without a device to work on and a loader to read the effect with.
    auto* device = static_cast<ID3D11Device*>(environment);
    if (!device || !resourceLoader)
        return nullptr;
    Bindings& current = StoreEnvironment(device, resourceLoader, allocator);

    auto* record = new D3D11Context();
    record->device = device;
    // This adds a reference, held by the record and given back in ReleaseSharedRecordObjects.
    device->GetImmediateContext(&record->immediateContext);
    // Borrowed: the device keeps its immediate context alive as long as the host keeps the device.
    current.context = record->immediateContext;
    // The flag carries success from stage to stage. Each stage runs only if the one before
    // succeeded, so all failures meet in the single cleanup below.
    bool made = record->immediateContext != nullptr;
    if (made) {
        record->effect = CompileEffect(kBuiltInEffect, kBuiltInEffectFlags);
        // Bound early, so the helpers that set variables by name already find the effect while the
        // rest is being built.
        current.effect = record->effect;
        made = record->effect != nullptr;
    }
    if (made) {
        ID3DX11EffectTechnique* colorTech = record->effect->GetTechniqueByName("ColorTech");
        ID3DX11EffectTechnique* wideLineTech = record->effect->GetTechniqueByName("WideLineTech");
        record->colorTech = colorTech && colorTech->IsValid() ? colorTech : nullptr;
        record->wideLineTech = wideLineTech && wideLineTech->IsValid() ? wideLineTech : nullptr;
        made = record->colorTech && record->wideLineTech;
    }
    if (made) {
        record->colorLayout = CreateVertexLayout(device, record->colorTech);
        if (record->colorLayout)
            record->immediateContext->IASetInputLayout(record->colorLayout);
        record->wideLineLayout = record->colorLayout ? CreateVertexLayout(device, record->wideLineTech) : nullptr;
        made = record->colorLayout && record->wideLineLayout;
    }
    made = made && CreateStateObjects(*record);
    if (!made) {
        // The layout bound above must not outlive the record in the host's pipeline.
        if (record->immediateContext && record->colorLayout)
            record->immediateContext->IASetInputLayout(nullptr);
        ReleaseRecordObjects(*record);
        delete record;
        // Removes the effect bound above, which has just been released, along with anything left
        // from a previously current record. The device and its context stay bound.
        ClearBindings(true);
        return nullptr;
    }
    // These are published only once the whole record is complete, so a current record has both
    // techniques and both layouts.
    current.colorTech = record->colorTech;
    current.wideLineTech = record->wideLineTech;
    current.colorLayout = record->colorLayout;
    current.wideLineLayout = record->wideLineLayout;
    current.record = record;
    return record;
}

// Switches all record-dependent bindings to another record. The loader and allocator are not part
// of a record and stay as the last SetEnvironment left them. A null context is ignored.
void SetContext(void* context)
{
    auto* record = static_cast<D3D11Context*>(context);
    if (!record)
        return;
    Bindings& current = Current();
    current.device = record->device;
    current.context = record->immediateContext;
    current.colorLayout = record->colorLayout;
    current.wideLineLayout = record->wideLineLayout;
    current.effect = record->effect;
    current.colorTech = record->colorTech;
    current.wideLineTech = record->wideLineTech;
    current.record = record;
    // Textures must be enabled again after a switch, since the record starts with none.
    record->texture0 = nullptr;
    record->texture1 = nullptr;
    if (record->immediateContext)
        record->immediateContext->IASetInputLayout(record->colorLayout);
}

// Frees a record and the shaders loaded for it; both the record and those shader handles are
// unusable afterwards. Null counts as success.
bool ShutdownShaderSystem(void* context)
{
    auto* record = static_cast<D3D11Context*>(context);
    if (!record)
        return true;
    // Only the shaders loaded for this record: another record on the same device keeps its own.
    if (ShaderList().Exists()) {
        for (Shader*& shader : *ShaderList()) {
            if (!shader || shader->owner != record)
                continue;
            SafeRelease(shader->effect);
            SafeRelease(shader->inputLayout);
            delete shader;
            // The slot is emptied instead of erased, so the loop's iterators stay valid.
            shader = nullptr;
        }
    }
    ReleaseRecordObjects(*record);
    // If another record is current, its bindings are left alone. Otherwise the device is dropped
    // too, and drawing calls return false until a new record is set.
    if (Current().record == record)
        ClearBindings(false);
    delete record;
    return true;
}

}  // extern "C"

}  // namespace Nimbara
