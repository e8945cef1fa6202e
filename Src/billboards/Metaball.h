// A cloud puff: a billboard with its own colour, lit with the phase function of the context's
// metaball rendering parameters. Cumulus voxels and stratocumulus puffs derive from it.
//
//     Metaball* m = ...;
//     m->InitializeMetaball(radius, spinLimit, cell, angle, spin, shaderMode, hdr, allocation);
//     m->SetWorldPosition(position);
//     m->ComputeBillboardColor(true, variation, ambientScale, context);   // per relight
#pragma once

#include "Billboard.h"

namespace Nimbara {

class Metaball : public Billboard
{
public:
    Metaball() = default;
    ~Metaball() override;

    // atlas cell = atlasCell; Billboard::Initialize(angle, spinRate, 2 radius, ...); colour white
    // (SetMetaballColor); stores radius (world units) and spin limit (radians per second).
    void InitializeMetaball(float radius, float spinLimit, int atlasCell, float angle, float spinRate, bool shaderMode,
                            bool hdr, BillboardVertexAllocation& allocation);
    // Clamps the stored colour (ClampToUnitOrHDR with hdr), then takes red, green and blue of
    // `value` unclamped; alpha keeps its clamped value.
    void SetMetaballColor(const Color& value, bool hdr);
    // Alpha = value, at most 1.
    void SetAlpha(double value);
    const Color& GetMetaballColor() const { return metaballColor; }
    float GetRadius() const { return radius; }
    // True when the ball at position + offset lies wholly behind a plane of the frustum (more than
    // its radius); false for a frustum without planes.
    bool Cull(const Frustum& frustum, const Vector3& offset) const;
    float GetSpinLimit() const { return spinLimit; }

    // Sunlight that reached the puff straight through the cloud (not diffused), times the share of
    // it the puff scatters, linear RGB: lit with the narrow forward lobe of the metaball rendering
    // parameters (ForwardLobe), so that thin parts of a cloud glow against the light. Black, the
    // default, adds nothing.
    void SetForwardColor(const Color& value) { forwardColor = value; }
    const Color& GetForwardColor() const { return forwardColor; }

    // Sets the billboard colour from the metaball colour. Lit: the phase function of the angle
    // between the light direction and the view ray to the puff times the metaball colour, plus
    // ambient x ambientScale, plus the forward lobe at that angle times the forward colour, all times a
    // positional variation factor A = 1 - v + |fmod(x + y + z, 100)| x 0.01 v (v = colorVariation,
    // 0..1). Without HDR the phase-lit and ambient part is limited so that its largest channel is
    // at most the parameters' maximum metaball colour (hue kept); the forward light comes on top
    // and each channel is then clamped to 1, so a thin edge against the sun glows whiter than any
    // diffusely lit puff. Unlit: the phase function at cosine 1 times the colour, clamped. Nothing
    // without the context's metaball rendering parameters.
    void ComputeBillboardColor(bool lit, double colorVariation, float ambientScale, ThreadCameraStreamData* context);

protected:
    float radius = 0;
    float spinLimit = 0;
    Color metaballColor{1, 1, 1, 1};
    Color forwardColor{0, 0, 0, 0};
};

}  // namespace Nimbara
