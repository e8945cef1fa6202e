#include <Nimbara/AtmosphericConditions.h>

#include <Nimbara/Atmosphere.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/MillisecondTimer.h>

#include "Camera.h"
#include "ThreadCameraStreamData.h"
#include "weather/PrecipitationManager.h"

#include <cmath>

namespace Nimbara {

int AtmosphericConditions::newCloudHandle = 0;
int AtmosphericConditions::newWindVolumeHandle = 0;

namespace {

// Degrees to radians with the library's pi of 3.14159265.
const double kWindDegreesToRadians = 0.0174532925;

// What the getters answer while no context exists; built on first use (thread-safe).
const Location& DefaultLocation()
{
    static const Location location;
    return location;
}

const LocalTime& DefaultTime()
{
    static const LocalTime time;
    return time;
}

}  // namespace

AtmosphericConditions::AtmosphericConditions()
{
    defaultTimer = ::new MillisecondTimer();
    timer = defaultTimer;
}

AtmosphericConditions::~AtmosphericConditions()
{
    RemoveAllCloudLayers(atmosphere ? atmosphere->GetDefaultThreadCameraStreamData() : nullptr, true, true);
    ::delete defaultTimer;
    defaultTimer = nullptr;
    timer = nullptr;
}

ThreadCameraStreamData* AtmosphericConditions::ResolveContext(ThreadCameraStreamData* context) const
{
    if (context)
        return context;
    return atmosphere ? atmosphere->GetDefaultThreadCameraStreamData() : nullptr;
}

void AtmosphericConditions::SetFog(bool on, double density, double r, double g, double b)
{
    fogOn = on;
    fogDensity = density;
    fogColor[0] = r;
    fogColor[1] = g;
    fogColor[2] = b;
}

void AtmosphericConditions::SetFog(double density, double r, double g, double b)
{
    // Written so that NaN fails every test.
    const auto unit = [](double c) { return c >= 0.0 && c <= 1.0; };
    if (!(density > 0) || !unit(r) || !unit(g) || !unit(b))
        return;
    SetFog(true, density, r, g, b);
}

void AtmosphericConditions::ClearFog()
{
    fogOn = false;
}

void AtmosphericConditions::GetFog(bool& on, double& density, double& r, double& g, double& b) const
{
    on = fogOn;
    density = fogDensity;
    r = fogColor[0];
    g = fogColor[1];
    b = fogColor[2];
}

void AtmosphericConditions::SetMillisecondTimer(const MillisecondTimer* hostTimer)
{
    timer = hostTimer ? hostTimer : defaultTimer;
}

unsigned int AtmosphericConditions::GetMilliseconds() const
{
    return timer->GetMilliseconds();
}

int AtmosphericConditions::AddCloudLayer(CloudLayer* layer)
{
    if (!layer)
        return 0;
    // Storing a layer twice would delete it twice.
    for (const auto& entry : cloudLayers)
        if (entry.second == layer)
            return entry.first;
    const int handle = ++newCloudHandle;
    cloudLayers[handle] = layer;
    layer->SetHandle(handle);
    return handle;
}

int AtmosphericConditions::SetWind(const WindVolume& volume)
{
    const int handle = ++newWindVolumeHandle;
    windVolumes.emplace(handle, volume);
    return handle;
}

bool AtmosphericConditions::RemoveWindVolume(int handle)
{
    return windVolumes.erase(handle) > 0;
}

void AtmosphericConditions::GetWind(double& speed, double& direction, double altitude) const
{
    for (const auto& entry : windVolumes) {
        if (entry.second.Contains(altitude)) {
            speed = entry.second.GetWindSpeed();
            direction = entry.second.GetDirection();
            return;
        }
    }
    speed = 0;
    direction = 0;
}

void AtmosphericConditions::SetLocation(const Location& location, ThreadCameraStreamData* context)
{
    if (ThreadCameraStreamData* resolved = ResolveContext(context))
        resolved->SetLocation(location);
}

const Location& AtmosphericConditions::GetLocation(ThreadCameraStreamData* context) const
{
    if (ThreadCameraStreamData* resolved = ResolveContext(context))
        return resolved->GetLocation();
    return DefaultLocation();
}

void AtmosphericConditions::SetTime(const LocalTime& time, ThreadCameraStreamData* context)
{
    if (ThreadCameraStreamData* resolved = ResolveContext(context))
        resolved->SetTime(time, GetMilliseconds());
}

const LocalTime& AtmosphericConditions::GetTime(ThreadCameraStreamData* context) const
{
    if (ThreadCameraStreamData* resolved = ResolveContext(context))
        return resolved->GetTime(GetMilliseconds());
    return DefaultTime();
}

void AtmosphericConditions::EnableTimePassage(bool enabled, int relightIntervalMilliseconds,
                                              ThreadCameraStreamData* context)
{
    if (ThreadCameraStreamData* resolved = ResolveContext(context))
        resolved->EnableTimePassage(enabled, relightIntervalMilliseconds, GetMilliseconds());
}

bool AtmosphericConditions::WantsLightingUpdate(ThreadCameraStreamData* context) const
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    return resolved ? resolved->WantsLightingUpdate(GetMilliseconds()) : false;
}

