// The state the library keeps per drawing stream (a context): one camera, one Renderer with its own
// renderer-library context handle, the stream's own date, time and place with the passage of
// simulated time and the throttle of cloud relighting, its precipitation, and the per-object records
// that atmospheres and cloud layers keep here under their own address. Every public call takes an
// optional context; null selects the atmosphere's default context, made by Atmosphere::Initialize.
//
//     ThreadCameraStreamData* context = new ThreadCameraStreamData(rightHanded, Atmosphere::unitScale, false);
//     int code = context->InitializeRenderer(5, rightHanded, environment, false, hostShaderIds);
//     if (code == 0)
//         context->Initialize(atmosphere);      // sky, precipitation, maps of this context
//     ... atmosphere->DrawSky(..., context); atmosphere->DrawObjects(..., context);
//     delete context;                           // ends its renderer context, then deletes its Renderer
//
// A context owns the objects of the drawing Parts it serves (sky, textures, shader sets, billboards,
// crepuscular rays, shadow and environment maps, lens flare). Those that are not part of the library
// yet are kept as null members with their place in the order of creation and destruction; every
// reader tests them for null, and a context without them is a valid context.
//
// Timer readings ("now") are milliseconds of the conditions' MillisecondTimer; differences are
// taken in unsigned arithmetic, so they stay right across the timer's wrap at 2^32.
//
// Threads: a context is used by one thread at a time and holds no lock.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>
#include <Nimbara/Vector3.h>

#include <functional>
#include <ostream>
#include <map>
#include <unordered_map>

namespace Nimbara {

class Atmosphere;
class AtmosphereFromSpaceShader;
class BillboardBufferProvider;
class BillboardRenderer;
class BillboardRenderingParameters;
class BillboardShader;
class Camera;
class CirrusShader;
class CloudLayer;
class CloudRenderingParameters;
class CrepuscularRays;
class CumulusCloudRenderingParameters;
class EnvironmentMap;
class FlareShader;
class GlareShader;
class LensFlare;
class LuminanceMapper;
class MetaballRenderingParameters;
class PrecipitationManager;
class PrecipitationShaders;
class RandomNumberGenerator;
class Renderer;
class ShadowMap;
class Sky;
class SkyShaders;
class StarShader;
class StratocumulusShaders;
class StratusShader;
class TcsUserData;
class TextureManager;
class TGALoader;

// The per-object records of one context: the address of an object (an Atmosphere, a cloud layer's
// other data) to the record it keeps in this context. The map owns the records and deletes them
// through TcsUserData's virtual destructor. Built with the global operator new (not allocator-owned
// itself); its table allocates through the Allocator.
template <typename Key> class UserDataMap
{
public:
    using Table = std::unordered_map<Key, TcsUserData*, std::hash<Key>, std::equal_to<Key>,
                                     NimbaraAllocator<std::pair<const Key, TcsUserData*>>>;

    UserDataMap() = default;
    UserDataMap(const UserDataMap&) = delete;
    UserDataMap& operator=(const UserDataMap&) = delete;
    // Records still held are deleted, after the line "potential leak elsewhere, deleting entries in:
    // mapUserPointerToUserData" on standard output: their owners did not remove them.
    virtual ~UserDataMap();

    // The record of `key`, or null.
    TcsUserData* Find(Key key) const
    {
        auto it = table.find(key);
        return it == table.end() ? nullptr : it->second;
    }
    // Stores a record; a key that already has one keeps it.
    void Store(Key key, TcsUserData* data) { table.emplace(key, data); }
    // Forgets the record without deleting it.
    void Remove(Key key) { table.erase(key); }
    bool Contains(Key key) const { return table.count(key) > 0; }
    // Forgets and deletes the record.
    void Delete(Key key);

    Table table;
};

// Any object's records, and the cloud layers' (CloudLayerTcsUserData).
class MapUserDataImpl : public UserDataMap<const void*>
{
};
class MapCloudLayerUserDataImpl : public UserDataMap<const CloudLayer*>
{
};

// An output stream that discards everything written to it: the log below the context's threshold.
class NullStream : public std::ostream
{
public:
    class NullBuffer : public std::streambuf
    {
    protected:
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    };

