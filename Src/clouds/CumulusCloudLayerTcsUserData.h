// The shadow state a cumulus layer keeps in every context it is used in, in the context's general
// user-data map under the layer (CumulusCloudLayer::GetCumulusTcsUserData makes it; the layer's
// DestroyContextUserData deletes it).
#pragma once

#include "core/TcsUserData.h"

namespace Nimbara {

class ThreadCameraStreamData;

// The context's luminance texture for cloud shadows; deleting the record releases it through the
// context's Renderer.
class CumulusCloudLayerTcsUserData : public TcsUserData
{
public:
    explicit CumulusCloudLayerTcsUserData(ThreadCameraStreamData* owner);
    ~CumulusCloudLayerTcsUserData() override;

    // Renderer texture handle of the luminance texture; null until SetupSurfaces made one.
    void* luminanceTexture = nullptr;
    ThreadCameraStreamData* context = nullptr;
};

}  // namespace Nimbara
