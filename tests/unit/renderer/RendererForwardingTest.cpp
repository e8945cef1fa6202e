// The Renderer's forwarders: state caches, conversions, buffer binding around draws and the
// answers for exports the library lacks, checked over the fake's call log.

#include "FakeRendererFixture.h"

#include <cmath>
#include <functional>

using Nimbara::Color;
using Nimbara::Matrix4;
using Nimbara::Renderer;
using Nimbara::Vector3;
using Nimbara::Vector4;
using NimbaraFake::Args;
using NimbaraFake::FakeRendererLog;

namespace NimbaraTest {
namespace {

using Names = std::vector<std::string>;

class RendererForwardingTest : public FakeRendererTest
{
protected:
    // A type-5 renderer with the frame-start calls of Initialize dropped from the log.
    std::unique_ptr<Renderer> Ready(int type = 5)
    {
        auto renderer = MakeRenderer(type, log);
        log.Clear();
        return renderer;
    }
};

TEST_F(RendererForwardingTest, StateCachesSkipOnlyUnchangedStates)
{
    struct Case {
        const char* what;
        int type;
        bool alwaysApplyState;
        const char* export_;
        std::function<void(Renderer&)> act;
        size_t forwarded;
    };
    const Case cases[] = {
        {"same blending twice", 5, false, "EnableBlending",
         [](Renderer& r) {
             r.EnableBlending(1, 5);
             r.EnableBlending(1, 5);
         },
         1},
        {"same blending twice, always apply state", 5, true, "EnableBlending",
         [](Renderer& r) {
             r.EnableBlending(1, 5);
             r.EnableBlending(1, 5);
         },
         2},
        {"same blending forced", 5, false, "EnableBlending",
         [](Renderer& r) {
             r.EnableBlending(1, 5, true);
             r.EnableBlending(1, 5, true);
         },
         2},
        {"other blend factors", 5, false, "EnableBlending",
         [](Renderer& r) {
             r.EnableBlending(1, 5);
             r.EnableBlending(4, 5);
         },
         2},
        {"blending after DisableBlending", 5, false, "EnableBlending",
         [](Renderer& r) {
             r.EnableBlending(1, 5);
             r.DisableBlending();
             r.EnableBlending(1, 5);
         },
         2},
        {"blending after SetDefaultState", 5, false, "EnableBlending",
         [](Renderer& r) {
             r.EnableBlending(1, 5);
             r.SetDefaultState();
             r.EnableBlending(1, 5);
         },
         2},
        {"blending after an exported PopAllState", 5, false, "EnableBlending",
         [](Renderer& r) {
             r.EnableBlending(1, 5);
             r.PopAllState();
             r.EnableBlending(1, 5);
         },
         1},
        {"first culling state, equal to the initial cache", 5, false, "EnableBackfaceCulling",
         [](Renderer& r) { r.EnableBackfaceCulling(false); }, 1},
        {"same culling twice", 5, false, "EnableBackfaceCulling",
         [](Renderer& r) {
             r.EnableBackfaceCulling(true);
             r.EnableBackfaceCulling(true);
         },
         1},
        {"same culling twice on Direct3D 11", 2, false, "EnableBackfaceCulling",
         [](Renderer& r) {
             r.EnableBackfaceCulling(true);
             r.EnableBackfaceCulling(true);
         },
         2},
        {"same culling twice, always apply state", 5, true, "EnableBackfaceCulling",
         [](Renderer& r) {
             r.EnableBackfaceCulling(true);
             r.EnableBackfaceCulling(true);
         },
         2},
        {"culling after SetDefaultState", 5, false, "EnableBackfaceCulling",
         [](Renderer& r) {
             r.EnableBackfaceCulling(true);
             r.SetDefaultState();
             r.EnableBackfaceCulling(true);
         },
         2},
        {"depth range as read back", 5, false, "SetDepthRange", [](Renderer& r) { r.SetDepthRange(0, 1); }, 0},
        {"changed depth range twice", 5, false, "SetDepthRange",
         [](Renderer& r) {
             r.SetDepthRange(0.25f, 0.75f);
             r.SetDepthRange(0.25f, 0.75f);
         },
         1},
        {"depth range as read back, always apply state", 5, true, "SetDepthRange",
         [](Renderer& r) { r.SetDepthRange(0, 1); }, 1},
        {"same viewport twice", 5, false, "SetViewport",
         [](Renderer& r) {
             r.SetViewport(0, 0, 8, 8);
             r.SetViewport(0, 0, 8, 8);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Nimbara::Configuration::Set("always-apply-state", c.alwaysApplyState ? "yes" : "no");
        FakeRendererLog caseLog;
        auto renderer = MakeRenderer(c.type, caseLog);
        caseLog.Clear();
        c.act(*renderer);
        EXPECT_EQ(caseLog.Count(c.export_), c.forwarded);
    }
}

TEST_F(RendererForwardingTest, UnexportedPopAllStateInvalidatesTheCaches)
{
    UseVariant("no-pop-all-state");
    auto renderer = Ready();
    renderer->EnableBlending(1, 5);
    renderer->EnableBackfaceCulling(true);
    EXPECT_FALSE(renderer->PopAllState());
    renderer->EnableBlending(1, 5);
    renderer->EnableBackfaceCulling(true);
    EXPECT_EQ(log.Count("EnableBlending"), 2u);
    EXPECT_EQ(log.Count("EnableBackfaceCulling"), 2u);
}

TEST_F(RendererForwardingTest, SetDefaultStateIsReadOncePerProcess)
{
    auto renderer = Ready();
    EXPECT_TRUE(renderer->SetDefaultState());
    Nimbara::Configuration::Set("set-default-state", "no");
    EXPECT_TRUE(renderer->SetDefaultState());
    EXPECT_EQ(log.Count("SetDefaultState"), 2u);
}

TEST_F(RendererForwardingTest, MatricesAreCachedAndMultiplied)
{
    auto renderer = Ready();
    Matrix4 modelview;
    modelview(0, 3) = 5;  // translation x
    Matrix4 projection;
    projection(0, 0) = 2;
    ASSERT_TRUE(renderer->SetModelviewMatrix(modelview));
    ASSERT_TRUE(renderer->SetProjectionMatrix(projection));
    EXPECT_EQ(renderer->GetModelviewProjectionMatrix(), projection * modelview);
    EXPECT_EQ(renderer->GetModelviewProjectionMatrix()(0, 3), 10);
    EXPECT_EQ(log.Last("SetModelviewMatrix")->values, std::vector<double>(modelview.elem, modelview.elem + 16));
    EXPECT_EQ(log.Last("SetModelviewMatrix")->args, (Args{"ptr", "ctx1"}));
    Matrix4 read;
    ASSERT_TRUE(renderer->GetProjectionMatrix(&read));
    EXPECT_EQ(read, projection);
}

TEST_F(RendererForwardingTest, OrthographicProjectionsMapTheBoxOntoClipSpace)
{
    // Corners of the box must land on the clip-space corners: x and y on -1..1, depth on -1..1
    // for right-handed (OpenGL) and 0..1 for left-handed (Direct3D) frames. Exact in doubles to
    // rounding, hence the 1e-12 tolerance.
    for (bool rightHanded : {true, false}) {
        SCOPED_TRACE(rightHanded);
        const double l = 10, r = 30, b = -4, t = 12, n = 1, f = 5;
        const Matrix4 m = Renderer::MakeOrthoMatrix(l, r, b, t, n, f, rightHanded);
        const double depthSign = rightHanded ? -1 : 1;  // view depth axis
        const Vector3 nearCorner = m * Vector3(l, b, depthSign * n);
        const Vector3 farCorner = m * Vector3(r, t, depthSign * f);
        EXPECT_NEAR(nearCorner.x, -1, 1e-12);
        EXPECT_NEAR(nearCorner.y, -1, 1e-12);
        EXPECT_NEAR(nearCorner.z, rightHanded ? -1 : 0, 1e-12);
        EXPECT_NEAR(farCorner.x, 1, 1e-12);
        EXPECT_NEAR(farCorner.y, 1, 1e-12);
        EXPECT_NEAR(farCorner.z, 1, 1e-12);
    }
    FakeRendererLog leftLog;
    auto renderer = MakeRenderer(5, leftLog, nullptr, false);
    ASSERT_TRUE(renderer->Set2DOrthoMatrix(800, 600));
    Matrix4 projection;
    renderer->GetProjectionMatrix(&projection);
    const Vector3 topRight = projection * Vector3(800, 600, 0);
    EXPECT_NEAR(topRight.x, 1, 1e-12);
    EXPECT_NEAR(topRight.y, 1, 1e-12);
}

TEST_F(RendererForwardingTest, FogStateIsKept)
{
    auto renderer = Ready();
    double density = 0, start = 0, end = 0;
    Color color;
    renderer->GetFog(density, start, end, color);
    EXPECT_EQ(density, 1e-9);
    EXPECT_EQ(end, 1e9);
    EXPECT_EQ(color, Color(0, 0, 0, 1));
    renderer->EnableFog(true);
    renderer->ConfigureFog(0.01, 5, 500, Color(0.5f, 0.25f, 1, 1));
    EXPECT_TRUE(renderer->GetFogEnabled());
    renderer->GetFog(density, start, end, color);
    EXPECT_EQ(density, 0.01);
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 500);
    EXPECT_EQ(log.Last("ConfigureFog")->args, (Args{"0.01", "5", "500", "rgba(0.5,0.25,1,1)", "ctx1"}));
}

TEST_F(RendererForwardingTest, ShaderConstantsBecomeFloatsInOrder)
{
    auto renderer = Ready();
    void* shader = renderer->LoadShaderFromFile("Shaders/Sky.cg", nullptr);
    ASSERT_NE(shader, nullptr);
    Matrix4 matrix;
    for (int i = 0; i < 16; ++i)
        matrix.elem[i] = i + 0.5;
    EXPECT_TRUE(renderer->SetConstantMatrix(shader, "nb_modelViewProj", matrix));
    EXPECT_EQ(log.Last("SetConstantMatrix4")->values, std::vector<double>(matrix.elem, matrix.elem + 16));
    EXPECT_TRUE(renderer->SetConstantVector(shader, "nb_sun", Vector3(1, 2, 3)));
    EXPECT_EQ(log.Last("SetConstantVector4")->values, (std::vector<double>{1, 2, 3, 1}));
    renderer->SetConstantVector4AtLocation(shader, 3, Vector4(4, 3, 2, 1));
    EXPECT_EQ(log.Last("SetConstantVector4AtLocation")->args, (Args{"shader1", "3", "ptr", "ctx1"}));
    EXPECT_EQ(log.Last("SetConstantVector4AtLocation")->values, (std::vector<double>{4, 3, 2, 1}));

    log.constantLocations["nb_known"] = 7;
    EXPECT_EQ(renderer->GetConstantLocation(shader, "nb_known"), 7);
    EXPECT_EQ(renderer->GetConstantLocation(shader, "nb_unknown"), -1);
    renderer->DeleteShader(shader);
}

TEST_F(RendererForwardingTest, NullHandlesAreRefusedWithoutCallingTheLibrary)
{
    auto renderer = Ready();
    EXPECT_FALSE(renderer->BindShader(nullptr));
    renderer->DeleteShader(nullptr);
    renderer->IncrementConstantBuffersOffset(nullptr);
    EXPECT_FALSE(renderer->PreConstantsSet(nullptr));
    EXPECT_FALSE(renderer->PostConstantsSet(nullptr));
    EXPECT_EQ(renderer->GetConstantLocation(nullptr, "nb_any"), -1);
    EXPECT_FALSE(renderer->SetConstantMatrix(nullptr, "nb_any", Matrix4()));
    EXPECT_FALSE(renderer->SetConstantVector(nullptr, "nb_any", Vector3()));
    renderer->SetConstantMatrix4AtLocation(nullptr, 0, Matrix4());
    renderer->SetConstantVectorAtLocation(nullptr, 0, Vector3());
    EXPECT_FALSE(renderer->ReleaseTexture(nullptr));
    EXPECT_EQ(renderer->GetTextureAddress(nullptr), 0u);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(RendererForwardingTest, ShaderLoadingReadsItsSettingsOnEveryCall)
{
    struct Case {
        int type;
        Args expected;  // arguments of the export, or empty when it must not be called
    };
    Nimbara::Configuration::Set("user-vert-shader-file-opengl32", "host.vert");
    Nimbara::Configuration::Set("user-frag-shader-file-opengl32", "host.frag");
    Nimbara::Configuration::Set("user-vert-shader-file-vulkan", "vulkan.vert");
    Nimbara::Configuration::Set("enable-renderer-object-names", "yes");
    const Nimbara::NbVector<Nimbara::NbString> defines = {"BILLBOARD_SHADER_INSTANCED"};
    const Case cases[] = {
        {5, {"Shaders/Billboard.cg", "host.vert", "host.frag", "true", "[BILLBOARD_SHADER_INSTANCED]", "ctx1"}},
        // Shader loading passes user shader files only for the OpenGL renderers.
        {7, {"Shaders/Billboard.cg", "null", "null", "true", "[BILLBOARD_SHADER_INSTANCED]", "ctx1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        FakeRendererLog caseLog;
        auto renderer = MakeRenderer(c.type, caseLog);
        void* shader = renderer->LoadShaderFromFile("Shaders/Billboard.cg", &defines);
        EXPECT_NE(shader, nullptr);
        EXPECT_EQ(caseLog.Last("LoadShaderFromFile")->args, c.expected);
        renderer->DeleteShader(shader);

        Nimbara::Configuration::Set("disable-shaders", "yes");
        EXPECT_EQ(renderer->LoadShaderFromFile("Shaders/Billboard.cg", nullptr), nullptr);
        EXPECT_EQ(caseLog.Count("LoadShaderFromFile"), 1u);
        Nimbara::Configuration::Set("disable-shaders", "no");
    }
}

TEST_F(RendererForwardingTest, DrawsBindTheirBuffersAroundTheDraw)
{
    struct Case {
        const char* what;
        const char* failing;  // an export that reports failure, or null
        bool drawn;
        Names calls;
    };
    const Case cases[] = {
        {"strip",
         nullptr,
         true,
         {"SetVertexBuffer", "SetIndexBuffer", "DrawStrip", "UnsetIndexBuffer", "UnsetVertexBuffer"}},
        {"index buffer not bound", "SetIndexBuffer", false, {"SetVertexBuffer", "SetIndexBuffer", "UnsetVertexBuffer"}},
        {"vertex buffer not bound", "SetVertexBuffer", false, {"SetVertexBuffer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRendererLog caseLog;
        auto renderer = MakeRenderer(5, caseLog);
        caseLog.Clear();
        if (c.failing)
            caseLog.failing.insert(c.failing);
        EXPECT_EQ(renderer->DrawStrip(nullptr, nullptr, 2, 6, 4, true, false), c.drawn);
        EXPECT_EQ(caseLog.Names(), c.calls);
        if (c.drawn) {
            EXPECT_EQ(caseLog.Last("DrawStrip")->args, (Args{"null", "2", "6", "4", "false", "ctx1"}));
        }
    }

    auto renderer = Ready();
    EXPECT_TRUE(renderer->DrawPoints(nullptr, 2.5, 10, 3, false));
    EXPECT_EQ(log.Names(), (Names{"SetVertexBuffer", "DrawPoints", "UnsetVertexBuffer"}));
    EXPECT_EQ(log.Last("DrawPoints")->args, (Args{"2.5", "10", "3", "ctx1"}));
    log.Clear();
    EXPECT_TRUE(renderer->DrawStripDirect(nullptr, 0, 5, 5));
    EXPECT_EQ(log.Names(), (Names{"DrawStrip"}));
    EXPECT_EQ(log.Last("DrawStrip")->args, (Args{"null", "0", "5", "5", "true", "ctx1"}));
}

TEST_F(RendererForwardingTest, GPUParticlesNeedEveryCapabilityAndALocationRenderer)
{
    {
        auto renderer = Ready(5);
        EXPECT_TRUE(renderer->SupportsGPUParticles());
        log.Clear();
        log.failing.insert("HasUBOs");
        EXPECT_FALSE(renderer->SupportsGPUParticles());
        // Asked in order, stopping at the first missing one.
        EXPECT_EQ(log.Names(), (Names{"HasInstancing", "HasBindlessTextures", "HasUBOs"}));
    }
    FakeRendererLog direct3DLog;
    auto direct3D = MakeRenderer(2, direct3DLog);
    direct3DLog.Clear();
    EXPECT_FALSE(direct3D->SupportsGPUParticles());
    EXPECT_TRUE(direct3DLog.calls.empty());
}

TEST_F(RendererForwardingTest, TypeQueriesFollowTheRendererType)
{
    struct Case {
        int type;
        bool directX, openGL, vulkan, locations;
    };
    const Case cases[] = {{0, false, true, false, true},  {1, true, false, false, false},
                          {2, true, false, false, false}, {3, true, false, false, false},
                          {5, false, true, false, true},  {7, false, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        FakeRendererLog caseLog;
        auto renderer = MakeRenderer(c.type, caseLog);
        EXPECT_EQ(renderer->GetIsDirectX(), c.directX);
        EXPECT_EQ(renderer->GetIsOpenGL(), c.openGL);
        EXPECT_EQ(renderer->GetIsVulkan(), c.vulkan);
        EXPECT_EQ(renderer->SupportsConstantLocations(), c.locations);
    }
}

TEST_F(RendererForwardingTest, FrameStartReadsBackOnlyWhatTheHostDidNotGive)
{
    auto renderer = Ready();
    renderer->SetMatricesFromCamera(true);
    renderer->SetViewportFromCamera(true);
    renderer->SetDepthRangeFromCamera(true);
    renderer->FrameStarted(renderer->GetContext());
    EXPECT_EQ(log.Names(), (Names{"SetContext", "GetFOV"}));

    FakeRendererLog stallLog;
    Renderer avoiding(nullptr);
    ASSERT_EQ(avoiding.Initialize(5, true, &stallLog, nullptr, true, false, nullptr), 0);
    EXPECT_EQ(stallLog.Count("GetFOV"), 0u);

    // A read-back the library reports as failed keeps the cached value.
    log.Clear();
    renderer->SetViewportFromCamera(false);
    renderer->SetViewport(1, 2, 3, 4);
    log.failing.insert("GetViewport");
    renderer->FrameStarted(renderer->GetContext());
    int x = 0, y = 0, width = 0, height = 0;
    renderer->GetViewport(x, y, width, height);
    EXPECT_EQ(width, 3);
}

TEST_F(RendererForwardingTest, FrameStartResetsTheTextureMatrix)
{
    auto renderer = Ready();
    Matrix4 texture;
    texture(0, 0) = 3;
    renderer->SetTextureMatrix(texture);
    EXPECT_EQ(renderer->GetTextureMatrix(), texture);
    renderer->FrameStarted(renderer->GetContext());
    EXPECT_EQ(renderer->GetTextureMatrix(), Matrix4());
    EXPECT_EQ(log.Count("GetTextureMatrix"), 0u);
}

TEST_F(RendererForwardingTest, ForwardersAddTheContextWhereTheExportTakesIt)
{
    auto renderer = Ready();
    const Nimbara::NbVector<unsigned int> ids = {1, 2, 3};
    renderer->SetUserShaders(ids);
    renderer->SetForceImmediate(true);
    renderer->SetContext();
    EXPECT_TRUE(renderer->Shutdown());
    EXPECT_EQ(log.Last("SetUserShaders")->args, (Args{"[1,2,3]", "ctx1"}));
    EXPECT_EQ(log.Last("SetForceImmediate")->args, (Args{"true", "ctx1"}));
    EXPECT_EQ(log.Last("SetContext")->args, (Args{"ctx1"}));
    EXPECT_EQ(log.Last("ShutdownShaderSystem")->args, (Args{"ctx1"}));
    EXPECT_EQ(Info().liveObjects, 0);
}

// Every forwarder with the export missing: the renderer library exports SetEnvironment alone.
TEST_F(RendererForwardingTest, MissingExportsReportFailureExceptTheDocumentedOnes)
{
    UseVariant("only-set-environment");
    auto renderer = MakeRenderer(5, log);
    ASSERT_NE(renderer->GetContext(), nullptr);
    ASSERT_EQ(Nimbara::RendererLibrary::CountBoundEntryPoints(), 1);
    Renderer& r = *renderer;
    void* out = nullptr;
    void* handle = &out;  // a stand-in handle; nothing may use it
    Nimbara::Vertex vertices[2] = {};
    Nimbara::BufferUsage usage;

    struct Case {
        const char* what;
        std::function<bool()> call;
        bool expected;
    };
    const Case cases[] = {
        {"EnableBlending", [&] { return r.EnableBlending(1, 5); }, false},
        {"DisableBlending", [&] { return r.DisableBlending(); }, false},
        {"EnableBackfaceCulling", [&] { return r.EnableBackfaceCulling(true); }, false},
        {"EnableDepthReads", [&] { return r.EnableDepthReads(true); }, false},
        {"EnableDepthWrites", [&] { return r.EnableDepthWrites(true); }, false},
        {"EnableFog", [&] { return r.EnableFog(true); }, false},
        {"PushAllState", [&] { return r.PushAllState(); }, false},
        {"PopAllState", [&] { return r.PopAllState(); }, false},
        {"SetDefaultState", [&] { return r.SetDefaultState(); }, false},
        {"SetModelviewMatrix", [&] { return r.SetModelviewMatrix(Matrix4()); }, false},
        {"SetProjectionMatrix", [&] { return r.SetProjectionMatrix(Matrix4()); }, false},
        {"BindShader", [&] { return r.BindShader(handle); }, false},
        {"UnbindShader", [&] { return r.UnbindShader(); }, false},
        {"LoadShaderFromFile", [&] { return r.LoadShaderFromFile("Shaders/Sky.cg", nullptr) != nullptr; }, false},
        {"GetConstantLocation is -1", [&] { return r.GetConstantLocation(handle, "nb_x") == -1; }, true},
        {"SetConstantMatrix", [&] { return r.SetConstantMatrix(handle, "nb_x", Matrix4()); }, false},
        {"LoadTextureFromFile", [&] { return r.LoadTextureFromFile("a.tga", &out, true, true); }, false},
        {"EnableTexture", [&] { return r.EnableTexture(handle, 0); }, false},
        {"GetTextureAddress is 0", [&] { return r.GetTextureAddress(handle) == 0; }, true},
        {"AllocateVertexBuffer", [&] { return r.AllocateVertexBuffer(4, nullptr, &usage) != nullptr; }, false},
        {"GetVertices", [&] { return r.GetVertices(handle) != nullptr; }, false},
        {"GetIndices", [&] { return r.GetIndices(handle) != nullptr; }, false},
        {"CreateBuffer", [&] { return r.CreateBuffer("b", 0, 16, &usage) != nullptr; }, false},
        {"GetBufferAddress is 0", [&] { return r.GetBufferAddress(handle) == 0; }, true},
        {"DrawStrip", [&] { return r.DrawStrip(handle, handle, 0, 4, 4, true, true); }, false},
        {"DrawPoints", [&] { return r.DrawPoints(handle, 1, 4, 0, true); }, false},
        {"DrawLineStrip", [&] { return r.DrawLineStrip(handle, nullptr, 4, 1); }, false},
        {"HeartBeat", [&] { return r.HeartBeat(); }, false},
        {"HasInstancing", [&] { return r.HasInstancing(); }, false},
        {"GetOcclusionQueryResults is 0", [&] { return r.GetOcclusionQueryResults(handle) == 0; }, true},
        {"InitRenderTexture", [&] { return r.InitRenderTexture(4, 4, &out); }, false},
        {"Shutdown", [&] { return r.Shutdown(); }, false},
        // The documented exceptions.
        {"IncrementOffsetIndex counts as done", [&] { return r.IncrementOffsetIndex(handle); }, true},
        {"SetViewport", [&] { return r.SetViewport(0, 0, 4, 4); }, true},
        {"SetDepthRange", [&] { return r.SetDepthRange(0.5f, 1); }, true},
        {"SetReverseZ", [&] { return r.SetReverseZ(true); }, true},
        // Vertex fallbacks need LockVertexBuffer.
        {"GetVertexBuffer", [&] { return r.GetVertexBuffer(handle, 0, vertices, 2); }, false},
        {"UpdateVertexBuffer", [&] { return r.UpdateVertexBuffer(handle, 0, vertices, 2, false); }, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    EXPECT_EQ(out, nullptr);

    // A missing export leaves the caches as they were.
    Matrix4 modelview;
    r.GetModelviewMatrix(&modelview);
    EXPECT_EQ(modelview, Matrix4());
    int x = 0, y = 0, width = 0, height = 0;
    r.GetViewport(x, y, width, height);
    EXPECT_EQ(width, 4);  // SetViewport caches although nothing is forwarded
}

}  // namespace
}  // namespace NimbaraTest
