// The screenshot test of demo-opengl32 as a regression test: the program runs its "-autoTest" on a
// virtual X server (scripts/with-xvfb) from a folder laid out as the build lays it out, and each of
// its ten shots must exist in the TGA form it writes, match its golden image and show what the
// layer of that step puts into the sky: the shot must differ from the clear sky of the same scene
// (drawn here on a headless context) over the share of the sky the layer covers. The runs that
// must fail (no resource folder, a shot folder that cannot be written) must fail with their
// message and exit code.
//
// Goldens: tests/render/golden/demo-opengl32/<shot>.png, the shots reduced to a quarter of their
// size (4 x 4 pixel means), and clear-sky.png. Accept new ones after looking at them with
//     NIMBARA_ACCEPT_GOLDENS=1 ctest --test-dir build -R DemoOpenGL32
#include "GoldenImage.h"

#include "DemoCamera.h"
#include "DemoScene.h"
#include "EglContext.h"

#include <Nimbara/Nimbara.h>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kShotWidth = 1424;
constexpr int kShotHeight = 704;
constexpr int kReduction = 4;
const std::string kGoldenFolder = std::string(NIMBARA_SOURCE_DIR) + "/tests/render/golden/demo-opengl32/";
// The llvmpipe pixels repeat exactly from run to run; the tolerance leaves room for rounding
// differences of another build of the same driver.
const NimbaraTest::GoldenTolerance kTolerance = {6, 0.01};

struct Shot {
    const char* file;  // in the shot folder
    // Least share of the sky (the picture above the horizon) where the shot must differ from the
    // clear sky by more than kSkyDifference: what the layers shown at that step cover.
    double minimumCloudShare;
};
// The shots in the order the test takes them: the first two layers together, then each of the
// eight layers alone, then the first again.
// The shares are about half of what the layers cover now: thin sheets (cirrus wisps, the patches
// of cirrocumulus cloudlets, some 14 % of the sky) a few per cent, cumulus fields and stratocumulus decks half the sky
// or more, the stratus deck all of it, the thunderhead (a 3 km tall storm: a narrow tower, not a box) about a tenth.
const Shot kShots[] = {
    {"1.CirrusCloudLayerAndCumulusCongestusCloudLayer.tga", 0.5},
    {"2.CirrusCloudLayer.tga", 0.05},
    {"3.CumulusCongestusCloudLayer.tga", 0.5},
    {"4.StratusCloudLayer.tga", 0.95},
    {"5.CumulonimbusCloudLayer.tga", 0.05},
    {"6.CumulusMediocrisCloudLayer.tga", 0.3},
    {"7.StratocumulusCloudLayer.tga", 0.5},
    {"8.StratocumulusParticleCloudLayer.tga", 0.5},
    {"9.CirroCumulusCloudLayer.tga", 0.07},
    {"10.CirrusCloudLayer.tga", 0.05},
};
// 8-bit steps in any channel. The clear sky drawn here and the program's sky are the same pixels
// (one driver), so faint sheets count too.
constexpr int kSkyDifference = 3;

