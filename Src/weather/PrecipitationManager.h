// The precipitation of one context: the settings of rain, dry snow, wet snow and sleet that
// AtmosphericConditions::SetPrecipitation hands it, kept per precipitation type until replaced or
// cleared, and the camera its effects currently belong to. Each context owns one
// (ThreadCameraStreamData::CreatePrecipitationManager).
//
// Precipitation types: 0 none, 1 rain, 2 dry snow, 3 wet snow, 4 sleet.
//
// Threads: used by the thread that owns the context; no lock.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class Atmosphere;
class ThreadCameraStreamData;

class PrecipitationManager : public MemObject
{
public:
    enum { kNone = 0, kRain = 1, kDrySnow = 2, kWetSnow = 3, kSleet = 4, kTypeCount = 5 };

    // No settings, current camera key 0. Keeps both pointers; owns neither.
    PrecipitationManager(Atmosphere* atmosphere, ThreadCameraStreamData* context);
    virtual ~PrecipitationManager();
    PrecipitationManager(const PrecipitationManager&) = delete;
    PrecipitationManager& operator=(const PrecipitationManager&) = delete;

    // The host camera (an untyped key, 0 for none) that the effects are drawn for.
    void SetCurrentCamera(void* cameraKey) { currentCamera = cameraKey; }
    void* GetCurrentCamera() const { return currentCamera; }

    // Stores the settings of one type, replacing earlier ones. A negative intensity becomes 0; a
    // type outside 0 .. 4 becomes 0; type 0 clears the settings of every type. Intensity 0 .. 1;
    // clip distances in world units; userDefinedClip keeps them instead of the default clipping.
    void SetPrecipitation(int type, double intensity, double nearClip, double farClip, bool userDefinedClip);
    // The stored settings of a type 1 .. 4: true and the four values when it has any, else false
    // with the outputs untouched.
    bool GetPrecipitation(int type, double& intensity, double& nearClip, double& farClip, bool& userDefinedClip) const;

    Atmosphere* GetAtmosphere() const { return atmosphere; }
    ThreadCameraStreamData* GetContext() const { return context; }

private:
    struct Settings {
        bool set = false;
        double intensity = 0;
        double nearClip = 0;
        double farClip = 0;
        bool userDefinedClip = false;
    };

    Atmosphere* atmosphere = nullptr;
    ThreadCameraStreamData* context = nullptr;
    void* currentCamera = nullptr;
    Settings settings[kTypeCount];
};

}  // namespace Nimbara
