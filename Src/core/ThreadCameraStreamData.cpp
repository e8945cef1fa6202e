#include "ThreadCameraStreamData.h"

#include <cmath>

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "Camera.h"
#include "StratusMieTables.h"
#include "TGALoader.h"
#include "TextureManager.h"
#include "TcsUserData.h"
#include "billboards/BillboardBufferProvider.h"
#include "billboards/BillboardRenderer.h"
#include "billboards/BillboardShader.h"
#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudRenderingParameters.h"
#include "clouds/CumulusCloudRenderingParameters.h"
#include "clouds/MetaballRenderingParameters.h"
#include "flare/LensFlare.h"
#include "renderer/Renderer.h"
#include "shaders/AtmosphereFromSpaceShader.h"
#include "shaders/CirrusShader.h"
#include "shaders/FlareShader.h"
#include "shaders/GlareShader.h"
#include "shaders/PrecipitationShaders.h"
#include "shaders/SkyShaders.h"
#include "shaders/StarShader.h"
#include "shaders/StratocumulusShaders.h"
#include "shaders/StratusShader.h"
#include "sky/CrepuscularRays.h"
#include "sky/EnvironmentMap.h"
#include "sky/LuminanceMapper.h"
#include "sky/ShadowMap.h"
#include "sky/Sky.h"
#include "weather/PrecipitationManager.h"

#include <cstdint>
#include <iostream>
#include <new>
#include <utility>

