// Cloud size generators and position distributors: the size sequences of both generators, the
// factories' model choice and key reading, placement rules of both distributors (overlap, box,
// offsets, camera axes), that every run and placement loop ends, and determinism per seed.
#include "TestLayer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "MathAsserts.h"
#include "clouds/CloudDistributorFactory.h"
#include "clouds/CloudDistributorRandom.h"
#include "clouds/CloudDistributorRandomFast.h"
#include "clouds/CloudGeneratorExponential.h"
#include "clouds/CloudGeneratorFactory.h"
#include "clouds/CloudGeneratorRandom.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Nimbara;
using NimbaraTest::ExpectNear;
using NimbaraTest::TestCloud;

namespace {

// Eight decimals are enough here: the value goes into ellipse areas that are compared by
// inequality and into bin counts that are truncated to whole clouds.
constexpr double kPiValue = 3.14159265;

// Hands out scripted values first, then those of a default generator seeded with 7.
class ScriptedRandom : public RandomNumberGenerator
{
public:
    // The fixed seed makes the draws after the script repeatable, so a test that outruns its
    // scripted values still behaves the same on each run.
    ScriptedRandom() { fallback.SetSeed(7); }
    // Float draws are taken from the double queue and raise doubleDraws as well, so a test scripts
    // and counts both kinds together.
    float UniformRandomFloat() override { return static_cast<float>(UniformRandomDouble()); }
    double UniformRandomDouble() override
    {
        // Draws are counted whether they come from the script or the fallback, so a count of 0
        // proves that the code under test asked for no double.
        ++doubleDraws;
        if (doubles.empty())
            return fallback.UniformRandomDouble();
        const double value = doubles.front();
        doubles.pop_front();
        return value;
    }
    // A scripted integer is returned as it stands, without a check against a and b. The test has
    // to script values that are valid for the list being indexed.
    unsigned int UniformRandomIntRange(unsigned int a, unsigned int b) override
    {
        ++intDraws;
        if (ints.empty())
            return fallback.UniformRandomIntRange(a, b);
        const unsigned int value = ints.front();
        ints.pop_front();
        return value;
    }
    // Only the fallback is reseeded; scripted values still waiting in the queues are kept and
    // handed out first.
    void SetSeed(int seed) override { fallback.SetSeed(seed); }

    std::deque<double> doubles;
    std::deque<unsigned int> ints;
    int doubleDraws = 0;
    int intDraws = 0;

private:
    DefaultRandomNumberGenerator fallback;
};

struct Size {
    double width, depth, height;
};

// Every size of one run; gives up after `limit` clouds so that a run that never ends fails.
std::vector<Size> RunSizes(CloudGenerator& generator, RandomNumberGenerator& random, size_t limit = 100000)
{
    std::vector<Size> sizes;
    // Restarting here lets one generator object serve several runs, as the seed comparison does.
    generator.StartGeneration();
    Size size{};
    // The call that returns false may still write its sizes, but they are not stored: the result
    // holds only clouds that were handed out.
    while (generator.GetNextCloud(size.width, size.depth, size.height, &random)) {
        sizes.push_back(size);
        if (sizes.size() >= limit)
            break;
    }
    return sizes;
}

class CloudGeneratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The configuration and the unit scale are global state. They are reset before and after
        // each test, so that neither leaks in from earlier tests nor out to later ones.
        Configuration::Clear();
        Atmosphere::unitScale = 1.0;
        random.SetSeed(12);
    }
    void TearDown() override
    {
        Configuration::Clear();
        Atmosphere::unitScale = 1.0;
    }

    DefaultRandomNumberGenerator random;
};

TEST_F(CloudGeneratorTest, RandomSizesStayInRangeAndTheRunStopsAtTheCoverage)
{
    CloudGeneratorRandom generator;
    generator.SetMinSize(500);
    generator.SetMaxSize(2000);
    generator.SetBeta(0.5);
    generator.SetNu(0.8);
    generator.SetArea(1.0e8);
    generator.SetCoverage(0.5);
    const std::vector<Size> sizes = RunSizes(generator, random);
    ASSERT_GT(sizes.size(), 10u);

    double covered = 0;
    for (const Size& s : sizes) {
        EXPECT_GE(s.width, 500.0);
        EXPECT_LE(s.width, 2000.0);
        EXPECT_GE(s.depth, 500.0);
        EXPECT_LE(s.depth, 2000.0);
        const double mean = (s.width + s.depth) / 2;
        // The height is (mean / maxSize)^beta x nu x mean, and a beta of 0.5 makes the power a
        // square root. A mean of 1280 gives sqrt(0.64) x 0.8 x 1280 = 819.2.
        EXPECT_NEAR(s.height, std::sqrt(mean / 2000) * 0.8 * mean, 1e-9);
        // The footprint counts as an ellipse with width and depth as its axes: 2000 x 1000 covers
        // about 1570796, not 2000000.
        covered += kPiValue * s.width * s.depth / 4;
    }
    // Every cloud handed out leaves the run below half the area; the one after them crosses it.
    EXPECT_LT(covered, 0.5e8);
    // The generator's own total includes the cloud that ended the run, which RunSizes does not
    // store. That is why it exceeds the sum and reaches the coverage of 0.5.
    EXPECT_GT(generator.GetCoveredArea(), covered);
    EXPECT_GE(generator.GetCoveredArea() / 1.0e8, 0.5);

    // A new run starts from nothing.
    generator.StartGeneration();
    EXPECT_EQ(generator.GetCoveredArea(), 0.0);
}

