// The growth rules of the four cumulus types on tiny grids with probabilities 0 or 1 and fixed
// draws, so that every outcome is certain: seeds, initial humidity, the neighbour sets, the shape
// weights, extinction, the cumulonimbus probability field and top layer, and the voxel fades.
#include "CumulusTestSupport.h"
#include "clouds/CumulusAutomatonStep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

using namespace Nimbara;
using NimbaraTest::ConstantRandom;
using NimbaraTest::CumulusConfig;

namespace {

enum Type { kMediocris, kCongestus, kTowering, kStorm };

using Cell = std::tuple<int, int, int>;  // x, y, z

class CellularAutomatonTest : public NimbaraTest::CumulusTest
{
protected:
    std::unique_ptr<CumulusCloud> MakeType(Type type, const CumulusCloudInit_S& record)
    {
        switch (type) {
        case kMediocris:
            return Make<CumulusMediocrisCloud>(record);
        case kCongestus:
            return Make<CumulusCongestusCloud>(record);
        case kTowering:
            return Make<ToweringCumulusCloud>(record);
        default:
            return Make<CumulonimbusCloud>(record);
        }
    }

    static std::set<Cell> CellsWith(const CumulusCloud& cloud, unsigned char bit)
    {
        std::set<Cell> cells;
        for (int x = 0; x < cloud.GetCellsX(); ++x)
            for (int z = 0; z < cloud.GetCellsZ(); ++z)
                for (int y = 0; y < cloud.GetCellsY(); ++y)
                    if (cloud.GetVoxel(x, z, y)->HasFlag(bit))
                        cells.insert(Cell(x, y, z));
        return cells;
    }

