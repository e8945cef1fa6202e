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
#include <cstdio>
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
        GTEST_SKIP() << "the faces are read back through OpenGL; the Vulkan test host has no read-back of a "
                        "cube's six layers (the cube itself is tested by the Vulkan renderer's own tests)";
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

// An atmosphere of the given size and override text under the cloud pictures' still clock and
// sun (50 degrees up in the south-east).
class StillCloudSceneGL : public NimbaraTest::LibraryAtmosphereTest
{
protected:
    StillCloudSceneGL(int targetWidth, int targetHeight, const char* overrides)
        : LibraryAtmosphereTest(targetWidth, targetHeight, overrides)
    {
    }
    void SetUp() override
    {
        LibraryAtmosphereTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        atmosphere->GetConditions()->SetMillisecondTimer(&timer);
        context->GetSky()->GetEphemeris()->ForceSunPositionHoriz(50 * kPi / 180, 135 * kPi / 180);
    }

    StillTimer timer;
};

// The cloud pictures' scene with the ring of backdrops switched on.
class CloudBackdropGL : public StillCloudSceneGL
{
protected:
    CloudBackdropGL() : StillCloudSceneGL(64, 64, "do-refraction = false\nuse-cloud-backdrops = yes\n") {}
    // Two frames looking north 5 degrees up with a field of view of `fovDegrees`.
    std::vector<uint8_t> DrawWith(bool backdrops, double fovDegrees = 70)
    {
        LookNorthAndUp(5, fovDegrees);
        for (int frame = 0; frame < 2; ++frame) {
            ClearTarget(0, 0, 0);
            EXPECT_TRUE(atmosphere->DrawSky(true, false, 0, true, true, true, nullptr, 0, 0));
            EXPECT_TRUE(atmosphere->DrawObjects(true, true, true, 0, false, nullptr, true, false, true, false, nullptr,
                                                backdrops));
        }
        return ReadTarget();
    }

    // The pixels where a picture differs from the cloudless sky by more than kCoverSteps in
    // red + green + blue: how many, their centroid, and the mean whiteness ((r + g + b) / 3 - b)
    // of the picture and of the sky there.
    struct CloudCover {
        int pixels = 0;
        double x = 0, y = 0, whiteness = 0, skyWhiteness = 0;
    };
    static constexpr int kCoverSteps = 24;
    bool Covered(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky, int x, int y) const
    {
        const uint8_t* p = PixelOf(picture, x, y);
        const uint8_t* q = PixelOf(sky, x, y);
        return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > kCoverSteps;
    }
    // Over the columns x0 .. x1 - 1 (the whole width by default).
    CloudCover CoverOf(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky, int x0 = 0,
                       int x1 = -1) const
    {
        CloudCover cover;
        for (int y = 0; y < height; ++y)
            for (int x = x0; x < (x1 < 0 ? width : x1); ++x) {
                if (!Covered(picture, sky, x, y))
                    continue;
                const uint8_t* p = PixelOf(picture, x, y);
                const uint8_t* q = PixelOf(sky, x, y);
                ++cover.pixels;
                cover.x += x;
                cover.y += y;
                cover.whiteness += (p[0] + p[1] + p[2]) / 3.0 - p[2];
                cover.skyWhiteness += (q[0] + q[1] + q[2]) / 3.0 - q[2];
            }
        if (cover.pixels > 0) {
            cover.x /= cover.pixels;
            cover.y /= cover.pixels;
            cover.whiteness /= cover.pixels;
            cover.skyWhiteness /= cover.pixels;
        }
        return cover;
    }
    // The pixels covered in both pictures, over the columns x0 .. x1 - 1.
    int Overlap(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::vector<uint8_t>& sky,
                int x0 = 0, int x1 = -1) const
    {
        int both = 0;
        for (int y = 0; y < height; ++y)
            for (int x = x0; x < (x1 < 0 ? width : x1); ++x)
                both += Covered(a, sky, x, y) && Covered(b, sky, x, y);
        return both;
    }
    // What the panel's picture must show of the cloud drawn directly over the columns x0 .. x1 - 1:
    // pixels that differ from the sky where the cloud's do, about as many and centred on the same
    // point, whiter than the sky.
    void ExpectTheSameCloud(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& direct,
                            const std::vector<uint8_t>& sky, int x0 = 0, int x1 = -1) const
    {
        const CloudCover seen = CoverOf(picture, sky, x0, x1), expected = CoverOf(direct, sky, x0, x1);
        ASSERT_GE(expected.pixels, 16) << "no cloud drawn directly";
        EXPECT_GT(expected.whiteness, expected.skyWhiteness + 12);
        EXPECT_GE(seen.pixels, 0.75 * expected.pixels);
        EXPECT_LE(seen.pixels, 1.25 * expected.pixels);
        EXPECT_GE(Overlap(picture, direct, sky, x0, x1), 0.75 * expected.pixels);
        EXPECT_NEAR(seen.x, expected.x, 1.5);
        EXPECT_NEAR(seen.y, expected.y, 1.5);
        EXPECT_GT(seen.whiteness, seen.skyWhiteness + 12);
    }