TEST_F(CloudGeneratorTest, RandomWritesTheSizesOfTheCloudThatEndsTheRun)
{
    // One cloud of 1000 x 1000 covers about 785398 of an area of 1e6: past a coverage of 0.5.
    CloudGeneratorRandom generator;
    generator.SetMinSize(1000);
    generator.SetMaxSize(1000);
    generator.SetArea(1.0e6);
    generator.SetCoverage(0.5);
    generator.StartGeneration();
    ScriptedRandom scripted;
    scripted.doubles = {0.25, 0.75};
    double width = 0, depth = 0, height = 0;
    // The return value alone tells a caller whether to use the cloud: it is false here although
    // all three sizes have been written.
    EXPECT_FALSE(generator.GetNextCloud(width, depth, height, &scripted));
    EXPECT_EQ(width, 1000.0);
    EXPECT_EQ(depth, 1000.0);
    // Beta is 0 and nu is 1 unless set, so the height equals the mean of width and depth.
    EXPECT_EQ(height, 1000.0);
    EXPECT_EQ(scripted.doubleDraws, 2);

    // Draw order: width from the first draw, depth from the second.
    generator.SetMinSize(100);
    generator.SetMaxSize(300);
    generator.SetArea(1.0e9);
    generator.StartGeneration();
    // With sizes from 100 to 300 the draws give 100 + 0.25 x 200 = 150 and 100 + 0.75 x 200 = 250.
    // The area of 1e9 is so large that this cloud stays far below the coverage and the call
    // returns true.
    scripted.doubles = {0.25, 0.75};
    EXPECT_TRUE(generator.GetNextCloud(width, depth, height, &scripted));
    EXPECT_DOUBLE_EQ(width, 150.0);
    EXPECT_DOUBLE_EQ(depth, 250.0);
    EXPECT_DOUBLE_EQ(height, 200.0);
}

TEST_F(CloudGeneratorTest, RandomRunsThatCouldNeverReachTheCoverageEndAtOnce)
{
    struct Case {
        const char* name;
        double minSize, maxSize, area, coverage;
    };
    const Case cases[] = {
        {"no size range configured", 0, 0, 1.0e8, 0.5},
        {"sizes of opposite signs", -100, 100, 1.0e8, 0.5},
        {"no layer area", 100, 200, 0, 0.5},
        {"negative layer area", 100, 200, -1.0e8, 0.5},
        {"no coverage wanted", 100, 200, 1.0e8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudGeneratorRandom generator;
        generator.SetMinSize(c.minSize);
        generator.SetMaxSize(c.maxSize);
        generator.SetArea(c.area);
        generator.SetCoverage(c.coverage);
        ScriptedRandom scripted;
        // The draws hit both ends of the size range. For sizes from -100 to 100 that would make a
        // cloud of -100 x 100, whose negative footprint would lower the covered area instead of
        // raising it.
        scripted.doubles = {0.0, 1.0};
        // The limit of 10 turns a run that fails to stop into a quick test failure instead of a
        // long loop.
        EXPECT_TRUE(RunSizes(generator, scripted, 10).empty());
    }
}

class CloudGeneratorExponentialTest : public CloudGeneratorTest
{
protected:
    // Bins of 100 from 2000 down to 200 with a slope of 1/500 per unit: the expected count of the
    // bin centred on D is trunc(80 / pi x exp(-D / 500)).
    void Configure(CloudGeneratorExponential& generator)
    {
        // Beta and nu are left alone here, so a test that does not set them gets heights equal to
        // the mean size.
        generator.SetMinSize(200);
        generator.SetMaxSize(2000);
        generator.SetBandwidth(100);
        generator.SetAlpha(1.0 / 500);
        generator.SetChi(1);
        generator.SetArea(1.0e8);
        generator.SetCoverage(0.5);
    }
};

TEST_F(CloudGeneratorExponentialTest, EachBinHoldsItsExpectedCountAndTheRunEndsAtMinSize)
{
    CloudGeneratorExponential generator;
    Configure(generator);
    generator.SetBeta(1);
    generator.SetNu(0.5);
    generator.StartGeneration();

    std::map<long, int> perBin;  // bin centre -> clouds
    double width = 0, depth = 0, height = 0;
    int guard = 0;
    // The guard is raised only after a successful call, so when the loop ends normally it equals
    // the number of clouds handed out. The second run below is compared with it.
    while (generator.GetNextCloud(width, depth, height, &random) && ++guard < 10000) {
        // The bin has to be read after the call, because GetNextCloud may step down to a lower bin
        // before it draws the cloud.
        const double centre = generator.GetBinSize();
        // A cloud may differ from its bin centre by half the bandwidth of 100. The extra 1e-9 only
        // absorbs rounding.
        EXPECT_LE(std::fabs(width - centre), 50.0 + 1e-9);
        EXPECT_LE(std::fabs(depth - centre), 50.0 + 1e-9);
        const double mean = (width + depth) / 2;
        // With a beta of 1 and a nu of 0.5, a mean of 1000 gives 1000 / 2000 x 0.5 x 1000 = 250.
        EXPECT_NEAR(height, mean / 2000 * 0.5 * mean, 1e-9);
        ++perBin[std::lround(centre)];
    }
    ASSERT_LT(guard, 10000);

    // Hand-computed counts: 80 / pi = 25.4648; the bins down to 1650 expect less than one cloud
    // (1650: 0.939) and are skipped; 1550 holds 1 (1.147), 250 holds 15 (15.445); 150 is below
    // minSize and never used.
    EXPECT_EQ(perBin.count(1950), 0u);
    // Empty bins are checked with count() because operator[] would insert an entry with the value
    // 0.
    EXPECT_EQ(perBin.count(1650), 0u);
    EXPECT_EQ(perBin[1550], 1);
    EXPECT_EQ(perBin[250], 15);
    EXPECT_EQ(perBin.count(150), 0u);
    for (long centre = 1550; centre >= 250; centre -= 100) {
        // The cast drops the fraction, so a bin never rounds up: bin 1050 expects 25.4648 x
        // exp(-2.1) = 3.118 and holds 3 clouds.
        const int expected = static_cast<int>(80 / kPiValue * std::exp(-centre / 500.0));
        EXPECT_EQ(perBin[centre], expected) << "bin " << centre;
    }

    // A new run walks the same bins again.
    generator.StartGeneration();
    // The random generator is not reseeded, so the sizes of this run may differ. The number of
    // clouds must still match, since it depends on the bins and not on the draws.
    int again = 0;
    while (generator.GetNextCloud(width, depth, height, &random) && ++again < 10000) {
    }
    EXPECT_EQ(again, guard);
}

TEST_F(CloudGeneratorExponentialTest, FirstCallDrawsFromTheTopBin)
{
    CloudGeneratorExponential generator;
    Configure(generator);
    // The flatter slope raises the top bin's share to exp(-1950 / 5000) = 0.677. With the larger
    // area keeping the factor at 80 / pi, that bin expects 25.46 x 0.677 = 17.2 clouds.
    generator.SetAlpha(1.0 / 5000);
    generator.SetArea(1.0e11);  // the top bin now holds 17 clouds
    generator.StartGeneration();
    // A run starts half a bin above maxSize, at 2000 + 50. The first call steps down by the
    // bandwidth before drawing, which leads to the centre of 1950 below.
    EXPECT_DOUBLE_EQ(generator.GetBinSize(), 2050.0);
    ScriptedRandom scripted;
    scripted.doubles = {0.0, 1.0};
    double width = 0, depth = 0, height = 0;
    ASSERT_TRUE(generator.GetNextCloud(width, depth, height, &scripted));
    EXPECT_DOUBLE_EQ(generator.GetBinSize(), 1950.0);
    // The draws 0 and 1 reach the two edges of the bin: 1950 - 50 = 1900 for the width and 1950 +
    // 50 = 2000 for the depth.
    EXPECT_DOUBLE_EQ(width, 1900.0);
    EXPECT_DOUBLE_EQ(depth, 2000.0);
    EXPECT_DOUBLE_EQ(height, 1950.0);  // beta 0, nu 1: the mean size
    EXPECT_EQ(generator.GetCloudsInBin(), 1);
    EXPECT_EQ(scripted.doubleDraws, 2);
}

TEST_F(CloudGeneratorExponentialTest, RunsWithoutBinsToWalkEndAtOnce)
{
    struct Case {
        const char* name;
        double minSize, maxSize, bandwidth, chi, area;
    };
    const Case cases[] = {
        // maxSize - bandwidth / 2 <= minSize: the first bin is already at the bottom.
        {"top bin at min size", 1950, 2000, 100, 1, 1.0e8},
        {"top bin below min size", 1990, 2000, 100, 1, 1.0e8},
        // The shipped configuration's bandwidth of 0 would never step down.
        {"no bandwidth", 200, 2000, 0, 1, 1.0e8},
        {"negative bandwidth", 200, 2000, -100, 1, 1.0e8},
        // A step below the resolution of the bin centre changes nothing.
        {"bandwidth below resolution", 200, 1.0e20, 1, 1, 1.0e8},
        // chi 0 divides by zero: no bin holds a cloud.
        {"no footprint factor", 200, 2000, 100, 0, 1.0e8},
        {"no layer area", 200, 2000, 100, 1, 0},
    };
    // Each case starts from the working configuration and then overrides five values. Near 1e20
    // neighbouring doubles lie 16384 apart, so subtracting a bandwidth of 1 leaves the centre
    // where it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudGeneratorExponential generator;
        Configure(generator);
        generator.SetMinSize(c.minSize);
        generator.SetMaxSize(c.maxSize);
        generator.SetBandwidth(c.bandwidth);
        generator.SetChi(c.chi);
        generator.SetArea(c.area);
        ScriptedRandom scripted;
        EXPECT_TRUE(RunSizes(generator, scripted, 10).empty());
        // Having no clouds is not enough: the run must end before it draws a size, so a layer
        // without bins leaves the random sequence untouched.
        EXPECT_EQ(scripted.doubleDraws, 0);
    }
}

