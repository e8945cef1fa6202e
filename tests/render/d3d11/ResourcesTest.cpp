// Buffers, textures (TGA decoding and sub-loads included), render targets, cube targets, pixel
// read-back, occlusion queries and the exports that do nothing.
#include "D3D11Fixture.h"

#include <cstring>
#include <functional>

namespace {

using namespace Nimbara;
using NimbaraTest::D3D11RendererTest;

class D3D11Resources : public D3D11RendererTest
{
protected:
    // The base SetUp runs before Start, which works on what the fixture has prepared. The ASSERT
    // is fatal, so when Start returns null GoogleTest skips the test body and no test runs on a
    // renderer that didn't start.
    void SetUp() override
    {
        D3D11RendererTest::SetUp();
        ASSERT_NE(Start(), nullptr);
    }
    // The cast is unchecked, so pass only handles that really point to a DxTexture: those from the
    // texture loaders, or those a render texture or cube hands out as its texture. Render targets
    // and cubes themselves are cast to their own structs.
    static D3D11::DxTexture* AsTexture(void* texture) { return static_cast<D3D11::DxTexture*>(texture); }
};

// Gives each coordinate a different value, so a wrong index and a wrong component both show:
// MakeVertex(4) is at (4, 5, 6). Fields other than the position stay zero.
Vertex MakeVertex(float value)
{
    Vertex vertex = {};
    vertex.SetPosition(value, value + 1, value + 2, 1);
    return vertex;
}

// Follows one vertex buffer from allocation through ranged copies, locking and release, then does
// a shorter round for an index buffer.
TEST_F(D3D11Resources, VertexBuffersCopyTheRangesAsked)
{
    void* buffer = AllocateVertexBuffer(10, nullptr, nullptr, record);
    ASSERT_NE(buffer, nullptr);
    D3D11_BUFFER_DESC desc = {};
    static_cast<D3D11::DxVertexBuffer*>(buffer)->gpuBuffer->GetDesc(&desc);
    // 10 vertices of 48 bytes make 480. The staging buffer has to be as large as the GPU buffer,
    // because any vertex may be read or mapped through it.
    EXPECT_EQ(desc.ByteWidth, 480u);
    static_cast<D3D11::DxVertexBuffer*>(buffer)->stagingBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.ByteWidth, 480u);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_STAGING);

    Vertex written[10];
    for (int i = 0; i < 10; ++i)
        written[i] = MakeVertex(static_cast<float>(i));
    EXPECT_TRUE(UpdateVertexBuffer(buffer, 0, written, 10, false, record));
    Vertex read[3] = {};
    EXPECT_TRUE(GetVertexBuffer(buffer, 2, read, 3, record));
    // The read began at vertex 2, so read[0] is vertex 2 with x = 2, and read[2] is vertex 4 with
    // z = 4 + 2 = 6.
    EXPECT_EQ(read[0].x, 2.0f);
    EXPECT_EQ(read[2].z, 6.0f);
    // Ranges outside the buffer are refused before anything is touched.
    const struct {
        int first, count;
        bool accepted;
    } ranges[] = {{-1, 1, false}, {8, 3, false}, {0, 11, false},        {0, -1, false},
                  {10, 0, true},  {9, 1, true},  {0x7fffffff, 2, false}};
    // Both directions must agree on each range. {8, 3} would end at 11 of 10 vertices, while {10,
    // 0} is an empty range at the very end and is accepted. With 0x7fffffff + 2 the sum overflows
    // an int, so a check that simply adds the two could let it through. The accepted counts are at
    // most 1, which fits the three elements of read.
    for (const auto& r : ranges) {
        EXPECT_EQ(GetVertexBuffer(buffer, r.first, read, r.count, record), r.accepted) << r.first << "+" << r.count;
        EXPECT_EQ(UpdateVertexBuffer(buffer, r.first, written, r.count, false, record), r.accepted)
            << r.first << "+" << r.count;
    }
    // The accepted {9, 1} update passed the array from its start, for the buffer's last vertex.
    // Writing all ten again puts 9 back there, which the check of mapped[9].x needs.
    EXPECT_TRUE(UpdateVertexBuffer(buffer, 0, written, 10, false, record));
    // Lock, change, unlock: the GPU buffer holds the change.
    EXPECT_TRUE(LockVertexBuffer(buffer));
    // The pointer comes from GetVertices, not from LockVertexBuffer, and only one mapping may be
    // open: a second request returns null until UnlockVertexBuffer ends the first.
    Vertex* mapped = GetVertices(buffer, record);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped[9].x, 9.0f);
    mapped[9].x = 42;
    EXPECT_EQ(GetVertices(buffer, record), nullptr) << "already mapped";
    EXPECT_TRUE(UnlockVertexBuffer(buffer, record));
    // Reads through the copying export after the unlock, so the 42 must have travelled from the
    // mapped memory into the buffer and back.
    EXPECT_TRUE(GetVertexBuffer(buffer, 9, read, 1, record));
    EXPECT_EQ(read[0].x, 42.0f);
    EXPECT_TRUE(ReleaseVertexBuffer(buffer, record));
    // A null handle is reported as a failure instead of being followed, and a buffer of zero
    // vertices is not created at all.
    EXPECT_FALSE(ReleaseVertexBuffer(nullptr, record));
    EXPECT_EQ(AllocateVertexBuffer(0, nullptr, nullptr, record), nullptr);

    void* indices = AllocateIndexBuffer(3, nullptr, nullptr, record);
    // Index buffers need no lock call first: GetIndices maps by itself, and LockIndexBuffer does
    // nothing but answer true, as the last test checks. Each GetIndices still needs its
    // UnlockIndexBuffer before the next one.
    unsigned int* values = GetIndices(indices, record);
    ASSERT_NE(values, nullptr);
    values[2] = 7;
    EXPECT_TRUE(UnlockIndexBuffer(indices, record));
    EXPECT_EQ(GetIndices(indices, record)[2], 7u);
    EXPECT_TRUE(UnlockIndexBuffer(indices, record));
    EXPECT_TRUE(ReleaseIndexBuffer(indices, record));
    EXPECT_EQ(StandIn::InvalidCalls(), 0);
}

