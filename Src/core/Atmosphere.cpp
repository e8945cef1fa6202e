#include <Nimbara/Atmosphere.h>

#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/ResourceLoader.h>

#include "AtmosphereTcsUserData.h"
#include "BillboardMatrix.h"
#include "Camera.h"
#include "FrameMath.h"
#include "Profiler.h"
#include "TextureManager.h"
#include "ThreadCameraStreamData.h"
#include "flare/LensFlare.h"
#include "platform/Platform.h"
#include "renderer/Renderer.h"
#include "weather/PrecipitationManager.h"

#include <new>

namespace Nimbara {

ResourceLoader* Atmosphere::resourceLoader = nullptr;
ResourceLoader* Atmosphere::defaultResourceLoader = nullptr;
RandomNumberGenerator* Atmosphere::defaultRandomNumberGenerator = nullptr;
double Atmosphere::unitScale = 1.0;
bool Atmosphere::enableHDR = false;
char* Atmosphere::userDefinedVertString = nullptr;
char* Atmosphere::userDefinedFragString = nullptr;
Color Atmosphere::atmosphereColorAtTop(1.0f, 0.96f, 0.94f, 1.0f);
bool Atmosphere::enforceStrictWeakOrdering = false;
int Atmosphere::liveCount = 0;

AtmosphereTcsUserData::~AtmosphereTcsUserData()
{
    // The layer sorter is deleted here once layer sorting provides one; none is made yet.
    layerSorter = nullptr;
}

namespace {

const char* const kDefaultResourceFolder = "./Resources/";

void FreeHostText(char*& text)
{
    if (text)
        Allocator::Current()->dealloc(text);
    text = nullptr;
}

// Holds the Atmosphere mutex for a scope; does nothing when the mutex was not created.
class AtmosphereLock
{
public:
    explicit AtmosphereLock(std::recursive_mutex* m) : mutex(m)
    {
        if (mutex)
            mutex->lock();
    }
    ~AtmosphereLock()
    {
        if (mutex)
            mutex->unlock();
    }
    AtmosphereLock(const AtmosphereLock&) = delete;
    AtmosphereLock& operator=(const AtmosphereLock&) = delete;

private:
    std::recursive_mutex* mutex;
};

// The host's array, column by column, as a row-major matrix: element (r, c) = m[4c + r].
Matrix4 FromColumnMajor(const double m[16])
{
    Matrix4 matrix;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            matrix(r, c) = m[4 * c + r];
    return matrix;
}

// "space-lighting-fadeout", read once per process on first use: the height above the atmosphere,
// as a fraction of its height, over which light colours fade to their values in space.
double SpaceLightingFadeout()
{
    static const double fadeout = [] {
        double value = 0.5;
        Configuration::GetDoubleValue("space-lighting-fadeout", value);
        return value;
    }();
    return fadeout;
}

// The frame-rate clock, shared by every context and atmosphere of the process.
FramerateClock& ProcessFramerateClock()
{
    static FramerateClock clock;
    return clock;
}

// Hands the camera's host matrices to the renderer when it has both; `setContext` first makes the
// context's renderer context current. The renderer then knows whether to read them back itself.
void ApplyCameraMatrices(Camera* camera, ThreadCameraStreamData* context, bool setContext)
{
    Renderer* renderer = context->GetRendererIfCreated();
    if (!renderer)
        return;
    if (camera->IsModelviewMatrixSet() && camera->IsProjectionMatrixSet()) {
        if (setContext)
            context->SetRendererContext();
        renderer->SetModelviewMatrix(camera->GetModelviewMatrix());
        renderer->SetProjectionMatrix(camera->GetProjectionMatrix());
        renderer->SetMatricesFromCamera(true);
    } else {
        renderer->SetMatricesFromCamera(false);
    }
}

void ApplyCameraViewport(Renderer* renderer, Camera* camera)
{
    int x = 0, y = 0, width = 0, height = 0;
    if (camera->GetViewport(x, y, width, height)) {
        renderer->SetViewport(x, y, width, height);
        renderer->SetViewportFromCamera(true);
    } else {
        renderer->SetViewportFromCamera(false);
    }
}

void ApplyCameraDepthRange(Renderer* renderer, Camera* camera)
{
    float nearDepth = 0, farDepth = 1;
    if (camera->GetDepthRange(nearDepth, farDepth)) {
        renderer->SetDepthRange(nearDepth, farDepth);
        renderer->SetDepthRangeFromCamera(true);
    } else {
        renderer->SetDepthRangeFromCamera(false);
    }
}

}  // namespace

// Construction and destruction ----------------------------------------------------------------------

Atmosphere::Atmosphere()
{
    conditions = new AtmosphericConditions();
    conditions->SetAtmosphere(this);

    if (!defaultRandomNumberGenerator)
        defaultRandomNumberGenerator = new DefaultRandomNumberGenerator();
    randomNumberGenerator = defaultRandomNumberGenerator;

    if (!resourceLoader) {
        defaultResourceLoader = ::new ResourceLoader();
        resourceLoader = defaultResourceLoader;
        resourceLoader->SetResourceDirPath(kDefaultResourceFolder);
    }
    ++liveCount;
}

Atmosphere::~Atmosphere()
{
    // The atmosphere seen from space is deleted first, once it exists (none is made yet); then the
    // conditions with their cloud layers, which still need the default context.
    atmosphereFromSpace = nullptr;
    delete conditions;
    conditions = nullptr;

    if (configurationHeld) {
        Configuration::Destroy();
        configurationHeld = false;
    }

    // The default context goes before the process-wide defaults: ending its renderer context may
    // still use the resource loader and the host shader texts the renderer library was given.
    if (defaultContext) {
        defaultContext->DeleteUserData(this);
        delete defaultContext;
        defaultContext = nullptr;
    }

    if (--liveCount <= 0) {
        if (resourceLoader == defaultResourceLoader)
            resourceLoader = nullptr;
        ::delete defaultResourceLoader;
        defaultResourceLoader = nullptr;
        if (randomNumberGenerator == defaultRandomNumberGenerator)
            randomNumberGenerator = nullptr;
        delete defaultRandomNumberGenerator;
        defaultRandomNumberGenerator = nullptr;
        Profiler::Destroy();
        // The host shader texts are shared by every atmosphere (and the renderer contexts made with
        // them): the last one frees them.
        FreeHostText(userDefinedVertString);
        FreeHostText(userDefinedFragString);
    }

    delete mutex;
    mutex = nullptr;
    NbVector<unsigned int>().swap(hostShaderIds);
}

// Initialisation --------------------------------------------------------------------------------------------

int Atmosphere::Initialize(int rendererType, const char* resourcePath, bool rightHanded, void* environment)
{
    return Initialize(rendererType, resourcePath, rightHanded, environment, NbVector<unsigned int>());
}

int Atmosphere::Initialize(int rendererType, const char* resourcePath, bool rightHanded, void* environment,
                           const NbVector<unsigned int>& hostShaders)
{
    if (&hostShaders != &hostShaderIds)
        hostShaderIds = hostShaders;

    if (resourcePath) {
        resourceLoader->SetResourceDirPath(resourcePath);
        char* buffer = nullptr;
        unsigned int size = 0;
        if (!resourceLoader->LoadResource("Nimbara.config", buffer, size, true))
            return 1;
        resourceLoader->FreeResource(buffer);
    }

    if (!configurationHeld) {
        if (!Configuration::Initialize())
            return 2;
        configurationHeld = true;
    }

    if (!defaultContext) {
        try {
            defaultContext = new (std::nothrow) ThreadCameraStreamData(rightHanded, unitScale, false);
        } catch (const std::bad_alloc&) {
            defaultContext = nullptr;
        }
        if (!defaultContext)
            return 4;
        defaultContext->SetEnvironmentMapMode(environmentMapMode);
        defaultContext->SetShadowMapEnabled(shadowMapEnabled);
    }

    // A second Initialize keeps the mutex of the first.
    bool threadSafety = true;
    Configuration::GetBoolValue("enable-thread-safety", threadSafety);
    if (threadSafety && !mutex)
        mutex = new (std::nothrow) std::recursive_mutex();

    bool avoidStalls = false;
    Configuration::GetBoolValue("avoid-opengl-stalls", avoidStalls);
    Configuration::GetBoolValue("enforce-strict-weak-ordering", enforceStrictWeakOrdering);
    Configuration::GetDoubleValue("atmosphere-scale-height-meters", atmosphereScaleHeight);
    bool sortByScreenDepth = false;
    Configuration::GetBoolValue("sort-by-screen-depth", sortByScreenDepth);
    defaultContext->SetSortByScreenDepth(sortByScreenDepth);

    const int rendererResult =
        defaultContext->InitializeRenderer(rendererType, rightHanded, environment, avoidStalls, hostShaderIds);
    if (rendererResult != 0)
        return rendererResult;

    Renderer* renderer = defaultContext->GetRendererIfCreated();
    renderer->PushAllState();

    defaultContext->Initialize(this);

    int result = 0;
    // With shared textures the default context makes the metaball textures every context draws
    // with, from the member generator; a missing manager or generator or a failure gives 5, and
    // initialisation goes on.
    if (texturesShared) {
        TextureManager* textures = defaultContext->GetTextureManager();
        if (!textures || !randomNumberGenerator || !textures->CreateMetaballTextures(*randomNumberGenerator))
            result = 5;
    }

    // The atmosphere seen from space is made once, for (this, the default context), with its
    // geometry built; a second Initialize keeps the first one's.
    bool fromSpace = true;
    Configuration::GetBoolValue("enable-atmosphere-from-space", fromSpace);
    if (fromSpace && !atmosphereFromSpace) {
        // Made here once the view from space is part of the library.
    }

    double turbidity = 2.0;
    Configuration::GetDoubleValue("default-turbidity", turbidity);
    conditions->SetTurbidity(Clamp(turbidity, 1.8, 8.0));

    double height = 100000.0;
    Configuration::GetDoubleValue("atmosphere-height", height);
    atmosphereHeight = height * unitScale;
    Configuration::GetFloatValue("atmosphere-color-at-top-red", atmosphereColorAtTop.r);
    Configuration::GetFloatValue("atmosphere-color-at-top-green", atmosphereColorAtTop.g);
    Configuration::GetFloatValue("atmosphere-color-at-top-blue", atmosphereColorAtTop.b);
    atmosphereColorAtTop.ScaleToUnitOrHDR(defaultContext->GetHDREnabled());

    fogFromCloudPrecipitation = false;
    monochromePrecipitationFog = false;
    Configuration::GetBoolValue("apply-fog-from-cloud-precipitation", fogFromCloudPrecipitation);
    Configuration::GetBoolValue("precipitation-fog-monochrome", monochromePrecipitationFog);
    Configuration::GetBoolValue("textures-are-shared", texturesShared);

    renderer->PopAllState();
    return result;
}

void Atmosphere::SetConfigOption(const char* key, const char* value)
{
    if (key && value)
        Configuration::Set(key, value);
}

// Contexts --------------------------------------------------------------------------------------------------

bool Atmosphere::IsInitialized(ThreadCameraStreamData* context) const
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    return resolved ? resolved->IsRendererInitialized() : false;
}

