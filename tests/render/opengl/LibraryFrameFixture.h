// What the tests of the library's own drawing over the built OpenGL renderer library share: a
// current llvmpipe context of a chosen size, the library's resource loader pointed at a folder of
// the test's own (a few shader files copied from the built resource folder, or the whole folder
// seen through links with an override file), a host-side context on the built renderer, the host's
// camera of an Atmosphere, and the read-back of the target for pixel checks and golden images.
#pragma once

#include "EglContext.h"
#include "GoldenImage.h"
#include "TempFolder.h"

#include <Nimbara/Matrix4.h>
#include <Nimbara/ResourceLoader.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Nimbara {
class Atmosphere;
class ThreadCameraStreamData;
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

    // A host-side context on the built renderer library (type 5), made with HDR off and a
    // configuration holding only `settings` (key, value); null (and a failed test) when the
    // renderer does not start.
    std::unique_ptr<Nimbara::ThreadCameraStreamData>
    MakeLibraryContext(std::initializer_list<std::pair<const char*, const char*>> settings = {});

    // Hands `view` and `projection` (row-major, column vectors) to the atmosphere as a host does.
    static void SetHostCamera(Nimbara::Atmosphere& atmosphere, const Nimbara::Matrix4& view,
                              const Nimbara::Matrix4& projection);
    // Sets the viewport to the whole target and clears colour and depth.
    void ClearTarget(float red, float green, float blue) const;
    // Waits for GL, expects no GL error and returns the target's RGBA bytes, bottom row first.
    std::vector<uint8_t> ReadTarget() const;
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
    TempFolder folder;
    Nimbara::ResourceLoader loader;

private:
    bool loaderInstalled = false;
    Nimbara::ResourceLoader* previousLoader = nullptr;
};

}  // namespace NimbaraTest
