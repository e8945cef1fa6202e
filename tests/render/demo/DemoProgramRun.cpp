#include "DemoProgramRun.h"

#include "DemoLayerChecks.h"
#include "core/ThreadCameraStreamData.h"
#include "weather/PrecipitationManager.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>
#include <Nimbara/WindVolume.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iterator>

namespace fs = std::filesystem;

namespace DemoTest {

// Lays out <root>/SampleCode/<program> with <root>/Resources beside it, so that "../../Resources"
// resolves from the working folder. The working directory belongs to the process, so nested
// folders must be destroyed in reverse order of creation.
DemoFolder::DemoFolder(const std::string& program, const fs::path& resources,
                       const std::vector<fs::path>& besideProgram)
{
    // The process id keeps apart tests running in parallel, the serial number keeps apart folders
    // made within one process.
    static std::atomic<int> serial{0};
    root = fs::temp_directory_path() /
           ("nimbara-" + program + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    // An earlier process with the same id may have left this folder behind, and creating a link
    // over an existing one would throw.
    fs::remove_all(root);
    const fs::path work = root / "SampleCode" / program;
    fs::create_directories(work);
    // A relative link target would be resolved from the link's own folder. The path is made
    // absolute before the working directory changes below, as that would alter its meaning.
    fs::create_directory_symlink(fs::absolute(resources), root / "Resources");
    for (const fs::path& file : besideProgram)
        fs::create_symlink(fs::absolute(file), work / file.filename());
    previous = fs::current_path();
    fs::current_path(work);
}

DemoFolder::~DemoFolder()
{
    // Leaves the folder before deleting it, so that the process does not stay in a directory that
    // is gone.
    fs::current_path(previous);
    // With an error code the removal reports failure without throwing from the destructor. It
    // deletes the links themselves, not the resources they point to.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

RunResult RunProgram(const std::wstring& commandLine, int frameLimit,
                     const std::function<void(int frame, NimbaraDemo::DemoWindowApp& app)>& hook)
{
    Win32StandIn::Reset();
    Win32StandIn::SetCommandLine(commandLine);
    Win32StandIn::SetFrameLimit(frameLimit);
    if (hook) {
        // The hook is skipped for a frame in which no app exists, so its checks may not run at
        // all; callers also compare the frame count.
        Win32StandIn::SetFrameHook([hook](int frame) {
            if (NimbaraDemo::DemoWindowApp* app = NimbaraDemo::CurrentDemoWindowApp())
                hook(frame, *app);
        });
    }
    RunResult result;
    // HasFailure covers the whole test so far, so the earlier state is needed to tell whether this
    // run added the first failure.
    const bool failedBefore = testing::Test::HasFailure();
    testing::internal::CaptureStdout();
    result.exitCode = wWinMain(Win32StandIn::MakeInstance(Win32StandIn::ProgramResources()), nullptr,
                               const_cast<LPWSTR>(L""), SW_SHOWDEFAULT);
    result.output = testing::internal::GetCapturedStdout();
    // The failures of the hook's checks were printed while the output was being captured.
    if (!failedBefore && testing::Test::HasFailure())
        std::fputs(result.output.c_str(), stdout);
    result.frames = Win32StandIn::FramesPainted();
    // The hook may hold references to the caller's local variables, so it must not outlive this
    // call.
    Win32StandIn::SetFrameHook(nullptr);
    return result;
}

// Call it from the frame hook, while the app is alive. A failed ASSERT leaves only this function,
// not the hook that called it.
void ExpectDirect3DScene(NimbaraDemo::DemoWindowApp& app, float windFactor)
{
    ASSERT_NE(app.atmosphere, nullptr);
    Nimbara::AtmosphericConditions* conditions = app.atmosphere->GetConditions();
    const std::vector<DemoTest::ExpectedLayer> expected = {
        {2, 6000, 0, 100000, 100000, -1, -1, 0, 0, false, false},
        {5, 1500, 100, 30000, 30000, 0.8, 0.7, 0, 0, true, true},
        {3, 1000, 600, -1, -1, 1.0, -1, 0, 0, true, false},
        {7, 1000, 3000, 5000, 3000, -1, -1, 5000, 5000, false, false},
        {4, 1000, 100, 20000, 20000, 0.2, -1, 0, 0, true, false},
        // The volume layer holds its thickness to what its grid allows.
        {8, 1000, -1, 30000, 30000, 1.0, 1.0, 0, 0, true, true},
        {9, 1000, 3000, 30000, 30000, 0.5, 1.0, 0, 0, true, true},
    };
    // From the conditions, in the order they were added; the first two shown.
    std::vector<const Nimbara::CloudLayer*> layers;
    std::vector<bool> shown;
    for (const auto& entry : conditions->GetCloudLayers()) {
        layers.push_back(entry.second);
        shown.push_back(entry.second->GetEnabled());
    }
    // The wind and the cloud animation move the layers from the first frame on: a metre at most.
    ExpectLayers(layers, expected, 1.0);
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, false, false, false, false}));
    EXPECT_EQ(conditions->GetVisibility(), 20000);
    ASSERT_EQ(conditions->GetWindVolumes().size(), 1u);
    // Taking the first entry relies on the size assertion above; an empty container has none.
    const Nimbara::WindVolume& wind = conditions->GetWindVolumes().begin()->second;
    EXPECT_EQ(wind.GetMinAltitude(), 0);
    EXPECT_EQ(wind.GetMaxAltitude(), 10000);
    EXPECT_EQ(wind.GetWindSpeed(), 50 * windFactor);
    EXPECT_EQ(wind.GetDirection(), 225);
    EXPECT_EQ(conditions->GetLocation().GetLatitude(), 45);
    EXPECT_EQ(conditions->GetLocation().GetLongitude(), -122);
    const Nimbara::LocalTime time = conditions->GetTime(nullptr);
    EXPECT_EQ(time.GetYear(), 1971);
    EXPECT_EQ(time.GetMonth(), 8);
    EXPECT_EQ(time.GetDay(), 5);
    EXPECT_EQ(time.GetHour(), 6);
    EXPECT_EQ(time.GetMinutes(), 30);
    EXPECT_EQ(time.GetTimeZone(), -8);
    EXPECT_TRUE(time.GetDaylightSavingTime());
    double x = 0, y = 0, z = 0;
    app.atmosphere->GetUpVector(x, y, z);
    EXPECT_EQ(y, 1);
    app.atmosphere->GetRightVector(x, y, z);
    EXPECT_EQ(x, 1);
}

