/*
 * Runs the renderer library against a real target, either a headless OpenGL context or a Vulkan
 * host, and gives tests the same steps for both. SetUp makes the host, and the vulkan pointer then
 * decides how targets are cleared, read back and checked for errors. ClearTarget starts a frame,
 * the test draws, and ReadTarget finishes the last one and returns its pixels. The atmosphere
 * fixture adds a resource folder of links and an initialised atmosphere whose default context does
 * the drawing. TearDown clears the global configuration and puts the previous resource loader
 * back.
 */
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Configuration.h>

#include "TestMatrices.h"
#include <Nimbara/CloudLayerFactory.h>
#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "sky/Sky.h"

#include <Nimbara/Vector4.h>

#include <GL/gl.h>

#include <cmath>
#include <filesystem>

namespace NimbaraTest {

LibraryFrameTest::LibraryFrameTest(int targetWidth, int targetHeight) : width(targetWidth), height(targetHeight) {}

// The skip and assert macros return from this function alone, so a derived SetUp has to check
// IsSkipped, and HasFatalFailure where it matters, before it uses the host.
void LibraryFrameTest::SetUp()
{
    if (DrawingThroughVulkan()) {
        vulkan = std::make_unique<VulkanFrameHost>();
        std::string why;
        if (!vulkan->Start(width, height, why))
            GTEST_SKIP() << "no Vulkan host: " << why;
        return;
    }
    EglContext::Options options;
    options.width = width;
    options.height = height;
    std::string reason;
    egl = EglContext::Create(options, &reason);
    if (!egl)
        GTEST_SKIP() << "no headless OpenGL context: " << reason;
    ASSERT_TRUE(egl->MakeCurrent());
}

// Derived fixtures drop their atmosphere or context before they call this, while the graphics
// context that their renderer objects live in still exists. Here the OpenGL context is released
// from the thread before it is destroyed.
void LibraryFrameTest::TearDown()
{
    Nimbara::Configuration::Clear();
    if (loaderInstalled)
        Nimbara::Atmosphere::resourceLoader = previousLoader;
    loaderInstalled = false;
    if (egl)
        EglContext::ReleaseCurrent();
    egl.reset();
    vulkan.reset();
}

void LibraryFrameTest::UseResourceFolder(const std::string& resourceFolder)
{
    loader.SetResourceDirPath(resourceFolder.c_str());
    // The renderer library comes from the build's resources whatever folder is given, since a
    // folder filled by UseShadersOnly holds only shader files.
    loader.SetRendererLibraryDirPath((std::string(NIMBARA_RESOURCE_DIR) + "gcc/x64/").c_str());
    // Saved on the first call only. A second call would otherwise record the fixture's own loader
    // as the previous one, and TearDown would leave the global pointer on it.
    if (!loaderInstalled)
        previousLoader = Nimbara::Atmosphere::resourceLoader;
    loaderInstalled = true;
    Nimbara::Atmosphere::resourceLoader = &loader;
}

void LibraryFrameTest::UseShadersOnly(std::initializer_list<const char*> files)
{
    const std::string built = std::string(NIMBARA_RESOURCE_DIR) + "Shaders/";
    for (const char* file : files) {
        folder.Write(std::string("Shaders/") + file, ReadFile(built + file));
        // Through Vulkan a program P is read from its modules and their reflection, which the build
        // compiled from P.glsl15 and the other files of P.
        const std::string name = file;
        const std::string suffix = ".glsl15";
        // The length is tested first because the unsigned subtraction would wrap for a short name;
        // compare then answers nonzero when the ending differs. "Glare.glsl15" leaves the program
        // "Glare", while a name such as "Glare-frag" is tried as well and dropped by the exists
        // check if it has no modules.
        if (!vulkan || name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix))
            continue;
        const std::string program = name.substr(0, name.size() - suffix.size());
        for (const char* module : {".vert.spv", ".vert.spv.json", ".frag.spv", ".frag.spv.json"})
            if (std::filesystem::exists(built + program + module))
                folder.Write("Shaders/" + program + module, ReadFile(built + program + module));
    }
    UseResourceFolder(folder.Path());
}

void LibraryFrameTest::LinkBuiltResources(const std::string& overrides)
{
    // The override file is not linked because the folder gets its own below, with the settings of
    // the test.
    for (const auto& entry : std::filesystem::directory_iterator(NIMBARA_RESOURCE_DIR))
        if (entry.path().filename() != "Nimbara.override")
            std::filesystem::create_symlink(entry.path(), folder.Path() + entry.path().filename().string());
    folder.Write("Nimbara.override", overrides);
}

