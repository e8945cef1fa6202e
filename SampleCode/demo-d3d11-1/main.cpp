// demo-d3d11-1: the library's sky and clouds through the Direct3D 11.1 renderer library, with no
// ground. The window, keys, layers, scene and screenshot test are those of demo-d3d11; the shots go
// into "../../autotest/dx11.1/". Run it from its folder (<build>/SampleCode/demo-d3d11-1/).
#include "DemoDirect3DCamera.h"
#include "DemoD3D11Output.h"
#include "DemoWindow.h"

#include <Nimbara/Nimbara.h>

#include <windows.h>

#include <DirectXMath.h>

namespace {

using NimbaraDemo::ReleaseAndClear;

class D3D11_1Demo : public NimbaraDemo::DemoWindowApp
{
public:
    bool InitInstance() override
    {
        return output.Create(window, options.windowWidth, options.windowHeight) &&
               StartScene(3, output.device, "../../autotest/dx11.1/");
    }

    void RenderFrame() override
    {
        if (!atmosphere || !output.device)
            return;
        DirectX::XMFLOAT4X4 view, projection;
        NimbaraDemo::DemoXMCamera(*input, output.viewport.Width / output.viewport.Height, &view, &projection);
        SetMatrices(&view.m[0][0], &projection.m[0][0]);

        atmosphere->DrawSky(true, false, 0.0, true, true, true, nullptr, 0.0, 0.0, nullptr);
        atmosphere->DrawObjects(true, true, true, 0.0f, false, nullptr, true, true, true, false, nullptr);

        NimbaraDemo::FinishD3D11Frame(*this, output);
    }

    void CleanUp() override
    {
        DestroyAtmosphere();
        output.Release();
    }

private:
    NimbaraDemo::DemoD3D11Output output;
};

}  // namespace

NIMBARA_DEMO_WINDOW_PROGRAM(D3D11_1Demo, "demo-d3d11-1")
