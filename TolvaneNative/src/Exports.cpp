// The SDK_ functions: each reaches the one NimbaraInstance, checks in most cases that it is
// initialised, does one thing, and turns every failure into a false, 0 or -1 result with a text
// for SDK_GetLastError. No exception leaves a function: the wrapper's own are handled where the
// function says so, and any other (a failed allocation, a null string) is caught at the boundary
// and recorded. Null output pointers are skipped; buffers come from malloc and belong to the host.

#include <Tolvane/TolvaneSDK.h>

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>
#include <Nimbara/WindVolume.h>

#include "CloudLayerWrapper.h"
#include "CloudManager.h"
#include "CloudWrapper.h"
#include "Clouds/StratusCloud.h"
#include "Clouds/VolumetricFog.h"
#include "NimbaraInstance.h"
#include "PointBuffers.h"
#include "ShaderUniformManager.h"
#include "TolvaneException.h"
#include "UIDGenerator.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace Tolvane;

namespace {

// Both of the first two texts mean an instance that is not initialised: SDK_GetMoonDirection and
// SDK_GetMoonDay record the second, the other exports that report this state record the first.
const char* const kNotInitialized = "Nimbara has not been initialized";
const char* const kTolvaneNotInitialized = "Tolvane has not been initialized";
const char* const kNoLayer = "Failed to find layer with specified UID";
const char* const kNoCloud = "Failed to retrieve Cloud with specified UID";

// Works before SDK_InitializeNimbara too, because get() makes the instance on first use; a refusal
// can therefore be recorded while nothing is initialised.
NimbaraInstance& Instance()
{
    return NimbaraInstance::get();
}

// There is one slot for the text, so a later failure replaces an earlier one. Copying the string
// can throw, which is why Guard wraps its own calls to this.
void Record(const std::string& text)
{
    Instance().setLastError(text);
}

// `failure` with `text` recorded.
template <typename Result> Result Refuse(Result failure, const char* text)
{
    // The result keeps the type of `failure`, so Refuse(0u, ...) or Refuse(false, ...) matches the
    // other returns of a lambda whose return type is deduced.
    Record(text);
    return failure;
}

// Runs an export's body; an exception that reaches here yields `failure`. A TolvaneException
// recorded its text when it was made; anything else is recorded now.
template <typename Result, typename Body> Result Guard(Result failure, Body body) noexcept
{
    // The function is noexcept, so an exception that escaped would end the process; hence the
    // final catch-all. The type of `failure` fixes the return type, so callers write uint64_t(0)
    // where a plain 0 would narrow an identifier to int.
    try {
        return body();
    } catch (const TolvaneException&) {
        return failure;
    } catch (const std::exception& error) {
        // Building or storing the text can throw again, for instance when memory has run out; the
        // inner try then drops the text and still returns `failure`.
        try {
            Record(std::string("Unexpected error: ") + error.what());
        } catch (...) {
        }
        return failure;
    } catch (...) {
        try {
            Record("Unexpected error");
        } catch (...) {
        }
        return failure;
    }
}

template <typename Body> void GuardVoid(Body body) noexcept
{
    // Guard needs a value to return, so the body is wrapped to yield a 0 that is dropped.
    Guard(0, [&body]() {
        body();
        return 0;
    });
}

// T is deduced from both arguments and must agree, so callers cast first: a double needs
// static_cast<float> before it can go to a float*.
template <typename T> void Put(T* out, T value)
{
    if (out)
        *out = value;
}

// The store of an initialised instance, or null.
std::shared_ptr<ShaderUniformManager> Store()
{
    // Records no text. The returned shared pointer keeps the store alive while the caller reads
    // from it.
    return Instance().isInitialized() ? Instance().ShaderUniformManager() : nullptr;
}

// One of the SDK_GetUniform* functions: `floats` values of the constant "nb_" + name.
template <typename Read> void GetUniform(const char* name, float** value, size_t floats, Read read)
{
    // `floats` sizes the buffer and `read` fills it, so each caller must pair a reader with the
    // count it writes. An uninitialised instance returns silently with *value untouched, whereas a
    // null argument records a text.
    GuardVoid([&]() {
        std::shared_ptr<ShaderUniformManager> store = Store();
        if (!store)
            return;
        if (!name || !value) {
            Record("Shader constant name or output is null");
            return;
        }
        // The host passes the name without the prefix: "foo" looks up "nb_foo", and "nb_foo" would
        // look up "nb_nb_foo".
        const std::string key = std::string("nb_") + name;
        handOverBuffer(value, floats, "shader constant", [&](float* buffer) { ((*store).*read)(key, buffer); });
    });
}

// The atmosphere and conditions of an initialised instance, for the condition functions.
Nimbara::AtmosphericConditions* Conditions(std::shared_ptr<Nimbara::Atmosphere>& atmosphere)
{
    // The caller must hold `atmosphere` for as long as it uses the returned raw pointer, and needs
    // it afterwards to apply the change with SetConditions or UpdateEphemeris.
    if (!Instance().isInitialized()) {
        Record(kNotInitialized);
        return nullptr;
    }
    atmosphere = Instance().Atmosphere();
    return atmosphere ? atmosphere->GetConditions() : nullptr;
}

}  // namespace

