// The library's own processor work per frame (DrawSky + DrawObjects) and the cost of building the
// OpenGL example's scene, on the counting fake renderer library: it binds and answers like a
// renderer but records nothing, so the time is the library's and the "draws" counter is the
// number of draw calls (exports named Draw...) the library issues per frame.
//
// The frame is the one of FrameScene.h.
//
//   Frame/clouds:N        the sky alone (N = 0), or a cumulus mediocris layer of N clouds in view
//   ExampleFrame/step:S   the example's layers as its 'n' key shows them: step 0 the first two
//                         (cirrus and the high-resolution congestus), step S > 0 layer S - 1 alone
//   ExampleAllLayers      every layer of the example's scene enabled at once (the example shows
//                         at most two together), with the visibility of its later steps
//   ExampleSeeding/fineCells:F  building and seeding every layer of the example, with the shipped
//                         cells (F = 0) or the finer ones of the tall cumulus types (F = 1);
//                         counters: the peak of the library's heap (MB, through its Allocator),
//                         the peak of the vertex and index buffer storage it asked the renderer
//                         for (MB), their sum
//   StratocumulusLightSweep  one full light sweep through the example's stratocumulus volume
//   CumulusRelight       lighting every cumulus cloud of the example's first layers (the
//                        high-resolution congestus) once, for a sun 5 degrees up that turns a
//                        little more than the light-change angle each time, as a relight does;
//                        counters: the voxels lit and the voxels lit per second
//
//   build/bench/FrameBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <Nimbara/Allocator.h>
#include <Nimbara/Atmosphere.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/ResourceLoader.h>
#include <Nimbara/Vector3.h>

#include "DemoCloudLayers.h"
#include "FakeRendererLog.h"
#include "FrameScene.h"
#include "clouds/CumulusCloud.h"
#include "clouds/StratocumulusCloudLayer.h"
#include "core/ThreadCameraStreamData.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Nimbara;

namespace {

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
        log.viewport[2] = NimbaraBench::kFrameWidth;
        log.viewport[3] = NimbaraBench::kFrameHeight;
        atmosphere = std::make_unique<Atmosphere>();
        const int code = atmosphere->Initialize(5, NIMBARA_RESOURCE_DIR, true, &log);
        if (code != 0) {
            std::fprintf(stderr, "Atmosphere::Initialize on the counting fake failed: %d\n", code);
            atmosphere.reset();
            return;
        }
        NimbaraBench::SetUpFrameScene(*atmosphere, timer);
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

    // Runs the benchmark's frames after two warm-up frames (the first compiles the clouds) and
    // reports the draws of one frame.
    void Measure(benchmark::State& state)
    {
        NimbaraBench::DrawFrame(*atmosphere);
        NimbaraBench::DrawFrame(*atmosphere);
        log.drawCount = 0;
        NimbaraBench::DrawFrame(*atmosphere);
        const double draws = static_cast<double>(log.drawCount);
        for (auto _ : state)
            NimbaraBench::DrawFrame(*atmosphere);
        state.counters["draws"] = draws;
    }

    std::unique_ptr<NimbaraDemo::DemoCloudLayers> layers;
    std::unique_ptr<Atmosphere> atmosphere;
    NimbaraFake::FakeRendererLog log;

private:
    ResourceLoader loader;
    ResourceLoader* previousLoader = nullptr;
    NimbaraBench::StillTimer timer;
};

void Frame(benchmark::State& state)
{
    FrameHost host;
    if (!host.Ready() || !NimbaraBench::AddMediocrisClouds(*host.atmosphere, static_cast<int>(state.range(0)))) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    host.Measure(state);
}
BENCHMARK(Frame)->ArgName("clouds")->Arg(0)->Arg(1)->Arg(10)->Arg(67)->Arg(100)->Unit(benchmark::kMillisecond);

// A seeded 20 km cumulus mediocris layer; the argument is the density in percent.
void SeededLayerFrame(benchmark::State& state)
{
    FrameHost host;
    const int clouds =
        host.Ready() ? NimbaraBench::AddSeededMediocrisLayer(*host.atmosphere, state.range(0) / 100.0) : -1;
    if (clouds < 0) {
        state.SkipWithError("the layer could not be seeded");
        return;
    }
    host.Measure(state);
    state.counters["clouds"] = clouds;
}
BENCHMARK(SeededLayerFrame)->ArgName("densityPercent")->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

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

void ExampleAllLayers(benchmark::State& state)
{
    FrameHost host;
    if (!host.Ready()) {
        state.SkipWithError("the example's scene could not be made");
        return;
    }
    host.layers = std::make_unique<NimbaraDemo::DemoCloudLayers>(*host.atmosphere, NimbaraDemo::DemoVariant::OpenGL);
    host.layers->NextLayer();  // the visibility of the steps that show one layer alone
    for (Nimbara::CloudLayer* layer : host.layers->GetLayers())
        layer->SetEnabled(true, 0, nullptr, true);
    state.SetLabel(host.layers->GetEnabledLayerNames());
    host.Measure(state);
}
BENCHMARK(ExampleAllLayers)->Unit(benchmark::kMillisecond);

