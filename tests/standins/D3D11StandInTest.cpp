// The Direct3D 11 stand-in itself: reference counts and the registry, storage with padded pitches
// and the map rules, slots read back, scripted queries, failure injection, and the effect reader.
#include <D3D11StandIn.h>
#include <d3d11.h>
#include <d3dx11.h>
#include <d3dx11effect.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class D3D11StandIn : public ::testing::Test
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
        // gtest calls TearDown even when the ASSERT in SetUp failed, and then these pointers may
        // still be null.
        if (context)
            context->Release();
        if (device)
            device->Release();
        // Releasing the context and device must also drop what is still bound, so this count
        // covers bindings as well as forgotten releases.
        EXPECT_EQ(StandIn::LiveObjects(), 0) << StandIn::DescribeLiveObjects();
        StandIn::Reset();
    }

    // The caller owns the one reference returned. A failed creation is recorded as a test failure
    // but does not stop the test.
    ID3D11Buffer* MakeBuffer(UINT bytes, D3D11_USAGE usage, UINT bind, UINT cpu)
    {
        D3D11_BUFFER_DESC desc = {bytes, usage, bind, cpu, 0, 0};
        ID3D11Buffer* buffer = nullptr;
        EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
        return buffer;
    }

    // Compiles `text` as "test.fx" with the given macros.
    HRESULT Compile(const std::string& text, std::vector<D3D_SHADER_MACRO> macros, ID3DX11Effect** effect,
                    std::string* errors = nullptr)
    {
        // The array ends at a pair of null names, as D3D expects; `macros` is taken by value, so
        // the caller's list is unchanged.
        macros.push_back({nullptr, nullptr});
        ID3DBlob* code = nullptr;
        ID3DBlob* messages = nullptr;
        HRESULT hr = D3DX11CompileFromMemory(text.data(), text.size(), "test.fx", macros.data(), nullptr, "", "fx_5_0",
                                             0, 0, nullptr, &code, &messages, nullptr);
        if (messages) {
            if (errors)
                *errors = static_cast<const char*>(messages->GetBufferPointer());
            messages->Release();
        }
        // Without an effect pointer this stops after compiling. Otherwise the result becomes that
        // of creating the effect, so the caller sees the first step that failed.
        if (SUCCEEDED(hr) && effect)
            hr = D3DX11CreateEffectFromMemory(code->GetBufferPointer(), code->GetBufferSize(), 0, device, effect);
        if (code)
            code->Release();
        return hr;
    }

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
};

TEST_F(D3D11StandIn, CountsReferencesAndSeesReleasesOfDeadObjects)
{
    ID3D11Buffer* buffer = MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
    EXPECT_EQ(StandIn::LiveObjects("Buffer"), 1);
    EXPECT_EQ(buffer->AddRef(), 2u);
    EXPECT_EQ(buffer->Release(), 1u);
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(StandIn::LiveObjects("Buffer"), 0);
    EXPECT_EQ(StandIn::OverReleases(), 0);
    // Releases an object whose count is already zero, which OverReleases must record as 1.
    buffer->Release();
    EXPECT_EQ(StandIn::OverReleases(), 1);
}

TEST_F(D3D11StandIn, BoundObjectsLiveUntilTheDeviceGoes)
{
    D3D11_BLEND_DESC desc = {};
    desc.RenderTarget[0] = {TRUE,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_ZERO,
                            D3D11_BLEND_OP_ADD,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_ZERO,
                            D3D11_BLEND_OP_ADD,
                            D3D11_COLOR_WRITE_ENABLE_ALL};
    ID3D11BlendState* state = nullptr;
    ASSERT_EQ(device->CreateBlendState(&desc, &state), S_OK);
    // Binding takes a second reference, so after the test's own Release the object lives on
    // through the context alone.
    context->OMSetBlendState(state, nullptr, 0xFFFFFFFF);
    EXPECT_EQ(StandIn::RefCount(state), 2u);
    state->Release();
    EXPECT_EQ(StandIn::LiveObjects("BlendState"), 1) << "the pipeline holds it";
    // The alpha factors may not read colour.
    desc.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_SRC_COLOR;
    ID3D11BlendState* refused = nullptr;
    EXPECT_EQ(device->CreateBlendState(&desc, &refused), E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);
    // TearDown releases the context and the device and expects nothing alive.
}

