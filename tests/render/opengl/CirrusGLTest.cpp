// A cirrus sheet over a daytime sky, drawn by a whole frame over the built OpenGL renderer
// library (llvmpipe) with the shipped resources: the sheet's program builds and reads its
// constants, the sheet whitens the blue sky where it lies, and the picture matches its golden
// (regenerate with NIMBARA_ACCEPT_GOLDENS=1, see GoldenImage.h).
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/CloudLayer.h>

#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CirrusGL = NimbaraTest::CloudPictureTest;

TEST_F(CirrusGL, TheSheetProgramBuildsAndReadsItsConstants)
{
    Nimbara::Renderer* renderer = context->GetRendererIfCreated();
    ASSERT_NE(renderer, nullptr);
    void* shader = renderer->LoadShaderFromFile("Shaders/CirrusHDR.cg", nullptr);
    ASSERT_NE(shader, nullptr);
    for (const char* name : {"nb_modelView", "nb_modelViewProj", "nb_fogColorAndDensity", "nb_lightingColor",
                             "nb_textureOffset", "nb_outputScale", "nb_lightDirection", "nb_directColor"})
        EXPECT_NE(renderer->GetConstantLocation(shader, name), -1) << name;
    renderer->DeleteShader(shader);
}

TEST_F(CirrusGL, ACirrusSheetWhitensTheDaytimeSkyAndMatchesItsGolden)
{
    const std::vector<uint8_t> clear = Draw();
    // A finite cirrus layer 60 km square at 4000 m, centred on the camera.
    ASSERT_NE(AddSquareCloudLayer(Nimbara::CIRRUS, 60000, 4000, 300), nullptr);
    const std::vector<uint8_t> cirrus = Draw();
    ASSERT_EQ(cirrus.size(), static_cast<size_t>(width) * height * 4);
    // White ice crystals over a blue sky: the sheet takes blue out of the upper picture.
    EXPECT_LT(UpperBlueness(cirrus), UpperBlueness(clear) - 1);
    // llvmpipe rasterises the same way everywhere; the tolerance absorbs the last bits of the
    // transcendental functions of the sky and fog (3 steps) on a few pixels.
    EXPECT_EQ(CompareTargetWithGolden("cirrus-day", cirrus, {3, 0.01}), "");
}

}  // namespace
