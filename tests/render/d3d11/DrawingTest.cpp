// Effect shaders, constants, matrices, switches, drawing, clearing, viewport and depth range.
#include "D3D11Fixture.h"

#include <cmath>

namespace {

using namespace Nimbara;
using NimbaraTest::D3D11RendererTest;

// Declares the vector and the matrix that the constant tests set by name, and one technique,
// without which the loader refuses an effect.
const char kShaderEffect[] = R"(
float4 nb_colour;
float4x4 nb_transform;
bool gTextureRepeatU;
bool gTextureRepeatV;
Texture2D gDiffuseMap;
Texture2D gDiffuseMap2;
float4 Vertex(float4 p : POSITION) : SV_POSITION { return p; }
float4 Pixel() : SV_TARGET { return nb_colour; }
technique11 ColorTech { pass P0 { SetVertexShader(CompileShader(vs_5_0, Vertex())); SetPixelShader(CompileShader(ps_5_0, Pixel())); } }
)";

// Starts the renderer for each test with three more effects in the folder: one that loads, one
// that compiles but has no technique, and one with a missing semicolon.
class D3D11Drawing : public D3D11RendererTest
{
protected:
    void SetUp() override
    {
        D3D11RendererTest::SetUp();
        folder.Write("Shaders/Test.fx", kShaderEffect);
        folder.Write("Shaders/NoTechnique.fx", "float4 nb_colour;\n");
        folder.Write("Shaders/Broken.fx", "float4 nb_colour\n");
        ASSERT_NE(Start(), nullptr);
    }
    D3D11::D3D11Context& Record() { return *static_cast<D3D11::D3D11Context*>(record); }
    size_t Draws() const { return StandIn::Draws().size(); }
};

// A core name ending in ".cg" is compiled from the ".fx" file beside it. The refused names fail at
// different stages: "cg" and the missing file never reach the compiler, while the other two are
// compiled and then turned down.
TEST_F(D3D11Drawing, ShadersAreTheEffectFilesOfTheCoreNames)
{
    const struct {
        const char* name;
        bool loads;
        const char* compiled;  // the file handed to the compiler, or null for none
    } cases[] = {{"Shaders/Test.cg", true, "Shaders/Test.fx"},
                 {"cg", false, nullptr},
                 {"Shaders/NoTechnique.cg", false, "Shaders/NoTechnique.fx"},
                 {"Shaders/Broken.cg", false, "Shaders/Broken.fx"},
                 {"Shaders/Missing.cg", false, nullptr}};
    for (const auto& c : cases) {
        const size_t compiledBefore = StandIn::CompiledFiles().size();
        testing::internal::CaptureStdout();
        void* shader = LoadShaderFromFile(c.name, nullptr, nullptr, false, nullptr, record);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(shader != nullptr, c.loads) << c.name;
        if (c.compiled) {
            EXPECT_EQ(StandIn::CompiledFiles().back(), c.compiled) << c.name;
        } else {
            EXPECT_EQ(StandIn::CompiledFiles().size(), compiledBefore) << c.name;
        }
        // Only the syntax error prints a message; a missing file or technique fails silently.
        EXPECT_EQ(output.find("error") != std::string::npos, std::string(c.name) == "Shaders/Broken.cg") << output;
    }
    // The two refused effects that reached the compiler must not stay alive.
    EXPECT_EQ(StandIn::LiveObjects("Effect"), 2) << "the built-in effect and one shader";
}

