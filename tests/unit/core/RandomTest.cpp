#include <Nimbara/RandomNumberGenerator.h>

#include <gtest/gtest.h>

#include <vector>

using namespace Nimbara;

namespace {

// The generator's sequence is the classic seed' = (seed * 1103515245 + 12345) mod 2^31.
uint32_t ClassicStep(uint32_t seed)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(seed) * 1103515245u + 12345u) % 2147483648u);
}

TEST(DefaultRandomNumberGenerator, ExactSequence)
{
    DefaultRandomNumberGenerator generator;
    EXPECT_EQ(generator.UniformRandomDouble(), 12345.0 / 2147483647.0);
    EXPECT_EQ(generator.GetSeed(), 12345u);

    generator.SetSeed(1);
    generator.UniformRandomDouble();
    EXPECT_EQ(generator.GetSeed(), 1103515245u + 12345u);

    const int seed = 987654321;
    generator.SetSeed(seed);
    uint32_t expected = seed;
    for (int i = 0; i < 1000; ++i) {
        expected = ClassicStep(expected);
        const float f = generator.UniformRandomFloat();
        ASSERT_EQ(generator.GetSeed(), expected);
        ASSERT_EQ(f, static_cast<float>(expected / 2147483647.0));
    }
}

TEST(DefaultRandomNumberGenerator, ResetAndSeedRepeatSequences)
{
    DefaultRandomNumberGenerator a, b;
    a.SetSeed(42);
    b.SetSeed(42);
    std::vector<double> first;
    for (int i = 0; i < 16; ++i) {
        first.push_back(a.UniformRandomDouble());
        EXPECT_EQ(first.back(), b.UniformRandomDouble());
    }
    a.Reset();
    EXPECT_EQ(a.UniformRandomDouble(), 12345.0 / 2147483647.0);
}

// The draw of a seed is computed without a division; it must still be the quotient itself, for
// seeds spread over the whole 31-bit range (where a plain multiplication by 1 / (2^31 - 1) is off
// for one seed in about 230) and for seeds at either end and past it.
TEST(DefaultRandomNumberGenerator, SeedToDoubleIsTheQuotient)
{
    const uint32_t edges[] = {0u,          1u,          2u,          4194305u,    0x3fffffffu, 0x40000000u,
                              0x7ffffffeu, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
    for (uint32_t s : edges)
        ASSERT_EQ(DefaultRandomNumberGenerator::SeedToDouble(s), s / 2147483647.0) << s;
    for (uint32_t s = 3; s < 0x80000000u; s += 251)
        ASSERT_EQ(DefaultRandomNumberGenerator::SeedToDouble(s), s / 2147483647.0) << s;
}

struct RangeCase {
    unsigned int a, b;
};

TEST(DefaultRandomNumberGenerator, IntRangeIncludesBothBounds)
{
    const RangeCase cases[] = {{10, 3}, {3, 10}, {5, 5}, {0, 0xffffffffu}, {0x80000000u, 0xffffffffu}, {0, 1}};
    for (const RangeCase& c : cases) {
        DefaultRandomNumberGenerator generator;
        const unsigned int lo = std::min(c.a, c.b), hi = std::max(c.a, c.b);
        bool sawLo = false, sawHi = false;
        for (int i = 0; i < 2000; ++i) {
            const unsigned int v = generator.UniformRandomIntRange(c.a, c.b);
            ASSERT_GE(v, lo);
            ASSERT_LE(v, hi);
            sawLo |= v == lo;
            sawHi |= v == hi;
        }
        if (hi - lo < 16) {
            EXPECT_TRUE(sawLo && sawHi) << c.a << ".." << c.b;
        }
    }
    DefaultRandomNumberGenerator generator;
    generator.SetSeed(0);
    // First seed 12345: lo + 12345 mod (hi - lo + 1).
    EXPECT_EQ(generator.UniformRandomIntRange(10, 3), 3u + 12345u % 8u);
}

}  // namespace
