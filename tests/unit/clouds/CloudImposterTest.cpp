// Cloud imposters against the recording fake renderer: the radius, the distance from which a cloud
// is shown through its imposter, when the texture is redrawn, the per-frame limit, and the cases
// in which the cloud is always drawn directly.
#include "../frame/FrameFixture.h"
#include "CameraPlacement.h"
#include "TestLayer.h"

#include "clouds/CloudImposter.h"
#include "core/Camera.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Nimbara;
using NimbaraTest::TestCloud;
using NimbaraTest::TestLayer;

namespace {

class CloudImposterTest : public NimbaraTest::FrameTest
{
protected:
    // Imposters switched on; a 1000-unit cube cloud at `position` with its imposter; the camera at
    // `eye` looking down -z.
    // The viewport is 1000 pixels wide over a field of view of 1 radian: a pixel is 0.001 radians.
    void StartWith(const std::string& config = "disable-imposters = no\n")
    {
        Start(config);
        log.viewport[2] = 1000;
        log.fieldOfView = 1.0;
        renderer->FrameStarted(context->GetRendererContext());
        layer = new TestLayer(atmosphere.get());
        atmosphere->GetConditions()->AddCloudLayer(layer);
    }
    TestCloud* AddCloud(const Vector3& position)
    {
        auto* cloud = new TestCloud(layer, 0.5, 1000, 1000, 1000);
        layer->AddCloud(cloud, context);
        cloud->SetWorldPosition(position);
        cloud->CreateImposter(context);
        return cloud;
    }
    void MoveCamera(const Vector3& eye) { NimbaraTest::PlaceCameraAt(*context->GetCamera(), eye); }
    // used, updated for the cloud this draw (the texture is finished when it was drawn into).
    std::pair<bool, bool> Decide(Cloud* cloud)
    {
        bool used = false, updated = false;
        cloud->GetImposter()->SetContext(&used, &updated, context->GetCamera(), context);
        cloud->GetImposter()->RestoreContext();
        return {used, updated};
    }
    void TearDown() override
    {
        CloudImposter::maxUpdatesPerFrame = 1;
        CloudImposter::StartFrame();
        FrameTest::TearDown();
    }

