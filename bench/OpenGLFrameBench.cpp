// The frame of FrameScene.h through the built OpenGL renderer library on a headless llvmpipe
// context (software rendering on the calling thread): the sky alone (density 0) against a seeded
// 20 km cumulus mediocris layer at densities 10, 20 and 40 % (32, 65 and 134 clouds, the "clouds"
// counter; a part of them in view). Per frame:
//   - the reported time is the whole frame, its commands and glFinish (the rasterising);
//   - "submitMs" is the processor time of DrawSky + DrawObjects alone, the library's and the
//     renderer library's and driver's work of handing the frame over;
//   - "minMs" and "submitMinMs" are the least of each over the iterations: on a shared machine
//     other work only ever adds to a frame, so they compare builds more steadily than the means;
//   - "fragments" are the samples of a frame that passed the depth test (by a query of one
//     warm-up frame), to compare the frame's fill with OpenGLQuadBench's.
// The benchmark builds the generated textures with it: without them the puffs would sample no
// texture at all and the frame would be measured cheaper than it is.
//
//   build/bench/OpenGLFrameBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <Nimbara/Atmosphere.h>

#include "FrameScene.h"
#include "OpenGLFrameContext.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

void OpenGLFrame(benchmark::State& state)
{
    std::unique_ptr<NimbaraTest::EglContext> gl = NimbaraBench::MakeFrameContext(state);
    if (!gl)
        return;
    NimbaraBench::StillTimer timer;
    {
        Nimbara::Atmosphere atmosphere;
        const int code = atmosphere.Initialize(5, NIMBARA_RESOURCE_DIR, true, nullptr);
        if (code != 0) {
            state.SkipWithError(
                ("Atmosphere::Initialize on the OpenGL renderer failed: " + std::to_string(code)).c_str());
            return;
        }
        NimbaraBench::SetUpFrameScene(atmosphere, timer);
        const int clouds =
            state.range(0) > 0 ? NimbaraBench::AddSeededMediocrisLayer(atmosphere, state.range(0) / 100.0) : 0;
        if (clouds < 0) {
            state.SkipWithError("the layer could not be seeded");
            return;
        }
        state.counters["clouds"] = clouds;
        auto frame = [&](double& submitSeconds) {
            glViewport(0, 0, NimbaraBench::kFrameWidth, NimbaraBench::kFrameHeight);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            const double start = NimbaraBench::ThreadSeconds();
            NimbaraBench::DrawFrame(atmosphere);
            submitSeconds += NimbaraBench::ThreadSeconds() - start;
            glFinish();
        };
        NimbaraBench::MeasureFrames(state, frame);
    }
    NimbaraTest::EglContext::ReleaseCurrent();
}
BENCHMARK(OpenGLFrame)
    ->ArgName("densityPercent")
    ->Arg(0)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
