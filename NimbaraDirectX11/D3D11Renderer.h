// What the files of the Direct3D 11 renderer libraries share: the handle records, the context record
// with its state tables and snapshot stack, and the process-wide current bindings.
//
// The renderer works on process-wide bindings (device, immediate context, effect, techniques, input
// layouts, current context record) that SetEnvironment and SetContext switch; every other export
// ignores the context handle it is passed. It creates no threads and takes no locks: call it from
// the thread that drives the host's immediate context.
#pragma once

#include <Nimbara/RendererInterface.h>

#include <d3d11.h>
#include <d3dx11.h>
#include <d3dx11effect.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace Nimbara {
namespace D3D11 {

// Slot counts of the pipeline snapshot.
constexpr int kSnapshotVertexBuffers = 16;
constexpr int kRenderTargets = D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT;
constexpr int kUnorderedViews = D3D11_PS_CS_UAV_REGISTER_COUNT;
constexpr int kViewports = D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
constexpr int kStreamOutTargets = D3D11_SO_BUFFER_SLOT_COUNT;
constexpr int kClassInstances = 10;
constexpr int kConstantBuffers = D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
constexpr int kSamplers = D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT;
constexpr int kShaderResources = D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT;

// State-table sizes.
constexpr int kDepthStencilStates = 8;
constexpr int kRasterizerStates = 3;
enum RasterizerIndex { kCullNone = 0, kCullClockwise = 1, kCullCounterClockwise = 2 };

struct DxTexture {
    ID3D11ShaderResourceView* view = nullptr;
    ID3D11Resource* texture = nullptr;
    bool wrapS = false;
    bool wrapT = false;
    bool wrapR = false;
    // Two-channel 3D textures keep their texels here so that a sub-load can rewrite a box of a
    // dynamic texture, whose every map discards the old contents.
    std::vector<uint8_t> texels;
    int width = 0, height = 0, depth = 0;
};

struct DxVertexBuffer {
    ID3D11Buffer* gpuBuffer = nullptr;
    ID3D11Buffer* stagingBuffer = nullptr;
    int count = 0;
    bool mapped = false;  // stagingBuffer is mapped by GetVertices
};

struct DxIndexBuffer {
    ID3D11Buffer* gpuBuffer = nullptr;
    ID3D11Buffer* stagingBuffer = nullptr;
    int count = 0;
    bool mapped = false;
};

struct DxRenderTarget {
    ID3D11RenderTargetView* renderTargetView = nullptr;
    ID3D11Texture2D* texture = nullptr;
    ID3D11Texture2D* stagingTexture = nullptr;               // render targets only
    ID3D11ShaderResourceView* shaderResourceView = nullptr;  // render textures only
    DxTexture textureView;                                   // render textures only
    ID3D11RenderTargetView* savedRenderTargetViews[kRenderTargets] = {};
    ID3D11DepthStencilView* savedDepthStencilView = nullptr;
    int width = 0, height = 0;
};

struct DxCubeTarget {
    ID3D11Texture2D* cubeTexture = nullptr;
    ID3D11RenderTargetView* faceViews[6] = {};
    ID3D11ShaderResourceView* cubeView = nullptr;
    ID3D11Texture2D* depthTexture = nullptr;
    ID3D11DepthStencilView* depthView = nullptr;
    ID3D11RenderTargetView* savedRenderTargetView = nullptr;
    ID3D11DepthStencilView* savedDepthStencilView = nullptr;
    DxTexture handleView;
};

struct D3D11Context;

struct Shader {
    ID3DX11Effect* effect = nullptr;
    ID3DX11EffectTechnique* technique = nullptr;
    ID3D11InputLayout* inputLayout = nullptr;
    ID3D11Device* device = nullptr;
    // The context record the shader was loaded for; its shutdown deletes the shader.
    D3D11Context* owner = nullptr;
    ID3DX11EffectScalarVariable* repeatU = nullptr;
    ID3DX11EffectScalarVariable* repeatV = nullptr;
    ID3DX11EffectShaderResourceVariable* diffuseMap = nullptr;
    ID3DX11EffectShaderResourceVariable* diffuseMap2 = nullptr;
};

// The bound objects of one shader stage; every pointer holds the reference its Get added.
struct StageState {
    IUnknown* shader = nullptr;
    ID3D11ClassInstance* instances[kClassInstances] = {};
    UINT instanceCount = 0;
    ID3D11Buffer* constantBuffers[kConstantBuffers] = {};
    ID3D11SamplerState* samplers[kSamplers] = {};
    ID3D11ShaderResourceView* resources[kShaderResources] = {};
};

// One PushAllState: the effect's fixed-function switches and the whole pipeline state.
struct StateBlock {
    bool vertexColors = false, texture2D = false, fog = false;
    float fogColor[4] = {};
    float fogDensity = 0;
    float currentColor[4] = {};
    ID3D11RasterizerState* rasterizerState = nullptr;
    ID3D11BlendState* blendState = nullptr;
    ID3D11DepthStencilState* depthStencilState = nullptr;
    ID3D11InputLayout* inputLayout = nullptr;
    bool depthReads = true, depthWrites = true;
    ID3D11Buffer* indexBuffer = nullptr;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ID3D11Buffer* vertexBuffers[kSnapshotVertexBuffers] = {};
    UINT strides[kSnapshotVertexBuffers] = {};
    UINT offsets[kSnapshotVertexBuffers] = {};
    ID3D11RenderTargetView* renderTargets[kRenderTargets] = {};
    ID3D11DepthStencilView* depthStencilView = nullptr;
    ID3D11UnorderedAccessView* unorderedAccessViews[kUnorderedViews] = {};
    UINT scissorCount = 0;
    D3D11_RECT scissorRects[kViewports] = {};
    UINT viewportCount = 0;
    D3D11_VIEWPORT viewports[kViewports] = {};
    ID3D11Buffer* streamOutTargets[kStreamOutTargets] = {};
    StageState compute;
    ID3D11UnorderedAccessView* computeUnorderedAccessViews[kUnorderedViews] = {};
    StageState domain, geometry, hull, pixel, vertex;
};

struct D3D11Context {
    ID3D11Device* device = nullptr;                   // not counted
    ID3D11DeviceContext* immediateContext = nullptr;  // one reference
    ID3D11InputLayout* colorLayout = nullptr;
    ID3D11InputLayout* wideLineLayout = nullptr;
    ID3DX11Effect* effect = nullptr;
    ID3DX11EffectTechnique* colorTech = nullptr;
    ID3DX11EffectTechnique* wideLineTech = nullptr;
    ID3D11DepthStencilState* depthStencilStates[kDepthStencilStates] = {};
    ID3D11RasterizerState* rasterizerStates[kRasterizerStates] = {};
    ID3D11BlendState* blendStates[kBlendFactorCount][kBlendFactorCount] = {};
    IUnknown* textObjects[3] = {};
    bool depthWrites = true;
    bool depthReads = true;
    bool reverseZ = false;
    Shader* currentShader = nullptr;
    double modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double textureMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::deque<StateBlock*> snapshots;
    DxTexture* texture0 = nullptr;
    DxTexture* texture1 = nullptr;
    DxRenderTarget* currentTarget = nullptr;
};

// The process-wide current bindings.
struct Bindings {
    Allocator* allocator = nullptr;
    ResourceLoader* loader = nullptr;
    bool cullClockwise = true;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ID3DX11Effect* effect = nullptr;
    ID3DX11EffectTechnique* colorTech = nullptr;
    ID3DX11EffectTechnique* wideLineTech = nullptr;
    ID3D11InputLayout* colorLayout = nullptr;
    ID3D11InputLayout* wideLineLayout = nullptr;
    D3D11Context* record = nullptr;
};
Bindings& Current();  // D3D11Pipeline.cpp

template <typename T> void SafeRelease(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Environment (D3D11Environment.cpp) -------------------------------------------------------------------

// Compiles an effect file of the resource folder with the feature-level macro; null on failure,
// with the compiler's messages on standard output.
ID3DX11Effect* CompileEffect(const char* resourceName, UINT flags);
// The feature-level macro list, ending with an empty entry.
std::vector<D3D_SHADER_MACRO> FeatureLevelMacros(D3D_FEATURE_LEVEL level);
// The input layout of the 48-byte vertex against pass 0 of a technique; null on failure.
ID3D11InputLayout* CreateVertexLayout(ID3D11Device* device, ID3DX11EffectTechnique* technique);
// The same against a vertex shader's input signature (D3D11Pipeline.cpp).
ID3D11InputLayout* CreateVertexLayout(ID3D11Device* device, const void* signature, size_t size);

// State objects (D3D11StateObjects.cpp) ----------------------------------------------------------------

// Creates the 8 depth-stencil, 3 rasterizer and 121 blend states of a record; false when a
// depth-stencil or rasterizer state fails.
bool CreateStateObjects(D3D11Context& record);
void ReleaseStateObjects(D3D11Context& record);
// Releases every reference of a snapshot and frees it.
void FreeStateBlock(StateBlock* block);

// Effect variables (D3D11Drawing.cpp) ------------------------------------------------------------------

bool SetEffectBool(const char* name, bool value);
bool SetEffectFloat(const char* name, float value);
bool SetEffectVector(const char* name, const float* values);
bool SetEffectMatrix(const char* name, const double* stored);
bool GetEffectBool(const char* name, bool& value);
bool GetEffectFloat(const char* name, float& value);
bool GetEffectVector(const char* name, float* values);
// Every Shader that LoadShaderFromFile made; entries become null, never removed, when their
// context is shut down.
NB_LAZY<NbVector<Shader*>>& ShaderList();

// Pipeline (D3D11Pipeline.cpp) -----------------------------------------------------------------------

// A resource path with '\' as '/' and each folder and file name spelled as on disk when the
// resource folder holds one of another case only.
NbString ResolveResourcePath(ResourceLoader* loader, const char* path);
// Blocks from the library's Allocator (the default one before SetEnvironment).
Allocator* CurrentAllocator();

// Sets "gMVP" (and "gModelview" when asked) from the record's stored matrices.
bool SetTransformVariables(const D3D11Context& record, bool withModelview);
// Clears the current record and what came from it; the device and its immediate context stay bound
// when asked (a failed SetEnvironment leaves the host's device current).
void ClearBindings(bool keepDevice);
// Releases the state tables, text objects, snapshots and immediate-context reference of a record.
void ReleaseSharedRecordObjects(D3D11Context& record);
// Stores the host's device, loader and allocator in the current bindings (SetEnvironment).
Bindings& StoreEnvironment(ID3D11Device* device, ResourceLoader* loader, Allocator* allocator);
// SetDefaultState's values: the transforms, the texture matrix, the three switches off, white.
void WriteDefaultSwitchValues(D3D11Context& record);
// A row-major matrix stored transposed (and back).
void StoreTransposed(const double* matrix, double* stored);
// A default-usage vertex buffer of 48-byte vertices at the points (x, y, z, 1); null on failure.
ID3D11Buffer* MakePointBuffer(const Vector3* points, size_t count);
// Binds a vertex buffer to slot 0 with the 48-byte stride.
void BindVertexBuffer(ID3D11Buffer* buffer);

// What each renderer library built on these files supplies ---------------------------------------------
// The state and resource code above is shared by the effect-based renderer and the renderer of
// precompiled shaders; the Set/GetEffect* functions write and read the fixed-function variables
// wherever the library keeps them.

// Whether PushAllState and PopAllState save and restore the fixed-function variables.
bool SwitchVariablesReady();
// SetDefaultState's transform and switch values, written after the pipeline defaults.
void WriteDefaultVariables(D3D11Context& record);
// PopAllState's restoring of the fixed-function variables of a snapshot.
void RestoreSwitchVariables(const StateBlock& block);
// Whether Load3DTextureRGB keeps a block-compressed copy when the device can make one.
bool CompressesRgbVolumes();

}  // namespace D3D11
}  // namespace Nimbara
