// demo-d3d11 run headless on the Win32 and Direct3D 11 stand-ins, with the built Direct3D 11
// renderer library: the scene and window it sets up, every key, the screenshot test byte for byte,
// and its failures. Each test runs the program once, in this process.
#include "D3D11DemoShots.h"
#include "DemoProgramRun.h"

#include <D3D11StandIn.h>
#include <Nimbara/Atmosphere.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using DemoTest::DemoFolder;
using DemoTest::RunProgram;

// Starts the program from a command line, looks at the live application in a callback on each
// frame, and afterwards checks the exit code, output, window, recorded draws and shot files. The
// frame number given to RunProgram limits the run, so a test can stop just after the event it
// needs. The failure test calls wWinMain itself, once for each arranged fault.
const fs::path kProgramDir = NIMBARA_DEMO_D3D11_DIR;

class DemoD3D11 : public DemoTest::D3D11StandInTest
{
protected:
    // The build's resource folder, with the program's effect and ground texture beside it.
    DemoFolder folder{
        "demo-d3d11", NIMBARA_RESOURCE_DIR, {kProgramDir / "NimbaraExample.fx", kProgramDir / "checkerboard.dds"}};
};

TEST_F(DemoD3D11, SetsUpTheWindowTheSceneAndTheGroundAndDrawsEveryFrame)
{
    // Counts the callback's checks, since a callback that never ran would otherwise let the test
    // pass unnoticed.
    int sceneChecks = 0;
    const DemoTest::RunResult run = RunProgram(L"demo-d3d11", 3, [&](int frame, NimbaraDemo::DemoWindowApp& app) {
        if (frame == 1) {
            DemoTest::ExpectDirect3DScene(app, 1.0f);
            ++sceneChecks;
        }
    });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.frames, 3);
    EXPECT_EQ(sceneChecks, 1);
    DemoTest::ExpectWindow("demo-d3d11", 800, 600);
    // The ground: four vertices as a strip through the example's effect, 32-byte vertices, once a frame.
    int ground = 0;
    // The effect file tells the ground's draws from those of the library; three frames give three
    // ground draws, and any beyond these are the library's.
    for (const StandIn::DrawRecord& draw : StandIn::Draws()) {
        if (draw.effectFile == "./NimbaraExample.fx") {
            ++ground;
            EXPECT_EQ(draw.call, "Draw");
            EXPECT_EQ(draw.count, 4u);
            EXPECT_EQ(draw.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
            EXPECT_EQ(draw.stride, 32u);
            EXPECT_EQ(draw.technique, "ColorTech");
            EXPECT_EQ(draw.viewport.Width, 800);
            EXPECT_EQ(draw.viewport.Height, 600);
        }
    }
    EXPECT_EQ(ground, 3);
    EXPECT_GT(StandIn::Draws().size(), 3u) << "the library drew nothing";
    EXPECT_EQ(StandIn::Presents(), 3);
    // An interval of 0 presents without waiting for the vertical blank.
    EXPECT_EQ(StandIn::LastSyncInterval(), 0u);
    EXPECT_EQ(StandIn::InvalidCalls(), 0);
}

TEST_F(DemoD3D11, EveryKeyDoesItsAction)
{
    DemoTest::ExpectEveryKeyAction();
}

TEST_F(DemoD3D11, TheScreenshotTestSavesNineShotsOfTheBackBufferAndEndsWithZero)
{
    // The shared check passes its own command line and expects the run to end by itself at frame
    // 91, well before its limit of 200.
    DemoTest::ExpectScreenshotRun(folder.Root() / "autotest" / "dx11");
    DemoTest::ExpectWindow("demo-d3d11", 1424, 704);
}

