// The conditions an Atmosphere draws: per context the date, time and place; for all contexts the
// visibility, turbidity, light pollution, fog, wind volumes, precipitation and the cloud layers.
// Every Atmosphere owns one, reached through Atmosphere::GetConditions.
//
//     Nimbara::AtmosphericConditions* conditions = atmosphere->GetConditions();
//     conditions->SetTime(time);                  // the default context's date and time
//     conditions->SetLocation(place);
//     conditions->SetWind(Nimbara::WindVolume(0, 10000, 5, 270));
//     int handle = conditions->AddCloudLayer(layer);   // the conditions own the layer from now on
//
// Calls that concern a context take an optional ThreadCameraStreamData* last; null selects the
// owner's default context. Without any context, setters do nothing and getters answer with a
// process-wide default time and place.
//
// Threads: no lock. Add and remove layers and wind volumes from the host thread while no frame is
// drawn.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>
#include <Nimbara/WindVolume.h>

#include <functional>
#include <iosfwd>
#include <map>

namespace Nimbara {

class Atmosphere;
class CloudLayer;
class MillisecondTimer;
class ThreadCameraStreamData;

class AtmosphericConditions : public MemObject
{
public:
    // Tables ordered by handle, so iteration (and the first match of GetWind) follows the order in
    // which entries were added.
    using WindVolumeTable =
        std::map<int, WindVolume, std::less<int>, NimbaraAllocator<std::pair<const int, WindVolume>>>;
    using CloudLayerTable =
        std::map<int, CloudLayer*, std::less<int>, NimbaraAllocator<std::pair<const int, CloudLayer*>>>;

    AtmosphericConditions();
    // Clears and deletes every cloud layer in the owner's default context (which must still exist
    // when there is an owner) and deletes the default timer.
    virtual ~AtmosphericConditions();
    AtmosphericConditions(const AtmosphericConditions&) = delete;
    // Copies turbidity, visibility, light pollution, fog, precipitation wind, the wind volumes, the
    // precipitation settings of every type and the default context's time and place, and replaces
    // this object's cloud layers with copies of the source's, listed under the same handles (each
    // copy made for this object's atmosphere). A host timer is shared (it stays the host's); the
    // source's own default timer is not, this object keeps using its own. Nothing is shared that
    // either object deletes. Self-assignment changes nothing.
    // While this object's atmosphere is not initialised, its own layers are deleted and the
    // layers, precipitation, time and place of the source are held (HasPendingCopy) until
    // Atmosphere::Initialize builds them in its default context (PlacePendingCopy); a source that
    // holds such a copy itself passes it on.
    AtmosphericConditions& operator=(const AtmosphericConditions& other);
    bool HasPendingCopy() const;
    // Builds what an assignment before initialisation holds, in the default context; nothing
    // without one or without a held copy.
    void PlacePendingCopy();

    // Weather situations that replace every cloud layer: 0 high cirrus; 1 cirrus over thin
    // cumulus congestus; 2 cirrus over dense cumulus congestus; 3 cirrus over a stratus deck.
    enum ConditionPresets { PRESET_CIRRUS = 0, PRESET_FAIR = 1, PRESET_PARTLY_CLOUDY = 2, PRESET_OVERCAST = 3 };
    // Replaces the layers by those of the preset, under new handles, seeded in the atmosphere's
    // default context. Refused (false, nothing changed) until the atmosphere is initialised with a
    // loaded configuration.
    bool SetPresetConditions(ConditionPresets preset, Atmosphere& atmosphere);

    // The Atmosphere that owns these conditions; set once by it at construction.
    void SetAtmosphere(Atmosphere* owner) { atmosphere = owner; }
    Atmosphere* GetAtmosphere() const { return atmosphere; }

