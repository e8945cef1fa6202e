// Vertex and index buffers with their staging twins, 2D and 3D textures with the TGA decoder,
// render targets, render textures, cube render targets, pixel read-back, occlusion queries, and
// the exports that only report a capability or do nothing.
#include "D3D11Renderer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Nimbara {
namespace D3D11 {

namespace {

// The largest side ValidSize lets through. It is an upper bound for every kind of texture here;
// the device applies its own tighter limits, such as the one for 3D textures, when the texture is
// created.
constexpr int kMaxTextureSide = 16384;

// A block of the library's Allocator, freed on scope exit.
class AllocatorBlock
{
public:
    // The allocation may give null, so data has to be tested before use, as LoadTextureFromFile
    // does for both of its blocks.
    explicit AllocatorBlock(size_t bytes) : data(static_cast<uint8_t*>(CurrentAllocator()->alloc(bytes))) {}
    ~AllocatorBlock()
    {
        // The block goes back to whichever allocator is current at this moment, so the current
        // allocator must not be switched while an AllocatorBlock is alive.
        if (data)
            CurrentAllocator()->dealloc(data);
    }
    // A copy would hold the same pointer and the block would be freed twice, so copying is ruled
    // out.
    AllocatorBlock(const AllocatorBlock&) = delete;
    AllocatorBlock& operator=(const AllocatorBlock&) = delete;
    uint8_t* data;
};

// Refuses zero and negative sides before they are cast to UINT, where -1 would turn into a huge
// size. 2D callers leave depth at 1, which always passes.
bool ValidSize(int width, int height, int depth = 1)
{
    return width > 0 && height > 0 && depth > 0 && width <= kMaxTextureSide && height <= kMaxTextureSide &&
           depth <= kMaxTextureSide;
}

// A buffer and its staging twin of `bytes` bytes; false (nothing kept) on failure.
bool MakeBufferPair(UINT bytes, UINT bind, ID3D11Buffer*& gpu, ID3D11Buffer*& staging)
{
    // The device is used without a test; the two allocating exports check it before they get here.
    ID3D11Device* device = Current().device;
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    // No initial data is given, so the contents are undefined until UpdateVertexBuffer or an
    // unlock writes them.
    if (FAILED(device->CreateBuffer(&desc, nullptr, &gpu)))
        return false;
    // A staging buffer cannot be bound to the pipeline, so its bind flags must be zero or the
    // device refuses it. Read and write access lets the one twin serve both the read-back and the
    // edit path.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    if (FAILED(device->CreateBuffer(&desc, nullptr, &staging))) {
        // The caller deletes its record without releasing anything, so the first buffer has to be
        // let go here.
        SafeRelease(gpu);
        return false;
    }
    return true;
}

// Maps a staging twin after copying the GPU buffer into it.
void* MapStaging(ID3D11Buffer* gpu, ID3D11Buffer* staging, bool& mapped)
{
    ID3D11DeviceContext* context = Current().context;
    // A set mapped flag means an earlier pointer is still in use; a second request gets null
    // instead of mapping the same buffer twice.
    if (!gpu || !staging || !context || mapped)
        return nullptr;
    // Bringing the current GPU contents over first lets the caller change a few elements and leave
    // the rest, because the unlock copies the whole buffer back. It also makes the following Map
    // wait until the GPU has finished the copy.
    context->CopyResource(staging, gpu);
    D3D11_MAPPED_SUBRESOURCE map = {};
    if (FAILED(context->Map(staging, 0, D3D11_MAP_READ_WRITE, 0, &map)))
        return nullptr;
    // Set only after Map succeeded, so that UnmapStaging and the release functions never unmap a
    // buffer that was not mapped. The returned pointer is valid until that Unmap.
    mapped = true;
    return map.pData;
}

// Ends what MapStaging began and writes the edits to the GPU buffer. Unlocking a pair that was not
// mapped copies nothing and still returns true; false means that one of the buffers is missing.
bool UnmapStaging(ID3D11Buffer* gpu, ID3D11Buffer* staging, bool& mapped)
{
    ID3D11DeviceContext* context = Current().context;
    if (!gpu || !staging)
        return false;
    if (mapped && context) {
        // The unmap must come first, since Direct3D does not allow a copy from a resource that is
        // still mapped.
        context->Unmap(staging, 0);
        context->CopyResource(gpu, staging);
    }
    mapped = false;
    return true;
}

// Fills one subresource of a dynamic texture through WRITE_DISCARD, row by row at the mapped
// pitches: `write(texel, x, y, z)` writes texel (x, y, z).
template <typename Write>
bool FillTexture(ID3D11Resource* texture, int width, int height, int depth, int texelBytes, Write write)
{
    ID3D11DeviceContext* context = Current().context;
    D3D11_MAPPED_SUBRESOURCE map = {};
    // WRITE_DISCARD works only on a dynamic texture; for any other usage Map fails and the
    // function returns false. The old contents are lost, so texels outside width, height and depth
    // are undefined afterwards.
    if (!context || FAILED(context->Map(texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &map)))
        return false;
    auto* base = static_cast<uint8_t*>(map.pData);
    for (int z = 0; z < depth; ++z) {
        for (int y = 0; y < height; ++y) {
            // The mapped pitches may be larger than the packed row and slice. With a RowPitch of
            // 256 and 4-byte texels, texel (3, 2, 0) lies at 2 * 256 + 3 * 4 = 524 bytes, whatever
            // the width is.
            uint8_t* row = base + static_cast<size_t>(z) * map.DepthPitch + static_cast<size_t>(y) * map.RowPitch;
            for (int x = 0; x < width; ++x)
                write(row + static_cast<size_t>(x) * texelBytes, x, y, z);
        }
    }
    context->Unmap(texture, 0);
    return true;
}

// One 2D texture of a single mip level; null without a device or when the device refuses it.
ID3D11Texture2D* CreatePlainTexture2D(DXGI_FORMAT format, int width, int height, D3D11_USAGE usage, UINT bind, UINT cpu)
{
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    desc.Usage = usage;
    desc.BindFlags = bind;
    desc.CPUAccessFlags = cpu;
    ID3D11Texture2D* texture = nullptr;
    // With no initial data in the call, a dynamic texture gets its texels later through
    // FillTexture, and a render target by being cleared or drawn to.
    if (!Current().device || FAILED(Current().device->CreateTexture2D(&desc, nullptr, &texture)))
        return nullptr;
    return texture;
}

// Dynamic usage with CPU write access is what FillTexture's discarding map needs. Such a texture
// can be sampled but not rendered to.
ID3D11Texture2D* CreateDynamicTexture2D(DXGI_FORMAT format, int width, int height)
{
    return CreatePlainTexture2D(format, width, height, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
                                D3D11_CPU_ACCESS_WRITE);
}

// Dynamic textures are filled through FillTexture. A default-usage one gets no CPU access and has
// to be filled by a GPU-side copy, as Load3DTextureRGB does for its compressed texture. Gives null
// without a device or when the device refuses the size or format.
ID3D11Texture3D* CreateTexture3D(DXGI_FORMAT format, int width, int height, int depth, D3D11_USAGE usage)
{
    D3D11_TEXTURE3D_DESC desc = {};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.Depth = static_cast<UINT>(depth);
    desc.MipLevels = 1;
    desc.Format = format;
    desc.Usage = usage;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = usage == D3D11_USAGE_DYNAMIC ? static_cast<UINT>(D3D11_CPU_ACCESS_WRITE) : 0u;
    ID3D11Texture3D* texture = nullptr;
    if (!Current().device || FAILED(Current().device->CreateTexture3D(&desc, nullptr, &texture)))
        return nullptr;
    return texture;
}

// The view of a filled texture and its handle; releases the texture and gives null on failure.
DxTexture* MakeHandle(ID3D11Resource* texture, DXGI_FORMAT format, bool is3D, bool wrapS, bool wrapT, bool wrapR)
{
    D3D11_SHADER_RESOURCE_VIEW_DESC desc = {};
    desc.Format = format;
    desc.ViewDimension = is3D ? D3D11_SRV_DIMENSION_TEXTURE3D : D3D11_SRV_DIMENSION_TEXTURE2D;
    // The view description is a union in which the 2D and 3D members both start with the most
    // detailed level and the level count, so these two lines serve 3D textures as well. A count of
    // -1 means all levels from the first one on.
    desc.Texture2D.MostDetailedMip = 0;
    desc.Texture2D.MipLevels = static_cast<UINT>(-1);
    ID3D11ShaderResourceView* view = nullptr;
    if (FAILED(Current().device->CreateShaderResourceView(texture, &desc, &view))) {
        // The caller's texture reference passes to this function in either case: released here on
        // failure, held by the handle on success. Callers must not release the texture after the
        // call.
        texture->Release();
        return nullptr;
    }
    auto* handle = new DxTexture();
    handle->view = view;
    handle->texture = texture;
    handle->wrapS = wrapS;
    handle->wrapT = wrapT;
    handle->wrapR = wrapR;
    return handle;
}

// Last step of the texture loaders: passes a finished handle to the caller's pointer. A null
// texture stands for an earlier failure and gives false with the output left untouched.
bool Hand(DxTexture* texture, void** out)
{
    if (!texture)
        return false;
    if (!out) {
        // With nowhere to put the handle nobody could ever release it, so it is freed at once and
        // the load counts as failed.
        ReleaseTexture(texture);
        return false;
    }
    *out = texture;
    return true;
}

// Shared path of the 2D loaders: check the size, create a dynamic texture, let `write` produce
// each texel, then wrap the result in a handle. `write` gets the address of one texel of
// texelBytes bytes, which must match the format, and its z is always 0.
template <typename Write>
bool Load2D(DXGI_FORMAT format, int texelBytes, int width, int height, void** out, bool wrapS, bool wrapT, Write write)
{
    if (!Current().device || !ValidSize(width, height))
        return false;
    ID3D11Texture2D* texture = CreateDynamicTexture2D(format, width, height);
    if (!texture)
        return false;
    if (!FillTexture(texture, width, height, 1, texelBytes, write)) {
        // No handle owns the texture yet, so it must be released by hand. After MakeHandle has
        // been called this is no longer the loader's task.
        texture->Release();
        return false;
    }
    return Hand(MakeHandle(texture, format, false, wrapS, wrapT, false), out);
}

// The 3D counterpart of Load2D. It returns the handle instead of storing it, so that
// Load3DTextureLA can attach its kept texels before the handle is passed on.
template <typename Write>
DxTexture* Load3D(DXGI_FORMAT format, int texelBytes, int width, int height, int depth, bool wrapS, bool wrapT,
                  bool wrapR, Write write)
{
    if (!Current().device || !ValidSize(width, height, depth))
        return nullptr;
    ID3D11Texture3D* texture = CreateTexture3D(format, width, height, depth, D3D11_USAGE_DYNAMIC);
    if (!texture)
        return nullptr;
    if (!FillTexture(texture, width, height, depth, texelBytes, write)) {
        texture->Release();
        return nullptr;
    }
    return MakeHandle(texture, format, true, wrapS, wrapT, wrapR);
}

// Position of a texel in tightly packed data, x running fastest, then y, then z. In a 4 by 3
// slice, (2, 1, 1) gives (1 * 3 + 1) * 4 + 2 = 18. The result counts texels, so callers multiply
// by their channel count; coordinates must not be negative. The arithmetic is done in size_t so
// that large volumes do not overflow int.
size_t TexelIndex(int x, int y, int z, int width, int height)
{
    return (static_cast<size_t>(z) * height + y) * width + x;
}

// TGA ------------------------------------------------------------------------------------------------

// Decodes a TGA file into tightly packed pixels of `bytesPerPixel` (1, 3 or 4) bytes in file row
// order, red first; false for anything malformed. Nothing is read beyond `size`.
bool DecodeTga(const uint8_t* file, size_t size, int& width, int& height, int& bytesPerPixel, uint8_t* pixels)
{
    // The header is read before any size test, so the caller must have made sure that the file has
    // at least 18 bytes.
    const int type = file[2];
    // The pixel data follows the 18-byte header and an identification field whose length is the
    // first header byte. A length of 10 makes the data start at byte 28.
    const size_t start = 18 + static_cast<size_t>(file[0]);
    const size_t total = static_cast<size_t>(width) * height;
    const size_t pixelBytes = static_cast<size_t>(bytesPerPixel);
    if (start > size)
        return false;
    const uint8_t* data = file + start;
    const size_t available = size - start;
    // The first and third bytes swap places (stored blue first); grey pixels have one byte.
    const auto store = [&](uint8_t* to, const uint8_t* from) {
        std::memcpy(to, from, pixelBytes);
        if (pixelBytes >= 3)
            std::swap(to[0], to[2]);
    };
    if (type == 2 || type == 3) {
        // Dividing the available bytes instead of multiplying the pixel count keeps the comparison
        // free of overflow.
        if (available / pixelBytes < total)
            return false;
        for (size_t i = 0; i < total; ++i) {
            // Type 3 pixels are copied as they are; only type 2 goes through the exchange of the
            // first and third bytes.
            if (type == 2)
                store(pixels + i * pixelBytes, data + i * pixelBytes);
            else
                std::memcpy(pixels + i * pixelBytes, data + i * pixelBytes, pixelBytes);
        }
        return true;
    }
    // What remains is run-length data: packets of one header byte followed by pixels. `read`
    // counts bytes of the file data and `written` counts finished pixels.
    size_t read = 0;
    size_t written = 0;
    while (written < total) {
        if (read >= available)
            return false;
        const uint8_t header = data[read++];
        // Both packet kinds hold 1 to 128 pixels. Header 130 is a run of 130 - 127 = 3 equal
        // pixels, and header 2 announces 2 + 1 = 3 separate ones.
        const size_t count = header >= 128 ? header - 127u : header + 1u;
        if (count > total - written)
            return false;  // a pixel beyond the image
        if (header >= 128) {
            if (available - read < pixelBytes)
                return false;
            // A run stores a single pixel in the file, so each pass reads the same bytes, and
            // `read` moves on by one pixel only after the loop.
            for (size_t i = 0; i < count; ++i)
                store(pixels + (written + i) * pixelBytes, data + read);
            read += pixelBytes;
        } else {
            // All the packet's pixels are checked against the remaining bytes at once, so the loop
            // below needs no test of its own.
            if ((available - read) / pixelBytes < count)
                return false;
            for (size_t i = 0; i < count; ++i)
                store(pixels + (written + i) * pixelBytes, data + read + i * pixelBytes);
            read += count * pixelBytes;
        }
        written += count;
    }
    return true;
}

// Render targets -----------------------------------------------------------------------------------

ID3D11Texture2D* CreateTargetTexture(int width, int height, D3D11_USAGE usage, UINT bind, UINT cpu)
{
    return CreatePlainTexture2D(DXGI_FORMAT_R8G8B8A8_UNORM, width, height, usage, bind, cpu);
}

// Drops the references that OMGetRenderTargets added. The pointers become null, so calling it
// again or on a target that was never current does nothing.
void ReleaseSavedViews(DxRenderTarget& target)
{
    for (ID3D11RenderTargetView*& view : target.savedRenderTargetViews)
        SafeRelease(view);
    SafeRelease(target.savedDepthStencilView);
}

// Frees render targets and render textures alike, including half-built ones, because SafeRelease
// skips null pointers. textureView needs no release of its own: its view is the same pointer as
// shaderResourceView and was never counted twice.
void FreeTarget(DxRenderTarget* target)
{
    SafeRelease(target->renderTargetView);
    SafeRelease(target->texture);
    SafeRelease(target->stagingTexture);
    SafeRelease(target->shaderResourceView);
    ReleaseSavedViews(*target);
    // ReadPixels follows currentTarget, so the current record must not keep pointing at a deleted
    // target.
    if (Current().record && Current().record->currentTarget == target)
        Current().record->currentTarget = nullptr;
    delete target;
}

// Saves the bound views in the target itself and binds the target alone, without a depth buffer.
// RestoreTarget is the matching call. It needs a current record as well as a device, since the
// record remembers the target for ReadPixels.
bool MakeTargetCurrent(DxRenderTarget* target, bool clear)
{
    Bindings& current = Current();
    if (!current.device || !current.context || !current.record || !target)
        return false;
    // A target made current twice keeps the views of the first time.
    ReleaseSavedViews(*target);
    // The call overwrites the saved pointers and adds a reference to every view it returns, so
    // earlier ones have to be released before it. Empty slots come back as null.
    current.context->OMGetRenderTargets(kRenderTargets, target->savedRenderTargetViews, &target->savedDepthStencilView);
    current.context->OMSetRenderTargets(1, &target->renderTargetView, nullptr);
    current.record->currentTarget = target;
    if (clear) {
        const FLOAT black[4] = {0, 0, 0, 0};
        current.context->ClearRenderTargetView(target->renderTargetView, black);
    }
    return true;
}

// Puts back what MakeTargetCurrent saved. On a target with nothing saved the pointers are all
// null, and the call then unbinds every render target and the depth buffer.
bool RestoreTarget(DxRenderTarget* target)
{
    Bindings& current = Current();
    if (!current.device || !current.context || !current.record || !target)
        return false;
    // The bind must come before ReleaseSavedViews, which drops the references and sets the
    // pointers to null.
    current.context->OMSetRenderTargets(kRenderTargets, target->savedRenderTargetViews, target->savedDepthStencilView);
    ReleaseSavedViews(*target);
    // From here on ReadPixels fails until another target is made current.
    current.record->currentTarget = nullptr;
    return true;
}

// Copies a rectangle of the current target to the staging texture, maps that and packs the rows
// into `out`, which must hold 4 * width * height bytes. The rectangle is given from the
// bottom-left corner, but the rows arrive in texture order, the top row of the region first.
bool ReadPixels(int x, int y, int width, int height, uint8_t* out)
{
    Bindings& current = Current();
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || !current.device || !current.context || !current.record ||
        !current.record->currentTarget || !out)
        return false;
    DxRenderTarget& target = *current.record->currentTarget;
    // Render textures have no staging texture, so pixels can be read back only from targets made
    // by InitRenderTarget.
    if (!target.stagingTexture || !target.texture)
        return false;
    // The region must lie strictly inside the target (a region reaching the far edge is refused).
    const long long W = target.width;
    const long long H = target.height;
    // Summing in 64 bits keeps a large x or width from wrapping round and passing the test.
    if (static_cast<long long>(y) + height >= H || static_cast<long long>(x) + width >= W)
        return false;
    D3D11_BOX box = {};
    box.left = static_cast<UINT>(x);
    box.right = static_cast<UINT>(x + width);
    // Texture rows count from the top, so y is turned over. In a target 100 rows high, y = 10 and
    // height = 20 give top 100 - 20 - 10 = 70 and bottom 90.
    box.top = static_cast<UINT>(H - height - y);
    box.bottom = static_cast<UINT>(H - y);
    box.front = 0;
    box.back = 1;
    // The region is placed at (x, y) of the staging texture without turning y over, which is why
    // the read below starts at row y and not at box.top.
    current.context->CopySubresourceRegion(target.stagingTexture, 0, static_cast<UINT>(x), static_cast<UINT>(y), 0,
                                           target.texture, 0, &box);
    D3D11_MAPPED_SUBRESOURCE map = {};
    if (FAILED(current.context->Map(target.stagingTexture, 0, D3D11_MAP_READ, 0, &map)))
        return false;
    const auto* base = static_cast<const uint8_t*>(map.pData);
    // Rows are copied one by one because the mapped RowPitch may be larger than 4 * width, while
    // the output is packed.
    for (int i = 0; i < height; ++i)
        std::memcpy(out + static_cast<size_t>(4) * width * i,
                    base + static_cast<size_t>(y + i) * map.RowPitch + static_cast<size_t>(4) * x,
                    static_cast<size_t>(4) * width);
    current.context->Unmap(target.stagingTexture, 0);
    return true;
}