TEST_F(CloudGeneratorExponentialTest, BinsStopAtZeroSizeWhenMinSizeIsNegative)
{
    CloudGeneratorExponential generator;
    Configure(generator);
    // With such a minimum the bottom check alone would let the bins run on through negative sizes
    // practically without end.
    generator.SetMinSize(-1.0e300);
    const std::vector<Size> sizes = RunSizes(generator, random);
    ASSERT_FALSE(sizes.empty());
    for (const Size& s : sizes) {
        EXPECT_GE(s.width, 0.0);
        EXPECT_GE(s.depth, 0.0);
    }
    // The centres go 1950, 1850 and so on down to 50, and the next would be -50. The run may take
    // that one step past zero but no second one.
    EXPECT_GT(generator.GetBinSize(), -100.0);
}

TEST_F(CloudGeneratorTest, SameSeedGivesTheSameSizes)
{
    CloudGeneratorRandom generator;
    generator.SetMinSize(100);
    generator.SetMaxSize(900);
    generator.SetArea(1.0e7);
    // Each run gets its own random generator, while the cloud generator is shared. The first two
    // runs therefore match only if StartGeneration clears what the previous run left.
    DefaultRandomNumberGenerator a, b, c;
    a.SetSeed(99);
    b.SetSeed(99);
    c.SetSeed(100);
    const std::vector<Size> first = RunSizes(generator, a);
    const std::vector<Size> second = RunSizes(generator, b);
    const std::vector<Size> other = RunSizes(generator, c);
    // This must be an assertion that stops the test, since the loop below indexes both vectors by
    // the length of the first.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].width, second[i].width);
        EXPECT_EQ(first[i].depth, second[i].depth);
        EXPECT_EQ(first[i].height, second[i].height);
    }
    ASSERT_FALSE(other.empty());
    EXPECT_NE(first[0].width, other[0].width);
}

