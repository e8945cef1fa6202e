// The cloud layer base: its defaults and configuration, per-context state, fades, wind and wrapping,
// curvature, coverage, edge fades, the growth budget, point tests, drawing, culling and sorting,
// and the factory's type settings. Layers and clouds are the scripted ones of TestLayer.h, drawn
// in standalone contexts whose camera has the identity basis unless a test turns it.
#include "TestLayer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/Location.h>
#include <Nimbara/MillisecondTimer.h>

#include "MathAsserts.h"
#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudLayerCullSet.h"
#include <Nimbara/CloudLayerFactory.h>
#include "clouds/CloudLayerSorter.h"
#include "clouds/MetaballRenderingParameters.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "weather/PrecipitationManager.h"
#include "weather/Rain.h"
#include "weather/Sleet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Nimbara;
using NimbaraTest::TestCloud;
using NimbaraTest::TestLayer;

namespace {

// A clock the test sets by hand (milliseconds).
class ManualTimer : public MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return now; }
    unsigned int now = 0;
};

class CloudLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Configuration::Clear();
        Atmosphere::unitScale = 1.0;
        context = std::make_unique<ThreadCameraStreamData>(true, 1.0, false);
    }
    void TearDown() override
    {
        for (TestLayer* layer : layers) {
            layer->ClearClouds(context.get());
            layer->DestroyContextTcsUserData(context.get());
            if (second) {
                layer->ClearClouds(second.get());
                layer->DestroyContextTcsUserData(second.get());
            }
            delete layer;
        }
        second.reset();
        context.reset();
        Configuration::Clear();
        Atmosphere::unitScale = 1.0;
    }

    TestLayer* NewLayer(Atmosphere* owner = nullptr)
    {
        layers.push_back(new TestLayer(owner));
        return layers.back();
    }

    // Puts the context's camera at the world position, looking along -z with a 90 degree frustum
    // from 1 to `farPlane` world units.
    void PlaceCamera(const Vector3& position, double farPlane = 100000)
    {
        Camera* camera = context->GetCamera();
        Matrix4 modelview;
        modelview(0, 3) = -position.x;
        modelview(1, 3) = -position.y;
        modelview(2, 3) = -position.z;
        camera->SetModelviewMatrix(modelview);
        camera->SetProjectionFrustum(-1, 1, 1, -1, 1, farPlane, nullptr);
    }

    std::unique_ptr<ThreadCameraStreamData> context;
    std::unique_ptr<ThreadCameraStreamData> second;
    std::vector<TestLayer*> layers;
};

// Defaults and configuration ----------------------------------------------------------------------

TEST_F(CloudLayerTest, NewLayerHasTheDocumentedDefaultsInEveryContext)
{
    TestLayer* layer = NewLayer();
    second = std::make_unique<ThreadCameraStreamData>(true, 1.0, false);
    EXPECT_EQ(layer->GetBaseWidth(), 2000);
    EXPECT_EQ(layer->GetBaseLength(), 2000);
    EXPECT_EQ(layer->GetThickness(), 700);
    EXPECT_EQ(layer->GetDensity(), 0.5);
    EXPECT_EQ(layer->GetAlpha(), 0.8);
    EXPECT_TRUE(layer->GetEnabled());
    EXPECT_FALSE(layer->GetIsInfinite());
    EXPECT_FALSE(layer->GetWrapping());
    EXPECT_FALSE(layer->GetFadeToEdges());
    EXPECT_FALSE(layer->GetCurveTowardGround());
    EXPECT_TRUE(layer->GetCullingEnabled());
    EXPECT_EQ(layer->GetLightningDischargeMode(), 3);
    EXPECT_EQ(layer->GetMaxWidth(), 0);
    EXPECT_EQ(layer->GetMaxHeight(), 700);
    EXPECT_EQ(layer->GetEdgeFadeThreshold(), 0.1);
    EXPECT_EQ(layer->GetRelightBudget(), 1000);
    NimbaraTest::ExpectNear(layer->GetEllipsoidRadii(), Vector3(6378137, 6378137, 6356752.3142), 0);
    for (ThreadCameraStreamData* c : {context.get(), second.get()}) {
        EXPECT_EQ(layer->GetBaseAltitude(c), 1000);
        EXPECT_EQ(layer->GetAdjustedBaseAltitude(c), 1000);
        EXPECT_EQ(layer->GetFadeAlpha(c), 1);
        EXPECT_TRUE(layer->GetContextEnabled(c));
        EXPECT_EQ(layer->GetDensityMultiplier(c), 1);
    }
    // Without a context (no atmosphere, none given) there is no record.
    EXPECT_EQ(layer->GetTcsUserData(nullptr), nullptr);
    EXPECT_TRUE(layer->GetClouds(nullptr).empty());
}

TEST_F(CloudLayerTest, ConfigurationKeysSetTheLayerWideValues)
{
    Configuration::Set("geocentric-z-is-up", "no");
    Configuration::Set("earth-radius-meters-equatorial", "6000");
    Configuration::Set("earth-radius-meters-polar", "5000");
    Configuration::Set("cloud-edge-fade-threshold", "0.25");
    Configuration::Set("cloud-relight-budget", "7");
    Configuration::Set("enable-cloud-layer-culling", "false");
    Configuration::Set("pre-init-clouds", "no");
    Atmosphere::unitScale = 2.0;  // radii are metres: times the unit scale
    TestLayer* layer = NewLayer();
    NimbaraTest::ExpectNear(layer->GetEllipsoidRadii(), Vector3(12000, 10000, 12000), 0);
    EXPECT_EQ(layer->GetEdgeFadeThreshold(), 0.25);
    EXPECT_EQ(layer->GetRelightBudget(), 7);
    EXPECT_FALSE(layer->GetCullingEnabled());
    EXPECT_FALSE(layer->GetTcsUserData(context.get())->preInitializeClouds);
}

