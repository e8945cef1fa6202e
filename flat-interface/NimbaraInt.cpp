// The exports of libNimbaraInt.so (the list and its types: include/NimbaraInt.inc). Each one
// forwards to one library member on the atmosphere's default context (a null context argument
// everywhere), filling that member's other arguments with fixed values, and validates or converts
// its own arguments where the interface promises it. The interface keeps no state of its own.
//
// Null handles are refused rather than dereferenced, and nothing a library call throws (the
// library's allocator reports exhaustion with std::bad_alloc) crosses into the host: the export
// reports it on standard error and answers false, 0 or null.
#include "MyLightningListener.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/CloudLayerFactory.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>
#include <Nimbara/WindVolume.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <new>

using Nimbara::Atmosphere;
using Nimbara::AtmosphericConditions;
using Nimbara::CloudLayer;
using Nimbara::LightningListener;

// The handle types of NimbaraInt.h are the library's own pointers on this side.
using NbAtmosphere = Atmosphere*;
using NbConditions = AtmosphericConditions*;
using NbCloudLayer = CloudLayer*;
using NbLightningListener = LightningListener*;

// A managed host marshals bool as one byte and int as 32 bits.
static_assert(sizeof(bool) == 1, "bool must cross the interface as one byte");
static_assert(sizeof(int) == 4, "int must cross the interface as 32 bits");

// Every definition below must match its declaration here, or it would not be exported (the build
// also warns about a definition without a declaration).
#define NB_FLAT_EXPORT(result, name, parameters)                                                                       \
    extern "C" __attribute__((visibility("default"))) result name parameters;
#include "NimbaraInt.inc"
#undef NB_FLAT_EXPORT

namespace {

// Runs a library call; an exception is reported and answered with `fallback`.
template <typename Result, typename Body> Result Guarded(const char* name, Result fallback, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "NimbaraInt: %s failed: %s\n", name, error.what());
    } catch (...) {
        std::fprintf(stderr, "NimbaraInt: %s failed\n", name);
    }
    return fallback;
}

template <typename Body> void Guarded(const char* name, Body&& body) noexcept
{
    Guarded(name, 0, [&] {
        body();
        return 0;
    });
}

// The CloudTypes value of each interface type number: the interface has no cirrostratus (1), so
// its numbers run one behind the library's from cirrus on.
const Nimbara::CloudTypes kInterfaceCloudTypes[] = {
    Nimbara::CIRROCUMULUS,              // 0
    Nimbara::CIRRUS,                    // 1
    Nimbara::STRATUS,                   // 2
    Nimbara::CUMULUS_MEDIOCRIS,         // 3
    Nimbara::CUMULUS_CONGESTUS,         // 4
    Nimbara::CUMULUS_CONGESTUS_HI_RES,  // 5
    Nimbara::CUMULONIMBUS,              // 6
    Nimbara::STRATOCUMULUS,             // 7
    Nimbara::STRATOCUMULUS_PARTICLE,    // 8
    Nimbara::TOWERING_CUMULUS,          // 9
    Nimbara::SANDSTORM,                 // 10
};
constexpr int kInterfaceCloudTypeCount =
    static_cast<int>(sizeof(kInterfaceCloudTypes) / sizeof(kInterfaceCloudTypes[0]));
static_assert(kInterfaceCloudTypeCount == Nimbara::NUM_CLOUD_TYPES - 1, "every type but cirrostratus");

// A layer's own wind is kept as the two components the wind volumes of the same speed and
// direction produce (AtmosphericConditions::ApplyWind): speed x (sin, cos) of the direction.
constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

}  // namespace

// Atmosphere lifetime and set-up -----------------------------------------------------------------

Atmosphere* CreateAtmosphere(void)
{
    // Allocated through the library's Allocator (MemObject); null when it has no memory left.
    return Guarded("CreateAtmosphere", static_cast<Atmosphere*>(nullptr),
                   [] { return new (std::nothrow) Atmosphere(); });
}

void DeleteAtmosphere(Atmosphere* atm)
{
    Guarded("DeleteAtmosphere", [&] { delete atm; });
}

