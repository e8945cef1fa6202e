// A virga veil: rain that falls from the base of a cumulonimbus cloud and evaporates before it
// reaches the ground. One veil is a single camera-facing billboard stretched vertically, textured
// with the rain-shaft texture ("cumulonimbus-rain-texture"), drifting slowly on a small circle, tinted
// grey by the light and fading out as the camera comes close.
//
// The owning cloud makes its veils when it is placed and, every frame and pass:
//
//     veil->SetColor(lightColor, camera->GetWorldPosition(), context);
//     veil->Draw(pass, context);   // pass 1 queues the veil in the renderer's translucent list
//
// the renderer then calls DrawBlendedObject in back-to-front order. A veil draws nothing without a
// texture (a missing texture file, or no key).
//
// Threads: a veil belongs to one context and is used by the thread that draws it.
#pragma once

#include <Nimbara/Color.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

#include "renderer/Renderable.h"

namespace Nimbara {

class Atmosphere;
class Billboard;
class Cloud;

class Virga : public Renderable
{
public:
    // `width` and `height` in world units; `offset` the veil's centre relative to the cloud's world
    // position, in the camera's local Y-up frame. Reads "virga-alpha" (0.3), "virga-drift-speed"
    // (0.1 radians per second), "virga-drift-radius" (0.25 of the width) and "virga-fade-distance"
    // (1000 metres, times the unit scale) and draws the drift phase from the atmosphere's generator.
    Virga(Cloud* cloud, double width, double height, const Vector3& offset, const Atmosphere* atmosphere,
          ThreadCameraStreamData* context);
    // Deletes the billboard.
    ~Virga() override;

    // The cloud's world position moved by the offset (the offset taken in the camera's local frame).
    Vector3 GetWorldPosition(ThreadCameraStreamData* context) override;
    // Draws the veil at its world position through the billboard shader: `camera` is the viewing
    // camera whose billboard matrix orients the quad, `sortCamera` the drawing camera whose
    // modelview is used and restored.
    void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera,
                           const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition, int flag,
                           ThreadCameraStreamData* context) override;

    // The veil's colour for this frame: the light (clamped to 1 unless HDR is on) as a grey of its
    // luma, with alpha (1 - exp(-distance / fade distance)) x virga alpha x shaft weight, the
    // distance from the veil to `cameraPosition` (world units).
    void SetColor(const Color& light, const Vector3& cameraPosition, ThreadCameraStreamData* context);
    // Pass 1 queues the veil in the context renderer's translucent list. Always true.
    virtual bool Draw(int pass, ThreadCameraStreamData* context);
    // The drift at `milliseconds` of the conditions' timer: a translation on the circle of radius
    // width x drift radius in the local x-z plane.
    void UpdateDrift(Matrix4& drift, unsigned int milliseconds);

    // The share of the virga alpha this veil takes, 0 .. 1 (1 when made): a storm gives the
    // curtains at the sides of its rain shaft less than those in its middle.
    void SetShaftWeight(float weight) { shaftWeight = weight > 0 ? (weight < 1 ? weight : 1.0f) : 0.0f; }
    float GetShaftWeight() const { return shaftWeight; }

    const Vector3& GetOffset() const { return offset; }
    Cloud* GetCloud() const { return cloud; }
    double GetWidth() const { return width; }
    double GetHeightRatio() const { return heightRatio; }
    Billboard* GetBillboard() const { return billboard; }
    float GetAlpha() const { return alpha; }
    float GetDriftPhase() const { return driftPhase; }
    float GetDriftSpeed() const { return driftSpeed; }
    float GetDriftRadius() const { return driftRadius; }
    float GetFadeDistance() const { return fadeDistance; }
    void* GetTexture() const { return texture; }

private:
    Vector3 offset;
    Cloud* cloud = nullptr;
    double heightRatio = 1;
    Billboard* billboard = nullptr;
    const Atmosphere* atmosphere = nullptr;
    float alpha = 0.3f;
    float shaftWeight = 1;
    // Seconds.
    float driftPhase = 0;
    // Radians per second.
    float driftSpeed = 0.1f;
    // Fraction of the width.
    float driftRadius = 0.25f;
    // World units.
    float fadeDistance = 1000;
    double width = 0;
    ThreadCameraStreamData* context = nullptr;
    void* texture = nullptr;
};

}  // namespace Nimbara