    TestLayer* layer = nullptr;
};

TEST_F(CloudImposterTest, FarCloudsAreShownThroughTheImposterAndNearOnesDirectly)
{
    StartWith();
    TestCloud* cloud = AddCloud(Vector3(0, 0, -20000));
    CloudImposter& imposter = *cloud->GetImposter();
    EXPECT_NEAR(imposter.GetRadius(), 866.0254, 1e-4);
    EXPECT_EQ(imposter.GetTextureDimension(), 256);
    ASSERT_NE(imposter.GetRenderTexture(), nullptr);

    // A texel is a pixel where the cloud spans 0.256 radians: about 6729 units away.
    struct Case {
        double distance;
        bool used;
    };
    for (const Case& c : {Case{6000, false}, Case{6700, false}, Case{6760, true}, Case{12000, true}}) {
        SCOPED_TRACE(c.distance);
        MoveCamera(Vector3(0, 0, -20000 + c.distance));
        CloudImposter::StartFrame();
        EXPECT_EQ(Decide(cloud).first, c.used);
    }
}

TEST_F(CloudImposterTest, TheTextureIsRedrawnWhenTheViewTurnsByAPixel)
{
    StartWith();
    TestCloud* cloud = AddCloud(Vector3(0, 0, -20000));
    MoveCamera(Vector3(0, 0, 0));
    const size_t before = log.calls.size();
    EXPECT_EQ(Decide(cloud), std::make_pair(true, true));  // the first draw fills the texture
    EXPECT_EQ(NimbaraTest::NamesAmong(log, {"MakeRenderTextureCurrent", "BindRenderTexture"}, before),
              (std::vector<std::string>{"MakeRenderTextureCurrent", "BindRenderTexture"}));
    EXPECT_FALSE(cloud->GetImposter()->IsUpdating());

    // Along the last view axis the view does not turn; nor does the picture's size on screen
    // change by a pixel within 200 units of the 47.5-pixel cloud 20000 units away.
    for (double z : {0.0, -200.0, 200.0}) {
        CloudImposter::StartFrame();
        MoveCamera(Vector3(0, 0, z));
        EXPECT_EQ(Decide(cloud), std::make_pair(true, false)) << z;
    }
    // Sideways, the two ends of the last view axis (a radius before and behind the cloud) part:
    // 200 units away from the axis they are 0.00087 radians apart, less than a pixel; 300 units
    // away 0.0013 radians, more.
    CloudImposter::StartFrame();
    MoveCamera(Vector3(200, 0, 0));
    EXPECT_EQ(Decide(cloud), std::make_pair(true, false));
    CloudImposter::StartFrame();
    MoveCamera(Vector3(300, 0, 0));
    EXPECT_EQ(Decide(cloud), std::make_pair(true, true));
}

// The viewport is 600 pixels high over a field of view of 1 radian: the 1732-unit bounding diameter
// spans 600 / (2 tan 0.5) x 1732 / distance pixels straight ahead.
TEST_F(CloudImposterTest, ThePictureIsDrawnAtTheCloudsSizeOnScreen)
{
    StartWith();
    TestCloud* cloud = AddCloud(Vector3(0, 0, -20000));
    CloudImposter& imposter = *cloud->GetImposter();
    void* made = imposter.GetRenderTexture();
    struct Case {
        double eyeZ;
        double across;
        int side;
        bool drawn;  // redrawn on coming here
        bool newTexture;
    };
    const Case cases[] = {
        {0, 47.55, 64, true, true},          // the first picture, in a texture of its own side
        {-400, 48.52, 64, false, false},     // 0.97 pixels larger: still the picture
        {-500, 48.77, 64, true, false},      // 1.22 pixels larger: drawn again, same side
        {-8000, 79.26, 128, true, true},     // nearer: a larger picture
        {0, 47.55, 64, true, false},         // back: the 64-texel texture is used again
        {-13000, 135.87, 256, true, false},  // the largest side is the first texture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eyeZ);
        CloudImposter::StartFrame();
        MoveCamera(Vector3(0, 0, c.eyeZ));
        const size_t before = log.calls.size();
        bool used = false, updated = false;
        imposter.SetContext(&used, &updated, context->GetCamera(), context);
        EXPECT_TRUE(used);
        EXPECT_EQ(updated, c.drawn);
        EXPECT_NEAR(imposter.GetPictureAcross(), c.drawn ? c.across : imposter.GetPictureAcross(), 0.01);
        EXPECT_EQ(imposter.GetPictureSide(), c.side);
        const std::vector<std::string> inits = NimbaraTest::NamesAmong(log, {"InitRenderTexture"}, before);
        EXPECT_EQ(inits.size(), c.newTexture ? 1u : 0u);
        if (c.newTexture) {
            EXPECT_EQ(log.Last("InitRenderTexture")->args[0], std::to_string(c.side));
        }
        if (c.side == 256) {
            EXPECT_EQ(imposter.GetRenderTexture(), made);
        }
        if (updated) {
            // The picture's field of view puts the cloud over as many texels as it spans pixels.
            const double cot = imposter.GetDrawingCamera()->GetProjectionMatrix()(1, 1);
            const double distance = 20000 + c.eyeZ;
            EXPECT_NEAR(c.side * 866.0254 * cot / distance, c.across, 0.01);
        }
        imposter.RestoreContext();
    }
}

// The camera 25 degrees up looks at a cloud ahead and to the right.
TEST_F(CloudImposterTest, ThePuffsKeepTheirSizeAndThePictureFacesTheEye)
{
    StartWith();
    TestCloud* cloud = AddCloud(Vector3(6000, 3000, -20000));
    const double e = 25 * 3.14159265358979 / 180;
    const double rows[16] = {1, 0, 0, 0, 0, std::cos(e), std::sin(e), 0, 0, -std::sin(e), std::cos(e), 0, 0, 0, 0, 1};
    context->GetCamera()->SetModelviewMatrix(Matrix4(rows));
    context->GetCamera()->SetProjectionFrustum(-1, 1, 1, -1, 1, 100000, nullptr);
    CloudImposter::StartFrame();
    EXPECT_EQ(Decide(cloud), std::make_pair(true, true));
    const CloudImposter& imposter = *cloud->GetImposter();
    const Matrix4& puffs = imposter.GetDrawingOrientation().Get();
    const Matrix4& shown = imposter.GetPictureOrientation();
    auto column = [](const Matrix4& m, int c) { return Vector3(m(0, c), m(1, c), m(2, c)); };
    // The puffs face the picture's camera as the camera's own rule turns them, at full size: axes
    // of unit length (an up vector read from the modelview's second column, crossed with the view
    // axis unnormalised, shrinks them).
    const Matrix4& rule = imposter.GetDrawingCamera()->GetBillboardMatrix();
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(column(puffs, c).Length(), 1, 1e-9) << c;
        EXPECT_NEAR((column(puffs, c) - column(rule, c)).Length(), 0, 1e-9) << c;
    }
    // The quad it is shown on is square to the line of sight, unturned against the quads the
    // camera shows (its right axis across their up).
    const Vector3 toEye = (context->GetCamera()->GetWorldPosition() - cloud->GetWorldPosition(context)).Normalized();
    EXPECT_NEAR((column(shown, 2) - toEye).Length(), 0, 1e-9);
    EXPECT_NEAR(column(shown, 0).Dot(toEye), 0, 1e-9);
    EXPECT_NEAR(column(shown, 1).Dot(toEye), 0, 1e-9);
    EXPECT_NEAR(column(shown, 0).Dot(column(context->GetCamera()->GetBillboardMatrix(), 1)), 0, 1e-9);
    EXPECT_NEAR(column(shown, 0).Length(), 1, 1e-9);
}