int InitializeAtmosphere(Atmosphere* atm, int rendererType, const char* resourcePath, bool rightHanded,
                         void* environment)
{
    // No atmosphere: nothing can be initialised, the code of "no renderer context".
    if (!atm)
        return 4;
    return Guarded("InitializeAtmosphere", 4,
                   [&] { return atm->Initialize(rendererType, resourcePath, rightHanded, environment); });
}

AtmosphericConditions* GetAtmosphereConditions(Atmosphere* atm)
{
    return atm ? atm->GetConditions() : nullptr;
}

void SetCameraMatrix(Atmosphere* atm, const double* m)
{
    if (atm)
        Guarded("SetCameraMatrix", [&] { atm->SetCameraMatrix(m); });
}

void SetProjectionMatrix(Atmosphere* atm, const double* m)
{
    if (atm)
        Guarded("SetProjectionMatrix", [&] { atm->SetProjectionMatrix(m); });
}

bool SetDepthRange(Atmosphere* atm, float nearDepth, float farDepth)
{
    return atm && Guarded("SetDepthRange", false, [&] { return atm->SetDepthRange(nearDepth, farDepth); });
}

void SetUpVector(Atmosphere* atm, double x, double y, double z)
{
    if (atm)
        Guarded("SetUpVector", [&] { atm->SetUpVector(x, y, z); });
}

void SetRightVector(Atmosphere* atm, double x, double y, double z)
{
    if (atm)
        Guarded("SetRightVector", [&] { atm->SetRightVector(x, y, z); });
}

void UpdateEphemeris(Atmosphere* atm)
{
    if (atm)
        Guarded("UpdateEphemeris", [&] { atm->UpdateEphemeris(nullptr); });
}

void D3D9DeviceLost(Atmosphere* atm)
{
    if (atm)
        Guarded("D3D9DeviceLost", [&] { atm->D3D9DeviceLost(nullptr); });
}

void D3D9DeviceReset(Atmosphere* atm)
{
    if (atm)
        Guarded("D3D9DeviceReset", [&] { atm->D3D9DeviceReset(); });
}

// Drawing ----------------------------------------------------------------------------------------

bool DrawSky(Atmosphere* atm, bool drawSky, bool clearDepth)
{
    // Not geocentric, no sky box, stars, sun and moon drawn, no host camera object, no horizon
    // offset, no overcast.
    return atm && Guarded("DrawSky", false, [&] {
               return atm->DrawSky(drawSky, false, 0.0, true, clearDepth, true, nullptr, 0.0, 0.0, nullptr);
           });
}

bool DrawObjects(Atmosphere* atm)
{
    // Clouds, precipitation and the depth test on, no crepuscular rays, no depth writes, no host
    // camera object, back faces culled, lightning drawn, rays and flare from the local sun.
    return atm && Guarded("DrawObjects", false, [&] {
               return atm->DrawObjects(true, true, true, 0.0f, false, nullptr, true, true, true, false, nullptr);
           });
}

// Lighting and sky queries -----------------------------------------------------------------------
// The library writes nothing while the context has no sky or an output is null.

void GetSunOrMoonPosition(Atmosphere* atm, float* x, float* y, float* z)
{
    if (atm)
        atm->GetSunOrMoonPosition(x, y, z, nullptr);
}

void GetSunPosition(Atmosphere* atm, float* x, float* y, float* z)
{
    if (atm)
        atm->GetSunPosition(x, y, z, nullptr);
}

void GetMoonPosition(Atmosphere* atm, float* x, float* y, float* z)
{
    if (atm)
        atm->GetMoonPosition(x, y, z, nullptr);
}

void GetSunOrMoonPositionGeographic(Atmosphere* atm, float* x, float* y, float* z)
{
    if (atm)
        atm->GetSunOrMoonPositionGeographic(x, y, z, nullptr);
}

void GetSunOrMoonPositionEquatorial(Atmosphere* atm, float* x, float* y, float* z)
{
    if (atm)
        atm->GetSunOrMoonPositionEquatorial(x, y, z, nullptr);
}

void GetSunPositionGeographic(Atmosphere* atm, float* x, float* y, float* z)
{
    if (atm)
        atm->GetSunPositionGeographic(x, y, z, nullptr);
}

void GetMoonPositionGeographic(Atmosphere* atm, float* x, float* y, float* z)
{
    if (atm)
        atm->GetMoonPositionGeographic(x, y, z, nullptr);
}

