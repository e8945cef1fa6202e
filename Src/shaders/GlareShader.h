// The sun glare shader.
#pragma once

#include "ShaderSet.h"

namespace Nimbara {

class GlareShader : public ShaderSet
{
public:
    // Loads "Shaders/Glare.cg".
    explicit GlareShader(ThreadCameraStreamData* context);
    ~GlareShader() override;

    // Renderer::BindShader with the shader; false when it did not load.
    virtual bool Bind();
    // Renderer::UnbindShader; false without a Renderer.
    virtual bool Unbind();
    virtual void* GetShader() const { return shader; }

private:
    void* shader = nullptr;
};

}  // namespace Nimbara