    static Voxel* At(CumulusCloud& cloud, const Cell& c)
    {
        return cloud.GetVoxel(std::get<0>(c), std::get<2>(c), std::get<1>(c));
    }
};

// Seeds: the mediocris grid centre, the congestus and towering four floor cells a quarter in, the
// cumulonimbus shaft column (its fractions are the generator's last two draws; a fraction of 1 takes
// the last column). Grids too narrow get no seed.
TEST_F(CellularAutomatonTest, SeedsPerType)
{
    StartCumulus();
    struct Case {
        Type type;
        int nx, ny, nz;
        double draw;
        std::set<Cell> seeds;
    } cases[] = {
        {kMediocris, 4, 4, 4, 0.5, {Cell(2, 2, 2)}},
        {kMediocris, 3, 1, 5, 0.5, {Cell(1, 0, 2)}},
        {kMediocris, 1, 3, 3, 0.5, {}},
        {kMediocris, 3, 3, 1, 0.5, {}},
        {kCongestus, 4, 3, 4, 0.5, {Cell(1, 0, 1), Cell(1, 0, 3), Cell(3, 0, 3), Cell(3, 0, 1)}},
        {kTowering, 8, 2, 5, 0.5, {Cell(2, 0, 1), Cell(2, 0, 4), Cell(6, 0, 4), Cell(6, 0, 1)}},
        {kCongestus, 3, 3, 5, 0.5, {}},
        {kTowering, 5, 3, 3, 0.5, {}},
        {kStorm, 4, 3, 6, 0.5, {Cell(2, 0, 3), Cell(2, 1, 3), Cell(2, 2, 3)}},
        {kStorm, 4, 2, 6, 0.0, {Cell(0, 0, 0), Cell(0, 1, 0)}},
        {kStorm, 4, 2, 6, 1.0, {Cell(3, 0, 5), Cell(3, 1, 5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.nx << "x" << c.ny << "x" << c.nz << " " << c.draw);
        auto cloud = MakeType(c.type, Record(c.nx, c.ny, c.nz));
        ConstantRandom random(c.draw);
        cloud->InitializeVoxelState(&random, context);
        EXPECT_EQ(CellsWith(*cloud, Voxel::kActivation), c.seeds);
        EXPECT_TRUE(CellsWith(*cloud, Voxel::kCloud).empty());
        if (c.type == kStorm) {
            auto* storm = static_cast<CumulonimbusCloud*>(cloud.get());
            EXPECT_DOUBLE_EQ(storm->GetShaftCentreX(), c.draw);
            EXPECT_DOUBLE_EQ(storm->GetShaftCentreZ(), c.draw);
        }
    }
}

// Initial humidity: w x draw > 1 - p for the shaped types (so p = 1 makes every cell of positive
// weight humid and p = 0 none); the cumulonimbus likewise where its field (its shape times a draw)
// exceeds 1 - p, so a low draw leaves the storm dry instead of humid everywhere.
TEST_F(CellularAutomatonTest, InitialHumidityFollowsTheShape)
{
    StartCumulus();
    ConstantRandom random(0.5);
    for (Type type : {kMediocris, kCongestus, kTowering, kStorm}) {
        SCOPED_TRACE(type);
        for (double p : {0.0, 1.0}) {
            CumulusCloudInit_S record = Record(4, 4, 4);
            record.initialVaporProbability = p;
            auto cloud = MakeType(type, record);
            cloud->InitializeVoxelState(&random, context);
            const std::set<Cell> humid = CellsWith(*cloud, Voxel::kHumidity);
            if (p == 0) {
                EXPECT_TRUE(humid.empty());
                continue;
            }
            // The corner column (0, y, 0) lies outside both ellipsoids (weight 0); the middle inside.
            const bool shaped = type != kStorm;
            EXPECT_EQ(humid.count(Cell(0, 3, 0)) == 0, shaped);
            EXPECT_EQ(humid.count(Cell(2, 1, 2)), 1u);
            if (!shaped) {
                EXPECT_EQ(humid.size(), 64u);
            }
        }
    }
    // The field of the storm never passes 0.1 with a draw of 0.1, below 1 - 0.8: no cell turns
    // humid (comparing the field the other way round made every cell of the grid humid and grew
    // the storm into a box).
    ConstantRandom low(0.1);
    CumulusCloudInit_S record = Record(4, 4, 4);
    record.initialVaporProbability = 0.8;
    auto storm = MakeType(kStorm, record);
    storm->InitializeVoxelState(&low, context);
    EXPECT_TRUE(CellsWith(*storm, Voxel::kHumidity).empty());
}

// The storm's first humidity gathers round the shaft it is seeded from, not round the shaft of
// the previous initialisation (the grid's middle for a new storm), which grew a second tower
// beside the seeded one. With every draw 0.9 the shaft stands in the last column.
TEST_F(CellularAutomatonTest, AStormsFirstHumidityGathersRoundItsShaft)
{
    StartCumulus(CumulusConfig("cumulonimbus-shaft-constriction = 3\n"));
    ConstantRandom random(0.9);
    CumulusCloudInit_S record = Record(10, 4, 10);
    record.initialVaporProbability = 0.5;
    auto storm = MakeType(kStorm, record);
    storm->InitializeVoxelState(&random, context);
    const std::set<Cell> humid = CellsWith(*storm, Voxel::kHumidity);
    EXPECT_EQ(CellsWith(*storm, Voxel::kActivation).count(Cell(9, 0, 9)), 1u);
    EXPECT_EQ(humid.count(Cell(9, 0, 9)), 1u);
    EXPECT_EQ(humid.count(Cell(8, 1, 8)), 1u);
    EXPECT_EQ(humid.count(Cell(5, 0, 5)), 0u);
    EXPECT_EQ(humid.count(Cell(2, 0, 2)), 0u);
}

// Whether an active neighbour at `offset` lets a humid, inactive centre cell become active, with
// every probability 0. Cells are updated in place in grid order (x, z, y), so a neighbour earlier in
// that order has already lost its activation when the centre is updated.
TEST_F(CellularAutomatonTest, NeighbourSetsPerType)
{
    StartCumulus();
    struct Case {
        Type type;
        int dx, dy, dz;
        bool activates;
    } cases[] = {
        {kMediocris, 1, 0, 0, true},  {kMediocris, 0, 0, 1, true},   {kMediocris, 0, 1, 0, true},
        {kMediocris, 2, 0, 0, true},  {kMediocris, 0, 0, 2, true},   {kMediocris, 0, 2, 0, false},
        {kMediocris, 1, 1, 0, false}, {kMediocris, -1, 0, 0, false}, {kCongestus, 1, 0, 0, true},
        {kCongestus, 0, 0, 2, true},  {kCongestus, 0, 1, 0, false},  {kCongestus, 0, 2, 0, false},
        {kTowering, 2, 0, 0, true},   {kTowering, 0, 1, 0, false},   {kStorm, 1, 0, 0, true},
        {kStorm, 0, 0, 2, true},      {kStorm, 0, 1, 0, false},      {kStorm, 0, 2, 0, false},
    };
    const Cell centre(2, 2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " (" << c.dx << ", " << c.dy << ", " << c.dz << ")");
        // 6 cells high, so the centre is below the cumulonimbus top layer.
        auto cloud = MakeType(c.type, Record(5, 6, 5));
        ClearBits(*cloud);
        At(*cloud, centre)->SetFlag(Voxel::kHumidity, true);
        cloud->GetVoxel(2 + c.dx, 2 + c.dz, 2 + c.dy)->SetFlag(Voxel::kActivation, true);
        ConstantRandom random(0.5);
        cloud->IncrementTimeStep(100, &random, nullptr, context);
        EXPECT_EQ(At(*cloud, centre)->HasFlag(Voxel::kActivation), c.activates);
        // An active cell always loses its activation with probability 0, and a humid one keeps its
        // humidity unless it was active.
        EXPECT_TRUE(At(*cloud, centre)->HasFlag(Voxel::kHumidity));
    }
}

// One cell through one step: activation, humidity and cloud from its own bits, with every
// probability 0 and extinction 0 (so a cell that was ever active or cloud stays cloud).
TEST_F(CellularAutomatonTest, CellRulesWithoutChance)
{
    StartCumulus();
    struct Case {
        unsigned char before;
        bool activeNeighbour;
        unsigned char after;  // cloud, humidity, activation bits only
    } cases[] = {
        {Voxel::kHumidity, true, Voxel::kHumidity | Voxel::kActivation},
        {Voxel::kHumidity, false, Voxel::kHumidity},
        {Voxel::kActivation, true, Voxel::kCloud},
        {Voxel::kActivation | Voxel::kHumidity, true, Voxel::kCloud},
        {Voxel::kCloud, false, Voxel::kCloud},
        {Voxel::kCloud | Voxel::kHumidity, true, Voxel::kCloud | Voxel::kHumidity | Voxel::kActivation},
        {0, true, 0},
    };
    for (Type type : {kMediocris, kCongestus, kStorm}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << type << " " << int(c.before));
            auto cloud = MakeType(type, Record(5, 6, 5));
            ClearBits(*cloud);
            const Cell centre(2, 2, 2);
            At(*cloud, centre)->SetFlags(c.before);
            if (c.activeNeighbour)
                cloud->GetVoxel(3, 2, 2)->SetFlag(Voxel::kActivation, true);
            ConstantRandom random(0.5);
            cloud->IncrementTimeStep(100, &random, nullptr, context);
            const unsigned char kept = Voxel::kCloud | Voxel::kHumidity | Voxel::kActivation;
            EXPECT_EQ(At(*cloud, centre)->GetFlags() & kept, c.after);
        }
    }
}

