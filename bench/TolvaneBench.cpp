// The Tolvane module as a host engine drives it (dlopen and the SDK_ functions alone): generating
// a cumulus mediocris layer of 50 clouds and handing over every cloud's voxels, then releasing it.
//
//     build/bench/TolvaneBench --benchmark_filter=CumulusLayer
//
// The layer's coverage is searched once so that the library's seeding makes 50 clouds; the
// counter "clouds" reports how many each iteration got (the seeding draws from the library's
// random generator, so a few iterations may differ by a cloud or two).

#include <Tolvane/TolvaneSDK.h>

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Module {
#define TOLVANE_SDK_EXPORT(result, name, parameters) Tolvane::SDK::name name = nullptr;
#include <Tolvane/TolvaneSDK.inc>
};

const Module* Load()
{
    static const Module* module = []() -> const Module* {
        void* handle = dlopen(TOLVANE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        static Module loaded;
#define TOLVANE_SDK_EXPORT(result, name, parameters)                                                                   \
    loaded.name = reinterpret_cast<Tolvane::SDK::name>(dlsym(handle, #name));                                          \
    if (!loaded.name)                                                                                                  \
        return nullptr;
#include <Tolvane/TolvaneSDK.inc>
        if (!loaded.SDK_InitializeNimbara(TOLVANE_RESOURCE_DIR, true))
            return nullptr;
        // A morning sun, so the relight of the first update lights the voxels.
        loaded.SDK_SetTime(2024, 6, 21, 9, 0, false, 0, 1);
        loaded.SDK_Update(0);
        return &loaded;
    }();
    return module;
}

constexpr float kWidth = 30000, kThickness = 1500, kLength = 30000, kBase = 1500;
constexpr unsigned kClouds = 50;

// The coverage whose seeding gives kClouds clouds (the nearest found by bisection).
float CoverageForClouds(const Module& sdk)
{
    float low = 0.01f, high = 1.0f;
    for (int i = 0; i < 20; ++i) {
        const float mid = 0.5f * (low + high);
        const uint64_t layer = sdk.SDK_AddCloudLayer(1, 100, false, mid, kWidth, kThickness, kLength, 0, kBase, 0);
        const unsigned count = sdk.SDK_GetLayerCloudsCount(layer);
        sdk.SDK_RemoveCloudLayer(layer);
        if (count == kClouds)
            return mid;
        (count < kClouds ? low : high) = mid;
    }
    return 0.5f * (low + high);
}

void CumulusLayerOfFiftyClouds(benchmark::State& state)
{
    const Module* sdk = Load();
    if (!sdk) {
        state.SkipWithError("the module cannot be loaded or initialised");
        return;
    }
    const float coverage = CoverageForClouds(*sdk);
    double clouds = 0, voxels = 0;
    for (auto _ : state) {
        const uint64_t layer =
            sdk->SDK_AddCloudLayer(1, 100, false, coverage, kWidth, kThickness, kLength, 0, kBase, 0);
        unsigned* ids = nullptr;
        int count = 0;
        sdk->SDK_GetLayerCloudIDs(layer, &ids, &count);
        for (int i = 0; i < count; ++i) {
            float* data = nullptr;
            int floats = 0;
            if (sdk->SDK_GetCloudVoxelData(ids[i], &data, &floats))
                voxels += floats / 7;
            benchmark::DoNotOptimize(data);
            std::free(data);
        }
        std::free(ids);
        clouds += count;
        sdk->SDK_RemoveCloudLayer(layer);
    }
    state.counters["clouds"] = benchmark::Counter(clouds, benchmark::Counter::kAvgIterations);
    state.counters["voxels"] = benchmark::Counter(voxels, benchmark::Counter::kAvgIterations);
}
BENCHMARK(CumulusLayerOfFiftyClouds)->Unit(benchmark::kMillisecond);

}  // namespace