TEST_F(D3D11StandIn, TexturesHavePaddedPitchesAndDiscardMapsFillWithAPattern)
{
    D3D11_TEXTURE2D_DESC desc = {3,
                                 2,
                                 1,
                                 1,
                                 DXGI_FORMAT_R8G8B8A8_UNORM,
                                 {1, 0},
                                 D3D11_USAGE_DYNAMIC,
                                 D3D11_BIND_SHADER_RESOURCE,
                                 D3D11_CPU_ACCESS_WRITE,
                                 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    D3D11_MAPPED_SUBRESOURCE map = {};
    ASSERT_EQ(context->Map(texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &map), S_OK);
    // Three RGBA texels need 12 bytes, and two rows need twice the pitch. Both bounds are strict,
    // so code that assumes tightly packed rows or slices would address the wrong bytes in this
    // storage.
    EXPECT_GT(map.RowPitch, 3u * 4u);
    EXPECT_GT(map.DepthPitch, map.RowPitch * 2u);
    // The old contents do not survive a discard map; the fill shows up any code that counts on
    // them.
    EXPECT_EQ(static_cast<const uint8_t*>(map.pData)[0], 0xCD);
    // The first map is still open. The refused call is the single one InvalidCalls counts below.
    EXPECT_EQ(context->Map(texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &map), E_INVALIDARG) << "mapped twice";
    context->Unmap(texture, 0);
    EXPECT_EQ(StandIn::InvalidCalls(), 1);
    texture->Release();

    D3D11_TEXTURE3D_DESC volume = {
        5, 3, 2, 1, DXGI_FORMAT_R8G8_UNORM, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE, 0};
    ID3D11Texture3D* texture3D = nullptr;
    ASSERT_EQ(device->CreateTexture3D(&volume, nullptr, &texture3D), S_OK);
    ASSERT_EQ(context->Map(texture3D, 0, D3D11_MAP_WRITE_DISCARD, 0, &map), S_OK);
    EXPECT_GT(map.RowPitch, 5u * 2u);
    EXPECT_GT(map.DepthPitch, map.RowPitch * 3u);
    context->Unmap(texture3D, 0);
    texture3D->Release();
}

// Each case makes a buffer and tries one map type: a default buffer cannot be mapped, a dynamic
// one takes a discarding write but no read, and a staging one allows just what its CPU access
// flags name, so READ_WRITE needs both.
TEST_F(D3D11StandIn, MapFollowsUsageAndCpuAccess)
{
    struct Case {
        D3D11_USAGE usage;
        UINT bind;
        UINT cpu;
        D3D11_MAP type;
        HRESULT expected;
    };
    const UINT read = D3D11_CPU_ACCESS_READ, write = D3D11_CPU_ACCESS_WRITE;
    const Case cases[] = {
        {D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, D3D11_MAP_READ, E_INVALIDARG},
        {D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, write, D3D11_MAP_WRITE_DISCARD, S_OK},
        {D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, write, D3D11_MAP_READ, E_INVALIDARG},
        {D3D11_USAGE_STAGING, 0, read, D3D11_MAP_READ, S_OK},
        {D3D11_USAGE_STAGING, 0, read, D3D11_MAP_READ_WRITE, E_INVALIDARG},
        {D3D11_USAGE_STAGING, 0, read | write, D3D11_MAP_READ_WRITE, S_OK},
        {D3D11_USAGE_STAGING, 0, write, D3D11_MAP_WRITE, S_OK},
    };
    for (const Case& c : cases) {
        ID3D11Buffer* buffer = MakeBuffer(16, c.usage, c.bind, c.cpu);
        ASSERT_NE(buffer, nullptr);
        D3D11_MAPPED_SUBRESOURCE map = {};
        EXPECT_EQ(context->Map(buffer, 0, c.type, 0, &map), c.expected) << "usage " << c.usage << " map " << c.type;
        if (SUCCEEDED(c.expected))
            context->Unmap(buffer, 0);
        buffer->Release();
    }
    // Creation refuses what the API refuses.
    D3D11_BUFFER_DESC stagingBound = {16, D3D11_USAGE_STAGING, D3D11_BIND_VERTEX_BUFFER, read, 0, 0};
    ID3D11Buffer* none = nullptr;
    EXPECT_EQ(device->CreateBuffer(&stagingBound, nullptr, &none), E_INVALIDARG);
}

TEST_F(D3D11StandIn, EverySlotIsStoredAndReadBackWithAReference)
{
    ID3D11Buffer* buffer = MakeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0);
    D3D11_SAMPLER_DESC samplerDesc = {};
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&samplerDesc, &sampler), S_OK);
    // Slots 13, 15 and 31 are the last of D3D11's 14 constant buffer, 16 sampler and 32 vertex
    // buffer slots, so a table that is one too short fails here.
    context->PSSetConstantBuffers(13, 1, &buffer);
    context->GSSetSamplers(15, 1, &sampler);
    const UINT stride = 48, offset = 96;
    context->IASetVertexBuffers(31, 1, &buffer, &stride, &offset);
    ID3D11Buffer* readBuffer = nullptr;
    context->PSGetConstantBuffers(13, 1, &readBuffer);
    EXPECT_EQ(readBuffer, buffer);
    EXPECT_EQ(StandIn::RefCount(buffer), 4u) << "own, two bindings, the read-back";
    readBuffer->Release();
    ID3D11SamplerState* readSampler = nullptr;
    context->GSGetSamplers(15, 1, &readSampler);
    EXPECT_EQ(readSampler, sampler);
    readSampler->Release();
    UINT readStride = 0, readOffset = 0;
    context->IAGetVertexBuffers(31, 1, &readBuffer, &readStride, &readOffset);
    EXPECT_EQ(readBuffer, buffer);
    EXPECT_EQ(readStride, 48u);
    EXPECT_EQ(readOffset, 96u);
    readBuffer->Release();
    // The setter returns nothing, so the refusal has to be read from InvalidCalls.
    context->PSSetConstantBuffers(14, 1, &buffer);  // past the last slot
    EXPECT_EQ(StandIn::InvalidCalls(), 1);
    const D3D11_VIEWPORT viewports[2] = {{0, 0, 8, 4, 0, 1}, {1, 2, 3, 4, 0.25f, 0.5f}};
    context->RSSetViewports(2, viewports);
    UINT count = 0;
    // A null array asks for the number alone; with an array, count goes in as its capacity, 16,
    // and comes back as the number bound, 2.
    context->RSGetViewports(&count, nullptr);
    EXPECT_EQ(count, 2u);
    D3D11_VIEWPORT read[16] = {};
    count = 16;
    context->RSGetViewports(&count, read);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(read[1].MinDepth, 0.25f);
    // Drops both bindings, taking the count from 3 to the test's own 1; the refused slot 14 must
    // not have left one either.
    context->ClearState();
    EXPECT_EQ(StandIn::RefCount(buffer), 1u);
    buffer->Release();
    sampler->Release();
}

