// Cloud backdrops against the recording fake renderer: the panels' size, when a panel redraws its
// picture, which clouds a panel shows, the box test of clouds against a panel's view, and when the
// manager redraws every panel.
#include "../frame/FrameFixture.h"
#include "CameraPlacement.h"
#include "TestLayer.h"

#include <Nimbara/CloudLayerFactory.h>

#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudBackdrop.h"
#include "clouds/CloudBackdropManager.h"
#include "core/Camera.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Nimbara;
using NimbaraTest::TestCloud;

namespace {

const double kDegrees = 0.0174532925;

class CloudBackdropTest : public NimbaraTest::FrameTest
{
protected:
    void StartWithBackdrops(const std::string& extra = "")
    {
        Start("use-cloud-backdrops = yes\n" + extra);
        backdrops = atmosphere->GetCloudBackdrops();
        ASSERT_NE(backdrops, nullptr);
    }
    void MoveCamera(const Vector3& eye) { NimbaraTest::PlaceCameraAt(*context->GetCamera(), eye); }
    // A cumulus cloud of the layer's type at a world position.
    TestCloud* CloudAt(CloudLayer* layer, const Vector3& position)
    {
        auto* cloud = new TestCloud(layer, 0.5, 500, 500, 300);
        layer->AddCloud(cloud, context);
        cloud->SetWorldPosition(position);
        return cloud;
    }
    // A layer 60000 units square around the origin, so that its box reaches the panels' views.
    CloudLayer* AddLayer(CloudTypes type)
    {
        CloudLayer* layer = CloudLayerFactory::Create(type, atmosphere.get());
        layer->SetBaseWidth(60000);
        layer->SetBaseLength(60000);
        atmosphere->GetConditions()->AddCloudLayer(layer);
        return layer;
    }