    // A mediocris layer 80 km square, its base at 1500 m, clouds drawn voxel by voxel, seeded from 1.
    Nimbara::CloudLayer* AddBackdropLayer()
    {
        atmosphere->SetConfigOption("disable-imposters", "yes");
        atmosphere->GetRandomNumberGenerator()->SetSeed(1);
        return AddSquareCloudLayer(Nimbara::CUMULUS_MEDIOCRIS, 80000, 1500, 1500, 0.0);
    }
};

TEST_F(CloudBackdropGL, ADistantCloudOnTheNorthPanelLooksLikeTheCloudItself)
{
    Nimbara::CloudBackdropManager* backdrops = atmosphere->GetCloudBackdrops();
    ASSERT_NE(backdrops, nullptr);
    Nimbara::CloudLayer* layer = AddBackdropLayer();
    ASSERT_NE(layer, nullptr);
    const std::vector<uint8_t> sky = DrawWith(false);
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

    // The cloud is a few dozen pixels of the frame, so the means above barely see it: the panel
    // must show it where the cloud itself stands, as large and as white. Drawn directly it covers
    // 31 pixels centred just above the horizon, 22 steps whiter than the sky there; the panel's
    // picture covers 28 of the same pixels. An empty panel, a picture upside down or an opaque
    // panel all fail here.
    ExpectTheSameCloud(picture, direct, sky);
    EXPECT_EQ(CompareTargetWithGolden("cumulus-backdrop", picture, {4, 0.01}), "");
}

// Two panels in view at once, each with its own cloud: each panel is placed by constants of its
// own (a renderer that keeps constants per draw slot must not draw both where the last one is).
TEST_F(CloudBackdropGL, TwoPanelsInViewShowEachItsOwnCloud)
{
    Nimbara::CloudBackdropManager* backdrops = atmosphere->GetCloudBackdrops();
    ASSERT_NE(backdrops, nullptr);
    Nimbara::CloudLayer* layer = AddBackdropLayer();
    ASSERT_NE(layer, nullptr);
    // A 100-degree view (50 degrees to either side of north) takes in the north panel and half of
    // the north-west one (azimuths 157.5 to 202.5 and 202.5 to 247.5 degrees); clouds 6 km wide
    // 20 km away span 17 degrees, inside a panel each.
    const double fov = 100;
    const std::vector<uint8_t> sky = DrawWith(false, fov);
    const double west = 35 * kPi / 180;
    for (const Nimbara::Vector3& at :
         {Nimbara::Vector3(0, 0, -20000), Nimbara::Vector3(-20000 * std::sin(west), 0, -20000 * std::cos(west))})
        ASSERT_TRUE(layer->AddCloudAt(*atmosphere, at, Nimbara::Vector3(6000, 1500, 6000), context));
    const std::vector<uint8_t> direct = DrawWith(false, fov);
    const std::vector<uint8_t> picture = DrawWith(true, fov);
    // The north-west cloud's box reaches into the north panel's view too, which shows whatever of
    // it lies there.
    EXPECT_EQ(backdrops->GetPanels()[4]->GetCloudsDrawn(), 2);
    EXPECT_EQ(backdrops->GetPanels()[5]->GetCloudsDrawn(), 1);
    // The north-west cloud stands 35 degrees left of the middle (column 13 of 64), the north one in
    // the middle: the frame splits between them at column 22.
    ExpectTheSameCloud(picture, direct, sky, 0, 22);
    ExpectTheSameCloud(picture, direct, sky, 22, 64);
    EXPECT_EQ(CompareTargetWithGolden("cumulus-backdrop-two-panels", picture, {4, 0.01}), "");
}