// Set-up, frame and errors ------------------------------------------------------------------------

bool SDK_InitializeNimbara(const char* resourcePath, bool rightHanded)
{
    return Guard(false, [&]() {
        // Checked before initialize(), which starts by releasing the running managers and
        // atmosphere; a null path therefore leaves an earlier initialisation working.
        if (!resourcePath)
            TOLVANE_THROW("Nimbara Initialization Error", InitializationErrors[1]);
        // initialize() returns 0 or throws, so a library failure becomes false through Guard. By
        // then the earlier managers are gone, and exports that check for initialisation refuse
        // until a later attempt succeeds.
        return Instance().initialize(resourcePath, rightHanded) == 0;
    });
}

// NimbaraInstance::shutdown() does nothing, so the instance stays initialised and the other
// exports go on working after this call.
void SDK_ShutdownNimbara()
{
    GuardVoid([]() { Instance().shutdown(); });
}

void SDK_Update(float relightInterval)
{
    // Without initialisation this is silent, so a host loop that starts early does not overwrite
    // the last error on every frame.
    GuardVoid([relightInterval]() {
        if (Instance().isInitialized())
            Instance().update(relightInterval);
    });
}

void SDK_GetLastError(char* buffer, int length)
{
    GuardVoid([&]() {
        if (!buffer || length <= 0)
            return;
        // Clearing the whole buffer supplies the terminating zero, which the memcpy below does not
        // copy.
        std::memset(buffer, 0, static_cast<size_t>(length));
        std::string text = Instance().getLastError();
        if (text.empty())
            text = "No Error";
        // One byte stays free for the terminator: length 5 gives "No E" from "No Error", and
        // length 1 an empty string. The check above keeps length at 1 or more, so the subtraction
        // cannot wrap.
        const size_t copied = std::min(text.size(), static_cast<size_t>(length) - 1);
        std::memcpy(buffer, text.data(), copied);
    });
}

uint64_t SDK_GetNewUID()
{
    // 0 means that there is no initialised instance, and no text is recorded for it. Each
    // successful initialisation makes a new generator.
    return Guard(uint64_t(0), []() -> uint64_t {
        std::shared_ptr<UIDGenerator> generator = Instance().UIDGenerator();
        return Instance().isInitialized() && generator ? generator->next() : 0;
    });
}

// Clouds and layers ---------------------------------------------------------------------------------

