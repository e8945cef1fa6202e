// A stratocumulus volume seen from below in a daytime sky, drawn by a whole frame over the built
// OpenGL renderer library (llvmpipe) with the shipped resources: both volume programs build and
// read their constants, the lit deck takes the blue out of the sky above the camera, and the
// picture matches its golden (regenerate with NIMBARA_ACCEPT_GOLDENS=1, see GoldenImage.h).
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using StratocumulusVolumeGL = NimbaraTest::CloudPictureTest;

TEST_F(StratocumulusVolumeGL, BothVolumeProgramsBuildAndReadTheirConstants)
{
    Nimbara::Renderer* renderer = context->GetRendererIfCreated();
    ASSERT_NE(renderer, nullptr);
    for (const char* program : {"Shaders/Stratocumulus.cg", "Shaders/StratocumulusHDR.cg"}) {
        SCOPED_TRACE(program);
        void* shader = renderer->LoadShaderFromFile(program, nullptr);
        ASSERT_NE(shader, nullptr);
        for (const char* name : {"nb_projectionMatrix", "nb_cameraTexCoords", "nb_voxelDimensions", "nb_lightColor",
                                 "nb_skyLightColor", "nb_multipleScatteringTerm", "nb_extinctionCoefficient",
                                 "nb_originTexCoords", "nb_fogColorAndDensity", "nb_outputScale", "nb_roundCenter"})
            EXPECT_NE(renderer->GetConstantLocation(shader, name), -1) << name;
        renderer->DeleteShader(shader);
    }
}

TEST_F(StratocumulusVolumeGL, ADeckSeenFromBelowGreysTheSkyAndMatchesItsGolden)
{
    const std::vector<uint8_t> clear = Draw();
    // A bounded deck 30 km square from 1200 m, 600 m thick, centred on the camera.
    // The deck's clouds come from the process-wide generator, which the sky and the context's
    // precipitation have drawn from before: a fixed seed makes them repeatable.
    atmosphere->GetRandomNumberGenerator()->SetSeed(1);
    ASSERT_NE(AddSquareCloudLayer(Nimbara::STRATOCUMULUS, 30000, 1200, 600, 0.7), nullptr);
    const std::vector<uint8_t> deck = Draw();
    ASSERT_EQ(deck.size(), static_cast<size_t>(width) * height * 4);
    EXPECT_LT(UpperBlueness(deck), UpperBlueness(clear) - 5);
    // llvmpipe rasterises the same way everywhere; the tolerance absorbs the last bits of the
    // exponentials of the march and the sky (3 steps) on a few pixels.
    EXPECT_EQ(CompareTargetWithGolden("stratocumulus-volume-below", deck, {3, 0.01}), "");
}

}  // namespace
