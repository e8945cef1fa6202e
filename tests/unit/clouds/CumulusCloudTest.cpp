// The cumulus cloud's grid and lifecycle: voxel size clamping and cell counts, the extents, the
// growth timing of Update, whole-cloud fades, lazy voxel creation, reproducible growth from one
// generator state, wind shear and the ray test against the voxels.
#include "CameraPlacement.h"
#include "CumulusTestSupport.h"
#include "TestLayer.h"

#include <Nimbara/Allocator.h>

#include "billboards/BillboardBufferProvider.h"
#include "renderer/VertexBuffer.h"
#include "clouds/CumulusCloudRenderingParameters.h"
#include "core/Camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

using namespace Nimbara;
using NimbaraTest::ConstantRandom;
using NimbaraTest::CumulusConfig;

namespace {

constexpr double kMargin = 4 * 1.4142;

// The voxels of `cloud` that hold a slot, in grid order, hold consecutive quads of one buffer;
// returns that buffer (null when none holds a slot) and, in `end`, the vertex after the last quad.
const SharedVertexBuffer* ExpectOneRunOfSlots(const CumulusCloud& cloud, int& end)
{
    const SharedVertexBuffer* buffer = nullptr;
    end = -1;
    for (int x = 0; x < cloud.GetCellsX(); ++x)
        for (int z = 0; z < cloud.GetCellsZ(); ++z)
            for (int y = 0; y < cloud.GetCellsY(); ++y) {
                const Voxel* voxel = cloud.GetVoxel(x, z, y);
                if (!voxel || !voxel->HasQuad())
                    continue;
                if (!buffer) {
                    buffer = voxel->GetSharedVertexBuffer();
                    end = voxel->GetFirstVertex();
                }
                EXPECT_EQ(voxel->GetSharedVertexBuffer(), buffer) << x << " " << y << " " << z;
                EXPECT_EQ(voxel->GetFirstVertex(), end) << x << " " << y << " " << z;
                end += 4;
            }
    return buffer;
}

class CumulusCloudTest : public NimbaraTest::CumulusTest
{
};

// The voxel edge is at most factor x width and factor x depth (record values), and the cells are
// the record sizes over that edge, truncated.
TEST_F(CumulusCloudTest, VoxelSizeIsClampedToAFractionOfWidthAndDepth)
{
    StartCumulus("disable-cloud-growth = false\n");
    struct Case {
        double width, height, depth, voxelSize;
        double expectedSize;
        int nx, ny, nz;
    } cases[] = {
        {100, 100, 1000, 50, 25, 4, 4, 40},      // width limits: 4 cells across
        {1000, 100, 80, 50, 20, 50, 5, 4},       // depth limits
        {1000, 330, 1000, 100, 100, 10, 3, 10},  // no clamp; 3.3 cells high truncate to 3
        {90, 200, 100, 40, 22.5, 4, 8, 4},       // both limit; width wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        CumulusCloudInit_S record = Record(1, 1, 1);
        record.width = c.width;
        record.height = c.height;
        record.depth = c.depth;
        record.voxelSize = c.voxelSize;
        auto cloud = Make<CumulusMediocrisCloud>(record);
        EXPECT_DOUBLE_EQ(cloud->GetVoxelSize(), c.expectedSize);
        EXPECT_EQ(cloud->GetCellsX(), c.nx);
        EXPECT_EQ(cloud->GetCellsY(), c.ny);
        EXPECT_EQ(cloud->GetCellsZ(), c.nz);
        const double vs = c.expectedSize;
        EXPECT_DOUBLE_EQ(cloud->GetExtentX(), (c.nx + 2) * vs + kMargin * vs);
        EXPECT_DOUBLE_EQ(cloud->GetExtentZ(), (c.nz + 2) * vs + kMargin * vs);
        EXPECT_DOUBLE_EQ(cloud->GetExtentY(), c.ny * vs + kMargin * vs);
    }
}

TEST_F(CumulusCloudTest, ConfiguredFactorChangesTheClamp)
{
    StartCumulus(CumulusConfig("cumulus-minimum-voxel-size-factor = 0.5\n"));
    CumulusCloudInit_S record = Record(1, 1, 1);
    record.width = 100;
    record.height = 100;
    record.depth = 100;
    record.voxelSize = 80;
    auto cloud = Make<CumulusMediocrisCloud>(record);
    EXPECT_DOUBLE_EQ(cloud->GetVoxelSize(), 50);
    EXPECT_EQ(cloud->GetCellsX(), 2);
}

// A record height below the voxel edge gives no vertical cells: no voxels, the extent of the margin
// alone vertically, and growth steps and fades that touch nothing.
TEST_F(CumulusCloudTest, HeightBelowOneVoxelGivesAnEmptyGrid)
{
    StartCumulus();
    CumulusCloudInit_S record = Record(4, 1, 4, 10);
    record.height = 9;
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<CumulusCloud> cloud;
        switch (type) {
        case 0:
            cloud = Make<CumulusMediocrisCloud>(record);
            break;
        case 1:
            cloud = Make<CumulusCongestusCloud>(record);
            break;
        case 2:
            cloud = Make<ToweringCumulusCloud>(record);
            break;
        default:
            cloud = Make<CumulonimbusCloud>(record);
            break;
        }
        EXPECT_EQ(cloud->GetCellsY(), 0);
        EXPECT_EQ(cloud->GetVoxel(0, 0, 0), nullptr);
        EXPECT_DOUBLE_EQ(cloud->GetExtentY(), kMargin * 10);
        EXPECT_DOUBLE_EQ(cloud->GetExtentX(), 6 * 10 + kMargin * 10);
        ConstantRandom random(0.5);
        cloud->IncrementTimeStep(100, &random, nullptr, context);
        cloud->ApplyWindShear(Vector3(10, 0, 0));
        EXPECT_DOUBLE_EQ(cloud->GetExtentY(), kMargin * 10);
        NbVector<double> hits;
        cloud->IntersectVoxels(Vector3(0, 0, -100), Vector3(0, 0, 1), hits, context);
        EXPECT_TRUE(hits.empty());
    }
}

