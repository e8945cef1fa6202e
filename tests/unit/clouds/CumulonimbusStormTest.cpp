// The thunderhead's lightning and virga on the recording fake renderer: the curtains and bolts made
// when the cloud is placed, the voxels a bolt lights and how the light goes on and off, forced
// strikes, the strike reset, the culling box that reaches the ground and what a frame's visit and
// passes do in which order, and the lighting through the storm's own cells. Clouds are small grids
// whose state bits and voxel positions the tests set, in a cumulonimbus layer (whose discharge mode
// the bolts follow).
#include "CameraPlacement.h"
#include "CumulusTestSupport.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/CumulonimbusCloud.h"
#include "clouds/CumulonimbusCloudLayer.h"
#include "core/Camera.h"
#include "weather/Lightning.h"
#include "weather/Virga.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Nimbara;

namespace {

class StormTest : public NimbaraTest::CumulusTest
{
protected:
    void TearDown() override
    {
        bolts.clear();
        clouds.clear();
        storm.reset();
        CumulusTest::TearDown();
    }

    // An atmosphere with the cumulus test configuration plus `extra`, a cumulonimbus layer and the
    // camera at the origin with the identity basis.
    void StartStorm(const std::string& extra = "")
    {
        StartCumulus(NimbaraTest::CumulusConfig(extra));
        storm = std::make_unique<CumulonimbusCloudLayer>(atmosphere.get());
        NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 0, 0));
    }

    // A thunderhead of nx x ny x nz cells of 1 m at `position` (world axes) with no state bits;
    // voxel (x, z, y) sits at (x - nx / 2, y, z - nz / 2) relative to the cloud.
    CumulonimbusCloud* MakeCloud(int nx, int ny, int nz, const Vector3& position = Vector3())
    {
        clouds.push_back(std::make_unique<CumulonimbusCloud>(storm.get(), 0.5, true, false, context));
        CumulonimbusCloud* cloud = clouds.back().get();
        EXPECT_TRUE(cloud->Init(Record(nx, ny, nz), *atmosphere, context));
        ClearBits(*cloud);
        cloud->SetWorldPosition(position);
        return cloud;
    }

    static void SetCloud(CumulonimbusCloud& cloud, int x, int z, int y, bool on = true)
    {
        cloud.GetVoxel(x, z, y)->SetFlag(Voxel::kCloud, on);
    }

    // A bolt of no length hanging at `offset` from the cloud: its light source is that point.
    Lightning* MakePointBolt(CumulonimbusCloud* cloud, const Vector3& offset = Vector3())
    {
        bolts.push_back(std::make_unique<Lightning>(cloud, 0, offset, atmosphere->GetRandomNumberGenerator(), context));
        return bolts.back().get();
    }

    DefaultRandomNumberGenerator* Random()
    {
        return dynamic_cast<DefaultRandomNumberGenerator*>(atmosphere->GetRandomNumberGenerator());
    }

    std::unique_ptr<CumulonimbusCloudLayer> storm;
    std::vector<std::unique_ptr<CumulonimbusCloud>> clouds;
    std::vector<std::unique_ptr<Lightning>> bolts;
};

