// The lens flare on the recording fake renderer: the flare chain, where each quad lands, the sun
// occlusion from the query and the pixel read-back, the edges of the screen, the frame's two flags,
// the shared shine counter and the pending query through deletion and device loss.
#include "../frame/FrameFixture.h"

#include <Nimbara/MathUtil.h>

#include "TestMatrices.h"
#include "core/Camera.h"
#include "core/Ephemeris.h"
#include "flare/LensFlare.h"
#include "sky/Sky.h"

#include <cmath>
#include <map>
#include <thread>

using namespace Nimbara;
using NimbaraFake::Args;
using NimbaraFake::FakeCall;
using NimbaraTest::FrameTest;

namespace {

const Vector3 kOutputScale(1, 1, 1);

class LensFlareTest : public FrameTest
{
protected:
    // An atmosphere on the fake with the configuration `config`; the sun forced `altitude` degrees
    // up in the south; the camera's projection a GL perspective of 60 degrees for the fake's
    // 800 x 600 viewport, its view turned so that the sun appears at (sx, sy) on screen.
    void StartWithSun(double altitude, double sx = 0.3, double sy = 0.4, const std::string& config = "x = 1\n")
    {
        Start(config);
        flare = context->GetLensFlare();
        ASSERT_NE(flare, nullptr) << "the context's set-up makes the flare";
        ephemeris = context->GetSky()->GetEphemeris();
        ephemeris->ForceSunPositionHoriz(DegreesToRadians(altitude), DegreesToRadians(180));
        ephemeris->Update(LocalTime(), Location(), true);
        camera = context->GetCamera();
        projection = NimbaraTest::Perspective(DegreesToRadians(60), 800.0 / 600.0, 1, 100000);
        camera->SetProjectionMatrix(projection);
        LookAtScreenPoint(sx, sy);
        // What the frame would have read back from the fake.
        renderer->SetViewport(0, 0, 800, 600);
    }
    // Turns the view so that the sun lands on the screen point (sx, sy).
    void LookAtScreenPoint(double sx, double sy)
    {
        // The view direction of that screen point for the projection above.
        const double t = std::tan(DegreesToRadians(30));
        const Vector3 target = Vector3(sx * t * 800.0 / 600.0, sy * t, -1).Normalized();
        camera->SetModelviewMatrix(NimbaraTest::RotationOnto(ephemeris->GetSunPositionHorizon().Normalized(), target));
    }
    void Update() { flare->Update(false, kOutputScale, 0, camera, BillboardMatrix(camera)); }
    void Draw() { flare->Draw(kOutputScale, camera); }
    // The modelview matrices the flare's draw set, one per quad, in order.
    std::vector<std::vector<double>> QuadMatrices(size_t from) const
    {
        std::vector<std::vector<double>> matrices;
        bool drawing = false;
        for (size_t i = from; i < log.calls.size(); ++i) {
            const FakeCall& call = log.calls[i];
            if (call.name == "EnableBlending" && call.args[0] == "1" && call.args[1] == "3")
                drawing = true;
            else if (drawing && call.name == "SetModelviewMatrix")
                matrices.push_back(call.values);
            else if (call.name == "DisableBlending")
                drawing = false;
        }
        return matrices;
    }
    // Expected samples of the sun billboard: (angular size / field of view x viewport height)^2.
    static double ExpectedSamples(double sunWidth = 0.53)
    {
        const double k = sunWidth * 128.0 / 71.0 / 60.0 * 600.0;
        return std::floor(k * k);
    }

    LensFlare* flare = nullptr;
    Ephemeris* ephemeris = nullptr;
    Camera* camera = nullptr;
    Matrix4 projection;
};

struct ChainCase {
    const char* name;
    const char* config;
    size_t count;
    bool shine;
};

class LensFlareChainTest : public LensFlareTest, public ::testing::WithParamInterface<ChainCase>
{
};

}  // namespace

