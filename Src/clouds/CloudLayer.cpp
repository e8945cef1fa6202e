/*
 * Runs one layer of clouds: places, wraps, curves and fades them, tests points against them, draws
 * them and saves the layer. Settings common to the layer sit in fields, while clouds, position,
 * altitude and fade live in a record per context, created on first use. Geometry is worked out in
 * a local frame with y up, taken from the camera or from a snapshot of its basis. DoUpdates
 * settles the altitude before it wraps and curves the clouds; Draw relights in pass 0 and shows
 * clouds in pass 1, using the cull results kept in the record.
 */
#include <Nimbara/CloudLayer.h>

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/CloudBackdropManager.h"
#include "clouds/BillboardRenderingParameters.h"
#include "clouds/Cloud.h"
#include "clouds/CloudLayerCullSet.h"
#include "clouds/CloudLayerTcsUserData.h"
#include "clouds/CloudStreamFields.h"
#include "clouds/MetaballRenderingParameters.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "sky/Sky.h"
#include "weather/PrecipitationManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <new>
#include <ostream>

namespace Nimbara {

namespace {

// low when x < low, high when x > high, else x.
double Clamp(double x, double low, double high)
{
    return x < low ? low : (x > high ? high : x);
}

// The 4x4 form of a 3x3 basis: its rows, no translation, last element 1.
Matrix4 Basis4From3(const Matrix3& basis)
{
    Matrix4 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m(r, c) = basis(r, c);
    m(0, 3) = m(1, 3) = m(2, 3) = 0;
    m(3, 0) = m(3, 1) = m(3, 2) = 0;
    m(3, 3) = 1;
    return m;
}

// World point to the camera's local frame (x east, y up, z north): a row vector times the inverse
// basis.
Vector3 ToLocalWithCamera(const Vector3& world, const Camera* camera)
{
    return camera ? world * camera->GetInverseBasis3x3() : world;
}

// The reverse of ToLocalWithCamera: a row vector times the basis itself. Without a camera both
// functions return their input, so local and world coordinates then coincide.
Vector3 ToWorldWithCamera(const Vector3& local, const Camera* camera)
{
    return camera ? local * camera->GetBasis3x3() : local;
}

// Wraps one coordinate into [minimum, maximum]. A cloud of extent `size` that leaves past the
// maximum by e comes back at minimum + e + size, one past the minimum by e at maximum - size - e:
// each crossing moves it by period = (maximum - minimum) - size. The crossings are counted instead
// of repeated, so a cloud far outside comes back in one step. A cloud at least as wide as the
// layer, or of negative size, has no such period; it is placed modulo the layer's extent. Returns
// whether the coordinate changed.
bool WrapCoordinate(double& value, double minimum, double maximum, double size)
{
    // With a range of 0 to 100 and a size of 10 the period is 90: 105 becomes 15, -5 becomes 85,
    // and 300 is moved by ceil(200 / 90) = 3 periods to 30.
    const double extent = maximum - minimum;
    // The negated comparison refuses a NaN extent as well as a zero or negative one. An infinite
    // or NaN coordinate has no countable crossings and is left alone.
    if (!(extent > 0) || !std::isfinite(value) || !std::isfinite(size))
        return false;
    if (value >= minimum && value <= maximum)
        return false;
    double period = extent - size;
    // A period of zero or less would divide by zero or step the wrong way. With an extent of 100
    // and a size of 120 the period is 100 here, not -20.
    if (!(size >= 0) || !(period > 0))
        period = extent;
    if (value > maximum) {
        value -= std::ceil((value - maximum) / period) * period;
        // Rounding in the division or the product can leave the result a hair outside the range;
        // one more period brings it back in. The other branch does the same at the minimum.
        if (value > maximum)
            value -= period;
    } else {
        value += std::ceil((minimum - value) / period) * period;
        if (value < minimum)
            value += period;
    }
    return true;
}

const CloudLayer::CloudList& EmptyCloudList()
{
    // One shared static list, so that GetClouds can return a reference even when there is no
    // record to refer to.
    static const CloudLayer::CloudList empty;
    return empty;
}

// The saved layer record: version 15, little-endian, no padding. Every field is written and read
// byte by byte, so the record is the same on any host.
constexpr std::int32_t kLayerRecordVersion = 15;
// Precipitation types run 1 to 4, so a table written by a layer holds at most four entries.
constexpr std::int32_t kMaxPrecipitationEntries = 4;

using CloudStreamFields::AllFinite;
using CloudStreamFields::GetBool;
using CloudStreamFields::GetDouble;
using CloudStreamFields::GetInt32;
using CloudStreamFields::PutBool;
using CloudStreamFields::PutDouble;
using CloudStreamFields::PutInt32;

// What a layer record sets in a context's record, kept to put back when a restore is refused.
struct ContextSettings {
    // These members have to cover each record field that Unserialize overwrites before it calls
    // RestoreClouds. A field added there but not here would keep its new value after a refused
    // restore.
    double layerPosition[2];
    double baseAltitude, adjustedBaseAltitude, densityMultiplier;
    bool enabledInContext, densityMultiplierChanged;
    Vector3 upVectorSnapshot;
    Matrix3 basisSnapshot;
    Matrix4 basis4Snapshot;

    static ContextSettings Of(const CloudLayerTcsUserData& r)
    {
        // The braces fill the members by position, so this order must follow the order in which
        // they are declared.
        return {{r.layerPosition[0], r.layerPosition[1]},
                r.baseAltitude,
                r.adjustedBaseAltitude,
                r.densityMultiplier,
                r.enabledInContext,
                r.densityMultiplierChanged,
                r.upVectorSnapshot,
                r.basisSnapshot,
                r.basis4Snapshot};
    }
    void Into(CloudLayerTcsUserData& r) const
    {
        // Writes back to the same record that Of read; fields outside this struct, the cloud list
        // among them, are not touched.
        r.layerPosition[0] = layerPosition[0];
        r.layerPosition[1] = layerPosition[1];
        r.baseAltitude = baseAltitude;
        r.adjustedBaseAltitude = adjustedBaseAltitude;
        r.densityMultiplier = densityMultiplier;
        r.enabledInContext = enabledInContext;
        r.densityMultiplierChanged = densityMultiplierChanged;
        r.upVectorSnapshot = upVectorSnapshot;
        r.basisSnapshot = basisSnapshot;
        r.basis4Snapshot = basis4Snapshot;
    }
};

}  // namespace

// An S-shaped ramp from 0 at edge0 to 1 at edge1, flat at both ends. The edges must differ, since
// their distance is the divisor. For edges 0 and 10, x = 2.5 gives t = 0.25 and 0.0625 * 2.5 =
// 0.15625.
double SmoothStep(double edge0, double edge1, double x)
{
    const double t = Clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Construction -------------------------------------------------------------------------------------------

CloudLayer::CloudLayer(Atmosphere* owner)
{
    fields.layerAtmosphere = owner;
    Configuration::GetBoolValue("enable-cloud-layer-culling", fields.cullingEnabled);
    // Both radii are in metres until the multiplication by unitScale below, so configured values
    // have to be in metres too.
    double equatorial = 6378137.0, polar = 6356752.3142;
    Configuration::GetDoubleValue("earth-radius-meters-equatorial", equatorial);
    Configuration::GetDoubleValue("earth-radius-meters-polar", polar);
    equatorial *= Atmosphere::unitScale;
    polar *= Atmosphere::unitScale;
    Configuration::GetDoubleValue("cloud-edge-fade-threshold", fields.edgeFadeThreshold);
    bool zIsUp = true;
    Configuration::GetBoolValue("geocentric-z-is-up", zIsUp);
    // The shorter polar radius goes to the axis that points through the poles: z when z is up,
    // otherwise y. IntersectEllipsoid and AdjustGeocentricPositions rely on this order.
    fields.ellipsoidRadii = zIsUp ? Vector3(equatorial, equatorial, polar) : Vector3(equatorial, polar, equatorial);
    Configuration::GetIntValue("cloud-relight-budget", fields.relightBudget);
}

CloudLayer::~CloudLayer() = default;

// Lets callers pass null to mean the atmosphere's default context. The result is still null for a
// layer without an atmosphere, so callers go on to check the record they get from it.
ThreadCameraStreamData* CloudLayer::ResolveContext(ThreadCameraStreamData* context) const
{
    if (context)
        return context;
    return fields.layerAtmosphere ? fields.layerAtmosphere->GetDefaultThreadCameraStreamData() : nullptr;
}

// Finds this layer's record in the context, or creates and registers one on first use, which is
// why even const getters can add a record. Null comes back for a null context or failed
// allocation. A null context is not replaced by the default here; callers that want that go
// through ResolveContext first.
CloudLayerTcsUserData* CloudLayer::GetTcsUserData(ThreadCameraStreamData* context) const
{
    if (!context)
        return nullptr;
    // The cast holds because the records this class stores under its own key are of this type.
    if (TcsUserData* found = context->GetCloudLayerUserData(this))
        return static_cast<CloudLayerTcsUserData*>(found);
    auto* record = new (std::nothrow) CloudLayerTcsUserData(const_cast<CloudLayer*>(this), context);
    if (!record)
        return nullptr;
    // A record without its cull set is refused before it is registered, so other methods can use
    // record->cullSet without a null test.
    if (!record->cullSet) {
        delete record;
        return nullptr;
    }
    context->SetCloudLayerUserData(this, record);
    return record;
}

// Per-context getters -------------------------------------------------------------------------------------

void CloudLayer::AddCloud(Cloud* cloud, ThreadCameraStreamData* context)
{
    if (!cloud)
        return;
    // The list keeps the bare pointer and ClearClouds later deletes it, so the cloud must come
    // from new and must not be deleted by the caller once it is stored.
    if (CloudLayerTcsUserData* record = GetTcsUserData(context))
        record->clouds.push_back(cloud);
}

// The reference is to the live list: adding or clearing clouds in the same context changes it and
// invalidates its iterators.
const CloudLayer::CloudList& CloudLayer::GetClouds(ThreadCameraStreamData* context) const
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    return record ? record->clouds : EmptyCloudList();
}

// Without a record the answer is the altitude that SetBaseAltitude stores when no context can be
// found.
double CloudLayer::GetBaseAltitude(ThreadCameraStreamData* context) const
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    return record ? record->baseAltitude : fields.startingBaseAltitude;
}