// Only "none" turns the curtains off; every other text (the empty one too) and no key make them.
TEST_F(StormTest, RainTextureNoneAloneTurnsTheCurtainsOff)
{
    struct Case {
        const char* config;
        size_t curtains;
    };
    const Case cases[] = {
        {"cumulonimbus-rain-texture = none\n", 0},
        {"cumulonimbus-rain-texture = virga.tga\n", 2},
        {"cumulonimbus-rain-texture =\n", 2},
        {"", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        StartStorm(std::string("cumulonimbus-lightning-density = 0\n") + c.config);
        CumulonimbusCloud* cloud = MakeCloud(2, 1, 1, Vector3(0, 500, 0));
        SetCloud(*cloud, 0, 0, 0);
        SetCloud(*cloud, 1, 0, 0);
        cloud->CloudPlaced(*atmosphere, context);
        EXPECT_EQ(cloud->GetVirga().size(), c.curtains);
        EXPECT_TRUE(cloud->GetLightning().empty());
        EXPECT_EQ(cloud->GetPlacedAtmosphere(), atmosphere.get());
        TearDown();
    }
}

// Curtains hang under the cloud voxels of level 0 and of level 1 (whose height does not exceed the
// voxel size), in grid order, two cells wide (neighbours overlap by half) and offset from the base
// altitude.
TEST_F(StormTest, CurtainsHangUnderTheLowestCloudVoxels)
{
    StartStorm("cumulonimbus-lightning-density = 0\ncumulonimbus-rain-texture = virga.tga\n"
               "cumulonimbus-virga-height = 2\nvirga-height-offset = 0.5\n");
    const double altitude = 400;
    CumulonimbusCloud* cloud = MakeCloud(3, 3, 2, Vector3(30, altitude, -20));
    SetCloud(*cloud, 0, 0, 0);                                              // level 0
    SetCloud(*cloud, 0, 0, 1);                                              // level 1: y = 1 = voxel size
    SetCloud(*cloud, 1, 1, 2);                                              // level 2: too high
    SetCloud(*cloud, 2, 1, 1);                                              // level 1 over an empty cell
    cloud->GetVoxel(2, 0, 1)->SetWorldPosition(Vector3f(0.5f, 1.25f, -1));  // cloud, but raised above
    SetCloud(*cloud, 2, 0, 1);
    cloud->CloudPlaced(*atmosphere, context);

    struct Expected {
        int x, z, y;
    };
    const Expected expected[] = {{0, 0, 0}, {0, 0, 1}, {2, 1, 1}};
    ASSERT_EQ(cloud->GetVirga().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Virga* curtain = cloud->GetVirga()[i];
        const Vector3 v = cloud->GetVoxel(expected[i].x, expected[i].z, expected[i].y)->GetWorldPosition().ToDouble();
        const double h = (altitude + v.y) * 2;
        EXPECT_EQ(curtain->GetCloud(), cloud);
        EXPECT_DOUBLE_EQ(curtain->GetWidth(), 2);
        EXPECT_DOUBLE_EQ(curtain->GetHeightRatio(), h / 2);
        EXPECT_DOUBLE_EQ(curtain->GetOffset().x, v.x);
        EXPECT_DOUBLE_EQ(curtain->GetOffset().y, -0.5 * altitude - 0.5 * h);
        EXPECT_DOUBLE_EQ(curtain->GetOffset().z, v.z);
    }
}

// The rain shaft thins toward its sides: a curtain's share of the virga alpha falls with its
// distance from the middle of the shaft, and even the outermost keeps a little (no hard edge, no
// hole). A lone curtain is the whole shaft.
TEST_F(StormTest, CurtainsThinOutTowardTheSidesOfTheShaft)
{
    StartStorm("cumulonimbus-lightning-density = 0\ncumulonimbus-rain-texture = virga.tga\n");
    CumulonimbusCloud* cloud = MakeCloud(7, 1, 1);
    for (int x = 0; x < 7; ++x)
        SetCloud(*cloud, x, 0, 0);
    cloud->CloudPlaced(*atmosphere, context);
    const auto& curtains = cloud->GetVirga();
    ASSERT_EQ(curtains.size(), 7u);
    EXPECT_FLOAT_EQ(curtains[3]->GetShaftWeight(), 1);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(curtains[i]->GetShaftWeight(), curtains[i + 1]->GetShaftWeight());
        EXPECT_FLOAT_EQ(curtains[i]->GetShaftWeight(), curtains[6 - i]->GetShaftWeight());
    }
    EXPECT_GT(curtains[0]->GetShaftWeight(), 0);
    EXPECT_LT(curtains[0]->GetShaftWeight(), 0.3f);

    // The weight scales the alpha of the curtain's colour.
    const Vector3 far(0, 0, 1e9);
    curtains[0]->SetColor(Color(1, 1, 1, 1), far, context);
    curtains[3]->SetColor(Color(1, 1, 1, 1), far, context);
    EXPECT_NEAR(curtains[0]->GetBillboard()->GetColor().a,
                curtains[0]->GetShaftWeight() * curtains[3]->GetBillboard()->GetColor().a, 1e-6);

    CumulonimbusCloud* lone = MakeCloud(3, 1, 3);
    SetCloud(*lone, 2, 1, 0);
    lone->CloudPlaced(*atmosphere, context);
    ASSERT_EQ(lone->GetVirga().size(), 1u);
    EXPECT_FLOAT_EQ(lone->GetVirga()[0]->GetShaftWeight(), 1);
}

// One draw per column, a bolt where the draw is below the density and the column's top voxel is
// cloud. The cloud stands on the ground with one level, so its bolts have no length and grow no
// branches: the generator's draws are the column draws alone and a replay predicts the columns.
TEST_F(StormTest, BoltsHangFromCloudyColumnTopsWithTheDensityAsChance)
{
    StartStorm("cumulonimbus-rain-texture = none\n");
    const int n = 12;
    CumulonimbusCloud* cloud = MakeCloud(n, 1, n);
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < n; ++z)
            SetCloud(*cloud, x, z, 0, x != 3);  // column x = 3 has no cloud on top
    Random()->SetSeed(2024);
    DefaultRandomNumberGenerator replay;
    replay.SetSeed(2024);
    cloud->CloudPlaced(*atmosphere, context);

    std::vector<Vector3> expected;
    int lucky = 0;
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < n; ++z) {
            const bool hit = 0.1 > replay.UniformRandomDouble();
            lucky += hit ? 1 : 0;
            if (hit && x != 3)
                expected.push_back(cloud->GetVoxel(x, z, 0)->GetWorldPosition().ToDouble());
        }
    ASSERT_GT(lucky, 5);
    ASSERT_LT(lucky, 30);
    ASSERT_EQ(cloud->GetLightning().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Lightning* bolt = cloud->GetLightning()[i];
        EXPECT_NEAR((bolt->GetOffset() - expected[i]).Length(), 0, 1e-9) << i;
        EXPECT_EQ(bolt->GetHeight(), 0) << i;
        EXPECT_EQ(bolt->GetCloud(), cloud);
    }
    EXPECT_EQ(Random()->UniformRandomDouble(), replay.UniformRandomDouble()) << "one draw per column";
}