struct DemoRun {
    int exitCode = -1;
    std::string output;
};

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder laid out as the build: <root>/Resources (a link to the built one unless
// `withResources` is false) and <root>/SampleCode/demo-opengl32/, the working folder.
fs::path MakeRunFolder(const std::string& name, bool withResources)
{
    const fs::path root = fs::current_path() / name;
    fs::remove_all(root);
    fs::create_directories(root / "SampleCode" / "demo-opengl32");
    if (withResources)
        fs::create_directory_symlink(fs::path(NIMBARA_RESOURCE_DIR), root / "Resources");
    return root;
}

// Runs the program with `arguments` on a virtual X server from <root>/SampleCode/demo-opengl32/;
// a run that hangs is stopped after four minutes (exit code 124).
DemoRun RunDemo(const fs::path& root, const std::string& arguments)
{
    const fs::path log = root / "output.txt";
    // Under the address sanitizer the program's leak check is off: the GL driver, unloaded at exit,
    // leaves its one-time allocations behind unreachable (the library's own leaks are checked by
    // the tests that link it).
    const std::string command =
        "cd '" + (root / "SampleCode" / "demo-opengl32").string() +
        "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" timeout -k 5 240 '" NIMBARA_SOURCE_DIR
        "/scripts/with-xvfb' '" NIMBARA_DEMO_PROGRAM "' " +
        arguments + " > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    DemoRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = ReadWhole(log);
    return run;
}

bool NoXServer(const DemoRun& run)
{
    return run.exitCode == 127 && run.output.find("with-xvfb:") != std::string::npos;
}

// A shot as the program writes it: the 18-byte header of an uncompressed 24-bit true-colour TGA
// with its origin lower left, then BGR pixels bottom row first. Returns RGBA, bottom row first, or
// adds a failure and returns nothing.
std::vector<uint8_t> ReadShot(const fs::path& path)
{
    const std::string bytes = ReadWhole(path);
    const unsigned char header[18] = {
        0,  0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kShotWidth % 256, kShotWidth / 256, kShotHeight % 256, kShotHeight / 256,
        24, 0};
    const size_t pixels = static_cast<size_t>(kShotWidth) * kShotHeight;
    if (bytes.size() != sizeof(header) + pixels * 3) {
        ADD_FAILURE() << path << " holds " << bytes.size() << " bytes, not " << sizeof(header) + pixels * 3;
        return {};
    }
    if (!std::equal(header, header + sizeof(header), reinterpret_cast<const unsigned char*>(bytes.data()))) {
        ADD_FAILURE() << path << " does not start with the header of a " << kShotWidth << " x " << kShotHeight
                      << " 24-bit TGA";
        return {};
    }
    std::vector<uint8_t> rgba(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        const auto* bgr = reinterpret_cast<const unsigned char*>(bytes.data()) + sizeof(header) + 3 * i;
        rgba[4 * i] = bgr[2];
        rgba[4 * i + 1] = bgr[1];
        rgba[4 * i + 2] = bgr[0];
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

// Means of kReduction x kReduction blocks.
std::vector<uint8_t> Reduce(const std::vector<uint8_t>& rgba)
{
    const int width = kShotWidth / kReduction;
    const int height = kShotHeight / kReduction;
    std::vector<uint8_t> reduced(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < kReduction; ++dy)
                    for (int dx = 0; dx < kReduction; ++dx)
                        sum +=
                            rgba[4 * ((static_cast<size_t>(y) * kReduction + dy) * kShotWidth + x * kReduction + dx) +
                                 c];
                reduced[4 * (static_cast<size_t>(y) * width + x) + c] =
                    static_cast<uint8_t>((sum + kReduction * kReduction / 2) / (kReduction * kReduction));
            }
    return reduced;
}

std::string CompareReduced(const std::string& name, const std::vector<uint8_t>& rgba)
{
    return NimbaraTest::CompareWithGoldenIn(kGoldenFolder, name, Reduce(rgba), kShotWidth / kReduction,
                                            kShotHeight / kReduction, kTolerance);
}

// The rows above the horizon: the camera looks 10 degrees up with a 30-degree field of view, so
// the horizon lies tan 10 / tan 15 of the half height below the middle, 17 % above the bottom.
constexpr int kSkyFirstRow = kShotHeight / 5;

// Share of the sky rows where the pictures differ by more than kSkyDifference in a channel.
double DifferingSkyShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t differing = 0;
    size_t count = 0;
    for (int y = kSkyFirstRow; y < kShotHeight; ++y)
        for (int x = 0; x < kShotWidth; ++x) {
            const size_t i = 4 * (static_cast<size_t>(y) * kShotWidth + x);
            int largest = 0;
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(int(a[i + c]) - int(b[i + c])));
            differing += largest > kSkyDifference ? 1 : 0;
            ++count;
        }
    return static_cast<double>(differing) / static_cast<double>(count);
}

// The scene of the test's frames without any cloud layer, on a headless context of the shots'
// size: the same configuration, camera, place and moment (the visibility the shots after the
// first have). Empty, with the reason, when no context can be made.
std::vector<uint8_t> DrawClearSky(std::string& reason)
{
    NimbaraTest::EglContext::Options options;
    options.width = kShotWidth;
    options.height = kShotHeight;
    auto egl = NimbaraTest::EglContext::Create(options, &reason);
    if (!egl || !egl->MakeCurrent())
        return {};
    std::vector<uint8_t> rgba;
    {
        auto atmosphere = std::make_unique<Nimbara::Atmosphere>();
        const int code = atmosphere->Initialize(5, NIMBARA_RESOURCE_DIR, true, nullptr);
        if (code != 0) {
            reason = "Initialize returned " + std::to_string(code);
            return {};
        }
        NimbaraDemo::ApplyTestModeOptions(*atmosphere);
        atmosphere->SetUpVector(0, 1, 0);
        atmosphere->SetRightVector(1, 0, 0);
        NimbaraDemo::SetDemoWind(*atmosphere, 0);
        atmosphere->GetConditions()->SetVisibility(200000);
        NimbaraDemo::SetDemoPlaceAndTime(*atmosphere);
        double projection[16];
        NimbaraDemo::DemoProjection(static_cast<float>(kShotWidth) / kShotHeight, projection);
        double camera[16];
        NimbaraDemo::DemoCameraMatrix(0, -10, 0, camera);
        glViewport(0, 0, kShotWidth, kShotHeight);
        for (int frame = 0; frame < 2; ++frame) {
            atmosphere->SetProjectionMatrix(projection);
            atmosphere->SetCameraMatrix(camera);
            atmosphere->DrawSky(true, false, 0.0, true, true, true, nullptr, 0.0, 0.0, nullptr);
            atmosphere->DrawObjects(true, true, true, 0.9f, false, nullptr, true, true, false, false, nullptr);
        }
        glFinish();
        rgba = egl->ReadPixels();
        atmosphere.reset();
        Nimbara::Configuration::Clear();
    }
    NimbaraTest::EglContext::ReleaseCurrent();
    return rgba;
}