// The altitude that placement and the point tests work with. On a geocentric earth it can include
// the ellipsoid's radius, whereas GetBaseAltitude returns the value as it was set.
double CloudLayer::GetAdjustedBaseAltitude(ThreadCameraStreamData* context) const
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    return record ? record->adjustedBaseAltitude : fields.startingBaseAltitude;
}

void CloudLayer::GetLayerPosition(double& east, double& north, ThreadCameraStreamData* context) const
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    east = record ? record->layerPosition[0] : 0.0;
    north = record ? record->layerPosition[1] : 0.0;
}

double CloudLayer::GetFadeAlpha(ThreadCameraStreamData* context) const
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    return record ? record->fadeAlpha : 1.0;
}

bool CloudLayer::GetContextEnabled(ThreadCameraStreamData* context) const
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    return record ? record->enabledInContext : false;
}

// Picks the layer's frame. An infinite layer turns with the camera, while a finite one keeps the
// basis captured when it was last positioned or restored, so it stays put as the camera moves over
// the earth. Its users write local * basis to reach world space and basis * world to come back;
// the second is a true inverse only while the basis is orthonormal.
Matrix3 CloudLayer::GetLocalBasis(const CloudLayerTcsUserData* record) const
{
    if (!record)
        return Matrix3();
    if (fields.infinite && record->context && record->context->GetCamera())
        return record->context->GetCamera()->GetBasis3x3();
    return record->basisSnapshot;
}

// The choice between camera and snapshot must stay the same as in GetLocalBasis and
// GetLocalUpVector, or the three would describe different frames.
Matrix4 CloudLayer::GetLocalBasis4(const CloudLayerTcsUserData* record) const
{
    if (!record)
        return Matrix4();
    if (fields.infinite && record->context && record->context->GetCamera())
        return record->context->GetCamera()->GetBasis4x4();
    return record->basis4Snapshot;
}

Vector3 CloudLayer::GetLocalUpVector(const CloudLayerTcsUserData* record) const
{
    if (!record)
        return Vector3();
    if (fields.infinite && record->context && record->context->GetCamera())
        return record->context->GetCamera()->GetUpVector();
    return record->upVectorSnapshot;
}

// Slots 1 to 11 --------------------------------------------------------------------------------------------

void CloudLayer::ClearClouds(ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    if (!record)
        return;
    CloudList doomed;
    // The list is emptied before the first delete, so record->clouds holds no dead pointer while
    // the destructors run. The update index needs no reset, as DoUpdates checks its range.
    doomed.swap(record->clouds);
    // The visible list points into the deleted clouds: it goes too.
    record->visibleClouds.clear();
    for (Cloud* cloud : doomed)
        delete cloud;
}

// Sets up a fade that ProcessFade carries out, or switches at once when the duration is 0. The
// layer-wide flag changes immediately, but during a fade out enabledInContext stays as it is until
// the fade has ended, so the layer goes on being updated and drawn meanwhile.
void CloudLayer::SetEnabled(bool on, unsigned long fadeMilliseconds, ThreadCameraStreamData* context, bool fadeIn)
{
    fields.enabled = on;
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    if (!record)
        return;
    record->fadeDuration = static_cast<unsigned int>(fadeMilliseconds);
    // Zero marks a fade whose clock has not started. No time is passed in here, so ProcessFade
    // fills in its first reading.
    record->fadeStartTime = 0;
    // The fade begins at the present alpha, so reversing one halfway does not make the clouds jump
    // in brightness.
    record->fadeStartAlpha = record->fadeAlpha;
    record->relightAllOnNextDraw = true;
    if (fadeMilliseconds == 0) {
        record->fadeMode = 0;
        record->enabledInContext = on;
        record->fadeAlpha = record->fadeStartAlpha = on ? 1.0 : 0.0;
    } else if (on && fadeIn) {
        record->fadeMode = 1;
        record->enabledInContext = true;
    } else {
        record->fadeMode = 2;
    }
}

void CloudLayer::SetBaseWidth(double width)
{
    fields.baseWidth = width;
}

void CloudLayer::SetBaseLength(double length)
{
    fields.baseLength = length;
}

// Without a context the value is only kept as the starting altitude. With one it goes into that
// context's record, and moveClouds decides whether existing clouds follow.
void CloudLayer::SetBaseAltitude(double altitude, bool moveClouds, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved) {
        fields.startingBaseAltitude = altitude;
        return;
    }
    CloudLayerTcsUserData* record = GetTcsUserData(resolved);
    if (!record)
        return;
    record->baseAltitude = altitude;
    // The adjusted altitude follows at once (the flat-earth value); a geocentric update recomputes
    // it. Otherwise a layer culled at its old altitude would be tested there, and not updated,
    // frame after frame.
    record->adjustedBaseAltitude = altitude;
    if (!moveClouds)
        return;
    const Matrix3 basis = GetLocalBasis(record);
    const Matrix3 inverse = basis.Inverse();
    // Each cloud goes into the layer's frame, has its height replaced and returns to world space,
    // which keeps its horizontal place. The placement flag makes the next geocentric adjustment
    // add the earth's radius.
    for (Cloud* cloud : record->clouds) {
        Vector3 local = cloud->GetWorldPosition(record->context) * inverse;
        local.y = altitude;
        cloud->SetWorldPosition(local * basis);
        cloud->SetNeedsPlacement(true);
    }
}

void CloudLayer::SetThickness(double value)
{
    fields.thickness = value;
}

void CloudLayer::SetDensity(double value)
{
    fields.density = value;
}

// Moves the layer centre and freezes the camera's present basis as the frame of a finite layer.
// East and north are therefore measured along the axes the camera has at the time of this call.
void CloudLayer::SetLayerPosition(double east, double north, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    if (!record)
        return;
    record->layerPosition[0] = east;
    record->layerPosition[1] = north;
    // record->context can be used without a test, because GetTcsUserData hands the context to the
    // record when it creates it.
    const Camera* camera = record->context->GetCamera();
    if (camera) {
        record->upVectorSnapshot = camera->GetUpVector();
        record->basisSnapshot = camera->GetBasis3x3();
        record->basis4Snapshot = Basis4From3(record->basisSnapshot);
    }
    for (Cloud* cloud : record->clouds) {
        const Vector3& offset = cloud->GetLocalOffset();
        // A cloud stands at the layer centre plus its own offset: with east = 1000 and offset.x =
        // 50 its local x is 1050. The offset itself does not change when the layer is moved.
        const Vector3 local(east + offset.x, record->baseAltitude + offset.y, north + offset.z);
        cloud->SetWorldPosition(ToWorldWithCamera(local, camera));
        // The height just used is the flat one; the flag asks AdjustGeocentricPositions to place
        // the cloud again if the earth is round.
        cloud->SetNeedsPlacement(true);
    }
}

void CloudLayer::SetIsInfinite(bool value)
{
    fields.infinite = value;
}

void CloudLayer::SetCloudAnimationEffects(double, bool, int, int) {}

void CloudLayer::SetWrapping(bool value)
{
    fields.wrapping = value;
}

// Point tests (slots 12 to 15, 64) ---------------------------------------------------------------------------

bool CloudLayer::HasPrecipitationAtPosition(double x, double y, double z, ThreadCameraStreamData* context)
{
    // A point counts when it lies under or within the layer and inside the horizontal footprint of
    // some cloud. An empty intensity table or a layer disabled in this context gives false.
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    if (!record || fields.precipitationIntensities.empty() || !record->enabledInContext)
        return false;
    // The point and the clouds are both taken to the layer's frame.
    const Matrix3 basis = GetLocalBasis(record);
    const Vector3 p = basis * Vector3(x, y, z);
    // Only the top is a limit. Precipitation falls below the clouds, so a point beneath the base
    // is accepted and goes on to the footprint tests.
    if (p.y > record->adjustedBaseAltitude + fields.thickness)
        return false;
    const double cx = record->layerPosition[0], cz = record->layerPosition[1];
    if (p.x < cx - fields.baseWidth / 2 || p.x > cx + fields.baseWidth / 2 || p.z < cz - fields.baseLength / 2 ||
        p.z > cz + fields.baseLength / 2)
        return false;
    for (Cloud* cloud : record->clouds) {
        double w = 0, d = 0, h = 0;
        cloud->GetSize(w, d, h);
        const Vector3 c = basis * cloud->GetWorldPosition(record->context);
        if (p.x >= c.x - w / 2 && p.x <= c.x + w / 2 && p.z >= c.z - d / 2 && p.z <= c.z + d / 2)
            return true;
    }
    return false;
}

bool CloudLayer::HasPrecipitationAtCameraPosition(Camera* camera, ThreadCameraStreamData* context)
{
    // The context is resolved once, here, so the camera and the record used by the position test
    // belong to the same context.
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!camera && resolved)
        camera = resolved->GetCamera();
    if (!camera)
        return false;
    const Vector3& p = camera->GetWorldPosition();
    return HasPrecipitationAtPosition(p.x, p.y, p.z, resolved);
}