// Density 0 makes no bolts, above 1 one on every cloudy column top; either way every column draws.
TEST_F(StormTest, DensityZeroAndAboveOne)
{
    for (const char* density : {"0", "1.5"}) {
        SCOPED_TRACE(density);
        StartStorm(std::string("cumulonimbus-rain-texture = none\ncumulonimbus-lightning-density = ") + density + "\n");
        CumulonimbusCloud* cloud = MakeCloud(3, 2, 2);
        SetCloud(*cloud, 0, 0, 1);
        SetCloud(*cloud, 2, 1, 1);
        SetCloud(*cloud, 1, 0, 0);  // a tall column elsewhere does not count: its top is empty
        Random()->SetSeed(5);
        DefaultRandomNumberGenerator replay;
        replay.SetSeed(5);
        for (int i = 0; i < 6; ++i)
            replay.UniformRandomDouble();
        cloud->CloudPlaced(*atmosphere, context);
        EXPECT_EQ(cloud->GetLightning().size(), std::string(density) == "0" ? 0u : 2u);
        if (cloud->GetLightning().empty()) {
            EXPECT_EQ(Random()->UniformRandomDouble(), replay.UniformRandomDouble()) << "six column draws";
        }
        TearDown();
    }
}

// Length from the base altitude plus the top voxel's height, less the earth radius when the
// position is geocentric, plus the extension; position in the host's axes.
TEST_F(StormTest, BoltLengthAndPositionInWorldAxes)
{
    struct Case {
        const char* config;
        double unitScale;
        double altitude;
        double length;  // for a top voxel at height 1
    };
    const Case cases[] = {
        {"", 1, 500, 501},
        {"lightning-length-extension = 25\n", 1, 500, 526},
        {"earth-radius-meters-polar = 1000\n", 1, 1500, 501},
        {"earth-radius-meters-polar = 1000\n", 2, 2500, 501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        StartStorm(std::string("cumulonimbus-rain-texture = none\ncumulonimbus-lightning-density = 2\n"
                               "lightning-max-segment-length = 50\n") +
                   c.config);
        Atmosphere::unitScale = c.unitScale;
        // A z-up host: the altitude is the world's z.
        Camera* camera = context->GetCamera();
        camera->SetUpVector(Vector3(0, 0, 1));
        camera->SetRightVector(Vector3(1, 0, 0));
        CumulonimbusCloud* cloud = MakeCloud(1, 2, 1, Vector3(0, 0, c.altitude));
        SetCloud(*cloud, 0, 0, 1);
        const Vector3 top = cloud->GetVoxel(0, 0, 1)->GetWorldPosition().ToDouble();
        cloud->CloudPlaced(*atmosphere, context);
        ASSERT_EQ(cloud->GetLightning().size(), 1u);
        const Lightning* bolt = cloud->GetLightning()[0];
        EXPECT_NEAR(bolt->GetHeight(), c.length, 1e-3);
        EXPECT_NEAR(bolt->GetOffset().x, top.x, 1e-9);
        EXPECT_NEAR(bolt->GetOffset().z, top.y, 1e-9);
        EXPECT_NEAR(std::fabs(bolt->GetOffset().y), std::fabs(top.z), 1e-9);
        TearDown();
    }
}

// Intensity light / d^2: full bolt colour up to sqrt(light), listed while above 0.1, none at 0.
TEST_F(StormTest, LitVoxelsFollowTheInverseSquareOfTheDistance)
{
    StartStorm();
    CumulonimbusCloud* cloud = MakeCloud(7, 1, 1);
    const double d[7] = {0, 50000, 100000, 200000, 316000, 317000, 1000};
    for (int x = 0; x < 7; ++x) {
        cloud->GetVoxel(x, 0, 0)->SetWorldPosition(Vector3f(static_cast<float>(d[x]), 0, 0));
        cloud->GetVoxel(x, 0, 0)->SetMetaballColor(Color(0.1f, 0.2f, 0.3f, 1), false);
        SetCloud(*cloud, x, 0, 0, x != 6);  // the near voxel at 1000 is not cloud
    }
    Lightning* bolt = MakePointBolt(cloud);
    cloud->ComputeLightningLighting(bolt, context->GetCamera());

    const Color c = bolt->GetColor();
    const auto& map = cloud->GetLitVoxels();
    ASSERT_EQ(map.count(bolt), 1u);
    const auto& records = map.at(bolt);
    const int lit[] = {1, 2, 3, 4};
    ASSERT_EQ(records.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const double k = std::min(1.0, 1e10 / (d[lit[i]] * d[lit[i]]));
        EXPECT_EQ(records[i].voxel, cloud->GetVoxel(lit[i], 0, 0));
        EXPECT_FALSE(records[i].applied);
        EXPECT_FLOAT_EQ(records[i].savedColor.g, 0.2f);
        EXPECT_NEAR(records[i].addedColor.r, c.r * k, 1e-6);
        EXPECT_NEAR(records[i].addedColor.g, c.g * k, 1e-6);
        EXPECT_NEAR(records[i].addedColor.b, c.b * k, 1e-6);
        EXPECT_FLOAT_EQ(records[i].addedColor.a, c.a);
    }
}

// The bolt hangs in the host's axes, the voxels sit in the cloud's y-up frame: the light is worked
// out with both in the host's axes, so the same bolt lights the same voxels whatever the host's up
// axis is, beginning with those just under the top of its column.
TEST_F(StormTest, ABoltLightsTheVoxelsUnderItInEveryHostFrame)
{
    std::vector<std::vector<int>> litLevels;
    for (bool zUp : {false, true}) {
        SCOPED_TRACE(zUp);
        StartStorm("cumulonimbus-rain-texture = none\ncumulonimbus-lightning-density = 2\n"
                   "lightning-light = 0.4\nlightning-max-segment-length = 50\n");
        Camera* camera = context->GetCamera();
        NimbaraTest::SetHostBasis(*camera, zUp);
        CumulonimbusCloud* cloud = MakeCloud(1, 20, 1, zUp ? Vector3(0, 0, 500) : Vector3(0, 500, 0));
        for (int y = 0; y < 20; ++y)
            SetCloud(*cloud, 0, 0, y);
        Random()->SetSeed(7);
        cloud->CloudPlaced(*atmosphere, context);
        ASSERT_EQ(cloud->GetLightning().size(), 1u);
        Lightning* bolt = cloud->GetLightning()[0];
        std::vector<int> levels;
        if (cloud->GetLitVoxels().count(bolt)) {
            for (const CumulonimbusCloud::LitVoxel& record : cloud->GetLitVoxels().at(bolt)) {
                int y = 0;
                while (y < 20 && cloud->GetVoxel(0, 0, y) != record.voxel)
                    ++y;
                levels.push_back(y);
                const Vector3 host = record.voxel->GetWorldPosition().ToDouble() * camera->GetBasis3x3();
                EXPECT_LT(bolt->GetDistance(host), 2.0) << y;  // 0.4 / d^2 > 0.1
            }
        }
        EXPECT_NE(std::find(levels.begin(), levels.end(), 18), levels.end());
        litLevels.push_back(levels);
        TearDown();
    }
    EXPECT_EQ(litLevels[0], litLevels[1]);
}

TEST_F(StormTest, NoLitVoxelsWhenIlluminationIsOff)
{
    StartStorm("cumulonimbus-illuminate-from-lightning = false\n");
    CumulonimbusCloud* cloud = MakeCloud(2, 1, 1);
    SetCloud(*cloud, 0, 0, 0);
    SetCloud(*cloud, 1, 0, 0);
    Lightning* bolt = MakePointBolt(cloud, Vector3(5, 0, 0));
    cloud->ComputeLightningLighting(bolt, context->GetCamera());
    EXPECT_EQ(cloud->GetLitVoxels().count(bolt), 0u);
}

// Apply adds the light and marks the voxels; Restore gives the colours back. A voxel two bolts
// share keeps the light of the first that lit it.
TEST_F(StormTest, LightGoesOnAndOffAndOneBoltLightsAVoxelAtATime)
{
    StartStorm("lightning-light = 0.3\n");
    CumulonimbusCloud* cloud = MakeCloud(3, 1, 1);
    const Color base(0.1f, 0.2f, 0.3f, 0.5f);
    for (int x = 0; x < 3; ++x) {
        SetCloud(*cloud, x, 0, 0);
        cloud->GetVoxel(x, 0, 0)->SetMetaballColor(base, false);
    }
    // Voxels at x = -1.5, -0.5, 0.5: bolt A at x = -1.5 reaches the first two, bolt B at 0.5 the
    // last two; the middle one is shared.
    Voxel* left = cloud->GetVoxel(0, 0, 0);
    Voxel* middle = cloud->GetVoxel(1, 0, 0);
    Voxel* right = cloud->GetVoxel(2, 0, 0);
    Lightning* a = MakePointBolt(cloud, left->GetWorldPosition().ToDouble() + Vector3(0, 0, 0.5));
    Lightning* b = MakePointBolt(cloud, right->GetWorldPosition().ToDouble() + Vector3(0, 0, 0.5));
    cloud->ComputeLightningLighting(a, context->GetCamera());
    cloud->ComputeLightningLighting(b, context->GetCamera());
    ASSERT_EQ(cloud->GetLitVoxels().at(a).size(), 2u);
    ASSERT_EQ(cloud->GetLitVoxels().at(b).size(), 2u);

    auto litColor = [&](const Color& added) {
        Color c = base + added;
        c.ClampToUnitOrHDR(false);
        return c;
    };
    const Color aLeft = litColor(cloud->GetLitVoxels().at(a)[0].addedColor);
    const Color aMiddle = litColor(cloud->GetLitVoxels().at(a)[1].addedColor);
    const Color bRight = litColor(cloud->GetLitVoxels().at(b)[1].addedColor);

    cloud->ApplyLightningLighting(a);
    cloud->ApplyLightningLighting(b);
    EXPECT_TRUE(a->IsCloudLit());
    EXPECT_TRUE(b->IsCloudLit());
    EXPECT_FLOAT_EQ(left->GetMetaballColor().r, aLeft.r);
    EXPECT_FLOAT_EQ(middle->GetMetaballColor().r, aMiddle.r) << "the first bolt's light only";
    EXPECT_FLOAT_EQ(right->GetMetaballColor().b, bRight.b);
    for (Voxel* v : {left, middle, right})
        EXPECT_TRUE(v->HasFlag(Voxel::kLitByLightning));

    // B goes out: its own voxel is restored, the shared one keeps A's light.
    cloud->RestoreLightningLighting(b);
    EXPECT_FALSE(b->IsCloudLit());
    EXPECT_FLOAT_EQ(right->GetMetaballColor().b, base.b);
    EXPECT_FALSE(right->HasFlag(Voxel::kLitByLightning));
    EXPECT_FLOAT_EQ(middle->GetMetaballColor().r, aMiddle.r);
    EXPECT_TRUE(middle->HasFlag(Voxel::kLitByLightning));

    cloud->RestoreLightningLighting(a);
    for (Voxel* v : {left, middle, right}) {
        EXPECT_FLOAT_EQ(v->GetMetaballColor().r, base.r);
        EXPECT_FLOAT_EQ(v->GetMetaballColor().g, base.g);
        EXPECT_FALSE(v->HasFlag(Voxel::kLitByLightning));
    }
    // Applying again starts from the colours of now.
    cloud->ApplyLightningLighting(a);
    EXPECT_FLOAT_EQ(left->GetMetaballColor().r, aLeft.r);
    cloud->RestoreLightningLighting(a);
}

TEST_F(StormTest, ForceLightningPicksOneBoltAndResetClearsEveryStrike)
{
    StartStorm("cumulonimbus-rain-texture = none\ncumulonimbus-lightning-density = 2\n"
               "lightning-max-segment-length = 50\n");
    storm->SetLightningDischargeMode(FIRE_ON_OFF);
    CumulonimbusCloud* cloud = MakeCloud(3, 1, 1, Vector3(0, 300, 0));

    // No bolts: false, and no number drawn.
    Random()->SetSeed(9);
    EXPECT_FALSE(cloud->ForceLightning(*atmosphere, true));
    DefaultRandomNumberGenerator untouched;
    untouched.SetSeed(9);
    EXPECT_EQ(Random()->UniformRandomDouble(), untouched.UniformRandomDouble());

    for (int x = 0; x < 3; ++x)
        SetCloud(*cloud, x, 0, 0);
    cloud->CloudPlaced(*atmosphere, context);
    ASSERT_EQ(cloud->GetLightning().size(), 3u);

    timer.now = 7000;
    Random()->SetSeed(31);
    DefaultRandomNumberGenerator replay;
    replay.SetSeed(31);
    const unsigned int picked = replay.UniformRandomIntRange(0, 2);
    EXPECT_TRUE(cloud->ForceLightning(*atmosphere, true));
    for (unsigned int i = 0; i < 3; ++i) {
        const Lightning* bolt = cloud->GetLightning()[i];
        EXPECT_EQ(bolt->GetNextStrike(), i == picked ? 7000u : 0u) << i;
        EXPECT_EQ(bolt->GetSwitchedOn(), i == picked) << i;
    }

    for (Lightning* bolt : cloud->GetLightning())
        bolt->ForceStrike(*atmosphere, true);
    cloud->ResetLightning();
    for (const Lightning* bolt : cloud->GetLightning())
        EXPECT_EQ(bolt->GetNextStrike(), 0u);
}

// A new placement replaces every curtain and bolt; deleting the cloud deletes them.
TEST_F(StormTest, PlacingAgainReplacesBoltsAndCurtains)
{
    StartStorm("cumulonimbus-rain-texture = virga.tga\ncumulonimbus-lightning-density = 2\n"
               "lightning-max-segment-length = 50\n");
    CumulonimbusCloud* cloud = MakeCloud(2, 1, 1, Vector3(0, 200, 0));
    SetCloud(*cloud, 0, 0, 0);
    SetCloud(*cloud, 1, 0, 0);
    cloud->CloudPlaced(*atmosphere, context);
    ASSERT_EQ(cloud->GetLightning().size(), 2u);
    ASSERT_EQ(cloud->GetVirga().size(), 2u);

    SetCloud(*cloud, 1, 0, 0, false);
    cloud->CloudPlaced(*atmosphere, context);
    EXPECT_EQ(cloud->GetLightning().size(), 1u);
    EXPECT_EQ(cloud->GetVirga().size(), 1u);
    // Only the new bolt has lit-voxel records.
    for (const auto& entry : cloud->GetLitVoxels())
        EXPECT_EQ(entry.first, cloud->GetLightning()[0]);

    cloud->CleanResources();
    EXPECT_TRUE(cloud->GetLightning().empty());
    EXPECT_TRUE(cloud->GetVirga().empty());
    EXPECT_TRUE(cloud->GetLitVoxels().empty());
}

// The box reaches from the base down to the ground: a cloud high above a view that looks at the
// ground under it is not culled, the same cloud on a layer at altitude 0 is.
TEST_F(StormTest, CullingBoxReachesTheGround)
{
    StartStorm("cumulonimbus-rain-texture = none\ncumulonimbus-lightning-density = 0\n"
               "cumulus-cull-fade-threshold = -1\n");
    Camera* camera = context->GetCamera();
    // 90 degrees wide looking down -z: at z = -1000 it sees y from -1000 to 1000.
    CumulonimbusCloud* cloud = MakeCloud(4, 4, 4, Vector3(0, 3000, -1000));
    storm->SetBaseAltitude(3000, false, context);
    EXPECT_FALSE(cloud->Cull(camera, context));
    storm->SetBaseAltitude(0, false, context);
    EXPECT_TRUE(cloud->Cull(camera, context));

    // Behind the camera it is culled whatever the altitude.
    cloud->SetWorldPosition(Vector3(0, 3000, 5000));
    storm->SetBaseAltitude(3000, false, context);
    EXPECT_TRUE(cloud->Cull(camera, context));
}

// The frame: the visit times the strikes (pass 1 only); every pass colours and draws the curtains;
// pass 1 with lightning drawn draws the bolts and puts a discharging bolt's light on the voxels,
// pass 0 takes it off, and a bolt that stopped discharging gives the light back; the cumulus drawing
// comes last, so the translucent list holds curtains, then bolts, then the cloud.
TEST_F(StormTest, FrameOrderOfVisitPassesAndLight)
{
    StartStorm("cumulonimbus-rain-texture = virga.tga\ncumulonimbus-lightning-density = 2\n"
               "lightning-max-segment-length = 50\nlightning-max-discharge-period = 20000\n"
               "lightning-discharge-ms = 500\nlightning-light = 1e10\n");
    storm->SetLightningDischargeMode(FIRE_AND_FORGET);
    // One column of two cells: a bolt from the top one, whose light reaches the one below, and a
    // curtain under each.
    CumulonimbusCloud* cloud = MakeCloud(1, 2, 1, Vector3(0, 100, -500));
    SetCloud(*cloud, 0, 0, 0);
    SetCloud(*cloud, 0, 0, 1);
    cloud->CloudPlaced(*atmosphere, context);
    ASSERT_EQ(cloud->GetLightning().size(), 1u);
    ASSERT_EQ(cloud->GetVirga().size(), 2u);
    Lightning* bolt = cloud->GetLightning()[0];
    Voxel* voxel = cloud->GetVoxel(0, 0, 0);
    ASSERT_EQ(cloud->GetLitVoxels().count(bolt), 1u);
    ASSERT_EQ(cloud->GetLitVoxels().at(bolt).size(), 1u);
    ASSERT_EQ(cloud->GetLitVoxels().at(bolt)[0].voxel, voxel);
    const Vector3 sun(0, 1, 0);
    const Color light(0.2f, 0.2f, 0.2f, 1);
    auto pass = [&](int p, bool drawLightning) {
        return cloud->Draw(p, sun * 1e6, sun, light, false, nullptr, drawLightning, nullptr, context);
    };

    timer.now = 1000;
    ASSERT_TRUE(cloud->ForceLightning(*atmosphere, true));
    cloud->Visit(0, context);
    EXPECT_FALSE(bolt->IsDischarging()) << "only pass 1 visits";
    cloud->Visit(1, context);
    ASSERT_TRUE(bolt->IsDischarging());

    renderer->ClearBlendedObjects();
    pass(0, true);
    EXPECT_TRUE(renderer->GetBlendedObjects().empty()) << "pass 0 submits nothing";
    const Color shaded = voxel->GetMetaballColor();
    pass(1, true);
    const Color added = cloud->GetLitVoxels().at(bolt)[0].addedColor;
    EXPECT_FLOAT_EQ(voxel->GetMetaballColor().b, std::min(1.0f, shaded.b + added.b));
    EXPECT_GT(voxel->GetMetaballColor().b, shaded.b);
    const auto& list = renderer->GetBlendedObjects();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], cloud->GetVirga()[0]);
    EXPECT_EQ(list[1], cloud->GetVirga()[1]);
    EXPECT_EQ(list[2], bolt);
    EXPECT_EQ(list[3], cloud);
    EXPECT_TRUE(bolt->IsCloudLit());
    EXPECT_TRUE(voxel->HasFlag(Voxel::kLitByLightning));
    EXPECT_TRUE(cloud->IsLightingInvalid(context));

    // The next frame's shading pass starts from the unlit voxel.
    pass(0, true);
    EXPECT_FALSE(bolt->IsCloudLit());
    EXPECT_FALSE(voxel->HasFlag(Voxel::kLitByLightning));
    renderer->ClearBlendedObjects();
    pass(1, true);
    EXPECT_TRUE(bolt->IsCloudLit());

    // The discharge is over: pass 1 gives the light back.
    timer.now = 2000;
    cloud->Visit(1, context);
    ASSERT_FALSE(bolt->IsDischarging());
    renderer->ClearBlendedObjects();
    pass(1, true);
    EXPECT_FALSE(bolt->IsCloudLit());
    EXPECT_FALSE(voxel->HasFlag(Voxel::kLitByLightning));
    EXPECT_EQ(std::count(list.begin(), list.end(), static_cast<Renderable*>(bolt)), 0) << "not discharging";

    // Without lightning drawn, pass 1 leaves the bolt alone.
    ASSERT_TRUE(cloud->ForceLightning(*atmosphere, true));
    cloud->Visit(1, context);
    ASSERT_TRUE(bolt->IsDischarging());
    renderer->ClearBlendedObjects();
    const Color before = voxel->GetMetaballColor();
    pass(1, false);
    EXPECT_EQ(std::count(list.begin(), list.end(), static_cast<Renderable*>(bolt)), 0);
    EXPECT_FALSE(bolt->IsCloudLit());
    EXPECT_FLOAT_EQ(voxel->GetMetaballColor().r, before.r);
    renderer->ClearBlendedObjects();
}

