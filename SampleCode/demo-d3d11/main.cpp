// demo-d3d11: the library drawing its sky and clouds through the Direct3D 11 renderer library over a
// textured ground square lit and fogged with the library's light and fog. Run it from its folder (the
// build puts it in <build>/SampleCode/demo-d3d11/ with NimbaraExample.fx and checkerboard.dds), two
// levels below the resource folder it opens as "../../Resources/".
//
// Keys: arrows turn the camera, f and b move it, n shows the next cloud layer, a and d move the time
// ten minutes later or earlier, p cycles the precipitation; File, Exit quits; Alt+? shows About.
// "-autoTest" runs the screenshot test: a 1424 x 704 window without wind, a shot every ten frames
// into "../../autotest/dx11/" while the layers are stepped through, nine shots, then the program
// ends; "-autoTest -autoTestSavingGoldenImages" marks the shot files as golden images.
#include "DemoDirect3DCamera.h"
#include "DemoD3D11Output.h"
#include "DemoFog.h"
#include "DemoWindow.h"

#include <Nimbara/Nimbara.h>

#include <windows.h>

#include <d3d11.h>
#include <d3dx11.h>
#include <d3dx11effect.h>

#include <cstdio>

namespace {

using NimbaraDemo::ReleaseAndClear;

using NimbaraDemo::DemoWindowApp;

struct GroundVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(GroundVertex) == 32, "the ground vertex is uploaded as 32 bytes");

// A 200 km square at height 0 on which the texture repeats 100 times each way, in strip order.
constexpr GroundVertex kGround[4] = {
    {100000, 0, 100000, 0, 1, 0, 100, 0},
    {-100000, 0, 100000, 0, 1, 0, 0, 0},
    {100000, 0, -100000, 0, 1, 0, 100, 100},
    {-100000, 0, -100000, 0, 1, 0, 0, 100},
};

const D3D11_INPUT_ELEMENT_DESC kGroundLayout[3] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

class D3D11Demo : public DemoWindowApp
{
public:
    bool InitInstance() override
    {
        if (!output.Create(window, options.windowWidth, options.windowHeight) || !LoadEffect())
            return false;
        const D3D11_BUFFER_DESC bufferDesc = {sizeof(kGround), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        const D3D11_SUBRESOURCE_DATA vertices = {kGround, 0, 0};
        if (FAILED(output.device->CreateBuffer(&bufferDesc, &vertices, &groundBuffer))) {
            std::printf("Creating the ground's vertex buffer failed\n");
            return false;
        }
        if (SUCCEEDED(D3DX11CreateShaderResourceViewFromFileA(output.device, "checkerboard.dds", nullptr, nullptr,
                                                              &groundTexture, nullptr)))
            effect->GetVariableByName("gDiffuseMap")->AsShaderResource()->SetResource(groundTexture);
        else
            std::printf("checkerboard.dds could not be loaded: the ground stays untextured\n");

        return StartScene(2, output.device, "../../autotest/dx11/");
    }

    void RenderFrame() override
    {
        if (!atmosphere || !output.device)
            return;
        D3DXMATRIX view, projection;
        NimbaraDemo::DemoD3DXCamera(*input, output.viewport.Width / output.viewport.Height, &view, &projection);
        const D3DXMATRIX viewProjection = view * projection;
        SetMatrix("gMVP", viewProjection);
        SetMatrix("gModelview", view);
        SetMatrices(view, projection);

        atmosphere->DrawSky(true, false, 0.0, true, true, true, nullptr, 0.0, 0.0, nullptr);

        float direction[4] = {0, 0, 0, 1}, diffuse[4] = {0, 0, 0, 1}, ambient[4] = {0, 0, 0, 1};
        atmosphere->GetSunOrMoonPosition(&direction[0], &direction[1], &direction[2]);
        atmosphere->GetSunOrMoonColor(&diffuse[0], &diffuse[1], &diffuse[2]);
        atmosphere->GetAmbientColor(&ambient[0], &ambient[1], &ambient[2]);
        SetVector("gDiffuse", diffuse);
        SetVector("gAmbient", ambient);
        SetVector("gDirection", direction);
        const NimbaraDemo::DemoFog fog = NimbaraDemo::ComputeDemoFog(*atmosphere, input->yaw);
        const float fogColor[4] = {fog.r, fog.g, fog.b, 1};
        SetVector("gFogColor", fogColor);
        effect->GetVariableByName("gFogDensity")->AsScalar()->SetFloat(fog.density);

        const UINT stride = sizeof(GroundVertex), offset = 0;
        output.context->IASetInputLayout(layout);
        output.context->IASetVertexBuffers(0, 1, &groundBuffer, &stride, &offset);
        output.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        if (SUCCEEDED(technique->GetPassByIndex(0)->Apply(0, output.context)))
            output.context->Draw(4, 0);

        atmosphere->DrawObjects(true, true, true, 0.0f, false, nullptr, true, true, true, false, nullptr);

        NimbaraDemo::FinishD3D11Frame(*this, output);
    }

    void CleanUp() override
    {
        DestroyAtmosphere();
        ReleaseAndClear(layout);
        ReleaseAndClear(effect);
        technique = nullptr;
        ReleaseAndClear(groundBuffer);
        ReleaseAndClear(groundTexture);
        output.Release();
    }

private:
    // The effect ".\NimbaraExample.fx", its technique "ColorTech" and the ground's input layout.
    bool LoadEffect()
    {
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        const HRESULT compiled =
            D3DX11CompileFromFileA("./NimbaraExample.fx", nullptr, nullptr, nullptr, "fx_5_0",
                                   D3DCOMPILE_ENABLE_STRICTNESS, 0, nullptr, &code, &errors, nullptr);
        if (errors) {
            std::printf("%.*s\n", static_cast<int>(errors->GetBufferSize()),
                        static_cast<const char*>(errors->GetBufferPointer()));
            errors->Release();
        }
        if (FAILED(compiled) || FAILED(D3DX11CreateEffectFromMemory(code->GetBufferPointer(), code->GetBufferSize(), 0,
                                                                    output.device, &effect))) {
            ReleaseAndClear(code);
            std::printf("The effect NimbaraExample.fx could not be made\n");
            return false;
        }
        ReleaseAndClear(code);
        technique = effect->GetTechniqueByName("ColorTech");
        D3DX11_PASS_DESC pass = {};
        if (!technique->IsValid() || FAILED(technique->GetPassByIndex(0)->GetDesc(&pass)) ||
            FAILED(output.device->CreateInputLayout(kGroundLayout, 3, pass.pIAInputSignature, pass.IAInputSignatureSize,
                                                    &layout))) {
            std::printf("The effect has no technique ColorTech with a pass for the ground's layout\n");
            return false;
        }
        return true;
    }

    void SetMatrix(const char* name, const D3DXMATRIX& value)
    {
        effect->GetVariableByName(name)->AsMatrix()->SetMatrix(value);
    }
    void SetVector(const char* name, const float* value)
    {
        effect->GetVariableByName(name)->AsVector()->SetFloatVector(value);
    }

    NimbaraDemo::DemoD3D11Output output;
    ID3DX11Effect* effect = nullptr;
    ID3DX11EffectTechnique* technique = nullptr;
    ID3D11InputLayout* layout = nullptr;
    ID3D11Buffer* groundBuffer = nullptr;
    ID3D11ShaderResourceView* groundTexture = nullptr;
};

}  // namespace

NIMBARA_DEMO_WINDOW_PROGRAM(D3D11Demo, "demo-d3d11")