// ---- factories ----

TEST_F(CloudGeneratorTest, GeneratorFactoryChoosesByExactModelName)
{
    struct Case {
        const char* model;  // null: key absent
        int kind;           // 0 none, 1 random, 2 exponential
    };
    const Case cases[] = {
        {"random", 1}, {"plank-exponential", 2}, {"Random", 0}, {"plank", 0}, {"exponential", 0}, {"", 0}, {nullptr, 0},
    };
    for (const Case& c : cases) {
        // A null model cannot go into the trace as a string, so it is replaced by a readable
        // label.
        SCOPED_TRACE(c.model ? c.model : "(absent)");
        Configuration::Clear();
        if (c.model)
            Configuration::Set("cumulus-test-generation-model", c.model);
        // The caller owns what Create returns, so the result goes straight into a smart pointer.
        std::unique_ptr<CloudGenerator> generator(CloudGeneratorFactory::Create("cumulus-test"));
        EXPECT_EQ(generator != nullptr, c.kind != 0);
        // A dynamic_cast of a null pointer gives null, so the cases with kind 0 pass through both
        // casts without a branch of their own.
        EXPECT_EQ(dynamic_cast<CloudGeneratorRandom*>(generator.get()) != nullptr, c.kind == 1);
        EXPECT_EQ(dynamic_cast<CloudGeneratorExponential*>(generator.get()) != nullptr, c.kind == 2);
    }
    // A valid model is stored first, so the null results below come from the null or different
    // prefix and not from a missing key.
    Configuration::Set("cumulus-test-generation-model", "random");
    EXPECT_EQ(CloudGeneratorFactory::Create(nullptr), nullptr);
    // The key of another prefix does not count.
    EXPECT_EQ(CloudGeneratorFactory::Create("cumulus"), nullptr);
}

TEST_F(CloudGeneratorTest, GeneratorFactoryReadsItsKeysInWorldUnits)
{
    // A scale of 2 separates the kinds of value: lengths double, alpha is per length and halves,
    // and beta, nu and chi are pure factors that stay as configured.
    Atmosphere::unitScale = 2.0;
    Configuration::Set("sc-generation-model", "plank-exponential");
    Configuration::Set("sc-generation-min-size", "300");
    Configuration::Set("sc-generation-max-size", "4000");
    Configuration::Set("sc-generation-beta", "0.3");
    Configuration::Set("sc-generation-nu", "0.7");
    Configuration::Set("sc-generation-alpha", "0.002");
    Configuration::Set("sc-generation-chi", "1.5");
    Configuration::Set("sc-generation-bandwidth", "250");
    std::unique_ptr<CloudGenerator> made(CloudGeneratorFactory::Create("sc"));
    auto* exponential = dynamic_cast<CloudGeneratorExponential*>(made.get());
    ASSERT_NE(exponential, nullptr);
    EXPECT_DOUBLE_EQ(exponential->GetMinSize(), 600.0);
    EXPECT_DOUBLE_EQ(exponential->GetMaxSize(), 8000.0);
    EXPECT_DOUBLE_EQ(exponential->GetBeta(), 0.3);
    EXPECT_DOUBLE_EQ(exponential->GetNu(), 0.7);
    // Halving alpha while sizes double keeps their product, and with it the exponent of the bin
    // counts: 0.002 x 300 and 0.001 x 600 are both 0.6.
    EXPECT_DOUBLE_EQ(exponential->GetAlpha(), 0.001);
    EXPECT_DOUBLE_EQ(exponential->GetChi(), 1.5);
    EXPECT_DOUBLE_EQ(exponential->GetBandwidth(), 500.0);
    // Coverage and area are the layer's to set.
    EXPECT_DOUBLE_EQ(exponential->GetCoverage(), 0.5);
    EXPECT_DOUBLE_EQ(exponential->GetArea(), 0.0);

    // Absent keys keep the constructor's values; the random generator ignores the exponential
    // keys.
    Configuration::Clear();
    Configuration::Set("sc-generation-model", "random");
    Configuration::Set("sc-generation-max-size", "100");
    Configuration::Set("sc-generation-alpha", "5");
    // The reset destroys the first generator, so the pointer named exponential must not be used
    // from here on.
    made.reset(CloudGeneratorFactory::Create("sc"));
    auto* uniform = dynamic_cast<CloudGeneratorRandom*>(made.get());
    ASSERT_NE(uniform, nullptr);
    EXPECT_DOUBLE_EQ(uniform->GetMinSize(), 0.0);
    EXPECT_DOUBLE_EQ(uniform->GetMaxSize(), 200.0);
    EXPECT_DOUBLE_EQ(uniform->GetBeta(), 0.0);
    EXPECT_DOUBLE_EQ(uniform->GetNu(), 1.0);
}

TEST_F(CloudGeneratorTest, DistributorFactoryChoosesByExactModelName)
{
    struct Case {
        const char* model;
        int kind;  // 0 none, 1 fast random, 2 grid without overlap
    };
    const Case cases[] = {
        {"random", 1}, {"random-no-overlap", 2}, {"RANDOM", 0}, {"grid", 0}, {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model ? c.model : "(absent)");
        Configuration::Clear();
        if (c.model)
            Configuration::Set("cumulus-test-distribution-model", c.model);
        std::unique_ptr<CloudDistributor> distributor(CloudDistributorFactory::Create("cumulus-test"));
        EXPECT_EQ(distributor != nullptr, c.kind != 0);
        // The names are easily confused: the model "random" makes a CloudDistributorRandomFast,
        // while CloudDistributorRandom belongs to "random-no-overlap".
        EXPECT_EQ(dynamic_cast<CloudDistributorRandomFast*>(distributor.get()) != nullptr, c.kind == 1);
        EXPECT_EQ(dynamic_cast<CloudDistributorRandom*>(distributor.get()) != nullptr, c.kind == 2);
    }
    EXPECT_EQ(CloudDistributorFactory::Create(nullptr), nullptr);
}