    // Atmospheric turbidity: 2 is a clear sky, about 8 a hazy one; no unit.
    void SetTurbidity(double value) { turbidity = value; }
    double GetTurbidity() const { return turbidity; }
    // Visibility distance in world units; 30000 at construction.
    void SetVisibility(double worldUnits) { visibility = worldUnits; }
    double GetVisibility() const { return visibility; }
    // Light pollution handed to the sky every frame; 0 (none) at construction.
    void SetLightPollution(double value) { lightPollution = value; }
    double GetLightPollution() const { return lightPollution; }

    // The host's own fog: on, density (per world unit; 0.001 at construction) and colour (0 .. 1).
    void SetFog(bool on, double density, double r, double g, double b);
    // Switches the fog on with this density and colour; ignored (nothing changes) unless density
    // > 0 and r, g and b each lie in 0 .. 1.
    void SetFog(double density, double r, double g, double b);
    // Switches the fog off; its density and colour stay.
    void ClearFog();
    void GetFog(bool& on, double& density, double& r, double& g, double& b) const;

    // Wind of the falling precipitation along the camera's local east (x) and north (z) axes, world
    // units per second; 0, 0 at construction.
    void SetPrecipitationWind(double x, double z)
    {
        precipitationWind[0] = x;
        precipitationWind[1] = z;
    }
    void GetPrecipitationWind(double& x, double& z) const
    {
        x = precipitationWind[0];
        z = precipitationWind[1];
    }

    // The clock of time passage, fades and growth. A host timer replaces the conditions' own
    // default timer and stays the host's, and the passage of time in the default context counts
    // from its present reading; null returns to the default timer.
    void SetMillisecondTimer(const MillisecondTimer* timer);
    const MillisecondTimer* GetMillisecondTimer() const { return timer; }
    // The current reading of the timer in use, in milliseconds.
    unsigned int GetMilliseconds() const;

    // Takes ownership of the layer, gives it the next process-wide cloud-layer handle (the first of
    // a process is 1) and returns that handle. Null returns 0 and uses no handle. A layer the
    // conditions already hold keeps its handle, which is returned again.
    int AddCloudLayer(CloudLayer* layer);
    // The layers by handle.
    const CloudLayerTable& GetCloudLayers() const { return cloudLayers; }
    // Clears the layer's clouds in the context; with releaseContextData also deletes its
    // per-context data there; with deleteLayer deletes the layer and forgets its handle, returning
    // true. Without deleteLayer the layer stays listed under its handle and the answer is false;
    // an unknown handle is false too. Handles are never reused.
    bool RemoveCloudLayer(int handle, ThreadCameraStreamData* context = nullptr, bool deleteLayer = true,
                          bool releaseContextData = true);

    // Stores a copy of the wind volume under the next process-wide wind handle (the first is 1) and
    // returns the handle.
    int SetWind(const WindVolume& volume);
    // Speed (world units per second) and direction (degrees) of the first wind volume, in the order
    // of adding, whose band holds the altitude (minimum <= altitude < maximum); 0 and 0 when none.
    void GetWind(double& speed, double& direction, double altitude) const;
    const WindVolumeTable& GetWindVolumes() const { return windVolumes; }
    // Forgets the wind volume of the handle; false for an unknown handle. Handles are never reused.
    bool RemoveWindVolume(int handle);
    // Forgets every wind volume; handles are still not reused.
    void ClearWindVolumes() { windVolumes.clear(); }
    // The layer of the handle into *layer; false (nothing written) for a null pointer or an
    // unknown handle.
    bool GetCloudLayer(int handle, CloudLayer** layer) const;