TEST_P(LensFlareChainTest, HoldsTheShineAndTheChosenChain)
{
    Start(GetParam().config);
    const NbVector<Flare>& flares = context->GetLensFlare()->GetFlares();
    ASSERT_EQ(flares.size(), GetParam().count);
    // The shine comes first, all on the sun with the next shine texture; no other flare takes one.
    const int shines = GetParam().shine ? 3 : 0;
    for (size_t i = 0; i < flares.size(); ++i) {
        EXPECT_EQ(flares[i].texture == -1, static_cast<int>(i) < shines) << "flare " << i;
        if (static_cast<int>(i) < shines) {
            EXPECT_EQ(flares[i].position, 1.0f);
        }
    }
    // The last ghost lies farthest past the centre, twice the sun's distance on the other side.
    EXPECT_EQ(flares.back().position, -2.0f);
}

INSTANTIATE_TEST_SUITE_P(Settings, LensFlareChainTest,
                         ::testing::Values(ChainCase{"Defaults", "x = 1\n", 19, true},
                                           ChainCase{"NoShine", "lens-flare-shine = false\n", 16, false},
                                           ChainCase{"Textured", "use-hex-flares = false\n", 16, true},
                                           ChainCase{"TexturedNoShine",
                                                     "use-hex-flares = false\nlens-flare-shine = false\n", 13, false}),
                         [](const ::testing::TestParamInfo<ChainCase>& param) { return param.param.name; });

TEST_F(LensFlareTest, ChainPositionsAndSizesFollowTheTables)
{
    Start("lens-flare-shine = false\n");
    // (size, position, texture) of the hexagon chain, then of the textured one.
    const float hex[16][2] = {{0.5f, 1.0f},  {0.1f, 0.75f},  {0.1f, 0.7f},  {0.2f, 0.5f},
                              {0.25f, 0.4f}, {0.3f, 0.2f},   {0.3f, 0.1f},  {0.2f, 0.0f},
                              {0.25f, 0.1f}, {0.3f, -0.25f}, {0.2f, -0.4f}, {0.25f, -0.6f},
                              {0.3f, -1.0f}, {0.4f, -1.3f},  {0.7f, -1.6f}, {1.0f, -2.0f}};
    const NbVector<Flare>& flares = context->GetLensFlare()->GetFlares();
    ASSERT_EQ(flares.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(flares[i].size, hex[i][0]) << "flare " << i;
        EXPECT_EQ(flares[i].position, hex[i][1]) << "flare " << i;
        EXPECT_EQ(flares[i].texture, 0);
    }
    // Red on the sun, blue toward the centre, orange about it, green beyond, orange last.
    EXPECT_EQ(flares[0].color, Color(1, 0, 0, 1));
    EXPECT_EQ(flares[3].color, Color(0, 55 / 255.0f, 111 / 255.0f, 1));
    EXPECT_EQ(flares[8].color, Color(174 / 255.0f, 87 / 255.0f, 0, 1));
    EXPECT_EQ(flares[13].color, Color(136 / 255.0f, 165 / 255.0f, 22 / 255.0f, 1));
    EXPECT_EQ(flares[15].color, flares[8].color);

    atmosphere.reset();
    Start("use-hex-flares = false\nlens-flare-shine = false\n");
    const float textured[13][3] = {{0.5f, 1.0f, 3},   {0.1f, 0.75f, 5}, {0.1f, 0.7f, 5},  {2.0f, 0.5f, 1},
                                   {0.5f, 0.2f, 2},   {2.0f, 0.5f, 1},  {0.5f, 0.2f, 3},  {0.4f, 0.0f, 0},
                                   {0.7f, -0.25f, 5}, {0.2f, -0.4f, 5}, {0.4f, -0.6f, 5}, {0.3f, -1.0f, 5},
                                   {1.5f, -2.0f, 3}};
    const NbVector<Flare>& chain = context->GetLensFlare()->GetFlares();
    ASSERT_EQ(chain.size(), 13u);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(chain[i].size, textured[i][0]) << "flare " << i;
        EXPECT_EQ(chain[i].position, textured[i][1]) << "flare " << i;
        EXPECT_EQ(chain[i].texture, static_cast<int>(textured[i][2])) << "flare " << i;
    }
}

