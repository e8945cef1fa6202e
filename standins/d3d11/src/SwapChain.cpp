// The swap chain of the stand-in: one back buffer holding a known picture (D3D11StandIn.h).
#include "Internal.h"

const GUID IID_ID3D11Texture2D = {0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};

namespace StandIn {

// Encodes the texel's own position, so a test can tell where a copied pixel came from. Red and
// green hold x and y modulo 256, and blue holds the 256-texel tile in steps of 16. For x = 300, y
// = 600 that gives 44, 88 and (1 + 4 * 2) * 16 = 144. Colours are unique up to 1024 by 1024;
// beyond that they repeat, as x = 1024, y = 0 matches x = 0, y = 256.
void BackBufferTexel(UINT x, UINT y, UINT8 rgba[4])
{
    rgba[0] = static_cast<UINT8>(x % 256);
    rgba[1] = static_cast<UINT8>(y % 256);
    rgba[2] = static_cast<UINT8>((x / 256 + 4 * (y / 256)) * 16 % 256);
    rgba[3] = 255;
}

int Presents()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().presents;
}

UINT LastSyncInterval()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().lastSyncInterval;
}

void FailDeviceCreation(int count)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    // A negative count is stored as 0, so zero or less cancels failures still pending.
    State().failDeviceCreation = count > 0 ? count : 0;
}

namespace {

void PaintKnownPicture(ID3D11Texture2D* texture)
{
    ResourceData* data = DataOf(texture);
    if (!data || data->subresources.empty())
        return;
    Subresource& level = data->subresources[0];
    for (UINT y = 0; y < level.height; ++y) {
        // Rows are found through rowPitch, which may be larger than width * 4. The 4 bytes per
        // texel hold because ValidSwapChain admits only R8G8B8A8.
        for (UINT x = 0; x < level.width; ++x)
            BackBufferTexel(x, y, &level.bytes[static_cast<size_t>(y) * level.rowPitch + 4u * x]);
    }
}

class SwapChain : public Counted<IDXGISwapChain>
{
public:
    // Takes over the caller's reference to the buffer without an AddRef; Died gives it back.
    SwapChain(const DXGI_SWAP_CHAIN_DESC& chainDesc, ID3D11Texture2D* buffer)
        : Counted("SwapChain"), desc(chainDesc), backBuffer(buffer)
    {
        PaintKnownPicture(backBuffer);
    }
    HRESULT Present(UINT syncInterval, UINT) override
    {
        if (!backBuffer)
            return E_FAIL;
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            ++State().presents;
            State().lastSyncInterval = syncInterval;
        }
        // Repainting discards whatever was drawn, so the buffer shows the known picture again
        // after each successful Present. The lock is already released here, as it guards only the
        // counters.
        PaintKnownPicture(backBuffer);
        return S_OK;
    }
    HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) override
    {
        if (!surface)
            return E_INVALIDARG;
        *surface = nullptr;
        if (buffer != 0 || !(riid == IID_ID3D11Texture2D) || !backBuffer)
            return E_INVALIDARG;
        // The caller gets a reference of its own and must release it.
        backBuffer->AddRef();
        *surface = backBuffer;
        return S_OK;
    }
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = desc;
        return S_OK;
    }

protected:
    void Died() override
    {
        // Clearing the pointer after the release makes Present and GetBuffer fail instead of
        // touching the buffer.
        ReleaseOf(backBuffer);
        backBuffer = nullptr;
    }

private:
    DXGI_SWAP_CHAIN_DESC desc;
    ID3D11Texture2D* backBuffer;
};

bool ValidSwapChain(const DXGI_SWAP_CHAIN_DESC* desc)
{
    // The null test comes first because the later terms read through desc.
    return desc && desc->OutputWindow && desc->BufferDesc.Width > 0 && desc->BufferDesc.Height > 0 &&
           desc->BufferDesc.Format == DXGI_FORMAT_R8G8B8A8_UNORM && desc->SampleDesc.Count == 1 &&
           desc->BufferCount == 1 && (desc->BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT);
}

}  // namespace
}  // namespace StandIn

HRESULT D3D11CreateDeviceAndSwapChain(void* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                                      const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                                      const DXGI_SWAP_CHAIN_DESC* swapChainDesc, IDXGISwapChain** swapChain,
                                      ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                      ID3D11DeviceContext** context)
{
    // Outputs are cleared before any check, so every early return leaves them null.
    if (swapChain)
        *swapChain = nullptr;
    if (device)
        *device = nullptr;
    if (context)
        *context = nullptr;
    // Tested before the arguments, so a scripted failure answers E_FAIL even when the description
    // is invalid.
    if (StandIn::TakeFailure(StandIn::State().failDeviceCreation))
        return E_FAIL;
    if (!swapChain || !StandIn::ValidSwapChain(swapChainDesc))
        return E_INVALIDARG;
    // Held locally until the buffer exists, so a failure further down never hands out a device.
    ID3D11Device* made = nullptr;
    HRESULT hr = D3D11CreateDevice(adapter, driverType, software, flags, featureLevels, featureLevelCount, sdkVersion,
                                   &made, featureLevel, nullptr);
    if (FAILED(hr))
        return hr;
    const D3D11_TEXTURE2D_DESC bufferDesc = {swapChainDesc->BufferDesc.Width,
                                             swapChainDesc->BufferDesc.Height,
                                             1,
                                             1,
                                             DXGI_FORMAT_R8G8B8A8_UNORM,
                                             {1, 0},
                                             D3D11_USAGE_DEFAULT,
                                             D3D11_BIND_RENDER_TARGET,
                                             0,
                                             0};
    ID3D11Texture2D* backBuffer = nullptr;
    hr = made->CreateTexture2D(&bufferDesc, nullptr, &backBuffer);
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *swapChain = new StandIn::SwapChain(*swapChainDesc, backBuffer);
    if (context)
        made->GetImmediateContext(context);
    // The creation reference passes to the caller, or is dropped when no device was asked for.
    if (device)
        *device = made;
    else
        made->Release();
    return S_OK;
}