// ---- distributors ----

class CloudDistributorTest : public CloudGeneratorTest
{
protected:
    // The fixture keeps each cloud until the test ends. The returned pointer stays valid when the
    // vector grows, because only the smart pointers are moved, not the clouds.
    TestCloud* MakeCloud(double width, double depth, double height)
    {
        clouds.push_back(std::make_unique<TestCloud>(nullptr, 0.5, width, depth, height));
        return clouds.back().get();
    }

    std::vector<std::unique_ptr<TestCloud>> clouds;
};

TEST_F(CloudDistributorTest, FastPlacementFollowsTheDrawsInsideTheBox)
{
    CloudDistributorRandomFast distributor;
    ASSERT_TRUE(distributor.Init(Vector3(0, 10, 0), Vector3(1000, 110, 2000), 123));
    // The centre is the middle of the box in x and z. Local offsets are measured from it
    // horizontally and from the box floor vertically.
    EXPECT_DOUBLE_EQ(distributor.GetCenterX(), 500.0);
    EXPECT_DOUBLE_EQ(distributor.GetCenterZ(), 1000.0);

    TestCloud* cloud = MakeCloud(200, 100, 50);
    // The flag is cleared first, so that finding it set afterwards proves PlaceCloud did it.
    cloud->SetNeedsPlacement(false);
    ScriptedRandom scripted;
    // The draws are used in the order x, y, z. The margins of 100 and 50 are half the width and
    // half the depth, which keep the footprint inside: x is 100 + 0.25 x 800 = 300.
    scripted.doubles = {0.25, 0.5, 0.75};
    ASSERT_TRUE(distributor.PlaceCloud(cloud, 1.0, &scripted, nullptr));
    // x from 100 over 800, y from 10 over 100, z from 50 over 1900.
    ExpectNear(cloud->GetWorldPosition(nullptr), Vector3(300, 60, 1475));
    // The offset is the position minus (500, 10, 1000): 300 - 500 = -200, 60 - 10 = 50 and 1475 -
    // 1000 = 475.
    ExpectNear(cloud->GetLocalOffset(), Vector3(-200, 50, 475));
    EXPECT_TRUE(cloud->GetNeedsPlacement());
    ASSERT_EQ(distributor.GetPlacedCircles().size(), 1u);
    EXPECT_DOUBLE_EQ(distributor.GetPlacedCircles()[0].radius, 100.0);

    // Retries: the first try lands on the placed cloud, the second is clear; six draws.
    Configuration::Set("max-cloud-position-retries", "3");
    TestCloud* second = MakeCloud(200, 100, 50);
    scripted.doubles = {0.25, 0.5, 0.75, 1.0, 0.5, 0.0};
    // The counter still holds the three draws of the first placement and is cleared to count this
    // one alone.
    scripted.doubleDraws = 0;
    ASSERT_TRUE(distributor.PlaceCloud(second, 1.0, &scripted, nullptr));
    // Two tries of three draws each: the search stops at the first clear spot, although a third
    // try was allowed.
    EXPECT_EQ(scripted.doubleDraws, 6);
    ExpectNear(second->GetWorldPosition(nullptr), Vector3(900, 60, 50));

    // Every try overlapping: the last one is used unless intersection is never allowed.
    TestCloud* third = MakeCloud(200, 100, 50);
    // The first two tries hit the cloud at (300, 60, 1475) and the third hits the one at (900, 60,
    // 50), so no allowed try is clear.
    scripted.doubles = {0.25, 0.5, 0.75, 0.25, 0.5, 0.75, 1.0, 0.5, 0.0};
    ASSERT_TRUE(distributor.PlaceCloud(third, 1.0, &scripted, nullptr));
    ExpectNear(third->GetWorldPosition(nullptr), Vector3(900, 60, 50));
    Configuration::Set("cloud-never-allow-intersection", "true");
    TestCloud* fourth = MakeCloud(200, 100, 50);
    const Vector3 before = fourth->GetWorldPosition(nullptr);
    scripted.doubles = {0.25, 0.5, 0.75, 0.25, 0.5, 0.75, 1.0, 0.5, 0.0};
    EXPECT_FALSE(distributor.PlaceCloud(fourth, 1.0, &scripted, nullptr));
    // A refused cloud must be left exactly where it was, so the comparison has no tolerance.
    EXPECT_EQ(fourth->GetWorldPosition(nullptr), before);
    // The third cloud was recorded although it overlaps; the refused fourth one was not.
    EXPECT_EQ(distributor.GetPlacedCircles().size(), 3u);

    // Init forgets the placed clouds.
    distributor.Init(Vector3(0, 10, 0), Vector3(1000, 110, 2000), 0);
    EXPECT_TRUE(distributor.GetPlacedCircles().empty());
}

TEST_F(CloudDistributorTest, FastPlacementWithoutRetriesUsesTheLocalOrigin)
{
    // With no tries allowed nothing is drawn, and the position stays at the local origin even
    // though that lies outside this box.
    Configuration::Set("max-cloud-position-retries", "0");
    CloudDistributorRandomFast distributor;
    distributor.Init(Vector3(4000, 1500, -3000), Vector3(6000, 2500, -1000), 0);
    ScriptedRandom scripted;
    for (int i = 0; i < 3; ++i) {
        TestCloud* cloud = MakeCloud(300, 300, 300);
        ASSERT_TRUE(distributor.PlaceCloud(cloud, 1.0, &scripted, nullptr));
        ExpectNear(cloud->GetWorldPosition(nullptr), Vector3(0, 0, 0));
        // The offset still refers to the box: 0 - 5000, 0 - 1500 and 0 - (-2000).
        ExpectNear(cloud->GetLocalOffset(), Vector3(-5000, -1500, 2000));
    }
    EXPECT_EQ(scripted.doubleDraws, 0);
    Configuration::Set("cloud-never-allow-intersection", "yes");
    // Without a single try there is no clear spot to report, so forbidding intersection turns the
    // fallback into a refusal. The value "yes" counts as true here.
    EXPECT_FALSE(distributor.PlaceCloud(MakeCloud(300, 300, 300), 1.0, &scripted, nullptr));
}