namespace {

// Runs body(manager) on the manager of an initialised instance; else `failure`, with `text`
// recorded unless it is null.
template <typename Result, typename Body> Result WithManager(Result failure, const char* text, Body body)
{
    return Guard(failure, [&]() -> Result {
        // The local shared pointer keeps the manager alive until the body has returned. A null
        // `text` makes the refusal silent, as the two size queries and SDK_GetCloudVoxelData want.
        std::shared_ptr<CloudManager> manager = Instance().isInitialized() ? Instance().CloudManager() : nullptr;
        if (!manager) {
            if (text)
                Record(text);
            return failure;
        }
        return body(*manager);
    });
}

// The extents and position of a descriptor, widened from the host's floats.
template <typename Descriptor>
void Place(Descriptor& d, float width, float height, float depth, float x, float y, float z)
{
    // Being a template, this serves cloud and layer descriptors alike; both need these six field
    // names.
    d.width = width;
    d.height = height;
    d.depth = depth;
    d.x = x;
    d.y = y;
    d.z = z;
}

// The extents and position of a descriptor narrowed into the host's outputs (nulls skipped).
template <typename Descriptor>
void Report(const Descriptor& d, float* width, float* height, float* depth, float* x, float* y, float* z)
{
    Put(width, static_cast<float>(d.width));
    Put(height, static_cast<float>(d.height));
    Put(depth, static_cast<float>(d.depth));
    Put(x, static_cast<float>(d.x));
    Put(y, static_cast<float>(d.y));
    Put(z, static_cast<float>(d.z));
}

}  // namespace

uint64_t SDK_AddCloudLayer(int type, int resolution, bool userFlag, float density, float width, float height,
                           float depth, float x, float y, float z)
{
    // The return type is spelled out so that the int 0 of the catch branch and the identifier
    // share one type.
    return WithManager(uint64_t(0), kNotInitialized, [&](CloudManager& manager) -> uint64_t {
        CloudLayerDescriptor descriptor;
        descriptor.type = type;
        descriptor.resolution = resolution;
        descriptor.density = density;
        descriptor.userFlag = userFlag;
        Place(descriptor, width, height, depth, x, y, z);
        try {
            return manager.addCloudLayer(descriptor);
        } catch (const TolvaneException& failure) {
            // Guard would return 0 as well, but would leave the text recorded when the exception
            // was made; this replaces it with what().
            Record(failure.what());
            return 0;
        }
    });
}

uint64_t SDK_AddCloud(int type, int resolution, float width, float height, float depth, float x, float y, float z)
{
    // Nothing is caught here: a TolvaneException from addCloud reaches Guard, which returns 0 and
    // keeps the text already recorded.
    return WithManager(uint64_t(0), kNotInitialized, [&](CloudManager& manager) {
        CloudDescriptor descriptor;
        descriptor.type = type;
        descriptor.resolution = resolution;
        Place(descriptor, width, height, depth, x, y, z);
        return manager.addCloud(descriptor);
    });
}

bool SDK_RemoveCloudLayer(uint64_t layerId)
{
    // The manager's answer is passed on unchanged, so false can come from it as well as from an
    // uninitialised instance.
    return WithManager(false, kNotInitialized,
                       [&](CloudManager& manager) { return manager.removeCloudLayer(layerId); });
}

bool SDK_RemoveCloud(uint64_t cloudId)
{
    return WithManager(false, kNotInitialized, [&](CloudManager& manager) { return manager.removeCloud(cloudId); });
}

unsigned SDK_GetSizeOfManagedLayers()
{
    // 0 can mean no layers or no initialised instance; the result does not tell them apart.
    return WithManager(0u, nullptr, [](CloudManager& manager) { return manager.getSizeOfManagedLayers(); });
}

unsigned SDK_GetSizeOfManagedClouds()
{
    return WithManager(0u, nullptr, [](CloudManager& manager) { return manager.getSizeOfManagedClouds(); });
}

unsigned SDK_GetLayerCloudsCount(uint64_t layerId)
{
    return WithManager(0u, kNotInitialized, [&](CloudManager& manager) {
        // An existing layer without clouds also gives 0, but only an unknown layer records
        // kNoLayer.
        std::shared_ptr<CloudLayerWrapper> layer = manager.getCloudLayer(layerId);
        return layer ? layer->getNumberOfClouds() : Refuse(0u, kNoLayer);
    });
}

