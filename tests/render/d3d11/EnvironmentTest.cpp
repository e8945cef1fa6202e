// The context record: SetEnvironment and its failures, the feature-level macro, compiler messages,
// SetContext and ShutdownShaderSystem over two records.
#include "D3D11Fixture.h"

#include <regex>

namespace {

using namespace Nimbara;
using NimbaraTest::D3D11RendererTest;

TEST_F(D3D11RendererTest, ANullDeviceOrLoaderFailsBeforeAnyCall)
{
    // Taken before the calls so that a context reference kept by a refused start would show as a
    // difference.
    const UINT contextRefs = StandIn::RefCount(Immediate());
    EXPECT_EQ(SetEnvironment(true, nullptr, &loader, nullptr, nullptr, nullptr, false, nullptr, nullptr, false, false,
                             nullptr, false),
              nullptr);
    EXPECT_EQ(SetEnvironment(true, device, nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr, false, false,
                             nullptr, false),
              nullptr);
    EXPECT_EQ(StandIn::CreateCalls(), 0);
    EXPECT_TRUE(StandIn::CompiledFiles().empty());
    EXPECT_EQ(StandIn::RefCount(Immediate()), contextRefs);
}

TEST_F(D3D11RendererTest, StartCompilesTheBuiltInEffectAndMakesEveryStateObject)
{
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(StandIn::CompiledFiles(), std::vector<std::string>{"shaders\\Nimbara.fx"});
    EXPECT_EQ(StandIn::LiveObjects("DepthStencilState"), 8);
    EXPECT_EQ(StandIn::LiveObjects("RasterizerState"), 3);
    EXPECT_EQ(StandIn::LiveObjects("BlendState"), 121);
    EXPECT_EQ(StandIn::LiveObjects("InputLayout"), 2);
    // IAGetInputLayout adds a reference, so it is released after the comparison to keep the leak
    // check in TearDown exact.
    ID3D11InputLayout* bound = nullptr;
    Immediate()->IAGetInputLayout(&bound);
    EXPECT_EQ(bound, D3D11::Current().colorLayout);
    bound->Release();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(StandIn::UnknownEffectNames().empty()) << StandIn::UnknownEffectNames().front();
}

TEST_F(D3D11RendererTest, ShutdownGivesBackTheImmediateContext)
{
    const UINT before = StandIn::RefCount(Immediate());
    ASSERT_NE(Start(), nullptr);
    // A running record holds exactly one reference to the immediate context, and shutdown gives it
    // back.
    EXPECT_EQ(StandIn::RefCount(Immediate()), before + 1);
    Stop();
    EXPECT_EQ(StandIn::RefCount(Immediate()), before);
    EXPECT_EQ(StandIn::LiveObjects("Effect"), 0);
    // Shutting down a null record counts as success.
    EXPECT_TRUE(ShutdownShaderSystem(nullptr));
}

// The levels fall into three groups, 11_x, 10_x and 9_x, and each group compiles with a single
// macro of its own.
TEST_F(D3D11RendererTest, TheMacroFollowsTheFeatureLevel)
{
    const struct {
        D3D_FEATURE_LEVEL level;
        const char* macro;
    } cases[] = {{D3D_FEATURE_LEVEL_11_1, "DX11=1"},      {D3D_FEATURE_LEVEL_11_0, "DX11=1"},
                 {D3D_FEATURE_LEVEL_10_1, "DX10=1"},      {D3D_FEATURE_LEVEL_10_0, "DX10=1"},
                 {D3D_FEATURE_LEVEL_9_3, "DX10LEVEL9=1"}, {D3D_FEATURE_LEVEL_9_1, "DX10LEVEL9=1"}};
    for (const auto& c : cases) {
        MakeDevice(c.level);
        ASSERT_NE(Start(), nullptr) << std::hex << c.level;
        EXPECT_EQ(StandIn::LastCompileMacros(), std::vector<std::string>{c.macro}) << std::hex << c.level;
        // The renderer has to stop before the next round replaces the device it was started on.
        Stop();
    }
}

TEST_F(D3D11RendererTest, AnEffectWithoutWideLineTechIsRefusedAndNothingIsKept)
{
    std::string effect = NimbaraTest::ShippedEffect("Nimbara.fx");
    // Renaming the technique leaves an effect that still compiles, so the start fails on the
    // missing name and not on a compiler error.
    effect = std::regex_replace(effect, std::regex("technique11 WideLineTech"), "technique11 OtherTech");
    folder.Write("Shaders/Nimbara.fx", effect);
    EXPECT_EQ(Start(), nullptr);
    // The effect was already created when the start was refused, so it has to be released along
    // with anything made after it.
    for (const char* kind : {"Effect", "InputLayout", "BlendState", "DepthStencilState", "RasterizerState"})
        EXPECT_EQ(StandIn::LiveObjects(kind), 0) << kind;
    // The device stays current without a record: a push keeps nothing and gives back what it took.
    ID3D11Buffer* host = nullptr;
    D3D11_BUFFER_DESC desc = {48, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &host), S_OK);
    const UINT stride = 48, offset = 0;
    Immediate()->IASetVertexBuffers(0, 1, &host, &stride, &offset);
    // Counted after binding, so the pipeline's own reference is included. An unchanged count after
    // the push shows that the reference taken while reading the state was given back.
    const UINT refs = StandIn::RefCount(host);
    EXPECT_TRUE(PushAllState(nullptr));
    EXPECT_EQ(StandIn::RefCount(host), refs);
    EXPECT_TRUE(PopAllState(nullptr));
    host->Release();
}