TEST_F(CloudDistributorTest, FastPlacementNeverOverlapsWhenForbiddenAndAlwaysEnds)
{
    Configuration::Set("cloud-never-allow-intersection", "true");
    struct Case {
        const char* name;
        double boxWidth, cloudSize, spacing;
    };
    const Case cases[] = {
        {"a layer that fills up", 3000, 400, 1.0},
        {"wider spacing", 3000, 400, 1.5},
        {"clouds larger than the layer", 1000, 2500, 1.0},
        {"a layer without area", 0, 400, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudDistributorRandomFast distributor;
        distributor.Init(Vector3(0, 0, 0), Vector3(c.boxWidth, 500, c.boxWidth), 0);
        int placedCount = 0;
        // There are more attempts than any of these layers can take, so the loop also covers the
        // behaviour once no room is left.
        for (int i = 0; i < 300; ++i)
            if (distributor.PlaceCloud(MakeCloud(c.cloudSize, c.cloudSize, 100), c.spacing, &random, nullptr))
                ++placedCount;
        // The first cloud has nothing to overlap, so it must be accepted even when it is larger
        // than the layer or the layer has no area.
        EXPECT_GE(placedCount, 1);
        EXPECT_LT(placedCount, 300);
        const auto& placed = distributor.GetPlacedCircles();
        for (size_t i = 0; i < placed.size(); ++i)
            for (size_t j = i + 1; j < placed.size(); ++j) {
                const Vector3 apart(placed[i].x - placed[j].x, placed[i].y - placed[j].y, placed[i].z - placed[j].z);
                const double reach = placed[i].radius + placed[j].radius;
                // Squared values are compared, which needs no square root. Equality is allowed, so
                // two circles may touch.
                EXPECT_LE(reach * reach, apart.SquaredLength()) << i << " and " << j;
            }
    }
}

TEST_F(CloudDistributorTest, PlacementTurnsTheLocalPointIntoTheCameraAxes)
{
    // A camera whose up is world z: local (x, y, z) lies at world (x, -z, y).
    ThreadCameraStreamData context(true, 1.0, false);
    // The up vector has to be set before any cloud is placed, because the positions are turned
    // into the camera's axes during PlaceCloud.
    context.GetCamera()->SetUpVector(Vector3(0, 0, 1));
    ScriptedRandom scripted;

    CloudDistributorRandomFast fast;
    fast.Init(Vector3(0, 10, 0), Vector3(1000, 110, 2000), 0);
    TestCloud* cloud = MakeCloud(200, 100, 50);
    scripted.doubles = {0.25, 0.5, 0.75};
    ASSERT_TRUE(fast.PlaceCloud(cloud, 1.0, &scripted, &context));
    // The local point is the (300, 60, 1475) of the plain test; with z as up it becomes (300,
    // -1475, 60). The tolerance covers the rounding of the rotation.
    ExpectNear(cloud->GetWorldPosition(nullptr), Vector3(300, -1475, 60), 1e-9);
    // The offset stays in the layer's own axes, so it is the same as without a camera.
    ExpectNear(cloud->GetLocalOffset(), Vector3(-200, 50, 475));

    CloudDistributorRandom grid;
    grid.Init(Vector3(0, 0, 0), Vector3(500, 100, 500), 50);
    TestCloud* other = MakeCloud(120, 60, 100);
    // Index 0 picks the first cell of footprint 2, (1, 1), at local x and z of 50. The cloud is as
    // tall as the box, so y is 0 whatever is drawn, and the world point is (50, -50, 0).
    scripted.ints = {0};
    ASSERT_TRUE(grid.PlaceCloud(other, 1.0, &scripted, &context));
    ExpectNear(other->GetWorldPosition(nullptr), Vector3(50, -50, 0), 1e-9);
}

TEST_F(CloudDistributorTest, GridListsCandidatesPerFootprint)
{
    CloudDistributorRandom distributor;
    // 10 x 8 cells of 50: footprints 1 to 7 have lists of (10 - 2 half) x (8 - 2 half) cells.
    ASSERT_TRUE(distributor.Init(Vector3(100, 5, 200), Vector3(600, 85, 600), 50));
    EXPECT_EQ(distributor.GetCellsX(), 10);
    EXPECT_EQ(distributor.GetCellsZ(), 8);
    EXPECT_EQ(distributor.GetLargestFootprint(), 8);
    EXPECT_DOUBLE_EQ(distributor.GetBoxHeight(), 80.0);
    // Half is the footprint divided by two as integers, so neighbours such as 2 and 3 share a
    // count: (10 - 2) x (8 - 2) = 48. Footprint 8 leaves 8 - 8 = 0 rows.
    const int expected[] = {0, 80, 48, 48, 24, 24, 8, 8, 0};
    for (int s = 0; s <= 8; ++s)
        EXPECT_EQ(distributor.GetCandidateCount(s), expected[s]) << "footprint " << s;
    const auto& list2 = distributor.GetCandidates().at(2);
    EXPECT_EQ(list2.front(), CloudDistributorRandom::Cell(1, 1));
    EXPECT_EQ(list2[1], CloudDistributorRandom::Cell(1, 2));  // x-major order
    // A footprint of 2 keeps one cell clear at each border, so x runs from 1 to 8 and z from 1 to
    // 6.
    EXPECT_EQ(list2.back(), CloudDistributorRandom::Cell(8, 6));

    // An odd side offers no centre on its last cell.
    ASSERT_TRUE(distributor.Init(Vector3(0, 0, 0), Vector3(450, 10, 400), 50));
    EXPECT_EQ(distributor.GetCellsX(), 9);
    // Of 9 x 8 cells only 8 x 8 = 64 are offered, since the upper limit comes from twice the
    // halved side: 2 x (9 / 2) = 8.
    EXPECT_EQ(distributor.GetCandidateCount(1), 64);
}

TEST_F(CloudDistributorTest, GridPlacementPicksACellAndStrikesOutItsNeighbours)
{
    CloudDistributorRandom distributor;
    ASSERT_TRUE(distributor.Init(Vector3(100, 5, 200), Vector3(600, 85, 600), 50));
    TestCloud* cloud = MakeCloud(120, 60, 30);  // footprint trunc(120 / 50) = 2
    ScriptedRandom scripted;
    scripted.ints = {0};
    scripted.doubles = {0.5};
    // The spacing of 7 has no effect on the grid: only the four nearest candidates disappear
    // below, where a wider distance would remove more.
    ASSERT_TRUE(distributor.PlaceCloud(cloud, 7.0, &scripted, nullptr));
    EXPECT_EQ(scripted.intDraws, 1);
    EXPECT_EQ(scripted.doubleDraws, 1);
    // Cell (1, 1); y = (80 - 30) x 0.5 above the floor; centre (350, 400).
    ExpectNear(cloud->GetWorldPosition(nullptr), Vector3(150, 30, 250));
    // The offset is the position minus the centre and floor (350, 5, 400): 150 - 350, 30 - 5 and
    // 250 - 400.
    ExpectNear(cloud->GetLocalOffset(), Vector3(-200, 25, -150));
    // Footprint 2 keeps cells at least 2 away: (1,1), (2,1), (1,2), (2,2) go, (3,1) stays.
    EXPECT_EQ(distributor.GetCandidateCount(2), 44);
    const auto& list2 = distributor.GetCandidates().at(2);
    // Cells (1, 1) and (1, 2) led the list and are gone, so the remaining cells keep their order
    // and (1, 3) comes first.
    EXPECT_EQ(list2.front(), CloudDistributorRandom::Cell(1, 3));

    // A cloud taller than the box sits on its floor.
    TestCloud* tall = MakeCloud(120, 60, 500);
    scripted.ints = {10};
    ASSERT_TRUE(distributor.PlaceCloud(tall, 1.0, &scripted, nullptr));
    // The free height would be 80 - 500, a negative number. The cloud must not be pushed below the
    // floor at 5.
    EXPECT_DOUBLE_EQ(tall->GetWorldPosition(nullptr).y, 5.0);
}

TEST_F(CloudDistributorTest, GridRefusesFootprintsWithoutCandidates)
{
    struct Case {
        const char* name;
        double size;
    };
    const Case cases[] = {
        {"smaller than a cell", 49},
        {"as wide as the smaller grid side", 400},
        {"larger than the layer", 5000},
        {"no size", 0},
    };
    CloudDistributorRandom distributor;
    // The grid has 10 x 8 cells, so the sizes below give footprints of 49 / 50 = 0, 400 / 50 = 8,
    // 5000 / 50 = 100 and 0. None of them has a candidate.
    ASSERT_TRUE(distributor.Init(Vector3(0, 0, 0), Vector3(500, 100, 400), 50));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCloud* cloud = MakeCloud(c.size, c.size, 10);
        // A recognisable offset is stored first, so that a refused placement which still wrote to
        // the cloud would be noticed.
        cloud->SetLocalOffset(Vector3(1, 2, 3));
        EXPECT_FALSE(distributor.PlaceCloud(cloud, 1.0, &random, nullptr));
        EXPECT_EQ(cloud->GetLocalOffset(), Vector3(1, 2, 3));
    }
}