// A voxel edge that is not positive cannot make a grid; Init says so instead of dividing by zero.
TEST_F(CumulusCloudTest, NonPositiveVoxelSizeIsRefused)
{
    StartCumulus();
    for (double vs : {0.0, -5.0}) {
        SCOPED_TRACE(vs);
        CumulusCloudInit_S record = Record(4, 4, 4);
        record.voxelSize = vs;
        auto cloud = std::make_unique<CumulusMediocrisCloud>(layer.get(), 0.5, true, false, context);
        EXPECT_FALSE(cloud->Init(record, *atmosphere, context));
        EXPECT_EQ(cloud->GetCellsX(), 0);
        EXPECT_EQ(cloud->GetCellsY(), 0);
        EXPECT_FALSE(cloud->HasVoxels());
        EXPECT_TRUE(std::isfinite(cloud->GetExtentX()));
        ConstantRandom random;
        cloud->IncrementTimeStep(100, &random, nullptr, context);
    }
}

// A grid larger than the library builds is refused before any cell is allocated.
TEST_F(CumulusCloudTest, OversizedGridIsRefused)
{
    StartCumulus();
    CumulusCloudInit_S record = Record(1, 1, 1);
    record.width = 1e12;
    record.depth = 1e12;
    record.height = 1e12;
    record.voxelSize = 1;
    auto cloud = std::make_unique<CumulusCongestusCloud>(layer.get(), 0.5, true, false, context);
    EXPECT_FALSE(cloud->Init(record, *atmosphere, context));
    EXPECT_FALSE(cloud->HasVoxels());
    EXPECT_EQ(cloud->GetCellsX(), 0);
}

// An allocator that refuses blocks once a budget of calls is spent.
class FailingAllocator : public Allocator
{
public:
    void* alloc(size_t bytes) override
    {
        if (remaining-- <= 0)
            return nullptr;
        return Allocator::alloc(bytes);
    }
    int remaining = 0;
};

TEST_F(CumulusCloudTest, InitReportsMemoryRunningOutAndLeavesNoGrid)
{
    StartCumulus();
    auto cloud = std::make_unique<CumulusMediocrisCloud>(layer.get(), 0.5, true, false, context);
    Allocator* previous = Allocator::sAllocator;
    FailingAllocator failing;
    // Enough for the three array levels (1 + 4 + 16 blocks), not for the voxels: neither their
    // one block nor a voxel of their own.
    failing.remaining = 21;
    Allocator::sAllocator = &failing;
    const bool built = cloud->Init(Record(4, 4, 4), *atmosphere, nullptr);
    Allocator::sAllocator = previous;
    EXPECT_FALSE(built);
    EXPECT_FALSE(cloud->HasVoxels());
    EXPECT_EQ(cloud->GetCellsX() * cloud->GetCellsY() * cloud->GetCellsZ(), 0);
}

TEST_F(CumulusCloudTest, GetSizeReturnsWidthDepthHeight)
{
    StartCumulus();
    auto cloud = Make<CumulusMediocrisCloud>(Record(4, 6, 8, 10));
    double a = 0, b = 0, c = 0;
    cloud->GetSize(a, b, c);
    EXPECT_DOUBLE_EQ(a, cloud->GetExtentX());
    EXPECT_DOUBLE_EQ(b, cloud->GetExtentZ());
    EXPECT_DOUBLE_EQ(c, cloud->GetExtentY());
    EXPECT_DOUBLE_EQ(a, 60 + kMargin * 10);
    EXPECT_DOUBLE_EQ(b, 100 + kMargin * 10);
    EXPECT_DOUBLE_EQ(c, 60 + kMargin * 10);
}

TEST_F(CumulusCloudTest, InitCopiesTheRecord)
{
    StartCumulus();
    CumulusCloudInit_S record = Record(4, 4, 4, 2);
    record.vaporProbability = 0.1;
    record.transitionProbability = 0.2;
    record.extinctionProbability = 0.3;
    record.initialVaporProbability = 0.4;
    record.timeStepInterval = 7;
    record.attenuation = 500;
    record.ambientScattering = 0.25f;
    record.verticalGradient = 0.6;
    auto cloud = Make<CumulusMediocrisCloud>(record);
    EXPECT_DOUBLE_EQ(cloud->GetVaporProbability(), 0.1);
    EXPECT_DOUBLE_EQ(cloud->GetTransitionProbability(), 0.2);
    EXPECT_DOUBLE_EQ(cloud->GetExtinctionProbability(), 0.3);
    EXPECT_DOUBLE_EQ(cloud->GetInitialVaporProbability(), 0.4);
    EXPECT_EQ(cloud->GetTimeStepIntervalMs(), 7000u);
    EXPECT_DOUBLE_EQ(cloud->GetAttenuation(), 500);
    EXPECT_FLOAT_EQ(cloud->GetAmbientScattering(), 0.25f);
    EXPECT_DOUBLE_EQ(cloud->GetVerticalGradient(), 0.6);
    // Optical depth of a cell: pi r^2 x edge x droplets per cubic metre; alpha 1 - exp(-depth).
    const Voxel* voxel = cloud->GetVoxel(0, 0, 0);
    ASSERT_NE(voxel, nullptr);
    const double expectedDepth = 3.14159265 * 1e-10 * 2 * 100e6;
    // The voxel's own edge varies around the cell edge by the context's size variation (0.2).
    EXPECT_NEAR(voxel->GetOpticalDepth(), expectedDepth, expectedDepth * 0.11);
    EXPECT_NEAR(voxel->GetMetaballColor().a, 1 - std::exp(-voxel->GetOpticalDepth()), 1e-6);
    EXPECT_TRUE(cloud->GetVoxelsChanged());
}

