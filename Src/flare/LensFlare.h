// The lens flare of the sun, as the frame and the per-context state see it.
//
// A context holds at most one lens flare (ThreadCameraStreamData::GetLensFlare), made by the lens
// flare code and deleted with the context through the virtual destructor. Atmosphere::DrawObjects
// brings it up to date every frame while it is enabled or tracked, and draws it while it is
// enabled; neither operation reports failure.
//
// Threads: called from the drawing thread of its context, under the Atmosphere mutex.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Vector3.h>

#include "core/BillboardMatrix.h"

namespace Nimbara {

class Camera;

class LensFlare : public MemObject
{
public:
    LensFlare() = default;
    LensFlare(const LensFlare&) = delete;
    LensFlare& operator=(const LensFlare&) = delete;
    virtual ~LensFlare() = default;

    // Brings the flare up to date for this frame from the context sky's ephemeris and the camera.
    //   fromMoon        the flare follows the moon instead of the sun
    //   outputScale     colour scale of the atmosphere's output (Atmosphere::GetOutputScale)
    //   milliseconds    reading of the conditions' millisecond timer
    //   billboardMatrix orientation of camera-facing quads for this camera
    virtual void Update(bool fromMoon, const Vector3& outputScale, unsigned long milliseconds, Camera* camera,
                        BillboardMatrix billboardMatrix) = 0;
    // Draws the flare through the context's Renderer.
    virtual void Draw(const Vector3& outputScale, Camera* camera) = 0;
    // The host's device was lost: a pending occlusion query is collected and forgotten.
    virtual void DeviceLost() {}
    // How much of the sun is hidden, 0 (visible) to 1 (hidden); 0 until the first update.
    float GetOcclusion() const { return occlusion; }

protected:
    float occlusion = 0;
};

}  // namespace Nimbara
