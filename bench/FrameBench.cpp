// The library's own processor work per frame (DrawSky + DrawObjects) and the cost of building the
// OpenGL example's scene, on the counting fake renderer library: it binds and answers like a
// renderer but records nothing, so the time is the library's and the "draws" counter is the
// number of draw calls (exports named Draw...) the library issues per frame.
//
// Every frame: 1424 x 704, 47 N 8 E on 21 June 2026 at 15:00 (central European summer time), the
// OpenGL example's camera (100 m up, 10 degrees up, looking along -z), a clock that stands still
// (no growth steps between frames, so every frame after the first draws the same compiled clouds).
//
//   Frame/clouds:N        the sky alone (N = 0), or a cumulus mediocris layer of N clouds in view
//   ExampleFrame/step:S   the example's layers as its 'n' key shows them: step 0 the first two
//                         (cirrus and the high-resolution congestus), step S > 0 layer S - 1 alone
//   ExampleSeeding        building and seeding every layer of the example; counters: the peak of
//                         the library's heap (MB, through its Allocator), the peak of the vertex
//                         and index buffer storage it asked the renderer for (MB), their sum
//   StratocumulusLightSweep  one full light sweep through the example's stratocumulus volume
//
//   build/bench/FrameBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <Nimbara/Allocator.h>
#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/CloudLayerFactory.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/ResourceLoader.h>
#include <Nimbara/Vector3.h>

#include "DemoCamera.h"
#include "DemoCloudLayers.h"
#include "DemoInput.h"
#include "DemoScene.h"
#include "FakeRendererLog.h"
#include "clouds/StratocumulusCloudLayer.h"
#include "core/ThreadCameraStreamData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace Nimbara;

namespace {

constexpr int kWidth = 1424;
constexpr int kHeight = 704;

// Counts the bytes the library holds through its allocator, and their peak.
class CountingAllocator : public Allocator
{
public:
    void* alloc(size_t bytes) override
    {
        auto* block = static_cast<unsigned char*>(std::malloc(bytes + kHeader));
        if (!block)
            return nullptr;
        std::memcpy(block, &bytes, sizeof(bytes));
        const size_t now = live.fetch_add(bytes) + bytes;
        size_t top = peak.load();
        while (now > top && !peak.compare_exchange_weak(top, now)) {
        }
        return block + kHeader;
    }
    void dealloc(void* p) override
    {
        if (!p)
            return;
        unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
        size_t bytes = 0;
        std::memcpy(&bytes, block, sizeof(bytes));
        live.fetch_sub(bytes);
        std::free(block);
    }
    void ResetPeak() { peak.store(live.load()); }
    size_t Live() const { return live.load(); }
    size_t Peak() const { return peak.load(); }

private:
    static constexpr size_t kHeader = alignof(std::max_align_t);
    std::atomic<size_t> live{0};
    std::atomic<size_t> peak{0};
};

// Installed before anything allocates and kept to the end of the process.
CountingAllocator& Heap()
{
    static CountingAllocator* heap = [] {
        auto* made = new CountingAllocator;
        Allocator::sAllocator = made;
        return made;
    }();
    return *heap;
}
const bool kHeapInstalled = (Heap(), true);

class StillTimer : public MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return 10000; }
};