AtmosphereTcsUserData* Atmosphere::GetTcsUserData(ThreadCameraStreamData* context)
{
    if (!context)
        return nullptr;
    // The record under this atmosphere's address is always the one made below.
    if (TcsUserData* found = context->GetUserData(this))
        return static_cast<AtmosphereTcsUserData*>(found);
    AtmosphereTcsUserData* record = new (std::nothrow) AtmosphereTcsUserData();
    if (record)
        context->SetUserData(this, record);
    return record;
}

// Camera input ----------------------------------------------------------------------------------------------

void Atmosphere::SetCameraMatrix(const double m[16])
{
    AtmosphereLock lock(mutex);
    if (defaultContext && m)
        defaultContext->GetCamera()->SetModelviewMatrix(FromColumnMajor(m));
}

void Atmosphere::SetProjectionMatrix(const double m[16])
{
    AtmosphereLock lock(mutex);
    if (defaultContext && m)
        defaultContext->GetCamera()->SetProjectionMatrix(FromColumnMajor(m));
}

void Atmosphere::SetRightVector(double x, double y, double z)
{
    if (defaultContext)
        defaultContext->GetCamera()->SetRightVector(Vector3(x, y, z).Normalize());
}

void Atmosphere::SetUpVector(double x, double y, double z)
{
    if (defaultContext)
        defaultContext->GetCamera()->SetUpVector(Vector3(x, y, z).Normalize());
}