// Update steps only when more than one full interval passed since the last step, with unsigned
// wrap-around; a zero interval steps at any later time.
TEST_F(CumulusCloudTest, UpdateStepsAfterMoreThanOneInterval)
{
    StartCumulus();
    layer->SetCloudAnimation(true);
    struct Case {
        unsigned int start;
        int interval;
        unsigned int now;
        bool steps;
    } cases[] = {
        {1000, 10, 11000, false}, {1000, 10, 11001, true},       {1000, 10, 1000, false},      {1000, 0, 1000, false},
        {1000, 0, 1001, true},    {UINT_MAX - 5, 1, 994, false}, {UINT_MAX - 5, 1, 995, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        timer.now = c.start;
        CumulusCloudInit_S record = Record(3, 3, 3);
        record.timeStepInterval = c.interval;
        auto cloud = Make<CumulusMediocrisCloud>(record);
        EXPECT_EQ(cloud->GetLastStepTime(), c.start);
        ConstantRandom random;
        EXPECT_EQ(cloud->Update(c.now, false, &random, nullptr, context), c.steps);
        EXPECT_EQ(cloud->GetLastStepTime(), c.steps ? c.now : c.start);
    }
}

TEST_F(CumulusCloudTest, UpdateRefusesOutsideAnAnimatedCumulusLayer)
{
    StartCumulus("disable-cloud-growth = false\n");
    ConstantRandom random;
    timer.now = 0;

    // Not a cumulus layer: never, even when forced.
    NimbaraTest::TestLayer plain(atmosphere.get());
    CumulusMediocrisCloud stray(&plain, 0.5, true, false, context);
    ASSERT_TRUE(stray.Init(Record(4, 4, 4), *atmosphere, context));
    EXPECT_FALSE(stray.Update(100000, true, &random, nullptr, context));

    // A cumulus layer that does not animate: only when forced.
    auto cloud = Make<CumulusMediocrisCloud>(Record(4, 4, 4));
    layer->SetCloudAnimation(false);
    EXPECT_FALSE(cloud->Update(100000, false, &random, nullptr, context));
    EXPECT_TRUE(cloud->Update(100000, true, &random, nullptr, context));
    layer->SetCloudAnimation(true);
    EXPECT_TRUE(cloud->Update(200000, false, &random, nullptr, context));
}

TEST_F(CumulusCloudTest, UpdateRefusesWhileGrowthIsDisabled)
{
    StartCumulus("disable-cloud-growth = true\n");
    layer->SetCloudAnimation(true);
    auto cloud = Make<CumulusMediocrisCloud>(Record(4, 4, 4));
    ConstantRandom random;
    EXPECT_FALSE(cloud->Update(100000, true, &random, nullptr, context));
    EXPECT_EQ(cloud->GetLastStepTime(), 0u);
}

// FadeIn does nothing while the cloud is shown or fading in (state 2, where every cloud starts),
// FadeOut nothing while it fades out (state 3); otherwise the whole cloud fades over one interval
// (10 s) from the timer's time.
TEST_F(CumulusCloudTest, FadesSkipOnlyTheFadeAlreadyUnderWay)
{
    StartCumulus();
    timer.now = 500;
    auto cloud = Make<CumulusCongestusCloud>(Record(4, 4, 4));
    // A new cloud is shown: fading in does nothing.
    timer.now = 2000;
    cloud->FadeIn(&timer);
    EXPECT_EQ(cloud->GetFadeState(), 2);
    EXPECT_EQ(cloud->GetFadeStartTime(), 0u);
    EXPECT_FALSE(cloud->IsLightingInvalid(context));
    EXPECT_FLOAT_EQ(cloud->GetVoxel(1, 1, 1)->GetFadeRate(), 0.0f);

    // A shown cloud fades out.
    cloud->FadeOut(&timer);
    EXPECT_EQ(cloud->GetFadeState(), 3);
    EXPECT_EQ(cloud->GetFadeStartTime(), 2000u);
    EXPECT_TRUE(cloud->IsLightingInvalid(context));
    for (int x = 0; x < 4; ++x)
        EXPECT_FLOAT_EQ(cloud->GetVoxel(x, 3, 2)->GetFadeRate(), -0.1f);

    // Fading out already: a second fade out keeps the running one.
    cloud->ClearLightingInvalid();
    timer.now = 2500;
    cloud->FadeOut(&timer);
    EXPECT_EQ(cloud->GetFadeStartTime(), 2000u);
    EXPECT_FALSE(cloud->IsLightingInvalid(context));

    // A fading-out cloud fades back in.
    timer.now = 3000;
    cloud->FadeIn(&timer);
    EXPECT_EQ(cloud->GetFadeState(), 2);
    EXPECT_EQ(cloud->GetFadeStartTime(), 3000u);
    EXPECT_TRUE(cloud->IsLightingInvalid(context));
    for (int y = 0; y < 4; ++y)
        EXPECT_FLOAT_EQ(cloud->GetVoxel(0, 0, y)->GetFadeRate(), 0.1f);
}

// A zero step interval fades within a millisecond instead of writing an infinite rate.
TEST_F(CumulusCloudTest, ZeroIntervalFadesStayFinite)
{
    StartCumulus();
    CumulusCloudInit_S record = Record(4, 4, 4);
    record.timeStepInterval = 0;
    auto cloud = Make<CumulusMediocrisCloud>(record);
    cloud->SetFadeState(0);
    cloud->FadeIn(&timer);
    EXPECT_FLOAT_EQ(cloud->GetVoxel(0, 0, 0)->GetFadeRate(), 1000.0f);

    ConstantRandom random(0.5);
    ClearBits(*cloud);
    cloud->GetVoxel(2, 2, 2)->SetFlag(Voxel::kActivation, true);
    cloud->IncrementTimeStep(10, &random, nullptr, context);
    EXPECT_TRUE(cloud->GetVoxel(2, 2, 2)->HasFlag(Voxel::kCloud));
    EXPECT_FLOAT_EQ(cloud->GetVoxel(2, 2, 2)->GetFadeRate(), 1000.0f);
}

// With "lazy-voxel-creation" voxels get their quad the first time they become cloud, unless the
// layer animates its clouds: then every voxel is complete from the start (and every one that can
// condense holds its quad).
TEST_F(CumulusCloudTest, LazyCreationIsForcedOffForAnimatedLayers)
{
    StartCumulus(CumulusConfig("lazy-voxel-creation = true\n"));
    ASSERT_NE(context->GetBillboardBufferProvider(), nullptr);

    layer->SetCloudAnimation(false);
    auto lazy = Make<CumulusMediocrisCloud>(Record(4, 4, 4));
    EXPECT_TRUE(lazy->GetLazyVoxelCreation());
    EXPECT_FALSE(lazy->GetVoxel(2, 2, 2)->HasQuad());
    EXPECT_FLOAT_EQ(lazy->GetVoxel(2, 2, 2)->GetRadius(), 0.0f);
    // The seed condenses at the first step and gets its quad then; a clear voxel does not.
    ConstantRandom random(0.5);
    lazy->IncrementTimeStep(100, &random, context->GetBillboardBufferProvider(), context);
    EXPECT_TRUE(lazy->GetVoxel(2, 2, 2)->HasFlag(Voxel::kCloud));
    EXPECT_TRUE(lazy->GetVoxel(2, 2, 2)->HasQuad());
    EXPECT_GT(lazy->GetVoxel(2, 2, 2)->GetRadius(), 0.0f);
    EXPECT_FALSE(lazy->GetVoxel(0, 0, 0)->HasQuad());

    layer->SetCloudAnimation(true);
    auto eager = Make<CumulusMediocrisCloud>(Record(4, 4, 4));
    EXPECT_FALSE(eager->GetLazyVoxelCreation());
    for (int x = 0; x < 4; ++x)
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 4; ++y)
                EXPECT_GT(eager->GetVoxel(x, z, y)->GetRadius(), 0.0f);
    EXPECT_TRUE(eager->GetVoxel(2, 2, 2)->HasQuad());
}

