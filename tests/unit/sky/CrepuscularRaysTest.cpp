// Crepuscular rays against the recording fake renderer: the objects the constructor makes, the
// sun's position and the ray intensity, the once-per-frame clear of the occluder texture and the
// full-screen pass.
#include "FrameFixture.h"
#include "TestMatrices.h"

#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>

#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/Ephemeris.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderable.h"
#include "renderer/VertexBuffer.h"
#include "sky/CrepuscularRays.h"
#include "sky/Sky.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using Nimbara::CrepuscularRays;
using Nimbara::Matrix4;
using Nimbara::Vector3;
using Nimbara::Vertex;
using NimbaraFake::Args;
using NimbaraFake::FakeCall;
using NimbaraTest::RotationOnto;

// A translucent object that notes whether the rays were drawing occluders when it was drawn.
class Occluder : public Nimbara::Renderable
{
public:
    // The source is a reference to the fixture's pointer, not a copy of it, so the occluder reads
    // whichever rays object the fixture holds at the moment it is drawn.
    explicit Occluder(CrepuscularRays*& source) : Renderable(false), rays(source) {}
    Vector3 GetWorldPosition(Nimbara::ThreadCameraStreamData*) override { return Vector3(0, 0, -10); }
    void DrawBlendedObject(Nimbara::Atmosphere*, Nimbara::Camera*, Nimbara::Camera*, const Nimbara::BillboardMatrix*,
                           const Nimbara::CameraPosition*, int, Nimbara::ThreadCameraStreamData*) override
    {
        // One entry per draw, in drawing order, so a test can tell both how often the object was
        // drawn and in which of those draws the rays had set their flag.
        seenOccluding.push_back(rays->GetDrawingOccluders());
    }
    std::vector<bool> seenOccluding;

private:
    CrepuscularRays*& rays;
};

class CrepuscularRaysTest : public NimbaraTest::FrameTest
{
protected:
    // Replaces the fixture's atmosphere and refreshes every pointer taken from it. The log's
    // failures and constant locations must be filled in beforehand, because the rays are already
    // constructed when this returns. A failed ASSERT here leaves only this helper, not the calling
    // test.
    void StartOn(int rendererType, const std::string& config = "x = 1\n")
    {
        // The new atmosphere is constructed before the assignment destroys an old one. Tests that
        // start repeatedly therefore reset the pointer at the end of each round, so that two never
        // overlap.
        atmosphere = std::make_unique<Nimbara::Atmosphere>();
        ASSERT_EQ(atmosphere->Initialize(rendererType, Folder(config).c_str(), true, &log), 0);
        context = atmosphere->GetDefaultThreadCameraStreamData();
        renderer = context->GetRendererIfCreated();
        rays = context->GetCrepuscularRays();
        ASSERT_NE(rays, nullptr);
        // AimSunAt and Update both read this ephemeris, so the sun has to be in place before
        // either is called.
        ephemeris.ForceSunPositionHoriz(0.3, 1.0);
        ephemeris.Update(Nimbara::LocalTime(), Nimbara::Location(), true);
        // A 90 degree frustum from 1 to 10000: clip x and y are view x/-z and y/-z.
        Matrix4 projection;
        // Clip z is -1.0002 z - 2.0002 and w is -z. At z = -1 that gives -1 / 1 = -1, and at z =
        // -10000 about 10000 / 10000 = 1. The x and y scales stay at the 1 of the default matrix.
        projection(2, 2) = -1.0002;
        projection(2, 3) = -2.0002;
        projection(3, 2) = -1;
        projection(3, 3) = 0;
        context->GetCamera()->SetProjectionMatrix(projection);
    }
    // Turns the camera so that the sun lies along `viewDirection` in view space.
    void AimSunAt(const Vector3& viewDirection)
    {
        // The rotation below takes the sun's horizon direction directly as a world direction,
        // which holds only while the camera's basis is the identity.
        ASSERT_EQ(context->GetCamera()->GetInverseBasis4x4(), Matrix4()) << "the default basis is the world's";
        // Both directions are normalised because a pure rotation cannot change length. No
        // translation is set, so the camera stays at the origin.
        context->GetCamera()->SetModelviewMatrix(
            RotationOnto(ephemeris.GetSunPositionHorizon().Normalized(), viewDirection.Normalized()));
    }
    // Only the coverage varies between calls; the light colour is fixed. The camera is read during
    // the call, so AimSunAt has to come first for a new direction to count.
    void Update(double coverage)
    {
        rays->UpdateLightSource(&ephemeris, Nimbara::Color(1.0f, 0.9f, 0.8f, 1.0f), false, coverage,
                                context->GetCamera(), context);
    }
    // Tests take the log's size before an action and pass it as `from`, which keeps set-up calls
    // out of the result. The pointers refer to entries inside the log, so use them before more
    // calls are recorded.
    std::vector<const FakeCall*> CallsFrom(size_t from, const std::string& name) const
    {
        std::vector<const FakeCall*> found;
        for (size_t i = from; i < log.calls.size(); ++i)
            if (log.calls[i].name == name)
                found.push_back(&log.calls[i]);
        return found;
    }

