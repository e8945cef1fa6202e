/*
 * Turns one stored seed into random doubles, floats and ranged integers: each draw steps the seed
 * once through Advance and maps the result, so draws of different kinds share one sequence.
 */
#include <Nimbara/RandomNumberGenerator.h>

namespace Nimbara {

RandomNumberGenerator::~RandomNumberGenerator() = default;

void RandomNumberGenerator::Reset() {}

void DefaultRandomNumberGenerator::Reset()
{
    seed = 0;
}

void DefaultRandomNumberGenerator::SetSeed(int s)
{
    // Negative seeds wrap modulo 2^32: -1 becomes 4294967295.
    seed = static_cast<uint32_t>(s);
}

uint32_t DefaultRandomNumberGenerator::Advance()
{
    seed = NextSeed(seed);
    return seed;
}

double DefaultRandomNumberGenerator::UniformRandomDouble()
{
    return SeedToDouble(Advance());
}

float DefaultRandomNumberGenerator::UniformRandomFloat()
{
    return static_cast<float>(Advance() / 2147483647.0);
}

// Both bounds are inclusive and may come in either order: for a = 5, b = 3 a drawn 7 gives 3 + 7 %
// 3 = 4. Equal bounds still use up a draw.
unsigned int DefaultRandomNumberGenerator::UniformRandomIntRange(unsigned int a, unsigned int b)
{
    const uint32_t value = Advance();
    const unsigned int lo = a < b ? a : b;
    const unsigned int hi = a < b ? b : a;
    // In 64 bits, so the full 32-bit range neither divides by zero nor wraps past hi.
    const uint64_t span = static_cast<uint64_t>(hi) - lo + 1;
    return static_cast<unsigned int>(lo + value % span);
}

}  // namespace Nimbara