TEST_F(CumulusCloudTest, ConstructorsReadTheirKeys)
{
    StartCumulus(CumulusConfig("cumulus-voxel-flattening = 0.7\n"
                               "towering-cumulus-voxel-flattening = 0.6\n"
                               "cumulus-minimum-spin-height = 9\n"
                               "cumulus-billboards-per-cloud = true\n"));
    auto mediocris = Make<CumulusMediocrisCloud>(Record(4, 4, 4), false);
    auto towering = Make<ToweringCumulusCloud>(Record(4, 4, 4), false);
    auto storm = Make<CumulonimbusCloud>(Record(4, 4, 4), false);
    EXPECT_FLOAT_EQ(mediocris->GetVoxelFlattening(), 0.7f);
    EXPECT_DOUBLE_EQ(mediocris->GetPerCloudBillboardDistance(), 0.25);
    EXPECT_EQ(mediocris->GetMinimumSpinHeight(), 9);
    EXPECT_TRUE(mediocris->GetBillboardsPerCloud());
    EXPECT_DOUBLE_EQ(mediocris->GetBillboardWorldScreenBlendFactor(), 0.3);
    EXPECT_FLOAT_EQ(towering->GetVoxelFlattening(), 0.6f);
    EXPECT_DOUBLE_EQ(towering->GetPerCloudBillboardDistance(), 0.5);
    // Absent key: 1.
    EXPECT_FLOAT_EQ(storm->GetVoxelFlattening(), 1.0f);
    EXPECT_DOUBLE_EQ(storm->GetPerCloudBillboardDistance(), 0.5);
    EXPECT_TRUE(mediocris->GetVoxelsChanged());
}

// Two clouds seeded from one generator state grow the same way: positions, sizes, cells, spins
// and every bit after several steps.
TEST_F(CumulusCloudTest, SameSeedGrowsTheSameCloud)
{
    StartCumulus();
    layer->SetHighResolution(true);
    CumulusCloudInit_S record = Record(6, 6, 6, 5);
    record.vaporProbability = 0.3;
    record.transitionProbability = 0.2;
    record.extinctionProbability = 0.1;
    record.initialVaporProbability = 0.6;
    record.voxelSpinRate = 0.2;
    auto grow = [&](int seed) {
        atmosphere->GetRandomNumberGenerator()->SetSeed(seed);
        auto cloud = Make<CumulusCongestusCloud>(record);
        for (int step = 1; step <= 5; ++step)
            cloud->IncrementTimeStep(step * 20000, atmosphere->GetRandomNumberGenerator(), nullptr, context);
        return cloud;
    };
    auto first = grow(7);
    auto second = grow(7);
    auto other = grow(8);
    int differences = 0;
    for (int x = 0; x < 6; ++x)
        for (int z = 0; z < 6; ++z)
            for (int y = 0; y < 6; ++y) {
                const Voxel* a = first->GetVoxel(x, z, y);
                const Voxel* b = second->GetVoxel(x, z, y);
                const Voxel* c = other->GetVoxel(x, z, y);
                EXPECT_EQ(a->GetFlags(), b->GetFlags());
                EXPECT_EQ(a->GetAtlasCell(), b->GetAtlasCell());
                EXPECT_FLOAT_EQ(a->GetRadius(), b->GetRadius());
                EXPECT_FLOAT_EQ(a->GetSpinRate(), b->GetSpinRate());
                EXPECT_FLOAT_EQ(a->GetWorldPosition().x, b->GetWorldPosition().x);
                EXPECT_FLOAT_EQ(a->GetWorldPosition().y, b->GetWorldPosition().y);
                EXPECT_FLOAT_EQ(a->GetWorldPosition().z, b->GetWorldPosition().z);
                differences += a->GetFlags() != c->GetFlags() || a->GetRadius() != c->GetRadius();
            }
    EXPECT_GT(differences, 0);
}

// The high-resolution atlas: tall clouds pick top cells (no spin) more often higher up and base
// cells (9, 13, 8, 9; spinning) below; without the flag every voxel is cell 0 and spins.
TEST_F(CumulusCloudTest, AtlasCellsFollowTheResolutionAndHeight)
{
    StartCumulus();
    CumulusCloudInit_S record = Record(2, 8, 2);
    record.voxelSpinRate = 0.5;
    auto plain = Make<CumulusMediocrisCloud>(record);
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(plain->GetVoxel(1, 1, y)->GetAtlasCell(), 0);
        EXPECT_NE(std::fabs(plain->GetVoxel(1, 1, y)->GetSpinRate()), 1e-6f);
    }
    layer->SetHighResolution(true);
    auto tall = Make<CumulusMediocrisCloud>(record);
    const std::vector<int> base = {9, 13, 8};
    bool sawTop = false, sawBase = false;
    for (int x = 0; x < 2; ++x)
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 8; ++y) {
                const Voxel* v = tall->GetVoxel(x, z, y);
                const bool isBase = std::find(base.begin(), base.end(), v->GetAtlasCell()) != base.end();
                if (y == 0) {
                    EXPECT_TRUE(isBase);  // 0 / ny is never above a draw
                }
                if (isBase) {
                    sawBase = true;
                } else {
                    sawTop = true;
                    EXPECT_GE(v->GetAtlasCell(), 1);
                    EXPECT_LE(v->GetAtlasCell(), 16);
                    EXPECT_FLOAT_EQ(v->GetSpinRate(), 1e-6f);
                    EXPECT_FLOAT_EQ(v->GetAngle(), 1e-6f);
                }
            }
    EXPECT_TRUE(sawTop);
    EXPECT_TRUE(sawBase);
    // At most "cumulus-minimum-spin-height" (4) cells tall: every voxel a base cell.
    auto low = Make<CumulusMediocrisCloud>(Record(2, 4, 2));
    for (int y = 0; y < 4; ++y) {
        const int cell = low->GetVoxel(0, 0, y)->GetAtlasCell();
        EXPECT_TRUE(cell == 9 || cell == 13 || cell == 8) << cell;
    }
}

