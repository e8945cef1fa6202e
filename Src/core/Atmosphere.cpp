/*
 * Runs a host program's sky and clouds: it sets up shared services and a default context, then
 * renders a frame in two passes. After Initialize the host supplies camera matrices and calls
 * DrawSky, which updates and culls the cloud layers, shades them and draws the sky. DrawObjects
 * follows with the layers, precipitation, light rays and lens flare, and stores the fog that the
 * query methods report. What one atmosphere must remember about one context sits in a record that
 * GetTcsUserData finds or makes. The resource loader, default random generator and host shader
 * texts are static and outlive any single atmosphere, so the destructor counts live instances
 * before releasing what the class owns.
 */
#include <Nimbara/Atmosphere.h>

#include <cstring>

#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/ResourceLoader.h>

#include "AtmosphereLock.h"
#include "AtmosphereTcsUserData.h"
#include "BillboardMatrix.h"
#include "Camera.h"
#include "Ephemeris.h"
#include "FrameMath.h"
#include "InitializeFailure.h"
#include "Profiler.h"
#include "TextureManager.h"
#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudLayerSorter.h"
#include "clouds/CloudRenderingParameters.h"
#include "clouds/CumulusCloudRenderingParameters.h"
#include "clouds/MetaballRenderingParameters.h"
#include "ThreadCameraStreamData.h"
#include "flare/LensFlare.h"
#include "platform/Platform.h"
#include "renderer/Renderer.h"
#include "clouds/CloudBackdropManager.h"
#include "clouds/CloudImposter.h"
#include "sky/EnvironmentMap.h"
#include "sky/AtmosphereFromSpace.h"
#include "sky/CrepuscularRays.h"
#include "sky/Sky.h"
#include "weather/PrecipitationManager.h"

#include <new>

