/*
 * Keeps the host's precipitation settings by type and turns them into calls on effects that are
 * created on demand for a pair of camera key and context. SetPrecipitation only stores values;
 * ApplyPrecipitation pushes them into the current key's effects, and Render draws those left with
 * a positive intensity. The current key must therefore be set before settings are applied, fog is
 * summed or anything is drawn. ClearPrecipitation has to come before the frame's rates, because it
 * zeroes whatever was applied earlier. The effect tables own their objects, while the atmosphere
 * and context are only borrowed.
 */
#include "weather/PrecipitationManager.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Color.h>
#include <Nimbara/Configuration.h>
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "weather/Rain.h"
#include "weather/Sleet.h"
#include "weather/Snow.h"

#include <cmath>
#include <new>

namespace Nimbara {

namespace {

// The tables hold raw owning pointers, so each effect is deleted before clear drops the last
// pointer to it.
template <typename Map> void DeleteAll(Map& effects)
{
    for (auto& entry : effects)
        delete entry.second;
    effects.clear();
}

// A key without an effect is left alone. The delete comes before the erase because erasing
// invalidates the iterator that leads to the pointer.
template <typename Map> void DeleteKey(Map& effects, const typename Map::key_type& key)
{
    auto found = effects.find(key);
    if (found == effects.end())
        return;
    delete found->second;
    effects.erase(found);
}

// Covers a failed allocation (null), an effect that never received a rate (-1) and one that was
// cleared (0).
bool IsActive(const Precipitation* effect)
{
    return effect && effect->GetIntensity() > 0;
}

}  // namespace

PrecipitationManager::PrecipitationManager(Atmosphere* owner, ThreadCameraStreamData* ownerContext)
    : atmosphere(owner), context(ownerContext)
{
}

PrecipitationManager::~PrecipitationManager()
{
    DeleteAll(rainEffects);
    DeleteAll(snowEffects);
    DeleteAll(sleetEffects);
}

void PrecipitationManager::Initialize(Atmosphere* /*atmosphere*/)
{
    ResetCameraTables();
}

void PrecipitationManager::ResetCameraTables()
{
    // Called while the tables are empty: nothing is deleted here on purpose.
    rainEffects.clear();
    snowEffects.clear();
    sleetEffects.clear();
}

// The current key itself stays selected, so the next request for one of its effects builds a new
// one.
void PrecipitationManager::RemoveCurrentCamera()
{
    const EffectKey key(currentCamera, context);
    DeleteKey(rainEffects, key);
    DeleteKey(snowEffects, key);
    DeleteKey(sleetEffects, key);
}

// Settings ----------------------------------------------------------------------------------------

void PrecipitationManager::SetPrecipitation(int type, double rate, double nearClip, double farClip, bool useDepthBuffer)
{
    if (!(rate >= 0))  // negative, or not a number
        rate = 0;
    if (type < kNone || type >= kTypeCount)
        type = kNone;
    if (type == kNone) {
        intensities.clear();
        nearClips.clear();
        farClips.clear();
        depthFlags.clear();
        return;
    }
    // The four tables are written together, so a type that has a rate also has clip settings.
    // GetPrecipitation depends on this when it reads the clip tables with at, which throws for an
    // absent key.
    intensities[type] = rate;
    nearClips[type] = nearClip;
    farClips[type] = farClip;
    depthFlags[type] = useDepthBuffer;
}

bool PrecipitationManager::GetPrecipitation(int type, double& rate, double& nearClip, double& farClip,
                                            bool& useDepthBuffer) const
{
    // The rate table decides whether a type is set: ReplaceStoredRates can remove a rate and leave
    // that type's clip settings behind.
    auto found = intensities.find(type);
    if (type <= kNone || type >= kTypeCount || found == intensities.end())
        return false;
    rate = found->second;
    nearClip = nearClips.at(type);
    farClip = farClips.at(type);
    useDepthBuffer = depthFlags.at(type);
    return true;
}

PrecipitationManager::StoredRates PrecipitationManager::GetStoredRates() const
{
    StoredRates rates;
    // The range test keeps the type a valid index into the fixed arrays of StoredRates.
    for (const auto& entry : intensities)
        if (entry.first > kNone && entry.first < kTypeCount) {
            rates.present[entry.first] = true;
            rates.rate[entry.first] = entry.second;
        }
    return rates;
}

void PrecipitationManager::ReplaceStoredRates(const StoredRates& rates)
{
    intensities.clear();
    for (int type = kNone + 1; type < kTypeCount; ++type) {
        if (!rates.present[type])
            continue;
        intensities[type] = rates.rate[type];
        // An emplace leaves an existing entry as it is, so earlier clip settings survive. The -1
        // defaults are rejected by SetClipPlanes, which leaves the effect with the range it
        // already has.
        nearClips.emplace(type, -1.0);
        farClips.emplace(type, -1.0);
        depthFlags.emplace(type, false);
    }
}

void PrecipitationManager::ApplyPrecipitation()
{
    for (const auto& entry : intensities) {
        const int type = entry.first;
        SetIntensity(type, entry.second);
        SetClipPlanes(type, nearClips[type], farClips[type], depthFlags[type]);
    }
}

void PrecipitationManager::SetIntensity(int type, double rate)
{
    // A rate that is not a number would pass every clamp of the effects and become an undefined
    // particle count.
    if (std::isnan(rate))
        rate = 0;
    switch (type) {
    case kRain:
        if (Rain* rain = GetRain(currentCamera, context))
            rain->SetIntensity(rate);
        break;
    // Both snow types drive the one Snow object of the key, so a later call for the other type
    // replaces its wetness and rate. The wetness is set first so that the rate is applied with it
    // in place.
    case kDrySnow:
    case kWetSnow:
        if (Snow* snow = GetSnow(currentCamera, context)) {
            snow->SetWet(type == kWetSnow);
            snow->SetIntensity(rate);
        }
        break;
    case kSleet:
        if (Sleet* sleet = GetSleet(currentCamera, context))
            sleet->SetIntensity(rate);
        break;
    default:
        break;
    }
}

void PrecipitationManager::SetClipPlanes(int type, double nearClip, double farClip, bool useDepthBuffer)
{
    // Written as negated comparisons so that a NaN distance is rejected along with zero, negative
    // values and the stored default of -1.
    if (!(nearClip > 0) || !(farClip > 0) || type < kRain || type > kSleet)
        return;
    Precipitation* effect = nullptr;
    if (type == kRain)
        effect = GetRain(currentCamera, context);
    else if (type == kSleet)
        effect = GetSleet(currentCamera, context);
    else
        effect = GetSnow(currentCamera, context);
    if (effect)
        effect->SetEffectRange(nearClip, farClip, useDepthBuffer, GetContextCamera());
}

void PrecipitationManager::ClearPrecipitation()
{
    if (Rain* rain = GetRain(currentCamera, context))
        rain->SetIntensity(0);
    if (Snow* snow = GetSnow(currentCamera, context))
        snow->SetIntensity(0);
    if (Sleet* sleet = GetSleet(currentCamera, context))
        sleet->SetIntensity(0);
}

double PrecipitationManager::GetFogDensity()
{
    bool enabled = false;
    Configuration::GetBoolValue("enable-precipitation-visibility-effects", enabled);
    if (!enabled)
        return 0;
    // Exponential fog densities add, because exp(-a d) times exp(-b d) equals exp(-(a + b) d).
    double density = 0;
    if (Rain* rain = GetRain(currentCamera, context))
        density += rain->GetFogDensity();
    if (Snow* snow = GetSnow(currentCamera, context))
        density += snow->GetFogDensity();
    if (Sleet* sleet = GetSleet(currentCamera, context))
        density += sleet->GetFogDensity();
    return density;
}

// Drawing -----------------------------------------------------------------------------------------

void PrecipitationManager::Render(const Color& lightColor)
{
    const float color[4] = {lightColor.r, lightColor.g, lightColor.b, lightColor.a};
    Render(color);
}

void PrecipitationManager::Render(const float lightColor[4])
{
    if (!drawingEnabled)
        return;
    Rain* rain = GetRain(currentCamera, context);
    Snow* snow = GetSnow(currentCamera, context);
    Sleet* sleet = GetSleet(currentCamera, context);
    // This test stands before GetElapsedTime, so the clock is not read while nothing falls. After
    // 10 idle seconds the first active frame gets a dt of 10, which the effects must shorten with
    // ClampTimeStep.
    if (!IsActive(rain) && !IsActive(snow) && !IsActive(sleet))
        return;
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer)
        return;
    // Read once and passed to all three effects: a second reading in the same frame would return
    // only the time since this one, close to 0.
    const double dt = GetElapsedTime(currentCamera);
    Camera* camera = GetContextCamera();
    // Every early return lies above this push, so it is matched by the pop at the end.
    renderer->PushAllState();
    renderer->SetDefaultState();
    if (IsActive(rain))
        rain->Render(dt, lightColor, camera);
    if (IsActive(snow))
        snow->Render(dt, lightColor, camera);
    if (IsActive(sleet))
        sleet->Render(dt, lightColor, camera);
    renderer->PopAllState();
}