TEST_F(CloudLayerTest, NewCloudDefaultsAndLightingChangeAngle)
{
    TestLayer* layer = NewLayer();
    TestCloud cloud(layer, 0.25);
    EXPECT_EQ(cloud.GetFade(), 1);
    EXPECT_EQ(cloud.GetAlpha(), 1);
    EXPECT_EQ(cloud.GetFadeState(), 2);
    EXPECT_TRUE(cloud.GetNeedsPlacement());
    EXPECT_FALSE(cloud.GetRelightRequested());
    EXPECT_FALSE(cloud.IsLightingInvalid(context.get()));
    EXPECT_EQ(cloud.GetRandomValue(), 0.25);
    EXPECT_EQ(cloud.GetLayer(), layer);
    std::ostringstream out;
    EXPECT_FALSE(cloud.Serialize(out, context.get()));
    EXPECT_TRUE(out.str().empty());

    // The context's angle is 1 degree: 0.5 degrees is no change, 2 degrees is one.
    const Vector3 sun = Vector3(0, 1, 1).Normalized();
    cloud.UpdateLightPos(sun);
    auto turned = [&](double degrees) {
        const double a = std::atan2(1.0, 1.0) + degrees * std::acos(-1.0) / 180;
        return Vector3(0, std::sin(a), std::cos(a));
    };
    EXPECT_FALSE(cloud.LightingChanged(sun, context.get()));
    EXPECT_FALSE(cloud.LightingChanged(turned(0.5), context.get()));
    EXPECT_TRUE(cloud.LightingChanged(turned(2), context.get()));
}

// Contexts ----------------------------------------------------------------------------------------

TEST_F(CloudLayerTest, ContextsKeepTheirOwnCloudsPositionFadeAndEnabledState)
{
    TestLayer* layer = NewLayer();
    second = std::make_unique<ThreadCameraStreamData>(true, 1.0, false);
    int deleted = 0;
    layer->Add(context.get(), Vector3(1, 0, 0))->deleted = &deleted;
    layer->Add(context.get(), Vector3(2, 0, 0))->deleted = &deleted;
    layer->Add(second.get(), Vector3(3, 0, 0))->deleted = &deleted;
    layer->SetLayerPosition(100, 200, second.get());
    layer->SetBaseAltitude(3000, false, second.get());
    layer->SetEnabled(false, 0, second.get());

    EXPECT_EQ(layer->GetClouds(context.get()).size(), 2u);
    EXPECT_EQ(layer->GetClouds(second.get()).size(), 1u);
    double east = -1, north = -1;
    layer->GetLayerPosition(east, north, context.get());
    EXPECT_EQ(east, 0);
    EXPECT_EQ(north, 0);
    EXPECT_EQ(layer->GetBaseAltitude(context.get()), 1000);
    EXPECT_TRUE(layer->GetContextEnabled(context.get()));
    EXPECT_EQ(layer->GetFadeAlpha(second.get()), 0);
    EXPECT_FALSE(layer->GetContextEnabled(second.get()));

    layer->ClearClouds(context.get());
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(layer->GetClouds(context.get()).empty());
    EXPECT_EQ(layer->GetClouds(second.get()).size(), 1u);

    // Null contexts are no context here (the layer has no atmosphere): nothing happens.
    layer->DestroyContextTcsUserData(nullptr);
    layer->DestroyContextUserData(nullptr);
    EXPECT_TRUE(context->HasCloudLayerUserData(layer));
    layer->DestroyContextTcsUserData(context.get());
    EXPECT_FALSE(context->HasCloudLayerUserData(layer));
}

// Fades -------------------------------------------------------------------------------------------

