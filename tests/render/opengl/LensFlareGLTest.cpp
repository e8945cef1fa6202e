// The lens flare over the built OpenGL renderer library on llvmpipe: a whole frame of the shipped
// configuration toward a low sun, with and without the flare. The flare's light lies along the line
// from the sun through the screen centre, its ghosts on the far side of the centre; the frame
// matches its golden; and a host object over the sun hides the sun (occlusion 1) and the flare.
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>

#include "core/Camera.h"
#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "flare/LensFlare.h"
#include "renderer/Renderer.h"
#include "sky/Sky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The sun 3 degrees up, 18 degrees west of north; the camera looks north 14 degrees up with a
// 60-degree view, so the sun stands low on the left and the chain runs up to the right into the
// blue of the sky.
class LensFlareGL : public NimbaraTest::LibraryAtmosphereTest
{
protected:
    LensFlareGL() : LibraryAtmosphereTest(160, 160, "do-refraction = false\n") {}
    void SetUp() override
    {
        LibraryAtmosphereTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(context->GetLensFlare(), nullptr);
        context->GetSky()->GetEphemeris()->ForceSunPositionHoriz(3 * kPi / 180, -18 * kPi / 180);
        LookNorthAndUp(14, 60);
    }
    // Frames of the sun alone (disc and glow over black: no dome; the stars flag lets the sky draw
    // without its dome, and by day there are no stars), the last one's pixels, so that the flare's
    // faint ghosts show as they would over a dark scene.
    std::vector<uint8_t> DrawSunFrames(int frames)
    {
        for (int frame = 0; frame < frames; ++frame) {
            ClearTarget(0, 0, 0);
            EXPECT_TRUE(atmosphere->DrawSky(false, false, 0, true, true, true, nullptr, 0, 0));
            EXPECT_TRUE(atmosphere->DrawObjects(true, true, true, 0, false, nullptr, true, false, true, false));
        }
        return ReadTarget();
    }
    // Brightness (sum of the three channels) of the flare's own light at pixel (x, y): the frame
    // with the flare minus the frame without.
    static int Added(const std::vector<uint8_t>& with, const std::vector<uint8_t>& without, int index)
    {
        int sum = 0;
        for (int c = 0; c < 3; ++c)
            sum += with[index * 4 + c] - without[index * 4 + c];
        return sum;
    }
};

}  // namespace

TEST_F(LensFlareGL, GhostsLieOnTheLineThroughTheCentreAndTheFrameMatchesItsGolden)
{
    // By default the occlusion is measured but nothing is drawn.
    std::vector<uint8_t> without = DrawSunFrames(3);
    const float occlusion = atmosphere->GetSunOcclusion();
    EXPECT_LT(occlusion, 0.5f) << "the sun stands free in the sky";
    atmosphere->EnableLensFlare(true);
    std::vector<uint8_t> with = DrawSunFrames(3);
    EXPECT_NEAR(atmosphere->GetSunOcclusion(), occlusion, 1e-6);

    const Nimbara::Vector3 sun = context->GetLensFlare()->GetSunScreenPosition();
    ASSERT_LT(sun.x, -0.3);
    ASSERT_LT(sun.y, -0.2);

    // Physical sense: the flare only adds light, and its light gathers along the line from the sun
    // through the centre. Weighted by the added light, the spread across that line is a small part
    // of the spread along it, and more of the ghosts' light lies past the centre than before it
    // (the chain grows on the far side), away from the sun's own glare.
    const double length = std::sqrt(sun.x * sun.x + sun.y * sun.y);
    const double ux = sun.x / length, uy = sun.y / length;
    double total = 0, along2 = 0, across2 = 0, beyond = 0, between = 0;
    int darker = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int added = Added(with, without, y * width + x);
            if (added < -3)
                ++darker;
            if (added <= 0)
                continue;
            const double px = (x + 0.5) / width * 2 - 1, py = (y + 0.5) / height * 2 - 1;
            const double along = px * ux + py * uy, across = -px * uy + py * ux;
            total += added;
            along2 += added * along * along;
            across2 += added * across * across;
            if (along < -0.1)
                beyond += added;
            else if (along > 0.1 && along < length - 0.25)
                between += added;
        }
    EXPECT_EQ(darker, 0) << "the flare is added light";
    ASSERT_GT(total, 3000) << "the flare adds visible light";
    EXPECT_LT(across2, 0.25 * along2) << "the light lies along the sun line";
    EXPECT_GT(beyond, between) << "the larger ghosts lie past the centre";

    // A ghost sits where the chain puts one: the green ghost at -1.0 x the sun's position is
    // brighter than the point as far from the centre off the line.
    auto addedAt = [&](double px, double py) {
        const int x = static_cast<int>((px + 1) / 2 * width), y = static_cast<int>((py + 1) / 2 * height);
        return Added(with, without, y * width + x);
    };
    EXPECT_GT(addedAt(-sun.x, -sun.y), addedAt(-sun.y, sun.x) + 10);

    // Drawn over the whole frame: 3 steps on at most 1 % of the pixels (llvmpipe's filtering of the
    // small quads and of the sky).
    EXPECT_EQ(CompareTargetWithGolden("flare-low-sun", with, {3, 0.01}), "");
}

TEST_F(LensFlareGL, AHostObjectOverTheSunHidesItAndTheFlare)
{
    if (vulkan)
        GTEST_SKIP() << "the Vulkan renderer has no occlusion queries and reads no pixels back (both answer false), "
                        "so the sun's occlusion by the host's scene is not measured there";
    atmosphere->EnableLensFlare(true);
    DrawFrames(3);
    const Nimbara::Vector3 sun = context->GetLensFlare()->GetSunScreenPosition();
    ASSERT_LT(atmosphere->GetSunOcclusion(), 0.5f);

    Nimbara::Renderer* renderer = context->GetRendererIfCreated();
    void* flat = renderer->LoadShaderFromFile("Shaders/Test/Flat.cg", nullptr);
    ASSERT_NE(flat, nullptr);
    // The host's scene: a black square over the sun, written to the depth buffer.
    NimbaraTest::FlatQuad quad(context, flat, static_cast<float>(sun.x - 0.1), static_cast<float>(sun.y - 0.1),
                               static_cast<float>(sun.x + 0.1), static_cast<float>(sun.y + 0.1));
    std::vector<uint8_t> hidden;
    for (int frame = 0; frame < 3; ++frame) {
        ClearTarget(0, 0, 0);
        ASSERT_TRUE(atmosphere->DrawSky(true, false, 0, true, true, true, nullptr, 0, 0));
        renderer->EnableDepthReads(true);
        renderer->EnableDepthWrites(true);
        quad.Draw();
        ASSERT_TRUE(atmosphere->DrawObjects(true, true, true, 0, false, nullptr, true, false, true, false));
    }
    hidden = ReadTarget();
    renderer->DeleteShader(flat);
    EXPECT_EQ(atmosphere->GetSunOcclusion(), 1.0f) << "no sample of the sun passed the depth test";
    // Nothing of the flare is drawn: the far ghost's place shows the plain sky of a frame without it.
    atmosphere->EnableLensFlare(false);
    const std::vector<uint8_t> plain = DrawFrames(1);
    const int x = static_cast<int>((1 - sun.x) / 2 * width), y = static_cast<int>((1 - sun.y) / 2 * height);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(PixelOf(hidden, x, y)[c], PixelOf(plain, x, y)[c], 1) << "channel " << c;
}