bool CloudLayer::IsInsideCloud(double x, double y, double z, ThreadCameraStreamData* context, double* depth)
{
    // The depth is cleared before the first early return, so a caller that gets false reads 0 and
    // not an old value.
    if (depth)
        *depth = 0;
    ThreadCameraStreamData* resolved = ResolveContext(context);
    CloudLayerTcsUserData* record = GetTcsUserData(resolved);
    if (!record || !record->enabledInContext)
        return false;
    const Vector3 p = GetLocalBasis(record) * Vector3(x, y, z);
    // This is just a quick rejection below the base. The upper limit comes from the cloud boxes in
    // IsPointInCloud, as clouds may rise above a common height.
    if (p.y < record->adjustedBaseAltitude)
        return false;
    const double cx = record->layerPosition[0], cz = record->layerPosition[1];
    if (p.x < cx - fields.baseWidth / 2 || p.x > cx + fields.baseWidth / 2 || p.z < cz - fields.baseLength / 2 ||
        p.z > cz + fields.baseLength / 2)
        return false;
    return IsPointInCloud(p, resolved, record, depth);
}

bool CloudLayer::IsCameraInsideCloud(Camera* camera, ThreadCameraStreamData* context, double* depth)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!camera && resolved)
        camera = resolved->GetCamera();
    if (!camera) {
        if (depth)
            *depth = 0;
        return false;
    }
    const Vector3& p = camera->GetWorldPosition();
    return IsInsideCloud(p.x, p.y, p.z, resolved, depth);
}

bool CloudLayer::IsPointInCloud(const Vector3& p, ThreadCameraStreamData* context, CloudLayerTcsUserData* record,
                                double* depth)
{
    // Tests the point against the box of each cloud in list order; the first box that contains it
    // decides the result and the depth, even if a later box overlaps it.
    if (!context || !record)
        return false;
    // Cloud positions go to the layer's frame, the frame the point is given in.
    const Matrix3 basis = GetLocalBasis(record);
    for (Cloud* cloud : record->clouds) {
        double w = 0, d = 0, h = 0;
        cloud->GetSize(w, d, h);
        const Vector3 c = basis * cloud->GetWorldPosition(context);
        const Vector3 lo(c.x - w / 2, c.y - h / 2, c.z - d / 2);
        const Vector3 hi(c.x + w / 2, c.y + h / 2, c.z + d / 2);
        if (p.x < lo.x || p.x > hi.x || p.y < lo.y || p.y > hi.y || p.z < lo.z || p.z > hi.z)
            continue;
        // The depth is the distance to the nearest of the six faces. A point 10 from one side, 15
        // below the top and further from the other faces has a depth of 10.
        if (depth)
            *depth = std::min({p.x - lo.x, hi.x - p.x, p.y - lo.y, hi.y - p.y, p.z - lo.z, hi.z - p.z});
        return true;
    }
    return false;
}

// Slots 16 to 35 ------------------------------------------------------------------------------------------------

bool CloudLayer::SeedClouds(const Atmosphere&, ThreadCameraStreamData*)
{
    // This version generates no clouds and reports so with false, as the related calls below do
    // for adding a cloud and forcing lightning.
    return false;
}

bool CloudLayer::AddCloudAt(const Atmosphere&, const Vector3&, const Vector3&, ThreadCameraStreamData*)
{
    return false;
}

bool CloudLayer::SupportsAddCloudAt()
{
    return false;
}

bool CloudLayer::ForceLightning(bool, ThreadCameraStreamData*)
{
    return false;
}

void CloudLayer::SetLightningDischargeMode(int, ThreadCameraStreamData*) {}

int CloudLayer::GetLightningDischargeMode()
{
    return 3;
}

bool CloudLayer::Save(const char* fileName, ThreadCameraStreamData* context)
{
    if (!fileName)
        return false;
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    if (!Serialize(file, context))
        return false;
    // Closing flushes what is still buffered, so a write error that shows up only then, such as a
    // full disk, is seen by the check that follows.
    file.close();
    return !file.fail();
}

bool CloudLayer::Restore(const Atmosphere& atmosphere, const char* fileName, ThreadCameraStreamData* context)
{
    if (!fileName)
        return false;
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        return false;
    // Opening the file is the only step done here; Unserialize decides what happens to the layer
    // when the contents are refused.
    return Unserialize(atmosphere, file, context);
}

bool CloudLayer::ExportToVRML(const char* folder, ThreadCameraStreamData* context)
{
    if (!folder)
        return false;
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    if (!record)
        return false;
    // Every cloud is tried; the export succeeds only when each of them was written.
    bool exported = true;
    int index = 0;
    for (Cloud* cloud : record->clouds) {
        char fileName[1024];
        // The index is padded to three digits, giving 000.wrl, 001.wrl and so on; the number
        // simply grows longer from 1000 on. It has already advanced when the message below prints
        // index - 1.
        const int length = std::snprintf(fileName, sizeof(fileName), "%s/%03d.wrl", folder, index++);
        // A name cut short would name another file; such a folder cannot take the clouds.
        if (length < 0 || length >= static_cast<int>(sizeof(fileName)))
            return false;
        if (!cloud->ExportToVRML(fileName)) {
            std::printf("Nimbara: cloud %d of the layer was not exported to %s\n", index - 1, fileName);
            exported = false;
        }
    }
    return exported;
}

bool CloudLayer::Serialize(std::ostream& stream, ThreadCameraStreamData* context)
{
    // Writes the settings, then the clouds through SaveClouds. Precipitation clip ranges, the
    // colour override and a running fade are not in the record, so a restore does not bring them
    // back.
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    if (!record)
        return false;
    // The order of the writes from here on is the format. Unserialize reads the same sequence, so
    // a change to one needs the same change in the other and a new version number.
    PutInt32(stream, kLayerRecordVersion);
    PutDouble(stream, record->layerPosition[0]);
    PutDouble(stream, record->layerPosition[1]);
    PutDouble(stream, fields.baseWidth);
    PutDouble(stream, fields.baseLength);
    PutDouble(stream, record->baseAltitude);
    PutDouble(stream, fields.thickness);
    PutDouble(stream, fields.density);
    PutBool(stream, fields.enabled);
    PutBool(stream, record->enabledInContext);
    PutBool(stream, fields.infinite);
    PutDouble(stream, fields.layerWind[0]);
    PutDouble(stream, fields.layerWind[1]);
    PutBool(stream, fields.wrapping);
    PutBool(stream, fields.fadeTowardEdges);
    PutDouble(stream, record->densityMultiplier);
    // The count goes first, because the reader needs it to know how many type and intensity pairs
    // follow.
    PutInt32(stream, static_cast<std::int32_t>(fields.precipitationIntensities.size()));
    for (const auto& entry : fields.precipitationIntensities) {
        PutInt32(stream, entry.first);
        PutDouble(stream, entry.second);
    }
    PutBool(stream, fields.curveTowardGround);
    PutDouble(stream, fields.alpha);
    PutBool(stream, fields.highResolution);
    if (!stream)
        return false;
    // The stream is tested again after the clouds, since SaveClouds returns true without looking
    // at the stream's state.
    return SaveClouds(stream, record->context) && static_cast<bool>(stream);
}

