// The atmosphere seen from space and the crepuscular rays over the built OpenGL renderer library on
// llvmpipe, through their own programs: the Earth's limb seen from 100 km with the terminator
// crossing the view, and rays from a low sun past two occluders. Each image matches its golden and
// shows what the models say it must (bluish glow brightest at the limb on the day side, black on
// the night side; light streaks toward the sun, shadowed below an occluder).
#include "LibraryFrameFixture.h"
#include "TestMatrices.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>

#include "core/Camera.h"
#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderable.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/AtmosphereFromSpaceShader.h"
#include "sky/AtmosphereFromSpace.h"
#include "sky/CrepuscularRays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using Nimbara::Matrix4;
using Nimbara::Vector3;
using NimbaraTest::Perspective;
using NimbaraTest::RotationOnto;

constexpr double kEarthRadius = 6371000.0;  // metres

class SpaceAndRaysOverOpenGL : public NimbaraTest::LibraryFrameTest
{
protected:
    void SetUp() override
    {
        LibraryFrameTest::SetUp();
        if (IsSkipped())
            return;
        // Only the programs under test (a flat one for the occluders, and the renderer's line program)
        // in the resource folder.
        UseShadersOnly({"Atmosphere.glsl15", "Atmosphere-frag.glsl15", "Atmosphere-common.glsl15",
                        "Atmosphere-noshadow.glsl15", "Atmosphere-noshadow-frag.glsl15",
                        "Atmosphere-noshadow-common.glsl15", "VolumetricLighting.glsl15",
                        "VolumetricLighting-frag.glsl15", "VolumetricLighting-common.glsl15", "Test/Flat.glsl15",
                        "Test/Flat-frag.glsl15", "Line.glsl15", "Line-frag.glsl15", "Line-common.glsl15"});
        context = MakeLibraryContext();
        ASSERT_NE(context, nullptr);
        renderer = context->GetRendererIfCreated();
        renderer->SetViewport(0, 0, width, height);
        ClearTarget(0.05f, 0.1f, 0.3f);
    }
    void TearDown() override
    {
        context.reset();
        LibraryFrameTest::TearDown();
    }
    // The camera at `altitude` on the +y axis, looking north (-z) through a 12-degree frustum
    // pitched down to 2 degrees above the limb.
    Nimbara::Camera* LookAtTheLimb(double altitude)
    {
        const double pitchAngle = std::acos(kEarthRadius / (kEarthRadius + altitude)) - 2 * M_PI / 180;
        const Matrix4 pitch = NimbaraTest::RotationX(pitchAngle);  // the pitched-down view direction onto -z
        Matrix4 translation;
        translation(1, 3) = -(kEarthRadius + altitude);
        Nimbara::Camera* camera = context->GetCamera();
        camera->SetModelviewMatrix(pitch * translation);
        camera->SetProjectionMatrix(HostProjection(Perspective(12 * M_PI / 180, 1, 1000, 1e8)));
        return camera;
    }

    std::unique_ptr<Nimbara::ThreadCameraStreamData> context;
    Nimbara::Renderer* renderer = nullptr;
};

// From 100 km the horizon lies delta = acos(R / (R + h)) = 10.1 degrees below the horizontal, and
// the ring's plane 2h below the camera: the glow spans from the limb up to about 5.4 degrees below
// the horizontal. The camera looks north (-z) through a 12-degree frustum pitched down by
// delta - 2 degrees, so the limb runs across the lower third; the sun lies along +x, so the
// terminator crosses the ring straight ahead: the right half of the view is lit, and to the left
// the glow fades with the distance into the night side.
TEST_F(SpaceAndRaysOverOpenGL, TheLimbFromOrbitMatchesItsGolden)
{
    const double altitude = 100000.0;
    Nimbara::Camera* camera = LookAtTheLimb(altitude);

    Nimbara::AtmosphereFromSpace space(nullptr, context.get());
    space.BuildGeometry();
    ASSERT_NE(context->GetAtmosphereFromSpaceShader(true), nullptr);
    ASSERT_NE(context->GetAtmosphereFromSpaceShader(true)->GetShader(), nullptr) << "the ring's program compiles";
    ASSERT_TRUE(space.Draw(Vector3(1, 0, 0), Vector3(), altitude, nullptr, camera, context.get()));
    const std::vector<uint8_t> image = ReadTarget();

    // Physical sense, away from the golden. The limb is the brightest row of a day-side column: there
    // the glow is bluish white; just above it the day side is brighter than the night side, the
    // glow fades upward, and below the limb (the planet) and high above nothing is added.
    int limb = 0;
    for (int y = 1; y < height; ++y)
        if (PixelOf(image, 56, y)[2] > PixelOf(image, 56, limb)[2])
            limb = y;
    ASSERT_GT(limb, 8);
    ASSERT_LT(limb, height - 20);
    const uint8_t* atLimb = PixelOf(image, 56, limb);
    EXPECT_GE(atLimb[2], 250) << "the lit limb is bright";
    EXPECT_GT(atLimb[2], atLimb[0]) << "and blue over red";
    EXPECT_GT(PixelOf(image, 56, limb + 1)[2], PixelOf(image, 4, limb + 1)[2] + 20) << "the night side is dimmer";
    EXPECT_GT(PixelOf(image, 56, limb + 1)[2], PixelOf(image, 56, limb + 12)[2]) << "the glow fades upward";
    const uint8_t background[3] = {13, 26, 76};
    for (const uint8_t* untouched : {PixelOf(image, 56, limb - 3), PixelOf(image, 32, height - 2)})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(untouched[c], background[c]);

    // Additive geometry on llvmpipe: 2 steps on at most 1 % of the pixels.
    EXPECT_EQ(CompareTargetWithGolden("space-limb-100km", image, {2, 0.01}), "");
}