    // Separate from the sky's own ephemeris: it drives the rays only through Update, not in a test
    // that draws whole frames.
    Nimbara::Ephemeris ephemeris;
    // Borrowed from the context and fetched again by StartOn; it must not be used after the
    // atmosphere is reset.
    CrepuscularRays* rays = nullptr;
};

TEST_F(CrepuscularRaysTest, TheContextMakesTheTextureTheShaderAndTheQuad)
{
    // Four distinct values, set before StartOn, so that a mix-up between two constants would show
    // in the locations read back.
    log.constantLocations = {
        {"nb_lightPositionOnScreen", 11}, {"nb_parameters", 12}, {"nb_lightColor", 13}, {"nb_outputScale", 14}};
    StartOn(5, "crepuscular-rays-texsize = 256\ncrepuscular-rays-depth = 0.25\nenable-renderer-object-names = true\n"
               "crepuscular-rays-exposure = 0.5\nsky-box-size = 3000\n");
    const FakeCall* texture = nullptr;
    // Other render textures may be in the log, so the rays' own is picked by its object name,
    // which the configuration above switches on.
    for (const FakeCall& call : log.calls)
        if (call.name == "InitRenderTexture" && call.args[3] == "Nimbara::CrepuscularRays::Texture")
            texture = &call;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->args[0], "256");
    EXPECT_EQ(texture->args[1], "256");
    EXPECT_EQ(rays->GetTextureSize(), 256);
    EXPECT_EQ(rays->GetExposure(), 0.5f);
    // Decay, density and weight are not configured here, so these are the defaults. The
    // full-screen pass test expects the same three numbers in its parameters constant.
    EXPECT_EQ(rays->GetDecay(), 1.0f);
    EXPECT_EQ(rays->GetDensity(), 0.84f);
    EXPECT_EQ(rays->GetWeight(), 1.5f);
    // Half of the configured sky box size: 3000 / 2.
    EXPECT_EQ(rays->GetLightDistance(), 1500.0);
    bool loaded = false;
    for (const FakeCall& call : log.calls)
        loaded = loaded || (call.name == "LoadShaderFromFile" && call.args[0] == "Shaders/VolumetricLighting.cg");
    EXPECT_TRUE(loaded);
    const auto& locations = rays->GetConstantLocations();
    EXPECT_EQ(locations.lightPositionOnScreen, 11);
    EXPECT_EQ(locations.parameters, 12);
    EXPECT_EQ(locations.lightColor, 13);
    EXPECT_EQ(locations.outputScale, 14);
    EXPECT_EQ(rays->GetIndexBuffer()->GetCount(), 4);
}

