// The lens flare shader with its constant locations.
#pragma once

#include "ShaderConstantLocations.h"
#include "ShaderSet.h"

namespace Nimbara {

// Loads "Shaders/Flare.cg" and fills its record on OpenGL only.
class FlareShader : public SingleShaderSet<FlareShaderConstantLocations>
{
public:
    explicit FlareShader(ThreadCameraStreamData* context)
        : SingleShaderSet(context, "Shaders/Flare.cg", LocationsFilledOn::OpenGLOnly)
    {
    }
};

}  // namespace Nimbara
