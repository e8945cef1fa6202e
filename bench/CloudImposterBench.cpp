// Far cumulus clouds drawn puff by puff against through their imposters, in the frame of
// FrameScene.h through the built OpenGL renderer library on a headless llvmpipe context: 100
// mediocris clouds of 1500 x 750 x 1500 m in ten rows of ten from 25 km to 43 km ahead, small
// enough for imposters in the example's 30-degree view (from about 24 km), under a visibility of
// 80 km. Every frame
// after the first two shows the same pictures (the clock stands still, the camera does not move),
// so this is the steady cost; each picture is drawn again only when the view turns or the cloud
// changes. The reported time is the whole frame and its glFinish.
//
//   build/bench/CloudImposterBench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <Nimbara/Atmosphere.h>

#include "FrameScene.h"
#include "OpenGLFrameContext.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

namespace {

// Ten rows of ten clouds, every 2 km from 25 km ahead, each row over nine tenths of the view's
// width, in a layer 120 km square; false when a cloud cannot be made.
bool AddFarClouds(Nimbara::Atmosphere& atmosphere)
{
    Nimbara::CloudLayer* layer = Nimbara::CloudLayerFactory::Create(Nimbara::CUMULUS_MEDIOCRIS, &atmosphere);
    if (!layer)
        return false;
    layer->SetBaseAltitude(1000, true, nullptr);
    layer->SetThickness(750);
    layer->SetBaseWidth(120000);
    layer->SetBaseLength(120000);
    layer->SetLayerPosition(0, 0, nullptr);
    atmosphere.GetConditions()->AddCloudLayer(layer);
    const double halfWidth = std::tan(0.26179938750000004) * NimbaraBench::kFrameWidth / NimbaraBench::kFrameHeight;
    for (int n = 0; n < 100; ++n) {
        const double ahead = 25000 + (n / 10) * 2000.0;
        const double east = ((n % 10 + 0.5) / 10 - 0.5) * 2 * 0.9 * halfWidth * ahead;
        if (!layer->AddCloudAt(atmosphere, Nimbara::Vector3(east, 0, -ahead), Nimbara::Vector3(1500, 750, 1500),
                               nullptr))
            return false;
    }
    return true;
}

void FarClouds(benchmark::State& state)
{
    std::unique_ptr<NimbaraTest::EglContext> gl = NimbaraBench::MakeFrameContext(state);
    if (!gl)
        return;
    NimbaraBench::StillTimer timer;
    {
        Nimbara::Atmosphere atmosphere;
        if (atmosphere.Initialize(5, NIMBARA_RESOURCE_DIR, true, nullptr) != 0) {
            state.SkipWithError("Atmosphere::Initialize on the OpenGL renderer failed");
            return;
        }
        NimbaraBench::SetUpFrameScene(atmosphere, timer);
        atmosphere.SetConfigOption("disable-imposters", state.range(0) ? "no" : "yes");
        // Far enough to see the clouds (the example's 20 km hides them).
        atmosphere.GetConditions()->SetVisibility(80000);
        if (!AddFarClouds(atmosphere)) {
            state.SkipWithError("the clouds could not be made");
            return;
        }
        auto frame = [&]() {
            glViewport(0, 0, NimbaraBench::kFrameWidth, NimbaraBench::kFrameHeight);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            NimbaraBench::DrawFrame(atmosphere);
            glFinish();
        };
        // The first frames light the clouds and draw the pictures, one per frame.
        for (int warmUp = 0; warmUp < 102; ++warmUp)
            frame();
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            frame();
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    NimbaraTest::EglContext::ReleaseCurrent();
}
BENCHMARK(FarClouds)->ArgName("imposters")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
