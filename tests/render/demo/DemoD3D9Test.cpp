// demo-d3d9 run headless on the Win32 and Direct3D 9 stand-ins. The Direct3D 9 renderer library is not
// part of the system: with the build's resource folder the program reports the failed start; the
// other tests give it the recording fake renderer under that library's name, so that its scene,
// fixed-function ground, keys and device-loss recovery run.
#include "DemoDirect3DCamera.h"
#include "DemoFog.h"
#include "DemoProgramRun.h"

#include <D3D9StandIn.h>
#include <Nimbara/Atmosphere.h>

#include <gtest/gtest.h>

#include "TempFolder.h"

#include <cstring>

namespace fs = std::filesystem;

namespace {

using DemoTest::DemoFolder;
using DemoTest::RunProgram;

// The build's resource folder with the fake renderer libraries in place of the renderer folder.
class ResourcesWithFakeRenderers
{
public:
    ResourcesWithFakeRenderers()
    {
        for (const fs::directory_entry& entry : fs::directory_iterator(NIMBARA_RESOURCE_DIR)) {
            if (entry.path().filename() != "gcc")
                fs::create_symlink(entry.path(), root / entry.path().filename());
        }
        fs::create_directory_symlink(fs::path(NIMBARA_FAKE_RESOURCE_DIR) / "gcc", root / "gcc");
    }
    const fs::path& Path() const { return root; }

private:
    NimbaraTest::TempFolder temp;
    fs::path root{temp.Path()};
};

class DemoD3D9 : public testing::Test
{
protected:
    void SetUp() override { StandIn9::Reset(); }
    void TearDown() override
    {
        EXPECT_EQ(StandIn9::LiveObjects(), 0);
        EXPECT_EQ(StandIn9::OverReleases(), 0);
        StandIn9::Reset();
    }
    ResourcesWithFakeRenderers resources;
    DemoFolder folder{"demo-d3d9", resources.Path()};
};

TEST_F(DemoD3D9, SetsUpTheWindowTheSceneAndAFixedFunctionGround)
{
    std::vector<uint8_t> texture;
    const DemoTest::RunResult run =
        RunProgram(L"demo-d3d9 -autoTest", 3, [&](int frame, NimbaraDemo::DemoWindowApp& app) {
            // The wind moves the layers: their positions are compared at the first frame.
            if (frame == 1)
                DemoTest::ExpectDirect3DScene(app, 1.0f);
            if (frame != 3)
                return;
            IDirect3DDevice9* device = StandIn9::LiveDevice();
            ASSERT_NE(device, nullptr);
            // The camera of the Direct3D examples, for the 800 x 600 viewport.
            D3DXMATRIX view, projection;
            NimbaraDemo::DemoD3DXCamera(*app.input, 800.0f / 600.0f, &view, &projection);
            D3DMATRIX set;
            ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &set), D3D_OK);
            EXPECT_EQ(std::memcmp(&set, &view, sizeof(set)), 0);
            ASSERT_EQ(device->GetTransform(D3DTS_PROJECTION, &set), D3D_OK);
            EXPECT_EQ(std::memcmp(&set, &projection, sizeof(set)), 0);
            // Light 0: the sun or moon from the library, shining down along -position.
            D3DLIGHT9 light = {};
            BOOL enabled = FALSE;
            ASSERT_EQ(device->GetLight(0, &light), D3D_OK);
            device->GetLightEnable(0, &enabled);
            EXPECT_TRUE(enabled);
            float x = 0, y = 0, z = 0;
            app.atmosphere->GetSunOrMoonPosition(&x, &y, &z);
            EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
            EXPECT_EQ(light.Direction.x, -x);
            EXPECT_EQ(light.Direction.y, -y);
            EXPECT_EQ(light.Direction.z, -z);
            EXPECT_EQ(light.Diffuse.a, 1);
            EXPECT_EQ(light.Ambient.a, 1);
            EXPECT_EQ(light.Specular.r + light.Specular.g + light.Specular.b + light.Specular.a, 4);
            const struct {
                D3DRENDERSTATETYPE state;
                DWORD value;
            } states[] = {
                {D3DRS_NORMALIZENORMALS, TRUE},   {D3DRS_SPECULARENABLE, FALSE}, {D3DRS_FOGENABLE, TRUE},
                {D3DRS_FOGTABLEMODE, D3DFOG_EXP}, {D3DRS_LIGHTING, TRUE},        {D3DRS_SRCBLEND, D3DBLEND_ONE},
                {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_CULLMODE, D3DCULL_CCW},
            };
            for (const auto& s : states) {
                DWORD value = 12345;
                device->GetRenderState(s.state, &value);
                EXPECT_EQ(value, s.value) << "render state " << s.state;
            }
            DWORD colour = 0, densityBits = 0;
            device->GetRenderState(D3DRS_FOGCOLOR, &colour);
            device->GetRenderState(D3DRS_FOGDENSITY, &densityBits);
            float density = 0;
            std::memcpy(&density, &densityBits, sizeof(density));
            EXPECT_EQ(colour >> 24, 0xFFu);
            EXPECT_GT(density, 0);
            EXPECT_LE(density, 0.00005f);
            D3DMATERIAL9 material = {};
            device->GetMaterial(&material);
            EXPECT_EQ(material.Diffuse.r + material.Diffuse.a + material.Ambient.g, 3);
            EXPECT_EQ(material.Specular.r + material.Emissive.b, 0);
            EXPECT_EQ(material.Specular.a + material.Emissive.a, 2);
            for (auto type : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER}) {
                DWORD value = 0;
                device->GetSamplerState(0, type, &value);
                EXPECT_EQ(value, D3DTEXF_LINEAR);
            }
            for (auto type : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV}) {
                DWORD value = 0;
                device->GetSamplerState(0, type, &value);
                EXPECT_EQ(value, D3DTADDRESS_WRAP);
            }
            texture = StandIn9::TextureBytes(static_cast<IDirect3DTexture9*>(StandIn9::Draws().back().texture));
        });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.frames, 3);
    DemoTest::ExpectWindow("demo-d3d9", 800, 600);
    const D3DPRESENT_PARAMETERS p = StandIn9::LastPresentParameters();
    EXPECT_EQ(p.BackBufferWidth, 800u);
    EXPECT_EQ(p.BackBufferHeight, 600u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_TRUE(p.Windowed);
    EXPECT_TRUE(p.EnableAutoDepthStencil);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(StandIn9::LastBehaviourFlags(), D3DCREATE_HARDWARE_VERTEXPROCESSING);
    // The start runs in a scene of its own, then one scene per frame.
    EXPECT_EQ(StandIn9::ScenesBegun(), 4);
    EXPECT_EQ(StandIn9::ScenesEnded(), 4);
    EXPECT_EQ(StandIn9::Presents(), 3);
    ASSERT_EQ(StandIn9::Draws().size(), 3u);
    for (const StandIn9::DrawRecord& draw : StandIn9::Draws()) {
        EXPECT_EQ(draw.type, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(draw.primitives, 2u);
        EXPECT_EQ(draw.fvf, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        EXPECT_EQ(draw.stride, 32u);
        EXPECT_TRUE(draw.inScene);
        EXPECT_NE(draw.texture, nullptr);
    }
    // 8 x 8 squares, white where the row has bit 3 set and the column has it clear, whatever the
    // texture's pitch (the stand-in pads its rows).
    ASSERT_EQ(texture.size(), 64u * 64u);
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 64; ++c)
            ASSERT_EQ(texture[r * 64 + c], ((r & 8) && !(c & 8)) ? 255 : 0) << r << ", " << c;
    }
    // No test mode: the command line is not read.
    EXPECT_FALSE(fs::exists(folder.Root() / "autotest"));
}

