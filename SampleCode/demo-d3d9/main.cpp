// demo-d3d9: the library with a Direct3D 9 device (renderer type 1) over a ground square lit and
// fogged by the fixed-function pipeline with the library's light and fog. No test mode, no command
// line. A lost device is reset once it can be, with the library told before and after. Run it from
// its folder (<build>/SampleCode/demo-d3d9/), two levels below "../../Resources/".
//
// Keys: those of demo-d3d11. When there is no Direct3D 9 or no device, a message box says so; when
// the atmosphere cannot start (no Direct3D 9 renderer library in the resource folder), "Error was
// <code>" is printed. Either way the program exits with code 1.
#include "DemoDirect3DCamera.h"
#include "DemoFog.h"
#include "DemoWindow.h"

#include <Nimbara/Nimbara.h>

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstring>

namespace {

using NimbaraDemo::ReleaseAndClear;

// The fields follow the order Direct3D 9 fixes for kGroundFormat: position, normal, then one pair
// of texture coordinates. The array is copied raw into the vertex buffer, so a change here must be
// matched in the format and in kGround.
struct GroundVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
// Eight floats of 4 bytes leave no room for padding, which would shift the fields away from where
// the device reads them.
static_assert(sizeof(GroundVertex) == 32, "the ground vertex is 32 bytes");
constexpr DWORD kGroundFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
// Corners in triangle strip order. The square is 200000 units wide and its texture coordinates run
// from 0 to 100, so one repeat of the texture covers 2000 units and one 8-texel square covers 250.
constexpr GroundVertex kGround[4] = {
    {100000, 0, 100000, 0, 1, 0, 100, 0},
    {-100000, 0, 100000, 0, 1, 0, 0, 0},
    {100000, 0, -100000, 0, 1, 0, 100, 100},
    {-100000, 0, -100000, 0, 1, 0, 0, 100},
};
// The ground texture: 64 x 64 luminance in squares of 8 x 8 texels, one square in four white.
constexpr UINT kTextureSide = 64;

// SetRenderState takes a DWORD even for float states and expects the float's bit pattern, not its
// rounded value: 1.0f must arrive as 0x3F800000, not as 1. The memcpy copies the bits without
// breaking the aliasing rules.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

class D3D9Demo : public NimbaraDemo::DemoWindowApp
{
public:
    bool HasTestMode() const override { return false; }

    // Each step needs the one before it: interface, device, ground, atmosphere, scene. The first
    // failure that is checked returns false and leaves what was already created in the members.
    bool InitInstance() override
    {
        direct3D = Direct3DCreate9(D3D_SDK_VERSION);
        if (!direct3D) {
            MessageBoxW(nullptr, L"Couldn't create Direct3D9 interface! Make sure DirectX 9 is installed.", nullptr,
                        MB_OK);
            return false;
        }
        // Zeroed first, so that a failed query leaves the capability bit clear and software vertex
        // processing is chosen below.
        D3DCAPS9 caps = {};
        direct3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
        presentParameters = {};
        presentParameters.BackBufferWidth = static_cast<UINT>(options.windowWidth);
        presentParameters.BackBufferHeight = static_cast<UINT>(options.windowHeight);
        presentParameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        presentParameters.BackBufferCount = 1;
        presentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
        presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        presentParameters.hDeviceWindow = window;
        presentParameters.Windowed = TRUE;
        // The device creates the depth buffer itself and creates it again on Reset, so there is no
        // depth surface to release before a reset.
        presentParameters.EnableAutoDepthStencil = TRUE;
        presentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        presentParameters.FullScreen_RefreshRateInHz = D3DPRESENT_RATE_DEFAULT;
        // Present does not wait for the vertical retrace.
        presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        const DWORD processing = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                                 : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        if (FAILED(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, processing, &presentParameters,
                                          &device))) {
            MessageBoxW(nullptr, L"CreateDevice failed! Make sure your graphics drivers are up to date.", nullptr,
                        MB_OK);
            return false;
        }
        MakeGround();

        // The atmosphere is started inside a scene. EndScene comes before the code is checked, so
        // that a failed start does not leave the scene open.
        device->BeginScene();
        const int code = StartAtmosphere(1, device);
        device->EndScene();
        if (code != 0)
            return false;
        BuildScene();
        return true;
    }

    // Sky, ground and objects are drawn in that order within one scene, and the light and fog for
    // the ground are read from the atmosphere after its sky is drawn. A lost device is noticed at
    // the end of one frame and handled at the start of a later one.
    void RenderFrame() override
    {
        if (!atmosphere || !device)
            return;
        // While the device cannot be reset yet, TestCooperativeLevel gives another code and the
        // block is skipped. When Reset fails, deviceLost stays set and the next frame tries again.
        // The ground buffer and texture need no handling here because they live in the managed
        // pool, which survives a reset.
        if (deviceLost && device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) {
            // The library lets go of what lives in the device's default pool before the reset.
            atmosphere->D3D9DeviceLost();
            if (SUCCEEDED(device->Reset(&presentParameters))) {
                atmosphere->D3D9DeviceReset();
                deviceLost = false;
            }
        }

        D3DVIEWPORT9 viewport = {};
        device->GetViewport(&viewport);
        D3DXMATRIX view, projection;
        NimbaraDemo::DemoD3DXCamera(*input, static_cast<float>(viewport.Width) / static_cast<float>(viewport.Height),
                                    &view, &projection);
        // The device and the library get the same two matrices, so that the ground lines up with
        // the sky and clouds.
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        SetMatrices(view, projection);

        device->BeginScene();
        atmosphere->DrawSky(true, false, 0.0, true, true, true, nullptr, 0.0, 0.0, nullptr);
        SetLight();
        SetFog();
        DrawGround();
        atmosphere->DrawObjects(true, true, true, 0.0f, false, nullptr, true, true, true, false, nullptr);
        device->EndScene();

        if (device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST)
            deviceLost = true;
        // Marks the whole window as needing a repaint, without erasing it, so that Windows sends
        // another paint message.
        InvalidateRect(window, nullptr, FALSE);
    }

