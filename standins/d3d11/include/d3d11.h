// Direct3D 11 stand-in: the device, immediate context, resources, views, state objects and queries
// that the Direct3D renderer libraries call, written for a machine without Direct3D. The
// declarations are our own, shaped after what the renderers call; only the names and numeric
// values that cross into renderer code follow the API.
//
// What it emulates:
// - IUnknown reference counting on every object; a registry of every object made (D3D11StandIn.h)
//   shows live objects, leaks and releases of dead objects (over-releases). An object whose count
//   reaches 0 drops what it holds and stays in the registry as dead until StandIn::Reset, so a
//   release too many is counted instead of touching freed memory.
// - HRESULT results: creation checks its descriptions (sizes, formats, bind flags, usage and CPU
//   access), Map checks usage against the map type and the CPU access flags.
// - Buffers and textures backed by CPU memory, one block per subresource, with row and depth pitches
//   deliberately padded beyond the tight size so that code ignoring the mapped pitches is caught.
//   WRITE_DISCARD fills the subresource with 0xCD before handing it out. CopyResource,
//   CopySubresourceRegion and UpdateSubresource copy bytes; ClearRenderTargetView and
//   ClearDepthStencilView write the clear value into R8G8B8A8_UNORM and D32_FLOAT views.
// - Every pipeline slot: input assembler (32 vertex buffers, index buffer, layout, topology), the six
//   shader stages (shader and class instances, 14 constant buffers, 16 samplers, 128 shader
//   resource views; 8 unordered access views for compute), rasterizer (state, 16 viewports, 16
//   scissor rectangles), output merger (8 render-target views, depth-stencil view, 8 unordered
//   access views, blend state with factor and mask, depth-stencil state with reference), 4 stream
//   output targets. Each Set is stored and each Get reads it back with a reference added, as the
//   API does; bound objects hold a reference while bound.
// - A draw log: every Draw* records its arguments, the bound state and the effect pass last applied.
// - Occlusion queries whose GetData results are scripted (not ready for N polls, an error, a count).
// - Failure injection: the Nth Create call of a device fails with E_OUTOFMEMORY; the next Map or
//   effect pass Apply calls can be made to fail.
//
// What it only pretends:
// - It rasterises nothing and runs no shader: draws only log, GenerateMips only counts, shader
//   objects are empty, and a BC1 conversion (D3DX11LoadTextureFromTexture) succeeds without
//   converting texels.
// - Feature levels only change what GetFeatureLevel reports.
// - Threads: one lock guards the registry; the objects are meant for one thread, as the immediate
//   context is.
#pragma once

#include <cstddef>
#include <cstdint>

// Basic types ----------------------------------------------------------------------------------------

typedef int32_t HRESULT;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int32_t BOOL;
typedef int32_t LONG;
typedef uint8_t UINT8;
typedef uint64_t UINT64;
typedef float FLOAT;
typedef size_t SIZE_T;
typedef const char* LPCSTR;
typedef void* HMODULE;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);

struct GUID {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
};
typedef const GUID& REFIID;
bool operator==(const GUID& a, const GUID& b);
extern const GUID IID_IUnknown;

class IUnknown
{
public:
    // Only IID_IUnknown is answered; anything else is E_NOINTERFACE.
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual UINT AddRef() = 0;
    virtual UINT Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// Formats and enumerations (values as the API numbers them) ------------------------------------------

enum DXGI_FORMAT : UINT {
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
    DXGI_FORMAT_R32G32B32_FLOAT = 6,
    DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
    DXGI_FORMAT_R32G32_FLOAT = 16,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_D32_FLOAT = 40,
    DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
    DXGI_FORMAT_R32_FLOAT = 41,
    DXGI_FORMAT_R32_UINT = 42,
    DXGI_FORMAT_R8G8_UNORM = 49,
    DXGI_FORMAT_R16_UINT = 57,
    DXGI_FORMAT_R8_UNORM = 61,
    DXGI_FORMAT_BC1_UNORM = 71,
};

struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
};

enum D3D_FEATURE_LEVEL : UINT {
    D3D_FEATURE_LEVEL_9_1 = 0x9100,
    D3D_FEATURE_LEVEL_9_2 = 0x9200,
    D3D_FEATURE_LEVEL_9_3 = 0x9300,
    D3D_FEATURE_LEVEL_10_0 = 0xa000,
    D3D_FEATURE_LEVEL_10_1 = 0xa100,
    D3D_FEATURE_LEVEL_11_0 = 0xb000,
    D3D_FEATURE_LEVEL_11_1 = 0xb100,
};

