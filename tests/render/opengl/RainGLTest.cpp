// Rain over the built OpenGL renderer library (llvmpipe) with the shipped resources: the particle
// programs build and read their constants, and a frame with rain falling runs clean.
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>

#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "shaders/PrecipitationShaders.h"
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

// The particles are drawn one by one with the plain program wherever they are not drawn instanced,
// so every kind of precipitation shows on an OpenGL renderer without GPU particles (llvmpipe has no
// bindless textures) as well as on one with them.
TEST_F(RainGL, EveryKindOfPrecipitationChangesTheFrame)
{
    const std::vector<uint8_t> dry = Draw();
    ASSERT_EQ(dry.size(), static_cast<size_t>(width) * height * 4);
    struct Case {
        int type;
        const char* name;
    };
    for (const Case& c : {Case{1, "rain"}, Case{2, "dry snow"}, Case{3, "wet snow"}, Case{4, "sleet"}}) {
        SCOPED_TRACE(c.name);
        atmosphere->GetConditions()->SetPrecipitation(c.type, 30, 0, 0, false);
        const std::vector<uint8_t> wet = Draw();
        atmosphere->GetConditions()->SetPrecipitation(0, 0, 0, 0, false);
        ASSERT_EQ(wet.size(), dry.size());
        int changed = 0;
        for (size_t i = 0; i + 3 < dry.size(); i += 4)
            if (dry[i] != wet[i] || dry[i + 1] != wet[i + 1] || dry[i + 2] != wet[i + 2])
                ++changed;
        // Heavy precipitation crosses most of a 64 x 64 view; an undrawn one changes nothing.
        EXPECT_GT(changed, width * height / 4);
    }
    EXPECT_NE(context->GetPrecipitationShaders()->GetParticleShader(), nullptr);
}

}  // namespace
