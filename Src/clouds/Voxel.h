// One cell of a cumulus cloud's voxel grid: a puff billboard (a Metaball) with the cellular
// automaton's state bits and the optical depth of the droplets in the cell.
//
//     Voxel* lazy = new (std::nothrow) Voxel(size, dropletSize, dropletsPerCubicMetre);  // no quad yet
//     Voxel* full = new (std::nothrow) Voxel(size, dropletSize, dropletsPerCubicMetre, maxSpin, cell,
//                                            angle, spin, hasBillboardShader, hdr, allocation);
//     full->SetWorldPosition(position);   // relative to the cloud position, world units
//     full->SetFlag(Voxel::kCloud, true);
//
// A lazy voxel gets its quad later through ActivateBillboard, the first time it becomes cloud.
// The size of a voxel is the edge of its cell in world units; its billboard quad is
// 2 x 1.4142 x size across, so neighbouring puffs overlap.
//
// Threads: used by the thread that drives or draws its cloud's context.
#pragma once

#include "billboards/Metaball.h"

#include <iosfwd>

namespace Nimbara {

class RandomNumberGenerator;

class Voxel : public Metaball
{
public:
    // State bits.
    static constexpr unsigned char kCloud = 0x01;
    static constexpr unsigned char kHumidity = 0x02;
    static constexpr unsigned char kActivation = 0x04;
    static constexpr unsigned char kLitByLightning = 0x08;
    static constexpr unsigned char kFadingIn = 0x10;
    static constexpr unsigned char kFadingOut = 0x20;
    // Metaball radius over cell edge: the half diagonal of a face.
    static constexpr double kSizeToRadius = 1.4142;

    // A voxel without a quad. size: cell edge, world units; dropletSize: droplet radius, world
    // units; dropletsPerCubicMetre: droplet count per cubic world unit (already scaled).
    Voxel(double size, double dropletSize, double dropletsPerCubicMetre);
    // A voxel with its quad in `allocation`: metaball radius size x 1.4142, the largest spin rate
    // (radians per second), the atlas cell, the view-plane angle (radians), the spin rate (radians
    // per second, signed), the billboard shader encoding and HDR flags.
    Voxel(double size, double dropletSize, double dropletsPerCubicMetre, double maxSpinRate, int atlasCell, float angle,
          float spinRate, bool hasBillboardShader, bool hdr, BillboardVertexAllocation& allocation);
    // A voxel read back from a 73-byte voxel record of a saved cloud. A record cut short leaves the
    // stream failed; the voxel takes nothing from the partial record and has no quad. The caller
    // checks the stream.
    Voxel(std::istream& stream, RandomNumberGenerator& random, bool hasBillboardShader, bool hdr,
          BillboardVertexAllocation& allocation);
    ~Voxel() override;

    // Gives a voxel without a quad its quad; nothing when it already has one. With `spin` the angle
    // and spin rate come from RandomSpin(random, maxSpinRate), else both are 1e-6.
    void ActivateBillboard(double size, double maxSpinRate, int atlasCell, bool spin, RandomNumberGenerator& random,
                           bool hasBillboardShader, bool hdr, BillboardVertexAllocation& allocation);
    // Gives a complete voxel made without a slot (an allocation of first vertex -1) the quad it
    // would have had, in `allocation`, at its current position and fade rate; nothing when it
    // already has one or the allocation is empty.
    void TakeSlot(BillboardVertexAllocation& allocation);
    // TakeSlot that leaves the quad's four vertices in `corners` instead of writing them, for a
    // cloud that writes a whole run of slots at once; false when TakeSlot would do nothing.
    bool TakeSlotDeferred(BillboardVertexAllocation& allocation, Vertex* corners);
    // Billboard::SetFadeRate, except that a complete shader-mode voxel still waiting for its slot
    // keeps the rate, which TakeSlot then writes into its quad.
    void SetFadeRate(float rate);
    // Sorting voxels by their distance from sortPos, measured at offsetPos + position: nearer
    // first with sortMode 0, farther first otherwise. Equal distances (and NaN) order neither way.
    static Vector3 sortPos;
    static Vector3 offsetPos;
    static int sortMode;
    bool operator<(const Voxel& other) const;

    // Whether the billboard holds a quad in a shared vertex buffer.
    bool HasQuad() const { return sharedVertexBuffer != nullptr && firstVertex >= 0; }

    // Writes the 73-byte voxel record (little-endian); false when the stream failed.
    bool Serialize(std::ostream& stream) const;

    unsigned char GetFlags() const { return flags; }
    void SetFlags(unsigned char value) { flags = value; }
    bool HasFlag(unsigned char bit) const { return (flags & bit) != 0; }
    void SetFlag(unsigned char bit, bool on)
    {
        if (on)
            flags = static_cast<unsigned char>(flags | bit);
        else
            flags = static_cast<unsigned char>(flags & ~bit);
    }

    // pi x dropletSize^2 x size x droplets per cubic world unit: the optical depth through the cell.
    float GetOpticalDepth() const { return opticalDepth; }
    void SetOpticalDepth(float value) { opticalDepth = value; }

private:
    // Optical depth and metaball alpha 1 - exp(-opticalDepth) of a non-stream voxel.
    void SetDensity(double size, double dropletSize, double dropletsPerCubicMetre);

    unsigned char flags = 0;
    float opticalDepth = 0;
};

// The voxel ordering for sorting lists of voxel pointers.
inline bool VoxelPointerLess(const Voxel* a, const Voxel* b)
{
    return *a < *b;
}

}  // namespace Nimbara