enum D3D_DRIVER_TYPE : UINT {
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
    D3D_DRIVER_TYPE_REFERENCE = 2,
    D3D_DRIVER_TYPE_NULL = 3,
    D3D_DRIVER_TYPE_SOFTWARE = 4,
    D3D_DRIVER_TYPE_WARP = 5,
};

enum D3D11_PRIMITIVE_TOPOLOGY : UINT {
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
    D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};

enum D3D11_USAGE : UINT {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};

enum D3D11_BIND_FLAG : UINT {
    D3D11_BIND_VERTEX_BUFFER = 0x1,
    D3D11_BIND_INDEX_BUFFER = 0x2,
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
    D3D11_BIND_SHADER_RESOURCE = 0x8,
    D3D11_BIND_STREAM_OUTPUT = 0x10,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_DEPTH_STENCIL = 0x40,
    D3D11_BIND_UNORDERED_ACCESS = 0x80,
};

enum D3D11_CPU_ACCESS_FLAG : UINT {
    D3D11_CPU_ACCESS_WRITE = 0x10000,
    D3D11_CPU_ACCESS_READ = 0x20000,
};

enum D3D11_RESOURCE_MISC_FLAG : UINT {
    D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1,
    D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4,
};

enum D3D11_MAP : UINT {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};

enum D3D11_BLEND : UINT {
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
    D3D11_BLEND_SRC_ALPHA_SAT = 11,
};

enum D3D11_BLEND_OP : UINT {
    D3D11_BLEND_OP_ADD = 1,
    D3D11_BLEND_OP_SUBTRACT = 2,
};

enum D3D11_COLOR_WRITE_ENABLE : UINT {
    D3D11_COLOR_WRITE_ENABLE_ALL = 0xF,
};

enum D3D11_COMPARISON_FUNC : UINT {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
};

enum D3D11_DEPTH_WRITE_MASK : UINT {
    D3D11_DEPTH_WRITE_MASK_ZERO = 0,
    D3D11_DEPTH_WRITE_MASK_ALL = 1,
};

enum D3D11_STENCIL_OP : UINT {
    D3D11_STENCIL_OP_KEEP = 1,
    D3D11_STENCIL_OP_ZERO = 2,
    D3D11_STENCIL_OP_REPLACE = 3,
};

enum D3D11_FILL_MODE : UINT {
    D3D11_FILL_WIREFRAME = 2,
    D3D11_FILL_SOLID = 3,
};

enum D3D11_CULL_MODE : UINT {
    D3D11_CULL_NONE = 1,
    D3D11_CULL_FRONT = 2,
    D3D11_CULL_BACK = 3,
};

enum D3D11_FILTER : UINT {
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
};

enum D3D11_TEXTURE_ADDRESS_MODE : UINT {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
};

enum D3D11_QUERY : UINT {
    D3D11_QUERY_EVENT = 0,
    D3D11_QUERY_OCCLUSION = 1,
};

enum D3D11_INPUT_CLASSIFICATION : UINT {
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1,
};

enum D3D11_SRV_DIMENSION : UINT {
    D3D11_SRV_DIMENSION_UNKNOWN = 0,
    D3D11_SRV_DIMENSION_BUFFER = 1,
    D3D11_SRV_DIMENSION_TEXTURE2D = 4,
    D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_SRV_DIMENSION_TEXTURE3D = 8,
    D3D11_SRV_DIMENSION_TEXTURECUBE = 9,
};

enum D3D11_RTV_DIMENSION : UINT {
    D3D11_RTV_DIMENSION_UNKNOWN = 0,
    D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
};

enum D3D11_DSV_DIMENSION : UINT {
    D3D11_DSV_DIMENSION_UNKNOWN = 0,
    D3D11_DSV_DIMENSION_TEXTURE2D = 3,
    D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4,
};

enum D3D11_CLEAR_FLAG : UINT {
    D3D11_CLEAR_DEPTH = 0x1,
    D3D11_CLEAR_STENCIL = 0x2,
};

enum D3D11_ASYNC_GETDATA_FLAG : UINT {
    D3D11_ASYNC_GETDATA_DONOTFLUSH = 0x1,
};