// Transition and vapour chances weighted by the shape: the congestus floor counts double, so with
// p = 0.3 and a draw of 0.5 the floor centre activates and the cell above it does not.
TEST_F(CellularAutomatonTest, HalfEllipsoidWeightDoublesOnTheFloor)
{
    StartCumulus();
    for (Type type : {kCongestus, kTowering, kMediocris}) {
        SCOPED_TRACE(type);
        CumulusCloudInit_S record = Record(4, 8, 4);
        record.transitionProbability = 0.3;
        record.vaporProbability = 0.3;
        auto cloud = MakeType(type, record);
        ClearBits(*cloud);
        ConstantRandom random(0.5);
        cloud->IncrementTimeStep(100, &random, nullptr, context);
        const bool half = type != kMediocris;
        EXPECT_EQ(At(*cloud, Cell(2, 0, 2))->HasFlag(Voxel::kActivation), half);
        EXPECT_EQ(At(*cloud, Cell(2, 0, 2))->HasFlag(Voxel::kHumidity), half);
        EXPECT_FALSE(At(*cloud, Cell(2, 1, 2))->HasFlag(Voxel::kActivation));
        // p = 1 activates every cell whose weight exceeds the draw: the mediocris core, not its rim.
        record.transitionProbability = 1;
        auto full = MakeType(type, record);
        ClearBits(*full);
        full->IncrementTimeStep(100, &random, nullptr, context);
        EXPECT_TRUE(At(*full, Cell(2, half ? 1 : 4, 2))->HasFlag(Voxel::kActivation));
        EXPECT_FALSE(At(*full, Cell(0, 4, 0))->HasFlag(Voxel::kActivation));
    }
}

