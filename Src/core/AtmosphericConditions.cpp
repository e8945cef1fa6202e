/*
 * Keeps the weather of an atmosphere: fog, wind volumes and the cloud layers it owns are members,
 * while time, place and precipitation live in a ThreadCameraStreamData and are reached through it.
 * Methods with a context argument pass it through ResolveContext, which falls back to the
 * atmosphere's default context; if there is none, setters of context data do nothing and getters
 * answer defaults. Assignment goes through a PendingCopy, which MakeCopy fills from the source and
 * PlaceCopy turns into new layers and settings in the target, at once or later through
 * PlacePendingCopy. Time-dependent calls share one timer, the object's own or the host's.
 */
#include <Nimbara/AtmosphericConditions.h>

#include <Nimbara/Atmosphere.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/CloudLayerFactory.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/MillisecondTimer.h>

#include "Camera.h"
#include "ThreadCameraStreamData.h"
#include "weather/PrecipitationManager.h"

#include <cmath>
#include <new>
#include <sstream>
#include <string>

namespace Nimbara {

// The last handles issued, shared by the conditions objects so that two of them do not issue the
// same number. They are incremented before use, which makes 1 the first handle and leaves 0 for
// AddCloudLayer's answer to null.
int AtmosphericConditions::newCloudHandle = 0;
int AtmosphericConditions::newWindVolumeHandle = 0;

namespace {

// Degrees to radians with the library's pi of 3.14159265.
const double kWindDegreesToRadians = 0.0174532925;

// What the getters answer while no context exists; built on first use (thread-safe).
const Location& DefaultLocation()
{
    // GetLocation returns a reference, so the fallback has to outlive the call, as a static local
    // does.
    static const Location location;
    return location;
}

const LocalTime& DefaultTime()
{
    static const LocalTime time;
    return time;
}

}  // namespace

// A copy of conditions in the form that outlives both objects: every layer as its serialised
// record under its handle, the precipitation settings of each type, and the default context's
// time and place. An assignment builds one from the source and places it in the target at once,
// or, while the target's atmosphere has no default context yet, keeps it until
// Atmosphere::Initialize has made one (PlacePendingCopy).
struct AtmosphericConditions::PendingCopy : public MemObject {
    struct Layer {
        int handle = 0;
        int type = 0;
        std::string record;
    };
    struct Precipitation {
        bool set = false;
        double rate = 0, nearClip = 0, farClip = 0;
        bool useDepthBuffer = false;
    };
    // Can hold a handle twice when MakeCopy joins a pending copy with live layers; PlaceCopy
    // resolves that.
    NbVector<Layer> layers;
    Precipitation precipitation[PrecipitationManager::kTypeCount];
    // False when the source had neither a context nor a pending place; PlaceCopy then leaves the
    // target's time and place alone.
    bool hasPlace = false;
    LocalTime time;
    Location location;
};

AtmosphericConditions::AtmosphericConditions()
{
    // ::new passes over any operator new of the class itself, so the destructor has to use
    // ::delete. This timer is owned; one set by the host is not and is never deleted here.
    defaultTimer = ::new MillisecondTimer();
    timer = defaultTimer;
}

AtmosphericConditions::~AtmosphericConditions()
{
    delete pending;
    pending = nullptr;
    RemoveAllCloudLayers(atmosphere ? atmosphere->GetDefaultThreadCameraStreamData() : nullptr, true, true);
    ::delete defaultTimer;
    defaultTimer = nullptr;
    timer = nullptr;
}

// A given context wins, and null means the atmosphere's default one. The answer is null without an
// atmosphere or such a context, so callers test it before use.
ThreadCameraStreamData* AtmosphericConditions::ResolveContext(ThreadCameraStreamData* context) const
{
    if (context)
        return context;
    return atmosphere ? atmosphere->GetDefaultThreadCameraStreamData() : nullptr;
}

// Stores the values untested; the overload without the switch tests them first and then comes
// here.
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
    // One bad value drops the whole call: with a density of 0 or a red of 1.5 the former fog
    // stays, on or off as it was. The colour limits 0 and 1 are themselves accepted.
    if (!(density > 0) || !unit(r) || !unit(g) || !unit(b))
        return;
    SetFog(true, density, r, g, b);
}