TEST_F(CloudDistributorTest, GridWithoutUsableCellsPlacesNothing)
{
    struct Case {
        const char* name;
        Vector3 maximum;
        double cellSize;
        bool initResult;
    };
    // An empty layer is a valid Init with nothing to offer, while an unusable cell size or count
    // makes Init fail. In the last case each side of 1.2e9 cells fits an int, but their product of
    // 1.44e18 does not.
    const Case cases[] = {
        {"a layer without area", Vector3(0, 100, 0), 50, true},
        {"a single cell", Vector3(60, 100, 60), 50, true},
        {"no cell size", Vector3(500, 100, 500), 0, false},
        {"negative cell size", Vector3(500, 100, 500), -50, false},
        {"more cells than an int holds", Vector3(1.0e12, 100, 1.0e12), 1.0e-3, false},
        {"more candidates than a list holds", Vector3(1.2e9, 100, 1.2e9), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudDistributorRandom distributor;
        EXPECT_EQ(distributor.Init(Vector3(0, 0, 0), c.maximum, c.cellSize), c.initResult);
        EXPECT_TRUE(distributor.GetCandidates().empty());
        // Placing must be refused cleanly after a failed Init as well, so callers that ignore its
        // result only get no clouds.
        EXPECT_FALSE(distributor.PlaceCloud(MakeCloud(60, 60, 10), 1.0, &random, nullptr));
    }
}

TEST_F(CloudDistributorTest, GridFillsUpWithoutCentresCloserThanHalfTheirFootprints)
{
    CloudDistributorRandom distributor;
    const double cell = 100;
    // The box starts at negative coordinates and gives 40 x 30 cells, so the conversion back to
    // cells below has to add the minimum first.
    ASSERT_TRUE(distributor.Init(Vector3(-2000, 0, -1500), Vector3(2000, 300, 1500), cell));
    struct Placed {
        int x, z, footprint;
    };
    std::vector<Placed> placed;
    // Divided by 100 and truncated, the widths give footprints 5, 2, 3, 2, 4 and 2. The 299 checks
    // that the fraction is dropped and not rounded.
    const double widths[] = {520, 210, 350, 299, 460, 200};
    int refusedInARow = 0;
    // Twelve refusals in a row are two full rounds of the six widths, so no size finds room any
    // more. The limit of 2000 only ends a run that never fills up.
    for (int i = 0; i < 2000 && refusedInARow < 12; ++i) {
        const double width = widths[i % 6];
        TestCloud* cloud = MakeCloud(width, width * 0.6, 50);
        if (!distributor.PlaceCloud(cloud, 1.0, &random, nullptr)) {
            ++refusedInARow;
            continue;
        }
        refusedInARow = 0;
        const Vector3 p = cloud->GetWorldPosition(nullptr);
        // The cell is recovered from the position by rounding, because a truncated value such as
        // 6.9999999 would name the wrong cell.
        placed.push_back({static_cast<int>(std::lround((p.x + 2000) / cell)),
                          static_cast<int>(std::lround((p.z + 1500) / cell)), static_cast<int>(width / cell)});
    }
    // Full: every footprint's list is used up, and the run ended well before its limit.
    EXPECT_EQ(refusedInARow, 12);
    for (int s = 2; s <= 5; ++s)
        EXPECT_EQ(distributor.GetCandidateCount(s), 0) << s;
    ASSERT_GT(placed.size(), 10u);
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j) {
            // The halves are integer divisions, as in the grid: footprints 5 and 3 need a distance
            // of 2 + 1 = 3 cells.
            const int reach = placed[i].footprint / 2 + placed[j].footprint / 2;
            const int dx = placed[i].x - placed[j].x, dz = placed[i].z - placed[j].z;
            // Both sides are integers, so the comparison is exact and centres at just the required
            // distance pass.
            EXPECT_GE(dx * dx + dz * dz, reach * reach) << i << " and " << j;
        }
}

