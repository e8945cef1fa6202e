// The state the library keeps per drawing stream (a context): here the stream's own date, time and
// place, the passage of simulated time with the throttle of cloud relighting, and the stream's
// precipitation. Every public call takes an optional context; null selects the atmosphere's
// default context, made by Atmosphere::Initialize.
//
// Timer readings ("now") are milliseconds of the conditions' MillisecondTimer; differences are
// taken in unsigned arithmetic, so they stay right across the timer's wrap at 2^32.
//
// Threads: a context is used by one thread at a time and holds no lock.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>

namespace Nimbara {

class Atmosphere;
class PrecipitationManager;

class ThreadCameraStreamData : public MemObject
{
public:
    // `rightHanded`: handedness of the host's world frame; `unitScale`: world units per metre;
    // `deferred`: the context records into a deferred command stream. Time and place take the
    // configured defaults; time passage is off and a lighting update is pending.
    ThreadCameraStreamData(bool rightHanded, double unitScale, bool deferred);
    virtual ~ThreadCameraStreamData();
    ThreadCameraStreamData(const ThreadCameraStreamData&) = delete;
    ThreadCameraStreamData& operator=(const ThreadCameraStreamData&) = delete;

    // Copies latitude, longitude and altitude.
    void SetLocation(const Location& value);
    const Location& GetLocation() const { return location; }

    // Stores the time, remembers `now` as the moment it was set and marks a lighting update as
    // pending.
    void SetTime(const LocalTime& value, unsigned int now);
    // Without time passage the stored time. With it, the stored time advanced by the whole seconds
    // (truncated) passed since it was set; the reference stays valid until the next call.
    const LocalTime& GetTime(unsigned int now);

    // Starts or stops the passage of simulated time. `relightIntervalMilliseconds` is the least time
    // between two cloud relights while time passes; -1 (any negative value) relights only when the
    // time is set. Restarts the relight clock at `now`; switching passage on starts the time
    // passing from the stored time at `now`.
    void EnableTimePassage(bool enabled, int relightIntervalMilliseconds, unsigned int now);
    bool GetTimePassage() const { return timePassage; }
    int GetRelightInterval() const { return relightInterval; }

    // Whether the clouds should be relit now: once after every SetTime; always while time stands
    // still; while time passes, once the relight interval has been exceeded since the last relight.
    bool WantsLightingUpdate(unsigned int now);

    // The context's precipitation manager, null until CreatePrecipitationManager made it.
    PrecipitationManager* GetPrecipitationManager() const { return precipitationManager; }
    // Creates the precipitation manager for (atmosphere, this context) unless one exists; null
    // when it cannot be allocated.
    PrecipitationManager* CreatePrecipitationManager(Atmosphere* atmosphere);

private:
    PrecipitationManager* precipitationManager = nullptr;
    Location location;
    LocalTime time;
    LocalTime advancedTime;  // scratch result of GetTime while time passes
    bool timePassage = false;
    unsigned int lastRelight = 0;
    unsigned int timeSetAt = 0;
    int relightInterval = -1;
    bool lightingUpdatePending = true;
};

}  // namespace Nimbara