// Without the Earth's shadow the ring glows alike on both sides of the terminator.
TEST_F(SpaceAndRaysOverOpenGL, WithoutTheEarthsShadowTheNightSideGlowsToo)
{
    Nimbara::Configuration::Set("atmosphere-shadow-from-earth", "false");
    const double altitude = 100000.0;
    Nimbara::Camera* camera = LookAtTheLimb(altitude);
    Nimbara::AtmosphereFromSpace space(nullptr, context.get());
    space.BuildGeometry();
    ASSERT_TRUE(space.Draw(Vector3(1, 0, 0), Vector3(), altitude, nullptr, camera, context.get()));
    ASSERT_NE(context->GetAtmosphereFromSpaceShader(false)->GetShader(), nullptr) << "the program compiles";
    const std::vector<uint8_t> image = ReadTarget();
    int limb = 0;
    for (int y = 1; y < height; ++y)
        if (PixelOf(image, 56, y)[2] > PixelOf(image, 56, limb)[2])
            limb = y;
    ASSERT_GT(PixelOf(image, 56, limb + 1)[2], 100);
    // Segment edges fall at different columns on the two sides: 2 steps.
    EXPECT_NEAR(PixelOf(image, 4, limb + 1)[2], PixelOf(image, 59, limb + 1)[2], 2);
}

// A black quad in clip space, drawn as an occluder into the rays' texture.
class Occluder : public Nimbara::Renderable
{
public:
    Occluder(Nimbara::ThreadCameraStreamData* owner, void* flatShader, float x0, float y0, float x1, float y1)
        : Renderable(false), quad(owner, flatShader, x0, y0, x1, y1)
    {
    }
    Vector3 GetWorldPosition(Nimbara::ThreadCameraStreamData*) override { return Vector3(); }
    void DrawBlendedObject(Nimbara::Atmosphere*, Nimbara::Camera*, Nimbara::Camera*, const Nimbara::BillboardMatrix*,
                           const Nimbara::CameraPosition*, int, Nimbara::ThreadCameraStreamData*) override
    {
        quad.Draw();
    }

private:
    NimbaraTest::FlatQuad quad;
};

// The sun 5 degrees above the horizon, turned to clip position (0.3, 0.4); a bar below it and a
// block to its left throw shadow wedges away from it into the added light.
TEST_F(SpaceAndRaysOverOpenGL, RaysTowardALowSunMatchTheirGolden)
{
    Nimbara::Configuration::Set("crepuscular-rays-texsize", "64");
    Nimbara::CrepuscularRays rays(context.get());
    ASSERT_NE(rays.GetShader(), nullptr) << "the rays' program compiles";
    ASSERT_NE(rays.GetRenderTexture(), nullptr);

    Nimbara::Ephemeris ephemeris;
    ephemeris.ForceSunPositionHoriz(5 * M_PI / 180, M_PI);
    ephemeris.Update(Nimbara::LocalTime(), Nimbara::Location(), true);
    Nimbara::Camera* camera = context->GetCamera();
    camera->SetProjectionMatrix(HostProjection(Perspective(90 * M_PI / 180, 1, 1, 10000)));
    camera->SetModelviewMatrix(
        RotationOnto(ephemeris.GetSunPositionHorizon().Normalized(), Vector3(0.3, 0.4, -1).Normalized()));
    rays.SetStrength(1);
    rays.UpdateLightSource(&ephemeris, Nimbara::Color(1.0f, 0.85f, 0.6f, 1.0f), false, 1.0, camera, context.get());
    ASSERT_NEAR(rays.GetScreenPosition().x, 0.65, 1e-9);
    // In texture coordinates of the rays' texture: from the top through Vulkan.
    ASSERT_NEAR(rays.GetScreenPosition().y, vulkan ? 0.30 : 0.70, 1e-9);
    ASSERT_GT(rays.GetIntensity(), 0.99f);

    void* flat = renderer->LoadShaderFromFile("Shaders/Test/Flat.cg", nullptr);
    ASSERT_NE(flat, nullptr);
    {
        Occluder bar(context.get(), flat, -0.2f, 0.1f, 0.8f, 0.2f);
        Occluder block(context.get(), flat, -0.3f, 0.3f, -0.1f, 0.6f);
        renderer->SubmitBlendedObject(&bar);
        renderer->SubmitBlendedObject(&block);
        ASSERT_TRUE(rays.DrawToRenderTexture(nullptr, camera, camera));
        renderer->ClearBlendedObjects();
    }
    const Vector3 outputScale(1, 1, 1);
    ASSERT_TRUE(rays.DrawRays(&outputScale, context.get()));
    renderer->DeleteShader(flat);
    const std::vector<uint8_t> image = ReadTarget();

    // Physical sense: the light is warm (red over blue added), strongest toward the sun, and the
    // wedge behind the bar (straight below the sun) is darker than open sky at the same height.
    // The sun is at pixel (42, 45); both pixels below lie 20 pixels from it.
    const uint8_t* open = PixelOf(image, 62, 45);
    const uint8_t* shadowed = PixelOf(image, 42, 25);
    EXPECT_GT(open[0] - 13, open[2] - 77) << "more red than blue was added to the background (13, 26, 77)";
    EXPECT_GT(open[0], 13 + 40);
    EXPECT_LT(shadowed[0] + 20, open[0]) << "the bar shadows the rays below it";

    // A sum of 100 texture samples per pixel: 2 steps on at most 1 % of the pixels.
    EXPECT_EQ(CompareTargetWithGolden("rays-low-sun", image, {2, 0.01}), "");
}

}  // namespace
