// The renderer of precompiled shaders on a stand-in device: the built-in set, the sampler table,
// uploads at draws, the snapshot through the maps, texture registers, user shaders and the switch
// exports. Shader files are placeholder bytes (the stand-in keeps shader code opaque; its input
// layouts only need the signature mark at the start); the maps are the shipped ones.
#include "D3D11_1Renderer.h"
#include "TempFolder.h"

#include <D3D11StandIn.h>
#include <Nimbara/ResourceLoader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

using namespace Nimbara;
using namespace Nimbara::D3D11;

namespace {

// The mark contains a zero byte, so its length of 7 is passed explicitly; built from the bare
// literal, the string would stop after 6 characters. Appending the name gives each file different
// bytes.
std::string Placeholder(const std::string& name)
{
    return std::string("NBSIG1\0", 7) + name;
}

// Reads from the source tree, so the built-in shaders are tested with the real variable names,
// sizes and offsets.
std::string Shipped(const std::string& name)
{
    return NimbaraTest::ReadFile(std::string(NIMBARA_SOURCE_DIR) + "/Resources/Shaders/" + name);
}

// Writes a variable map by hand: both texture registers, a 0 or 1 that tells whether a variable
// block follows, then the block's size, the number of variables, and for each its name length,
// name, size and offset. MapBytes(9999, 0, {{"gTexture2D", 4}}) gives 9999, 0, 1, 64, 1, 10, the
// ten letters, 4 and 0, which makes 42 bytes.
std::string MapBytes(int32_t register0, int32_t register1, const std::vector<std::pair<std::string, int>>& variables)
{
    std::string out;
    // Appends the four bytes in the order of the machine that runs the test.
    auto put = [&](int32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); };
    put(register0);
    put(register1);
    put(variables.empty() ? 0 : 1);
    if (!variables.empty()) {
        // Each variable gets 64 bytes, enough for a 4 x 4 float matrix, whatever its own size.
        // This has to agree with the step of the offset below; a variable larger than 64 bytes
        // would run into its neighbour.
        put(16 * int32_t(variables.size()) * 4);
        put(int32_t(variables.size()));
        int32_t offset = 0;
        for (const auto& variable : variables) {
            // The length comes first because the name is written without a terminating zero.
            put(int32_t(variable.first.size()));
            out += variable.first;
            put(variable.second);
            put(offset);
            offset += 64;
        }
    }
    return out;
}

// Fixture that puts the built-in shaders into a temporary folder and makes a device, but leaves
// the start to the test. A test can therefore replace or remove files first. TearDown then fails
// any test that leaves an object alive or releases one too often.
class D3D11_1Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StandIn::Reset();
        // The three stages of the built-in set. The code is a placeholder, while the map next to
        // it, named after the file with .vars added, is the shipped one.
        for (const char* stage : {"vert", "frag", "geom"}) {
            const std::string file = std::string("Shaders/Nimbara-") + stage + ".cso";
            folder.Write(file, Placeholder(file));
            folder.Write(file + ".vars", Shipped(std::string("Nimbara-") + stage + ".cso.vars"));
        }
        loader.SetResourceDirPath((folder.Path() + "/").c_str());
        D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_1;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                    &device, nullptr, nullptr),
                  S_OK);
        device->GetImmediateContext(&context);
        context->Release();  // the device keeps it
    }
    // The renderer has to go before the device, and the leak check comes after both. Textures and
    // index buffers that a test made must be released by that test, or they are counted here.
    void TearDown() override
    {
        Stop();
        device->Release();
        EXPECT_EQ(StandIn::LiveObjects(), 0) << StandIn::DescribeLiveObjects();
        EXPECT_EQ(StandIn::OverReleases(), 0);
        StandIn::Reset();
    }
    // Starts the renderer on the fixture's device and stores the result, null on failure, in the
    // field that Stop and TearDown use. Starting again without clearing that field loses track of
    // the earlier record.
    RendererContext* Start()
    {
        record = static_cast<RendererContext*>(static_cast<D3D11Context*>(SetEnvironment(
            true, device, &loader, nullptr, nullptr, nullptr, false, nullptr, nullptr, false, false, nullptr, false)));
        return record;
    }
    // Does nothing after a failed start or a second call, because the field is cleared once the
    // record is shut down. The pointer is cast back to D3D11Context, the type in which Start
    // received it.
    void Stop()
    {
        if (record) {
            EXPECT_TRUE(ShutdownShaderSystem(static_cast<D3D11Context*>(record)));
        }
        record = nullptr;
    }
    // A 2 x 2 RGBA texture handle.
    DxTexture* Texture(bool wrapS, bool wrapT)
    {
        // Four pixels of four bytes. The contents do not matter to the tests, which look at the
        // wrap flags, the view and the register. The caller releases the handle with
        // ReleaseTexture.
        const unsigned char pixels[16] = {};
        void* handle = nullptr;
        EXPECT_TRUE(LoadTexture(pixels, 2, 2, &handle, wrapS, wrapT, nullptr, nullptr));
        return static_cast<DxTexture*>(handle);
    }
    void* IndexBuffer() { return AllocateIndexBuffer(4, nullptr, nullptr, nullptr); }
    // Reads the value from the map's own memory, not from the constant buffer, so a setter can be
    // checked before any draw has uploaded it. A missing name fails the test and yields zero.
    template <typename T> static T Value(const ShaderVariables* map, const char* name)
    {
        T value{};
        EXPECT_TRUE(map->Get(name, &value, sizeof(value))) << name;
        return value;
    }
    // Returns a vector so that four components can be compared in one expression and are all
    // printed on failure.
    static std::vector<float> Color4(const ShaderVariables* map, const char* name)
    {
        std::vector<float> value(4);
        EXPECT_TRUE(map->Get(name, value.data(), 16)) << name;
        return value;
    }

    NimbaraTest::TempFolder folder;
    ResourceLoader loader;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    RendererContext* record = nullptr;
};

}  // namespace