// Extinction: a cloud cell survives when the draw exceeds (1 - w) x p; with p = 1 and a draw of 0.5
// the weightless rim evaporates and the core (w = 1) stays. The cumulonimbus compares the draw r
// with (1 - r) x p instead, whatever the shape.
TEST_F(CellularAutomatonTest, ExtinctionByShapeAndDraw)
{
    StartCumulus();
    struct Case {
        Type type;
        double extinction;
        double draw;
        bool coreStays, rimStays;
    } cases[] = {
        {kMediocris, 1, 0.5, true, false}, {kMediocris, 0, 0.5, true, true}, {kCongestus, 1, 0.5, true, false},
        {kStorm, 1, 0.5, false, false},    {kStorm, 1, 0.6, true, true},     {kStorm, 0, 0.5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.extinction << " " << c.draw);
        CumulusCloudInit_S record = Record(4, 4, 4);
        record.extinctionProbability = c.extinction;
        auto cloud = MakeType(c.type, record);
        ClearBits(*cloud);
        // Core: the mediocris centre (2, 2, 2), the congestus floor centre (2, 0, 2), both w = 1
        // (the congestus floor doubled to 2). Rim: the corner (0, 3, 0), w = 0.
        const Cell core = c.type == kMediocris ? Cell(2, 2, 2) : Cell(2, 0, 2);
        const Cell rim(0, 3, 0);
        At(*cloud, core)->SetFlags(Voxel::kCloud);
        At(*cloud, rim)->SetFlags(Voxel::kCloud);
        ConstantRandom random(c.draw);
        cloud->IncrementTimeStep(100, &random, nullptr, context);
        EXPECT_EQ(At(*cloud, core)->HasFlag(Voxel::kCloud), c.coreStays);
        EXPECT_EQ(At(*cloud, rim)->HasFlag(Voxel::kCloud), c.rimStays);
    }
}

// In the cumulonimbus top layer every humid, inactive cell becomes active at the next step, with or
// without active neighbours; below it only neighbours spread activation.
TEST_F(CellularAutomatonTest, StormTopLayerSpreadsOnItsOwn)
{
    StartCumulus();
    auto cloud = MakeType(kStorm, Record(3, 4, 3));
    ClearBits(*cloud);
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 3; ++z) {
            cloud->GetVoxel(x, z, 3)->SetFlag(Voxel::kHumidity, true);
            cloud->GetVoxel(x, z, 1)->SetFlag(Voxel::kHumidity, true);
        }
    ConstantRandom random(0.5);
    cloud->IncrementTimeStep(100, &random, nullptr, context);
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 3; ++z) {
            EXPECT_TRUE(cloud->GetVoxel(x, z, 3)->HasFlag(Voxel::kActivation));
            EXPECT_FALSE(cloud->GetVoxel(x, z, 1)->HasFlag(Voxel::kActivation));
        }
}

// The cumulonimbus field around a shaft in the grid middle, with a draw of 1 so the field itself
// shows: 1 at the foot of the shaft, narrowing below the anvil base (0.85 of the height) and
// widening above it.
TEST_F(CellularAutomatonTest, StormProbabilityField)
{
    StartCumulus();
    auto made = MakeType(kStorm, Record(10, 10, 10));
    auto* storm = static_cast<CumulonimbusCloud*>(made.get());
    ConstantRandom half(0.5);
    storm->InitializeVoxelState(&half, context);
    ConstantRandom one(1.0);
    struct Case {
        int x, z, y;
        double expected;
    } cases[] = {
        {5, 5, 0, 1.0},
        // Below the anvil: (y^2 + (0.4 dx)^2 + (0.4 dz)^2) / (8.5^2 + 5^2 + 5^2).
        {0, 5, 4, 1 - (16 + 4.0) / (72.25 + 50)},
        {5, 5, 8, 1 - 64 / (72.25 + 50)},
        // In the anvil: (1 - (y - 8.5) / 1.5) (dx^2 + dz^2) / 50.
        {0, 0, 9, 1 - (1 - 0.5 / 1.5) * 50 / 50},
        {5, 5, 9, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.z << " " << c.y);
        EXPECT_NEAR(storm->GetVaporProbability(c.x, c.z, c.y, one), c.expected, 1e-12);
    }
    // A draw scales it, and a cell far from the shaft gets 0, not a negative chance.
    EXPECT_NEAR(storm->GetVaporProbability(5, 5, 0, half), 0.5, 1e-12);
    EXPECT_NEAR(storm->GetVaporProbability(0, 0, 0, one), 1 - 8.0 / 122.25, 1e-12);
}

