#include "clouds/CloudGeneratorRandom.h"

#include <Nimbara/MathUtil.h>
#include <Nimbara/RandomNumberGenerator.h>

#include <cmath>

namespace Nimbara {

CloudGeneratorRandom::CloudGeneratorRandom() = default;

CloudGeneratorRandom::~CloudGeneratorRandom() = default;

void CloudGeneratorRandom::StartGeneration()
{
    coveredArea = 0;
}

bool CloudGeneratorRandom::GetNextCloud(double& width, double& depth, double& height, RandomNumberGenerator* random)
{
    if (!random)
        return false;
    const double range = maxSize - minSize;
    const double r1 = random->UniformRandomDouble();
    const double r2 = random->UniformRandomDouble();
    width = r1 * range + minSize;
    depth = r2 * range + minSize;
    const double mean = (width + depth) / 2;
    height = std::pow(mean / maxSize, beta) * nu * mean;

    // The cloud's elliptical footprint. One that adds nothing (no size range configured, or
    // sizes of opposite signs) could never bring the run to its coverage, nor could a layer
    // without area.
    const double footprint = kPi * (width / 2) * (depth / 2);
    if (!(footprint > 0) || !(area > 0))
        return false;
    coveredArea += footprint;
    return coveredArea / area < coverage;
}

}  // namespace Nimbara
