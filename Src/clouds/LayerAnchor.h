// Where a layer drawn as one renderable stands in the world (the point on its base at the layer
// position, for the renderer's translucent list), and whether a camera stands under it.
#pragma once

#include <Nimbara/CloudLayer.h>
#include <Nimbara/Vector3.h>

#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"

namespace Nimbara {

// (layer east, adjusted base altitude, layer north) turned to world axes with the context
// camera's basis (unturned without a camera); `context` already resolved, may be null.
inline Vector3 LayerAnchorWorldPosition(const CloudLayer& layer, ThreadCameraStreamData* context)
{
    double east = 0, north = 0;
    layer.GetLayerPosition(east, north, context);
    const Vector3 local(east, layer.GetAdjustedBaseAltitude(context), north);
    const Camera* camera = context ? context->GetCamera() : nullptr;
    return camera ? local * camera->GetBasis3x3() : local;
}

// Whether `camera` (the context's when null) stands under the layer whose adjusted base altitude
// is `base` and whose position is (east, north): at or below the base and, for a bounded layer,
// inside its width x length rectangle. False without a camera. Positions in the layer's frame.
inline bool CameraUnderLayer(const CloudLayer& layer, Camera* camera, ThreadCameraStreamData* context, double base,
                             double east, double north)
{
    if (!camera)
        camera = context->GetCamera();
    if (!camera)
        return false;
    const Vector3 p = camera->GetWorldPosition() * camera->GetInverseBasis3x3();
    if (p.y > base)
        return false;
    if (layer.GetIsInfinite())
        return true;
    return p.x >= east - layer.GetBaseWidth() / 2 && p.x <= east + layer.GetBaseWidth() / 2 &&
           p.z >= north - layer.GetBaseLength() / 2 && p.z <= north + layer.GetBaseLength() / 2;
}

}  // namespace Nimbara
