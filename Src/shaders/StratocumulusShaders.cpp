/*
 * Each getter returns its cached handle when there is one; otherwise it loads the file and, only
 * after that load, fills the record paired with that handle.
 */
#include "StratocumulusShaders.h"

#include "renderer/Renderer.h"

namespace Nimbara {

StratocumulusShaders::StratocumulusShaders(ThreadCameraStreamData* context) : ShaderSet(context) {}

StratocumulusShaders::~StratocumulusShaders()
{
    Delete(shader);
    Delete(hdrShader);
}

void* StratocumulusShaders::GetShader()
{
    return LoadOnFirstUse(shader, "Shaders/Stratocumulus.cg", locations);
}

void* StratocumulusShaders::GetHDRShader()
{
    return LoadOnFirstUse(hdrShader, "Shaders/StratocumulusHDR.cg", hdrLocations);
}

void* StratocumulusShaders::LoadOnFirstUse(void*& handle, const char* file,
                                           StratocumulusShaderConstantLocations& record)
{
    if (handle)
        return handle;
    // The handle is a reference to the member, so assigning it here is what makes the next call
    // return early.
    handle = Load(file);
    Renderer* renderer = GetRenderer();
    if (handle && renderer && renderer->SupportsConstantLocations())
        record.Fill(renderer, handle);
    return handle;
}

}  // namespace Nimbara
