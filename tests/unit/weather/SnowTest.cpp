// Snow and sleet on the recording fake renderer: the rate models, the particle volume around the
// camera, and what a frame draws on the plain path (fixed-function, per flake) and the instanced
// GPU path.
#include "PrecipitationFixture.h"

#include "core/Camera.h"
#include "weather/PrecipitationManager.h"
#include "weather/PrecipitationParticles.h"
#include "weather/Sleet.h"
#include "weather/Snow.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace Nimbara;

namespace NimbaraTest {
namespace {

const float kWhite[4] = {1, 1, 1, 1};

class SnowTest : public PrecipitationTest
{
protected:
    std::unique_ptr<Snow> MakeSnow() { return std::make_unique<Snow>(atmosphere.get(), Vector3(), context); }
    std::unique_ptr<Sleet> MakeSleet() { return std::make_unique<Sleet>(atmosphere.get(), Vector3(), context); }
};

// Squared distance of a flake's position (translation column) from p.
double DistanceSquared(const Matrix4& flake, const Vector3& p)
{
    return (Vector3(flake(0, 3), flake(1, 3), flake(2, 3)) - p).SquaredLength();
}

TEST(PrecipitationParticles, CullingTestsFivePlanesWithAMargin)
{
    // The camera at the origin looking down -z, near 1, far 100.
    Camera camera(true);
    PlaceCameraAt(camera, Vector3());
    camera.AdjustNearFarClip(1, 100, true, nullptr);
    const Frustum& frustum = camera.GetViewFrustum();
    struct Case {
        Vector3 position;
        double margin;
        bool outside;
    };
    const Case cases[] = {
        {{0, 0, -10}, 0, false},   {{0, 0, 5}, 0, true},        // behind the camera
        {{0, 0, -0.5}, 0, true},   {{0, 0, -0.5}, 0.6, false},  // before the near plane, within the margin
        {{20, 0, -10}, 0, true},   {{10.5, 0, -10}, 1, false},  // beside the view, within the margin
        {{0, 0, -5000}, 0, false},                              // the far plane is not tested
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrecipitationParticles::IsOutsideFrustum(c.position, frustum, c.margin), c.outside)
            << c.position.x << " " << c.position.z << " " << c.margin;
}

TEST_F(SnowTest, RateModelSeparatesWetAndDrySnow)
{
    StartWith("", true);
    auto snow = MakeSnow();
    struct Case {
        bool wet;
        double rate, intensity, visibility, fogDensity, speed;
    };
    // Tolerances: the published figures are rounded to three or four digits.
    const Case cases[] = {
        {false, 3, 3, 265.2, 0.01134, 1},
        {true, 3, 3, 2246.4, 0.001339, 2},      // same rate: recomputed
        {true, 10, 3, 2246.4, 0.001339, 2},     // clamped to the maximum
        {false, 1.5, 1.5, 530.4, 0.005670, 1},  // half the rate: twice the visibility
    };
    for (const Case& c : cases) {
        snow->SetWet(c.wet);
        snow->SetIntensity(c.rate);
        EXPECT_EQ(snow->GetIntensity(), c.intensity);
        EXPECT_NEAR(snow->GetVisibility(), c.visibility, 0.5) << c.wet << " " << c.rate;
        EXPECT_NEAR(snow->GetFogDensity(), c.fogDensity, 2e-5) << c.wet << " " << c.rate;
        EXPECT_DOUBLE_EQ(snow->GetSpeed(), c.speed);
        double total = 0;
        for (int i = 0; i < Snow::kSizeClasses; ++i) {
            total += snow->GetCount(i);
            EXPECT_DOUBLE_EQ(snow->GetDiameter(i), i + 1.0);
        }
        EXPECT_NEAR(total, c.intensity / 3.0 * 100000, 1e-6);
        // Larger flakes weigh more: exp(+0.1 lambda D).
        EXPECT_NEAR(snow->GetCount(5) / snow->GetCount(0), std::exp(0.1 * 1.6 * 5), 1e-9);
    }

    snow->SetIntensity(-4);
    EXPECT_EQ(snow->GetIntensity(), 0);
    EXPECT_EQ(snow->GetFogDensity(), 0);
    // Back to a cached rate: the cached fog density.
    snow->SetIntensity(1.5);
    EXPECT_NEAR(snow->GetFogDensity(), 0.005670, 2e-5);
}

TEST_F(SnowTest, StillFallSpeedGivesNoFogAndFiniteCounts)
{
    StartWith("dry-snow-velocity = 0\n", true);
    auto snow = MakeSnow();
    snow->SetIntensity(3);
    EXPECT_EQ(snow->GetFogDensity(), 0);
    EXPECT_EQ(snow->GetSpeed(), 0);
    for (int i = 0; i < Snow::kSizeClasses; ++i)
        EXPECT_TRUE(std::isfinite(snow->GetCount(i)));
}

TEST_F(SnowTest, ReadsItsVolumeAndRefusesAnEmptyOne)
{
    struct Case {
        const char* config;
        double nearClip, radius;
    };
    const Case cases[] = {
        {"", 0.1, 10},
        {"snow-near-clip = 2\nsnow-volume-radius = 30\n", 2, 30},
        {"snow-near-clip = 20\nsnow-volume-radius = 10\n", 0.1, 10},  // no shell: the defaults
        {"snow-near-clip = 5\nsnow-volume-radius = 5\n", 0.1, 10},
        {"snow-volume-radius = 0\n", 0.1, 10},
    };
    for (const Case& c : cases) {
        StartWith(std::string("snow-max-particles = 500\n") + c.config, true);
        auto snow = MakeSnow();
        EXPECT_EQ(snow->GetNearClip(), c.nearClip) << c.config;
        EXPECT_EQ(snow->GetVolumeRadius(), c.radius) << c.config;
        ASSERT_EQ(snow->GetParticles().size(), 500u);
        // Every flake starts in the shell around the camera position with an orthonormal turn.
        for (const Matrix4& flake : snow->GetParticles()) {
            const double d2 = DistanceSquared(flake, Vector3());
            EXPECT_GE(d2, c.nearClip * c.nearClip * 0.999);
            EXPECT_LE(d2, c.radius * c.radius * 1.001);
            const Vector3 x(flake(0, 0), flake(1, 0), flake(2, 0)), y(flake(0, 1), flake(1, 1), flake(2, 1));
            EXPECT_NEAR(x.Length(), 1, 1e-9);
            EXPECT_NEAR(x.Dot(y), 0, 1e-9);
        }
        snow.reset();
        atmosphere.reset();
        log.Clear();
    }
}

TEST_F(SnowTest, EffectRangeRefillsAroundTheCameraOnlyWhenValidAndNew)
{
    StartWith("snow-max-particles = 300\n", true);
    auto snow = MakeSnow();
    PlaceCameraAt(*camera, Vector3(100, 0, 0));
    snow->SetEffectRange(2, 1, false, camera);  // near above the radius: refused
    snow->SetEffectRange(0, 5, false, camera);
    EXPECT_EQ(snow->GetNearClip(), 0.1);
    EXPECT_LT(DistanceSquared(snow->GetParticles()[0], Vector3()), 101);

    snow->SetEffectRange(1, 4, true, camera);
    EXPECT_EQ(snow->GetNearClip(), 1);
    EXPECT_EQ(snow->GetVolumeRadius(), 4);
    EXPECT_TRUE(snow->GetUseDepthBuffer());
    for (const Matrix4& flake : snow->GetParticles()) {
        const double d2 = DistanceSquared(flake, Vector3(100, 0, 0));
        EXPECT_GE(d2, 0.999);
        EXPECT_LE(d2, 16.01);
    }
}

TEST_F(SnowTest, NothingIsDrawnWithoutIntensity)
{
    StartWith("", true);
    ExpectNothingDrawnWithoutIntensity(*MakeSnow());
    ExpectNothingDrawnWithoutIntensity(*MakeSleet());
}

TEST_F(SnowTest, PlainPathDrawsEachClassUpToItsLimitWithItsSize)
{
    StartWith("snow-max-particles = 6000\nsnow-max-rendered-particles = 5\nsnow-minimum-pixels = 0\n"
              "snow-color-r = 0.5\nsnow-color-g = 0.75\nsnow-color-b = 0.25\n",
              true);
    auto snow = MakeSnow();
    ASSERT_FALSE(snow->GetUsesGPUParticles());
    snow->SetIntensity(3);
    const float light[4] = {0.5f, 1, 1, 0.5f};
    const size_t from = log.calls.size();
    snow->Render(0.02, light, camera);

    // Five flakes per class, each with its own modelview; the quad is 1 mm per mm of flake.
    const auto draws = CallsOf("DrawStrip", from);
    ASSERT_EQ(draws.size(), 30u);
    std::vector<double> sizes;
    for (size_t i = from; i < log.calls.size(); ++i) {
        if (log.calls[i].name != "DrawStrip")
            continue;
        for (size_t j = i; j-- > from;) {
            if (log.calls[j].name == "SetModelviewMatrix") {
                const std::vector<double>& m = log.calls[j].values;
                sizes.push_back(std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]));
                break;
            }
        }
    }
    ASSERT_EQ(sizes.size(), 30u);
    for (size_t i = 0; i < 30; ++i)
        EXPECT_NEAR(sizes[i], 0.001 * (i / 5 + 1), 1e-9) << i;