TEST_F(DemoD3D9, EveryKeyDoesItsAction)
{
    DemoTest::ExpectEveryKeyAction();
}

TEST_F(DemoD3D9, ALostDeviceIsResetOnceItCanBeAndDrawingGoesOn)
{
    const DemoTest::RunResult run = RunProgram(L"demo-d3d9", 8, [](int frame, NimbaraDemo::DemoWindowApp&) {
        if (frame == 2)
            StandIn9::LoseDevice(2);  // this frame's present loses it; two polls answer still lost
        if (frame == 4) {
            EXPECT_EQ(StandIn9::Resets(), 0) << "reset while still lost";
        }
    });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.frames, 8);
    EXPECT_EQ(StandIn9::Resets(), 1);
    EXPECT_EQ(StandIn9::CooperativeLevelTests(), 3);
    EXPECT_EQ(StandIn9::Draws().size(), 8u);
    EXPECT_EQ(StandIn9::ScenesBegun(), StandIn9::ScenesEnded());
}

TEST_F(DemoD3D9, AResetThatFailsIsTriedAgainAtTheNextFrame)
{
    const DemoTest::RunResult run = RunProgram(L"demo-d3d9", 6, [](int frame, NimbaraDemo::DemoWindowApp&) {
        if (frame == 2) {
            StandIn9::LoseDevice(0);
            StandIn9::FailResets(1);
        }
    });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(StandIn9::Resets(), 1);
    // Frame 3 tries and fails, frame 4 resets; from then on the device is not lost.
    EXPECT_EQ(StandIn9::CooperativeLevelTests(), 2);
    EXPECT_EQ(StandIn9::Draws().size(), 6u);
}