// Positions: the mediocris, congestus and towering grids are placed from the cloud's position, the
// cumulonimbus relative to it; cells are voxel edges apart with jitter below half an edge.
TEST_F(CumulusCloudTest, VoxelPositionsStartFromTheCloudPositionExceptTheStorm)
{
    StartCumulus();
    const Vector3 at(1000, 200, -500);
    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<CumulusCloud> cloud;
        if (type == 0)
            cloud = Make<CumulusMediocrisCloud>(Record(4, 4, 4, 10), false);
        else
            cloud = Make<CumulonimbusCloud>(Record(4, 4, 4, 10), false);
        cloud->SetWorldPosition(at);
        ASSERT_TRUE(cloud->Init(Record(4, 4, 4, 10), *atmosphere, context));
        const Vector3 origin = type == 0 ? Vector3(at.x - 20, at.y, at.z - 20) : Vector3(-20, 0, -20);
        for (int x = 0; x < 4; ++x)
            for (int z = 0; z < 4; ++z)
                for (int y = 0; y < 4; ++y) {
                    const Vector3f& p = cloud->GetVoxel(x, z, y)->GetWorldPosition();
                    const double jx = p.x - (origin.x + 10 * x), jz = p.z - (origin.z + 10 * z);
                    EXPECT_GE(jx, 0);
                    EXPECT_LE(jx, 4);
                    EXPECT_GE(jz, 0);
                    EXPECT_LE(jz, 4);
                    EXPECT_FLOAT_EQ(p.y, static_cast<float>(origin.y + 10 * y));
                }
    }
}

// Shear: the bottom level moves by minus half the drift, the top level by plus half, the drift
// being the wind over the rise time h / max(updraft, |wind| h / width); the extents follow.
TEST_F(CumulusCloudTest, WindShearSlantsTheColumns)
{
    StartCumulus(CumulusConfig("cumulus-congestus-updraft-speed = 5\n"));
    ConstantRandom random(0.5);
    struct Case {
        Vector3 wind;
        double updraft;
        double drift;  // x displacement of the top level from the bottom
    } cases[] = {
        // h = 30, width 40: s = 10 x 30 / 40 = 7.5 > 5 -> drift 10 x 30 / 7.5 = 40 = width.
        {Vector3(10, 0, 0), 5, 40},
        // s = 1 x 30 / 40 = 0.75 < 5 -> drift 1 x 30 / 5 = 6.
        {Vector3(1, 0, 0), 5, 6},
        // no wind: upright.
        {Vector3(0, 0, 0), 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drift);
        auto cloud = Make<CumulusCongestusCloud>(Record(4, 4, 4, 10), false);
        ASSERT_TRUE(cloud->Init(Record(4, 4, 4, 10), *atmosphere, context));
        cloud->InitializeVoxelState(&random, context);  // no jitter draws vary: constant 0 picks
        const float bottom = cloud->GetVoxel(1, 1, 0)->GetWorldPosition().x;
        const float top = cloud->GetVoxel(1, 1, 3)->GetWorldPosition().x;
        cloud->ApplyWindShear(c.wind);
        EXPECT_NEAR(cloud->GetVoxel(1, 1, 0)->GetWorldPosition().x - bottom, -c.drift / 2, 1e-4);
        EXPECT_NEAR(cloud->GetVoxel(1, 1, 3)->GetWorldPosition().x - top, c.drift / 2, 1e-4);
        // x: cells 0..30 apart plus the drift; y and z unchanged spans.
        EXPECT_NEAR(cloud->GetExtentX(), 30 + c.drift + kMargin * 10, 1e-3);
        EXPECT_NEAR(cloud->GetExtentY(), 30 + kMargin * 10, 1e-3);
        EXPECT_NEAR(cloud->GetExtentZ(), 30 + kMargin * 10, 1e-3);
    }
}

// The host passes the wind in its own axes; the columns lean along it in the cloud's frame whatever
// the host's up axis is.
TEST_F(CumulusCloudTest, WindShearLeansWithTheWindInEveryHostFrame)
{
    StartCumulus(CumulusConfig("cumulus-congestus-updraft-speed = 5\n"));
    ConstantRandom random(0.5);
    for (bool zUp : {false, true}) {
        SCOPED_TRACE(zUp);
        NimbaraTest::SetHostBasis(*context->GetCamera(), zUp);
        auto cloud = Make<CumulusCongestusCloud>(Record(4, 4, 4, 10));
        cloud->InitializeVoxelState(&random, context);
        const Vector3f bottom = cloud->GetVoxel(1, 1, 0)->GetWorldPosition();
        const Vector3f top = cloud->GetVoxel(1, 1, 3)->GetWorldPosition();
        // 10 m/s toward the cloud frame's +z: a drift of 40 (as along x above), top half ahead.
        const Vector3 local(0, 0, 10);
        cloud->ApplyWindShear(local * context->GetCamera()->GetBasis3x3());
        const Vector3f& movedBottom = cloud->GetVoxel(1, 1, 0)->GetWorldPosition();
        const Vector3f& movedTop = cloud->GetVoxel(1, 1, 3)->GetWorldPosition();
        EXPECT_NEAR(movedTop.z - top.z, 20, 1e-4);
        EXPECT_NEAR(movedBottom.z - bottom.z, -20, 1e-4);
        EXPECT_NEAR(movedTop.x - top.x, 0, 1e-4);
        EXPECT_NEAR(movedTop.y - top.y, 0, 1e-4);
        EXPECT_NEAR(cloud->GetExtentZ(), 30 + 40 + kMargin * 10, 1e-3);
        EXPECT_NEAR(cloud->GetExtentY(), 30 + kMargin * 10, 1e-3);
    }
}

