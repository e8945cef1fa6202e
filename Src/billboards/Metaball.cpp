/*
 * Turns a puff's stored colour into the billboard colour that is drawn, and tests the puff against
 * the view frustum. InitializeMetaball must run first, because it sets up the base billboard, a
 * white colour and the radius that Cull compares with. The colour setters only change stored
 * state; nothing reaches the billboard until ComputeBillboardColor combines that state with the
 * context's light, camera and ambient values. It therefore has to run again after a change of
 * colour, position or light.
 */
#include "Metaball.h"

#include "clouds/MetaballRenderingParameters.h"
#include "core/ThreadCameraStreamData.h"

#include <algorithm>
#include <cmath>

namespace Nimbara {

Metaball::~Metaball() = default;

// The cell is narrowed to an unsigned char, so it must lie in 0..255. The billboard takes a full
// width, hence twice the radius: radius 50 gives size 100.
void Metaball::InitializeMetaball(float metaballRadius, float metaballSpinLimit, int cell, float quadAngle,
                                  float quadSpinRate, bool useShaderEncoding, bool hdr,
                                  BillboardVertexAllocation& allocation)
{
    atlasCell = static_cast<unsigned char>(cell);
    Initialize(quadAngle, quadSpinRate, 2 * metaballRadius, useShaderEncoding, allocation);
    SetMetaballColor(Color(1, 1, 1, 1), hdr);
    radius = metaballRadius;
    spinLimit = metaballSpinLimit;
}

void Metaball::SetMetaballColor(const Color& value, bool hdr)
{
    metaballColor.ClampToUnitOrHDR(hdr);
    metaballColor.r = value.r;
    metaballColor.g = value.g;
    metaballColor.b = value.b;
}

void Metaball::SetAlpha(double value)
{
    metaballColor.a = static_cast<float>(std::min(value, 1.0));
}

void Metaball::ComputeBillboardColor(bool lit, double colorVariation, float ambientScale,
                                     ThreadCameraStreamData* context)
{
    // Without a context or parameters the billboard keeps the colour it had.
    MetaballRenderingParameters* parameters = context ? context->GetMetaballRenderingParameters() : nullptr;
    if (!parameters)
        return;
    const bool hdr = context->GetHDREnabled();
    Color result;
    if (lit) {
        const Vector3 position(worldPosition.x, worldPosition.y, worldPosition.z);
        Vector3 d = position + parameters->GetOffsetPosition() - parameters->GetCameraPosition();
        // A puff exactly at the camera has no direction; d stays zero and the cosine becomes 0
        // instead of a division by zero.
        if (d.Length() > 0)
            d.Normalize();
        // Only d is normalized here, so this is a true cosine only when the light vector has unit
        // length.
        const double cosine = d.Dot(parameters->GetLightPosition());
        const double p = parameters->PhaseFunction(cosine);
        // Brightness varies by up to colorVariation with the puff's place, so neighbouring puffs
        // of one cloud do not look alike.
        const double a =
            1.0 - colorVariation +
            std::fabs(std::fmod(static_cast<double>(worldPosition.x) + worldPosition.y + worldPosition.z, 100.0)) *
                0.01 * colorVariation;
        const Color& ambient = parameters->GetAmbientColor();
        // With coordinates summing to 250 and colorVariation 0.2, fmod gives 50 and a = 0.8 + 50 *
        // 0.01 * 0.2 = 0.9.
        result.r = static_cast<float>((p * metaballColor.r + ambient.r * ambientScale) * a);
        result.g = static_cast<float>((p * metaballColor.g + ambient.g * ambientScale) * a);
        result.b = static_cast<float>((p * metaballColor.b + ambient.b * ambientScale) * a);
        result.a = static_cast<float>(a * metaballColor.a);
        // One factor for all three channels keeps the hue: (2, 1, 0.5) with limit 1 becomes (1,
        // 0.5, 0.25).
        if (!hdr) {
            const float largest = std::max(result.r, std::max(result.g, result.b));
            const float limit = parameters->GetMaxMetaballColor();
            if (largest > limit) {
                const float scale = limit / largest;
                result.r *= scale;
                result.g *= scale;
                result.b *= scale;
            }
        }
        if (forwardColor.r > 0 || forwardColor.g > 0 || forwardColor.b > 0) {
            // The light straight from the sun through a thin edge comes on top of the limited
            // diffuse light and, many times brighter than it, saturates channel by channel toward
            // white: a silver lining rather than the light's own orange.
            const double f = MetaballRenderingParameters::ForwardLobe(cosine) * a;
            result.r += static_cast<float>(f * forwardColor.r);
            result.g += static_cast<float>(f * forwardColor.g);
            result.b += static_cast<float>(f * forwardColor.b);
            if (!hdr)
                result.ClampToUnitOrHDR(false);
        }
    } else {
        const float p = static_cast<float>(parameters->PhaseFunction(1.0));
        result = Color(p * metaballColor.r, p * metaballColor.g, p * metaballColor.b, metaballColor.a);
        result.ClampToUnitOrHDR(hdr);
    }
    SetColor(result);
}

bool Metaball::Cull(const Frustum& frustum, const Vector3& offset) const
{
    if (frustum.numPlanes < 1)
        return false;
    // Converting before adding the offset makes the sum in double precision.
    const Vector3 centre = GetWorldPosition().ToDouble() + offset;
    // The smaller count keeps the index inside the planes array.
    const int count = std::min(frustum.numPlanes, static_cast<int>(Frustum::kPlaneCount));
    // With radius 5, a centre at distance -6 from a plane is culled and one at -4 is kept.
    for (int i = 0; i < count; ++i)
        if (frustum.planes[i].SignedDistance(centre) < -radius)
            return true;
    return false;
}

}  // namespace Nimbara
