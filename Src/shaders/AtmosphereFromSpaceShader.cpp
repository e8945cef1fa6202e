/*
 * Loads one of two shader files, chosen at construction, and deletes the resulting handle when the
 * object is destroyed.
 */
#include "AtmosphereFromSpaceShader.h"

namespace Nimbara {

AtmosphereFromSpaceShader::AtmosphereFromSpaceShader(ThreadCameraStreamData* context, bool withShadows)
    : ShaderSet(context)
{
    shader = Load(withShadows ? "Shaders/Atmosphere.cg" : "Shaders/Atmosphere-noshadow.cg");
}

AtmosphereFromSpaceShader::~AtmosphereFromSpaceShader()
{
    Delete(shader);
}

}  // namespace Nimbara
