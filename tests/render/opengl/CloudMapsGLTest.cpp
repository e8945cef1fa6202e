// Cloud imposters, cloud backdrops, the cloud shadow map and the environment map, drawn by whole
// frames over the built OpenGL renderer library (llvmpipe) with the shipped resources, in the
// scene of the cloud pictures (sun 50 degrees up in the south-east behind the camera, which looks
// north 25 degrees up). Each picture is checked for what it must show, then against its golden in
// tests/render/golden/opengl/ (see the README there); after a change meant to alter them, look at
// the written <name>-actual.png files and accept them with
//     NIMBARA_ACCEPT_GOLDENS=1 ctest --test-dir <build> -R CloudMapsGL
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/CloudBackdrop.h"
#include "clouds/CloudBackdropManager.h"
#include "clouds/CloudImposter.h"
#include "clouds/CumulusCloud.h"
#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "sky/Sky.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using NimbaraTest::CloudPictureTest;

const double kPi = 3.14159265358979323846;

// Puffs spin with the clock: a still one makes the pictures repeatable.
class StillTimer : public Nimbara::MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return 10000; }
};

class CloudMapsGL : public CloudPictureTest
{
protected:
    void SetUp() override
    {
        CloudPictureTest::SetUp();
        if (atmosphere)
            atmosphere->GetConditions()->SetMillisecondTimer(&timer);
    }
    // One mediocris cloud 2 km wide and deep and 1 km tall, its base at 1500 m, `north` metres
    // ahead, grown from seed 1, in a layer `layerSize` metres square.
    Nimbara::CumulusCloud* AddCloud(double north, double layerSize = 60000)
    {
        const double size = 2000;
        atmosphere->GetRandomNumberGenerator()->SetSeed(1);
        Nimbara::CloudLayer* layer = AddSquareCloudLayer(Nimbara::CUMULUS_MEDIOCRIS, layerSize, 1500, 1000, 0.0);
        if (!layer || !layer->AddCloudAt(*atmosphere, Nimbara::Vector3(0, 0, -north),
                                         Nimbara::Vector3(size, size / 2, size), context))
            return nullptr;
        return dynamic_cast<Nimbara::CumulusCloud*>(layer->GetClouds(context).front());
    }
    // Mean of (red + green + blue) / 3 minus blue over a box of the image: near 0 for white or grey
    // cloud, negative for blue sky (8-bit steps).
    double Whiteness(const std::vector<uint8_t>& rgba, int x0, int y0, int x1, int y1) const
    {
        double sum = 0;
        int count = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const uint8_t* p = PixelOf(rgba, x, y);
                sum += (p[0] + p[1] + p[2]) / 3.0 - p[2];
                ++count;
            }
        return sum / count;
    }
    static double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        double sum = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            sum += std::fabs(double(a[i]) - double(b[i]));
        return a.empty() ? 0 : sum / a.size();
    }

    StillTimer timer;
};

TEST_F(CloudMapsGL, AFarCloudThroughItsImposterLooksLikeTheCloudItself)
{
    if (vulkan)
        GTEST_SKIP() << "no imposter is used through Vulkan: imposters size their texels by the renderer's field "
                        "of view, which the Vulkan renderer library does not answer (GetFOV leaves it at 0)";
    // First the cloud drawn voxel by voxel.
    atmosphere->SetConfigOption("disable-imposters", "yes");
    Nimbara::CumulusCloud* direct = AddCloud(3500);
    ASSERT_NE(direct, nullptr);
    const std::vector<uint8_t> drawnDirectly = Draw();
    ASSERT_EQ(direct->GetImposter()->GetRenderTexture(), nullptr);

    // Then the same cloud through its imposter: a 64-pixel view makes every cloud small enough.
    atmosphere->GetConditions()->RemoveAllCloudLayers(context, true, true);
    atmosphere->SetConfigOption("disable-imposters", "no");
    Nimbara::CumulusCloud* cloud = AddCloud(3500);
    ASSERT_NE(cloud, nullptr);
    ASSERT_NE(cloud->GetImposter()->GetRenderTexture(), nullptr);
    const std::vector<uint8_t> picture = Draw();
    EXPECT_FALSE(cloud->GetImposter()->GetNeedsFirstUpdate());

    // The cloud whitens the middle of the view both ways, and the two pictures differ little: the
    // imposter is the cloud resampled once, and composited as its voxels would be (a picture
    // scaled by the cloud's opacity as a whole lets the sky through and differs by 2 steps).
    EXPECT_GT(Whiteness(picture, 24, 24, 40, 40), -20);
    EXPECT_GT(Whiteness(picture, 24, 24, 40, 40), Whiteness(picture, 0, 56, 8, 63) + 5);
    EXPECT_LT(MeanDifference(picture, drawnDirectly), 1.5);
    EXPECT_EQ(CompareTargetWithGolden("cumulus-imposter", picture, {4, 0.01}), "");
}

