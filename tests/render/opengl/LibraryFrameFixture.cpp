#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>

#include "TestMatrices.h"
#include "core/ThreadCameraStreamData.h"

#include <GL/gl.h>

#include <filesystem>

namespace NimbaraTest {

LibraryFrameTest::LibraryFrameTest(int targetWidth, int targetHeight) : width(targetWidth), height(targetHeight) {}

void LibraryFrameTest::SetUp()
{
    EglContext::Options options;
    options.width = width;
    options.height = height;
    std::string reason;
    egl = EglContext::Create(options, &reason);
    if (!egl)
        GTEST_SKIP() << "no headless OpenGL context: " << reason;
    ASSERT_TRUE(egl->MakeCurrent());
}

void LibraryFrameTest::TearDown()
{
    Nimbara::Configuration::Clear();
    if (loaderInstalled)
        Nimbara::Atmosphere::resourceLoader = previousLoader;
    loaderInstalled = false;
    if (egl)
        EglContext::ReleaseCurrent();
    egl.reset();
}

void LibraryFrameTest::UseResourceFolder(const std::string& resourceFolder)
{
    loader.SetResourceDirPath(resourceFolder.c_str());
    loader.SetRendererLibraryDirPath((std::string(NIMBARA_RESOURCE_DIR) + "gcc/x64/").c_str());
    if (!loaderInstalled)
        previousLoader = Nimbara::Atmosphere::resourceLoader;
    loaderInstalled = true;
    Nimbara::Atmosphere::resourceLoader = &loader;
}

void LibraryFrameTest::UseShadersOnly(std::initializer_list<const char*> files)
{
    for (const char* file : files)
        folder.Write(std::string("Shaders/") + file, ReadFile(std::string(NIMBARA_RESOURCE_DIR) + "Shaders/" + file));
    UseResourceFolder(folder.Path());
}

void LibraryFrameTest::LinkBuiltResources(const std::string& overrides)
{
    for (const auto& entry : std::filesystem::directory_iterator(NIMBARA_RESOURCE_DIR))
        if (entry.path().filename() != "Nimbara.override")
            std::filesystem::create_symlink(entry.path(), folder.Path() + entry.path().filename().string());
    folder.Write("Nimbara.override", overrides);
}

std::unique_ptr<Nimbara::ThreadCameraStreamData>
LibraryFrameTest::MakeLibraryContext(std::initializer_list<std::pair<const char*, const char*>> settings)
{
    Nimbara::Configuration::Clear();
    for (const auto& setting : settings)
        Nimbara::Configuration::Set(setting.first, setting.second);
    Nimbara::Atmosphere::enableHDR = false;
    auto context = std::make_unique<Nimbara::ThreadCameraStreamData>(true, 1.0, false);
    if (context->InitializeRenderer(5, true, nullptr, false, {}) != 0) {
        ADD_FAILURE() << "the built renderer library did not start";
        return nullptr;
    }
    return context;
}

void LibraryFrameTest::SetHostCamera(Nimbara::Atmosphere& atmosphere, const Nimbara::Matrix4& view,
                                     const Nimbara::Matrix4& projection)
{
    double host[16];
    ColumnMajor(view, host);
    atmosphere.SetCameraMatrix(host);
    ColumnMajor(projection, host);
    atmosphere.SetProjectionMatrix(host);
}

void LibraryFrameTest::ClearTarget(float red, float green, float blue) const
{
    glViewport(0, 0, width, height);
    glClearColor(red, green, blue, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

std::vector<uint8_t> LibraryFrameTest::ReadTarget() const
{
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return egl->ReadPixels();
}

const uint8_t* LibraryFrameTest::PixelOf(const std::vector<uint8_t>& rgba, int x, int y) const
{
    return &rgba[4 * (static_cast<size_t>(y) * width + x)];
}

bool LibraryFrameTest::AllPixelsAre(const std::vector<uint8_t>& rgba, const uint8_t (&expected)[4])
{
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            if (rgba[i + c] != expected[c])
                return false;
    return !rgba.empty();
}

std::string LibraryFrameTest::CompareTargetWithGolden(const std::string& name, const std::vector<uint8_t>& rgba,
                                                      const GoldenTolerance& tolerance) const
{
    return CompareWithGolden(name, rgba, width, height, tolerance);
}

}  // namespace NimbaraTest