    // The colour is the snow colour times the light, alpha included.
    ASSERT_FALSE(CallsOf("SetCurrentColor", from).empty());
    EXPECT_EQ(CallsOf("SetCurrentColor", from).front()->args[0], "rgba(0.25,0.75,0.25,0.5)");
    // Depth state and the host's matrices are restored afterwards.
    EXPECT_EQ(log.Last("EnableDepthWrites")->args[0], "true");
    EXPECT_EQ(log.Last("EnableDepthReads")->args[0], "true");
    EXPECT_EQ(snow->GetLastCameraPosition().x, 0);
}

TEST_F(SnowTest, WithoutTheInstancedProgramTheParticleProgramTakesEachFlake)
{
    log.missingShaderFiles.insert("Shaders/Particle-instanced-snow.cg");
    StartWith("snow-max-particles = 600\nsnow-max-rendered-particles = 4\n", false);
    auto snow = MakeSnow();
    EXPECT_FALSE(snow->GetUsesGPUParticles());
    EXPECT_EQ(snow->GetMatricesBuffer(), nullptr);
    snow->SetIntensity(3);
    const size_t from = log.calls.size();
    snow->Render(0.02, kWhite, camera);
    int perFlake = 0, lighting = 0;
    for (const auto* call : CallsOf("SetConstantMatrix4", from))
        perFlake += call->args[1] == "nb_modelViewProj" ? 1 : 0;
    for (const auto* call : CallsOf("SetConstantVector4", from))
        lighting += call->args[1] == "nb_lightingColor" ? 1 : 0;
    EXPECT_EQ(perFlake, 24);  // four flakes in each of the six classes
    EXPECT_EQ(lighting, 6);
    EXPECT_EQ(CallsOf("DrawStrip", from).size(), 24u);
    EXPECT_TRUE(CallsOf("SetModelviewMatrix", from).size() <= 1u);  // only the host's, restored
}

