// Fixture for the tests of the atmosphere's initialisation, its contexts and its frame, against the
// recording fake renderer library loaded through the real binding.
//
// Every test starts and ends with no Atmosphere and no Renderer alive (so no renderer library
// loaded). Start() initialises an Atmosphere on renderer type 5 in a temporary resource folder that
// holds the given configuration and, through a link, the fake renderer libraries; the fake records
// every call of the default context in `log`.
#pragma once

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/ResourceLoader.h>

#include "FakeRendererLog.h"
#include "TempFolder.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "renderer/RendererLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace NimbaraTest {

// Makes the fake renderer libraries appear in the folder's "gcc/x64/".
inline void LinkFakeRenderers(const std::string& folder)
{
    const std::filesystem::path link = std::filesystem::path(folder) / "gcc";
    if (!std::filesystem::exists(link))
        std::filesystem::create_directory_symlink(std::string(NIMBARA_FAKE_RESOURCE_DIR) + "gcc", link);
}

// The names of the calls from index `from` on that are in `kept`, in order.
inline std::vector<std::string> NamesAmong(const NimbaraFake::FakeRendererLog& log, const std::set<std::string>& kept,
                                           size_t from = 0)
{
    std::vector<std::string> names;
    for (const std::string& name : log.Names(from))
        if (kept.count(name))
            names.push_back(name);
    return names;
}

// A cloud layer that writes the frame's calls into a fake renderer log, between the renderer's
// own calls, as "<name>:DoUpdates" and the like.
class LoggingLayer : public Nimbara::CloudLayer
{
public:
    LoggingLayer(Nimbara::Atmosphere* owner, NimbaraFake::FakeRendererLog& target, std::string layerName,
                 double skyCoverage = 0)
        : CloudLayer(owner), log(target), name(std::move(layerName)), coverage(skyCoverage)
    {
    }
    void DoCulling(Nimbara::Camera*, Nimbara::Camera*, Nimbara::ThreadCameraStreamData* context) override
    {
        Note("DoCulling", context);
    }
    void DoUpdates(bool, Nimbara::Atmosphere*, unsigned long, Nimbara::Camera*,
                   Nimbara::ThreadCameraStreamData* context) override
    {
        Note("DoUpdates", context);
    }
    double ComputeSkyCoverage(Nimbara::Camera*, Nimbara::ThreadCameraStreamData* context) override
    {
        Note("ComputeSkyCoverage", context);
        return coverage;
    }
    bool IsCulled(Nimbara::Atmosphere*, Nimbara::Camera*, Nimbara::Camera*, Nimbara::ThreadCameraStreamData*) override
    {
        return culled;
    }

    int Count(const std::string& what) const { return static_cast<int>(std::count(notes.begin(), notes.end(), what)); }

    bool culled = false;
    Nimbara::ThreadCameraStreamData* lastContext = nullptr;

private:
    void Note(const char* what, Nimbara::ThreadCameraStreamData* context)
    {
        log.calls.push_back({name + ":" + what, {}, {}});
        notes.push_back(what);
        lastContext = context;
    }

    NimbaraFake::FakeRendererLog& log;
    std::string name;
    double coverage;
    std::vector<std::string> notes;
};

// Starts and ends with no Atmosphere and no Renderer alive.
class CleanRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Nimbara::Atmosphere::GetLiveCount(), 0);
        ASSERT_EQ(Nimbara::RendererLibrary::GetLiveRendererCount(), 0);
        Nimbara::Atmosphere::unitScale = 1.0;
    }
    void TearDown() override
    {
        EXPECT_EQ(Nimbara::Atmosphere::GetLiveCount(), 0);
        EXPECT_EQ(Nimbara::RendererLibrary::GetLiveRendererCount(), 0);
        EXPECT_FALSE(Nimbara::RendererLibrary::IsLoaded());
        Nimbara::Atmosphere::resourceLoader = nullptr;
        Nimbara::Atmosphere::unitScale = 1.0;
    }

    NimbaraFake::FakeRendererLog log;
};

class FrameTest : public CleanRendererTest
{
protected:
    void TearDown() override
    {
        atmosphere.reset();
        CleanRendererTest::TearDown();
    }

    // The temporary resource folder with `config` as "Nimbara.config" and the fake renderers.
    std::string Folder(const std::string& config)
    {
        folder.Write("Nimbara.config", config);
        LinkFakeRenderers(folder.Path());
        return folder.Path();
    }

    // An initialised atmosphere on the fake OpenGL renderer; `context` is its default context.
    void Start(const std::string& config = "x = 1\n")
    {
        atmosphere = std::make_unique<Nimbara::Atmosphere>();
        ASSERT_EQ(atmosphere->Initialize(5, Folder(config).c_str(), true, &log), 0);
        context = atmosphere->GetDefaultThreadCameraStreamData();
        ASSERT_NE(context, nullptr);
        renderer = context->GetRendererIfCreated();
        ASSERT_NE(renderer, nullptr);
    }

    // Adds a logging layer to the atmosphere's conditions (which own it).
    LoggingLayer* AddLayer(const std::string& name, double coverage = 0)
    {
        auto* layer = new LoggingLayer(atmosphere.get(), log, name, coverage);
        atmosphere->GetConditions()->AddCloudLayer(layer);
        return layer;
    }

    bool DrawSky(Nimbara::ThreadCameraStreamData* in = nullptr, bool clearDepth = false, void* hostCamera = nullptr)
    {
        return atmosphere->DrawSky(true, false, 0, true, clearDepth, true, hostCamera, 0, 0, in);
    }
    bool DrawObjects(Nimbara::ThreadCameraStreamData* in = nullptr, float rays = 0, bool raysFromMoon = false)
    {
        return atmosphere->DrawObjects(true, true, true, rays, false, nullptr, true, false, true, raysFromMoon, in);
    }

    TempFolder folder;
    std::unique_ptr<Nimbara::Atmosphere> atmosphere;
    Nimbara::ThreadCameraStreamData* context = nullptr;
    Nimbara::Renderer* renderer = nullptr;
};

}  // namespace NimbaraTest
