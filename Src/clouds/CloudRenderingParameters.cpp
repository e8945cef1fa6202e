/*
 * Converts the configured angle from degrees to a cosine once, at construction, so that relight
 * checks can compare it with a dot product.
 */
#include "clouds/CloudRenderingParameters.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

#include <cmath>

namespace Nimbara {

CloudRenderingParameters::CloudRenderingParameters()
{
    double degrees = 1.0;
    Configuration::GetDoubleValue("cloud-light-change-angle", degrees);
    cosLightChangeAngle = std::cos(DegreesToRadians(degrees));
}

CloudRenderingParameters::~CloudRenderingParameters() = default;

}  // namespace Nimbara