// Sends each source layout through its loader and compares the texels read back. The widths are
// mostly odd and there is more than one row or slice where it matters, so code that took the
// mapped pitch for the packed row size would misplace the later rows.
TEST_F(D3D11Resources, TexturesAreWrittenAtTheMappedPitches)
{
    // 3 x 2 luminance-alpha texels become (L, L, L, A).
    const unsigned char la[12] = {10, 1, 20, 2, 30, 3, 40, 4, 50, 5, 60, 6};
    void* texture = nullptr;
    ASSERT_TRUE(LoadTexture(la, 3, 2, &texture, false, true, nullptr, record));
    std::vector<uint8_t> bytes = ReadTexture(AsTexture(texture)->texture, 4);
    ASSERT_EQ(bytes.size(), 24u);
    // Bytes 12 to 15 are texel 3, the first of the second row: its source pair (40, 4) becomes
    // (40, 40, 40, 4). Byte 23 is the alpha of the last texel, 6.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 16), std::vector<uint8_t>({40, 40, 40, 4}));
    EXPECT_EQ(bytes[23], 6);
    EXPECT_EQ(GetNativeTexture(texture), AsTexture(texture)->view);
    // The one true flag of the LoadTexture call above must arrive as the vertical wrap setting.
    EXPECT_TRUE(AsTexture(texture)->wrapT);
    EXPECT_TRUE(ReleaseTexture(texture));

    // Copying 3 x 2 RGBA texels into a 2 x 1 texture writes what fits.
    ASSERT_TRUE(CreateLuminanceTexture(2, 1, &texture, nullptr));
    const unsigned char rgba[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                    13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // In spite of its name, the function takes four bytes per texel here. Only the first two
    // texels of the first source row fit, so the result is rgba[0] to rgba[7]; the third texel
    // must not spill over and the second row is dropped.
    EXPECT_TRUE(CopyLuminanceIntoTexture(texture, 3, 2, rgba));
    EXPECT_EQ(ReadTexture(AsTexture(texture)->texture, 4), std::vector<uint8_t>(rgba, rgba + 8));
    EXPECT_TRUE(ReleaseTexture(texture));

    const unsigned char voxels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // One byte per voxel, 3 x 2 x 2 = 12. Both the row and the slice pitch have to be respected
    // for the bytes to come back in order.
    ASSERT_TRUE(Load3DTexture(voxels, 3, 2, 2, &texture, false, false, true, nullptr, record));
    EXPECT_EQ(ReadTexture(AsTexture(texture)->texture, 1), std::vector<uint8_t>(voxels, voxels + 12));
    EXPECT_TRUE(ReleaseTexture(texture));

    const float rgb[6] = {0.5f, 0.25f, 1, 2, 3, 4};
    ASSERT_TRUE(LoadFloatTextureRGB(rgb, 2, 1, &texture, nullptr, record));
    bytes = ReadTexture(AsTexture(texture)->texture, 16);
    float texels[8];
    std::memcpy(texels, bytes.data(), sizeof(texels));
    // Three floats per texel become four. Index 3 is the alpha added to the first texel, 1, and
    // index 6 is the blue of the second texel, the last source value 4.
    EXPECT_EQ(texels[3], 1.0f);
    EXPECT_EQ(texels[6], 4.0f);
    EXPECT_TRUE(ReleaseTexture(texture));

    // 4 x 4 x 1 RGB: BC1 is possible (sides of 4) and kept; 3 x 3 x 1 stays RGBA8.
    std::vector<unsigned char> colours(4 * 4 * 3, 100);
    ASSERT_TRUE(Load3DTextureRGB(colours.data(), 4, 4, 1, &texture, false, false, false, nullptr, record));
    D3D11_TEXTURE3D_DESC desc = {};
    static_cast<ID3D11Texture3D*>(AsTexture(texture)->texture)->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_BC1_UNORM);
    EXPECT_TRUE(ReleaseTexture(texture));
    // The same colour array serves again: 3 x 3 x 3 = 27 of its 48 bytes are used. BC1 stores
    // blocks of 4 x 4 texels, which sides of 3 don't fill, hence the uncompressed format with an
    // alpha of 255 added.
    ASSERT_TRUE(Load3DTextureRGB(colours.data(), 3, 3, 1, &texture, false, false, false, nullptr, record));
    static_cast<ID3D11Texture3D*>(AsTexture(texture)->texture)->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(ReadTexture(AsTexture(texture)->texture, 4)[3], 255);
    EXPECT_TRUE(ReleaseTexture(texture));
    EXPECT_FALSE(Load3DTextureFloat(nullptr, 1, 1, 1, &texture, false, false, false, nullptr, record));
}