std::unique_ptr<Nimbara::ThreadCameraStreamData>
LibraryFrameTest::MakeLibraryContext(std::initializer_list<std::pair<const char*, const char*>> settings)
{
    // Settings made before this call are lost; those for the start of the renderer go in through
    // the parameter, and others can be set after it returns.
    Nimbara::Configuration::Clear();
    for (const auto& setting : settings)
        Nimbara::Configuration::Set(setting.first, setting.second);
    Nimbara::Atmosphere::enableHDR = false;
    auto context = std::make_unique<Nimbara::ThreadCameraStreamData>(true, 1.0, false);
    if (context->InitializeRenderer(RendererType(), true, vulkan ? vulkan->Environment() : nullptr, false, {}) != 0) {
        ADD_FAILURE() << "the built renderer library did not start";
        return nullptr;
    }
    // The exchange with the Vulkan host goes both ways: its environment is needed to start the
    // renderer, and the renderer's context exists only after that start succeeded.
    if (vulkan)
        vulkan->SetRendererContext(context->GetRendererContext());
    return context;
}

int LibraryFrameTest::InitializeAtmosphere(Nimbara::Atmosphere& atmosphere, const char* resourceFolder)
{
    const int result =
        atmosphere.Initialize(RendererType(), resourceFolder, true, vulkan ? vulkan->Environment() : nullptr);
    Nimbara::ThreadCameraStreamData* defaultContext = atmosphere.GetDefaultThreadCameraStreamData();
    // A failed start skips the wiring and its code is returned unchanged for the test to judge.
    if (result == 0 && vulkan && defaultContext) {
        vulkan->SetRendererContext(defaultContext->GetRendererContext());
        // The Vulkan renderer cannot read the viewport back (it lives in the host's command
        // buffer): a Vulkan host hands it to the atmosphere.
        atmosphere.SetViewport(0, 0, width, height);
    }
    return result;
}

void LibraryFrameTest::SetHostCamera(Nimbara::Atmosphere& atmosphere, const Nimbara::Matrix4& view,
                                     const Nimbara::Matrix4& projection)
{
    double host[16];
    ColumnMajor(view, host);
    atmosphere.SetCameraMatrix(host);
    // Only the projection depends on the graphics API, through its clip-space depth; the view
    // matrix is the same for both.
    ColumnMajor(HostProjection(projection), host);
    atmosphere.SetProjectionMatrix(host);
}

// Tests write OpenGL projections, with clip-space depth from -w to w. Vulkan keeps 0 to w, so
// without the conversion the nearest part of the scene would be clipped.
Nimbara::Matrix4 LibraryFrameTest::HostProjection(const Nimbara::Matrix4& projection)
{
    return DrawingThroughVulkan() ? VulkanFrameHost::ToVulkanDepth(projection) : projection;
}

void LibraryFrameTest::ExpectNoRendererErrors() const
{
    if (vulkan) {
        EXPECT_EQ(vulkan->ValidationErrors(), 0u) << vulkan->ValidationReport();
        return;
    }
    // glGetError returns a recorded error and clears it, so this also catches a failure from any
    // earlier call that nobody has queried yet.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

void LibraryFrameTest::ClearTarget(float red, float green, float blue) const
{
    if (vulkan) {
        vulkan->BeginFrame(red, green, blue);
        return;
    }
    // The viewport is reset because drawing into a render texture may have left another size.
    glViewport(0, 0, width, height);
    // The target stores 8-bit steps: 0.25, 0.5 and 0.75 read back as 64, 128 and 191, with alpha
    // 255.
    glClearColor(red, green, blue, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

std::vector<uint8_t> LibraryFrameTest::ReadTarget() const
{
    if (vulkan)
        return vulkan->EndFrame();
    glFinish();
    ExpectNoRendererErrors();
    return egl->ReadPixels();
}

std::vector<uint8_t> LibraryFrameTest::ReadRenderTexture(void* texture, int textureWidth, int textureHeight) const
{
    std::vector<uint8_t> rgba;
    // Through Vulkan nothing is read, so the size check at the end fails the test. For OpenGL the
    // pointer's value is itself the texture name.
    if (!vulkan) {
        rgba.resize(static_cast<size_t>(textureWidth) * textureHeight * 4);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<uintptr_t>(texture)));
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // Emptying the buffer turns a GL error into a size mismatch, which the check below
        // reports.
        if (glGetError() != GL_NO_ERROR)
            rgba.clear();
    }
    EXPECT_EQ(rgba.size(), static_cast<size_t>(textureWidth) * textureHeight * 4) << "the texture was not read";
    return rgba;
}

// Row 0 is the bottom row. At a width of 160, pixel (3, 2) starts at byte 4 * (2 * 160 + 3) =
// 1292. The coordinates must lie inside the target, as nothing checks them here.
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
    // An empty buffer is no match, so a failed read cannot pass for a uniform picture.
    return !rgba.empty();
}