    // The atmosphere goes first because it was started with the device. The ground resources go
    // before the device that made them, and the device before its interface.
    void CleanUp() override
    {
        DestroyAtmosphere();
        ReleaseAndClear(groundBuffer);
        ReleaseAndClear(groundTexture);
        ReleaseAndClear(device);
        ReleaseAndClear(direct3D);
    }

private:
    // The buffer and the texture are made independently, so one can fail without stopping the
    // other. No failure is reported: a null groundBuffer makes DrawGround return before drawing,
    // and a null groundTexture is simply set as the texture.
    void MakeGround()
    {
        void* vertices = nullptr;
        if (SUCCEEDED(device->CreateVertexBuffer(sizeof(kGround), D3DUSAGE_WRITEONLY, kGroundFormat, D3DPOOL_MANAGED,
                                                 &groundBuffer, nullptr)) &&
            SUCCEEDED(groundBuffer->Lock(0, 0, &vertices, 0))) {
            std::memcpy(vertices, kGround, sizeof(kGround));
            groundBuffer->Unlock();
        }
        D3DLOCKED_RECT locked = {};
        if (FAILED(device->CreateTexture(kTextureSide, kTextureSide, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &groundTexture,
                                         nullptr)))
            return;
        if (FAILED(groundTexture->LockRect(0, &locked, nullptr, 0))) {
            // A texture that cannot be filled is dropped, so that its undefined contents are not
            // drawn.
            ReleaseAndClear(groundTexture);
            return;
        }
        // Row by row at the locked pitch, which may be longer than the row.
        auto* rows = static_cast<BYTE*>(locked.pBits);
        for (UINT r = 0; r < kTextureSide; ++r) {
            // Bit 8 of an index flips every 8 texels. Row 10, column 3 is white, since 10 & 8 is 8
            // and 3 & 8 is 0; row 10, column 9 and row 3, column 3 are black.
            for (UINT c = 0; c < kTextureSide; ++c)
                rows[r * static_cast<UINT>(locked.Pitch) + c] = ((r & 8) && !(c & 8)) ? 255 : 0;
        }
        groundTexture->UnlockRect(0);
    }

    // Fills light 0 from the atmosphere's current colours. The ambient part travels in the light
    // too, and reaches the ground through the material's white ambient colour.
    void SetLight()
    {
        float x = 0, y = 0, z = 0;
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        atmosphere->GetSunOrMoonColor(&light.Diffuse.r, &light.Diffuse.g, &light.Diffuse.b);
        light.Diffuse.a = 1;
        light.Specular = {1, 1, 1, 1};
        atmosphere->GetAmbientColor(&light.Ambient.r, &light.Ambient.g, &light.Ambient.b);
        light.Ambient.a = 1;
        atmosphere->GetSunOrMoonPosition(&x, &y, &z);
        // Direct3D wants the direction in which the light travels, the reverse of the direction
        // towards the sun or moon: a sun at (0, 1, 0) gives (0, -1, 0), straight down.
        light.Direction = {-x, -y, -z};
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    }

    void SetFog()
    {
        // The horizon straight ahead whatever the pitch.
        const NimbaraDemo::DemoFog fog = NimbaraDemo::ComputeDemoFog(*atmosphere, 0);
        device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        device->SetRenderState(D3DRS_FOGCOLOR, NimbaraDemo::PackFogColor(fog.r, fog.g, fog.b));
        // Exponential fog keeps e^(-distance * density) of the ground's own colour. With a density
        // of 0.0001, about 37% is left at 10000 units.
        device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
        device->SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.density));
    }

    void DrawGround()
    {
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        // One and zero make the ground replace what is behind it, even if blending is still
        // enabled from an earlier draw.
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        // Triangles that appear counterclockwise on screen are dropped, so the corner order in
        // kGround decides from which side the ground can be seen.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        D3DMATERIAL9 material = {};
        material.Diffuse = {1, 1, 1, 1};
        material.Ambient = {1, 1, 1, 1};
        material.Specular = {0, 0, 0, 1};
        material.Emissive = {0, 0, 0, 1};
        device->SetMaterial(&material);
        device->SetTexture(0, groundTexture);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        // The coordinates go up to 100, so the texture has to wrap; clamping would smear its edge
        // texels over nearly the whole square.
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        if (!groundBuffer)
            return;
        device->SetStreamSource(0, groundBuffer, 0, sizeof(GroundVertex));
        device->SetFVF(kGroundFormat);
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }

    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
    // Kept after InitInstance because Reset needs the same parameters again.
    D3DPRESENT_PARAMETERS presentParameters = {};
    IDirect3DVertexBuffer9* groundBuffer = nullptr;
    IDirect3DTexture9* groundTexture = nullptr;
    // Set when Present reports a lost device, and cleared once Reset has succeeded.
    bool deviceLost = false;
};

}  // namespace

NIMBARA_DEMO_WINDOW_PROGRAM(D3D9Demo, "demo-d3d9")
