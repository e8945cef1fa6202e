// Rain over the built OpenGL renderer library (llvmpipe) with the shipped resources: the particle
// programs build and read their constants, and a frame with rain falling runs clean.
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>

#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "weather/PrecipitationManager.h"
#include "weather/Rain.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using RainGL = NimbaraTest::CloudPictureTest;

TEST_F(RainGL, ThePlainParticleProgramBuildsAndReadsItsConstants)
{
    Nimbara::Renderer* renderer = context->GetRendererIfCreated();
    ASSERT_NE(renderer, nullptr);
    void* shader = renderer->LoadShaderFromFile("Shaders/Particle.cg", nullptr);
    ASSERT_NE(shader, nullptr);
    for (const char* name : {"nb_modelViewProj", "nb_lightingColor", "nb_outputScale", "nb_tex2D"})
        EXPECT_NE(renderer->GetConstantLocation(shader, name), -1) << name;
    renderer->DeleteShader(shader);
}

TEST_F(RainGL, TheInstancedRainProgramBuildsWhereGPUParticlesAre)
{
    Nimbara::Renderer* renderer = context->GetRendererIfCreated();
    ASSERT_NE(renderer, nullptr);
    if (!renderer->SupportsGPUParticles())
        GTEST_SKIP() << "the renderer draws no GPU particles here (bindless textures or 64-bit integers missing)";
    void* shader = renderer->LoadShaderFromFile("Shaders/Particle-instanced.cg", nullptr);
    ASSERT_NE(shader, nullptr);
    for (const char* name : {"nb_proj", "nb_cameraModelView", "nb_rotateTranslate", "nb_scale", "nb_outputScale"})
        EXPECT_NE(renderer->GetConstantLocation(shader, name), -1) << name;
    renderer->DeleteShader(shader);
}

TEST_F(RainGL, AFrameWithHeavyRainRunsWithoutGLErrors)
{
    atmosphere->GetConditions()->SetPrecipitation(1, 30, 0, 0, false);
    // ReadTarget expects no GL error after the frames.
    const std::vector<uint8_t> rain = Draw();
    ASSERT_EQ(rain.size(), static_cast<size_t>(width) * height * 4);
    Nimbara::Rain* effect = context->GetPrecipitationManager()->GetRain(0, context);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetIntensity(), 30);
    // The brightness table of the shipped resources was read.
    EXPECT_GT(effect->GetStreakColor(0)[0], 0.0f);
}

}  // namespace