TEST_F(DemoD3D11, TestModeSetsItsOptionsAndNoWindAndTheGoldenFlagMarksTheShots)
{
    // The first shot is taken at frame 11, so stopping there leaves exactly one file.
    const DemoTest::RunResult run = RunProgram(
        L"demo-d3d11 -autoTest -autoTestSavingGoldenImages", 11, [](int frame, NimbaraDemo::DemoWindowApp& app) {
            if (frame != 1)
                return;
            DemoTest::ExpectDirect3DScene(app, 0.0f);
            EXPECT_STREQ(app.atmosphere->GetConfigOptionString("virga-drift-speed"), "0");
            EXPECT_STREQ(app.atmosphere->GetConfigOptionString("billboard-spin-enabled-override-disabled"), "yes");
            EXPECT_STREQ(app.atmosphere->GetConfigOptionString("cumulonimbus-rain-texture"), "none");
        });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The golden flag puts ".1" between the shot number and the layer names; without it the name
    // would start "1.Cirrus".
    const std::vector<std::string> first = {"1.1.CirrusCloudLayerAndCumulusCongestusCloudLayer.bmp"};
    EXPECT_EQ(DemoTest::FilesIn(folder.Root() / "autotest" / "dx11"), first);
}

TEST_F(DemoD3D11, OnlyAFirstAutoTestArgumentStartsTheTest)
{
    // The first argument differs in case and the second is not looked at. Twelve frames go past
    // frame 11, where a started test would have made its folder.
    const DemoTest::RunResult run = RunProgram(L"demo-d3d11 -autotest -autoTest", 12);
    EXPECT_EQ(run.exitCode, 0);
    DemoTest::ExpectWindow("demo-d3d11", 800, 600);
    EXPECT_FALSE(fs::exists(folder.Root() / "autotest"));
}

TEST_F(DemoD3D11, AShotThatCannotBeWrittenEndsTheRunWithTwo)
{
    // A plain file takes the name the shot folder needs. The temporary stream closes at the end of
    // this statement, before the program runs.
    std::ofstream(folder.Root() / "autotest") << "a file where the shot folder should be";
    testing::internal::CaptureStderr();
    const DemoTest::RunResult run = RunProgram(L"demo-d3d11 -autoTest", 200);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.exitCode, 2);
    // The run stops at the first failed shot, frame 11, instead of trying the other eight.
    EXPECT_EQ(run.frames, 11);
    EXPECT_NE(errors.find("shot 1 could not be saved"), std::string::npos) << errors;
}

// A start that fails exits with 1 and says why; nothing of the stand-in is left (TearDown).
TEST_F(DemoD3D11, AFailedStartExitsWithOneAndItsMessage)
{
    // File changes are not undone between cases, so the order matters: the last case runs with an
    // emptied Resources folder as well, and the effect's message must still appear. The paths are
    // relative to the working directory.
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* message;
    } cases[] = {
        {"no window", [] { Win32StandIn::FailWindowCreation(1); }, "Could not create the window"},
        {"no device", [] { StandIn::FailDeviceCreation(1); }, "Creating the Direct3D 11 device and swap chain failed"},
        {"no renderer library", [] { fs::remove("../../Resources"), fs::create_directory("../../Resources"); },
         "Error was"},
        {"no effect file", [] { fs::remove("NimbaraExample.fx"); }, "The effect NimbaraExample.fx could not be made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Win32StandIn::Reset();
        // Arranged after the reset, which would otherwise come between the window failure and the
        // start it is meant for.
        c.arrange();
        testing::internal::CaptureStdout();
        Win32StandIn::SetCommandLine(L"demo-d3d11");
        const int code = wWinMain(Win32StandIn::MakeInstance(Win32StandIn::ProgramResources()), nullptr,
                                  const_cast<LPWSTR>(L""), SW_SHOWDEFAULT);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 1);
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_EQ(Win32StandIn::FramesPainted(), 0);
        // Checked in each pass, so that a leftover object is reported under its own case and not
        // only in TearDown.
        EXPECT_EQ(StandIn::LiveObjects(), 0) << StandIn::DescribeLiveObjects();
    }
}

}  // namespace
