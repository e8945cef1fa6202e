/*
 * Makes the Direct3D 11 device, swap chain and depth buffer for a demo window, and writes the back
 * buffer out as BMP shots. Create sets up the objects and binds both views and the viewport. Once
 * a frame is drawn, FinishD3D11Frame runs the screenshot step, with SaveBackBuffer as its
 * callback, and presents afterwards. Release may run more than once, since a program's CleanUp and
 * the destructor both reach it.
 */
#include "DemoD3D11Output.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace NimbaraDemo {

namespace {

// Passes success through silently so that calls can be chained with &&; a failure prints the step
// and its code in hexadecimal.
bool Check(HRESULT hr, const char* what)
{
    if (SUCCEEDED(hr))
        return true;
    std::printf("%s failed (0x%08x)\n", what, static_cast<unsigned>(hr));
    return false;
}

}  // namespace

bool DemoD3D11Output::Create(HWND window, int width, int height)
{
    // The zeroed description leaves SwapEffect at 0, the discard model, so the buffer's contents
    // are undefined once it has been presented.
    DXGI_SWAP_CHAIN_DESC chain = {};
    chain.BufferCount = 1;
    chain.BufferDesc.Width = static_cast<UINT>(width);
    chain.BufferDesc.Height = static_cast<UINT>(height);
    chain.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    chain.BufferDesc.RefreshRate = {60, 1};
    chain.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    chain.OutputWindow = window;
    chain.SampleDesc = {1, 0};
    chain.Windowed = TRUE;
    if (!Check(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, &chain, &swapChain, &device, nullptr, &context),
               "Creating the Direct3D 11 device and swap chain"))
        return false;

    ID3D11Texture2D* backBuffer = nullptr;
    bool made =
        Check(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)),
              "Getting the back buffer") &&
        Check(device->CreateRenderTargetView(backBuffer, nullptr, &renderTarget), "Creating the back buffer's view");
    // The view holds its own reference to the texture, so the one from GetBuffer is given back
    // here.
    ReleaseAndClear(backBuffer);
    const D3D11_TEXTURE2D_DESC depthDesc = {
        static_cast<UINT>(width), static_cast<UINT>(height), 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0},
        D3D11_USAGE_DEFAULT,      D3D11_BIND_DEPTH_STENCIL,  0, 0};
    // An earlier failure skips both calls; Release below then frees whatever was made.
    made = made && Check(device->CreateTexture2D(&depthDesc, nullptr, &depthTexture), "Creating the depth buffer") &&
           Check(device->CreateDepthStencilView(depthTexture, nullptr, &depthView), "Creating the depth buffer's view");
    if (!made) {
        Release();
        return false;
    }
    context->OMSetRenderTargets(1, &renderTarget, depthView);
    viewport = {0, 0, static_cast<FLOAT>(width), static_cast<FLOAT>(height), 0, 1};
    context->RSSetViewports(1, &viewport);
    return true;
}

void DemoD3D11Output::Release()
{
    // Unbinds the views and buffers first, so that the context holds no references to them when
    // they are released.
    if (context)
        context->ClearState();
    ReleaseAndClear(depthView);
    ReleaseAndClear(depthTexture);
    ReleaseAndClear(renderTarget);
    ReleaseAndClear(swapChain);
    ReleaseAndClear(context);
    ReleaseAndClear(device);
}

bool DemoD3D11Output::SaveBackBuffer(const std::string& file)
{
    if (!swapChain)
        return false;
    ID3D11Texture2D* backBuffer = nullptr;
    if (!Check(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)),
               "Getting the back buffer"))
        return false;
    D3D11_TEXTURE2D_DESC desc;
    backBuffer->GetDesc(&desc);
    // A staging texture may have no bind flags and needs read access for the CPU; size and format
    // stay equal, as CopyResource requires.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    bool saved = Check(device->CreateTexture2D(&desc, nullptr, &staging), "Creating the staging texture");
    if (saved) {
        context->CopyResource(staging, backBuffer);
        // An error in making the folder is not reported here: the save then fails and prints its
        // own message.
        std::error_code ignored;
        const std::filesystem::path folder = std::filesystem::path(file).parent_path();
        if (!folder.empty())
            std::filesystem::create_directories(folder, ignored);
        saved = SUCCEEDED(D3DX11SaveTextureToFileA(context, staging, D3DX11_IFF_BMP, file.c_str()));
        if (!saved)
            std::fprintf(stderr, "Cannot save %s\n", file.c_str());
    }
    ReleaseAndClear(staging);
    ReleaseAndClear(backBuffer);
    return saved;
}

void FinishD3D11Frame(DemoWindowApp& app, DemoD3D11Output& output)
{
    // The shot comes before Present, which would discard the picture. When the step ends the run,
    // CleanUp has already released swapChain, so nothing below may run.
    if (app.options.autoTest &&
        !app.AutoTestStep([&output](const std::string& file) { return output.SaveBackBuffer(file); }))
        return;
    output.swapChain->Present(0, 0);
    InvalidateRect(app.window, nullptr, FALSE);
}

}  // namespace NimbaraDemo