// Without a discharge period the bolts are neither drawn nor light the voxels, but still visited.
TEST_F(StormTest, NoDischargePeriodMeansNoBoltDrawing)
{
    StartStorm("cumulonimbus-rain-texture = none\ncumulonimbus-lightning-density = 2\n"
               "lightning-max-segment-length = 50\n");
    storm->SetLightningDischargeMode(FIRE_AND_FORGET);
    CumulonimbusCloud* cloud = MakeCloud(1, 1, 1, Vector3(0, 100, -500));
    SetCloud(*cloud, 0, 0, 0);
    cloud->CloudPlaced(*atmosphere, context);
    ASSERT_EQ(cloud->GetLightning().size(), 1u);
    Lightning* bolt = cloud->GetLightning()[0];

    timer.now = 1000;
    ASSERT_TRUE(cloud->ForceLightning(*atmosphere, true));
    cloud->Visit(1, context);
    EXPECT_TRUE(bolt->IsDischarging()) << "visited";
    renderer->ClearBlendedObjects();
    cloud->Draw(1, Vector3(0, 1e6, 0), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, nullptr, true, nullptr, context);
    const auto& list = renderer->GetBlendedObjects();
    EXPECT_EQ(std::count(list.begin(), list.end(), static_cast<Renderable*>(bolt)), 0);
    EXPECT_FALSE(bolt->IsCloudLit());
    EXPECT_FALSE(cloud->GetVoxel(0, 0, 0)->HasFlag(Voxel::kLitByLightning));
    renderer->ClearBlendedObjects();
}