TEST_F(DemoD3D9, WithoutHardwareTransformTheDeviceProcessesVerticesInSoftware)
{
    StandIn9::SoftwareVertexProcessingOnly(true);
    const DemoTest::RunResult run = RunProgram(L"demo-d3d9", 1);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(StandIn9::LastBehaviourFlags(), D3DCREATE_SOFTWARE_VERTEXPROCESSING);
}

TEST_F(DemoD3D9, AGroundTextureThatCannotBeMadeLeavesTheGroundUntextured)
{
    for (bool lockFails : {false, true}) {
        SCOPED_TRACE(lockFails ? "the lock fails" : "the creation fails");
        StandIn9::Reset();
        StandIn9::FailTextureCreation(!lockFails);
        StandIn9::FailTextureLock(lockFails);
        const DemoTest::RunResult run = RunProgram(L"demo-d3d9", 2);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        ASSERT_EQ(StandIn9::Draws().size(), 2u);
        EXPECT_EQ(StandIn9::Draws().back().texture, nullptr);
        EXPECT_EQ(StandIn9::LiveObjects(), 0);
    }
}

// A start that fails exits with 1 and says why, in a message box (no owner, no caption, OK) where
// the Direct3D 9 object or device is missing, else on standard output; nothing is left.
TEST_F(DemoD3D9, AFailedStartExitsWithOneAndItsMessage)
{
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* messageBox;
        const char* output;
    } cases[] = {
        {"no Direct3D 9", [] { StandIn9::NoDirect3D(true); },
         "Couldn't create Direct3D9 interface! Make sure DirectX 9 is installed.", ""},
        {"no device", [] { StandIn9::FailDeviceCreation(1); },
         "CreateDevice failed! Make sure your graphics drivers are up to date.", ""},
        {"no Direct3D 9 renderer library",
         [] {
             fs::remove("../../Resources");
             fs::create_directory_symlink(NIMBARA_RESOURCE_DIR, "../../Resources");
         },
         nullptr, "Error was 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn9::Reset();
        c.arrange();
        const DemoTest::RunResult run = RunProgram(L"demo-d3d9", 3);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.frames, 0);
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
        if (c.messageBox) {
            ASSERT_EQ(Win32StandIn::MessageBoxes().size(), 1u);
            const Win32StandIn::MessageBoxRecord& box = Win32StandIn::MessageBoxes()[0];
            EXPECT_EQ(Win32StandIn::Narrow(box.text), c.messageBox);
            EXPECT_TRUE(box.caption.empty());
            EXPECT_FALSE(box.owned);
            EXPECT_EQ(box.type, MB_OK);
        } else {
            EXPECT_TRUE(Win32StandIn::MessageBoxes().empty());
        }
        EXPECT_EQ(StandIn9::LiveObjects(), 0);
    }
}

}  // namespace