TEST_F(CrepuscularRaysTest, TheQuadAndTheSunsScreenHeightAreFlippedOnDirect3DAndVulkan)
{
    // Type 5 is the unflipped case; 2 and 7 are the flipped ones.
    const struct {
        int rendererType;
        float a;  // v of the quad's lower edge
    } cases[] = {{5, 0.0f}, {2, 1.0f}, {7, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rendererType);
        StartOn(c.rendererType, "crepuscular-rays-depth = 0.25\n");
        Vertex quad[4];
        ASSERT_TRUE(rays->GetVertexBuffer()->Get(0, quad, 4));
        // Each row is x, y, u, v, going from the lower left corner round by the lower right. With
        // a = 1 the lower edge has v = 1 and the upper edge v = 0, while x, y and u do not change.
        const float expected[4][4] = {{-1, -1, 0, c.a}, {1, -1, 1, c.a}, {1, 1, 1, 1 - c.a}, {-1, 1, 0, 1 - c.a}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(quad[i].x, expected[i][0]);
            EXPECT_EQ(quad[i].y, expected[i][1]);
            EXPECT_EQ(quad[i].z, 0.25f) << "a quarter of the way through the depth range 0..1";
            EXPECT_EQ(quad[i].u, expected[i][2]);
            EXPECT_EQ(quad[i].v, expected[i][3]);
        }
        AimSunAt(Vector3(0, 0.4, -1));
        Update(1);
        // The sun at (0, 0.4, -1) projects to y = 0.4, so its screen height is 0.7, or 0.3 where
        // the picture is flipped.
        const double y = 0.4 / 2 + 0.5;
        EXPECT_NEAR(rays->GetScreenPosition().y, c.a == 0 ? y : 1 - y, 1e-9);
        atmosphere.reset();
    }
}

TEST_F(CrepuscularRaysTest, IntensityIsTheCoverageFadedAsTheSunLeavesTheScreen)
{
    StartOn(5);
    // The always-on fade runs from 1.5 to 2.5. At 2.0 the smoothstep argument is 0.5, giving 0.25
    // * (3 - 1) = 0.5, and 0.8 * 0.5 = 0.4.
    const struct {
        double clipX;  // where the sun projects, normalised device x
        bool alwaysOn;
        double coverage;
        double intensity;
    } cases[] = {
        {0.0, false, 0.0, 0.0},                                                  // a clear sky has no rays
        {0.0, false, 0.8, 0.8}, {0.9, false, 0.8, 0.8}, {1.2, false, 0.8, 0.0},  // just off screen
        {1.2, true, 0.8, 0.8},  {1.5, true, 0.8, 0.8},                           // always on: full out to 1.5
        {2.0, true, 0.8, 0.4},                                                   // smoothstep halfway
        {2.5, true, 0.8, 0.0},  {3.0, true, 0.8, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "clip x " << c.clipX << (c.alwaysOn ? " always on" : ""));
        // The same rays object serves all the cases, so the setting has to be read again at each
        // update rather than once at construction.
        Nimbara::Configuration::Set("crepuscular-rays-always-on", c.alwaysOn ? "true" : "false");
        // The perspective divide cancels the normalisation done in AimSunAt: x / -z is still
        // clipX.
        AimSunAt(Vector3(c.clipX, 0, -1));
        Update(c.coverage);
        EXPECT_NEAR(rays->GetClipPosition().x, c.clipX, 1e-9);
        // Rounding of the rotation and projection: 1e-9 of a unit.
        EXPECT_NEAR(rays->GetIntensity(), c.intensity, 1e-6);
        EXPECT_NEAR(rays->GetScreenPosition().x, c.clipX / 2 + 0.5, 1e-9);
        EXPECT_EQ(rays->GetScreenPosition().z, 0.5);
        // The expected colour needs float literals: 0.9f widened to double is not equal to 0.9.
        EXPECT_EQ(rays->GetLightColor(), Vector3(1.0f, 0.9f, 0.8f));
    }

    // Behind the camera there are no rays even when always on.
    Nimbara::Configuration::Set("crepuscular-rays-always-on", "true");
    // Here w is -1, so the divide would give x = -0.2, well inside the screen. Position alone
    // cannot reveal that the sun is behind; the sign has to be checked as well.
    AimSunAt(Vector3(0.2, 0, 1));
    Update(1);
    EXPECT_EQ(rays->GetIntensity(), 0.0f);

    // A configured screen position replaces the projected one.
    Nimbara::Configuration::Set("crepuscular-rays-sun-pos-x", "0.25");
    Nimbara::Configuration::Set("crepuscular-rays-sun-pos-y", "0.75");
    // Projected, this sun would land at (0.75, 0.5), which differs from the configured position in
    // both coordinates.
    AimSunAt(Vector3(0.5, 0, -1));
    Update(1);
    // The replacement has z = 0, where the projected position has 0.5.
    EXPECT_EQ(rays->GetScreenPosition(), Vector3(0.25, 0.75, 0));
    EXPECT_NEAR(rays->GetIntensity(), 1.0, 1e-6);
}