bool CloudLayer::Unserialize(const Atmosphere& atmosphere, std::istream& stream, ThreadCameraStreamData* context)
{
    // Works in three stages: read and check the settings, put them in place, then let
    // RestoreClouds read the clouds. The stream is not rewound on failure, so its position is
    // unspecified for the caller.
    ThreadCameraStreamData* resolved = ResolveContext(context);
    CloudLayerTcsUserData* record = GetTcsUserData(resolved);
    if (!record)
        return false;

    // The whole record is read into locals first: a wrong version, a record cut short or an
    // impossible entry count or a value that is not a finite number leaves the layer as it was.
    std::int32_t version = 0;
    if (!GetInt32(stream, version) || version != kLayerRecordVersion)
        return false;
    double position[2] = {0, 0};
    double width = 0, length = 0, altitude = 0, thickness = 0, density = 0;
    bool enabled = false, enabledInContext = false, infinite = false;
    double wind[2] = {0, 0};
    bool wrapping = false, fadeTowardEdges = false;
    double densityMultiplier = 0;
    std::int32_t entryCount = 0;
    // The chain of && reads the values strictly from left to right and stops at the first failure,
    // so this order must match the writes in Serialize.
    bool ok = GetDouble(stream, position[0]) && GetDouble(stream, position[1]) && GetDouble(stream, width) &&
              GetDouble(stream, length) && GetDouble(stream, altitude) && GetDouble(stream, thickness) &&
              GetDouble(stream, density) && GetBool(stream, enabled) && GetBool(stream, enabledInContext) &&
              GetBool(stream, infinite) && GetDouble(stream, wind[0]) && GetDouble(stream, wind[1]) &&
              GetBool(stream, wrapping) && GetBool(stream, fadeTowardEdges) && GetDouble(stream, densityMultiplier) &&
              GetInt32(stream, entryCount);
    // The count is checked before it is used as a loop limit; a larger one would write past the
    // two fixed arrays below.
    if (!ok || entryCount < 0 || entryCount > kMaxPrecipitationEntries ||
        !AllFinite({position[0], position[1], width, length, altitude, thickness, density, wind[0], wind[1],
                    densityMultiplier}))
        return false;
    std::int32_t types[kMaxPrecipitationEntries] = {};
    double intensities[kMaxPrecipitationEntries] = {};
    for (std::int32_t i = 0; i < entryCount; ++i) {
        if (!GetInt32(stream, types[i]) || !GetDouble(stream, intensities[i]))
            return false;
        // Types outside 1 to 4 are refused, the same range that SetPrecipitation accepts. If a
        // type occurs twice, the later intensity wins when the table is filled.
        if (types[i] < 1 || types[i] > 4 || !std::isfinite(intensities[i]))
            return false;
    }
    bool curveTowardGround = false, highResolution = false;
    double alpha = 0;
    if (!GetBool(stream, curveTowardGround) || !GetDouble(stream, alpha) || !GetBool(stream, highResolution) ||
        !std::isfinite(alpha))
        return false;

    // The clouds are read with the restored settings in place; when they are refused, the layer
    // and its record in the context go back to what they were.
    const Fields previousFields = fields;
    const ContextSettings previousContext = ContextSettings::Of(*record);

    record->layerPosition[0] = position[0];
    record->layerPosition[1] = position[1];
    fields.baseWidth = width;
    fields.baseLength = length;
    record->baseAltitude = altitude;
    // The flat-earth value serves until the next update; a geocentric one adds the radius, just as
    // after SetBaseAltitude.
    record->adjustedBaseAltitude = altitude;
    fields.thickness = thickness;
    fields.density = density;
    fields.enabled = enabled;
    record->enabledInContext = enabledInContext;
    fields.infinite = infinite;
    fields.layerWind[0] = wind[0];
    fields.layerWind[1] = wind[1];
    fields.wrapping = wrapping;
    fields.fadeTowardEdges = fadeTowardEdges;
    // The flag is only raised here. When the restored value equals the present one, a change that
    // is still waiting for UpdateCloudFades stays marked.
    if (densityMultiplier != record->densityMultiplier)
        record->densityMultiplierChanged = true;
    record->densityMultiplier = densityMultiplier;
    fields.precipitationIntensities.clear();
    for (std::int32_t i = 0; i < entryCount; ++i)
        fields.precipitationIntensities[types[i]] = intensities[i];
    fields.curveTowardGround = curveTowardGround;
    fields.alpha = alpha;
    fields.highResolution = highResolution;

    // The restored position is a fresh placement: the camera's basis of now is the layer's frame.
    if (const Camera* camera = resolved->GetCamera()) {
        record->upVectorSnapshot = camera->GetUpVector();
        record->basisSnapshot = camera->GetBasis3x3();
        record->basis4Snapshot = Basis4From3(record->basisSnapshot);
    }
    if (RestoreClouds(atmosphere, stream, resolved))
        return true;
    // Both halves have to go back together: the record's altitude and position would not fit the
    // width, length and thickness of the other state.
    fields = previousFields;
    previousContext.Into(*record);
    return false;
}

// The height used for the fog volume, sort position, coverage and bounds. These go through this
// method and do not read the thickness themselves, so they agree with one another.
double CloudLayer::GetMaxHeight()
{
    return fields.thickness;
}

// Extra width that ComputeBounds adds to the layer rectangle; zero means the bounds are the
// rectangle itself.
double CloudLayer::GetMaxWidth()
{
    return 0;
}

// Stores the multiplier and marks it as changed; the clouds react in the next DoUpdates, through
// UpdateCloudFades. Setting the same value again raises no flag and starts no fades.
void CloudLayer::SetDensityMultiplier(double multiplier, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    if (!record)
        return;
    if (multiplier != record->densityMultiplier)
        record->densityMultiplierChanged = true;
    record->densityMultiplier = multiplier;
    fields.densityMultiplierSet = true;
}

double CloudLayer::GetDensityMultiplier(ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    return record ? record->densityMultiplier : 1.0;
}

void CloudLayer::SetCurveTowardGround(bool curve)
{
    fields.curveTowardGround = curve;
}

bool CloudLayer::GetCurveTowardGround()
{
    return fields.curveTowardGround;
}

bool CloudLayer::SupportsShadowMaps()
{
    return false;
}

void CloudLayer::GenerateShadowMaps(bool) {}

bool CloudLayer::BindShadowMap(int, double*)
{
    return false;
}

// Culling and the per-frame update (slots 36 to 40) ------------------------------------------------------------

void CloudLayer::DoCulling(Camera* placement, Camera* view, ThreadCameraStreamData* context)
{
    // Refreshes the record's cull results, which Draw reads afterwards: the bits for single clouds
    // and the answer of IsCulled for the layer.
    if (CloudLayerTcsUserData* record = GetTcsUserData(context))
        record->cullSet->Update(placement, view, context);
}

bool CloudLayer::CullsAsWhole()
{
    return false;
}

// The per-frame step for one context. A layer disabled there is skipped altogether, so its clouds
// neither move with the wrap nor animate.
void CloudLayer::DoUpdates(bool geocentric, Atmosphere* owner, unsigned long now, Camera* camera,
                           ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    if (!record || !record->enabledInContext)
        return;
    // The order matters. The first call sets the adjusted base altitude that the curvature step
    // subtracts its drop from, and wrapping must settle the horizontal places before the drop is
    // worked out from them.
    AdjustGeocentricPositions(geocentric, camera, record);
    WrapClouds(geocentric, camera, record);
    AdjustForCurvature(geocentric, owner, camera, record);
    UpdateCloudFades(camera, owner, record);
    if (!fields.cloudAnimation)
        return;

    int budget = 10;
    Configuration::GetIntValue("max-cellular-automata-updates-per-frame", budget);
    const int n = static_cast<int>(record->clouds.size());
    if (n == 0)
        return;
    // Animation goes round the list across frames. With 25 clouds, a budget of 10 and work done by
    // each, the frames start at 0, 10, 20 and then 5, because the third runs through 24 and on to
    // 4.
    int index = record->nextCloudToUpdate;
    if (index < 0 || index >= n)
        index = 0;
    RandomNumberGenerator* generator = owner ? owner->GetRandomNumberGenerator() : nullptr;
    BillboardBufferProvider* provider = context->GetBillboardBufferProvider();
    int worked = 0;
    for (int visited = 0; visited < n && worked < budget; ++visited) {
        // Only clouds that report work use up the budget, so idle ones are passed over cheaply.
        // The limit of n visits ends the loop when none has anything to do.
        if (record->clouds[static_cast<size_t>(index)]->Update(now, false, generator, provider, context))
            ++worked;
        index = index + 1;
        // Stored before the wrap, so the kept value can equal n. The range check ahead of the loop
        // turns that into 0, and also covers a list that has become shorter.
        record->nextCloudToUpdate = index;
        if (index >= n)
            index = 0;
    }
}

// Shifts the clouds by a world-space displacement, such as wind drift, and keeps centre plus
// offset in step with it.
void CloudLayer::MoveClouds(double dx, double dy, double dz, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    if (!record || !record->enabledInContext)
        return;
    const Vector3 world(dx, dy, dz);
    const Vector3 local = GetLocalBasis(record) * world;
    // In an infinite or wrapping layer the clouds drift through a rectangle that stays where it
    // is, so their offsets take the movement. Otherwise the layer travels as a whole: a local move
    // of 5 east takes the centre from 100 to 105 and leaves the offsets alone.
    const bool moveOffsets = fields.infinite || fields.wrapping;
    for (Cloud* cloud : record->clouds) {
        cloud->SetWorldPosition(cloud->GetWorldPosition(record->context) + world);
        if (moveOffsets)
            cloud->SetLocalOffset(cloud->GetLocalOffset() + local);
    }
    if (!moveOffsets) {
        record->layerPosition[0] += local.x;
        record->layerPosition[1] += local.z;
        // The adjusted altitude is not changed here; it is worked out from this value in the next
        // DoUpdates.
        record->baseAltitude += local.y;
    }
}

void CloudLayer::WrapClouds(bool, Camera* camera, CloudLayerTcsUserData* record)
{
    if (!record)
        return;
    if (!camera && record->context)
        camera = record->context->GetCamera();
    // An infinite layer is the finite rectangle carried along with the camera. Clouds left behind
    // on one side then come back on the other, which makes the layer look endless.
    if (fields.infinite && camera) {
        const Vector3 c = ToLocalWithCamera(camera->GetWorldPosition(), camera);
        record->layerPosition[0] = c.x;
        record->layerPosition[1] = c.z;
    }
    if (!fields.infinite && !fields.wrapping)
        return;
    const double x = record->layerPosition[0], z = record->layerPosition[1];
    // The limits apply to cloud centres; a cloud's own width enters through the period in
    // WrapCoordinate.
    const double minX = x - fields.baseWidth / 2, maxX = x + fields.baseWidth / 2;
    const double minZ = z - fields.baseLength / 2, maxZ = z + fields.baseLength / 2;
    const Matrix3 basis = GetLocalBasis(record);
    for (Cloud* cloud : record->clouds) {
        Vector3 local = basis * cloud->GetWorldPosition(record->context);
        double w = 0, d = 0, h = 0;
        cloud->GetSize(w, d, h);
        const bool movedX = WrapCoordinate(local.x, minX, maxX, w);
        const bool movedZ = WrapCoordinate(local.z, minZ, maxZ, d);
        // Clouds inside the rectangle keep their position untouched, which avoids needless
        // placement work and the rounding of a round trip through the local frame.
        if (!movedX && !movedZ)
            continue;
        Vector3 offset = cloud->GetLocalOffset();
        offset.x = local.x;
        offset.z = local.z;
        cloud->SetLocalOffset(offset);
        cloud->SetWorldPosition(local * basis);
        cloud->SetNeedsPlacement(true);
    }
}

// Atmospheric effects (slot 41) ----------------------------------------------------------------------------------