TEST_F(CellularAutomatonTest, StormKeysAreReadAtEveryCall)
{
    StartCumulus(CumulusConfig("cumulonimbus-anvil-height = 0.5\ncumulonimbus-shaft-constriction = 1\n"));
    auto made = MakeType(kStorm, Record(10, 10, 10));
    auto* storm = static_cast<CumulonimbusCloud*>(made.get());
    ConstantRandom half(0.5);
    storm->InitializeVoxelState(&half, context);
    ConstantRandom one(1.0);
    // Below the anvil at y = 4 (g = 5): (16 + 25) / (25 + 50).
    EXPECT_NEAR(storm->GetVaporProbability(0, 5, 4, one), 1 - 41.0 / 75, 1e-12);
}

// Fades after a step: a cell that became cloud fades in over one interval (10 s: rate 0.1 per
// second), one that stopped fades out, the others hold; the fade bits follow.
TEST_F(CellularAutomatonTest, StepSetsVoxelFades)
{
    StartCumulus();
    for (Type type : {kMediocris, kStorm}) {
        SCOPED_TRACE(type);
        CumulusCloudInit_S record = Record(4, 4, 4);
        record.extinctionProbability = 1;
        auto cloud = MakeType(type, record);
        ClearBits(*cloud);
        // Condenses: active. Evaporates: cloud at the weightless rim (the storm's draw of 0.5 always
        // evaporates with p = 1). Holds: clear.
        const Cell condenses(2, 2, 2), evaporates(0, 3, 0), holds(3, 0, 0);
        At(*cloud, condenses)->SetFlags(Voxel::kActivation);
        At(*cloud, evaporates)->SetFlags(Voxel::kCloud);
        At(*cloud, holds)->SetFlags(Voxel::kFadingIn);
        At(*cloud, holds)->SetFadeRate(0.7f);
        ConstantRandom random(0.5);
        timer.now = 5;
        cloud->IncrementTimeStep(12345, &random, nullptr, context);
        EXPECT_EQ(cloud->GetFadeStartTime(), 12345u);
        EXPECT_EQ(cloud->GetLastStepTime(), 12345u);
        EXPECT_TRUE(cloud->IsLightingInvalid(context));
        EXPECT_TRUE(cloud->GetVoxelsChanged());
        if (type == kMediocris) {
            EXPECT_TRUE(At(*cloud, condenses)->HasFlag(Voxel::kCloud));
            EXPECT_TRUE(At(*cloud, condenses)->HasFlag(Voxel::kFadingIn));
            EXPECT_FLOAT_EQ(At(*cloud, condenses)->GetFadeRate(), 0.1f);
        } else {
            // The storm's core also evaporates with this draw: the cell never shows.
            EXPECT_FALSE(At(*cloud, condenses)->HasFlag(Voxel::kCloud));
        }
        EXPECT_FALSE(At(*cloud, evaporates)->HasFlag(Voxel::kCloud));
        EXPECT_TRUE(At(*cloud, evaporates)->HasFlag(Voxel::kFadingOut));
        EXPECT_FALSE(At(*cloud, evaporates)->HasFlag(Voxel::kFadingIn));
        EXPECT_FLOAT_EQ(At(*cloud, evaporates)->GetFadeRate(), -0.1f);
        EXPECT_EQ(At(*cloud, holds)->GetFlags() & (Voxel::kFadingIn | Voxel::kFadingOut), 0);
        EXPECT_FLOAT_EQ(At(*cloud, holds)->GetFadeRate(), 0.0f);
    }
}

