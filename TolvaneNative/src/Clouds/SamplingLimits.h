// What the noise generators accept: extents whose noise coordinates (up to 204.8 times the
// position at the twelfth octave, then skewed) stay within the noise's integer cells, and record
// counts that fit in memory. Anything else is refused with a TolvaneException before a record is
// made.
#pragma once

#include "CloudDescriptor.h"

#include <cstddef>

namespace Tolvane {

struct SamplingLimits {
    // Largest extent along any axis, world units (2^20, about 1000 km in metres): the sum of the
    // skewed cell coordinates of the 3D noise, 6 x 204.8 x extent, stays below 2^31, and a float
    // coordinate advanced by the spacing still lands on the grid.
    static constexpr double kMaxExtent = 1048576.0;
    // Largest number of sampled records (4 Mi, 128 MiB of records).
    static constexpr double kMaxRecords = 4194304.0;

    // Number of grid values 0, spacing, 2 spacing, ... below `extent` (0 for an extent of 0 or less).
    static double steps(double extent, double spacing);
    // Throws TolvaneException ("Cloud Generation Error", a message naming `what`) unless the
    // extents are finite and at most kMaxExtent and the grid of `spacing` holds at most kMaxRecords
    // records; `height` false leaves the vertical extent out (a flat sheet).
    static void check(const CloudLayerDescriptor& area, double spacing, bool height, const char* what);
    // The records to reserve: the product of max(1, trunc(extent / spacing)) over the axes.
    static size_t reservation(const CloudLayerDescriptor& area, double spacing, bool height);
};

}  // namespace Tolvane