// Nine levels, or the whole chain of a face smaller than 256 texels (more levels cannot exist).
UINT CubeMipLevels(int width, int height)
{
    UINT levels = 1;
    // Counts the halvings down to 1. A side of 100 passes 50, 25, 12, 6, 3 and 1, which makes 7
    // levels; 256 gives exactly 9, and 512 would give 10 and is cut to 9.
    for (int side = std::max(width, height); side > 1; side /= 2)
        ++levels;
    return std::min(levels, 9u);
}

// Also used for a cube whose creation stopped half way, so any of the pointers may be null.
// handleView only borrows cubeView and cubeTexture and is not released.
void FreeCube(DxCubeTarget* cube)
{
    SafeRelease(cube->cubeTexture);
    for (ID3D11RenderTargetView*& view : cube->faceViews)
        SafeRelease(view);
    SafeRelease(cube->cubeView);
    SafeRelease(cube->depthTexture);
    SafeRelease(cube->depthView);
    SafeRelease(cube->savedRenderTargetView);
    SafeRelease(cube->savedDepthStencilView);
    delete cube;
}

}  // namespace

}  // namespace D3D11

using namespace D3D11;

extern "C" {

// Vertex and index buffers ----------------------------------------------------------------------------

void* AllocateVertexBuffer(int count, const char*, const BufferUsage*, void*)
{
    // The upper bound keeps count * sizeof(Vertex) within int. With 48-byte vertices that allows
    // 44739242 of them, and the byte offsets computed later for ranges inside the buffer cannot
    // overflow either.
    if (!Current().device || count <= 0 || count > std::numeric_limits<int>::max() / static_cast<int>(sizeof(Vertex)))
        return nullptr;
    auto* buffer = new DxVertexBuffer();
    buffer->count = count;
    if (!MakeBufferPair(static_cast<UINT>(count) * sizeof(Vertex), D3D11_BIND_VERTEX_BUFFER, buffer->gpuBuffer,
                        buffer->stagingBuffer)) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

void* AllocateIndexBuffer(int count, const char*, const BufferUsage*, void*)
{
    // Indices take 4 bytes each, matching the R32_UINT format that SetIndexBuffer binds; the bound
    // keeps the byte size within int.
    if (!Current().device || count <= 0 || count > std::numeric_limits<int>::max() / 4)
        return nullptr;
    auto* buffer = new DxIndexBuffer();
    buffer->count = count;
    if (!MakeBufferPair(static_cast<UINT>(count) * 4, D3D11_BIND_INDEX_BUFFER, buffer->gpuBuffer,
                        buffer->stagingBuffer)) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

// Binds the buffer to slot 0 and tells the effect whether to use the vertices' colors. False can
// also come from the effect variable, in which case the buffer is bound all the same.
bool SetVertexBuffer(void* vertexBuffer, bool useVertexColors, void*)
{
    auto* buffer = static_cast<DxVertexBuffer*>(vertexBuffer);
    Bindings& current = Current();
    if (!buffer || !current.device || !current.context || !buffer->gpuBuffer)
        return false;
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    current.context->IASetVertexBuffers(0, 1, &buffer->gpuBuffer, &stride, &offset);
    return SetEffectBool("gVertexColors", useVertexColors);
}

// Always binds from offset 0 with 32-bit indices. The pipeline takes its own reference, so the
// record keeps the one it has.
bool SetIndexBuffer(void* indexBuffer, void*)
{
    auto* buffer = static_cast<DxIndexBuffer*>(indexBuffer);
    Bindings& current = Current();
    if (!buffer || !current.device || !current.context)
        return false;
    current.context->IASetIndexBuffer(buffer->gpuBuffer, DXGI_FORMAT_R32_UINT, 0);
    return true;
}

// Leaves the binding in place: the buffer stays in slot 0 until another one is bound there.
bool UnsetVertexBuffer(void*)
{
    return true;
}

bool UnsetIndexBuffer(void*)
{
    return true;
}

// Nothing happens at lock time; GetVertices does the mapping and UnlockVertexBuffer writes the
// changes back.
bool LockVertexBuffer(void*)
{
    return true;
}

bool LockIndexBuffer(void*, void*)
{
    return true;
}

// Returns a pointer to the whole vertex array, filled with the current GPU contents. It stays
// valid until UnlockVertexBuffer, and asking again before that gives null.
Vertex* GetVertices(void* vertexBuffer, void*)
{
    auto* buffer = static_cast<DxVertexBuffer*>(vertexBuffer);
    return buffer ? static_cast<Vertex*>(MapStaging(buffer->gpuBuffer, buffer->stagingBuffer, buffer->mapped))
                  : nullptr;
}

// The index counterpart of GetVertices, with the same rule: one pointer at a time, ended by
// UnlockIndexBuffer, which sends the edits to the GPU.
unsigned int* GetIndices(void* indexBuffer, void*)
{
    auto* buffer = static_cast<DxIndexBuffer*>(indexBuffer);
    return buffer ? static_cast<unsigned int*>(MapStaging(buffer->gpuBuffer, buffer->stagingBuffer, buffer->mapped))
                  : nullptr;
}

bool UnlockVertexBuffer(void* vertexBuffer, void*)
{
    auto* buffer = static_cast<DxVertexBuffer*>(vertexBuffer);
    return buffer && UnmapStaging(buffer->gpuBuffer, buffer->stagingBuffer, buffer->mapped);
}

bool UnlockIndexBuffer(void* indexBuffer, void*)
{
    auto* buffer = static_cast<DxIndexBuffer*>(indexBuffer);
    return buffer && UnmapStaging(buffer->gpuBuffer, buffer->stagingBuffer, buffer->mapped);
}

// Reads a range back through the staging twin into the caller's array. It is refused between
// GetVertices and the unlock, because the twin is then mapped and cannot be the target of a copy.
bool GetVertexBuffer(void* vertexBuffer, int first, Vertex* vertices, int count, void*)
{
    auto* buffer = static_cast<DxVertexBuffer*>(vertexBuffer);
    Bindings& current = Current();
    if (!buffer || !buffer->gpuBuffer || !buffer->stagingBuffer || !current.device || !current.context || !vertices ||
        buffer->mapped)
        return false;
    // The range must lie inside the buffer.
    if (first < 0 || count < 0 || count > buffer->count - first)
        return false;
    if (count == 0)
        return true;
    const UINT stride = sizeof(Vertex);
    // The box is given in bytes as left, top, front, right, bottom, back; a buffer is one row and
    // one slice, hence the ones at the end. With 48-byte vertices, first = 10 and count = 5 give
    // the bytes 480 to 720.
    const D3D11_BOX box = {stride * first, 0, 0, stride * (first + count), 1, 1};
    // The range lands at the same byte offset in the twin, so the read below adds the same stride
    // * first.
    current.context->CopySubresourceRegion(buffer->stagingBuffer, 0, stride * first, 0, 0, buffer->gpuBuffer, 0, &box);
    D3D11_MAPPED_SUBRESOURCE map = {};
    if (FAILED(current.context->Map(buffer->stagingBuffer, 0, D3D11_MAP_READ, 0, &map)))
        return false;
    std::memcpy(vertices, static_cast<const uint8_t*>(map.pData) + static_cast<size_t>(stride) * first,
                static_cast<size_t>(stride) * count);
    current.context->Unmap(buffer->stagingBuffer, 0);
    return true;
}

// Writes a range straight to the GPU buffer without touching the staging twin, which is refreshed
// at the next GetVertices. It should not be called between GetVertices and the unlock, since the
// unlock copies the whole twin over the buffer. `vertices` points at the first vertex to write,
// not at the start of the whole array.
bool UpdateVertexBuffer(void* vertexBuffer, int first, const Vertex* vertices, int count, bool, void*)
{
    auto* buffer = static_cast<DxVertexBuffer*>(vertexBuffer);
    Bindings& current = Current();
    if (!buffer || !buffer->gpuBuffer || !current.device || !current.context || !vertices)
        return false;
    if (first < 0 || count < 0 || count > buffer->count - first)
        return false;
    if (count == 0)
        return true;
    const UINT stride = sizeof(Vertex);
    const D3D11_BOX box = {stride * first, 0, 0, stride * (first + count), 1, 1};
    // The box limits the write to the range. For a buffer the row pitch argument has no bearing on
    // the result, as there is just one row.
    current.context->UpdateSubresource(buffer->gpuBuffer, 0, &box, vertices, stride * buffer->count, 0);
    return true;
}

bool ReleaseVertexBuffer(void* vertexBuffer, void*)
{
    auto* buffer = static_cast<DxVertexBuffer*>(vertexBuffer);
    if (!buffer || !buffer->gpuBuffer || !buffer->stagingBuffer)
        return false;
    // A lock that is still open is ended without copying back, so edits not yet unlocked are
    // dropped.
    if (buffer->mapped && Current().context)
        Current().context->Unmap(buffer->stagingBuffer, 0);
    SafeRelease(buffer->gpuBuffer);
    SafeRelease(buffer->stagingBuffer);
    delete buffer;
    return true;
}

bool ReleaseIndexBuffer(void* indexBuffer, void*)
{
    auto* buffer = static_cast<DxIndexBuffer*>(indexBuffer);
    // Unlike ReleaseVertexBuffer, a record that lacks one of its buffers is still freed here;
    // SafeRelease skips the missing one.
    if (!buffer)
        return false;
    if (buffer->mapped && buffer->stagingBuffer && Current().context)
        Current().context->Unmap(buffer->stagingBuffer, 0);
    SafeRelease(buffer->gpuBuffer);
    SafeRelease(buffer->stagingBuffer);
    delete buffer;
    return true;
}

bool IncrementOffsetIndex(void*, void*)
{
    return true;
}

// Textures --------------------------------------------------------------------------------------------

bool LoadTexture(const unsigned char* pixels, int width, int height, void** texture, bool repeatS, bool repeatT,
                 const char*, void*)
{
    // The output is cleared before anything can fail, so the caller never sees an old handle after
    // a false return.
    if (texture)
        *texture = nullptr;
    if (!pixels)
        return false;
    return Load2D(DXGI_FORMAT_R8G8B8A8_UNORM, 4, width, height, texture, repeatS, repeatT,
                  [&](uint8_t* texel, int x, int y, int) {
                      // The source has two bytes per pixel, grey and alpha. The grey value fills
                      // red, green and blue, so (200, 128) becomes (200, 200, 200, 128).
                      const unsigned char* from = pixels + 2 * TexelIndex(x, y, 0, width, height);
                      texel[0] = texel[1] = texel[2] = from[0];
                      texel[3] = from[1];
                  });
}

bool LoadFloatTextureRGB(const float* pixels, int width, int height, void** texture, const char*, void*)
{
    if (texture)
        *texture = nullptr;
    if (!pixels)
        return false;
    return Load2D(DXGI_FORMAT_R32G32B32A32_FLOAT, 16, width, height, texture, false, false,
                  [&](uint8_t* texel, int x, int y, int) {
                      // Three floats per source pixel are widened to four with alpha 1. Both wrap
                      // flags of these textures are false.
                      const float* from = pixels + 3 * TexelIndex(x, y, 0, width, height);
                      const float rgba[4] = {from[0], from[1], from[2], 1.0f};
                      std::memcpy(texel, rgba, sizeof(rgba));
                  });
}

// Not supported: returns false and leaves the output pointer as it was.
bool LoadFloatTexture(const float*, int, int, void**, const char*, void*)
{
    return false;
}

// Creates an empty dynamic RGBA texture whose texels are undefined until CopyLuminanceIntoTexture
// fills it.
bool CreateLuminanceTexture(int width, int height, void** texture, const char*)
{
    if (!texture)
        return false;
    *texture = nullptr;
    if (!Current().device || !ValidSize(width, height))
        return false;
    ID3D11Texture2D* made = CreateDynamicTexture2D(DXGI_FORMAT_R8G8B8A8_UNORM, width, height);
    return made && Hand(MakeHandle(made, DXGI_FORMAT_R8G8B8A8_UNORM, false, false, false, false), texture);
}

// Replaces the contents of a dynamic 2D texture, such as one from CreateLuminanceTexture. The
// source has four bytes per pixel, copied unchanged, so the texture needs 4-byte texels. An image
// smaller than the texture leaves the rest undefined, because the map discards the old texels.
bool CopyLuminanceIntoTexture(void* handle, int width, int height, const unsigned char* pixels)
{
    auto* texture = static_cast<DxTexture*>(handle);
    if (!texture || !texture->texture || !pixels || width <= 0 || height <= 0)
        return false;
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    // The handle stores a general resource, so the type is asked before the cast. This turns away
    // 3D textures, and the null test above turns away the handles of render textures.
    texture->texture->GetType(&dimension);
    if (dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D)
        return false;
    D3D11_TEXTURE2D_DESC desc = {};
    static_cast<ID3D11Texture2D*>(texture->texture)->GetDesc(&desc);
    // Only the part that fits the texture is written.
    const int rows = std::min(height, static_cast<int>(desc.Height));
    const int columns = std::min(width, static_cast<int>(desc.Width));
    return FillTexture(texture->texture, columns, rows, 1, 4, [&](uint8_t* texel, int x, int y, int) {
        // The source index uses the full image width, not the clipped column count, so that
        // clipped rows still start at the right pixel.
        std::memcpy(texel, pixels + 4 * TexelIndex(x, y, 0, width, height), 4);
    });
}

// One byte per voxel in a single-channel texture. No texels are kept, so SubLoad3DTextureLA
// refuses the handle, and on failure the output pointer is left untouched.
bool Load3DTexture(const unsigned char* voxels, int width, int height, int depth, void** texture, bool repeatS,
                   bool repeatT, bool repeatR, const char*, void*)
{
    if (!voxels)
        return false;
    return Hand(
        Load3D(DXGI_FORMAT_R8_UNORM, 1, width, height, depth, repeatS, repeatT, repeatR,
               [&](uint8_t* texel, int x, int y, int z) { texel[0] = voxels[TexelIndex(x, y, z, width, height)]; }),
        texture);
}

bool Load3DTextureLA(const unsigned char* voxels, int width, int height, int depth, void** texture, bool repeatS,
                     bool repeatT, bool repeatR, const char*, void*)
{
    if (!voxels)
        return false;
    DxTexture* made = Load3D(DXGI_FORMAT_R8G8_UNORM, 2, width, height, depth, repeatS, repeatT, repeatR,
                             [&](uint8_t* texel, int x, int y, int z) {
                                 std::memcpy(texel, voxels + 2 * TexelIndex(x, y, z, width, height), 2);
                             });
    if (made) {
        // Index (0, 0, depth) is one past the last voxel and so equals the voxel count: 4 by 4 by
        // 2 gives 32 voxels, or 64 bytes. This copy and the three sizes are what
        // SubLoad3DTextureLA works from.
        made->texels.assign(voxels, voxels + 2 * TexelIndex(0, 0, depth, width, height));
        made->width = width;
        made->height = height;
        made->depth = depth;
    }
    return Hand(made, texture);
}

bool Load3DTextureRGB(const unsigned char* voxels, int width, int height, int depth, void** texture, bool repeatS,
                      bool repeatT, bool repeatR, const char*, void*)
{
    Bindings& current = Current();
    if (!voxels || !current.device || !current.context || !ValidSize(width, height, depth))
        return false;
    // The volume is always built uncompressed first: this texture is the source of the compressed
    // copy and also the result when no such copy is made.
    ID3D11Texture3D* plain = CreateTexture3D(DXGI_FORMAT_R8G8B8A8_UNORM, width, height, depth, D3D11_USAGE_DYNAMIC);
    if (!plain)
        return false;
    if (!FillTexture(plain, width, height, depth, 4, [&](uint8_t* texel, int x, int y, int z) {
            const unsigned char* from = voxels + 3 * TexelIndex(x, y, z, width, height);
            texel[0] = from[0];
            texel[1] = from[1];
            texel[2] = from[2];
            // The source has three bytes per voxel, and the texture gets an opaque alpha as its
            // fourth.
            texel[3] = 255;
        })) {
        plain->Release();
        return false;
    }
    ID3D11Resource* kept = plain;
    DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;
    ID3D11Texture3D* compressed =
        CompressesRgbVolumes() ? CreateTexture3D(DXGI_FORMAT_BC1_UNORM, width, height, depth, D3D11_USAGE_DEFAULT)
                               : nullptr;
    // A null here is no error. The library may not ask for compression, or the device may refuse
    // the texture, for example when a side is not a multiple of the 4-texel block; the plain
    // volume is then kept.
    if (compressed) {
        D3D11_BOX box = {0, 0, 0, static_cast<UINT>(width), static_cast<UINT>(height), static_cast<UINT>(depth)};
        D3DX11_TEXTURE_LOAD_INFO info = {};
        info.pSrcBox = &box;
        info.pDstBox = &box;
        info.NumMips = 1;
        info.NumElements = 1;
        if (SUCCEEDED(D3DX11LoadTextureFromTexture(current.context, plain, &info, compressed))) {
            // Exactly one of the two textures survives: the plain one is dropped only after the
            // conversion succeeded, otherwise the compressed one is. The format must change along
            // with the texture, since MakeHandle builds the view from it.
            plain->Release();
            kept = compressed;
            format = DXGI_FORMAT_BC1_UNORM;
        } else {
            compressed->Release();
        }
    }
    return Hand(MakeHandle(kept, format, true, repeatS, repeatT, repeatR), texture);
}

bool Load3DTextureFloat(const float*, int, int, int, void**, bool, bool, bool, const char*, void*)
{
    return false;
}

// Rewrites a box of a volume made by Load3DTextureLA. The box goes into the kept texels first,
// then the whole texture is uploaded again, because a discarding map cannot preserve the rest. The
// cost therefore depends on the size of the volume, not of the box.
bool SubLoad3DTextureLA(const unsigned char* voxels, int width, int height, int depth, int x, int y, int z,
                        int rowPitch, int slicePitch, void* handle, void*)
{
    auto* texture = static_cast<DxTexture*>(handle);
    if (!Current().device || !texture || !texture->texture || !texture->view || !voxels)
        return false;
    // Only two-channel textures that kept their texels can be rewritten in part.
    if (texture->texels.empty() || width < 0 || height < 0 || depth < 0 || x < 0 || y < 0 || z < 0)
        return false;
    if (width == 0 || height == 0 || depth == 0)
        return true;
    // The pitches are in bytes and may include padding. The last row needs only its own texels:
    // with width 4, height 3 and rowPitch 8, slicePitch must be at least 8 * 2 + 8 = 24.
    if (rowPitch < 2 * width || slicePitch < rowPitch * (height - 1) + 2 * width)
        return false;
    // Writes stop at the texture's edges.
    const int columns = std::min(width, texture->width - x);
    // With a texture 16 rows high, y = 14 and height = 4 leave 2 rows to write. A box that starts
    // beyond an edge gives a negative count, its loop does not run, and the texels stay as they
    // were.
    const int rows = std::min(height, texture->height - y);
    const int slices = std::min(depth, texture->depth - z);
    for (int i = 0; i < slices; ++i) {
        for (int j = 0; j < rows; ++j) {
            const unsigned char* from =
                voxels + static_cast<size_t>(slicePitch) * i + static_cast<size_t>(rowPitch) * j;
            for (int k = 0; k < columns; ++k) {
                uint8_t* to =
                    texture->texels.data() + 2 * TexelIndex(x + k, y + j, z + i, texture->width, texture->height);
                // The source's second byte first.
                to[0] = from[2 * k + 1];
                to[1] = from[2 * k];
            }
        }
    }
    const uint8_t* texels = texture->texels.data();
    return FillTexture(texture->texture, texture->width, texture->height, texture->depth, 2,
                       [&](uint8_t* texel, int tx, int ty, int tz) {
                           std::memcpy(texel, texels + 2 * TexelIndex(tx, ty, tz, texture->width, texture->height), 2);
                       });
}

// Loads a TGA resource in three steps: check the header, decode to packed pixels, widen to RGBA
// and upload. The output pointer is written only on success.
bool LoadTextureFromFile(const char* path, void** texture, bool repeatS, bool repeatT, const char*, void*)
{
    Bindings& current = Current();
    if (!current.device || !current.loader || !path || !texture)
        return false;
    const NbString resolved = ResolveResourcePath(current.loader, path);
    char* data = nullptr;
    unsigned int size = 0;
    if (!current.loader->LoadResource(resolved.c_str(), data, size, false) || !data)
        return false;
    const auto* file = reinterpret_cast<const uint8_t*>(data);
    int width = 0, height = 0, bytesPerPixel = 0;
    // An 18-byte header is the least a file needs; nothing in it is read before this test.
    bool accepted = size >= 18;
    if (accepted) {
        const int type = file[2];
        // Sizes are stored low byte first: the bytes 0 and 2 give 0 + 2 * 256 = 512. The limit of
        // 16384 is not tested here but in Load2D, after decoding.
        width = file[12] | (file[13] << 8);
        height = file[14] | (file[15] << 8);
        bytesPerPixel = file[16] / 8;
        // The remainder test is needed because the division rounds down: 15 bits per pixel would
        // otherwise pass as one byte. 16 bits give 2 bytes and are refused as well.
        accepted = (type == 2 || type == 3 || type == 10) && width > 0 && height > 0 &&
                   (bytesPerPixel == 1 || bytesPerPixel == 3 || bytesPerPixel == 4) && file[16] % 8 == 0;
    }
    if (!accepted) {
        current.loader->FreeResource(data);
        return false;
    }
    const size_t pixels = static_cast<size_t>(width) * height;
    AllocatorBlock decoded(pixels * bytesPerPixel);
    const bool read = decoded.data && DecodeTga(file, size, width, height, bytesPerPixel, decoded.data);
    // The decoder reads from the loaded file, so the resource is freed only now, and on both
    // outcomes. `file` must not be used below this line.
    current.loader->FreeResource(data);
    if (!read)
        return false;
    AllocatorBlock expanded(pixels * 4);
    if (!expanded.data)
        return false;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* from = decoded.data + i * bytesPerPixel;
        uint8_t* to = expanded.data + i * 4;
        if (bytesPerPixel == 4) {
            std::memcpy(to, from, 4);
        } else if (bytesPerPixel == 3) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 255;
        } else {
            // One-byte pixels are spread over red, green and blue with full alpha, so a value of
            // 90 becomes (90, 90, 90, 255).
            to[0] = to[1] = to[2] = from[0];
            to[3] = 255;
        }
    }
    void* made = nullptr;
    const uint8_t* rgba = expanded.data;
    if (!Load2D(DXGI_FORMAT_R8G8B8A8_UNORM, 4, width, height, &made, repeatS, repeatT,
                [&](uint8_t* texel, int x, int y, int) {
                    std::memcpy(texel, rgba + 4 * TexelIndex(x, y, 0, width, height), 4);
                }))
        return false;
    // The decoder gives every file texture clamp in r.
    *texture = made;
    return true;
}

// Takes handles made by the texture loaders and deletes them. The handles of render textures and
// cube targets are members of their target and must not be passed here; they end with the target's
// own release.
bool ReleaseTexture(void* handle)
{
    auto* texture = static_cast<DxTexture*>(handle);
    if (!texture)
        return false;
    // The current record may still name this texture in one or both slots; clearing them keeps
    // later code from following a deleted handle.
    if (D3D11Context* record = Current().record) {
        if (record->texture0 == texture)
            record->texture0 = nullptr;
        if (record->texture1 == texture)
            record->texture1 = nullptr;
    }
    SafeRelease(texture->view);
    SafeRelease(texture->texture);
    delete texture;
    return true;
}

// Gives the shader resource view, not the texture, and adds no reference: it stays valid only as
// long as the handle does.
void* GetNativeTexture(void* handle)
{
    auto* texture = static_cast<DxTexture*>(handle);
    return texture ? texture->view : nullptr;
}

// Always zero, in line with HasBindlessTextures returning false.
uint64_t GetTextureAddress(void*)
{
    return 0;
}

void MakeTextureAddressResident(uint64_t) {}

// Render targets --------------------------------------------------------------------------------------

bool InitRenderTarget(int width, int height, void** renderTarget)
{
    if (!renderTarget)
        return false;
    *renderTarget = nullptr;
    if (!Current().device || !ValidSize(width, height))
        return false;
    // The record is made first so that FreeTarget can clean up whatever exists if a later step
    // fails.
    auto* target = new DxRenderTarget();
    target->width = width;
    target->height = height;
    target->texture = CreateTargetTexture(width, height, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0);
    // The staging texture is what ReadPixels copies into. It is attempted only when the main
    // texture exists, so the single null test below covers a failure of either one.
    target->stagingTexture =
        target->texture ? CreateTargetTexture(width, height, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ) : nullptr;
    if (!target->stagingTexture ||
        FAILED(Current().device->CreateRenderTargetView(target->texture, nullptr, &target->renderTargetView))) {
        FreeTarget(target);
        return false;
    }
    *renderTarget = target;
    return true;
}

bool InitRenderTexture(int width, int height, void** renderTexture, const char*, void*)
{
    if (!renderTexture)
        return false;
    *renderTexture = nullptr;
    ID3D11Device* device = Current().device;
    if (!device || !ValidSize(width, height))
        return false;
    auto* target = new DxRenderTarget();
    target->width = width;
    target->height = height;
    // Both bind flags are needed, as the texture is first drawn to and then sampled. No staging
    // texture is made, so ReadPixels does not work on render textures.
    target->texture = CreateTargetTexture(width, height, D3D11_USAGE_DEFAULT,
                                          D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0);
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc = {};
    viewDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    viewDesc.Texture2D.MipSlice = 0;
    D3D11_SHADER_RESOURCE_VIEW_DESC resourceDesc = {};
    resourceDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    resourceDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    resourceDesc.Texture2D.MostDetailedMip = 0;
    resourceDesc.Texture2D.MipLevels = 1;
    if (!target->texture ||
        FAILED(device->CreateRenderTargetView(target->texture, &viewDesc, &target->renderTargetView)) ||
        FAILED(device->CreateShaderResourceView(target->texture, &resourceDesc, &target->shaderResourceView))) {
        FreeTarget(target);
        return false;
    }
    // The handle borrows the view without adding a reference, and its texture pointer stays null.
    // FreeTarget releases the view once, through shaderResourceView.
    target->textureView.view = target->shaderResourceView;
    *renderTexture = target;
    return true;
}

// Binds without clearing, so earlier contents stay. RestoreRenderTarget must follow to bring back
// the previous targets.
bool MakeRenderTargetCurrent(void* renderTarget)
{
    return MakeTargetCurrent(static_cast<DxRenderTarget*>(renderTarget), false);
}

bool MakeRenderTextureCurrent(void* renderTexture, bool clear, void*)
{
    return MakeTargetCurrent(static_cast<DxRenderTarget*>(renderTexture), clear);
}

bool RestoreRenderTarget(void* renderTarget)
{
    return RestoreTarget(static_cast<DxRenderTarget*>(renderTarget));
}

// Ends rendering into the texture by restoring the targets saved in MakeRenderTextureCurrent; it
// does not bind the texture for sampling. It belongs before the texture is sampled, since Direct3D
// does not let a resource be render target and shader input at once.
bool BindRenderTexture(void* renderTexture, ThreadCameraStreamData*, void*)
{
    return RestoreTarget(static_cast<DxRenderTarget*>(renderTexture));
}

// The handle lives inside the render texture: it is valid until ReleaseRenderTexture and must not
// be released by itself.
bool GetRenderTextureTextureHandle(void* renderTexture, void** texture, void*)
{
    auto* target = static_cast<DxRenderTarget*>(renderTexture);
    if (!target || !texture)
        return false;
    *texture = &target->textureView;
    return true;
}

// Null is accepted and counts as success. A target that is still current is taken out of the
// current record by FreeTarget.
bool ReleaseRenderTarget(void* renderTarget)
{
    if (renderTarget)
        FreeTarget(static_cast<DxRenderTarget*>(renderTarget));
    return true;
}

bool ReleaseRenderTexture(void* renderTexture, void*)
{
    if (renderTexture)
        FreeTarget(static_cast<DxRenderTarget*>(renderTexture));
    return true;
}

// Builds a cube of color faces with mip levels, one render target view per face, a view of the
// whole cube for sampling, and a depth buffer. The device requires the faces to be square, so
// unequal width and height fail at texture creation.
bool InitRenderTextureCube(int width, int height, void** out, bool floatFormat, bool, const char*, void*)
{
    ID3D11Device* device = Current().device;
    if (!out || !device || !ValidSize(width, height))
        return false;
    auto* cube = new DxCubeTarget();
    bool made = true;
    D3D11_TEXTURE2D_DESC depthDesc = {};
    depthDesc.Width = static_cast<UINT>(width);
    depthDesc.Height = static_cast<UINT>(height);
    depthDesc.MipLevels = 1;
    depthDesc.ArraySize = 6;
    depthDesc.Format = DXGI_FORMAT_D32_FLOAT;
    depthDesc.SampleDesc = {1, 0};
    depthDesc.Usage = D3D11_USAGE_DEFAULT;
    depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    depthDesc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
    // `made` gathers the outcome of every step. Later steps still run after a failure, each
    // guarded by the texture it needs, and the single test at the end frees everything.
    made = SUCCEEDED(device->CreateTexture2D(&depthDesc, nullptr, &cube->depthTexture)) && made;
    D3D11_DEPTH_STENCIL_VIEW_DESC depthViewDesc = {};
    depthViewDesc.Format = DXGI_FORMAT_D32_FLOAT;
    depthViewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
    // Mip level 0, first slice 0, one slice: all six faces are drawn with the same depth slice,
    // one face at a time.
    depthViewDesc.Texture2DArray = {0, 0, 1};
    made = cube->depthTexture &&
           SUCCEEDED(device->CreateDepthStencilView(cube->depthTexture, &depthViewDesc, &cube->depthView)) && made;
    const DXGI_FORMAT format = floatFormat ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_R8G8B8A8_UNORM;
    D3D11_TEXTURE2D_DESC cubeDesc = depthDesc;
    // The description is copied from the depth texture, so size, six slices and usage carry over,
    // while levels, format and flags are replaced.
    cubeDesc.MipLevels = CubeMipLevels(width, height);
    cubeDesc.Format = format;
    cubeDesc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    // The generate-mips flag is what allows GenerateMips in BindRenderTextureCube; Direct3D
    // accepts it only together with both bind flags set above.
    cubeDesc.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS | D3D11_RESOURCE_MISC_TEXTURECUBE;
    made = SUCCEEDED(device->CreateTexture2D(&cubeDesc, nullptr, &cube->cubeTexture)) && made;
    for (int face = 0; face < 6; ++face) {
        D3D11_RENDER_TARGET_VIEW_DESC faceDesc = {};
        faceDesc.Format = format;
        faceDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
        // Mip level 0 of one slice: rendering writes only the top level, and GenerateMips fills
        // the lower ones.
        faceDesc.Texture2DArray = {0, static_cast<UINT>(face), 1};
        made = cube->cubeTexture &&
               SUCCEEDED(device->CreateRenderTargetView(cube->cubeTexture, &faceDesc, &cube->faceViews[face])) && made;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC cubeViewDesc = {};
    cubeViewDesc.Format = format;
    cubeViewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
    cubeViewDesc.TextureCube.MostDetailedMip = 0;
    cubeViewDesc.TextureCube.MipLevels = cubeDesc.MipLevels;
    made = cube->cubeTexture &&
           SUCCEEDED(device->CreateShaderResourceView(cube->cubeTexture, &cubeViewDesc, &cube->cubeView)) && made;
    if (!made) {
        FreeCube(cube);
        return false;
    }
    *out = cube;
    return true;
}

// Saves the first render target and the depth view, then binds one face with the shared depth
// buffer. The face index runs from 0 to 5. The record's currentTarget is not changed, so
// ReadPixels does not read from a cube face.
bool MakeRenderTextureCubeCurrent(void* handle, bool clear, int face, void*)
{
    auto* cube = static_cast<DxCubeTarget*>(handle);
    ID3D11DeviceContext* context = Current().context;
    if (!cube || !context || face < 0 || face >= 6)
        return false;
    SafeRelease(cube->savedRenderTargetView);
    SafeRelease(cube->savedDepthStencilView);
    context->OMGetRenderTargets(1, &cube->savedRenderTargetView, &cube->savedDepthStencilView);
    if (clear) {
        const FLOAT black[4] = {0, 0, 0, 0};
        context->ClearRenderTargetView(cube->faceViews[face], black);
        // The depth slice is shared by the faces, so without `clear` the depth values of the face
        // drawn before remain in it.
        context->ClearDepthStencilView(cube->depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    }
    context->OMSetRenderTargets(1, &cube->faceViews[face], cube->depthView);
    return true;
}

// Ends rendering into the cube: restores the saved targets, then derives the lower mip levels from
// what was drawn.
bool BindRenderTextureCube(void* handle, void*)
{
    auto* cube = static_cast<DxCubeTarget*>(handle);
    ID3D11DeviceContext* context = Current().context;
    if (!cube || !context)
        return false;
    context->OMSetRenderTargets(1, &cube->savedRenderTargetView, cube->savedDepthStencilView);
    // This comes after the face has been unbound, so the cube is no longer an output when its
    // levels are read and written. It covers all six faces, hence a call after each face repeats
    // the work.
    context->GenerateMips(cube->cubeView);
    SafeRelease(cube->savedRenderTargetView);
    SafeRelease(cube->savedDepthStencilView);
    return true;
}

bool GetRenderTextureCubeTextureHandle(void* handle, void** texture)
{
    auto* cube = static_cast<DxCubeTarget*>(handle);
    if (!cube || !texture)
        return false;
    // Borrowed pointers without added references, filled in at each call. The handle belongs to
    // the cube and is valid until ReleaseRenderTextureCube.
    cube->handleView.view = cube->cubeView;
    cube->handleView.texture = cube->cubeTexture;
    *texture = &cube->handleView;
    return true;
}

bool ReleaseRenderTextureCube(void* handle, void*)
{
    auto* cube = static_cast<DxCubeTarget*>(handle);
    if (!cube)
        return false;
    FreeCube(cube);
    return true;
}

// Delivers four bytes per pixel in RGBA order from the current render target; the flag after the
// pointer has no effect.
bool GetPixels(int x, int y, int width, int height, void* pixels, bool, void*)
{
    return ReadPixels(x, y, width, height, static_cast<uint8_t*>(pixels));
}

// Despite the name it returns the same four bytes per pixel as GetPixels, so the buffer needs 4 *
// width * height bytes.
bool CopyLuminanceFromScreen(int x, int y, int width, int height, unsigned char* pixels)
{
    return ReadPixels(x, y, width, height, pixels);
}

bool SetPixels(int, int, int, int, const void*, void*)
{
    return false;
}

// Occlusion queries -----------------------------------------------------------------------------------

bool StartOcclusionQuery(void** query)
{
    Bindings& current = Current();
    if (!query || !current.device || !current.context)
        return false;
    const D3D11_QUERY_DESC desc = {D3D11_QUERY_OCCLUSION, 0};
    ID3D11Query* made = nullptr;
    if (FAILED(current.device->CreateQuery(&desc, &made)))
        return false;
    current.context->Begin(made);
    *query = made;
    return true;
}

bool EndOcclusionQuery(void* query)
{
    if (!query || !Current().context)
        return false;
    // The result is not ready at this point; it becomes available once the GPU has worked through
    // the commands up to here.
    Current().context->End(static_cast<ID3D11Query*>(query));
    return true;
}

// Blocks until the count is there, returns it and releases the query, so it can be called once per
// query. A missing query or context gives 0, and in the latter case the query is not released.
unsigned int GetOcclusionQueryResult(void* handle)
{
    auto* query = static_cast<ID3D11Query*>(handle);
    ID3D11DeviceContext* context = Current().context;
    if (!query || !context)
        return 0;
    // Waits while the result is pending; an error ends the wait (no count).
    HRESULT hr;
    // Asking with no buffer and size 0 only tests for completion. Flags of 0 let the runtime
    // submit waiting commands, without which the loop might never end. S_FALSE is itself a success
    // code, so it has to be compared directly.
    while ((hr = context->GetData(query, nullptr, 0, 0)) == S_FALSE) {
    }
    UINT64 samples = 0;
    if (SUCCEEDED(hr) && FAILED(context->GetData(query, &samples, sizeof(samples), 0)))
        samples = 0;
    query->Release();
    // Only the low 32 bits are returned, so a count of 4294967301 would come back as 5.
    return static_cast<unsigned int>(samples & 0xFFFFFFFFu);
}

// Capabilities and exports that do nothing here -----------------------------------------------------

bool HeartBeat()
{
    return true;
}

void SetUserShaders(const NbVector<unsigned int>*, void*) {}

void SetForceImmediate(bool, void*) {}

// Returns true whatever was passed to SetForceImmediate, which stores nothing.
bool GetForceImmediate(void*)
{
    return true;
}

int ExecuteStream(void*)
{
    return 0;
}

void SetStream(void*, int, void*) {}

int SettingsChanged(void*, void*)
{
    return 0;
}

bool ContextBeingDeleted(void*)
{
    return true;
}

void DeviceLost(void*) {}

void DeviceReset(void*) {}

bool IncrementConstantBuffersOffset(void*, void*)
{
    return true;
}

// Always null, so there is never a buffer for DestroyBuffer to free. Vertex and index buffers come
// from their own allocating functions.
Buffer* CreateBuffer(const char*, int, int, const BufferUsage*, void*)
{
    return nullptr;
}

void DestroyBuffer(Buffer*, void*) {}

uint64_t GetBufferAddress(void*)
{
    return 0;
}

void MakeBufferResident(void*, bool) {}

bool IsBufferResident(void*)
{
    return false;
}

bool HasInstancing()
{
    return false;
}

bool HasBindlessTextures()
{
    return false;
}

bool HasUBOs()
{
    return false;
}

bool HasSSBOs()
{
    return false;
}

bool Has64BitSupport()
{
    return false;
}

bool HasBindlessIndirectRendering()
{
    return false;
}

// Holds for LoadFloatTextureRGB; LoadFloatTexture and Load3DTextureFloat return false for every
// call.
bool HasFloatTextures()
{
    return true;
}

bool HasQuads()
{
    return false;
}

}  // extern "C"

}  // namespace Nimbara
