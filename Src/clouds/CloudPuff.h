// One puff of a cloud read from a cloud file: what the editor voxel reader and the VRML reader hand
// to CumulusCloud::InitFromFile, which makes a voxel of each.
#pragma once

#include <Nimbara/Vector3.h>

#include <cstdint>

namespace Nimbara {

struct CloudPuff {
    // Centre of the puff in the library's frame (x east, y up, z north), world units, relative to
    // the file's origin.
    Vector3 position;
    // Atlas cell of the puff texture, 0 to 16 (0: the whole texture, as VRML files give).
    int32_t atlasCell = 0;
    // Edge of the puff's cell, world units.
    float size = 0;
};

}  // namespace Nimbara