TEST_F(SnowTest, LengthsFollowTheUnitScale)
{
    Atmosphere::unitScale = 2;
    StartWith("snow-max-particles = 100\nsleet-max-particles = 100\n", true);
    auto snow = MakeSnow();
    auto sleet = MakeSleet();
    EXPECT_DOUBLE_EQ(snow->GetNearClip(), 0.2);
    EXPECT_DOUBLE_EQ(snow->GetVolumeRadius(), 20);
    EXPECT_DOUBLE_EQ(sleet->GetNearClip(), 1);
    EXPECT_DOUBLE_EQ(sleet->GetVolumeRadius(), 16);
    snow->SetIntensity(3);
    sleet->SetIntensity(30);
    EXPECT_DOUBLE_EQ(snow->GetDiameter(5), 12);
    EXPECT_DOUBLE_EQ(snow->GetSpeed(), 2);
    EXPECT_NEAR(snow->GetVisibility(), 2 * 265.2, 1);
    EXPECT_DOUBLE_EQ(sleet->GetDiameter(0), 1);
    EXPECT_NEAR(sleet->GetSpeed(0), 2 * std::pow(3.778 * 0.5, 0.67), 1e-12);
}

TEST_F(SnowTest, FlakesLeftBehindAreRespawnedAroundTheCamera)
{
    StartWith("snow-max-particles = 3000\n", true);
    auto snow = MakeSnow();
    snow->SetIntensity(3);  // every flake belongs to a class
    int inClasses = 0;
    for (int k = 0; k < Snow::kSizeClasses; ++k)
        inClasses += static_cast<int>(snow->GetCount(k));
    // The first frame has no earlier camera place: flakes are respawned around the camera, however
    // far it is from the origin. Later frames respawn them at an offset from the camera minus the
    // spawn shift (last position - camera), which puts them ahead of the camera's motion.
    struct Step {
        double cameraX, centreX;
    };
    for (const Step& s : {Step{1000, 1000}, Step{1030, 1060}}) {
        PlaceCameraAt(*camera, Vector3(s.cameraX, 0, 0));
        snow->Render(0.02, kWhite, camera);
        for (int i = 0; i < inClasses; ++i)
            ASSERT_LE(DistanceSquared(snow->GetParticles()[static_cast<size_t>(i)], Vector3(s.centreX, 0, 0)),
                      10.0 * 10.0 * 1.001)
                << s.cameraX << " " << i;
        EXPECT_EQ(snow->GetLastCameraPosition().x, s.cameraX);
    }
    // The few flakes that truncation leaves outside every class stay where they were.
    EXPECT_LT(DistanceSquared(snow->GetParticles().back(), Vector3()), 10.0 * 10.0 * 1.001);
}

