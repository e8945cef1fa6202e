/*
 * Stores the settings the precipitation effects share and bounds their frame time step; particle
 * counts, movement and drawing are left to the derived effects.
 */
#include "weather/Precipitation.h"

#include <Nimbara/Configuration.h>
#include "core/ThreadCameraStreamData.h"

namespace Nimbara {

Precipitation::Precipitation(Atmosphere* owner, ThreadCameraStreamData* ownerContext)
    : atmosphere(owner), context(ownerContext), renderer(ownerContext ? ownerContext->GetRenderer() : nullptr)
{
    Configuration::GetDoubleValue("precip-min-dt", minimumTimeStep);
    Configuration::GetDoubleValue("precip-max-dt", maximumTimeStep);
}

Precipitation::~Precipitation() = default;

void Precipitation::SetEffectRange(double near, double radius, bool useDepth, Camera* /*camera*/)
{
    nearClip = near;
    volumeRadius = radius;
    useDepthBuffer = useDepth;
}

double Precipitation::ClampTimeStep(double dt) const
{
    // With the default bounds a step of 0 becomes 1/60 second and a step of 0.2 becomes 0.05.
    if (dt < minimumTimeStep)
        return minimumTimeStep;
    if (dt > maximumTimeStep)
        return maximumTimeStep;
    return dt;
}

}  // namespace Nimbara
