// What the tests of the library's own drawing over the built OpenGL renderer library share: a
// current llvmpipe context of a chosen size, the library's resource loader pointed at a folder of
// the test's own (a few shader files copied from the built resource folder, or the whole folder
// seen through links with an override file), a host-side context on the built renderer, the host's
// camera of an Atmosphere, and the read-back of the target for pixel checks and golden images; and
// a whole Atmosphere on the built resources with the frame, cloud layer and colour helpers of the
// cloud pictures.
#pragma once

#include "EglContext.h"
#include "GoldenImage.h"
#include "TempFolder.h"
#include "VulkanFrameHost.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/ResourceLoader.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Nimbara {
class IndexBuffer;
class ThreadCameraStreamData;
class VertexBuffer;
}  // namespace Nimbara

namespace NimbaraTest {

class LibraryFrameTest : public ::testing::Test
{
protected:
    explicit LibraryFrameTest(int targetWidth = 64, int targetHeight = 64);
    // Makes a context of the chosen size current, or skips the test.
    void SetUp() override;
    // Puts the previous resource loader back, clears the configuration and ends the context.
    void TearDown() override;

    // Points Atmosphere::resourceLoader at `resourceFolder`, renderer libraries still from the
    // built renderer folder.
    void UseResourceFolder(const std::string& resourceFolder);
    // Copies these files of the built "Shaders/" folder into `folder`'s, and uses `folder`.
    void UseShadersOnly(std::initializer_list<const char*> files);
    // Fills `folder` with links to every entry of the built resource folder but
    // "Nimbara.override", and writes an override file of `overrides` there.
    void LinkBuiltResources(const std::string& overrides);

    // A host-side context on the built renderer library (RendererType()), made with HDR off and a
    // configuration holding only `settings` (key, value); null (and a failed test) when the
    // renderer does not start.
    std::unique_ptr<Nimbara::ThreadCameraStreamData>
    MakeLibraryContext(std::initializer_list<std::pair<const char*, const char*>> settings = {});

    // The renderer library the frames are drawn through: 7 (Vulkan) with
    // NIMBARA_TEST_RENDERER=vulkan, else 5 (OpenGL).
    int RendererType() const { return vulkan ? 7 : 5; }
    // Atmosphere::Initialize on that renderer with the host's environment record, then what a
    // Vulkan host does after it (hands over the viewport, records for the default context).
    int InitializeAtmosphere(Nimbara::Atmosphere& atmosphere, const char* resourceFolder);

    // Hands `view` and `projection` (row-major, column vectors) to the atmosphere as a host does
    // (through Vulkan, the projection in Vulkan's depth range).
    static void SetHostCamera(Nimbara::Atmosphere& atmosphere, const Nimbara::Matrix4& view,
                              const Nimbara::Matrix4& projection);
    // An OpenGL projection (depth -1 .. 1) as the host's camera takes it: through Vulkan turned into
    // Vulkan's depth range (0 .. 1).
    static Nimbara::Matrix4 HostProjection(const Nimbara::Matrix4& projection);
    // Expects no renderer error so far: no GL error, or no validation report through Vulkan.
    void ExpectNoRendererErrors() const;
    // Sets the viewport to the whole target and clears colour and depth.
    void ClearTarget(float red, float green, float blue) const;
    // Waits for the frame, expects no renderer error and returns the target's RGBA bytes, bottom row
    // first (through Vulkan this ends the frame ClearTarget began).
    std::vector<uint8_t> ReadTarget() const;
    // The RGBA bytes of level 0 of the 2D texture of a render texture (its texture handle), row 0
    // first; empty (and a failed test) when it cannot be read (always through Vulkan, whose render
    // textures cannot be copied back).
    std::vector<uint8_t> ReadRenderTexture(void* texture, int textureWidth, int textureHeight) const;
    // The RGBA bytes of pixel (x, y from the lower left) of an image the size of the target.
    const uint8_t* PixelOf(const std::vector<uint8_t>& rgba, int x, int y) const;
    // Whether every pixel of the image has this colour.
    static bool AllPixelsAre(const std::vector<uint8_t>& rgba, const uint8_t (&expected)[4]);
    // CompareWithGolden for an image the size of the target.
    std::string CompareTargetWithGolden(const std::string& name, const std::vector<uint8_t>& rgba,
                                        const GoldenTolerance& tolerance) const;

