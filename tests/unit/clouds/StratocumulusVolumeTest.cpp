// The stratocumulus volume layer: the grid and its seeding (half-ellipsoid probabilities, the
// cellular automaton, trimming to the used height), the volume bytes and texture, the light sweep,
// the point, precipitation and wind operations, the box with its texture coordinates, the draw's
// renderer calls and the saved block. Layers run in atmospheres initialised on the recording fake
// renderer.
#include "../frame/FrameFixture.h"
#include "CameraPlacement.h"

#include <Nimbara/MathUtil.h>
#include <Nimbara/RandomNumberGenerator.h>

#include <Nimbara/CloudLayerFactory.h>
#include "clouds/CloudLayerTcsUserData.h"
#include "clouds/StratocumulusCloud.h"
#include "clouds/StratocumulusCloudLayer.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/ShaderConstantLocations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

using namespace Nimbara;
using NimbaraFake::Args;

namespace {

// Values of the shipped configuration, with a voxel of 100 m and no generator unless a test adds
// one.
const std::string kConfig = "stratocumulus-voxel-dimension = 100\n"
                            "stratocumulus-droplet-size = 0.000005\n"
                            "stratocumulus-droplets-per-cubic-cm = 200\n"
                            "stratocumulus-albedo = 0.9\n"
                            "stratocumulus-extinction-probability = 0.1\n"
                            "stratocumulus-transition-probability = 0.3\n"
                            "stratocumulus-vapor-probability = 0.2\n"
                            "stratocumulus-initial-evolve = 5\n"
                            "stratocumulus-skylight-term = 1.0\n"
                            "stratocumulus-light-sampling-distance = 100\n"
                            "stratocumulus-multiple-scattering-term = 0.5\n"
                            "stratocumulus-jitter = 50\n"
                            "stratocumulus-max-size = 50000\n"
                            "stratocumulus-fade-falloff = 5\n";

// A generator of scripted values: each draw takes the next one (0.5 once the script is used up)
// and is counted.
class ScriptedRandom : public RandomNumberGenerator
{
public:
    float UniformRandomFloat() override { return static_cast<float>(Next()); }
    double UniformRandomDouble() override { return Next(); }
    // The lower bound, counted as a draw.
    unsigned int UniformRandomIntRange(unsigned int a, unsigned int b) override
    {
        Next();
        return a < b ? a : b;
    }
    void SetSeed(int) override {}

    std::deque<double> script;
    int draws = 0;

private:
    double Next()
    {
        ++draws;
        if (script.empty())
            return 0.5;
        const double value = script.front();
        script.pop_front();
        return value;
    }
};

class StratocumulusTest : public NimbaraTest::FrameTest
{
protected:
    // A layer of the factory, `width` x `length` x `thickness` (world units) on a base at 1000,
    // added to the conditions (which own it).
    StratocumulusCloudLayer* NewLayer(double width, double length, double thickness, bool infinite = false)
    {
        auto* layer =
            dynamic_cast<StratocumulusCloudLayer*>(CloudLayerFactory::Create(STRATOCUMULUS, atmosphere.get()));
        EXPECT_NE(layer, nullptr);
        if (!layer)
            return nullptr;
        layer->SetIsInfinite(infinite);
        layer->SetBaseWidth(width);
        layer->SetBaseLength(length);
        layer->SetThickness(thickness);
        layer->SetBaseAltitude(1000, false, context);
        atmosphere->GetConditions()->AddCloudLayer(layer);
        return layer;
    }
    StratocumulusCloudLayerTcsUserData* Record(StratocumulusCloudLayer* layer)
    {
        return layer->GetStratocumulusUserData(context);
    }
    void PlaceCamera(const Vector3& position) { NimbaraTest::PlaceCameraAt(*context->GetCamera(), position); }
    // Gives the record a volume of nx x nz x ny cells, every occupancy `occupancy`, light 0,
    // densities 1.
    static void MakeVolume(StratocumulusCloudLayerTcsUserData* record, int nx, int nz, int ny, unsigned char occupancy)
    {
        record->nx = nx;
        record->nz = nz;
        record->ny = ny;
        const size_t n = static_cast<size_t>(nx) * nz * ny;
        record->volumeBytes.assign(2 * n, 0);
        for (size_t i = 0; i < n; ++i)
            record->volumeBytes[2 * i] = occupancy;
        record->cellDensities.assign(n, 1.0f);
    }
    static unsigned char Light(const StratocumulusCloudLayerTcsUserData* record, int i, int j, int k)
    {
        return record->volumeBytes[2 * ((static_cast<size_t>(k) * record->nz + j) * record->nx + i) + 1];
    }
};

// Grid, clouds and trimming ---------------------------------------------------------------------------------------

TEST(StratocumulusSeeding, FailsBeforeTheAtmosphereIsInitialised)
{
    Atmosphere atmosphere;
    StratocumulusCloudLayer layer(&atmosphere);
    EXPECT_FALSE(layer.SeedClouds(atmosphere, nullptr));
    EXPECT_EQ(layer.GetGridSizeX(), 0);
    EXPECT_EQ(layer.GetGridSizeY(), 0);
}

TEST_F(StratocumulusTest, TheFactoryMakesTheVolumeLayerWithItsSettings)
{
    Atmosphere::unitScale = 2;
    Start(kConfig);
    StratocumulusCloudLayer* layer = NewLayer(1000, 1000, 300);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetCloudType(), STRATOCUMULUS);
    EXPECT_TRUE(layer->HasMutex());
    EXPECT_TRUE(layer->CullsAsWhole());
    // Lengths in world units; the droplet density per cubic world centimetre.
    EXPECT_DOUBLE_EQ(layer->GetVoxelDimension(), 200);
    EXPECT_DOUBLE_EQ(layer->GetMaxSize(), 100000);
    EXPECT_DOUBLE_EQ(layer->GetDropletsPerCubicCm(), 25);
    EXPECT_DOUBLE_EQ(layer->GetInscatteringTerm(), 0.75);
    EXPECT_DOUBLE_EQ(layer->GetLightExponent(), 1);
    EXPECT_FALSE(layer->GetMoveCloudsWithWind());
    EXPECT_DOUBLE_EQ(layer->GetCoarseRelightCosine(), std::cos(GetPi() / 180));
    // Widths and lengths above the largest size are held at it.
    layer->SetBaseWidth(250000);
    layer->SetBaseLength(300);
    EXPECT_DOUBLE_EQ(layer->GetBaseWidth(), 100000);
    EXPECT_DOUBLE_EQ(layer->GetBaseLength(), 300);
}

TEST_F(StratocumulusTest, AVoxelDimensionBelowOneWarnsAndBecomesOne)
{
    Start(kConfig + "stratocumulus-voxel-dimension = 0.5\n");
    testing::internal::CaptureStdout();
    StratocumulusCloudLayer layer(atmosphere.get());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "warning: stratocumulus-voxel-dimension < 1. Verify Nimbara.config value is correct. "
                       "Clamping to 1\n");
    EXPECT_DOUBLE_EQ(layer.GetVoxelDimension(), 1);
}