void GetSunPositionEquatorial(Atmosphere* atm, float* x, float* y, float* z)
{
    if (atm)
        atm->GetSunPositionEquatorial(x, y, z, nullptr);
}

void GetMoonPositionEquatorial(Atmosphere* atm, float* x, float* y, float* z)
{
    if (atm)
        atm->GetMoonPositionEquatorial(x, y, z, nullptr);
}

void GetSunOrMoonColor(Atmosphere* atm, float* r, float* g, float* b)
{
    if (atm)
        atm->GetSunOrMoonColor(r, g, b, nullptr);
}

void GetSunColor(Atmosphere* atm, float* r, float* g, float* b)
{
    if (atm)
        atm->GetSunColor(r, g, b, nullptr);
}

void GetMoonColor(Atmosphere* atm, float* r, float* g, float* b)
{
    if (atm)
        atm->GetMoonColor(r, g, b, nullptr);
}

void GetAmbientColor(Atmosphere* atm, float* r, float* g, float* b)
{
    if (atm)
        atm->GetAmbientColor(r, g, b, nullptr);
}

void GetHorizonColor(Atmosphere* atm, float yaw, float pitch, float* r, float* g, float* b)
{
    if (atm)
        Guarded("GetHorizonColor", [&] { atm->GetHorizonColor(yaw, pitch, r, g, b, nullptr); });
}

bool GetFogEnabled(Atmosphere* atm)
{
    return atm && atm->GetFogEnabled(nullptr);
}

void GetFogSettings(Atmosphere* atm, float* density, float* r, float* g, float* b)
{
    if (atm)
        atm->GetFogSettings(density, r, g, b, nullptr);
}

float GetSunOcclusion(Atmosphere* atm)
{
    return atm ? atm->GetSunOcclusion(nullptr) : 0.0f;
}

// Atmosphere settings ----------------------------------------------------------------------------

void SetHaze(Atmosphere* atm, float r, float g, float b, double depth, double density)
{
    if (atm)
        atm->SetHaze(r, g, b, depth, density, nullptr);
}

void SetGamma(Atmosphere* atm, double gamma)
{
    if (atm)
        atm->SetGamma(gamma, nullptr);
}

double GetGamma(Atmosphere* atm)
{
    return atm ? atm->GetGamma(nullptr) : 0.0;
}

void ForceLightingRecompute(Atmosphere* atm)
{
    if (atm)
        Guarded("ForceLightingRecompute", [&] { atm->ForceLightingRecompute(nullptr); });
}

double GetFramerate(Atmosphere* atm)
{
    return atm ? Guarded("GetFramerate", 0.0, [&] { return atm->GetFramerate(nullptr); }) : 0.0;
}

void SetInfraRedMode(Atmosphere* atm, bool on)
{
    if (atm)
        Guarded("SetInfraRedMode", [&] { atm->SetInfraRedMode(on, nullptr); });
}

bool GetInfraRedMode(Atmosphere* atm)
{
    return atm && atm->GetInfraRedMode(nullptr);
}

void DisableFarCulling(Atmosphere* atm, bool disable)
{
    if (atm)
        atm->SetFarCullingDisabled(disable);
}

bool GetFarCullingDisabled(Atmosphere* atm)
{
    return atm && atm->GetFarCullingDisabled();
}

void EnableLensFlare(Atmosphere* atm, bool on)
{
    if (atm)
        atm->EnableLensFlare(on);
}

bool GetLensFlareEnabled(Atmosphere* atm)
{
    return atm && atm->GetLensFlareEnabled();
}

// Library-wide settings --------------------------------------------------------------------------

void EnableHDR(Atmosphere*, bool on)
{
    Atmosphere::enableHDR = on;
}

bool GetHDREnabled(void)
{
    return Atmosphere::enableHDR;
}

double SetWorldUnits(Atmosphere*, double metersPerUnit)
{
    // Only a positive finite length whose inverse is finite too makes a scale; anything else
    // (0, negative, NaN, infinite, too small to invert) keeps the scale in force.
    const double scale = 1.0 / metersPerUnit;
    if (metersPerUnit > 0 && std::isfinite(metersPerUnit) && std::isfinite(scale))
        Atmosphere::unitScale = scale;
    return Atmosphere::unitScale;
}

double GetUnitScale(void)
{
    return Atmosphere::unitScale;
}

