// The shadow state a cumulus layer keeps in every context it is used in, in the context's general
// user-data map under the layer (CumulusCloudLayer::GetCumulusTcsUserData makes it; the layer's
// DestroyContextUserData deletes it).
#pragma once

#include "core/TcsUserData.h"

namespace Nimbara {

class ThreadCameraStreamData;

// The context's luminance texture for cloud shadows and the surface of the light's view; deleting
// the record releases them through the context's Renderer.
class CumulusCloudLayerTcsUserData : public TcsUserData
{
public:
    explicit CumulusCloudLayerTcsUserData(ThreadCameraStreamData* owner);
    ~CumulusCloudLayerTcsUserData() override;

    // Renderer texture handle of the luminance texture; null until SetupSurfaces made one.
    void* luminanceTexture = nullptr;
    // Its side, texels.
    int luminanceTextureSize = 0;
    ThreadCameraStreamData* context = nullptr;

    // The off-screen surface the read-back lighting pass draws the light's view into: a render
    // target where the renderer library makes them, else a render texture (one of the two, made on
    // the first such pass), `lightSurfaceSize` texels square; both null when neither can be made.
    void* lightTarget = nullptr;
    void* lightTexture = nullptr;
    int lightSurfaceSize = 0;
    // Between the set-up and the end of a read-back lighting pass: the viewport it replaced and
    // whether it drew into the surface.
    bool lightViewOpen = false;
    bool lightSurfaceCurrent = false;
    int savedViewport[4] = {0, 0, 0, 0};
    // Side of the square the light's view was drawn in, texels.
    int lightViewSize = 0;
};

}  // namespace Nimbara
