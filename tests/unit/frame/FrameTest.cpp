// The atmosphere's frame through the fake renderer: the order of its passes, the host's take-over of
// the update and culling, the camera hand-over, contexts side by side, the lens flare, the fog and
// coverage queries, and the small computations of the frame.

#include "FrameFixture.h"

#include <Nimbara/Location.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/WindVolume.h>

#include "core/AtmosphereTcsUserData.h"
#include "core/Camera.h"
#include "core/FrameMath.h"

#include <cmath>
#include <limits>

using Nimbara::Atmosphere;
using Nimbara::Color;
using Nimbara::ThreadCameraStreamData;
using Nimbara::Vector3;
using NimbaraFake::Args;
using NimbaraFake::FakeRendererLog;

namespace NimbaraTest {
namespace {

const std::set<std::string> kFrameCalls = {
    "HeartBeat",  "PushAllState", "PopAllState",           "SetContext",  "UnbindShader", "SetDefaultState",
    "ClearDepth", "SetReverseZ",  "BackfaceCullClockwise", "L:DoUpdates", "L:DoCulling",  "L:ComputeSkyCoverage"};

TEST_F(FrameTest, PassesRunInOrderInsideTheStateBrackets)
{
    Start();
    AddLayer("L");
    log.Clear();
    // The frame without the sky's own drawing (dome, stars, sun and moon have tests of their own).
    ASSERT_TRUE(atmosphere->DrawSky(false, false, 0, false, true, false, nullptr, 0, 0));
    EXPECT_EQ(NamesAmong(log, kFrameCalls),
              (std::vector<std::string>{"HeartBeat", "PushAllState", "SetContext", "SetReverseZ", "L:DoUpdates",
                                        "L:DoCulling", "UnbindShader", "SetDefaultState", "ClearDepth", "UnbindShader",
                                        "PopAllState"}));
    EXPECT_EQ(log.calls.back().name, "PopAllState");

    log.Clear();
    ASSERT_TRUE(DrawObjects(nullptr, 0.5f));
    EXPECT_EQ(NamesAmong(log, kFrameCalls),
              (std::vector<std::string>{"HeartBeat", "L:ComputeSkyCoverage", "PushAllState", "UnbindShader",
                                        "SetDefaultState", "BackfaceCullClockwise", "UnbindShader",
                                        "BackfaceCullClockwise", "PopAllState"}));
    EXPECT_EQ(log.calls.back().name, "PopAllState");
    // The pass culls clockwise faces as asked, then restores clockwise culling.
    std::vector<Args> culling;
    for (const NimbaraFake::FakeCall& call : log.calls)
        if (call.name == "BackfaceCullClockwise")
            culling.push_back(call.args);
    EXPECT_EQ(culling, (std::vector<Args>{{"true", "ctx1"}, {"true", "ctx1"}}));
}

TEST_F(FrameTest, AHostThatRunsTheUpdateOrCullingTakesThePassOver)
{
    Start();
    LoggingLayer* layer = AddLayer("L");
    // Before the first DrawSky in the context the host's calls do nothing.
    atmosphere->UpdateSkyAndClouds(false);
    atmosphere->CullObjects(true, context->GetCamera(), context->GetCamera());
    EXPECT_EQ(layer->Count("DoUpdates"), 0);
    EXPECT_EQ(layer->Count("DoCulling"), 0);

    ASSERT_TRUE(DrawSky());
    EXPECT_EQ(layer->Count("DoUpdates"), 1);
    EXPECT_EQ(layer->Count("DoCulling"), 1);
    EXPECT_EQ(layer->lastContext, context);

    atmosphere->UpdateSkyAndClouds(false);
    EXPECT_EQ(layer->Count("DoUpdates"), 2);
    ASSERT_TRUE(DrawSky());
    ASSERT_TRUE(DrawSky());
    EXPECT_EQ(layer->Count("DoUpdates"), 2);  // left to the host from now on
    EXPECT_EQ(layer->Count("DoCulling"), 3);  // still the frame's

    atmosphere->CullObjects(false, context->GetCamera(), context->GetCamera());
    ASSERT_TRUE(DrawSky());
    EXPECT_EQ(layer->Count("DoCulling"), 4);

    // A layer culled as a whole is not updated.
    layer->culled = true;
    atmosphere->UpdateSkyAndClouds(false);
    EXPECT_EQ(layer->Count("DoUpdates"), 2);
}

TEST_F(FrameTest, UpdateTimesTheFramesByTheConditionsTimer)
{
    struct Clock : Nimbara::MillisecondTimer {
        unsigned int GetMilliseconds() const override { return now; }
        unsigned int now = 1000;
    } clock;
    Start();
    atmosphere->GetConditions()->SetMillisecondTimer(&clock);
    ASSERT_TRUE(DrawSky());
    Nimbara::AtmosphereTcsUserData* record = atmosphere->GetTcsUserData(context);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->currentMilliseconds, 1000u);
    EXPECT_EQ(record->elapsedSeconds, 0.0);  // no earlier update
    clock.now = 1250;
    ASSERT_TRUE(DrawSky());
    EXPECT_DOUBLE_EQ(record->elapsedSeconds, 0.25);
    EXPECT_EQ(record->lastMilliseconds, 1250u);
    atmosphere->GetConditions()->SetMillisecondTimer(nullptr);
}

TEST_F(FrameTest, HostMatricesReachTheRendererInsteadOfBeingReadBack)
{
    Start();
    // The frame without the sky's own drawing, which sets the sky's modelview.
    auto drawSkyPassesOnly = [&] { return atmosphere->DrawSky(false, false, 0, false, false, false, nullptr, 0, 0); };
    // Before any matrix the frame reads the modelview back from the renderer library.
    log.Clear();
    ASSERT_TRUE(drawSkyPassesOnly());
    EXPECT_EQ(log.Count("GetModelviewMatrix"), 1u);
    EXPECT_EQ(log.Count("SetModelviewMatrix"), 0u);

    // Column by column, as the host keeps them: the translation in elements 12 to 14.
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    const double projection[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0};
    atmosphere->SetCameraMatrix(view);
    atmosphere->SetProjectionMatrix(projection);
    atmosphere->SetCameraMatrix(nullptr);  // ignored
    const Nimbara::Matrix4& stored = context->GetCamera()->GetModelviewMatrix();
    EXPECT_EQ(stored(0, 3), 4);
    EXPECT_EQ(stored(1, 3), 5);
    EXPECT_EQ(stored(2, 3), 6);
    EXPECT_EQ(stored(3, 3), 1);
    EXPECT_EQ(context->GetCamera()->GetProjectionMatrix()(3, 2), -1);

    log.Clear();
    ASSERT_TRUE(drawSkyPassesOnly());
    EXPECT_EQ(log.Count("GetModelviewMatrix"), 0u);
    EXPECT_EQ(NamesAmong(log, {"SetContext", "SetModelviewMatrix", "SetProjectionMatrix"}),
              (std::vector<std::string>{"SetContext", "SetModelviewMatrix", "SetProjectionMatrix", "SetContext"}));
    const NimbaraFake::FakeCall* handed = log.Last("SetModelviewMatrix");
    ASSERT_EQ(handed->values.size(), 16u);
    EXPECT_EQ(handed->values[3], 4);  // row-major across the renderer interface
    EXPECT_EQ(handed->values[7], 5);
    EXPECT_EQ(handed->values[11], 6);
}

TEST_F(FrameTest, HostDepthRangeAndViewportAreHandedOver)
{
    Start();
    context->GetCamera()->SetViewport(0, 0, 640, 480);
    context->GetCamera()->SetDepthRange(1.0f, 0.0f);
    log.Clear();
    ASSERT_TRUE(DrawSky());
    ASSERT_NE(log.Last("SetViewport"), nullptr);
    EXPECT_EQ(log.Last("SetViewport")->args, (Args{"0", "0", "640", "480", "ctx1"}));
    EXPECT_EQ(log.Count("GetViewport"), 0u);
    EXPECT_EQ(log.Count("GetDepthRange"), 0u);
    // Far before near: reversed depth.
    EXPECT_EQ(log.Last("SetReverseZ")->args, (Args{"true", "ctx1"}));
}

TEST_F(FrameTest, UpAndRightVectorsAreNormalisedUnlessZero)
{
    {
        Atmosphere idle;  // no default context: nothing to set, nothing fails
        idle.SetUpVector(0, 2, 0);
        const double m[16] = {};
        idle.SetCameraMatrix(m);
        EXPECT_TRUE(idle.DrawSky(true, false, 0, true, false, true, nullptr, 0, 0));
        EXPECT_TRUE(idle.DrawObjects(true, true, true, 1, false, nullptr, true, false, true, false));
    }
    Start();
    atmosphere->SetUpVector(0, 0, 3);
    atmosphere->SetRightVector(0, 2, 0);
    EXPECT_EQ(context->GetCamera()->GetUpVector(), Vector3(0, 0, 1));
    EXPECT_EQ(context->GetCamera()->GetRightVector(), Vector3(0, 1, 0));
    atmosphere->SetUpVector(0, 0, 0);
    EXPECT_EQ(context->GetCamera()->GetUpVector(), Vector3(0, 0, 0));
}

TEST_F(FrameTest, NegativeSkyBoxIsRefusedUntouched)
{
    Start();
    int hostCamera = 0;
    log.Clear();
    EXPECT_FALSE(atmosphere->DrawSky(true, false, -1, true, true, true, &hostCamera, 0, 0));
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(context->GetUserData(atmosphere.get()), nullptr);
    EXPECT_TRUE(DrawSky(nullptr, false, &hostCamera));
    EXPECT_EQ(atmosphere->GetTcsUserData(context)->hostCamera, &hostCamera);
}

TEST_F(FrameTest, ContextWithoutARendererContextDrawsNothing)
{
    log.refuseEnvironment = true;
    atmosphere = std::make_unique<Atmosphere>();
    ASSERT_EQ(atmosphere->Initialize(5, Folder("x = 1\n").c_str(), true, &log), 4);
    log.Clear();
    EXPECT_TRUE(atmosphere->DrawSky(true, false, 0, true, true, true, nullptr, 0, 0));
    EXPECT_TRUE(atmosphere->DrawObjects(true, true, true, 1, false, nullptr, true, false, true, false));
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(FrameTest, ContextsKeepTheirOwnCameraRendererContextAndRecord)
{
    Start();
    int hostCamera = 0;
    FakeRendererLog otherLog;
    auto other = std::make_unique<ThreadCameraStreamData>(true, 1.0, false);
    ASSERT_EQ(other->InitializeRenderer(5, true, &otherLog, false, {}), 0);
    other->Initialize(atmosphere.get());
    EXPECT_NE(other->GetRendererContext(), context->GetRendererContext());
    EXPECT_NE(other->GetPrecipitationManager(), context->GetPrecipitationManager());

    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -7, 1};
    atmosphere->SetCameraMatrix(view);  // the default context's camera only
    EXPECT_EQ(other->GetCamera()->GetModelviewMatrix()(2, 3), 0);

    log.Clear();
    ASSERT_TRUE(DrawSky(other.get(), false, &hostCamera));
    ASSERT_TRUE(DrawObjects(other.get()));
    // The context's initialisation (the sky's glare images), DrawSky and DrawObjects.
    EXPECT_EQ(otherLog.Count("PushAllState"), 3u);
    EXPECT_EQ(log.Count("PushAllState"), 0u);
    EXPECT_EQ(otherLog.Last("PopAllState")->args, (Args{"ctx1"}));

    Nimbara::AtmosphereTcsUserData* own = atmosphere->GetTcsUserData(other.get());
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, atmosphere->GetTcsUserData(context));
    EXPECT_EQ(own->hostCamera, nullptr);  // only the default context keys precipitation by it
    EXPECT_TRUE(own->frameStarted);
    EXPECT_FALSE(atmosphere->GetTcsUserData(context)->frameStarted);