TEST_F(CumulusCloudTest, WindShearWithoutAnyRisingAirKeepsPositionsFinite)
{
    StartCumulus(CumulusConfig("cumulonimbus-updraft-speed = 0\n"));
    auto cloud = Make<CumulonimbusCloud>(Record(4, 4, 4, 10));
    cloud->ApplyWindShear(Vector3(0, 0, 0));
    for (int y = 0; y < 4; ++y) {
        const Vector3f& p = cloud->GetVoxel(2, 2, y)->GetWorldPosition();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    EXPECT_TRUE(std::isfinite(cloud->GetExtentX()));
}

TEST_F(CumulusCloudTest, MediocrisIgnoresWind)
{
    StartCumulus();
    auto cloud = Make<CumulusMediocrisCloud>(Record(4, 4, 4, 10));
    const Vector3f before = cloud->GetVoxel(0, 0, 3)->GetWorldPosition();
    const double extent = cloud->GetExtentX();
    cloud->ApplyWindShear(Vector3(50, 0, 0));
    EXPECT_FLOAT_EQ(cloud->GetVoxel(0, 0, 3)->GetWorldPosition().x, before.x);
    EXPECT_DOUBLE_EQ(cloud->GetExtentX(), extent);
}

// The ray test: one drawn voxel of radius r = 1.4142 x its edge at a known place.
class IntersectTest : public CumulusCloudTest
{
protected:
    // The voxels give their quads back to the context's buffers, so they go before the atmosphere.
    void TearDown() override
    {
        cloud.reset();
        CumulusCloudTest::TearDown();
    }

    void SetUpCloud(const std::string& config = CumulusConfig())
    {
        StartCumulus(config);
        cloud = Make<CumulusMediocrisCloud>(Record(3, 3, 3, 10));
        ClearBits(*cloud);
        cloud->SetWorldPosition(Vector3(100, 0, 0));
        target = cloud->GetVoxel(1, 1, 1);
        target->SetFlag(Voxel::kCloud, true);
        const Vector3f& p = target->GetWorldPosition();
        centre = Vector3(100 + p.x, p.y, p.z);
        radius = target->GetRadius();
    }

    std::vector<double> Hits(const Vector3& origin, const Vector3& direction)
    {
        NbVector<double> hits;
        cloud->IntersectVoxels(origin, direction, hits, context);
        return std::vector<double>(hits.begin(), hits.end());
    }

    std::unique_ptr<CumulusMediocrisCloud> cloud;
    Voxel* target = nullptr;
    Vector3 centre;
    double radius = 0;
};

TEST_F(IntersectTest, RootsAreTheNearestHitInFrontOfTheOrigin)
{
    SetUpCloud();
    ASSERT_GT(radius, 0);
    const Vector3 x(1, 0, 0);
    // From outside: the near root, distance - r.
    auto hits = Hits(centre - x * 50, x);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0], 50 - radius, 1e-9);
    // From inside: the far root.
    hits = Hits(centre - x * 2, x);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0], 2 + radius, 1e-9);
    // Behind the origin: nothing.
    EXPECT_TRUE(Hits(centre + x * 50, x).empty());
    // Passing beside the sphere: nothing.
    EXPECT_TRUE(Hits(centre - x * 50 + Vector3(0, radius * 1.01, 0), x).empty());
    // A longer direction measures in its own units.
    hits = Hits(centre - x * 50, x * 2);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0], (50 - radius) / 2, 1e-9);
    // No direction: nothing, no division by zero.
    EXPECT_TRUE(Hits(centre - x * 50, Vector3(0, 0, 0)).empty());
}

// The ray comes in the host's axes and meets the voxel where the drawing puts it: the cloud's
// position plus the voxel's position turned by the camera basis.
TEST_F(IntersectTest, TheRayMeetsTheVoxelInEveryHostFrame)
{
    for (bool zUp : {false, true}) {
        SCOPED_TRACE(zUp);
        SetUpCloud();
        NimbaraTest::SetHostBasis(*context->GetCamera(), zUp);
        const Vector3f& p = target->GetWorldPosition();
        const Vector3 host = Vector3(100, 0, 0) + Vector3(p.x, p.y, p.z) * context->GetCamera()->GetBasis3x3();
        for (const Vector3& direction : {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)}) {
            const auto hits = Hits(host - direction * 50, direction);
            ASSERT_EQ(hits.size(), 1u) << direction.x << direction.y << direction.z;
            EXPECT_NEAR(hits[0], 50 - radius, 1e-9);
        }
        cloud.reset();
        layer.reset();
        atmosphere.reset();
    }
}

TEST_F(IntersectTest, FadingVoxelsCountAndClearOnesDoNot)
{
    SetUpCloud();
    const Vector3 x(1, 0, 0);
    target->SetFlags(Voxel::kFadingOut);
    EXPECT_EQ(Hits(centre - x * 50, x).size(), 1u);
    target->SetFlags(Voxel::kHumidity | Voxel::kActivation | Voxel::kFadingIn);
    EXPECT_TRUE(Hits(centre - x * 50, x).empty());
}

// With "cull-interior-voxels" a voxel enclosed by cloud on all six faces is not tested: opening one
// face (the neighbour below only fading out) brings the centre voxel back into the test.
TEST_F(IntersectTest, InteriorVoxelsAreSkippedWhenCulled)
{
    for (bool cull : {false, true}) {
        SCOPED_TRACE(cull);
        SetUpCloud(CumulusConfig(cull ? "cull-interior-voxels = true\n" : "cull-interior-voxels = false\n"));
        for (int x = 0; x < 3; ++x)
            for (int z = 0; z < 3; ++z)
                for (int y = 0; y < 3; ++y)
                    cloud->GetVoxel(x, z, y)->SetFlag(Voxel::kCloud, true);
        const Vector3 origin = centre - Vector3(1000, 0, 0);
        const size_t enclosed = Hits(origin, Vector3(1, 0, 0)).size();
        cloud->GetVoxel(1, 1, 0)->SetFlags(Voxel::kFadingOut);
        const size_t opened = Hits(origin, Vector3(1, 0, 0)).size();
        EXPECT_EQ(opened - enclosed, cull ? 1u : 0u);
        cloud.reset();
        layer.reset();
        atmosphere.reset();
    }
}