bool SDK_GetLayerCloudIDs(uint64_t layerId, unsigned** ids, int* count)
{
    return WithManager(false, kNotInitialized, [&](CloudManager& manager) {
        std::shared_ptr<CloudLayerWrapper> layer = manager.getCloudLayer(layerId);
        if (!layer)
            return Refuse(false, kNoLayer);
        if (!ids || !count)
            return Refuse(false, "Identifier output is null");
        // This count sizes the buffer that getCloudUIDs fills from the same layer, so the two must
        // agree. *count is written only after the buffer is handed over; a false result leaves it
        // untouched.
        const uint32_t n = layer->getNumberOfClouds();
        if (!handOverBuffer(ids, n, "identifier", [&layer](unsigned* buffer) { layer->getCloudUIDs(buffer); }))
            return false;
        *count = static_cast<int>(n);
        return true;
    });
}

bool SDK_GetCloudDescriptor(uint64_t cloudId, int* type, int* resolution, float* width, float* height, float* depth,
                            float* x, float* y, float* z)
{
    // The outputs get defaults before any check, so a false result leaves defined values there and
    // not the host's old ones.
    Put(type, 0);
    Put(resolution, 0);
    Report(CloudDescriptor(), width, height, depth, x, y, z);
    return WithManager(false, kNotInitialized, [&](CloudManager& manager) {
        std::shared_ptr<CloudWrapper> cloud = manager.getCloud(cloudId);
        // An unknown identifier gives false without a text, unlike SDK_GetCloudSpatialPoints.
        if (!cloud)
            return false;
        const CloudDescriptor d = cloud->getDescriptor();
        Put(type, static_cast<int>(d.type));
        Put(resolution, static_cast<int>(d.resolution));
        Report(d, width, height, depth, x, y, z);
        return true;
    });
}

bool SDK_GetCloudLayerDescriptor(uint64_t layerId, int* type, int* resolution, float* density, bool* userFlag,
                                 float* width, float* height, float* depth, float* x, float* y, float* z)
{
    // Defaults come first here too, so density and userFlag read 0 and false when the layer is not
    // found.
    Put(type, 0);
    Put(resolution, 0);
    Put(density, 0.0f);
    Put(userFlag, false);
    Report(CloudLayerDescriptor(), width, height, depth, x, y, z);
    return WithManager(false, kNotInitialized, [&](CloudManager& manager) {
        std::shared_ptr<CloudLayerWrapper> layer = manager.getCloudLayer(layerId);
        if (!layer)
            return false;
        const CloudLayerDescriptor d = layer->getDescriptor();
        Put(type, static_cast<int>(d.type));
        Put(resolution, static_cast<int>(d.resolution));
        Put(density, static_cast<float>(d.density));
        Put(userFlag, d.userFlag);
        Report(d, width, height, depth, x, y, z);
        return true;
    });
}

bool SDK_GetCloudSpatialPoints(uint64_t id, float** points, int* count)
{
    return WithManager(false, kNotInitialized, [&](CloudManager& manager) {
        if (!points || !count)
            return Refuse(false, "Point output is null");
        // The identifier does not say which kind of object it names, so the lookups run in turn
        // and the first hit decides. The pointer declared in each condition keeps the object alive
        // while its raw pointer is read.
        if (std::shared_ptr<CloudWrapper> cloud = manager.getCloud(id))
            return retrieveCumulusPoints(cloud.get(), points, count);
        if (std::shared_ptr<StratusCloud> stratus = manager.getStratusCloud(id))
            return retrieveStratusPoints(stratus.get(), points, count);
        if (std::shared_ptr<VolumetricFog> fog = manager.getVolumetricFog(id))
            return retrieveStratusPoints(fog.get(), points, count);
        return Refuse(false, kNoCloud);
    });
}

bool SDK_GetCloudVoxelData(uint64_t cloudId, float** voxels, int* count)
{
    return WithManager(false, nullptr, [&](CloudManager& manager) {
        if (!voxels || !count)
            return Refuse(false, "Voxel output is null");
        // The stratus and fog lookups are not tried, so an identifier known only to them ends in
        // kNoCloud.
        if (std::shared_ptr<CloudWrapper> cloud = manager.getCloud(cloudId))
            return retrieveCumulusVoxelComponents(cloud.get(), voxels, count);
        return Refuse(false, kNoCloud);
    });
}

