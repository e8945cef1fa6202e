// The thunderhead: a cumulus cloud that grows up a rain shaft at a random place of its grid and
// spreads into an anvil near the top. Its humidity, activation and growth come from a probability
// field around the shaft (GetVaporProbability); every cell of the top layer counts as having an
// active neighbour, so the anvil fills out sideways. The wind slants its columns at
// "cumulonimbus-updraft-speed".
//
// The cloud also owns the lightning bolts that hang from the tops of its columns and the virga
// curtains under its base, both made by CloudPlaced, and the lists of voxels each bolt lights. Per
// frame the layer visits the cloud (the bolts time their strikes in pass 1) and draws it: every pass
// colours and draws the curtains; pass 0 takes the bolts' light off the voxels so the sun shading
// starts afresh, and pass 1 draws the bolts and puts the light of each discharging bolt back on the
// voxels near it (intensity "lightning-light" / d^2, capped at the bolt colour). The culling box
// reaches from the ground to as far above the top, so bolts and curtains stay inside it.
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
    // the atmosphere for the bolts. Curtains hang under every cloud voxel of the lowest levels
    // (unless "cumulonimbus-rain-texture" is "none"); a bolt hangs from the top voxel of a column
    // when it is cloud and a draw falls below "cumulonimbus-lightning-density" (one draw per column).
    void CloudPlaced(const Atmosphere& atmosphere, ThreadCameraStreamData* context) override;
    // The cumulus test with a box whose vertical half extent is the base altitude plus the height:
    // it reaches the ground below and as far above the top.
    bool Cull(Camera* camera, ThreadCameraStreamData* context) override;
    // Pass 1 outside environment maps: every bolt's strike timing, in list order.
    void Visit(int pass, ThreadCameraStreamData* context) override;
    // Curtains in every pass; bolts and their light (see above) when "lightning-max-discharge-period"
    // is not 0 and the context is no environment map (or "environment-maps-have-lightning" is set);
    // then the cumulus drawing.
    bool Draw(int pass, const Vector3& lightPosition, const Vector3& lightDirection, const Color& lightColor,
              bool invalid, const Sky* sky, bool drawLightning, Camera* camera,
              ThreadCameraStreamData* context) override;
    using CumulusCloud::Draw;
    // The geometric lighting with the depth of the cloud toward the light taken through the storm's
    // own cells (DepthsTowardTheLight) instead of an ellipsoid, which stands for a dome and not for
    // a tower under an anvil. The depths are kept and used again while the grid and the light
    // direction stay the same (while a bolt discharges the storm is relit from the sun every frame).
    void ShadeCloudFast(const Vector3& lightDirection, const Color& lightColor,
                        ThreadCameraStreamData* context) override;
    void IncrementTimeStep(unsigned int now, RandomNumberGenerator* random, BillboardBufferProvider* provider,
                           ThreadCameraStreamData* context) override;
    // Positions relative to the cloud (the cloud position is not added); the humidity uses the
    // shaft centre of the previous initialisation (the grid middle the first time), then a new shaft
    // centre is drawn and its whole column seeded.
    void InitializeVoxelState(RandomNumberGenerator* random, ThreadCameraStreamData* context) override;
    // The cells of the vapour field about the current shaft, or every cell when the vapour or the
    // transition probability exceeds 1 (a weighted draw of 0 then still passes).
    NbVector<unsigned char> CondensableCells() const override;

    // The probability field around the shaft at cell (x, z, y): a fresh draw times
    // max(0, 1 - normalised distance from the shaft and anvil), at most 1. Reads
    // "cumulonimbus-anvil-height" (0.85) and "cumulonimbus-shaft-constriction" (0.4) at every call.
    double GetVaporProbability(int x, int z, int y, RandomNumberGenerator& random) const;

    // The field's shape for the current grid, shaft centre and configuration, read once so that
    // the loops over cells look nothing up: Weight(x, z, y) is max(0, 1 - normalised distance).
    struct VaporField {
        double anvil = 0.85;
        double constriction = 0.4;
        double nx = 0, ny = 0, nz = 0;
        double shaftCentreX = 0.5, shaftCentreZ = 0.5;
        double Weight(int x, int z, int y) const;
    };
    VaporField MakeVaporField() const;

    // Forces a strike of one bolt picked at random (with `on` its forced-on state in fire on/off
    // mode); false, drawing no random number, when the cloud has no bolts. The bolts strike in the
    // atmosphere of the last CloudPlaced; `atmosphere` stands in only when there was none.
    bool ForceLightning(const Atmosphere& atmosphere, bool on);
    // Resets the strike time of every bolt, in list order.
    void ResetLightning();
    // Deletes every curtain, then every bolt, and empties both lists and the lit-voxel map.
    void CleanResources();

    // Lists the cloud voxels that `bolt` lights: intensity "lightning-light" (1e10 when absent) over
    // the squared distance, kept above 0.1, capped at 1; nothing when
    // "cumulonimbus-illuminate-from-lightning" is off. The bolt lies in the host's axes, the voxels
    // in the cloud's y-up frame: `camera`'s basis (none: the identity) turns them into the host's.
    void ComputeLightningLighting(Lightning* bolt, const Camera* camera);
    // Adds the bolt's light to its voxels that no other bolt lights now, and marks the bolt lit.
    void ApplyLightningLighting(Lightning* bolt);
    // Gives the bolt's voxels their colours back and marks the bolt unlit.
    void RestoreLightningLighting(Lightning* bolt);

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
        // The depths toward the light of the last lighting, with the grid and the direction they
        // were taken for.
        struct LightDepths {
            bool valid = false;
            Vector3 direction;
            LightGrid grid;
            std::unordered_map<const Voxel*, double, std::hash<const Voxel*>, std::equal_to<const Voxel*>,
                               NimbaraAllocator<std::pair<const Voxel* const, double>>>
                depths;
        } light;
    };
    StormFields storm;
};

}  // namespace Nimbara