TEST_F(D3D11Drawing, ConstantSettersReportWhetherTheVariableWasSet)
{
    void* shader = LoadShaderFromFile("Shaders/Test.cg", nullptr, nullptr, false, nullptr, record);
    ASSERT_NE(shader, nullptr);
    const float vector[4] = {1, 2, 3, 4};
    // Each element holds its own index, so the value read back tells which element it came from.
    float matrix[16];
    for (int i = 0; i < 16; ++i)
        matrix[i] = static_cast<float>(i);
    EXPECT_TRUE(SetConstantVector4(shader, "nb_colour", vector));
    EXPECT_TRUE(SetConstantMatrix4(shader, "nb_transform", matrix));
    EXPECT_FALSE(SetConstantVector4(shader, "nb_unknown", vector));
    EXPECT_FALSE(SetConstantMatrix4(shader, "nb_unknown", matrix));
    EXPECT_FALSE(SetConstantVector4(shader, "nb_transform", vector)) << "a matrix is no vector";
    EXPECT_FALSE(SetConstantVector4(nullptr, "nb_colour", vector));
    float read[16] = {};
    static_cast<D3D11::Shader*>(shader)->effect->GetVariableByName("nb_transform")->AsMatrix()->GetMatrix(read);
    // The setter passes the matrix on untransposed. Had it swapped rows and columns, element 7
    // (row 1, column 3) would read 13.
    EXPECT_EQ(read[7], 7.0f) << "in the order received";
    // The integer setter reports false and the location is -1 even though the variable exists, so
    // callers have to set constants by name with the vector and matrix setters.
    EXPECT_EQ(SetConstantInt(shader, "nb_colour", 1), false);
    EXPECT_EQ(GetConstantLocation(shader, "nb_colour"), -1);
}

TEST_F(D3D11Drawing, MatricesAreStoredTransposedAndMultipliedForTheEffect)
{
    // Row-major with the translation 5, 6, 7 in the last column, so a lost or doubled transpose
    // changes the result.
    double modelview[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    double projection[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -2, 0, 0, -1, 0};
    EXPECT_TRUE(SetModelviewMatrix(modelview, record));
    EXPECT_TRUE(SetProjectionMatrix(projection, record));
    double back[16];
    EXPECT_TRUE(GetModelviewMatrix(back, record));
    EXPECT_EQ(std::vector<double>(back, back + 16), std::vector<double>(modelview, modelview + 16));
    // gMVP = transpose(projection x modelview).
    float mvp[16];
    D3D11::Current().effect->GetVariableByName("gMVP")->AsMatrix()->GetMatrix(mvp);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += projection[4 * r + k] * modelview[4 * k + c];
            // The indices are swapped because the effect gets the transpose. For r = 2, c = 3 the
            // sum is -1 * 7 + -2 * 1 = -9, expected in mvp[14].
            EXPECT_FLOAT_EQ(mvp[4 * c + r], static_cast<float>(sum)) << r << "," << c;
        }
    }
    double fov = 0;
    EXPECT_TRUE(GetFOV(&fov, record));
    // A vertical scale of 1 means a half angle of 45 degrees, so the full view is 90 degrees, or
    // pi / 2.
    EXPECT_NEAR(fov, 3.14159265358979 / 2, 1e-9) << "m[1][1] = 1";
}