namespace Nimbara {

// The loader in use, which may be one the host installed. The pointer below it remembers the
// loader made by the constructor, so that the destructor can tell an owned loader from a host's
// and delete only its own.
ResourceLoader* Atmosphere::resourceLoader = nullptr;
ResourceLoader* Atmosphere::defaultResourceLoader = nullptr;
RandomNumberGenerator* Atmosphere::defaultRandomNumberGenerator = nullptr;
// World units per metre: heights read from the configuration are multiplied by it. With 0.001 an
// atmosphere height of 100000 becomes 100. Initialize computes atmosphereHeight once from it, so a
// later change does not reach that value until Initialize runs again.
double Atmosphere::unitScale = 1.0;
bool Atmosphere::enableHDR = false;
char* Atmosphere::userDefinedVertString = nullptr;
char* Atmosphere::userDefinedFragString = nullptr;
Color Atmosphere::atmosphereColorAtTop(1.0f, 0.96f, 0.94f, 1.0f);
bool Atmosphere::enforceStrictWeakOrdering = false;
// Number of atmospheres alive in the process. The constructor raises it and the destructor lowers
// it; reaching zero triggers the release of the static defaults.
int Atmosphere::liveCount = 0;

// The record owns its sorter, which GetTcsUserData allocates together with it. The sorter may be
// null if that allocation failed, and deleting null does nothing.
AtmosphereTcsUserData::~AtmosphereTcsUserData()
{
    delete layerSorter;
    layerSorter = nullptr;
}

namespace {

const char* const kDefaultResourceFolder = "./Resources/";

// Takes the pointer by reference so that it is null afterwards. A second call on the same text
// then does nothing, and a later atmosphere starts without a dangling text.
void FreeHostText(char*& text)
{
    if (text)
        Allocator::Current()->dealloc(text);
    text = nullptr;
}

// Replaces a host text with an allocator-owned copy of `text`; null is refused and the old text
// stays.
void ReplaceHostText(char*& stored, const char* text)
{
    if (!text)
        return;
    // The extra byte is for the terminating zero: "abc" has length 3 and needs 4 bytes, all of
    // which memcpy carries over.
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Allocator::Current()->alloc(size));
    if (!copy)
        return;
    std::memcpy(copy, text, size);
    // The old text is freed after the copy is complete. Passing in the stored text itself
    // therefore still works, and a failed allocation above leaves the old text in place.
    FreeHostText(stored);
    stored = copy;
}

// The host's array, column by column, as a row-major matrix: element (r, c) = m[4c + r].
Matrix4 FromColumnMajor(const double m[16])
{
    Matrix4 matrix;
    // With r = 0 and c = 3 the source index is 12, so the first component of the host's fourth
    // column lands at the right end of the first row. Host matrices must come through here before
    // they reach the camera.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            matrix(r, c) = m[4 * c + r];
    return matrix;
}

// "space-lighting-fadeout", read once per process on first use: the height above the atmosphere,
// as a fraction of its height, over which light colours fade to their values in space.
double SpaceLightingFadeout()
{
    // A function-local static is initialised once, and since C++11 that is thread-safe. The first
    // call must come after the configuration is loaded, because a value fetched earlier would stay
    // for the life of the process; later changes to the key have no effect.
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
    // Both matrices are required. If the host has set just one, neither is handed over, so the
    // renderer does not mix a host matrix with one from another source.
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

// Passes on the host's viewport if the camera has one. The flag is written in both branches
// because the renderer keeps it between frames, and a stale true would claim a viewport the camera
// no longer supplies.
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

// Works like ApplyCameraViewport for the depth range. The values go over in the host's order, so
// near 1 and far 0 stay that way round; DrawSkyInternal derives reversed depth from the same pair.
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
    // The conditions get their back pointer at once. They live exactly as long as the atmosphere,
    // whose destructor deletes them.
    conditions = new AtmosphericConditions();
    conditions->SetAtmosphere(this);

    // The default generator is made by the first atmosphere and shared by later ones. The member
    // merely points to it, so it must not be deleted through the member.
    if (!defaultRandomNumberGenerator)
        defaultRandomNumberGenerator = new DefaultRandomNumberGenerator();
    randomNumberGenerator = defaultRandomNumberGenerator;

    // A loader installed by the host before construction is kept, and no default one is made.
    // Otherwise the default looks in a folder relative to the working directory until Initialize
    // is given a path.
    if (!resourceLoader) {
        defaultResourceLoader = ::new ResourceLoader();
        resourceLoader = defaultResourceLoader;
        resourceLoader->SetResourceDirPath(kDefaultResourceFolder);
    }
    ++liveCount;
}

Atmosphere::~Atmosphere()
{
    // The atmosphere seen from space is deleted first; then the conditions with their cloud layers,
    // which still need the default context.
    delete atmosphereFromSpace;
    atmosphereFromSpace = nullptr;
    delete cloudBackdrops;
    cloudBackdrops = nullptr;
    delete conditions;
    conditions = nullptr;

    // The flag pairs this atmosphere's one successful Configuration::Initialize with one Destroy.
    // An atmosphere that was never initialised, or whose configuration failed to load, releases
    // nothing.
    if (configurationHeld) {
        Configuration::Destroy();
        configurationHeld = false;
    }

    // The default context goes before the process-wide defaults: ending its renderer context may
    // still use the resource loader and the host shader texts the renderer library was given.
    if (defaultContext) {
        // The record that this atmosphere keeps in the context is removed before the context
        // itself is deleted, while both the key, this object's address, and the sorter inside the
        // record are still valid.
        defaultContext->DeleteUserData(this);
        delete defaultContext;
        defaultContext = nullptr;
    }

    if (--liveCount <= 0) {
        // If the loader in use is the default one, the static pointer is cleared before the object
        // goes, so the next atmosphere makes a new default. A loader from the host compares
        // unequal and is neither cleared nor deleted here.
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
    // Swapping with an empty temporary hands the storage to the temporary, which frees it at the
    // end of the statement. Calling clear() could keep the capacity allocated.
    NbVector<unsigned int>().swap(hostShaderIds);
}

// Stores a copy, so the host may release its own string after the call. The text is static and
// serves the whole process, hence it is best set before Initialize creates the renderer context.
void Atmosphere::SetUserDefinedVertString(const char* text)
{
    ReplaceHostText(userDefinedVertString, text);
}

void Atmosphere::SetUserDefinedFragString(const char* text)
{
    ReplaceHostText(userDefinedFragString, text);
}

// Initialisation --------------------------------------------------------------------------------------------

int Atmosphere::Initialize(int rendererType, const char* resourcePath, bool rightHanded, void* environment)
{
    // The empty list also replaces shader ids given to an earlier Initialize, because the longer
    // overload copies whatever it receives into hostShaderIds.
    return Initialize(rendererType, resourcePath, rightHanded, environment, NbVector<unsigned int>());
}

// Returns 0 on success, 1 if the configuration file is not in the given folder, 2 if it cannot be
// loaded, 4 if there is no default context, and 5 if the shared metaball textures could not be
// made. Other failures pass on the renderer's own code, where 3 means it was not loaded. Calling
// it again reuses the configuration, context and mutex already held, so a failed call can be
// repeated.
int Atmosphere::Initialize(int rendererType, const char* resourcePath, bool rightHanded, void* environment,
                           const NbVector<unsigned int>& hostShaders)
{
    // The argument may be a reference to the member itself when a caller initialises again with
    // the stored ids. The address test skips that pointless copy onto itself.
    if (&hostShaders != &hostShaderIds)
        hostShaderIds = hostShaders;

    // The file is loaded merely to prove that the folder is right, and its buffer is freed
    // immediately. This gives a wrong path its own code, 1, apart from code 2 for a configuration
    // that fails to load. A null path skips the probe and keeps the loader's current folder.
    if (resourcePath) {
        resourceLoader->SetResourceDirPath(resourcePath);
        char* buffer = nullptr;
        unsigned int size = 0;
        if (!resourceLoader->LoadResource("Nimbara.config", buffer, size, true)) {
            InitializeFailure::Report(InitializeFailure::Cause::ConfigurationNotInFolder, resourceLoader, rendererType);
            return 1;
        }
        resourceLoader->FreeResource(buffer);
    }

    if (!configurationHeld) {
        if (!Configuration::Initialize()) {
            InitializeFailure::Report(InitializeFailure::Cause::ConfigurationNotLoaded, resourceLoader, rendererType);
            return 2;
        }
        configurationHeld = true;
    }

    if (!defaultContext) {
        // The nothrow form covers just the memory of the object itself. Its constructor may
        // allocate more and throw bad_alloc, so the catch turns that case into the same null
        // pointer and the same code 4.
        try {
            defaultContext = new (std::nothrow) ThreadCameraStreamData(rightHanded, unitScale, false);
        } catch (const std::bad_alloc&) {
            defaultContext = nullptr;
        }
        if (!defaultContext) {
            InitializeFailure::Report(InitializeFailure::Cause::NoDefaultContext, resourceLoader, rendererType);
            return 4;
        }
        // These two modes may have been chosen before a context existed, so they are kept in
        // members and applied when it is created. A context kept from an earlier Initialize is not
        // touched here.
        defaultContext->SetEnvironmentMapMode(environmentMapMode);
        defaultContext->SetShadowMapEnabled(shadowMapEnabled);
    }

    // A second Initialize keeps the mutex of the first.
    bool threadSafety = true;
    Configuration::GetBoolValue("enable-thread-safety", threadSafety);
    // The mutex is recursive so that a thread already holding it can enter another locking method
    // without deadlock. It stays null if thread safety is off or the allocation fails, and
    // AtmosphereLock is then built with a null mutex.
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
    if (rendererResult != 0) {
        using InitializeFailure::Cause;
        // The cause selects the report, while the caller gets rendererResult unchanged. A code
        // other than 3 is told apart by whether the renderer object exists: if it does, its
        // context is what failed; if not, the default context is blamed.
        const Cause cause = rendererResult == 3                      ? Cause::RendererNotLoaded
                            : defaultContext->GetRendererIfCreated() ? Cause::NoRendererContext
                                                                     : Cause::NoDefaultContext;
        InitializeFailure::Report(cause, resourceLoader, rendererType);
        return rendererResult;
    }

    Renderer* renderer = defaultContext->GetRendererIfCreated();
    // The host's render state is saved here and restored at the end. From this point a failure is
    // noted in result or leaves an optional part null, with no return in between, since returning
    // early would leave the push unmatched.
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
    if (result == 5)
        InitializeFailure::Report(InitializeFailure::Cause::NoMetaballTextures, resourceLoader, rendererType);

    // The ring of cloud backdrops, made again by every Initialize.
    delete cloudBackdrops;
    cloudBackdrops = nullptr;
    bool backdrops = false;
    Configuration::GetBoolValue("use-cloud-backdrops", backdrops);
    if (backdrops) {
        int panels = 8;
        double distance = 10000;
        Configuration::GetIntValue("num-cloud-backdrops", panels);
        Configuration::GetDoubleValue("cloud-backdrop-distance", distance);
        // The configured distance is converted to world units: 10000 with a unitScale of 0.001
        // gives 10. If allocation or setup fails the pointer stays null, and DrawObjectsInternal
        // then draws without backdrops.
        cloudBackdrops = new (std::nothrow) CloudBackdropManager(panels, distance * unitScale, defaultContext);
        if (cloudBackdrops && !cloudBackdrops->Initialize()) {
            delete cloudBackdrops;
            cloudBackdrops = nullptr;
        }
    }

    // The atmosphere seen from space is made once, for (this, the default context), with its
    // geometry built; a second Initialize keeps the first one's.
    bool fromSpace = true;
    Configuration::GetBoolValue("enable-atmosphere-from-space", fromSpace);
    if (fromSpace && !atmosphereFromSpace) {
        atmosphereFromSpace = new (std::nothrow) AtmosphereFromSpace(this, defaultContext);
        if (atmosphereFromSpace)
            atmosphereFromSpace->BuildGeometry();
    }

    double turbidity = 2.0;
    Configuration::GetDoubleValue("default-turbidity", turbidity);
    // The turbidity is held between 1.8 and 8.0, so a configured 1.0 becomes 1.8 and 12 becomes
    // 8.0, while the default of 2.0 passes unchanged.
    conditions->SetTurbidity(Clamp(turbidity, 1.8, 8.0));

    double height = 100000.0;
    Configuration::GetDoubleValue("atmosphere-height", height);
    // Kept in world units because GetAmbientColor compares it directly with the viewer's altitude,
    // and Interpolate passes both to the fade weight.
    atmosphereHeight = height * unitScale;
    Configuration::GetFloatValue("atmosphere-color-at-top-red", atmosphereColorAtTop.r);
    Configuration::GetFloatValue("atmosphere-color-at-top-green", atmosphereColorAtTop.g);
    Configuration::GetFloatValue("atmosphere-color-at-top-blue", atmosphereColorAtTop.b);
    atmosphereColorAtTop.ScaleToUnitOrHDR(defaultContext->GetHDREnabled());

    // Both flags are reset before they are read, so a second Initialize does not carry over a true
    // from the first when the configuration has no such key.
    fogFromCloudPrecipitation = false;
    monochromePrecipitationFog = false;
    Configuration::GetBoolValue("apply-fog-from-cloud-precipitation", fogFromCloudPrecipitation);
    Configuration::GetBoolValue("precipitation-fog-monochrome", monochromePrecipitationFog);
    Configuration::GetBoolValue("textures-are-shared", texturesShared);

    // Conditions assigned before there was a default context take their layers, precipitation,
    // time and place now.
    conditions->PlacePendingCopy();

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
    // A null result is expected before Initialize has made a default context, and it counts as not
    // initialised.
    ThreadCameraStreamData* resolved = ResolveContext(context);
    return resolved ? resolved->IsRendererInitialized() : false;
}

// Finds or makes the record for this atmosphere in the given context. The key is the atmosphere's
// address, so several atmospheres can keep separate records in one context. It returns null for a
// null context or when memory runs out, and callers rely on that one test to cover both cases.
// Once a record is returned, the context is known to be non-null.
AtmosphereTcsUserData* Atmosphere::GetTcsUserData(ThreadCameraStreamData* context)
{
    if (!context)
        return nullptr;
    // The record under this atmosphere's address is always the one made below.
    if (TcsUserData* found = context->GetUserData(this))
        return static_cast<AtmosphereTcsUserData*>(found);
    AtmosphereTcsUserData* record = new (std::nothrow) AtmosphereTcsUserData();
    if (record) {
        // Without a sorter the record draws no cloud layers; the frame tests it for null.
        record->layerSorter = new (std::nothrow) CloudLayerSorter();
        context->SetUserData(this, record);
    }
    return record;
}

// Camera input ----------------------------------------------------------------------------------------------

void Atmosphere::SetCameraMatrix(const double m[16])
{
    AtmosphereLock lock(mutex);
    // Before Initialize there is no camera to hold the matrix, so the call is ignored; the host
    // has to send it again afterwards.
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
    // The vector is scaled to length 1 before it is stored, so (0, 3, 4) becomes (0, 0.6, 0.8).
    // Callers may pass a direction of another length.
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

    // With a sky, its ephemeris is brought to the context's time and place.
    if (Sky* sky = resolved->GetSky())
        if (Ephemeris* ephemeris = sky->GetEphemeris()) {
            Renderer* renderer = resolved->GetRendererIfCreated();
            ephemeris->Update(conditions->GetTime(resolved), conditions->GetLocation(resolved),
                              renderer ? renderer->GetRightHanded() : true);
        }

    const unsigned int now = conditions->GetMilliseconds();
    record->currentMilliseconds = now;
    // The first update has no earlier time and yields 0, so the wind does not jump by the whole
    // clock value. After that 1000 followed by 1016 gives 0.016 s. The unsigned difference also
    // survives the counter wrapping: from 4294967290 to 10 is 16 ms.
    record->elapsedSeconds =
        record->lastMilliseconds != 0 ? static_cast<double>(now - record->lastMilliseconds) * 0.001 : 0.0;
    record->lastMilliseconds = now;

    // The wind is applied before the loop, so the culling test and the updates below see the
    // layers after this step's wind. Layers that are culled skip their updates.
    conditions->ApplyWind(record->elapsedSeconds, resolved);

    for (const auto& entry : conditions->GetCloudLayers()) {
        CloudLayer* layer = entry.second;
        if (!layer->IsCulled(this, camera, camera, resolved))
            layer->DoUpdates(geocentric, this, now, camera, resolved);
    }
    if (resolved == defaultContext)
        ComputeCloudBounds();
    record->updated = true;
}

void Atmosphere::CullObjects(bool lock, Camera* placement, Camera* view, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    AtmosphereTcsUserData* record = GetTcsUserData(resolved);
    if (!conditions || !record || !record->frameStarted)
        return;
    // A null mutex means no locking, which is how the lock argument is honoured without a second
    // code path. The lock is held until the method returns, so it covers the loop and the flag.
    AtmosphereLock held(lock ? mutex : nullptr);
    for (const auto& entry : conditions->GetCloudLayers())
        entry.second->DoCulling(placement, view, resolved);
    record->culled = true;
}

// Draws the layers with pass number 0, the shading pass, while DrawObjectsInternal uses 1. Without
// a sky there is no light to shade with, so the method returns early and a pending relightForced
// request stays set for a later call.
void Atmosphere::ShadeClouds(ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    AtmosphereTcsUserData* record = GetTcsUserData(resolved);
    if (!record || !resolved->GetSky())
        return;
    Sky* sky = resolved->GetSky();
    float x = 0, y = 1, z = 0;
    GetSunOrMoonPosition(&x, &y, &z, resolved);
    const Vector3 lightDirection(x, y, z);
    // An override by the host replaces the sky's light entirely. Infrared mode comes last and wins
    // over both, because visible light must not tint the clouds there.
    Color lightColor = cloudLightingOverride
                           ? Color(cloudLightingDirect[0], cloudLightingDirect[1], cloudLightingDirect[2], 1.0f)
                           : sky->GetSunOrMoonColorSeaLevel();
    if (resolved->GetInfraRedMode())
        lightColor = Color(0, 0, 0, 1);
    if (conditions) {
        // Asked once before the loop so that the layers of one pass receive the same answer, and
        // likewise one time value.
        const bool wants = conditions->WantsLightingUpdate(resolved);
        const unsigned int now = conditions->GetMilliseconds();
        Camera* camera = resolved->GetCamera();
        CameraPosition cameraPosition(camera);
        for (const auto& entry : conditions->GetCloudLayers())
            entry.second->Draw(0, &lightDirection, &lightColor, record->relightForced, wants, now, sky, false, this,
                               camera, camera, &cameraPosition, true, resolved);
    }
    // The request is cleared after the whole loop, so every layer has seen it before it is
    // dropped. It therefore lasts for one shading pass.
    record->relightForced = false;
}

// Treats the layers as independent screens: the clear fractions are multiplied and the product is
// taken from 1. Two layers covering 0.5 and 0.4 leave 0.5 * 0.6 = 0.3 clear, so the result is 0.7,
// not the sum of 0.9. No layers give 0, and one full layer gives 1.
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

// Called at the end of DrawObjectsInternal. The context's last rate goes into the shared clock and
// the value that comes back is stored in its record. The clock ticks even without a record, since
// other contexts share it.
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

// Gives both kinds of cloud parameters the same ambient light. The sky must have been updated
// first, because its sea-level light is the source unless the host overrides it.
// DrawObjectsInternal later reads the metaball value back as the ambient part of the precipitation
// light.
void Atmosphere::ApplyCloudAmbient(Sky* sky, ThreadCameraStreamData* context)
{
    Color ambient = cloudLightingOverride
                        ? Color(cloudLightingAmbient[0], cloudLightingAmbient[1], cloudLightingAmbient[2], 1.0f)
                        : sky->GetToneMappedSkyLightSeaLevel();
    if (context->GetInfraRedMode())
        ambient = Color(0, 0, 0, 1);
    if (MetaballRenderingParameters* metaball = context->GetMetaballRenderingParameters())
        metaball->SetAmbientColor(ambient);
    if (CloudRenderingParameters* cloud = context->GetCloudRenderingParameters())
        cloud->SetAmbientColor(ambient);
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
    // The host's camera pointer has meaning in the default context alone; other contexts get null.
    // It is stored here so that DrawSkyInternal can use it as the key for choosing the
    // precipitation of this camera.
    record->hostCamera = resolved == defaultContext ? camera : nullptr;
    // The environment map of this camera draws its faces' sky in the same frame.
    if (resolved == defaultContext && resolved)
        if (EnvironmentMap* map = resolved->GetEnvironmentMapForCamera(camera))
            map->SetGeocentric(geocentric);
    return DrawSkyInternal(drawSky, geocentric, skyBoxDimension, drawStars, clearDepth, drawSunAndMoon,
                           horizonOffsetDegrees, overcast, resolved);
}

// Performs the first pass of a frame. Returning false means a negative sky box; a missing record
// or renderer returns true with nothing drawn. The order matters: camera and fog come first, then
// layer updates and culling, then the sky, and lastly cloud shading and drawing, since each step
// uses results of the ones before.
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
            precipitation->SetCurrentCamera(PrecipitationManager::KeyOf(record->hostCamera));

    renderer->HeartBeat();
    // Saves the host's render state before the camera and default state overwrite it. The method
    // has no return between here and the matching pop, and new code must keep it so.
    renderer->PushAllState();

    ApplyCameraMatrices(camera, context, true);
    ApplyCameraViewport(renderer, camera);
    ApplyCameraDepthRange(renderer, camera);
    context->FrameStarted();
    // Must be set before the update and culling below, since both methods return at once while it
    // is false.
    record->frameStarted = true;

    // A host depth range that runs from far to near asks for reversed depth.
    float nearDepth = 0, farDepth = 1;
    // Near 1 and far 0 give 1 > 0 and so reversed depth, while the usual 0 and 1 do not. Without a
    // host range it is switched off explicitly, so a setting from an earlier frame cannot linger.
    if (camera->GetDepthRange(nearDepth, farDepth))
        renderer->SetReverseZ(nearDepth > farDepth);
    else
        renderer->SetReverseZ(false);

    // The visibility fog of the billboards, from the air density at the viewer's altitude, and the
    // host's fog over it when on (black in infrared mode).
    const double altitude = conditions->GetLocation(context).GetAltitude();
    // The configured scale height is in metres and is converted to world units to match the
    // altitude.
    const double visibilityFog =
        VisibilityFogDensity(altitude, atmosphereScaleHeight * unitScale, conditions->GetVisibility());
    bool fogOn = false;
    double fogDensity = 0, fogRed = 1, fogGreen = 1, fogBlue = 1;
    conditions->GetFog(fogOn, fogDensity, fogRed, fogGreen, fogBlue);
    BillboardRenderingParameters* billboardParameters = context->GetBillboardRenderingParameters();
    const Color hostFogColor =
        context->GetInfraRedMode()
            ? Color(0, 0, 0, 1)
            : Color(static_cast<float>(fogRed), static_cast<float>(fogGreen), static_cast<float>(fogBlue), 1.0f);
    if (billboardParameters) {
        billboardParameters->SetFogDensity(visibilityFog);
        if (fogOn) {
            billboardParameters->SetFogColor(hostFogColor);
            billboardParameters->SetFogDensity(fogDensity);
        }
    }

    // The flag is cleared after the internal call, so the next frame updates again. If the host
    // called UpdateSkyAndClouds itself, the flag is already true and stays true, leaving the
    // updates to the host from then on. The culling below follows the same rule.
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
    if (CumulusCloudRenderingParameters* cumulus = context->GetCumulusCloudRenderingParameters())
        cumulus->ResetRecompileCount();
    CloudImposter::StartFrame();
    Timer timer("Render Atmosphere / Draw Sky");

    if (Sky* sky = conditions ? context->GetSky() : nullptr) {
        // The host's overcast is set first and the layers then adjust it. Light pollution and
        // turbidity follow, and sky->Update comes after all of them so that its result reflects
        // them. The cloud ambient light and the horizon colour are read after that update.
        if (overcast > 0) {
            double ambientTransmission = 0.2, directTransmission = 0;
            Configuration::GetDoubleValue("stratus-light-transmission-ambient", ambientTransmission);
            Configuration::GetDoubleValue("stratus-light-transmission-direct", directTransmission);
            sky->SetOvercast(true);
            sky->SetOvercastParams(overcast, ambientTransmission, directTransmission);
        } else {
            sky->SetOvercast(false);
        }
        for (const auto& entry : conditions->GetCloudLayers())
            entry.second->UpdateOvercast(sky, camera, context);
        sky->lightPollution = conditions->GetLightPollution();
        sky->SetTurbidity(conditions->GetTurbidity());
        sky->Update(altitude);
        ApplyCloudAmbient(sky, context);
        if (billboardParameters) {
            // The density was already set above, but the colour has to wait for the updated sky:
            // without host fog it is the average horizon colour, so distant clouds fade into the
            // sky behind them.
            if (fogOn) {
                billboardParameters->SetFogColor(hostFogColor);
                billboardParameters->SetFogDensity(fogDensity);
            } else {
                billboardParameters->SetFogColor(context->GetInfraRedMode()
                                                     ? Color(0, 0, 0, 1)
                                                     : sky->GetAverageHorizonColorAtViewHeading(0, camera));
            }
        }
    }

    // The billboard fog density is held at 1e-9 while the clouds are shaded, then restored.
    const double savedFogDensity = billboardParameters ? billboardParameters->GetFogDensity() : 0.0;
    if (billboardParameters)
        billboardParameters->SetFogDensity(1e-9);
    ShadeClouds(context);
    if (billboardParameters)
        billboardParameters->SetFogDensity(savedFogDensity);

    // Suspending stops the drawing alone. Updates, culling and cloud shading above have already
    // run, so the clouds are current when drawing resumes.
    if (!drawingSuspended) {
        if (clearDepth)
            renderer->ClearDepth();
        // Asking for the sky or the stars is enough to enter; drawSunAndMoon is passed along but
        // does not bring about a draw by itself.
        if (Sky* sky = context->GetSky(); sky && (drawSky || drawStars)) {
            SkyDrawingParameters parameters;
            parameters.pass = 0;
            parameters.skyBoxDimension = skyBoxDimension;
            parameters.fogEnabled = fogOn;
            parameters.infraRed = context->GetInfraRedMode();
            parameters.drawStars = drawStars;
            parameters.clearDepth = clearDepth;
            parameters.drawSunAndMoon = drawSunAndMoon;
            // The host gives degrees and the sky takes radians, so 1.5 degrees becomes about
            // 0.0262.
            parameters.horizonOffset = DegreesToRadians(horizonOffsetDegrees);
            parameters.drawSky = drawSky;
            parameters.lightPollution = conditions ? static_cast<float>(conditions->GetLightPollution()) : 0.0f;
            parameters.outputScale = GetOutputScale();
            parameters.geocentric = geocentric;
            sky->Draw(parameters, randomNumberGenerator, conditions ? conditions->GetMilliseconds() : 0, camera);
        }
    }
    if (!drawingSuspended) {
        if (atmosphereFromSpace && !context->GetInfraRedMode()) {
            const Vector3 sunGeographic = context->GetSky() ? context->GetSky()->GetSunPositionGeographic() : Vector3();
            atmosphereFromSpace->Draw(sunGeographic, Vector3(), altitude, this, camera, context);
        }
        Profiler::GetProfiler()->Display();
    }

    renderer->UnbindShader();
    renderer->PopAllState();
    return true;
}

// Stores the host camera for the second pass just as DrawSky does for the first, so both passes
// select the same precipitation when they are given the same camera.
bool Atmosphere::DrawObjects(bool drawClouds, bool drawPrecipitation, bool enableDepthTest, float crepuscularRays,
                             bool enableDepthWrites, void* camera, bool backFaceCulling, bool /*unused*/,
                             bool drawLightning, bool raysFromMoon, ThreadCameraStreamData* context, bool drawBackdrops)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    AtmosphereTcsUserData* record = GetTcsUserData(resolved);
    if (!record)
        return true;
    record->hostCamera = resolved == defaultContext ? camera : nullptr;
    DrawObjectsInternal(drawClouds, drawPrecipitation, enableDepthTest, crepuscularRays, enableDepthWrites,
                        backFaceCulling, drawLightning, raysFromMoon, resolved, drawBackdrops);
    return true;
}

