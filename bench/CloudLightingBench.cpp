// The geometric relighting of one grown cumulus cloud on one core: one ShadeCloudFast over its
// cloud voxels per iteration, for a mediocris cloud (the depth through a stand-in ellipsoid) and a
// thunderhead (the depth marched through its own cells), on the shipped storm's grid of
// 22 x 20 x 22 cells after its 20 initial growth steps, with the same light every time ("turning"
// 0: the frames of a discharging bolt, which relight the storm from an unchanged sun) or a light
// that turns a little every time (1: the march is made afresh). The "voxels/s" counter is voxels
// lit per second. The atmosphere is not initialised: nothing draws.
#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/CumulonimbusCloud.h"
#include "clouds/CumulusMediocrisCloud.h"

#include "CumulusGridRecord.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace Nimbara;

namespace {

enum Type { kMediocris, kCumulonimbus };

void CloudRelight(benchmark::State& state)
{
    Configuration::Set("cumulus-minimum-voxel-size-factor", "1");
    Configuration::Set("disable-cloud-growth", "false");
    {
        const int nx = 22, ny = 20, nz = 22;
        Atmosphere atmosphere;
        // The shipped storm's cells, growth, droplets and attenuation.
        CumulusCloudInit_S record = NimbaraBench::CumulusGridRecord(nx, ny, nz, 450, {0.3, 0.5, 0.05, 0.8});
        record.dropletSize = 0.000005;
        record.dropletsPerCubicCm = 300;
        record.attenuation = 3000;
        std::unique_ptr<CumulusCloud> cloud;
        if (state.range(0) == kCumulonimbus)
            cloud = std::make_unique<CumulonimbusCloud>(nullptr, 0.5, true, false, nullptr);
        else
            cloud = std::make_unique<CumulusMediocrisCloud>(nullptr, 0.5, true, false, nullptr);
        DefaultRandomNumberGenerator random;
        if (!NimbaraBench::StartGrid(state, *cloud, record, atmosphere, random))
            return;
        for (unsigned int step = 1; step <= 20; ++step)
            cloud->IncrementTimeStep(step * 1000, &random, nullptr, nullptr);
        for (int x = 0; x < cloud->GetCellsX(); ++x)
            for (int z = 0; z < cloud->GetCellsZ(); ++z)
                for (int y = 0; y < cloud->GetCellsY(); ++y)
                    if (Voxel* voxel = cloud->GetVoxel(x, z, y); voxel && voxel->HasFlag(Voxel::kCloud))
                        cloud->Submit(voxel);
        if (cloud->GetVisibleVoxels().empty()) {
            state.SkipWithError("the cloud grew no voxels");
            return;
        }
        // A sun about 66 degrees up, turning by a hundredth of a degree at each relight.
        const bool turning = state.range(1) != 0;
        const Color light(1, 1, 1, 1);
        double azimuth = 0;
        for (auto _ : state) {
            if (turning)
                azimuth += 0.0002;
            const Vector3 towardTheSun(0.4 * std::sin(azimuth), 0.92, 0.4 * std::cos(azimuth));
            cloud->ShadeCloudFast(towardTheSun, light, nullptr);
            benchmark::ClobberMemory();
        }
        state.counters["voxels"] = static_cast<double>(cloud->GetVisibleVoxels().size());
        state.counters["voxels/s"] = benchmark::Counter(
            static_cast<double>(cloud->GetVisibleVoxels().size() * state.iterations()), benchmark::Counter::kIsRate);
    }
    Configuration::Clear();
}

}  // namespace

BENCHMARK(CloudRelight)
    ->ArgNames({"type", "turning"})
    ->ArgsProduct({{kMediocris, kCumulonimbus}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
