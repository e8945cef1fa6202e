// The file helpers and the swap chain of the Direct3D 11 stand-in: the DDS reader checks every size
// against the file, the BMP writer writes exactly the format and nothing on failure, the effect file
// reader reports a missing file, and the swap chain checks its description and repaints its known
// picture after each present.
#include <D3D11StandIn.h>
#include <d3d11.h>
#include <d3dx11.h>

#include <gtest/gtest.h>

#include "TempFolder.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes `v` little-endian over four bytes that must already exist; the vector is not grown.
// 0x20000 becomes 00 00 02 00.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A DDS file of `width` x `height` uncompressed RGBA texels (value = texel index), or L8 when `bits`
// is 8.
std::vector<uint8_t> Dds(uint32_t width, uint32_t height, uint32_t bits = 32)
{
    // 4 magic bytes and a 124-byte header make 128. The offsets below are written as 4 plus the
    // field's place in the header, so 4 + 12 = 16 is the width; some cases further down use the
    // sum directly.
    std::vector<uint8_t> file(128, 0);
    file[0] = 'D', file[1] = 'D', file[2] = 'S', file[3] = ' ';
    PutU32(file, 4, 124);
    PutU32(file, 4 + 8, height);
    PutU32(file, 4 + 12, width);
    PutU32(file, 4 + 72, 32);
    PutU32(file, 4 + 76, bits == 32 ? 0x41 : 0x20000);
    PutU32(file, 4 + 84, bits);
    if (bits == 32) {
        // Red sits in the lowest byte, so the bytes in the file run red, green, blue, alpha.
        PutU32(file, 4 + 88, 0xff);
        PutU32(file, 4 + 92, 0xff00);
        PutU32(file, 4 + 96, 0xff0000);
        PutU32(file, 4 + 100, 0xff000000u);
    }
    // Numbers the bytes, wrapping after 255: 2 x 3 texels at 32 bits give 24 bytes, 0 to 23, and 4
    // x 1 at 8 bits give 4.
    for (uint32_t i = 0; i < width * height * bits / 8; ++i)
        file.push_back(static_cast<uint8_t>(i));
    return file;
}

// Gives each test a device, its context and a temporary folder. Tests release what they create
// themselves, because TearDown gives back just these two references and then expects no object
// alive.
class D3D11Files : public testing::Test
{
protected:
    void SetUp() override
    {
        StandIn::Reset();
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, &context),
                  S_OK);
    }
    void TearDown() override
    {
        // The device and context count as live objects too, so both go before the count is taken.
        context->Release();
        device->Release();
        EXPECT_EQ(StandIn::LiveObjects(), 0) << StandIn::DescribeLiveObjects();
        EXPECT_EQ(StandIn::OverReleases(), 0);
        StandIn::Reset();
    }
    std::string Write(const std::vector<uint8_t>& bytes)
    {
        const std::string path = (folder / "t.dds").string();
        // The stream is a temporary, so it is flushed and closed before the path is returned and
        // the reader sees the whole file. Each call replaces t.dds.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    // Must stay above `folder`, which is initialised from it; members are built in the order they
    // are declared.
    NimbaraTest::TempFolder temp;
    fs::path folder{temp.Path()};
};

