// The value records that describe what the host asked for: one cloud, or one cloud layer.
// Positions and extents are world units in the library's Y-up frame (x east, y up, z along the
// layer's length); y is the base altitude of the library layer.
//
// Type codes (both records): 0 cumulus congestus, 1 cumulus mediocris, 2 cumulonimbus,
// 3 stratocumulus, 4 stratus point cloud, 6 volumetric fog; any other code makes an empty wrapper.
#pragma once

#include <cstdint>

namespace Tolvane {

enum CloudTypeCode : int32_t {
    kCumulusCongestus = 0,
    kCumulusMediocris = 1,
    kCumulonimbus = 2,
    kStratocumulus = 3,
    kStratus = 4,
    kVolumetricFog = 6,
};

struct CloudDescriptor {
    int32_t type = 0;
    // Stratus point clouds: the point spacing in tenths of a unit; otherwise only kept.
    int32_t resolution = 0;
    double width = 0;   // along x
    double height = 0;  // vertical extent
    double depth = 0;   // along z
    double x = 0;
    double y = 0;
    double z = 0;
};

struct CloudLayerDescriptor {
    int32_t type = 0;
    int32_t resolution = 0;
    // Coverage 0 .. 1.
    double density = 0;
    // Kept and reported back only.
    bool userFlag = false;
    double width = 0;
    double height = 0;  // the layer's thickness
    double depth = 0;   // the layer's length
    double x = 0;
    double y = 0;
    double z = 0;
};

}  // namespace Tolvane
