/*
 * Loads up to four sky shaders, fills a location record for each and picks shader and record by
 * model and HDR flag. The two selectors branch alike and must stay so, or locations would be used
 * with the wrong shader.
 */
#include "SkyShaders.h"

namespace Nimbara {

namespace {
constexpr int kHosekWilkieModel = 1;
}

SkyShaders::SkyShaders(ThreadCameraStreamData* context, bool simpleSet) : ShaderSet(context), simple(simpleSet)
{
    if (!simple) {
        skyShader = Load("Shaders/Sky-complex.cg");
        hosekWilkieShader = Load("Shaders/Sky-Hosek-Wilkie.cg");
    }
    // Also taken when the simple set was asked for: both handles are still null then, so Replace
    // only loads. hosekWilkieShader stays null in that case, and GetShader(1, false) returns null.
    if (!skyShader || !hosekWilkieShader) {
        // A complex sky shader that loaded while the Hosek-Wilkie one did not is deleted before
        // the simple one takes its place.
        Replace(skyShader, "Shaders/Sky.cg");
        simple = true;
    }
    skyHDRShader = Load("Shaders/SkyHDR.cg");
    hosekWilkieHDRShader = Load("Shaders/Sky-Hosek-Wilkie-HDR.cg");

    // Fill comes after the fallback, so skyLocations describes the final skyShader.
    Renderer* renderer = GetRenderer();
    hosekWilkieHDRLocations.Fill(renderer, hosekWilkieHDRShader);
    hosekWilkieLocations.Fill(renderer, hosekWilkieShader);
    skyHDRLocations.Fill(renderer, skyHDRShader);
    skyLocations.Fill(renderer, skyShader);
}

SkyShaders::~SkyShaders()
{
    Delete(skyShader);
    Delete(skyHDRShader);
    Delete(hosekWilkieShader);
    Delete(hosekWilkieHDRShader);
}

void* SkyShaders::GetShader(int skyModel, bool hdr) const
{
    if (skyModel == kHosekWilkieModel)
        return hdr ? hosekWilkieHDRShader : hosekWilkieShader;
    return hdr ? skyHDRShader : skyShader;
}

SkyShaderConstantLocations* SkyShaders::GetConstantLocations(int skyModel, bool hdr)
{
    if (skyModel == kHosekWilkieModel)
        return hdr ? &hosekWilkieHDRLocations : &hosekWilkieLocations;
    return hdr ? &skyHDRLocations : &skyLocations;
}

}  // namespace Nimbara
