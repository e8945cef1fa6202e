// The shadow map and the environment map against the recording fake renderer: the render targets
// they make and release, their settings, and when a context makes them.
#include "FrameFixture.h"

#include "clouds/CloudLayerSorter.h"
#include "core/Camera.h"
#include "sky/EnvironmentMap.h"
#include "sky/ShadowMap.h"

#include <memory>

namespace {

using Nimbara::EnvironmentMap;
using Nimbara::ShadowMap;
using NimbaraFake::Args;
using NimbaraFake::FakeCall;

// Starts an atmosphere on the fake renderer and, when a test asks, a second context beside it.
// Calls of the default context are read from log, those of the second from extraLog, so the two
// never mix in a count. Tests call StartOn first, since StartExtraContext hands the atmosphere to
// the new context, and they end with Stop or TearDown, which both drop the extra context first.
class ShadowEnvironmentMapTest : public NimbaraTest::FrameTest
{
protected:
    void TearDown() override
    {
        // The extra context was initialised with a raw pointer to the atmosphere, so it goes
        // before the base class tears down.
        extra.reset();
        FrameTest::TearDown();
    }
    void StartOn(int rendererType, const std::string& config)
    {
        atmosphere = std::make_unique<Nimbara::Atmosphere>();
        ASSERT_EQ(atmosphere->Initialize(rendererType, Folder(config).c_str(), true, &log), 0);
        context = atmosphere->GetDefaultThreadCameraStreamData();
        renderer = context->GetRendererIfCreated();
    }
    // A further context of the atmosphere with these switches, recording into extraLog.
    void StartExtraContext(int rendererType, int environmentMode, bool shadows)
    {
        // Both switches are set before the renderer and the context are initialised: the tests
        // expect the maps to exist, or not, as soon as this helper returns.
        extra = std::make_unique<Nimbara::ThreadCameraStreamData>(true, 1.0, false);
        extra->SetEnvironmentMapMode(environmentMode);
        extra->SetShadowMapEnabled(shadows);
        ASSERT_EQ(extra->InitializeRenderer(rendererType, true, &extraLog, false, {}), 0);
        extra->Initialize(atmosphere.get());
    }
    // Tests note extraLog's length just before this call and count the releases recorded after it.
    void Stop()
    {
        extra.reset();
        atmosphere.reset();
    }
    // Counts the calls called name from index from onward. The logs keep growing, so a length
    // taken earlier marks where the step under test begins.
    size_t CountFrom(const NimbaraFake::FakeRendererLog& in, size_t from, const std::string& name) const
    {
        return NimbaraTest::NamesAmong(in, {name}, from).size();
    }

