#include "clouds/Voxel.h"

#include <Nimbara/MathUtil.h>
#include <Nimbara/RandomNumberGenerator.h>

#include <algorithm>
#include <cmath>

namespace Nimbara {

namespace {

// Angle and spin rate of a puff that does not turn; non-zero so the billboard shader can read the
// corner signs.
constexpr float kNoSpin = 1e-6f;

}  // namespace

Voxel::Voxel(double size, double dropletSize, double dropletsPerCubicMetre)
{
    SetDensity(size, dropletSize, dropletsPerCubicMetre);
}

Voxel::Voxel(double size, double dropletSize, double dropletsPerCubicMetre, double maxSpinRate, int cell,
             float quadAngle, float quadSpinRate, bool hasBillboardShader, bool hdr,
             BillboardVertexAllocation& allocation)
{
    InitializeMetaball(static_cast<float>(size * kSizeToRadius), static_cast<float>(maxSpinRate), cell, quadAngle,
                       quadSpinRate, hasBillboardShader, hdr, allocation);
    SetDensity(size, dropletSize, dropletsPerCubicMetre);
}

Voxel::~Voxel() = default;

void Voxel::SetDensity(double size, double dropletSize, double dropletsPerCubicMetre)
{
    // Beer-Lambert through one cell: the droplets' geometric cross-section pi r^2 times the
    // droplets met along the cell edge.
    const double depth = kPi * dropletSize * dropletSize * size * dropletsPerCubicMetre;
    opticalDepth = static_cast<float>(depth);
    SetAlpha(1.0 - std::exp(-depth));
    flags = 0;
}

void Voxel::ActivateBillboard(double size, double maxSpinRate, int cell, bool spin, RandomNumberGenerator& random,
                              bool hasBillboardShader, bool hdr, BillboardVertexAllocation& allocation)
{
    if (HasQuad())
        return;
    float quadAngle = kNoSpin;
    float quadSpinRate = kNoSpin;
    if (spin)
        RandomSpin(random, static_cast<float>(maxSpinRate), quadAngle, quadSpinRate);
    // The metaball colour turns white; its alpha (the density) stays.
    InitializeMetaball(static_cast<float>(size * kSizeToRadius), static_cast<float>(maxSpinRate), cell, quadAngle,
                       quadSpinRate, hasBillboardShader, hdr, allocation);
}

void Voxel::TakeSlot(BillboardVertexAllocation& allocation)
{
    Vertex corners[4];
    if (TakeSlotDeferred(allocation, corners))
        WriteVertices(corners);
}

bool Voxel::TakeSlotDeferred(BillboardVertexAllocation& allocation, Vertex* corners)
{
    if (HasQuad() || allocation.firstVertex < 0 || !allocation.buffer)
        return false;
    // The quad is the metaball's: 2 x radius across.
    halfSize = GetRadius();
    return AttachSlotDeferred(allocation, corners);
}

void Voxel::SetFadeRate(float rate)
{
    if (!HasQuad() && GetShaderMode())
        fadeRate = rate;
    else
        Billboard::SetFadeRate(rate);
}

Vector3 Voxel::sortPos;
Vector3 Voxel::offsetPos;
int Voxel::sortMode = 0;

bool Voxel::operator<(const Voxel& other) const
{
    const double mine = (sortPos - (offsetPos + GetWorldPosition().ToDouble())).SquaredLength();
    const double theirs = (sortPos - (offsetPos + other.GetWorldPosition().ToDouble())).SquaredLength();
    return sortMode == 0 ? mine < theirs : mine > theirs;
}

}  // namespace Nimbara