// Without a generator no cloud is placed: the grid is sized, the empty volume is trimmed to two
// levels (times the thickness multiplier 1.5) and uploaded.
TEST_F(StratocumulusTest, SeedingSizesTheGridAndTrimsAnEmptyVolume)
{
    Start(kConfig + "stratocumulus-thickness-multiplier = 1.5\n");
    struct Case {
        const char* name;
        double width, length, thickness;
        int nx, nz, ny;
        double thicknessAfter;
    } cases[] = {
        {"10 x 5 x 4 trimmed to 2 levels", 1000, 500, 300, 10, 5, 2, 300},
        {"narrower than a voxel", 50, 500, 300, 1, 5, 2, 300},
        {"thinner than a voxel", 1000, 500, 50, 10, 5, 1, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StratocumulusCloudLayer* layer = NewLayer(c.width, c.length, c.thickness);
        ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
        EXPECT_EQ(layer->GetGridSizeX(), c.nx);
        EXPECT_EQ(layer->GetGridSizeZ(), c.nz);
        EXPECT_EQ(layer->GetGridSizeY(), c.ny);
        EXPECT_DOUBLE_EQ(layer->GetThickness(), c.thicknessAfter);
        EXPECT_TRUE(layer->GetClouds(context).empty());
        EXPECT_EQ(layer->GetCell(0, 0, 0), nullptr);  // the cells are freed again
        StratocumulusCloudLayerTcsUserData* record = Record(layer);
        ASSERT_EQ(record->volumeBytes.size(), static_cast<size_t>(2 * c.nx * c.nz * c.ny));
        EXPECT_EQ(std::count(record->volumeBytes.begin(), record->volumeBytes.end(), 0),
                  static_cast<long>(record->volumeBytes.size()));
        EXPECT_NE(record->volumeTexture, nullptr);
    }
}

// Every seeding scales the configured thickness once: reseeding starts again from it, and a
// thickness the host sets in between is the new configured one.
TEST_F(StratocumulusTest, ReseedingAppliesTheThicknessMultiplierOnce)
{
    Start(kConfig + "stratocumulus-thickness-multiplier = 2\n");
    StratocumulusCloudLayer* layer = NewLayer(1000, 500, 50);
    struct Step {
        double hostThickness;  // 0: left as it is
        double after;
    };
    for (const Step& s : {Step{0, 100}, Step{0, 100}, Step{0, 100}, Step{70, 140}, Step{0, 140}}) {
        if (s.hostThickness > 0)
            layer->SetThickness(s.hostThickness);
        ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
        EXPECT_DOUBLE_EQ(layer->GetThickness(), s.after);
        EXPECT_EQ(layer->GetGridSizeY(), 1);
    }
}

TEST_F(StratocumulusTest, AGridTooLargeIsRefusedAndChangesNothing)
{
    Start(kConfig + "stratocumulus-voxel-dimension = 1\n");
    StratocumulusCloudLayer* layer = NewLayer(20000, 20000, 300);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(layer->SeedClouds(*atmosphere, context));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too large"), std::string::npos);
    EXPECT_EQ(layer->GetGridSizeX(), 0);
    EXPECT_DOUBLE_EQ(layer->GetThickness(), 300);
}

// A 10 x 10 x 5 grid of 100 m cells; a cloud 900 x 900 x 300 has hx = hz = 4 and H = 3, so its
// centre cell can only be (5, 5) and its cells are i, j in 1 .. 8 and k in 1 .. 3.
TEST_F(StratocumulusTest, ACloudBecomesAHalfEllipsoidOfProbabilities)
{
    Start(kConfig);
    StratocumulusCloudLayer* layer = NewLayer(1000, 1000, 400);
    ASSERT_TRUE(layer->AllocateVoxels());
    layer->InitCoverageMap();
    const Vector3 base(0, 1000, 0);
    layer->AddCloudEllipsoid(900, 900, 300, base, atmosphere.get(), context);
    ASSERT_EQ(layer->GetClouds(context).size(), 1u);
    auto* cloud = dynamic_cast<StratocumulusCloud*>(layer->GetClouds(context)[0]);
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->GetLocalOffset(), Vector3(0, 100, 0));
    EXPECT_EQ(cloud->GetWorldPosition(context), Vector3(0, 1100, 0));
    double w = 0, d = 0, h = 0;
    cloud->GetSize(w, d, h);
    EXPECT_EQ(Vector3(w, d, h), Vector3(900, 900, 300));
    // The footprint: 8 x 8 of the 100 columns.
    EXPECT_FLOAT_EQ(layer->GetCoverage(), 0.64f);

    struct Case {
        int i, j, k;
        double w;  // -1: outside the ellipsoid, probabilities untouched
    } cases[] = {
        {5, 5, 1, 1.0}, {5, 5, 3, 1 - 4.0 / 9}, {1, 5, 1, 0.0}, {3, 4, 2, 1 - (1.0 / 16 + 4.0 / 16 + 1.0 / 9)},
        {0, 5, 1, -1},  {9, 5, 1, -1},          {5, 5, 0, -1},  {5, 5, 4, -1},
        {2, 2, 1, -1},  // 1 - (9 + 9) / 16 < 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.i << "," << c.j << "," << c.k);
        const StratocumulusCell* cell = layer->GetCell(c.i, c.j, c.k);
        ASSERT_NE(cell, nullptr);
        if (c.w < 0) {
            EXPECT_FLOAT_EQ(cell->extinctionProbability, 1);
            EXPECT_FLOAT_EQ(cell->activationProbability, 0);
            EXPECT_FLOAT_EQ(cell->humidityProbability, 0);
            continue;
        }
        EXPECT_FLOAT_EQ(cell->humidityProbability, static_cast<float>(c.w * 0.2));
        EXPECT_FLOAT_EQ(cell->activationProbability, static_cast<float>(c.w * 0.3));
        EXPECT_FLOAT_EQ(cell->extinctionProbability, static_cast<float>((1 - c.w) * 0.1));
    }

    // A size not larger than a cell along every axis adds nothing.
    layer->AddCloudEllipsoid(900, 100, 300, base, atmosphere.get(), context);
    EXPECT_EQ(layer->GetClouds(context).size(), 1u);
    layer->DeleteCoverageMap();
    layer->FreeVoxels();
}

// A cloud wider than the grid of a bounded layer still lands on the grid.
TEST_F(StratocumulusTest, ACloudWiderThanTheGridStaysOnIt)
{
    Start(kConfig);
    StratocumulusCloudLayer* layer = NewLayer(500, 500, 300);
    ASSERT_TRUE(layer->AllocateVoxels());
    for (int n = 0; n < 20; ++n)
        layer->AddCloudEllipsoid(1500, 1500, 300, Vector3(0, 1000, 0), atmosphere.get(), context);
    ASSERT_EQ(layer->GetClouds(context).size(), 20u);
    for (Cloud* cloud : layer->GetClouds(context)) {
        const Vector3& offset = cloud->GetLocalOffset();
        EXPECT_GE(offset.x, -250);
        EXPECT_LE(offset.x, 550);
    }
    // Every column of the grid lies inside such a cloud somewhere.
    EXPECT_LT(layer->GetCell(2, 2, 1)->extinctionProbability, 1);
    layer->FreeVoxels();
}

