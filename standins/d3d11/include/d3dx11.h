// D3DX 11 stand-in: the effect compiler and the texture conversion the Direct3D 11 renderer calls
// (see d3d11.h for what the stand-ins emulate and pretend).
//
// The effect "compiler" runs the preprocessor for real (#define, #undef, #if, #ifdef, #ifndef, #elif,
// #else, #endif, #error; `defined`, integers, ! && || == != < > <= >= + - and parentheses in
// conditions; the macros handed in count as defined) and then reads the top-level declarations of
// the text that is left: the global variables (also those inside cbuffer blocks) with their types,
// the functions, and the techniques with their passes. It checks that braces balance, that every
// conditional ends, that each pass's CompileShader calls name a declared function, and that the
// profile is an effect profile ("fx_4_0", "fx_4_1" or "fx_5_0"). It compiles no shader code: the
// "compiled" blob is the list of what it read, which D3DX11CreateEffectFromMemory turns into an
// effect. Errors are reported in the compiler's form, "<file>(<line>): error X<n>: <text>", one per
// line, in the error blob.
#pragma once

#include "d3d11.h"

class ID3D10Blob : public IUnknown
{
public:
    virtual void* GetBufferPointer() = 0;
    virtual SIZE_T GetBufferSize() = 0;
};
typedef ID3D10Blob ID3DBlob;

struct D3D_SHADER_MACRO {
    LPCSTR Name;
    LPCSTR Definition;
};
typedef D3D_SHADER_MACRO D3D10_SHADER_MACRO;

class ID3DInclude;
class ID3DX11ThreadPump;

constexpr UINT D3DCOMPILE_DEBUG = 1u << 0;
constexpr UINT D3DCOMPILE_SKIP_OPTIMIZATION = 1u << 2;
constexpr UINT D3DCOMPILE_AVOID_FLOW_CONTROL = 1u << 9;
constexpr UINT D3DCOMPILE_ENABLE_STRICTNESS = 1u << 11;

// A blob of `size` bytes (zeroed).
HRESULT D3DCreateBlob(SIZE_T size, ID3DBlob** blob);

// Compiles an effect text. `defines` ends with an entry whose Name is null; `include` must be null
// (#include is an error). The entry point is ignored for effect profiles. On success *shader holds
// the compiled effect and *errors is null (or a blob of warnings); on failure *shader is null and
// *errors holds the messages. `result`, when given, receives the result too.
HRESULT D3DX11CompileFromMemory(LPCSTR data, SIZE_T size, LPCSTR fileName, const D3D_SHADER_MACRO* defines,
                                ID3DInclude* include, LPCSTR entryPoint, LPCSTR profile, UINT flags, UINT effectFlags,
                                ID3DX11ThreadPump* pump, ID3DBlob** shader, ID3DBlob** errors, HRESULT* result);

struct D3DX11_TEXTURE_LOAD_INFO {
    D3D11_BOX* pSrcBox;
    D3D11_BOX* pDstBox;
    UINT SrcFirstMip;
    UINT DstFirstMip;
    UINT NumMips;
    UINT SrcFirstElement;
    UINT DstFirstElement;
    UINT NumElements;
    UINT Filter;
    UINT MipFilter;
};

// Converts `source` into `destination` (both textures of one size; any formats). It checks the
// sizes and the mip range and pretends the conversion: the destination's texels are not written.
HRESULT D3DX11LoadTextureFromTexture(ID3D11DeviceContext* context, ID3D11Resource* source,
                                     D3DX11_TEXTURE_LOAD_INFO* info, ID3D11Resource* destination);

// Files -----------------------------------------------------------------------------------------------

// Reads an effect file (at most 16 MiB) and compiles it as D3DX11CompileFromMemory. A file that
// cannot be read fails with E_FAIL and an error blob naming it.
HRESULT D3DX11CompileFromFileA(LPCSTR file, const D3D_SHADER_MACRO* defines, ID3DInclude* include, LPCSTR entryPoint,
                               LPCSTR profile, UINT flags, UINT effectFlags, ID3DX11ThreadPump* pump, ID3DBlob** shader,
                               ID3DBlob** errors, HRESULT* result);

// Loads the top level of a DDS file as a one-level default-usage texture with its shader-resource
// view. Read: uncompressed 32-bit RGBA (masks 0xff, 0xff00, 0xff0000, 0xff000000) as
// R8G8B8A8_UNORM, and 8-bit luminance as R8_UNORM. Every size and count of the file is checked
// against its length; a short, truncated or other file fails with E_FAIL and makes nothing.
// `loadInfo` must be null.
HRESULT D3DX11CreateShaderResourceViewFromFileA(ID3D11Device* device, LPCSTR file, void* loadInfo,
                                                ID3DX11ThreadPump* pump, ID3D11ShaderResourceView** view,
                                                HRESULT* result);

enum D3DX11_IMAGE_FILE_FORMAT : UINT {
    D3DX11_IFF_BMP = 0,
    D3DX11_IFF_JPG = 1,
    D3DX11_IFF_PNG = 3,
    D3DX11_IFF_DDS = 4,
};

// Saves level 0 of an R8G8B8A8_UNORM 2D texture with CPU read access (a staging texture) as an
// uncompressed 24-bit BMP: the 14-byte file header, the 40-byte information header, then the rows
// bottom row first as blue, green, red, each row padded to 4 bytes with zeros. Only D3DX11_IFF_BMP is
// written. A file that cannot be written whole fails with E_FAIL and is removed.
HRESULT D3DX11SaveTextureToFileA(ID3D11DeviceContext* context, ID3D11Resource* source, D3DX11_IMAGE_FILE_FORMAT format,
                                 LPCSTR file);
