// The common base of the falling-precipitation effects (Rain, Snow, Sleet). Each effect fills a
// shell of particles around the camera, between the near clip and the volume radius, and draws it
// every frame the precipitation manager finds it active (intensity above 0).
//
// The manager drives an effect:
//
//     effect->SetIntensity(rate);                                   // rate -> counts, speeds, fog
//     effect->SetEffectRange(nearClip, radius, useDepth, camera);   // optional
//     effect->Render(dt, lightColor, camera);                       // once per frame
//
// The base keeps the fields every effect shares and the bounds of the frame time step; it draws
// nothing itself.
//
// Threads: used by the thread that draws with the owning context; no lock.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class Atmosphere;
class Camera;
class Renderer;
class ThreadCameraStreamData;

// Precipitation types, as the host and the cloud layers name them.
enum PrecipitationType { NO_PRECIPITATION = 0, RAIN = 1, DRY_SNOW = 2, WET_SNOW = 3, SLEET = 4 };

class Precipitation : public MemObject
{
public:
    // Keeps both pointers (owns neither) and caches the context's renderer (null for a null
    // context). Reads "precip-min-dt" and "precip-max-dt" (seconds).
    Precipitation(Atmosphere* atmosphere, ThreadCameraStreamData* context);
    virtual ~Precipitation();
    Precipitation(const Precipitation&) = delete;
    Precipitation& operator=(const Precipitation&) = delete;

    // Turns a precipitation rate into particle counts, fall speeds, the visibility and the fog
    // density. The unit of the rate is the effect's own (rain and sleet: millimetres per hour).
    virtual void SetIntensity(double rate) = 0;

    // Draws the effect for a frame of dt seconds (clamped with ClampTimeStep by the effect), lit by
    // lightColor (r, g, b, a), around camera (the context's camera).
    virtual void Render(double dt, const float lightColor[4], Camera* camera) = 0;

    // The particle shell: inner and outer radius in world units, and whether the scene's depth
    // buffer is tested (keeping the host's projection). The base only stores the three values.
    virtual void SetEffectRange(double nearClip, double volumeRadius, bool useDepthBuffer, Camera* camera);

    // dt (seconds) raised to the minimum or lowered to the maximum time step.
    double ClampTimeStep(double dt) const;

    // Visibility through the precipitation, world units.
    double GetVisibility() const { return visibility; }
    // Exponential fog density that the precipitation adds (per world unit).
    double GetFogDensity() const { return fogDensity; }
    // Current rate after clamping; -1 before the first SetIntensity. Drawn only while above 0.
    double GetIntensity() const { return intensity; }
    double GetNearClip() const { return nearClip; }
    double GetVolumeRadius() const { return volumeRadius; }
    bool GetUseDepthBuffer() const { return useDepthBuffer; }
    bool GetWriteDepth() const { return writeDepth; }
    double GetMinimumTimeStep() const { return minimumTimeStep; }
    double GetMaximumTimeStep() const { return maximumTimeStep; }

    Atmosphere* GetAtmosphere() const { return atmosphere; }
    ThreadCameraStreamData* GetContext() const { return context; }
    Renderer* GetRenderer() const { return renderer; }

protected:
    double visibility = 0;
    double fogDensity = 0;
    double intensity = -1;
    double nearClip = 0.5;      // world units
    double volumeRadius = 8.0;  // world units
    bool useDepthBuffer = false;
    bool writeDepth = false;
    double minimumTimeStep = 1.0 / 60.0;  // seconds
    double maximumTimeStep = 0.05;        // seconds
    Atmosphere* atmosphere = nullptr;
    ThreadCameraStreamData* context = nullptr;
    Renderer* renderer = nullptr;
};

}  // namespace Nimbara