// The passes ----------------------------------------------------------------------------------------------------

void Atmosphere::UpdateSkyAndClouds(bool geocentric, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    AtmosphereTcsUserData* record = GetTcsUserData(resolved);
    if (!conditions || !record || !record->frameStarted)
        return;
    AtmosphereLock lock(mutex);
    Camera* camera = resolved->GetCamera();

    // With a sky, its ephemeris is brought to the context's time and place here:
    // Ephemeris::Update (conditions->GetTime(resolved), conditions->GetLocation(resolved), the
    // renderer's right-handed flag). The context has no sky yet.

    const unsigned int now = conditions->GetMilliseconds();
    record->currentMilliseconds = now;
    record->elapsedSeconds =
        record->lastMilliseconds != 0 ? static_cast<double>(now - record->lastMilliseconds) * 0.001 : 0.0;
    record->lastMilliseconds = now;

    conditions->ApplyWind(record->elapsedSeconds, resolved);

    for (const auto& entry : conditions->GetCloudLayers()) {
        CloudLayer* layer = entry.second;
        if (!layer->IsCulled(this, camera, camera, resolved))
            layer->DoUpdates(geocentric, this, now, camera, resolved);
    }
    record->updated = true;
}

void Atmosphere::CullObjects(bool lock, Camera* placement, Camera* view, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    AtmosphereTcsUserData* record = GetTcsUserData(resolved);
    if (!conditions || !record || !record->frameStarted)
        return;
    AtmosphereLock held(lock ? mutex : nullptr);
    for (const auto& entry : conditions->GetCloudLayers())
        entry.second->DoCulling(placement, view, resolved);
    record->culled = true;
}