void AtmosphericConditions::ClearFog()
{
    // Density and colour are kept, so GetFog still reports them with on as false.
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
    // Null goes back to the object's own timer, so timer is not null during the object's life and
    // GetMilliseconds needs no test. A host timer has to stay alive as long as it is set here.
    timer = hostTimer ? hostTimer : defaultTimer;
    // Readings of another clock cannot be compared with the old reference.
    if (hostTimer)
        if (ThreadCameraStreamData* resolved = ResolveContext(nullptr))
            resolved->RestartTimeReference(hostTimer->GetMilliseconds());
}

unsigned int AtmosphericConditions::GetMilliseconds() const
{
    return timer->GetMilliseconds();
}

// Takes over the layer, which the removal methods or the destructor later delete. Null gives 0,
// and a layer already listed gives the handle it has.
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

// The table is ordered by handle, so where volumes overlap the lowest handle answers. With volume
// 1 from 0 to 5000 and volume 2 from 3000 to 9000, an altitude of 4000 gets the wind of volume 1.
// Outside the volumes speed and direction are both set to 0.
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
    // The context gets a timer reading with the time, and GetTime and WantsLightingUpdate pass
    // further readings. They have to come from the same clock, which is why a newly set host timer
    // restarts the reference.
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

// Moves each layer by the wind volume found at its base altitude plus the layer's own wind, over
// the given seconds.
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
        // With no wind of either kind the step would be zero, whatever the direction, so
        // MoveClouds is not called.
        if (layerWindX == 0 && layerWindZ == 0 && speed == 0)
            continue;
        // For a direction of 90, a speed of 10, 2 seconds and no layer wind, the sine is 1 and the
        // cosine about 0, so local is about (-20, 0, 0), which is 20 units to the west.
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
    // The clouds and context data are released through the layer itself, so this has to come
    // before the delete.
    layer->ClearClouds(resolved);
    if (releaseContextData) {
        layer->DestroyContextUserData(resolved);
        layer->DestroyContextTcsUserData(resolved);
    }
    if (!deleteLayer)
        return false;
    // The erase makes found invalid, which is why the layer pointer was copied out before.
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
        // After the loop the table still holds pointers to deleted layers; they are dropped here
        // before anything can look them up. Without deleteLayers the table keeps its layers.
        cloudLayers.clear();
        // The billboards of the deleted clouds are gone: the context starts a fresh billboard
        // renderer.
        if (resolved)
            resolved->ResetBillboardRenderer();
    }
}

// Assignment ---------------------------------------------------------------------------------------

AtmosphericConditions::PendingCopy* AtmosphericConditions::MakeCopy() const
{
    // The caller owns the result. Null means there was no memory, and operator= then changes
    // nothing.
    PendingCopy* copy = new (std::nothrow) PendingCopy;
    if (!copy)
        return nullptr;
    ThreadCameraStreamData* context = ResolveContext(nullptr);
    // What this object still holds for its own Initialize comes first; its live layers, if any,
    // were added after that assignment and follow under their own handles.
    if (pending) {
        copy->layers = pending->layers;
        for (int type = 0; type < PrecipitationManager::kTypeCount; ++type)
            copy->precipitation[type] = pending->precipitation[type];
        copy->hasPlace = pending->hasPlace;
        copy->time = pending->time;
        copy->location = pending->location;
    }
    for (const auto& entry : cloudLayers) {
        std::stringstream record;
        // A layer that does not serialise is left out, and the remaining ones still follow.
        if (!entry.second->Serialize(record, context))
            continue;
        PendingCopy::Layer layer;
        layer.handle = entry.first;
        layer.type = entry.second->GetCloudType();
        layer.record = record.str();
        copy->layers.push_back(std::move(layer));
    }
    // The live settings of a context replace those taken from pending; without a context the
    // pending ones stand. The loop starts at 1 because slot 0 is kNone, which PlaceCopy does not
    // read.
    if (context) {
        if (const PrecipitationManager* manager = context->GetPrecipitationManager())
            for (int type = 1; type < PrecipitationManager::kTypeCount; ++type) {
                PendingCopy::Precipitation& p = copy->precipitation[type];
                p.set = manager->GetPrecipitation(type, p.rate, p.nearClip, p.farClip, p.useDepthBuffer);
            }
        copy->hasPlace = true;
        copy->time = GetTime(context);
        copy->location = GetLocation(context);
    }
    return copy;
}