    NullStream() : std::ostream(&buffer) {}
    // The process-wide instance, built on first use (thread-safe) and destroyed at exit.
    static NullStream& Get();

private:
    NullBuffer buffer;
};

class ThreadCameraStreamData : public MemObject
{
public:
    // Width in texels of each of the two rows of the stratus texture table.
    static constexpr int kStratusTableWidth = 2048;

    // `rightHanded`: handedness of the host's world frame (the camera is built with it);
    // `unitScale`: world units per metre; `deferred`: the context records into a deferred command
    // stream. Time and place take the configured defaults; time passage is off and a lighting
    // update is pending. No Renderer yet (GetRenderer makes it).
    ThreadCameraStreamData(bool rightHanded, double unitScale, bool deferred);
    // Deletes what the context owns: its textures, camera, records (with the leak line when some
    // are left), precipitation and drawing objects; then ends the renderer context
    // (ReleaseShaders) and only then deletes the Renderer, which unloads the renderer library when
    // it is the last one.
    virtual ~ThreadCameraStreamData();
    ThreadCameraStreamData(const ThreadCameraStreamData&) = delete;
    ThreadCameraStreamData& operator=(const ThreadCameraStreamData&) = delete;

    // Initialisation ---------------------------------------------------------------------------

    // Renderer::Initialize of the context's Renderer (made here when absent) with these values, the
    // renderer-context member to receive the handle and the deferred flag. The result (0 ready, 3
    // unsupported type or library not loadable, 4 no renderer context) is returned; the
    // renderer-initialised flag becomes (result == 0). A renderer context made by an earlier call
    // is ended first.
    int InitializeRenderer(int rendererType, bool rightHanded, void* environment, bool avoidStalls,
                           const NbVector<unsigned int>& hostShaderIds);
    // Prepares the context for drawing the atmosphere, in this order: the host shader identifiers
    // reach the renderer; the camera takes the up and right vectors of the atmosphere's default
    // context; the billboard buffers, crepuscular rays, sky and lens flare are made with force-immediate on;
    // the precipitation manager; "shadow-map-texture-size"; this context's own metaball textures
    // when textures are not shared; the environment map (Vulkan only) and the shadow map when
    // enabled. Objects whose classes the library does not have yet are left null.
    void Initialize(Atmosphere* atmosphere);
    bool IsRendererInitialized() const { return rendererInitialized; }

    // Owned objects -------------------------------------------------------------------------------

    Camera* GetCamera() const { return camera; }
    // The context's Renderer, made on first call; null when it cannot be allocated.
    Renderer* GetRenderer();
    // The Renderer when it has been made, else null (makes nothing).
    Renderer* GetRendererIfCreated() const { return renderer; }
    // The handle of this context's renderer context in the renderer library; null before
    // InitializeRenderer and after ReleaseShaders.
    void* GetRendererContext() const { return rendererContext; }
    LuminanceMapper* GetLuminanceMapper() const { return luminanceMapper; }
    // The context's precipitation manager, null until CreatePrecipitationManager made it.
    PrecipitationManager* GetPrecipitationManager() const { return precipitationManager; }
    // Creates the precipitation manager for (atmosphere, this context) unless one exists; null
    // when it cannot be allocated.
    PrecipitationManager* CreatePrecipitationManager(Atmosphere* atmosphere);
    // The generator the context's own drawing draws from (its own default generator).
    RandomNumberGenerator* GetRandomNumberGenerator() const { return randomNumberGenerator; }
    // The context's lens flare, made by Initialize right after the sky; null before. Owned.
    LensFlare* GetLensFlare() const { return lensFlare; }
    // Hands the context a lens flare to own (the previous one is deleted); null removes it.
    void SetLensFlare(LensFlare* flare);

