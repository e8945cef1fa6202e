/*
 * Loads and deletes shader handles through the owning context's renderer, giving null or false
 * when there is none.
 */
#include "ShaderSet.h"

#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

namespace Nimbara {

ShaderSet::ShaderSet(ThreadCameraStreamData* owner) : ownerContext(owner) {}

Renderer* ShaderSet::GetRenderer() const
{
    return ownerContext ? ownerContext->GetRenderer() : nullptr;
}

void* ShaderSet::Load(const char* file) const
{
    Renderer* renderer = GetRenderer();
    return renderer ? renderer->LoadShaderFromFile(file, nullptr) : nullptr;
}

void ShaderSet::Delete(void*& shader) const
{
    if (!shader)
        return;
    // Loading goes through GetRenderer, deleting through GetRendererIfCreated. When that gives
    // null, DeleteShader is skipped and the handle is still cleared.
    if (Renderer* renderer = ownerContext ? ownerContext->GetRendererIfCreated() : nullptr)
        renderer->DeleteShader(shader);
    shader = nullptr;
}

// Deletes first because Load's result overwrites the old handle; a failed load leaves null.
void ShaderSet::Replace(void*& shader, const char* file) const
{
    Delete(shader);
    shader = Load(file);
}

bool ShaderSet::FillsLocations(LocationsFilledOn filledOn) const
{
    const Renderer* renderer = GetRenderer();
    if (!renderer)
        return false;
    return filledOn == LocationsFilledOn::OpenGLOnly ? renderer->GetIsOpenGL() : renderer->SupportsConstantLocations();
}

}  // namespace Nimbara
