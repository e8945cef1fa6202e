// Control of the Direct3D 11 stand-in for tests: the registry of objects, failure injection,
// scripted query results and the draw log. Call StandIn::Reset between tests: it frees every object
// (live or dead) and clears the counters, the scripts and the log.
#pragma once

#include "d3d11.h"

#include <string>
#include <vector>

namespace StandIn {

// Objects ----------------------------------------------------------------------------------------------

// Objects whose reference count is above 0, of every kind or of one kind ("Buffer", "Texture2D",
// "Texture3D", "ShaderResourceView", "RenderTargetView", "DepthStencilView", "BlendState",
// "DepthStencilState", "RasterizerState", "SamplerState", "InputLayout", "Query", "Device",
// "DeviceContext", "Effect", "Blob", "VertexShader", "PixelShader", "GeometryShader").
int LiveObjects();
int LiveObjects(const char* kind);
// Descriptions of the live objects ("Buffer refs=2"), for failure messages.
std::string DescribeLiveObjects();
// Releases of an object whose count was already 0.
int OverReleases();
// The reference count of a live object (0 for a dead one), without changing it.
UINT RefCount(IUnknown* object);
// Frees every object and clears everything below.
void Reset();

// Failure injection ------------------------------------------------------------------------------------

// The `nth` Create call of any device from now on (1 = the next) fails with E_OUTOFMEMORY; 0
// disarms. Device Create* methods and D3DX11CreateEffectFromMemory count.
void FailNthCreate(int nth);
// How many Create calls were made since the last Reset.
int CreateCalls();
// The next `count` Map calls fail with E_OUTOFMEMORY.
void FailMaps(int count);
// The next `count` effect pass Apply calls fail with E_FAIL.
void FailApplies(int count);
// Makes D3DX11LoadTextureFromTexture fail while set.
void FailTextureConversion(bool fail);

// Queries ----------------------------------------------------------------------------------------------

// What the next query's GetData answers: S_FALSE for the first `pollsBeforeReady` polls, then
// `result`; with a success result the data is `samples`. Queries take the scripted entries in the
// order they are ended; without an entry a query is ready at once with 0 samples.
struct QueryScript {
    int pollsBeforeReady = 0;
    HRESULT result = S_OK;
    UINT64 samples = 0;
};
void ScriptQuery(const QueryScript& script);
// GetData calls made since the last Reset.
int QueryPolls();
// Successful Map calls since the last Reset.
int Maps();

// Draw log ---------------------------------------------------------------------------------------------

struct DrawRecord {
    std::string call;  // "Draw", "DrawIndexed", "DrawInstanced", "DrawIndexedInstanced"
    UINT count = 0;    // vertices or indices (per instance)
    UINT start = 0;
    INT baseVertex = 0;
    UINT instances = 1;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    // The bound objects at the draw (no references held; compare by address).
    ID3D11InputLayout* inputLayout = nullptr;
    ID3D11Buffer* vertexBuffer = nullptr;  // slot 0
    UINT stride = 0;
    ID3D11Buffer* indexBuffer = nullptr;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    ID3D11BlendState* blendState = nullptr;
    ID3D11DepthStencilState* depthStencilState = nullptr;
    ID3D11RasterizerState* rasterizerState = nullptr;
    ID3D11RenderTargetView* renderTarget = nullptr;  // slot 0
    ID3D11DepthStencilView* depthStencilView = nullptr;
    D3D11_VIEWPORT viewport = {};  // viewport 0
    // The effect pass applied last on this context: the compiled file's name, technique and pass.
    std::string effectFile;
    std::string technique;
    std::string pass;
};
const std::vector<DrawRecord>& Draws();
// Clears of render-target and depth-stencil views since the last Reset.
int RenderTargetClears();
int DepthStencilClears();
// GenerateMips calls since the last Reset.
int MipGenerations();
// Calls since the last Reset that the API would reject or leave undefined and that the stand-in
// ignored: copy boxes outside a resource, Unmap of a resource not mapped, Map of a mapped one,
// GetData of a query not ended, GenerateMips on a texture without mip generation, copies between
// resources of different shapes, clears of views of a dead resource.
int InvalidCalls();

// Effects ----------------------------------------------------------------------------------------------

// Names looked up with GetVariableByName or GetTechniqueByName that an effect did not declare, as
// "<file>:<name>", in lookup order.
const std::vector<std::string>& UnknownEffectNames();
// The macros (name=value) the last D3DX11CompileFromMemory was given.
const std::vector<std::string>& LastCompileMacros();
// The effect file names compiled since the last Reset, in order.
const std::vector<std::string>& CompiledFiles();

// Swap chains ------------------------------------------------------------------------------------------

// The known picture of a swap chain's back buffer: texel (x, y), y counted from the top row, as
// R, G, B, A bytes: (x mod 256, y mod 256, (x / 256 + 4 * (y / 256)) * 16 mod 256, 255).
void BackBufferTexel(UINT x, UINT y, UINT8 rgba[4]);
// Present calls since the last Reset, and the sync interval of the last one.
int Presents();
UINT LastSyncInterval();
// The next `count` D3D11CreateDeviceAndSwapChain calls fail with E_FAIL and make nothing.
void FailDeviceCreation(int count);

}  // namespace StandIn