// With "disable-cloud-growth" the bits still change, but the mediocris, congestus and towering keep
// their fade rates; the cumulonimbus fades anyway.
TEST_F(CellularAutomatonTest, DisabledGrowthKeepsFadeRatesExceptInStorms)
{
    StartCumulus("disable-cloud-growth = true\ncumulus-minimum-voxel-size-factor = 1\n");
    for (Type type : {kMediocris, kCongestus, kTowering, kStorm}) {
        SCOPED_TRACE(type);
        auto cloud = MakeType(type, Record(4, 4, 4));
        ClearBits(*cloud);
        Voxel* cell = At(*cloud, Cell(2, 2, 2));
        cell->SetFlags(Voxel::kActivation);
        cell->SetFadeRate(0.7f);
        ConstantRandom random(0.5);
        cloud->IncrementTimeStep(100, &random, nullptr, context);
        EXPECT_TRUE(cell->HasFlag(Voxel::kCloud));
        EXPECT_TRUE(cell->HasFlag(Voxel::kFadingIn));
        EXPECT_FLOAT_EQ(cell->GetFadeRate(), type == kStorm ? 0.1f : 0.7f);
    }
}

// Three draws per cell and step (activation, humidity, extinction); the cumulonimbus makes its first
// two inside its probability field.
TEST_F(CellularAutomatonTest, DrawsPerCellAndStep)
{
    StartCumulus();
    for (Type type : {kMediocris, kCongestus, kStorm}) {
        SCOPED_TRACE(type);
        auto cloud = MakeType(type, Record(3, 2, 4));
        ConstantRandom random(0.5);
        cloud->IncrementTimeStep(100, &random, nullptr, context);
        EXPECT_EQ(random.draws, 3 * 3 * 2 * 4);
    }
}

// The default generator's draws under another type: the step then takes them one test at a time
// through the rule, as it does for any generator, instead of comparing seeds with limits.
class SameDrawsElsewhere : public DefaultRandomNumberGenerator
{
};