    // The context's textures, made at construction (null only after the destructor ran).
    TextureManager* GetTextureManager() const { return textureManager; }
    // Objects of the drawing code that is not part of the library yet: null until it makes them.
    Sky* GetSky() const { return sky; }
    CrepuscularRays* GetCrepuscularRays() const { return crepuscularRays; }
    BillboardBufferProvider* GetBillboardBufferProvider() const { return billboardBufferProvider; }
    BillboardRenderer* GetBillboardRenderer() const { return billboardRenderer; }
    BillboardRenderingParameters* GetBillboardRenderingParameters() const { return billboardRenderingParameters; }
    MetaballRenderingParameters* GetMetaballRenderingParameters() const { return metaballRenderingParameters; }
    CloudRenderingParameters* GetCloudRenderingParameters() const { return cloudRenderingParameters; }
    CumulusCloudRenderingParameters* GetCumulusCloudRenderingParameters() const
    {
        return cumulusCloudRenderingParameters;
    }
    ShadowMap* GetShadowMap() const { return shadowMap; }
    // The environment map stored under `key` (only 0 is used), or null.
    EnvironmentMap* GetEnvironmentMap(int key) const
    {
        auto found = environmentMaps.find(key);
        return found != environmentMaps.end() ? found->second : nullptr;
    }
    // The environment map requested for a host camera (Atmosphere::GetEnvironmentMap); the null key
    // is the map stored under key 0. Null when there is none.
    EnvironmentMap* GetEnvironmentMapForCamera(const void* cameraKey) const;
    // Stores a map (owned from now on) under the camera key, deleting one stored there before.
    void SetEnvironmentMapForCamera(const void* cameraKey, EnvironmentMap* map);
    // Creates the shadow map for (atmosphere, shadow map size, this context) unless one exists.
    void CreateShadowMap(Atmosphere* atmosphere);
    // Deletes every environment map and empties the table; deletes the shadow map (the pointer
    // becomes null). Used when the host's device is lost; the set-up that made them makes them again.
    void DeleteEnvironmentMaps();
    void DeleteShadowMap();
    // The number of environment maps in the table.
    size_t GetEnvironmentMapCount() const { return environmentMaps.size(); }
    // When a billboard renderer exists: replaces it with a fresh one for this context.
    void ResetBillboardRenderer();
    // Shader sets, each made on its first request for this context and kept until ReleaseShaders
    // (or its own release below); null when it cannot be allocated. `simple` asks for the simple
    // sky shader and `withShadows` for the shadowed atmosphere-from-space shader: both count on the
    // set's creation only.
    SkyShaders* GetSkyShaders(bool simple);
    StratocumulusShaders* GetStratocumulusShaders();
    FlareShader* GetFlareShader();
    CirrusShader* GetCirrusShader();
    StratusShader* GetStratusShader();
    StarShader* GetStarShader();
    GlareShader* GetGlareShader();
    AtmosphereFromSpaceShader* GetAtmosphereFromSpaceShader(bool withShadows);
    PrecipitationShaders* GetPrecipitationShaders();
    // The billboard shader set, plain and instanced ("BILLBOARD_SHADER_INSTANCED"); each made on
    // first use like the sets above and deleted by ReleaseShaders.
    BillboardShader* GetBillboardShader();
    BillboardShader* GetInstancedBillboardShader();
    // Delete one set (with its shaders); the next getter call makes it again.
    // ReleaseLibraryShaders: the sky, star, billboard and particle sets.
    void ReleaseLibraryShaders();
    void ReleaseCirrusShader();
    void ReleaseStratusShader();
    void ReleaseStratocumulusShaders();
    // Deletes every shader set of the context and, when the renderer context is set, ends it
    // (Renderer::Shutdown) and clears it. Shader sets are made again on their next use; the
    // renderer context is not.
    void ReleaseShaders();

    // Switches and settings -------------------------------------------------------------------------