// Overwrites a box that hangs over the texture's far corner, then checks all 18 texels, so that a
// write that is misplaced or wraps into the next row is seen.
TEST_F(D3D11Resources, SubLoadRewritesOnlyItsBoxAndStaysInside)
{
    // A 3 x 3 x 2 two-channel texture of (index, 200).
    std::vector<unsigned char> voxels;
    // Texel i holds the pair (i, 200), where i = x + 3y + 9z, so every texel can be told apart
    // from its neighbours.
    for (int i = 0; i < 18; ++i) {
        voxels.push_back(static_cast<unsigned char>(i));
        voxels.push_back(200);
    }
    void* texture = nullptr;
    ASSERT_TRUE(Load3DTextureLA(voxels.data(), 3, 3, 2, &texture, false, false, false, nullptr, record));
    // A 2 x 2 x 2 box at (2, 2, 1): only texel (2, 2, 1) lies inside the texture.
    const unsigned char box[16] = {7, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The sizes come first, then the offsets, then the row pitch (2 texels x 2 bytes = 4) and the
    // slice pitch (2 rows x 4 = 8). The box is clipped rather than refused, and its first texel
    // (7, 9) is the only one written.
    EXPECT_TRUE(SubLoad3DTextureLA(box, 2, 2, 2, 2, 2, 1, 4, 8, texture, record));
    const std::vector<uint8_t> bytes = ReadTexture(AsTexture(texture)->texture, 2);
    for (int i = 0; i < 18; ++i) {
        // Texel (2, 2, 1) has index 2 + 3 x 2 + 9 = 17. The sub-load stores the two bytes swapped,
        // so (7, 9) reads back as (9, 7), whereas the full load above kept the source order.
        if (i == 17) {
            EXPECT_EQ(bytes[2 * i], 9) << "the source's second byte first";
            EXPECT_EQ(bytes[2 * i + 1], 7);
        } else {
            EXPECT_EQ(bytes[2 * i], i) << "texel " << i << " kept";
            EXPECT_EQ(bytes[2 * i + 1], 200) << "texel " << i << " kept";
        }
    }
    EXPECT_FALSE(SubLoad3DTextureLA(box, 2, 2, 1, 0, 0, 0, 3, 8, texture, record)) << "row pitch below 2 x width";
    // A negative offset is refused outright, unlike a box that runs past the far side, which is
    // clipped. A null texture is refused as well.
    EXPECT_FALSE(SubLoad3DTextureLA(box, 1, 1, 1, -1, 0, 0, 2, 2, texture, record));
    EXPECT_FALSE(SubLoad3DTextureLA(box, 1, 1, 1, 0, 0, 0, 2, 2, nullptr, record));
    EXPECT_TRUE(ReleaseTexture(texture));
}

// Builds a TGA file in memory: an 18-byte header, the optional identifier, then the pixel bytes
// exactly as given. Width and height are stored low byte first, and header bytes not set here stay
// zero. Nothing checks that the pixels match the size or type, which is how the broken files below
// are made.
std::string Tga(int type, int width, int height, int bits, const std::vector<uint8_t>& pixels, int idLength = 0)
{
    std::string file(18, '\0');
    file[0] = static_cast<char>(idLength);
    file[2] = static_cast<char>(type);
    file[12] = static_cast<char>(width & 0xff);
    file[13] = static_cast<char>(width >> 8);
    file[14] = static_cast<char>(height & 0xff);
    file[15] = static_cast<char>(height >> 8);
    file[16] = static_cast<char>(bits);
    file += std::string(idLength, 'x');
    file += std::string(pixels.begin(), pixels.end());
    return file;
}

// Types 2 and 3 are plain colour and grey, and 10 is run-length coded. Colours are stored blue
// first, so {1, 2, 3} decodes to (3, 2, 1, 255). In a packet header the top bit marks a run and
// the low seven bits hold the count less one: 0x81 repeats one texel twice, 0x01 is followed by
// two raw texels, and 0x82 asks for three texels in an image of two. Every image is one row high,
// so row order plays no part.
TEST_F(D3D11Resources, TgaFilesDecodeOrAreRefused)
{
    const struct {
        const char* what;
        std::string file;
        std::vector<uint8_t> texels;  // empty: refused
    } cases[] = {
        {"24-bit true colour", Tga(2, 2, 1, 24, {1, 2, 3, 4, 5, 6}), {3, 2, 1, 255, 6, 5, 4, 255}},
        {"32-bit true colour with an identifier", Tga(2, 1, 1, 32, {1, 2, 3, 4}, 3), {3, 2, 1, 4}},
        {"grey", Tga(3, 2, 1, 8, {9, 80}), {9, 9, 9, 255, 80, 80, 80, 255}},
        {"a run of two", Tga(10, 2, 1, 24, {0x81, 1, 2, 3}), {3, 2, 1, 255, 3, 2, 1, 255}},
        {"a raw packet of two", Tga(10, 2, 1, 32, {0x01, 1, 2, 3, 4, 5, 6, 7, 8}), {3, 2, 1, 4, 7, 6, 5, 8}},
        {"a grey run", Tga(10, 2, 1, 8, {0x81, 7}), {7, 7, 7, 255, 7, 7, 7, 255}},
        {"a run beyond the image", Tga(10, 2, 1, 24, {0x82, 1, 2, 3}), {}},
        {"run-length data cut short", Tga(10, 2, 1, 24, {0x01, 1, 2, 3}), {}},
        {"pixels cut short", Tga(2, 2, 1, 24, {1, 2, 3}), {}},
        {"16 bits per pixel", Tga(2, 1, 1, 16, {1, 2}), {}},
        {"colour-mapped", Tga(1, 1, 1, 8, {1}), {}},
        {"zero width", Tga(2, 0, 1, 24, {}), {}},
        {"a header cut short", std::string(10, '\0'), {}},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file, so a texture kept from an earlier case would fail
        // the comparison.
        folder.Write("Textures/image.tga", c.file);
        // A marker that is neither null nor a real handle, so a failed load that stores null in
        // the handle is noticed too.
        void* texture = reinterpret_cast<void*>(0x1);
        // '\' and another case resolve to the file as stored.
        const bool loaded = LoadTextureFromFile("textures\\IMAGE.TGA", &texture, true, true, nullptr, record);
        EXPECT_EQ(loaded, !c.texels.empty()) << c.what;
        if (!loaded) {
            EXPECT_EQ(texture, reinterpret_cast<void*>(0x1)) << c.what << ": the handle is untouched";
            continue;
        }
        EXPECT_EQ(ReadTexture(AsTexture(texture)->texture, 4), c.texels) << c.what;
        EXPECT_FALSE(AsTexture(texture)->wrapR);
        EXPECT_TRUE(ReleaseTexture(texture));
    }
    void* texture = nullptr;
    EXPECT_FALSE(LoadTextureFromFile("Textures/missing.tga", &texture, false, false, nullptr, record));
}

// Checks that a target saves the host's bound view and gives it back, using the view's reference
// count, and that pixels are addressed from the bottom row up.
TEST_F(D3D11Resources, RenderTargetsReadBackFromTheBottomAndRestoreTheHostViews)
{
    ID3D11Texture2D* hostTexture = MakeTargetTexture(4, 4);
    ID3D11RenderTargetView* hostView = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(hostTexture, nullptr, &hostView), S_OK);
    Immediate()->OMSetRenderTargets(1, &hostView, nullptr);
    // Counts the host's own reference and the one the context holds while the view is bound. The
    // later comparisons are relative to this number.
    const UINT hostRefs = StandIn::RefCount(hostView);

    void* target = nullptr;
    ASSERT_TRUE(InitRenderTarget(5, 4, &target));
    uint8_t pixels[64] = {};
    EXPECT_FALSE(GetPixels(0, 0, 1, 1, pixels, false, record)) << "no current target";
    ASSERT_TRUE(MakeRenderTargetCurrent(target));
    EXPECT_EQ(StandIn::RefCount(hostView), hostRefs) << "unbound, held by the target instead";
    // Rows 0 to 3 from the top get the values 10, 20, 30, 40 in red.
    auto* dx = static_cast<D3D11::DxRenderTarget*>(target);
    for (int row = 0; row < 4; ++row) {
        const uint8_t rgba[20] = {static_cast<uint8_t>(10 * (row + 1)), 0, 0, 255};
        // The right, bottom and back sides of a box are exclusive, so this covers one texel at x 0
        // of the given row. Only the first four bytes of rgba are used.
        const D3D11_BOX line = {0, static_cast<UINT>(row), 0, 1, static_cast<UINT>(row + 1), 1};
        Immediate()->UpdateSubresource(dx->texture, 0, &line, rgba, 20, 0);
    }
    // (x 0, y 1 from the bottom, 1 x 2): the rows second and third from the bottom, top first.
    ASSERT_TRUE(GetPixels(0, 1, 1, 2, pixels, false, record));
    // The target is 4 rows high, so y 1 and height 2 from the bottom are rows 1 and 2 from the
    // top, with the values 20 and 30. At width 1 the rows are packed 4 bytes apart, which puts the
    // second at pixels[4].
    EXPECT_EQ(pixels[0], 20);
    EXPECT_EQ(pixels[4], 30);
    const struct {
        int x, y, w, h;
    } refused[] = {{0, 0, 5, 4}, {0, 0, 4, 4}, {0, 0, 5, 3}, {0, 0, 0, 2}, {0, 0, 2, 0}, {-1, 0, 1, 1}, {0, 0, -2, 1}};
    // A rectangle that reaches the full width of 5 or the full height of 4 is refused, even though
    // it would lie within the target. The 4 x 3 copy below stays one short on both sides and is
    // accepted.
    for (const auto& r : refused)
        EXPECT_FALSE(GetPixels(r.x, r.y, r.w, r.h, pixels, false, record))
            << r.x << " " << r.y << " " << r.w << " " << r.h;
    EXPECT_TRUE(CopyLuminanceFromScreen(0, 0, 4, 3, pixels));
    EXPECT_TRUE(RestoreRenderTarget(target));
    ID3D11RenderTargetView* bound = nullptr;
    Immediate()->OMGetRenderTargets(1, &bound, nullptr);
    EXPECT_EQ(bound, hostView);
    // OMGetRenderTargets adds a reference to the view it returns, so it must be released before
    // the count is compared.
    bound->Release();
    EXPECT_EQ(StandIn::RefCount(hostView), hostRefs);
    // Made current twice: the views saved the first time are given back, not leaked.
    ASSERT_TRUE(MakeRenderTargetCurrent(target));
    ASSERT_TRUE(MakeRenderTargetCurrent(target));
    EXPECT_TRUE(RestoreRenderTarget(target));
    // After this restore the host view is neither bound nor saved by the target, so the context's
    // reference is gone. That's why the test binds the view again below.
    EXPECT_EQ(StandIn::RefCount(hostView), hostRefs - 1) << "only the host's own reference is left";
    EXPECT_TRUE(ReleaseRenderTarget(target));
    Immediate()->OMSetRenderTargets(1, &hostView, nullptr);

    void* texture = nullptr;
    ASSERT_TRUE(InitRenderTexture(4, 4, &texture, nullptr, record));
    ASSERT_TRUE(MakeRenderTextureCurrent(texture, true, record));
    // The count covers the whole test, so it also shows that making the plain render target
    // current cleared nothing; only the render texture, asked to clear, did.
    EXPECT_EQ(StandIn::RenderTargetClears(), 1);
    EXPECT_FALSE(GetPixels(0, 0, 1, 1, pixels, false, record)) << "a render texture has no staging copy";
    EXPECT_TRUE(BindRenderTexture(texture, nullptr, record));
    void* handle = nullptr;
    EXPECT_TRUE(GetRenderTextureTextureHandle(texture, &handle, record));
    // The handle is a texture over the render texture's own shader view, and it is not released
    // separately here.
    EXPECT_EQ(AsTexture(handle)->view, static_cast<D3D11::DxRenderTarget*>(texture)->shaderResourceView);
    EXPECT_TRUE(ReleaseRenderTexture(texture, record));
    // Unbinding first leaves the host's references as the last ones, so the two releases below
    // really free the view and its texture.
    Immediate()->OMSetRenderTargets(0, nullptr, nullptr);
    hostView->Release();
    hostTexture->Release();
    EXPECT_EQ(StandIn::InvalidCalls(), 0);
}