    // The time of one context is not the other's.
    Nimbara::LocalTime morning;
    morning.SetHour(6);
    Nimbara::LocalTime evening;
    evening.SetHour(18);
    atmosphere->GetConditions()->SetTime(morning);
    atmosphere->GetConditions()->SetTime(evening, other.get());
    EXPECT_EQ(atmosphere->GetConditions()->GetTime().GetHour(), 6);
    EXPECT_EQ(atmosphere->GetConditions()->GetTime(other.get()).GetHour(), 18);

    // A host that drew the atmosphere into its own context removes the record before deleting
    // it; the atmosphere only removes its record from its default context.
    other->DeleteUserData(atmosphere.get());
    ::testing::internal::CaptureStdout();
    other.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(otherLog.Names().back(), "ShutdownShaderSystem");
}

TEST_F(FrameTest, FogQueriesReportWhatTheLastObjectPassLeft)
{
    // Without any context there is nothing to report.
    {
        Atmosphere idle;
        float density = -1, r = -1, g = -1, b = -1;
        EXPECT_FALSE(idle.GetFogEnabled());
        idle.GetFogSettings(&density, &r, &g, &b);
        EXPECT_EQ(density, -1);
    }
    Start();
    float density = -1, r = -1, g = -1, b = -1;
    EXPECT_FALSE(atmosphere->GetFogEnabled());
    atmosphere->GetFogSettings(&density, &r, &g, &b);
    EXPECT_FLOAT_EQ(density, 1e-9f);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 1);
    EXPECT_EQ(b, 1);

    renderer->EnableFog(true);
    renderer->ConfigureFog(0.002, 0, 0, Color(0.5f, 0.25f, 0.125f));
    ASSERT_TRUE(DrawObjects());
    // The context has a sky: the object pass switches the renderer's fog off (there is no
    // precipitation fog) and the queries report that, with the density and colour it keeps.
    EXPECT_FALSE(atmosphere->GetFogEnabled());
    // One null pointer: nothing written.
    float untouched = -1;
    atmosphere->GetFogSettings(&untouched, &r, nullptr, &b);
    EXPECT_EQ(untouched, -1);
    atmosphere->GetFogSettings(&density, &r, &g, &b);
    EXPECT_FLOAT_EQ(density, 0.002f);
    EXPECT_EQ(r, 0.5f);
    EXPECT_EQ(g, 0.25f);
    EXPECT_EQ(b, 0.125f);
}