// Every bad file in the table but the empty one starts as a good one with a single thing spoiled,
// so a refusal can be put down to that one check.
TEST_F(D3D11Files, TheDdsReaderLoadsWhatItKnowsAndRefusesEveryBadSize)
{
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        bool loads;
        DXGI_FORMAT format;
    } cases[] = {
        {"2 x 3 RGBA", Dds(2, 3), true, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"4 x 1 luminance", Dds(4, 1, 8), true, DXGI_FORMAT_R8_UNORM},
        {"empty", {}, false, DXGI_FORMAT_UNKNOWN},
        {"header cut",
         [] {
             auto f = Dds(2, 2);
             // Ends inside the 128-byte header.
             f.resize(100);
             return f;
         }(),
         false, DXGI_FORMAT_UNKNOWN},
        {"texels cut by one byte",
         [] {
             auto f = Dds(2, 2);
             // 143 bytes remain where 128 + 2 * 2 * 4 = 144 are needed.
             f.pop_back();
             return f;
         }(),
         false, DXGI_FORMAT_UNKNOWN},
        {"wrong magic",
         [] {
             auto f = Dds(2, 2);
             f[0] = 'X';
             return f;
         }(),
         false, DXGI_FORMAT_UNKNOWN},
        {"header size not 124",
         [] {
             auto f = Dds(2, 2);
             PutU32(f, 4, 120);
             return f;
         }(),
         false, DXGI_FORMAT_UNKNOWN},
        {"zero width",
         [] {
             auto f = Dds(2, 2);
             PutU32(f, 16, 0);
             return f;
         }(),
         false, DXGI_FORMAT_UNKNOWN},
        {"huge height",
         [] {
             auto f = Dds(2, 2);
             // Offset 12 is the height. Rows of 8 bytes times 0x7fffffff come to 17179869176, more
             // than 32 bits hold, while the file has 16 texel bytes; a size worked out in 32 bits
             // would be wrong here.
             PutU32(f, 12, 0x7fffffff);
             return f;
         }(),
         false, DXGI_FORMAT_UNKNOWN},
        {"compressed",
         [] {
             auto f = Dds(4, 4);
             // Replaces the RGB flags with the one for a four-character code, which is how DDS
             // marks block compressed data.
             PutU32(f, 4 + 76, 0x4);
             return f;
         }(),
         false, DXGI_FORMAT_UNKNOWN},
        {"other masks",
         [] {
             auto f = Dds(2, 2);
             // Red now claims the byte that blue's mask also names, so the layout is no longer
             // RGBA.
             PutU32(f, 4 + 88, 0xff0000);
             return f;
         }(),
         false, DXGI_FORMAT_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both start with values that neither outcome leaves in place, so the checks show that the
        // call wrote them: null on failure for the view, and the returned code for `reported`.
        ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(1);
        HRESULT reported = 1;
        const HRESULT hr =
            D3DX11CreateShaderResourceViewFromFileA(device, Write(c.file).c_str(), nullptr, nullptr, &view, &reported);
        EXPECT_EQ(hr, reported);
        if (!c.loads) {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(view, nullptr);
            EXPECT_EQ(StandIn::LiveObjects("Texture2D"), 0);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        D3D11_SHADER_RESOURCE_VIEW_DESC desc = {};
        view->GetDesc(&desc);
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(StandIn::RefCount(view), 1u);
        view->Release();
        // The two left are the fixture's device and context; the view held the last reference to
        // the texture.
        EXPECT_EQ(StandIn::LiveObjects(), 2) << "the view gave its texture back";
    }
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(D3DX11CreateShaderResourceViewFromFileA(device, (folder / "missing.dds").c_str(), nullptr, nullptr, &view,
                                                      nullptr),
              E_FAIL);
}

TEST_F(D3D11Files, SavesAStagingTextureAsA24BitBmpWithPaddedRows)
{
    // 3 x 2 texels: rows of 9 bytes padded to 12, bottom row first, blue green red.
    const uint8_t texels[2][3][4] = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}},
                                     {{13, 14, 15, 16}, {17, 18, 19, 20}, {21, 22, 23, 24}}};
    D3D11_TEXTURE2D_DESC desc = {
        3, 2, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
    const D3D11_SUBRESOURCE_DATA data = {texels, 12, 0};
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, &data, &staging), S_OK);
    const fs::path file = folder / "shot.bmp";
    ASSERT_EQ(D3DX11SaveTextureToFileA(context, staging, D3DX11_IFF_BMP, file.c_str()), S_OK);
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Alpha is dropped and the colours are swapped: the texel 13, 14, 15, 16 becomes 15, 14, 13.
    // Numbers wider than a byte are little-endian, so 2835, which is 0x0b13, is stored as 0x13,
    // 0x0b.
    const std::vector<uint8_t> expected = {
        'B',  'M',  78, 0,  0,    0,    0,  0,  0,  0, 54, 0, 0, 0,  // file header: size 54 + 24, pixels at 54
        40,   0,    0,  0,  3,    0,    0,  0,  2,  0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0,  // 3 x 2, 24 bits
        0x13, 0x0b, 0,  0,  0x13, 0x0b, 0,  0,  0,  0, 0,  0, 0, 0, 0,  0,  // 2835 dpm, no palette
        15,   14,   13, 19, 18,   17,   23, 22, 21, 0, 0,  0,               // the bottom row
        3,    2,    1,  7,  6,    5,    11, 10, 9,  0, 0,  0,               // the top row
    };
    EXPECT_EQ(bytes, expected);

    // Refused: another format, no CPU read access, another file format, a file that cannot be made.
    EXPECT_EQ(D3DX11SaveTextureToFileA(context, staging, D3DX11_IFF_PNG, file.c_str()), E_INVALIDARG);
    // The parent folder does not exist, and the saver must not make it.
    EXPECT_EQ(D3DX11SaveTextureToFileA(context, staging, D3DX11_IFF_BMP, (folder / "no" / "x.bmp").c_str()), E_FAIL);
    EXPECT_FALSE(fs::exists(folder / "no"));
    // Turns the description into a texture the CPU cannot read; the refusal must leave no output
    // file behind.
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.CPUAccessFlags = 0;
    ID3D11Texture2D* unreadable = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, &data, &unreadable), S_OK);
    EXPECT_EQ(D3DX11SaveTextureToFileA(context, unreadable, D3DX11_IFF_BMP, (folder / "u.bmp").c_str()), E_INVALIDARG);
    EXPECT_FALSE(fs::exists(folder / "u.bmp"));
    unreadable->Release();
    staging->Release();
}

