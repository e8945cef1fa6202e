// Reader of the cloud editor's binary voxel files (little-endian, no padding):
//
//     offset  size        content
//     0       8           "NBCloud" and a NUL
//     8       9           "PuffSize" and a NUL
//     17      8           puff size p, signed 64-bit, in puff-grid units
//     25      7           "Voxels" and a NUL
//     32      8           voxel count n, signed 64-bit
//     40      28 x n      records: x, y, z (signed 32-bit, puff-grid units), 12 unused bytes,
//                         puff type (signed 32-bit, 0 to 16; 0 reads as 1)
//
//     NbVector<CloudPuff> puffs;
//     double voxelSize = 0;
//     if (EditorCloudFileReader::Read(puffs, stream, atmosphere, scale, voxelSize)) ...
//
// Every puff has the size p x scale; its centre is the record's cell times scale, moved by up to
// half a cell in each axis with three draws of the atmosphere's random generator. The puff types
// are the editor's numbering of the texture atlas; the table between the two is its own inverse.
#pragma once

#include <Nimbara/Allocator.h>

#include "clouds/CloudPuff.h"

#include <cstdint>
#include <iosfwd>

namespace Nimbara {

class Atmosphere;

class EditorCloudFileReader
{
public:
    static constexpr int kHeaderBytes = 40;
    static constexpr int kRecordBytes = 28;
    static constexpr int kLargestPuffType = 16;

    // Appends the file's puffs to `puffs` and sets `voxelSize` (world units) to the puff size.
    // `scale` turns puff-grid units into world units. The whole file is read before anything is
    // stored: a wrong magic or tag, a negative puff size or count, a record past the end of the
    // stream or a puff type outside 0 to 16 prints why and gives false with `puffs` and
    // `voxelSize` unchanged.
    static bool Read(NbVector<CloudPuff>& puffs, std::istream& stream, const Atmosphere& atmosphere, double scale,
                     double& voxelSize);

    // Atlas cell of an editor puff type 0 to 16 (0 counts as 1); -1 for other types.
    static int AtlasCellOfPuffType(int type);
    // Editor puff type of an atlas cell 1 to 16; 0 for cell 0 and other values.
    static int PuffTypeOfAtlasCell(int cell);
};

}  // namespace Nimbara