TEST_F(D3D11Drawing, LineDrawsReportFalseWhenThePassFails)
{
    const Color white = {1, 1, 1, 1};
    const Vector3 from(0, 0, 0), to(1, 1, 0);
    NbVector<Vector3> points;
    points.push_back(from);
    points.push_back(to);
    points.push_back(Vector3(2, 0, 0));
    void* strip = AllocateVertexBuffer(4, nullptr, nullptr, record);
    ASSERT_NE(strip, nullptr);
    // The wide-line width below depends on this viewport, so it has to be set before the draws.
    SetViewport(0, 0, 100, 50, record);

    EXPECT_TRUE(DrawAALine(&white, 1, &from, &to, record));
    ASSERT_EQ(Draws(), 1u);
    EXPECT_EQ(StandIn::Draws().back().count, 2u);
    EXPECT_EQ(StandIn::Draws().back().topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    EXPECT_EQ(StandIn::Draws().back().technique, "ColorTech");
    // A width of 2 switches from the plain colour technique to the wide-line one, which has an
    // input layout of its own. The three points are drawn as three vertices.
    EXPECT_TRUE(DrawAALines(&white, 2, &points, record));
    EXPECT_EQ(StandIn::Draws().back().technique, "WideLineTech");
    EXPECT_EQ(StandIn::Draws().back().count, 3u);
    EXPECT_EQ(StandIn::Draws().back().inputLayout, Record().wideLineLayout);
    float width = 0;
    D3D11::GetEffectFloat("gLineWidthNDC", width);
    // The width of 2 over the viewport's 100 pixels gives 0.02.
    EXPECT_FLOAT_EQ(width, 0.02f);
    EXPECT_TRUE(DrawLineStrip(strip, &white, 4, 1, record));
    EXPECT_EQ(Draws(), 3u);

    for (int which = 0; which < 3; ++which) {
        // Makes the next pass fail to apply, once for each kind of line. The log must stay at the
        // three draws made above.
        StandIn::FailApplies(1);
        const bool drawn = which == 0   ? DrawAALine(&white, 1, &from, &to, record)
                           : which == 1 ? DrawAALines(&white, 2, &points, record)
                                        : DrawLineStrip(strip, &white, 4, 1, record);
        EXPECT_FALSE(drawn) << which;
        EXPECT_EQ(Draws(), 3u) << which;
        ID3D11InputLayout* bound = nullptr;
        Immediate()->IAGetInputLayout(&bound);
        // The wide line and the strip must put the colour layout back even when they fail, or the
        // next draw would run with the wrong vertex layout. The plain line is not checked for
        // this.
        if (which > 0) {
            EXPECT_EQ(bound, Record().colorLayout) << "the colour layout is bound again";
        }
        if (bound)
            bound->Release();
    }
    // A colour that cannot be set fails the draw.
    EXPECT_FALSE(DrawAALine(nullptr, 1, &from, &to, record));
    EXPECT_TRUE(ReleaseVertexBuffer(strip, record));
}

TEST_F(D3D11Drawing, StripsAndPointsDrawWithTheCurrentShader)
{
    void* shader = LoadShaderFromFile("Shaders/Test.cg", nullptr, nullptr, false, nullptr, record);
    void* indices = AllocateIndexBuffer(6, nullptr, nullptr, record);
    void* vertices = AllocateVertexBuffer(4, nullptr, nullptr, record);
    ASSERT_TRUE(shader && indices && vertices);
    EXPECT_TRUE(SetIndexBuffer(indices, record));
    EXPECT_TRUE(SetVertexBuffer(vertices, true, record));
    // A null index buffer is refused although a valid one is bound.
    EXPECT_FALSE(DrawStrip(nullptr, 0, 6, 4, true, record));
    EXPECT_TRUE(DrawStrip(indices, 1, 5, 4, false, record));
    const StandIn::DrawRecord& strip = StandIn::Draws().back();
    EXPECT_EQ(strip.call, "DrawIndexed");
    // No shader is bound yet, so the strip goes through the built-in effect; after BindShader the
    // points go through the shader's own file.
    EXPECT_EQ(strip.effectFile, "shaders\\Nimbara.fx");
    EXPECT_EQ(strip.start, 1u);
    EXPECT_EQ(strip.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(strip.indexFormat, DXGI_FORMAT_R32_UINT);
    EXPECT_EQ(strip.stride, 48u);
    EXPECT_TRUE(BindShader(shader, record));
    EXPECT_TRUE(DrawPoints(3, 4, 0, record));
    EXPECT_EQ(StandIn::Draws().back().effectFile, "Shaders/Test.fx");
    EXPECT_EQ(StandIn::Draws().back().topology, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    EXPECT_TRUE(UnbindShader(record));
    EXPECT_EQ(Record().currentShader, nullptr);
    EXPECT_TRUE(ReleaseIndexBuffer(indices, record));
    EXPECT_TRUE(ReleaseVertexBuffer(vertices, record));
}

TEST_F(D3D11Drawing, TexturesBindToUnitsZeroAndOne)
{
    const unsigned char pixels[8] = {};
    void* texture = nullptr;
    // The two flags ask for repeat in U but not in V, which the effect switches must show once the
    // texture is enabled.
    ASSERT_TRUE(LoadTexture(pixels, 2, 2, &texture, true, false, nullptr, record));
    EXPECT_FALSE(EnableTexture(nullptr, 0, record));
    EXPECT_TRUE(EnableTexture(texture, 1, record));
    // Each starts as the opposite of what is expected, so a getter that writes nothing fails the
    // check.
    bool repeatU = false, repeatV = true, textured = false;
    D3D11::GetEffectBool("gTextureRepeatU", repeatU);
    D3D11::GetEffectBool("gTextureRepeatV", repeatV);
    D3D11::GetEffectBool("gTexture2D", textured);
    EXPECT_TRUE(repeatU && !repeatV && textured);
    // Only unit 0 can be disabled by this call. Unit 1 reports false and keeps its texture until
    // that texture is released or replaced.
    EXPECT_FALSE(DisableTexture(1, record));
    EXPECT_EQ(Record().texture1, texture) << "unit 1 stays bound";
    EXPECT_TRUE(EnableTexture(texture, 0, record));
    EXPECT_TRUE(DisableTexture(0, record));
    EXPECT_EQ(Record().texture0, nullptr);
    // Unit 1 still refers to the texture here, so the release has to clear the record's pointer or
    // it would dangle.
    EXPECT_TRUE(ReleaseTexture(texture));
    EXPECT_EQ(Record().texture1, nullptr) << "a released texture is unbound";
}

TEST_F(D3D11Drawing, ClearsViewportAndDepthRange)
{
    ID3D11Texture2D* textures[2] = {MakeTargetTexture(2, 2), MakeTargetTexture(2, 2)};
    ID3D11RenderTargetView* views[2] = {};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(device->CreateRenderTargetView(textures[i], nullptr, &views[i]), S_OK);
    // Two targets are bound to show that one ClearScreen call reaches both, which gives the two
    // clears counted below.
    Immediate()->OMSetRenderTargets(2, views, nullptr);
    const Color colour = {1, 0.5f, 0, 1};
    ClearScreen(&colour, record);
    for (ID3D11Texture2D* texture : textures) {
        const std::vector<uint8_t> bytes = ReadTexture(texture, 4);
        EXPECT_EQ(bytes[0], 255);
        // 0.5 * 255 is 127.5, which rounds up to 128. Byte 15 is the alpha of the last of the four
        // texels, so the whole texture was filled.
        EXPECT_EQ(bytes[1], 128);
        EXPECT_EQ(bytes[15], 255);
    }
    EXPECT_EQ(StandIn::RenderTargetClears(), 2);
    ClearDepth(record);
    EXPECT_EQ(StandIn::DepthStencilClears(), 0) << "no depth view bound";
    // Unbinding first lets the releases below drop the last references, which the leak check in
    // TearDown needs.
    Immediate()->OMSetRenderTargets(0, nullptr, nullptr);
    for (int i = 0; i < 2; ++i) {
        views[i]->Release();
        textures[i]->Release();
    }

    EXPECT_TRUE(SetViewport(1, 2, 30, 40, record));
    EXPECT_TRUE(SetDepthRange(0.25f, 0.75f, record));
    // A reversed range is accepted with true but changes nothing: 0.25 to 0.75 is still in force
    // at the end.
    EXPECT_TRUE(SetDepthRange(1, 0, record));
    // A new viewport must keep the depth range set earlier, although Direct3D stores both in the
    // same structure.
    EXPECT_TRUE(SetViewport(3, 4, 50, 60, record));
    int x, y, w, h;
    float nearDepth, farDepth;
    EXPECT_TRUE(GetViewport(&x, &y, &w, &h));
    EXPECT_TRUE(GetDepthRange(&nearDepth, &farDepth));
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({3, 4, 50, 60}));
    EXPECT_EQ(nearDepth, 0.25f);
    EXPECT_EQ(farDepth, 0.75f);
}

}  // namespace