// The cloud pictures' sun over a wide 640 x 360 view (70 degrees high), in which the imposters take
// over from the directly drawn clouds where those span about 256 pixels across the view's width.
class CloudImposterGL : public StillCloudSceneGL
{
protected:
    CloudImposterGL() : StillCloudSceneGL(640, 360, "do-refraction = false\n") {}
    // The 2 km mediocris cloud of seed 1, its base at 1500 m, `north` metres ahead, through its
    // imposter or not; null (and a failed test) when it cannot be made.
    Nimbara::CumulusCloud* PlaceCloud(double north, bool imposters)
    {
        atmosphere->GetConditions()->RemoveAllCloudLayers(context, true, true);
        atmosphere->SetConfigOption("disable-imposters", imposters ? "no" : "yes");
        atmosphere->GetRandomNumberGenerator()->SetSeed(1);
        Nimbara::CloudLayer* layer = AddSquareCloudLayer(Nimbara::CUMULUS_MEDIOCRIS, 200000, 1500, 1000, 0.0);
        const double size = 2000;
        EXPECT_TRUE(layer && layer->AddCloudAt(*atmosphere, Nimbara::Vector3(0, 0, -north),
                                               Nimbara::Vector3(size, size / 2, size), context));
        if (!layer || layer->GetClouds(context).empty())
            return nullptr;
        return dynamic_cast<Nimbara::CumulusCloud*>(layer->GetClouds(context).front());
    }
    // Two frames looking north `elevation` radians up, square pixels.
    std::vector<uint8_t> DrawLookingUp(double elevation)
    {
        const double ce = std::cos(elevation), se = std::sin(elevation);
        const double view[16] = {1, 0, 0, 0, 0, ce, se, 0, 0, -se, ce, 0, 0, 0, 0, 1};
        const double t = 1 / std::tan(70 * kPi / 360), n = 1, f = 1e6, aspect = double(width) / height;
        const double projection[16] = {t / aspect,           0, 0, 0,  0, t, 0, 0, 0, 0, -(f + n) / (f - n),
                                       -2 * f * n / (f - n), 0, 0, -1, 0};
        SetHostCamera(*atmosphere, Nimbara::Matrix4(view), Nimbara::Matrix4(projection));
        return DrawFrames(2);
    }
    // The pixels of `rgba` more than 4 steps from the cloudless `sky` in a channel.
    std::vector<bool> Covered(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& sky) const
    {
        std::vector<bool> covered(size_t(width) * height);
        for (size_t i = 0; i < covered.size(); ++i)
            for (int k = 0; k < 3; ++k)
                covered[i] = covered[i] || std::abs(int(rgba[4 * i + k]) - int(sky[4 * i + k])) > 4;
        return covered;
    }
    static double Luminance(const uint8_t* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }
};