void CloudLayer::ProcessAtmosphericEffects(Sky* sky, Atmosphere*, Camera* camera, ThreadCameraStreamData* context)
{
    // Only a sandstorm changes the fog. The camera has to be within the layer's rectangle and, as
    // tested further down, between its base and the fog top.
    if (fields.cloudType != SANDSTORM)
        return;
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    if (!record || !record->enabledInContext)
        return;
    if (!camera)
        camera = context->GetCamera();
    if (!camera)
        return;
    const Vector3 c = GetLocalBasis(record) * camera->GetWorldPosition();
    const double cx = record->layerPosition[0], cz = record->layerPosition[1];
    const double minX = cx - fields.baseWidth / 2, maxX = cx + fields.baseWidth / 2;
    const double minZ = cz - fields.baseLength / 2, maxZ = cz + fields.baseLength / 2;
    if (c.x < minX || c.x > maxX || c.z < minZ || c.z > maxZ)
        return;

    double multiplier = 1, fogRed = 0, fogBlue = 0, fogGreen = 0, fogDensity = 0.001;
    bool smoothBlend = true;
    Configuration::GetDoubleValue("sandstorm-fog-altitude-multiplier", multiplier);
    Configuration::GetDoubleValue("sandstorm-fog-red", fogRed);
    Configuration::GetDoubleValue("sandstorm-fog-blue", fogBlue);
    Configuration::GetDoubleValue("sandstorm-fog-green", fogGreen);
    Configuration::GetDoubleValue("sandstorm-fog-density", fogDensity);
    Configuration::GetBoolValue("sandstorm-smooth-horizon-blend", smoothBlend);
    double dustRed = 0, dustBlue = 0, dustGreen = 0;
    bool lightFog = true;
    if (!smoothBlend) {
        Configuration::GetDoubleValue("sandstorm-dust-red", dustRed);
        Configuration::GetDoubleValue("sandstorm-dust-blue", dustBlue);
        Configuration::GetDoubleValue("sandstorm-dust-green", dustGreen);
        Configuration::GetBoolValue("sandstorm-light-fog", lightFog);
    }

    // The fog volume may be taller or lower than the layer itself, depending on the multiplier.
    // With a base of 0, a height of 1000 and the camera at 250, g is 1 - 750 / 1000 = 0.25.
    const double fogHeight = GetMaxHeight() * multiplier;
    const double fogTop = record->adjustedBaseAltitude + fogHeight;
    // A layer without height has its fog top at the base: the camera is either in it (g = 1) or
    // not, instead of a division by zero.
    const double g = fogHeight > 0 ? Clamp(1.0 - (fogTop - c.y) / fogHeight, 0.0, 1.0) : (c.y >= fogTop ? 1.0 : 0.0);

    double grey = 1.0;
    if (sky) {
        // The sandstorm's own fog colour is dimmed by the brightness of the sun or moon, so that
        // it darkens with the light. The weights are the usual luma weights for red, green and
        // blue; without a sky it stays at full brightness.
        Color light = sky->GetSunOrMoonColor();
        light.ScaleToUnitOrHDR(context->GetHDREnabled());
        grey = 0.299 * light.r + 0.587 * light.g + 0.114 * light.b;
    }
    BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
    const Color billboardFog = billboard ? billboard->GetFogColor() : Color(0, 0, 0, 1);
    double r = 0, gr = 0, b = 0;
    if (smoothBlend) {
        // At the base, where g is 0, the colour is the lit sandstorm fog. Towards the top it turns
        // into the fog colour already set for the billboards, so there is no visible step on
        // leaving the volume.
        r = (1 - g) * fogRed * grey + g * billboardFog.r;
        gr = (1 - g) * fogGreen * grey + g * billboardFog.g;
        b = (1 - g) * fogBlue * grey + g * billboardFog.b;
    } else {
        // Without the smooth blend the colour at the top is the configured dust colour, scaled by
        // the brightness of the billboard fog.
        const double fogGrey = 0.299 * billboardFog.r + 0.587 * billboardFog.g + 0.114 * billboardFog.b;
        dustRed *= fogGrey;
        dustGreen *= fogGrey;
        dustBlue *= fogGrey;
        if (lightFog) {
            r = (1 - g) * fogRed * grey + g * dustRed;
            gr = (1 - g) * fogGreen * grey + g * dustGreen;
            b = (1 - g) * fogBlue * grey + g * dustBlue;
        } else {
            // With the lighting of the fog switched off, the configured colour is used as it is,
            // with no change by height or daylight.
            r = fogRed;
            gr = fogGreen;
            b = fogBlue;
        }
    }

    // Edge fade of the camera in the layer rectangle.
    double edge = 1.0;
    if (fields.edgeFadeThreshold > 0) {
        // The ramps are a fraction of the layer's size. With a width of 1000 and a threshold of
        // 0.1, a camera 50 inside the edge is halfway up a ramp of 100 and gets 0.5. The minimum
        // of the four keeps a corner from being faded twice.
        const double bx = fields.edgeFadeThreshold * fields.baseWidth,
                     bz = fields.edgeFadeThreshold * fields.baseLength;
        edge = std::min(edge, SmoothStep(minX, minX + bx, c.x));
        edge = std::min(edge, 1.0 - SmoothStep(maxX - bx, maxX, c.x));
        edge = std::min(edge, SmoothStep(minZ, minZ + bz, c.z));
        edge = std::min(edge, 1.0 - SmoothStep(maxZ - bz, maxZ, c.z));
    }
    // The density falls to 0 both at the top and at the sides, so crossing the boundary does not
    // switch the fog on abruptly.
    const double fogDensityHere = (1 - g) * fogDensity * edge;

    // A camera above or below the volume leaves here, before the sky, the renderer or the
    // billboard settings have been given new fog values.
    if (c.y < record->adjustedBaseAltitude || c.y > fogTop)
        return;
    if (sky)
        sky->SetFogVolumeDistance(fogTop - c.y);
    const Color color(static_cast<float>(r), static_cast<float>(gr), static_cast<float>(b), 1.0f);
    if (Renderer* renderer = context->GetRendererIfCreated()) {
        renderer->EnableFog(true);
        renderer->ConfigureFog(fogDensityHere, 1, 100000, color);
    }
    if (billboard) {
        billboard->SetFogColor(color);
        billboard->SetFogDensity(fogDensityHere);
    }
}

// Drawing (slots 42 to 47) -------------------------------------------------------------------------------------

bool CloudLayer::Draw(int pass, const Vector3* lightDirection, const Color* lightColor, bool invalid,
                      bool wantsLightingUpdate, unsigned long, const Sky* sky, bool drawLightning, Atmosphere*,
                      Camera* camera, Camera*, CameraPosition*, bool wrapFade, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    if (!record)
        return false;
    CloudLayerCullSet* cullSet = record->cullSet;
    // A culled layer draws nothing. The result is kept through pass 0 and cleared only in pass 1,
    // so both passes act on the same decision.
    if (cullSet->IsCulled()) {
        if (pass == 1)
            cullSet->Clear();
        return false;
    }
    if (!record->enabledInContext)
        return true;
    if (!camera)
        camera = context->GetCamera();

    const Vector3 direction = lightDirection ? *lightDirection : Vector3();
    const Color light = lightColor ? *lightColor : Color(1, 1, 1, 1);
    // An override replaces the light colour outright, unless it was asked to be modulated: then
    // 0.5 grey under a light of 0.8 gives 0.4.
    Color color = light;
    if (fields.colorOverridden) {
        color = Color(static_cast<float>(fields.overrideColor.x), static_cast<float>(fields.overrideColor.y),
                      static_cast<float>(fields.overrideColor.z), 1.0f);
        if (fields.overrideModulatedByLight) {
            color.r *= light.r;
            color.g *= light.g;
            color.b *= light.b;
        }
    }

    bool relight = wantsLightingUpdate;
    // One-time request, set by SetEnabled for example; it is cleared at once, so it affects a
    // single call.
    if (record->relightAllOnNextDraw) {
        relight = true;
        record->relightAllOnNextDraw = false;
    }
    if (MetaballRenderingParameters* metaball = context->GetMetaballRenderingParameters())
        metaball->SetLightPosition(direction);

    const Vector3 layerTop(record->layerPosition[0], record->adjustedBaseAltitude + fields.thickness,
                           record->layerPosition[1]);
    // The light is placed one full diagonal from the centre of the layer's top. For 3000 by 4000
    // that is 5000, twice the distance to a corner, when the direction has unit length.
    const Vector3 lightPosition =
        ToWorldWithCamera(layerTop, camera) +
        direction * std::sqrt(fields.baseWidth * fields.baseWidth + fields.baseLength * fields.baseLength);

    // Reserving once spares repeated growth while the list is filled; the list is rebuilt in each
    // call.
    if (record->visibleClouds.capacity() < 1024)
        record->visibleClouds.reserve(1024);
    record->visibleClouds.clear();

    if (sky) {
        const double gamma = sky->GetGamma();
        // A changed gamma counts as invalid lighting, so the clouds listed below are marked for
        // relighting with the new value.
        if (gamma != record->lastSkyGamma) {
            record->lastSkyGamma = gamma;
            invalid = true;
        }
    }

    cullSet->Resize(context);
    CloudLayerCullSet::Bits& bits = cullSet->GetBits();
    bool work = false;
    for (size_t i = 0; i < record->clouds.size(); ++i) {
        Cloud* cloud = record->clouds[i];
        cloud->Visit(pass, context);
        // A cloud beyond the end of the bit set has no result yet and is treated as visible.
        const bool culled = i < bits.size() && bits[i];
        // Pass 0 lists culled clouds too, so that their lighting can be kept up to date before
        // they come into view. Pass 1 lists only those not culled, except for the one call in
        // which preInitializeClouds is set.
        if (pass == 0 || !culled || record->preInitializeClouds) {
            record->visibleClouds.push_back(cloud);
            if (invalid) {
                cloud->InvalidateLighting(context);
                cloud->SetRelightRequested(true);
            } else if (relight &&
                       (cloud->LightingChanged(direction, context) || (cloud->IsLightingInvalid(context) && !culled))) {
                // A change of light direction relights a cloud even when it is culled; one whose
                // lighting is merely invalid waits until it is not.
                cloud->SetRelightRequested(true);
                work = true;
            }
        }
        // Pass 1 uses the bits up. Without a new culling run the clouds count as visible the next
        // time, instead of staying hidden on an old result.
        if (pass == 1 && i < bits.size())
            bits[i] = false;
    }
    record->preInitializeClouds = false;
    // When no cloud asks for new lighting, pass 0 ends before DrawSetup, which saves preparing a
    // pass that would draw nothing.
    if (pass == 0 && !invalid && !work)
        return false;

    if (DrawSetup(pass, &lightPosition, &color, context)) {
        // The centre for the edge fade: an infinite layer takes the camera's place as it is now,
        // so the fade does not depend on when WrapClouds last ran.
        Vector3 centre(record->layerPosition[0], 0, record->layerPosition[1]);
        if (fields.infinite && camera)
            centre = ToLocalWithCamera(camera->GetWorldPosition(), camera);
        int count = 0;
        // Clouds shown by the backdrop panels are not drawn one by one.
        CloudBackdropManager* backdrops =
            pass == 1 && fields.layerAtmosphere ? fields.layerAtmosphere->GetActiveCloudBackdrops() : nullptr;
        const Vector3 eye = camera ? camera->GetWorldPosition() : Vector3();
        for (Cloud* cloud : record->visibleClouds) {
            if (backdrops && backdrops->IsCloudInBackdrop(cloud, eye))
                continue;
            // The wrap fade and the layer's alpha are combined into one factor, while the fade
            // that ProcessFade runs is passed on separately.
            cloud->SetAlpha(ComputeWrapFade(cloud, centre, wrapFade, record) * fields.alpha);
            cloud->SetFade(record->fadeAlpha);
            // The budget limits how many clouds are relit in one call. With a budget of 5 and 12
            // requests, three relighting passes take 5, 5 and 2. The very first draw ignores it,
            // so no cloud is first shown unlit.
            if (pass == 0 && count >= fields.relightBudget && record->drawnOnce)
                continue;
            if (pass == 0 && !cloud->GetRelightRequested())
                continue;
            if (cloud->Draw(pass, lightPosition, direction, color, invalid, sky, drawLightning, camera, context)) {
                // The request is withdrawn only after the cloud has really been drawn. One that
                // was put off or failed keeps its request and its old light direction, and is
                // tried again in a later pass.
                if (pass == 0) {
                    cloud->UpdateLightPos(direction);
                    cloud->SetRelightRequested(false);
                }
                ++count;
            }
        }
        EndDraw(pass);
    }
    record->drawnOnce = true;
    return true;
}