// Three columns along x, levels 1 and 2 grown (level 0 never), every draw 0.5. Step one: the
// middle bottom cell activates by its probability, and its later neighbour, humid, activates from
// it in the same step. Step two: the first cell activates from the middle one; the middle one,
// active before, turns to cloud (extinction 0), the last one does not (extinction 1).
TEST_F(StratocumulusTest, GrowthFollowsTheAutomatonCellByCell)
{
    Start(kConfig);
    StratocumulusCloudLayer* layer = NewLayer(300, 100, 200);
    ASSERT_TRUE(layer->AllocateVoxels());
    ASSERT_EQ(layer->GetGridSizeY(), 3);
    layer->GetCell(0, 0, 1)->flags = StratocumulusCell::kHumidity;
    layer->GetCell(2, 0, 1)->flags = StratocumulusCell::kHumidity;
    layer->GetCell(1, 0, 1)->activationProbability = 1;
    layer->GetCell(1, 0, 1)->extinctionProbability = 0;
    ScriptedRandom random;

    auto flags = [&](int i, int k) { return static_cast<int>(layer->GetCell(i, 0, k)->flags); };
    const int cloud = StratocumulusCell::kCloud, act = StratocumulusCell::kActivation,
              humid = StratocumulusCell::kHumidity;
    layer->IncrementGrowth(&random);
    EXPECT_EQ(random.draws, 18);  // three per visited cell
    EXPECT_EQ(flags(0, 1), humid);
    EXPECT_EQ(flags(1, 1), act);
    EXPECT_EQ(flags(2, 1), act | humid);
    EXPECT_EQ(flags(1, 2), 0);  // activated neighbour, but not humid

    layer->IncrementGrowth(&random);
    EXPECT_EQ(random.draws, 36);
    EXPECT_EQ(flags(0, 1), act | humid);
    EXPECT_EQ(flags(1, 1), act | cloud);
    EXPECT_EQ(flags(2, 1), 0);
    EXPECT_EQ(flags(1, 0), 0);
    layer->FreeVoxels();
}

TEST_F(StratocumulusTest, TrimmingKeepsTwoLevelsAboveTheHighestCloud)
{
    Start(kConfig);
    struct Case {
        int cloudLevel;  // -1: no cloud
        int ny;
        double thickness;
    } cases[] = {{-1, 2, 200}, {2, 4, 400}, {3, 5, 500}, {4, 6, 500}, {5, 6, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cloudLevel);
        StratocumulusCloudLayer* layer = NewLayer(300, 200, 500);
        ASSERT_TRUE(layer->AllocateVoxels());
        ASSERT_EQ(layer->GetGridSizeY(), 6);
        if (c.cloudLevel >= 0)
            layer->GetCell(2, 1, c.cloudLevel)->flags = StratocumulusCell::kCloud;
        layer->TrimExcessVoxels();
        EXPECT_EQ(layer->GetGridSizeY(), c.ny);
        EXPECT_DOUBLE_EQ(layer->GetThickness(), c.thickness);
        if (c.cloudLevel >= 0) {
            EXPECT_EQ(layer->GetCell(2, 1, c.cloudLevel)->flags, StratocumulusCell::kCloud);
        }
        EXPECT_EQ(layer->GetCell(0, 0, c.ny), nullptr);
        layer->FreeVoxels();
    }
}

// Bytes in x, then z, then y order: occupancy 255 for cloud cells, light 0; densities 1 - 0.1 r.
TEST_F(StratocumulusTest, TheVolumeHoldsOccupancyLightAndDensities)
{
    Start(kConfig);
    StratocumulusCloudLayer* layer = NewLayer(300, 200, 100);
    ASSERT_TRUE(layer->AllocateVoxels());
    ASSERT_EQ(layer->GetGridSizeY(), 2);
    layer->GetCell(2, 0, 0)->flags = StratocumulusCell::kCloud;
    layer->GetCell(1, 1, 1)->flags = StratocumulusCell::kCloud | StratocumulusCell::kHumidity;
    layer->GetCell(0, 1, 1)->flags = StratocumulusCell::kActivation;
    ScriptedRandom random;
    for (int n = 0; n < 12; ++n)
        random.script.push_back(n / 11.0);
    const size_t before = log.calls.size();
    layer->UploadVolumeTexture(&random, context);

    StratocumulusCloudLayerTcsUserData* record = Record(layer);
    ASSERT_EQ(record->volumeBytes.size(), 24u);
    const std::vector<unsigned char> expected = {0, 0, 0, 0, 255, 0, 0, 0, 0,   0, 0, 0,
                                                 0, 0, 0, 0, 0,   0, 0, 0, 255, 0, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(record->volumeBytes.begin(), record->volumeBytes.end()), expected);
    ASSERT_EQ(record->cellDensities.size(), 12u);
    for (int n = 0; n < 12; ++n)
        EXPECT_FLOAT_EQ(record->cellDensities[n], 1.0f - 0.1f * static_cast<float>(n / 11.0)) << n;
    EXPECT_EQ(record->nx, 3);
    EXPECT_EQ(record->nz, 2);
    EXPECT_EQ(record->ny, 2);
    // A bounded layer's volume does not repeat.
    const NimbaraFake::FakeCall* load = log.Last("Load3DTextureLA");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(Args(load->args.begin() + 1, load->args.begin() + 4), (Args{"3", "2", "2"}));
    EXPECT_EQ(Args(load->args.begin() + 5, load->args.begin() + 9), (Args{"false", "false", "false", "null"}));

    // Uploading again replaces the texture.
    layer->UploadVolumeTexture(&random, context);
    EXPECT_EQ(NimbaraTest::NamesAmong(log, {"ReleaseTexture", "Load3DTextureLA"}, before),
              (std::vector<std::string>{"Load3DTextureLA", "ReleaseTexture", "Load3DTextureLA"}));
    layer->FreeVoxels();
}

