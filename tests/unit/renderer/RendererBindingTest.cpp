// Loading, binding and unloading the renderer library, against the fake loaded by file name.

#include "FakeRendererFixture.h"
#include "TempFolder.h"

#include <filesystem>

using Nimbara::Renderer;
using Nimbara::RendererLibrary;
using NimbaraFake::Args;
using NimbaraFake::FakeRendererLog;

namespace NimbaraTest {
namespace {

using RendererBindingTest = FakeRendererTest;

std::string FakePath(const char* fileName)
{
    return std::string(NIMBARA_FAKE_RESOURCE_DIR) + "gcc/x64/" + fileName;
}

TEST_F(RendererBindingTest, EveryRendererTypeLoadsItsOwnFileOrNone)
{
    struct Case {
        int type;
        int expected;
        const char* fileName;  // null: nothing may be loaded
    };
    const Case cases[] = {
        {-1, 3, nullptr},
        {0, 0, "NimbaraOpenGL-MT-DLL.so"},
        {1, 0, "NimbaraDirectX9-MT-DLL.so"},
        {2, 0, "NimbaraDirectX11-MT-DLL.so"},
        {3, 0, "NimbaraDirectX11_1-MT-DLL.so"},
        {4, 3, nullptr},
        {5, 0, "NimbaraOpenGL32-MT-DLL.so"},
        {6, 3, nullptr},
        {7, 0, "NimbaraVulkan-MT-DLL.so"},
        {8, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        FakeRendererLog typeLog;
        int code = -1;
        auto renderer = MakeRenderer(c.type, typeLog, &code);
        EXPECT_EQ(code, c.expected);
        EXPECT_EQ(renderer->GetRendererType(), c.type);
        if (c.fileName) {
            EXPECT_TRUE(Nimbara::Platform::IsLibraryLoaded(FakePath(c.fileName).c_str()));
            EXPECT_EQ(typeLog.libraryName + ".so", c.fileName);
            EXPECT_NE(renderer->GetContext(), nullptr);
        } else {
            // An unsupported type tries nothing: no load, and no attempt that would block a later
            // supported one.
            EXPECT_FALSE(RendererLibrary::IsLoaded());
            EXPECT_FALSE(RendererLibrary::WasLoadAttempted());
            EXPECT_TRUE(typeLog.calls.empty());
        }
        renderer.reset();
        if (c.fileName) {
            EXPECT_FALSE(Nimbara::Platform::IsLibraryLoaded(FakePath(c.fileName).c_str()));
        }
    }
}

TEST_F(RendererBindingTest, UnsupportedTypeLeavesALaterSupportedLoadPossible)
{
    FakeRendererLog otherLog;
    int code = -1;
    auto unsupported = MakeRenderer(4, otherLog, &code);
    EXPECT_EQ(code, 3);
    auto supported = MakeRenderer(5, log, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(RendererLibrary::IsLoaded());
}

TEST_F(RendererBindingTest, MissingFileIsTriedOnceUntilEveryRendererIsGone)
{
    // The file appears after the first attempt: a second Renderer must not try again while the
    // first lives, and the next one after both are gone must.
    TempFolder folder;
    loader.SetRendererLibraryDirPath(folder.Path().c_str());
    int code = -1;
    auto first = MakeRenderer(5, log, &code);
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(RendererLibrary::WasLoadAttempted());
    EXPECT_EQ(first->GetContext(), nullptr);

    std::filesystem::copy_file(FakePath("NimbaraOpenGL32-MT-DLL.so"), folder.Path() + "NimbaraOpenGL32-MT-DLL.so");
    FakeRendererLog secondLog;
    auto second = MakeRenderer(5, secondLog, &code);
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(RendererLibrary::IsLoaded());
    EXPECT_TRUE(secondLog.calls.empty());

    first.reset();
    second.reset();
    EXPECT_FALSE(RendererLibrary::WasLoadAttempted());
    FakeRendererLog thirdLog;
    auto third = MakeRenderer(5, thirdLog, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(thirdLog.Count("SetEnvironment"), 1u);
    third.reset();
}

TEST_F(RendererBindingTest, NoResourceLoaderMeansNoLibrary)
{
    Nimbara::Atmosphere::resourceLoader = nullptr;
    int code = -1;
    auto renderer = MakeRenderer(5, log, &code);
    EXPECT_EQ(code, 3);
    Nimbara::Atmosphere::resourceLoader = &loader;
}

TEST_F(RendererBindingTest, LastRendererUnloadsAndANewOneReloads)
{
    const std::string path = FakePath("NimbaraOpenGL32-MT-DLL.so");
    int code = -1;
    auto first = MakeRenderer(5, log, &code);
    ASSERT_EQ(code, 0);
    FakeRendererLog secondLog;
    auto second = MakeRenderer(5, secondLog, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(RendererLibrary::GetLiveRendererCount(), 2);
    EXPECT_EQ(RendererLibrary::CountBoundEntryPoints(), Nimbara::kBoundRendererExportCount);

    first.reset();
    EXPECT_TRUE(Nimbara::Platform::IsLibraryLoaded(path.c_str()));
    second.reset();
    EXPECT_FALSE(Nimbara::Platform::IsLibraryLoaded(path.c_str()));
    EXPECT_EQ(RendererLibrary::CountBoundEntryPoints(), 0);
    EXPECT_FALSE(RendererLibrary::AreEntryPointsBound());

    FakeRendererLog laterLog;
    auto later = MakeRenderer(5, laterLog, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Nimbara::Platform::IsLibraryLoaded(path.c_str()));
    EXPECT_TRUE(later->HeartBeat());
    EXPECT_EQ(laterLog.Count("HeartBeat"), 1u);
}

TEST_F(RendererBindingTest, ContextsShareTheLibraryButNotTheirHandles)
{
    FakeRendererLog secondLog;
    auto first = MakeRenderer(5, log);
    auto second = MakeRenderer(5, secondLog);
    ASSERT_NE(first->GetContext(), nullptr);
    ASSERT_NE(second->GetContext(), nullptr);
    EXPECT_NE(first->GetContext(), second->GetContext());

    first->ClearDepth();
    second->ClearDepth();
    second->ClearDepth();
    EXPECT_EQ(log.Count("ClearDepth"), 1u);
    EXPECT_EQ(secondLog.Count("ClearDepth"), 2u);
    EXPECT_EQ(log.Last("ClearDepth")->args, (Args{"ctx1"}));
}

TEST_F(RendererBindingTest, AnotherTypeThanTheLoadedOneIsRefused)
{
    int code = -1;
    auto opengl = MakeRenderer(5, log, &code);
    ASSERT_EQ(code, 0);
    FakeRendererLog direct3DLog;
    void* handle = &code;
    Renderer direct3D(nullptr);
    EXPECT_EQ(direct3D.Initialize(2, true, &direct3DLog, &handle, false, false, nullptr), 3);
    // The OpenGL library was not asked to drive Direct3D.
    EXPECT_TRUE(direct3DLog.calls.empty());
    EXPECT_EQ(direct3D.GetContext(), nullptr);
    EXPECT_EQ(handle, &code);
    EXPECT_EQ(RendererLibrary::GetLoadedType(), 5);
}

TEST_F(RendererBindingTest, RefusedEnvironmentGivesFourAndANullContext)
{
    for (bool byVariant : {true, false}) {
        SCOPED_TRACE(byVariant);
        FakeRendererLog refusingLog;
        if (byVariant)
            UseVariant("refuse-environment");
        else
            refusingLog.refuseEnvironment = true;
        Renderer renderer(nullptr);
        void* handle = &refusingLog;
        EXPECT_EQ(renderer.Initialize(5, true, &refusingLog, &handle, false, false, nullptr), 4);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(renderer.GetContext(), nullptr);
        // The frame start is not run after a refusal.
        EXPECT_EQ(refusingLog.Names(), (std::vector<std::string>{"SetEnvironment"}));
        loader.SetRendererLibraryDirPath(nullptr);
    }
}

TEST_F(RendererBindingTest, LibraryWithoutSetEnvironmentIsAccepted)
{
    UseVariant("no-set-environment");
    Renderer renderer(nullptr);
    void* handle = &log;
    EXPECT_EQ(renderer.Initialize(5, true, &log, &handle, false, false, nullptr), 0);
    EXPECT_EQ(handle, &log);
    EXPECT_EQ(renderer.GetContext(), nullptr);
    EXPECT_EQ(RendererLibrary::CountBoundEntryPoints(), Nimbara::kBoundRendererExportCount - 1);
    EXPECT_TRUE(renderer.HeartBeat());
}

TEST_F(RendererBindingTest, MissingOptionalExportFailsOnlyItself)
{
    UseVariant("no-multi-strips");
    int code = -1;
    auto renderer = MakeRenderer(5, log, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(RendererLibrary::CountBoundEntryPoints(), Nimbara::kBoundRendererExportCount - 1);
    Nimbara::NbVector<Nimbara::BindlessStripCommand> commands(2);
    EXPECT_FALSE(renderer->DrawMultiStrips(&commands));
    EXPECT_TRUE(renderer->DrawStripInstanced(nullptr, 0, 4, 4, 2, 0));
    EXPECT_EQ(log.Count("DrawMultiStrips"), 0u);
}

TEST_F(RendererBindingTest, SetEnvironmentReceivesItsThirteenArguments)
{
    struct Case {
        int type;
        const char* vertexFile;
        const char* fragmentFile;
    };
    const Case cases[] = {
        {0, "legacy.vert", "legacy.frag"},
        {5, "gl32.vert", "gl32.frag"},
        {7, "vulkan.vert", "vulkan.frag"},
        {2, "null", "null"},
    };
    Nimbara::Configuration::Set("user-vert-shader-file-opengl", "legacy.vert");
    Nimbara::Configuration::Set("user-frag-shader-file-opengl", "legacy.frag");
    Nimbara::Configuration::Set("user-vert-shader-file-opengl32", "gl32.vert");
    Nimbara::Configuration::Set("user-frag-shader-file-opengl32", "gl32.frag");
    Nimbara::Configuration::Set("user-vert-shader-file-vulkan", "vulkan.vert");
    Nimbara::Configuration::Set("user-frag-shader-file-vulkan", "vulkan.frag");
    Nimbara::Configuration::Set("use-ubos", "yes");
    Nimbara::Configuration::Set("use-gl-depth-range", "no");
    char vertexText[] = "host vertex text";
    Nimbara::Atmosphere::userDefinedVertString = vertexText;
    const Nimbara::NbVector<unsigned int> ids = {4, 9};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        FakeRendererLog typeLog;
        Renderer renderer(nullptr);
        void* handle = nullptr;
        ASSERT_EQ(renderer.Initialize(c.type, false, &typeLog, &handle, true, true, &ids), 0);
        const NimbaraFake::FakeCall* call = typeLog.Last("SetEnvironment");
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->args, (Args{"false", "log", "ptr", "ptr", "host vertex text", "null", "true", c.vertexFile,
                                    c.fragmentFile, "true", "true", "[4,9]", "false"}));
        EXPECT_EQ(typeLog.receivedLoader, &loader);
        EXPECT_EQ(typeLog.receivedAllocator, Nimbara::Allocator::Current());
        // The renderer library allocates through the library's allocator from now on.
        EXPECT_EQ(Info().currentAllocator, Nimbara::Allocator::Current());
    }
    Nimbara::Atmosphere::userDefinedVertString = nullptr;
}

TEST_F(RendererBindingTest, InitializeStartsTheFrame)
{
    log.viewport[0] = 3;
    log.viewport[2] = 1024;
    log.depthRange[0] = 0.25f;
    log.fieldOfView = 0.75;
    log.modelview[3] = 42;
    auto renderer = MakeRenderer(5, log);
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"SetEnvironment", "SetContext", "GetViewport", "GetDepthRange",
                                                     "GetFOV", "GetModelviewMatrix"}));
    int x = 0, y = 0, width = 0, height = 0;
    renderer->GetViewport(x, y, width, height);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(width, 1024);
    float nearDepth = 0, farDepth = 0;
    renderer->GetDepthRange(nearDepth, farDepth);
    EXPECT_EQ(nearDepth, 0.25f);
    double fov = 0;
    renderer->GetFOV(fov);
    EXPECT_EQ(fov, 0.75);
    Nimbara::Matrix4 modelview;
    renderer->GetModelviewMatrix(&modelview);
    EXPECT_EQ(modelview(0, 3), 42);
}

}  // namespace
}  // namespace NimbaraTest
