// Cost of the sky's processor work per frame: one Sky::Update with the sun moving (the light, the
// model coefficients, the zenith values and the tone-mapping state are recomputed every frame, as
// while time passes), plus the processor colouring of every dome vertex (what a context without
// sky shaders pays each frame the light changes). Box resolution 32 as shipped: 6 x 1024 vertices.
#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>

#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "sky/Sky.h"

#include <benchmark/benchmark.h>

using namespace Nimbara;

static void SkyUpdateAndDomeColours(benchmark::State& state)
{
    const char* settings[][2] = {
        {"sky-box-size", "1000"},       {"sky-box-resolution", "32"},   {"default-turbidity", "2"},
        {"sun-width-degrees", "0.53"},  {"moon-width-degrees", "0.52"}, {"max-skylight-luminance", "1"},
        {"starlight-scale", "1"},       {"sky-simple-shader", "false"}, {"disable-sun-glare", "true"},
        {"disable-moon-glare", "true"}, {"disable-star-glare", "true"},
    };
    for (const auto& s : settings)
        Configuration::Set(s[0], s[1]);
    {
        Atmosphere atmosphere;  // not initialised: the sky draws nowhere, only computes
        ThreadCameraStreamData context(true, 1.0, false);
        Sky sky(&atmosphere, &context);
        sky.SetSkyModel(static_cast<int>(state.range(0)));
        const int vertices = sky.GetRows() * sky.GetColumns();
        const Color fog(1, 1, 1, 1);
        double altitude = 10;
        for (auto _ : state) {
            altitude = altitude > 80 ? 10 : altitude + 0.01;  // degrees; a new sun every frame
            sky.GetEphemeris()->ForceSunPositionHoriz(altitude * 3.14159265 / 180, 3.0);
            sky.GetEphemeris()->Update(LocalTime(), Location(), true);
            sky.Update(0);
            for (int face = 0; face < 6; ++face) {
                const float* positions = sky.GetFacePositions(face);
                for (int n = 0; positions && n < vertices; ++n)
                    benchmark::DoNotOptimize(sky.DomeVertexColor(positions + 3 * n, fog, 0, 1e20));
            }
        }
        state.SetItemsProcessed(state.iterations() * 6 * vertices);
    }
    Configuration::Clear();
}
// 0 Preetham, 1 Hosek-Wilkie.
BENCHMARK(SkyUpdateAndDomeColours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