TEST_F(CloudImposterGL, AtAndBeyondTheSwitchingDistanceTheImposterLooksLikeTheCloud)
{
    // The imposter takes over where its bounding radius spans 256 times the field of view over the
    // viewport's width.
    Nimbara::CumulusCloud* probe = PlaceCloud(10000, true);
    ASSERT_NE(probe, nullptr);
    const double radius = probe->GetImposter()->GetRadius();
    const double switching = radius / std::tan(256 * (70 * kPi / 180) / width / 2);
    atmosphere->GetConditions()->RemoveAllCloudLayers(context, true, true);

    struct Case {
        const char* what;
        double north;
        double elevation;  // of the view, radians
        int side;          // of the picture
        const char* golden;
    };
    const Case cases[] = {
        {"just past the switching distance", switching * 1.01, std::atan2(2000, switching * 1.01), 128,
         "cumulus-imposter-beside-cloud"},
        // The cloud low in a view turned up: the puffs drawn into the picture must face its camera
        // at full size (turned by an up vector not square to the line of sight they shrank).
        {"three times as far, low in the view", switching * 3, 25 * kPi / 180, 64, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> sky = DrawLookingUp(c.elevation);
        ASSERT_NE(PlaceCloud(c.north, false), nullptr);
        const std::vector<uint8_t> direct = DrawLookingUp(c.elevation);
        Nimbara::CumulusCloud* cloud = PlaceCloud(c.north, true);
        ASSERT_NE(cloud, nullptr);
        const std::vector<uint8_t> shown = DrawLookingUp(c.elevation);
        ASSERT_FALSE(cloud->GetImposter()->GetNeedsFirstUpdate());
        EXPECT_EQ(cloud->GetImposter()->GetPictureSide(), c.side);

        // The imposter covers the pixels the cloud covers: as many, nearly the same ones.
        const std::vector<bool> d = Covered(direct, sky), i = Covered(shown, sky);
        size_t inDirect = 0, inShown = 0, apart = 0;
        double darkest = 255, colour = 0, difference = 0;
        for (size_t p = 0; p < d.size(); ++p) {
            inDirect += d[p];
            inShown += i[p];
            apart += d[p] != i[p];
            if (d[p])
                darkest = std::min(darkest, Luminance(&direct[4 * p]));
            if (d[p] || i[p])
                for (int k = 0; k < 3; ++k) {
                    colour += double(shown[4 * p + k]) - double(direct[4 * p + k]);
                    difference += std::fabs(double(shown[4 * p + k]) - double(direct[4 * p + k]));
                }
        }
        ASSERT_GT(inDirect, 200u);
        const double coverage = double(inShown) / inDirect;
        const double mismatch = double(apart) / inDirect;
        // Over the pixels either covers, in steps per channel: the mean colour, and the mean
        // difference of the pixels (a frayed outline differs without darkening the mean).
        const size_t either = std::max<size_t>(1, inDirect + inShown - (inDirect + inShown - apart) / 2);
        const double meanColour = colour / 3 / either, meanDifference = difference / 3 / either;
        // The imposter's outline (covered pixels beside an uncovered one): no fringe darker than
        // anything of the cloud drawn directly, outline included.
        size_t outline = 0, dark = 0;
        for (int y = 1; y + 1 < height; ++y)
            for (int x = 1; x + 1 < width; ++x) {
                const size_t p = size_t(y) * width + x;
                if (!i[p] || (i[p - 1] && i[p + 1] && i[p - width] && i[p + width]))
                    continue;
                ++outline;
                dark += Luminance(&shown[4 * p]) < darkest - 2;
            }
        std::printf("%s: coverage %.3f, mismatch %.3f, mean colour %+.2f, difference %.2f, outline %zu, dark %zu, "
                    "darkest %.1f\n",
                    c.what, coverage, mismatch, meanColour, meanDifference, outline, dark, darkest);
        // (Puffs shrunk by an up vector not square to the line of sight gave 0.949, 0.051, -1.61
        // and 2.24 just past the switching distance.)
        EXPECT_NEAR(coverage, 1, 0.03);
        EXPECT_LT(mismatch, 0.03);
        EXPECT_LT(std::fabs(meanColour), 0.5);
        EXPECT_LT(meanDifference, 1.5);
        EXPECT_LE(dark, outline / 100);

        if (c.golden) {
            // The directly drawn cloud (left) beside its imposter (right), 160 x 96 around the
            // middle of the view.
            const int w = 160, h = 96, x0 = (width - w) / 2, y0 = (height - h) / 2;
            std::vector<uint8_t> pair(size_t(2 * w) * h * 4);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < 4; ++k) {
                        pair[(size_t(y) * 2 * w + x) * 4 + k] = PixelOf(direct, x0 + x, y0 + y)[k];
                        pair[(size_t(y) * 2 * w + w + x) * 4 + k] = PixelOf(shown, x0 + x, y0 + y)[k];
                    }
            EXPECT_EQ(NimbaraTest::CompareWithGolden(c.golden, pair, 2 * w, h, {4, 0.01}), "");
        }
    }
}

}  // namespace
