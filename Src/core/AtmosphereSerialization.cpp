// The atmosphere state stream: the atmosphere record, the conditions record inside it, and the
// layer envelopes inside that (CloudLayerFactory). Readers take the whole stream into new objects
// before the atmosphere changes.
#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/CloudLayerFactory.h>

#include "Camera.h"
#include "ThreadCameraStreamData.h"
#include "clouds/CloudStreamFields.h"
#include "weather/PrecipitationManager.h"

#include <cmath>
#include <cstdio>

namespace Nimbara {

using namespace CloudStreamFields;

namespace {

// Returns false so that a reader can report the reason and leave in one statement.
bool Refuse(const char* what)
{
    std::fprintf(stderr, "Nimbara: the atmosphere state stream was not read: %s\n", what);
    return false;
}

// A conditions record read whole, before it is taken into the conditions. Owns the layers until
// they are handed over.
struct ConditionsRecord {
    // Runs on an early return of the reader and discards the layers read so far. After a
    // successful read the table swapped in here is the emptied one of the conditions, so nothing
    // is left to discard.
    ~ConditionsRecord()
    {
        for (const auto& entry : layers)
            CloudLayerFactory::Discard(entry.second, context);
    }
    // Passed to Discard by the destructor, so it has to be set before the first layer is stored.
    ThreadCameraStreamData* context = nullptr;
    Location location;
    LocalTime setTime;
    LocalTime currentTime;
    double turbidity = 0, visibility = 0, lightPollution = 0;
    AtmosphericConditions::WindVolumeTable windVolumes;
    AtmosphericConditions::CloudLayerTable layers;
    PrecipitationManager::StoredRates rates;
    double precipitationWind[2] = {0, 0};
    bool timePassage = false;
    double fogDensity = 0;
    double fogColor[3] = {0, 0, 0};
};

// A direction that can be normalised.
bool Usable(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && v.Length() > 0;
}

// A count of entries: false for a stream cut short or a negative count.
bool GetCount(std::istream& stream, std::int32_t& count)
{
    // The sign is tested only after a successful read, since && stops at the first failure. A
    // count of 0 is good and means an empty list.
    return GetInt32(stream, count) && count >= 0;
}

}  // namespace

// Writes the fields in the order in which Unserialize reads them. Nothing written here labels a
// field, so a change of order or content in one method needs the same change in the other.
bool AtmosphericConditions::Serialize(std::ostream& stream)
{
    ThreadCameraStreamData* context = ResolveContext(nullptr);
    GetLocation().Serialize(stream);
    // Two times are written, the one stored in the context and the running one, because
    // RestoreTime takes both. Without a context both are what GetTime answers.
    const LocalTime setTime = context ? context->GetStoredTime() : GetTime();
    setTime.Serialize(stream);
    GetTime().Serialize(stream);
    PutDouble(stream, turbidity);
    PutDouble(stream, visibility);
    PutDouble(stream, lightPollution);

    PutInt32(stream, static_cast<std::int32_t>(windVolumes.size()));
    for (const auto& entry : windVolumes) {
        PutInt32(stream, entry.first);
        PutDouble(stream, entry.second.GetMinAltitude());
        PutDouble(stream, entry.second.GetMaxAltitude());
        PutDouble(stream, entry.second.GetWindSpeed());
        PutDouble(stream, entry.second.GetDirection());
    }

    PutInt32(stream, static_cast<std::int32_t>(cloudLayers.size()));
    for (const auto& entry : cloudLayers) {
        PutInt32(stream, entry.first);
        // A failing layer ends the write at once. What was written before it stays in the stream,
        // so output that ended in false cannot be read back as a whole record.
        if (!CloudLayerFactory::Serialize(entry.second, stream))
            return false;
    }

    PrecipitationManager* manager = context ? context->GetPrecipitationManager() : nullptr;
    const PrecipitationManager::StoredRates rates =
        manager ? manager->GetStoredRates() : PrecipitationManager::StoredRates();
    // Counted from the same flags as the loop below, so the two agree: with types 1 and 3 present
    // the stream gets 2, then 1 and its rate, then 3 and its rate.
    std::int32_t rateCount = 0;
    for (bool present : rates.present)
        rateCount += present ? 1 : 0;
    PutInt32(stream, rateCount);
    for (int type = 0; type < PrecipitationManager::kTypeCount; ++type)
        if (rates.present[type]) {
            PutInt32(stream, type);
            PutDouble(stream, rates.rate[type]);
        }

    PutDouble(stream, precipitationWind[0]);
    PutDouble(stream, precipitationWind[1]);
    PutBool(stream, context && context->GetTimePassage());
    PutDouble(stream, fogDensity);
    for (double channel : fogColor)
        PutDouble(stream, channel);
    // A stream that has failed ignores later writes and stays failed, so this one test covers the
    // writes above.
    return static_cast<bool>(stream);
}

// Reads and tests everything into a local ConditionsRecord; the first change to a member comes
// after the last refusal, so a false return leaves the members as they were. The stream has then
// been read part of the way.
bool AtmosphericConditions::Unserialize(const Atmosphere* owner, std::istream& stream)
{
    ThreadCameraStreamData* context = owner ? owner->GetDefaultThreadCameraStreamData() : nullptr;
    // The layers are built for owner and then stored here, so owner must be the atmosphere these
    // conditions belong to.
    if (!owner || owner != atmosphere || !context || !owner->IsInitialized())
        return Refuse("the conditions belong to no initialised atmosphere");

    ConditionsRecord record;
    record.context = context;
    if (!record.location.Unserialize(stream) || !record.setTime.Unserialize(stream) ||
        !record.currentTime.Unserialize(stream))
        return Refuse("the place or time is cut short or not finite");
    if (!GetDouble(stream, record.turbidity) || !GetDouble(stream, record.visibility) ||
        !GetDouble(stream, record.lightPollution))
        return Refuse("it ends in the sky values");
    if (!AllFinite({record.turbidity, record.visibility, record.lightPollution}))
        return Refuse("a sky value is not a finite number");

    std::int32_t count = 0;
    if (!GetCount(stream, count))
        return Refuse("the wind volume count is cut short or negative");
    // No space is reserved from the count; one larger than the entries that follow ends at the
    // first read that fails.
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t handle = 0;
        double values[4] = {0, 100000, 0, 0};
        if (!GetInt32(stream, handle) || !GetDouble(stream, values[0]) || !GetDouble(stream, values[1]) ||
            !GetDouble(stream, values[2]) || !GetDouble(stream, values[3]))
            return Refuse("it ends in a wind volume");
        // Handles are issued by incrementing a counter that starts at 0, so the lowest one is 1.
        if (handle < 1)
            return Refuse("a wind volume has a handle below 1");
        if (!AllFinite({values[0], values[1], values[2], values[3]}))
            return Refuse("a wind volume holds a value that is not a finite number");
        // A repeated wind handle overwrites the earlier volume, a plain value. A repeated layer
        // handle is refused below instead, since overwriting the pointer would lose the layer it
        // owns.
        record.windVolumes[handle] = WindVolume(values[0], values[1], values[2], values[3]);
    }