void Atmosphere::ShadeClouds(ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    AtmosphereTcsUserData* record = GetTcsUserData(resolved);
    if (!record || !resolved->GetSky())
        return;
    // With a sky: the light direction (GetSunOrMoonPosition in world axes) and colour
    // (Sky::GetSunOrMoonColorSeaLevel, or the direct override while the cloud lighting override is
    // on; black in infrared mode), wants = conditions->WantsLightingUpdate (resolved), then every
    // layer's CloudLayer::Draw in pass 0 with invalid = the record's relight-forced flag, the
    // timer's milliseconds, the sky, no lightning, the context camera twice, its CameraPosition and
    // wrap fade on.
    record->relightForced = false;
}

double Atmosphere::ComputeSkyCoverage(Camera* camera, ThreadCameraStreamData* context)
{
    if (!conditions)
        return 0;
    ThreadCameraStreamData* resolved = ResolveContext(context);
    double clear = 1.0;
    for (const auto& entry : conditions->GetCloudLayers())
        clear *= 1.0 - entry.second->ComputeSkyCoverage(camera, resolved);
    return 1.0 - clear;
}

void Atmosphere::CalculateFramerate(ThreadCameraStreamData* context)
{
    AtmosphereTcsUserData* record = GetTcsUserData(ResolveContext(context));
    double rate = record ? record->frameRate : 0.0;
    ProcessFramerateClock().Tick(Platform::SecondsSinceEpoch(), Platform::MonotonicNanoseconds(), rate);
    if (record)
        record->frameRate = rate;
}

double Atmosphere::GetFramerate(ThreadCameraStreamData* context)
{
    AtmosphereTcsUserData* record = GetTcsUserData(ResolveContext(context));
    return record ? record->frameRate : 0.0;
}

// Drawing ------------------------------------------------------------------------------------------------------------

