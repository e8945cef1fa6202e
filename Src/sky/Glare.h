// The glare billboard of one bright point source (sun, moon, a bright star or planet).
//
//     BillboardVertexAllocation allocation;
//     context->GetBillboardBufferProvider()->CreateObject(allocation);
//     Glare* glare = new Glare(manager, shaderMode, allocation, context);
//     ... per frame, between manager->EnableShaders(context) (when true) and DisableShaders:
//     glare->SetWorldPosition(position);            // world units, relative to the camera's origin
//     glare->SetIntensity(luminance, context);      // cd/m2 of the source
//     glare->Draw(false, &outputScale, ms, camera, &billboardMatrix, context, false);
//
// The quad has the fixed angular size of the glare diameter (GlareManager::GetGlareDiameter) and
// is textured with the manager's image of the current adaptation regime, added to the frame
// (SRC_COLOR, ONE) with the brightness of the intensity. The intensity is the part of the source's
// tone-mapped luminance above display white, capped by "glare-luminance-cap": only sources brighter
// than the display can show glare.
//
// Threads: used by the thread that draws its context.
#pragma once

#include <Nimbara/Vector3.h>

#include "billboards/Billboard.h"

namespace Nimbara {

class Camera;
class GlareManager;
class ThreadCameraStreamData;

class Glare : public Billboard
{
public:
    // Chromaticity (CIE 1931 x, y) at which the source's luminance is tone-mapped: the D65 white.
    static constexpr double kWhiteX = 0.312727;
    static constexpr double kWhiteY = 0.329024;
    // "glare-luminance-cap" when absent: upper limit of the tone-mapped luminance (1 = display
    // white), so the intensity stays at most 0.5.
    static constexpr double kDefaultLuminanceCap = 1.5;

    // A billboard initialised with angle and spin rate 1e-6 and size 0 in the slot of
    // `allocation`; intensity 0, base position 0.
    Glare(GlareManager* manager, bool shaderMode, BillboardVertexAllocation& allocation,
          ThreadCameraStreamData* context);
    ~Glare() override;

    // Intensity from the source's luminance (cd/m2): tone-mapped with the context's luminance
    // mapper at the white chromaticity, capped at "glare-luminance-cap" (double, 1.5 when
    // absent), minus 1, at least 0. Without a context or mapper the luminance is taken unmapped.
    void SetIntensity(double luminance, ThreadCameraStreamData* context);
    // Stores the value as the intensity (brightness of the glare image, 0 = invisible).
    void SetAbsoluteIntensity(double intensity);
    float GetIntensity() const { return intensity; }

    // The sky position the star and planet glares are moved from each frame (world units).
    void SetBasePosition(const Vector3& position) { basePosition = position; }
    const Vector3& GetBasePosition() const { return basePosition; }
    GlareManager* GetManager() const { return manager; }

    // True (culled) when the position lies on the negative side of any of the frustum's planes.
    bool Cull(const Frustum& frustum) override;

    // Draws the glare (see the walkthrough): false, drawing nothing, without a shared buffer, when
    // `skip`, or when the intensity is not above 0; true without drawing when the manager has no
    // texture for the regime or the source is below "glare-minimum-altitude" (double, the least up
    // component of its direction in the camera's local frame; 0, no test, when absent). Otherwise
    // the result of Billboard::Draw.
    bool Draw(bool skip, const Vector3* outputScale, unsigned int timeMs, Camera* camera,
              const BillboardMatrix* billboardMatrix, ThreadCameraStreamData* context, bool forceDepth);
    using Billboard::Draw;

private:
    GlareManager* manager = nullptr;
    float intensity = 0;
    Vector3 basePosition;
    ThreadCameraStreamData* context = nullptr;
};

}  // namespace Nimbara