TEST_F(StratocumulusTest, SeedingWithAGeneratorIsRepeatableForOneSeed)
{
    Start(kConfig + "stratocumulus-generation-model = random\n"
                    "stratocumulus-generation-min-size = 600\n"
                    "stratocumulus-generation-max-size = 600\n"
                    "stratocumulus-vapor-probability = 1\n"
                    "stratocumulus-transition-probability = 1\n"
                    "stratocumulus-extinction-probability = 0.05\n");
    auto seed = [&](StratocumulusCloudLayer* layer) {
        atmosphere->GetRandomNumberGenerator()->SetSeed(7);
        EXPECT_TRUE(layer->SeedClouds(*atmosphere, context));
        StratocumulusCloudLayerTcsUserData* record = Record(layer);
        return std::vector<unsigned char>(record->volumeBytes.begin(), record->volumeBytes.end());
    };
    StratocumulusCloudLayer* first = NewLayer(2000, 2000, 400);
    first->SetDensity(0.5);
    const size_t before = log.calls.size();
    const std::vector<unsigned char> bytes = seed(first);
    // 20 x 20 x 5 cells; the clouds (H = 6) grow into the top levels, so nothing is cut.
    EXPECT_EQ(first->GetGridSizeX(), 20);
    EXPECT_EQ(first->GetGridSizeY(), 5);
    ASSERT_FALSE(first->GetClouds(context).empty());
    for (Cloud* cloud : first->GetClouds(context)) {
        double w = 0, d = 0, h = 0;
        cloud->GetSize(w, d, h);
        EXPECT_EQ(Vector3(w, d, h), Vector3(600, 600, 600));
        // Centre cells 4 .. 16 keep the cloud off the border.
        const Vector3& offset = cloud->GetLocalOffset();
        EXPECT_GE(offset.x, 400 - 1000);
        EXPECT_LE(offset.x, 1600 - 1000);
        EXPECT_DOUBLE_EQ(offset.y, 100);
    }
    long occupied = 0;
    for (size_t i = 0; i < bytes.size(); i += 2)
        occupied += bytes[i] == 255;
    EXPECT_GT(occupied, 0);
    // The box indices and both programs; seeding runs in immediate mode.
    IndexBuffer* indices = Record(first)->indexBuffer;
    ASSERT_NE(indices, nullptr);
    ASSERT_TRUE(indices->LockBuffer());
    EXPECT_EQ(
        std::vector<unsigned int>(indices->GetIndices(), indices->GetIndices() + 48),
        std::vector<unsigned int>(StratocumulusCloudLayer::kBoxIndices, StratocumulusCloudLayer::kBoxIndices + 48));
    indices->UnlockBuffer();
    std::vector<std::string> shaders;
    for (size_t i = before; i < log.calls.size(); ++i)
        if (log.calls[i].name == "LoadShaderFromFile")
            shaders.push_back(log.calls[i].args.at(0));
    EXPECT_EQ(shaders, (std::vector<std::string>{"Shaders/Stratocumulus.cg", "Shaders/StratocumulusHDR.cg"}));

    StratocumulusCloudLayer* second = NewLayer(2000, 2000, 400);
    second->SetDensity(0.5);
    EXPECT_EQ(seed(second), bytes);
    EXPECT_EQ(second->GetClouds(context).size(), first->GetClouds(context).size());
}

// With no extra run only the first run's clouds are placed; an extra run adds more to them.
TEST_F(StratocumulusTest, ExtraGenerationRunsFollowTheFirst)
{
    const std::string generator = kConfig + "stratocumulus-generation-model = random\n"
                                            "stratocumulus-generation-min-size = 300\n"
                                            "stratocumulus-generation-max-size = 900\n";
    std::vector<Vector3> offsets[2];
    for (int runs = 0; runs < 2; ++runs) {
        Start(generator + "stratocumulus-max-extra-generation-runs = " + std::to_string(runs) + "\n");
        StratocumulusCloudLayer* layer = NewLayer(5000, 5000, 300);
        layer->SetDensity(0.9);
        atmosphere->GetRandomNumberGenerator()->SetSeed(3);
        ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
        for (Cloud* cloud : layer->GetClouds(context))
            offsets[runs].push_back(cloud->GetLocalOffset());
        atmosphere.reset();
    }
    ASSERT_FALSE(offsets[0].empty());
    ASSERT_GT(offsets[1].size(), offsets[0].size());
    EXPECT_EQ(std::vector<Vector3>(offsets[1].begin(), offsets[1].begin() + static_cast<long>(offsets[0].size())),
              offsets[0]);
}

// A generator whose clouds are too small to ever add up to its coverage (each adds about 1e-300 of
// the area) ends its run all the same.
TEST_F(StratocumulusTest, AGeneratorThatNeverReachesItsCoverageStillEnds)
{
    Start(kConfig + "stratocumulus-generation-model = random\n"
                    "stratocumulus-generation-min-size = 1e-150\n"
                    "stratocumulus-generation-max-size = 1e-150\n");
    StratocumulusCloudLayer* layer = NewLayer(1000, 1000, 300);
    EXPECT_TRUE(layer->SeedClouds(*atmosphere, context));
    EXPECT_TRUE(layer->GetClouds(context).empty());
}

// Seeding again rebuilds the volume, with another height here: its light is swept afresh, and an
// incremental round of the old volume does not go on in it.
TEST_F(StratocumulusTest, ReseedingRelightsTheNewVolume)
{
    Start(kConfig);
    StratocumulusCloudLayer* layer = NewLayer(300, 200, 500);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    StratocumulusCloudLayerTcsUserData* record = Record(layer);
    ASSERT_EQ(record->ny, 2);
    record->lightDirection = Vector3(0, 1, 0);
    int first = 0, end = 0;
    ASSERT_EQ(layer->ComputeVolumeLighting(first, end, context), 2);
    const double a = 0.5 * GetPi() / 180;
    record->lightDirection = Vector3(std::sin(a), std::cos(a), 0);
    ASSERT_EQ(layer->ComputeVolumeLighting(first, end, context), 1);
    ASSERT_EQ(record->sliceCounter, 1);

    layer->SetThickness(50);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    ASSERT_EQ(record->ny, 1);
    EXPECT_TRUE(record->relightNow);
    EXPECT_EQ(record->sliceCounter, 0);
    EXPECT_EQ(layer->ComputeVolumeLighting(first, end, context), 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 1);
}

// Light sweep -------------------------------------------------------------------------------------------------------

// Overhead light: the step is (0, 0, 1) in texture axes, so each level samples the level below it
// (the bottom one itself). Occupied cells scale by f = t + albedo x inscattering, empty ones pass
// the light on; x and z do not change.
TEST_F(StratocumulusTest, AnOverheadLightSweepsLevelByLevel)
{
    Start(kConfig);
    StratocumulusCloudLayer* layer = NewLayer(200, 100, 200);
    StratocumulusCloudLayerTcsUserData* record = Record(layer);
    MakeVolume(record, 2, 1, 3, 255);
    record->volumeBytes[2 * 1] = 0;   // column x = 1 is clear at level 0
    record->volumeBytes[2 * 3] = 0;   // and at level 1
    record->volumeBytes[2 * 5] = 0;   // and at level 2
    record->cellDensities[4] = 0.5f;  // (0, 0, 2)
    record->lightDirection = Vector3(0, 1, 0);

    int first = -1, end = -1;
    EXPECT_EQ(layer->ComputeVolumeLighting(first, end, context), 3);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 3);
    EXPECT_FALSE(record->relightNow);
    const double e = layer->GetExtinctionCoefficient();
    const float t = static_cast<float>(std::exp(static_cast<double>(static_cast<float>(-100 * e))));
    const float f = static_cast<float>(t + 0.9 * 0.75);
    const int level0 = static_cast<int>(f * 1.0f * 255.0f);
    const int level1 = static_cast<int>(f * 1.0f * static_cast<float>(level0));
    // Level 2 samples level 1 and takes the density of the cell it samples, 1.
    const int level2 = static_cast<int>(f * 1.0f * static_cast<float>(level1));
    EXPECT_EQ(Light(record, 0, 0, 0), level0);
    EXPECT_EQ(Light(record, 0, 0, 1), level1);
    EXPECT_EQ(Light(record, 0, 0, 2), level2);
    EXPECT_EQ(Light(record, 1, 0, 0), 255);
    EXPECT_EQ(Light(record, 1, 0, 2), 255);

    // The same direction again: nothing to do, nothing changes.
    const NbVector<unsigned char> lit = record->volumeBytes;
    EXPECT_EQ(layer->ComputeVolumeLighting(first, end, context), 0);
    EXPECT_EQ(record->volumeBytes, lit);
}