// Builds the copied layers for this object's atmosphere and puts them in place of the present
// ones. It uses context and atmosphere without a test, so both callers check them first.
void AtmosphericConditions::PlaceCopy(const PendingCopy& copy, ThreadCameraStreamData* context)
{
    // The layers are made first, so one that cannot be made leaves nothing half-replaced but itself.
    CloudLayerTable layers;
    for (const PendingCopy::Layer& source : copy.layers) {
        CloudLayer* layer = CloudLayerFactory::Create(static_cast<CloudTypes>(source.type), atmosphere);
        if (!layer)
            continue;
        std::istringstream record(source.record);
        if (!layer->Unserialize(*atmosphere, record, context)) {
            CloudLayerFactory::Discard(layer, context);
            continue;
        }
        // The layer keeps the source's handle, so a host finds it under the number it already
        // knows. The shared counter needs no raise, as it has reached that number already.
        layer->SetHandle(source.handle);
        // A handle listed twice keeps its first layer.
        if (!layers.emplace(source.handle, layer).second)
            CloudLayerFactory::Discard(layer, context);
    }
    // The old layers are deleted before the swap, since the same call after it would delete the
    // new ones.
    RemoveAllCloudLayers(context, true, true);
    cloudLayers.swap(layers);

    if (PrecipitationManager* manager = context->GetPrecipitationManager()) {
        manager->SetPrecipitation(PrecipitationManager::kNone, 0, 0, 0, false);
        for (int type = 1; type < PrecipitationManager::kTypeCount; ++type) {
            const PendingCopy::Precipitation& p = copy.precipitation[type];
            if (p.set)
                manager->SetPrecipitation(type, p.rate, p.nearClip, p.farClip, p.useDepthBuffer);
        }
    }
    if (copy.hasPlace) {
        SetLocation(copy.location, context);
        SetTime(copy.time, context);
    }
}

// Does nothing without a waiting copy or while there is still no default context, so a call that
// comes too early keeps the copy for a later one.
void AtmosphericConditions::PlacePendingCopy()
{
    ThreadCameraStreamData* context = ResolveContext(nullptr);
    if (!pending || !context || !atmosphere)
        return;
    // The copy moves to a local and pending is cleared first, so HasPendingCopy already answers
    // false while the layers are built and the copy has a single owner.
    PendingCopy* copy = pending;
    pending = nullptr;
    PlaceCopy(*copy, context);
    delete copy;
}

bool AtmosphericConditions::HasPendingCopy() const
{
    return pending != nullptr;
}

