// The precipitation of one context: the settings of rain, dry snow, wet snow and sleet that
// AtmosphericConditions::SetPrecipitation hands it, kept per precipitation type until replaced or
// cleared, one Rain, Snow and Sleet effect per camera key, and the drawing of the active ones.
// Each context owns one (ThreadCameraStreamData::CreatePrecipitationManager).
//
// Per frame, as Atmosphere::DrawObjects drives it:
//
//     manager->SetCurrentCamera(key);            // default context: the host camera of the frame
//     manager->ClearPrecipitation();             // every effect of the key to intensity 0
//     manager->ApplyPrecipitation();             // the host's settings
//     layer->ApplyPrecipitation(camera, ctx);    // cloud layers over the camera add theirs
//     double d = manager->GetFogDensity();       // fog on with d when above 0
//     ...clouds...
//     manager->Render(lightColor);               // the active effects, one time step
//
// Precipitation types: 0 none, 1 rain, 2 dry snow, 3 wet snow, 4 sleet (PrecipitationType).
//
// Threads: used by the thread that owns the context; no lock.
#pragma once

#include <Nimbara/Allocator.h>

#include "weather/Precipitation.h"

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

namespace Nimbara {

class Color;
class Rain;
class Sleet;
class Snow;

class PrecipitationManager : public MemObject
{
public:
    enum { kNone = 0, kRain = 1, kDrySnow = 2, kWetSnow = 3, kSleet = 4, kTypeCount = 5 };

    // The camera key: the host's camera pointer taken as an integer (0 for none, and for every
    // context other than the default one). Wide enough to hold a pointer, so two host cameras never
    // share effects.
    using CameraKey = std::intptr_t;

    // No settings, no effects, current camera key 0, drawing on. Keeps both pointers; owns neither.
    PrecipitationManager(Atmosphere* atmosphere, ThreadCameraStreamData* context);
    // Deletes every effect of every camera key.
    ~PrecipitationManager();
    PrecipitationManager(const PrecipitationManager&) = delete;
    PrecipitationManager& operator=(const PrecipitationManager&) = delete;

    // Empties the three effect tables without deleting anything (called once, right after
    // construction, while they are still empty). ResetCameraTables is the same operation.
    void Initialize(Atmosphere* atmosphere);
    void ResetCameraTables();

    // The camera key used by every later call.
    void SetCurrentCamera(CameraKey key) { currentCamera = key; }
    static CameraKey KeyOf(const void* hostCamera) { return reinterpret_cast<CameraKey>(hostCamera); }
    CameraKey GetCurrentCamera() const { return currentCamera; }
    // Deletes the rain, snow and sleet of the current key, if present, and forgets them.
    void RemoveCurrentCamera();

    // Stores the settings of one type, replacing earlier ones. A negative rate becomes 0; a type
    // outside 0 .. 4 becomes 0; type 0 clears the settings of every type. Clip distances in world
    // units (ignored later unless both are above 0); useDepthBuffer tests against the scene depth.
    void SetPrecipitation(int type, double rate, double nearClip, double farClip, bool useDepthBuffer);
    // The stored settings of a type 1 .. 4: true and the four values when it has any, else false
    // with the outputs untouched.
    bool GetPrecipitation(int type, double& rate, double& nearClip, double& farClip, bool& useDepthBuffer) const;

    // The stored rates by type (index 1 .. 4; `present` tells which types have one).
    struct StoredRates {
        bool present[kTypeCount] = {};
        double rate[kTypeCount] = {};
    };
    StoredRates GetStoredRates() const;
    // Replaces every stored rate by those of `rates`; the clip settings stay, and a type that gets
    // a rate without having clip settings gets the default clipping (-1, -1, no depth test).
    void ReplaceStoredRates(const StoredRates& rates);

    // Every stored type: SetIntensity, then SetClipPlanes with its stored values.
    void ApplyPrecipitation();
    // Rate of one effect of the current key: 1 rain, 2 snow marked dry, 3 snow marked wet, 4 sleet;
    // other types do nothing.
    void SetIntensity(int type, double rate);
    // Range of one effect of the current key (1 rain, 2 and 3 snow, 4 sleet) with the context's
    // camera; ignored unless nearClip > 0, farClip > 0 and the type is 1 .. 4.
    void SetClipPlanes(int type, double nearClip, double farClip, bool useDepthBuffer);
    // Intensity 0 for the current key's rain, snow and sleet (made when absent).
    void ClearPrecipitation();

    // 0 unless "enable-precipitation-visibility-effects" is on; then the summed fog density of the
    // current key's rain, snow and sleet (per world unit).
    double GetFogDensity();

    // Draws the current key's effects whose intensity is above 0, in the order rain, snow, sleet,
    // inside PushAllState / SetDefaultState / PopAllState on the context's renderer. With none
    // active (or drawing off) neither the renderer nor the frame clock is touched. lightColor:
    // r, g, b, a.
    void Render(const float lightColor[4]);
    void Render(const Color& lightColor);
    // Drawing switch, on at construction.
    void SetDrawingEnabled(bool enabled) { drawingEnabled = enabled; }
    bool GetDrawingEnabled() const { return drawingEnabled; }

    // The effect of a camera key, made on first use with the manager's atmosphere, the world
    // position of the context's camera and the context; null only when it cannot be allocated.
    Rain* GetRain(CameraKey key, ThreadCameraStreamData* context);
    Snow* GetSnow(CameraKey key, ThreadCameraStreamData* context);
    Sleet* GetSleet(CameraKey key, ThreadCameraStreamData* context);

    // Seconds since the previous call for the key, from the conditions' millisecond timer; 0 on the
    // first call (and whenever the previous reading was 0).
    double GetElapsedTime(CameraKey key);

    Atmosphere* GetAtmosphere() const { return atmosphere; }
    ThreadCameraStreamData* GetContext() const { return context; }

private:
    // (camera key, context): ordered by key, then by context pointer.
    using EffectKey = std::pair<CameraKey, ThreadCameraStreamData*>;
    template <typename T>
    using EffectMap = std::map<EffectKey, T*, std::less<EffectKey>, NimbaraAllocator<std::pair<const EffectKey, T*>>>;
    template <typename T>
    using TypeMap =
        std::unordered_map<int, T, std::hash<int>, std::equal_to<int>, NimbaraAllocator<std::pair<const int, T>>>;

    template <typename T> T* GetEffect(EffectMap<T>& effects, CameraKey key, ThreadCameraStreamData* effectContext);
    Camera* GetContextCamera() const;

    EffectMap<Rain> rainEffects;
    EffectMap<Snow> snowEffects;
    EffectMap<Sleet> sleetEffects;
    TypeMap<double> intensities;
    TypeMap<double> nearClips;
    TypeMap<double> farClips;
    TypeMap<bool> depthFlags;
    std::map<EffectKey, unsigned int, std::less<EffectKey>, NimbaraAllocator<std::pair<const EffectKey, unsigned int>>>
        lastFrameTimes;
    CameraKey currentCamera = 0;
    bool drawingEnabled = true;
    Atmosphere* atmosphere = nullptr;
    ThreadCameraStreamData* context = nullptr;
};

}  // namespace Nimbara
