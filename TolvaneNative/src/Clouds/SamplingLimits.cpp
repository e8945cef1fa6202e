/*
 * Bounds a sampling request before memory is taken: extents are tested first, then the grid size,
 * while the reservation is computed separately as a capacity hint.
 */
#include "Clouds/SamplingLimits.h"

#include "TolvaneException.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Tolvane {

double SamplingLimits::steps(double extent, double spacing)
{
    return extent > 0 ? std::ceil(extent / spacing) : 0;
}

void SamplingLimits::check(const CloudLayerDescriptor& area, double spacing, bool height, const char* what)
{
    const double extents[3] = {area.width, height ? area.height : 0.0, area.depth};
    // The finite test catches NaN, which the comparison alone would let through; negative extents
    // pass and count as 0 steps.
    for (double extent : extents)
        if (!std::isfinite(extent) || extent > kMaxExtent)
            TOLVANE_THROW("Cloud Generation Error",
                          std::string(what) + " extents must be finite and at most 1048576 units");
    const double records =
        steps(area.width, spacing) * (height ? steps(area.height, spacing) : 1.0) * steps(area.depth, spacing);
    if (records > kMaxRecords)
        TOLVANE_THROW("Cloud Generation Error",
                      std::string(what) + " of more than 4194304 points at this spacing refused");
}

size_t SamplingLimits::reservation(const CloudLayerDescriptor& area, double spacing, bool height)
{
    // Truncation can fall short of the real count: extent 60 at spacing 25 reserves 2 cells where
    // steps gives 3, so the vector may still grow.
    const auto cells = [spacing](double extent) { return std::max(1.0, std::trunc(extent / spacing)); };
    return static_cast<size_t>(cells(area.width) * (height ? cells(area.height) : 1.0) * cells(area.depth));
}

}  // namespace Tolvane
