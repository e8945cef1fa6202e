// The D3DX file helpers of the stand-in: effect files, DDS textures and BMP shots (d3dx11.h).
#include "Internal.h"

#include <cstdio>
#include <fstream>

namespace StandIn {
namespace {

// Loads effect sources and DDS textures from disk and writes a texture out as a 24-bit BMP.
// ReadWholeFile pulls a size-capped file into memory; the effect loader hands those bytes to
// D3DX11CompileFromMemory, while the texture loader checks them as a DDS header before asking the
// device for a texture and a view. Saving reads the CPU storage found by DataOf and builds the
// whole image in memory before it opens the file.
constexpr size_t kMaxEffectFile = 16u << 20;

bool ReadWholeFile(const char* path, size_t limit, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, so the sign is tested before the cast would turn it into a huge
    // size.
    if (size < 0 || static_cast<uint64_t>(size) > limit)
        return false;
    in.seekg(0);
    bytes.resize(static_cast<size_t>(size));
    // An empty file counts as success and leaves the vector empty.
    return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), size));
}

uint32_t ReadU32(const uint8_t* p)
{
    // Builds the value low byte first, so neither the host's byte order nor the alignment of p
    // matters.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    PutU16(out, v & 0xffff);
    PutU16(out, v >> 16);
}

// DDS layout: "DDS " then a 124-byte header; the pixel format sits at byte 76 of the header.
constexpr size_t kDdsHeaderBytes = 4 + 124;
constexpr uint32_t kDdsPixelFormatRgb = 0x40;
constexpr uint32_t kDdsPixelFormatLuminance = 0x20000;
constexpr uint32_t kDdsPixelFormatFourCc = 0x4;
constexpr uint32_t kMaxDdsSide = 16384;

}  // namespace
}  // namespace StandIn

using namespace StandIn;

HRESULT D3DX11CompileFromFileA(LPCSTR file, const D3D_SHADER_MACRO* defines, ID3DInclude* include, LPCSTR entryPoint,
                               LPCSTR profile, UINT flags, UINT effectFlags, ID3DX11ThreadPump* pump, ID3DBlob** shader,
                               ID3DBlob** errors, HRESULT* result)
{
    if (shader)
        *shader = nullptr;
    if (errors)
        *errors = nullptr;
    std::vector<uint8_t> text;
    if (!file || !ReadWholeFile(file, kMaxEffectFile, text)) {
        // A null path prints as (null). The call returns E_FAIL whether or not the blob for this
        // text could be made.
        const std::string message = std::string(file ? file : "(null)") + ": error X3501: cannot read the file\n";
        if (errors && D3DCreateBlob(message.size(), errors) == S_OK)
            std::memcpy((*errors)->GetBufferPointer(), message.data(), message.size());
        if (result)
            *result = E_FAIL;
        return E_FAIL;
    }
    return D3DX11CompileFromMemory(reinterpret_cast<const char*>(text.data()), text.size(), file, defines, include,
                                   entryPoint, profile, flags, effectFlags, pump, shader, errors, result);
}

