/*
 * Holds one shader from load to deletion and switches it through the Renderer. Bind needs a loaded
 * shader, whereas Unbind needs only the Renderer.
 */
#include "GlareShader.h"

#include "renderer/Renderer.h"

namespace Nimbara {

GlareShader::GlareShader(ThreadCameraStreamData* context) : ShaderSet(context)
{
    shader = Load("Shaders/Glare.cg");
}

GlareShader::~GlareShader()
{
    Delete(shader);
}

bool GlareShader::Bind()
{
    Renderer* renderer = GetRenderer();
    return shader && renderer && renderer->BindShader(shader);
}

bool GlareShader::Unbind()
{
    Renderer* renderer = GetRenderer();
    return renderer && renderer->UnbindShader();
}

}  // namespace Nimbara