TEST_F(CrepuscularRaysTest, TheOccluderTextureIsClearedToWhiteOncePerFrame)
{
    StartOn(5);
    Occluder occluder(rays);
    // Submitted once and left in the renderer's list, so each of the three passes below draws it
    // again.
    renderer->SubmitBlendedObject(&occluder);
    // A size unlike the texture's, so the check below can tell that the viewport was put back
    // after drawing into the texture.
    renderer->SetViewport(0, 0, 800, 600);
    AimSunAt(Vector3(0, 0, -1));
    rays->SetStrength(1);
    Update(0.5);

    // Frame 1: two groups of clouds, one clear; frame 2 after DrawRays: cleared again.
    const bool clears[] = {true, false, true};
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        // DrawRays ends the frame for the texture by dropping its begun flag, so the next pass
        // clears again. It runs before `from` is taken, which keeps its calls out of the counts.
        if (pass == 2)
            rays->DrawRays(nullptr, context);
        const size_t from = log.calls.size();
        ASSERT_TRUE(rays->DrawToRenderTexture(atmosphere.get(), context->GetCamera(), context->GetCamera()));
        const auto current = CallsFrom(from, "MakeRenderTextureCurrent");
        ASSERT_EQ(current.size(), 1u);
        EXPECT_EQ(current[0]->args[1], clears[pass] ? "true" : "false");
        const auto cleared = CallsFrom(from, "ClearScreen");
        ASSERT_EQ(cleared.size(), clears[pass] ? 1u : 0u);
        if (clears[pass]) {
            EXPECT_EQ(cleared[0]->args[0], "rgba(1,1,1,1)");
        }
        const auto viewports = CallsFrom(from, "SetViewport");
        ASSERT_EQ(viewports.size(), 2u);
        // 512 is the default texture size, as this test configures none.
        EXPECT_EQ(viewports[0]->args, (Args{"0", "0", "512", "512", "ctx1"}));
        EXPECT_EQ(viewports[1]->args, (Args{"0", "0", "800", "600", "ctx1"}));
        EXPECT_EQ(CallsFrom(from, "BindRenderTexture").size(), 1u);
        EXPECT_TRUE(rays->GetTextureBegun());
    }
    EXPECT_EQ(occluder.seenOccluding, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(rays->GetDrawingOccluders());

    // Without rays this frame nothing is drawn into the texture.
    Update(0);
    const size_t from = log.calls.size();
    EXPECT_TRUE(rays->DrawToRenderTexture(atmosphere.get(), context->GetCamera(), context->GetCamera()));
    EXPECT_FALSE(rays->DrawRays(nullptr, context));
    EXPECT_EQ(log.calls.size(), from);
    // The renderer was given the address of a local object, so its list is emptied before the
    // occluder goes out of scope.
    renderer->ClearBlendedObjects();
}

