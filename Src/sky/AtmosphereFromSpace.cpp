/*
 * Builds a ring of segments from configured sizes, then draws it each frame on the circle where
 * the camera's sight lines touch the Earth. BuildGeometry has to run before Draw, which otherwise
 * finds no segments. Draw takes the ring's frame and radius from ComputeBillboard and its strength
 * from Fade, and hands both either to a shader as constants or, when no shader loads, to each
 * segment's ComputeVertices. Segments are owned here and freed on a rebuild or on destruction.
 */
#include "AtmosphereFromSpace.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

#include "AtmosphereSegment.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "shaders/AtmosphereFromSpaceShader.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <new>

namespace Nimbara {

namespace {

// A length in metres (the fallback when the key is absent) into world units.
void ReadScaledLength(const char* key, float& value)
{
    // The member still holds metres at this point, whether from its initializer or from the key,
    // so each length must pass through here exactly once.
    Configuration::GetFloatValue(key, value);
    value = static_cast<float>(value * Atmosphere::unitScale);
}

}  // namespace

AtmosphereFromSpace::AtmosphereFromSpace(Atmosphere* owner, ThreadCameraStreamData* ownerContext)
    : atmosphere(owner), context(ownerContext)
{
    ReadScaledLength("earth-radius-meters-polar", earthRadius);
    ReadScaledLength("atmosphere-scale-height-meters", scaleHeight);
    ReadScaledLength("atmosphere-height", atmosphereHeight);
    Configuration::GetFloatValue("atmosphere-brightness", brightness);
    ReadScaledLength("atmosphere-fade-distance", fadeDistance);
    Configuration::GetIntValue("atmosphere-segment-lateral-resolution", lateralResolution);
    Configuration::GetIntValue("atmosphere-segment-vertical-resolution", verticalResolution);
    Configuration::GetIntValue("num-atmosphere-segments", segmentCount);
    Configuration::GetBoolValue("atmosphere-shadow-from-earth", shadowFromEarth);
}

AtmosphereFromSpace::~AtmosphereFromSpace()
{
    DeleteSegments();
}

void AtmosphereFromSpace::DeleteSegments()
{
    for (AtmosphereSegment* segment : segments)
        delete segment;
    // Swapping with an empty vector releases the storage too and leaves no dangling pointers for
    // Draw or a second call.
    NbVector<AtmosphereSegment*>().swap(segments);
}

void AtmosphereFromSpace::BuildGeometry()
{
    // Runs before the checks, so a refused build leaves an empty ring instead of the previous one.
    DeleteSegments();
    // The ring's vertex and index counts must fit an int (the counts come from the configuration).
    const double ringVertices = static_cast<double>(lateralResolution) * verticalResolution * segmentCount;
    // Worked out in double so that the test itself cannot overflow an int. It is 2 above the exact
    // count: 10 by 10 vertices give 22 x 9 = 198 here against 196 indices.
    const double segmentIndices = (2.0 * lateralResolution + 2) * (verticalResolution - 1.0);
    if (lateralResolution < 2 || verticalResolution < 2 || segmentCount < 1 || ringVertices > INT32_MAX ||
        segmentIndices > INT32_MAX) {
        std::cerr << "Nimbara: atmosphere from space not built: it needs a lateral and vertical resolution of at "
                     "least 2 and at least 1 segment, and at most 2^31 - 1 vertices and indices (lateral "
                  << lateralResolution << ", vertical " << verticalResolution << ", segments " << segmentCount << ")"
                  << std::endl;
        return;
    }
    // With 20 segments the step is about 0.314 radians. One segment's end angle and the next one's
    // start angle come from the same product, so neighbours meet without a gap.
    const double step = GetTwoPi() / segmentCount;
    for (int i = 0; i < segmentCount; ++i) {
        AtmosphereSegment* segment = new (std::nothrow) AtmosphereSegment();
        // A segment that cannot be allocated is skipped, and the rest of the ring is still built.
        if (!segment)
            continue;
        segment->BuildGeometry(static_cast<float>(i * step), static_cast<float>((i + 1) * step), earthRadius,
                               scaleHeight, atmosphereHeight, lateralResolution, verticalResolution, brightness,
                               context);
        segments.push_back(segment);
    }
}

float AtmosphereFromSpace::Fade(double altitude, double height)
{
    // Full strength from two scale heights up. Below that the fade is linear: at 1.5 H it is 1 -
    // 0.5 H / H = 0.5. Under one scale height the formula would go negative, which Draw prevents
    // by returning first.
    if (altitude >= 2 * height)
        return 1.0f;
    return static_cast<float>(1.0 - (2 * height - altitude) / (2 * height - height));
}

bool AtmosphereFromSpace::ComputeBillboard(const Vector3& position, double radius, Matrix4& billboard,
                                           double& limbRadius)
{
    const double distance = position.Length();
    // At or below the radius there is no limb to see (and sqrt(R^2 - t^2) has no real value).
    if (!(distance > radius))
        return false;
    // For a radius of 3 and a distance of 5, t = 9 / 5 = 1.8 and the limb radius is sqrt(9 - 3.24)
    // = 2.4, a little less than the sphere's own radius.
    const double t = radius * radius / distance;
    limbRadius = std::sqrt(radius * radius - t * t);
    const Vector3 forward = -position / distance;
    // Right is perpendicular to both the line of sight and the world z axis. For a camera on the
    // +x axis, forward is (-1, 0, 0), right (0, -1, 0) and up (0, 0, 1).
    const Vector3 right = Vector3(-forward.y, forward.x, 0).Normalize();
    const Vector3 up = forward.Cross(right).Normalize();
    const Vector3 centre = -forward * t;
    billboard = Matrix4();
    const Vector3 columns[4] = {right, up, forward, centre};
    // The last row is 0 for the three axes and 1 for the centre, so the translation moves points
    // but not directions.
    for (int c = 0; c < 4; ++c) {
        billboard(0, c) = columns[c].x;
        billboard(1, c) = columns[c].y;
        billboard(2, c) = columns[c].z;
        billboard(3, c) = c == 3 ? 1.0 : 0.0;
    }
    return true;
}

bool AtmosphereFromSpace::Draw(const Vector3& sunGeographic, const Vector3& /*origin*/, double altitude,
                               Atmosphere* drawingAtmosphere, Camera* camera, ThreadCameraStreamData* drawingContext)
{
    bool enabled = true;
    // Read on each call, so a change to the setting takes effect on the next draw.
    Configuration::GetBoolValue("enable-atmosphere-from-space", enabled);
    if (!enabled || altitude < scaleHeight || !camera || !drawingContext)
        return true;
    Renderer* renderer = drawingContext->GetRendererIfCreated();
    if (!renderer)
        return true;

    Matrix4 billboard;
    double limbRadius = 0;
    if (!ComputeBillboard(camera->GetWorldPosition(), earthRadius, billboard, limbRadius))
        return true;
    const float fade = Fade(altitude, scaleHeight);
    const Vector3 sun = sunGeographic.Normalized();

    // No return lies between this push and PopAllState, so the two stay balanced.
    renderer->PushAllState();
    // The rotation alone, transposed: takes ring-plane directions (as row vectors) to world axes.
    Matrix4 inverseRotation = billboard;
    // With the translation left in, ComputeVertices would add the circle's centre to every vertex
    // direction and shift the shadow test.
    for (int i = 0; i < 3; ++i)
        inverseRotation(i, 3) = 0;
    inverseRotation = inverseRotation.Transpose();
    const Matrix4 modelview = camera->GetModelviewMatrix() * billboard;
    renderer->SetModelviewMatrix(modelview);

    // The unit scale cancels out. The defaults give 1000000 / 6371000, about 0.157, which is
    // compared with the cosine between a vertex direction and the sun.
    const float fadeRatio = fadeDistance / earthRadius;
    AtmosphereFromSpaceShader* shaders = drawingContext->GetAtmosphereFromSpaceShader(shadowFromEarth);
    void* shader = shaders ? shaders->GetShader() : nullptr;
    if (shader) {
        renderer->BindShader(shader);
        const Vector3 outputScale = drawingAtmosphere ? drawingAtmosphere->GetOutputScale() : Vector3(1, 1, 1);
        renderer->SetConstantVector(shader, "nb_outputScale", outputScale);
        renderer->SetConstantVector(shader, "nb_sunPosition", sun);
        renderer->SetConstantMatrix(shader, "nb_billboard", billboard);
        renderer->SetConstantMatrix(shader, "nb_modelViewProj", camera->GetProjectionMatrix() * modelview);
        // Packs three unrelated scalars in one vector: fade ratio, altitude fade and limb radius,
        // the same values that ComputeVertices receives.
        renderer->SetConstantVector(shader, "nb_fadeDistVec", Vector3(fadeRatio, fade, limbRadius));
    }

    renderer->EnableTexture2D(false);
    renderer->EnableLighting(false);
    renderer->EnableBackfaceCulling(false);
    renderer->EnableDepthReads(true);
    // The glow is tested against the scene's depth but writes none, so it does not hide what is
    // drawn later. Adding source to destination also makes the order of the segments irrelevant.
    renderer->EnableDepthWrites(false);
    renderer->EnableBlending(BlendFactor::ONE, BlendFactor::ONE);

    const bool hdr = drawingContext->GetHDREnabled();
    for (AtmosphereSegment* segment : segments) {
        // Without a shader, colours and positions depend on the sun and the camera, so they are
        // recomputed for each draw.
        if (!shader)
            segment->ComputeVertices(sun, inverseRotation, fadeRatio, fade, static_cast<float>(limbRadius), hdr);
        segment->Draw();
    }

    renderer->UnbindShader();
    renderer->PopAllState();
    // Takes the ring's frame out of the modelview matrix again, leaving the camera's own for what
    // follows.
    renderer->SetModelviewMatrix(camera->GetModelviewMatrix());
    return true;
}

}  // namespace Nimbara
