// The precipitation particle shaders drawn on the GPU: the plain particle shader and, on the
// renderers that draw particles instanced, one instanced shader each for rain, snow and sleet with
// their constant locations.
#pragma once

#include "ShaderConstantLocations.h"
#include "ShaderSet.h"

namespace Nimbara {

class PrecipitationShaders : public ShaderSet
{
public:
    // When the renderer supports GPU particles, on renderer types 5 and 7,
    // "Shaders/Particle-instanced.cg" (rain), "Shaders/Particle-instanced-sleet.cg" and
    // "Shaders/Particle-instanced-snow.cg", in that order, each into its record; then, on every type
    // but 7 and with or without GPU particles, the particle shader "Shaders/Particle.cg".
    explicit PrecipitationShaders(ThreadCameraStreamData* context);
    ~PrecipitationShaders() override;

    ParticleShaderConstantLocations* GetRainLocations() { return &rain; }
    ParticleShaderConstantLocations* GetSnowLocations() { return &snow; }
    ParticleShaderConstantLocations* GetSleetLocations() { return &sleet; }
    // The instanced sleet shader; null when not loaded.
    void* GetSleetShader() const { return sleet.shader; }
    // "Shaders/Particle.cg"; null when not loaded.
    void* GetParticleShader() const { return particleShader; }

private:
    void* particleShader = nullptr;
    ParticleShaderConstantLocations rain;
    ParticleShaderConstantLocations snow;
    ParticleShaderConstantLocations sleet;
};

}  // namespace Nimbara