// Draws into one face of a cube, then binds the cube for reading, and finally makes a creation
// fail halfway.
TEST_F(D3D11Resources, CubeTargetsDrawOneFaceWithTheSharedDepth)
{
    void* cube = nullptr;
    ASSERT_TRUE(InitRenderTextureCube(8, 8, &cube, true, true, nullptr, record));
    auto* dx = static_cast<D3D11::DxCubeTarget*>(cube);
    EXPECT_TRUE(MakeRenderTextureCubeCurrent(cube, true, 3, record));
    EXPECT_EQ(StandIn::RenderTargetClears(), 1);
    EXPECT_EQ(StandIn::DepthStencilClears(), 1);
    ID3D11RenderTargetView* bound = nullptr;
    ID3D11DepthStencilView* depth = nullptr;
    Immediate()->OMGetRenderTargets(1, &bound, &depth);
    EXPECT_EQ(bound, dx->faceViews[3]);
    EXPECT_EQ(depth, dx->depthView);
    bound->Release();
    depth->Release();
    // Faces run from 0 to 5, so 6 is refused; the bindings checked so far belong to face 3.
    EXPECT_FALSE(MakeRenderTextureCubeCurrent(cube, false, 6, record));
    EXPECT_TRUE(BindRenderTextureCube(cube, record));
    // Mip levels are generated once, when the cube is bound for reading after drawing. The face
    // must also be off the output by then, since Direct3D doesn't allow one resource to be both
    // render target and shader input.
    EXPECT_EQ(StandIn::MipGenerations(), 1);
    Immediate()->OMGetRenderTargets(1, &bound, nullptr);
    EXPECT_EQ(bound, nullptr);
    void* handle = nullptr;
    EXPECT_TRUE(GetRenderTextureCubeTextureHandle(cube, &handle));
    EXPECT_EQ(AsTexture(handle)->view, dx->cubeView);
    EXPECT_TRUE(ReleaseRenderTextureCube(cube, record));
    // Any failed creation fails the whole cube and keeps nothing.
    StandIn::FailNthCreate(5);
    EXPECT_FALSE(InitRenderTextureCube(8, 8, &cube, false, true, nullptr, record));
    EXPECT_EQ(StandIn::LiveObjects("Texture2D"), 0);
}

