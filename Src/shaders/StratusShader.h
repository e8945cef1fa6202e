// The stratus deck shader with its constant locations.
#pragma once

#include "ShaderConstantLocations.h"
#include "ShaderSet.h"

namespace Nimbara {

// Loads "Shaders/Stratiform.cg" and fills its record on renderers that address constants by location.
class StratusShader : public SingleShaderSet<StratusShaderConstants>
{
public:
    explicit StratusShader(ThreadCameraStreamData* context) : SingleShaderSet(context, "Shaders/Stratiform.cg") {}
};

}  // namespace Nimbara
