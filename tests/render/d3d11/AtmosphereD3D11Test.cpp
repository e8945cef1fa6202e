// The Nimbara library over the built Direct3D renderer libraries, end to end: Atmosphere::Initialize
// with renderer type 2 loads "NimbaraDirectX11-MT-DLL.so" and type 3 "NimbaraDirectX11_1-MT-DLL.so"
// from the renderer folder of the resource folder, and frames of the demo scene (sky, a cirrus and a
// stratus layer) are drawn into a stand-in device. Nothing is rasterised; the stand-in logs the draws
// and counts the objects, and every object is gone once the atmosphere and the device are.
//
// Precompiled shaders cannot be made here: type 3 draws from a resource folder that mirrors the
// built one (links) and adds a placeholder ".cso" beside each shipped variable map.
#include <Nimbara/CloudLayerFactory.h>
#include "MirroredResources.h"
#include "clouds/CloudBackdrop.h"
#include "clouds/CloudBackdropManager.h"
#include "core/ThreadCameraStreamData.h"
#include "platform/Platform.h"
#include "renderer/Renderer.h"

#include <D3D11StandIn.h>
#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/LocalTime.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kRendererLibrary = std::string(NIMBARA_RESOURCE_DIR) + "gcc/x64/NimbaraDirectX11-MT-DLL.so";

// A layer `size` metres square seeded at the given density (the layer type's own by default).
Nimbara::CloudLayer* AddLayer(Nimbara::Atmosphere& atmosphere, Nimbara::CloudTypes type, double baseAltitude,
                              double thickness, double size = 20000, double density = -1)
{
    Nimbara::CloudLayer* layer = Nimbara::CloudLayerFactory::Create(type, &atmosphere);
    if (!layer)
        return nullptr;
    layer->SetBaseWidth(size);
    layer->SetBaseLength(size);
    layer->SetThickness(thickness);
    if (density >= 0)
        layer->SetDensity(density);
    layer->SetBaseAltitude(baseAltitude, false, atmosphere.GetDefaultThreadCameraStreamData());
    if (!layer->SeedClouds(atmosphere, atmosphere.GetDefaultThreadCameraStreamData())) {
        delete layer;
        return nullptr;
    }
    atmosphere.GetConditions()->AddCloudLayer(layer);
    return layer;
}

// A host's device with a 64 x 64 target and viewport bound; at its end nothing of the stand-in
// lives and nothing was released too often.
struct HostDevice {
    HostDevice(D3D_FEATURE_LEVEL level)
    {
        StandIn::Reset();
        EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                    &device, nullptr, &context),
                  S_OK);
        D3D11_TEXTURE2D_DESC desc = {
            64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &backBuffer), S_OK);
        EXPECT_EQ(device->CreateRenderTargetView(backBuffer, nullptr, &view), S_OK);
        context->OMSetRenderTargets(1, &view, nullptr);
        const D3D11_VIEWPORT viewport = {0, 0, 64, 64, 0, 1};
        context->RSSetViewports(1, &viewport);
    }
    ~HostDevice()
    {
        EXPECT_EQ(StandIn::InvalidCalls(), 0);
        context->ClearState();
        view->Release();
        backBuffer->Release();
        context->Release();
        device->Release();
        EXPECT_EQ(StandIn::LiveObjects(), 0) << StandIn::DescribeLiveObjects();
        EXPECT_EQ(StandIn::OverReleases(), 0);
        StandIn::Reset();
    }
    // Whether the host's target is bound again.
    bool TargetBound() const
    {
        ID3D11RenderTargetView* bound = nullptr;
        context->OMGetRenderTargets(1, &bound, nullptr);
        if (bound)
            bound->Release();
        return bound == view;
    }

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ID3D11Texture2D* backBuffer = nullptr;
    ID3D11RenderTargetView* view = nullptr;
};