TEST_F(LensFlareTest, QuadsLieOnTheLineThroughTheCentreScaledForTheViewport)
{
    StartWithSun(10, 0.3, 0.4, "lens-flare-disable-occlusion = true\n");
    Update();
    ASSERT_NEAR(flare->GetSunScreenPosition().x, 0.3, 1e-9);
    ASSERT_NEAR(flare->GetSunScreenPosition().y, 0.4, 1e-9);
    EXPECT_EQ(flare->GetOcclusion(), 0.0f);
    const size_t from = log.calls.size();
    Draw();
    const std::vector<std::vector<double>> matrices = QuadMatrices(from);
    const NbVector<Flare>& flares = flare->GetFlares();
    ASSERT_EQ(matrices.size(), flares.size());
    for (size_t i = 0; i < flares.size(); ++i) {
        const std::vector<double>& m = matrices[i];  // row-major
        const double s = flares[i].size * 0.2;
        EXPECT_NEAR(m[0], s, 1e-6) << "quad " << i;
        EXPECT_NEAR(m[5], s * 800.0 / 600.0, 1e-6) << "square on screen";
        EXPECT_NEAR(m[3], flares[i].position * 0.3, 1e-6) << "quad " << i;
        EXPECT_NEAR(m[7], flares[i].position * 0.4, 1e-6) << "quad " << i;
    }
    // Additive, without depth, then the host's state back.
    EXPECT_EQ(log.Last("EnableBlending")->args, (Args{"1", "3", "ctx1"}));
    EXPECT_EQ(log.Last("DisableBlending")->name, "DisableBlending");
    EXPECT_EQ(log.Last("EnableDepthWrites")->args, (Args{"true", "ctx1"}));
    EXPECT_EQ(log.Last("SetProjectionMatrix")->values, std::vector<double>(projection.elem, projection.elem + 16));
}

TEST_F(LensFlareTest, OcclusionComesFromLastFramesQueryAndThePixelUnderTheSun)
{
    StartWithSun(10);
    log.occlusionSamples = 40;
    // First frame: no query was pending, so nothing counts as visible.
    Update();
    EXPECT_EQ(flare->GetOcclusion(), 1.0f);
    ASSERT_TRUE(flare->HasPendingQuery());
    EXPECT_EQ(log.Count("StartOcclusionQuery"), 1u);
    EXPECT_EQ(log.Count("GetOcclusionQueryResult"), 0u);

    // Second frame: 40 of the expected samples passed.
    const double expected = ExpectedSamples();
    ASSERT_GT(expected, 40);
    Update();
    EXPECT_EQ(log.Last("GetOcclusionQueryResult")->args, (Args{"query1"}));
    EXPECT_NEAR(flare->GetOcclusion(), 1 - 40 / expected, 1e-6);
    // The pixel read back: at the sun's screen point, through the pixel buffer.
    const Vector3& sun = flare->GetSunScreenPosition();
    EXPECT_EQ(log.Last("GetPixels")->args[0], std::to_string(static_cast<int>((sun.x + 1) * 800 * 0.5)));
    EXPECT_EQ(log.Last("GetPixels")->args[1], std::to_string(static_cast<int>((sun.y + 1) * 600 * 0.5)));
    EXPECT_EQ(log.Last("GetPixels")->args[2], "1");
    EXPECT_EQ(log.Last("GetPixels")->args[5], "false");

    // A grey pixel over the sun: (0.5^2 x 3) x falloff 4 = 3 adds up to full occlusion; a nearly
    // white one adds a little.
    log.occlusionSamples = static_cast<unsigned int>(expected);
    log.pixels = {0xFF808080u};
    Update();
    EXPECT_EQ(flare->GetOcclusion(), 1.0f);
    log.pixels = {0xFFF0F0F0u};
    Update();
    const double off = 1 - 0xF0 / 255.0;
    EXPECT_NEAR(flare->GetOcclusion(), 3 * off * off * 4, 1e-5);
    // Nothing is drawn while the sun is hidden.
    log.pixels = {0xFF000000u};
    Update();
    const size_t from = log.calls.size();
    Draw();
    EXPECT_TRUE(QuadMatrices(from).empty());
}