TEST_F(D3D11RendererTest, AFailedCreationFailsTheStartWithoutLeaksExceptABlendState)
{
    // Create calls in order: the effect, two input layouts, 8 depth-stencil, 3 rasterizer and 121
    // blend states.
    const struct {
        // Counted from 1 and afresh for each case. The effect is 1, the layouts are 2 and 3, the
        // depth-stencil states 4 to 11, the rasterizer states 12 to 14 and the blend states 15 to
        // 135, so the cases cover the first and last of nearly every group.
        int nth;
        bool starts;
    } cases[] = {{1, false},  {2, false},  {3, false}, {4, false}, {11, false},
                 {12, false}, {14, false}, {15, true}, {135, true}};
    for (const auto& c : cases) {
        StandIn::FailNthCreate(c.nth);
        EXPECT_EQ(Start() != nullptr, c.starts) << "create " << c.nth;
        if (c.starts) {
            // One blend state of the 121 is missing and the renderer runs without it; a failure in
            // any earlier group stops the start.
            EXPECT_EQ(StandIn::LiveObjects("BlendState"), 120) << "create " << c.nth;
        }
        // After a failed start the record is null and this does nothing, so the check below then
        // covers the cleanup done by SetEnvironment itself.
        Stop();
        Immediate()->ClearState();  // the host's pipeline may still hold the colour layout
        EXPECT_EQ(StandIn::LiveObjects("BlendState") + StandIn::LiveObjects("DepthStencilState") +
                      StandIn::LiveObjects("RasterizerState") + StandIn::LiveObjects("InputLayout") +
                      StandIn::LiveObjects("Effect"),
                  0)
            << "create " << c.nth;
    }
}

TEST_F(D3D11RendererTest, CompilerMessagesGoToStandardOutput)
{
    folder.Write("Shaders/Nimbara.fx", "float4 gColor\nfloat gOther;\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(Start(), nullptr);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("shaders\\Nimbara.fx(2): error X3000"), std::string::npos) << output;
    EXPECT_EQ(output.back(), '\n');
}

TEST_F(D3D11RendererTest, TwoRecordsKeepTheirOwnEffectsAndShaders)
{
    folder.Write("Shaders/Sky.fx", NimbaraTest::ShippedEffect("Sky.fx"));
    // Kept apart because the second Start overwrites the fixture's record, and TearDown shuts down
    // only the record held there.
    void* first = Start();
    ASSERT_NE(first, nullptr);
    void* firstShader = LoadShaderFromFile("Shaders/Sky.cg", nullptr, nullptr, false, nullptr, first);
    void* second = Start();
    ASSERT_NE(second, nullptr);
    void* secondShader = LoadShaderFromFile("Shaders/Sky.cg", nullptr, nullptr, false, nullptr, second);
    ASSERT_TRUE(firstShader && secondShader);
    EXPECT_NE(static_cast<D3D11::D3D11Context*>(first)->effect, static_cast<D3D11::D3D11Context*>(second)->effect);
    // The second start left its own record current. Switching back must change the current effect
    // and also bind the first record's colour layout again.
    SetContext(first);
    EXPECT_EQ(D3D11::Current().effect, static_cast<D3D11::D3D11Context*>(first)->effect);
    ID3D11InputLayout* bound = nullptr;
    Immediate()->IAGetInputLayout(&bound);
    EXPECT_EQ(bound, static_cast<D3D11::D3D11Context*>(first)->colorLayout);
    bound->Release();
    // Both records share the device; the first one's shutdown deletes its own shader only.
    EXPECT_EQ(StandIn::LiveObjects("Effect"), 4);
    EXPECT_TRUE(ShutdownShaderSystem(first));
    // Of the four effects, a built-in one and a sky shader for each record, the first record's
    // pair is gone.
    EXPECT_EQ(StandIn::LiveObjects("Effect"), 2);
    // The second record is made current again before its shader is used, to show that it still
    // works after the other's shutdown.
    SetContext(second);
    const float values[4] = {1, 2, 3, 4};
    EXPECT_TRUE(SetConstantVector4(secondShader, "nb_sunPos", values));
    EXPECT_TRUE(BindShader(secondShader, second));
    record = second;
}

}  // namespace
