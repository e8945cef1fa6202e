// The replaceable random source. Every random value of the library (cloud placement and sizes,
// cellular-automaton seeds, texture noise, star twinkle) is drawn from a RandomNumberGenerator, so a
// host that installs its own generator or reseeds the default gets reproducible skies.
//
// Generators are not thread-safe: each belongs to the thread that draws from it.
#pragma once

#include <Nimbara/Allocator.h>

#include <cstdint>

namespace Nimbara {

class RandomNumberGenerator : public MemObject
{
public:
    virtual ~RandomNumberGenerator();
    // Restarts the sequence; the base does nothing.
    virtual void Reset();
    // In 0 .. 1 inclusive.
    virtual float UniformRandomFloat() = 0;
    virtual double UniformRandomDouble() = 0;
    // In min(a, b) .. max(a, b), both bounds included.
    virtual unsigned int UniformRandomIntRange(unsigned int a, unsigned int b) = 0;
    virtual void SetSeed(int seed) = 0;
};

// A 31-bit linear congruential generator: seed' = (seed * 1103515245 + 12345) AND 0x7fffffff, each
// draw using the new seed. The first draw of a fresh generator is 12345.
class DefaultRandomNumberGenerator : public RandomNumberGenerator
{
public:
    void Reset() override;
    float UniformRandomFloat() override;
    double UniformRandomDouble() override;
    unsigned int UniformRandomIntRange(unsigned int a, unsigned int b) override;
    void SetSeed(int seed) override;

    uint32_t GetSeed() const { return seed; }

    // The step from one seed to the next and the double drawn from a seed: loops that take many
    // draws run the generator on a local seed with these, without a virtual call per draw.
    static constexpr uint32_t NextSeed(uint32_t s)
    {
        // (12345 - s * 1043968403) mod 2^31 equals (s * 1103515245 + 12345) mod 2^31: the two
        // multipliers agree modulo 2^31.
        return (12345u - s * 1043968403u) & 0x7fffffffu;
    }
    // s / 2147483647. For the seeds the generator makes (below 2^31) without a division: 1 / (2^31 - 1)
    // is 2^-31 + 2^-62 + 2^-93 + ..., the products of s with 2^-31 and with 2^-62 + 2^-93 are
    // exact, and their sum rounds to the very quotient for every such seed.
    static double SeedToDouble(uint32_t s)
    {
        const double d = s;
        return s < 0x80000000u ? d * 0x1p-31 + d * 0x1.00000002p-62 : d / 2147483647.0;
    }

private:
    uint32_t Advance();

    uint32_t seed = 0;
};

}  // namespace Nimbara