// Call it after RunProgram. The class name expected is the title in upper case: "demo-d3d9" gives
// "DEMO-D3D9", digits and hyphen unchanged.
void ExpectWindow(const std::string& program, int width, int height)
{
    std::string className = program;
    for (char& c : className)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Win32StandIn::Narrow(Win32StandIn::LastWindowTitle()), program);
    EXPECT_EQ(Win32StandIn::Narrow(Win32StandIn::LastWindowClass()), className);
    EXPECT_EQ(Win32StandIn::LastWindowWidth(), width);
    EXPECT_EQ(Win32StandIn::LastWindowHeight(), height);
    const Win32StandIn::ClassRecord record = Win32StandIn::RegisteredClass(Win32StandIn::Widen(className));
    EXPECT_EQ(record.style, CS_HREDRAW | CS_VREDRAW);
    EXPECT_EQ(record.largeIcon, 107u);
    EXPECT_EQ(record.smallIcon, 108u);
    EXPECT_EQ(record.menu, 109u);
    EXPECT_TRUE(record.arrowCursor);
    // Win32 takes a system colour as a class background in the form of its index plus one, as a
    // null brush means no background.
    EXPECT_EQ(record.background, COLOR_WINDOW + 1);
}

namespace {

// What a key can change, read back from the program and the library.
struct Snapshot {
    float yaw, pitch, forward;
    // -1 when no layer is shown, else the layer's position in the conditions' order.
    int shownLayer;
    double visibility;
    // Counted through the day so that a step over an hour or midnight stays a plain sum: day 5 at
    // 6:30 is (5 * 24 + 6) * 60 + 30 = 7590, and ten minutes later 7600. A change of month would
    // break this.
    int minutesOfMonth;
    std::vector<int> precipitation;  // the types the default context holds
    size_t dialogs;
};

Snapshot Take(NimbaraDemo::DemoWindowApp& app)
{
    Snapshot s;
    s.yaw = app.input->yaw;
    s.pitch = app.input->pitch;
    s.forward = app.input->forward;
    s.shownLayer = -1;
    int index = 0;
    for (const auto& entry : app.atmosphere->GetConditions()->GetCloudLayers()) {
        // With the first two layers shown, index 0 gives 0 and index 1 then gives 100 + 0 = 100,
        // which cannot be mistaken for one of the few layer positions.
        if (entry.second->GetEnabled())
            s.shownLayer = s.shownLayer == -1 ? index : 100 + s.shownLayer;  // 100+: more than one shown
        ++index;
    }
    s.visibility = app.atmosphere->GetConditions()->GetVisibility();
    const Nimbara::LocalTime time = app.atmosphere->GetConditions()->GetTime(nullptr);
    s.minutesOfMonth = (time.GetDay() * 24 + time.GetHour()) * 60 + time.GetMinutes();
    Nimbara::PrecipitationManager* precipitation =
        app.atmosphere->GetDefaultThreadCameraStreamData()->GetPrecipitationManager();
    // Asking in rising order keeps the list sorted, so it compares directly with {1, 2}. A type
    // held at a rate other than 15 counts as absent.
    for (int type = 1; type <= 4; ++type) {
        double rate = 0, nearClip = 0, farClip = 0;
        bool depth = false;
        if (precipitation && precipitation->GetPrecipitation(type, rate, nearClip, farClip, depth) && rate == 15)
            s.precipitation.push_back(type);
    }
    s.dialogs = Win32StandIn::DialogsShown().size();
    return s;
}

// One key press and the change it must cause. Fields that the effect leaves alone are expected to
// stay equal, so side effects are caught too.
struct KeyCase {
    const char* name;
    UINT virtualKey;
    bool shift, alt;
    // The snapshot after the key, from the one before.
    std::function<void(Snapshot&)> effect;
};

}  // namespace