namespace Nimbara {

namespace {

// The object in `slot`, made there on first call with `args`; null when it cannot be allocated.
template <typename T, typename... Args> T* MakeOnce(T*& slot, Args&&... args)
{
    if (!slot)
        slot = new (std::nothrow) T(std::forward<Args>(args)...);
    return slot;
}

// The fixed texels 2000 to 2009 of the two rows of the stratus texture table (RGB): colours the
// stratus deck looks up by index rather than by scattering angle.
const float kStratusFixedTexels[2][10][3] = {
    {{1.1796f, 0.0138f, 0.0265f},
     {1.1293f, 0.0154f, 0.0262f},
     {1.1382f, 0.0131f, 0.0272f},
     {1.0953f, 0.0049f, 0.0294f},
     {0.9808f, 0.0012f, 0.0326f},
     {0.9077f, 0.0047f, 0.0379f},
     {0.7987f, 0.0207f, 0.0471f},
     {0.6629f, 0.0133f, 0.0616f},
     {0.5042f, 0.028f, 0.07f},
     {0.3021f, 0.0783f, 0.07f}},
    {{0.8389f, 0.0547f, 0.0f},
     {0.8412f, 0.0547f, 0.0f},
     {0.8334f, 0.0552f, 0.0f},
     {0.8208f, 0.0564f, 0.0f},
     {0.801f, 0.0603f, 0.0f},
     {0.7774f, 0.0705f, 0.0f},
     {0.7506f, 0.0984f, 0.0f},
     {0.7165f, 0.17f, 0.0f},
     {0.7149f, 0.3554f, 0.0f},
     {0.1f, 0.95f, 0.0f}},
};
constexpr int kStratusFixedFirstTexel = 2000;

const char* const kLeakLine = "potential leak elsewhere, deleting entries in: mapUserPointerToUserData";

template <typename T> void DeleteAndClear(T*& object)
{
    delete object;
    object = nullptr;
}

}  // namespace

// User-data maps and the null stream -------------------------------------------------------------------

// Records still held are deleted after the leak line. The table is emptied first, so a record whose
// destructor looks into the map finds nothing half-deleted.
template <typename Key> UserDataMap<Key>::~UserDataMap()
{
    if (table.empty())
        return;
    std::cout << kLeakLine << std::endl;
    Table left;
    left.swap(table);
    for (auto& entry : left)
        delete entry.second;
}

template <typename Key> void UserDataMap<Key>::Delete(Key key)
{
    auto it = table.find(key);
    if (it == table.end())
        return;
    TcsUserData* data = it->second;
    table.erase(it);
    delete data;
}

template class UserDataMap<const void*>;
template class UserDataMap<const CloudLayer*>;

NullStream& NullStream::Get()
{
    static NullStream stream;
    return stream;
}

// Construction and destruction --------------------------------------------------------------------------

ThreadCameraStreamData::ThreadCameraStreamData(bool rightHanded, double unitScale, bool deferred)
    : deferredStream(deferred)
{
    try {
        camera = new Camera(rightHanded);
        objectUserData = ::new MapUserDataImpl();
        cloudLayerUserData = ::new MapCloudLayerUserDataImpl();
        // The billboard and metaball rendering parameters, the billboard renderer, the cloud and
        // cumulus rendering parameters (built with the unit scale).
        billboardRenderingParameters = new BillboardRenderingParameters();
        metaballRenderingParameters = new MetaballRenderingParameters();
        billboardRenderer = new BillboardRenderer(this);
        cloudRenderingParameters = new CloudRenderingParameters();
        cumulusCloudRenderingParameters = new CumulusCloudRenderingParameters(unitScale);
        luminanceMapper = new LuminanceMapper();
        textureManager = new TextureManager(this);
        ownedRandomNumberGenerator = new DefaultRandomNumberGenerator();
    } catch (...) {
        // A context that cannot be built whole leaves nothing behind.
        DeleteAndClear(camera);
        ::delete objectUserData;
        ::delete cloudLayerUserData;
        DeleteAndClear(billboardRenderingParameters);
        DeleteAndClear(metaballRenderingParameters);
        DeleteAndClear(billboardRenderer);
        DeleteAndClear(cloudRenderingParameters);
        DeleteAndClear(cumulusCloudRenderingParameters);
        DeleteAndClear(luminanceMapper);
        DeleteAndClear(textureManager);
        throw;
    }
    randomNumberGenerator = ownedRandomNumberGenerator;
}

ThreadCameraStreamData::~ThreadCameraStreamData()
{
    if (textureManager) {
        textureManager->ReleaseTextures();
        DeleteAndClear(textureManager);
    }
    DeleteAndClear(camera);
    ::delete objectUserData;
    objectUserData = nullptr;
    ::delete cloudLayerUserData;
    cloudLayerUserData = nullptr;
    // Then the billboard and metaball rendering parameters, the billboard renderer and the cloud
    // and cumulus rendering parameters.
    DeleteAndClear(billboardRenderingParameters);
    DeleteAndClear(metaballRenderingParameters);
    DeleteAndClear(billboardRenderer);
    DeleteAndClear(cloudRenderingParameters);
    DeleteAndClear(cumulusCloudRenderingParameters);
    DeleteAndClear(luminanceMapper);
    // The manager's rain, snow and sleet of the current camera go first, then the rest with it.
    if (precipitationManager)
        precipitationManager->RemoveCurrentCamera();
    DeleteAndClear(precipitationManager);
    DeleteAndClear(crepuscularRays);
    DeleteAndClear(lensFlare);
    // Then the sky, the billboard buffer provider, the shadow map and every environment map.
    DeleteAndClear(sky);
    // The provider outlives the billboards of the sky, whose buffers report to it.
    DeleteAndClear(billboardBufferProvider);
    DeleteShadowMap();
    DeleteEnvironmentMaps();
    // Ends the renderer context while the Renderer, the renderer library and the resource loader
    // it was given are all still there.
    ReleaseShaders();
    DeleteAndClear(renderer);
    randomNumberGenerator = nullptr;
    DeleteAndClear(ownedRandomNumberGenerator);
    if (stratusTextureTable) {
        Allocator::Current()->dealloc(stratusTextureTable);
        stratusTextureTable = nullptr;
    }
    DeleteAndClear(stratusImageLoader);
}

// Initialisation -----------------------------------------------------------------------------------------

int ThreadCameraStreamData::InitializeRenderer(int rendererType, bool rightHanded, void* environment, bool avoidStalls,
                                               const NbVector<unsigned int>& hostShaderIds)
{
    Renderer* contextRenderer = GetRenderer();
    if (!contextRenderer) {
        // No Renderer could be allocated: no renderer context either.
        rendererInitialized = false;
        return 4;
    }
    // Initialising again makes a new renderer context: the previous one is ended first instead of
    // being left behind in the renderer library.
    if (rendererContext) {
        contextRenderer->Shutdown();
        rendererContext = nullptr;
    }
    const int result = contextRenderer->Initialize(rendererType, rightHanded, environment, &rendererContext,
                                                   avoidStalls, IsDeferredStream(), &hostShaderIds);
    rendererInitialized = result == 0;
    return result;
}

void ThreadCameraStreamData::Initialize(Atmosphere* atmosphere)
{
    if (!atmosphere)
        return;
    if (Renderer* contextRenderer = GetRenderer())
        contextRenderer->SetUserShaders(atmosphere->GetHostShaderIds());

    ThreadCameraStreamData* defaultContext = atmosphere->GetDefaultThreadCameraStreamData();
    if (defaultContext && defaultContext->GetCamera())
        SetUpAndRightVectors(defaultContext->GetCamera()->GetUpVector(), defaultContext->GetCamera()->GetRightVector());

    // The objects made between these two calls upload their data at once, not through a deferred
    // stream: the billboard buffer provider, the crepuscular rays (unless they exist) and the sky,
    // for (atmosphere, this context), once the drawing code provides them.
    SetForceImmediate(true);
    if (!billboardBufferProvider)
        billboardBufferProvider = new (std::nothrow) BillboardBufferProvider(this);
    if (!crepuscularRays)
        crepuscularRays = new (std::nothrow) CrepuscularRays(this);
    if (!sky)
        sky = new (std::nothrow) Sky(atmosphere, this);
    // Right after the sky, whose ephemeris it follows.
    if (!lensFlare)
        lensFlare = new (std::nothrow) LensFlare(atmosphere, sky ? sky->GetEphemeris() : nullptr, this);
    SetForceImmediate(false);

    // The manager's per-camera tables are emptied, then camera key 0's rain, sleet and snow are
    // made, in that order, so the first frame finds them.
    if (PrecipitationManager* precipitation = CreatePrecipitationManager(atmosphere)) {
        precipitation->GetRain(0, this);
        precipitation->GetSleet(0, this);
        precipitation->GetSnow(0, this);
    }

    Configuration::GetIntValue("shadow-map-texture-size", shadowMapSize);

    // With textures that are not shared, this context's texture manager makes its own metaball
    // textures with the atmosphere's generator (a failure leaves the noise volume null).
    if (!atmosphere->GetTexturesAreShared() && textureManager && atmosphere->GetRandomNumberGenerator())
        textureManager->CreateMetaballTextures(*atmosphere->GetRandomNumberGenerator());

    // An environment map for (this context, mode) under key 0, for a mode other than 0 on the
    // Vulkan renderer (type 7) only. A map already under 0 is deleted, not left behind.
    if (environmentMapMode != 0 && renderer && renderer->GetRendererType() == 7) {
        EnvironmentMap*& slot = environmentMaps[0];
        delete slot;
        slot = new (std::nothrow) EnvironmentMap(this, environmentMapMode);
    }

    if (shadowMapEnabled)
        CreateShadowMap(atmosphere);
}

// Owned objects -------------------------------------------------------------------------------------------

Renderer* ThreadCameraStreamData::GetRenderer()
{
    return MakeOnce(renderer, this);
}

PrecipitationManager* ThreadCameraStreamData::CreatePrecipitationManager(Atmosphere* atmosphere)
{
    if (!precipitationManager) {
        precipitationManager = new (std::nothrow) PrecipitationManager(atmosphere, this);
        if (precipitationManager)
            precipitationManager->Initialize(atmosphere);
    }
    return precipitationManager;
}

void ThreadCameraStreamData::SetLensFlare(LensFlare* flare)
{
    if (flare == lensFlare)
        return;
    delete lensFlare;
    lensFlare = flare;
}

void ThreadCameraStreamData::CreateShadowMap(Atmosphere* atmosphere)
{
    if (!shadowMap)
        shadowMap = new (std::nothrow) ShadowMap(atmosphere, shadowMapSize, this);
}

void ThreadCameraStreamData::DeleteEnvironmentMaps()
{
    for (auto& entry : environmentMaps)
        delete entry.second;
    environmentMaps.clear();
    for (auto& entry : cameraEnvironmentMaps)
        delete entry.second;
    cameraEnvironmentMaps.clear();
}

EnvironmentMap* ThreadCameraStreamData::GetEnvironmentMapForCamera(const void* cameraKey) const
{
    if (!cameraKey)
        return GetEnvironmentMap(0);
    auto found = cameraEnvironmentMaps.find(cameraKey);
    return found != cameraEnvironmentMaps.end() ? found->second : nullptr;
}

void ThreadCameraStreamData::SetEnvironmentMapForCamera(const void* cameraKey, EnvironmentMap* map)
{
    EnvironmentMap*& slot = cameraKey ? cameraEnvironmentMaps[cameraKey] : environmentMaps[0];
    if (slot != map)
        delete slot;
    slot = map;
}

void ThreadCameraStreamData::DeleteShadowMap()
{
    DeleteAndClear(shadowMap);
}

void ThreadCameraStreamData::ResetBillboardRenderer()
{
    // With a billboard renderer: it is deleted and a fresh one made for this context.
    if (!billboardRenderer)
        return;
    DeleteAndClear(billboardRenderer);
    billboardRenderer = new (std::nothrow) BillboardRenderer(this);
}

SkyShaders* ThreadCameraStreamData::GetSkyShaders(bool simple)
{
    return MakeOnce(skyShaders, this, simple);
}

StratocumulusShaders* ThreadCameraStreamData::GetStratocumulusShaders()
{
    return MakeOnce(stratocumulusShaders, this);
}

FlareShader* ThreadCameraStreamData::GetFlareShader()
{
    return MakeOnce(flareShader, this);
}

CirrusShader* ThreadCameraStreamData::GetCirrusShader()
{
    return MakeOnce(cirrusShader, this);
}

StratusShader* ThreadCameraStreamData::GetStratusShader()
{
    return MakeOnce(stratusShader, this);
}

StarShader* ThreadCameraStreamData::GetStarShader()
{
    return MakeOnce(starShader, this);
}

GlareShader* ThreadCameraStreamData::GetGlareShader()
{
    return MakeOnce(glareShader, this);
}

AtmosphereFromSpaceShader* ThreadCameraStreamData::GetAtmosphereFromSpaceShader(bool withShadows)
{
    return MakeOnce(atmosphereFromSpaceShader, this, withShadows);
}

PrecipitationShaders* ThreadCameraStreamData::GetPrecipitationShaders()
{
    return MakeOnce(precipitationShaders, this);
}

BillboardShader* ThreadCameraStreamData::GetBillboardShader()
{
    return MakeOnce(billboardShader, this, false);
}

BillboardShader* ThreadCameraStreamData::GetInstancedBillboardShader()
{
    return MakeOnce(instancedBillboardShader, this, true);
}

void ThreadCameraStreamData::ReleaseCirrusShader()
{
    DeleteAndClear(cirrusShader);
}

void ThreadCameraStreamData::ReleaseStratusShader()
{
    DeleteAndClear(stratusShader);
}

void ThreadCameraStreamData::ReleaseStratocumulusShaders()
{
    DeleteAndClear(stratocumulusShaders);
}

void ThreadCameraStreamData::ReleaseLibraryShaders()
{
    DeleteAndClear(billboardShader);
    DeleteAndClear(instancedBillboardShader);
    DeleteAndClear(skyShaders);
    DeleteAndClear(starShader);
    DeleteAndClear(precipitationShaders);
}

void ThreadCameraStreamData::ReleaseShaders()
{
    // The shader sets hold renderer-library shaders of this context, so they go before its
    // renderer context. The two billboard shaders go first.
    DeleteAndClear(billboardShader);
    DeleteAndClear(instancedBillboardShader);
    DeleteAndClear(skyShaders);
    DeleteAndClear(flareShader);
    DeleteAndClear(cirrusShader);
    DeleteAndClear(stratusShader);
    DeleteAndClear(stratocumulusShaders);
    DeleteAndClear(starShader);
    DeleteAndClear(glareShader);
    DeleteAndClear(atmosphereFromSpaceShader);
    DeleteAndClear(precipitationShaders);
    if (rendererContext) {
        if (renderer)
            renderer->Shutdown();
        rendererContext = nullptr;
    }
}

// Switches ---------------------------------------------------------------------------------------------------

bool ThreadCameraStreamData::GetHDREnabled() const
{
    return sky ? Atmosphere::enableHDR : false;
}

bool ThreadCameraStreamData::CanDrawCumulusBindlessIndirect()
{
    bool bindlessIndirect = false;
    Configuration::GetBoolValue("cumulus-draw-bindless-indirect", bindlessIndirect);
    if (!bindlessIndirect || !renderer || !renderer->HasBindlessIndirectRendering())
        return false;
    // The instanced billboard shader, made here on first use, must exist too.
    if (!GetInstancedBillboardShader())
        return false;
    return !deferredStream;
}

// Frame ----------------------------------------------------------------------------------------------------------

void ThreadCameraStreamData::FrameStarted()
{
    if (renderer)
        renderer->FrameStarted(rendererContext);
}

void ThreadCameraStreamData::SetRendererContext()
{
    if (renderer)
        renderer->SetContext();
}

void ThreadCameraStreamData::SetForceImmediate(bool immediate)
{
    if (renderer)
        renderer->SetForceImmediate(immediate);
}

void ThreadCameraStreamData::SetUpAndRightVectors(const Vector3& up, const Vector3& right)
{
    camera->SetUpVector(up);
    camera->SetRightVector(right);
}

// Per-object records ------------------------------------------------------------------------------------------

TcsUserData* ThreadCameraStreamData::GetUserData(const void* object) const
{
    return objectUserData->Find(object);
}

void ThreadCameraStreamData::SetUserData(const void* object, TcsUserData* data)
{
    objectUserData->Store(object, data);
}

void ThreadCameraStreamData::RemoveUserData(const void* object)
{
    objectUserData->Remove(object);
}

void ThreadCameraStreamData::DeleteUserData(const void* object)
{
    objectUserData->Delete(object);
}

TcsUserData* ThreadCameraStreamData::GetCloudLayerUserData(const CloudLayer* layer) const
{
    return cloudLayerUserData->Find(layer);
}

void ThreadCameraStreamData::SetCloudLayerUserData(const CloudLayer* layer, TcsUserData* data)
{
    cloudLayerUserData->Store(layer, data);
}

void ThreadCameraStreamData::RemoveCloudLayerUserData(const CloudLayer* layer)
{
    cloudLayerUserData->Remove(layer);
}

bool ThreadCameraStreamData::HasCloudLayerUserData(const CloudLayer* layer) const
{
    return cloudLayerUserData->Contains(layer);
}

// Place and time ------------------------------------------------------------------------------------------------

void ThreadCameraStreamData::SetLocation(const Location& value)
{
    location.SetLatitude(value.GetLatitude());
    location.SetLongitude(value.GetLongitude());
    location.SetAltitude(value.GetAltitude());
}

void ThreadCameraStreamData::SetTime(const LocalTime& value, unsigned int now)
{
    time = value;
    timeSetAt = now;
    lightingUpdatePending = true;
}

const LocalTime& ThreadCameraStreamData::GetTime(unsigned int now)
{
    if (!timePassage)
        return time;
    // Whole seconds, truncated; the factor is single precision, as the clock has always used.
    const unsigned int elapsed = now - timeSetAt;
    const int seconds = static_cast<int>(static_cast<float>(elapsed) * 0.001f);
    advancedTime = time;
    advancedTime.AddSeconds(seconds);
    return advancedTime;
}

void ThreadCameraStreamData::EnableTimePassage(bool enabled, int relightIntervalMilliseconds, unsigned int now)
{
    // Time starts to pass from the stored time when passage is switched on; switching it on again
    // or changing the interval while it passes keeps the clock running without a jump.
    if (enabled && !timePassage)
        timeSetAt = now;
    timePassage = enabled;
    relightInterval = relightIntervalMilliseconds;
    lastRelight = now;
}

void ThreadCameraStreamData::RestartTimeReference(unsigned int now)
{
    timeSetAt = now;
    lastRelight = now;
}

void ThreadCameraStreamData::RestoreTime(const LocalTime& setTime, const LocalTime& currentTime, bool passage,
                                         unsigned int now)
{
    SetTime(setTime, now);
    timePassage = passage;
    lastRelight = now;
    if (!passage)
        return;
    // GetTime adds the whole seconds passed since the reference; the extra half second keeps the
    // single-precision count from truncating one second short. A set time with a fraction reports
    // whole seconds, hence the ceiling.
    const double seconds = (currentTime.GetJulianDate(false) - setTime.GetJulianDate(false)) * 86400.0;
    const double whole = std::ceil(seconds - 0.001);
    if (!(whole >= 0 && whole <= 2000000.0)) {
        time = currentTime;
        return;
    }
    timeSetAt = now - static_cast<unsigned int>(whole * 1000.0 + 500.0);
}

bool ThreadCameraStreamData::WantsLightingUpdate(unsigned int now)
{
    if (lightingUpdatePending) {
        lightingUpdatePending = false;
        return true;
    }
    if (!timePassage)
        return true;
    if (relightInterval < 0 || static_cast<int64_t>(relightInterval) >= static_cast<int64_t>(now - lastRelight))
        return false;
    lastRelight = now;
    return true;
}

// Stratus data ------------------------------------------------------------------------------------------------------

const float* ThreadCameraStreamData::GetStratusTextureTable(int& width)
{
    width = kStratusTableWidth;
    if (stratusTextureTable)
        return stratusTextureTable;

    constexpr int kChannels = 3;
    constexpr size_t kCount = static_cast<size_t>(kStratusTableWidth) * 2 * kChannels;
    static_assert(kStratusMieAngleCount <= kStratusFixedFirstTexel, "the phase functions overlap the fixed texels");
    static_assert(kStratusFixedFirstTexel + 10 <= kStratusTableWidth, "the fixed texels pass the row's end");
    static_assert(kStratusMieChannelCount == kChannels, "the tables hold one phase function per RGB channel");

    float* table = static_cast<float*>(Allocator::Current()->alloc(kCount * sizeof(float)));
    if (!table)
        return nullptr;
    for (size_t i = 0; i < kCount; ++i)
        table[i] = 0.0f;

    const double(*const rows[2])[kStratusMieAngleCount] = {kStratusMieRow0, kStratusMieRow1};
    for (int row = 0; row < 2; ++row) {
        float* rowTexels = table + static_cast<size_t>(row) * kStratusTableWidth * kChannels;
        for (int texel = 0; texel < kStratusMieAngleCount; ++texel)
            for (int channel = 0; channel < kChannels; ++channel)
                rowTexels[texel * kChannels + channel] = static_cast<float>(rows[row][channel][texel]);
        for (int i = 0; i < 10; ++i)
            for (int channel = 0; channel < kChannels; ++channel)
                rowTexels[(kStratusFixedFirstTexel + i) * kChannels + channel] = kStratusFixedTexels[row][i][channel];
    }
    stratusTextureTable = table;
    return stratusTextureTable;
}

const unsigned char* ThreadCameraStreamData::GetStratusImage(int& width, int& height)
{
    if (!stratusImageLoader) {
        stratusImageLoader = new (std::nothrow) TGALoader();
        stratusImageLoaded = stratusImageLoader && stratusImageLoader->Load("stratus.tga", Atmosphere::resourceLoader);
    }
    if (!stratusImageLoaded) {
        width = -1;
        height = -1;
        return nullptr;
    }
    width = stratusImageLoader->GetWidth();
    height = stratusImageLoader->GetHeight();
    return stratusImageLoader->GetPixels();
}

// Logging
// ----------------------------------------------------------------------------------------------------------------

std::ostream& ThreadCameraStreamData::GetLogStream(int level) const
{
    if (level >= logThreshold)
        return std::cout;
    return NullStream::Get();
}

}  // namespace Nimbara
