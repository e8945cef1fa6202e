// The cumulus drawing settings of one context: when puffs re-sort, how strongly light is
// attenuated through a cloud, the colour randomness and size variation of puffs, fog culling, and
// two per-frame counters (re-sorts so far, the round-robin slot of sky colour sampling).
//
// Each ThreadCameraStreamData owns one, made with the context and the atmosphere's unit scale
// (after the configuration is loaded: the constructor reads it) and deleted with it. The cumulus and
// stratocumulus code read it; the frame resets the re-sort count at the start of every DrawSky.
//
// Threads: used by the thread that draws the context; no lock.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class CumulusCloudRenderingParameters : public MemObject
{
public:
    // Reads, in this order, "cumulus-fog-refresh-frequency", "cumulus-sorting-threshold-angle",
    // "cumulus-recompile-budget", "cumulus-lighting-attenuation", "cumulus-lighting-attenuation-hi-res",
    // "disable-cloud-growth", "cull-interior-voxels", "cumulus-cull-fade-threshold",
    // "metaball-color-randomness", "metaball-color-randomness-hi-res", "cumulus-voxel-size-variation",
    // "cumulus-darken-with-density", "cumulus-density-darkening", "cumulus-spread-out-fog",
    // "cloud-atlas-normal-blend". unitScale: world units per metre (Atmosphere::unitScale); the two
    // attenuation lengths are given in metres and stored in world units.
    explicit CumulusCloudRenderingParameters(double unitScale);
    virtual ~CumulusCloudRenderingParameters();
    CumulusCloudRenderingParameters(const CumulusCloudRenderingParameters&) = delete;
    CumulusCloudRenderingParameters& operator=(const CumulusCloudRenderingParameters&) = delete;

    // Cosine of the angle the view direction to a cloud must turn through before its puffs re-sort;
    // cos(10 degrees) unless configured.
    double GetSortingThreshold() const { return sortingThreshold; }
    // Re-sorts for a changed view done in this frame, and the most allowed per frame.
    int GetRecompileCount() const { return recompileCount; }
    int GetRecompileBudget() const { return recompileBudget; }
    // Largest fractional colour variation of puffs, normal and high-resolution clouds.
    double GetMetaballColorRandomness() const { return metaballColorRandomness; }
    double GetMetaballColorRandomnessHiRes() const { return metaballColorRandomnessHiRes; }
    // Random variation of puff size as a fraction of the voxel size.
    float GetVoxelSizeVariation() const { return voxelSizeVariation; }
    // Light attenuation length through a cloud, world units (configured in metres).
    double GetLightingAttenuation() const { return lightingAttenuation; }
    double GetLightingAttenuationHiRes() const { return lightingAttenuationHiRes; }
    // Voxels appear and vanish at once instead of fading as clouds grow.
    bool GetDisableCloudGrowth() const { return disableCloudGrowth; }
    // Voxels enclosed on all sides are not drawn.
    bool GetCullInteriorVoxels() const { return cullInteriorVoxels; }
    // Clouds whose fog factor (BillboardRenderingParameters::ComputeFogFactor) is at most this are
    // culled.
    double GetCullFadeThreshold() const { return cullFadeThreshold; }
    // Dense layers darken, by the density darkening amount.
    bool GetDarkenWithDensity() const { return darkenWithDensity; }
    double GetDensityDarkening() const { return densityDarkening; }
    // Sky colour sampling of clouds is spread over frames by fog refresh slots.
    bool GetSpreadOutFog() const { return spreadOutFog; }
    // Atlas textures blend with source alpha instead of premultiplied alpha.
    bool GetCloudAtlasNormalBlend() const { return cloudAtlasNormalBlend; }
    // Frames between sky colour samples of one cloud.
    int GetFogRefreshFrequency() const { return fogRefreshFrequency; }

    // A cloud re-sorted its puffs in this frame.
    void IncrementRecompileCount() { ++recompileCount; }
    // Start of a frame (every DrawSky).
    void ResetRecompileCount() { recompileCount = 0; }
    // The next fog refresh slot, cycling 0, 1, ..., frequency - 1 over successive calls; always 0
    // for a frequency of 1 or less. A cloud draws its slot when it is initialised.
    int NextFogRefreshSlot();

private:
    double sortingThreshold;
    int recompileCount = 0;
    int recompileBudget = 1;
    double metaballColorRandomness = 0.2;
    double metaballColorRandomnessHiRes = 0.4;
    float voxelSizeVariation = 0.2f;
    double lightingAttenuation = 2000.0;
    double lightingAttenuationHiRes = 3000.0;
    bool disableCloudGrowth = true;
    bool cullInteriorVoxels = false;
    double cullFadeThreshold = 0.1;
    bool darkenWithDensity = true;
    double densityDarkening = 0.1;
    bool spreadOutFog = true;
    bool cloudAtlasNormalBlend = false;
    int fogRefreshFrequency = 10;
    int fogRefreshCounter = 0;
};

}  // namespace Nimbara