std::string LibraryFrameTest::CompareTargetWithGolden(const std::string& name, const std::vector<uint8_t>& rgba,
                                                      const GoldenTolerance& tolerance) const
{
    if (vulkan)
        return CompareAcrossRenderers(name, rgba, width, height, tolerance.acrossRenderers);
    return CompareWithGolden(name, rgba, width, height, tolerance);
}

LibraryAtmosphereTest::LibraryAtmosphereTest(int targetWidth, int targetHeight, std::string overrides)
    : LibraryFrameTest(targetWidth, targetHeight), overrideText(std::move(overrides))
{
}

void LibraryAtmosphereTest::SetUp()
{
    LibraryFrameTest::SetUp();
    // Without this return a skipped test would go on to start an atmosphere with no host behind
    // it.
    if (IsSkipped() || HasFatalFailure())
        return;
    LinkBuiltResources(overrideText);
    atmosphere = std::make_unique<Nimbara::Atmosphere>();
    ASSERT_EQ(InitializeAtmosphere(*atmosphere, folder.Path().c_str()), 0);
    context = atmosphere->GetDefaultThreadCameraStreamData();
    ASSERT_NE(context, nullptr);
}

void LibraryAtmosphereTest::TearDown()
{
    // The atmosphere goes first, while the host is still there; context pointed at its default
    // stream data and is dead from here on.
    atmosphere.reset();
    context = nullptr;
    LibraryFrameTest::TearDown();
}

Nimbara::CloudLayer* LibraryAtmosphereTest::AddSquareCloudLayer(Nimbara::CloudTypes type, double size,
                                                                double baseAltitude, double thickness,
                                                                std::optional<double> density, double east,
                                                                double north)
{
    Nimbara::CloudLayer* layer = Nimbara::CloudLayerFactory::Create(type, atmosphere.get());
    if (!layer) {
        ADD_FAILURE() << "the factory made no layer of type " << type;
        return nullptr;
    }
    layer->SetBaseWidth(size);
    layer->SetBaseLength(size);
    layer->SetThickness(thickness);
    // Without a value the layer keeps the density the factory gave it.
    if (density)
        layer->SetDensity(*density);
    layer->SetBaseAltitude(baseAltitude, false, context);
    if (east != 0 || north != 0)
        layer->SetLayerPosition(east, north, context);
    // Seeding follows the size, thickness, density and position calls, so it works with the final
    // values. The layer still belongs to this function here, which is why a failed seed deletes
    // it.
    if (!layer->SeedClouds(*atmosphere, context)) {
        ADD_FAILURE() << "the layer of type " << type << " did not seed";
        delete layer;
        return nullptr;
    }
    atmosphere->GetConditions()->AddCloudLayer(layer);
    return layer;
}

void LibraryAtmosphereTest::LookNorthAndUp(double elevationDegrees, double fovDegrees)
{
    const double pi = 3.14159265358979323846;
    // Pitch R_x(-e) of a camera facing -z (north); a symmetric perspective of cot(fov / 2).
    const double e = elevationDegrees * pi / 180, ce = std::cos(e), se = std::sin(e);
    // The rows turn the direction (0, se, -ce), north and e upward, into (0, 0, -1), the middle of
    // the picture.
    const double view[16] = {1, 0, 0, 0, 0, ce, se, 0, 0, -se, ce, 0, 0, 0, 0, 1};
    // fovDegrees * pi / 360 is half the angle in radians: 60 degrees gives t = 1 / tan(30
    // degrees), about 1.73. The same t serves both axes, so the picture is undistorted only on a
    // square target.
    const double t = 1 / std::tan(fovDegrees * pi / 360), n = 1, f = 1e6;
    const double projection[16] = {t, 0, 0, 0, 0, t, 0, 0, 0, 0, -(f + n) / (f - n), -2 * f * n / (f - n), 0, 0, -1, 0};
    SetHostCamera(*atmosphere, Nimbara::Matrix4(view), Nimbara::Matrix4(projection));
}