// Getting the result blocks by polling until the query answers or fails, and it also ends the
// query's life, so a query handle must not be used after GetOcclusionQueryResult.
TEST_F(D3D11Resources, OcclusionQueriesWaitForTheScriptedResult)
{
    // A script gives the number of polls answered with not ready, the final result and the sample
    // count. A failure takes one poll after the waiting ones (2 + 1 = 3) and yields 0; a success
    // takes one more (3 + 2 = 5). The 64-bit count is cut to its low 32 bits, so 0x100000009 gives
    // 9.
    const struct {
        StandIn::QueryScript script;
        unsigned int expected;
        int polls;  // GetData calls
    } cases[] = {{{0, S_OK, 42}, 42, 2},
                 {{3, S_OK, 0x100000009ull}, 9, 5},
                 {{2, DXGI_ERROR_DEVICE_REMOVED, 0}, 0, 3},
                 {{0, E_FAIL, 0}, 0, 1}};
    for (const auto& c : cases) {
        StandIn::ScriptQuery(c.script);
        const int before = StandIn::QueryPolls();
        void* query = nullptr;
        ASSERT_TRUE(StartOcclusionQuery(&query));
        EXPECT_TRUE(EndOcclusionQuery(query));
        EXPECT_EQ(GetOcclusionQueryResult(query), c.expected);
        EXPECT_EQ(StandIn::QueryPolls() - before, c.polls);
        EXPECT_EQ(StandIn::LiveObjects("Query"), 0) << "the result frees the query";
    }
    EXPECT_EQ(GetOcclusionQueryResult(nullptr), 0u);
    EXPECT_FALSE(EndOcclusionQuery(nullptr));
    EXPECT_FALSE(StartOcclusionQuery(nullptr));
}