TEST_F(LensFlareTest, BelowTheHorizonOffScreenAndAlwaysOn)
{
    const struct {
        const char* config;
        double altitude, sx, sy;
        float occlusion;
    } cases[] = {
        {"x = 1\n", -2, 0.3, 0.4, 1},                                    // set
        {"lens-flare-always-on = true\n", -2, 0.3, 0.4, 1},              // set, even always on
        {"lens-flare-always-on = true\n", 10, 0.3, 0.4, 0},              // on screen
        {"lens-flare-always-on = true\n", 10, 3.0, 0.4, 0},              // off screen
        {"lens-flare-disable-occlusion = true\n", 10, 3.0, 0.4, 1},      // off screen
        {"lens-flare-disable-occlusion = true\n", 10, -0.99, -0.99, 0},  // on screen, not tested
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " altitude " + std::to_string(c.altitude));
        StartWithSun(c.altitude, c.sx, c.sy, c.config);
        Update();
        EXPECT_EQ(flare->GetOcclusion(), c.occlusion);
        EXPECT_EQ(atmosphere->GetSunOcclusion(), c.occlusion);
        const size_t from = log.calls.size();
        Draw();
        EXPECT_EQ(QuadMatrices(from).empty(), c.occlusion >= 1);
        atmosphere.reset();
    }
}

TEST_F(LensFlareTest, TheRightAndTopEdgesAreOnScreenTheLeftAndBottomOnesAreNot)
{
    // A sky box of 2 puts the sun one unit away; with this projection its screen point is its
    // direction (x, y) at depth 0.5.
    Start("sky-box-size = 2\nlens-flare-disable-occlusion = true\ndo-refraction = false\n");
    flare = context->GetLensFlare();
    ephemeris = context->GetSky()->GetEphemeris();
    camera = context->GetCamera();
    const double p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5, 0, 0, 0, 1};
    camera->SetProjectionMatrix(Matrix4(p));
    camera->SetModelviewMatrix(Matrix4());
    const struct {
        double azimuth;  // degrees: on the horizon, east is x = 1, west x = -1
        float occlusion;
    } cases[] = {{90, 0}, {270, 1}};
    for (const auto& c : cases) {
        ephemeris->ForceSunPositionHoriz(0, DegreesToRadians(c.azimuth));
        ephemeris->Update(LocalTime(), Location(), true);
        Update();
        EXPECT_EQ(flare->GetSunScreenPosition().x, c.azimuth == 90 ? 1.0 : -1.0);
        EXPECT_EQ(flare->GetOcclusion(), c.occlusion) << "azimuth " << c.azimuth;
    }
}

TEST_F(LensFlareTest, ASunSmallerThanAPixelCountsAtLeastOneSample)
{
    StartWithSun(10, 0.3, 0.4, "sun-width-degrees = 0.001\n");
    ASSERT_LT(ExpectedSamples(0.001), 1);
    log.occlusionSamples = 0;
    Update();
    Update();
    EXPECT_EQ(flare->GetOcclusion(), 1.0f) << "no sample visible, and no division by zero";
    log.occlusionSamples = 1;
    Update();
    EXPECT_EQ(flare->GetOcclusion(), 0.0f);
}

TEST_F(LensFlareTest, ThePendingQueryIsCollectedOnDeviceLossAndDeletion)
{
    StartWithSun(10);
    Update();
    ASSERT_TRUE(flare->HasPendingQuery());
    atmosphere->D3D9DeviceLost();
    EXPECT_FALSE(flare->HasPendingQuery());
    EXPECT_EQ(log.Last("GetOcclusionQueryResult")->args, (Args{"query1"}));
    // The next update starts a new query rather than reading the lost one.
    Update();
    EXPECT_EQ(log.Count("GetOcclusionQueryResult"), 1u);
    EXPECT_EQ(log.Count("StartOcclusionQuery"), 2u);
    ASSERT_TRUE(flare->HasPendingQuery());
    log.Clear();
    context->SetLensFlare(nullptr);
    ASSERT_EQ(log.Count("GetOcclusionQueryResult"), 1u);
    EXPECT_EQ(log.Last("GetOcclusionQueryResult")->args, (Args{"query2"}));
    EXPECT_EQ(atmosphere->GetSunOcclusion(), 0.0f) << "no flare, no occlusion";
}

