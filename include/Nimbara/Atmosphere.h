// The object through which a host drives Nimbara.
//
//     Nimbara::Atmosphere* atmosphere = new Nimbara::Atmosphere();
//     int code = atmosphere->Initialize(rendererType, "path/to/Resources/", rightHanded, environment);
//     if (code != 0) { ... }          // 1 no "Nimbara.config" there, 2 configuration failed, ...
//     ... every frame:
//     atmosphere->SetCameraMatrix(view);            // 16 doubles, column by column
//     atmosphere->SetProjectionMatrix(projection);
//     atmosphere->DrawSky(true, false, 0, true, false, true, nullptr, 0, 0);
//     ... the host's scene, lit with GetSunOrMoonPosition / GetSunOrMoonColor / GetAmbientColor and
//     fogged with GetFogEnabled / GetFogSettings ...
//     atmosphere->DrawObjects(true, true, true, 0, false, nullptr, true, false, true, false);
//     delete atmosphere;
//
// Atmospheres are allocated through the current Allocator (MemObject). All atmospheres of a process
// share the resource loader, the default random number generator, the configuration store and the
// renderer library; the first one creates the defaults and the last one deletes them.
//
// World axes and units: positions are in world units, metres times Atmosphere::unitScale (1 unless
// the host sets it), with altitudes above sea level. The library lays the sky and the cloud layers
// out in a local frame whose axes are x east, y up and z south; the host's up and right vectors
// (SetUpVector, SetRightVector) place it in the world: local x along the right vector, y along the
// up vector and z along right x up in a right-handed world, up x right in a left-handed one
// (`rightHanded` of Initialize). With the default vectors, up (0, 1, 0) and right (1, 0, 0):
//     right-handed:  x east, y up, z south   (a camera looking north looks along -z)
//     left-handed:   x east, y up, z north   (a camera looking north looks along +z)
// The sun, moon and stars, GetSunOrMoonPosition and the cloud layers all follow these axes.
//
// Contexts: every per-frame call and query takes an optional ThreadCameraStreamData* last; null
// selects the default context that Initialize makes. Each context has its own camera, renderer
// context, time and place; the atmosphere keeps its per-frame bookkeeping in each context it is used
// in. The camera setters act on the default context only.
//
// What it does not do: create windows or graphics devices, present frames, or call a graphics
// interface itself; all drawing goes through the renderer library that Initialize loads.
//
// Threads: the library creates none. Construct, initialise and destroy atmospheres from one thread
// at a time; those calls take no lock and touch the process-wide statics below. With
// "enable-thread-safety" on (the default) the Atmosphere mutex, re-entrant, is held by
// SetCameraMatrix, SetProjectionMatrix, UpdateSkyAndClouds, CullObjects (when asked to lock) and the
// drawing parts of DrawSky and DrawObjects.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <iosfwd>
#include <mutex>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class AtmosphereFromSpace;
class AtmosphereTcsUserData;
class AtmosphericConditions;
class Camera;
class CloudBackdropManager;
class Matrix4;
class RandomNumberGenerator;
class ResourceLoader;
class Sky;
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
    // else is initialised). Each failure writes one line on standard error: the code, what was
    // missing and where it was looked for (the configuration file's path; the renderer library's
    // file name and folder, by default the resource folder's "gcc/x64/").
    int Initialize(int rendererType, const char* resourcePath, bool rightHanded, void* environment);
    // As above, with the identifiers of host shaders handed to the renderer library.
    int Initialize(int rendererType, const char* resourcePath, bool rightHanded, void* environment,
                   const NbVector<unsigned int>& hostShaderIds);

    // Changes a configuration value; it reaches only reads made after the call. Nulls are ignored.
    void SetConfigOption(const char* key, const char* value);

    // Camera input (the default context's camera; nothing before Initialize made it) ----------------

    // The host's view (modelview) and projection matrices as 16 doubles column by column: element
    // (row r, column c) is m[4c + r]. Null is ignored. Take the Atmosphere mutex.
    void SetCameraMatrix(const double m[16]);
    void SetProjectionMatrix(const double m[16]);
    // The host's right and up directions in world axes, (1, 0, 0) and (0, 1, 0) until set; they
    // place the library's local frame in the world (see World axes above). Normalised unless of
    // length 0. No lock.
    void SetRightVector(double x, double y, double z);
    void SetUpVector(double x, double y, double z);

    // Frame ------------------------------------------------------------------------------------------

    // Draws the sky before the host's scene, inside PushAllState / PopAllState: the per-frame update
    // and culling (unless the host runs them), the cloud shading pass, the sky dome with stars, sun
    // and moon, and the atmosphere seen from space.
    //   drawSky, drawStars, drawSunAndMoon  which parts of the sky to draw
    //   geocentric            the viewer's frame is centred on the earth, not on the ground below
    //   skyBoxDimension       size of the sky box in world units, at least 0 (negative: returns
    //                         false and does nothing)
    //   clearDepth            clear the depth buffer before drawing
    //   camera                the host's own camera object, unread: it keys the default context's
    //                         precipitation (null for one camera)
    //   horizonOffsetDegrees  lowers the horizon, degrees
    //   overcast              overcast amount 0 .. 1 (0 none)
    // True unless the sky box dimension is negative.
    bool DrawSky(bool drawSky, bool geocentric, double skyBoxDimension, bool drawStars, bool clearDepth,
                 bool drawSunAndMoon, void* camera, double horizonOffsetDegrees, double overcast,
                 ThreadCameraStreamData* context = nullptr);
    // Draws the clouds and the translucent objects after the host's scene, then precipitation,
    // crepuscular rays (strength `crepuscularRays`, 0 none) and the lens flare (while
    // EnableLensFlare; the sun occlusion is measured while either it or EnableSunOcclusionTest is
    // on), inside PushAllState / PopAllState. `enableDepthTest` and `enableDepthWrites` govern the
    // translucent objects; `backFaceCulling` selects clockwise culling for the pass; `unused` has no
    // effect; `raysFromMoon` makes the rays and the flare take the sun's geographic direction (the
    // geocentric frame of DrawSky). `camera` as for DrawSky. Always true.
    // With "use-cloud-backdrops" the distant cumulus clouds of the default context are shown on the
    // ring of backdrop panels (redrawn when the camera moved far enough or the light or fog
    // changed) instead of one by one, unless `drawBackdrops` is false.
    bool DrawObjects(bool drawClouds, bool drawPrecipitation, bool enableDepthTest, float crepuscularRays,
                     bool enableDepthWrites, void* camera, bool backFaceCulling, bool unused, bool drawLightning,
                     bool raysFromMoon, ThreadCameraStreamData* context = nullptr, bool drawBackdrops = true);
    // The per-frame update (time, ephemeris, wind, cloud growth). DrawSky runs it itself until a
    // host calls this; from then on DrawSky leaves it to the host in that context. Nothing before
    // the first DrawSky in the context.
    void UpdateSkyAndClouds(bool geocentric, ThreadCameraStreamData* context = nullptr);
    // The culling pass over the layers and their clouds, with `placement` placing infinite layers
    // and `view` giving the frustum; under the mutex when `lock`. As with UpdateSkyAndClouds, a host
    // call takes the pass over from DrawSky. Nothing before the first DrawSky in the context.
    void CullObjects(bool lock, Camera* placement, Camera* view, ThreadCameraStreamData* context = nullptr);
    // The cloud shading pass (relighting); nothing without a sky.
    void ShadeClouds(ThreadCameraStreamData* context = nullptr);
    // The share of the sky, 0 .. 1, that the cloud layers hide from the camera:
    // 1 - product over the layers of (1 - layer coverage); 0 without layers.
    double ComputeSkyCoverage(Camera* camera, ThreadCameraStreamData* context = nullptr);
    // Measures the frame rate of the context (frames per second, refreshed at most once per
    // wall-clock second; the clock is shared by all contexts). DrawObjects calls it.
    void CalculateFramerate(ThreadCameraStreamData* context = nullptr);
    // The last measured frame rate of the context; 0 before two measurements.
    double GetFramerate(ThreadCameraStreamData* context = nullptr);

    // Light and fog for the host's own geometry ---------------------------------------------------

    // The direction toward the brighter of sun and moon in world axes, a unit vector. Nothing is
    // written while the context has no sky or a pointer is null.
    void GetSunOrMoonPosition(float* x, float* y, float* z, ThreadCameraStreamData* context = nullptr);
    // The sun's or moon's light colour, 0 .. 1 (above 1 under HDR); above the atmosphere it fades to
    // the colour at the top of the atmosphere. Nothing written without a sky or with a null pointer.
    void GetSunOrMoonColor(float* r, float* g, float* b, ThreadCameraStreamData* context = nullptr);
    // The ambient sky light colour; above the atmosphere it fades to black. As above.
    void GetAmbientColor(float* r, float* g, float* b, ThreadCameraStreamData* context = nullptr);
    // The average colour of the horizon in the camera's heading at `pitch` degrees above it.
    void GetHorizonColor(float pitch, float* r, float* g, float* b, ThreadCameraStreamData* context = nullptr);
    // The fog the last DrawObjects left on (precipitation fog); false before the first and without
    // any context.
    bool GetFogEnabled(ThreadCameraStreamData* context = nullptr);
    // That fog's density (per world unit) and colour (0 .. 1); density 1e-9 and white before the
    // first DrawObjects. Nothing is written when a pointer is null or there is no context.
    void GetFogSettings(float* density, float* r, float* g, float* b, ThreadCameraStreamData* context = nullptr);
    // Blends two colours by the viewer's altitude above the atmosphere: `inSpace` from the
    // atmosphere height times (1 + "space-lighting-fadeout") upward, `belowTop` at the atmosphere
    // height and below, linearly in between. Alpha is `belowTop`'s.
    Color Interpolate(const Color& inSpace, const Color& belowTop, ThreadCameraStreamData* context = nullptr) const;

    // Sun and moon in several frames --------------------------------------------------------------
    // Unit vectors toward the body. GetSunPosition and GetMoonPosition are in the host's world axes
    // (the horizon frame turned by the camera basis, as GetSunOrMoonPosition). The others are in
    // the ephemeris' own frames: geographic (earth-fixed: x toward longitude 0 on the equator, z
    // toward the north pole) or equatorial (J2000 right ascension and declination: x toward the
    // equinox, z toward the celestial north pole). "SunOrMoon" picks the body with the stronger
    // direct light (the moon when equal). Nothing is written while the context has no sky or a
    // pointer is null; a sky without ephemeris gives (0, 1, 0) for the horizon frame (then turned
    // by the camera) and the brighter body, (1, 0, 0) for the other frames.
    void GetSunPosition(float* x, float* y, float* z, ThreadCameraStreamData* context = nullptr) const;
    void GetMoonPosition(float* x, float* y, float* z, ThreadCameraStreamData* context = nullptr) const;
    void GetSunPositionGeographic(float* x, float* y, float* z, ThreadCameraStreamData* context = nullptr) const;
    void GetMoonPositionGeographic(float* x, float* y, float* z, ThreadCameraStreamData* context = nullptr) const;
    void GetSunPositionEquatorial(float* x, float* y, float* z, ThreadCameraStreamData* context = nullptr) const;
    void GetMoonPositionEquatorial(float* x, float* y, float* z, ThreadCameraStreamData* context = nullptr) const;
    void GetSunOrMoonPositionGeographic(float* x, float* y, float* z, ThreadCameraStreamData* context = nullptr) const;
    void GetSunOrMoonPositionEquatorial(float* x, float* y, float* z, ThreadCameraStreamData* context = nullptr) const;

    // Colours, gamma, haze --------------------------------------------------------------------------
    // The direct light of the sun alone or the moon alone, as GetSunOrMoonColor (0 .. 1 unless HDR;
    // faded toward the colour at the top of the atmosphere above it). Nothing written without a
    // sky or with a null pointer.
    void GetSunColor(float* r, float* g, float* b, ThreadCameraStreamData* context = nullptr) const;
    void GetMoonColor(float* r, float* g, float* b, ThreadCameraStreamData* context = nullptr) const;
    // The average colour of the horizon at compass heading `yaw` and `pitch` degrees above it
    // (0 .. 1 unless HDR); no fade above the atmosphere.
    void GetHorizonColor(float yaw, float pitch, float* r, float* g, float* b,
                         ThreadCameraStreamData* context = nullptr) const;
    // The display gamma of the sky's current sky model; 0 without a sky. SetGamma ignores values
    // that are not positive finite numbers, and does nothing without a sky.
    double GetGamma(ThreadCameraStreamData* context = nullptr) const;
    void SetGamma(double gamma, ThreadCameraStreamData* context = nullptr);
    // Haze of colour (r, g, b) 0 .. 1 up to `depth` world units (0: none) with `density` per world
    // unit. Ignored unless all five are at least 0 (NaN fails) and the context has a sky.
    void SetHaze(float r, float g, float b, double depth, double density, ThreadCameraStreamData* context = nullptr);

    // Lens flare and sun occlusion ------------------------------------------------------------------
    // Draws the lens flare of the sun in DrawObjects; off at construction.
    void EnableLensFlare(bool enable) { lensFlareEnabled = enable; }
    bool GetLensFlareEnabled() const { return lensFlareEnabled; }
    // Keeps the sun occlusion current in DrawObjects even while the flare is not drawn (an
    // occlusion query and a one-pixel read-back per frame); on at construction.
    void EnableSunOcclusionTest(bool enable) { lensFlareTracking = enable; }
    bool GetSunOcclusionTestEnabled() const { return lensFlareTracking; }
    // How much of the sun the scene hides, 0 (visible) to 1 (hidden or below the horizon), as the
    // last DrawObjects measured it; 0 when the context has no lens flare.
    float GetSunOcclusion(ThreadCameraStreamData* context = nullptr) const;

    // Modes and host-supplied state ----------------------------------------------------------------
    // Infrared rendering in the context: the sky light, fog and light colours handed to clouds and
    // billboards are black. A change requests a relight of the clouds (ForceLightingRecompute).
    void SetInfraRedMode(bool on, ThreadCameraStreamData* context = nullptr);
    bool GetInfraRedMode(ThreadCameraStreamData* context = nullptr) const;
    // Relights every cloud of the context in the next shading pass.
    void ForceLightingRecompute(ThreadCameraStreamData* context = nullptr);
    // Brings the context's ephemeris and sky to the conditions' time and place now, and hands the
    // new ambient and fog colours to the cloud and billboard settings, as the frame would.
    void UpdateEphemeris(ThreadCameraStreamData* context = nullptr);
    // The host's depth range and viewport (pixels) for the default context; from the first call
    // on they are used instead of reading them back from the renderer. Take the Atmosphere mutex.
    // SetDepthRange is false only before Initialize made the default context.
    bool SetDepthRange(float nearDepth, float farDepth);
    void SetViewport(int x, int y, int width, int height);
    // The host's Direct3D 9 device was lost: the context's environment maps and shadow map are
    // deleted, its lens flare's pending occlusion query collected, and the renderer library told
    // (the default context's). After the host has reset its device it calls D3D9DeviceReset.
    void D3D9DeviceLost(ThreadCameraStreamData* context = nullptr);
    void D3D9DeviceReset();

    // Default-context complement ------------------------------------------------------------------
    // These act on the default context and do nothing (getters answer the stated default) before
    // Initialize made it. None takes the Atmosphere mutex.

    // Sky model 0 Preetham, 1 Hosek-Wilkie (the answer without a sky).
    void SetSkyModel(int model);
    int GetSkyModel() const;
    // Opacity of the sun and moon discs, 1 at start and without a sky.
    void SetSunAlpha(double alpha);
    double GetSunAlpha() const;
    void SetMoonAlpha(double alpha);
    double GetMoonAlpha() const;
    // Clouds are lit with the direct colour and the ambient colour given here, instead of the sky's
    // (infrared mode still makes the ambient black), until ClearCloudLightingOverride.
    void OverrideCloudLighting(float ambientR, float ambientG, float ambientB, float directR, float directG,
                               float directB);
    void ClearCloudLightingOverride() { cloudLightingOverride = false; }
    // The haze colour, depth and density; nothing written without a sky.
    void GetHaze(float& r, float& g, float& b, double& depth, double& density);
    // The sky colour straight up; nothing written without a sky or with a null pointer.
    void GetZenithColor(float* r, float* g, float* b) const;

    // A host generator (not owned) replaces the atmosphere's; null is ignored.
    void SetRandomNumberGenerator(const RandomNumberGenerator* generator);
    // Copies the given conditions into the atmosphere's own (layers, precipitation settings and
    // timer copied deeply). Before Initialize the copied layers, precipitation, time and place are
    // held and built by Initialize in the default context.
    void SetConditions(const AtmosphericConditions& source);

    // What the host gave: false (nothing written) until SetViewport / SetDepthRange was called.
    bool GetViewport(int& x, int& y, int& width, int& height) const;
    bool GetDepthRange(float& nearDepth, float& farDepth) const;
    // The camera's up and right vectors; nothing written before Initialize.
    void GetUpVector(double& x, double& y, double& z) const;
    void GetRightVector(double& x, double& y, double& z) const;

    // The world-space box around every cloud of the enabled layers (all 0 when there is none);
    // the frame updates it after the layers' update step.
    void ComputeCloudBounds();
    void GetCloudBounds(double& minX, double& minY, double& minZ, double& maxX, double& maxY, double& maxZ) const;

    // The translucent objects queued for this frame, copied into one process-wide list that the
    // next call from any atmosphere overwrites; empty before Initialize.
    const NbVector<void*>& GetObjects() const;
    void ClearObjects();
    // The sort distance of a queued object (plus its sort bias) under the current projection x
    // modelview; the second form measures from `other`'s position (the object's own for null).
    float GetObjectDistance(void* object, float x1, float y1, float z1, float x2, float y2, float z2);
    float GetObjectDistance(void* object, void* other, float x, float y, float z);
    // The object's world position; nothing written for null.
    void GetObjectPosition(void* object, float& x, float& y, float& z);
    // Draws one queued object as the translucent pass would.
    void DrawObject(void* object);

    // Clears the configuration and loads "Nimbara.config", then "Nimbara.override" over it. False
    // when the main file cannot be loaded, or when the override file exists but fails; a missing
    // override file is normal. Objects made earlier keep the values they read.
    bool ReloadConfigFile();
    // Typed reads of configuration keys: null, 0 or false for a null or absent key.
    const char* GetConfigOptionString(const char* key) const;
    double GetConfigOptionDouble(const char* key) const;
    bool GetConfigOptionBoolean(const char* key) const;

    // Fixed sun and moon positions (radians): ecliptic latitude and longitude, or altitude and
    // azimuth in the horizon frame; the five-argument forms also fix the moon's illuminated
    // fraction (0 new .. 1 full). They hold until cleared. Nothing without an ephemeris.
    void ForceSunAndMoon(double sunLatitude, double sunLongitude, double moonLatitude, double moonLongitude);
    void ForceSunAndMoon(double sunLatitude, double sunLongitude, double moonLatitude, double moonLongitude,
                         double moonPhase);
    void ForceSunAndMoonHorizon(double sunAltitude, double sunAzimuth, double moonAltitude, double moonAzimuth);
    void ForceSunAndMoonHorizon(double sunAltitude, double sunAzimuth, double moonAltitude, double moonAzimuth,
                                double moonPhase);
    void ForceMoonPhase(double phase);
    void ClearForcedSunAndMoon();
    void ClearForcedMoonPhase();

    // Renderer program names of the library's shaders (0 without them or from renderer libraries
    // without programs).
    unsigned int GetBillboardShader() const;
    unsigned int GetSkyShader() const;
    unsigned int GetStarShader() const;
    unsigned int GetPrecipitationShader() const;
    // Each layer's own shader program, by ascending layer handle, for the layers that have one.
    NbVector<unsigned int> GetActivePlanarCloudShaders();
    // Hands the host shader identifiers to the renderer, then loads the sky's, billboard,
    // particle and every layer's shaders again.
    void ReloadShaders(const NbVector<unsigned int>& userShaders);
    // Makes the default context's cumulus textures (wisp, cloud atlas, metaball falloff) again;
    // false when that fails or before Initialize.
    bool ReloadCumulusTextures();

    // Host GLSL texts handed to renderer libraries initialised from now on; copied. Null is
    // refused (the stored text stays).
    static void SetUserDefinedVertString(const char* text);
    static void SetUserDefinedFragString(const char* text);
    static const char* GetUserDefinedVertString() { return userDefinedVertString; }
    static const char* GetUserDefinedFragString() { return userDefinedFragString; }

    // Cloud shadows and reflections (default context) ------------------------------------------------
    // Renders the cloud layers as seen from the sun (even at night) into a square texture of
    // "shadow-map-texture-size" texels (remade when that changes): white where the sun shines,
    // the sky light at sea level times `shadowIntensity` where clouds block it, faded toward white
    // as the sun (or, with useSunOrMoon, the brighter of sun and moon) sets. With cloudsOnly the
    // orthographic light view is fitted around the layers' boxes, otherwise around the camera's
    // view frustum, clamped to `maxDistance` from the camera when that is above 0. `texture`
    // receives the renderer's native texture; the two matrices (row-major, transposed for the
    // Direct3D renderers) take world positions to the light's clip space and to shadow texture
    // coordinates 0 .. 1. False without a sky, before Initialize, or when the shadow map cannot be
    // made; a texture that cannot be drawn into keeps its previous contents (still true).
    bool GetShadowMap(void*& texture, Matrix4* lightModelviewProjection, Matrix4* worldToShadowTexCoords,
                      bool cloudsOnly, float shadowIntensity, bool useSunOrMoon, double maxDistance);

    // Renders `facesToDraw` faces of the cube map kept for `cameraKey` (null: the default one),
    // made on first use with "environment-map-size" texels a side (floating-point texels when
    // asked; a change remakes it): the sky (and the clouds with drawClouds, the sun and moon with
    // drawSunAndMoon) seen from the camera position through each face. Successive calls cycle
    // through the faces 1, 2, 3, 4, 5, 0, ..., so a host can spread a refresh over six frames.
    // `texture` receives the renderer's native cube texture (null without one). The host's
    // camera, projection, viewport, depth range and fog are left as they were. False before
    // Initialize or when the cube cannot be made.
    bool GetEnvironmentMap(void*& texture, int facesToDraw, bool floatingPoint, void* cameraKey, bool drawClouds,
                           bool drawSunAndMoon);

    // State stream -----------------------------------------------------------------------------------
    // The whole state of the atmosphere as a binary record, little-endian, with no header: the
    // drawing switches (sky drawing suspended, the default context's infrared mode, far culling
    // disabled, lens flare, sun occlusion test), the process-wide enableHDR and unitScale, the
    // default camera's up and right vectors (zeros before Initialize), then the conditions
    // (AtmosphericConditions::Serialize). The stream is opened in binary mode. Serialize is false
    // when the stream fails.
    bool Serialize(std::ostream& stream);
    // Reads such a record into an initialised atmosphere. The whole record is read, layers and
    // clouds included, before anything changes: a stream that ends early, an impossible count or
    // handle, an unknown layer type or a layer record that does not read back makes it false with
    // a line on standard error, and leaves the atmosphere, its conditions and the process-wide
    // values as they were. So is an atmosphere that is not initialised. On success HDR and the
    // unit scale change for every atmosphere of the process, and the up and right vectors are
    // normalised into the default camera.
    bool Unserialize(std::istream& stream);

    // Contexts -----------------------------------------------------------------------------------------

    // Whether the context's renderer was initialised (null: the default context); false when there
    // is no such context.
    bool IsInitialized(ThreadCameraStreamData* context = nullptr) const;
    // This atmosphere's record in the context, made on first use; null for a null context (no
    // default is chosen here) or when it cannot be allocated.
    AtmosphereTcsUserData* GetTcsUserData(ThreadCameraStreamData* context);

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
    // Cloud layer and cloud culling ignore the far plane of the view frustum while set; off at
    // construction.
    bool GetFarCullingDisabled() const { return farCullingDisabled; }
    void SetFarCullingDisabled(bool disabled) { farCullingDisabled = disabled; }
    // The Atmosphere mutex, or null when "enable-thread-safety" is off or before Initialize.
    std::recursive_mutex* GetMutex() const { return mutex; }
    const NbVector<unsigned int>& GetHostShaderIds() const { return hostShaderIds; }
    // The cloud backdrops ("use-cloud-backdrops"), null without; and the ones the layers consult
    // while DrawObjects draws them (null outside that).
    CloudBackdropManager* GetCloudBackdrops() const { return cloudBackdrops; }
    CloudBackdropManager* GetActiveCloudBackdrops() const { return activeCloudBackdrops; }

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
    // The given context, or the default one for null (null before Initialize made it).
    ThreadCameraStreamData* ResolveContext(ThreadCameraStreamData* context) const
    {
        return context ? context : defaultContext;
    }
    bool DrawSkyInternal(bool drawSky, bool geocentric, double skyBoxDimension, bool drawStars, bool clearDepth,
                         bool drawSunAndMoon, double horizonOffsetDegrees, double overcast,
                         ThreadCameraStreamData* context);
    bool DrawObjectsInternal(bool drawClouds, bool drawPrecipitation, bool enableDepthTest, float crepuscularRays,
                             bool enableDepthWrites, bool backFaceCulling, bool drawLightning, bool raysFromMoon,
                             ThreadCameraStreamData* context, bool drawBackdrops);

    // Hands the clouds' ambient light (the host's override while set, black in infrared mode, else
    // the sky light at sea level) to the context's metaball and cloud rendering settings.
    void ApplyCloudAmbient(Sky* sky, ThreadCameraStreamData* context);
    // Writes a direct light colour of the context's sky (a Sky getter) as the host sees it: scaled
    // to 0 .. 1 unless HDR, faded toward the colour at the top of the atmosphere above it. Nothing
    // without a sky or with a null pointer.
    void WriteBodyColor(Color (Sky::*bodyColor)() const, float* r, float* g, float* b,
                        ThreadCameraStreamData* context) const;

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
    double cloudBoundsMin[3] = {0, 0, 0};
    double cloudBoundsMax[3] = {0, 0, 0};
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
    CloudBackdropManager* cloudBackdrops = nullptr;
    CloudBackdropManager* activeCloudBackdrops = nullptr;

    static int liveCount;
};

}  // namespace Nimbara
