/*
 * Fills the cumulus drawing settings once, at construction, by letting configured values replace
 * the in-class defaults, then turns the angle into a cosine and the two lengths into world units.
 * Afterwards the only state changed here is the counter that hands out fog refresh slots.
 */
#include "clouds/CumulusCloudRenderingParameters.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

#include <cmath>

namespace Nimbara {

CumulusCloudRenderingParameters::CumulusCloudRenderingParameters(double unitScale)
    : sortingThreshold(std::cos(DegreesToRadians(10.0)))
{
    Configuration::GetIntValue("cumulus-fog-refresh-frequency", fogRefreshFrequency);
    double sortingDegrees = 0;
    // The angle is converted only when the key is found; otherwise the initial 0 would replace the
    // 10 degree default with cos(0) = 1.
    if (Configuration::GetDoubleValue("cumulus-sorting-threshold-angle", sortingDegrees))
        sortingThreshold = std::cos(DegreesToRadians(sortingDegrees));
    Configuration::GetIntValue("cumulus-recompile-budget", recompileBudget);
    Configuration::GetDoubleValue("cumulus-lighting-attenuation", lightingAttenuation);
    Configuration::GetDoubleValue("cumulus-lighting-attenuation-hi-res", lightingAttenuationHiRes);
    // Scaling follows both reads so that defaults and configured lengths alike are converted: 2000
    // at a unit scale of 0.5 becomes 1000.
    lightingAttenuation *= unitScale;
    lightingAttenuationHiRes *= unitScale;
    Configuration::GetBoolValue("disable-cloud-growth", disableCloudGrowth);
    Configuration::GetBoolValue("cull-interior-voxels", cullInteriorVoxels);
    Configuration::GetDoubleValue("cumulus-cull-fade-threshold", cullFadeThreshold);
    Configuration::GetDoubleValue("metaball-color-randomness", metaballColorRandomness);
    Configuration::GetDoubleValue("metaball-color-randomness-hi-res", metaballColorRandomnessHiRes);
    Configuration::GetFloatValue("cumulus-voxel-size-variation", voxelSizeVariation);
    Configuration::GetBoolValue("cumulus-darken-with-density", darkenWithDensity);
    Configuration::GetDoubleValue("cumulus-density-darkening", densityDarkening);
    Configuration::GetBoolValue("cumulus-spread-out-fog", spreadOutFog);
    Configuration::GetBoolValue("cloud-atlas-normal-blend", cloudAtlasNormalBlend);
}

CumulusCloudRenderingParameters::~CumulusCloudRenderingParameters() = default;

int CumulusCloudRenderingParameters::NextFogRefreshSlot()
{
    // With a frequency of 3 the slots run 0, 1, 2, then the counter at 3 fails the test and wraps
    // to 0.
    const int slot = fogRefreshCounter < fogRefreshFrequency ? fogRefreshCounter : 0;
    fogRefreshCounter = slot + 1;
    return slot;
}

}  // namespace Nimbara
