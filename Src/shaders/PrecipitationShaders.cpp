#include "PrecipitationShaders.h"

#include "renderer/Renderer.h"

namespace Nimbara {

PrecipitationShaders::PrecipitationShaders(ThreadCameraStreamData* context) : ShaderSet(context)
{
    Renderer* renderer = GetRenderer();
    if (!renderer)
        return;
    const int type = renderer->GetRendererType();
    if (renderer->SupportsGPUParticles() && (type == 5 || type == 7)) {
        rain.Fill(renderer, Load("Shaders/Particle-instanced.cg"));
        sleet.Fill(renderer, Load("Shaders/Particle-instanced-sleet.cg"));
        snow.Fill(renderer, Load("Shaders/Particle-instanced-snow.cg"));
    }
    // The plain program draws the particles one by one wherever they are not drawn instanced; a
    // renderer without GPU particles needs it most, so it never depends on that support.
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