// Vertex slots ----------------------------------------------------------------------------------------

// Every cell that may ever condense takes a slot, the slots of one cloud follow each other in grid
// order in one buffer (also when the cloud has more quads than a default buffer holds, and when an
// earlier cloud left the newest buffer part-filled), and the cells outside the type's shape take
// none.
TEST_F(CumulusCloudTest, ACloudsSlotsAreOneRunInOneBufferAndCellsOutsideItsShapeTakeNone)
{
    StartCumulus();
    ASSERT_NE(context->GetBillboardBufferProvider(), nullptr);
    struct Case {
        const char* type;
        int nx, ny, nz;
    } cases[] = {{"mediocris", 6, 4, 6},
                 {"congestus", 8, 5, 8},
                 {"towering", 8, 6, 8},
                 {"storm", 10, 8, 10},
                 {"mediocris", 24, 20, 24}};  // the last: over 2,499 quads
    std::vector<std::unique_ptr<CumulusCloud>> clouds;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.nx << "x" << c.ny << "x" << c.nz);
        CumulusCloudInit_S record = Record(c.nx, c.ny, c.nz);
        record.initialVaporProbability = 0.5;
        const std::string type = c.type;
        std::unique_ptr<CumulusCloud> cloud;
        if (type == "mediocris")
            cloud = Make<CumulusMediocrisCloud>(record);
        else if (type == "congestus")
            cloud = Make<CumulusCongestusCloud>(record);
        else if (type == "towering")
            cloud = Make<ToweringCumulusCloud>(record);
        else
            cloud = Make<CumulonimbusCloud>(record);
        const NbVector<unsigned char> condensable = cloud->CondensableCells();
        ASSERT_EQ(condensable.size(), static_cast<size_t>(c.nx * c.ny * c.nz));
        int withSlot = 0, without = 0;
        size_t cell = 0;
        for (int x = 0; x < c.nx; ++x)
            for (int z = 0; z < c.nz; ++z)
                for (int y = 0; y < c.ny; ++y, ++cell) {
                    const Voxel* voxel = cloud->GetVoxel(x, z, y);
                    const bool held = (voxel->GetFlags() & (Voxel::kHumidity | Voxel::kActivation)) != 0;
                    EXPECT_EQ(voxel->HasQuad(), condensable[cell] || held) << x << " " << y << " " << z;
                    ++(voxel->HasQuad() ? withSlot : without);
                }
        int next = -1;
        const SharedVertexBuffer* buffer = ExpectOneRunOfSlots(*cloud, next);
        // Every shape leaves cells out, and keeps some.
        EXPECT_GT(without, 0);
        EXPECT_GT(withSlot, 0);
        ASSERT_NE(buffer, nullptr);
        EXPECT_LE(next, buffer->GetUsedVertices());
        EXPECT_LT(buffer->GetUsedVertices(), buffer->GetCapacity());
        clouds.push_back(std::move(cloud));
    }
}

// The quads of a cloud's run of slots are written in pieces, when the slots are taken and when
// wind shear moves the voxels; every slot, across the pieces' seams, holds the shader encoding of
// its own voxel.
TEST_F(CumulusCloudTest, EverySlotOfARunHoldsItsVoxelsQuad)
{
    StartCumulus();
    // About 6,000 slotted cells: more than one piece of writes.
    auto cloud = Make<CumulusMediocrisCloud>(Record(24, 20, 24));
    auto expectQuads = [&cloud](const char* when) {
        SCOPED_TRACE(when);
        const SharedVertexBuffer* buffer = nullptr;
        std::vector<Vertex> stored;
        int slotted = 0;
        for (int x = 0; x < cloud->GetCellsX(); ++x)
            for (int z = 0; z < cloud->GetCellsZ(); ++z)
                for (int y = 0; y < cloud->GetCellsY(); ++y) {
                    const Voxel* voxel = cloud->GetVoxel(x, z, y);
                    if (!voxel->HasQuad())
                        continue;
                    if (!buffer) {
                        buffer = voxel->GetSharedVertexBuffer();
                        stored.resize(static_cast<size_t>(buffer->GetUsedVertices()));
                        ASSERT_TRUE(buffer->GetVertexBuffer()->Get(0, stored.data(), buffer->GetUsedVertices()));
                    }
                    ASSERT_EQ(voxel->GetSharedVertexBuffer(), buffer);
                    ++slotted;
                    const float u = voxel->GetSpinRate() < 0 ? -voxel->GetHalfSize() : voxel->GetHalfSize();
                    EXPECT_FLOAT_EQ(voxel->GetHalfSize(), voxel->GetRadius());
                    for (int corner = 0; corner < 4; ++corner) {
                        SCOPED_TRACE(testing::Message() << x << " " << y << " " << z << " corner " << corner);
                        const Vertex& v = stored[static_cast<size_t>(voxel->GetFirstVertex() + corner)];
                        EXPECT_EQ(v.x, voxel->GetWorldPosition().x);
                        EXPECT_EQ(v.y, voxel->GetWorldPosition().y);
                        EXPECT_EQ(v.z, voxel->GetWorldPosition().z);
                        EXPECT_EQ(v.w, static_cast<float>(voxel->GetAtlasCell()));
                        EXPECT_EQ(v.u, u);
                        EXPECT_EQ(v.v, corner < 2 ? -std::fabs(voxel->GetSpinRate()) : std::fabs(voxel->GetSpinRate()));
                        EXPECT_EQ(v.s, corner == 0 || corner == 3 ? voxel->GetAngle() : -voxel->GetAngle());
                        // No fade has started.
                        EXPECT_EQ(v.t, 0.0f);
                    }
                }
        EXPECT_GT(slotted, 4096);
    };
    expectQuads("slots taken");
    const Vector3f before = cloud->GetVoxel(12, 12, 19)->GetWorldPosition();
    cloud->Shear(2, Vector3(30, 0, 10), context);
    ASSERT_NE(cloud->GetVoxel(12, 12, 19)->GetWorldPosition().x, before.x);
    expectQuads("sheared");
}