TEST_F(D3D11StandIn, QueriesAnswerAsScripted)
{
    // Each script gives the number of S_FALSE answers, then the final result and the value. The
    // first query answers S_FALSE twice and then S_OK; the second S_FALSE once and then the error.
    StandIn::ScriptQuery({2, S_OK, 0x100000007ull});
    StandIn::ScriptQuery({1, DXGI_ERROR_DEVICE_REMOVED, 0});
    const D3D11_QUERY_DESC desc = {D3D11_QUERY_OCCLUSION, 0};
    ID3D11Query* first = nullptr;
    ID3D11Query* second = nullptr;
    ASSERT_EQ(device->CreateQuery(&desc, &first), S_OK);
    ASSERT_EQ(device->CreateQuery(&desc, &second), S_OK);
    // Asking too early must not use up a pending answer: the two S_FALSE replies still follow.
    EXPECT_EQ(context->GetData(first, nullptr, 0, 0), E_INVALIDARG) << "not ended";
    context->Begin(first);
    context->End(first);
    context->Begin(second);
    context->End(second);
    UINT64 samples = 0;
    EXPECT_EQ(context->GetData(first, &samples, 8, 0), S_FALSE);
    EXPECT_EQ(context->GetData(first, &samples, 8, 0), S_FALSE);
    EXPECT_EQ(context->GetData(first, &samples, 8, 0), S_OK);
    // 0x100000007 does not fit in 32 bits; a count cut to 32 bits would read 7.
    EXPECT_EQ(samples, 0x100000007ull);
    EXPECT_EQ(context->GetData(second, nullptr, 0, 0), S_FALSE);
    EXPECT_EQ(context->GetData(second, nullptr, 0, 0), DXGI_ERROR_DEVICE_REMOVED);
    first->Release();
    second->Release();
}