// Performs the second pass: it decides on the light rays, sorts the layers, sets up precipitation
// fog, draws the layers in sorted order, and then adds precipitation, rays and flare. It relies on
// DrawSkyInternal having updated and shaded the clouds for this frame, as it does neither itself.
bool Atmosphere::DrawObjectsInternal(bool drawClouds, bool drawPrecipitation, bool enableDepthTest,
                                     float crepuscularRays, bool enableDepthWrites, bool backFaceCulling,
                                     bool drawLightning, bool raysFromMoon, ThreadCameraStreamData* context,
                                     bool drawBackdrops)
{
    if (drawingSuspended)
        return true;
    Timer timer("Render Atmosphere / Draw Objects");
    AtmosphereTcsUserData* record = GetTcsUserData(context);
    if (!record)
        return true;
    if (context == defaultContext)
        if (PrecipitationManager* precipitation = context->GetPrecipitationManager())
            precipitation->SetCurrentCamera(PrecipitationManager::KeyOf(record->hostCamera));
    Renderer* renderer = context->GetRendererIfCreated();
    // As in DrawSky, a renderer without a renderer context draws nothing.
    if (!renderer || !context->IsRendererInitialized())
        return true;
    Camera* camera = context->GetCamera();

    renderer->HeartBeat();
    double rayStrength = crepuscularRays;
    // Computed once: the rays' intensity is scaled by it below.
    double skyCoverage = 0;
    // The tests run from left to right, so the coverage is computed only with layers present and
    // outside infrared mode. Otherwise it stays 0, which does no harm because the strength becomes
    // 0 as well. A fully covered sky lets no rays through.
    if (context->GetInfraRedMode() || conditions->GetCloudLayers().empty() ||
        (skyCoverage = ComputeSkyCoverage(camera, context)) >= 1.0)
        rayStrength = 0;

    renderer->PushAllState();
    renderer->UnbindShader();
    renderer->SetDefaultState();
    renderer->BackfaceCullClockwise(backFaceCulling);
    // The context switch is not requested here, unlike in DrawSkyInternal, so the renderer context
    // must already be current when this pass begins.
    ApplyCameraMatrices(camera, context, false);
    ApplyCameraViewport(renderer, camera);
    ApplyCameraDepthRange(renderer, camera);

    // Decided once and used in three places: the light source update here, the occluder texture in
    // flush and the final drawing of the rays. All three have to agree, as the rays need the
    // texture and the light source from the same pass.
    const bool raysDrawn = rayStrength > 0 && context->GetCrepuscularRays();
    if (raysDrawn) {
        // The third argument picks the geographic sun direction: the frame hands raysFromMoon there.
        CrepuscularRays* rays = context->GetCrepuscularRays();
        rays->SetStrength(static_cast<float>(rayStrength));
        Sky* sky = context->GetSky();
        rays->UpdateLightSource(sky ? sky->GetEphemeris() : nullptr, sky ? sky->GetSunColor() : Color(), raysFromMoon,
                                skyCoverage, camera, context);
    }

    AtmosphereLock lock(mutex);
    CloudLayerSorter* sorter = record->layerSorter;
    if (sorter) {
        // The list is collected before it is sorted, and sorting uses the camera, so the order is
        // valid for this view alone and is rebuilt in every pass.
        sorter->CollectEnabledLayers(conditions->GetCloudLayers(), context);
        sorter->SortLayers(camera, enforceStrictWeakOrdering, context);
    }

    if (Sky* sky = context->GetSky()) {
        sky->SetFogVolumeDistance(0);
        renderer->EnableFog(false);
        const Vector3 lightDirection = sky->GetSunOrMoonPosition().Normalized();
        Color lightColor = cloudLightingOverride
                               ? Color(cloudLightingDirect[0], cloudLightingDirect[1], cloudLightingDirect[2], 1.0f)
                               : sky->GetSunOrMoonColorSeaLevel();
        // The host's precipitation settings reach this frame's rain, snow and sleet.
        PrecipitationManager* precipitation = context->GetPrecipitationManager();
        if (precipitation) {
            precipitation->ClearPrecipitation();
            precipitation->ApplyPrecipitation();
        }
        // Gives the reference below something lasting to bind to when there is no sorter. The
        // loops over sorted then simply run zero times.
        static const CloudLayerSorter::LayerList kNoLayers;
        const CloudLayerSorter::LayerList& sorted = sorter ? sorter->GetSortedLayers() : kNoLayers;
        bool fogFromPrecipitation = false;
        // Read from the configuration in every pass, so an option changed through SetConfigOption
        // can act without another Initialize. When it is on, the layers' precipitation is applied
        // here, ahead of reading the fog density, and so adds to the fog. When it is off, it is
        // applied in the drawing loop, after the density was taken.
        Configuration::GetBoolValue("apply-fog-from-cloud-precipitation", fogFromPrecipitation);
        if (fogFromPrecipitation)
            for (CloudLayer* layer : sorted)
                if (layer->HasPrecipitationAtCameraPosition(camera, context))
                    layer->ApplyPrecipitation(camera, context);
        // Falling precipitation fogs the view: exponential fog of its density in the billboard fog
        // colour (grey with "precipitation-fog-monochrome", black in infrared).
        BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
        Color precipitationFog = billboard ? billboard->GetFogColor() : Color(1, 1, 1, 1);
        bool fogMonochrome = false;
        Configuration::GetBoolValue("precipitation-fog-monochrome", fogMonochrome);
        // Green is copied to blue and red, so (0.5, 0.6, 0.8) becomes a grey of 0.6.
        if (fogMonochrome)
            precipitationFog.r = precipitationFog.b = precipitationFog.g;
        const double precipitationDensity = precipitation ? precipitation->GetFogDensity() : 0;
        if (precipitationDensity > 0) {
            if (context->GetInfraRedMode())
                precipitationFog = Color(0, 0, 0, 1);
            renderer->EnableFog(true);
            renderer->ConfigureFog(precipitationDensity, 0, 0, precipitationFog);
            if (billboard) {
                billboard->SetFogColor(precipitationFog);
                billboard->SetFogDensity(precipitationDensity);
            }
            // With exponential fog this is the distance at which 1/e, about 37 percent, of the
            // light remains: a density of 0.002 gives 500 units. The division is guarded by the
            // test for a density above 0, and the distance of 0 set earlier stands for no fog
            // volume.
            sky->SetFogVolumeDistance(1.0 / precipitationDensity);
        }
        for (CloudLayer* layer : sorted)
            layer->ProcessAtmosphericEffects(sky, this, camera, context);

        // The distant cumulus clouds on the backdrop panels (the default context's), queued before
        // the layers draw the rest; the layers leave out the clouds the panels show.
        activeCloudBackdrops = nullptr;
        // Backdrops belong to the default context and are skipped in others. The member is set
        // just for the duration of the layer loop, so that layers consult it there; it is cleared
        // before and after so a pass without panels does not omit their clouds.
        if (cloudBackdrops && drawClouds && drawBackdrops && context == defaultContext) {
            const Color backdropColor = context->GetInfraRedMode() ? Color(0, 0, 0, 1) : lightColor;
            cloudBackdrops->Update(camera->GetViewFrustum(), sorted, record->currentMilliseconds, sky, lightDirection,
                                   backdropColor);
            cloudBackdrops->Draw(camera->GetViewFrustum());
            activeCloudBackdrops = cloudBackdrops;
        }

        bool sortByLayer = false;
        Configuration::GetBoolValue("sort-clouds-by-layer", sortByLayer);
        const Color drawColor = context->GetInfraRedMode() ? Color(0, 0, 0, 1) : lightColor;
        const BillboardMatrix billboardMatrix(camera);
        CameraPosition cameraPosition(camera);
        // The rays' occluder texture draws the sorted list again, so it comes before the list is
        // emptied (after the clear it would hold no clouds and the rays no shadows).
        auto flush = [&](bool withRays) {
            renderer->SortAndDrawBlendedObjects(enableDepthTest, enableDepthWrites, this, camera, camera,
                                                &billboardMatrix, &cameraPosition, 0, context);
            if (withRays && raysDrawn && !renderer->GetIsVulkan())
                context->GetCrepuscularRays()->DrawToRenderTexture(this, camera, camera);
            renderer->ClearBlendedObjects();
        };
        for (CloudLayer* layer : sorted) {
            const int type = layer->GetCloudType();
            const bool flatType = type == CIRROCUMULUS || type == CIRRUS || type == STRATUS || type == STRATOCUMULUS ||
                                  type == STRATOCUMULUS_PARTICLE;
            // An infinite flat layer spans the whole view and cannot be ordered by single clouds,
            // so it is drawn as its own group. For the sorted layers cumulus, infinite stratus,
            // cumulus, the first is flushed before the stratus is queued, the stratus is flushed
            // alone, and the last goes out with the flush after the loop. Sorting by layer treats
            // every layer this way.
            const bool split = (flatType && layer->GetIsInfinite()) || sortByLayer;
            if (drawClouds && split)
                flush(true);
            if (!fogFromPrecipitation && layer->HasPrecipitationAtCameraPosition(camera, context))
                layer->ApplyPrecipitation(camera, context);
            // The fade is advanced first, so the draw that follows uses this frame's value.
            layer->ProcessFade(record->currentMilliseconds, context);
            layer->Draw(1, &lightDirection, &drawColor, false, false, record->currentMilliseconds, sky, drawLightning,
                        this, camera, camera, &cameraPosition, true, context);
            // The layer drawn alone is left out of the rays' occluder texture; the flushes before
            // it and after the loop pass true and do include their clouds.
            if (drawClouds && split)
                flush(false);
        }
        if (drawClouds)
            flush(true);
        activeCloudBackdrops = nullptr;
        // Precipitation is lit by the direct light, weighted by "precipitation-direct-light", plus
        // the ambient light the clouds get.
        if (drawPrecipitation && precipitation) {
            Color precipitationLight(0, 0, 0, 1);
            if (!context->GetInfraRedMode()) {
                float directWeight = 1.0f;
                Configuration::GetFloatValue("precipitation-direct-light", directWeight);
                Color direct = lightColor;
                // The light is brought into range before weighting, so the weight acts on a
                // bounded colour. With direct 0.8, weight 0.5 and ambient 0.3 a channel becomes
                // 0.4 + 0.3 = 0.7. The sum can still exceed the range and is therefore clamped at
                // the end.
                direct.ScaleToUnitOrHDR(enableHDR);
                direct.r *= directWeight;
                direct.g *= directWeight;
                direct.b *= directWeight;
                MetaballRenderingParameters* metaball = context->GetMetaballRenderingParameters();
                precipitationLight = metaball ? direct + metaball->GetAmbientColor() : direct;
                precipitationLight.ClampToUnitOrHDR(enableHDR);
            }
            precipitation->Render(precipitationLight);
        }
    }

    // Comes after the clouds and precipitation so that the rays lie over them. The Vulkan test
    // matches the one in flush: without an occluder texture there is nothing to draw from.
    if (raysDrawn && !renderer->GetIsVulkan()) {
        const Vector3 scale = GetOutputScale();
        context->GetCrepuscularRays()->DrawRays(&scale, context);
    }

    // The flare keeps the sun occlusion current while either flag is set; it is drawn only while
    // enabled. The tenth flag picks the sun's geographic direction, as for the rays.
    if (LensFlare* flare = context->GetLensFlare()) {
        const Vector3 scale = GetOutputScale();
        // Tracking without the enabled flag updates the flare but draws nothing, so its occlusion
        // is already current when it is enabled later.
        if (lensFlareEnabled || lensFlareTracking)
            flare->Update(raysFromMoon, scale, conditions->GetMilliseconds(), camera, BillboardMatrix(camera));
        if (lensFlareEnabled)
            flare->Draw(scale, camera);
    }

    renderer->UnbindShader();
    renderer->BackfaceCullClockwise(true);
    // Passes that returned early, such as suspended ones, do not reach this line and are not
    // counted in the frame rate.
    CalculateFramerate(context);
    renderer->PopAllState();

    double density = 0, start = 0, end = 0;
    Color color;
    // The fog is copied into the record so that GetFogEnabled and GetFogSettings can answer
    // between frames without asking the renderer.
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
    // The horizon frame turned into the host's world axes by the camera basis.
    Vector3 direction = resolved->GetSky()->GetSunOrMoonPosition().Normalized();
    if (Camera* camera = resolved->GetCamera())
        direction = direction * camera->GetBasis3x3();
    *x = static_cast<float>(direction.x);
    *y = static_cast<float>(direction.y);
    *z = static_cast<float>(direction.z);
}