    if (!GetCount(stream, count))
        return Refuse("the cloud layer count is cut short or negative");
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t handle = 0;
        if (!GetInt32(stream, handle))
            return Refuse("it ends before a cloud layer's handle");
        if (handle < 1 || record.layers.count(handle))
            return Refuse("a cloud layer has a handle below 1 or one already used");
        CloudLayer* layer = CloudLayerFactory::Unserialize(*owner, stream);
        if (!layer)
            return Refuse("a cloud layer does not read back");
        // No return lies between here and the store in record.layers, which takes over ownership,
        // so a later refusal frees this layer too.
        layer->SetHandle(handle);
        record.layers[handle] = layer;
    }

    if (!GetCount(stream, count) || count > PrecipitationManager::kTypeCount - 1)
        return Refuse("the precipitation count is cut short or not 0 to 4");
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t type = 0;
        double rate = 0;
        if (!GetInt32(stream, type) || !GetDouble(stream, rate))
            return Refuse("it ends in a precipitation entry");
        // !(rate >= 0) is also true for NaN, which rate < 0 would let through; positive infinity
        // passes it and is caught by isfinite. A rate of 0 is accepted.
        if (type <= PrecipitationManager::kNone || type >= PrecipitationManager::kTypeCount || !(rate >= 0) ||
            !std::isfinite(rate))
            return Refuse("a precipitation entry has a type outside 1 to 4 or a rate below 0 or not finite");
        record.rates.present[type] = true;
        record.rates.rate[type] = rate;
    }

    if (!GetDouble(stream, record.precipitationWind[0]) || !GetDouble(stream, record.precipitationWind[1]) ||
        !GetBool(stream, record.timePassage) || !GetDouble(stream, record.fogDensity) ||
        !GetDouble(stream, record.fogColor[0]) || !GetDouble(stream, record.fogColor[1]) ||
        !GetDouble(stream, record.fogColor[2]))
        return Refuse("it ends in the precipitation wind, time passage or fog");
    if (!AllFinite({record.precipitationWind[0], record.precipitationWind[1], record.fogDensity, record.fogColor[0],
                    record.fogColor[1], record.fogColor[2]}))
        return Refuse("the precipitation wind or the fog is not a finite number");

    // The whole record is good: it replaces the conditions.
    context->SetLocation(record.location);
    // The stream holds no timer reading, so the present one is passed along with the two times.
    context->RestoreTime(record.setTime, record.currentTime, record.timePassage, GetMilliseconds());
    turbidity = record.turbidity;
    visibility = record.visibility;
    lightPollution = record.lightPollution;
    windVolumes.swap(record.windVolumes);
    // The old layers must go before the swap; afterwards this call would delete the new ones. It
    // also empties the table that record receives.
    RemoveAllCloudLayers(context, true, true);
    cloudLayers.swap(record.layers);
    if (PrecipitationManager* manager = context->GetPrecipitationManager())
        manager->ReplaceStoredRates(record.rates);
    precipitationWind[0] = record.precipitationWind[0];
    precipitationWind[1] = record.precipitationWind[1];
    fogDensity = record.fogDensity;
    for (int i = 0; i < 3; ++i)
        fogColor[i] = record.fogColor[i];
    // Later additions get handles of their own.
    if (!windVolumes.empty() && windVolumes.rbegin()->first > newWindVolumeHandle)
        newWindVolumeHandle = windVolumes.rbegin()->first;
    // The counters are raised but not lowered, as other conditions objects share them. With the
    // counter at 5 and handles 3 and 7 read, it becomes 7 and the next layer gets 8; handles 3 and
    // 4 would leave it at 5.
    if (!cloudLayers.empty() && cloudLayers.rbegin()->first > newCloudHandle)
        newCloudHandle = cloudLayers.rbegin()->first;
    return true;
}

