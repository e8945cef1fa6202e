// The thunderhead: a cumulus cloud that grows up a rain shaft at a random place of its grid and
// spreads into an anvil near the top. Its humidity, activation and growth come from a probability
// field around the shaft (GetVaporProbability); every cell of the top layer counts as having an
// active neighbour, so the anvil fills out sideways. The wind slants its columns at
// "cumulonimbus-updraft-speed".
//
// The cloud also owns the lightning bolts that hang from the tops of its columns and the virga
// curtains under its base, both made by CloudPlaced, and the lists of voxels each bolt lights.
// Bolts and curtains are not made yet: the lists stay empty, so ForceLightning reports false and
// ResetLightning has nothing to reset.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>

#include "clouds/CumulusCloud.h"

#include <functional>
#include <unordered_map>
#include <utility>

namespace Nimbara {

class Lightning;
class Virga;

class CumulonimbusCloud : public CumulusCloud
{
public:
    // One voxel lit by one bolt.
    struct LitVoxel {
        // Not owned: a voxel of this cloud's grid.
        Voxel* voxel = nullptr;
        // The voxel's metaball colour before the bolt's light was added.
        Color savedColor;
        // Bolt colour times the intensity at the voxel (alpha unscaled).
        Color addedColor;
        // The added light is on the voxel now.
        bool applied = false;
    };
    using LitVoxelMap =
        std::unordered_map<Lightning*, NbVector<LitVoxel>, std::hash<Lightning*>, std::equal_to<Lightning*>,
                           NimbaraAllocator<std::pair<Lightning* const, NbVector<LitVoxel>>>>;

    // The CumulusCloud constructor, then no bolts or curtains, per-cloud billboards from half the
    // extents on, and "cumulonimbus-voxel-flattening" (1.0 when absent).
    CumulonimbusCloud(CloudLayer* layer, double randomValue, bool hasBillboardShader, bool canDrawBindlessIndirect,
                      ThreadCameraStreamData* context);
    // Deletes the bolts and curtains (CleanResources).
    ~CumulonimbusCloud() override;

    // Shear with "cumulonimbus-updraft-speed" (10 metres per second when absent).
    void ApplyWindShear(const Vector3& wind) override;
    // Rebuilds the bolts, curtains and lit-voxel lists for the cloud's current position and keeps
    // the atmosphere for the bolts.
    void CloudPlaced(const Atmosphere& atmosphere, ThreadCameraStreamData* context) override;
    void IncrementTimeStep(unsigned int now, RandomNumberGenerator* random, BillboardBufferProvider* provider,
                           ThreadCameraStreamData* context) override;
    // Positions relative to the cloud (the cloud position is not added); the humidity uses the
    // shaft centre of the previous initialisation (the grid middle the first time), then a new shaft
    // centre is drawn and its whole column seeded.
    void InitializeVoxelState(RandomNumberGenerator* random, ThreadCameraStreamData* context) override;

    // The probability field around the shaft at cell (x, z, y): a fresh draw times
    // max(0, 1 - normalised distance from the shaft and anvil), at most 1. Reads
    // "cumulonimbus-anvil-height" (0.85) and "cumulonimbus-shaft-constriction" (0.4) at every call.
    double GetVaporProbability(int x, int z, int y, RandomNumberGenerator& random) const;

    // Forces a strike of one bolt picked at random (with `on` its forced-on state in fire on/off
    // mode); false, drawing no random number, when the cloud has no bolts.
    bool ForceLightning(const Atmosphere& atmosphere, bool on);
    // Resets the strike time of every bolt, in list order.
    void ResetLightning();
    // Deletes every curtain, then every bolt, and empties both lists and the lit-voxel map.
    void CleanResources();

    // Horizontal position of the rain shaft as fractions of the grid's x and z sizes, 0..1.
    double GetShaftCentreX() const { return storm.shaftCentreX; }
    double GetShaftCentreZ() const { return storm.shaftCentreZ; }
    const NbVector<Virga*>& GetVirga() const { return storm.virga; }
    const NbVector<Lightning*>& GetLightning() const { return storm.lightning; }
    const LitVoxelMap& GetLitVoxels() const { return storm.litVoxels; }
    // The atmosphere of the last CloudPlaced; null before.
    const Atmosphere* GetPlacedAtmosphere() const { return storm.atmosphere; }

private:
    struct StormFields {
        // The grid middle until the first initialisation draws a shaft.
        double shaftCentreX = 0.5;
        double shaftCentreZ = 0.5;
        NbVector<Virga*> virga;
        NbVector<Lightning*> lightning;
        LitVoxelMap litVoxels{8};
        const Atmosphere* atmosphere = nullptr;
    };
    StormFields storm;
};

}  // namespace Nimbara