    CloudBackdropManager* backdrops = nullptr;
    // No planes to cull against: the backdrop's own view reaches from the panel (10000) to 1.2
    // times that.
    const Frustum frustum;
    const NbVector<CloudLayer*> noLayers;
};

TEST_F(CloudBackdropTest, EightPanelsAroundTheCameraAndTheRingInside)
{
    StartWithBackdrops();
    ASSERT_EQ(backdrops->GetPanels().size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        const CloudBackdrop& panel = *backdrops->GetPanels()[i];
        EXPECT_TRUE(panel.IsValid());
        EXPECT_NEAR(panel.GetAzimuth(), i * 0.785398, 1e-5);
        EXPECT_NEAR(panel.GetWidth(), 8284.27, 0.01);
        EXPECT_NEAR(panel.GetHeight(), 8284.27, 0.01);
        EXPECT_NEAR(panel.GetLocalOffset().Length(), 10000, 1e-6);
        EXPECT_NEAR(panel.GetBoundingRadius(), 0.5 * std::sqrt(2.0) * 8284.27, 0.01);
    }
    EXPECT_NEAR(std::sqrt(backdrops->GetInnerRadiusSquared()), 13000, 1e-6);
    // Panel 2 faces east (azimuth 90 degrees).
    EXPECT_NEAR(backdrops->GetPanels()[2]->GetLocalOffset().x, 10000, 1e-3);
}

TEST_F(CloudBackdropTest, InitializationFailuresLeaveTheAtmosphereWithoutBackdrops)
{
    log.failing = {"InitRenderTexture"};
    Start("use-cloud-backdrops = yes\n");
    EXPECT_EQ(atmosphere->GetCloudBackdrops(), nullptr);
    EXPECT_TRUE(DrawSky());
    EXPECT_TRUE(DrawObjects());
    log.failing.clear();
    atmosphere.reset();
    Start("use-cloud-backdrops = yes\nnum-cloud-backdrops = 0\n");
    ASSERT_NE(atmosphere->GetCloudBackdrops(), nullptr);
    EXPECT_TRUE(atmosphere->GetCloudBackdrops()->GetPanels().empty());
    // The first update is a full one; later ones have no panel to take their turn.
    EXPECT_TRUE(
        atmosphere->GetCloudBackdrops()->Update(frustum, noLayers, 0, nullptr, Vector3(0, 1, 0), Color(1, 1, 1, 1)));
    EXPECT_FALSE(
        atmosphere->GetCloudBackdrops()->Update(frustum, noLayers, 0, nullptr, Vector3(0, 1, 0), Color(1, 1, 1, 1)));
}

TEST_F(CloudBackdropTest, APanelRedrawsAfterTheCameraMovedPastTheThresholdsOrTheLightChanged)
{
    StartWithBackdrops();
    CloudBackdrop& panel = *backdrops->GetPanels()[0];
    const Vector3 light(0, 1, 0);
    const Color colour(1, 0.9f, 0.8f, 1);
    ASSERT_TRUE(panel.Update(frustum, noLayers, 0, nullptr, light, colour, true));
    EXPECT_TRUE(panel.HasPicture());

    struct Step {
        Vector3 camera;
        Vector3 light;
        Color colour;
        bool redraws;
    };
    const Step steps[] = {
        {{1400, 0, 0}, light, colour, false},                        // under 0.15 x 10000
        {{0, 0, 0}, light, colour, false},                           // back where it was drawn
        {{1600, 0, 0}, light, colour, true},                         // past it
        {{1600, 90, 0}, light, colour, false},                       // under 0.01 x 10000 up
        {{1600, 110, 0}, light, colour, true},                       // past it
        {{1600, 110, 0}, light, Color(1, 0.9f, 0.8f, 0.2f), false},  // alpha only
        {{1600, 110, 0}, light, Color(1, 0.9f, 0.7f, 1), true},
        {{1600, 110, 0}, Vector3(0, 0.99, 0.1), Color(1, 0.9f, 0.7f, 1), true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.camera.x << " " << step.camera.y);
        MoveCamera(step.camera);
        EXPECT_EQ(panel.Update(frustum, noLayers, 0, nullptr, step.light, step.colour, false), step.redraws);
    }
}

TEST_F(CloudBackdropTest, ThePanelsShowTheDistantCumulusCloudsWithinTheirHeight)
{
    StartWithBackdrops();
    MoveCamera(Vector3());
    CloudLayer* cumulus = AddLayer(CUMULUS_CONGESTUS);
    struct Case {
        double distance, elevationDegrees;
        bool shown;
    };
    for (const Case& c : {Case{12000, 5, false}, Case{12999, 0, false}, Case{20000, 20, true}, Case{20000, 22, true},
                          Case{20000, 30, false}, Case{20000, -20, true}}) {
        SCOPED_TRACE(testing::Message() << c.distance << " at " << c.elevationDegrees);
        const double e = c.elevationDegrees * kDegrees;
        TestCloud* cloud = CloudAt(cumulus, Vector3(0.6 * c.distance, c.distance * std::tan(e), 0.8 * c.distance));
        EXPECT_EQ(backdrops->IsCloudInBackdrop(cloud, Vector3()), c.shown);
    }
    // Only the mediocris and congestus layers; the high-resolution congestus is drawn as it is.
    for (CloudTypes type : {CUMULUS_MEDIOCRIS, CUMULUS_CONGESTUS_HI_RES, STRATUS}) {
        TestCloud* cloud = CloudAt(AddLayer(type), Vector3(20000, 0, 0));
        EXPECT_EQ(backdrops->IsCloudInBackdrop(cloud, Vector3()), type == CUMULUS_MEDIOCRIS) << type;
    }
    backdrops->SetEnabled(false);
    EXPECT_FALSE(backdrops->IsCloudInBackdrop(CloudAt(cumulus, Vector3(20000, 0, 0)), Vector3()));
}

// A far cloud in a panel's view is drawn either in the panel (and then skipped by its layer) or on
// its own, never both and never neither, whatever its layer's type.
TEST_F(CloudBackdropTest, AFarCloudIsDrawnInAPanelExactlyWhenItsLayerSkipsIt)
{
    StartWithBackdrops();
    MoveCamera(Vector3());
    // The scene's view reaches 30000 units, so the panels' view reaches past the ring.
    Frustum deep;
    deep.numPlanes = Frustum::kPlaneCount;
    deep.planes[Frustum::kFar].normal = Vector3(0, 0, -1);
    deep.planes[Frustum::kFar].distance = 30000;
    CloudBackdrop& panel = *backdrops->GetPanels()[0];
    for (int type = 0; type < NUM_CLOUD_TYPES; ++type) {
        SCOPED_TRACE(type);
        CloudLayer* layer = AddLayer(static_cast<CloudTypes>(type));
        TestCloud* cloud = CloudAt(layer, Vector3(0, 2000, 20000));  // beyond the ring, 6 degrees up
        ASSERT_TRUE(
            panel.Update(deep, NbVector<CloudLayer*>{layer}, 0, nullptr, Vector3(0, 1, 0), Color(1, 1, 1, 1), true));
        const bool inPanel = panel.GetCloudsDrawn() > 0;
        EXPECT_EQ(inPanel, backdrops->IsCloudInBackdrop(cloud, Vector3()));
        EXPECT_EQ(inPanel, type == CUMULUS_MEDIOCRIS || type == CUMULUS_CONGESTUS);
        atmosphere->GetConditions()->RemoveAllCloudLayers(context, true, true);
    }
}

TEST_F(CloudBackdropTest, ACloudAcrossTheFirstPlaneIsLeftOutAndOneAcrossALaterPlaneKept)
{
    StartWithBackdrops();
    CloudLayer* cumulus = AddLayer(CUMULUS_CONGESTUS);
    // Two planes: z > 0 first, x > 0 second. The box is 500 x 300 x 500 (half extents 250, 300, 250).
    Frustum planes;
    planes.numPlanes = 2;
    planes.planes[0].normal = Vector3(0, 0, 1);
    planes.planes[1].normal = Vector3(1, 0, 0);
    struct Case {
        Vector3 position;
        bool culled;
    };
    for (const Case& c : {Case{{1000, 0, 1000}, false},  // inside both
                          Case{{1000, 0, 100}, true},    // across the first plane
                          Case{{100, 0, 1000}, false},   // across the second
                          Case{{-1000, 0, 1000}, true},  // outside the second
                          Case{{1000, 0, -1000}, true}}) {
        SCOPED_TRACE(testing::Message() << c.position.x << " " << c.position.z);
        EXPECT_EQ(CloudBackdrop::CullCloudInside(planes, CloudAt(cumulus, c.position), context), c.culled);
    }
}

TEST_F(CloudBackdropTest, ChangedLayersOrFogRedrawEveryPanelAndOtherwiseOneInTurn)
{
    StartWithBackdrops();
    CloudLayer* cumulus = AddLayer(CUMULUS_CONGESTUS);
    NbVector<CloudLayer*> layers{cumulus};
    const auto update = [&]() {
        return backdrops->Update(frustum, layers, 0, nullptr, Vector3(0, 1, 0), Color(1, 1, 1, 1));
    };
    ASSERT_TRUE(update());
    EXPECT_TRUE(backdrops->GetLastUpdateWasFull());  // the first frame
    for (int frame = 1; frame <= 9; ++frame) {
        ASSERT_TRUE(update());
        EXPECT_FALSE(backdrops->GetLastUpdateWasFull());
        EXPECT_EQ(backdrops->GetNextPanel(), frame % 8);
    }
    // The layer switched off in the context.
    cumulus->SetEnabled(false, 0, context);
    update();
    EXPECT_TRUE(backdrops->GetLastUpdateWasFull());
    update();
    EXPECT_FALSE(backdrops->GetLastUpdateWasFull());
    // Moved by more than 0.15 x 10000.
    cumulus->SetLayerPosition(2000, 0, context);
    update();
    EXPECT_TRUE(backdrops->GetLastUpdateWasFull());
    // Another list.
    layers.push_back(AddLayer(STRATUS));
    update();
    EXPECT_TRUE(backdrops->GetLastUpdateWasFull());
    // Denser billboard fog.
    context->GetBillboardRenderingParameters()->SetFogDensity(0.01);
    update();
    EXPECT_TRUE(backdrops->GetLastUpdateWasFull());
}

TEST_F(CloudBackdropTest, ANewPictureFadesInAndAZeroTransitionSwitchesAtOnce)
{
    StartWithBackdrops("cloud-backdrop-texture-transition-time = 0\n");
    CloudLayer* cumulus = AddLayer(CUMULUS_CONGESTUS);
    CloudAt(cumulus, Vector3(0, 1000, 11000));
    CloudBackdrop& panel = *backdrops->GetPanels()[0];
    NbVector<CloudLayer*> layers{cumulus};
    ASSERT_TRUE(panel.Update(frustum, layers, 0, nullptr, Vector3(0, 1, 0), Color(1, 1, 1, 1), true));
    ASSERT_GT(panel.GetCloudsDrawn(), 0);
    EXPECT_EQ(panel.GetNextTexture(), 1);
    EXPECT_TRUE(panel.Draw(1));
    EXPECT_EQ(panel.GetBlend(), 0.0f);  // texture 0 fully shown
    ASSERT_TRUE(panel.Update(frustum, layers, 0, nullptr, Vector3(0, 1, 0), Color(1, 1, 1, 1), true));
    EXPECT_TRUE(panel.Draw(1));
    EXPECT_EQ(panel.GetBlend(), 1.0f);  // the new texture 1 at once
}

TEST_F(CloudBackdropTest, AFailedPictureKeepsTheOldOneAndRestoresTheTransforms)
{
    StartWithBackdrops();
    CloudLayer* cumulus = AddLayer(CUMULUS_CONGESTUS);
    CloudAt(cumulus, Vector3(0, 1000, 11000));
    CloudBackdrop& panel = *backdrops->GetPanels()[0];
    NbVector<CloudLayer*> layers{cumulus};
    ASSERT_TRUE(panel.Update(frustum, layers, 0, nullptr, Vector3(0, 1, 0), Color(1, 1, 1, 1), true));
    const int next = panel.GetNextTexture();
    log.failing = {"MakeRenderTextureCurrent"};
    const size_t from = log.calls.size();
    EXPECT_FALSE(panel.Update(frustum, layers, 0, nullptr, Vector3(0, 1, 0), Color(1, 1, 1, 1), true));
    log.failing.clear();
    EXPECT_EQ(panel.GetNextTexture(), next);
    EXPECT_TRUE(panel.HasPicture());
    // Every matrix pushed was popped.
    EXPECT_EQ(renderer->PopTransforms(), false);
    EXPECT_TRUE(NimbaraTest::NamesAmong(log, {"BindRenderTexture"}, from).empty());
}

}  // namespace