// Writes the atmosphere's own settings, then lets the conditions append their record. If the
// stream has already failed, the conditions are not asked and the result is false.
bool Atmosphere::Serialize(std::ostream& stream)
{
    PutBool(stream, drawingSuspended);
    PutBool(stream, GetInfraRedMode());
    PutBool(stream, farCullingDisabled);
    PutBool(stream, lensFlareEnabled);
    PutBool(stream, lensFlareTracking);
    PutBool(stream, enableHDR);
    PutDouble(stream, unitScale);
    Camera* camera = defaultContext ? defaultContext->GetCamera() : nullptr;
    PutVector(stream, camera ? camera->GetUpVector() : Vector3(0, 0, 0));
    PutVector(stream, camera ? camera->GetRightVector() : Vector3(0, 0, 0));
    return static_cast<bool>(stream) && conditions->Serialize(stream);
}

// Reads its own part into locals and assigns it only after the conditions have accepted theirs, so
// a refusal at either level leaves the atmosphere's settings alone.
bool Atmosphere::Unserialize(std::istream& stream)
{
    if (!defaultContext || !IsInitialized())
        return Refuse("the atmosphere is not initialised");
    // The index is the position in Serialize: 0 is drawingSuspended, 1 the infrared mode, 2
    // farCullingDisabled, 3 lensFlareEnabled, 4 lensFlareTracking and 5 enableHDR.
    bool switches[6] = {};
    for (bool& value : switches)
        if (!GetBool(stream, value))
            return Refuse("it ends in the atmosphere's switches");
    double scale = 0;
    Vector3 up, right;
    if (!GetDouble(stream, scale) || !GetVector(stream, up) || !GetVector(stream, right))
        return Refuse("it ends in the unit scale or the camera vectors");
    // Every length of the library is scaled by it.
    if (!(scale > 0) || !std::isfinite(scale))
        return Refuse("the unit scale is not a positive number");
    // Zero vectors pass this test; Usable sorts them out at the end, where the camera keeps its
    // own vector instead.
    if (!AllFinite(up) || !AllFinite(right))
        return Refuse("a camera vector is not finite");
    // The last step that can refuse. It reports its own reason, hence the plain false.
    if (!conditions->Unserialize(this, stream))
        return false;

    drawingSuspended = switches[0];
    SetInfraRedMode(switches[1]);
    farCullingDisabled = switches[2];
    lensFlareEnabled = switches[3];
    lensFlareTracking = switches[4];
    enableHDR = switches[5];
    unitScale = scale;
    // Zeros were written by an atmosphere without a camera; they would leave this camera without
    // a basis.
    if (Usable(up))
        SetUpVector(up.x, up.y, up.z);
    if (Usable(right))
        SetRightVector(right.x, right.y, right.z);
    return true;
}

}  // namespace Nimbara
