/*
 * Stores a puff's seeding values and gives its radius, spin limit and metaball colour fixed
 * starting values.
 */
#include "clouds/StratocumulusPuff.h"

namespace Nimbara {

StratocumulusPuff::StratocumulusPuff(float puffOpacity, int value, float random)
    : opacity(puffOpacity), imageValue(value), randomValue(random)
{
    radius = 0;
    spinLimit = 0;
    metaballColor = Color(0, 0, 0, 1);
}

StratocumulusPuff::~StratocumulusPuff() = default;

}  // namespace Nimbara