// Sun, moon, sky and haze ----------------------------------------------------------------------------

namespace {

// One of the light queries: `read` on the initialised instance's atmosphere, true; else `text`.
template <typename Read> bool LightQuery(const char* text, Read read)
{
    return Guard(false, [&]() {
        // A failed initialisation leaves a non-null but uninitialised Atmosphere behind, so the
        // flag must be tested as well as the pointer. On refusal `read` does not run and the
        // host's outputs stay untouched.
        std::shared_ptr<Nimbara::Atmosphere> atmosphere = Instance().Atmosphere();
        if (!Instance().isInitialized() || !atmosphere)
            return Refuse(false, text);
        read(*atmosphere);
        return true;
    });
}

}  // namespace

bool SDK_GetSunDirection(float* x, float* y, float* z)
{
    return LightQuery(kNotInitialized, [&](Nimbara::Atmosphere& a) { a.GetSunPosition(x, y, z); });
}

bool SDK_GetMoonDirection(float* x, float* y, float* z)
{
    return LightQuery(kTolvaneNotInitialized, [&](Nimbara::Atmosphere& a) { a.GetMoonPosition(x, y, z); });
}

bool SDK_GetSunColor(float* r, float* g, float* b)
{
    return LightQuery(kNotInitialized, [&](Nimbara::Atmosphere& a) { a.GetSunColor(r, g, b); });
}

bool SDK_GetMoonColor(float* r, float* g, float* b)
{
    return LightQuery(kNotInitialized, [&](Nimbara::Atmosphere& a) { a.GetMoonColor(r, g, b); });
}

void SDK_GetSunOrMoonColor(float* r, float* g, float* b)
{
    // With no result to return, an uninitialised instance leaves the outputs as they were and
    // records nothing.
    GuardVoid([&]() {
        std::shared_ptr<Nimbara::Atmosphere> atmosphere = Instance().Atmosphere();
        if (Instance().isInitialized() && atmosphere)
            atmosphere->GetSunOrMoonColor(r, g, b);
    });
}

bool SDK_GetAmbientColor(float* r, float* g, float* b)
{
    return LightQuery(kNotInitialized, [&](Nimbara::Atmosphere& a) { a.GetAmbientColor(r, g, b); });
}

bool SDK_GetHorizonColor(float* r, float* g, float* b, float yaw, float pitch)
{
    // The library call takes yaw and pitch first, while the export takes them last.
    return LightQuery(kNotInitialized, [&](Nimbara::Atmosphere& a) { a.GetHorizonColor(yaw, pitch, r, g, b); });
}

bool SDK_SetHaze(float r, float g, float b, float depth, float density)
{
    // This one writes to the atmosphere; it uses the query helper for its checks and error text.
    return LightQuery(kNotInitialized, [&](Nimbara::Atmosphere& a) { a.SetHaze(r, g, b, depth, density); });
}

int SDK_GetMoonDay(int year, int month, int day)
{
    // Failure is -1 because 0 is a valid age. For 11 January 2024: 24 mod 19 is 5, times 11 mod 30
    // is 25, plus day and month 37, plus 2 for January 39, less 8.3 is 30.7, rounded 31, modulo 30
    // gives 1.
    return Guard(-1, [&]() {
        if (!Instance().isInitialized())
            return Refuse(-1, kTolvaneNotInitialized);
        return Instance().getMoonDay(year, month, day);
    });
}

// Conditions -------------------------------------------------------------------------------------------

int SDK_AddWind(double minAltitude, double maxAltitude, double speed, double direction)
{
    return Guard(0, [&]() {
        std::shared_ptr<Nimbara::Atmosphere> atmosphere;
        Nimbara::AtmosphericConditions* conditions = Conditions(atmosphere);
        if (!conditions)
            return 0;
        // The host keeps this handle to pass to SDK_RemoveWind; 0 is the refusal value.
        const int handle = conditions->SetWind(Nimbara::WindVolume(minAltitude, maxAltitude, speed, direction));
        // The edited conditions are handed back to the atmosphere after the change; the two
        // removal functions keep the same order.
        atmosphere->SetConditions(*conditions);
        return handle;
    });
}