TEST_F(CloudImposterTest, ACloudWhoseLookChangedIsDrawnAgain)
{
    StartWith();
    MoveCamera(Vector3());
    TestCloud* cloud = AddCloud(Vector3(0, 0, -20000));
    EXPECT_EQ(Decide(cloud), std::make_pair(true, true));
    // Relit (a flash of lightning, the sun moved): the unturned view draws the picture again, as
    // soon as the per-frame limit lets it, and once.
    cloud->GetImposter()->SetPictureStale();
    EXPECT_EQ(Decide(cloud), std::make_pair(true, false));  // this frame's update is spent
    CloudImposter::StartFrame();
    EXPECT_EQ(Decide(cloud), std::make_pair(true, true));
    EXPECT_FALSE(cloud->GetImposter()->GetPictureStale());
    CloudImposter::StartFrame();
    EXPECT_EQ(Decide(cloud), std::make_pair(true, false));
}

TEST_F(CloudImposterTest, OneUpdatePerFrameOverAllClouds)
{
    StartWith();
    MoveCamera(Vector3());
    TestCloud* first = AddCloud(Vector3(0, 0, -20000));
    TestCloud* second = AddCloud(Vector3(5000, 0, -20000));
    CloudImposter::StartFrame();
    EXPECT_EQ(Decide(first), std::make_pair(true, true));
    // Its texture must wait for a later frame: meanwhile the cloud is drawn as it is, not as an
    // empty quad.
    EXPECT_EQ(Decide(second), std::make_pair(false, true));
    EXPECT_TRUE(second->GetImposter()->GetNeedsFirstUpdate());
    CloudImposter::StartFrame();
    EXPECT_EQ(Decide(second), std::make_pair(true, true));

    // The configured limit.
    CloudImposter::maxUpdatesPerFrame = 2;
    TestCloud* third = AddCloud(Vector3(-5000, 0, -20000));
    TestCloud* fourth = AddCloud(Vector3(-9000, 0, -20000));
    CloudImposter::StartFrame();
    EXPECT_EQ(Decide(third), std::make_pair(true, true));
    EXPECT_EQ(Decide(fourth), std::make_pair(true, true));
}