TEST_F(CloudLayerTest, FadesFollowTheTimerFromTheirFirstProcessFade)
{
    struct Step {
        unsigned int advance;  // milliseconds after the fade's first ProcessFade
        double alpha;
        bool enabled;
    };
    struct Case {
        const char* name;
        bool startEnabled;  // the layer's state before the call, switched at once
        bool enable;
        unsigned long milliseconds;
        bool fadeIn;
        double alphaAtCall;
        bool enabledAtCall;
        unsigned int start;  // timer reading at the first ProcessFade
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"switch on at once", false, true, 0, true, 1, true, 5000, {{0, 1, true}}},
        {"switch off at once", true, false, 0, true, 0, false, 5000, {}},
        {"fade out over a second",
         true,
         false,
         1000,
         true,
         1,
         true,
         5000,
         {{0, 1, true}, {250, 0.75, true}, {999, 0.001, true}, {1000, 0, false}}},
        {"a fade-in request that is not one fades out",
         true,
         true,
         500,
         false,
         1,
         true,
         100,
         {{0, 1, true}, {250, 0.5, true}, {500, 0, false}}},
        {"fade in from off", false, true, 400, true, 0, true, 40, {{0, 0, true}, {100, 0.25, true}, {400, 1, true}}},
        // The elapsed time is taken in unsigned arithmetic: right across the timer's wrap.
        {"fade out across the timer's wrap",
         true,
         false,
         512,
         true,
         1,
         true,
         0xFFFFFF00u,
         {{0, 1, true}, {256, 0.5, true}, {512, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLayer* layer = NewLayer();
        layer->SetEnabled(c.startEnabled, 0, context.get());
        layer->SetEnabled(c.enable, c.milliseconds, context.get(), c.fadeIn);
        EXPECT_EQ(layer->GetFadeAlpha(context.get()), c.alphaAtCall);
        EXPECT_EQ(layer->GetContextEnabled(context.get()), c.enabledAtCall);
        ManualTimer timer;
        for (const Step& step : c.steps) {
            timer.now = c.start + step.advance;
            layer->ProcessFade(timer.GetMilliseconds(), context.get());
            EXPECT_NEAR(layer->GetFadeAlpha(context.get()), step.alpha, 1e-12) << "at +" << step.advance;
            EXPECT_EQ(layer->GetContextEnabled(context.get()), step.enabled) << "at +" << step.advance;
        }
    }
}

// Wind and wrapping -------------------------------------------------------------------------------

TEST_F(CloudLayerTest, WindMovesTheLayerOrTheCloudOffsets)
{
    for (const bool wraps : {false, true}) {
        SCOPED_TRACE(wraps ? "wrapping" : "fixed");
        TestLayer* layer = NewLayer();
        layer->SetWrapping(wraps);
        TestCloud* cloud = layer->Add(context.get(), Vector3(10, 5, -20));
        layer->MoveClouds(3, 0, -4, context.get());
        NimbaraTest::ExpectNear(cloud->GetWorldPosition(context.get()), Vector3(13, 1005, -24));
        double east = 0, north = 0;
        layer->GetLayerPosition(east, north, context.get());
        if (wraps) {
            NimbaraTest::ExpectNear(cloud->GetLocalOffset(), Vector3(13, 5, -24));
            EXPECT_EQ(east, 0);
            EXPECT_EQ(north, 0);
        } else {
            NimbaraTest::ExpectNear(cloud->GetLocalOffset(), Vector3(10, 5, -20));
            EXPECT_EQ(east, 3);
            EXPECT_EQ(north, -4);
        }
    }
    // A layer disabled in the context does not move.
    TestLayer* off = NewLayer();
    TestCloud* still = off->Add(context.get(), Vector3());
    off->SetEnabled(false, 0, context.get());
    off->MoveClouds(1, 1, 1, context.get());
    NimbaraTest::ExpectNear(still->GetWorldPosition(context.get()), Vector3(0, 1000, 0));
}

TEST_F(CloudLayerTest, WrappedCloudsComeBackInsideTheLayerRectangle)
{
    // The layer spans x and z from -1000 to 1000. A cloud leaving past the maximum by e comes back
    // at the minimum + e + its size; past the minimum by e at the maximum - its size - e; one far
    // outside comes back as often as the crossing is repeated. Clouds at least as wide as the layer
    // or of negative size are placed modulo the layer's extent.
    struct Case {
        const char* name;
        double x, z, width, depth;
        double expectedX, expectedZ;
    };
    const Case cases[] = {
        {"inside", 500, -500, 100, 100, 500, -500},
        {"on the edges", 1000, -1000, 100, 100, 1000, -1000},
        {"10 past maxX", 1010, 0, 100, 100, -1000 + 10 + 100, 0},
        {"10 before minX", -1010, 0, 100, 100, 1000 - 100 - 10, 0},
        {"10 past maxZ", 0, 1010, 100, 300, 0, -1000 + 10 + 300},
        {"three crossings past maxX", 1000 + 2 * 1900 + 50, 0, 100, 100, -1000 + 50 + 100, 0},
        {"both axes", -1030, 1020, 200, 50, 1000 - 200 - 30, -1000 + 20 + 50},
        {"as wide as the layer", 1500, 0, 2000, 100, -500, 0},
        {"wider than the layer", -4500, 0, 5000, 100, -500, 0},
        {"negative extents", 3500, -1250, -50, -10, -500, 750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLayer* layer = NewLayer();
        layer->SetWrapping(true);
        TestCloud* cloud = layer->Add(context.get(), Vector3(c.x, 0, c.z), 0.5, c.width, c.depth);
        cloud->SetNeedsPlacement(false);
        layer->WrapClouds(false, context->GetCamera(), layer->GetTcsUserData(context.get()));
        const Vector3 p = cloud->GetWorldPosition(context.get());
        EXPECT_NEAR(p.x, c.expectedX, 1e-9);
        EXPECT_NEAR(p.z, c.expectedZ, 1e-9);
        EXPECT_EQ(p.y, 1000);
        const bool moved = c.expectedX != c.x || c.expectedZ != c.z;
        EXPECT_EQ(cloud->GetNeedsPlacement(), moved);
        if (moved)
            NimbaraTest::ExpectNear(cloud->GetLocalOffset(), Vector3(p.x, 0, p.z));
    }
}

TEST_F(CloudLayerTest, WrapFadeThinsCloudsNearTheWrapEdges)
{
    // Half extents 1000; a cloud of width 100 at x: m = (distance from the cloud's far side to the
    // edge) / 1000, at most 1; the fade is 1 - (1 - m)^5, 0 once the cloud reaches past the edge.
    struct Case {
        const char* name;
        double x;
        bool wrapping, fadeToEdges, enable;
        double expected;
    };
    const Case cases[] = {
        {"centre", 0, true, true, true, 1 - std::pow(0.1, 5)},
        {"near the east edge", 800, true, true, true, 1 - std::pow(0.9, 5)},
        {"reaching past the edge", 950, true, true, true, 0},
        {"not wrapping", 950, false, true, true, 1},
        {"no fade toward the edges", 950, true, false, true, 1},
        {"fade not asked for", 950, true, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLayer* layer = NewLayer();
        layer->SetWrapping(c.wrapping);
        layer->SetFadeToEdges(c.fadeToEdges);
        TestCloud* cloud = layer->Add(context.get(), Vector3(c.x, 0, 0));
        EXPECT_NEAR(layer->ComputeWrapFade(cloud, Vector3(), c.enable, layer->GetTcsUserData(context.get())),
                    c.expected, 1e-12);
    }
}

TEST_F(CloudLayerTest, InfiniteLayerIsCentredOnTheCameraBeforeWrapping)
{
    TestLayer* layer = NewLayer();
    layer->SetIsInfinite(true);
    PlaceCamera(Vector3(5000, 20, -300));
    TestCloud* cloud = layer->Add(context.get(), Vector3(0, 0, 0));
    layer->WrapClouds(false, context->GetCamera(), layer->GetTcsUserData(context.get()));
    double east = 0, north = 0;
    layer->GetLayerPosition(east, north, context.get());
    EXPECT_EQ(east, 5000);
    EXPECT_EQ(north, -300);
    // The cloud at x 0 lies 4000 before the new minimum 4000: three crossings of 1900 (the layer's
    // 2000 less the cloud's 100) bring it to 5700.
    EXPECT_NEAR(cloud->GetWorldPosition(context.get()).x, 5700, 1e-9);
}

// Curvature ---------------------------------------------------------------------------------------

TEST_F(CloudLayerTest, CurveTowardGroundDropsTheCornersToTheGround)
{
    // With curve toward ground the layer lies on the sphere through its centre at height h that
    // reaches the ground at the half diagonal r: a cloud at horizontal distance r drops by h (its
    // radius is (h² + r²) / 2h), one at the centre not at all. A viewer at altitude a scales the
    // drop by 1 - a / h.
    struct Case {
        double h, width, length, viewerAltitude, expectedDropAtCorner;
    };
    const Case cases[] = {
        {1000, 6000, 8000, 0, 1000},
        {2500, 30000, 40000, 0, 2500},
        {1000, 6000, 8000, 250, 750},
        {1000, 6000, 8000, 1500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        Atmosphere owner;  // not initialised: the location comes from the context given
        Location place;
        place.SetAltitude(c.viewerAltitude);
        owner.GetConditions()->SetLocation(place, context.get());
        TestLayer* layer = NewLayer(&owner);
        layer->SetBaseWidth(c.width);
        layer->SetBaseLength(c.length);
        layer->SetCurveTowardGround(true);
        layer->SetBaseAltitude(c.h, false, context.get());
        const double r = std::sqrt(c.width * c.width + c.length * c.length) / 2;
        const double along = r / std::sqrt(2.0);
        TestCloud* corner = layer->Add(context.get(), Vector3(along, 0, along));
        TestCloud* centre = layer->Add(context.get(), Vector3(0, 0, 0));
        layer->DoUpdates(false, &owner, 0, context->GetCamera(), context.get());
        // The drop is a difference of radii of size r²/h: 1e-9 relative to that.
        EXPECT_NEAR(corner->GetWorldPosition(context.get()).y, c.h - c.expectedDropAtCorner, 1e-9 * r * r / c.h);
        EXPECT_NEAR(centre->GetWorldPosition(context.get()).y, c.h, 1e-9);
        layer->ClearClouds(context.get());
        layer->DestroyContextTcsUserData(context.get());
        layers.pop_back();
        delete layer;
    }
}

TEST_F(CloudLayerTest, RoundEarthDropIsTheSagittaOfTheEarthRadius)
{
    Configuration::Set("earth-radius-meters-polar", "6371000");
    TestLayer* layer = NewLayer();
    TestCloud* near = layer->Add(context.get(), Vector3(10000, 0, 0));
    TestCloud* far = layer->Add(context.get(), Vector3(30000, 0, 40000));
    layer->DoUpdates(false, nullptr, 0, context->GetCamera(), context.get());
    // R - sqrt(R² - s²) for R = 6371000 m: 7.84806 m at 10 km, 196.2 m at 50 km.
    const double R = 6371000;
    EXPECT_NEAR(near->GetWorldPosition(context.get()).y, 1000 - (R - std::sqrt(R * R - 1e8)), 1e-6);
    EXPECT_NEAR(far->GetWorldPosition(context.get()).y, 1000 - (R - std::sqrt(R * R - 2.5e9)), 1e-6);
    EXPECT_NEAR(1000 - near->GetWorldPosition(context.get()).y, 7.848, 1e-3);
    // "cumulus-round-earth" off: flat.
    Configuration::Set("cumulus-round-earth", "no");
    layer->SetLayerPosition(0, 0, context.get());
    layer->DoUpdates(false, nullptr, 0, context->GetCamera(), context.get());
    EXPECT_EQ(far->GetWorldPosition(context.get()).y, 1000);
}

// Sky coverage and edge fade ----------------------------------------------------------------------

TEST_F(CloudLayerTest, SkyCoverageFallsThroughTheLayer)
{
    struct Case {
        double cameraHeight;
        bool culled;
        double expected;
    };
    // Base 1000, thickness 700, density 0.6.
    const Case cases[] = {{0, false, 0.6},    {999, false, 0.6},  {1000, false, 0.6}, {1350, false, 0.3},
                          {1700, false, 0.0}, {5000, false, 0.0}, {0, true, 0.0}};
    TestLayer* layer = NewLayer();
    layer->SetDensity(0.6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cameraHeight);
        PlaceCamera(Vector3(0, c.cameraHeight, 0));
        CloudLayerCullSet* cullSet = layer->GetTcsUserData(context.get())->cullSet;
        if (c.culled)
            cullSet->SetCulled();
        else
            cullSet->Clear();
        EXPECT_NEAR(layer->ComputeSkyCoverage(context->GetCamera(), context.get()), c.expected, 1e-15);
    }
}

TEST_F(CloudLayerTest, EdgeFadeRisesFromTheFootprintEdgesOfTheCloudAbove)
{
    // One cloud of 1000 x 1000 over the origin; threshold 0.1: a 100-unit band at each edge where
    // the factor rises by a smooth step from 0 at the edge to 1.
    struct Case {
        const char* name;
        Vector3 camera;
        double threshold;
        double expected;
    };
    const Case cases[] = {
        {"middle", {0, 0, 0}, 0.1, 1},
        {"west edge", {-500, 0, 0}, 0.1, 0},
        {"east edge", {500, 0, 0}, 0.1, 0},
        {"north edge", {0, 0, 500}, 0.1, 0},
        {"half way into the band", {-450, 0, 0}, 0.1, 0.5},
        {"a quarter into the band", {0, 0, -475}, 0.1, 0.15625},
        {"inner side of the band", {400, 0, 0}, 0.1, 1},
        {"corner band", {-450, 0, 475}, 0.1, 0.15625},
        {"no cloud holds the camera", {800, 0, 0}, 0.1, 1},
        {"above the layer's top", {0, 2000, 0}, 0.1, 0},
        {"outside the layer", {1500, 0, 0}, 0.1, 0},
        {"edge fading off", {-500, 0, 0}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configuration::Set("cloud-edge-fade-threshold", std::to_string(c.threshold).c_str());
        TestLayer* layer = NewLayer();
        layer->Add(context.get(), Vector3(0, 0, 0), 0.5, 1000, 1000);
        PlaceCamera(c.camera);
        EXPECT_NEAR(layer->GetEdgeFadeFactor(context->GetCamera(), 1, context.get()), c.expected, 1e-12);
    }
}

// The growth budget -------------------------------------------------------------------------------

TEST_F(CloudLayerTest, GrowthVisitsCloudsRoundRobinWithinTheBudget)
{
    struct Case {
        const char* name;
        int clouds, budget, start;
        std::vector<bool> results;  // per cloud, its Update's result (true when absent)
        std::vector<int> visited;   // clouds updated, in order
        int storedIndex;
    };
    const Case cases[] = {
        {"all within the budget", 5, 10, 0, {}, {0, 1, 2, 3, 4}, 5},
        {"budget stops the round", 5, 2, 0, {}, {0, 1}, 2},
        {"round continues past the end", 5, 2, 4, {}, {4, 0}, 1},
        {"start beyond the list restarts", 5, 2, 7, {}, {0, 1}, 2},
        {"only work counts", 4, 2, 0, {false, true, false, true}, {0, 1, 2, 3}, 4},
        {"no work: one round", 3, 2, 1, {false, false, false}, {1, 2, 0}, 1},
        {"zero budget", 3, 0, 1, {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configuration::Set("max-cellular-automata-updates-per-frame", std::to_string(c.budget).c_str());
        TestLayer* layer = NewLayer();
        layer->SetCloudAnimation(true);
        std::vector<TestCloud*> clouds;
        for (int i = 0; i < c.clouds; ++i) {
            clouds.push_back(layer->Add(context.get(), Vector3(i * 10.0, 0, 0)));
            if (!c.results.empty())
                clouds.back()->updateScript.push_back(c.results[static_cast<size_t>(i)]);
        }
        layer->GetTcsUserData(context.get())->nextCloudToUpdate = c.start;
        layer->DoUpdates(false, nullptr, 0, context->GetCamera(), context.get());
        std::vector<int> expectedCounts(static_cast<size_t>(c.clouds), 0);
        for (int i : c.visited)
            ++expectedCounts[static_cast<size_t>(i)];
        for (int i = 0; i < c.clouds; ++i)
            EXPECT_EQ(clouds[static_cast<size_t>(i)]->updates, expectedCounts[static_cast<size_t>(i)]) << "cloud " << i;
        EXPECT_EQ(layer->GetTcsUserData(context.get())->nextCloudToUpdate, c.storedIndex);
    }
    // Without the animation flag, or disabled in the context, nothing grows.
    TestLayer* still = NewLayer();
    TestCloud* cloud = still->Add(context.get(), Vector3());
    still->DoUpdates(false, nullptr, 0, context->GetCamera(), context.get());
    still->SetCloudAnimation(true);
    still->SetEnabled(false, 0, context.get());
    still->DoUpdates(false, nullptr, 0, context->GetCamera(), context.get());
    EXPECT_EQ(cloud->updates, 0);
}

// Sandstorm fog ---------------------------------------------------------------------------------------

TEST_F(CloudLayerTest, SandstormFogsOnlyInsideItsRectangleBelowItsFogTop)
{
    // A sandstorm from 0 to 500 over the layer rectangle, fog colour (0.5, 0.4, 0.3) and density
    // 0.002. Inside, the fog thins from the base to the top: density (1 - g) 0.002 with g the share
    // of the fog's height below the camera, colour (1 - g) fog + g the billboard fog (black here;
    // no sky, so the light's grey is 1).
    Configuration::Set("sandstorm-fog-red", "0.5");
    Configuration::Set("sandstorm-fog-green", "0.4");
    Configuration::Set("sandstorm-fog-blue", "0.3");
    Configuration::Set("sandstorm-fog-density", "0.002");
    struct Case {
        const char* name;
        Vector3 camera;
        bool fogged;
        double density, red;
    };
    const Case cases[] = {
        {"at the base", {0, 0, 0}, true, 0.002, 0.5}, {"half way up", {0, 250, 0}, true, 0.001, 0.25},
        {"at the fog top", {0, 500, 0}, true, 0, 0},  {"above the fog top", {0, 600, 0}, false, 0, 0},
        {"below the base", {0, -10, 0}, false, 0, 0}, {"outside the rectangle", {1200, 100, 0}, false, 0, 0},
    };
    BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLayer* layer = NewLayer();
        layer->SetCloudType(SANDSTORM);
        layer->SetThickness(500);
        layer->SetBaseAltitude(0, false, context.get());
        billboard->SetFogColor(Color(0, 0, 0, 1));
        billboard->SetFogDensity(-1);  // marks "not set by the layer"
        PlaceCamera(c.camera);
        layer->ProcessAtmosphericEffects(nullptr, nullptr, context->GetCamera(), context.get());
        if (!c.fogged) {
            EXPECT_EQ(billboard->GetFogDensity(), -1);
            continue;
        }
        EXPECT_NEAR(billboard->GetFogDensity(), c.density, 1e-15);
        EXPECT_NEAR(billboard->GetFogColor().r, c.red, 1e-6);  // single-precision colour
        EXPECT_EQ(billboard->GetFogColor().a, 1);
    }
    // Another type does nothing.
    TestLayer* plain = NewLayer();
    plain->SetBaseAltitude(0, false, context.get());
    billboard->SetFogDensity(-1);
    PlaceCamera(Vector3(0, 100, 0));
    plain->ProcessAtmosphericEffects(nullptr, nullptr, context->GetCamera(), context.get());
    EXPECT_EQ(billboard->GetFogDensity(), -1);
}

// Point tests -------------------------------------------------------------------------------------

TEST_F(CloudLayerTest, PointTestsUseTheLayersFrameForPointAndClouds)
{
    // The layer is placed while the world's up is +y; then the host turns the world so that up
    // is +z. The layer keeps its snapshot; the point and the clouds must both be taken to it.
    TestLayer* layer = NewLayer();
    layer->SetPrecipitation(1, 0.5, 0, 0, false);
    TestCloud* cloud = layer->Add(context.get(), Vector3(200, 300, -100), 0.5, 400, 200, 600);
    context->SetUpAndRightVectors(Vector3(0, 0, 1), Vector3(1, 0, 0));
    // The cloud's box in the layer's frame: x 0..400, y 1000..1600, z -200..0.
    struct Case {
        Vector3 point;
        bool inside;
        double depth;
        bool precipitation;
    };
    const Case cases[] = {
        {{200, 1300, -100}, true, 100, true},   // centre: nearest faces are z at 100
        {{10, 1300, -100}, true, 10, true},     // 10 from the west face
        {{200, 1590, -150}, true, 10, true},    // 10 below the top
        {{500, 1300, -100}, false, 0, false},   // east of the cloud
        {{200, 1300, 50}, false, 0, false},     // north of it
        {{200, 500, -100}, false, 0, true},     // under the base: rain, but not in the cloud
        {{200, 1800, -100}, false, 0, false},   // above the layer's top
        {{1500, 1300, -100}, false, 0, false},  // outside the layer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << " " << c.point.y << " " << c.point.z);
        double depth = -1;
        EXPECT_EQ(layer->IsInsideCloud(c.point.x, c.point.y, c.point.z, context.get(), &depth), c.inside);
        EXPECT_NEAR(depth, c.depth, 1e-9);
        EXPECT_EQ(layer->HasPrecipitationAtPosition(c.point.x, c.point.y, c.point.z, context.get()), c.precipitation);
    }
    (void)cloud;
    // No precipitation table, or disabled in the context: no precipitation anywhere.
    layer->SetPrecipitation(0, 0, 0, 0, false);
    EXPECT_FALSE(layer->HasPrecipitationAtPosition(200, 1300, -100, context.get()));
    layer->SetPrecipitation(4, -2, 10, 20, true);
    EXPECT_EQ(layer->GetPrecipitationIntensities().at(4), 0);
    EXPECT_TRUE(layer->GetPrecipitationClips().at(4).userClip);
    layer->SetEnabled(false, 0, context.get());
    EXPECT_FALSE(layer->HasPrecipitationAtPosition(200, 1300, -100, context.get()));
    EXPECT_FALSE(layer->IsInsideCloud(200, 1300, -100, context.get()));
}

TEST_F(CloudLayerTest, PrecipitationReachesTheManagerScaledByTheFadeWithItsOwnClips)
{
    PrecipitationManager* manager = context->CreatePrecipitationManager(nullptr);
    ASSERT_NE(manager, nullptr);
    TestLayer* layer = NewLayer();
    layer->Add(context.get(), Vector3(0, 0, 0), 0.5, 1000, 1000);
    PlaceCamera(Vector3(0, 0, 0));
    // Rain with a clip range of its own; sleet without one keeps the effect's range.
    layer->SetPrecipitation(1, 8, 2, 30, true);
    layer->SetPrecipitation(4, 6, 0, 0, false);
    Rain* rain = manager->GetRain(0, context.get());
    Sleet* sleet = manager->GetSleet(0, context.get());
    const double sleetNear = sleet->GetNearClip(), sleetRadius = sleet->GetVolumeRadius();
    layer->GetTcsUserData(context.get())->fadeAlpha = 0.5;
    layer->ApplyPrecipitation(context->GetCamera(), context.get());
    EXPECT_NEAR(rain->GetIntensity(), 4, 1e-12);
    EXPECT_NEAR(rain->GetNearClip(), 2, 1e-12);
    EXPECT_NEAR(rain->GetVolumeRadius(), 30, 1e-12);
    EXPECT_TRUE(rain->GetUseDepthBuffer());
    EXPECT_NEAR(sleet->GetIntensity(), 3, 1e-12);
    EXPECT_EQ(sleet->GetNearClip(), sleetNear);
    EXPECT_EQ(sleet->GetVolumeRadius(), sleetRadius);
    // Disabled in the context: nothing reaches the manager.
    manager->ClearPrecipitation();
    layer->SetEnabled(false, 0, context.get());
    layer->ApplyPrecipitation(context->GetCamera(), context.get());
    EXPECT_EQ(rain->GetIntensity(), 0);
}

// Drawing -----------------------------------------------------------------------------------------

TEST_F(CloudLayerTest, DrawingPassHandsTheLightningFlagAndTheOverriddenColour)
{
    TestLayer* layer = NewLayer();
    layer->SetAlpha(0.5);
    TestCloud* shown = layer->Add(context.get(), Vector3(0, 0, 0));
    TestCloud* hidden = layer->Add(context.get(), Vector3(100, 0, 0));
    layer->OverrideCloudColor(Vector3(0.5, 0.25, 1), true, context.get());
    EXPECT_TRUE(shown->IsLightingInvalid(context.get()));
    Vector3 color;
    bool modulated = false;
    ASSERT_TRUE(layer->GetOverriddenCloudColor(color, modulated));
    EXPECT_TRUE(modulated);

    const Vector3 direction(0, 1, 0);
    const Color light(0.5f, 1.0f, 0.5f, 1.0f);
    CloudLayerTcsUserData* record = layer->GetTcsUserData(context.get());
    record->preInitializeClouds = false;
    record->cullSet->Resize(context.get());
    record->cullSet->GetBits()[1] = true;  // the second cloud was culled
    for (const bool lightning : {true, false}) {
        SCOPED_TRACE(lightning);
        record->cullSet->GetBits()[1] = true;
        EXPECT_TRUE(layer->Draw(1, &direction, &light, false, false, 0, nullptr, lightning, nullptr,
                                context->GetCamera(), context->GetCamera(), nullptr, true, context.get()));
        EXPECT_EQ(shown->lastLightning, lightning);
        EXPECT_FALSE(record->cullSet->GetBits()[1]);  // the drawing pass clears the bits it read
    }
    EXPECT_EQ(shown->draws, (std::vector<int>{1, 1}));
    EXPECT_TRUE(hidden->draws.empty());
    EXPECT_FLOAT_EQ(shown->lastColor.r, 0.25f);
    EXPECT_FLOAT_EQ(shown->lastColor.g, 0.25f);
    EXPECT_FLOAT_EQ(shown->lastColor.b, 0.5f);
    EXPECT_EQ(shown->GetAlpha(), 0.5);  // no wrap fade: the layer alpha
    EXPECT_EQ(shown->visits, 2);
    EXPECT_EQ(hidden->visits, 2);
    NimbaraTest::ExpectNear(context->GetMetaballRenderingParameters()->GetLightPosition(), direction);

    // A layer culled as a whole draws nothing; pass 1 clears the flag for the next frame.
    record->cullSet->SetCulled();
    EXPECT_FALSE(layer->Draw(1, &direction, &light, false, false, 0, nullptr, false, nullptr, context->GetCamera(),
                             context->GetCamera(), nullptr, true, context.get()));
    EXPECT_FALSE(record->cullSet->IsCulled());
    EXPECT_EQ(shown->draws.size(), 2u);
}

TEST_F(CloudLayerTest, ShadingPassRelightsWithinTheBudgetOnceDrawn)
{
    Configuration::Set("cloud-relight-budget", "2");
    TestLayer* layer = NewLayer();
    std::vector<TestCloud*> clouds;
    for (int i = 0; i < 5; ++i)
        clouds.push_back(layer->Add(context.get(), Vector3(i * 10.0, 0, 0)));
    const Vector3 direction(0, 1, 0);
    const Color light(1, 1, 1, 1);
    auto shade = [&]() {
        return layer->Draw(0, &direction, &light, false, true, 0, nullptr, false, nullptr, context->GetCamera(),
                           context->GetCamera(), nullptr, true, context.get());
    };
    auto lit = [&]() {
        int n = 0;
        for (TestCloud* cloud : clouds)
            n += static_cast<int>(cloud->draws.size());
        return n;
    };
    // The first pass (not drawn once yet) lights every cloud whose light changed.
    EXPECT_TRUE(shade());
    EXPECT_EQ(lit(), 5);
    // Nothing changed: no work, nothing drawn.
    EXPECT_FALSE(shade());
    EXPECT_EQ(lit(), 5);
    // The light turns: at most two clouds a pass, the rest in the passes after.
    const Vector3 evening = Vector3(1, 1, 0).Normalized();
    auto shadeEvening = [&]() {
        return layer->Draw(0, &evening, &light, false, true, 0, nullptr, false, nullptr, context->GetCamera(),
                           context->GetCamera(), nullptr, true, context.get());
    };
    EXPECT_TRUE(shadeEvening());
    EXPECT_EQ(lit(), 7);
    EXPECT_TRUE(shadeEvening());
    EXPECT_EQ(lit(), 9);
    EXPECT_TRUE(shadeEvening());
    EXPECT_EQ(lit(), 10);
    EXPECT_FALSE(shadeEvening());
}

// Culling -----------------------------------------------------------------------------------------

TEST_F(CloudLayerTest, LayerCullingAgainstTheViewFrustum)
{
    // The camera at the origin looks along -z with a 90 degree frustum reaching 3000 units; the
    // layer box spans 2000 x 700 x 2000 from altitude 0.
    struct Case {
        const char* name;
        double north;  // layer centre along z
        bool infinite, disabled, farCullingOff;
        bool culled;
    };
    const Case cases[] = {
        {"in view", -2000, false, false, false, false},
        {"behind the camera", 5000, false, false, false, true},
        {"beyond the far plane", -10000, false, false, false, true},
        {"beyond the far plane, far culling off", -10000, false, false, true, false},
        {"behind but infinite", 5000, true, false, false, false},
        {"in view but disabled", -2000, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Atmosphere owner;
        owner.SetFarCullingDisabled(c.farCullingOff);
        TestLayer* layer = NewLayer(&owner);
        PlaceCamera(Vector3(0, 0, 0), 3000);
        layer->SetBaseAltitude(0, false, context.get());
        layer->SetLayerPosition(0, c.north, context.get());
        layer->SetIsInfinite(c.infinite);
        if (c.disabled)
            layer->SetEnabled(false, 0, context.get());
        EXPECT_EQ(layer->Cull(context->GetCamera(), context->GetCamera(), context.get()), c.culled);
        layer->DoCulling(context->GetCamera(), context->GetCamera(), context.get());
        EXPECT_EQ(layer->IsCulled(nullptr, nullptr, nullptr, context.get()), c.culled);
        layer->DestroyContextTcsUserData(context.get());
        layers.pop_back();
        delete layer;
    }
}

TEST_F(CloudLayerTest, CullSetKeepsOneBitPerCloud)
{
    TestLayer* layer = NewLayer();
    PlaceCamera(Vector3(0, 0, 0));
    layer->SetBaseAltitude(0, false, context.get());
    layer->SetLayerPosition(0, -2000, context.get());
    TestCloud* a = layer->Add(context.get(), Vector3(0, 0, 0));
    TestCloud* b = layer->Add(context.get(), Vector3(10, 0, 0));
    b->culled = true;
    CloudLayerCullSet* cullSet = layer->GetTcsUserData(context.get())->cullSet;
    layer->DoCulling(context->GetCamera(), context->GetCamera(), context.get());
    EXPECT_FALSE(cullSet->IsCulled());
    EXPECT_EQ(cullSet->GetBits(), (CloudLayerCullSet::Bits{false, true}));

    // The same count keeps the bits; a grown list gets a fresh, all-clear vector.
    cullSet->Resize(context.get());
    EXPECT_EQ(cullSet->GetBits(), (CloudLayerCullSet::Bits{false, true}));
    layer->Add(context.get(), Vector3(20, 0, 0));
    cullSet->Resize(context.get());
    EXPECT_EQ(cullSet->GetBits(), (CloudLayerCullSet::Bits{false, false, false}));

    // Behind the camera the layer is culled whole, unless it may not be culled: then its clouds
    // are still tested one by one.
    layer->SetLayerPosition(0, 5000, context.get());
    layer->DoCulling(context->GetCamera(), context->GetCamera(), context.get());
    EXPECT_TRUE(cullSet->IsCulled());
    layer->SetCullingEnabled(false);
    a->culled = true;
    layer->DoCulling(context->GetCamera(), context->GetCamera(), context.get());
    EXPECT_FALSE(cullSet->IsCulled());
    EXPECT_EQ(cullSet->GetBits(), (CloudLayerCullSet::Bits{true, true, false}));

    // A layer culled only as a whole leaves the bits alone.
    layer->wholeOnly = true;
    layer->SetCullingEnabled(true);
    layer->DoCulling(context->GetCamera(), context->GetCamera(), context.get());
    EXPECT_TRUE(cullSet->IsCulled());
    EXPECT_EQ(cullSet->GetBits(), (CloudLayerCullSet::Bits{true, true, false}));
}

// Sorting -----------------------------------------------------------------------------------------

class LayerSortTest : public CloudLayerTest
{
public:
    // A layer with base `base` (thickness 700) centred at (east, north).
    TestLayer* Layer(const std::string& name, double base, double east = 0, double north = 0, bool infinite = false)
    {
        TestLayer* layer = NewLayer();
        layer->SetName(name.c_str());
        layer->SetBaseAltitude(base, false, context.get());
        layer->SetLayerPosition(east, north, context.get());
        layer->SetIsInfinite(infinite);
        table[static_cast<int>(table.size()) + 1] = layer;
        return layer;
    }
    std::vector<std::string> Sorted(bool strict)
    {
        CloudLayerSorter sorter;
        sorter.CollectEnabledLayers(table, context.get());
        sorter.SortLayers(context->GetCamera(), strict, context.get());
        std::vector<std::string> names;
        for (CloudLayer* layer : sorter.GetSortedLayers())
            names.push_back(layer->GetName());
        return names;
    }
    AtmosphericConditions::CloudLayerTable table;
};

TEST_F(LayerSortTest, FartherLayersAreDrawnFirst)
{
    PlaceCamera(Vector3(0, 0, 0));
    struct Case {
        const char* name;
        std::vector<TestLayer*> (*make)(LayerSortTest&);
        bool strict;
        std::vector<std::string> expected;
    };
    // Stacked: nearer altitude distance last. Overlapping finite: farther sort point first. With an
    // infinite layer the altitudes decide even when the ranges overlap.
    const Case cases[] = {
        {"stacked",
         [](LayerSortTest& t) {
             return std::vector<TestLayer*>{t.Layer("low", 1000), t.Layer("high", 5000), t.Layer("mid", 3000)};
         },
         false,
         {"high", "mid", "low"}},
        {"overlapping finite layers by distance",
         [](LayerSortTest& t) {
             return std::vector<TestLayer*>{t.Layer("near", 1000, 0, -500), t.Layer("far", 1200, 0, -20000)};
         },
         false,
         {"far", "near"}},
        {"an infinite layer sorts by altitude",
         [](LayerSortTest& t) {
             return std::vector<TestLayer*>{t.Layer("far finite", 1000, 0, -20000),
                                            t.Layer("infinite above", 1500, 0, 0, true)};
         },
         false,
         {"infinite above", "far finite"}},
        {"strict ordering uses the sort points",
         [](LayerSortTest& t) {
             return std::vector<TestLayer*>{t.Layer("far finite", 1000, 0, -20000),
                                            t.Layer("infinite above", 1500, 0, 0, true)};
         },
         true,
         {"far finite", "infinite above"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.clear();
        std::vector<TestLayer*> made = c.make(*this);
        EXPECT_EQ(Sorted(c.strict), c.expected);
        // A layer disabled in the context is not collected.
        made.front()->SetEnabled(false, 0, context.get());
        std::vector<std::string> without = c.expected;
        without.erase(std::find(without.begin(), without.end(), made.front()->GetName()));
        EXPECT_EQ(Sorted(c.strict), without);
    }
}

TEST_F(LayerSortTest, ComparisonWithItselfOrNullIsFalse)
{
    PlaceCamera(Vector3(0, 0, 0));
    TestLayer* a = Layer("a", 1000);
    for (const bool strict : {false, true}) {
        const CloudLayerCompare compare(context->GetCamera(), strict, context.get());
        EXPECT_FALSE(compare(a, a));
        EXPECT_FALSE(compare(a, nullptr));
        EXPECT_FALSE(compare(nullptr, a));
        const CloudLayerCompare noCamera(nullptr, strict, context.get());
        EXPECT_FALSE(noCamera(a, Layer("b", 5000)));
    }
}

TEST_F(LayerSortTest, ManyOverlappingAndInfiniteLayersSortSafely)
{
    // Forty layers whose mixed rule is not transitive (overlapping finite layers by distance,
    // pairs with an infinite layer by altitude): the sort must stay within the list and keep every
    // layer; with the strict ordering the result is ordered by distance to the sort points.
    PlaceCamera(Vector3(0, 1200, 0));
    for (int i = 0; i < 40; ++i)
        Layer("layer " + std::to_string(i), 900 + (i * 37) % 600, (i * 713) % 9000 - 4500, (i * 389) % 7000 - 3500,
              i % 3 == 0);
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict);
        CloudLayerSorter sorter;
        sorter.CollectEnabledLayers(table, context.get());
        sorter.SortLayers(context->GetCamera(), strict, context.get());
        std::vector<CloudLayer*> sorted(sorter.GetSortedLayers().begin(), sorter.GetSortedLayers().end());
        ASSERT_EQ(sorted.size(), 40u);
        std::vector<CloudLayer*> all;
        for (const auto& entry : table)
            all.push_back(entry.second);
        EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), all.begin()));
        if (strict) {
            const CloudLayerCompare compare(context->GetCamera(), true, context.get());
            for (size_t i = 1; i < sorted.size(); ++i)
                EXPECT_FALSE(compare(sorted[i], sorted[i - 1])) << i;
        }
    }
}

// Factory -----------------------------------------------------------------------------------------

TEST_F(CloudLayerTest, FactoryRefusesWithoutConfigurationAndForUnknownTypes)
{
    ASSERT_EQ(Configuration::refCount, 0);
    for (int type = -1; type <= 12; ++type)
        EXPECT_EQ(CloudLayerFactory::Create(static_cast<CloudTypes>(type), nullptr), nullptr) << type;
    EXPECT_EQ(CloudLayerFactory::GetMaker(-1), nullptr);
    EXPECT_EQ(CloudLayerFactory::GetMaker(12), nullptr);
}

TEST_F(CloudLayerTest, FactoryGivesTheTypesTheirSettings)
{
    struct Case {
        CloudTypes type;
        bool highResolution, sandstorm;
    };
    const Case cases[] = {
        {CUMULUS_CONGESTUS, false, false}, {CUMULUS_CONGESTUS_HI_RES, true, false}, {SANDSTORM, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TestLayer* layer = NewLayer();
        layer->SetFadeToEdges(true);
        ASSERT_EQ(CloudLayerFactory::ApplyTypeSettings(layer, c.type, nullptr), layer);
        EXPECT_EQ(layer->GetCloudType(), c.type);
        EXPECT_EQ(layer->GetHighResolution(), c.highResolution);
        EXPECT_EQ(layer->GetSandstorm(), c.sandstorm);
        Vector3 color;
        bool modulated = false;
        EXPECT_EQ(layer->GetOverriddenCloudColor(color, modulated), c.sandstorm);
        if (c.sandstorm) {
            EXPECT_EQ(layer->GetDensity(), 2.0);
            EXPECT_EQ(layer->GetThickness(), 0);
            EXPECT_EQ(layer->GetBaseAltitude(context.get()), 0);
            EXPECT_FALSE(layer->GetFadeToEdges());
            NimbaraTest::ExpectNear(color, Vector3(0.91, 0.72, 0.74), 0);
            EXPECT_TRUE(modulated);
        } else {
            EXPECT_EQ(layer->GetDensity(), 0.5);
            EXPECT_TRUE(layer->GetFadeToEdges());
        }
    }
    EXPECT_EQ(CloudLayerFactory::ApplyTypeSettings(nullptr, SANDSTORM, nullptr), nullptr);
}

// Lightning listeners -----------------------------------------------------------------------------

TEST_F(CloudLayerTest, LightningReachesEveryListenerInOrder)
{
    struct Listener : LightningListener {
        Listener(std::vector<std::string>& target, const char* id) : log(target), name(id) {}
        void LightningStruck(double x, double y, double z) override
        {
            log.push_back(name + " " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) +
                          "," + std::to_string(static_cast<int>(z)));
        }
        std::vector<std::string>& log;
        std::string name;
    };
    std::vector<std::string> log;
    Listener first(log, "first"), later(log, "second");
    TestLayer* layer = NewLayer();
    layer->AddLightningListener(&first);
    layer->AddLightningListener(nullptr);
    layer->AddLightningListener(&later);
    layer->AddLightningListener(&first);
    layer->LightningNotify(Vector3(1, 2, 3));
    EXPECT_EQ(log, (std::vector<std::string>{"first 1,2,3", "second 1,2,3", "first 1,2,3"}));
}

}  // namespace