void Atmosphere::GetSunOrMoonColor(float* r, float* g, float* b, ThreadCameraStreamData* context)
{
    // Names the sky getter through a member function pointer, so the shared helper can handle the
    // context and the outputs for whichever colour is asked for.
    WriteBodyColor(&Sky::GetSunOrMoonColor, r, g, b, context);
}

void Atmosphere::GetAmbientColor(float* r, float* g, float* b, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved || !resolved->GetSky() || !r || !g || !b)
        return;
    Color color = resolved->GetSky()->GetToneMappedSkyLight();
    color.ScaleToUnitOrHDR(resolved->GetHDREnabled());
    // Above the atmosphere the ambient light fades towards black, as no air is left to scatter it.
    // With a height of 100000 and a fadeout of 0.5 the fade spans 100000 to 150000. At or below
    // the top the colour is used as it is.
    if (conditions && conditions->GetLocation(resolved).GetAltitude() > atmosphereHeight)
        color = Interpolate(Color(0, 0, 0, 1), color, resolved);
    *r = color.r;
    *g = color.g;
    *b = color.b;
}

void Atmosphere::GetHorizonColor(float pitch, float* r, float* g, float* b, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved || !resolved->GetSky() || !r || !g || !b)
        return;
    // Uses the context's camera for the view heading, so the result follows the matrices last set.
    // It is scaled for the context's HDR setting, as the ambient colour is.
    Color color = resolved->GetSky()->GetAverageHorizonColorAtViewHeading(pitch, resolved->GetCamera());
    color.ScaleToUnitOrHDR(resolved->GetHDREnabled());
    *r = color.r;
    *g = color.g;
    *b = color.b;
}

