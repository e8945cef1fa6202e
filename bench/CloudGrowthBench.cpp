// Growth steps of the cumulus cellular automaton on one core: one IncrementTimeStep over the whole
// grid per iteration, for each cumulus type on a 20 x 20 x 20 cube and a flat 30 x 18 x 30 grid.
// The "voxels/s" counter is cells updated per second. The atmosphere is not initialised: the clouds
// grow, nothing draws.
#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/CumulonimbusCloud.h"
#include "clouds/CumulusCongestusCloud.h"
#include "clouds/CumulusMediocrisCloud.h"
#include "clouds/ToweringCumulusCloud.h"

#include "CumulusGridRecord.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace Nimbara;

namespace {

enum Type { kMediocris, kCongestus, kTowering, kCumulonimbus };

std::unique_ptr<CumulusCloud> MakeCloud(int type)
{
    switch (type) {
    case kMediocris:
        return std::make_unique<CumulusMediocrisCloud>(nullptr, 0.5, true, false, nullptr);
    case kCongestus:
        return std::make_unique<CumulusCongestusCloud>(nullptr, 0.5, true, false, nullptr);
    case kTowering:
        return std::make_unique<ToweringCumulusCloud>(nullptr, 0.5, true, false, nullptr);
    default:
        return std::make_unique<CumulonimbusCloud>(nullptr, 0.5, true, false, nullptr);
    }
}

void CloudGrowthStep(benchmark::State& state)
{
    Configuration::Set("cumulus-minimum-voxel-size-factor", "1");
    Configuration::Set("disable-cloud-growth", "false");
    {
        const int nx = static_cast<int>(state.range(1)), ny = static_cast<int>(state.range(2)), nz = nx;
        Atmosphere atmosphere;
        const CumulusCloudInit_S record = NimbaraBench::CumulusGridRecord(nx, ny, nz, 4, {0.3, 0.1, 0.15, 0.4});
        std::unique_ptr<CumulusCloud> cloud = MakeCloud(static_cast<int>(state.range(0)));
        DefaultRandomNumberGenerator random;
        if (!NimbaraBench::StartGrid(state, *cloud, record, atmosphere, random))
            return;
        unsigned int now = 0;
        for (auto _ : state) {
            now += 1000;
            cloud->IncrementTimeStep(now, &random, nullptr, nullptr);
        }
        const double cells = static_cast<double>(cloud->GetCellsX()) * cloud->GetCellsY() * cloud->GetCellsZ();
        state.counters["voxels/s"] =
            benchmark::Counter(cells * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
    Configuration::Clear();
}

}  // namespace

BENCHMARK(CloudGrowthStep)
    ->ArgNames({"type", "nx", "ny"})
    ->ArgsProduct({{kMediocris, kCongestus, kTowering, kCumulonimbus}, {20}, {20}})
    ->ArgsProduct({{kMediocris, kCongestus, kTowering, kCumulonimbus}, {30}, {18}})
    ->Unit(benchmark::kMicrosecond);
