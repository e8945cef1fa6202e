// The texture manager: its file-name rules, the generated falloff and noise textures, the lazy
// file textures and their release, seen through the recording fake renderer.
#include "core/TextureManager.h"

#include <Nimbara/RandomNumberGenerator.h>

#include "../frame/FrameFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Nimbara;
using NimbaraFake::Args;

namespace NimbaraTest {
namespace {

// Moon phases count from 0 but their files from 1, so phase 29 is moonday30. The first rain index
// is multiplied by 20 in the name (3 gives cv60), while the second is used unchanged.
TEST(TextureFileNames, FollowTheirGroupsRules)
{
    EXPECT_EQ(MoonTextureFileName(0, false), "moonday1.tga");
    EXPECT_EQ(MoonTextureFileName(29, false), "moonday30.tga");
    EXPECT_EQ(MoonTextureFileName(0, true), "moonday1-rgba.tga");
    EXPECT_EQ(RainStreakFileName(0, 0), "rain/cv0_osc0.TGA");
    EXPECT_EQ(RainStreakFileName(3, 7), "rain/cv60_osc7.TGA");
    EXPECT_EQ(RainStreakFileName(4, 9), "rain/cv80_osc9.TGA");
    EXPECT_EQ(SleetStreakFileName(9), "sleet/cv0_osc9.TGA");
    // A group's streaks lie in one flat list, ten to each first index: 3 x 10 + 7 = 37, and 4 x 10
    // + 9 = 49 is the last of the 50.
    EXPECT_EQ(StreakTextureIndex(3, 7), 37);
    EXPECT_EQ(StreakTextureIndex(4, 9), 49);
}

TEST(FalloffTexels, FullAtTheCentreHalfAtHalfRadiusAndZeroFromTheEdgeOn)
{
    // An odd side has its centre between texels (32.5 for 65), so 65 takes part only in the edge
    // and channel checks. The exact values further down need a texel right on the centre.
    for (int n : {64, 65, 512}) {
        SCOPED_TRACE(n);
        NbVector<unsigned char> texels;
        MakeFalloffTexels(n, texels);
        // Two bytes per texel, luminance then alpha; the cast keeps the product in size_t.
        ASSERT_EQ(texels.size(), static_cast<size_t>(n) * n * 2);
        const double c = n / 2.0;
        auto at = [&](int i, int j) { return texels[(static_cast<size_t>(i) * n + j) * 2]; };
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const size_t k = (static_cast<size_t>(i) * n + j) * 2;
                ASSERT_EQ(texels[k], texels[k + 1]);  // luminance = alpha
                // Distances are in texels from (c, c), and the radius is c. For n = 64, texel (0,
                // 32) is exactly 32 away and must already be 0; otherwise a billboard using the
                // texture could show a hard edge.
                if (std::hypot(c - j, c - i) >= c) {
                    ASSERT_EQ(at(i, j), 0) << i << ", " << j;
                }
            }
        }
        if (n % 2 == 0) {
            EXPECT_EQ(at(n / 2, n / 2), 255);
            // r = 1/2: q = 1/4 gives a field of exactly 1/2, so floor(127.5) = 127.
            EXPECT_EQ(at(n / 2, n / 2 + n / 4), 127);
            // The same half radius along the other axis: for n = 64 this is row 16, column 32,
            // again 16 texels from the centre.
            EXPECT_EQ(at(n / 2 - n / 4, n / 2), 127);
        }
    }
    NbVector<unsigned char> none;
    // A side of 0 is accepted and leaves the vector empty.
    MakeFalloffTexels(0, none);
    EXPECT_TRUE(none.empty());
}

