#include "clouds/CloudGeneratorExponential.h"

#include <Nimbara/MathUtil.h>
#include <Nimbara/RandomNumberGenerator.h>

#include <cmath>
#include <limits>

namespace Nimbara {

namespace {

// trunc of the expected cloud count of a bin, as an int32. A count that is not a number (a
// footprint factor chi of 0) holds no cloud; a count beyond the int32 range is held at its end.
int32_t TruncatedCount(double expected)
{
    if (!std::isfinite(expected))
        return 0;
    if (expected >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (expected <= 0)
        return 0;
    return static_cast<int32_t>(std::trunc(expected));
}

}  // namespace

CloudGeneratorExponential::CloudGeneratorExponential() = default;

CloudGeneratorExponential::~CloudGeneratorExponential() = default;

void CloudGeneratorExponential::StartGeneration()
{
    cloudsInBin = 0;
    binCount = 0;
    binSize = maxSize + bandwidth / 2;
}

bool CloudGeneratorExponential::GetNextCloud(double& width, double& depth, double& height,
                                             RandomNumberGenerator* random)
{
    // Bins must step down toward minSize: without a positive bandwidth, or once a step no longer
    // changes the bin centre in double precision, the walk would never end. Bins of clouds
    // without size end it too.
    if (!random || !(bandwidth > 0))
        return false;
    while (cloudsInBin >= binCount) {
        const double next = binSize - bandwidth;
        if (!(next < binSize))
            return false;
        binSize = next;
        if (minSize >= binSize || !(binSize > 0))
            return false;
        cloudsInBin = 0;
        const double alpha3 = alpha * alpha * alpha;
        binCount = TruncatedCount(area * 2 * bandwidth * alpha3 * coverage / (kPi * chi) * std::exp(-alpha * binSize));
    }
    if (minSize >= binSize)
        return false;

    const double r1 = random->UniformRandomDouble();
    const double r2 = random->UniformRandomDouble();
    width = binSize - bandwidth / 2 + r1 * bandwidth;
    depth = binSize - bandwidth / 2 + r2 * bandwidth;
    const double mean = (width + depth) / 2;
    height = std::pow(mean / maxSize, beta) * nu * mean;
    cloudsInBin += 1;
    return true;
}

}  // namespace Nimbara
