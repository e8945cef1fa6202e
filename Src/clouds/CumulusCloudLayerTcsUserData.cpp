#include "clouds/CumulusCloudLayerTcsUserData.h"

#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

namespace Nimbara {

CumulusCloudLayerTcsUserData::CumulusCloudLayerTcsUserData(ThreadCameraStreamData* owner) : context(owner) {}

CumulusCloudLayerTcsUserData::~CumulusCloudLayerTcsUserData()
{
    if (luminanceTexture && context)
        if (Renderer* renderer = context->GetRendererIfCreated())
            renderer->ReleaseTexture(luminanceTexture);
    luminanceTexture = nullptr;
}

}  // namespace Nimbara