// One-cell clouds strike out their own cell: a 10 x 10 grid takes a hundred of them, each alone.
TEST_F(CloudDistributorTest, GridGivesEveryOneCellCloudItsOwnCell)
{
    CloudDistributorRandom distributor;
    ASSERT_TRUE(distributor.Init(Vector3(0, 0, 0), Vector3(1000, 100, 1000), 100));
    std::set<std::pair<long, long>> cells;
    int placed = 0;
    // Twice as many attempts as cells are made, so the last ones also check that a full grid
    // refuses.
    for (int i = 0; i < 200; ++i) {
        TestCloud* cloud = MakeCloud(150, 120, 10);  // footprint 1
        if (!distributor.PlaceCloud(cloud, 1.0, &random, nullptr))
            continue;
        ++placed;
        const Vector3 p = cloud->GetWorldPosition(nullptr);
        cells.insert({std::lround(p.x / 100), std::lround(p.z / 100)});
    }
    EXPECT_EQ(placed, 100);
    // The set drops repeated cells, so a hundred entries for a hundred placed clouds means that no
    // cell was used twice.
    EXPECT_EQ(cells.size(), 100u);
    EXPECT_EQ(distributor.GetCandidateCount(1), 0);
}

// A whole seeding as a layer runs it: sizes from the generator, each placed by the distributor.
std::vector<Vector3> Seed(CloudGenerator& generator, CloudDistributor& distributor, int seed)
{
    // Each call seeds its own random generator, so the result depends on the seed and the settings
    // and not on draws made elsewhere in the test.
    DefaultRandomNumberGenerator random;
    random.SetSeed(seed);
    std::vector<Vector3> positions;
    // The clouds are kept until the run is over, including the refused ones, so pointers passed to
    // the distributor do not dangle while it is placing more.
    std::vector<std::unique_ptr<TestCloud>> clouds;
    // Init also clears what an earlier call placed, which is needed because the tests pass the
    // same distributor several times.
    distributor.Init(Vector3(-5000, 1000, -5000), Vector3(5000, 2000, 5000), 100);
    // The area matches the box: 10000 x 10000 = 1e8.
    generator.SetArea(1.0e8);
    generator.SetCoverage(0.3);
    generator.StartGeneration();
    double width = 0, depth = 0, height = 0;
    while (generator.GetNextCloud(width, depth, height, &random)) {
        clouds.push_back(std::make_unique<TestCloud>(nullptr, 0.5, width, depth, height));
        // A refused cloud adds no position but still counts towards the generator's coverage, so
        // the loop ends even when the distributor accepts nothing more.
        if (distributor.PlaceCloud(clouds.back().get(), 1.0, &random, nullptr))
            positions.push_back(clouds.back()->GetWorldPosition(nullptr));
    }
    return positions;
}

TEST_F(CloudDistributorTest, SameSeedGivesTheSameLayer)
{
    CloudGeneratorRandom sizes;
    sizes.SetMinSize(300);
    sizes.SetMaxSize(1200);
    CloudDistributorRandomFast fast;
    CloudDistributorRandom grid;
    // Both distributors go through the same steps by way of the base class, with one shared size
    // generator that is restarted in each Seed call.
    for (CloudDistributor* distributor :
         {static_cast<CloudDistributor*>(&fast), static_cast<CloudDistributor*>(&grid)}) {
        const std::vector<Vector3> first = Seed(sizes, *distributor, 5);
        const std::vector<Vector3> second = Seed(sizes, *distributor, 5);
        const std::vector<Vector3> other = Seed(sizes, *distributor, 6);
        // Two empty lists would also be equal, so the run must have placed a fair number of clouds
        // before the comparison means anything.
        ASSERT_GT(first.size(), 5u);
        // The positions are compared exactly, since the same seed must repeat the same draws and
        // the same arithmetic.
        EXPECT_EQ(first, second);
        EXPECT_NE(first, other);
    }
}

}  // namespace