// Light through the storm's cells ----------------------------------------------------------------

// A storm of 5 x 4 x 5 cells of 1 m: an anvil filling the top two levels over a tower of one column
// off the middle (cell x 1, z 1) below it, as a thunderhead's tower stands under one side of its
// anvil. The visible voxels collected in grid order.
CumulonimbusCloud* MakeAnvilOverTower(CumulonimbusCloud* cloud)
{
    for (int x = 0; x < 5; ++x)
        for (int z = 0; z < 5; ++z)
            for (int y = 2; y < 4; ++y)
                cloud->GetVoxel(x, z, y)->SetFlag(Voxel::kCloud, true);
    for (int y = 0; y < 2; ++y)
        cloud->GetVoxel(1, 1, y)->SetFlag(Voxel::kCloud, true);
    return cloud;
}

// The depth of the cloud toward the light is the length of the storm's own cells on the line (the
// cells' shares blended between their centres, so a lit top voxel has the half cell above its
// centre): the same under the anvil's middle as under its rim, and deepest down the tower. (An
// ellipsoid of the grid's extents stands for a dome: it reached far above the anvil's middle and
// stopped short of its rim, so the middle was lit as the deepest part of the cloud.)
TEST_F(StormTest, TheDepthTowardTheLightIsTheStormsOwnCells)
{
    StartStorm();
    CumulonimbusCloud* cloud = MakeAnvilOverTower(MakeCloud(5, 4, 5, Vector3(0, 0, -100)));
    cloud->Draw(2, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, nullptr, false, nullptr, context);
    const struct {
        int x, z, y;
        double depth;  // metres, light straight above
    } cases[] = {
        {2, 2, 3, 0.5}, {0, 0, 3, 0.5}, {4, 4, 3, 0.5},  // the anvil's top, middle and corners alike
        {2, 2, 2, 1.5}, {0, 4, 2, 1.5}, {1, 1, 2, 1.5},  // its underside, over the tower too
        {1, 1, 1, 2.5}, {1, 1, 0, 3.5},                  // down the tower
    };
    NbVector<double> depths;
    for (const Vector3& towardLight : {Vector3(0, 1, 0), Vector3(0, 20, 0)}) {
        cloud->DepthsTowardTheLight(towardLight, depths);
        const NbVector<Voxel*>& visible = cloud->GetVisibleVoxels();
        ASSERT_EQ(depths.size(), visible.size());
        for (const auto& c : cases) {
            const auto at = std::find(visible.begin(), visible.end(), cloud->GetVoxel(c.x, c.z, c.y));
            ASSERT_NE(at, visible.end());
            EXPECT_NEAR(depths[static_cast<size_t>(at - visible.begin())], c.depth, 1e-9)
                << c.x << ", " << c.z << ", " << c.y;
        }
    }
    // No direction, no path: every voxel takes the full light.
    cloud->DepthsTowardTheLight(Vector3(), depths);
    EXPECT_EQ(std::count(depths.begin(), depths.end(), 0.0), static_cast<long>(depths.size()));
}

