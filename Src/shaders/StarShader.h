// The star field shader with its constant locations.
#pragma once

#include "ShaderConstantLocations.h"
#include "ShaderSet.h"

namespace Nimbara {

// Loads "Shaders/Stars.cg" and fills its record on renderers that address constants by location.
class StarShader : public SingleShaderSet<StarShaderConstantLocations>
{
public:
    explicit StarShader(ThreadCameraStreamData* context) : SingleShaderSet(context, "Shaders/Stars.cg") {}
};

}  // namespace Nimbara