// The counts are the sizes of the tables: 8 depth states for three on/off switches and 121 blend
// states for 11 x 11 pairs of codes. A changed table has to be matched here.
TEST_F(D3D11_1Test, StartMakesTheBuiltInSetTheStateTablesAndTheSamplers)
{
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(StandIn::LiveObjects("VertexShader"), 1);
    EXPECT_EQ(StandIn::LiveObjects("PixelShader"), 1);
    EXPECT_EQ(StandIn::LiveObjects("GeometryShader"), 1);
    EXPECT_EQ(StandIn::LiveObjects("DepthStencilState"), 8);
    EXPECT_EQ(StandIn::LiveObjects("RasterizerState"), 3);
    EXPECT_EQ(StandIn::LiveObjects("BlendState"), 121);
    EXPECT_EQ(StandIn::LiveObjects("SamplerState"), 7);
    EXPECT_EQ(StandIn::LiveObjects("Effect"), 0);
    // The getter adds a reference, so the pointer is released after the comparison like the others
    // read back in these tests.
    ID3D11InputLayout* bound = nullptr;
    context->IAGetInputLayout(&bound);
    EXPECT_EQ(bound, record->inputLayout);
    SafeRelease(bound);
    for (ShaderVariables* map : {record->vertexVariables, record->pixelVariables, record->geometryVariables}) {
        ASSERT_NE(map, nullptr);
        EXPECT_NE(map->constantBuffer, nullptr);
        EXPECT_EQ(map->variables.count(NbString("gMVP")), 1u);
    }
    // The shipped maps name a register for texture unit 0 in the pixel stage alone, so enabling a
    // texture there leaves the vertex stage without one.
    EXPECT_TRUE(record->pixelVariables->hasTextureRegister0);
    EXPECT_FALSE(record->vertexVariables->hasTextureRegister0);
}