// The cell edges of the tall cumulus types and the puff size variation; the shipped ones (250,
// 400 and 450 m, 0.6) or the finer cells the library used to ship (100, 150 and 300 m, 0.2),
// which give the example's congestus sixteen times the cells and so show the cost per cell.
struct SeedingCells {
    const char* congestus;
    const char* towering;
    const char* cumulonimbus;
    const char* variation;
};
constexpr SeedingCells kShippedCells = {nullptr, nullptr, nullptr, nullptr};
constexpr SeedingCells kFineCells = {"100", "150", "300", "0.2"};

void UseSeedingCells(const SeedingCells& cells)
{
    if (!cells.congestus)
        return;
    Configuration::Set("cumulus-congestus-voxel-dimension", cells.congestus);
    Configuration::Set("towering-cumulus-voxel-dimension", cells.towering);
    Configuration::Set("cumulonimbus-voxel-dimension", cells.cumulonimbus);
    Configuration::Set("cumulus-voxel-size-variation", cells.variation);
}

// The grid cells of the cumulus clouds of `layers` and how many of them hold a vertex slot.
void CountCumulusCells(const NimbaraDemo::DemoCloudLayers& layers, double& cells, double& slotted)
{
    cells = slotted = 0;
    for (CloudLayer* layer : layers.GetLayers())
        for (Cloud* cloud : layer->GetClouds())
            if (const auto* cumulus = dynamic_cast<const CumulusCloud*>(cloud))
                for (int x = 0; x < cumulus->GetCellsX(); ++x)
                    for (int z = 0; z < cumulus->GetCellsZ(); ++z)
                        for (int y = 0; y < cumulus->GetCellsY(); ++y)
                            if (const Voxel* voxel = cumulus->GetVoxel(x, z, y)) {
                                ++cells;
                                slotted += voxel->HasQuad() ? 1 : 0;
                            }
}

// Building and seeding the example's layers; the argument picks the cells: 0 the shipped ones, 1
// the finer ones. Besides the memory, the counters give the cumulus grid cells and those that
// hold a vertex slot (counted after the measurement).
void ExampleSeeding(benchmark::State& state)
{
    delete exampleHost;
    exampleHost = nullptr;
    exampleStep = -1;
    double heapMB = 0, buffersMB = 0, cells = 0, slotted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<FrameHost>();
        if (!host->Ready()) {
            state.SkipWithError("the atmosphere could not be made");
            return;
        }
        UseSeedingCells(state.range(0) == 0 ? kShippedCells : kFineCells);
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
        CountCumulusCells(*host->layers, cells, slotted);
        host.reset();
        state.ResumeTiming();
    }
    state.counters["heapMB"] = heapMB;
    state.counters["buffersMB"] = buffersMB;
    state.counters["totalMB"] = heapMB + buffersMB;
    state.counters["cells"] = cells;
    state.counters["slotted"] = slotted;
}
BENCHMARK(ExampleSeeding)->ArgName("fineCells")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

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

void CumulusRelight(benchmark::State& state)
{
    FrameHost* host = ExampleAt(0);
    std::vector<CumulusCloud*> clouds;
    if (host && host->Ready())
        for (CloudLayer* layer : host->layers->GetLayers())
            for (Cloud* cloud : layer->GetClouds())
                if (auto* cumulus = dynamic_cast<CumulusCloud*>(cloud))
                    clouds.push_back(cumulus);
    if (clouds.empty()) {
        state.SkipWithError("the example has no cumulus clouds");
        return;
    }
    // Every cell that shows is lit, as the lighting pass lights the visible list.
    double voxels = 0;
    for (CumulusCloud* cloud : clouds) {
        cloud->ClearSubmitted();
        for (int x = 0; x < cloud->GetCellsX(); ++x)
            for (int z = 0; z < cloud->GetCellsZ(); ++z)
                for (int y = 0; y < cloud->GetCellsY(); ++y)
                    if (Voxel* voxel = cloud->GetVoxel(x, z, y);
                        voxel && (voxel->HasFlag(Voxel::kCloud) || voxel->HasFlag(Voxel::kFadingOut))) {
                        cloud->Submit(voxel);
                        ++voxels;
                    }
    }
    ThreadCameraStreamData* context = host->atmosphere->GetDefaultThreadCameraStreamData();
    const double up = std::sin(5 * 3.14159265358979 / 180);
    double turn = 0;
    for (auto _ : state) {
        turn += 0.02;
        const Vector3 toward(std::cos(turn), up, std::sin(turn));
        for (CumulusCloud* cloud : clouds)
            cloud->ShadeCloudFast(toward, Color(1, 0.8f, 0.6f, 1), context);
    }
    state.counters["voxels"] = voxels;
    state.counters["voxels/s"] =
        benchmark::Counter(voxels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CumulusRelight)->Unit(benchmark::kMillisecond);

}  // namespace
