// Effects 11 stand-in: effects made from the stand-in compiler's blobs (d3dx11.h), their variables,
// techniques and passes.
//
// An effect keeps a value per variable: up to 16 floats (scalars, vectors and matrices are stored
// as floats; a bool is 0 or 1), or one shader resource view, which it holds a reference to until
// the variable is set again or the effect dies. Variables, techniques and passes live as long as
// their effect and are not reference-counted. A lookup of an unknown name, an As* view of the
// wrong kind and a pass index out of range return a non-null object whose IsValid is false and
// whose every call fails with E_FAIL; the names of unknown lookups are recorded (D3D11StandIn.h).
// Apply records the pass in the context for the draw log and binds nothing.
#pragma once

#include "d3d11.h"

class ID3DX11EffectScalarVariable;
class ID3DX11EffectVectorVariable;
class ID3DX11EffectMatrixVariable;
class ID3DX11EffectShaderResourceVariable;

class ID3DX11EffectVariable
{
public:
    virtual BOOL IsValid() = 0;
    virtual ID3DX11EffectScalarVariable* AsScalar() = 0;
    virtual ID3DX11EffectVectorVariable* AsVector() = 0;
    virtual ID3DX11EffectMatrixVariable* AsMatrix() = 0;
    virtual ID3DX11EffectShaderResourceVariable* AsShaderResource() = 0;

protected:
    virtual ~ID3DX11EffectVariable() = default;
};

class ID3DX11EffectScalarVariable : public ID3DX11EffectVariable
{
public:
    virtual HRESULT SetFloat(float value) = 0;
    virtual HRESULT GetFloat(float* value) = 0;
    virtual HRESULT SetInt(int value) = 0;
    virtual HRESULT GetInt(int* value) = 0;
    virtual HRESULT SetBool(BOOL value) = 0;
    virtual HRESULT GetBool(BOOL* value) = 0;
};

class ID3DX11EffectVectorVariable : public ID3DX11EffectVariable
{
public:
    virtual HRESULT SetFloatVector(const float* values) = 0;
    virtual HRESULT GetFloatVector(float* values) = 0;
};

class ID3DX11EffectMatrixVariable : public ID3DX11EffectVariable
{
public:
    // 16 floats in the order given.
    virtual HRESULT SetMatrix(const float* values) = 0;
    virtual HRESULT GetMatrix(float* values) = 0;
};

class ID3DX11EffectShaderResourceVariable : public ID3DX11EffectVariable
{
public:
    virtual HRESULT SetResource(ID3D11ShaderResourceView* view) = 0;
    // The view with a reference added (null when none is set).
    virtual HRESULT GetResource(ID3D11ShaderResourceView** view) = 0;
};

struct D3DX11_PASS_DESC {
    LPCSTR Name;
    UINT Annotations;
    const UINT8* pIAInputSignature;
    SIZE_T IAInputSignatureSize;
    UINT StencilRef;
    UINT SampleMask;
    FLOAT BlendFactor[4];
};

struct D3DX11_TECHNIQUE_DESC {
    LPCSTR Name;
    UINT Passes;
    UINT Annotations;
};

struct D3DX11_EFFECT_DESC {
    UINT ConstantBuffers;
    UINT GlobalVariables;
    UINT InterfaceVariables;
    UINT Techniques;
    UINT Groups;
};

class ID3DX11EffectPass
{
public:
    virtual BOOL IsValid() = 0;
    virtual HRESULT GetDesc(D3DX11_PASS_DESC* desc) = 0;
    virtual HRESULT Apply(UINT flags, ID3D11DeviceContext* context) = 0;

protected:
    virtual ~ID3DX11EffectPass() = default;
};

class ID3DX11EffectTechnique
{
public:
    virtual BOOL IsValid() = 0;
    virtual HRESULT GetDesc(D3DX11_TECHNIQUE_DESC* desc) = 0;
    virtual ID3DX11EffectPass* GetPassByIndex(UINT index) = 0;
    virtual ID3DX11EffectPass* GetPassByName(LPCSTR name) = 0;

protected:
    virtual ~ID3DX11EffectTechnique() = default;
};

class ID3DX11Effect : public IUnknown
{
public:
    virtual BOOL IsValid() = 0;
    virtual HRESULT GetDesc(D3DX11_EFFECT_DESC* desc) = 0;
    virtual ID3DX11EffectVariable* GetVariableByName(LPCSTR name) = 0;
    virtual ID3DX11EffectTechnique* GetTechniqueByName(LPCSTR name) = 0;
    virtual ID3DX11EffectTechnique* GetTechniqueByIndex(UINT index) = 0;
    virtual HRESULT GetDevice(ID3D11Device** device) = 0;
};

// Makes an effect from a blob of the stand-in compiler on `device`. E_INVALIDARG for anything else.
HRESULT D3DX11CreateEffectFromMemory(const void* data, SIZE_T size, UINT flags, ID3D11Device* device,
                                     ID3DX11Effect** effect);