TEST_F(CrepuscularRaysTest, TheFullScreenPassAddsTheRaysWithItsConstantsByLocation)
{
    log.constantLocations = {
        {"nb_lightPositionOnScreen", 11}, {"nb_parameters", 12}, {"nb_lightColor", 13}, {"nb_outputScale", 14}};
    StartOn(5);
    AimSunAt(Vector3(0.5, 0, -1));
    rays->SetStrength(2);
    Update(0.5);
    const Vector3 scale(0.5, 1, 2);
    const size_t from = log.calls.size();
    ASSERT_TRUE(rays->DrawRays(&scale, context));

    // Keyed by the location as text. A constant that was not set comes back as an empty vector and
    // stops at the size check below, before any element is read.
    std::map<std::string, std::vector<double>> constants;
    for (const FakeCall* call : CallsFrom(from, "SetConstantVector4AtLocation"))
        constants[call->args[1]] = call->values;
    // Single-precision constants: 1e-6 relative.
    const std::vector<double> expected[] = {
        {0.75, 0.5, 0.5, 1}, {0.0034 * 0.5 * 2, 1.0, 0.84, 1.5}, {1, 0.9, 0.8, 1}, {0.5, 1, 2, 1}};
    // The position is 0.5 / 2 + 0.5 = 0.75 across and 0.5 up. The first parameter is the exposure
    // 0.0034 times intensity 0.5 times strength 2, followed by decay, density and weight.
    for (int i = 0; i < 4; ++i) {
        const std::vector<double>& got = constants[std::to_string(11 + i)];
        ASSERT_EQ(got.size(), 4u) << "location " << 11 + i;
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], expected[i][k], 1e-6 * std::max(1.0, expected[i][k])) << 11 + i << "[" << k << "]";
    }
    const FakeCall* strip = log.Last("DrawStrip");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->args[2], "4");
    EXPECT_EQ(strip->args[3], "4");
    const std::vector<std::string> order = NimbaraTest::NamesAmong(
        log, {"EnableBlending", "BindShader", "DrawStrip", "UnbindShader", "DisableBlending"}, from);
    EXPECT_EQ(order, (std::vector<std::string>{"EnableBlending", "BindShader", "DrawStrip", "UnbindShader",
                                               "EnableBlending", "DisableBlending"}));
    // Blending is enabled a second time after the shader is unbound, so the first entry is the one
    // in force while the strip is drawn.
    const auto blends = CallsFrom(from, "EnableBlending");
    EXPECT_EQ(blends.front()->args[0], "4");  // source alpha, one: added
    EXPECT_EQ(blends.front()->args[1], "1");
    EXPECT_FALSE(rays->GetTextureBegun());
}

TEST_F(CrepuscularRaysTest, WithoutARenderTextureNothingIsDrawn)
{
    // Set before StartOn because the texture is created during initialisation. Initialisation must
    // still succeed and provide a rays object without it.
    log.failing = {"InitRenderTexture"};
    StartOn(5);
    AimSunAt(Vector3(0, 0, -1));
    // Full coverage with the sun in the middle of the screen, so the false results below come from
    // the absent texture and not from a zero intensity.
    Update(1);
    EXPECT_EQ(rays->GetRenderTexture(), nullptr);
    EXPECT_FALSE(rays->DrawToRenderTexture(atmosphere.get(), context->GetCamera(), context->GetCamera()));
    EXPECT_FALSE(rays->DrawRays(nullptr, context));
}

