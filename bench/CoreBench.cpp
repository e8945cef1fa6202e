// Costs of the per-frame basics: configuration reads, random draws, matrix products.
#include <Nimbara/Configuration.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/CumulusCloud.h"

#include <benchmark/benchmark.h>

using namespace Nimbara;

static void ConfigurationRead(benchmark::State& state)
{
    Configuration::Set("cumulus-layer-thickness", "1500");
    double value = 0;
    for (auto _ : state) {
        Configuration::GetDoubleValue("cumulus-layer-thickness", value);
        benchmark::DoNotOptimize(value);
    }
    Configuration::Clear();
}
BENCHMARK(ConfigurationRead);

// The lighting switch every cumulus cloud asks for in every lighting pass (kept until the
// configuration changes); compare with ConfigurationRead, what each ask cost before.
static void QuickLightingSwitch(benchmark::State& state)
{
    Configuration::Set("cumulus-lighting-quick-and-dirty", "true");
    for (auto _ : state)
        benchmark::DoNotOptimize(CumulusCloud::UseQuickLighting());
    Configuration::Clear();
}
BENCHMARK(QuickLightingSwitch);

static void RandomDouble(benchmark::State& state)
{
    DefaultRandomNumberGenerator generator;
    for (auto _ : state)
        benchmark::DoNotOptimize(generator.UniformRandomDouble());
}
BENCHMARK(RandomDouble);

static void Matrix4Product(benchmark::State& state)
{
    Matrix4 a, b;
    a(0, 3) = 2;
    b(1, 2) = 3;
    for (auto _ : state) {
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(Matrix4Product);