HRESULT D3DX11CreateShaderResourceViewFromFileA(ID3D11Device* device, LPCSTR file, void* loadInfo, ID3DX11ThreadPump*,
                                                ID3D11ShaderResourceView** view, HRESULT* result)
{
    // Copies the code into the optional result and returns it; the successful end goes through it
    // too.
    const auto fail = [result](HRESULT hr) {
        if (result)
            *result = hr;
        return hr;
    };
    if (view)
        *view = nullptr;
    if (!device || !file || !view || loadInfo)
        return fail(E_INVALIDARG);
    std::vector<uint8_t> bytes;
    // The largest file read: the header and a 16384 x 16384 level of 4 bytes.
    const size_t limit = kDdsHeaderBytes + static_cast<size_t>(kMaxDdsSide) * kMaxDdsSide * 4;
    // The size test must come before the header reads. 4 + 72 is where the pixel format block
    // starts in the file, and its first field is its own size, 32.
    if (!ReadWholeFile(file, limit, bytes) || bytes.size() < kDdsHeaderBytes ||
        std::memcmp(bytes.data(), "DDS ", 4) != 0 || ReadU32(&bytes[4]) != 124 || ReadU32(&bytes[4 + 72]) != 32)
        return fail(E_FAIL);
    const uint8_t* header = &bytes[4];
    const uint32_t height = ReadU32(header + 8), width = ReadU32(header + 12);
    const uint8_t* format = header + 72;
    const uint32_t formatFlags = ReadU32(format + 4), bits = ReadU32(format + 12);
    if (width == 0 || height == 0 || width > kMaxDdsSide || height > kMaxDdsSide ||
        (formatFlags & kDdsPixelFormatFourCc))
        return fail(E_FAIL);
    DXGI_FORMAT textureFormat = DXGI_FORMAT_UNKNOWN;
    // Red in the lowest mask byte means the bytes lie in R, G, B, A order, as the texture format
    // wants. A file with red at 0xff0000 is turned down, not swizzled.
    if ((formatFlags & kDdsPixelFormatRgb) && bits == 32 && ReadU32(format + 16) == 0xff &&
        ReadU32(format + 20) == 0xff00 && ReadU32(format + 24) == 0xff0000 && ReadU32(format + 28) == 0xff000000u)
        textureFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    else if ((formatFlags & kDdsPixelFormatLuminance) && bits == 8)
        textureFormat = DXGI_FORMAT_R8_UNORM;
    if (textureFormat == DXGI_FORMAT_UNKNOWN)
        return fail(E_FAIL);
    const size_t rowBytes = static_cast<size_t>(width) * (bits / 8);
    // The subtraction cannot wrap because the header size was checked above. A 4 x 4 image of 32
    // bits needs 64 bytes here; extra bytes, such as smaller mips, are ignored.
    if (bytes.size() - kDdsHeaderBytes < rowBytes * height)
        return fail(E_FAIL);
    const D3D11_TEXTURE2D_DESC desc = {
        width, height, 1, 1, textureFormat, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    const D3D11_SUBRESOURCE_DATA data = {&bytes[kDdsHeaderBytes], static_cast<UINT>(rowBytes), 0};
    ID3D11Texture2D* texture = nullptr;
    HRESULT hr = device->CreateTexture2D(&desc, &data, &texture);
    if (FAILED(hr))
        return fail(hr);
    hr = device->CreateShaderResourceView(texture, nullptr, view);
    // The view holds its own reference to the texture, so this gives up the loader's one. If the
    // view failed, the texture dies here.
    texture->Release();
    return fail(hr);
}

HRESULT D3DX11SaveTextureToFileA(ID3D11DeviceContext* context, ID3D11Resource* source, D3DX11_IMAGE_FILE_FORMAT format,
                                 LPCSTR file)
{
    ResourceData* data = DataOf(source);
    if (!context || !data || !file || format != D3DX11_IFF_BMP ||
        data->dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D || data->format != DXGI_FORMAT_R8G8B8A8_UNORM ||
        !(data->cpuAccess & D3D11_CPU_ACCESS_READ) || data->subresources.empty())
        return E_INVALIDARG;
    const Subresource& level = data->subresources[0];
    // BMP rows are padded to 4 bytes: a width of 5 gives 15 bytes of colour and a row of 16.
    const uint32_t rowBytes = (level.width * 3 + 3) / 4 * 4;
    const uint32_t imageBytes = rowBytes * level.height;
    std::vector<uint8_t> out;
    out.reserve(54 + imageBytes);
    out.push_back('B');
    out.push_back('M');
    PutU32(out, 54 + imageBytes);  // file size
    PutU32(out, 0);                // reserved
    PutU32(out, 54);               // offset of the pixels
    PutU32(out, 40);               // information header size
    PutU32(out, level.width);
    PutU32(out, level.height);  // positive: bottom row first
    PutU16(out, 1);             // planes
    PutU16(out, 24);            // bits per pixel
    PutU32(out, 0);             // no compression
    PutU32(out, imageBytes);
    PutU32(out, 2835);  // 72 dots per inch, in dots per metre
    PutU32(out, 2835);
    PutU32(out, 0);
    PutU32(out, 0);
    // Testing before the decrement lets the unsigned row reach 0 and stop; a height of 0 writes no
    // rows.
    for (uint32_t row = level.height; row-- > 0;) {
        // Steps by rowPitch because stored rows are longer than width * 4. The loop below swaps to
        // BMP's blue, green, red order and drops alpha.
        const uint8_t* texel = &level.bytes[static_cast<size_t>(row) * level.rowPitch];
        for (uint32_t x = 0; x < level.width; ++x, texel += 4) {
            out.push_back(texel[2]);
            out.push_back(texel[1]);
            out.push_back(texel[0]);
        }
        for (uint32_t pad = level.width * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    std::FILE* f = std::fopen(file, "wb");
    if (!f)
        return E_FAIL;
    bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose stands first so that it runs even after a short write. Buffered data may fail to
    // reach the disk only at this point, so its result counts too.
    written = std::fclose(f) == 0 && written;
    if (!written) {
        std::remove(file);
        return E_FAIL;
    }
    return S_OK;
}
