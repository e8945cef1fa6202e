// Drawing of the OpenGL renderer in real pixels on llvmpipe: line strips and anti-aliased lines
// with the line shader (immediate and recorded), occlusion queries, and the refusals of the paths
// llvmpipe lacks.
#include "DrawingFixture.h"
#include "GLFunctions.h"
#include "GoldenImage.h"
#include "OcclusionQuery.h"
#include "TextureLoader.h"
#include "VAOManagerOpenGL.h"

#include <algorithm>
#include <array>

namespace {

using namespace Nimbara;
using NimbaraTest::DrawingTest;

// Pixels of row y that are lit (red above half).
int LitInRow(const std::vector<uint8_t>& pixels, int width, int y)
{
    int lit = 0;
    for (int x = 0; x < width; ++x)
        lit += pixels[(static_cast<size_t>(y) * width + x) * 4] > 127 ? 1 : 0;
    return lit;
}

int LitPixels(const std::vector<uint8_t>& pixels)
{
    int lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        lit += pixels[i] > 127 ? 1 : 0;
    return lit;
}

TEST_F(DrawingTest, LinesAreDrawnWithTheLineShaderImmediateAndRecorded)
{
    for (bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "recorded" : "immediate");
        Context* context = MakeDrawingContext({true, deferred, false});
        ASSERT_NE(context, nullptr);
        ASSERT_NE(context->GetLineShader(), nullptr);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Identity matrices: the points are clip coordinates. A horizontal line through the middle
        // of the 64 x 64 target, and a strip of two segments down its left half.
        const Color red(1, 0, 0, 1);
        const Vector3 from(-1.0, 0.0, 0.0);
        const Vector3 to(1.0, 0.0, 0.0);
        EXPECT_TRUE(context->DrawLines(red, 1.0f, &from, 1, false)) << "one point draws nothing, successfully";
        const Vector3 segment[2] = {from, to};
        EXPECT_TRUE(context->DrawLines(red, 1.0f, segment, 2, true));
        NbVector<Vector3> strip;
        strip.push_back(Vector3(-0.5, 1.0, 0.0));
        strip.push_back(Vector3(-0.5, -1.0, 0.0));
        EXPECT_TRUE(context->DrawLines(red, 1.0f, strip.data(), strip.size(), false));
        EXPECT_EQ(context->GetCurrentShader(), nullptr);
        if (deferred) {
            glFinish();
            EXPECT_EQ(LitPixels(egl->ReadPixels()), 0) << "nothing reaches GL before ExecuteStream";
            EXPECT_GT(context->ExecuteStream(), 0);
        }
        std::vector<uint8_t> pixels = egl->ReadPixels();
        // The horizontal line lights a full row at the middle (row 31 or 32), the vertical one a
        // column at x = 16 (one pixel per row).
        int row = std::max(LitInRow(pixels, 64, 31), LitInRow(pixels, 64, 32));
        EXPECT_GE(row, 63);
        EXPECT_GE(LitInRow(pixels, 64, 5), 1);
        EXPECT_LE(LitInRow(pixels, 64, 5), 2);
        EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH)) << "anti-aliased lines leave smoothing off";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Anti-aliased lines have soft edges, so they are compared with a golden image. Tolerance: llvmpipe
// is deterministic on one Mesa version; other versions may round coverage differently, so a
// channel may differ by up to 24 steps on up to 3 % of the pixels (the line edges).
TEST_F(DrawingTest, AntiAliasedLinesMatchTheirGolden)
{
    Context* context = MakeDrawingContext();
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->GetLineShader(), nullptr);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A fan of lines from the centre at angles that are not multiples of 45 degrees, and a strip.
    const Vector3 centre(0, 0, 0);
    const double ends[][2] = {{0.9, 0.3}, {0.2, 0.95}, {-0.7, 0.6}, {-0.8, -0.4}, {0.3, -0.85}};
    for (const auto& end : ends) {
        const Vector3 to(end[0], end[1], 0);
        EXPECT_TRUE(context->DrawLines(Color(1.0f, 0.8f, 0.2f, 1.0f), 2.0f, std::array<Vector3, 2>{centre, to}.data(),
                                       2, true));
    }
    glDisable(GL_BLEND);
    std::string mismatch =
        NimbaraTest::CompareWithGolden("aa-lines", egl->ReadPixels(), egl->Width(), egl->Height(), {24, 0.03});
    EXPECT_TRUE(mismatch.empty()) << mismatch;
}