TEST_F(FrameTest, SkyCoverageCombinesTheLayers)
{
    Start();
    EXPECT_EQ(atmosphere->ComputeSkyCoverage(context->GetCamera()), 0.0);
    AddLayer("a", 0.5);
    AddLayer("b", 0.5);
    EXPECT_DOUBLE_EQ(atmosphere->ComputeSkyCoverage(context->GetCamera()), 0.75);
    AddLayer("c", 1.0);
    EXPECT_DOUBLE_EQ(atmosphere->ComputeSkyCoverage(context->GetCamera()), 1.0);
}

TEST_F(FrameTest, LightAboveTheAtmosphereFadesToItsValuesInSpace)
{
    // Atmosphere height 100000 (the default), fade band half of it.
    Start("space-lighting-fadeout = 0.5\n");
    ASSERT_EQ(atmosphere->GetAtmosphereHeight(), 100000);
    const Color black(0, 0, 0, 1);
    const Color sky(0.6f, 0.7f, 0.8f, 1);
    const Color top = Atmosphere::atmosphereColorAtTop;
    struct Case {
        double altitude;
        double weightOfSky;  // share of the colour below the top
    };
    // The blend weight is computed in double and applied in float: 1e-6 is float rounding.
    const Case cases[] = {{200000, 0}, {150000, 0}, {125000, 0.5}, {100000, 1}, {50000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.altitude);
        Nimbara::Location place;
        place.SetAltitude(c.altitude);
        atmosphere->GetConditions()->SetLocation(place);
        const Color ambient = atmosphere->Interpolate(black, sky);
        const Color sun = atmosphere->Interpolate(top, sky);
        EXPECT_NEAR(ambient.r, c.weightOfSky * sky.r, 1e-6);
        EXPECT_NEAR(ambient.b, c.weightOfSky * sky.b, 1e-6);
        EXPECT_NEAR(sun.g, (1 - c.weightOfSky) * top.g + c.weightOfSky * sky.g, 1e-6);
    }
}