// Pins down the answers of exports that have no work to do in this renderer, and checks that
// calling them creates and draws nothing.
TEST_F(D3D11Resources, TheExportsThatDoNothingAnswerAsTheyShould)
{
    // Each call is wrapped as a function returning bool, so results of other types are reduced to
    // a comparison, with null, 0 or -1. Nothing runs while the table is built; the calls happen in
    // the loop below, where a failure is reported by name.
    const struct {
        const char* name;
        std::function<bool()> call;
        bool expected;
    } cases[] = {
        {"HasFloatTextures", [] { return HasFloatTextures(); }, true},
        {"GetForceImmediate", [this] { return GetForceImmediate(record); }, true},
        {"HeartBeat", [] { return HeartBeat(); }, true},
        {"IncrementConstantBuffersOffset", [this] { return IncrementConstantBuffersOffset(nullptr, record); }, true},
        {"IncrementOffsetIndex", [this] { return IncrementOffsetIndex(nullptr, record); }, true},
        {"ContextBeingDeleted", [] { return ContextBeingDeleted(nullptr); }, true},
        {"EnableTexture3D", [this] { return EnableTexture3D(true, record); }, true},
        {"UnsetVertexBuffer", [this] { return UnsetVertexBuffer(record); }, true},
        {"UnsetIndexBuffer", [this] { return UnsetIndexBuffer(record); }, true},
        {"LockIndexBuffer", [this] { return LockIndexBuffer(nullptr, record); }, true},
        {"Has64BitSupport", [] { return Has64BitSupport(); }, false},
        {"HasBindlessIndirectRendering", [] { return HasBindlessIndirectRendering(); }, false},
        {"HasBindlessTextures", [] { return HasBindlessTextures(); }, false},
        {"HasInstancing", [] { return HasInstancing(); }, false},
        {"HasPointSprites", [] { return HasPointSprites(); }, false},
        {"HasQuads", [] { return HasQuads(); }, false},
        {"HasSSBOs", [] { return HasSSBOs(); }, false},
        {"HasUBOs", [] { return HasUBOs(); }, false},
        {"IsBufferResident", [] { return IsBufferResident(nullptr); }, false},
        {"EnablePointSprites", [] { return EnablePointSprites(); }, false},
        {"DisablePointSprites", [] { return DisablePointSprites(); }, false},
        {"EnableLighting", [this] { return EnableLighting(true, record); }, false},
        {"DrawQuads", [this] { return DrawQuads(0, 4, record); }, false},
        {"DrawMultiStrips", [this] { return DrawMultiStrips(nullptr, record); }, false},
        {"DrawStripInstanced", [this] { return DrawStripInstanced(nullptr, 0, 1, 1, 1, 0, record); }, false},
        {"SetPixels", [this] { return SetPixels(0, 0, 1, 1, nullptr, record); }, false},
        {"SetConstantInt", [] { return SetConstantInt(nullptr, "x", 1); }, false},
        {"PreConstantsSet", [] { return PreConstantsSet(nullptr); }, false},
        {"PostConstantsSet", [] { return PostConstantsSet(nullptr); }, false},
        {"Draw2DText", [] { return Draw2DText(0, 0, "text"); }, false},
        {"LoadFloatTexture", [this] { return LoadFloatTexture(nullptr, 1, 1, nullptr, nullptr, record); }, false},
        {"CreateBuffer", [this] { return CreateBuffer("b", 0, 16, nullptr, record) != nullptr; }, false},
        {"LoadShaderFromSource",
         [this] { return LoadShaderFromSource("x", nullptr, nullptr, false, nullptr, record) != nullptr; }, false},
        {"GetLineShader", [this] { return GetLineShader(record) != nullptr; }, false},
        {"GetBufferAddress", [] { return GetBufferAddress(nullptr) != 0; }, false},
        {"GetTextureAddress", [] { return GetTextureAddress(nullptr) != 0; }, false},
        {"GetShaderProgramObject", [] { return GetShaderProgramObject(nullptr) != 0; }, false},
        {"GetConstantLocation", [] { return GetConstantLocation(nullptr, "x") == -1; }, true},
    };
    // Taken after SetUp, so objects created while the renderer started don't count. The same
    // number must stand after every call below.
    const int creates = StandIn::CreateCalls();
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    // The ones without a result leave the device alone.
    DestroyBuffer(nullptr, record);
    DeleteShader(nullptr, record);
    DeviceLost(record);
    DeviceReset(record);
    EXPECT_EQ(ExecuteStream(record), 0);
    MakeBufferResident(nullptr, true);
    MakeTextureAddressResident(0);
    SetConstantMatrix4AtLocation(nullptr, 0, nullptr, record);
    SetConstantVector4AtLocation(nullptr, 0, nullptr, record);
    SetForceImmediate(true, record);
    SetStream(nullptr, 0, record);
    SetUserShaders(nullptr, record);
    EXPECT_EQ(SettingsChanged(nullptr, record), 0);
    EXPECT_EQ(StandIn::CreateCalls(), creates);
    EXPECT_TRUE(StandIn::Draws().empty());
}

}  // namespace
