/*
 * Holds a context's shadow surfaces and, on destruction, gives each non-null handle back through
 * the release call for its kind.
 */
#include "clouds/CumulusCloudLayerTcsUserData.h"

#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

namespace Nimbara {

CumulusCloudLayerTcsUserData::CumulusCloudLayerTcsUserData(ThreadCameraStreamData* owner) : context(owner) {}

CumulusCloudLayerTcsUserData::~CumulusCloudLayerTcsUserData()
{
    // The context is dereferenced here, so it must outlive this record; with no context or no
    // renderer the handles are only nulled, without a release call.
    if (Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr) {
        if (luminanceTexture)
            renderer->ReleaseTexture(luminanceTexture);
        if (lightTarget)
            renderer->ReleaseRenderTarget(lightTarget);
        if (lightTexture)
            renderer->ReleaseRenderTexture(lightTexture);
    }
    luminanceTexture = nullptr;
    lightTarget = nullptr;
    lightTexture = nullptr;
}

}  // namespace Nimbara