class DemoOpenGL32 : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The program first: the headless context below sets the driver's environment for this
        // process and its children.
        root = new fs::path(MakeRunFolder("autotest-run", true));
        const fs::path unwritableRoot = MakeRunFolder("autotest-unwritable", true);
        fs::create_directories(unwritableRoot / "autotest");
        std::ofstream(unwritableRoot / "autotest" / "gl32") << "a file where the shot folder should be";
        // The two runs at once, each on its own X server.
        std::thread second([unwritableRoot] { unwritable = new DemoRun(RunDemo(unwritableRoot, "-autoTest")); });
        run = new DemoRun(RunDemo(*root, "-autoTest"));
        second.join();
        noResources = new DemoRun(RunDemo(MakeRunFolder("autotest-no-resources", false), "-autoTest"));
        clearSky = new std::vector<uint8_t>(DrawClearSky(clearSkyReason));
    }
    static void TearDownTestSuite()
    {
        delete root;
        delete run;
        delete unwritable;
        delete noResources;
        delete clearSky;
    }
    void SetUp() override
    {
        if (NoXServer(*run))
            GTEST_SKIP() << run->output;
    }
    static fs::path ShotPath(const char* file) { return *root / "autotest" / "gl32" / file; }

    static fs::path* root;
    static DemoRun* run;
    // With a file where the shot folder should be.
    static DemoRun* unwritable;
    // From a folder without "../../Resources/".
    static DemoRun* noResources;
    static std::vector<uint8_t>* clearSky;
    static std::string clearSkyReason;
};
fs::path* DemoOpenGL32::root = nullptr;
DemoRun* DemoOpenGL32::run = nullptr;
DemoRun* DemoOpenGL32::unwritable = nullptr;
DemoRun* DemoOpenGL32::noResources = nullptr;
std::vector<uint8_t>* DemoOpenGL32::clearSky = nullptr;
std::string DemoOpenGL32::clearSkyReason;

TEST_F(DemoOpenGL32, TheTestRunEndsWithCodeZeroAfterItsTenShots)
{
    EXPECT_EQ(run->exitCode, 0) << run->output;
    EXPECT_NE(run->output.find("Saved 10 shots"), std::string::npos) << run->output;
    std::vector<std::string> expected;
    for (const Shot& shot : kShots)
        expected.emplace_back(shot.file);
    std::vector<std::string> found;
    if (fs::is_directory(*root / "autotest" / "gl32"))
        for (const auto& entry : fs::directory_iterator(*root / "autotest" / "gl32"))
            found.push_back(entry.path().filename().string());
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

TEST_F(DemoOpenGL32, TheClearSkyMatchesItsGolden)
{
    ASSERT_FALSE(clearSky->empty()) << clearSkyReason;
    EXPECT_EQ(CompareReduced("clear-sky", *clearSky), "");
}

TEST_F(DemoOpenGL32, EachShotMatchesItsGoldenAndShowsItsLayers)
{
    ASSERT_FALSE(clearSky->empty()) << clearSkyReason;
    for (const Shot& shot : kShots) {
        SCOPED_TRACE(shot.file);
        const fs::path path = ShotPath(shot.file);
        if (!fs::exists(path)) {
            ADD_FAILURE() << "missing shot " << path << "\n" << run->output;
            continue;
        }
        const std::vector<uint8_t> rgba = ReadShot(path);
        if (rgba.empty())
            continue;
        const std::string name = fs::path(shot.file).stem().string();
        EXPECT_EQ(CompareReduced(name, rgba), "");
        const double share = DifferingSkyShare(rgba, *clearSky);
        EXPECT_GE(share, shot.minimumCloudShare) << "the layers cover " << share * 100 << " % of the sky";
        std::printf("%s: %.2f %% of the sky differs from the clear sky\n", shot.file, share * 100);
    }
}

TEST_F(DemoOpenGL32, AfterAllEightLayersTheFirstLooksAsBefore)
{
    const std::vector<uint8_t> second = ReadShot(ShotPath(kShots[1].file));
    const std::vector<uint8_t> tenth = ReadShot(ShotPath(kShots[9].file));
    ASSERT_FALSE(second.empty() || tenth.empty());
    EXPECT_LE(DifferingSkyShare(second, tenth), kTolerance.allowedShare);
}

TEST_F(DemoOpenGL32, AShotThatCannotBeWrittenEndsTheRunWithCodeTwo)
{
    EXPECT_EQ(unwritable->exitCode, 2) << unwritable->output;
    EXPECT_NE(unwritable->output.find("shot 1 could not be saved"), std::string::npos) << unwritable->output;
}

TEST_F(DemoOpenGL32, WithoutTheResourceFolderTheProgramReportsTheCodeAndExitsWithOne)
{
    EXPECT_EQ(noResources->exitCode, 1) << noResources->output;
    EXPECT_NE(noResources->output.find("Error was 1"), std::string::npos) << noResources->output;
}

}  // namespace