// Atmospheric conditions -------------------------------------------------------------------------

int AtmConditionsAddCloudLayer(AtmosphericConditions* c, CloudLayer* layer)
{
    return c ? Guarded("AtmConditionsAddCloudLayer", 0, [&] { return c->AddCloudLayer(layer); }) : 0;
}

bool AtmConditionsRemoveCloudLayer(AtmosphericConditions* c, int handle)
{
    return c && Guarded("AtmConditionsRemoveCloudLayer", false,
                        [&] { return c->RemoveCloudLayer(handle, nullptr, true, true); });
}

int AtmConditionsSetWindVolume(AtmosphericConditions* c, double minAltitude, double maxAltitude, double speed,
                               double direction)
{
    return c ? Guarded("AtmConditionsSetWindVolume", 0,
                       [&] { return c->SetWind(Nimbara::WindVolume(minAltitude, maxAltitude, speed, direction)); })
             : 0;
}

bool AtmConditionsRemoveWindVolume(AtmosphericConditions* c, int handle)
{
    return c && c->RemoveWindVolume(handle);
}

void AtmConditionsGetWind(AtmosphericConditions* c, double* speed, double* direction, double altitude)
{
    if (!c)
        return;
    double foundSpeed = 0, foundDirection = 0;
    c->GetWind(foundSpeed, foundDirection, altitude);
    if (speed)
        *speed = foundSpeed;
    if (direction)
        *direction = foundDirection;
}

void AtmConditionsSetVisibility(AtmosphericConditions* c, double visibility)
{
    if (c)
        c->SetVisibility(visibility);
}

double AtmConditionsGetVisibility(AtmosphericConditions* c)
{
    return c ? c->GetVisibility() : 0.0;
}

void AtmConditionsSetLocation(AtmosphericConditions* c, double latitude, double longitude)
{
    if (!c)
        return;
    Guarded("AtmConditionsSetLocation", [&] {
        // Starts from the configured place (not the conditions' current one); a value out of
        // range or NaN keeps the configured default, and the altitude is always the default.
        Nimbara::Location location;
        if (latitude >= -90 && latitude <= 90)
            location.SetLatitude(latitude);
        if (longitude >= -180 && longitude <= 180)
            location.SetLongitude(longitude);
        c->SetLocation(location, nullptr);
    });
}

void AtmConditionsSetTime(AtmosphericConditions* c, int year, int month, int day, int hour, int minute, double seconds,
                          bool daylightSaving, double timeZone)
{
    if (!c)
        return;
    Guarded("AtmConditionsSetTime", [&] {
        // Starts from the configured moment; each field out of range (or NaN) keeps its default.
        // The day is not checked against the month.
        Nimbara::LocalTime time;
        if (year >= 1582)
            time.SetYear(year);
        if (month >= 1 && month <= 12)
            time.SetMonth(month);
        if (day >= 1 && day <= 31)
            time.SetDay(day);
        if (static_cast<unsigned int>(hour) <= 23)
            time.SetHour(hour);
        if (static_cast<unsigned int>(minute) <= 59)
            time.SetMinutes(minute);
        if (seconds >= 0 && seconds < 60)
            time.SetSeconds(seconds);
        if (timeZone >= -12 && timeZone <= 12)
            time.SetTimeZone(timeZone);
        time.SetDaylightSavingTime(daylightSaving);
        c->SetTime(time, nullptr);
    });
}

double AtmConditionsSetTurbidity(AtmosphericConditions* c, double turbidity)
{
    if (!c)
        return 0.0;
    // Clamped to 1.8 .. 8; NaN counts as the clear end.
    const double stored = !(turbidity >= 1.8) ? 1.8 : (turbidity > 8.0 ? 8.0 : turbidity);
    c->SetTurbidity(stored);
    return stored;
}

double AtmConditionsGetTurbidity(AtmosphericConditions* c)
{
    return c ? c->GetTurbidity() : 0.0;
}

void AtmConditionsSetFog(AtmosphericConditions* c, double density, double r, double g, double b)
{
    if (c)
        c->SetFog(density, r, g, b);
}

void AtmConditionsClearFog(AtmosphericConditions* c)
{
    if (c)
        c->ClearFog();
}