void AtmosphericConditions::SetPrecipitation(int type, double rate, double nearClip, double farClip,
                                             bool userDefinedClip, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved)
        return;
    if (PrecipitationManager* manager = resolved->GetPrecipitationManager())
        manager->SetPrecipitation(type, rate, nearClip, farClip, userDefinedClip);
}

void AtmosphericConditions::ApplyWind(double seconds, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved)
        return;
    // The local frame of the layers (x east, y up, z north axis) is turned into world axes by the
    // basis of the context's camera, a row vector times the matrix.
    const Matrix3& basis = resolved->GetCamera()->GetBasis3x3();
    for (const auto& entry : cloudLayers) {
        CloudLayer* layer = entry.second;
        double speed = 0, direction = 0;
        GetWind(speed, direction, layer->GetBaseAltitude(resolved));
        double layerWindX = 0, layerWindZ = 0;
        layer->GetLayerWind(layerWindX, layerWindZ);
        if (layerWindX == 0 && layerWindZ == 0 && speed == 0)
            continue;
        const double a = direction * kWindDegreesToRadians;
        const Vector3 local(-(std::sin(a) * speed + layerWindX) * seconds, 0.0,
                            (std::cos(a) * speed + layerWindZ) * seconds);
        const Vector3 world = local * basis;
        layer->MoveClouds(world.x, world.y, world.z, resolved);
    }
}

bool AtmosphericConditions::RemoveCloudLayer(int handle, ThreadCameraStreamData* context, bool deleteLayer,
                                             bool releaseContextData)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    auto found = cloudLayers.find(handle);
    if (found == cloudLayers.end())
        return false;
    CloudLayer* layer = found->second;
    layer->ClearClouds(resolved);
    if (releaseContextData) {
        layer->DestroyContextUserData(resolved);
        layer->DestroyContextTcsUserData(resolved);
    }
    if (!deleteLayer)
        return false;
    cloudLayers.erase(found);
    delete layer;
    return true;
}

void AtmosphericConditions::RemoveAllCloudLayers(ThreadCameraStreamData* context, bool deleteLayers,
                                                 bool releaseContextData)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    for (const auto& entry : cloudLayers) {
        CloudLayer* layer = entry.second;
        layer->ClearClouds(resolved);
        if (releaseContextData) {
            layer->DestroyContextUserData(resolved);
            layer->DestroyContextTcsUserData(resolved);
        }
        if (deleteLayers)
            delete layer;
    }
    if (deleteLayers) {
        cloudLayers.clear();
        // The billboards of the deleted clouds are gone: the context starts a fresh billboard
        // renderer.
        if (resolved)
            resolved->ResetBillboardRenderer();
    }
}

}  // namespace Nimbara