// The texels depend only on the generator's seed and on the order of its draws. The test repeats
// that order by hand, so a change to how many numbers are drawn, or in what order, fails here even
// if the noise still looks right.
TEST(NoiseVolumeTexels, AreTheSameForOneSeedAndAverageTheirNeighbours)
{
    DefaultRandomNumberGenerator first, second, other;
    first.SetSeed(7);
    second.SetSeed(7);
    other.SetSeed(8);
    NbVector<unsigned char> a, b, c;
    MakeNoiseVolumeTexels(first, a);
    MakeNoiseVolumeTexels(second, b);
    MakeNoiseVolumeTexels(other, c);
    ASSERT_EQ(a.size(), static_cast<size_t>(32 * 32 * 32 * 3));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);

    // The corner cell averages the 2 x 2 x 2 cells at the grid's start; cell (p, q, r) holds the
    // values drawn (x, y, z) in position (p x 32 + q) x 32 + r.
    DefaultRandomNumberGenerator again;
    // Seeding a fresh generator with 7 replays the numbers that `first` handed out, giving the
    // unsmoothed grid behind `a`.
    again.SetSeed(7);
    std::vector<double> drawn(32 * 32 * 32 * 3);
    for (double& value : drawn)
        value = again.UniformRandomDouble();
    for (int component = 0; component < 3; ++component) {
        double sum = 0;
        for (int p = 0; p < 2; ++p)
            for (int q = 0; q < 2; ++q)
                for (int r = 0; r < 2; ++r)
                    sum += drawn[((p * 32 + q) * 32 + r) * 3 + component];
        // A corner has only 8 cells in its neighbourhood because the average stops at the border
        // and does not wrap round. The cast truncates: a mean of 0.5 gives 127, not 128.
        EXPECT_EQ(a[component], static_cast<int>(sum / 8 * 255)) << component;
    }
    // Averages of 8 to 27 uniform values stay well inside the byte range.
    int low = 255, high = 0;
    // Both bounds start at the opposite end of the range, so the first texel replaces them. The
    // explicit int is needed because the arguments are an int and an unsigned char.
    for (unsigned char value : a) {
        low = std::min<int>(low, value);
        high = std::max<int>(high, value);
    }
    EXPECT_GT(low, 0);
    EXPECT_LT(high, 255);
}

