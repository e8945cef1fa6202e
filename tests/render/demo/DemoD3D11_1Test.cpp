// demo-d3d11-1 run headless on the Win32 and Direct3D 11 stand-ins, with the built Direct3D 11.1
// renderer library over a resource folder with placeholder precompiled shaders: the scene and window
// it sets up (sky and clouds, no ground), every key, the screenshot test byte for byte, a failed start.
#include "D3D11DemoShots.h"
#include "DemoProgramRun.h"
#include "MirroredResources.h"
#include "renderer/RendererLibrary.h"

#include <D3D11StandIn.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using DemoTest::DemoFolder;
using DemoTest::RunProgram;

class DemoD3D11_1 : public DemoTest::D3D11StandInTest
{
protected:
    NimbaraTest::MirroredResources resources;
    DemoFolder folder{"demo-d3d11-1", resources.Path()};
};

TEST_F(DemoD3D11_1, SetsUpTheWindowAndTheSceneAndDrawsSkyAndCloudsOnly)
{
    int rendererType = -1;
    const DemoTest::RunResult run = RunProgram(L"demo-d3d11-1", 3, [&](int frame, NimbaraDemo::DemoWindowApp& app) {
        if (frame == 1) {
            DemoTest::ExpectDirect3DScene(app, 1.0f);
            rendererType = Nimbara::RendererLibrary::GetLoadedType();
        }
    });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.frames, 3);
    EXPECT_EQ(rendererType, 3);
    DemoTest::ExpectWindow("demo-d3d11-1", 800, 600);
    EXPECT_GT(StandIn::Draws().size(), 3u) << "the library drew nothing";
    // No ground: the program compiles no effect and binds no buffer of its own.
    EXPECT_EQ(StandIn::CompiledFiles().size(), 0u);
    EXPECT_EQ(StandIn::Presents(), 3);
    EXPECT_EQ(StandIn::LastSyncInterval(), 0u);
}

TEST_F(DemoD3D11_1, EveryKeyDoesItsAction)
{
    DemoTest::ExpectEveryKeyAction();
}

TEST_F(DemoD3D11_1, TheScreenshotTestSavesNineShotsIntoItsOwnFolder)
{
    DemoTest::ExpectScreenshotRun(folder.Root() / "autotest" / "dx11.1");
    EXPECT_FALSE(fs::exists(folder.Root() / "autotest" / "dx11"));
}

TEST_F(DemoD3D11_1, WithoutPrecompiledShadersTheStartFailsWithOneAndItsCode)
{
    const DemoFolder built("demo-d3d11-1", NIMBARA_RESOURCE_DIR);
    const DemoTest::RunResult run = RunProgram(L"demo-d3d11-1", 3);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.frames, 0);
    EXPECT_NE(run.output.find("Error was 4"), std::string::npos) << run.output;
}

}  // namespace