void AtmConditionsSetLightPollution(AtmosphericConditions* c, double value)
{
    if (c)
        c->SetLightPollution(value);
}

double AtmConditionsGetLightPollution(AtmosphericConditions* c)
{
    return c ? c->GetLightPollution() : 0.0;
}

void AtmConditionsSetPrecipitation(AtmosphericConditions* c, int type, double intensity, double nearClip,
                                   double farClip)
{
    if (c)
        Guarded("AtmConditionsSetPrecipitation",
                [&] { c->SetPrecipitation(type, intensity, nearClip, farClip, false, nullptr); });
}

void AtmConditionsSetPrecipWind(AtmosphericConditions* c, double first, double second)
{
    if (c)
        c->SetPrecipitationWind(first, second);
}

void AtmConditionsGetPrecipWind(AtmosphericConditions* c, double* first, double* second)
{
    if (!c)
        return;
    double x = 0, z = 0;
    c->GetPrecipitationWind(x, z);
    if (first)
        *first = x;
    if (second)
        *second = z;
}

// Cloud layers -----------------------------------------------------------------------------------

CloudLayer* CreateCloudLayer(int type, Atmosphere* atm)
{
    if (!atm || type < 0 || type >= kInterfaceCloudTypeCount)
        return nullptr;
    return Guarded("CreateCloudLayer", static_cast<CloudLayer*>(nullptr),
                   [&] { return Nimbara::CloudLayerFactory::Create(kInterfaceCloudTypes[type], atm); });
}

bool SeedCloudLayer(CloudLayer* layer, Atmosphere* atm)
{
    return layer && atm && Guarded("SeedCloudLayer", false, [&] { return layer->SeedClouds(*atm, nullptr); });
}

void CloudLayerSetEnabled(CloudLayer* layer, bool enabled)
{
    if (layer)
        Guarded("CloudLayerSetEnabled", [&] { layer->SetEnabled(enabled, 0, nullptr, true); });
}

bool CloudLayerGetEnabled(CloudLayer* layer)
{
    return layer && layer->GetEnabled();
}

void CloudLayerSetBaseWidth(CloudLayer* layer, double width)
{
    if (layer)
        Guarded("CloudLayerSetBaseWidth", [&] { layer->SetBaseWidth(width); });
}

double CloudLayerGetBaseWidth(CloudLayer* layer)
{
    return layer ? layer->GetBaseWidth() : 0.0;
}

void CloudLayerSetBaseLength(CloudLayer* layer, double length)
{
    if (layer)
        Guarded("CloudLayerSetBaseLength", [&] { layer->SetBaseLength(length); });
}

double CloudLayerGetBaseLength(CloudLayer* layer)
{
    return layer ? layer->GetBaseLength() : 0.0;
}

void CloudLayerSetBaseAltitude(CloudLayer* layer, double altitude)
{
    if (layer)
        Guarded("CloudLayerSetBaseAltitude", [&] { layer->SetBaseAltitude(altitude, true, nullptr); });
}

double CloudLayerGetBaseAltitude(CloudLayer* layer)
{
    return layer ? layer->GetBaseAltitude(nullptr) : 0.0;
}

void CloudLayerSetThickness(CloudLayer* layer, double thickness)
{
    if (layer)
        Guarded("CloudLayerSetThickness", [&] { layer->SetThickness(thickness); });
}

double CloudLayerGetThickness(CloudLayer* layer)
{
    return layer ? layer->GetThickness() : 0.0;
}

void CloudLayerSetDensity(CloudLayer* layer, double density)
{
    if (layer)
        Guarded("CloudLayerSetDensity", [&] { layer->SetDensity(density); });
}

double CloudLayerGetDensity(CloudLayer* layer)
{
    return layer ? layer->GetDensity() : 0.0;
}

void SetCloudLayerPosition(CloudLayer* layer, double east, double north)
{
    if (layer)
        Guarded("SetCloudLayerPosition", [&] { layer->SetLayerPosition(east, north, nullptr); });
}

void GetCloudLayerPosition(CloudLayer* layer, double* east, double* north)
{
    if (!layer)
        return;
    double x = 0, z = 0;
    layer->GetLayerPosition(x, z, nullptr);
    if (east)
        *east = x;
    if (north)
        *north = z;
}