enum D3D11_RESOURCE_DIMENSION : UINT {
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

// Slot counts of the pipeline.
constexpr UINT D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT = 32;
constexpr UINT D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT = 14;
constexpr UINT D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT = 16;
constexpr UINT D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT = 128;
constexpr UINT D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT = 8;
constexpr UINT D3D11_PS_CS_UAV_REGISTER_COUNT = 8;
constexpr UINT D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE = 16;
constexpr UINT D3D11_SO_BUFFER_SLOT_COUNT = 4;
// How many class instances a stage keeps.
constexpr UINT D3D11_SHADER_MAX_INTERFACES = 253;
constexpr UINT D3D11_APPEND_ALIGNED_ELEMENT = 0xffffffffu;
constexpr UINT D3D11_DEFAULT_SAMPLE_MASK = 0xffffffffu;
constexpr UINT D3D11_KEEP_UNORDERED_ACCESS_VIEWS = 0xffffffffu;
constexpr UINT D3D11_SDK_VERSION = 7;

// Descriptions ----------------------------------------------------------------------------------------

struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};

struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;  // 0: the whole chain
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_TEXTURE3D_DESC {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_TEX2D_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
};
struct D3D11_TEX2D_ARRAY_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT FirstArraySlice;
    UINT ArraySize;
};

struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_SRV Texture2D;
        D3D11_TEX2D_ARRAY_SRV Texture2DArray;
        D3D11_TEX2D_SRV Texture3D;
        D3D11_TEX2D_SRV TextureCube;
    };
};

struct D3D11_TEX2D_RTV {
    UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_RTV {
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};

struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_RTV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_RTV Texture2D;
        D3D11_TEX2D_ARRAY_RTV Texture2DArray;
    };
};

struct D3D11_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_DSV_DIMENSION ViewDimension;
    UINT Flags;
    union {
        D3D11_TEX2D_RTV Texture2D;
        D3D11_TEX2D_ARRAY_RTV Texture2DArray;
    };
};

struct D3D11_RENDER_TARGET_BLEND_DESC {
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend;
    D3D11_BLEND DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha;
    D3D11_BLEND DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    UINT8 RenderTargetWriteMask;
};

struct D3D11_BLEND_DESC {
    BOOL AlphaToCoverageEnable;
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

struct D3D11_DEPTH_STENCILOP_DESC {
    D3D11_STENCIL_OP StencilFailOp;
    D3D11_STENCIL_OP StencilDepthFailOp;
    D3D11_STENCIL_OP StencilPassOp;
    D3D11_COMPARISON_FUNC StencilFunc;
};

struct D3D11_DEPTH_STENCIL_DESC {
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    UINT8 StencilReadMask;
    UINT8 StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
};

struct D3D11_RASTERIZER_DESC {
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
};

struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU;
    D3D11_TEXTURE_ADDRESS_MODE AddressV;
    D3D11_TEXTURE_ADDRESS_MODE AddressW;
    FLOAT MipLODBias;
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    FLOAT BorderColor[4];
    FLOAT MinLOD;
    FLOAT MaxLOD;
};

struct D3D11_QUERY_DESC {
    D3D11_QUERY Query;
    UINT MiscFlags;
};

struct D3D11_INPUT_ELEMENT_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
};

struct D3D11_VIEWPORT {
    FLOAT TopLeftX;
    FLOAT TopLeftY;
    FLOAT Width;
    FLOAT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
};

struct D3D11_RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct D3D11_BOX {
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
};

struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
};

// Interfaces ------------------------------------------------------------------------------------------

class ID3D11Device;

class ID3D11DeviceChild : public IUnknown
{
public:
    // The device that made the object, with a reference added.
    virtual void GetDevice(ID3D11Device** device) = 0;
};

class ID3D11Resource : public ID3D11DeviceChild
{
public:
    virtual void GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;
};

class ID3D11Buffer : public ID3D11Resource
{
public:
    virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};

class ID3D11Texture2D : public ID3D11Resource
{
public:
    virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

class ID3D11Texture3D : public ID3D11Resource
{
public:
    virtual void GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;
};

class ID3D11View : public ID3D11DeviceChild
{
public:
    // The viewed resource, with a reference added.
    virtual void GetResource(ID3D11Resource** resource) = 0;
};

class ID3D11ShaderResourceView : public ID3D11View
{
public:
    virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};

class ID3D11RenderTargetView : public ID3D11View
{
public:
    virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;
};

class ID3D11DepthStencilView : public ID3D11View
{
public:
    virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) = 0;
};