    // Whether translucent objects are ordered by view-space depth (true, the default) or by the
    // straight distance from the camera; "sort-by-screen-depth" for the default context.
    bool GetSortByScreenDepth() const { return sortByScreenDepth; }
    void SetSortByScreenDepth(bool value) { sortByScreenDepth = value; }
    bool IsDeferredStream() const { return deferredStream; }
    // True for a context that draws an environment map.
    bool IsEnvironmentMap() const { return environmentMapFlag; }
    void SetIsEnvironmentMap(bool value) { environmentMapFlag = value; }
    // Environment map mode (0 none) and shadow-map switch, copied from the Atmosphere.
    void SetEnvironmentMapMode(int mode) { environmentMapMode = mode; }
    int GetEnvironmentMapMode() const { return environmentMapMode; }
    void SetShadowMapEnabled(bool enabled) { shadowMapEnabled = enabled; }
    bool GetShadowMapEnabled() const { return shadowMapEnabled; }
    // Edge length in texels of the shadow map; 1024 unless "shadow-map-texture-size" says else.
    int GetShadowMapSize() const { return shadowMapSize; }
    // The size CreateShadowMap makes the next shadow map with.
    void SetShadowMapSize(int value) { shadowMapSize = value; }
    // Infrared rendering: light and fog colours are black. Off when the context is made;
    // Atmosphere::SetInfraRedMode switches it.
    bool GetInfraRedMode() const { return infraredMode; }
    void SetInfraRedMode(bool on) { infraredMode = on; }
    // High dynamic range output: Atmosphere::enableHDR while the context has a sky, else false.
    bool GetHDREnabled() const;
    // True when "cumulus-draw-bindless-indirect" is on, the renderer exists and reports bindless
    // indirect rendering, the instanced billboard shader can be had, and the context is not
    // deferred.
    bool CanDrawCumulusBindlessIndirect();

    // Frame -----------------------------------------------------------------------------------------

    // Renderer::FrameStarted with the renderer context: makes it current and reads back what the
    // host did not supply this frame.
    void FrameStarted();
    // Makes the context's renderer context current (Renderer::SetContext).
    void SetRendererContext();
    // Renderer::SetForceImmediate (flag) of the context's renderer.
    void SetForceImmediate(bool immediate);
    // The camera's up vector, then its right vector.
    void SetUpAndRightVectors(const Vector3& up, const Vector3& right);

    // Per-object records -----------------------------------------------------------------------------

    // The record the object keeps here, null when it has none.
    TcsUserData* GetUserData(const void* object) const;
    // Stores the object's record; an object that already has one keeps it (the new record is not
    // taken: the caller still owns it).
    void SetUserData(const void* object, TcsUserData* data);
    // Forgets the object's record without deleting it.
    void RemoveUserData(const void* object);
    // Forgets and deletes the object's record; nothing when it has none.
    void DeleteUserData(const void* object);
    TcsUserData* GetCloudLayerUserData(const CloudLayer* layer) const;
    void SetCloudLayerUserData(const CloudLayer* layer, TcsUserData* data);
    void RemoveCloudLayerUserData(const CloudLayer* layer);
    bool HasCloudLayerUserData(const CloudLayer* layer) const;

    // Place and time ---------------------------------------------------------------------------------

    // Copies latitude, longitude and altitude.
    void SetLocation(const Location& value);
    const Location& GetLocation() const { return location; }

    // Stores the time, remembers `now` as the moment it was set and marks a lighting update as
    // pending.
    void SetTime(const LocalTime& value, unsigned int now);
    // Without time passage the stored time. With it, the stored time advanced by the whole seconds
    // (truncated) passed since it was set; the reference stays valid until the next call.
    const LocalTime& GetTime(unsigned int now);
    // The time as last set, whether or not time passes.
    const LocalTime& GetStoredTime() const { return time; }

    // Starts or stops the passage of simulated time. `relightIntervalMilliseconds` is the least time
    // between two cloud relights while time passes; -1 (any negative value) relights only when the
    // time is set. Restarts the relight clock at `now`; switching passage on starts the time
    // passing from the stored time at `now`.
    void EnableTimePassage(bool enabled, int relightIntervalMilliseconds, unsigned int now);
    bool GetTimePassage() const { return timePassage; }
    // Counts the passage of time and the relight interval from `now` of a new clock: the time
    // reported restarts from the stored time.
    void RestartTimeReference(unsigned int now);
    int GetRelightInterval() const { return relightInterval; }
    // Restores a saved clock: the stored time becomes `setTime`, time passage `passage` (the relight
    // interval stays), and the reference is placed so that GetTime at `now` reports `currentTime`
    // while time passes. A current time before the set time, or more than 2,000,000 seconds after
    // it (beyond what the millisecond clock can count back), makes the current time the stored one.
    // Marks a lighting update as pending, as SetTime does.
    void RestoreTime(const LocalTime& setTime, const LocalTime& currentTime, bool passage, unsigned int now);

    // Whether the clouds should be relit now: once after every SetTime; always while time stands
    // still; while time passes, once the relight interval has been exceeded since the last relight.
    bool WantsLightingUpdate(unsigned int now);