// Plain members are assigned directly. The layers cannot be shared by pointer, since both objects
// would delete them, so they are serialised and built anew.
AtmosphericConditions& AtmosphericConditions::operator=(const AtmosphericConditions& other)
{
    if (&other == this)
        return *this;
    // Made before the first member changes, so that a failed allocation leaves this object as it
    // was.
    PendingCopy* copy = other.MakeCopy();
    if (!copy)
        return *this;
    turbidity = other.turbidity;
    visibility = other.visibility;
    lightPollution = other.lightPollution;
    fogOn = other.fogOn;
    fogDensity = other.fogDensity;
    for (int i = 0; i < 3; ++i)
        fogColor[i] = other.fogColor[i];
    precipitationWind[0] = other.precipitationWind[0];
    precipitationWind[1] = other.precipitationWind[1];
    windVolumes = other.windVolumes;
    // The default timer of other is deleted with other, so its role is copied and not its pointer.
    // A host timer is shared by both objects.
    timer = other.timer == other.defaultTimer ? defaultTimer : other.timer;

    ThreadCameraStreamData* context = ResolveContext(nullptr);
    // A copy still waiting from an earlier assignment is replaced by this one; the two are not
    // merged.
    delete pending;
    pending = nullptr;
    if (context && atmosphere) {
        PlaceCopy(*copy, context);
        delete copy;
    } else {
        // Nothing can be built without a default context: the layers this object had go, the
        // copy waits for Initialize.
        RemoveAllCloudLayers(nullptr, true, true);
        pending = copy;
    }
    return *this;
}

// Writes the out pointer only when the handle is found. The layer stays owned by the conditions,
// so the pointer is good only until the layer is removed.
bool AtmosphericConditions::GetCloudLayer(int handle, CloudLayer** layer) const
{
    if (!layer)
        return false;
    const auto found = cloudLayers.find(handle);
    if (found == cloudLayers.end())
        return false;
    *layer = found->second;
    return true;
}

// Replaces the present layers by those of a preset. A cirrus layer at 8000 is common to them;
// overcast adds a stratus at 1500, fair and partly cloudy add a cumulus congestus at 3000, and
// another preset is left with the cirrus alone.
bool AtmosphericConditions::SetPresetConditions(ConditionPresets preset, Atmosphere& owner)
{
    ThreadCameraStreamData* context = owner.GetDefaultThreadCameraStreamData();
    if (!context || Configuration::refCount <= 0)
        return false;
    // Made before the old layers go, so a failure here leaves the conditions unchanged.
    CloudLayer* cirrus = CloudLayerFactory::Create(CIRRUS, &owner);
    if (!cirrus)
        return false;
    RemoveAllCloudLayers(context, true, true);

    cirrus->SetBaseAltitude(8000, true, context);
    cirrus->SetThickness(0);
    cirrus->SetBaseLength(100000);
    cirrus->SetBaseWidth(100000);
    cirrus->SetLayerPosition(0, 0, context);
    cirrus->SeedClouds(owner, context);
    cirrus->SetIsInfinite(true);
    AddCloudLayer(cirrus);

    if (preset == PRESET_OVERCAST) {
        // If this second layer cannot be made, the cirrus stays alone and the answer is still
        // true; the same holds for the cumulus below.
        if (CloudLayer* stratus = CloudLayerFactory::Create(STRATUS, &owner)) {
            stratus->SetIsInfinite(true);
            stratus->SetBaseAltitude(1500, true, context);
            stratus->SetThickness(600);
            stratus->SetDensity(1);
            stratus->SetLayerPosition(0, 0, context);
            stratus->SeedClouds(owner, context);
            AddCloudLayer(stratus);
        }
    } else if (preset == PRESET_FAIR || preset == PRESET_PARTLY_CLOUDY) {
        if (CloudLayer* cumulus = CloudLayerFactory::Create(CUMULUS_CONGESTUS, &owner)) {
            cumulus->SetIsInfinite(true);
            cumulus->SetBaseAltitude(3000, true, context);
            cumulus->SetThickness(100);
            cumulus->SetBaseLength(60000);
            cumulus->SetBaseWidth(60000);
            // The density is the one setting in which the two presets differ.
            cumulus->SetDensity(preset == PRESET_FAIR ? 0.2 : 0.8);
            cumulus->SetLayerPosition(0, 0, context);
            cumulus->SetCloudAnimationEffects(0.1, false, 0, 0);
            cumulus->SeedClouds(owner, context);
            cumulus->SetAlpha(0.8);
            cumulus->SetFadeToEdges(true);
            AddCloudLayer(cumulus);
        }
    }
    return true;
}

}  // namespace Nimbara
