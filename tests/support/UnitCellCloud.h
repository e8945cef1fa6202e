// The init record of a small cumulus grid of unit cells, nx x ny x nz, with distinct values in
// every field (what cloud-record tests and the cloud-record fuzz targets build their clouds from).
#pragma once

#include "clouds/CumulusCloud.h"

namespace NimbaraTest {

inline Nimbara::CumulusCloudInit_S UnitCellCloud(int nx, int ny, int nz)
{
    Nimbara::CumulusCloudInit_S record;
    record.width = nx;
    record.height = ny;
    record.depth = nz;
    record.voxelSize = 1;
    record.vaporProbability = 0.1;
    record.transitionProbability = 0.2;
    record.extinctionProbability = 0.3;
    record.initialVaporProbability = 0.4;
    record.timeStepInterval = 10;
    record.dropletSize = 0.00001;
    record.albedo = 0.9;
    record.dropletsPerCubicCm = 100;
    record.voxelSpinRate = 0.5;
    record.ambientScattering = 0.6f;
    record.ambientScatteringHiRes = 0.7f;
    record.attenuation = 800;
    record.attenuationHiRes = 900;
    record.verticalGradient = 0.05;
    return record;
}

}  // namespace NimbaraTest