    int width;
    int height;
    std::unique_ptr<EglContext> egl;
    // With NIMBARA_TEST_RENDERER=vulkan: the Vulkan host the frames are drawn by (no EGL context).
    std::unique_ptr<VulkanFrameHost> vulkan;
    TempFolder folder;
    Nimbara::ResourceLoader loader;

private:
    bool loaderInstalled = false;
    Nimbara::ResourceLoader* previousLoader = nullptr;
};

// A whole Atmosphere initialised on the built renderer library (RendererType()) over `folder`, which
// holds the built resources through links and an override file of the given text; `context` is
// its default context.
class LibraryAtmosphereTest : public LibraryFrameTest
{
protected:
    LibraryAtmosphereTest(int targetWidth, int targetHeight, std::string overrides);
    // Makes the context current (or skips), links the resources and initialises the atmosphere.
    void SetUp() override;
    // Ends the atmosphere before the context.
    void TearDown() override;

    // Makes a finite layer of `type` by the factory, `size` metres square centred on the origin
    // (or `east`, `north` metres off it), its base at `baseAltitude` metres and `thickness` metres
    // thick, of `density` where given; seeds it in `context` and hands it to the conditions (which
    // own it). Null, and a failed test, when it cannot be made or seeded.
    Nimbara::CloudLayer* AddSquareCloudLayer(Nimbara::CloudTypes type, double size, double baseAltitude,
                                             double thickness, std::optional<double> density = std::nullopt,
                                             double east = 0, double north = 0);
    // Points the host camera north (world x east, y up, z south), `elevationDegrees` above the
    // horizon, with a vertical field of view of `fovDegrees`, near plane 1 m and far plane 1e6 m.
    void LookNorthAndUp(double elevationDegrees, double fovDegrees);
    // Draws `frames` whole frames (sky, then objects), each on a target cleared to black, and
    // returns the last one's pixels.
    std::vector<uint8_t> DrawFrames(int frames);
    // Mean of blue minus red over the upper half of an image the size of the target, 8-bit steps.
    double UpperBlueness(const std::vector<uint8_t>& rgba) const;

    std::unique_ptr<Nimbara::Atmosphere> atmosphere;
    Nimbara::ThreadCameraStreamData* context = nullptr;

private:
    std::string overrideText;
};

// The scene of the cloud layer pictures: a 64 x 64 target, no refraction, the sun 50 degrees up
// in the south-east (azimuth 135 degrees), behind the camera, which looks north 25 degrees up with
// a 70 degree field of view.
class CloudPictureTest : public LibraryAtmosphereTest
{
protected:
    CloudPictureTest();
    void SetUp() override;
    // Draws two frames of the scene and returns the last one's pixels.
    std::vector<uint8_t> Draw();
};

// A black quad at depth 0.5 over a rectangle of clip space (x0, y0) .. (x1, y1), drawn through a
// context with the flat test program ("Shaders/Test/Flat.cg", which the caller loaded): what a
// host's own scene puts in front of the sky.
class FlatQuad
{
public:
    FlatQuad(Nimbara::ThreadCameraStreamData* context, void* flatShader, float x0, float y0, float x1, float y1);
    ~FlatQuad();
    FlatQuad(const FlatQuad&) = delete;
    FlatQuad& operator=(const FlatQuad&) = delete;
    // Draws the quad with the renderer's current depth state.
    void Draw();

private:
    Nimbara::ThreadCameraStreamData* context;
    void* shader;
    std::unique_ptr<Nimbara::VertexBuffer> vertices;
    std::unique_ptr<Nimbara::IndexBuffer> indices;
};

}  // namespace NimbaraTest