void CloudLayer::GetSortPosition(double& x, double& y, double& z, Camera* camera, ThreadCameraStreamData* context)
{
    // Gives the world point by which the layer is ordered against other things. Without a record
    // or a camera it is the origin.
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    if (!camera && context)
        camera = context->GetCamera();
    if (!record || !camera) {
        x = y = z = 0;
        return;
    }
    const Vector3 c = ToLocalWithCamera(camera->GetWorldPosition(), camera);
    const double base = record->adjustedBaseAltitude;
    const double top = base + GetMaxHeight();
    // Uses whichever of base and top is nearer to the camera in height: for 1000 and 1500 with the
    // camera at 1400, the distances are 400 and 100, so the top is taken. A tie also goes to the
    // top.
    const double height = std::fabs(c.y - base) < std::fabs(c.y - top) ? base : top;
    // An infinite layer has no centre of its own, so its point lies straight above or below the
    // camera.
    const Vector3 local = fields.infinite ? Vector3(c.x, height, c.z)
                                          : Vector3(record->layerPosition[0], height, record->layerPosition[1]);
    const Vector3 world = ToWorldWithCamera(local, camera);
    x = world.x;
    y = world.y;
    z = world.z;
}

// Advances the fade that SetEnabled prepared; it has to be called each frame with the current
// time, or the alpha stays where it is.
void CloudLayer::ProcessFade(unsigned long now, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    if (!record)
        return;
    if (record->fadeMode == 0) {
        record->fadeAlpha = 1;
        return;
    }
    const unsigned int reading = static_cast<unsigned int>(now);
    // The first reading after SetEnabled becomes the start, so a delay between that call and this
    // one does not eat into the fade.
    if (record->fadeStartTime == 0)
        record->fadeStartTime = reading;
    // The elapsed time in unsigned arithmetic stays right across the timer's wrap.
    const unsigned int elapsed = reading - record->fadeStartTime;
    const double t =
        record->fadeDuration == 0 ? 1.0 : std::min(1.0, static_cast<double>(elapsed) / record->fadeDuration);
    // A fade in goes from the starting alpha to 1: from 0.4, halfway gives 0.7. A fade out goes to
    // 0: from 1, a quarter of the way gives 0.75.
    if (record->fadeMode == 1)
        record->fadeAlpha = record->fadeStartAlpha + (1 - record->fadeStartAlpha) * t;
    else
        record->fadeAlpha = record->fadeStartAlpha * (1 - t);
    if (t >= 1) {
        // Only now is the layer disabled in the context, so that updates, drawing and
        // precipitation lasted until the clouds were gone.
        if (record->fadeMode == 2)
            record->enabledInContext = false;
        record->fadeMode = 0;
    }
}

void CloudLayer::ApplyPrecipitation(Camera* camera, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    if (!record || !record->enabledInContext)
        return;
    PrecipitationManager* manager = record->context ? record->context->GetPrecipitationManager() : nullptr;
    if (!manager)
        return;
    const double edge = GetEdgeFadeFactor(camera, 1, context);
    const double fadeAlpha = record->fadeAlpha;
    // Each type of the layer's table reaches the manager scaled by the edge and density fades; its
    // clip range only when the layer was given one for the type.
    for (const auto& entry : fields.precipitationIntensities) {
        // An intensity of 20 with an edge factor of 0.5 and a fade of 0.5 reaches the manager as
        // 5. An entry of 0 is sent as well.
        manager->SetIntensity(entry.first, edge * entry.second * fadeAlpha);
        auto clip = fields.precipitationClips.find(entry.first);
        if (clip != fields.precipitationClips.end())
            manager->SetClipPlanes(entry.first, clip->second.nearClip, clip->second.farClip, clip->second.userClip);
    }
}

double CloudLayer::ComputeWrapFade(Cloud* cloud, const Vector3& centre, bool enable, CloudLayerTcsUserData* record)
{
    // Fades clouds near the border of a wrapping layer, so that their jump to the opposite side is
    // not seen. Any missing condition gives full opacity.
    if (!cloud || !record || !(fields.infinite || fields.wrapping) || !fields.fadeTowardEdges || !enable)
        return 1.0;
    double w = 0, d = 0, h = 0;
    cloud->GetSize(w, d, h);
    const double hw = fields.baseWidth / 2, hl = fields.baseLength / 2;
    const Vector3 p = GetLocalBasis(record) * cloud->GetWorldPosition(record->context);
    // The smallest margin to the four sides, as a fraction of the half size. A full cloud width is
    // taken off, so a cloud is invisible from one width inside the border, which is also where
    // WrapCoordinate lets it come back in.
    const double m = std::min({1.0, (p.x - w - (centre.x - hw)) / hw, (centre.x + hw - (p.x + w)) / hw,
                               (p.z - d - (centre.z - hl)) / hl, (centre.z + hl - (p.z + d)) / hl});
    // The fifth power keeps clouds solid over most of the layer. With a half width of 1000, a
    // cloud 100 wide at 500 has a margin of 0.4 and an alpha of about 0.92; at 800 the margin is
    // 0.1 and the alpha about 0.41.
    const double t = Clamp(1.0 - m, 0.0, 1.0);
    return 1.0 - t * t * t * t * t;
}

double CloudLayer::ComputeSkyCoverage(Camera* camera, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    if (!record || record->cullSet->IsCulled())
        return 0;
    if (!camera)
        camera = record->context->GetCamera();
    if (!camera)
        return 0;
    const double y = ToLocalWithCamera(camera->GetWorldPosition(), camera).y;
    const double base = record->adjustedBaseAltitude;
    const double top = base + GetMaxHeight();
    // Below the base the full density covers the sky; inside, the share of the layer still
    // overhead counts. With a base of 1000, a top of 2000, a density of 0.8 and a height of 1750
    // the result is 0.2. A layer of no thickness never reaches the division.
    if (y < base)
        return fields.density;
    if (y < top)
        return (top - y) / (top - base) * fields.density;
    return 0;
}

// Slots 48 to 60 --------------------------------------------------------------------------------------------------

void* CloudLayer::GetShader(ThreadCameraStreamData*)
{
    return nullptr;
}

void CloudLayer::ReloadShaders(ThreadCameraStreamData*) {}

void CloudLayer::UpdateOvercast(Sky*, Camera*, ThreadCameraStreamData*) {}

void* CloudLayer::GetCloudTexture(ThreadCameraStreamData*)
{
    return nullptr;
}