// Presses the keys in one continuous run, so the cases build on each other: the second n and the
// second p expect the state left by the first, and reordering them changes what they must do.
void ExpectEveryKeyAction()
{
    const KeyCase cases[] = {
        {"up arrow", VK_UP, false, false, [](Snapshot& s) { s.pitch -= 1; }},
        {"down arrow", VK_DOWN, false, false, [](Snapshot& s) { s.pitch += 1; }},
        {"left arrow", VK_LEFT, false, false, [](Snapshot& s) { s.yaw -= 1; }},
        {"right arrow", VK_RIGHT, false, false, [](Snapshot& s) { s.yaw += 1; }},
        {"f", 'F', false, false, [](Snapshot& s) { s.forward += 100; }},
        {"b", 'B', false, false, [](Snapshot& s) { s.forward -= 100; }},
        {"a", 'A', false, false, [](Snapshot& s) { s.minutesOfMonth += 10; }},
        {"d", 'D', false, false, [](Snapshot& s) { s.minutesOfMonth -= 10; }},
        {"n: the first layer alone", 'N', false, false,
         [](Snapshot& s) {
             // Each n multiplies the visibility again: a start of 20000 becomes 200000 here and
             // 2000000 at the next case.
             s.shownLayer = 0;
             s.visibility *= 10;
         }},
        {"n: the next layer", 'N', false, false,
         [](Snapshot& s) {
             s.shownLayer = 1;
             s.visibility *= 10;
         }},
        {"p: rain", 'P', false, false, [](Snapshot& s) { s.precipitation = {1}; }},
        {"p: dry snow besides", 'P', false, false,
         [](Snapshot& s) {
             s.precipitation = {1, 2};
         }},
        {"Alt+? shows About", VK_OEM_2, true, true, [](Snapshot& s) { s.dialogs += 1; }},
        {"Alt+/ shows About", VK_OEM_2, false, true, [](Snapshot& s) { s.dialogs += 1; }},
        // Keys without an action.
        {"F (upper case)", 'F', true, false, [](Snapshot&) {}},
        {"Alt+n", 'N', false, true, [](Snapshot&) {}},
        {"x", 'X', false, false, [](Snapshot&) {}},
        {"space", VK_SPACE, false, false, [](Snapshot&) {}},
        {"Esc", VK_ESCAPE, false, false, [](Snapshot&) {}},
        {"/", VK_OEM_2, false, false, [](Snapshot&) {}},
    };
    const int count = static_cast<int>(std::size(cases));
    // Lives outside the hook because it carries the state from the frame that presses a key to the
    // frame that checks it.
    Snapshot before{};
    // Frame k presses case k - 1 (from frame 1 on) and checks case k - 2, pressed one frame earlier.
    const RunResult run = RunProgram(L"demo", 0, [&](int frame, NimbaraDemo::DemoWindowApp& app) {
        // The check comes before the next press, which overwrites the snapshot it compares with.
        // Frame 1 has nothing to check yet.
        if (frame >= 2 && frame - 2 < count) {
            const KeyCase& c = cases[frame - 2];
            SCOPED_TRACE(c.name);
            Snapshot expected = before;
            c.effect(expected);
            const Snapshot after = Take(app);
            EXPECT_EQ(after.yaw, expected.yaw);
            EXPECT_EQ(after.pitch, expected.pitch);
            EXPECT_EQ(after.forward, expected.forward);
            EXPECT_EQ(after.shownLayer, expected.shownLayer);
            EXPECT_EQ(after.visibility, expected.visibility);
            EXPECT_EQ(after.minutesOfMonth, expected.minutesOfMonth);
            EXPECT_EQ(after.precipitation, expected.precipitation);
            EXPECT_EQ(after.dialogs, expected.dialogs);
        }
        if (frame - 1 < count) {
            before = Take(app);
            const KeyCase& c = cases[frame - 1];
            Win32StandIn::PostKey(app.window, c.virtualKey, c.shift, c.alt);
        } else if (frame - 1 == count) {
            // The frame limit is 0 here, so this command is what ends the run. It is posted in the
            // frame that checks the last case: with 20 cases, frame 21.
            PostMessageW(app.window, WM_COMMAND, 105, 0);  // File, Exit
        }
    });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.frames, count + 1);
    // Parentheses make two entries of 103, one for each Alt case; braces would make the list 2,
    // 103.
    const std::vector<UINT> about(2, 103);
    EXPECT_EQ(Win32StandIn::DialogsShown(), about);
}

}  // namespace DemoTest