// A layer that keeps the displacements the wind hands it.
class DriftingLayer : public Nimbara::CloudLayer
{
public:
    using CloudLayer::CloudLayer;
    void MoveClouds(double dx, double dy, double dz, ThreadCameraStreamData*) override { moved = Vector3(dx, dy, dz); }
    Vector3 moved;
};

TEST_F(FrameTest, WindMovesCloudsAlongTheCamerasLocalAxes)
{
    Start();
    auto* layer = new DriftingLayer(atmosphere.get());
    atmosphere->GetConditions()->AddCloudLayer(layer);
    atmosphere->GetConditions()->SetWind(Nimbara::WindVolume(0, 10000, 5, 0));  // 5 per second, direction 0
    // A z-up world: local north (+z) is world -y.
    atmosphere->SetUpVector(0, 0, 1);
    atmosphere->SetRightVector(1, 0, 0);
    atmosphere->GetConditions()->ApplyWind(2.0, context);
    EXPECT_NEAR(layer->moved.x, 0, 1e-12);
    EXPECT_NEAR(layer->moved.y, -10, 1e-12);
    EXPECT_NEAR(layer->moved.z, 0, 1e-12);
}

TEST(FrameMath, SpaceFadeWeightWithoutABandSwitchesAtTheTop)
{
    EXPECT_EQ(Nimbara::SpaceFadeWeight(100, 100, 0), 1.0);
    EXPECT_EQ(Nimbara::SpaceFadeWeight(100.5, 100, 0), 0.0);
    EXPECT_EQ(Nimbara::SpaceFadeWeight(50, 0, 0.5), 0.0);
    EXPECT_EQ(Nimbara::SpaceFadeWeight(-1, 0, 0.5), 1.0);
}