// A cloud factor far above 1 (here about 1e10) would give products past any int; the light
// bytes are held at 255 instead of wrapping round to dark.
TEST_F(StratocumulusTest, ALightFactorFarAboveOneKeepsTheBytesAtFull)
{
    Start(kConfig + "stratocumulus-inscattering-term = 1e10\n");
    StratocumulusCloudLayer* layer = NewLayer(200, 100, 200);
    StratocumulusCloudLayerTcsUserData* record = Record(layer);
    MakeVolume(record, 2, 1, 3, 255);
    record->lightDirection = Vector3(0, 1, 0);
    int first = 0, end = 0;
    ASSERT_EQ(layer->ComputeVolumeLighting(first, end, context), 3);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(Light(record, i, 0, k), 255) << i << "," << k;
}

TEST_F(StratocumulusTest, SmallTurnsSpreadOverFramesLargeOnesRelightAtOnce)
{
    Start(kConfig);
    StratocumulusCloudLayer* layer = NewLayer(200, 100, 200);
    StratocumulusCloudLayerTcsUserData* record = Record(layer);
    MakeVolume(record, 2, 1, 3, 255);
    record->lightDirection = Vector3(0, 1, 0);
    int first = 0, end = 0;
    ASSERT_EQ(layer->ComputeVolumeLighting(first, end, context), 3);

    auto turned = [](double degrees) {
        const double a = degrees * GetPi() / 180;
        return Vector3(std::sin(a), std::cos(a), 0);
    };
    // Half a degree: one level per frame for three frames, then nothing.
    record->lightDirection = turned(0.5);
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(layer->ComputeVolumeLighting(first, end, context), 1);
        EXPECT_EQ(first, level);
        EXPECT_EQ(end, level + 1);
        EXPECT_GT(record->litLightDirection.Dot(turned(0.5)), 1 - 1e-12);
    }
    EXPECT_EQ(record->sliceCounter, 0);
    EXPECT_EQ(layer->ComputeVolumeLighting(first, end, context), 0);

    // Two degrees: every level now.
    record->lightDirection = turned(2.5);
    EXPECT_EQ(layer->ComputeVolumeLighting(first, end, context), 3);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 3);

    // A draw with `invalid` set relights everything on the next sweep, whatever the direction.
    Camera* camera = context->GetCamera();
    CameraPosition position(camera);
    const Vector3 direction = turned(2.5);
    const Color colour(1, 1, 1, 1);
    layer->Draw(0, &direction, &colour, true, false, 0, nullptr, false, atmosphere.get(), camera, camera, &position,
                true, context);
    EXPECT_TRUE(record->relightNow);
    EXPECT_EQ(layer->ComputeVolumeLighting(first, end, context), 3);
}

// A light from below walks the levels downward and uploads only the changed level.
TEST_F(StratocumulusTest, AnIncrementalSweepUploadsOneLevel)
{
    Start(kConfig);
    StratocumulusCloudLayer* layer = NewLayer(300, 200, 300);
    StratocumulusCloudLayerTcsUserData* record = Record(layer);
    MakeVolume(record, 3, 2, 4, 0);
    record->volumeTexture = nullptr;
    record->lightDirection = Vector3(0, -1, 0);
    layer->UpdateVolumeLighting(context);
    const NimbaraFake::FakeCall* all = log.Last("SubLoad3DTextureLA");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(Args(all->args.begin() + 1, all->args.begin() + 9), (Args{"3", "2", "4", "0", "0", "0", "6", "12"}));

    const double a = 0.5 * GetPi() / 180;
    record->lightDirection = Vector3(std::sin(a), -std::cos(a), 0);
    layer->UpdateVolumeLighting(context);
    const NimbaraFake::FakeCall* one = log.Last("SubLoad3DTextureLA");
    // The first level of the round is the top one (ny - 1 - 0).
    EXPECT_EQ(Args(one->args.begin() + 1, one->args.begin() + 9), (Args{"3", "2", "1", "0", "0", "3", "6", "12"}));
    const size_t uploads = log.Count("SubLoad3DTextureLA");
    record->sliceCounter = 0;
    layer->UpdateVolumeLighting(context);
    EXPECT_EQ(log.Count("SubLoad3DTextureLA"), uploads);
}

// Point tests and wind
// -------------------------------------------------------------------------------------------------

