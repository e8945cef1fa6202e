// The record of a cumulus cloud on a grid of nx x ny x nz cells of edge `voxelSize` for the cloud
// benchmarks: a 10 s step interval, the droplets and albedo of fair-weather cumulus and the growth
// probabilities given. With "cumulus-minimum-voxel-size-factor" 1 the grid has exactly those cells.
#pragma once

#include <Nimbara/Atmosphere.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/CumulusCloud.h"

#include <benchmark/benchmark.h>

namespace NimbaraBench {

// Chance scales of humidity, activation and extinction, and the humidity at initialisation.
struct Growth {
    double vapor, transition, extinction, initialVapor;
};

inline Nimbara::CumulusCloudInit_S CumulusGridRecord(int nx, int ny, int nz, double voxelSize, const Growth& growth)
{
    Nimbara::CumulusCloudInit_S record;
    record.voxelSize = voxelSize;
    record.width = nx * voxelSize;
    record.height = ny * voxelSize;
    record.depth = nz * voxelSize;
    record.timeStepInterval = 10;
    record.dropletSize = 0.00001;
    record.dropletsPerCubicCm = 100;
    record.albedo = 0.9;
    record.vaporProbability = growth.vapor;
    record.transitionProbability = growth.transition;
    record.extinctionProbability = growth.extinction;
    record.initialVaporProbability = growth.initialVapor;
    return record;
}

// Builds the cloud's grid from `record` and seeds it from `random` (seed 7); false, with the
// benchmark skipped, when the grid cannot be built.
inline bool StartGrid(benchmark::State& state, Nimbara::CumulusCloud& cloud, const Nimbara::CumulusCloudInit_S& record,
                      const Nimbara::Atmosphere& atmosphere, Nimbara::RandomNumberGenerator& random)
{
    if (!cloud.Init(record, atmosphere, nullptr)) {
        state.SkipWithError("the grid could not be built");
        return false;
    }
    random.SetSeed(7);
    cloud.InitializeVoxelState(&random, nullptr);
    return true;
}

}  // namespace NimbaraBench