TEST_F(D3D11Files, AMissingEffectFileFailsWithAMessageNamingIt)
{
    // Set to a non-null value so that the check below proves the call cleared it.
    ID3DBlob* code = reinterpret_cast<ID3DBlob*>(1);
    ID3DBlob* errors = nullptr;
    const std::string missing = (folder / "missing.fx").string();
    EXPECT_EQ(D3DX11CompileFromFileA(missing.c_str(), nullptr, nullptr, nullptr, "fx_5_0", 0, 0, nullptr, &code,
                                     &errors, nullptr),
              E_FAIL);
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    const std::string message(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    errors->Release();
}

TEST(D3D11SwapChain, ChecksItsDescriptionAndRepaintsItsPictureAfterEachPresent)
{
    StandIn::Reset();
    HWND window = reinterpret_cast<HWND>(1);
    const auto describe = [window](UINT width, DXGI_FORMAT format, UINT buffers, HWND output) {
        DXGI_SWAP_CHAIN_DESC d = {};
        d.BufferDesc.Width = width;
        d.BufferDesc.Height = 2;
        d.BufferDesc.Format = format;
        d.SampleDesc = {1, 0};
        d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        d.BufferCount = buffers;
        d.OutputWindow = output;
        (void)window;
        return d;
    };
    // Each is wrong in one respect: zero width, a format that is not accepted, two buffers, no
    // output window.
    const DXGI_SWAP_CHAIN_DESC refused[] = {
        describe(0, DXGI_FORMAT_R8G8B8A8_UNORM, 1, window), describe(3, DXGI_FORMAT_R32_FLOAT, 1, window),
        describe(3, DXGI_FORMAT_R8G8B8A8_UNORM, 2, window), describe(3, DXGI_FORMAT_R8G8B8A8_UNORM, 1, nullptr)};
    IDXGISwapChain* chain = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    for (const DXGI_SWAP_CHAIN_DESC& d : refused) {
        EXPECT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                D3D11_SDK_VERSION, &d, &chain, &device, nullptr, &context),
                  E_INVALIDARG);
        EXPECT_EQ(chain, nullptr);
        EXPECT_EQ(StandIn::LiveObjects(), 0);
    }
    const DXGI_SWAP_CHAIN_DESC good = describe(300, DXGI_FORMAT_R8G8B8A8_UNORM, 1, window);
    // Fails one device creation: the same call with the same description gives E_FAIL now and S_OK
    // right after.
    StandIn::FailDeviceCreation(1);
    EXPECT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                            D3D11_SDK_VERSION, &good, &chain, &device, nullptr, &context),
              E_FAIL);
    EXPECT_EQ(StandIn::LiveObjects(), 0);
    ASSERT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                            D3D11_SDK_VERSION, &good, &chain, &device, nullptr, &context),
              S_OK);
    ID3D11Texture2D* buffer = nullptr;
    EXPECT_EQ(chain->GetBuffer(1, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), E_INVALIDARG);
    EXPECT_EQ(chain->GetBuffer(0, IID_IUnknown, reinterpret_cast<void**>(&buffer)), E_INVALIDARG);
    ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(buffer, nullptr, &view), S_OK);
    // The description is taken from the back buffer because CopyResource needs equal size and a
    // matching format. A staging texture may have no bind flags.
    D3D11_TEXTURE2D_DESC desc;
    buffer->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    // Texel (299, 1) of the known picture, read back after a clear and after the present.
    const auto texel = [&](uint8_t rgba[4]) {
        // The back buffer is copied to the staging texture, which is the one made for reading by
        // the CPU. Row 1 begins RowPitch bytes in, and texel 299 lies 299 * 4 = 1196 bytes
        // further.
        context->CopyResource(staging, buffer);
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        // A failed ASSERT leaves just this lambda, not the test.
        ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::memcpy(rgba, static_cast<const uint8_t*>(mapped.pData) + mapped.RowPitch + 299 * 4, 4);
        context->Unmap(staging, 0);
    };
    uint8_t known[4], got[4];
    StandIn::BackBufferTexel(299, 1, known);
    // 299 % 256 = 43. With x above 255 the check also covers the wrap of the red byte.
    EXPECT_EQ(known[0], 299 % 256);
    EXPECT_EQ(known[2], 16);
    const float black[4] = {0, 0, 0, 0};
    // Blackens the picture first, so that finding the known texel after Present proves it was
    // painted again.
    context->ClearRenderTargetView(view, black);
    texel(got);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(chain->Present(0, 0), S_OK);
    texel(got);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(known, known + 4));
    EXPECT_EQ(StandIn::Presents(), 1);
    staging->Release();
    view->Release();
    buffer->Release();
    chain->Release();
    context->Release();
    device->Release();
    EXPECT_EQ(StandIn::LiveObjects(), 0) << StandIn::DescribeLiveObjects();
    StandIn::Reset();
}

}  // namespace