TEST(FrameMath, VisibilityFogIsFiniteForEveryScaleHeightAndVisibility)
{
    struct Case {
        double altitude, scaleHeight, visibility, expected;
    };
    const Case cases[] = {
        {0, 8435, 30000, 1.0 / 30000},
        {8435, 8435, 30000, std::exp(-1.0) / 30000},  // one scale height up: 1/e of the air
        {-500, 8435, 30000, 1.0 / 30000},             // below sea level: no denser than at it
        {1e7, 8435, 30000, 1e-9 / 30000},             // the weight's floor
        {100, 0, 30000, 1e-9 / 30000},                // no scale height: no air above the ground
        {0, 0, 30000, 1.0 / 30000},
        {0, 8435, 0, 1.0 / 1e-9},  // no visibility: the densest fog, still finite
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.altitude);
        const double density = Nimbara::VisibilityFogDensity(c.altitude, c.scaleHeight, c.visibility);
        EXPECT_TRUE(std::isfinite(density));
        // Relative 1e-12: the exponential is the only rounding.
        EXPECT_NEAR(density, c.expected, c.expected * 1e-12);
    }
    EXPECT_TRUE(std::isfinite(Nimbara::VisibilityFogDensity(0, 8435, std::numeric_limits<double>::quiet_NaN())));
}

TEST(FrameMath, FramerateIsOneFramesInverseRefreshedOncePerSecond)
{
    Nimbara::FramerateClock clock;
    double rate = 0;
    EXPECT_FALSE(clock.Tick(1000, 5000000000ull, rate));  // starts the clock only
    EXPECT_EQ(rate, 0);
    EXPECT_TRUE(clock.Tick(1000, 5020000000ull, rate));  // 20 ms frame
    EXPECT_DOUBLE_EQ(rate, 50);
    EXPECT_FALSE(clock.Tick(1000, 5030000000ull, rate));  // same second: kept
    EXPECT_DOUBLE_EQ(rate, 50);
    EXPECT_TRUE(clock.Tick(1001, 5040000000ull, rate));  // 10 ms since the previous frame
    EXPECT_DOUBLE_EQ(rate, 100);
    EXPECT_FALSE(clock.Tick(1002, 5040000000ull, rate));  // no time passed: no division by zero
    EXPECT_DOUBLE_EQ(rate, 100);
}

}  // namespace
}  // namespace NimbaraTest
