// A stratus deck seen from below in a daytime sky, drawn by a whole frame over the built OpenGL
// renderer library (llvmpipe) with the shipped resources: the deck's program builds and reads its
// constants, the grey deck takes the blue out of the sky above the camera, and the picture matches
// its golden (regenerate with NIMBARA_ACCEPT_GOLDENS=1, see GoldenImage.h).
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/CloudLayer.h>

#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using StratusGL = NimbaraTest::CloudPictureTest;

TEST_F(StratusGL, TheDeckProgramBuildsAndReadsItsConstants)
{
    Nimbara::Renderer* renderer = context->GetRendererIfCreated();
    ASSERT_NE(renderer, nullptr);
    void* shader = renderer->LoadShaderFromFile("Shaders/Stratiform.cg", nullptr);
    ASSERT_NE(shader, nullptr);
    for (const char* name : {"nb_modelViewProj", "nb_modelView", "nb_cameraPos", "nb_fogColorAndDensity", "nb_sunColor",
                             "nb_fadeAndDisplacementFactor", "nb_outputScale"})
        EXPECT_NE(renderer->GetConstantLocation(shader, name), -1) << name;
    renderer->DeleteShader(shader);
}

TEST_F(StratusGL, ADeckSeenFromBelowGreysTheSkyAndMatchesItsGolden)
{
    const std::vector<uint8_t> clear = Draw();
    // A finite deck 60 km square from 1500 to 1800 m, centred on the camera.
    ASSERT_NE(AddSquareCloudLayer(Nimbara::STRATUS, 60000, 1500, 300, 0.8), nullptr);
    const std::vector<uint8_t> deck = Draw();
    ASSERT_EQ(deck.size(), static_cast<size_t>(width) * height * 4);
    EXPECT_LT(UpperBlueness(deck), UpperBlueness(clear) - 5);
    // llvmpipe rasterises the same way everywhere; the tolerance absorbs the last bits of the
    // transcendental functions of the sky, phase lookup and fog (3 steps) on a few pixels.
    EXPECT_EQ(CompareTargetWithGolden("stratus-below", deck, {3, 0.01}), "");
}

}  // namespace