// An atmosphere on the counting fake renderer, over the built resource folder.
class FrameHost
{
public:
    FrameHost()
    {
        (void)kHeapInstalled;
        loader.SetRendererLibraryDirPath((std::string(NIMBARA_FAKE_RENDERER_DIR) + "counting/").c_str());
        previousLoader = Atmosphere::resourceLoader;
        Atmosphere::resourceLoader = &loader;
        log.viewport[2] = kWidth;
        log.viewport[3] = kHeight;
        atmosphere = std::make_unique<Atmosphere>();
        const int code = atmosphere->Initialize(5, NIMBARA_RESOURCE_DIR, true, &log);
        if (code != 0) {
            std::fprintf(stderr, "Atmosphere::Initialize on the counting fake failed: %d\n", code);
            atmosphere.reset();
            return;
        }
        NimbaraDemo::ApplyTestModeOptions(*atmosphere);
        atmosphere->SetUpVector(0, 1, 0);
        atmosphere->SetRightVector(1, 0, 0);
        atmosphere->SetViewport(0, 0, kWidth, kHeight);
        AtmosphericConditions* conditions = atmosphere->GetConditions();
        conditions->SetMillisecondTimer(&timer);
        NimbaraDemo::SetDemoWind(*atmosphere, 0);
        conditions->SetVisibility(NimbaraDemo::kDemoVisibility);
        Location place;
        place.SetLatitude(47);
        place.SetLongitude(8);
        LocalTime time;
        time.Set(2026, 6, 21, 15, 0, 0, 1.0, true);
        conditions->SetTime(time, nullptr);
        conditions->SetLocation(place, nullptr);
        atmosphere->GetRandomNumberGenerator()->SetSeed(1);
    }
    ~FrameHost()
    {
        layers.reset();
        atmosphere.reset();
        Atmosphere::resourceLoader = previousLoader;
    }
    FrameHost(const FrameHost&) = delete;
    FrameHost& operator=(const FrameHost&) = delete;

    bool Ready() const { return atmosphere != nullptr; }

    void Frame()
    {
        const NimbaraDemo::DemoInput input(nullptr);
        double projection[16];
        NimbaraDemo::DemoProjection(static_cast<float>(kWidth) / kHeight, projection);
        atmosphere->SetProjectionMatrix(projection);
        double camera[16];
        NimbaraDemo::DemoCameraMatrix(input.yaw, input.pitch, input.forward, camera);
        atmosphere->SetCameraMatrix(camera);
        atmosphere->DrawSky(true, false, 0.0, true, true, true, nullptr, 0.0, 0.0, nullptr);
        atmosphere->DrawObjects(true, true, true, 0.9f, false, nullptr, true, true, false, false, nullptr);
    }

    // Runs the benchmark's frames after two warm-up frames (the first compiles the clouds) and
    // reports the draws of one frame.
    void Measure(benchmark::State& state)
    {
        Frame();
        Frame();
        log.drawCount = 0;
        Frame();
        const double draws = static_cast<double>(log.drawCount);
        for (auto _ : state)
            Frame();
        state.counters["draws"] = draws;
    }

    // A cumulus mediocris layer of `clouds` clouds of 1500 x 750 x 1500 m (15 x 7 x 15 cells) in
    // view: rows of up to ten 3 km ahead of the camera and every 1.5 km beyond, each row spread
    // over nine tenths of the view's width at its distance.
    bool AddMediocris(int clouds)
    {
        CloudLayer* layer = CloudLayerFactory::Create(CUMULUS_MEDIOCRIS, atmosphere.get());
        if (!layer)
            return false;
        layer->SetBaseAltitude(1000, true, nullptr);
        layer->SetThickness(750);
        layer->SetBaseWidth(40000);
        layer->SetBaseLength(40000);
        layer->SetLayerPosition(0, 0, nullptr);
        atmosphere->GetConditions()->AddCloudLayer(layer);
        const int columns = std::min(clouds, 10);
        // Half the horizontal field of view of the example's 30-degree vertical one at 2:1.
        const double halfWidth = std::tan(0.26179938750000004) * kWidth / kHeight;
        for (int n = 0; n < clouds; ++n) {
            const double ahead = 3000 + (n / columns) * 1500.0;
            const double east = ((n % columns + 0.5) / columns - 0.5) * 2 * 0.9 * halfWidth * ahead;
            // The example's camera looks toward the layer's -z.
            if (!layer->AddCloudAt(*atmosphere, Vector3(east, 0, -ahead), Vector3(1500, 750, 1500), nullptr))
                return false;
        }
        return true;
    }

    std::unique_ptr<NimbaraDemo::DemoCloudLayers> layers;
    std::unique_ptr<Atmosphere> atmosphere;
    NimbaraFake::FakeRendererLog log;

private:
    ResourceLoader loader;
    ResourceLoader* previousLoader = nullptr;
    StillTimer timer;
};

