// Cost of Ephemeris::Update per call while the time changes: every frame of a host with time
// passing. One second per call recomputes frames, sun, moon and Earth (the planets once an hour);
// one hour per call recomputes the planets too.
#include "core/Ephemeris.h"

#include <benchmark/benchmark.h>

using namespace Nimbara;

static void EphemerisUpdate(benchmark::State& state)
{
    const int stepSeconds = static_cast<int>(state.range(0));
    Ephemeris ephemeris;
    LocalTime time;
    time.Set(2024, 3, 20, 6, 0, 0, 0, false);
    Location place;
    place.SetLatitude(47.6);
    place.SetLongitude(-122.3);
    for (auto _ : state) {
        time.AddSeconds(stepSeconds);
        ephemeris.Update(time, place, true);
        benchmark::DoNotOptimize(ephemeris.GetSunPositionHorizon());
    }
}
BENCHMARK(EphemerisUpdate)->Arg(1)->Arg(3600);

// The cost of a call when nothing changed (the common case with time standing still).
static void EphemerisUpdateUnchanged(benchmark::State& state)
{
    Ephemeris ephemeris;
    LocalTime time;
    Location place;
    ephemeris.Update(time, place, true);
    for (auto _ : state) {
        ephemeris.Update(time, place, true);
        benchmark::DoNotOptimize(ephemeris.GetSunPositionHorizon());
    }
}
BENCHMARK(EphemerisUpdateUnchanged);
