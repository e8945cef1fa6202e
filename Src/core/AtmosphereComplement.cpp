// The Atmosphere members that act on the default context only: sky model and disc opacity, the
// host's cloud lighting, haze and zenith read-outs, generator and conditions replacement, read-back
// of what the host gave the camera, the cloud bounds, the queued translucent objects, configuration
// reads and reloads, forced sun and moon, shader program names.
#include <Nimbara/Atmosphere.h>

#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Configuration.h>

#include <limits>

#include "Camera.h"
#include "Ephemeris.h"
#include "TextureManager.h"
#include "ThreadCameraStreamData.h"
#include "billboards/BillboardShader.h"
#include "clouds/Cloud.h"
#include "renderer/Renderer.h"
#include "shaders/PrecipitationShaders.h"
#include "shaders/StarShader.h"
#include "sky/Sky.h"

namespace Nimbara {

namespace {

// The null tests live in this helper and the two below, so a member called before a default
// context exists gets null back and can fall through to its own default.
Sky* DefaultSky(ThreadCameraStreamData* context)
{
    return context ? context->GetSky() : nullptr;
}

// An ephemeris is reached only through its sky. No context, no sky and no ephemeris therefore all
// come back as the same null.
Ephemeris* DefaultEphemeris(ThreadCameraStreamData* context)
{
    Sky* sky = DefaultSky(context);
    return sky ? sky->GetEphemeris() : nullptr;
}

// May be null even when the context exists. A non-null result proves the context is non-null too,
// and the shader members below rely on that when they use defaultContext without testing it again.
Renderer* DefaultRenderer(ThreadCameraStreamData* context)
{
    return context ? context->GetRendererIfCreated() : nullptr;
}

// The library's one list of queued objects handed to hosts.
NbVector<void*>& ObjectList()
{
    // Static, so every Atmosphere in the process shares this one list, and each GetObjects call
    // overwrites what the previous one returned.
    static NbVector<void*> list;
    return list;
}

// The cast holds only for pointers that began as Renderable*, which is what GetObjects puts in the
// list. A pointer to some other type, or to a derived class converted straight to void*, must not
// be passed. The object is not tested for null here, so callers do that first.
Vector3 WorldPosition(void* object, ThreadCameraStreamData* context)
{
    return static_cast<Renderable*>(object)->GetWorldPosition(context);
}

}  // namespace

// Sky and lighting ------------------------------------------------------------------------------------

void Atmosphere::SetSkyModel(int model)
{
    if (Sky* sky = DefaultSky(defaultContext))
        sky->SetSkyModel(model);
}

// Without a sky the answer is model 1, the same as a sky set to 1 would give, so the result does
// not tell a host whether a sky exists.
int Atmosphere::GetSkyModel() const
{
    Sky* sky = DefaultSky(defaultContext);
    return sky ? sky->GetSkyModel() : 1;
}

// Silently dropped when there is no sky. The value is not kept for a sky made later, so it has to
// be set again then.
void Atmosphere::SetSunAlpha(double alpha)
{
    if (Sky* sky = DefaultSky(defaultContext))
        sky->SetSunAlpha(alpha);
}

// Answers 1 without a sky, as GetMoonAlpha does.
double Atmosphere::GetSunAlpha() const
{
    Sky* sky = DefaultSky(defaultContext);
    return sky ? sky->GetSunAlpha() : 1;
}

void Atmosphere::SetMoonAlpha(double alpha)
{
    if (Sky* sky = DefaultSky(defaultContext))
        sky->SetMoonAlpha(alpha);
}

double Atmosphere::GetMoonAlpha() const
{
    Sky* sky = DefaultSky(defaultContext);
    return sky ? sky->GetMoonAlpha() : 1;
}

// Kept in the atmosphere rather than in a context, so this works before a default context exists.
// The six values are stored as given, with no clamping, and the flag tells later lighting code to
// use them.
void Atmosphere::OverrideCloudLighting(float ambientR, float ambientG, float ambientB, float directR, float directG,
                                       float directB)
{
    cloudLightingAmbient[0] = ambientR;
    cloudLightingAmbient[1] = ambientG;
    cloudLightingAmbient[2] = ambientB;
    cloudLightingDirect[0] = directR;
    cloudLightingDirect[1] = directG;
    cloudLightingDirect[2] = directB;
    cloudLightingOverride = true;
}

// Without a sky none of the five outputs is written, so the caller should give them values first.
// Depth and density are filled directly by the sky, while the colour goes through a local Color
// and its alpha is dropped.
void Atmosphere::GetHaze(float& r, float& g, float& b, double& depth, double& density)
{
    Sky* sky = DefaultSky(defaultContext);
    if (!sky)
        return;
    Color color;
    sky->GetHaze(color, depth, density);
    r = color.r;
    g = color.g;
    b = color.b;
}

void Atmosphere::GetZenithColor(float* r, float* g, float* b) const
{
    Sky* sky = DefaultSky(defaultContext);
    // One null pointer cancels the whole call, so the three components are written together or not
    // at all.
    if (!sky || !r || !g || !b)
        return;
    // Samples straight up the sky's own y axis. The camera basis is not applied, so the host's up
    // vector has no influence on the direction.
    const Color color = sky->SkyColorAt(Vector3(0, 1, 0), 0);
    *r = color.r;
    *g = color.g;
    *b = color.b;
}

// Generator and conditions ----------------------------------------------------------------------------

void Atmosphere::SetRandomNumberGenerator(const RandomNumberGenerator* generator)
{
    // The atmosphere never changes or deletes a host generator; drawing only reads from it.
    if (generator)
        randomNumberGenerator = const_cast<RandomNumberGenerator*>(generator);
}

// Assigns into the conditions object already held instead of replacing the pointer, so the
// atmosphere keeps its own object and the caller keeps ownership of the source. Without a
// conditions object the call does nothing.
void Atmosphere::SetConditions(const AtmosphericConditions& source)
{
    if (conditions)
        *conditions = source;
}

// What the host gave ----------------------------------------------------------------------------------

bool Atmosphere::GetViewport(int& x, int& y, int& width, int& height) const
{
    Camera* camera = defaultContext ? defaultContext->GetCamera() : nullptr;
    // The tests run left to right, so a viewport that was never set gives false before the camera
    // is asked to write the outputs. Callers should use them only after true.
    return camera && camera->IsViewportSet() && camera->GetViewport(x, y, width, height);
}

// Follows the same rule as GetViewport: false without a context, a camera or a range that has been
// set.
bool Atmosphere::GetDepthRange(float& nearDepth, float& farDepth) const
{
    Camera* camera = defaultContext ? defaultContext->GetCamera() : nullptr;
    return camera && camera->IsDepthRangeSet() && camera->GetDepthRange(nearDepth, farDepth);
}

// There is no return value to report a missing camera. The outputs then keep what the caller had
// in them, and GetRightVector behaves the same way.
void Atmosphere::GetUpVector(double& x, double& y, double& z) const
{
    if (Camera* camera = defaultContext ? defaultContext->GetCamera() : nullptr) {
        const Vector3& up = camera->GetUpVector();
        x = up.x;
        y = up.y;
        z = up.z;
    }
}

void Atmosphere::GetRightVector(double& x, double& y, double& z) const
{
    if (Camera* camera = defaultContext ? defaultContext->GetCamera() : nullptr) {
        const Vector3& right = camera->GetRightVector();
        x = right.x;
        y = right.y;
        z = right.z;
    }
}

// Cloud bounds ----------------------------------------------------------------------------------------

void Atmosphere::ComputeCloudBounds()
{
    const double huge = std::numeric_limits<double>::max();
    // Starts inside out, with lower at the largest double and upper at its negative, so the first
    // cloud replaces both whatever its position. Starting from zero would wrongly pull the origin
    // into the box.
    Vector3 lower(huge, huge, huge), upper(-huge, -huge, -huge);
    // Tells an empty sky from a real box, because layers can exist and still add nothing when they
    // are disabled or hold no clouds.
    bool visited = false;
    Camera* camera = defaultContext ? defaultContext->GetCamera() : nullptr;
    const Matrix3 basis = camera ? camera->GetBasis3x3() : Matrix3();
    if (conditions)
        for (const auto& entry : conditions->GetCloudLayers()) {
            CloudLayer* layer = entry.second;
            // Disabled layers are left out, so switching a layer on or off changes the bounds only
            // at the next ComputeCloudBounds call.
            if (!layer->GetEnabled())
                continue;
            for (Cloud* cloud : layer->GetClouds(defaultContext)) {
                double a = 0, b = 0, c = 0;
                cloud->GetSize(a, b, c);
                // The second and third sizes swap places before the turn: a size of (10, 20, 5)
                // enters the product as (10, 5, 20).
                const Vector3 turned = Vector3(a, c, b) * basis;
                // Turning can make components negative. The absolute values keep p - e below p + e
                // in the minimum and maximum steps that follow.
                const Vector3 e(std::abs(turned.x), std::abs(turned.y), std::abs(turned.z));
                const Vector3 p = cloud->GetWorldPosition(defaultContext);
                // Grows the box one axis at a time. On x, a cloud at 100 with extent 30 gives 70
                // to 130; a second at 150 with extent 10 covers 140 to 160, so lower stays 70 and
                // upper becomes 160.
                lower =
                    Vector3(std::min(lower.x, p.x - e.x), std::min(lower.y, p.y - e.y), std::min(lower.z, p.z - e.z));
                upper =
                    Vector3(std::max(upper.x, p.x + e.x), std::max(upper.y, p.y + e.y), std::max(upper.z, p.z + e.z));
                visited = true;
            }
        }
    // With no cloud visited the box would still be inside out at the limits of double, so it
    // collapses to a point at the origin instead.
    if (!visited)
        lower = upper = Vector3(0, 0, 0);
    cloudBoundsMin[0] = lower.x;
    cloudBoundsMin[1] = lower.y;
    cloudBoundsMin[2] = lower.z;
    cloudBoundsMax[0] = upper.x;
    cloudBoundsMax[1] = upper.y;
    cloudBoundsMax[2] = upper.z;
}

// Returns the box stored by the last ComputeCloudBounds and looks at no clouds itself. Call that
// first whenever clouds, layers or the camera have changed.
void Atmosphere::GetCloudBounds(double& minX, double& minY, double& minZ, double& maxX, double& maxY,
                                double& maxZ) const
{
    minX = cloudBoundsMin[0];
    minY = cloudBoundsMin[1];
    minZ = cloudBoundsMin[2];
    maxX = cloudBoundsMax[0];
    maxY = cloudBoundsMax[1];
    maxZ = cloudBoundsMax[2];
}

// Queued translucent objects ----------------------------------------------------------------------------

const NbVector<void*>& Atmosphere::GetObjects() const
{
    NbVector<void*>& list = ObjectList();
    // Emptied before the renderer is looked up, so a missing renderer gives an empty list and not
    // the objects of an earlier call. The entries are borrowed pointers, and the host must not
    // delete them.
    list.clear();
    if (Renderer* renderer = DefaultRenderer(defaultContext))
        for (Renderable* object : renderer->GetBlendedObjects())
            list.push_back(object);
    return list;
}

// Empties the renderer's queue only. The list handed out by GetObjects keeps its old entries until
// GetObjects is called again.
void Atmosphere::ClearObjects()
{
    if (Renderer* renderer = DefaultRenderer(defaultContext))
        renderer->ClearBlendedObjects();
}

float Atmosphere::GetObjectDistance(void* object, float x1, float y1, float z1, float x2, float y2, float z2)
{
    Camera* camera = defaultContext ? defaultContext->GetCamera() : nullptr;
    if (!object || !camera)
        return 0;
    Renderable* renderable = static_cast<Renderable*>(object);
    // Projection stands on the left, so the modelview transform applies to a point first.
    const Matrix4 m = camera->GetProjectionMatrix() * camera->GetModelviewMatrix();
    const double distance = renderable->GetDistance(Vector3(x1, y1, z1), Vector3(x2, y2, z2), m,
                                                    camera->GetIsRightHanded(), camera, defaultContext);
    // The object's sort bias is added so that hosts sorting by this value respect it: a distance
    // of 120 with a bias of 0.5 returns 120.5. The result is thus a sort key and not always a
    // plain length. A missing object or camera gives 0.
    return static_cast<float>(distance + renderable->sortBias);
}

float Atmosphere::GetObjectDistance(void* object, void* other, float x, float y, float z)
{
    if (!object || !defaultContext)
        return 0;
    // The first point is the position of the other object, or the object's own position when other
    // is null. The distance is still measured for object, through the overload above, so the sort
    // bias is included here too.
    const Vector3 first = WorldPosition(other ? other : object, defaultContext);
    return GetObjectDistance(object, static_cast<float>(first.x), static_cast<float>(first.y),
                             static_cast<float>(first.z), x, y, z);
}

// A null object leaves x, y and z untouched. Otherwise the double position is narrowed to float,
// which loses fine detail at large world coordinates.
void Atmosphere::GetObjectPosition(void* object, float& x, float& y, float& z)
{
    if (!object)
        return;
    const Vector3 p = WorldPosition(object, defaultContext);
    x = static_cast<float>(p.x);
    y = static_cast<float>(p.y);
    z = static_cast<float>(p.z);
}

void Atmosphere::DrawObject(void* object)
{
    if (!object || !defaultContext)
        return;
    // The default context's camera fills both camera arguments. Drawing here does not take the
    // object off the queue, so a host that draws the objects itself calls ClearObjects when it is
    // done.
    static_cast<Renderable*>(object)->DrawBlendedObject(this, defaultContext->GetCamera(), defaultContext->GetCamera(),
                                                        nullptr, nullptr, 0, defaultContext);
}

// Configuration -------------------------------------------------------------------------------------------

bool Atmosphere::ReloadConfigFile()
{
    return Configuration::Reload();
}

// Null stands for both a null key and a failed lookup. The pointer is handed on from Configuration
// without a copy, so the caller must not free it.
const char* Atmosphere::GetConfigOptionString(const char* key) const
{
    const char* value = nullptr;
    if (!key || !Configuration::GetStringValue(key, value))
        return nullptr;
    return value;
}

// A failed lookup gives 0, which looks the same as an option set to 0. Where that matters,
// GetConfigOptionString can tell a missing key by its null.
double Atmosphere::GetConfigOptionDouble(const char* key) const
{
    double value = 0;
    if (!key || !Configuration::GetDoubleValue(key, value))
        return 0;
    return value;
}

bool Atmosphere::GetConfigOptionBoolean(const char* key) const
{
    // A missing option reads as false, so an option whose absence should mean true needs its own
    // check.
    bool value = false;
    if (!key || !Configuration::GetBoolValue(key, value))
        return false;
    return value;
}

// Forced sun and moon ---------------------------------------------------------------------------------------

void Atmosphere::ForceSunAndMoon(double sunLatitude, double sunLongitude, double moonLatitude, double moonLongitude)
{
    if (Ephemeris* ephemeris = DefaultEphemeris(defaultContext)) {
        // This member takes latitude first, but the ephemeris takes longitude first, so the
        // arguments are swapped on purpose. Keeping the same order in both places would exchange
        // the two angles without any compile error.
        ephemeris->ForceSunPosition(sunLongitude, sunLatitude);
        ephemeris->ForceMoonPosition(moonLongitude, moonLatitude);
    }
}

void Atmosphere::ForceSunAndMoon(double sunLatitude, double sunLongitude, double moonLatitude, double moonLongitude,
                                 double moonPhase)
{
    // Positions and phase are forced by separate calls, each of which looks up the ephemeris
    // again. Without one, both do nothing.
    ForceSunAndMoon(sunLatitude, sunLongitude, moonLatitude, moonLongitude);
    ForceMoonPhase(moonPhase);
}

void Atmosphere::ForceSunAndMoonHorizon(double sunAltitude, double sunAzimuth, double moonAltitude, double moonAzimuth)
{
    if (Ephemeris* ephemeris = DefaultEphemeris(defaultContext)) {
        // Altitude comes before azimuth on both sides here, unlike the latitude and longitude pair
        // above.
        ephemeris->ForceSunPositionHoriz(sunAltitude, sunAzimuth);
        ephemeris->ForceMoonPositionHoriz(moonAltitude, moonAzimuth);
    }
}

void Atmosphere::ForceSunAndMoonHorizon(double sunAltitude, double sunAzimuth, double moonAltitude, double moonAzimuth,
                                        double moonPhase)
{
    ForceSunAndMoonHorizon(sunAltitude, sunAzimuth, moonAltitude, moonAzimuth);
    ForceMoonPhase(moonPhase);
}

void Atmosphere::ForceMoonPhase(double phase)
{
    if (Ephemeris* ephemeris = DefaultEphemeris(defaultContext))
        ephemeris->ForceMoonPhase(phase);
}

// Asks for the release of the two positions only. A forced phase has its own call,
// ClearForcedMoonPhase.
void Atmosphere::ClearForcedSunAndMoon()
{
    if (Ephemeris* ephemeris = DefaultEphemeris(defaultContext)) {
        ephemeris->ClearForcedMoon();
        ephemeris->ClearForcedSun();
    }
}

void Atmosphere::ClearForcedMoonPhase()
{
    if (Ephemeris* ephemeris = DefaultEphemeris(defaultContext))
        ephemeris->ClearForcedMoonPhase();
}

// Shader programs --------------------------------------------------------------------------------------------

unsigned int Atmosphere::GetBillboardShader() const
{
    Renderer* renderer = DefaultRenderer(defaultContext);
    // The renderer is tested first because it proves defaultContext is non-null. The result 0
    // covers a missing renderer, a missing billboard shader object and one that holds no shader
    // yet.
    BillboardShader* shader = renderer ? defaultContext->GetBillboardShader() : nullptr;
    return shader && shader->GetShader() ? renderer->GetShaderProgram(shader->GetShader()) : 0;
}

unsigned int Atmosphere::GetSkyShader() const
{
    Renderer* renderer = DefaultRenderer(defaultContext);
    Sky* sky = DefaultSky(defaultContext);
    // Asks for the sky's current shader, so the program name can differ between calls and should
    // be read again rather than cached.
    void* shader = renderer && sky ? sky->GetCurrentSkyShader() : nullptr;
    return shader ? renderer->GetShaderProgram(shader) : 0;
}

unsigned int Atmosphere::GetStarShader() const
{
    Renderer* renderer = DefaultRenderer(defaultContext);
    // The star shader is looked up only when a sky exists, even though it comes from the context.
    StarShader* stars = renderer && DefaultSky(defaultContext) ? defaultContext->GetStarShader() : nullptr;
    return stars && stars->GetShader() ? renderer->GetShaderProgram(stars->GetShader()) : 0;
}

unsigned int Atmosphere::GetPrecipitationShader() const
{
    Renderer* renderer = DefaultRenderer(defaultContext);
    PrecipitationShaders* shaders = renderer ? defaultContext->GetPrecipitationShaders() : nullptr;
    return shaders && shaders->GetParticleShader() ? renderer->GetShaderProgram(shaders->GetParticleShader()) : 0;
}

// Returned by value, so unlike GetObjects the caller owns the result. Layers without a shader are
// skipped and repeats are kept, so positions in the result do not match layer positions, and two
// layers sharing a program list it twice.
NbVector<unsigned int> Atmosphere::GetActivePlanarCloudShaders()
{
    NbVector<unsigned int> programs;
    Renderer* renderer = DefaultRenderer(defaultContext);
    if (!renderer || !conditions)
        return programs;
    for (const auto& entry : conditions->GetCloudLayers())
        if (void* shader = entry.second->GetShader(defaultContext))
            programs.push_back(renderer->GetShaderProgram(shader));
    return programs;
}

void Atmosphere::ReloadShaders(const NbVector<unsigned int>& userShaders)
{
    Renderer* renderer = DefaultRenderer(defaultContext);
    if (!renderer)
        return;
    // Set before anything is released or reloaded, so that shaders made afterwards are built with
    // the new list in place. Without a renderer the function has already returned and the list is
    // not remembered.
    renderer->SetUserShaders(userShaders);
    // The library's sets are made again from their files on their next use.
    defaultContext->ReleaseLibraryShaders();
    if (conditions)
        for (const auto& entry : conditions->GetCloudLayers())
            entry.second->ReloadShaders(defaultContext);
}

bool Atmosphere::ReloadCumulusTextures()
{
    // Going through the renderer first keeps a context without one from being asked for textures,
    // and guards the use of defaultContext. The function returns false when the renderer, the
    // texture manager or the generator is missing, or when creation fails.
    TextureManager* textures = DefaultRenderer(defaultContext) ? defaultContext->GetTextureManager() : nullptr;
    // Making them releases the ones made before.
    return textures && randomNumberGenerator && textures->CreateMetaballTextures(*randomNumberGenerator);
}

}  // namespace Nimbara
