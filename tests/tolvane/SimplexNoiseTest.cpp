// The module's simplex noise against the values of tools/noise/simplex_reference.py, an
// implementation of its own of the published algorithm in float32 arithmetic. Both round every
// operation to float, so values agree to a few units in the last place; the tolerance, 1e-6 of
// a range of [-1, 1], allows for the order of the last additions.

#include "Clouds/SimplexNoise.h"
#include "NoiseTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using Tolvane::SimplexNoise;

constexpr float kTolerance = 1e-6f;

std::vector<std::vector<double>> Rows(const std::string& kind)
{
    std::vector<std::vector<double>> rows;
    for (const std::vector<std::string>& fields : NoiseTableRows(kind)) {
        std::vector<double> values;
        for (const std::string& field : fields)
            values.push_back(std::stod(field));
        rows.push_back(values);
    }
    return rows;
}

float F(double value)
{
    return static_cast<float>(value);
}

TEST(SimplexNoise, RawNoiseMatchesTheReference)
{
    const auto raw2 = Rows("raw2"), raw3 = Rows("raw3"), raw4 = Rows("raw4");
    ASSERT_EQ(raw2.size(), 8u);
    ASSERT_EQ(raw3.size(), 8u);
    // Ten chosen points, then pseudo-random ones until every order of the four offsets is met.
    ASSERT_EQ(raw4.size(), 34u);
    for (const auto& r : raw2)
        EXPECT_NEAR(SimplexNoise::rawNoise2D(F(r[0]), F(r[1])), r[2], kTolerance) << r[0] << " " << r[1];
    for (const auto& r : raw3)
        EXPECT_NEAR(SimplexNoise::rawNoise3D(F(r[0]), F(r[1]), F(r[2])), r[3], kTolerance) << r[0] << " " << r[1];
    // Every one of the 24 orders of the offsets, so every reachable entry of the 4D table is used.
    for (const auto& r : raw4)
        EXPECT_NEAR(SimplexNoise::rawNoise4D(F(r[0]), F(r[1]), F(r[2]), F(r[3])), r[4], kTolerance)
            << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
}

TEST(SimplexNoise, OctaveNoiseMatchesTheReference)
{
    for (const auto& r : Rows("oct2"))
        EXPECT_NEAR(SimplexNoise::octaveNoise2D(F(r[0]), F(r[1]), F(r[2]), F(r[3]), F(r[4])), r[5], kTolerance);
    for (const auto& r : Rows("oct3"))
        EXPECT_NEAR(SimplexNoise::octaveNoise3D(F(r[0]), F(r[1]), F(r[2]), F(r[3]), F(r[4]), F(r[5])), r[6],
                    kTolerance);
    // One octave is the raw noise at the scaled point; none is 0 / 0.
    const float f = 0.3f;
    EXPECT_EQ(SimplexNoise::octaveNoise4D(1, 0.5f, f, 1, 2, 3, 4), SimplexNoise::rawNoise4D(f, 2 * f, 3 * f, 4 * f));
    EXPECT_TRUE(std::isnan(SimplexNoise::octaveNoise2D(0, 0.5f, 1, 0.5f, 0.5f)));
    // The scaled forms map [-1, 1] to [lo, hi].
    const float n = SimplexNoise::rawNoise3D(0.5f, 0.25f, 0.125f);
    EXPECT_NEAR(SimplexNoise::scaledRawNoise3D(10, 20, 0.5f, 0.25f, 0.125f), 15 + 5 * n, 1e-5f);
}

TEST(SimplexNoise, TablesAreThePublishedOnes)
{
    std::set<int> values(SimplexNoise::perm, SimplexNoise::perm + 256);
    EXPECT_EQ(values.size(), 256u);
    EXPECT_EQ(*values.begin(), 0);
    EXPECT_EQ(*values.rbegin(), 255);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(SimplexNoise::perm[i + 256], SimplexNoise::perm[i]);
    EXPECT_EQ(SimplexNoise::perm[0], 151);
    EXPECT_EQ(SimplexNoise::perm[5], 15);
    // The 4D traversal table: each reachable entry holds the ranks of the offsets its index encodes.
    for (int c = 0; c < 64; ++c) {
        const bool xy = c & 32, xz = c & 16, yz = c & 8, xw = c & 4, yw = c & 2, zw = c & 1;
        const int rank[4] = {xy + xz + xw, !xy + yz + yw, !xz + !yz + zw, !xw + !yw + !zw};
        const std::set<int> distinct(rank, rank + 4);
        if (distinct.size() != 4)
            continue;  // contradictory comparisons: never looked up
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(SimplexNoise::simplex[c][k], rank[k]) << c << " " << k;
    }
    EXPECT_EQ(SimplexNoise::fastFloor(2.5f), 2);
    EXPECT_EQ(SimplexNoise::fastFloor(-2.5f), -3);
    EXPECT_EQ(SimplexNoise::fastFloor(0.0f), -1);
}

}  // namespace