// The step compares the default generator's seeds with limits found from the rule's tests. Grown
// with the same draws both ways, every cell must end with the same bits and fade rate, for every
// type and for probabilities at and past their ends (which put the limits at 0 or at 2^31).
TEST_F(CellularAutomatonTest, SeedLimitsGrowTheGridsTheTestsGrow)
{
    StartCumulus();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Chances {
        double vapor, transition, extinction;
    } chances[] = {
        {0.3, 0.1, 0.15},         {0, 0, 0},       {1, 1, 1},     {0.9, 0.8, 0}, {-0.5, 2, -1},
        {1e-300, 1 - 1e-16, 0.5}, {nan, 0.4, nan}, {0.6, nan, 5},
    };
    for (Type type : {kMediocris, kCongestus, kTowering, kStorm}) {
        for (const Chances& c : chances) {
            SCOPED_TRACE(testing::Message() << type << " " << c.vapor << " " << c.transition << " " << c.extinction);
            CumulusCloudInit_S record = Record(9, 7, 8, 4);
            record.vaporProbability = c.vapor;
            record.transitionProbability = c.transition;
            record.extinctionProbability = c.extinction;
            record.initialVaporProbability = 0.4;
            auto bySeeds = MakeType(type, record);
            auto byTests = MakeType(type, record);
            DefaultRandomNumberGenerator seeds;
            SameDrawsElsewhere draws;
            seeds.SetSeed(23);
            draws.SetSeed(23);
            bySeeds->InitializeVoxelState(&seeds, context);
            byTests->InitializeVoxelState(&draws, context);
            for (int step = 0; step < 8; ++step) {
                bySeeds->IncrementTimeStep(1000 * (step + 1), &seeds, nullptr, context);
                byTests->IncrementTimeStep(1000 * (step + 1), &draws, nullptr, context);
            }
            EXPECT_EQ(seeds.GetSeed(), draws.GetSeed());
            int mismatches = 0;
            for (int x = 0; x < 9; ++x)
                for (int z = 0; z < 8; ++z)
                    for (int y = 0; y < 7; ++y) {
                        const Voxel* a = static_cast<const CumulusCloud&>(*bySeeds).GetVoxel(x, z, y);
                        const Voxel* b = static_cast<const CumulusCloud&>(*byTests).GetVoxel(x, z, y);
                        mismatches += a->GetFlags() != b->GetFlags() || a->GetFadeRate() != b->GetFadeRate();
                    }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

// A limit splits the seeds exactly where the test changes its answer, whatever the first guess,
// for tests of the forms the rules use: a draw against a fixed value from either side, a weighted
// draw capped at 1 against a value, and the storm's draw against (1 - draw) x extinction.
TEST(SeedLimitTest, SplitsTheSeedsWhereTheTestTurns)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double aDraw = DefaultRandomNumberGenerator::SeedToDouble(123456789);
    const double values[] = {nan, -1, -0.0, 0, 1e-300, aDraw, std::nextafter(aDraw, 1.0), 0.3, 1 - 1e-16, 1, 2, inf};
    const double guesses[] = {0, 0.5, 1, nan, -inf, inf};
    struct DrawTest {
        bool above;
        std::function<bool(double)> holds;
        double edge;
    };
    std::vector<DrawTest> tests;
    for (double v : values) {
        tests.push_back({false, [v](double d) { return v > d; }, v});
        tests.push_back({true, [v](double d) { return d > v; }, v});
        // The storm's weighted draws (a weight of 0 or more) and its extinction test.
        if (v >= 0)
            tests.push_back({true, [v](double d) { return std::min(1.0, d * v) > 0.7; }, 0.7 / v});
        tests.push_back({true, [v](double d) { return d > (1 - d) * v; }, v / (1 + v)});
    }
    auto seedOf = [](uint32_t m, bool above) { return above ? kSeedCount - 1 - m : m; };
    for (const DrawTest& test : tests) {
        for (double guess : {test.edge, guesses[0], guesses[1], guesses[2], guesses[3], guesses[4], guesses[5]}) {
            SCOPED_TRACE(testing::Message() << test.above << " edge " << test.edge << " guess " << guess);
            const uint32_t limit = SeedLimit(test.holds, test.above, guess);
            ASSERT_LE(limit, kSeedCount);
            auto holdsAt = [&](uint32_t m) {
                return test.holds(DefaultRandomNumberGenerator::SeedToDouble(seedOf(m, test.above)));
            };
            // Right at the split, a few seeds either side of it, and across the whole range.
            for (int64_t d = -3; d <= 3; ++d) {
                const int64_t m = static_cast<int64_t>(limit) + d;
                if (m >= 0 && m < static_cast<int64_t>(kSeedCount)) {
                    EXPECT_EQ(holdsAt(static_cast<uint32_t>(m)), m < static_cast<int64_t>(limit)) << m;
                }
            }
            for (uint32_t m = 0; m < kSeedCount; m += (1u << 21) + 1)
                EXPECT_EQ(holdsAt(m), m < limit) << m;
            EXPECT_EQ(holdsAt(kSeedCount - 1), kSeedCount - 1 < limit);
        }
    }
}

// The step keeps its own copy of the cells' bits between steps. Whatever is changed through a voxel
// handed out for change, or by a fade of the whole cloud, the next step must see.
TEST_F(CellularAutomatonTest, StepsSeeVoxelsChangedBetweenThem)
{
    StartCumulus();
    enum Change { kMadeCloud, kRateSet, kCloudFadedOut };
    for (Type type : {kMediocris, kStorm}) {
        for (Change change : {kMadeCloud, kRateSet, kCloudFadedOut}) {
            SCOPED_TRACE(testing::Message() << type << " " << change);
            // No chance of anything: a cloud cell stays cloud (extinction 0), a clear one clear.
            auto cloud = MakeType(type, Record(5, 6, 5));
            ClearBits(*cloud);
            const Cell centre(2, 2, 2);
            const Voxel* cell = At(*cloud, centre);
            DefaultRandomNumberGenerator random;
            random.SetSeed(5);
            cloud->IncrementTimeStep(1000, &random, nullptr, context);
            cloud->IncrementTimeStep(2000, &random, nullptr, context);
            if (change == kMadeCloud)
                At(*cloud, centre)->SetFlags(Voxel::kCloud);
            else if (change == kRateSet)
                At(*cloud, centre)->SetFadeRate(0.7f);
            else
                cloud->FadeOut(&timer);
            ASSERT_TRUE(change == kMadeCloud || cell->GetFadeRate() != 0.0f);
            cloud->IncrementTimeStep(3000, &random, nullptr, context);
            EXPECT_EQ(cell->HasFlag(Voxel::kCloud), change == kMadeCloud);
            // A cell that stayed as it was has its fade rate back at 0.
            EXPECT_EQ(cell->GetFadeRate(), 0.0f);
        }
    }
}

// Grids grown from fixed seeds with realistic probabilities keep their exact shapes: a hash of every
// cell's bits, fade rate and position after seeding and twelve steps, per type, on a cube and on a
// flat grid. A change to the automaton's arithmetic or draw order shows here.
// The step takes a cell's three draws at once, the later two straight from the seed before them;
// they must be the generator's next three draws, from any seed (those past 2^31 included).
TEST(AutomatonDrawsTest, ThreeAtOnceAreTheNextThreeDraws)
{
    const int seeds[] = {0, 1, 7, 12345, 0x7fffffff, -1, -2147483647 - 1};
    for (int seed : seeds) {
        DefaultRandomNumberGenerator fast, plain;
        fast.SetSeed(seed);
        plain.SetSeed(seed);
        {
            AutomatonDraws draws(fast);
            for (int cell = 0; cell < 50; ++cell) {
                double first = 0, second = 0, third = 0;
                draws.NextThree(first, second, third);
                ASSERT_EQ(first, plain.UniformRandomDouble()) << seed << " cell " << cell;
                ASSERT_EQ(second, plain.UniformRandomDouble()) << seed << " cell " << cell;
                ASSERT_EQ(third, plain.UniformRandomDouble()) << seed << " cell " << cell;
            }
        }
        // Written back when the draws end.
        EXPECT_EQ(fast.GetSeed(), plain.GetSeed()) << seed;
    }
}

TEST_F(CellularAutomatonTest, GrownGridsKeepTheirShapes)
{
    StartCumulus();
    auto hashOf = [](const CumulusCloud& cloud) {
        uint64_t hash = 1469598103934665603ull;
        auto mix = [&hash](const void* bytes, size_t size) {
            for (size_t i = 0; i < size; ++i)
                hash = (hash ^ static_cast<const unsigned char*>(bytes)[i]) * 1099511628211ull;
        };
        for (int x = 0; x < cloud.GetCellsX(); ++x)
            for (int z = 0; z < cloud.GetCellsZ(); ++z)
                for (int y = 0; y < cloud.GetCellsY(); ++y) {
                    const Voxel* voxel = cloud.GetVoxel(x, z, y);
                    const unsigned char flags = voxel->GetFlags();
                    const float rate = voxel->GetFadeRate();
                    const Vector3f& p = voxel->GetWorldPosition();
                    mix(&flags, 1);
                    mix(&rate, sizeof rate);
                    mix(&p, sizeof p);
                }
        return hash;
    };
    struct Case {
        Type type;
        int nx, ny, nz;
        int seed;
        uint64_t hash;
    } cases[] = {
        {kMediocris, 20, 20, 20, 7, 0xd6dafc2e55cdca86ull}, {kMediocris, 30, 18, 30, 11, 0xb5d58e1125877b5bull},
        {kCongestus, 20, 20, 20, 7, 0xe8cda9ea292e14faull}, {kCongestus, 30, 18, 30, 11, 0x2990ef3eeb233f6eull},
        {kTowering, 20, 20, 20, 7, 0xcfd819b5b952708dull},  {kTowering, 30, 18, 30, 11, 0x7ba8434e575ce399ull},
        {kStorm, 20, 20, 20, 7, 0x25931e2e8d7dc4a9ull},     {kStorm, 30, 18, 30, 11, 0x146306607ac623bfull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.nx << "x" << c.ny << "x" << c.nz);
        CumulusCloudInit_S record = Record(c.nx, c.ny, c.nz, 4);
        record.vaporProbability = 0.3;
        record.transitionProbability = 0.1;
        record.extinctionProbability = 0.15;
        record.initialVaporProbability = 0.4;
        auto cloud = MakeType(c.type, record);
        DefaultRandomNumberGenerator random;
        random.SetSeed(c.seed);
        cloud->InitializeVoxelState(&random, context);
        for (int step = 0; step < 12; ++step)
            cloud->IncrementTimeStep(1000 * (step + 1), &random, nullptr, context);
        EXPECT_EQ(hashOf(*cloud), c.hash) << std::hex << "0x" << hashOf(*cloud);
        size_t cloudCells = 0;
        for (int x = 0; x < c.nx; ++x)
            for (int z = 0; z < c.nz; ++z)
                for (int y = 0; y < c.ny; ++y)
                    cloudCells += cloud->GetVoxel(x, z, y)->HasFlag(Voxel::kCloud);
        // A grown cloud, neither empty nor a full box.
        EXPECT_GT(cloudCells, 0u);
        EXPECT_LT(cloudCells, static_cast<size_t>(c.nx * c.ny * c.nz));
    }
}

}  // namespace