std::vector<uint8_t> LibraryAtmosphereTest::DrawFrames(int frames)
{
    // Each frame starts from black, so the earlier ones affect the returned pixels only through
    // what the atmosphere keeps between frames.
    for (int frame = 0; frame < frames; ++frame) {
        ClearTarget(0, 0, 0);
        EXPECT_TRUE(atmosphere->DrawSky(true, false, 0, true, true, true, nullptr, 0, 0));
        EXPECT_TRUE(atmosphere->DrawObjects(true, true, true, 0, false, nullptr, true, false, true, false));
    }
    return ReadTarget();
}

double LibraryAtmosphereTest::UpperBlueness(const std::vector<uint8_t>& rgba) const
{
    double sum = 0;
    int count = 0;
    // Rows count from the bottom, so the upper half starts at height / 2. A grey pixel adds 0, one
    // of (60, 90, 150) adds 90, and a reddish one lowers the mean.
    for (int y = height / 2; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = PixelOf(rgba, x, y);
            sum += p[2] - p[0];
            ++count;
        }
    return count ? sum / count : 0;
}

CloudPictureTest::CloudPictureTest() : LibraryAtmosphereTest(64, 64, "do-refraction = false\n") {}

void CloudPictureTest::SetUp()
{
    LibraryAtmosphereTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_NE(context->GetSky(), nullptr);
    const double pi = 3.14159265358979323846;
    // Angles are elevation, then azimuth clockwise from north, in radians. The sun stands 50
    // degrees up in the south-east, behind the camera that Draw points north.
    context->GetSky()->GetEphemeris()->ForceSunPositionHoriz(50 * pi / 180, 135 * pi / 180);
}

std::vector<uint8_t> CloudPictureTest::Draw()
{
    // Set on each call, so a camera left by the test has no effect. The 70-degree view centred at
    // 25 degrees spans elevations from -10 to 60 degrees.
    LookNorthAndUp(25, 70);
    return DrawFrames(2);
}

FlatQuad::FlatQuad(Nimbara::ThreadCameraStreamData* owner, void* flatShader, float x0, float y0, float x1, float y1)
    : context(owner), shader(flatShader)
{
    Nimbara::BufferUsage usage;
    usage.createNow = true;
    vertices = std::make_unique<Nimbara::VertexBuffer>(4, "flat quad", context, usage);
    indices = std::make_unique<Nimbara::IndexBuffer>(4, "flat quad indices", context, usage);
    if (vertices->LockBuffer()) {
        if (Nimbara::Vertex* v = vertices->GetVertices()) {
            // This order suits a triangle strip: the indices 0 to 3 give two triangles that share
            // the edge between corners 1 and 2 and fill the rectangle.
            const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
            for (int i = 0; i < 4; ++i) {
                v[i].SetPosition(corners[i][0], corners[i][1], 0, 1);
                v[i].SetColor(Nimbara::Color(0, 0, 0, 1));
                v[i].SetUV(0, 0);
            }
        }
        // The unlock pairs with the successful lock, even when no vertex pointer came back.
        vertices->UnlockBuffer();
    }
    if (indices->LockBuffer()) {
        if (unsigned int* i = indices->GetIndices())
            for (unsigned int k = 0; k < 4; ++k)
                i[k] = k;
        indices->UnlockBuffer();
    }
}

// Defined here, where the buffer classes are complete, as deleting them needs. The shader is
// borrowed, and whoever loaded it deletes it.
FlatQuad::~FlatQuad() = default;

// Depth state is left as it is, so a caller that wants the quad to hide things enables depth reads
// and writes first.
void FlatQuad::Draw()
{
    Nimbara::Renderer* renderer = context->GetRendererIfCreated();
    renderer->BindShader(shader);
    renderer->SetConstantVector4(shader, "nb_color", Nimbara::Vector4(0, 0, 0, 1));
    vertices->DrawIndexedStrip(*indices, true);
    renderer->UnbindShader();
}

}  // namespace NimbaraTest
