/*
 * Computes how much of a billboard shows through fog, from its distance to the camera.
 */
#include "clouds/BillboardRenderingParameters.h"

#include "core/Camera.h"

namespace Nimbara {

BillboardRenderingParameters::~BillboardRenderingParameters() = default;

double BillboardRenderingParameters::ComputeFogFactor(const Vector3& position, const Camera* camera) const
{
    if (!camera)
        return 1.0;
    // Density 0.001 at distance 500 gives 0.5, hence a factor of 0.75.
    const double opticalDistance = fogDensity * (position - camera->GetWorldPosition()).Length();
    return 1.0 - opticalDistance * opticalDistance;
}

}  // namespace Nimbara