TEST_F(D3D11_1Test, TheSevenSamplersFollowTheTable)
{
    ASSERT_NE(Start(), nullptr);
    constexpr auto C = D3D11_TEXTURE_ADDRESS_CLAMP;
    constexpr auto W = D3D11_TEXTURE_ADDRESS_WRAP;
    // Slots 0 to 3 are the four clamp and wrap combinations of U and V with linear filtering, in
    // the order clamp-clamp, clamp-wrap, wrap-wrap, wrap-clamp. Slot 5 is the one that also wraps
    // W. Shaders find samplers by slot, so the order matters as much as the contents.
    const struct {
        D3D11_FILTER filter;
        D3D11_TEXTURE_ADDRESS_MODE u, v, w;
    } table[kSamplerStates] = {
        {D3D11_FILTER_MIN_MAG_MIP_LINEAR, C, C, C},       {D3D11_FILTER_MIN_MAG_MIP_LINEAR, C, W, C},
        {D3D11_FILTER_MIN_MAG_MIP_LINEAR, W, W, C},       {D3D11_FILTER_MIN_MAG_MIP_LINEAR, W, C, C},
        {D3D11_FILTER_MIN_MAG_MIP_POINT, W, W, C},        {D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT, W, W, W},
        {D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT, W, W, C},
    };
    for (int slot = 0; slot < kSamplerStates; ++slot) {
        SCOPED_TRACE(slot);
        D3D11_SAMPLER_DESC desc = {};
        record->samplerStates[slot]->GetDesc(&desc);
        EXPECT_EQ(desc.Filter, table[slot].filter);
        EXPECT_EQ(desc.AddressU, table[slot].u);
        EXPECT_EQ(desc.AddressV, table[slot].v);
        EXPECT_EQ(desc.AddressW, table[slot].w);
        EXPECT_EQ(desc.MipLODBias, 0.0f);
        EXPECT_EQ(desc.MaxAnisotropy, 1u);
        EXPECT_EQ(desc.ComparisonFunc, D3D11_COMPARISON_ALWAYS);
        EXPECT_EQ(desc.BorderColor[0] + desc.BorderColor[1] + desc.BorderColor[2] + desc.BorderColor[3], 0.0f);
        EXPECT_EQ(desc.MinLOD, 0.0f);
        // No upper limit on the mip level, so the whole chain of a texture can be sampled.
        EXPECT_EQ(desc.MaxLOD, FLT_MAX);
    }
    // EnableTexture (and BindShader) bind them together to slots 0-6 of the vertex and pixel stages.
    DxTexture* texture = Texture(true, false);
    // The texture wraps in one direction only, yet all seven samplers are expected in both stages:
    // enabling a texture binds the whole set and does not pick one to suit the texture.
    ASSERT_TRUE(EnableTexture(texture, 0, nullptr));
    ID3D11SamplerState* vertex[kSamplerStates] = {};
    ID3D11SamplerState* pixel[kSamplerStates] = {};
    context->VSGetSamplers(0, kSamplerStates, vertex);
    context->PSGetSamplers(0, kSamplerStates, pixel);
    for (int slot = 0; slot < kSamplerStates; ++slot) {
        EXPECT_EQ(vertex[slot], record->samplerStates[slot]);
        EXPECT_EQ(pixel[slot], record->samplerStates[slot]);
        SafeRelease(vertex[slot]);
        SafeRelease(pixel[slot]);
    }
    ReleaseTexture(texture);
}

TEST_F(D3D11_1Test, AMissingBuiltInFileOrFailedCreationGivesNullAndKeepsNothing)
{
    // Every create of the start, failed in turn: each must give null and leave nothing alive.
    // Every create of the start failed in turn. A failed constant buffer leaves its map without one
    // and a failed blend state its entry null; anything else gives null and keeps nothing.
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        StandIn::FailNthCreate(n);
        const bool made = Start() != nullptr;
        // Disarmed before anything else is created, so a failure that was not used up cannot hit a
        // later step.
        StandIn::FailNthCreate(0);
        int degraded = 0;
        // The record may be looked into only after a successful start. If one blend state failed,
        // 120 are alive and the result is 1; if a constant buffer failed, its map adds 1.
        if (made) {
            degraded = 121 - StandIn::LiveObjects("BlendState");
            for (ShaderVariables* map : {record->vertexVariables, record->pixelVariables, record->geometryVariables})
                degraded += map->constantBuffer ? 0 : 1;
        }
        // Comes after the counting, which needs the objects alive, and before the leak check
        // below, which needs them gone.
        Stop();
        if (made && degraded == 0)
            break;
        if (made) {
            // One failed create may cost one object and no more.
            EXPECT_EQ(degraded, 1);
        } else {
            EXPECT_EQ(StandIn::LiveObjects(), 2) << StandIn::DescribeLiveObjects();  // device and context
        }
    }
    // The geometry file is missing while those of the other two stages are there, so any shader
    // already made from them has to be released when the start gives up.
    std::remove((folder.Path() + "/Shaders/Nimbara-geom.cso").c_str());
    EXPECT_EQ(Start(), nullptr);
    EXPECT_EQ(StandIn::LiveObjects("VertexShader") + StandIn::LiveObjects("PixelShader"), 0);
    // The exports accept a null record and use the current one, so a failed start must not leave a
    // pointer to a dead record there.
    EXPECT_EQ(Current().record, nullptr);
}