TEST_F(StratocumulusTest, InsideAndPrecipitationFollowTheSlab)
{
    Start(kConfig);
    StratocumulusCloudLayer* infinite = NewLayer(1000, 1000, 300, true);
    double depth = -1;
    EXPECT_TRUE(infinite->IsInsideCloud(5000, 1010, -7000, context, &depth));
    EXPECT_DOUBLE_EQ(depth, 10);
    EXPECT_FALSE(infinite->IsInsideCloud(0, 1301, 0, context, &depth));
    EXPECT_DOUBLE_EQ(depth, 0);

    StratocumulusCloudLayer* bounded = NewLayer(1000, 1000, 300);
    // No cloud boxes: inside the slab but in no cloud.
    EXPECT_FALSE(bounded->IsInsideCloud(0, 1100, 0, context, &depth));

    struct Case {
        const char* name;
        StratocumulusCloudLayer* layer;
        Vector3 camera;
        bool rain;
    } cases[] = {
        {"under the bounded layer", bounded, {400, 0, -500}, true},
        {"beside it", bounded, {600, 0, 0}, false},
        {"above its base", bounded, {0, 1001, 0}, false},
        {"far under the infinite layer", infinite, {90000, 500, 90000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceCamera(c.camera);
        EXPECT_FALSE(c.layer->HasPrecipitationAtCameraPosition(nullptr, context));
        c.layer->SetPrecipitation(1, 5, 1, 100, false);
        EXPECT_EQ(c.layer->HasPrecipitationAtCameraPosition(nullptr, context), c.rain);
        c.layer->SetPrecipitation(0, 0, 0, 0, false);
    }
}

TEST_F(StratocumulusTest, WindMovesABoundedBoxAndScrollsAnInfiniteVolume)
{
    Start(kConfig + "update-stratocumulus-clouds-with-wind = true\n");
    StratocumulusCloudLayer* infinite = NewLayer(1000, 1000, 300, true);
    StratocumulusCloudLayer* bounded = NewLayer(1000, 1000, 300);
    ASSERT_TRUE(bounded->GetMoveCloudsWithWind());
    auto* cloud = new StratocumulusCloud(bounded, 0.5);
    cloud->SetWorldPosition(Vector3(10, 1100, 20));
    bounded->AddCloud(cloud, context);

    infinite->MoveClouds(3, 1, -4, context);
    EXPECT_EQ(infinite->GetMoveOffset(), Vector3(3, 1, -4));
    EXPECT_EQ(infinite->GetNoiseOffset(), Vector3(3, 1, -4));
    double east = -1, north = -1;
    infinite->GetLayerPosition(east, north, context);
    EXPECT_EQ(east, 0);
    EXPECT_EQ(north, 0);

    bounded->MoveClouds(3, 1, -4, context);
    EXPECT_EQ(bounded->GetMoveOffset(), Vector3());
    EXPECT_EQ(bounded->GetNoiseOffset(), Vector3(3, 1, -4));
    bounded->GetLayerPosition(east, north, context);
    EXPECT_EQ(east, 3);
    EXPECT_EQ(north, -4);
    EXPECT_EQ(bounded->GetBaseAltitude(context), 1001);
    EXPECT_EQ(cloud->GetWorldPosition(context), Vector3(13, 1101, 16));
    EXPECT_EQ(cloud->GetLocalOffset(), Vector3());
}

// The box and its texture coordinates ---------------------------------------------------------------------------------

// A bounded layer 1000 x 500 x 300 on a base at 1000 seen from (100, 0, 50): the corners in eye
// space and (u, v, s) 0 or 1 at the corners.
TEST_F(StratocumulusTest, TheBoundedBoxHasItsCornersAndTextureCoordinates)
{
    Start(kConfig);
    PlaceCamera(Vector3(100, 0, 50));
    StratocumulusCloudLayer* layer = NewLayer(1000, 500, 300);
    layer->SetLayerPosition(0, 0, context);
    Camera* camera = context->GetCamera();
    CameraPosition position(camera);
    layer->ComputeBoundingBox(atmosphere.get(), camera, camera, &position, context);
    VertexBuffer* vertices = Record(layer)->vertexBuffer;
    ASSERT_NE(vertices, nullptr);
    ASSERT_TRUE(vertices->LockBuffer());
    const Vertex* v = vertices->GetVertices();
    ASSERT_NE(v, nullptr);
    struct Corner {
        double x, y, z, u, vv, s;
    } corners[8] = {
        {-500, 1000, 250, 0, 0, 1}, {-500, 1300, 250, 0, 1, 1},  {500, 1300, 250, 1, 1, 1},
        {500, 1000, 250, 1, 0, 1},  {-500, 1000, -250, 0, 0, 0}, {-500, 1300, -250, 0, 1, 0},
        {500, 1300, -250, 1, 1, 0}, {500, 1000, -250, 1, 0, 0},
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, static_cast<float>(corners[i].x - 100));
        EXPECT_FLOAT_EQ(v[i].y, static_cast<float>(corners[i].y));
        EXPECT_FLOAT_EQ(v[i].z, static_cast<float>(corners[i].z - 50));
        EXPECT_FLOAT_EQ(v[i].w, 1);
        EXPECT_NEAR(v[i].u, corners[i].u, 1e-6);
        EXPECT_NEAR(v[i].v, corners[i].vv, 1e-6);
        EXPECT_NEAR(v[i].s, corners[i].s, 1e-6);
        // Fade 1 times the layer alpha 0.8.
        EXPECT_FLOAT_EQ(v[i].a, 0.8f);
        EXPECT_FLOAT_EQ(v[i].r, 0.8f);
    }
    vertices->UnlockBuffer();
    EXPECT_EQ(Record(layer)->originTexCoords, Vector3());
}

// An infinite layer's box stays centred on the camera while it moves; its volume scrolls instead.
TEST_F(StratocumulusTest, TheInfiniteBoxFollowsTheCamera)
{
    Start(kConfig);
    StratocumulusCloudLayer* layer = NewLayer(1000, 500, 300, true);
    StratocumulusCloudLayerTcsUserData* record = Record(layer);
    Camera* camera = context->GetCamera();
    auto boxAt = [&](const Vector3& where) {
        PlaceCamera(where);
        CameraPosition position(camera);
        layer->ComputeBoundingBox(atmosphere.get(), camera, camera, &position, context);
        std::vector<float> values;
        EXPECT_TRUE(record->vertexBuffer->LockBuffer());
        const Vertex* v = record->vertexBuffer->GetVertices();
        for (int i = 0; i < 8; ++i)
            values.insert(values.end(), {v[i].x, v[i].y, v[i].z, v[i].u, v[i].v, v[i].s});
        record->vertexBuffer->UnlockBuffer();
        return values;
    };
    const std::vector<float> first = boxAt(Vector3(0, 200, 0));
    const Vector3 origin = record->originTexCoords;
    const std::vector<float> second = boxAt(Vector3(250, 200, -100));
    EXPECT_EQ(first, second);
    EXPECT_NEAR(record->originTexCoords.x - origin.x, 250.0 / 1000, 1e-12);
    EXPECT_NEAR(record->originTexCoords.z - origin.z, -100.0 / 500, 1e-12);
    // Corner 0 is half the box west and south of the camera, on the base 800 above it.
    EXPECT_FLOAT_EQ(first[0], -500);
    EXPECT_FLOAT_EQ(first[1], 800);
    EXPECT_FLOAT_EQ(first[2], 250);
    EXPECT_NEAR(first[3], 0, 1e-6);
    EXPECT_NEAR(first[4], 0, 1e-6);
    EXPECT_NEAR(first[5], 1, 1e-6);
    // Corner 6: the far top corner.
    EXPECT_NEAR(first[6 * 6 + 3], 1, 1e-6);
    EXPECT_NEAR(first[6 * 6 + 4], 1, 1e-6);
    EXPECT_NEAR(first[6 * 6 + 5], 0, 1e-6);
}

// Drawing
// ---------------------------------------------------------------------------------------------------------------

class StratocumulusDrawTest : public StratocumulusTest
{
protected:
    // A seeded 1000 x 1000 x 300 layer on a base at 1000; constants have locations 100 + their
    // index in the record.
    void SetUpLayer()
    {
        for (int i = 0; i < StratocumulusShaderConstantLocations::kCount; ++i)
            log.constantLocations[StratocumulusShaderConstantLocations::kNames[i]] = 100 + i;
        Start(kConfig);
        layer = NewLayer(1000, 1000, 300);
        ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    }
    // Pass 1 of the layer's Draw, then the renderer's translucent list; the calls made from there.
    size_t DrawOnce(const Vector3& lightDirection = Vector3(0, 1, 0))
    {
        Camera* camera = context->GetCamera();
        CameraPosition position(camera);
        const Color colour(1, 0.5f, 0.25f, 1);
        const size_t from = log.calls.size();
        layer->Draw(1, &lightDirection, &colour, false, false, 0, nullptr, false, atmosphere.get(), camera, camera,
                    &position, true, context);
        const BillboardMatrix orientation(camera);
        renderer->SortAndDrawBlendedObjects(true, false, atmosphere.get(), camera, camera, &orientation, &position, 0,
                                            context);
        renderer->ClearBlendedObjects();
        return from;
    }
    std::vector<int> StripStarts(size_t from) const
    {
        std::vector<int> starts;
        for (size_t i = from; i < log.calls.size(); ++i)
            if (log.calls[i].name == "DrawStrip")
                starts.push_back(std::stoi(log.calls[i].args.at(1)));
        return starts;
    }
    const NimbaraFake::FakeCall* Constant(const std::string& name, size_t from) const
    {
        int location = -1;
        for (int i = 0; i < StratocumulusShaderConstantLocations::kCount; ++i)
            if (name == StratocumulusShaderConstantLocations::kNames[i])
                location = 100 + i;
        const NimbaraFake::FakeCall* found = nullptr;
        for (size_t i = from; i < log.calls.size(); ++i)
            if ((log.calls[i].name == "SetConstantVector4AtLocation" ||
                 log.calls[i].name == "SetConstantMatrix4AtLocation") &&
                log.calls[i].args.at(1) == std::to_string(location))
                found = &log.calls[i];
        return found;
    }

    StratocumulusCloudLayer* layer = nullptr;
};

TEST_F(StratocumulusDrawTest, TheDrawSetsItsStateAndConstantsAndDrawsSixStrips)
{
    SetUpLayer();
    PlaceCamera(Vector3(0, 0, 3000));
    const size_t from = DrawOnce();
    EXPECT_TRUE(layer->HasListener(renderer->GetListener()));
    EXPECT_EQ(
        NimbaraTest::NamesAmong(log,
                                {"SubLoad3DTextureLA", "EnableTexture3D", "Enable3DTexture", "BindShader", "DrawStrip",
                                 "UnbindShader", "DisableTexture"},
                                from),
        (std::vector<std::string>{"SubLoad3DTextureLA", "EnableTexture3D", "Enable3DTexture", "Enable3DTexture",
                                  "BindShader", "DrawStrip", "DrawStrip", "DrawStrip", "DrawStrip", "DrawStrip",
                                  "DrawStrip", "UnbindShader", "EnableTexture3D", "DisableTexture", "DisableTexture"}));
    EXPECT_EQ(StripStarts(from), (std::vector<int>{0, 4, 8, 12, 16, 20}));
    const NimbaraFake::FakeCall* strip = log.Last("DrawStrip");
    EXPECT_EQ(Args(strip->args.begin() + 2, strip->args.end()), (Args{"4", "8", "true", "ctx1"}));

    const NimbaraFake::FakeCall* round = Constant("nb_roundCenter", from);
    ASSERT_NE(round, nullptr);
    EXPECT_EQ(round->values, (std::vector<double>{0.5, 0.5, 4, 1}));
    const NimbaraFake::FakeCall* dims = Constant("nb_voxelDimensions", from);
    ASSERT_NE(dims, nullptr);
    const double ny = layer->GetGridSizeY();
    EXPECT_EQ(dims->values, (std::vector<double>{1000, 100 * ny, 1000, 1}));
    // The light colour as Draw prepared it; the sky light from the (black) ambient colour.
    const NimbaraFake::FakeCall* light = Constant("nb_lightColor", from);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->values, (std::vector<double>{1, 0.5, 0.25, 1}));
    const NimbaraFake::FakeCall* eye = Constant("nb_cameraTexCoords", from);
    ASSERT_NE(eye, nullptr);
    EXPECT_NEAR(eye->values[0], 0.5, 1e-6);
    EXPECT_NEAR(eye->values[2], 3.5, 1e-6);
    const double e = layer->GetExtinctionCoefficient();
    const NimbaraFake::FakeCall* extinction = Constant("nb_lightWorldDirAndExtinction", from);
    ASSERT_NE(extinction, nullptr);
    EXPECT_NEAR(extinction->values[3], 1 - std::exp(-e * 100), 1e-6);

    // The light did not move: the second frame uploads nothing.
    const size_t again = DrawOnce();
    EXPECT_EQ(NimbaraTest::NamesAmong(log, {"SubLoad3DTextureLA"}, again).size(), 0u);
    layer->ClearClouds(context);
    EXPECT_FALSE(layer->HasListener(renderer->GetListener()));
}