// The wind slants a storm's columns: the cells are found from where each level's voxels are, so a
// light along the slant crosses the whole leaning column and a light across it leaves it at once.
TEST_F(StormTest, TheDepthFollowsTheColumnsSlant)
{
    StartStorm();
    CumulonimbusCloud* cloud = MakeCloud(4, 4, 3, Vector3(0, 0, -100));
    for (int y = 0; y < 4; ++y) {
        Voxel* voxel = cloud->GetVoxel(0, 1, y);
        voxel->SetFlag(Voxel::kCloud, true);
        // Each level a cell farther toward +x, every voxel of it alike.
        for (int x = 0; x < 4; ++x)
            for (int z = 0; z < 3; ++z) {
                Voxel* cell = cloud->GetVoxel(x, z, y);
                const Vector3f p = cell->GetWorldPosition();
                cell->SetWorldPosition(Vector3f(p.x + static_cast<float>(y), p.y, p.z));
            }
    }
    cloud->Draw(2, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, nullptr, false, nullptr, context);
    ASSERT_EQ(cloud->GetVisibleVoxels().front(), cloud->GetVoxel(0, 1, 0));
    NbVector<double> along, across;
    cloud->DepthsTowardTheLight(Vector3(1, 1, 0), along);
    cloud->DepthsTowardTheLight(Vector3(-1, 1, 0), across);
    // Three levels of leaning column above the bottom voxel and the half level over the top
    // (about 3.2 m); across the slant the line is out of the column within the voxel's own level.
    EXPECT_GT(along.front(), 3.0);
    EXPECT_LT(across.front(), 0.5);
}