TEST_F(CloudMapsGL, TheCloudShadowFallsOnTheGroundAwayFromTheSun)
{
    // The light view is fitted around the layer's box: a layer 8 km square puts about 45 m on a
    // texel of a 256-texel map.
    Nimbara::CumulusCloud* cloud = AddCloud(3500, 8000);
    ASSERT_NE(cloud, nullptr);
    Draw();
    atmosphere->SetConfigOption("shadow-map-texture-size", "256");
    void* texture = nullptr;
    Nimbara::Matrix4 clip, toTexture;
    ASSERT_TRUE(atmosphere->GetShadowMap(texture, &clip, &toTexture, true, 0.5f, false, 0));
    if (vulkan)
        GTEST_SKIP() << "the Vulkan renderer's render textures are made for drawing and sampling only (no "
                        "transfer-source use), so the host cannot copy the shadow texture back";
    ASSERT_NE(texture, nullptr);
    // The shadow texture: white where the sun shines, grey under the cloud.
    const std::vector<uint8_t> shadow = ReadRenderTexture(texture, 256, 256);
    ASSERT_EQ(shadow.size(), 256u * 256 * 4);

    // The ground 8 km square north of the camera (x east -4 .. 4 km, z -8 .. 0 km) seen from
    // above, each point shaded by the shadow texture through the matrix the host is given.
    std::vector<uint8_t> ground(64 * 64 * 4);
    double darkX = 0, darkZ = 0, darkWeight = 0;
    for (int row = 0; row < 64; ++row)
        for (int column = 0; column < 64; ++column) {
            const Nimbara::Vector3 point(-4000 + 125.0 * (column + 0.5), 0, -8000 + 125.0 * (row + 0.5));
            const Nimbara::Vector3 uv = toTexture * point;
            uint8_t value = 255;
            if (uv.x >= 0 && uv.x < 1 && uv.y >= 0 && uv.y < 1)
                value = shadow[(static_cast<int>(uv.y * 256) * 256 + static_cast<int>(uv.x * 256)) * 4];
            uint8_t* p = &ground[(static_cast<size_t>(63 - row) * 64 + column) * 4];  // north up
            p[0] = p[1] = p[2] = value;
            p[3] = 255;
            darkX += (255 - value) * point.x;
            darkZ += (255 - value) * point.z;
            darkWeight += 255 - value;
        }
    ASSERT_GT(darkWeight, 255 * 20.0) << "no shadow on the ground";
    darkX /= darkWeight;
    darkZ /= darkWeight;
    // Where the line from the middle of the cloud toward the sun meets the ground.
    const Nimbara::Vector3 sun = context->GetSky()->GetSunPosition().Normalized();
    ASSERT_GT(sun.y, 0.5);
    const Nimbara::Vector3 centre = cloud->GetWorldPosition(context) + Nimbara::Vector3(0, 500, 0);
    const Nimbara::Vector3 expected = centre - sun * (centre.y / sun.y);
    EXPECT_NEAR(darkX, expected.x, 700);
    EXPECT_NEAR(darkZ, expected.z, 700);
    // Not under the cloud: the sun stands in the south-east, the shadow lies north-west of it.
    EXPECT_LT(darkX, centre.x - 500);
    EXPECT_LT(darkZ, centre.z - 500);
    EXPECT_EQ(NimbaraTest::CompareWithGolden("cloud-shadow-ground", ground, 64, 64, {4, 0.01}), "");
}

TEST_F(CloudMapsGL, EnvironmentMapFacesShowTheSkyAroundTheCamera)
{
    if (vulkan)
        GTEST_SKIP() << "the Vulkan renderer hands out no texture of a cube render texture (the interface's "
                        "GetRenderTextureCubeTextureHandle has no context to tell the frame's image by)";
    LookNorthAndUp(25, 70);
    const std::vector<uint8_t> before = DrawFrames(1);
    atmosphere->SetConfigOption("environment-map-size", "32");
    void* texture = nullptr;
    ASSERT_TRUE(atmosphere->GetEnvironmentMap(texture, 6, false, nullptr, false, true));
    ASSERT_NE(texture, nullptr);
    // The six faces side by side, +x, -x, +y, -y, +z, -z, each as seen from inside the cube.
    std::vector<uint8_t> strip(6 * 32 * 32 * 4);
    std::vector<uint8_t> face(32 * 32 * 4);
    double brightness[6] = {}, blueness[6] = {};
    glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(reinterpret_cast<uintptr_t>(texture)));
    for (int f = 0; f < 6; ++f) {
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA, GL_UNSIGNED_BYTE, face.data());
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint8_t* p = &face[(y * 32 + x) * 4];
                // A face's rows run from its top (row 0) down, the strip's from its bottom up.
                std::copy(p, p + 4, &strip[(static_cast<size_t>(31 - y) * 192 + f * 32 + x) * 4]);
                brightness[f] += (p[0] + p[1] + p[2]) / (3.0 * 1024);
                blueness[f] += (p[2] - p[0]) / 1024.0;
            }
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Up is blue daylight; the side toward the sun (south-east: +x east, +z south) is brighter
    // than the side away from it (-x west, -z north).
    EXPECT_GT(blueness[2], 10);
    EXPECT_GT(brightness[2], 40);
    EXPECT_GT(brightness[0] + brightness[4], brightness[1] + brightness[5]);
    // The host's view is untouched: the next frame is the frame before.
    EXPECT_EQ(DrawFrames(1), before);
    EXPECT_EQ(NimbaraTest::CompareWithGolden("environment-faces", strip, 192, 32, {4, 0.01}), "");
}