void CloudLayer::ComputeBounds(Vector3 corners[8], Camera* camera, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    if (!record) {
        for (int i = 0; i < 8; ++i)
            corners[i] = Vector3();
        return;
    }
    if (!camera)
        camera = context->GetCamera();
    double cx = record->layerPosition[0], cz = record->layerPosition[1];
    // The bounds follow the camera directly, since an infinite layer's stored position is only
    // refreshed in WrapClouds.
    if (fields.infinite && camera) {
        const Vector3 c = ToLocalWithCamera(camera->GetWorldPosition(), camera);
        cx = c.x;
        cz = c.z;
    }
    const double halfX = (fields.baseWidth + GetMaxWidth()) / 2, halfZ = (fields.baseLength + GetMaxWidth()) / 2;
    const double minY = record->adjustedBaseAltitude, maxY = minY + GetMaxHeight();
    const double xs[2] = {cx - halfX, cx + halfX};
    const double ys[2] = {minY, maxY};
    const double zs[2] = {cz - halfZ, cz + halfZ};
    const Matrix3 basis = GetLocalBasis(record);
    int i = 0;
    // Corners are built in the local frame and then turned into world space, so the box is tilted
    // with the layer. The order is x slowest and z fastest: index 5 is maximum x, minimum y,
    // maximum z.
    for (double x : xs)
        for (double y : ys)
            for (double z : zs)
                corners[i++] = Vector3(x, y, z) * basis;
}

bool CloudLayer::IsCulled(Atmosphere*, Camera*, Camera*, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    return record ? record->cullSet->IsCulled() : false;
}

Atmosphere* CloudLayer::GetAtmosphere() const
{
    return fields.layerAtmosphere;
}

void CloudLayer::DestroyContextUserData(ThreadCameraStreamData* context)
{
    if (context)
        context->DeleteUserData(this);
}

void CloudLayer::DestroyContextTcsUserData(ThreadCameraStreamData* context)
{
    if (!context)
        return;
    TcsUserData* record = context->GetCloudLayerUserData(this);
    if (!record)
        return;
    // Taken out of the context before it is deleted, so the context does not hold a dead pointer.
    // A later GetTcsUserData then starts a new record.
    context->RemoveCloudLayerUserData(this);
    delete record;
}

bool CloudLayer::DrawSetup(int, const Vector3*, const Color*, ThreadCameraStreamData*)
{
    // With this answer Draw passes over its cloud loop and the matching EndDraw call.
    return false;
}

bool CloudLayer::EndDraw(int)
{
    return false;
}

bool CloudLayer::SaveClouds(std::ostream& stream, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    if (!record)
        return false;
    // The number of clouds goes first, as a reader cannot tell from the stream where the list
    // ends.
    PutInt32(stream, static_cast<std::int32_t>(record->clouds.size()));
    for (Cloud* cloud : record->clouds)
        cloud->Serialize(stream, record->context);
    return true;
}

bool CloudLayer::RestoreClouds(const Atmosphere&, std::istream&, ThreadCameraStreamData*)
{
    // This version accepts no clouds, which makes Unserialize put the earlier settings back and
    // report failure.
    return false;
}

// Finds where a ray meets the earth. The direction need not be of unit length, and hit is left
// unchanged when the result is false.
bool CloudLayer::IntersectEllipsoid(const Vector3& origin, const Vector3& direction, Vector3& hit) const
{
    const Vector3& r = fields.ellipsoidRadii;
    if (r.x == 0 || r.y == 0 || r.z == 0)
        return false;
    // In the frame scaled by the radii the ellipsoid is the unit sphere.
    const Vector3 d = Vector3(direction.x / r.x, direction.y / r.y, direction.z / r.z).Normalized();
    const Vector3 p(origin.x / r.x, origin.y / r.y, origin.z / r.z);
    // The distances along the ray solve t² + 2bt + c = 0. The sign of c tells whether the origin
    // is inside the unit sphere, and b > 0 means that the ray points away from its centre.
    const double b = p.Dot(d);
    const double c = p.SquaredLength() - 1;
    const bool inside = c < 0;
    // From outside, a ray that points away cannot hit, and b² < c means that it passes by; the
    // second test also keeps the root real.
    if ((!inside && b > 0) || b * b < c)
        return false;
    const double root = std::sqrt(b * b - c);
    // From inside only the far crossing lies ahead; from outside the near one comes first. With
    // radii of 2, an origin at z = 6 looking down z gives b = -3, c = 8, t = 2 and a hit at z = 2.
    const double t = inside ? -b + root : -b - root;
    hit = Vector3(r.x * (p.x + t * d.x), r.y * (p.y + t * d.y), r.z * (p.z + t * d.z));
    return true;
}

// Placement on the earth (slots 61 to 63) ----------------------------------------------------------------------------

void CloudLayer::AdjustGeocentricPositions(bool geocentric, Camera* camera, CloudLayerTcsUserData* record)
{
    // Sets the adjusted base altitude from which the rest of DoUpdates works, and places the
    // clouds that are flagged for it.
    if (!record)
        return;
    if (!geocentric) {
        record->adjustedBaseAltitude = record->baseAltitude;
        return;
    }
    if (!camera)
        camera = record->context->GetCamera();
    const Vector3 up = camera ? camera->GetUpVector() : Vector3(0, 1, 0);
    // The point of the ellipsoid x²/rx² + y²/ry² + z²/rz² = 1 under the camera's up direction: the
    // direction scaled into the unit sphere's frame, normalised there and scaled back.
    const Vector3& radii = fields.ellipsoidRadii;
    // For a camera straight over the pole, up = (0, 0, 1), this yields a unit vector along z and
    // so the z radius.
    const Vector3 u(up.x / radii.x, up.y / radii.y, up.z / radii.z);
    const double g = u.Length();
    const Vector3 n = g > 0 ? u / g : u;
    const double radius = Vector3(n.x * radii.x, n.y * radii.y, n.z * radii.z).Length();
    const double base = record->baseAltitude;
    // An altitude greater than the earth's radius is taken as measured from the earth's centre
    // already, so no radius is added. The clouds are not placed in this case and keep their flags.
    if (base > radii.z || base > radii.y) {
        record->adjustedBaseAltitude = base;
        return;
    }
    record->adjustedBaseAltitude = base + radius;
    bool alternate = false;
    Configuration::GetBoolValue("alternate-geocentric-adjustment", alternate);
    const Matrix3 basis = GetLocalBasis(record);
    for (Cloud* cloud : record->clouds) {
        // Only clouds that were moved by a setter or by the wrap are placed again; the flag is
        // cleared afterwards, so the others cost nothing.
        if (!cloud->GetNeedsPlacement())
            continue;
        const Vector3& offset = cloud->GetLocalOffset();
        Vector3 local;
        if (alternate) {
            // The alternate way keeps the horizontal place the cloud has in the world and corrects
            // its height alone. The usual way rebuilds the place from the layer centre and the
            // offset.
            local = basis * cloud->GetWorldPosition(record->context);
            local.y = base + radius;
        } else {
            local = Vector3(record->layerPosition[0] + offset.x, base + radius + offset.y,
                            record->layerPosition[1] + offset.z);
        }
        cloud->SetWorldPosition(local * basis);
        cloud->SetNeedsPlacement(false);
    }
}

void CloudLayer::AdjustForCurvature(bool geocentric, Atmosphere* owner, Camera* camera, CloudLayerTcsUserData* record)
{
    // Lowers clouds by how far a sphere has dropped at their distance. Curving toward the ground
    // uses a sphere fitted to the layer and ignores the round-earth setting, which matters only
    // when that option is off.
    if (!record)
        return;
    bool roundEarth = true;
    Configuration::GetBoolValue("cumulus-round-earth", roundEarth);
    double earthRadius = 6371000.0;
    Configuration::GetDoubleValue("earth-radius-meters-polar", earthRadius);
    earthRadius *= Atmosphere::unitScale;
    double radius = earthRadius;
    double curvatureScale = 1.0;
    if (fields.curveTowardGround) {
        // The sphere through the layer centre at height h that reaches the ground at the distance
        // r of the layer's corners: R = (h² + r²) / (2h).
        const double h = record->baseAltitude;
        // With h = 1000 and r = 5000 the radius is 26000000 / 2000 = 13000; the drop at the
        // corners is then 13000 - 12000 = 1000, exactly down to the ground.
        const double r = std::sqrt(fields.baseWidth * fields.baseWidth + fields.baseLength * fields.baseLength) / 2;
        // A layer at or below the ground has no such sphere, and h is a divisor just below.
        if (!(h > 0))
            return;
        double radiusScale = 1.0;
        Configuration::GetDoubleValue("curve-toward-ground-radius-scale", radiusScale);
        radius = (h * h + r * r) / (2 * h) * radiusScale;
        // The curve flattens as the location's altitude nears the layer: at 250 under a base of
        // 1000 the drop is scaled by 0.75, and at the base or higher by 0. A base altitude counted
        // from the earth's centre is left out of this.
        if (h < earthRadius) {
            AtmosphericConditions* conditions = owner ? owner->GetConditions() : nullptr;
            const double altitude = conditions ? conditions->GetLocation(record->context).GetAltitude() : 0.0;
            curvatureScale = 1.0 - Clamp(altitude / h, 0.0, 1.0);
        }
    } else if (!roundEarth) {
        return;
    }
    if (!camera)
        camera = record->context->GetCamera();
    const Vector3 cameraLocal = camera ? ToLocalWithCamera(camera->GetWorldPosition(), camera) : Vector3();
    const Matrix3 basis = GetLocalBasis(record);
    const double radiusSquared = radius * radius;
    for (Cloud* cloud : record->clouds) {
        const Vector3& offset = cloud->GetLocalOffset();
        // The squared horizontal distance, measured from the camera for an infinite layer and from
        // the layer centre, by the cloud's offset, for a finite one.
        double s2 = 0;
        if (fields.infinite) {
            const Vector3 c = ToLocalWithCamera(cloud->GetWorldPosition(record->context), camera);
            s2 = (c.x - cameraLocal.x) * (c.x - cameraLocal.x) + (c.z - cameraLocal.z) * (c.z - cameraLocal.z);
        } else {
            s2 = offset.x * offset.x + offset.z * offset.z;
        }
        // Beyond the sphere's radius there is no surface to follow and the root below would be of
        // a negative number, so the cloud keeps its height.
        if (s2 >= radiusSquared)
            continue;
        // With a radius of 6371000, a cloud 10000 away drops by about 7.85 before scaling.
        const double drop = (radius - std::sqrt(radiusSquared - s2)) * curvatureScale;
        // A finite layer on a round earth is rebuilt in its own frame, which may differ from the
        // camera's present one.
        if (geocentric && !fields.infinite) {
            const Vector3 local(record->layerPosition[0] + offset.x, record->adjustedBaseAltitude - drop + offset.y,
                                record->layerPosition[1] + offset.z);
            cloud->SetWorldPosition(local * basis);
        } else {
            Vector3 local = ToLocalWithCamera(cloud->GetWorldPosition(record->context), camera);
            // The height is set afresh from the offset and the adjusted base, not lowered from its
            // last value; otherwise the drop would add up frame after frame.
            local.y = offset.y + record->adjustedBaseAltitude - drop;
            cloud->SetWorldPosition(ToWorldWithCamera(local, camera));
        }
    }
}

