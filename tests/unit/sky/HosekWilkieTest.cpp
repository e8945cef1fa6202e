// The Hosek-Wilkie evaluation against an independent evaluation of the published model
// (tests/data/hosek-wilkie-reference.tsv, made by tools/skydata/hosek_wilkie_reference.py from the
// published dataset), and the cases where the result must be a table value exactly.
#include "sky/HosekWilkie.h"
#include "sky/HosekWilkieData.h"

#include <Nimbara/MathUtil.h>

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

using namespace Nimbara;

namespace {

const double* const kTables[3] = {datasetXYZ1, datasetXYZ2, datasetXYZ3};
const double* const kRadianceTables[3] = {datasetXYZRad1, datasetXYZRad2, datasetXYZRad3};

// The reference sums the Bezier curves in another form (binomials and powers) and another order, so
// the two differ by rounding only: a few units in the last place, enlarged where terms of opposite
// sign cancel. 1e-9 relative leaves room for that; a wrong row, weight, term or coefficient moves the
// values by 1e-4 or more.
constexpr double kRelativeTolerance = 1e-9;

::testing::AssertionResult Near(double actual, double expected)
{
    if (std::fabs(actual - expected) <= kRelativeTolerance * std::fabs(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "actual " << actual << ", expected " << expected << " (relative "
                                         << (actual - expected) / expected << ")";
}

bool ParseFields(const std::string& line, std::string& kind, std::vector<double>& numbers)
{
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    std::getline(in, kind, '\t');
    numbers.clear();
    double value;
    while (in >> value)
        numbers.push_back(value);
    return in.eof();
}

}  // namespace

TEST(HosekWilkie, MatchesIndependentReference)
{
    const std::string text =
        NimbaraTest::ReadFile(std::string(NIMBARA_SOURCE_DIR) + "/tests/data/hosek-wilkie-reference.tsv");
    ASSERT_FALSE(text.empty()) << "tests/data/hosek-wilkie-reference.tsv not readable";
    std::istringstream lines(text);
    std::string line, kind;
    std::vector<double> v;
    int coefficientRows = 0, distributionRows = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        ASSERT_TRUE(ParseFields(line, kind, v)) << line;
        // turbidity albedo elevation scale, then the outputs
        HosekWilkieModel model;
        ASSERT_GE(v.size(), 4u) << line;
        model.Update(v[0], v[1], v[2], v[3]);
        if (kind == "coefficients") {
            ASSERT_EQ(v.size(), 15u) << line;
            const int channel = static_cast<int>(v[4]);
            ASSERT_TRUE(channel >= 0 && channel < 3) << line;
            for (int k = 0; k < 9; ++k)
                EXPECT_TRUE(Near(model.coefficients[channel][k], v[5 + k])) << "coefficient " << k << ": " << line;
            EXPECT_TRUE(Near(model.radiances[channel], v[14])) << "radiance: " << line;
            ++coefficientRows;
        } else if (kind == "distribution") {
            ASSERT_EQ(v.size(), 9u) << line;
            EXPECT_TRUE(Near(model.HosekWilkieX(v[4], v[5]), v[6])) << "X: " << line;
            EXPECT_TRUE(Near(model.HosekWilkieY(v[4], v[5]), v[7])) << "Y: " << line;
            EXPECT_TRUE(Near(model.HosekWilkieZ(v[4], v[5]), v[8])) << "Z: " << line;
            ++distributionRows;
        } else {
            ADD_FAILURE() << "unknown row " << line;
        }
    }
    EXPECT_GT(coefficientRows, 0);
    EXPECT_GT(distributionRows, 0);
}

// With the sun at the horizon (u = 0) only control point 0 counts, at the zenith (u = 1) only point
// 5; at a whole turbidity only its row, at albedo 0 or 1 only that half of the tables. Then every
// coefficient is one table value, bit for bit. Turbidities outside [1, 10] (and NaN) use the nearest
// end row; elevations below 0 (and NaN) count as 0.
TEST(HosekWilkie, SingleRowCasesAreTableValuesExactly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double turbidity, albedo, elevation;
        int albedoRow, turbidityRow, point;
    };
    const Case cases[] = {
        {10, 0, kPi / 2, 0, 10, 5}, {10, 1, kPi / 2, 1, 10, 5}, {1, 0, 0, 0, 1, 0},         {1, 1, 0, 1, 1, 0},
        {3, 0, -0.3, 0, 3, 0},      {3, 1, nan, 1, 3, 0},       {12, 0, kPi / 2, 0, 10, 5}, {0.5, 1, 0, 1, 1, 0},
        {-4, 0, kPi / 2, 0, 1, 5},  {nan, 0, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        HosekWilkieModel model;
        model.Update(c.turbidity, c.albedo, c.elevation, 1);
        const int row = (c.albedoRow * 10 + c.turbidityRow - 1) * 6 + c.point;
        for (int channel = 0; channel < 3; ++channel) {
            for (int k = 0; k < 9; ++k)
                EXPECT_EQ(model.coefficients[channel][k], kTables[channel][row * 9 + k])
                    << "turbidity " << c.turbidity << " elevation " << c.elevation << " channel " << channel;
            EXPECT_EQ(model.radiances[channel], kRadianceTables[channel][row])
                << "turbidity " << c.turbidity << " elevation " << c.elevation << " channel " << channel;
        }
    }
}

TEST(HosekWilkie, HalfTurbidityMixesNeighbouringRowsEqually)
{
    HosekWilkieModel low, high, mid;
    low.Update(2, 0.3, 0.6, 1.5);
    high.Update(3, 0.3, 0.6, 1.5);
    mid.Update(2.5, 0.3, 0.6, 1.5);
    for (int channel = 0; channel < 3; ++channel) {
        // Rounding only, as for the reference table.
        for (int k = 0; k < 9; ++k)
            EXPECT_TRUE(Near(mid.coefficients[channel][k],
                             0.5 * low.coefficients[channel][k] + 0.5 * high.coefficients[channel][k]));
        EXPECT_TRUE(Near(mid.radiances[channel], 0.5 * low.radiances[channel] + 0.5 * high.radiances[channel]));
    }
}

TEST(HosekWilkie, DirectionsBelowTheHorizonKeepTheHorizonValue)
{
    HosekWilkieModel model;
    model.Update(3, 0.2, 0.4, 1);
    for (int channel = 0; channel < 3; ++channel) {
        const double atHorizon = model.HosekWilkie(channel, kPi / 2 + 1e-6, 1.0);
        EXPECT_TRUE(std::isfinite(atHorizon));
        EXPECT_EQ(model.HosekWilkie(channel, 2.0, 1.0), atHorizon);
        EXPECT_EQ(model.HosekWilkie(channel, kPi, 1.0), atHorizon);
    }
}

TEST(HosekWilkie, SolarElevationFromSunDirection)
{
    struct Case {
        Vector3 direction;
        double expected;
    };
    const Case cases[] = {
        {{0, 1, 0}, std::asin(1.0)},
        {{0, 7, 0}, std::asin(1.0)},
        {{1, 0, 0}, 0},
        {{0, -1, 0}, 0},
        {{3, -4, 0}, 0},
        {{0, 0, 0}, 0},
        {{0, 1, 1}, std::asin(std::sqrt(0.5))},
        {{0, 1, -std::sqrt(3.0)}, std::asin(0.5)},
    };
    for (const Case& c : cases)
        // Normalising and the arc sine cost a few units in the last place.
        EXPECT_NEAR(HosekWilkieSolarElevation(c.direction), c.expected, 1e-15)
            << c.direction.x << " " << c.direction.y << " " << c.direction.z;
}