    // Stores the place in the context; nothing when there is no context.
    void SetLocation(const Location& location, ThreadCameraStreamData* context = nullptr);
    // The context's place; without any context a process-wide default place.
    const Location& GetLocation(ThreadCameraStreamData* context = nullptr) const;
    // Stores the time in the context with the current timer reading and marks a lighting update as
    // pending; nothing when there is no context.
    void SetTime(const LocalTime& time, ThreadCameraStreamData* context = nullptr);
    // The context's time, advanced by the time passed since SetTime while time passes; without any
    // context a process-wide default time. The reference stays valid until the next call for the
    // same context.
    const LocalTime& GetTime(ThreadCameraStreamData* context = nullptr) const;
    // Starts or stops the passage of simulated time in the context, relighting the clouds at most
    // once per interval (milliseconds; -1 never by interval); nothing when there is no context.
    void EnableTimePassage(bool enabled, int relightIntervalMilliseconds, ThreadCameraStreamData* context = nullptr);
    // Whether the clouds of the context should be relit now (the context's throttle at the current
    // timer reading); false when there is no context.
    bool WantsLightingUpdate(ThreadCameraStreamData* context = nullptr) const;

    // Hands precipitation settings to the context's precipitation manager: type 0 none, 1 rain,
    // 2 dry snow, 3 wet snow, 4 sleet; rate 0 .. 1; clip distances in world units. Nothing when
    // there is no context or it has no precipitation manager.
    void SetPrecipitation(int type, double rate, double nearClip, double farClip, bool userDefinedClip,
                          ThreadCameraStreamData* context = nullptr);

    // Moves the clouds of every layer by the wind of its base altitude plus the layer's own wind
    // over `seconds` of time; the displacement, worked out in the layers' local frame (x east, y up,
    // z north), is turned into world axes by the basis of the context's camera. Called by the
    // per-frame update.
    void ApplyWind(double seconds, ThreadCameraStreamData* context = nullptr);

    // For every layer: clears its clouds in the context; with releaseContextData also deletes its
    // per-context data there; with deleteLayers deletes the layer, the table is emptied and the
    // context's billboard renderer replaced by a fresh one.
    void RemoveAllCloudLayers(ThreadCameraStreamData* context, bool deleteLayers, bool releaseContextData);

    // The conditions record of the atmosphere state stream, little-endian: the default context's
    // place, set time and current time; turbidity, visibility, light pollution; the wind volumes
    // and the cloud layers, each under its handle in ascending handle order (a layer as the layer
    // factory writes it: type, then its record with its clouds); the precipitation rates by type;
    // the precipitation wind, the time-passage flag, the fog density and colour (not the fog-on
    // flag). Serialize is false when the stream fails or a layer cannot be written.
    bool Serialize(std::ostream& stream);
    // Reads such a record for `atmosphere` (the owner, initialised). Everything is read into new
    // objects first; only a whole, good record replaces the place, time, values, wind volumes,
    // layers (the old ones are deleted) and precipitation rates, and the handle counters then rise
    // past the restored handles so that later additions get new ones. Otherwise false, with a
    // line on standard error, and the conditions unchanged.
    bool Unserialize(const Atmosphere* atmosphere, std::istream& stream);

private:
    // The given context, or the owner's default context for null; null when there is neither.
    ThreadCameraStreamData* ResolveContext(ThreadCameraStreamData* context) const;
    // A copy of what an assignment takes from this object; null when memory runs out.
    struct PendingCopy;
    PendingCopy* MakeCopy() const;
    // Replaces the layers, precipitation settings, time and place in `context` by the copy's.
    void PlaceCopy(const PendingCopy& copy, ThreadCameraStreamData* context);

    double turbidity = 2.0;
    double visibility = 30000.0;
    double lightPollution = 0.0;
    const MillisecondTimer* timer = nullptr;
    MillisecondTimer* defaultTimer = nullptr;
    Atmosphere* atmosphere = nullptr;
    WindVolumeTable windVolumes;
    CloudLayerTable cloudLayers;
    double precipitationWind[2] = {0, 0};
    bool fogOn = false;
    double fogDensity = 0.001;
    double fogColor[3] = {1, 1, 1};
    // Held by an assignment before initialisation (owned).
    PendingCopy* pending = nullptr;

    // Process-wide handle counters: never reset, so handles are unique across all conditions.
    static int newCloudHandle;
    static int newWindVolumeHandle;
};

}  // namespace Nimbara