void CloudLayer::UpdateCloudFades(Camera*, Atmosphere* owner, CloudLayerTcsUserData* record)
{
    // Runs once per change of the multiplier, so a fade already under way is not started again
    // each frame.
    if (!record || !fields.densityMultiplierSet || !record->densityMultiplierChanged)
        return;
    record->densityMultiplierChanged = false;
    record->cloudFadesDirty = false;
    AtmosphericConditions* conditions = owner ? owner->GetConditions() : nullptr;
    const MillisecondTimer* timer = conditions ? conditions->GetMillisecondTimer() : nullptr;
    for (Cloud* cloud : record->clouds) {
        // The multiplier acts as a threshold. At 0.3, a cloud with the value 0.25 fades in and one
        // with 0.7 fades out; raising it to 0.8 brings the second back. A value equal to the
        // multiplier fades in.
        if (cloud->GetRandomValue() > record->densityMultiplier)
            cloud->FadeOut(timer);
        else
            cloud->FadeIn(timer);
    }
}

// Fades, colours, lightning, precipitation ---------------------------------------------------------------------------

double CloudLayer::GetEdgeFadeFactor(Camera* camera, double scale, ThreadCameraStreamData* context)
{
    // Tells how strongly the layer's effects apply at the camera, from 0 to 1, and is used to
    // scale precipitation. A threshold of zero or less turns the fade off.
    if (fields.edgeFadeThreshold <= 0)
        return 1.0;
    // For these types an infinite layer has no edge that the camera could reach, so the factor is
    // constant.
    if (fields.infinite &&
        (fields.cloudType == CIRROCUMULUS || fields.cloudType == CIRRUS || fields.cloudType == STRATUS ||
         fields.cloudType == STRATOCUMULUS || fields.cloudType == STRATOCUMULUS_PARTICLE))
        return 1.0;
    ThreadCameraStreamData* resolved = ResolveContext(context);
    CloudLayerTcsUserData* record = GetTcsUserData(resolved);
    if (!camera && resolved)
        camera = resolved->GetCamera();
    if (!record || !camera)
        return 1.0;
    const Vector3 c = ToLocalWithCamera(camera->GetWorldPosition(), camera);
    // Above the top nothing falls on the camera. There is no test against the base, because the
    // effect reaches down below the clouds.
    if (c.y > record->adjustedBaseAltitude + GetMaxHeight())
        return 0.0;
    const double cx = record->layerPosition[0], cz = record->layerPosition[1];
    const double hw = fields.baseWidth * scale / 2, hl = fields.baseLength * scale / 2;
    if (c.x < cx - hw || c.x > cx + hw || c.z < cz - hl || c.z > cz + hl)
        return 0.0;
    // The first cloud whose scaled footprint contains the camera settles the factor; overlapping
    // clouds later in the list are not considered.
    for (Cloud* cloud : record->clouds) {
        double w = 0, d = 0, h = 0;
        cloud->GetSize(w, d, h);
        w *= scale;
        d *= scale;
        const Vector3 p = ToLocalWithCamera(cloud->GetWorldPosition(resolved), camera);
        const double minX = p.x - w / 2, maxX = p.x + w / 2, minZ = p.z - d / 2, maxZ = p.z + d / 2;
        if (c.x < minX || c.x > maxX || c.z < minZ || c.z > maxZ)
            continue;
        const double bx = fields.edgeFadeThreshold * w, bz = fields.edgeFadeThreshold * d;
        double f = 1.0;
        // The test before each ramp also keeps SmoothStep from dividing by zero for a cloud
        // without width, where bx is 0. With a width of 200 and a threshold of 0.25, a camera 10
        // inside the edge gets t = 0.2 and a factor of 0.104.
        if (c.x < minX + bx)
            f = std::min(f, SmoothStep(minX, minX + bx, c.x));
        if (c.x > maxX - bx)
            f = std::min(f, 1.0 - SmoothStep(maxX - bx, maxX, c.x));
        if (c.z < minZ + bz)
            f = std::min(f, SmoothStep(minZ, minZ + bz, c.z));
        if (c.z > maxZ - bz)
            f = std::min(f, 1.0 - SmoothStep(maxZ - bz, maxZ, c.z));
        return Clamp(f, 0.0, 1.0);
    }
    // Inside the layer's rectangle but under no single cloud, the effect is not faded.
    return 1.0;
}

void CloudLayer::OverrideCloudColor(const Vector3& color, bool modulateByLight, ThreadCameraStreamData* context)
{
    fields.overrideColor = color;
    fields.overrideModulatedByLight = modulateByLight;
    fields.colorOverridden = true;
    ThreadCameraStreamData* resolved = ResolveContext(context);
    // Lighting already worked out still holds the former colour, so it is invalidated to make the
    // clouds take up the override.
    if (CloudLayerTcsUserData* record = GetTcsUserData(resolved))
        for (Cloud* cloud : record->clouds)
            cloud->InvalidateLighting(resolved);
}

bool CloudLayer::GetOverriddenCloudColor(Vector3& color, bool& modulateByLight) const
{
    // Without an override both outputs keep the values the caller gave them, so the return value
    // has to be checked first.
    if (fields.colorOverridden) {
        color = fields.overrideColor;
        modulateByLight = fields.overrideModulatedByLight;
    }
    return fields.colorOverridden;
}

void CloudLayer::AddLightningListener(LightningListener* listener)
{
    // The layer does not own its listeners. One that is added twice is told of each strike twice.
    if (listener)
        fields.lightningListeners.push_back(listener);
}

void CloudLayer::RemoveLightningListener(LightningListener* listener)
{
    if (!listener)
        return;
    NbVector<LightningListener*>& listeners = fields.lightningListeners;
    // Takes out each occurrence of the listener, so a single call is enough after repeated
    // additions.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void CloudLayer::LightningNotify(const Vector3& position)
{
    // A copy, so a listener may add or remove listeners while it is told of the strike.
    const NbVector<LightningListener*> listeners = fields.lightningListeners;
    // A listener removed by an earlier one during this loop is still called from the copy, so it
    // must stay alive until the loop has ended.
    for (LightningListener* listener : listeners)
        listener->LightningStruck(position.x, position.y, position.z);
}

void CloudLayer::SetPrecipitation(int type, double rate, double nearClip, double farClip, bool userClip)
{
    // A type outside 1 to 4 is the way to clear the whole table, intensities and clip ranges
    // together. It also keeps the table within the four entries that a saved record may hold.
    if (type < 1 || type > 4) {
        fields.precipitationIntensities.clear();
        fields.precipitationClips.clear();
        return;
    }
    // A negative rate is stored as 0. The entry stays in the table, which is therefore not empty
    // for HasPrecipitationAtPosition.
    fields.precipitationIntensities[type] = std::max(0.0, rate);
    PrecipitationClip& clip = fields.precipitationClips[type];
    clip.nearClip = nearClip;
    clip.farClip = farClip;
    clip.userClip = userClip;
}

// Layer culling
// ---------------------------------------------------------------------------------------------------------

bool CloudLayer::Cull(Camera* placement, Camera* view, ThreadCameraStreamData* context)
{
    // Decides whether the layer as a whole can be skipped; true means out of view or disabled. An
    // infinite layer surrounds the camera and is kept before anything else is looked at.
    if (fields.infinite)
        return false;
    if (!GetContextEnabled(context))
        return true;
    if (!view)
        return false;
    const Frustum& frustum = view->GetViewFrustum();
    int planes = frustum.numPlanes;
    // With far culling disabled only the first five planes count, so a layer beyond the far
    // distance is not rejected.
    if (fields.layerAtmosphere && fields.layerAtmosphere->GetFarCullingDisabled())
        planes = std::min(planes, 5);
    Vector3 corners[8];
    // The placement camera locates the layer, while the view camera supplies the frustum, so the
    // two may differ.
    ComputeBounds(corners, placement, context);
    // The box is rejected only if its eight corners all lie behind, or exactly on, one and the
    // same plane. A box outside the frustum near one of its edges may pass, which costs some
    // drawing but does not hide a visible layer.
    for (int i = 0; i < planes; ++i) {
        const Plane& plane = frustum.planes[i];
        bool anyAbove = false;
        for (const Vector3& corner : corners)
            if (plane.normal.Dot(corner) + plane.distance > 0) {
                anyAbove = true;
                break;
            }
        if (!anyAbove)
            return true;
    }
    return false;
}

}  // namespace Nimbara