// The host's camera looking north `elevationDegrees` up with a 70-degree view.
void LookNorth(Nimbara::Atmosphere& atmosphere, double elevationDegrees)
{
    const double pi = 3.14159265358979323846, e = elevationDegrees * pi / 180;
    const double camera[16] = {1, 0, 0, 0, 0, std::cos(e), -std::sin(e), 0, 0, std::sin(e), std::cos(e), 0, 0, 0, 0, 1};
    const double t = 1 / std::tan(35 * pi / 180), n = 1, f = 1e6;
    const double projection[16] = {t, 0, 0, 0, 0, t, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
    atmosphere.SetCameraMatrix(camera);
    atmosphere.SetProjectionMatrix(projection);
}

// Two frames of sky, a cirrus and a stratus layer at noon-ish, looking north and up as the example.
void DrawDemoFrames(Nimbara::Atmosphere& atmosphere)
{
    ASSERT_NE(AddLayer(atmosphere, Nimbara::CIRRUS, 8000, 100), nullptr);
    ASSERT_NE(AddLayer(atmosphere, Nimbara::STRATUS, 1500, 400), nullptr);
    Nimbara::LocalTime time;
    time.Set(2026, 6, 21, 13, 0, 0, 0, false);
    atmosphere.GetConditions()->SetTime(time);
    LookNorth(atmosphere, 20);
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_TRUE(atmosphere.DrawSky(true, false, 0, true, false, true, nullptr, 0, 0));
        EXPECT_TRUE(atmosphere.DrawObjects(true, true, true, 0, false, nullptr, true, false, true, false));
    }
}

TEST(D3D11Atmosphere, TypeTwoDrawsTheDemoSceneIntoAStandInDeviceAndLeavesNothingBehind)
{
    HostDevice host(D3D_FEATURE_LEVEL_11_0);
    {
        Nimbara::Atmosphere atmosphere;
        ASSERT_EQ(atmosphere.Initialize(2, NIMBARA_RESOURCE_DIR, true, host.device), 0);
        EXPECT_TRUE(Nimbara::Platform::IsLibraryLoaded(kRendererLibrary.c_str()));
        DrawDemoFrames(atmosphere);
        // The sky and both layers drew through their effects into the host's target.
        std::set<std::string> effects;
        for (const StandIn::DrawRecord& draw : StandIn::Draws()) {
            if (draw.renderTarget == host.view)
                effects.insert(draw.effectFile);
        }
        EXPECT_GT(StandIn::Draws().size(), 2u);
        EXPECT_TRUE(effects.count("Shaders/Sky.fx") || effects.count("Shaders/Sky-Hosek-Wilkie.fx") ||
                    effects.count("Shaders/SkyHDR.fx"))
            << "no sky draw";
        EXPECT_TRUE(effects.count("Shaders/CirrusHDR.fx")) << "no cirrus draw";
        EXPECT_TRUE(effects.count("Shaders/Stratiform.fx")) << "no stratus draw";
        std::string unknown;
        for (const std::string& name : StandIn::UnknownEffectNames())
            unknown += name + "\n";
        EXPECT_TRUE(unknown.empty()) << "names the effects do not declare:\n" << unknown;
        EXPECT_TRUE(host.TargetBound());
    }
    EXPECT_FALSE(Nimbara::Platform::IsLibraryLoaded(kRendererLibrary.c_str())) << "the last Renderer unloads it";
}

TEST(D3D11Atmosphere, TypeThreeDrawsTheDemoSceneWithPrecompiledShadersAndLeavesNothingBehind)
{
    const NimbaraTest::MirroredResources resources;
    const std::string library = resources.Path() + "gcc/x64/NimbaraDirectX11_1-MT-DLL.so";
    HostDevice host(D3D_FEATURE_LEVEL_11_1);
    {
        Nimbara::Atmosphere atmosphere;
        ASSERT_EQ(atmosphere.Initialize(3, resources.Path().c_str(), true, host.device), 0);
        EXPECT_TRUE(Nimbara::Platform::IsLibraryLoaded(library.c_str()));
        const int mapsBefore = StandIn::Maps();
        DrawDemoFrames(atmosphere);
        int intoHost = 0;
        for (const StandIn::DrawRecord& draw : StandIn::Draws())
            intoHost += draw.renderTarget == host.view ? 1 : 0;
        EXPECT_GT(intoHost, 2);
        EXPECT_GT(StandIn::Maps(), mapsBefore) << "constants reached no buffer";
        EXPECT_EQ(StandIn::LiveObjects("Effect"), 0);
        EXPECT_GT(StandIn::LiveObjects("PixelShader"), 3) << "the library's shaders were not loaded";
        EXPECT_TRUE(host.TargetBound());
    }
    EXPECT_FALSE(Nimbara::Platform::IsLibraryLoaded(library.c_str())) << "the last Renderer unloads it";
}