// Shaded through its own cells, the storm's anvil is lit alike over its middle and its rim, and the
// tower under it is darker the deeper it lies.
TEST_F(StormTest, TheAnvilIsLitEvenlyAndTheTowerUnderItDarker)
{
    StartStorm("cumulus-lighting-attenuation = 4\n");
    CumulonimbusCloud* cloud = MakeAnvilOverTower(MakeCloud(5, 4, 5, Vector3(0, 0, -100)));
    cloud->Draw(2, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, nullptr, false, nullptr, context);
    const Vector3 up(0, 1, 0);
    cloud->ShadeCloudFast(up, Color(1, 0.5f, 0.25f, 0.5f), context);
    const auto shade = [&](int x, int z, int y) {
        const Voxel* voxel = cloud->GetVoxel(x, z, y);
        return voxel->GetMetaballColor().r / (1 - std::exp(-voxel->GetOpticalDepth()));
    };
    const double phase = 0.9 / (4 * kPi);
    EXPECT_NEAR(shade(2, 2, 3), CumulusCloud::DiffusedLight(0.5, 4) * phase, 1e-6);
    EXPECT_NEAR(shade(2, 2, 2), CumulusCloud::DiffusedLight(1.5, 4) * phase, 1e-6);
    EXPECT_NEAR(shade(0, 0, 2), shade(2, 2, 2), 1e-6) << "the anvil's rim and middle";
    EXPECT_LT(shade(1, 1, 1), shade(2, 2, 2));
    EXPECT_LT(shade(1, 1, 0), shade(1, 1, 1));
    const Color& c = cloud->GetVoxel(2, 2, 2)->GetMetaballColor();
    EXPECT_NEAR(c.g, 0.5 * c.r, 1e-6);
    EXPECT_NEAR(c.b, 0.25 * c.r, 1e-6);
}

