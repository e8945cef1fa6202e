#include "D3D11Fixture.h"

#include <cstring>

namespace NimbaraTest {

std::string ShippedEffect(const char* name)
{
    return ReadFile(std::string(NIMBARA_SOURCE_DIR) + "/Resources/Shaders/" + name);
}

void D3D11RendererTest::SetUp()
{
    StandIn::Reset();
    folder.Write("Shaders/Nimbara.fx", ShippedEffect("Nimbara.fx"));
    loader.SetResourceDirPath(folder.Path().c_str());
    MakeDevice(D3D_FEATURE_LEVEL_11_0);
}

void D3D11RendererTest::TearDown()
{
    Stop();
    if (device)
        device->Release();
    device = nullptr;
    EXPECT_EQ(StandIn::LiveObjects(), 0) << StandIn::DescribeLiveObjects();
    EXPECT_EQ(StandIn::OverReleases(), 0);
    StandIn::Reset();
}

// Drops only the fixture's own reference to the old device, so stop a started renderer before
// calling this.
void D3D11RendererTest::MakeDevice(D3D_FEATURE_LEVEL level)
{
    if (device)
        device->Release();
    device = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &device,
                                nullptr, nullptr),
              S_OK);
}

// Overwrites the record without stopping an earlier one. A test that starts twice must keep the
// first pointer and shut it down itself.
void* D3D11RendererTest::Start()
{
    record = Nimbara::SetEnvironment(true, device, &loader, nullptr, nullptr, nullptr, false, nullptr, nullptr, false,
                                     false, nullptr, false);
    return record;
}

void D3D11RendererTest::Stop()
{
    if (record) {
        EXPECT_TRUE(Nimbara::ShutdownShaderSystem(record));
    }
    // Cleared so that the Stop in TearDown does nothing after a test has already stopped the
    // renderer.
    record = nullptr;
}

ID3D11DeviceContext* D3D11RendererTest::Immediate() const
{
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    context->Release();  // the device keeps it
    return context;
}

std::vector<uint8_t> D3D11RendererTest::ReadTexture(ID3D11Resource* texture, int texelBytes) const
{
    std::vector<uint8_t> bytes;
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    texture->GetType(&dimension);
    ID3D11Resource* staging = nullptr;
    UINT width = 0, height = 0, depth = 1;
    if (dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
        D3D11_TEXTURE2D_DESC desc = {};
        static_cast<ID3D11Texture2D*>(texture)->GetDesc(&desc);
        width = desc.Width;
        height = desc.Height;
        desc.Usage = D3D11_USAGE_STAGING;
        // A staging texture may have no bind flags, so those copied from the source are cleared.
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        ID3D11Texture2D* made = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &made), S_OK);
        staging = made;
    } else {
        // Every dimension other than 2D is cast to a 3D texture, so pass only these two kinds.
        D3D11_TEXTURE3D_DESC desc = {};
        static_cast<ID3D11Texture3D*>(texture)->GetDesc(&desc);
        width = desc.Width;
        height = desc.Height;
        depth = desc.Depth;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Texture3D* made = nullptr;
        EXPECT_EQ(device->CreateTexture3D(&desc, nullptr, &made), S_OK);
        staging = made;
    }
    if (!staging)
        return bytes;
    Immediate()->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE map = {};
    if (Immediate()->Map(staging, 0, D3D11_MAP_READ, 0, &map) == S_OK) {
        const auto* base = static_cast<const uint8_t*>(map.pData);
        for (UINT z = 0; z < depth; ++z)
            for (UINT y = 0; y < height; ++y) {
                // The mapped pitches may be larger than the texel data, so rows are copied one at
                // a time without their padding. A 2 x 2 texture of 4-byte texels gives 16 bytes,
                // the last being the fourth byte of the last texel.
                const uint8_t* row = base + z * map.DepthPitch + y * map.RowPitch;
                bytes.insert(bytes.end(), row, row + width * texelBytes);
            }
        Immediate()->Unmap(staging, 0);
    }
    staging->Release();
    return bytes;
}

// The caller owns the returned reference and must release it before TearDown counts the live
// objects.
ID3D11Texture2D* D3D11RendererTest::MakeTargetTexture(int width, int height) const
{
    D3D11_TEXTURE2D_DESC desc = {static_cast<UINT>(width),
                                 static_cast<UINT>(height),
                                 1,
                                 1,
                                 DXGI_FORMAT_R8G8B8A8_UNORM,
                                 {1, 0},
                                 D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                 0,
                                 0};
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    return texture;
}

}  // namespace NimbaraTest