TEST_F(LensFlareTest, TheFrameTracksTheOcclusionByDefaultAndDrawsOnlyWhenEnabled)
{
    StartWithSun(10);
    // The frame hands the host's camera over; keep this test's view and projection there.
    double view[16], projectionArray[16];
    NimbaraTest::ColumnMajor(camera->GetModelviewMatrix(), view);
    NimbaraTest::ColumnMajor(projection, projectionArray);
    atmosphere->SetCameraMatrix(view);
    atmosphere->SetProjectionMatrix(projectionArray);
    const struct {
        bool flare, tracking;
        bool updated, drawn;
    } cases[] = {
        {false, true, true, false}, {true, true, true, true}, {true, false, true, true}, {false, false, false, false}};
    log.occlusionSamples = 1000;
    for (const auto& c : cases) {
        atmosphere->EnableLensFlare(c.flare);
        atmosphere->EnableSunOcclusionTest(c.tracking);
        const size_t queries = log.Count("StartOcclusionQuery");
        const size_t from = log.calls.size();
        ASSERT_TRUE(DrawObjects());
        EXPECT_EQ(log.Count("StartOcclusionQuery") > queries, c.updated) << c.flare << c.tracking;
        EXPECT_EQ(!QuadMatrices(from).empty(), c.drawn) << c.flare << c.tracking;
    }
    EXPECT_EQ(atmosphere->GetSunOcclusion(), 0.0f) << "every sample of the last query passed";
}

TEST(LensFlareShineTest, TheSharedCounterCyclesAndIsNeverTakenTwice)
{
    // Threads taking turns at once: each of the ten textures is taken equally often, which a
    // counter with lost updates would not give.
    const int start = LensFlare::GetShineCounter();
    std::map<int, int> taken;
    std::vector<std::vector<int>> perThread(4);
    std::vector<std::thread> threads;
    for (auto& indices : perThread)
        threads.emplace_back([&indices] {
            for (int i = 0; i < 5000; ++i)
                indices.push_back(LensFlare::TakeShineIndex());
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& indices : perThread)
        for (int index : indices)
            ++taken[index];
    ASSERT_EQ(taken.size(), 10u);
    for (const auto& entry : taken)
        EXPECT_EQ(entry.second, 2000) << "texture " << entry.first;
    EXPECT_EQ(LensFlare::GetShineCounter(), start);
}

TEST_F(LensFlareTest, ShinesTurnOnAcrossFrames)
{
    StartWithSun(10, 0.3, 0.4, "lens-flare-disable-occlusion = true\n");
    Update();
    // Each frame's three shines take the next three textures: they do not start again at 0.
    const int before = LensFlare::GetShineCounter();
    std::vector<std::string> textures;
    for (int frame = 0; frame < 4; ++frame) {
        const size_t from = log.calls.size();
        Draw();
        int shines = 0;
        for (size_t i = from; i < log.calls.size() && shines < 3; ++i)
            if (log.calls[i].name == "EnableTexture") {
                textures.push_back(log.calls[i].args[0]);
                ++shines;
            }
    }
    EXPECT_EQ(LensFlare::GetShineCounter(), (before + 12) % 10);
    ASSERT_EQ(textures.size(), 12u);
    // Twelve turns over ten textures: the first two come round again, the others once.
    for (int i = 0; i < 10; ++i)
        for (int j = i + 1; j < 12; ++j)
            EXPECT_EQ(textures[i] == textures[j], j == i + 10) << i << " " << j;
}