TEST_F(D3D11StandIn, TheNthCreateFails)
{
    // Of the three buffer creations below the second fails and the third works again, so the
    // failure happens once. CreateCalls includes the failed one and ends at 3.
    StandIn::FailNthCreate(2);
    ID3D11Buffer* a = MakeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
    D3D11_BUFFER_DESC desc = {16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* b = nullptr;
    // Calls CreateBuffer directly, since MakeBuffer would report the expected failure as an error.
    EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &b), E_OUTOFMEMORY);
    EXPECT_EQ(b, nullptr);
    ID3D11Buffer* c = MakeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(StandIn::CreateCalls(), 3);
    a->Release();
    c->Release();
}

TEST_F(D3D11StandIn, TheReaderHonoursConditionsAndMacros)
{
    const std::string text = R"(
#define COUNT 2
#if defined(DX11) && COUNT == 2
float4 gEleven;   // a comment
#elif defined(DX10)
float4 gTen;
#else
float4 gNine;
#endif
#ifndef DX11
/* a block
   comment */ float gNotEleven;
#endif
cbuffer Constants : register(b0) { float4x4 gInside; float gArray[COUNT]; };
Texture2D<float4> gMap;
struct Ignored { float a; };
float4 Vertex(float4 p : POSITION) : SV_POSITION { return p; }
float4 Pixel() : SV_TARGET { return gEleven; }
technique11 ColorTech { pass P0 { SetVertexShader(CompileShader(vs_5_0, Vertex())); SetPixelShader(CompileShader(ps_5_0, Pixel())); } pass Second {} }
)";
    struct Case {
        const char* macro;
        const char* present;
        const char* absent;
    };
    // DX11 takes the first branch, as COUNT is 2 in the text itself, and DX10 the #elif.
    // DX10LEVEL9 must reach the #else: a name that merely begins with DX10 does not define DX10.
    const Case cases[] = {{"DX11", "gEleven", "gTen"}, {"DX10", "gTen", "gEleven"}, {"DX10LEVEL9", "gNine", "gTen"}};
    for (const Case& c : cases) {
        ID3DX11Effect* effect = nullptr;
        ASSERT_EQ(Compile(text, {{c.macro, "1"}}, &effect), S_OK) << c.macro;
        EXPECT_TRUE(effect->GetVariableByName(c.present)->IsValid()) << c.macro;
        EXPECT_FALSE(effect->GetVariableByName(c.absent)->IsValid()) << c.macro;
        // Declared under #ifndef DX11, so it has to be there for the other two macros.
        EXPECT_EQ(effect->GetVariableByName("gNotEleven")->IsValid(), std::strcmp(c.macro, "DX11") != 0);
        // A variable inside a cbuffer is found by its own name, without the buffer's.
        EXPECT_TRUE(effect->GetVariableByName("gInside")->AsMatrix()->IsValid());
        EXPECT_TRUE(effect->GetVariableByName("gMap")->AsShaderResource()->IsValid());
        D3DX11_TECHNIQUE_DESC technique = {};
        ASSERT_EQ(effect->GetTechniqueByName("ColorTech")->GetDesc(&technique), S_OK);
        EXPECT_EQ(technique.Passes, 2u);
        // Two passes have indexes 0 and 1, so 2 is the first one past the end; it gives an invalid
        // object instead of null.
        EXPECT_FALSE(effect->GetTechniqueByName("ColorTech")->GetPassByIndex(2)->IsValid());
        effect->Release();
    }
    // Holds the macros of the last compile alone, without the null pair Compile adds at the end.
    EXPECT_EQ(StandIn::LastCompileMacros(), std::vector<std::string>{"DX10LEVEL9=1"});
}

