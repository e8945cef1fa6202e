// Shared body of the editor voxel file and VRML cloud file targets: the reader alone, then the
// whole cloud built from the file (with the file's first byte choosing a scale).
#pragma once

#include "FuzzCloudSupport.h"

#include "clouds/EditorCloudFileReader.h"
#include "clouds/VrmlCloudFileReader.h"

#include <sstream>

namespace NimbaraFuzz {

inline void ReadCloudFile(const uint8_t* data, size_t size, bool vrml)
{
    Nimbara::Atmosphere& atmosphere = StartAtmosphere();
    const double scales[] = {1.0, 0.001, 1000.0, 1e30};
    const double scale = size ? scales[data[0] % 4] : 1.0;
    {
        std::istringstream stream(Text(data, size));
        Nimbara::NbVector<Nimbara::CloudPuff> puffs;
        double voxelSize = 0;
        if (vrml)
            Nimbara::VrmlCloudFileReader::Read(puffs, stream, atmosphere, scale, voxelSize);
        else
            Nimbara::EditorCloudFileReader::Read(puffs, stream, atmosphere, scale, voxelSize);
    }
    auto cloud = NewCloud();
    std::istringstream stream(Text(data, size));
    std::istringstream flags("3\n1 0 1\n");
    cloud->InitFromFile(SmallCloud(), stream, &flags, vrml, atmosphere, scale, nullptr);
    cloud.reset();
    ForgetCalls();
}

}  // namespace NimbaraFuzz
