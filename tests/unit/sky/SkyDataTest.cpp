// The generated data tables hold the published values in the published layout. The expected values
// are the decimal texts of the published files (hosek-wilkie-xyz.txt, cie1931-2deg-5nm.csv): the
// first and last value of every table, and one value inside each, so that a shifted, truncated
// or reordered table fails. Comparisons are exact: the tables must be the same decimal text.
#include "sky/CIE1931Data.h"
#include "sky/HosekWilkieData.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace Nimbara;

namespace {

// Flat indices of the published layouts.
constexpr int ConfigurationIndex(int albedo, int turbidity, int point, int coefficient)
{
    return ((albedo * 10 + (turbidity - 1)) * 6 + point) * 9 + coefficient;
}
constexpr int RadianceIndex(int albedo, int turbidity, int point)
{
    return (albedo * 10 + (turbidity - 1)) * 6 + point;
}

struct TableValue {
    const char* table;
    const double* values;
    int index;
    double expected;
};

}  // namespace

TEST(SkyData, HosekWilkieTablesHoldThePublishedValues)
{
    static_assert(std::size(datasetXYZ1) == 1080 && std::size(datasetXYZ2) == 1080 && std::size(datasetXYZ3) == 1080);
    static_assert(std::size(datasetXYZRad1) == 120 && std::size(datasetXYZRad2) == 120 &&
                  std::size(datasetXYZRad3) == 120);
    const TableValue cases[] = {
        // first (albedo 0, turbidity 1, control point 0, A) and last (albedo 1, turbidity 10, point 5, I)
        {"datasetXYZ1", datasetXYZ1, 0, -1.117001e+000},
        {"datasetXYZ1", datasetXYZ1, 1079, 6.232887e-001},
        {"datasetXYZ2", datasetXYZ2, 0, -1.127942e+000},
        {"datasetXYZ2", datasetXYZ2, 1079, 6.118645e-001},
        {"datasetXYZ3", datasetXYZ3, 0, -1.310023e+000},
        {"datasetXYZ3", datasetXYZ3, 1079, 6.791814e-001},
        {"datasetXYZRad1", datasetXYZRad1, 0, 1.560219e+000},
        {"datasetXYZRad1", datasetXYZRad1, 119, 2.523432e+001},
        {"datasetXYZRad2", datasetXYZRad2, 0, 1.632341e+000},
        {"datasetXYZRad2", datasetXYZRad2, 119, 2.641780e+001},
        {"datasetXYZRad3", datasetXYZRad3, 0, 1.168084e+000},
        {"datasetXYZRad3", datasetXYZRad3, 119, 3.110255e+001},
        // inside: X albedo 0 turbidity 7 point 3 E; Y albedo 1 turbidity 4 point 2 I;
        // Z albedo 1 turbidity 1 point 0 C; radiances of albedo 1 turbidity 5
        {"datasetXYZ1", datasetXYZ1, ConfigurationIndex(0, 7, 3, 4), 1.232207e-001},
        {"datasetXYZ2", datasetXYZ2, ConfigurationIndex(1, 4, 2, 8), 9.972312e-001},
        {"datasetXYZ3", datasetXYZ3, ConfigurationIndex(1, 1, 0, 2), -4.277972e+001},
        {"datasetXYZRad1", datasetXYZRad1, RadianceIndex(1, 5, 3), 2.460237e+001},
        {"datasetXYZRad2", datasetXYZRad2, RadianceIndex(1, 5, 5), 2.191903e+001},
        {"datasetXYZRad3", datasetXYZRad3, RadianceIndex(1, 5, 4), 3.754188e+001},
    };
    for (const TableValue& c : cases)
        EXPECT_EQ(c.values[c.index], c.expected) << c.table << "[" << c.index << "]";
}

TEST(SkyData, ColourMatchingTableIsTheCieObserverToFourDecimals)
{
    static_assert(std::size(cie_colour_match) == 81);
    struct Row {
        int index;
        double x, y, z;
    };
    // Rows 0, 40 and 80 (380, 580 and 780 nm) as the sky's colour code quotes them. Row 40 also
    // shows the rounding of halves away from zero: the published zbar 0.001650 becomes 0.0017. Row
    // 80 (0.000042, 0.000015, 0.000000) rounds to zero.
    const Row rows[] = {
        {0, 0.0014, 0.0000, 0.0065},
        {40, 0.9163, 0.8700, 0.0017},
        {80, 0, 0, 0},
        // more published values: 555 nm (ybar peak 1.000000) and 425 nm (zbar 1.039050, a half)
        {35, 0.5121, 1.0, 0.0058},
        {9, 0.2148, 0.0073, 1.0391},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(cie_colour_match[r.index][0], r.x) << "row " << r.index;
        EXPECT_EQ(cie_colour_match[r.index][1], r.y) << "row " << r.index;
        EXPECT_EQ(cie_colour_match[r.index][2], r.z) << "row " << r.index;
    }
}
