#include "EnvironmentMap.h"

#include <Nimbara/Configuration.h>

#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

namespace Nimbara {

EnvironmentMap::EnvironmentMap(ThreadCameraStreamData* ownerContext, int mode)
    : context(ownerContext), objectName("Nimbara::EnvironmentMap::CubeMap Texture")
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    Configuration::GetIntValue("environment-map-size", size);
    Configuration::GetBoolValue("environment-map-enable-stars", enableStars);
    Configuration::GetBoolValue("environment-map-never-draw-clouds", neverDrawClouds);
    Configuration::GetBoolValue("environment-map-generate-mipmaps", generateMipmaps);
    if (renderer && renderer->GetIsDirectX())
        Configuration::GetBoolValue("flip-dx-cube-map-faces", flipDirect3DFaces);
    if (mode == 0 || !renderer)
        return;
    floatingPoint = mode == 2;
    if (!renderer->InitRenderTextureCube(size, size, &cubeTexture, floatingPoint, generateMipmaps, objectName.c_str()))
        cubeTexture = nullptr;
}

EnvironmentMap::~EnvironmentMap()
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (cubeTexture && renderer)
        renderer->ReleaseRenderTextureCube(cubeTexture);
    cubeTexture = nullptr;
}

}  // namespace Nimbara