TEST_F(SnowTest, SleetCameraMotionIsMeasuredFromTheCamerasFirstPlace)
{
    StartWith("sleet-max-particles = 600\nsleet-streak-camera-coords = true\n", true);
    auto sleet = MakeSleet();
    sleet->SetIntensity(30);
    ExpectCameraMotionFromTheFirstPlace(*sleet);
}

TEST_F(SnowTest, InstancedPathWritesCameraRelativeMatricesAndFacesFlakesWhenNotRotating)
{
    StartWith("snow-max-particles = 600\nsnow-max-rendered-particles = 40\nsnow-rotate-particles = false\n", false);
    auto snow = MakeSnow();
    ASSERT_TRUE(snow->GetUsesGPUParticles());
    ASSERT_NE(snow->GetMatricesBuffer(), nullptr);
    EXPECT_EQ(snow->GetMatricesBuffer()->GetSize(nullptr), 40 * 64);
    snow->SetIntensity(3);
    Matrix4 modelview = camera->GetModelviewMatrix();
    const size_t from = log.calls.size();
    snow->Render(0.02, kWhite, camera);

    const auto draws = CallsOf("DrawStripInstanced", from);
    ASSERT_EQ(draws.size(), 6u);
    for (const auto* draw : draws) {
        EXPECT_EQ(draw->args[4], "40");  // every class has more flakes than the limit
        EXPECT_EQ(draw->args[5], "0");   // OpenGL: each class from record 0
    }
    // The last class's first record: camera modelview x flake, column by column; the flake now
    // faces the camera along its fall (identity turn for this camera).
    int first = 0;
    for (int k = 0; k < 5; ++k)
        first += static_cast<int>(snow->GetCount(k));
    const Matrix4& flake = snow->GetParticles()[static_cast<size_t>(first)];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(flake(r, c), r == c ? 1 : 0, 1e-12);
    const float* record = static_cast<const float*>(snow->GetMatricesBuffer()->Map(0, 64, nullptr));
    ASSERT_NE(record, nullptr);
    const Matrix4 expected = modelview * flake;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(record[4 * c + r], expected(r, c), 1e-4);

    // Turning rotation on at run time keeps the last shared turn in each flake.
    Configuration::Set("snow-rotate-particles", "true");
    snow->Render(0.02, kWhite, camera);
    EXPECT_NEAR(snow->GetParticles()[static_cast<size_t>(first)](0, 0), 1, 1e-12);
}

