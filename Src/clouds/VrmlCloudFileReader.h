// Reader of VRML 2.0 cloud files: every "geometry Sphere" is a puff, placed at the sum of the
// translations of the blocks around it. The reader knows just enough of the format for files made
// of nested Transform blocks with one statement per line, as CumulusCloud::ExportToVRML writes
// them:
//
//     DEF Sphere1 Transform {
//       translation 1.000000 2.000000 3.000000
//       children [
//         Shape {
//           geometry Sphere { radius 0.500000 }
//         }
//       ]
//     }
//
// A line is taken by the first of these it contains: "geometry Sphere" (the fifth word from there
// is the radius), "{" or "[" (opens a block), "}" or "]" (closes the innermost block), "translation"
// (the three numbers after it are the innermost block's translation). The file's axes become the
// library's as (X, Y, Z) -> (X, -Z, Y), everything times the scale; numbers are read in the "C"
// locale.
//
//     NbVector<CloudPuff> puffs;
//     double voxelSize = 0;
//     if (VrmlCloudFileReader::Read(puffs, stream, atmosphere, scale, voxelSize)) ...
#pragma once

#include <Nimbara/Allocator.h>

#include "clouds/CloudPuff.h"

#include <iosfwd>

namespace Nimbara {

class Atmosphere;

class VrmlCloudFileReader
{
public:
    // Longest line taken, newline not counted.
    static constexpr int kLongestLine = 1023;
    // Largest size and distance from the file's origin of a puff, in world units: well inside what
    // the voxels' float positions and the sums and squares of the cloud's extents hold.
    static constexpr double kLargestCoordinate = 1e15;

    // Appends a puff of atlas cell 0 per sphere to `puffs`, sized radius x scale (world units), and
    // sets `voxelSize` to the last sphere's size. The whole file is read before anything is stored:
    // a line longer than 1023 characters, a sphere or translation whose numbers cannot be read, a
    // negative radius, a puff size or position (scaled) beyond kLargestCoordinate, a translation
    // outside any block, a block closed that was never opened or a
    // block left open at the end prints why and gives false with `puffs` and `voxelSize` unchanged.
    // A file without spheres gives true and no puffs.
    static bool Read(NbVector<CloudPuff>& puffs, std::istream& stream, const Atmosphere& atmosphere, double scale,
                     double& voxelSize);
};

}  // namespace Nimbara