void Frame(benchmark::State& state)
{
    FrameHost host;
    if (!host.Ready() || !host.AddMediocris(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    host.Measure(state);
}
BENCHMARK(Frame)->ArgName("clouds")->Arg(0)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The example's scene, built once and stepped forward; going back builds it again.
FrameHost* exampleHost = nullptr;
int exampleStep = -1;

FrameHost* ExampleAt(int step)
{
    if (exampleHost && step < exampleStep) {
        delete exampleHost;
        exampleHost = nullptr;
    }
    if (!exampleHost) {
        exampleHost = new FrameHost;
        if (!exampleHost->Ready())
            return nullptr;
        exampleHost->layers =
            std::make_unique<NimbaraDemo::DemoCloudLayers>(*exampleHost->atmosphere, NimbaraDemo::DemoVariant::OpenGL);
        exampleStep = 0;
    }
    for (; exampleStep < step; ++exampleStep)
        exampleHost->layers->NextLayer();
    return exampleHost;
}

void ExampleFrame(benchmark::State& state)
{
    FrameHost* host = ExampleAt(static_cast<int>(state.range(0)));
    if (!host || !host->Ready()) {
        state.SkipWithError("the example's scene could not be made");
        return;
    }
    state.SetLabel(host->layers->GetEnabledLayerNames());
    host->Measure(state);
}
BENCHMARK(ExampleFrame)->ArgName("step")->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

void ExampleSeeding(benchmark::State& state)
{
    delete exampleHost;
    exampleHost = nullptr;
    exampleStep = -1;
    double heapMB = 0, buffersMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<FrameHost>();
        if (!host->Ready()) {
            state.SkipWithError("the atmosphere could not be made");
            return;
        }
        Heap().ResetPeak();
        const size_t heapBefore = Heap().Live();
        host->log.peakBufferBytes = host->log.bufferBytes;
        const int64_t buffersBefore = host->log.bufferBytes;
        state.ResumeTiming();
        host->layers =
            std::make_unique<NimbaraDemo::DemoCloudLayers>(*host->atmosphere, NimbaraDemo::DemoVariant::OpenGL);
        state.PauseTiming();
        heapMB = static_cast<double>(Heap().Peak() - heapBefore) / (1024.0 * 1024.0);
        buffersMB = static_cast<double>(host->log.peakBufferBytes - buffersBefore) / (1024.0 * 1024.0);
        host.reset();
        state.ResumeTiming();
    }
    state.counters["heapMB"] = heapMB;
    state.counters["buffersMB"] = buffersMB;
    state.counters["totalMB"] = heapMB + buffersMB;
}
BENCHMARK(ExampleSeeding)->Iterations(1)->Unit(benchmark::kMillisecond);

void StratocumulusLightSweep(benchmark::State& state)
{
    FrameHost* host = ExampleAt(0);
    StratocumulusCloudLayer* layer = nullptr;
    if (host && host->Ready())
        for (CloudLayer* each : host->layers->GetLayers())
            if (each->GetCloudType() == STRATOCUMULUS)
                layer = dynamic_cast<StratocumulusCloudLayer*>(each);
    ThreadCameraStreamData* context = host ? host->atmosphere->GetDefaultThreadCameraStreamData() : nullptr;
    StratocumulusCloudLayerTcsUserData* record = layer ? layer->GetStratocumulusUserData(context) : nullptr;
    if (!record) {
        state.SkipWithError("the example has no seeded stratocumulus layer");
        return;
    }
    const double cells = static_cast<double>(record->nx) * record->nz * record->ny;
    double turn = 0;
    for (auto _ : state) {
        // A new sun every sweep, more than a degree away from the last.
        turn += 0.05;
        record->lightDirection = Vector3(std::cos(turn), 0.5, std::sin(turn));
        record->relightNow = true;
        int first = 0, end = 0;
        benchmark::DoNotOptimize(layer->ComputeVolumeLighting(first, end, context));
    }
    state.counters["cells"] = cells;
    state.counters["cells/s"] =
        benchmark::Counter(cells * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(StratocumulusLightSweep)->Unit(benchmark::kMillisecond);

}  // namespace
