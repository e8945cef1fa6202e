#include "ThreadCameraStreamData.h"

#include <cstdint>
#include <new>

#include "weather/PrecipitationManager.h"

namespace Nimbara {

ThreadCameraStreamData::ThreadCameraStreamData(bool, double, bool) {}

ThreadCameraStreamData::~ThreadCameraStreamData()
{
    delete precipitationManager;
    precipitationManager = nullptr;
}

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

PrecipitationManager* ThreadCameraStreamData::CreatePrecipitationManager(Atmosphere* atmosphere)
{
    if (!precipitationManager)
        precipitationManager = new (std::nothrow) PrecipitationManager(atmosphere, this);
    return precipitationManager;
}

}  // namespace Nimbara
