// The object through which a host drives Nimbara.
//
//     Nimbara::Atmosphere* atmosphere = new Nimbara::Atmosphere();
//     int code = atmosphere->Initialize(rendererType, "path/to/Resources/", rightHanded, environment);
//     if (code != 0) { ... }          // 1 no "Nimbara.config" there, 2 configuration failed, ...
//     ... every frame: SetCameraMatrix, SetProjectionMatrix, DrawSky, the host's scene, DrawObjects
//     delete atmosphere;
//
// Atmospheres are allocated through the current Allocator (MemObject). All atmospheres of a process
// share the resource loader, the default random number generator, the configuration store and the
// renderer library; the first one creates the defaults and the last one deletes them.
//
// Threads: the library creates none. Construct, initialise and destroy atmospheres from one thread
// at a time; those calls take no lock and touch the process-wide statics below.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <mutex>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class AtmosphereFromSpace;
class AtmosphericConditions;
class RandomNumberGenerator;
class ResourceLoader;
class ThreadCameraStreamData;

class Atmosphere : public MemObject
{
public:
    Atmosphere();
    virtual ~Atmosphere();
    Atmosphere(const Atmosphere&) = delete;
    Atmosphere& operator=(const Atmosphere&) = delete;

    // Sets the resource folder (null keeps the loader's), loads the configuration and prepares
    // drawing. `rendererType`: 2 Direct3D 11, 3 Direct3D 11.1, 5 OpenGL, 7 Vulkan. `rightHanded`
    // selects the handedness of the world frame. `environment` is the host's device, context or
    // environment record, handed unread to the renderer library. Returns 0 on success; 1 when a
    // folder was given and "Nimbara.config" cannot be read there; 2 when the configuration cannot
    // be loaded; 3 for an unsupported renderer type or a renderer library that cannot be loaded;
    // 4 when no renderer context could be made; 5 when the metaball textures failed (everything
    // else is initialised).
    int Initialize(int rendererType, const char* resourcePath, bool rightHanded, void* environment);
    // As above, with the identifiers of host shaders handed to the renderer library.
    int Initialize(int rendererType, const char* resourcePath, bool rightHanded, void* environment,
                   const NbVector<unsigned int>& hostShaderIds);

    // Changes a configuration value; it reaches only reads made after the call. Nulls are ignored.
    void SetConfigOption(const char* key, const char* value);

    AtmosphericConditions* GetConditions() const { return conditions; }
    RandomNumberGenerator* GetRandomNumberGenerator() const { return randomNumberGenerator; }
    // Null before Initialize has made it.
    ThreadCameraStreamData* GetDefaultThreadCameraStreamData() const { return defaultContext; }
    bool GetTexturesAreShared() const { return texturesShared; }
    Vector3 GetOutputScale() const { return Vector3(outputScale[0], outputScale[1], outputScale[2]); }
    // Top of the atmosphere in world units (set by Initialize).
    double GetAtmosphereHeight() const { return atmosphereHeight; }
    // Scale height of the visibility fog in metres; 0 until configured.
    double GetAtmosphereScaleHeight() const { return atmosphereScaleHeight; }
    bool GetApplyFogFromCloudPrecipitation() const { return fogFromCloudPrecipitation; }
    bool GetPrecipitationFogMonochrome() const { return monochromePrecipitationFog; }
    // The Atmosphere mutex, or null when "enable-thread-safety" is off or before Initialize.
    std::recursive_mutex* GetMutex() const { return mutex; }
    const NbVector<unsigned int>& GetHostShaderIds() const { return hostShaderIds; }

    // Process-wide state, shared by every Atmosphere.

    // The loader every file read goes through; a host may install its own at any time.
    static ResourceLoader* resourceLoader;
    // The loader the library made itself; deleted with the last Atmosphere.
    static ResourceLoader* defaultResourceLoader;
    // The generator the library made itself; deleted with the last Atmosphere.
    static RandomNumberGenerator* defaultRandomNumberGenerator;
    // World units per metre; lengths read from the configuration in metres are multiplied by it.
    static double unitScale;
    // High-dynamic-range output: colours are not clamped or scaled to 0..1.
    static bool enableHDR;
    // Host shader source texts handed to the renderer library (allocator-owned).
    static char* userDefinedVertString;
    static char* userDefinedFragString;
    // Light colour far above the atmosphere.
    static Color atmosphereColorAtTop;
    // Sort cloud layers with a strict weak ordering.
    static bool enforceStrictWeakOrdering;
    // Number of live Atmosphere objects.
    static int GetLiveCount() { return liveCount; }

private:
    RandomNumberGenerator* randomNumberGenerator = nullptr;
    AtmosphereFromSpace* atmosphereFromSpace = nullptr;
    AtmosphericConditions* conditions = nullptr;
    bool drawingSuspended = false;
    double atmosphereHeight = 0;
    ThreadCameraStreamData* defaultContext = nullptr;
    bool farCullingDisabled = false;
    bool lensFlareEnabled = false;
    bool lensFlareTracking = true;
    float cloudLightingAmbient[3] = {0, 0, 0};
    float cloudLightingDirect[3] = {0, 0, 0};
    bool cloudLightingOverride = false;
    std::recursive_mutex* mutex = nullptr;
    double outputScale[3] = {1, 1, 1};
    bool fogFromCloudPrecipitation = false;
    bool monochromePrecipitationFog = false;
    bool configurationHeld = false;
    NbVector<unsigned int> hostShaderIds;
    int environmentMapMode = 0;
    bool shadowMapEnabled = false;
    double atmosphereScaleHeight = 0;
    bool texturesShared = true;

    static int liveCount;
};

}  // namespace Nimbara