TEST_F(CloudImposterTest, WithoutATextureTheCloudIsAlwaysDrawnDirectly)
{
    // Switched off: no texture is made.
    StartWith("disable-imposters = yes\n");
    MoveCamera(Vector3());
    TestCloud* cloud = AddCloud(Vector3(0, 0, -20000));
    EXPECT_EQ(cloud->GetImposter()->GetRenderTexture(), nullptr);
    EXPECT_EQ(Decide(cloud), std::make_pair(false, true));

    // The renderer cannot make one.
    log.failing = {"InitRenderTexture"};
    TestCloud* other = AddCloud(Vector3(0, 0, -20000));
    EXPECT_EQ(other->GetImposter()->GetRenderTexture(), nullptr);
    log.failing.clear();
}

TEST_F(CloudImposterTest, ATextureThatCannotBeMadeCurrentMakesThatDrawDirect)
{
    StartWith();
    MoveCamera(Vector3());
    TestCloud* cloud = AddCloud(Vector3(0, 0, -20000));
    log.failing = {"MakeRenderTextureCurrent"};
    const size_t before = log.calls.size();
    EXPECT_EQ(Decide(cloud), std::make_pair(false, true));
    // Nothing was pushed that stays pushed, nothing to end.
    EXPECT_FALSE(cloud->GetImposter()->IsUpdating());
    EXPECT_TRUE(NimbaraTest::NamesAmong(log, {"BindRenderTexture"}, before).empty());
    log.failing.clear();
    // The texture was never drawn into: the unmoved view tries the first picture again rather
    // than show it.
    CloudImposter::StartFrame();
    EXPECT_TRUE(cloud->GetImposter()->GetNeedsFirstUpdate());
    EXPECT_EQ(Decide(cloud), std::make_pair(true, true));
    // A later failure keeps the picture drawn before.
    log.failing = {"MakeRenderTextureCurrent"};
    CloudImposter::StartFrame();
    MoveCamera(Vector3(300, 0, 0));
    EXPECT_EQ(Decide(cloud), std::make_pair(false, true));
    EXPECT_FALSE(cloud->GetImposter()->GetNeedsFirstUpdate());
    log.failing.clear();
    CloudImposter::StartFrame();
    MoveCamera(Vector3(600, 0, 0));
    EXPECT_EQ(Decide(cloud), std::make_pair(true, true));
}

}  // namespace

// The picture holds the cloud as its voxels were drawn, at the opacity of that update; it is shown
// at the ratio of the cloud's opacity now to that one, so a steady cloud shows its picture as it is.
TEST(CloudImposterFade, ThePictureIsShownAtTheRatioOfTheOpacities)
{
    struct Case {
        const char* what;
        double now;
        double picture;
        double shown;
    };
    const Case cases[] = {
        {"steady", 0.8, 0.8, 1},
        {"fading out since the update", 0.4, 0.8, 0.5},
        {"fading in: no brighter than the picture", 1.0, 0.5, 1},
        {"faded out", 0, 0.8, 0},
        {"an empty picture", 0.5, 0, 0},
        {"not a number", std::nan(""), 0.8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(CloudImposter::ShownFade(c.now, c.picture), c.shown);
    }
}

// A picture is the largest side halved while the halves still hold the cloud's pixels.
TEST(CloudImposterPicture, TheSideIsTheSmallestHalvingThatHoldsTheCloud)
{
    struct Case {
        double across;
        int dimension;
        int side;
    };
    const Case cases[] = {
        {0.5, 256, 8},   {8, 256, 8},   {8.01, 256, 16}, {100, 256, 128},          {128, 256, 128}, {129, 256, 256},
        {400, 256, 256}, {30, 200, 50}, {30, 6, 6},      {std::nan(""), 256, 256}, {-1, 256, 8},    {1e300, 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.across << " pixels, largest " << c.dimension);
        EXPECT_EQ(CloudImposter::PictureSide(c.across, c.dimension), c.side);
    }
}
