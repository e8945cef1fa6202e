// What both Direct3D 11 examples draw into: the device and immediate context, a swap chain of one
// buffer for the window, the back buffer's render-target view, a depth buffer and the viewport; and
// the screenshot of the back buffer.
#pragma once

#include "DemoWindow.h"

#include <d3d11.h>
#include <d3dx11.h>

#include <string>

namespace NimbaraDemo {

class DemoD3D11Output
{
public:
    DemoD3D11Output() = default;
    DemoD3D11Output(const DemoD3D11Output&) = delete;
    DemoD3D11Output& operator=(const DemoD3D11Output&) = delete;
    ~DemoD3D11Output() { Release(); }

    // The device and swap chain (default adapter, hardware, the default feature levels; one
    // R8G8B8A8_UNORM buffer of the window size at 60 Hz, windowed), the back buffer's view, a
    // D24_UNORM_S8_UINT depth buffer and its view, both bound, and one viewport over the window
    // with depth 0 to 1. False when any of it fails (a message says which); what was made is
    // released.
    bool Create(HWND window, int width, int height);
    void Release();

    // Copies back buffer 0 into a staging texture of its description and saves it as a BMP file,
    // making the file's folder when it is missing. False with a message when it cannot.
    bool SaveBackBuffer(const std::string& file);

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11RenderTargetView* renderTarget = nullptr;
    ID3D11Texture2D* depthTexture = nullptr;
    ID3D11DepthStencilView* depthView = nullptr;
    D3D11_VIEWPORT viewport = {};
};

// The end of a frame of a Direct3D 11 example: the screenshot test's step with the back buffer as the
// shot; unless that ended the run, the present (sync interval 0) and the window invalidated, so
// that painting never stops.
void FinishD3D11Frame(DemoWindowApp& app, DemoD3D11Output& output);

}  // namespace NimbaraDemo