TEST_F(D3D11StandIn, TheReaderReportsErrorsInTheCompilersForm)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"#if 1\nfloat a;\n", "test.fx(1): error X1004"},
        {"float a;\n#endif\n", "test.fx(2): error X1019"},
        {"#error no way\n", "test.fx(1): error X1503: #error no way"},
        {"float4 f() { return 0;\n", "test.fx(1): error X3000"},
        {"float a;\n}\n", "test.fx(2): error X3000"},
        {"technique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, Missing())); } }\n", "error X3004"},
        {"#if UNDEFINED_IS_ZERO\nfloat a\n#endif\nfloat b c;\n", "test.fx(4): error X3000"},
    };
    for (const Case& c : cases) {
        std::string errors;
        ID3DX11Effect* effect = nullptr;
        EXPECT_EQ(Compile(c.text, {}, &effect, &errors), E_FAIL) << c.text;
        EXPECT_EQ(effect, nullptr);
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.text << "\n" << errors;
    }
}

TEST_F(D3D11StandIn, UnknownNamesGiveInvalidObjectsThatFail)
{
    ID3DX11Effect* effect = nullptr;
    ASSERT_EQ(Compile("bool gFlag = true;\nfloat4 gColor;\nTexture2D gMap;\n", {}, &effect), S_OK);
    ID3DX11EffectVariable* unknown = effect->GetVariableByName("gMissing");
    ASSERT_NE(unknown, nullptr);
    EXPECT_FALSE(unknown->IsValid());
    // Calls can be chained on an unknown name without a null check; the failure comes from the
    // last call.
    EXPECT_EQ(unknown->AsScalar()->SetFloat(1), E_FAIL);
    EXPECT_FALSE(effect->GetTechniqueByName("Nothing")->IsValid());
    // Both unknown names are recorded in lookup order, with the compiled file's name in front.
    EXPECT_EQ(StandIn::UnknownEffectNames(), (std::vector<std::string>{"test.fx:gMissing", "test.fx:Nothing"}));
    EXPECT_FALSE(effect->GetVariableByName("gFlag")->AsVector()->IsValid()) << "a scalar is no vector";
    BOOL flag = FALSE;
    EXPECT_EQ(effect->GetVariableByName("gFlag")->AsScalar()->SetBool(TRUE), S_OK);
    EXPECT_EQ(effect->GetVariableByName("gFlag")->AsScalar()->GetBool(&flag), S_OK);
    EXPECT_TRUE(flag);
    // A resource set into an effect is held until the effect dies.
    D3D11_TEXTURE2D_DESC desc = {
        1, 1, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    EXPECT_EQ(effect->GetVariableByName("gMap")->AsShaderResource()->SetResource(view), S_OK);
    // After these two releases the effect holds the view and the view holds the texture, so
    // releasing the effect frees both.
    view->Release();
    texture->Release();
    EXPECT_EQ(StandIn::LiveObjects("ShaderResourceView"), 1);
    effect->Release();
    EXPECT_EQ(StandIn::LiveObjects("ShaderResourceView"), 0);
    EXPECT_EQ(StandIn::LiveObjects("Texture2D"), 0);
}

}  // namespace