void CloudLayerSetIsInfinite(CloudLayer* layer, bool infinite)
{
    if (layer)
        Guarded("CloudLayerSetIsInfinite", [&] { layer->SetIsInfinite(infinite); });
}

bool CloudLayerGetIsInfinite(CloudLayer* layer)
{
    return layer && layer->GetIsInfinite();
}

void CloudLayerSetAlpha(CloudLayer* layer, double alpha)
{
    if (layer)
        layer->SetAlpha(alpha);
}

double CloudLayerGetAlpha(CloudLayer* layer)
{
    return layer ? layer->GetAlpha() : 0.0;
}

void SetCloudLayerWind(CloudLayer* layer, double speed, double direction)
{
    if (!layer)
        return;
    const double a = direction * kDegreesToRadians;
    layer->SetLayerWind(speed * std::sin(a), speed * std::cos(a));
}

void GetCloudLayerWind(CloudLayer* layer, double* speed, double* direction)
{
    if (!layer)
        return;
    double x = 0, z = 0;
    layer->GetLayerWind(x, z);
    // Direction in degrees 0 .. 360; 0 for a calm layer, whose direction is not kept.
    double degrees = std::atan2(x, z) / kDegreesToRadians;
    if (degrees < 0)
        degrees += 360.0;
    if (speed)
        *speed = std::hypot(x, z);
    if (direction)
        *direction = degrees;
}

void CloudLayerSetWrapping(CloudLayer* layer, bool wrapping)
{
    if (layer)
        Guarded("CloudLayerSetWrapping", [&] { layer->SetWrapping(wrapping); });
}

bool CloudLayerGetWrapping(CloudLayer* layer)
{
    return layer && layer->GetWrapping();
}

void CloudLayerSetFadeToEdges(CloudLayer* layer, bool fade)
{
    if (layer)
        layer->SetFadeToEdges(fade);
}

bool CloudLayerGetFadeToEdges(CloudLayer* layer)
{
    return layer && layer->GetFadeToEdges();
}

void CloudLayerSetPrecipitation(CloudLayer* layer, int type, double intensity, double nearClip, double farClip)
{
    if (layer)
        Guarded("CloudLayerSetPrecipitation",
                [&] { layer->SetPrecipitation(type, intensity, nearClip, farClip, false); });
}

bool CloudLayerHasPrecipitation(CloudLayer* layer, double x, double y, double z)
{
    return layer && Guarded("CloudLayerHasPrecipitation", false,
                            [&] { return layer->HasPrecipitationAtPosition(x, y, z, nullptr); });
}

bool IsInsideCloud(CloudLayer* layer, double x, double y, double z)
{
    return layer && Guarded("IsInsideCloud", false, [&] { return layer->IsInsideCloud(x, y, z, nullptr, nullptr); });
}

bool CloudLayerSupportsShadowMaps(CloudLayer* layer)
{
    return layer && layer->SupportsShadowMaps();
}

void CloudLayerGenerateShadowMaps(CloudLayer* layer, bool on)
{
    if (layer)
        Guarded("CloudLayerGenerateShadowMaps", [&] { layer->GenerateShadowMaps(on); });
}

bool CloudLayerBindShadowMap(CloudLayer* layer, int textureStage, double* matrix)
{
    return layer &&
           Guarded("CloudLayerBindShadowMap", false, [&] { return layer->BindShadowMap(textureStage, matrix); });
}

void CloudLayerForceLightning(CloudLayer* layer)
{
    if (layer)
        Guarded("CloudLayerForceLightning", [&] { layer->ForceLightning(true, nullptr); });
}

// Lightning --------------------------------------------------------------------------------------

LightningListener* CreateLightningListener(void)
{
    // The ordinary heap, not the library's Allocator: the host owns the listener.
    return new (std::nothrow) MyLightningListener();
}

void DeleteLightningListener(LightningListener* listener)
{
    delete listener;
}

void AddLightningListener(CloudLayer* layer, LightningListener* listener)
{
    if (layer)
        Guarded("AddLightningListener", [&] { layer->AddLightningListener(listener); });
}

bool PollLightning(LightningListener* listener, double* x, double* y, double* z)
{
    // Only the interface's own listeners keep a strike to poll.
    auto* polling = dynamic_cast<MyLightningListener*>(listener);
    return polling && polling->Poll(x, y, z);
}