TEST_F(StratocumulusDrawTest, InsideTheBoxAndOrthographicViewsPickTheirStrips)
{
    SetUpLayer();
    PlaceCamera(Vector3(0, 1100, 0));
    EXPECT_EQ(StripStarts(DrawOnce()), (std::vector<int>{24, 28, 32, 36, 40, 44}));

    PlaceCamera(Vector3(0, 0, 0));
    context->GetCamera()->SetProjectionMatrix(Renderer::MakeOrthoMatrix(-1, 1, -1, 1, 1, 100, true));
    EXPECT_EQ(StripStarts(DrawOnce()), (std::vector<int>{0, 4}));
}

// A saved block whose box has only four vertices (every index naming one of them) is restored,
// but its box is not drawn: the strips would read past it.
TEST_F(StratocumulusDrawTest, ARestoredBoxTooSmallIsNotDrawn)
{
    SetUpLayer();
    std::stringstream saved;
    ASSERT_TRUE(layer->Serialize(saved, context));
    std::string bytes = saved.str();
    const int32_t four = 4;
    std::memcpy(&bytes[256], &four, 4);
    bytes.erase(260 + 48 * 4, 48 * 4);
    const size_t indices = 264 + 48 * 4;
    for (int i = 0; i < 48; ++i) {
        const uint32_t index = static_cast<uint32_t>(i % 4);
        std::memcpy(&bytes[indices + 4 * i], &index, 4);
    }
    std::stringstream in(bytes);
    ASSERT_TRUE(layer->Unserialize(*atmosphere, in, context));
    EXPECT_EQ(Record(layer)->vertexBuffer->GetCount(), 4);
    EXPECT_TRUE(StripStarts(DrawOnce()).empty());
}

TEST_F(StratocumulusDrawTest, NothingIsDrawnWithoutTheProgram)
{
    log.missingShaderFiles = {"Shaders/Stratocumulus.cg"};
    SetUpLayer();
    const size_t from = DrawOnce();
    EXPECT_TRUE(NimbaraTest::NamesAmong(log, {"DrawStrip", "BindShader", "EnableTexture3D"}, from).empty());
}