// The cloud pictures' scene with the ring of backdrops switched on.
class CloudBackdropGL : public NimbaraTest::LibraryAtmosphereTest
{
protected:
    CloudBackdropGL() : LibraryAtmosphereTest(64, 64, "do-refraction = false\nuse-cloud-backdrops = yes\n") {}
    void SetUp() override
    {
        LibraryAtmosphereTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        atmosphere->GetConditions()->SetMillisecondTimer(&timer);
        context->GetSky()->GetEphemeris()->ForceSunPositionHoriz(50 * kPi / 180, 135 * kPi / 180);
    }
    std::vector<uint8_t> DrawWith(bool backdrops)
    {
        LookNorthAndUp(5, 70);
        for (int frame = 0; frame < 2; ++frame) {
            ClearTarget(0, 0, 0);
            EXPECT_TRUE(atmosphere->DrawSky(true, false, 0, true, true, true, nullptr, 0, 0));
            EXPECT_TRUE(atmosphere->DrawObjects(true, true, true, 0, false, nullptr, true, false, true, false, nullptr,
                                                backdrops));
        }
        return ReadTarget();
    }

    StillTimer timer;
};

TEST_F(CloudBackdropGL, ADistantCloudOnTheNorthPanelLooksLikeTheCloudItself)
{
    Nimbara::CloudBackdropManager* backdrops = atmosphere->GetCloudBackdrops();
    ASSERT_NE(backdrops, nullptr);
    atmosphere->SetConfigOption("disable-imposters", "yes");
    atmosphere->GetRandomNumberGenerator()->SetSeed(1);
    Nimbara::CloudLayer* layer = AddSquareCloudLayer(Nimbara::CUMULUS_MEDIOCRIS, 80000, 1500, 1500, 0.0);
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(
        layer->AddCloudAt(*atmosphere, Nimbara::Vector3(0, 0, -20000), Nimbara::Vector3(4000, 1500, 4000), context));
    Nimbara::Cloud* cloud = layer->GetClouds(context).front();
    EXPECT_TRUE(backdrops->IsCloudInBackdrop(cloud, Nimbara::Vector3()));

    const std::vector<uint8_t> direct = DrawWith(false);
    const std::vector<uint8_t> picture = DrawWith(true);
    // The panel toward the north (azimuth 180 degrees in the frame where z points south) drew it.
    int drawn = 0;
    for (Nimbara::CloudBackdrop* panel : backdrops->GetPanels())
        drawn += panel->GetCloudsDrawn();
    EXPECT_EQ(backdrops->GetPanels()[4]->GetCloudsDrawn(), 1);
    EXPECT_EQ(drawn, 1);
    // The cloud greys the sky low in the middle, through the panel as drawn directly.
    double difference = 0, whiteDirect = 0, whitePanel = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c)
                difference += std::fabs(double(picture[(y * 64 + x) * 4 + c]) - direct[(y * 64 + x) * 4 + c]);
    for (int y = 16; y < 40; ++y)
        for (int x = 24; x < 40; ++x) {
            const uint8_t* p = &direct[(y * 64 + x) * 4];
            const uint8_t* q = &picture[(y * 64 + x) * 4];
            whiteDirect += (p[0] + p[1] + p[2]) / 3.0 - p[2];
            whitePanel += (q[0] + q[1] + q[2]) / 3.0 - q[2];
        }
    EXPECT_LT(difference / (64 * 64 * 3), 8.0);
    EXPECT_GT(whitePanel, whiteDirect - 16 * 24 * 8);
    EXPECT_EQ(CompareTargetWithGolden("cumulus-backdrop", picture, {4, 0.01}), "");
}

}  // namespace
