// Glare over the built OpenGL renderer library on llvmpipe: the flare lines are drawn with real
// anti-aliased GL lines into a render texture of the glare's own and read back (the host's target
// keeps its pixels), the flare image is weighted and normalised to a mean of 1, the three glare
// textures are made, and a glare billboard drawn through the glare program matches its golden.
#include "LibraryFrameFixture.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "billboards/BillboardBufferProvider.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "sky/Glare.h"
#include "sky/GlareManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using Nimbara::GlareManager;

constexpr int kSize = GlareManager::kImageSize;

class GlareOverOpenGL : public NimbaraTest::LibraryFrameTest
{
protected:
    void SetUp() override
    {
        LibraryFrameTest::SetUp();
        if (IsSkipped())
            return;
        if (vulkan)
            GTEST_SKIP() << "the Vulkan renderer reads no pixels back (GetPixels answers false), so the flare-line "
                            "image the glare textures are made from is not built there: no glare through Vulkan";
        // Only the glare and line programs in the resource folder: without a billboard program the
        // glare draws through its own, whatever other shader files the build has.
        UseShadersOnly({"Glare.glsl15", "Glare-frag.glsl15", "Glare-common.glsl15", "Line.glsl15", "Line-frag.glsl15",
                        "Line-common.glsl15"});
        context = MakeLibraryContext();
        ASSERT_NE(context, nullptr);
        context->SetForceImmediate(true);
    }
    void TearDown() override
    {
        context.reset();
        GlareManager::SetGlareDiameter(0);
        LibraryFrameTest::TearDown();
    }
    // Fills the host's target with a colour no glare step draws.
    void PaintHostTarget() { ClearTarget(0.25f, 0.5f, 0.75f); }
    // True when every pixel of the host's target still has that colour.
    bool HostTargetUntouched() const { return AllPixelsAre(ReadTarget(), {64, 128, 191, 255}); }

    Nimbara::DefaultRandomNumberGenerator random;
    std::unique_ptr<Nimbara::ThreadCameraStreamData> context;
};

TEST_F(GlareOverOpenGL, FlareLinesAreDrawnOffscreenAndNormalised)
{
    Nimbara::Configuration::Set("max-glare-diameter", "3");
    PaintHostTarget();
    GlareManager manager(nullptr, &random, context.get());
    for (int regime = 0; regime < 3; ++regime)
        EXPECT_NE(manager.GetTexture(regime), nullptr) << "regime " << regime;

    float* image = nullptr;
    ASSERT_TRUE(manager.BuildFlareTexture(image, &random, context.get()));
    ASSERT_NE(image, nullptr);
    ExpectNoRendererErrors();
    EXPECT_TRUE(HostTargetUntouched());

    // Mean 1 (sum 2^18); float rounding of 2^18 summands stays far below 1e-4 of it.
    double sum = 0;
    int beyondRim = 0;  // lit texels more than two texels beyond the lines' ends (radius 256)
    int ringLit = 0;    // lit texels among those at a radius of 200 to 210 texels
    int ring = 0;
    for (int row = 0; row < kSize; ++row) {
        for (int column = 0; column < kSize; ++column) {
            const float value = image[row * kSize + column];
            sum += value;
            const double r = std::hypot(row - 256.0, column - 256.0);
            if (r > 258 && value > 0)
                ++beyondRim;
            if (r >= 200 && r < 210) {
                ++ring;
                ringLit += value > 0;
            }
        }
    }
    EXPECT_NEAR(sum, kSize * kSize, 1e-4 * kSize * kSize);
    EXPECT_EQ(image[256 * kSize + 256], 0.0f);  // the centre weighs nothing
    EXPECT_EQ(beyondRim, 0);
    // 360 one-texel lines cross a ring of circumference ~1300 texels: lit in part, not filled.
    EXPECT_GT(ringLit, ring / 10);
    EXPECT_LT(ringLit, ring * 9 / 10);
    delete[] image;
}

TEST_F(GlareOverOpenGL, AGlareBillboardMatchesItsGolden)
{
    Nimbara::Configuration::Set("max-glare-diameter", "40");
    Nimbara::Configuration::Set("flare-lines", "90");
    PaintHostTarget();
    GlareManager manager(nullptr, &random, context.get());
    Nimbara::BillboardBufferProvider provider(context.get());
    Nimbara::BillboardVertexAllocation allocation;
    ASSERT_TRUE(provider.CreateObject(allocation));
    Nimbara::Glare glare(&manager, false, allocation, context.get());

    // A 60-degree perspective looking down -z; the glare straight ahead, 10 units away.
    Nimbara::Camera* camera = context->GetCamera();
    const double f = 1.0 / std::tan(30.0 * 3.14159265358979323846 / 180.0);
    Nimbara::Matrix4 projection;
    projection(0, 0) = f;
    projection(1, 1) = f;
    projection(2, 2) = -1.0002;
    projection(2, 3) = -0.20002;
    projection(3, 2) = -1;
    projection(3, 3) = 0;
    camera->SetProjectionMatrix(HostProjection(projection));
    glare.SetWorldPosition(Nimbara::Vector3f(0, 0, -10));
    glare.SetAbsoluteIntensity(0.5);
    const Nimbara::BillboardMatrix orientation{Nimbara::Matrix4()};

    PaintHostTarget();
    ASSERT_TRUE(manager.EnableShaders(context.get()));
    EXPECT_TRUE(glare.Draw(false, nullptr, 0, camera, &orientation, context.get(), false));
    EXPECT_TRUE(manager.DisableShaders(context.get()));
    const std::vector<uint8_t> pixels = ReadTarget();
    // The source is white at the centre; the corners, outside the quad, keep the host's colour.
    const size_t centre = (static_cast<size_t>(height / 2) * width + width / 2) * 4;
    EXPECT_EQ(pixels[centre], 255);
    EXPECT_EQ(pixels[0], 64);
    // Anti-aliased lines and float textures on llvmpipe are exact from run to run; a few steps
    // allow for rounding differences between Mesa releases.
    EXPECT_EQ(CompareTargetWithGolden("glare-billboard", pixels, {3, 0.01}), "");
}

}  // namespace
