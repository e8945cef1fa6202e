// Atmosphere::Initialize through the fake renderer: its result codes, the state brackets around the
// set-up of the default context, and the lifetime of atmospheres, contexts and what they share.

#include "FrameFixture.h"

#include <Nimbara/Allocator.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

using Nimbara::Atmosphere;
using Nimbara::Configuration;
using Nimbara::RendererLibrary;
using Nimbara::ThreadCameraStreamData;
using NimbaraFake::Args;
using NimbaraFake::FakeRendererLog;

namespace NimbaraTest {
namespace {

using InitializeTest = FrameTest;

TEST_F(InitializeTest, EveryResultCodeWithItsLineOnStandardError)
{
    struct Case {
        const char* name;
        int rendererType;
        bool configInFolder;     // the folder holds "Nimbara.config"
        bool renderersInFolder;  // and the fake renderer libraries
        bool passFolder;         // the folder is handed to Initialize (else set in the loader first)
        bool refuseEnvironment;
        const char* failingExport;  // an export of the fake that answers failure
        int expected;
        bool contextExists;
        // What the one line on standard error says, "{}" standing for the resource folder; null:
        // no line.
        const char* says;
    };
    const Case cases[] = {
        {"ready", 5, true, true, true, false, nullptr, 0, true, nullptr},
        {"no configuration in the given folder", 5, false, true, true, false, nullptr, 1, false,
         "returned 1: the configuration file \"{}Nimbara.config\" cannot be read"},
        {"no configuration in the loader's folder", 5, false, true, false, false, nullptr, 2, false,
         "returned 2: the configuration file \"{}Nimbara.config\" cannot be read"},
        {"unsupported type 4", 4, true, true, true, false, nullptr, 3, true,
         "returned 3: renderer type 4 is not supported"},
        {"unsupported type 6", 6, true, true, true, false, nullptr, 3, true,
         "returned 3: renderer type 6 is not supported"},
        {"unsupported type 8", 8, true, true, true, false, nullptr, 3, true,
         "returned 3: renderer type 8 is not supported"},
        {"no renderer library in the folder", 5, true, false, true, false, nullptr, 3, true,
         "returned 3: cannot load the renderer library \"NimbaraOpenGL32-MT-DLL.so\" from the folder "
         "\"{}gcc/x64/\", which does not exist (" /* the loader's reason follows */},
        {"SetEnvironment answers null", 5, true, true, true, true, nullptr, 4, true,
         "returned 4: the renderer library \"{}gcc/x64/NimbaraOpenGL32-MT-DLL.so\" made no renderer context"},
        {"no noise volume texture", 5, true, true, true, false, "Load3DTextureRGB", 5, true,
         "returned 5: the metaball textures could not be made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder resources;
        if (c.configInFolder)
            resources.Write("Nimbara.config", "x = 1\n");
        if (c.renderersInFolder)
            LinkFakeRenderers(resources.Path());
        FakeRendererLog caseLog;
        caseLog.refuseEnvironment = c.refuseEnvironment;
        if (c.failingExport)
            caseLog.failing.insert(c.failingExport);
        {
            Atmosphere subject;
            if (!c.passFolder)
                Atmosphere::resourceLoader->SetResourceDirPath(resources.Path().c_str());
            testing::internal::CaptureStderr();
            const int code =
                subject.Initialize(c.rendererType, c.passFolder ? resources.Path().c_str() : nullptr, true, &caseLog);
            const std::string errors = testing::internal::GetCapturedStderr();
            EXPECT_EQ(code, c.expected);
            ThreadCameraStreamData* made = subject.GetDefaultThreadCameraStreamData();
            EXPECT_EQ(made != nullptr, c.contextExists);
            EXPECT_EQ(subject.IsInitialized(), c.expected == 0 || c.expected == 5);
            // Nothing after the renderer's initialisation ran unless it succeeded; inside its state
            // bracket the sky's glare manager builds its images in a bracket of its own.
            const bool rendererStarted = c.expected == 0 || c.expected == 5;
            EXPECT_EQ(caseLog.Count("PushAllState"), rendererStarted ? 2u : 0u);
            EXPECT_EQ(caseLog.Count("PopAllState"), rendererStarted ? 2u : 0u);
            if (made) {
                EXPECT_EQ(made->GetPrecipitationManager() != nullptr, rendererStarted);
            }

            // Exactly one line of the library's own, naming the code and where it looked.
            size_t lines = 0;
            std::string line;
            for (size_t at = errors.find("Nimbara: Initialize"); at != std::string::npos;
                 at = errors.find("Nimbara: Initialize", at + 1)) {
                ++lines;
                line = errors.substr(at, errors.find('\n', at) - at);
            }
            if (!c.says) {
                EXPECT_EQ(lines, 0u) << errors;
                continue;
            }
            EXPECT_EQ(lines, 1u) << errors;
            std::string expected = std::string("Nimbara: Initialize ") + c.says;
            const std::string folderText = Nimbara::ResourceLoader::NormalizePath(resources.Path().c_str()).c_str();
            if (expected.find("{}") != std::string::npos)
                expected.replace(expected.find("{}"), 2, folderText);
            EXPECT_EQ(line.compare(0, expected.size(), expected), 0) << line;
        }
        EXPECT_EQ(Configuration::refCount, 0);
        EXPECT_FALSE(RendererLibrary::IsLoaded());
    }
}

// The usual slip: a relative folder, read from wherever the program was started. The line names
// the folder as given and as the process resolved it.
TEST_F(InitializeTest, ARelativeFolderIsNamedAsGivenAndAsResolved)
{
    const std::string given = "no-such-resources/";
    ASSERT_FALSE(std::filesystem::exists(given));
    const std::string resolved = (std::filesystem::current_path() / "no-such-resources").string();
    Atmosphere subject;
    testing::internal::CaptureStderr();
    EXPECT_EQ(subject.Initialize(5, given.c_str(), true, &log), 1);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line, "Nimbara: Initialize returned 1: the configuration file \"no-such-resources/Nimbara.config\" (" +
                        resolved + "/Nimbara.config) cannot be read: the resource folder \"no-such-resources/\" (" +
                        resolved + "/) does not exist\n");
}

// One renderer library per process: a second atmosphere asking for another type is told which
// library already runs.
TEST_F(InitializeTest, AnotherTypeWhileALibraryRunsNamesTheLoadedLibrary)
{
    Start();
    FakeRendererLog secondLog;
    Atmosphere second;
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.Initialize(7, folder.Path().c_str(), true, &secondLog), 3);
    const std::string line = testing::internal::GetCapturedStderr();
    const std::string loaded = Nimbara::ResourceLoader::NormalizePath(folder.Path().c_str()).c_str() +
                               std::string("gcc/x64/NimbaraOpenGL32-MT-DLL.so");
    EXPECT_EQ(line, "Nimbara: Initialize returned 3: renderer type 7 asked for, but this process already runs \"" +
                        loaded + "\" (type 5); one renderer library at a time\n");
}

TEST_F(InitializeTest, ContextSetUpRunsInsideTheStateBrackets)
{
    NimbaraFake::FakeRendererLog& calls = log;
    Start();
    const std::vector<std::string> names =
        NamesAmong(calls, {"SetEnvironment", "PushAllState", "SetUserShaders", "SetForceImmediate", "PopAllState"});
    // The inner bracket is the sky's glare manager building its images; then the rain, sleet and
    // snow of the context each switch force-immediate on and off while making their buffers.
    EXPECT_EQ(names, (std::vector<std::string>{"SetEnvironment", "PushAllState", "SetUserShaders", "SetForceImmediate",
                                               "PushAllState", "PopAllState", "SetForceImmediate", "SetForceImmediate",
                                               "SetForceImmediate", "SetForceImmediate", "SetForceImmediate",
                                               "SetForceImmediate", "SetForceImmediate", "PopAllState"}));
    EXPECT_EQ(calls.calls.back().name, "PopAllState");
    // Force-immediate is on while the context's drawing objects are made, then off again, and
    // likewise once per precipitation effect.
    std::vector<Args> immediate;
    for (const NimbaraFake::FakeCall& call : calls.calls)
        if (call.name == "SetForceImmediate")
            immediate.push_back(call.args);
    ASSERT_EQ(immediate.size(), 8u);
    for (size_t i = 0; i < immediate.size(); ++i)
        EXPECT_EQ(immediate[i], (Args{i % 2 == 0 ? "true" : "false", "ctx1"})) << i;
    EXPECT_TRUE(atmosphere->IsInitialized());
    EXPECT_TRUE(atmosphere->IsInitialized(context));
    EXPECT_NE(context->GetPrecipitationManager(), nullptr);
}

TEST_F(InitializeTest, HostShaderIdentifiersAndStallAvoidanceReachTheRenderer)
{
    atmosphere = std::make_unique<Atmosphere>();
    Nimbara::NbVector<unsigned int> ids{7, 9};
    ASSERT_EQ(atmosphere->Initialize(5, Folder("avoid-opengl-stalls = yes\n").c_str(), true, &log, ids), 0);
    const NimbaraFake::FakeCall* environment = log.Last("SetEnvironment");
    ASSERT_NE(environment, nullptr);
    ASSERT_EQ(environment->args.size(), 13u);
    EXPECT_EQ(environment->args[6], "true");    // avoid stalls
    EXPECT_EQ(environment->args[10], "false");  // the default context is not deferred
    EXPECT_EQ(environment->args[11], "[7,9]");
    ASSERT_NE(log.Last("SetUserShaders"), nullptr);
    EXPECT_EQ(log.Last("SetUserShaders")->args, (Args{"[7,9]", "ctx1"}));
}

TEST_F(InitializeTest, DefaultContextTakesItsSwitchesFromTheConfiguration)
{
    struct Case {
        const char* config;
        bool sortByScreenDepth;
        int shadowMapSize;
    };
    const Case cases[] = {
        {"x = 1\n", false, 1024},
        {"sort-by-screen-depth = true\nshadow-map-texture-size = 2048\n", true, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        FakeRendererLog caseLog;
        TempFolder resources;
        resources.Write("Nimbara.config", c.config);
        LinkFakeRenderers(resources.Path());
        Atmosphere subject;
        ASSERT_EQ(subject.Initialize(5, resources.Path().c_str(), true, &caseLog), 0);
        ThreadCameraStreamData* made = subject.GetDefaultThreadCameraStreamData();
        EXPECT_EQ(made->GetSortByScreenDepth(), c.sortByScreenDepth);
        EXPECT_EQ(made->GetShadowMapSize(), c.shadowMapSize);
        // The atmosphere's environment map mode and shadow-map switch, both off by default.
        EXPECT_EQ(made->GetEnvironmentMapMode(), 0);
        EXPECT_FALSE(made->GetShadowMapEnabled());
    }
}

TEST_F(InitializeTest, SecondInitializeKeepsTheMutexAndRemakesTheRendererContext)
{
    Start();
    std::recursive_mutex* first = atmosphere->GetMutex();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(atmosphere->Initialize(5, nullptr, true, &log), 0);
    EXPECT_EQ(atmosphere->GetMutex(), first);
    EXPECT_EQ(atmosphere->GetDefaultThreadCameraStreamData(), context);
    // The first renderer context is ended before the second is made, not leaked.
    ASSERT_NE(log.Last("ShutdownShaderSystem"), nullptr);
    EXPECT_EQ(log.Last("ShutdownShaderSystem")->args, (Args{"ctx1"}));
    EXPECT_EQ(log.Count("SetEnvironment"), 2u);
    atmosphere.reset();
    EXPECT_EQ(log.Last("ShutdownShaderSystem")->args, (Args{"ctx2"}));
}

// Forwards to the C heap and notes the moment a chosen block is freed.
class WatchingAllocator : public Nimbara::Allocator
{
public:
    void* alloc(size_t bytes) override { return std::malloc(bytes ? bytes : 1); }
    void dealloc(void* p) override
    {
        if (p && p == watched && onFreed) {
            onFreed();
            watched = nullptr;
        }
        std::free(p);
    }
    void* watched = nullptr;
    std::function<void()> onFreed;
};

TEST_F(InitializeTest, DestructionEndsTheRendererContextBeforeTheDefaultLoaderGoes)
{
    // A process-lifetime allocator: the fake library keeps a pointer to the allocator it was given
    // until it is unloaded.
    static WatchingAllocator watching;
    Nimbara::Allocator* previous = Nimbara::Allocator::Current();
    Nimbara::Allocator::sAllocator = &watching;
    {
        Start();
        ASSERT_EQ(Atmosphere::resourceLoader, Atmosphere::defaultResourceLoader);
        // The default loader's folder text is freed when the loader is deleted.
        size_t endedBeforeLoaderWent = 99;
        watching.watched = Atmosphere::defaultResourceLoader->resourceDirPath;
        watching.onFreed = [&] { endedBeforeLoaderWent = log.Count("ShutdownShaderSystem"); };
        atmosphere.reset();
        EXPECT_EQ(endedBeforeLoaderWent, 1u);
        // The renderer context was ended while the library was still bound, so before the
        // Renderer (the last one, which unloaded it) went.
        EXPECT_EQ(log.Count("ShutdownShaderSystem"), 1u);
        EXPECT_FALSE(RendererLibrary::IsLoaded());
    }
    watching.onFreed = nullptr;
    Nimbara::Allocator::sAllocator = previous;
}

TEST_F(InitializeTest, AtmospheresShareTheLibraryAndTheHostShaderTextsUntilTheLast)
{
    Start();
    FakeRendererLog secondLog;
    auto second = std::make_unique<Atmosphere>();
    ASSERT_EQ(second->Initialize(5, folder.Path().c_str(), true, &secondLog), 0);
    ThreadCameraStreamData* secondContext = second->GetDefaultThreadCameraStreamData();
    EXPECT_NE(secondContext, context);
    EXPECT_NE(secondContext->GetRendererContext(), context->GetRendererContext());
    EXPECT_EQ(RendererLibrary::GetLiveRendererCount(), 2);

    // A host shader text, owned by the library from now on.
    const char text[] = "void main() {}";
    Atmosphere::userDefinedVertString = static_cast<char*>(Nimbara::Allocator::Current()->alloc(sizeof text));
    std::memcpy(Atmosphere::userDefinedVertString, text, sizeof text);

    atmosphere.reset();
    EXPECT_NE(Atmosphere::userDefinedVertString, nullptr);
    EXPECT_TRUE(RendererLibrary::IsLoaded());
    // The survivor still draws through its own renderer context.
    secondLog.Clear();
    EXPECT_TRUE(second->DrawSky(true, false, 0, true, false, true, nullptr, 0, 0));
    EXPECT_EQ(secondLog.Count("PushAllState"), 1u);
    EXPECT_EQ(secondLog.Count("PopAllState"), 1u);
    // ... and nothing of it reaches the first one's log, which ended with its renderer context.
    EXPECT_EQ(log.Names().back(), "ShutdownShaderSystem");

    second.reset();
    EXPECT_EQ(Atmosphere::userDefinedVertString, nullptr);
    EXPECT_FALSE(RendererLibrary::IsLoaded());
}

TEST_F(InitializeTest, DestructionRemovesTheAtmospheresRecordFromTheDefaultContext)
{
    Start();
    ASSERT_TRUE(DrawSky());
    ASSERT_NE(context->GetUserData(atmosphere.get()), nullptr);
    ::testing::internal::CaptureStdout();
    atmosphere.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("potential leak"), std::string::npos);
}

}  // namespace
}  // namespace NimbaraTest
