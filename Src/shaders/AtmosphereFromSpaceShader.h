// The shader of the atmosphere seen from space, with or without the planet's shadow.
#pragma once

#include "ShaderSet.h"

namespace Nimbara {

class AtmosphereFromSpaceShader : public ShaderSet
{
public:
    // Loads "Shaders/Atmosphere.cg" with shadows, else "Shaders/Atmosphere-noshadow.cg".
    AtmosphereFromSpaceShader(ThreadCameraStreamData* context, bool withShadows);
    ~AtmosphereFromSpaceShader() override;

    // Null when the file did not load.
    void* GetShader() const { return shader; }

private:
    void* shader = nullptr;
};

}  // namespace Nimbara