// The depths are kept from one lighting to the next (a discharging bolt has the storm relit every
// frame), but taken again once a cell changes or the light turns.
TEST_F(StormTest, TheKeptDepthsGiveWayToAChangedStormOrLight)
{
    StartStorm("cumulus-lighting-attenuation = 4\n");
    CumulonimbusCloud* cloud = MakeAnvilOverTower(MakeCloud(5, 4, 5, Vector3(0, 0, -100)));
    const Vector3 up(0, 1, 0);
    const auto shade = [&](const Vector3& towardLight) {
        cloud->Draw(2, Vector3(), towardLight, Color(1, 1, 1, 1), false, nullptr, false, nullptr, context);
        cloud->ShadeCloudFast(towardLight, Color(1, 1, 1, 1), context);
        const Voxel* voxel = cloud->GetVoxel(2, 2, 2);
        return voxel->GetMetaballColor().r / (1 - std::exp(-voxel->GetOpticalDepth())) / (0.9 / (4 * kPi));
    };
    EXPECT_NEAR(shade(up), CumulusCloud::DiffusedLight(1.5, 4), 1e-6) << "under the anvil's top level";
    EXPECT_NEAR(shade(up), CumulusCloud::DiffusedLight(1.5, 4), 1e-6) << "kept";
    for (int x = 0; x < 5; ++x)
        for (int z = 0; z < 5; ++z)
            cloud->GetVoxel(x, z, 3)->SetFlag(Voxel::kCloud, false);
    EXPECT_NEAR(shade(up), CumulusCloud::DiffusedLight(0.5, 4), 1e-6) << "the top level gone";
    // A slanting light crosses the half cell above the voxel's centre on a longer path.
    EXPECT_LT(shade(Vector3(0, 1, 1)), CumulusCloud::DiffusedLight(0.5, 4) - 0.05) << "a slanting light";
}

}  // namespace
