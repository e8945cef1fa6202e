#include "clouds/EditorCloudFileReader.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/CloudRecordBytes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>

namespace Nimbara {

namespace {

// The editor numbers its puff types row by row from the bottom of the 4 x 4 atlas, the atlas its
// cells from the top; entry t is the cell of type t (and, the table being its own inverse, the
// type of cell t).
constexpr int kTypeToCell[EditorCloudFileReader::kLargestPuffType + 1] = {13, 13, 14, 15, 16, 9, 10, 11, 12,
                                                                          5,  6,  7,  8,  1,  2, 3,  4};

// The text of a tag field up to its first NUL (or the whole field) must be at least `least`
// characters long and contain `tag`.
bool TagMatches(const unsigned char* field, std::size_t size, const char* tag, std::size_t least)
{
    std::size_t length = 0;
    while (length < size && field[length] != 0)
        ++length;
    if (length < least)
        return false;
    const char* text = reinterpret_cast<const char*>(field);
    const std::size_t tagLength = std::strlen(tag);
    for (std::size_t start = 0; start + tagLength <= length; ++start)
        if (std::memcmp(text + start, tag, tagLength) == 0)
            return true;
    return false;
}

bool Refuse(const char* why)
{
    std::printf("Nimbara: editor cloud file refused: %s\n", why);
    return false;
}

}  // namespace

int EditorCloudFileReader::AtlasCellOfPuffType(int type)
{
    if (type < 0 || type > kLargestPuffType)
        return -1;
    return kTypeToCell[type];
}

int EditorCloudFileReader::PuffTypeOfAtlasCell(int cell)
{
    if (cell < 1 || cell > kLargestPuffType)
        return 0;
    return kTypeToCell[cell];
}

bool EditorCloudFileReader::Read(NbVector<CloudPuff>& puffs, std::istream& stream, const Atmosphere& atmosphere,
                                 double scale, double& voxelSize)
{
    unsigned char header[kHeaderBytes];
    if (!CloudRecordBytes::ReadExactly(stream, header, sizeof(header)))
        return Refuse("the header is cut short");
    if (!TagMatches(header, 8, "NBCloud", 7))
        return Refuse("no \"NBCloud\" magic");
    if (!TagMatches(header + 8, 9, "PuffSize", 8))
        return Refuse("no \"PuffSize\" tag");
    const std::int64_t puffSize = CloudRecordBytes::GetInt64(header + 17);
    if (!TagMatches(header + 25, 7, "Voxels", 6))
        return Refuse("no \"Voxels\" tag");
    const std::int64_t count = CloudRecordBytes::GetInt64(header + 32);
    if (puffSize < 0)
        return Refuse("negative puff size");
    if (count < 0)
        return Refuse("negative voxel count");
    const float size = static_cast<float>(puffSize) * static_cast<float>(scale);
    if (!std::isfinite(size))
        return Refuse("the puff size times the scale is not finite");

    // The list grows with the records actually read, so a count larger than the file costs no
    // more than the file.
    NbVector<CloudPuff> read;
    RandomNumberGenerator* random = atmosphere.GetRandomNumberGenerator();
    const double vs = size;
    for (std::int64_t i = 0; i < count; ++i) {
        unsigned char record[kRecordBytes];
        if (!CloudRecordBytes::ReadExactly(stream, record, sizeof(record)))
            return Refuse("fewer voxel records than the count says");
        const std::int32_t x = CloudRecordBytes::GetInt32(record);
        const std::int32_t y = CloudRecordBytes::GetInt32(record + 4);
        const std::int32_t z = CloudRecordBytes::GetInt32(record + 8);
        const std::int32_t type = CloudRecordBytes::GetInt32(record + 24);
        const int cell = AtlasCellOfPuffType(type);
        if (cell < 0)
            return Refuse("a puff type outside 0 to 16");
        // Without a generator every puff sits at the centre of its cell.
        const double r1 = random ? random->UniformRandomDouble() : 0.5;
        const double r2 = random ? random->UniformRandomDouble() : 0.5;
        const double r3 = random ? random->UniformRandomDouble() : 0.5;
        CloudPuff puff;
        puff.position =
            Vector3(r1 * vs - vs / 2 + x * scale, r2 * vs - vs / 2 + y * scale, r3 * vs - vs / 2 + z * scale);
        puff.atlasCell = cell;
        puff.size = size;
        read.push_back(puff);
    }
    puffs.insert(puffs.end(), read.begin(), read.end());
    voxelSize = vs;
    return true;
}

}  // namespace Nimbara
