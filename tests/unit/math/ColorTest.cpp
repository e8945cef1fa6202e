/*
 * Pins how Color brings out-of-range channels back, by scaling, by clamping or under a ceiling,
 * with and without HDR. Tables of ColorCase rows feed the first two tests; each row works on a
 * copy of its input, and ExpectColor tags a failure with the row's name.
 */
#include <Nimbara/Color.h>

#include <gtest/gtest.h>

using namespace Nimbara;

namespace {

struct ColorCase {
    const char* name;
    Color input;
    bool hdr;
    Color expected;
};

void ExpectColor(const Color& actual, const Color& expected, const char* name)
{
    EXPECT_FLOAT_EQ(actual.r, expected.r) << name;
    EXPECT_FLOAT_EQ(actual.g, expected.g) << name;
    EXPECT_FLOAT_EQ(actual.b, expected.b) << name;
    EXPECT_FLOAT_EQ(actual.a, expected.a) << name;
}

TEST(Color, ScaleToUnitOrHDR)
{
    // The lift goes to all three colours before the division: -0.5, 1, 2 becomes 0, 1.5, 2.5, and
    // over 2.5 that is 0, 0.6, 1.
    const ColorCase cases[] = {
        {"NegativeLiftedThenScaled", {-0.5f, 1, 2, 1}, false, {0, 0.6f, 1, 1}},
        {"HdrOnlyRaisesToZero", {-0.5f, 1, 2, 1}, true, {0, 1, 2, 1}},
        {"InRangeUnchanged", {0.2f, 0.4f, 0.6f, 0.5f}, false, {0.2f, 0.4f, 0.6f, 0.5f}},
        {"NegativeAlphaRaised", {0.2f, 0.4f, 0.6f, -1}, false, {0.2f, 0.4f, 0.6f, 0}},
    };
    for (const ColorCase& c : cases) {
        Color color = c.input;
        color.ScaleToUnitOrHDR(c.hdr);
        ExpectColor(color, c.expected, c.name);
    }
}

TEST(Color, ClampToUnitOrHDR)
{
    // HDR frees only the colour channels at the top: red keeps 2, while alpha 3 still becomes 1.
    const ColorCase cases[] = {
        {"Clamped", {2, -1, 0.5f, 3}, false, {1, 0, 0.5f, 1}},
        {"HdrKeepsBrightChannels", {2, -1, 0.5f, 3}, true, {2, 0, 0.5f, 1}},
    };
    for (const ColorCase& c : cases) {
        Color color = c.input;
        color.ClampToUnitOrHDR(c.hdr);
        ExpectColor(color, c.expected, c.name);
    }
}

TEST(Color, ScaleToMaximumKeepsHue)
{
    Color color(4, 2, 1, 0.3f);
    // The factor is 2 / 4, from the brightest channel; alpha takes no part.
    color.ScaleToMaximum(2, false);
    ExpectColor(color, {2, 1, 0.5f, 0.3f}, "scaled");
    color = Color(4, 2, 1, 0.3f);
    color.ScaleToMaximum(2, true);
    ExpectColor(color, {4, 2, 1, 0.3f}, "hdr");
    color = Color(1, 0.5f, 0, 1);
    color.ScaleToMaximum(2, false);
    ExpectColor(color, {1, 0.5f, 0, 1}, "below");
}

}  // namespace