TEST_F(SnowTest, SleetFollowsTheRainRateModelInSixClasses)
{
    StartWith("", true);
    auto sleet = MakeSleet();
    EXPECT_EQ(sleet->GetNearClip(), 0.5);
    EXPECT_EQ(sleet->GetVolumeRadius(), 8);
    EXPECT_FLOAT_EQ(sleet->GetAlpha(), 0.7f);
    struct Case {
        double rate, intensity, totalShare;
    };
    // Below about 2e-22 mm/h every class weight underflows: no drops. A NaN rate is no sleet.
    const Case cases[] = {{30, 30, 1.0},
                          {15, 15, 0.5},
                          {60, 30, 1.0},
                          {-1, 0, -1},
                          {1e-300, 1e-300, 0},
                          {2e-22, 2e-22, 0},
                          {std::numeric_limits<double>::quiet_NaN(), 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        sleet->SetIntensity(c.rate);
        EXPECT_EQ(sleet->GetIntensity(), c.intensity);
        if (c.totalShare < 0) {
            EXPECT_EQ(sleet->GetFogDensity(), 0);
            continue;
        }
        int total = 0;
        for (int i = 0; i < Sleet::kSizeClasses; ++i) {
            total += sleet->GetCount(i);
            const double d = 0.5 + 0.5 * i;
            EXPECT_DOUBLE_EQ(sleet->GetDiameter(i), d);
            EXPECT_NEAR(sleet->GetSpeed(i), std::pow(3.778 * d, 0.67), 1e-12);
        }
        // Truncation loses at most one drop per class.
        EXPECT_NEAR(total, c.totalShare * 100000, 6);
        const double visibility = 11.6 * std::pow(c.intensity, -0.63);
        EXPECT_NEAR(sleet->GetVisibility(), visibility, 1e-12);
        EXPECT_NEAR(sleet->GetFogDensity(), 3.91 / (visibility * 1000) / 1.3, 1e-15);
    }

    // The velocity factor is read at every new rate.
    Configuration::Set("sleet-velocity-factor", "2");
    sleet->SetIntensity(10);
    EXPECT_NEAR(sleet->GetSpeed(0), 2 * std::pow(3.778 * 0.5, 0.67), 1e-12);
}

TEST_F(SnowTest, SleetStreaksAreMinimalWithoutFrameTimeAndWalkTheTenTextures)
{
    StartWith("sleet-max-particles = 6000\nsleet-max-rendered-particles = 100000\nsleet-minimum-pixels = 0\n", true);
    auto sleet = MakeSleet();
    sleet->SetIntensity(30);
    const size_t from = log.calls.size();
    sleet->Render(0.02, kWhite, camera);

    // A still camera and no streak frame time: the streak vector is zero, so every quad has
    // length 0 (y column) and the width of its drop.
    const auto modelviews = CallsOf("SetModelviewMatrix", from);
    ASSERT_GT(modelviews.size(), 2u);
    const std::vector<double>& m = modelviews.front()->values;
    EXPECT_NEAR(std::sqrt(m[1] * m[1] + m[5] * m[5] + m[9] * m[9]), 0, 1e-12);
    EXPECT_NEAR(std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]), 0.0005, 1e-12);

    // Within the first class the drops switch through the ten oscillation textures, in order.
    std::vector<std::string> textures;
    for (const auto* call : CallsOf("EnableTexture", from))
        if (textures.empty() || textures.back() != call->args[0])
            textures.push_back(call->args[0]);
    ASSERT_GE(textures.size(), 11u);
    EXPECT_EQ(std::set<std::string>(textures.begin(), textures.begin() + 10).size(), 10u);
    EXPECT_EQ(textures[10], textures[0]);  // the next class starts again with texture 0
    // Every drop has the light colour with the sleet alpha.
    for (const auto* call : CallsOf("SetCurrentColor", from))
        EXPECT_EQ(call->args[0], "rgba(1,1,1,0.699999988)");  // 0.7f as the fake prints it
}