class ID3D11UnorderedAccessView : public ID3D11View
{
};

class ID3D11BlendState : public ID3D11DeviceChild
{
public:
    virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;
};

class ID3D11DepthStencilState : public ID3D11DeviceChild
{
public:
    virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;
};

class ID3D11RasterizerState : public ID3D11DeviceChild
{
public:
    virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};

class ID3D11SamplerState : public ID3D11DeviceChild
{
public:
    virtual void GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};

class ID3D11InputLayout : public ID3D11DeviceChild
{
};

class ID3D11Asynchronous : public ID3D11DeviceChild
{
public:
    virtual UINT GetDataSize() = 0;
};

class ID3D11Query : public ID3D11Asynchronous
{
public:
    virtual void GetDesc(D3D11_QUERY_DESC* desc) = 0;
};

class ID3D11ClassInstance : public ID3D11DeviceChild
{
};

class ID3D11ClassLinkage : public ID3D11DeviceChild
{
};

class ID3D11VertexShader : public ID3D11DeviceChild
{
};
class ID3D11HullShader : public ID3D11DeviceChild
{
};
class ID3D11DomainShader : public ID3D11DeviceChild
{
};
class ID3D11GeometryShader : public ID3D11DeviceChild
{
};
class ID3D11PixelShader : public ID3D11DeviceChild
{
};
class ID3D11ComputeShader : public ID3D11DeviceChild
{
};

// One set of the stage methods (Set and Get of shader, constant buffers, samplers and shader
// resource views) for the stage prefix `P` and shader type `S`.
#define D3D11_STANDIN_STAGE_METHODS(P, S)                                                                              \
    virtual void P##SetShader(S* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) = 0;               \
    virtual void P##GetShader(S** shader, ID3D11ClassInstance** instances, UINT* instanceCount) = 0;                   \
    virtual void P##SetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;                      \
    virtual void P##GetConstantBuffers(UINT start, UINT count, ID3D11Buffer** buffers) = 0;                            \
    virtual void P##SetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;                      \
    virtual void P##GetSamplers(UINT start, UINT count, ID3D11SamplerState** samplers) = 0;                            \
    virtual void P##SetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;            \
    virtual void P##GetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView** views) = 0;

class ID3D11DeviceContext : public ID3D11DeviceChild
{
public:
    // Input assembler.
    virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
    virtual void IAGetInputLayout(ID3D11InputLayout** layout) = 0;
    virtual void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                    const UINT* offsets) = 0;
    virtual void IAGetVertexBuffers(UINT start, UINT count, ID3D11Buffer** buffers, UINT* strides, UINT* offsets) = 0;
    virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
    virtual void IAGetIndexBuffer(ID3D11Buffer** buffer, DXGI_FORMAT* format, UINT* offset) = 0;
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    virtual void IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) = 0;

    // Shader stages.
    D3D11_STANDIN_STAGE_METHODS(VS, ID3D11VertexShader)
    D3D11_STANDIN_STAGE_METHODS(HS, ID3D11HullShader)
    D3D11_STANDIN_STAGE_METHODS(DS, ID3D11DomainShader)
    D3D11_STANDIN_STAGE_METHODS(GS, ID3D11GeometryShader)
    D3D11_STANDIN_STAGE_METHODS(PS, ID3D11PixelShader)
    D3D11_STANDIN_STAGE_METHODS(CS, ID3D11ComputeShader)
    virtual void CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                           const UINT* initialCounts) = 0;
    virtual void CSGetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView** views) = 0;

    // Stream output.
    virtual void SOSetTargets(UINT count, ID3D11Buffer* const* buffers, const UINT* offsets) = 0;
    virtual void SOGetTargets(UINT count, ID3D11Buffer** buffers) = 0;

    // Rasterizer. The Get forms of viewports and scissors: with a null array *count receives the
    // number bound; else up to *count are copied.
    virtual void RSSetState(ID3D11RasterizerState* state) = 0;
    virtual void RSGetState(ID3D11RasterizerState** state) = 0;
    virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
    virtual void RSGetViewports(UINT* count, D3D11_VIEWPORT* viewports) = 0;
    virtual void RSSetScissorRects(UINT count, const D3D11_RECT* rects) = 0;
    virtual void RSGetScissorRects(UINT* count, D3D11_RECT* rects) = 0;

    // Output merger. A null blend factor is taken as (1, 1, 1, 1).
    virtual void OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4], UINT sampleMask) = 0;
    virtual void OMGetBlendState(ID3D11BlendState** state, FLOAT blendFactor[4], UINT* sampleMask) = 0;
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
    virtual void OMGetDepthStencilState(ID3D11DepthStencilState** state, UINT* stencilRef) = 0;
    virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                    ID3D11DepthStencilView* depthView) = 0;
    virtual void OMGetRenderTargets(UINT count, ID3D11RenderTargetView** views, ID3D11DepthStencilView** depthView) = 0;
    virtual void OMGetRenderTargetsAndUnorderedAccessViews(UINT viewCount, ID3D11RenderTargetView** views,
                                                           ID3D11DepthStencilView** depthView, UINT uavStart,
                                                           UINT uavCount, ID3D11UnorderedAccessView** uavs) = 0;

    // Drawing.
    virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
    virtual void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
    virtual void DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex,
                               UINT startInstance) = 0;
    virtual void DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex, INT baseVertex,
                                      UINT startInstance) = 0;
    virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) = 0;

    // Resources.
    virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                        D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
    virtual void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                                       ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* sourceBox) = 0;
    virtual void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                   const void* data, UINT rowPitch, UINT depthPitch) = 0;
    virtual void GenerateMips(ID3D11ShaderResourceView* view) = 0;

    // Queries.
    virtual void Begin(ID3D11Asynchronous* query) = 0;
    virtual void End(ID3D11Asynchronous* query) = 0;
    virtual HRESULT GetData(ID3D11Asynchronous* query, void* data, UINT size, UINT flags) = 0;

    // Unbinds everything and restores the default state.
    virtual void ClearState() = 0;
};