TEST_F(D3D11_1Test, ADrawUploadsOnlyTheMapsThatChangedOnce)
{
    ASSERT_NE(Start(), nullptr);
    void* indices = IndexBuffer();
    ASSERT_TRUE(SetIndexBuffer(indices, nullptr));
    // The counter keeps running over the whole test, so each step compares it with a value noted
    // before.
    int maps = StandIn::Maps();
    ASSERT_TRUE(DrawStrip(indices, 0, 4, 0, false, nullptr));
    EXPECT_EQ(StandIn::Maps() - maps, 3);  // all three are dirty after construction
    maps = StandIn::Maps();
    ASSERT_TRUE(DrawStrip(indices, 0, 4, 0, false, nullptr));
    ASSERT_TRUE(DrawPoints(1, 4, 0, nullptr));
    // Neither a second strip nor a draw of points uploads again while no variable has changed.
    EXPECT_EQ(StandIn::Maps() - maps, 0);
    EXPECT_TRUE(EnableFog(true, nullptr));  // reports what it did
    EXPECT_EQ(Value<int32_t>(record->geometryVariables, "gFog"), 1);
    EXPECT_TRUE(EnableFog(true, nullptr));
    ASSERT_TRUE(DrawStrip(indices, 0, 4, 0, false, nullptr));
    // Fog is written to all three maps, and setting it twice before the draw still costs one
    // upload per map, because a map is only marked as changed.
    EXPECT_EQ(StandIn::Maps() - maps, 3);
    // Each stage has its buffer at slot 0 and the built-in shaders bound.
    ID3D11Buffer* buffers[3] = {};
    context->VSGetConstantBuffers(0, 1, &buffers[0]);
    context->PSGetConstantBuffers(0, 1, &buffers[1]);
    context->GSGetConstantBuffers(0, 1, &buffers[2]);
    EXPECT_EQ(buffers[0], record->vertexVariables->constantBuffer);
    EXPECT_EQ(buffers[1], record->pixelVariables->constantBuffer);
    EXPECT_EQ(buffers[2], record->geometryVariables->constantBuffer);
    for (ID3D11Buffer*& buffer : buffers)
        SafeRelease(buffer);
    const StandIn::DrawRecord& last = StandIn::Draws().back();
    EXPECT_EQ(last.call, "DrawIndexed");
    EXPECT_EQ(last.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // A failed upload does not stop the draw and is made at the next one.
    EXPECT_TRUE(ConfigureFog(0.002, 0, 1, nullptr, nullptr) == false);
    const Color grey(0.5f, 0.5f, 0.5f, 1.0f);
    ASSERT_TRUE(ConfigureFog(0.002, 0, 1, &grey, nullptr));
    EXPECT_EQ(Value<float>(record->pixelVariables, "gFogDensity"), 0.002f);
    // Makes the next three maps fail, one for each shader stage. The first draw uses these up and
    // leaves the pixel map marked as changed; the second draw uploads. The difference of 3 over
    // both draws shows that failed attempts are not counted, as it would be 6 otherwise.
    StandIn::FailMaps(3);
    maps = StandIn::Maps();
    const size_t draws = StandIn::Draws().size();
    ASSERT_TRUE(DrawStrip(indices, 0, 4, 0, false, nullptr));
    EXPECT_EQ(StandIn::Draws().size(), draws + 1);
    EXPECT_TRUE(record->pixelVariables->dirty);
    ASSERT_TRUE(DrawStrip(indices, 0, 4, 0, false, nullptr));
    EXPECT_EQ(StandIn::Maps() - maps, 3);
    EXPECT_FALSE(DrawStrip(nullptr, 0, 4, 0, false, nullptr));
    ReleaseIndexBuffer(indices, nullptr);
}

TEST_F(D3D11_1Test, DefaultStateAndTheSnapshotGoThroughTheMaps)
{
    ASSERT_NE(Start(), nullptr);
    // Switched on first, so that the zero found after SetDefaultState is a real reset and not just
    // the starting value.
    ASSERT_TRUE(EnableFog(true, nullptr));
    ASSERT_TRUE(SetDefaultState(nullptr));
    for (ShaderVariables* map : {record->vertexVariables, record->pixelVariables, record->geometryVariables}) {
        EXPECT_EQ(Value<int32_t>(map, "gFog"), 0);
        EXPECT_EQ(Value<int32_t>(map, "gTexture2D"), 0);
        EXPECT_EQ(Color4(map, "gCurrentColor"), (std::vector<float>{1, 1, 1, 1}));
    }
    ASSERT_TRUE(PushAllState(nullptr));
    // Refers into the snapshot that the record owns, so it may be used only until the pop.
    const StateBlock& block = *record->snapshots.back();
    EXPECT_FALSE(block.fog || block.texture2D || block.vertexColors);
    EXPECT_EQ(std::vector<float>(block.currentColor, block.currentColor + 4), (std::vector<float>{1, 1, 1, 1}));
    const Color red(1, 0, 0, 1);
    ASSERT_TRUE(SetCurrentColor(&red, nullptr));
    ASSERT_TRUE(EnableFog(true, nullptr));
    ASSERT_TRUE(PopAllState(nullptr));
    // The vertex and pixel maps return to white, and fog goes off again.
    EXPECT_EQ(Color4(record->vertexVariables, "gCurrentColor"), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(Color4(record->pixelVariables, "gCurrentColor"), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(Value<int32_t>(record->pixelVariables, "gFog"), 0);
    // The geometry map is not restored.
    EXPECT_EQ(Color4(record->geometryVariables, "gCurrentColor"), (std::vector<float>{1, 0, 0, 1}));
    // The geometry map still has the values set after the push. Code that relies on fog or colour
    // in the geometry stage has to set them again after a pop.
    EXPECT_EQ(Value<int32_t>(record->geometryVariables, "gFog"), 1);
    EXPECT_FALSE(PopAllState(nullptr));
}

TEST_F(D3D11_1Test, TexturesGoToTheRegistersTheMapsNameAndRegister9999BindsNothing)
{
    // The pixel map has texture unit 1 at register 0 and no unit 0; the vertex map has neither.
    folder.Write("Shaders/Nimbara-frag.cso.vars", MapBytes(9999, 0, {{"gTexture2D", 4}}));
    folder.Write("Shaders/Nimbara-vert.cso.vars", MapBytes(9999, 9999, {{"gTexture2D", 4}}));
    ASSERT_NE(Start(), nullptr);
    DxTexture* first = Texture(true, false);
    DxTexture* second = Texture(false, true);
    // Lists the register numbers that hold a view in the chosen stage. The whole range is
    // searched, so a texture bound to a wrong register shows up as well as a missing one.
    auto boundViews = [&](bool pixel) {
        std::vector<ID3D11ShaderResourceView*> views(kShaderResources);
        if (pixel)
            context->PSGetShaderResources(0, kShaderResources, views.data());
        else
            context->VSGetShaderResources(0, kShaderResources, views.data());
        std::vector<int> found;
        for (int i = 0; i < kShaderResources; ++i) {
            if (views[i])
                found.push_back(i);
            SafeRelease(views[i]);
        }
        return found;
    };
    // Succeeds and remembers the texture although no stage has a register for unit 0. The record
    // has to know it because a shader bound later may name one, as the user shader test shows.
    EXPECT_TRUE(EnableTexture(first, 0, nullptr));
    EXPECT_EQ(record->texture0, first);
    EXPECT_TRUE(boundViews(true).empty());
    EXPECT_TRUE(boundViews(false).empty());
    EXPECT_TRUE(EnableTexture(second, 1, nullptr));
    EXPECT_EQ(record->texture1, second);
    // Texture unit 1 lands at register 0 because the map says so; the unit number is not used as
    // the register.
    EXPECT_EQ(boundViews(true), std::vector<int>{0});
    ID3D11ShaderResourceView* view = nullptr;
    context->PSGetShaderResources(0, 1, &view);
    EXPECT_EQ(view, second->view);
    SafeRelease(view);
    EXPECT_TRUE(boundViews(false).empty());
    EXPECT_EQ(Value<int32_t>(record->pixelVariables, "gTexture2D"), 1);
    EXPECT_TRUE(DisableTexture(0, nullptr));
    EXPECT_EQ(record->texture0, nullptr);
    // Unit 1 is refused here, unlike unit 0 just above, and so is enabling a null texture.
    EXPECT_FALSE(DisableTexture(1, nullptr));
    EXPECT_FALSE(EnableTexture(nullptr, 0, nullptr));
    ReleaseTexture(first);
    ReleaseTexture(second);
}

TEST_F(D3D11_1Test, UserShadersLoadDrawWithTheirOwnMapsAndGoWithTheirRecord)
{
    for (const char* stage : {"vert", "frag"}) {
        const std::string file = std::string("Shaders/Sky-") + stage + ".cso";
        folder.Write(file, Placeholder(file));
        // The pixel map names register 3 for texture unit 0 and the vertex map names none. A
        // register other than 0 makes sure that the shader's own map is followed, not the built-in
        // one.
        folder.Write(file + ".vars", MapBytes(stage[0] == 'f' ? 3 : 9999, 9999, {{"nb_sunPos", 16}}));
    }
    folder.Write("Shaders/Half-vert.cso", Placeholder("half"));
    folder.Write("Shaders/Half-frag.cso", Placeholder("half"));
    folder.Write("Shaders/Half-frag.cso.vars", MapBytes(9999, 9999, {{"nb_sunPos", 16}}));
    ASSERT_NE(Start(), nullptr);
    // The path is not opened as such: the file names come from it with .cg replaced by the stage
    // endings, as in Sky.cg giving Sky-vert.cso and Sky-frag.cso. Where no such files exist, and
    // for a path with no name before the ending, the result is null.
    EXPECT_EQ(LoadShaderFromFile("Shaders/Missing.cg", nullptr, nullptr, false, nullptr, nullptr), nullptr);
    EXPECT_EQ(LoadShaderFromFile(".cg", nullptr, nullptr, false, nullptr, nullptr), nullptr);
    auto* sky = static_cast<PrecompiledShader*>(
        LoadShaderFromFile("Shaders/Sky.cg", nullptr, nullptr, false, nullptr, nullptr));
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->pixelVariables->textureRegister0, 3);
    // The vertex map of this one is missing: its setters fail and write nothing.
    auto* half = static_cast<PrecompiledShader*>(
        LoadShaderFromFile("Shaders/Half.cg", nullptr, nullptr, false, nullptr, nullptr));
    ASSERT_NE(half, nullptr);
    const float sun[4] = {0, 1, 0, 1};
    EXPECT_FALSE(SetConstantVector4(half, "nb_sunPos", sun));
    // The pixel map does have the variable, but it stays zero: a setter must not change one stage
    // when the other has no map.
    EXPECT_EQ(Color4(half->pixelVariables, "nb_sunPos"), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_TRUE(SetConstantVector4(sky, "nb_sunPos", sun));
    EXPECT_FALSE(SetConstantVector4(sky, "nb_absent", sun));
    const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The variable holds 16 bytes and a matrix has 64, so the write is cut to what fits. The first
    // row of the transpose is the first column of m, which gives 1, 5, 9, 13.
    EXPECT_TRUE(SetConstantMatrix4(sky, "nb_sunPos", m));  // the first 16 bytes of the transpose
    EXPECT_EQ(Color4(sky->pixelVariables, "nb_sunPos"), (std::vector<float>{1, 5, 9, 13}));
    DxTexture* texture = Texture(true, true);
    // Enabled before the shader is bound, so binding has to place the texture that is already
    // current at the register of the new shader.
    ASSERT_TRUE(EnableTexture(texture, 0, nullptr));
    ASSERT_TRUE(BindShader(sky, nullptr));
    void* indices = IndexBuffer();
    const int maps = StandIn::Maps();
    ASSERT_TRUE(DrawStrip(indices, 0, 4, 0, false, nullptr));
    // Two uploads, for the vertex and pixel maps of the user shader. The built-in maps have not
    // been uploaded yet either, but they are not in use.
    EXPECT_EQ(StandIn::Maps() - maps, 2);
    ID3D11ShaderResourceView* view = nullptr;
    context->PSGetShaderResources(3, 1, &view);
    EXPECT_EQ(view, texture->view);
    SafeRelease(view);
    ID3D11GeometryShader* geometry = nullptr;
    context->GSGetShader(&geometry, nullptr, nullptr);
    // The user shader has no geometry stage, so the built-in geometry shader must not stay bound
    // behind it.
    EXPECT_EQ(geometry, nullptr);
    EXPECT_TRUE(UnbindShader(nullptr));
    EXPECT_EQ(record->shader, nullptr);
    ReleaseIndexBuffer(indices, nullptr);
    ReleaseTexture(texture);
    // Shut down with the record (the fixture's TearDown would find them alive otherwise).
}

TEST_F(D3D11_1Test, SwitchAndMatrixExportsReportWhatTheyDid)
{
    // With no record started, a null argument has nothing to refer to and the exports report
    // false. The same calls succeed after the start.
    EXPECT_FALSE(EnableFog(true, nullptr));
    EXPECT_FALSE(EnableTexture2D(true, nullptr));
    const double projection[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_FALSE(SetProjectionMatrix(projection, nullptr));
    ASSERT_NE(Start(), nullptr);
    EXPECT_TRUE(EnableFog(true, nullptr));
    EXPECT_TRUE(EnableTexture2D(true, nullptr));
    EXPECT_TRUE(SetProjectionMatrix(projection, nullptr));
    EXPECT_TRUE(SetTextureMatrix(projection, nullptr));
    double fov = 0;
    ASSERT_TRUE(GetFOV(&fov, nullptr));
    // The field of view comes from the vertical scale of the projection, element 5: with 2 it is 2
    // * atan(1/2), about 0.927 radians.
    EXPECT_NEAR(fov, 2 * std::atan(0.5), 1e-12);
    float mvp[16] = {};
    ASSERT_TRUE(record->vertexVariables->Get("gMVP", mvp, sizeof(mvp)));
    // No modelview matrix has been set, so the product still shows the projection's own scale.
    EXPECT_EQ(mvp[5], 2.0f);
    EXPECT_FALSE(DrawAALines(nullptr, 1, nullptr, nullptr));
    EXPECT_FALSE(DrawLineStrip(nullptr, nullptr, 0, 1, nullptr));
    EXPECT_FALSE(Draw2DText(0, 0, "x"));
}

TEST_F(D3D11_1Test, AnAntialiasedLineUploadsAndBindsTheMapsItWrote)
{
    ASSERT_NE(Start(), nullptr);
    void* indices = IndexBuffer();
    // Clears the changed marks left by the start, so that the uploads counted below come from the
    // line alone.
    ASSERT_TRUE(DrawStrip(indices, 0, 4, 0, false, nullptr));  // everything uploaded
    const Color red(1, 0, 0, 1);
    const Vector3 from(0, 0, 0), to(1, 1, 0);
    const int maps = StandIn::Maps();
    ASSERT_TRUE(DrawAALine(&red, 1, &from, &to, nullptr));
    EXPECT_EQ(StandIn::Maps() - maps, 2);  // vertex and pixel; no geometry shader draws the line
    EXPECT_FALSE(record->vertexVariables->dirty);
    EXPECT_FALSE(record->pixelVariables->dirty);
    // The line takes its colour from the argument, so neither vertex colours nor a texture may be
    // switched on in the pixel map.
    EXPECT_EQ(Value<int32_t>(record->pixelVariables, "gVertexColors"), 0);
    EXPECT_EQ(Value<int32_t>(record->pixelVariables, "gTexture2D"), 0);
    const StandIn::DrawRecord& last = StandIn::Draws().back();
    EXPECT_EQ(last.topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    // One line is two vertices in a line list, each 48 bytes long.
    EXPECT_EQ(last.count, 2u);
    EXPECT_EQ(last.stride, 48u);
    ID3D11GeometryShader* geometry = nullptr;
    context->GSGetShader(&geometry, nullptr, nullptr);
    // The strip before was drawn with the built-in shaders, so the line has to take their geometry
    // shader off the pipeline.
    EXPECT_EQ(geometry, nullptr);
    ReleaseIndexBuffer(indices, nullptr);
}

// D3D11 has no format with three 8-bit channels, so the RGB voxels have to be widened to four. The
// check guards against the volume ending up in a block-compressed format instead.
TEST_F(D3D11_1Test, RgbVolumesStayUncompressed)
{
    ASSERT_NE(Start(), nullptr);
    const unsigned char voxels[4 * 4 * 4 * 3] = {10, 20, 30};
    void* handle = nullptr;
    ASSERT_TRUE(Load3DTextureRGB(voxels, 4, 4, 4, &handle, true, true, true, nullptr, nullptr));
    D3D11_TEXTURE3D_DESC desc = {};
    static_cast<ID3D11Texture3D*>(static_cast<DxTexture*>(handle)->texture)->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    ReleaseTexture(handle);
}

TEST_F(D3D11_1Test, TwoRecordsKeepTheirOwnShaders)
{
    // No maps are written for this shader. It still loads, which is all this test needs.
    folder.Write("Shaders/Sky-vert.cso", Placeholder("v"));
    folder.Write("Shaders/Sky-frag.cso", Placeholder("f"));
    RendererContext* first = Start();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(LoadShaderFromFile("Shaders/Sky.cg", nullptr, nullptr, false, nullptr, nullptr), nullptr);
    // Makes the fixture forget the first record, which the test then shuts down itself. The second
    // start fills the field again, so TearDown shuts down the second one.
    record = nullptr;
    RendererContext* second = Start();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(LoadShaderFromFile("Shaders/Sky.cg", nullptr, nullptr, false, nullptr, nullptr), nullptr);
    // Two records with two pixel shaders each, the built-in one and Sky: the same file is loaded
    // anew for each record, not shared.
    EXPECT_EQ(StandIn::LiveObjects("PixelShader"), 4);
    // The older record goes while the newer one is current, so its shutdown must release its own
    // shaders and leave the other's alone.
    EXPECT_TRUE(ShutdownShaderSystem(static_cast<D3D11Context*>(first)));
    EXPECT_EQ(StandIn::LiveObjects("PixelShader"), 2);  // the second record's built-in and Sky
}

// Uses no fixture because it needs neither a device nor a renderer, just the parser and the files
// in the source tree.
TEST(D3D11_1ShippedMaps, EveryShippedMapParsesAndTheBuiltInOnesHoldTheSwitches)
{
    const std::string folder = std::string(NIMBARA_SOURCE_DIR) + "/Resources/Shaders/";
    DIR* directory = opendir(folder.c_str());
    ASSERT_NE(directory, nullptr);
    int maps = 0;
    while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        // The ending has nine characters. The length is tested first because the subtraction would
        // wrap around for a shorter name.
        if (name.size() < 9 || name.compare(name.size() - 9, 9, ".cso.vars") != 0)
            continue;
        SCOPED_TRACE(name);
        ++maps;
        const std::string bytes = NimbaraTest::ReadFile(folder + name);
        VariableMap map;
        std::string error;
        ASSERT_TRUE(ParseVariableMap(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), map, error))
            << error;
        // Matches names that begin with the prefix. The variables listed are required of the
        // built-in maps alone; a user shader may lack any of them.
        if (name.rfind("Nimbara-", 0) == 0) {
            std::vector<std::string> names;
            for (const auto& variable : map.variables)
                names.push_back(variable.name);
            for (const char* wanted :
                 {"gMVP", "gModelview", "gTexture", "gVertexColors", "gTexture2D", "gFog", "gFogColor", "gFogDensity",
                  "gCurrentColor", "gTextureRepeatU", "gTextureRepeatV"})
                EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
        }
    }
    closedir(directory);
    // Keeps the test from passing on a folder with next to nothing in it, where the loop would
    // check too little. Three maps would be just the built-in stages.
    EXPECT_GT(maps, 3);
    // Every effect has the maps of its precompiled stages (scripts/make-variable-maps writes them).
    directory = opendir(folder.c_str());
    while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        // The minimum of four characters leaves out a file called just .fx, which has no name to
        // build the map names from.
        if (name.size() < 4 || name.compare(name.size() - 3, 3, ".fx") != 0)
            continue;
        const std::string core = name.substr(0, name.size() - 3);
        // Geometry stages are not asked for, since an effect may do without one.
        for (const char* stage : {"-vert", "-frag"})
            EXPECT_FALSE(NimbaraTest::ReadFile(folder + core + stage + ".cso.vars").empty()) << core << stage;
    }
    closedir(directory);
}