TEST_F(DrawingTest, ALineStripOfAVertexBufferIsLit)
{
    Context* context = MakeDrawingContext();
    ASSERT_NE(context, nullptr);
    BufferUsage usage;
    usage.createNow = true;
    NB_Buffer* buffer = context->AllocateVertexBuffer(2, "line", usage);
    ASSERT_NE(buffer, nullptr);
    Vertex* v = context->GetVertices(buffer);
    ASSERT_NE(v, nullptr);
    v[0].SetPosition(0.0f, -1.0f, 0.0f, 1.0f);
    v[1].SetPosition(0.0f, 1.0f, 0.0f, 1.0f);
    ASSERT_TRUE(context->UnlockVertexBuffer(buffer));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(context->DrawLineStrip(buffer, Color(1, 0, 0, 1), 2, 1.0f));
    EXPECT_GE(LitPixels(egl->ReadPixels()), 64) << "a column over the whole height";
    EXPECT_FALSE(context->DrawLineStrip(nullptr, Color(1, 0, 0, 1), 2, 1.0f));
    context->ReleaseVertexBuffer(buffer);
}

TEST_F(DrawingTest, WithoutALineShaderTheLineDrawsFail)
{
    // A resource folder without Shaders/Line.cg's files.
    NimbaraTest::TempFolder empty;
    loader->SetResourceDirPath(empty.Path().c_str());
    Context* context = MakeDrawingContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetLineShader(), nullptr);
    const Vector3 segment[2] = {Vector3(-1, 0, 0), Vector3(1, 0, 0)};
    EXPECT_FALSE(context->DrawLines(Color(1, 0, 0, 1), 1.0f, segment, 2, true));
    EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
}

TEST_F(DrawingTest, AnOcclusionQueryCountsEverySampleOfAFullTargetQuad)
{
    Context* context = MakeDrawingContext();
    ASSERT_NE(context, nullptr);
    Shader* shader = context->LoadShaderFromFile("Shaders/Test/Flat.cg", nullptr, nullptr, false, nullptr);
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(context->BindShader(shader));
    BindQuad(context);
    void* query = nullptr;
    ASSERT_TRUE(OcclusionQuery::Start(&query));
    context->DrawStrip(0, 4, true);
    EXPECT_TRUE(OcclusionQuery::End(query));
    EXPECT_EQ(OcclusionQuery::GetResult(query), 64u * 64u);
    EXPECT_EQ(OcclusionQuery::GetResult(nullptr), 0u);
    context->UnbindShader();
}

TEST_F(DrawingTest, InstancedStripsIgnoreTheFirstInstance)
{
    Context* context = MakeDrawingContext();
    ASSERT_NE(context, nullptr);
    Shader* shader = context->LoadShaderFromFile("Shaders/Test/Flat.cg", nullptr, nullptr, false, nullptr);
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(context->BindShader(shader));
    BindQuad(context);
    const float green[4] = {0, 1, 0, 1};
    shader->SetConstantVector4("nb_color", green);
    void* query = nullptr;
    ASSERT_TRUE(OcclusionQuery::Start(&query));
    context->DrawStripInstanced(0, 4, 3);
    OcclusionQuery::End(query);
    EXPECT_EQ(OcclusionQuery::GetResult(query), 3u * 64u * 64u) << "three instances of the full quad";
    EXPECT_TRUE(AllPixels({0, 255, 0, 255}));
    context->UnbindShader();
}

TEST_F(DrawingTest, BindlessPathsRefuseWhereTheDriverLacksThem)
{
    Context* context = MakeDrawingContext();
    ASSERT_NE(context, nullptr);
    NbVector<BindlessStripCommand> commands(2);
    EXPECT_FALSE(context->DrawMultiStrips(commands)) << "no current shader";
    Shader* shader = context->LoadShaderFromFile("Shaders/Test/Flat.cg", nullptr, nullptr, false, nullptr);
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(context->BindShader(shader));
    bool multiDraw = gl.MultiDrawElementsIndirectBindlessNV != nullptr;
    EXPECT_EQ(SupportsBindlessIndirectRendering(), multiDraw);
    if (!multiDraw) {
        EXPECT_FALSE(context->DrawMultiStrips(commands)) << "no NV bindless multi-draw on this driver";
    }
    EXPECT_EQ(SupportsBindlessTextures(), gl.GetTextureHandleARB != nullptr);
    context->UnbindShader();
}

}  // namespace
