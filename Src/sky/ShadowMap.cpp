#include "ShadowMap.h"

#include <Nimbara/Configuration.h>

#include "clouds/CloudLayerSorter.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <new>

namespace Nimbara {

ShadowMap::ShadowMap(Atmosphere* owner, int textureSize, ThreadCameraStreamData* ownerContext)
    : size(textureSize), atmosphere(owner), context(ownerContext)
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (renderer) {
        if (!renderer->InitRenderTexture(size, size, &renderTexture, RendererObjectName("Nimbara::ShadowMap::Texture")))
            renderTexture = nullptr;
    }
    camera = new (std::nothrow) Camera(renderer ? renderer->GetRightHanded() : true);
    sorter = new (std::nothrow) CloudLayerSorter();
}

ShadowMap::~ShadowMap()
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (renderTexture && renderer)
        renderer->ReleaseRenderTexture(renderTexture);
    renderTexture = nullptr;
    delete sorter;
    sorter = nullptr;
    delete camera;
    camera = nullptr;
}

}  // namespace Nimbara
