// The sky's shaders: the Preetham (or simple) sky, the Hosek-Wilkie sky, and the HDR form of each,
// with the constant locations of every one.
#pragma once

#include "ShaderConstantLocations.h"
#include "ShaderSet.h"

namespace Nimbara {

class SkyShaders : public ShaderSet
{
public:
    // Loads "Shaders/Sky-complex.cg" and "Shaders/Sky-Hosek-Wilkie.cg" unless `simple`; when either
    // of them is missing, the sky shader is "Shaders/Sky.cg" and the set becomes simple (a
    // Hosek-Wilkie shader that did load is kept). Then "Shaders/SkyHDR.cg" and
    // "Shaders/Sky-Hosek-Wilkie-HDR.cg", then the four records.
    SkyShaders(ThreadCameraStreamData* context, bool simple);
    ~SkyShaders() override;

    // True when the simple sky shader was asked for or had to stand in.
    bool IsSimple() const { return simple; }
    // Sky model 1 (Hosek-Wilkie): the Hosek-Wilkie shader (HDR form when `hdr`); any other model
    // the sky shader (HDR form when `hdr`). Null when that shader did not load.
    void* GetShader(int skyModel, bool hdr) const;
    // The record of the shader GetShader gives for the same arguments.
    SkyShaderConstantLocations* GetConstantLocations(int skyModel, bool hdr);

private:
    bool simple;
    void* skyShader = nullptr;
    void* skyHDRShader = nullptr;
    void* hosekWilkieShader = nullptr;
    void* hosekWilkieHDRShader = nullptr;
    SkyShaderConstantLocations skyLocations;  // Preetham or simple
    SkyShaderConstantLocations skyHDRLocations;
    SkyShaderConstantLocations hosekWilkieLocations;
    SkyShaderConstantLocations hosekWilkieHDRLocations;
};

}  // namespace Nimbara