bool SDK_RemoveWind(int handle)
{
    return Guard(false, [&]() {
        std::shared_ptr<Nimbara::Atmosphere> atmosphere;
        Nimbara::AtmosphericConditions* conditions = Conditions(atmosphere);
        if (!conditions)
            return false;
        // The answer is saved first because SetConditions follows whether or not a volume was
        // removed.
        const bool removed = conditions->RemoveWindVolume(handle);
        atmosphere->SetConditions(*conditions);
        return removed;
    });
}

void SDK_RemoveAllWind()
{
    GuardVoid([]() {
        std::shared_ptr<Nimbara::Atmosphere> atmosphere;
        if (Nimbara::AtmosphericConditions* conditions = Conditions(atmosphere)) {
            conditions->ClearWindVolumes();
            atmosphere->SetConditions(*conditions);
        }
    });
}

void SDK_SetTime(int year, int month, int day, int hour, int minute, bool daylightSaving, double seconds,
                 double timeZone)
{
    GuardVoid([&]() {
        std::shared_ptr<Nimbara::Atmosphere> atmosphere;
        Nimbara::AtmosphericConditions* conditions = Conditions(atmosphere);
        if (!conditions)
            return;
        // Starting from the current time means an out-of-range value keeps its field: month 13
        // with hour 5 changes the hour and not the month. Each field is checked on its own.
        Nimbara::LocalTime time = conditions->GetTime();
        if (year >= 1582)
            time.SetYear(year);
        if (month >= 1 && month <= 12)
            time.SetMonth(month);
        if (day >= 1 && day <= 31)
            time.SetDay(day);
        if (hour >= 0 && hour <= 23)
            time.SetHour(hour);
        if (minute >= 0 && minute <= 59)
            time.SetMinutes(minute);
        if (seconds >= 0 && seconds < 60)
            time.SetSeconds(seconds);
        if (timeZone >= -12 && timeZone <= 12)
            time.SetTimeZone(timeZone);
        // A bool has no out-of-range value, so this flag is set on every call that gets this far.
        time.SetDaylightSavingTime(daylightSaving);
        conditions->SetTime(time);
        // Must come after SetTime, so that the ephemeris is worked out from the new time.
        atmosphere->UpdateEphemeris();
    });
}

void SDK_SetPosition(double latitude, double longitude, double altitude)
{
    GuardVoid([&]() {
        std::shared_ptr<Nimbara::Atmosphere> atmosphere;
        Nimbara::AtmosphericConditions* conditions = Conditions(atmosphere);
        if (!conditions)
            return;
        Nimbara::Location location = conditions->GetLocation();
        // The bounds are inclusive and the two angles independent: latitude 91 keeps the old
        // latitude while a longitude of 10 still applies. A NaN fails both comparisons and is
        // ignored too.
        if (latitude >= -90 && latitude <= 90)
            location.SetLatitude(latitude);
        if (longitude >= -180 && longitude <= 180)
            location.SetLongitude(longitude);
        // Altitude is taken as given, with no range check.
        location.SetAltitude(altitude);
        conditions->SetLocation(location);
        atmosphere->UpdateEphemeris();
    });
}

// Shader constants ------------------------------------------------------------------------------------

void SDK_GetUniformFloat(const char* name, float** value)
{
    GetUniform(name, value, 1, &ShaderUniformManager::getFloat);
}

void SDK_GetUniformVector3(const char* name, float** value)
{
    // The renderer stub stores vector constants with four components; this hands over three
    // floats.
    GetUniform(name, value, 3, &ShaderUniformManager::getVector3);
}

void SDK_GetUniformVector4(const char* name, float** value)
{
    GetUniform(name, value, 4, &ShaderUniformManager::getVector4);
}

void SDK_GetUnifromMatrix4x4(const char* name, float** value)
{
    // Sixteen floats, matching the sixteen elements the stub captures for a matrix constant.
    GetUniform(name, value, 16, &ShaderUniformManager::getMatrix4x4);
}