class TextureManagerTest : public FrameTest
{
protected:
    // Copies generated images of the build's resource folder into the test's folder.
    void CopyResources(const std::vector<std::string>& names)
    {
        // Overwriting lets a test copy the same image again, as the loop over configurations does,
        // without an exception for a file that is already there.
        for (const std::string& name : names)
            std::filesystem::copy_file(std::string(NIMBARA_RESOURCE_DIR) + name, folder.Path() + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
    }
    TextureManager* Textures() { return context->GetTextureManager(); }
    // The fake's label of a texture handle ("tex3"), read back through GetTextureAddress.
    std::string LabelOf(void* handle)
    {
        // The query is itself logged, so a test that counts log entries has to take its starting
        // position after the last call of LabelOf.
        renderer->GetTextureAddress(handle);
        const NimbaraFake::FakeCall* call = log.Last("GetTextureAddress");
        return call ? call->args.at(0) : std::string();
    }
    // Skips the three letters of the label: "tex37" gives 37. An empty label, which LabelOf
    // returns when no call was logged, would make substr throw.
    static int Number(const std::string& label) { return std::stoi(label.substr(3)); }
    // File names in load order, beginning at log position `from`. Failed attempts are listed too,
    // which is how the tests tell a file that was retried from one that was given up.
    std::vector<std::string> Files(size_t from = 0) const
    {
        std::vector<std::string> files;
        for (size_t i = from; i < log.calls.size(); ++i)
            if (log.calls[i].name == "LoadTextureFromFile")
                files.push_back(log.calls[i].args.at(0));
        return files;
    }
};

TEST_F(TextureManagerTest, InitializeMakesTheGeneratedTexturesWithoutImages)
{
    Start();
    ASSERT_NE(Textures(), nullptr);
    // No image in the folder: no wisp, puff or atlas; a 64 x 64 falloff and the noise volume.
    EXPECT_EQ(Textures()->GetWispTexture(), nullptr);
    EXPECT_EQ(Textures()->GetMetaballStratusTexture(), nullptr);
    EXPECT_EQ(Textures()->GetCloudAtlasTexture(), nullptr);
    EXPECT_NE(Textures()->GetMetaballTexture(), nullptr);
    EXPECT_NE(Textures()->GetNoiseVolumeTexture(), nullptr);
    ASSERT_EQ(log.Count("LoadTexture"), 1u);
    const Args& falloff = log.Last("LoadTexture")->args;
    // Only the two sides are compared; the first argument is left out.
    EXPECT_EQ(Args(falloff.begin() + 1, falloff.begin() + 3), (Args{"64", "64"}));
    // The last of these three is the object name, null because the configuration does not turn
    // names on.
    EXPECT_EQ(Args(falloff.begin() + 4, falloff.begin() + 7), (Args{"false", "false", "null"}));
    ASSERT_EQ(log.Count("Load3DTextureRGB"), 1u);
    const Args& noise = log.Last("Load3DTextureRGB")->args;
    EXPECT_EQ(Args(noise.begin() + 1, noise.begin() + 4), (Args{"32", "32", "32"}));
    EXPECT_EQ(Args(noise.begin() + 5, noise.begin() + 9), (Args{"true", "true", "true", "null"}));
}

// Without a configured side the falloff takes the width of the image loaded before it, so the load
// order matters: wisp 128, puff 256, atlas 512, then the falloff at 512. With
// metaball-texture-dimension = 32 the images keep their sizes and only the falloff changes.
TEST_F(TextureManagerTest, ImagesSetTheFalloffSideUnlessTheConfigurationDoes)
{
    struct Case {
        const char* config;
        const char* side;
        const char* falloffName;
    };
    const Case cases[] = {
        // The cloud atlas (512 wide) is the last image loaded.
        {"x = 1\n", "512", "null"},
        {"metaball-texture-dimension = 32\nenable-renderer-object-names = yes\n", "32", "Nimbara::Metaball Texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // A new log per case, so the count of four below does not include the previous case's
        // textures.
        log = NimbaraFake::FakeRendererLog();
        Folder(c.config);
        // The images have to be in place before Start, since these textures are made during
        // initialisation and not on first request.
        CopyResources({"wispy-metaball.tga", "puff-alpha.tga", "CloudAtlas.tga"});
        Start(c.config);
        EXPECT_NE(Textures()->GetWispTexture(), nullptr);
        EXPECT_NE(Textures()->GetMetaballStratusTexture(), nullptr);
        EXPECT_NE(Textures()->GetCloudAtlasTexture(), nullptr);
        ASSERT_EQ(log.Count("LoadTexture"), 4u);
        std::vector<Args> made;
        for (const NimbaraFake::FakeCall& call : log.calls)
            if (call.name == "LoadTexture")
                made.push_back(Args(call.args.begin() + 1, call.args.begin() + 3));
        EXPECT_EQ(made, (std::vector<Args>{{"128", "128"}, {"256", "256"}, {"512", "512"}, {c.side, c.side}}));
        EXPECT_EQ(log.Last("LoadTexture")->args.at(6), c.falloffName);
        // Ends this case's atmosphere while its own log is still in place; the next round replaces
        // the log and starts another.
        atmosphere.reset();
    }
}

TEST_F(TextureManagerTest, FileGroupsLoadOnceOnTheirFirstRequest)
{
    Start();
    // The sky of the context has loaded its sun, glow and moon textures: start from none.
    Textures()->ReleaseTextures();
    // Taken after the release, so the log from here on holds only what the requests below cause.
    const size_t before = log.calls.size();
    // Indices outside their ranges load nothing.
    EXPECT_EQ(Textures()->GetMoonTexture(30), nullptr);
    EXPECT_EQ(Textures()->GetMoonTexture(-1), nullptr);
    EXPECT_EQ(Textures()->GetCirrusTexture(2), nullptr);
    EXPECT_EQ(Textures()->GetRainStreakTexture(5, 0), nullptr);
    EXPECT_EQ(Textures()->GetRainStreakTexture(0, 10), nullptr);
    EXPECT_EQ(Textures()->GetSleetStreakTexture(10), nullptr);
    // The whole log is compared, not just the file loads: a rejected index must not reach the
    // renderer at all.
    EXPECT_EQ(log.calls.size(), before);

    void* moon = Textures()->GetMoonTexture(4);
    EXPECT_NE(moon, nullptr);
    EXPECT_EQ(Textures()->GetMoonTexture(4), moon);
    // Read after both requests, so 30 files means that asking for one phase loaded the whole group
    // and asking again added nothing.
    std::vector<std::string> moons = Files(before);
    ASSERT_EQ(moons.size(), 30u);
    EXPECT_EQ(moons.front(), "moonday1.tga");
    EXPECT_EQ(moons.back(), "moonday30.tga");
    // Clamped, named by its file.
    EXPECT_EQ(
        Args(log.Last("LoadTextureFromFile")->args.begin() + 2, log.Last("LoadTextureFromFile")->args.begin() + 5),
        (Args{"false", "false", "moonday30.tga"}));

    size_t from = log.calls.size();
    void* rain = Textures()->GetRainStreakTexture(3, 7);
    const std::vector<std::string> rains = Files(from);
    ASSERT_EQ(rains.size(), 50u);
    EXPECT_EQ(rains[37], "rain/cv60_osc7.TGA");
    EXPECT_EQ(
        Args(log.Last("LoadTextureFromFile")->args.begin() + 2, log.Last("LoadTextureFromFile")->args.begin() + 4),
        (Args{"true", "true"}));
    // The handle given is the 38th made in the group.
    EXPECT_EQ(Number(LabelOf(rain)) - Number(LabelOf(Textures()->GetRainStreakTexture(0, 0))), 37);

    // One entry per remaining group: how to ask for a texture, the files that request must load,
    // and the third argument of the load call. An empty file list marks the sleet group, which is
    // checked by its count of ten instead.
    struct Single {
        const char* name;
        void* (*get)(TextureManager*);
        std::vector<std::string> files;
        const char* repeatS;
    };
    const Single singles[] = {
        {"sun", [](TextureManager* t) { return t->GetSunTexture(); }, {"sun.tga"}, "false"},
        {"glow", [](TextureManager* t) { return t->GetRadialGlowTexture(); }, {"radial-glow.tga"}, "false"},
        {"cirrus", [](TextureManager* t) { return t->GetCirrusTexture(1); }, {"cirrus.tga", "cirrus2.tga"}, "true"},
        {"cirrus hires", [](TextureManager* t) { return t->GetCirrusHiResTexture(); }, {"cirrus-hires.tga"}, "true"},
        {"cirrocumulus", [](TextureManager* t) { return t->GetCirrocumulusTexture(); }, {"cirrocumulus.tga"}, "true"},
        {"cirrostratus", [](TextureManager* t) { return t->GetCirrostratusTexture(); }, {"cirrostratus.tga"}, "true"},
        {"sleet", [](TextureManager* t) { return t->GetSleetStreakTexture(9); }, {}, "true"},
        {"snow", [](TextureManager* t) { return t->GetSnowflakeTexture(); }, {"snow/Snowflake.TGA"}, "false"},
    };
    for (const Single& s : singles) {
        SCOPED_TRACE(s.name);
        from = log.calls.size();
        void* texture = s.get(Textures());
        EXPECT_NE(texture, nullptr);
        // The second request comes before the files are listed, so a reload would show up as extra
        // names.
        EXPECT_EQ(s.get(Textures()), texture);
        const std::vector<std::string> files = Files(from);
        if (s.files.empty())
            EXPECT_EQ(files.size(), 10u);
        else
            EXPECT_EQ(files, s.files);
        EXPECT_EQ(log.Last("LoadTextureFromFile")->args.at(2), s.repeatS);
    }
    // No "cumulonimbus-rain-texture": no virga texture, and nothing loaded.
    from = log.calls.size();
    EXPECT_EQ(Textures()->GetVirgaTexture(), nullptr);
    EXPECT_TRUE(Files(from).empty());
}

// Both threads ask for a group that is not loaded yet. Without a guard around the first load each
// could load it, giving up to 100 files in the log instead of 50, and two different handles.
TEST_F(TextureManagerTest, TwoThreadsAskingAtOnceLoadAGroupOnce)
{
    Start();
    // The context's rain has loaded the streaks at start-up: start from none.
    Textures()->ReleaseTextures();
    const size_t before = log.calls.size();
    void* seen[2] = {nullptr, nullptr};
    std::thread other([&] { seen[0] = Textures()->GetRainStreakTexture(2, 3); });
    seen[1] = Textures()->GetRainStreakTexture(2, 3);
    // The join has to come first: the log and seen[0] may be written by the other thread until it
    // ends.
    other.join();
    EXPECT_EQ(Files(before).size(), 50u);
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(TextureManagerTest, AlphaBlendAndVirgaKeysNameTheFiles)
{
    Start("sun-moon-alpha-blend = yes\ncumulonimbus-rain-texture = virga.tga\n");
    // The sky of the context has loaded its sun, glow and moon textures: start from none.
    Textures()->ReleaseTextures();
    const size_t before = log.calls.size();
    Textures()->GetMoonTexture(0);
    Textures()->GetSunTexture();
    Textures()->GetRadialGlowTexture();
    EXPECT_NE(Textures()->GetVirgaTexture(), nullptr);
    const std::vector<std::string> files = Files(before);
    // 30 moon phases, then the sun, the glow and the virga texture, one file each and in the order
    // of the requests.
    ASSERT_EQ(files.size(), 33u);
    EXPECT_EQ(files[0], "moonday1-rgba.tga");
    EXPECT_EQ(std::vector<std::string>(files.begin() + 30, files.end()),
              (std::vector<std::string>{"sun-RGBA.tga", "radial-glow-RGBA.tga", "virga.tga"}));
}

TEST_F(TextureManagerTest, FailedFilesAreNotTriedAgainAndMoonFailuresAreReported)
{
    Start();
    // The sky of the context has loaded its sun, glow and moon textures: start from none.
    Textures()->ReleaseTextures();
    // Set only after Start, so start-up loads normally and just the requests below fail.
    log.failing.insert("LoadTextureFromFile");
    const size_t before = log.calls.size();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Textures()->GetMoonTexture(4), nullptr);
    EXPECT_EQ(Textures()->GetMoonTexture(5), nullptr);
    EXPECT_EQ(Textures()->GetSunTexture(), nullptr);
    EXPECT_EQ(Textures()->GetSunTexture(), nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    // 30 moon files and one sun file: the second request of each group tries nothing again,
    // although the first gave null.
    EXPECT_EQ(Files(before).size(), 31u);
    // Messages follow each other with no separator. Searching backwards from position 0 can only
    // match at the start, so this is a prefix test.
    EXPECT_EQ(errors.rfind("Error loading moon texture: moonday1.tgaError loading moon texture: moonday2.tga", 0), 0u);
    // The sample message has a one-digit number and 40 characters, so 30 of them make 1200. Phases
    // 10 to 30 have one digit more, which adds 21. The exact total also shows that the failed sun
    // texture printed nothing.
    EXPECT_EQ(errors.size(), 30 * std::string("Error loading moon texture: moondayN.tga").size() + 21);
}

TEST_F(TextureManagerTest, AtlasTexturesByNameAreMadeOnce)
{
    Folder("x = 1\n");
    CopyResources({"CloudAtlas.tga"});
    Start();
    // Start has already made the cloud atlas from this same file. The texture asked for by name is
    // a separate one, hence one more load below.
    const size_t made = log.Count("LoadTexture");
    EXPECT_EQ(Textures()->GetAtlasTexture(""), nullptr);
    void* atlas = Textures()->GetAtlasTexture("CloudAtlas.tga");
    EXPECT_NE(atlas, nullptr);
    EXPECT_EQ(Textures()->GetAtlasTexture("CloudAtlas.tga"), atlas);
    EXPECT_EQ(log.Count("LoadTexture"), made + 1);
    EXPECT_EQ(Textures()->GetAtlasTexture("missing.tga"), nullptr);
    EXPECT_EQ(Textures()->GetAtlasTexture("missing.tga"), nullptr);
    EXPECT_EQ(log.Count("LoadTexture"), made + 1);
    // The missing file keeps a single null entry after two requests, so the failure is remembered
    // under its name. The empty name left no entry.
    EXPECT_EQ(Textures()->GetAtlasTextures(), (TextureManager::HandleList{atlas, nullptr}));
}

TEST_F(TextureManagerTest, EveryTextureIsReleasedBeforeTheRendererContextEnds)
{
    Folder("x = 1\n");
    CopyResources({"wispy-metaball.tga", "puff-alpha.tga", "CloudAtlas.tga"});
    Start();
    TextureManager* textures = Textures();
    std::vector<void*> handles = {textures->GetMetaballTexture(),
                                  textures->GetWispTexture(),
                                  textures->GetMetaballStratusTexture(),
                                  textures->GetCloudAtlasTexture(),
                                  textures->GetNoiseVolumeTexture(),
                                  textures->GetAtlasTexture("CloudAtlas.tga"),
                                  textures->GetSunTexture(),
                                  textures->GetCirrusTexture(0),
                                  textures->GetCirrusTexture(1),
                                  textures->GetSnowflakeTexture()};
    for (int phase = 0; phase < 30; ++phase)
        handles.push_back(textures->GetMoonTexture(phase));
    // Splits the flat index back into its pair: 37 becomes (3, 7).
    for (int k = 0; k < 50; ++k)
        handles.push_back(textures->GetRainStreakTexture(k / 10, k % 10));
    std::set<std::string> labels;
    for (void* handle : handles) {
        ASSERT_NE(handle, nullptr);
        // Labels are read while the textures still exist; after the reset only the log can be
        // compared with them.
        labels.insert(LabelOf(handle));
    }
    // All 90 labels differ (10 + 30 + 50), so no two requests share a texture and each one needs
    // its own release.
    ASSERT_EQ(labels.size(), handles.size());

    const size_t before = log.calls.size();
    atmosphere.reset();
    std::set<std::string> released;
    size_t lastRelease = 0, shutdown = 0;
    for (size_t i = before; i < log.calls.size(); ++i) {
        if (log.calls[i].name == "ReleaseTexture") {
            // insert reports false for a label already in the set, which catches a texture
            // released twice.
            EXPECT_TRUE(released.insert(log.calls[i].args.at(0)).second) << log.calls[i].args.at(0);
            lastRelease = i;
        } else if (log.calls[i].name == "ShutdownShaderSystem" && !shutdown) {
            shutdown = i;
        }
    }
    for (const std::string& label : labels)
        EXPECT_TRUE(released.count(label)) << label;
    ASSERT_NE(shutdown, 0u);
    // Compares the last release of any texture, not only of those collected above, with the first
    // shutdown.
    EXPECT_LT(lastRelease, shutdown);
}

TEST_F(TextureManagerTest, NoNoiseVolumeGivesCodeFiveWithTheRestInitialised)
{
    // Has to be set before Initialize, because the noise volume is made during initialisation.
    log.failing.insert("Load3DTextureRGB");
    atmosphere = std::make_unique<Atmosphere>();
    // The first 5 is an argument; the last one is the code expected back. It is not fatal: the
    // atmosphere counts as initialised, and only the noise texture is null.
    EXPECT_EQ(atmosphere->Initialize(5, Folder("x = 1\n").c_str(), true, &log), 5);
    EXPECT_TRUE(atmosphere->IsInitialized());
    // The initialisation's bracket and, inside it, the sky's glare manager's.
    EXPECT_EQ(log.Count("PopAllState"), 2u);
    ThreadCameraStreamData* made = atmosphere->GetDefaultThreadCameraStreamData();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->GetPrecipitationManager(), nullptr);
    EXPECT_EQ(made->GetTextureManager()->GetNoiseVolumeTexture(), nullptr);
    EXPECT_NE(made->GetTextureManager()->GetMetaballTexture(), nullptr);
}

TEST_F(TextureManagerTest, AContextWithUnsharedTexturesMakesItsOwn)
{
    Start("textures-are-shared = no\n");
    ASSERT_FALSE(atmosphere->GetTexturesAreShared());
    EXPECT_EQ(log.Count("Load3DTextureRGB"), 1u);
    const size_t releases = log.Count("ReleaseTexture");
    // Initialises a context that already has its textures, which makes it build a second set of
    // its own.
    context->Initialize(atmosphere.get());
    EXPECT_EQ(log.Count("Load3DTextureRGB"), 2u);
    // The first set is released, not lost.
    EXPECT_EQ(log.Count("ReleaseTexture"), releases + 2);
}

}  // namespace
}  // namespace NimbaraTest