    // Stratus data ------------------------------------------------------------------------------------

    // The stratus deck's lookup texture: two rows of kStratusTableWidth RGB float texels (row 0
    // first), built on first call; null only when it cannot be allocated. Texels 0 to 1800 of each
    // row hold the Mie phase functions of the row's droplet population at 0.1 degree steps of the
    // scattering angle (StratusMieTables.h), texels 2000 to 2009 fixed colours, all others 0.
    // `width` receives kStratusTableWidth.
    const float* GetStratusTextureTable(int& width);
    // The pixels of "stratus.tga", loaded through the current ResourceLoader on the first call
    // (never retried), with its width and height; null with -1 and -1 when it cannot be loaded.
    const unsigned char* GetStratusImage(int& width, int& height);

    // Logging -----------------------------------------------------------------------------------------

    // Standard output for a level at or above the log threshold (2 unless set), else a stream that
    // discards everything.
    std::ostream& GetLogStream(int level) const;
    void SetLogThreshold(int threshold) { logThreshold = threshold; }
    int GetLogThreshold() const { return logThreshold; }

private:
    using EnvironmentMapTable = std::unordered_map<int, EnvironmentMap*, std::hash<int>, std::equal_to<int>,
                                                   NimbaraAllocator<std::pair<const int, EnvironmentMap*>>>;

    Camera* camera = nullptr;
    MapUserDataImpl* objectUserData = nullptr;
    MapCloudLayerUserDataImpl* cloudLayerUserData = nullptr;
    BillboardRenderingParameters* billboardRenderingParameters = nullptr;
    MetaballRenderingParameters* metaballRenderingParameters = nullptr;
    BillboardRenderer* billboardRenderer = nullptr;
    BillboardShader* billboardShader = nullptr;
    BillboardShader* instancedBillboardShader = nullptr;
    CloudRenderingParameters* cloudRenderingParameters = nullptr;
    CumulusCloudRenderingParameters* cumulusCloudRenderingParameters = nullptr;
    LuminanceMapper* luminanceMapper = nullptr;
    bool environmentMapFlag = false;
    bool sortByScreenDepth = true;
    void* rendererContext = nullptr;
    SkyShaders* skyShaders = nullptr;
    StratocumulusShaders* stratocumulusShaders = nullptr;
    FlareShader* flareShader = nullptr;
    CirrusShader* cirrusShader = nullptr;
    StratusShader* stratusShader = nullptr;
    StarShader* starShader = nullptr;
    GlareShader* glareShader = nullptr;
    AtmosphereFromSpaceShader* atmosphereFromSpaceShader = nullptr;
    PrecipitationShaders* precipitationShaders = nullptr;
    Renderer* renderer = nullptr;
    bool deferredStream = false;
    CrepuscularRays* crepuscularRays = nullptr;
    Sky* sky = nullptr;
    BillboardBufferProvider* billboardBufferProvider = nullptr;
    PrecipitationManager* precipitationManager = nullptr;
    bool rendererInitialized = false;
    ShadowMap* shadowMap = nullptr;
    int shadowMapSize = 1024;
    TextureManager* textureManager = nullptr;
    EnvironmentMapTable environmentMaps;
    std::map<const void*, EnvironmentMap*, std::less<const void*>,
             NimbaraAllocator<std::pair<const void* const, EnvironmentMap*>>>
        cameraEnvironmentMaps;
    LensFlare* lensFlare = nullptr;
    RandomNumberGenerator* randomNumberGenerator = nullptr;
    RandomNumberGenerator* ownedRandomNumberGenerator = nullptr;
    bool infraredMode = false;
    Location location;
    LocalTime time;
    LocalTime advancedTime;  // scratch result of GetTime while time passes
    bool timePassage = false;
    unsigned int lastRelight = 0;
    unsigned int timeSetAt = 0;
    int relightInterval = -1;
    bool lightingUpdatePending = true;
    float* stratusTextureTable = nullptr;
    bool stratusImageLoaded = false;
    TGALoader* stratusImageLoader = nullptr;
    int environmentMapMode = 0;
    bool shadowMapEnabled = false;
    int logThreshold = 2;
};

}  // namespace Nimbara
