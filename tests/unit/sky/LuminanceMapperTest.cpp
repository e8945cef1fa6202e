// The tone mapper: threshold curves, scale factors and rod share from the scene luminances, and
// both mappings, against values worked out by hand from the curves (natural logarithms).
#include "sky/LuminanceMapper.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Nimbara;

namespace {

class LuminanceMapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Configuration::Clear();
        savedHDR = Atmosphere::enableHDR;
        Atmosphere::enableHDR = false;
    }
    void TearDown() override
    {
        Configuration::Clear();
        Atmosphere::enableHDR = savedHDR;
    }

    bool savedHDR = false;
};

// Values below come from the curves by hand to ten digits; 1e-9 relative covers that rounding.
::testing::AssertionResult Near(double actual, double expected)
{
    if (std::fabs(actual - expected) <= 1e-9 * std::fabs(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "actual " << actual << ", expected " << expected;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST_F(LuminanceMapperTest, StartsNeutralAndReadsTheScotopicTint)
{
    const LuminanceMapper defaults;
    EXPECT_EQ(defaults.Ldmax, 100.0);
    EXPECT_EQ(defaults.mR, 1.0);
    EXPECT_EQ(defaults.mC, 1.0);
    EXPECT_EQ(defaults.k, 1.0);
    EXPECT_EQ(defaults.LsavgR, 100.0);
    EXPECT_EQ(defaults.LsavgC, 100.0);
    EXPECT_FALSE(defaults.disableToneMapping);
    EXPECT_EQ(defaults.scotopicX, 0.3);
    EXPECT_EQ(defaults.scotopicY, 0.3);
    EXPECT_EQ(defaults.scotopicZ, 0.4);

    Configuration::Set("scotopic-x", "0.25");
    Configuration::Set("scotopic-y", "0.35");
    Configuration::Set("scotopic-z", "0.5");
    const LuminanceMapper tinted;
    EXPECT_EQ(tinted.scotopicX, 0.25);
    EXPECT_EQ(tinted.scotopicY, 0.35);
    EXPECT_EQ(tinted.scotopicZ, 0.5);
}

// Each branch of both curves, their floors at L = 0 and for inputs that have no logarithm. With
// base-10 logarithms tp(100) would be 10^(2 - 1.255) = 5.56 instead of 28.5.
TEST_F(LuminanceMapperTest, ThresholdCurvesUseNaturalLogarithms)
{
    const struct {
        double luminance;
        double photopic, scotopic;
    } cases[] = {
        {0.0, 0.486752256, 0.05726876027},             // both floors: exp(-0.72), exp(-2.86)
        {std::exp(-5.0), 0.486752256, 0.05726876027},  // a = -5: both at their floor
        {std::exp(-3.0), 0.486752256, 0.06488270415},  // ts middle: exp(0.385^2.18 - 2.86)
        {1.0, 0.665319131, 0.6736800392},              // tp middle: exp(0.65^2.7 - 0.72); ts exp(-0.395)
        {5.0, 1.526543098, 3.368400196},               // tp middle; ts = 5 exp(-0.395)
        {100.0, 28.50758482, 67.36800392},             // upper lines: 100 exp(-1.255), 100 exp(-0.395)
        {-1.0, 0.486752256, 0.05726876027},            // no logarithm: the floors
        {kNaN, 0.486752256, 0.05726876027},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Near(LuminanceMapper::PhotopicThreshold(c.luminance), c.photopic)) << "L " << c.luminance;
        EXPECT_TRUE(Near(LuminanceMapper::ScotopicThreshold(c.luminance), c.scotopic)) << "L " << c.luminance;
    }
}

TEST_F(LuminanceMapperTest, SceneLuminanceSetsScaleFactorsAndRodShare)
{
    const struct {
        const char* brightness;  // null: key absent (0.8)
        double scotopic, photopic;
        double LsavgR, LsavgC, k, mR, mC;
    } cases[] = {
        // The initial adaptation of 100 cd/m2: k = (100 - 25) / 200, mR = exp(-1.255 + 0.395).
        {nullptr, 80, 80, 100, 100, 0.375, 0.4231620823, 1.0},
        // 0.25 LsavgR reaches 100 at 400 and passes it above: pure cone vision.
        {nullptr, 320, 320, 400, 400, 0.0, 0.1057905206, 0.25},
        {nullptr, 500, 500, 625, 625, 0.0, 0.06770593317, 0.16},
        // A black scene (or a negative or NaN one) is fully dark-adapted: the floors of both curves.
        {nullptr, 0, 0, 0, 0, 1.0, 497.7859603, 58.56692901},
        {nullptr, -5, -5, 0, 0, 1.0, 497.7859603, 58.56692901},
        {nullptr, kNaN, kNaN, 0, 0, 1.0, 497.7859603, 58.56692901},
        // The key value divides both luminances, read on every call.
        {"0.5", 50, 50, 100, 100, 0.375, 0.4231620823, 1.0},
        // Rods and cones adapt separately.
        {"0.5", 0.5, 25, 1, 50, 0.9876237624, 42.31620823, 2.0},
        // A key value of 0 or below would divide by 0: it counts as the default 0.8.
        {"0", 80, 80, 100, 100, 0.375, 0.4231620823, 1.0},
        {"-2", 80, 80, 100, 100, 0.375, 0.4231620823, 1.0},
    };
    for (const auto& c : cases) {
        Configuration::Clear();
        if (c.brightness)
            Configuration::Set("brightness", c.brightness);
        LuminanceMapper mapper;
        mapper.Ldmax = 50;  // ComputeScaleFactors resets it
        mapper.SetSceneLogAvg(c.scotopic, c.photopic);
        const char* b = c.brightness ? c.brightness : "(absent)";
        EXPECT_NEAR(mapper.LsavgR, c.LsavgR, 1e-12) << "brightness " << b << ", scotopic " << c.scotopic;
        EXPECT_NEAR(mapper.LsavgC, c.LsavgC, 1e-12) << "brightness " << b << ", photopic " << c.photopic;
        EXPECT_NEAR(mapper.k, c.k, 1e-9) << "brightness " << b << ", scotopic " << c.scotopic;
        EXPECT_TRUE(Near(mapper.mR, c.mR)) << "brightness " << b << ", scotopic " << c.scotopic;
        EXPECT_TRUE(Near(mapper.mC, c.mC)) << "brightness " << b << ", photopic " << c.photopic;
        EXPECT_EQ(mapper.Ldmax, 100.0);
    }
}

TEST_F(LuminanceMapperTest, DurandMapperBlendsRodsIntoLuminance)
{
    LuminanceMapper mapper;
    mapper.SetSceneLogAvg(80, 80);  // k 0.375, mR 0.4231620823, mC 1
    // Daylight white, Y = 1000 cd/m2: X = 950.4686588, Z = 1088.823308, V = 843.2314938,
    // Y' = (V mR k + Y mC) / 100.
    double x = 0.312727, y = 0.329024, Y = 1000.0;
    mapper.DurandMapper(&x, &y, &Y);
    EXPECT_TRUE(Near(Y, 11.33808848));
    EXPECT_EQ(x, 0.312727);
    EXPECT_EQ(y, 0.329024);

    // A deep red has a negative linear scotopic value, raised to 0: cones only.
    x = 0.7, y = 0.29, Y = 1000.0;
    mapper.DurandMapper(&x, &y, &Y);
    EXPECT_TRUE(Near(Y, 10.0));

    // Left alone: no chromaticity y to divide by, tone mapping off, HDR output, null pointers.
    const struct {
        double y;
        bool disable, hdr;
    } untouched[] = {{0.0, false, false},
                     {-0.1, false, false},
                     {kNaN, false, false},
                     {0.329024, true, false},
                     {0.329024, false, true}};
    for (const auto& c : untouched) {
        mapper.disableToneMapping = c.disable;
        Atmosphere::enableHDR = c.hdr;
        x = 0.312727, y = c.y, Y = 1000.0;
        mapper.DurandMapper(&x, &y, &Y);
        EXPECT_EQ(Y, 1000.0) << "y " << c.y << ", disabled " << c.disable << ", HDR " << c.hdr;
    }
    mapper.disableToneMapping = false;
    Atmosphere::enableHDR = false;
    mapper.DurandMapper(nullptr, &y, &Y);
    mapper.DurandMapper(&x, &y, nullptr);
}

TEST_F(LuminanceMapperTest, DurandMapperXYZTintsTheRodPart)
{
    LuminanceMapper mapper;
    mapper.SetSceneLogAvg(80, 80);  // k 0.375, mR 0.4231620823, mC 1
    // V = 1.039 1000 - 0.702 950 + 0.433 1089 = 843.637; cones (1 - k) mC = 0.625;
    // rods V k mR = 133.8771... spread as 0.3, 0.3, 0.4.
    Vector3 xyz(950.0, 1000.0, 1089.0);
    mapper.DurandMapperXYZ(&xyz);
    EXPECT_TRUE(Near(xyz.x, 6.339119588));
    EXPECT_TRUE(Near(xyz.y, 6.651619588));
    EXPECT_TRUE(Near(xyz.z, 7.341742784));

    // Fully dark-adapted (k = 1) only rods see: the result has the tint's chromaticity (0.3, 0.3).
    mapper.SetSceneLogAvg(0, 0);
    xyz = Vector3(950.0, 1000.0, 1089.0);
    mapper.DurandMapperXYZ(&xyz);
    const double sum = xyz.x + xyz.y + xyz.z;
    EXPECT_NEAR(xyz.x / sum, 0.3, 1e-12);
    EXPECT_NEAR(xyz.y / sum, 0.3, 1e-12);
    EXPECT_TRUE(Near(xyz.y, 843.637 * 497.7859603 * 0.3 / 100));

    // In daylight (k = 0) the cones alone scale the colour, as DurandMapper scales Y.
    mapper.SetSceneLogAvg(500, 500);  // k 0, mC 0.16
    xyz = Vector3(950.0, 1000.0, 1089.0);
    mapper.DurandMapperXYZ(&xyz);
    EXPECT_TRUE(Near(xyz.x, 950.0 * 0.16 / 100));
    EXPECT_TRUE(Near(xyz.y, 1000.0 * 0.16 / 100));
    EXPECT_TRUE(Near(xyz.z, 1089.0 * 0.16 / 100));
    double x = 950.0 / 3039.0, y = 1000.0 / 3039.0, Y = 1000.0;
    mapper.DurandMapper(&x, &y, &Y);
    EXPECT_TRUE(Near(Y, xyz.y));

    // Left alone with tone mapping off or under HDR (colours above 1 are kept).
    for (bool hdr : {false, true}) {
        mapper.disableToneMapping = !hdr;
        Atmosphere::enableHDR = hdr;
        xyz = Vector3(950.0, 1000.0, 1089.0);
        mapper.DurandMapperXYZ(&xyz);
        EXPECT_EQ(xyz, Vector3(950.0, 1000.0, 1089.0)) << "HDR " << hdr;
    }
    mapper.DurandMapperXYZ(nullptr);
}

TEST_F(LuminanceMapperTest, BurnoutLuminanceAndDisplayMaximum)
{
    LuminanceMapper mapper;
    struct Case {
        double k, mR, mC, burnout;
    };
    const Case cases[] = {{1, 1, 1, 50}, {0, 3, 0.5, 200}, {0.5, 2, 3, 25}};
    for (const Case& c : cases) {
        mapper.k = c.k;
        mapper.mR = c.mR;
        mapper.mC = c.mC;
        EXPECT_DOUBLE_EQ(mapper.GetBurnoutLuminance(), c.burnout) << c.k << " " << c.mR << " " << c.mC;
    }
    for (double refused : {-1.0, 0.0, std::numeric_limits<double>::quiet_NaN()}) {
        mapper.SetMaxDisplayLuminance(refused);
        EXPECT_EQ(mapper.Ldmax, 100);
    }
    mapper.SetMaxDisplayLuminance(250);
    EXPECT_EQ(mapper.Ldmax, 250);
}