// A host that draws with the rays' picture of the clouds gets the renderer library's object of its
// colour texture, and nothing where there is no picture.
TEST_F(CrepuscularRaysTest, TheNativeCloudTextureIsTheRenderTexturesColourTexture)
{
    struct Case {
        const char* what;
        std::set<std::string> failing;
        bool found;
    };
    const Case cases[] = {
        {"a render texture", {}, true},
        {"no render texture", {"InitRenderTexture"}, false},
        {"no colour texture to it", {"GetRenderTextureTextureHandle"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.failing = c.failing;
        StartOn(5);
        // Drops what initialisation recorded, so only calls made by the query itself are examined.
        log.calls.clear();
        void* native = rays->GetNativeCloudTexture();
        if (c.found) {
            ASSERT_NE(rays->GetRenderTexture(), nullptr);
            // The fake's colour texture is the render texture itself, and its native object too.
            EXPECT_EQ(native, rays->GetRenderTexture());
            ASSERT_NE(log.Last("GetNativeTexture"), nullptr);
        } else {
            EXPECT_EQ(native, nullptr);
            // With no texture handle the renderer must not even be asked for a native object.
            EXPECT_EQ(log.Count("GetNativeTexture"), 0u);
        }
        // The simulated failures are lifted first, so the atmosphere is torn down with a renderer
        // that works normally.
        log.failing.clear();
        atmosphere.reset();
    }
}

// A layer whose drawing submits one translucent object, as cloud layers do in the object pass.
class SubmittingLayer : public NimbaraTest::LoggingLayer
{
public:
    // The 0.5 is the layer's sky coverage, which the object pass later hands to the rays as their
    // intensity. The object is held by reference and has to outlive the layer's drawing.
    SubmittingLayer(Nimbara::Atmosphere* owner, NimbaraFake::FakeRendererLog& target, Nimbara::Renderable& object)
        : LoggingLayer(owner, target, "L", 0.5), submitted(object)
    {
    }
    bool Draw(int pass, const Vector3*, const Nimbara::Color*, bool, bool, unsigned long, const Nimbara::Sky*, bool,
              Nimbara::Atmosphere*, Nimbara::Camera*, Nimbara::Camera*, Nimbara::CameraPosition*, bool,
              Nimbara::ThreadCameraStreamData* context) override
    {
        // Submitting in pass 1 alone keeps other passes from adding the object again, which would
        // change the exact sequence of draws the test expects.
        if (pass == 1)
            context->GetRendererIfCreated()->SubmitBlendedObject(&submitted);
        return true;
    }

private:
    Nimbara::Renderable& submitted;
};

TEST_F(CrepuscularRaysTest, TheObjectPassDrawsTheCloudsIntoTheRaysTextureBeforeTheRays)
{
    StartOn(5);
    ASSERT_NE(context->GetSky(), nullptr);
    // Whole frames take the sun from the sky's ephemeris, so the fixture's own one would have no
    // effect here.
    context->GetSky()->GetEphemeris()->ForceSunPositionHoriz(0.3, 1.0);
    Occluder occluder(rays);
    atmosphere->GetConditions()->AddCloudLayer(new SubmittingLayer(atmosphere.get(), log, occluder));
    ASSERT_TRUE(DrawSky());
    // Aimed after the sky pass and before the object pass. The sun lands at (0.2, 0.1), on screen,
    // so no fade reduces the intensity below the coverage.
    context->GetCamera()->SetModelviewMatrix(RotationOnto(
        context->GetSky()->GetEphemeris()->GetSunPositionHorizon().Normalized(), Vector3(0.2, 0.1, -1).Normalized()));

    const size_t from = log.calls.size();
    // The second argument is the ray strength, read back below through GetStrength.
    ASSERT_TRUE(DrawObjects(nullptr, 0.5f));
    // Seen by the frame's sorted drawing first, then drawn again as an occluder of the rays.
    EXPECT_EQ(occluder.seenOccluding, (std::vector<bool>{false, true}));
    EXPECT_NEAR(rays->GetIntensity(), 0.5, 1e-6) << "the layers' sky coverage";
    EXPECT_EQ(rays->GetStrength(), 0.5f);
    EXPECT_EQ(CallsFrom(from, "MakeRenderTextureCurrent").size(), 1u);
    const auto strips = CallsFrom(from, "DrawStrip");
    ASSERT_FALSE(strips.empty());
    EXPECT_EQ(strips.back()->args[2], "4") << "the full-screen pass comes last";
    EXPECT_FALSE(rays->GetTextureBegun());

    // Without a ray strength nothing of the rays runs.
    const size_t before = log.calls.size();
    // A second complete frame with the layer and the sun still in place, so only the zero strength
    // can keep the rays from running.
    ASSERT_TRUE(DrawSky());
    ASSERT_TRUE(DrawObjects(nullptr, 0.0f));
    EXPECT_TRUE(CallsFrom(before, "MakeRenderTextureCurrent").empty());
}

}  // namespace
