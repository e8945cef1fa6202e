#include "PrecipitationShaders.h"

#include "renderer/Renderer.h"

namespace Nimbara {

PrecipitationShaders::PrecipitationShaders(ThreadCameraStreamData* context) : ShaderSet(context)
{
    Renderer* renderer = GetRenderer();
    if (!renderer || !renderer->SupportsGPUParticles())
        return;
    const int type = renderer->GetRendererType();
    if (type == 5 || type == 7) {
        rain.Fill(renderer, Load("Shaders/Particle-instanced.cg"));
        sleet.Fill(renderer, Load("Shaders/Particle-instanced-sleet.cg"));
        snow.Fill(renderer, Load("Shaders/Particle-instanced-snow.cg"));
    }
    if (type != 7)
        particleShader = Load("Shaders/Particle.cg");
}

PrecipitationShaders::~PrecipitationShaders()
{
    // Every shader loaded above goes, the instanced ones on Vulkan as well as on OpenGL.
    Delete(particleShader);
    Delete(rain.shader);
    Delete(sleet.shader);
    Delete(snow.shader);
}

}  // namespace Nimbara
