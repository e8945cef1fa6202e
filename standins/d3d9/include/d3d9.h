// Direct3D 9 stand-in: the Direct3D 9 object, the device and the vertex buffer and texture that the
// Direct3D 9 example calls, written for a machine without Direct3D. The declarations are our own,
// shaped after what the example calls; only the names and numeric values that cross into program
// code follow the API.
//
// What it emulates:
// - Reference counting (AddRef / Release) of every object, with live objects counted
//   (D3D9StandIn.h); a device holds a reference to its Direct3D object.
// - The fixed-function state: transforms, render states, sampler states, lights and their enable
//   flags, the material, the texture of stage 0, the stream source and vertex format, each stored
//   and read back (Get* on the device and D3D9StandIn.h).
// - Managed vertex buffers and textures in CPU memory with Lock / Unlock (a texture's pitch is
//   padded beyond its row, so code that ignores the pitch is caught).
// - Scenes: BeginScene / EndScene pairs (a nested or unmatched call fails with D3DERR_INVALIDCALL).
// - Device loss, scripted: after StandIn9::LoseDevice the next Present answers D3DERR_DEVICELOST,
//   TestCooperativeLevel answers D3DERR_DEVICELOST for the scripted polls, then D3DERR_DEVICENOTRESET
//   until Reset, after which the device works again.
//
// What it only pretends: it rasterises nothing; draws only log what was bound (D3D9StandIn.h).
#pragma once

#include "windows.h"

#include <d3dmatrix.h>

#include <cstdint>

typedef int32_t HRESULT;
typedef uint32_t D3DCOLOR;

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
#ifndef SUCCEEDED
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#endif

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

enum D3DDEVTYPE : UINT { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2 };
enum D3DFORMAT : UINT { D3DFMT_UNKNOWN = 0, D3DFMT_A8R8G8B8 = 21, D3DFMT_L8 = 50, D3DFMT_D24S8 = 75 };
enum D3DMULTISAMPLE_TYPE : UINT { D3DMULTISAMPLE_NONE = 0 };
enum D3DSWAPEFFECT : UINT { D3DSWAPEFFECT_DISCARD = 1 };
enum D3DPOOL : UINT { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1 };
enum D3DPRIMITIVETYPE : UINT { D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5 };
enum D3DTRANSFORMSTATETYPE : UINT { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3 };
enum D3DLIGHTTYPE : UINT { D3DLIGHT_DIRECTIONAL = 3 };

enum D3DRENDERSTATETYPE : UINT {
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_FOGDENSITY = 38,
    D3DRS_LIGHTING = 137,
    D3DRS_NORMALIZENORMALS = 143,
};
constexpr UINT kD3D9RenderStateCount = 256;
enum D3DBLEND : UINT { D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2 };
enum D3DCULL : UINT { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DFOGMODE : UINT { D3DFOG_NONE = 0, D3DFOG_EXP = 1 };

enum D3DSAMPLERSTATETYPE : UINT {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6
};
constexpr UINT kD3D9SamplerStateCount = 14;
enum D3DTEXTUREADDRESS : UINT { D3DTADDRESS_WRAP = 1 };
enum D3DTEXTUREFILTERTYPE : UINT { D3DTEXF_LINEAR = 2 };

constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr UINT D3DPRESENT_RATE_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
constexpr DWORD D3DFVF_XYZ = 0x002;
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_TEX1 = 0x100;

struct D3DCOLORVALUE {
    float r, g, b, a;
};
struct D3DVECTOR {
    float x, y, z;
};
struct D3DLIGHT9 {
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;
    D3DVECTOR Direction;
    float Range;
    float Falloff;
    float Attenuation0;
    float Attenuation1;
    float Attenuation2;
    float Theta;
    float Phi;
};
struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
};
struct D3DVIEWPORT9 {
    DWORD X, Y, Width, Height;
    float MinZ, MaxZ;
};
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD DevCaps;
};
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};
struct D3DLOCKED_RECT {
    INT Pitch;
    void* pBits;
};

class IDirect3DDevice9;

class IDirect3DResource9
{
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IDirect3DResource9() = default;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9
{
public:
    // The range [offset, offset + size) (size 0: to the end) for writing; one lock at a time.
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9
{
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9
{
public:
    // Level 0 only; `rect` must be null (the whole level).
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DDevice9
{
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirtyRegion) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
    virtual HRESULT GetLight(DWORD index, D3DLIGHT9* light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
    virtual HRESULT SetFVF(DWORD format) = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD format, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, HANDLE* shared) = 0;
    // Formats A8R8G8B8 and L8; levels must be 1 here.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture, HANDLE* shared) = 0;

protected:
    virtual ~IDirect3DDevice9() = default;
};

class IDirect3D9
{
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // The capabilities of the default adapter (hardware transform and lighting unless the stand-in
    // was told otherwise).
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    // Checks the present parameters (a window, a size, A8R8G8B8, one back buffer, D24S8 when a depth
    // buffer is asked for) and one vertex processing flag.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;

protected:
    virtual ~IDirect3D9() = default;
};

// Null when the stand-in was told to have no Direct3D 9 (D3D9StandIn.h) or the version is wrong.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);
