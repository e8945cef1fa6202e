// The stratocumulus deck's two shaders (plain and HDR), each loaded on its first use, with their
// constant locations.
#pragma once

#include "ShaderConstantLocations.h"
#include "ShaderSet.h"

namespace Nimbara {

class StratocumulusShaders : public ShaderSet
{
public:
    // Loads nothing yet.
    explicit StratocumulusShaders(ThreadCameraStreamData* context);
    ~StratocumulusShaders() override;

    // "Shaders/Stratocumulus.cg", loaded by the first call that finds it not loaded (a failed load
    // is tried again on the next call); its record is filled right after a load on renderers that
    // address constants by location. Null when it does not load.
    void* GetShader();
    // The same for "Shaders/StratocumulusHDR.cg".
    void* GetHDRShader();
    StratocumulusShaderConstantLocations* GetConstantLocations() { return &locations; }
    StratocumulusShaderConstantLocations* GetHDRConstantLocations() { return &hdrLocations; }

private:
    void* LoadOnFirstUse(void*& shader, const char* file, StratocumulusShaderConstantLocations& record);

    void* shader = nullptr;
    void* hdrShader = nullptr;
    StratocumulusShaderConstantLocations locations;
    StratocumulusShaderConstantLocations hdrLocations;
};

}  // namespace Nimbara