bool Atmosphere::DrawSky(bool drawSky, bool geocentric, double skyBoxDimension, bool drawStars, bool clearDepth,
                         bool drawSunAndMoon, void* camera, double horizonOffsetDegrees, double overcast,
                         ThreadCameraStreamData* context)
{
    // A negative sky box is refused before anything, the host camera included, is touched.
    if (skyBoxDimension < 0)
        return false;
    ThreadCameraStreamData* resolved = ResolveContext(context);
    AtmosphereTcsUserData* record = GetTcsUserData(resolved);
    if (!record)
        return true;
    record->hostCamera = resolved == defaultContext ? camera : nullptr;
    return DrawSkyInternal(drawSky, geocentric, skyBoxDimension, drawStars, clearDepth, drawSunAndMoon,
                           horizonOffsetDegrees, overcast, resolved);
}

bool Atmosphere::DrawSkyInternal(bool drawSky, bool geocentric, double skyBoxDimension, bool drawStars, bool clearDepth,
                                 bool drawSunAndMoon, double horizonOffsetDegrees, double overcast,
                                 ThreadCameraStreamData* context)
{
    if (skyBoxDimension < 0)
        return false;
    AtmosphereTcsUserData* record = GetTcsUserData(context);
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    // A context whose renderer was not initialised has no renderer context: nothing is drawn,
    // rather than handing the renderer library a null one.
    if (!record || !renderer || !context->IsRendererInitialized())
        return true;
    Camera* camera = context->GetCamera();

    if (context == defaultContext)
        if (PrecipitationManager* precipitation = context->GetPrecipitationManager())
            precipitation->SetCurrentCamera(record->hostCamera);

    renderer->HeartBeat();
    renderer->PushAllState();

    ApplyCameraMatrices(camera, context, true);
    ApplyCameraViewport(renderer, camera);
    ApplyCameraDepthRange(renderer, camera);
    context->FrameStarted();
    record->frameStarted = true;

    // A host depth range that runs from far to near asks for reversed depth.
    float nearDepth = 0, farDepth = 1;
    if (camera->GetDepthRange(nearDepth, farDepth))
        renderer->SetReverseZ(nearDepth > farDepth);
    else
        renderer->SetReverseZ(false);

    // The visibility fog of the billboards, from the air density at the viewer's altitude, and the
    // host's fog over it when on; they become the billboard rendering parameters' fog density and
    // colour (black in infrared mode) once those are part of the library.
    const double altitude = conditions->GetLocation(context).GetAltitude();
    const double visibilityFog =
        VisibilityFogDensity(altitude, atmosphereScaleHeight * unitScale, conditions->GetVisibility());
    bool fogOn = false;
    double fogDensity = 0, fogRed = 1, fogGreen = 1, fogBlue = 1;
    conditions->GetFog(fogOn, fogDensity, fogRed, fogGreen, fogBlue);
    (void)visibilityFog;

    if (!record->updated) {
        UpdateSkyAndClouds(geocentric, context);
        record->updated = false;
    }
    if (!record->culled) {
        CullObjects(false, camera, camera, context);
        record->culled = false;
    }

    AtmosphereLock lock(mutex);
    renderer->UnbindShader();
    renderer->SetDefaultState();
    // CumulusCloudRenderingParameters::ResetRecompileCount of the context, once those exist.
    Timer timer("Render Atmosphere / Draw Sky");

    if (context->GetSky() && conditions) {
        // With a sky: overcast > 0 sets Sky::SetOvercast (true) and Sky::SetOvercastParams
        // (overcast, "stratus-light-transmission-ambient" (0.2), "stratus-light-transmission-direct"
        // (0)), else Sky::SetOvercast (false); every layer's UpdateOvercast (sky, camera, context);
        // the sky takes the conditions' light pollution and turbidity and Sky::Update (altitude);
        // the ambient colour (override, Sky::GetToneMappedSkyLightSeaLevel, or black in infrared
        // mode) goes to the metaball and cloud rendering parameters; the billboard fog colour is
        // the host's fog when on, else the sky's horizon colour at the camera's heading.
        (void)overcast;
    }

    // The billboard fog density is held at 1e-9 while the clouds are shaded, then restored.
    ShadeClouds(context);

    if (!drawingSuspended) {
        if (clearDepth)
            renderer->ClearDepth();
        if (context->GetSky() && (drawSky || drawStars)) {
            // Sky::Draw with a SkyDrawingParameters record of pass 0: the sky box dimension, fogOn,
            // the infrared flag, drawStars, clearDepth, drawSunAndMoon,
            // DegreesToRadians (horizonOffsetDegrees), drawSky, the conditions' light pollution, the
            // output scale and geocentric; with the generator, the timer's milliseconds and camera.
            (void)drawSunAndMoon;
            (void)horizonOffsetDegrees;
        }
    }
    if (!drawingSuspended) {
        if (atmosphereFromSpace && !context->GetInfraRedMode()) {
            // AtmosphereFromSpace::Draw (the sun's geographic position, a zero offset, altitude,
            // this, camera, context).
        }
        Profiler::GetProfiler()->Display();
    }

    renderer->UnbindShader();
    renderer->PopAllState();
    return true;
}

