// A whole frame of the demo scene (the OpenGL example's cloud layers, its place, moment, wind and
// visibility, the camera looking north 10 degrees up) recorded and submitted through each renderer
// library on the machine's software devices: OpenGL on llvmpipe (headless EGL), Vulkan on lavapipe
// through the tests' Vulkan host (validation layers on, as the tests run it). Each iteration draws
// the sky and the objects of one frame and waits for the device to finish it; nothing is read back.
// 256 x 144 pixels.
#include "DemoCloudLayers.h"
#include "DemoScene.h"
#include "EglContext.h"
#include "VulkanFrameHost.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/ResourceLoader.h>
#include <core/ThreadCameraStreamData.h>

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 144;

// The atmosphere on the built resources with the demo's layers and scene.
struct DemoFrame {
    Nimbara::ResourceLoader loader;
    std::unique_ptr<Nimbara::Atmosphere> atmosphere;
    std::unique_ptr<NimbaraDemo::DemoCloudLayers> layers;

    bool Start(int rendererType, void* environment, bool vulkanDepth)
    {
        loader.SetResourceDirPath(NIMBARA_RESOURCE_DIR);
        Nimbara::Atmosphere::resourceLoader = &loader;
        atmosphere = std::make_unique<Nimbara::Atmosphere>();
        if (atmosphere->Initialize(rendererType, NIMBARA_RESOURCE_DIR, true, environment) != 0)
            return false;
        NimbaraDemo::ApplyTestModeOptions(*atmosphere);
        NimbaraDemo::SetDemoWind(*atmosphere, 0.0f);
        atmosphere->GetConditions()->SetVisibility(NimbaraDemo::kDemoVisibility);
        NimbaraDemo::SetDemoPlaceAndTime(*atmosphere);
        layers = std::make_unique<NimbaraDemo::DemoCloudLayers>(*atmosphere, NimbaraDemo::DemoVariant::OpenGL);
        const double pi = 3.14159265358979323846, e = 10 * pi / 180;
        const double view[16] = {1, 0, 0, 0, 0, std::cos(e), std::sin(e), 0, 0, -std::sin(e), std::cos(e),
                                 0, 0, 2, 0, 1};
        const double t = 1 / std::tan(30 * pi / 180), a = double(kWidth) / kHeight, n = 1, f = 1e6;
        Nimbara::Matrix4 projection(std::array<double, 16>{t / a, 0, 0, 0, 0, t, 0, 0, 0, 0, -(f + n) / (f - n),
                                                           -2 * f * n / (f - n), 0, 0, -1, 0}
                                        .data());
        if (vulkanDepth)
            projection = NimbaraTest::VulkanFrameHost::ToVulkanDepth(projection);
        double columns[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                columns[4 * c + r] = projection(r, c);
        atmosphere->SetViewport(0, 0, kWidth, kHeight);
        atmosphere->SetCameraMatrix(view);
        atmosphere->SetProjectionMatrix(columns);
        return true;
    }

    void Draw()
    {
        atmosphere->DrawSky(true, false, 0, true, true, true, nullptr, 0, 0);
        atmosphere->DrawObjects(true, true, true, 0, false, nullptr, true, false, true, false);
    }

    ~DemoFrame()
    {
        layers.reset();
        atmosphere.reset();
        Nimbara::Atmosphere::resourceLoader = nullptr;
    }
};

void BM_DemoFrameOpenGL(benchmark::State& state)
{
    NimbaraTest::EglContext::Options options;
    options.width = kWidth;
    options.height = kHeight;
    std::string reason;
    auto egl = NimbaraTest::EglContext::Create(options, &reason);
    if (!egl || !egl->MakeCurrent()) {
        state.SkipWithError(("no headless OpenGL context: " + reason).c_str());
        return;
    }
    {
        DemoFrame frame;
        if (!frame.Start(5, nullptr, false)) {
            state.SkipWithError("the OpenGL renderer did not start");
            return;
        }
        for (auto _ : state) {
            glViewport(0, 0, kWidth, kHeight);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            frame.Draw();
            glFinish();
        }
    }
    NimbaraTest::EglContext::ReleaseCurrent();
}
BENCHMARK(BM_DemoFrameOpenGL)->Unit(benchmark::kMillisecond);

void BM_DemoFrameVulkan(benchmark::State& state)
{
    NimbaraTest::VulkanFrameHost host;
    std::string reason;
    if (!host.Start(kWidth, kHeight, reason)) {
        state.SkipWithError(("no Vulkan host: " + reason).c_str());
        return;
    }
    DemoFrame frame;
    if (!frame.Start(7, host.Environment(), true)) {
        state.SkipWithError("the Vulkan renderer did not start");
        return;
    }
    host.SetRendererContext(frame.atmosphere->GetDefaultThreadCameraStreamData()->GetRendererContext());
    for (auto _ : state) {
        host.BeginFrame(0, 0, 0);
        frame.Draw();
        host.SubmitFrame();
    }
    state.counters["validation_errors"] = double(host.ValidationErrors());
}
BENCHMARK(BM_DemoFrameVulkan)->Unit(benchmark::kMillisecond);

}  // namespace