// A layer that runs a cloud's first steps itself defers its vertex slots; when clouds do not grow
// after those steps, the cells they made cloud then take one run of slots and the others none.
class DeferredSlotsTest : public CumulusCloudTest
{
protected:
    // A congestus grown 8 steps after a deferred Init.
    std::unique_ptr<CumulusCongestusCloud> GrowDeferred()
    {
        CumulusCloudInit_S record = Record(16, 12, 16);
        record.vaporProbability = 0.3;
        record.transitionProbability = 0.1;
        record.extinctionProbability = 0.15;
        record.initialVaporProbability = 0.4;
        auto cloud = Make<CumulusCongestusCloud>(record, false);
        cloud->DeferVertexSlots();
        EXPECT_TRUE(cloud->Init(record, *atmosphere, context));
        for (int step = 0; step < 8; ++step)
            cloud->IncrementTimeStep(0, &random, context->GetBillboardBufferProvider(), context);
        return cloud;
    }
    static int Slotted(const CumulusCloud& cloud)
    {
        int count = 0;
        for (int x = 0; x < cloud.GetCellsX(); ++x)
            for (int z = 0; z < cloud.GetCellsZ(); ++z)
                for (int y = 0; y < cloud.GetCellsY(); ++y)
                    count += cloud.GetVoxel(x, z, y)->HasQuad();
        return count;
    }
    static bool Shows(const Voxel& voxel) { return voxel.HasFlag(Voxel::kCloud) || voxel.HasFlag(Voxel::kFadingOut); }

    DefaultRandomNumberGenerator random;
};

TEST_F(DeferredSlotsTest, WithoutGrowthOnlyTheCellsThatShowTakeOneRun)
{
    StartCumulus(CumulusConfig("disable-cloud-growth = true\n"));
    auto cloud = GrowDeferred();
    EXPECT_TRUE(cloud->GetVertexSlotsDeferred());
    EXPECT_EQ(Slotted(*cloud), 0);
    cloud->TakeDeferredVertexSlots(context->GetBillboardBufferProvider());
    EXPECT_FALSE(cloud->GetVertexSlotsDeferred());
    int shown = 0;
    for (int x = 0; x < cloud->GetCellsX(); ++x)
        for (int z = 0; z < cloud->GetCellsZ(); ++z)
            for (int y = 0; y < cloud->GetCellsY(); ++y) {
                const Voxel* voxel = cloud->GetVoxel(x, z, y);
                ASSERT_EQ(voxel->HasQuad(), Shows(*voxel)) << x << " " << y << " " << z;
                shown += Shows(*voxel);
            }
    EXPECT_GT(shown, 0);
    int end = -1;
    EXPECT_NE(ExpectOneRunOfSlots(*cloud, end), nullptr);
    // Ending it again changes nothing.
    cloud->TakeDeferredVertexSlots(context->GetBillboardBufferProvider());
    EXPECT_EQ(Slotted(*cloud), shown);

    // A deferred cloud nobody ends takes its slots when it is first drawn.
    auto drawnFirst = GrowDeferred();
    drawnFirst->Draw(2, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, context->GetSky(), false, nullptr,
                     context);
    EXPECT_FALSE(drawnFirst->GetVertexSlotsDeferred());
    for (int x = 0; x < drawnFirst->GetCellsX(); ++x)
        for (int z = 0; z < drawnFirst->GetCellsZ(); ++z)
            for (int y = 0; y < drawnFirst->GetCellsY(); ++y) {
                const Voxel* voxel = drawnFirst->GetVoxel(x, z, y);
                EXPECT_EQ(voxel->HasQuad(), Shows(*voxel)) << x << " " << y << " " << z;
            }
    EXPECT_NE(ExpectOneRunOfSlots(*drawnFirst, end), nullptr);
}

// With growth enabled the deferral does nothing: every cell that may condense took its slot in Init.
TEST_F(DeferredSlotsTest, WithGrowthInitGivesTheSlotsAsAlways)
{
    StartCumulus();
    auto cloud = GrowDeferred();
    EXPECT_FALSE(cloud->GetVertexSlotsDeferred());
    const NbVector<unsigned char> condensable = cloud->CondensableCells();
    EXPECT_EQ(Slotted(*cloud), std::count(condensable.begin(), condensable.end(), 1));
}

// A cell left without a slot that condenses after all (here seeded by hand) takes one, and its
// quad carries the fade-in rate of the step; the fade rate a whole-cloud fade gave it meanwhile is
// kept until then.
TEST_F(CumulusCloudTest, ACellOutsideTheShapeThatCondensesTakesASlotWithItsFadeRate)
{
    StartCumulus();
    auto cloud = Make<CumulusMediocrisCloud>(Record(4, 4, 4));
    Voxel* corner = cloud->GetVoxel(0, 0, 0);
    ASSERT_FALSE(corner->HasQuad());
    cloud->SetFadeState(0);
    cloud->FadeIn(&timer);
    EXPECT_FLOAT_EQ(corner->GetFadeRate(), 0.1f);
    cloud->FadeOut(&timer);

    ClearBits(*cloud);
    corner->SetFlag(Voxel::kActivation, true);
    ConstantRandom random(0.5);
    cloud->IncrementTimeStep(100, &random, nullptr, context);
    ASSERT_TRUE(corner->HasFlag(Voxel::kCloud));
    ASSERT_TRUE(corner->HasQuad());
    EXPECT_FLOAT_EQ(corner->GetFadeRate(), 0.1f);
    Vertex written[4];
    ASSERT_TRUE(corner->GetSharedVertexBuffer()->GetVertexBuffer()->Get(corner->GetFirstVertex(), written, 4));
    for (const Vertex& v : written) {
        EXPECT_FLOAT_EQ(v.t, 0.1f);
        EXPECT_FLOAT_EQ(v.x, corner->GetWorldPosition().x);
        EXPECT_FLOAT_EQ(v.z, corner->GetWorldPosition().z);
    }
    // A cell set to cloud by its caller gets its slot when the visible list is rebuilt.
    Voxel* other = cloud->GetVoxel(3, 0, 0);
    ASSERT_FALSE(other->HasQuad());
    other->SetFlag(Voxel::kCloud, true);
    cloud->Draw(2, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, context->GetSky(), false, nullptr, context);
    EXPECT_TRUE(other->HasQuad());
}

}  // namespace