bool Atmosphere::DrawObjects(bool drawClouds, bool drawPrecipitation, bool enableDepthTest, float crepuscularRays,
                             bool enableDepthWrites, void* camera, bool backFaceCulling, bool /*unused*/,
                             bool drawLightning, bool raysFromMoon, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    AtmosphereTcsUserData* record = GetTcsUserData(resolved);
    if (!record)
        return true;
    record->hostCamera = resolved == defaultContext ? camera : nullptr;
    DrawObjectsInternal(drawClouds, drawPrecipitation, enableDepthTest, crepuscularRays, enableDepthWrites,
                        backFaceCulling, drawLightning, raysFromMoon, resolved);
    return true;
}

bool Atmosphere::DrawObjectsInternal(bool drawClouds, bool drawPrecipitation, bool enableDepthTest,
                                     float crepuscularRays, bool enableDepthWrites, bool backFaceCulling,
                                     bool drawLightning, bool raysFromMoon, ThreadCameraStreamData* context)
{
    if (drawingSuspended)
        return true;
    Timer timer("Render Atmosphere / Draw Objects");
    AtmosphereTcsUserData* record = GetTcsUserData(context);
    if (!record)
        return true;
    if (context == defaultContext)
        if (PrecipitationManager* precipitation = context->GetPrecipitationManager())
            precipitation->SetCurrentCamera(record->hostCamera);
    Renderer* renderer = context->GetRendererIfCreated();
    // As in DrawSky, a renderer without a renderer context draws nothing.
    if (!renderer || !context->IsRendererInitialized())
        return true;
    Camera* camera = context->GetCamera();

    renderer->HeartBeat();
    double rayStrength = crepuscularRays;
    if (context->GetInfraRedMode() || conditions->GetCloudLayers().empty() ||
        ComputeSkyCoverage(camera, context) >= 1.0)
        rayStrength = 0;

    renderer->PushAllState();
    renderer->UnbindShader();
    renderer->SetDefaultState();
    renderer->BackfaceCullClockwise(backFaceCulling);
    ApplyCameraMatrices(camera, context, false);
    ApplyCameraViewport(renderer, camera);
    ApplyCameraDepthRange(renderer, camera);

    const bool raysDrawn = rayStrength > 0 && context->GetCrepuscularRays();
    if (raysDrawn) {
        // CrepuscularRays: its strength = rayStrength, then UpdateLightSource (the sky's ephemeris,
        // Sky::GetSunColor, raysFromMoon, the sky coverage, camera, context).
    }

    AtmosphereLock lock(mutex);
    // The record's layer sorter collects the enabled layers and sorts them for the camera, with
    // enforceStrictWeakOrdering, once layer sorting provides one.

    if (context->GetSky()) {
        // With a sky, in this order: Sky::SetFogVolumeDistance (0) and Renderer::EnableFog (false);
        // the light direction and colour; the precipitation manager's ClearPrecipitation and
        // ApplyPrecipitation; with "apply-fog-from-cloud-precipitation" each sorted layer under
        // precipitation at the camera applies it; the fog colour (the billboard fog colour, red and
        // blue set to green with "precipitation-fog-monochrome"); a precipitation fog density d > 0
        // switches the renderer's fog on (ConfigureFog (d, 0, 0, colour)) and sets the billboard
        // fog and Sky::SetFogVolumeDistance (1 / d); every sorted layer's
        // ProcessAtmosphericEffects; then per sorted layer (flushing the blended objects around
        // infinite flat layers, or every layer with "sort-clouds-by-layer", when drawing clouds,
        // with the ray texture after the first flush) ProcessFade, precipitation unless applied
        // above, and CloudLayer::Draw in pass 1 (drawLightning); a last flush and the ray texture
        // when drawing clouds; and with drawPrecipitation PrecipitationManager::Render with the
        // light colour times "precipitation-direct-light" plus the metaball ambient colour.
        (void)drawClouds;
        (void)drawPrecipitation;
        (void)enableDepthTest;
        (void)enableDepthWrites;
        (void)drawLightning;
    }

    if (raysDrawn && !renderer->GetIsVulkan()) {
        // CrepuscularRays::DrawRays (output scale).
    }

    if (LensFlare* flare = context->GetLensFlare()) {
        const Vector3 scale = GetOutputScale();
        if (lensFlareEnabled || lensFlareTracking)
            flare->Update(raysFromMoon, scale, conditions->GetMilliseconds(), camera, BillboardMatrix(camera));
        if (lensFlareEnabled)
            flare->Draw(scale, camera);
    }

    renderer->UnbindShader();
    renderer->BackfaceCullClockwise(true);
    CalculateFramerate(context);
    renderer->PopAllState();

    double density = 0, start = 0, end = 0;
    Color color;
    renderer->GetFog(density, start, end, color);
    record->fogEnabled = renderer->GetFogEnabled();
    record->fogDensity = density;
    record->fogColor[0] = color.r;
    record->fogColor[1] = color.g;
    record->fogColor[2] = color.b;
    return true;
}