class ID3D11Device : public IUnknown
{
public:
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Buffer** buffer) = 0;
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture2D** texture) = 0;
    virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture3D** texture) = 0;
    // A null description views the whole resource in its own format.
    virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** view) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** view) = 0;
    virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** view) = 0;
    // The signature must be an input signature of a compiled pass or shader of the stand-in.
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* signature,
                                      SIZE_T signatureSize, ID3D11InputLayout** layout) = 0;
    virtual HRESULT CreateVertexShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                       ID3D11VertexShader** shader) = 0;
    virtual HRESULT CreateGeometryShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                         ID3D11GeometryShader** shader) = 0;
    virtual HRESULT CreatePixelShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                      ID3D11PixelShader** shader) = 0;
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) = 0;
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
    virtual HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) = 0;
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
    // The immediate context, with a reference added.
    virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
};

// Makes a device of the first requested feature level (11_0 when none is given) and its immediate
// context. Adapter, driver type, module, flags and SDK version are accepted and not read.
HRESULT D3D11CreateDevice(void* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context);

// DXGI swap chain ---------------------------------------------------------------------------------------
// A swap chain of one back buffer: a default-usage R8G8B8A8_UNORM render-target texture of the
// window size. Nothing is shown: the back buffer holds a known picture (StandIn::BackBufferTexel)
// when the swap chain is made and again after every Present, as a fresh buffer to draw into.

struct HWND__;
typedef HWND__* HWND;

struct DXGI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
};
struct DXGI_MODE_DESC {
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    UINT ScanlineOrdering;
    UINT Scaling;
};
constexpr UINT DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
constexpr UINT DXGI_SWAP_EFFECT_DISCARD = 0;
struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage;
    UINT BufferCount;
    HWND OutputWindow;
    BOOL Windowed;
    UINT SwapEffect;
    UINT Flags;
};

extern const GUID IID_ID3D11Texture2D;

class IDXGISwapChain : public IUnknown
{
public:
    virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
    // Buffer 0 as IID_ID3D11Texture2D, with a reference added.
    virtual HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) = 0;
    virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
};

// D3D11CreateDevice, then a swap chain for `swapChainDesc`: it must name a window, a size of at
// least 1 x 1, R8G8B8A8_UNORM, one sample, one buffer and render-target output (else
// E_INVALIDARG and nothing is made).
HRESULT D3D11CreateDeviceAndSwapChain(void* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                                      const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                                      const DXGI_SWAP_CHAIN_DESC* swapChainDesc, IDXGISwapChain** swapChain,
                                      ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                      ID3D11DeviceContext** context);