TEST_F(SnowTest, SleetInstancedRecordsCarryTheirGroupsTexture)
{
    StartWith("sleet-max-particles = 2000\nsleet-max-rendered-particles = 50\n", false);
    auto sleet = MakeSleet();
    ASSERT_TRUE(sleet->GetUsesGPUParticles());
    ASSERT_NE(sleet->GetParticlesBuffer(), nullptr);
    ASSERT_NE(sleet->GetTexturesBuffer(), nullptr);
    EXPECT_EQ(sleet->GetParticlesBuffer()->GetSize(nullptr), 50 * 32);
    EXPECT_EQ(sleet->GetTexturesBuffer()->GetSize(nullptr), 80);
    sleet->SetIntensity(30);
    const size_t from = log.calls.size();
    sleet->Render(0.02, kWhite, camera);
    const auto draws = CallsOf("DrawStripInstanced", from);
    ASSERT_EQ(draws.size(), 6u);

    // The last class wrote its 50 records; group size int(count / 10) + 1.
    const int classCount = sleet->GetCount(5);
    const int groupSize = static_cast<int>(classCount / 10.0f) + 1;
    int first = 0;
    for (int k = 0; k < 5; ++k)
        first += sleet->GetCount(k);
    struct Record {
        float position[3];
        int32_t texture;
        float color[4];
    };
    const Record* records = static_cast<const Record*>(sleet->GetParticlesBuffer()->Map(0, 50 * 32, nullptr));
    ASSERT_NE(records, nullptr);
    for (int j = 0; j < 50; ++j) {
        EXPECT_EQ(records[j].texture, std::min(9, j / groupSize)) << j;
        EXPECT_FLOAT_EQ(records[j].color[3], 0.7f);
        const Vector3& p = sleet->GetParticles()[static_cast<size_t>(first + j)];
        EXPECT_NEAR(records[j].position[0], p.x, 1e-4);
    }
}

TEST_F(SnowTest, SleetWithoutVisibilityGivesNoFog)
{
    StartWith("sleet-visibility-multiplier = 0\n", true);
    auto sleet = MakeSleet();
    sleet->SetIntensity(10);
    EXPECT_EQ(sleet->GetFogDensity(), 0);
}

// Instance buffers whose size does not fit an int are not made; the effects then draw nothing.
TEST_F(SnowTest, OversizedInstanceBuffersAreRefused)
{
    StartWith("snow-max-particles = 600\nsnow-max-rendered-particles = 40000000\n"
              "sleet-max-particles = 600\nsleet-max-rendered-particles = 80000000\n",
              false);
    auto snow = MakeSnow();
    auto sleet = MakeSleet();
    ASSERT_TRUE(snow->GetUsesGPUParticles());
    ASSERT_TRUE(sleet->GetUsesGPUParticles());
    EXPECT_EQ(snow->GetMatricesBuffer(), nullptr);
    EXPECT_EQ(sleet->GetParticlesBuffer(), nullptr);
    snow->SetIntensity(3);
    sleet->SetIntensity(30);
    const size_t from = log.calls.size();
    snow->Render(0.02, kWhite, camera);
    sleet->Render(0.02, kWhite, camera);
    EXPECT_TRUE(CallsOf("DrawStripInstanced", from).empty());
}

}  // namespace
}  // namespace NimbaraTest