// Host queries
// ---------------------------------------------------------------------------------------------------------

void Atmosphere::GetSunOrMoonPosition(float* x, float* y, float* z, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved || !resolved->GetSky() || !x || !y || !z)
        return;
    // With a sky: Sky::GetSunOrMoonPosition normalised, as a row vector times the context camera's
    // 3x3 basis.
}

void Atmosphere::GetSunOrMoonColor(float* r, float* g, float* b, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved || !resolved->GetSky() || !r || !g || !b)
        return;
    // With a sky: Sky::GetSunOrMoonColor scaled to unit (unless HDR); above the atmosphere height
    // Interpolate (atmosphereColorAtTop, that colour).
}

void Atmosphere::GetAmbientColor(float* r, float* g, float* b, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved || !resolved->GetSky() || !r || !g || !b)
        return;
    // With a sky: Sky::GetToneMappedSkyLight scaled to unit (unless HDR); above the atmosphere
    // height Interpolate (black, that colour).
}

void Atmosphere::GetHorizonColor(float /*pitch*/, float* r, float* g, float* b, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved || !resolved->GetSky() || !r || !g || !b)
        return;
    // With a sky: Sky::GetAverageHorizonColorAtViewHeading (pitch, camera) scaled to unit (unless
    // HDR).
}

bool Atmosphere::GetFogEnabled(ThreadCameraStreamData* context)
{
    AtmosphereTcsUserData* record = GetTcsUserData(ResolveContext(context));
    return record ? record->fogEnabled : false;
}

void Atmosphere::GetFogSettings(float* density, float* r, float* g, float* b, ThreadCameraStreamData* context)
{
    if (!density || !r || !g || !b)
        return;
    AtmosphereTcsUserData* record = GetTcsUserData(ResolveContext(context));
    if (!record)
        return;
    *density = static_cast<float>(record->fogDensity);
    *r = static_cast<float>(record->fogColor[0]);
    *g = static_cast<float>(record->fogColor[1]);
    *b = static_cast<float>(record->fogColor[2]);
}

Color Atmosphere::Interpolate(const Color& inSpace, const Color& belowTop, ThreadCameraStreamData* context)
{
    const double altitude = conditions->GetLocation(ResolveContext(context)).GetAltitude();
    const float c = static_cast<float>(SpaceFadeWeight(altitude, atmosphereHeight, SpaceLightingFadeout()));
    Color result = belowTop;
    result.r = (1 - c) * inSpace.r + c * belowTop.r;
    result.g = (1 - c) * inSpace.g + c * belowTop.g;
    result.b = (1 - c) * inSpace.b + c * belowTop.b;
    return result;
}

}  // namespace Nimbara
