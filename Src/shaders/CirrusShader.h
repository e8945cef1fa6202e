// The cirrus deck shader with its constant locations.
#pragma once

#include "ShaderConstantLocations.h"
#include "ShaderSet.h"

namespace Nimbara {

// Loads "Shaders/CirrusHDR.cg" and fills its record on renderers that address constants by location.
class CirrusShader : public SingleShaderSet<CirrusShaderConstantLocations>
{
public:
    explicit CirrusShader(ThreadCameraStreamData* context) : SingleShaderSet(context, "Shaders/CirrusHDR.cg") {}
};

}  // namespace Nimbara