// Persistence
// -----------------------------------------------------------------------------------------------------------

TEST_F(StratocumulusTest, AnUnseededLayerSavesAnEmptyVolume)
{
    Start(kConfig);
    StratocumulusCloudLayer* layer = NewLayer(1000, 1000, 300);
    std::stringstream stream;
    ASSERT_TRUE(layer->Serialize(stream, context));
    const std::string bytes = stream.str();
    ASSERT_GT(bytes.size(), 264u);
    int32_t grid[3] = {-1, -1, -1};
    std::memcpy(grid, bytes.data() + 100, 12);
    EXPECT_EQ(grid[0], 0);
    EXPECT_EQ(grid[1], 0);
    EXPECT_EQ(grid[2], 0);
    // The box buffers are there (8 vertices, 48 indices); then the layer record (version 15)
    // follows at once, with no volume bytes between.
    int32_t count = 0;
    std::memcpy(&count, bytes.data() + 256, 4);
    ASSERT_EQ(count, 8);
    std::memcpy(&count, bytes.data() + 260 + 48 * 8, 4);
    ASSERT_EQ(count, 48);
    int32_t version = 0;
    std::memcpy(&version, bytes.data() + 264 + 48 * 8 + 4 * 48, 4);
    EXPECT_EQ(version, 15);
}

TEST_F(StratocumulusTest, ASavedLayerComesBackWithItsVolume)
{
    Start(kConfig + "stratocumulus-generation-model = random\n"
                    "stratocumulus-generation-min-size = 500\n"
                    "stratocumulus-generation-max-size = 800\n");
    StratocumulusCloudLayer* saved = NewLayer(2000, 1500, 400);
    ASSERT_TRUE(saved->SeedClouds(*atmosphere, context));
    saved->MoveClouds(5, 0, 7, context);
    StratocumulusCloudLayerTcsUserData* source = Record(saved);
    source->lightColor = Color(0.5f, 0.25f, 1, 1);
    source->lightDirection = Vector3(0, 1, 0);
    int first = 0, end = 0;
    saved->ComputeVolumeLighting(first, end, context);
    std::stringstream stream;
    ASSERT_TRUE(saved->Serialize(stream, context));
    const std::string bytes = stream.str();

    StratocumulusCloudLayer* restored = NewLayer(100, 100, 100);
    std::stringstream in(bytes);
    ASSERT_TRUE(restored->Unserialize(*atmosphere, in, context));
    StratocumulusCloudLayerTcsUserData* target = Record(restored);
    EXPECT_EQ(restored->GetGridSizeX(), saved->GetGridSizeX());
    EXPECT_EQ(restored->GetGridSizeY(), saved->GetGridSizeY());
    EXPECT_EQ(target->volumeBytes, source->volumeBytes);
    EXPECT_EQ(target->cellDensities.size(), source->cellDensities.size());
    EXPECT_EQ(target->lightColor, source->lightColor);
    EXPECT_EQ(target->lightDirection, source->lightDirection);
    EXPECT_EQ(restored->GetNoiseOffset(), Vector3(5, 0, 7));
    EXPECT_DOUBLE_EQ(restored->GetBaseWidth(), 2000);
    EXPECT_DOUBLE_EQ(restored->GetThickness(), saved->GetThickness());
    // No cloud objects come back, and the restored volume is named as restored data.
    EXPECT_TRUE(restored->GetClouds(context).empty());
    ASSERT_TRUE(target->indexBuffer->LockBuffer());
    EXPECT_EQ(
        std::vector<unsigned int>(target->indexBuffer->GetIndices(), target->indexBuffer->GetIndices() + 48),
        std::vector<unsigned int>(StratocumulusCloudLayer::kBoxIndices, StratocumulusCloudLayer::kBoxIndices + 48));
    target->indexBuffer->UnlockBuffer();
    EXPECT_NE(target->volumeTexture, nullptr);

    // A record cut short anywhere, or claiming an impossible grid, is refused and changes nothing.
    for (size_t cut : {size_t(40), size_t(150), size_t(270), bytes.size() - 600, bytes.size() - 10}) {
        SCOPED_TRACE(cut);
        StratocumulusCloudLayer* other = NewLayer(100, 100, 100);
        std::stringstream shorter(bytes.substr(0, cut));
        EXPECT_FALSE(other->Unserialize(*atmosphere, shorter, context));
        EXPECT_EQ(other->GetGridSizeX(), 0);
        EXPECT_TRUE(Record(other)->volumeBytes.empty());
        EXPECT_DOUBLE_EQ(other->GetBaseWidth(), 100);
    }
    std::string huge = bytes;
    const int32_t big = 1 << 20;
    std::memcpy(&huge[100], &big, 4);
    std::stringstream hugeStream(huge);
    StratocumulusCloudLayer* other = NewLayer(100, 100, 100);
    EXPECT_FALSE(other->Unserialize(*atmosphere, hugeStream, context));
    // An index past the saved vertices.
    std::string badIndex = bytes;
    const uint32_t outside = 8;
    std::memcpy(&badIndex[264 + 48 * 8], &outside, 4);
    std::stringstream badIndexStream(badIndex);
    EXPECT_FALSE(other->Unserialize(*atmosphere, badIndexStream, context));
    EXPECT_EQ(other->GetGridSizeX(), 0);
}

TEST(StratocumulusCloudRecord, SeventyTwoBytesRoundTrip)
{
    StratocumulusCloud cloud(nullptr, 0.25);
    cloud.SetWorldPosition(Vector3(1, 2, 3));
    cloud.SetSize(400, 500, 600);
    cloud.SetLocalOffset(Vector3(-7, 8, 9));
    std::stringstream stream;
    ASSERT_TRUE(cloud.Serialize(stream, nullptr));
    ASSERT_EQ(stream.str().size(), 72u);
    double fields[9] = {};
    std::memcpy(fields, stream.str().data(), 72);
    // World position, width, height, depth, local offset.
    EXPECT_EQ(std::vector<double>(fields, fields + 9), (std::vector<double>{1, 2, 3, 400, 600, 500, -7, 8, 9}));

    StratocumulusCloud back(nullptr, 0.5);
    ASSERT_TRUE(back.Unserialize(stream, nullptr));
    double w = 0, d = 0, h = 0;
    back.GetSize(w, d, h);
    EXPECT_EQ(Vector3(w, d, h), Vector3(400, 500, 600));
    EXPECT_EQ(back.GetWorldPosition(nullptr), Vector3(1, 2, 3));
    EXPECT_EQ(back.GetLocalOffset(), Vector3(-7, 8, 9));
    EXPECT_TRUE(back.Cull(nullptr, nullptr));

    std::stringstream shorter(stream.str().substr(0, 71));
    StratocumulusCloud untouched(nullptr, 0.5);
    EXPECT_FALSE(untouched.Unserialize(shorter, nullptr));
    untouched.GetSize(w, d, h);
    EXPECT_EQ(Vector3(w, d, h), Vector3());
}

}  // namespace