bool Atmosphere::GetFogEnabled(ThreadCameraStreamData* context)
{
    // Reports the fog stored by the last DrawObjects pass of this context, not the renderer's
    // present state.
    AtmosphereTcsUserData* record = GetTcsUserData(ResolveContext(context));
    return record ? record->fogEnabled : false;
}

void Atmosphere::GetFogSettings(float* density, float* r, float* g, float* b, ThreadCameraStreamData* context)
{
    // The pointers are checked before the record is fetched, so a call with a null output does not
    // create one. Without a record the outputs are left unchanged.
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

// Blends the colour in space with the colour below the top by the viewer's altitude. The weight c
// belongs to belowTop: 1 gives that colour, 0 the one in space. With c = 0.25, 1.0 in space and
// 0.6 below, a channel becomes 0.75 + 0.15 = 0.9. The conditions must exist, which GetAmbientColor
// checks first.
Color Atmosphere::Interpolate(const Color& inSpace, const Color& belowTop, ThreadCameraStreamData* context) const
{
    const double altitude = conditions->GetLocation(ResolveContext(context)).GetAltitude();
    const float c = static_cast<float>(SpaceFadeWeight(altitude, atmosphereHeight, SpaceLightingFadeout()));
    // Starting from a copy keeps the alpha of belowTop, since the three lines below replace just
    // red, green and blue.
    Color result = belowTop;
    result.r = (1 - c) * inSpace.r + c * belowTop.r;
    result.g = (1 - c) * inSpace.g + c * belowTop.g;
    result.b = (1 - c) * inSpace.b + c * belowTop.b;
    return result;
}

}  // namespace Nimbara