    // Declared before extra, so it is destroyed after it: the context's renderer still records
    // releases while it is being destroyed.
    NimbaraFake::FakeRendererLog extraLog;
    std::unique_ptr<Nimbara::ThreadCameraStreamData> extra;
};

TEST_F(ShadowEnvironmentMapTest, TheShadowMapIsASquareRenderTextureWithItsOwnCameraAndSorter)
{
    StartOn(5, "enable-renderer-object-names = true\n");
    // Taken after StartOn, so textures made while the atmosphere starts are not counted as the
    // shadow map's.
    const size_t from = log.calls.size();
    auto shadow = std::make_unique<ShadowMap>(atmosphere.get(), 256, context);
    const FakeCall* texture = log.Last("InitRenderTexture");
    // Exactly one call since from means that the last one, held in texture, is the shadow map's
    // own.
    ASSERT_EQ(CountFrom(log, from, "InitRenderTexture"), 1u);
    // The fake records arguments as text, hence the quoted numbers; equal first and second
    // arguments make the texture square.
    EXPECT_EQ(texture->args[0], "256");
    EXPECT_EQ(texture->args[1], "256");
    EXPECT_EQ(texture->args[3], "Nimbara::ShadowMap::Texture");
    EXPECT_NE(shadow->GetRenderTexture(), nullptr);
    EXPECT_EQ(shadow->GetSize(), 256);
    ASSERT_NE(shadow->GetCamera(), nullptr);
    EXPECT_TRUE(shadow->GetCamera()->GetIsRightHanded());
    ASSERT_NE(shadow->GetSorter(), nullptr);
    EXPECT_TRUE(shadow->GetSorter()->GetSortedLayers().empty());
    EXPECT_EQ(shadow->lightMatrix, Nimbara::Matrix4());
    EXPECT_EQ(shadow->factor, 1.0f);
    EXPECT_FALSE(shadow->IsRendering());
    shadow->SetRendering(true);
    EXPECT_TRUE(shadow->IsRendering());
    const size_t before = log.calls.size();
    shadow.reset();
    EXPECT_EQ(CountFrom(log, before, "ReleaseRenderTexture"), 1u);

    // A texture the renderer could not make is not released.
    log.failing = {"InitRenderTexture"};
    // The constructor still yields an object when the renderer fails; only its texture is null,
    // and the destructor must then skip the release.
    shadow = std::make_unique<ShadowMap>(atmosphere.get(), 256, context);
    EXPECT_EQ(shadow->GetRenderTexture(), nullptr);
    const size_t after = log.calls.size();
    shadow.reset();
    EXPECT_EQ(CountFrom(log, after, "ReleaseRenderTexture"), 0u);
}

TEST_F(ShadowEnvironmentMapTest, AContextMakesItsShadowMapOnlyWhenEnabled)
{
    // Without the size key the size is 1024, and the last row expects that size to be reported
    // even though no map is made.
    const struct {
        bool enabled;
        const char* config;
        int size;
    } cases[] = {{true, "shadow-map-texture-size = 128\n", 128}, {true, "x = 1\n", 1024}, {false, "x = 1\n", 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        StartOn(5, c.config);
        // Environment mode 0 keeps the cube map out of this test.
        StartExtraContext(5, 0, c.enabled);
        EXPECT_EQ(extra->GetShadowMapSize(), c.size);
        ShadowMap* shadow = extra->GetShadowMap();
        ASSERT_EQ(shadow != nullptr, c.enabled);
        if (shadow) {
            EXPECT_EQ(shadow->GetSize(), c.size);
            EXPECT_EQ(shadow->GetContext(), extra.get());
            extra->CreateShadowMap(atmosphere.get());
            EXPECT_EQ(extra->GetShadowMap(), shadow) << "a second request keeps the first map";
        }
        const size_t before = extraLog.calls.size();
        Stop();
        // The rays' texture, and the shadow map's when there is one.
        EXPECT_EQ(CountFrom(extraLog, before, "ReleaseRenderTexture"), c.enabled ? 2u : 1u);
    }
}

TEST_F(ShadowEnvironmentMapTest, TheEnvironmentMapMakesTheCubeItsModeAsksFor)
{
    // Mode 0 makes no cube; of the others only mode 2 asks for floating point. The fourth row
    // overrides the default size of 256 and turns mipmaps on. The last three columns are text to
    // match the recorded arguments, and stay empty where there is no call to compare.
    const struct {
        int mode;
        const char* config;
        bool cube;
        const char* size;
        const char* floating;
        const char* mipmaps;
    } cases[] = {
        {0, "x = 1\n", false, "", "", ""},
        {1, "x = 1\n", true, "256", "false", "false"},
        {2, "x = 1\n", true, "256", "true", "false"},
        {1, "environment-map-size = 64\nenvironment-map-generate-mipmaps = true\n", true, "64", "false", "true"},
        {3, "x = 1\n", true, "256", "false", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.config);
        StartOn(5, c.config);
        const size_t from = log.calls.size();
        auto map = std::make_unique<EnvironmentMap>(context, c.mode);
        const std::vector<std::string> made = NimbaraTest::NamesAmong(log, {"InitRenderTextureCube"}, from);
        ASSERT_EQ(made.size(), c.cube ? 1u : 0u);
        EXPECT_EQ(map->GetCubeTexture() != nullptr, c.cube);
        EXPECT_STREQ(map->GetObjectName(), "Nimbara::EnvironmentMap::CubeMap Texture");
        if (c.cube) {
            const Args& args = log.Last("InitRenderTextureCube")->args;
            // Checked before indexing; the third and seventh arguments are not compared.
            ASSERT_EQ(args.size(), 7u);
            EXPECT_EQ((Args{args[0], args[1], args[3], args[4], args[5]}),
                      (Args{c.size, c.size, c.floating, c.mipmaps, "Nimbara::EnvironmentMap::CubeMap Texture"}));
        }
        const size_t before = log.calls.size();
        // The map was built on the atmosphere's context, so it is destroyed first.
        map.reset();
        EXPECT_EQ(NimbaraTest::NamesAmong(log, {"ReleaseRenderTextureCube"}, before).size(), c.cube ? 1u : 0u);
        // Assigning a new atmosphere in StartOn would build it before the old one is destroyed;
        // the reset keeps two from existing at once.
        atmosphere.reset();
    }
}

TEST_F(ShadowEnvironmentMapTest, SettingsAreReadAndTheFaceFlipOnlyOnDirect3D)
{
    const char* config = "environment-map-enable-stars = true\nenvironment-map-never-draw-clouds = yes\n"
                         "flip-dx-cube-map-faces = true\n";
    // Every row has the flip switched on in the configuration, so a false result comes from the
    // renderer type alone: 2 and 3 flip, 5 and 7 do not.
    const struct {
        int rendererType;
        bool flip;
    } cases[] = {{5, false}, {2, true}, {3, true}, {7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rendererType);
        StartOn(c.rendererType, config);
        {
            // Mode 0 makes no cube, yet the settings are still read. The inner scope ends the map
            // before its atmosphere is reset.
            EnvironmentMap map(context, 0);
            EXPECT_TRUE(map.GetEnableStars());
            EXPECT_TRUE(map.GetNeverDrawClouds());
            EXPECT_FALSE(map.GetGenerateMipmaps());
            EXPECT_EQ(map.GetFlipDirect3DFaces(), c.flip);
        }
        atmosphere.reset();
    }
}

TEST_F(ShadowEnvironmentMapTest, OnlyAVulkanContextMakesItsEnvironmentMap)
{
    // Type 7 needs a nonzero mode as well, and a nonzero mode alone is not enough on types 5 and
    // 2.
    const struct {
        int rendererType;
        int mode;
        bool made;
    } cases[] = {{7, 2, true}, {7, 0, false}, {5, 2, false}, {2, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.rendererType << " mode " << c.mode);
        StartOn(c.rendererType, "x = 1\n");
        StartExtraContext(c.rendererType, c.mode, false);
        EnvironmentMap* map = extra->GetEnvironmentMap(0);
        ASSERT_EQ(map != nullptr, c.made);
        if (map) {
            // The one row that makes a map uses mode 2, so floating point is expected without a
            // column for it.
            EXPECT_TRUE(map->GetFloatingPoint());
            EXPECT_EQ(extraLog.Last("InitRenderTextureCube")->args[3], "true");
        }
        const size_t before = extraLog.calls.size();
        Stop();
        EXPECT_EQ(CountFrom(extraLog, before, "ReleaseRenderTextureCube"), c.made ? 1u : 0u);
    }
}

}  // namespace