// The ring of cloud backdrops through both Direct3D renderers: the panels' program loads (the
// effect file on type 2, the precompiled stages and their variable maps on type 3) with the
// constants the panels set, a distant cumulus cloud is drawn into the north panel's picture, and
// the panel is drawn into the host's target, through "Shaders/Backdrop.fx" on type 2. The host's
// device outlives the atmosphere.
void DrawBackdrops(int type)
{
    const NimbaraTest::MirroredResources resources("use-cloud-backdrops = yes\n");
    HostDevice host(type == 2 ? D3D_FEATURE_LEVEL_11_0 : D3D_FEATURE_LEVEL_11_1);
    Nimbara::Atmosphere atmosphere;
    ASSERT_EQ(atmosphere.Initialize(type, resources.Path().c_str(), true, host.device), 0);
    Nimbara::CloudBackdropManager* backdrops = atmosphere.GetCloudBackdrops();
    ASSERT_NE(backdrops, nullptr);
    void* program = backdrops->GetShader();
    ASSERT_NE(program, nullptr) << "no backdrop program";
    Nimbara::ThreadCameraStreamData* context = atmosphere.GetDefaultThreadCameraStreamData();
    Nimbara::Renderer* renderer = context->GetRenderer();
    // The constants the panels set, by name on both renderers.
    EXPECT_TRUE(renderer->SetConstantVector4(program, "nb_textureBlend", Nimbara::Vector4(0.5, 0.5, 0.5, 1)));
    EXPECT_TRUE(renderer->SetConstantMatrix(program, "nb_modelViewProj", Nimbara::Matrix4()));

    // One cloud 20 km north, in the north panel's view.
    Nimbara::CloudLayer* layer = AddLayer(atmosphere, Nimbara::CUMULUS_MEDIOCRIS, 1500, 1500, 80000, 0);
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(
        layer->AddCloudAt(atmosphere, Nimbara::Vector3(0, 0, -20000), Nimbara::Vector3(4000, 1500, 4000), context));
    LookNorth(atmosphere, 5);
    const size_t drawsBefore = StandIn::Draws().size();
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_TRUE(atmosphere.DrawSky(true, false, 0, true, false, true, nullptr, 0, 0));
        EXPECT_TRUE(atmosphere.DrawObjects(true, true, true, 0, false, nullptr, true, false, true, false));
    }
    const Nimbara::CloudBackdrop* north = backdrops->GetPanels()[4];
    EXPECT_EQ(north->GetCloudsDrawn(), 1);
    EXPECT_TRUE(north->HasPicture());
    int intoPictures = 0, panels = 0;
    for (size_t i = drawsBefore; i < StandIn::Draws().size(); ++i) {
        const StandIn::DrawRecord& draw = StandIn::Draws()[i];
        intoPictures += draw.renderTarget != host.view ? 1 : 0;
        panels += draw.renderTarget == host.view && draw.effectFile == "Shaders/Backdrop.fx" ? 1 : 0;
    }
    EXPECT_GT(intoPictures, 0) << "no picture drawn";
    if (type == 2) {
        EXPECT_EQ(panels, 2) << "the north panel once a frame";
        std::string unknown;
        for (const std::string& name : StandIn::UnknownEffectNames())
            unknown += name + "\n";
        EXPECT_TRUE(unknown.empty()) << "names the effects do not declare:\n" << unknown;
    }
    EXPECT_TRUE(host.TargetBound());
}

TEST(D3D11Atmosphere, CloudBackdropsDrawTheirPicturesAndPanelsThroughTheBackdropProgram)
{
    for (const int type : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "renderer type " << type);
        DrawBackdrops(type);
    }
}

}  // namespace