// Effects and time --------------------------------------------------------------------------------

template <typename T>
T* PrecipitationManager::GetEffect(EffectMap<T>& effects, CameraKey key, ThreadCameraStreamData* effectContext)
{
    const EffectKey effectKey(key, effectContext);
    auto found = effects.find(effectKey);
    if (found != effects.end())
        return found->second;
    Camera* camera = effectContext ? effectContext->GetCamera() : nullptr;
    const Vector3 position = camera ? camera->GetWorldPosition() : Vector3();
    T* effect = new (std::nothrow) T(atmosphere, position, effectContext);
    // A failed allocation is not remembered: the next request tries again.
    if (effect)
        effects[effectKey] = effect;
    return effect;
}

Rain* PrecipitationManager::GetRain(CameraKey key, ThreadCameraStreamData* effectContext)
{
    return GetEffect(rainEffects, key, effectContext);
}

Snow* PrecipitationManager::GetSnow(CameraKey key, ThreadCameraStreamData* effectContext)
{
    return GetEffect(snowEffects, key, effectContext);
}

Sleet* PrecipitationManager::GetSleet(CameraKey key, ThreadCameraStreamData* effectContext)
{
    return GetEffect(sleetEffects, key, effectContext);
}

// A wrap example: with 4294967290 stored and 10 now, the unsigned difference is 16 and the result
// is 0.016 seconds. The table entry is made on first use with 0, which also serves as the mark for
// no previous reading.
double PrecipitationManager::GetElapsedTime(CameraKey key)
{
    const EffectKey effectKey(key, context);
    unsigned int& stored = lastFrameTimes[effectKey];  // 0 when new
    AtmosphericConditions* conditions = atmosphere ? atmosphere->GetConditions() : nullptr;
    const unsigned int now = conditions ? conditions->GetMilliseconds() : 0;
    double seconds = 0;
    // The difference is taken as signed 32 bits, so a timer that wrapped still gives a small step.
    if (stored != 0)
        seconds = static_cast<std::int32_t>(now - stored) * 0.001;
    stored = now;
    return seconds;
}

Camera* PrecipitationManager::GetContextCamera() const
{
    return context ? context->GetCamera() : nullptr;
}

}  // namespace Nimbara
