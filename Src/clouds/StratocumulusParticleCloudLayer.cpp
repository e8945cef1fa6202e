/*
 * Manages a layer of particle patches for each rendering context. SeedClouds reads a coverage
 * image and fills the context's record with patches and their puffs. DoUpdates then places, wraps,
 * curves and fades them, in that order, and DoCulling sets each patch's visibility. Draw works out
 * the layer colour in pass 1, notes in the record whether a relight is due, and submits the layer;
 * DrawBlendedObject later sorts the patches, draws them and clears the relight flag. Anchors and
 * centres are kept in the layer frame, while patch positions for sorting and drawing are in world
 * space.
 */
#include "clouds/StratocumulusParticleCloudLayer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "billboards/BillboardBufferProvider.h"
#include "billboards/BillboardShader.h"
#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudLayerCullSet.h"
#include "clouds/CloudLayerTcsUserData.h"
#include "clouds/LayerAnchor.h"
#include "clouds/MetaballRenderingParameters.h"
#include "clouds/StratocumulusParticleCloud.h"
#include "clouds/StratocumulusPuff.h"
#include "core/Camera.h"
#include "core/TGALoader.h"
#include "core/ThreadCameraStreamData.h"
#include "core/TranslationMatrix.h"
#include "renderer/Renderer.h"
#include "sky/ShadowMap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <new>

namespace Nimbara {

namespace {

constexpr double kPi = 3.14159265;
// A ray whose cosine with a plane's normal is not below this does not face the plane.
constexpr double kFacingLimit = -2.4e-7;
// The sort distance of a planar layer the view ray does not meet.
constexpr double kNoHitDistance = 1e6;

// Not-a-number passes through unchanged because both comparisons are false, which is why
// ThresholdByte tests for it beforehand.
double Clamp(double x, double low, double high)
{
    return x < low ? low : (x > high ? high : x);
}

// A density threshold 0 .. 255 as the byte the coverage image is compared with: the value is
// truncated to an int and kept modulo 256, as a byte would keep it (densities above 1 are outside
// the supported range). Not-a-number gives 0.
int ThresholdByte(double value)
{
    if (std::isnan(value))
        return 0;
    // The value is limited to the int range before the cast, since converting a double outside it
    // is undefined in C++. A density of 0.5 gives 127.5 and so 127; a density of 1.1 gives 280,
    // which wraps to 24.
    const int whole = static_cast<int>(Clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    return static_cast<unsigned char>(whole);
}

// The fade of a puff of coverage value `value` against `threshold`: 1 for values at least half the
// threshold below it, 0 at and above it.
double PuffOpacity(int value, int threshold)
{
    // This exit also protects the division below: pixel values are not negative, so a threshold of
    // 0 ends here.
    if (value >= threshold)
        return 0;
    // With a threshold of 200, a value of 150 gives 50 / 200 = 0.25, the middle of the ramp, and a
    // value of 100 gives 0.5, its upper end. The puffs of one patch therefore thin out gradually
    // toward the edge of the covered area.
    return SmoothStep(0, 0.5, static_cast<double>(threshold - value) / threshold);
}

// Re-enters a coordinate that left [minimum, maximum]: one that passed the maximum by e comes back
// at minimum + e + size, one that passed the minimum at maximum - size - e, each crossing moving it
// by period = (maximum - minimum) - size. The crossings are counted, not repeated, so a cloud far
// outside comes back in one step. Without a positive period nothing moves. Returns whether the
// coordinate changed.
bool WrapCoordinate(double& value, double minimum, double maximum, double size)
{
    // For a range of -1000 to 1000 and a size of 200 the period is 1800. A coordinate of 1050
    // comes back at -750, and one of 5000 takes three periods at once and lands at -400.
    const double period = (maximum - minimum) - size;
    if (!(period > 0) || !std::isfinite(value) || !std::isfinite(period))
        return false;
    if (value > maximum) {
        value -= std::ceil((value - maximum) / period) * period;
        // Rounding in the division can leave the value just past the limit after the counted
        // crossings; one more period brings it inside.
        if (value > maximum)
            value -= period;
        return true;
    }
    if (value < minimum) {
        value += std::ceil((minimum - value) / period) * period;
        if (value < minimum)
            value += period;
        return true;
    }
    return false;
}

}  // namespace

// Per-context record -------------------------------------------------------------------------------------------------

StratocumulusParticleCloudLayerTcsUserData::~StratocumulusParticleCloudLayerTcsUserData()
{
    DeleteClouds();
}

void StratocumulusParticleCloudLayerTcsUserData::DeleteClouds()
{
    // Emptying the member before the deletes means the record holds no pointer to a cloud that is
    // already gone. Each cloud in turn deletes its own puffs and batches.
    std::vector<StratocumulusParticleCloud*> doomed;
    doomed.swap(clouds);
    for (StratocumulusParticleCloud* cloud : doomed)
        delete cloud;
}

// Construction --------------------------------------------------------------------------------------------------------

StratocumulusParticleCloudLayer::StratocumulusParticleCloudLayer(Atmosphere* atmosphere)
    : CloudLayer(atmosphere), Renderable(true)
{
    Configuration::GetFloatValue("stratocumulus-particle-voxel-size", voxelSize);
    // The configured size is converted to world units once here; seeding and the softness in
    // DrawBlendedObject use the converted value.
    voxelSize = static_cast<float>(voxelSize * Atmosphere::unitScale);
    Configuration::GetFloatValue("stratocumulus-particle-puff-gradient", puffGradient);
    Configuration::GetDoubleValue("stratocumulus-particle-thickness-variance", thicknessVariance);
    double lightChangeAngle = 1;
    Configuration::GetDoubleValue("cloud-light-change-angle", lightChangeAngle);
    // Kept as a cosine for the dot product test in Draw. One degree gives about 0.99985, so a dot
    // product below that means the light has turned further than allowed.
    lightChangeCosine = std::cos(lightChangeAngle * kPi / 180);
    Configuration::GetFloatValue("stratocumulus-particle-ambient-blend", ambientBlend);
    Configuration::GetFloatValue("stratocumulus-diffuse-scale", diffuseScale);
    Configuration::GetDoubleValue("stratocumulus-particle-base-height-variation", baseHeightVariation);
    baseHeightVariation *= Atmosphere::unitScale;
    Configuration::GetFloatValue("stratocumulus-voxel-flattening", voxelFlattening);
}

StratocumulusParticleCloudLayer::~StratocumulusParticleCloudLayer() = default;

// Finds the context's record or creates an empty one on first use. The result is null without a
// context or when memory runs out, so callers have to test it.
StratocumulusParticleCloudLayerTcsUserData*
StratocumulusParticleCloudLayer::GetParticleUserData(ThreadCameraStreamData* context)
{
    if (!context)
        return nullptr;
    // Kept under the layer part's address, the key CloudLayer::DestroyContextUserData removes.
    const void* key = static_cast<const CloudLayer*>(this);
    // The cast is unchecked, so whatever is stored under this key must be this record type.
    if (TcsUserData* found = context->GetUserData(key))
        return static_cast<StratocumulusParticleCloudLayerTcsUserData*>(found);
    auto* record = new (std::nothrow) StratocumulusParticleCloudLayerTcsUserData();
    if (!record)
        return nullptr;
    // The context holds the new record from here on, and later calls return the same one.
    context->SetUserData(key, record);
    return record;
}

// Placement
// ------------------------------------------------------------------------------------------------------------

Vector3 StratocumulusParticleCloudLayer::GetWorldPosition(ThreadCameraStreamData* context)
{
    return LayerAnchorWorldPosition(*this, ResolveContext(context));
}

Vector3 StratocumulusParticleCloudLayer::GetSortPosition(const Camera* camera, ThreadCameraStreamData* context)
{
    double x = 0, y = 0, z = 0;
    // The base class takes a camera that is not const, hence the cast.
    CloudLayer::GetSortPosition(x, y, z, const_cast<Camera*>(camera), ResolveContext(context));
    return Vector3(x, y, z);
}

// Moves every patch of the context to the layer's current anchor while keeping its centre, so the
// pattern of patches stays the same.
void StratocumulusParticleCloudLayer::Reanchor(ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    StratocumulusParticleCloudLayerTcsUserData* particles = GetParticleUserData(context);
    if (!record || !particles)
        return;
    const Camera* camera = context->GetCamera();
    const Vector3 world = GetWorldPosition(context);
    // The anchor is kept in the layer frame, so the world position is turned back with the
    // camera's inverse basis; without a camera the two frames are taken as equal.
    const Vector3 anchor = camera ? world * camera->GetInverseBasis3x3() : world;
    const Matrix3 basis = GetLocalBasis(record);
    for (StratocumulusParticleCloud* cloud : particles->clouds) {
        cloud->SetAnchor(anchor);
        cloud->UpdateWorldPosition(basis);
        // The position is usable at once, but the flag makes the next AdjustGeocentricPositions
        // replace the anchor height with the adjusted base altitude.
        cloud->SetNeedsPlacement(true);
    }
}

void StratocumulusParticleCloudLayer::SetBaseAltitude(double altitude, bool moveClouds, ThreadCameraStreamData* context)
{
    // The base class runs first so that Reanchor computes the anchor from the layer after the
    // change. Without moveClouds no patch is touched here.
    CloudLayer::SetBaseAltitude(altitude, moveClouds, context);
    if (moveClouds)
        Reanchor(ResolveContext(context));
}

void StratocumulusParticleCloudLayer::SetLayerPosition(double east, double north, ThreadCameraStreamData* context)
{
    CloudLayer::SetLayerPosition(east, north, context);
    Reanchor(ResolveContext(context));
}

void StratocumulusParticleCloudLayer::ClearClouds(ThreadCameraStreamData* context)
{
    if (ThreadCameraStreamData* resolved = ResolveContext(context)) {
        // Looks the record up directly, because GetParticleUserData would create one just to clear
        // it. The record stays in the context and only its patches are deleted.
        if (TcsUserData* found = resolved->GetUserData(static_cast<const CloudLayer*>(this)))
            static_cast<StratocumulusParticleCloudLayerTcsUserData*>(found)->DeleteClouds();
        if (Renderer* renderer = resolved->GetRendererIfCreated())
            RemoveListener(renderer->GetListener());
    }
    CloudLayer::ClearClouds(context);
}

// Point tests
// ----------------------------------------------------------------------------------------------------------

bool StratocumulusParticleCloudLayer::HasPrecipitationAtCameraPosition(Camera* camera, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    CloudLayerTcsUserData* record = GetTcsUserData(resolved);
    if (!record || GetPrecipitationIntensities().empty() || !record->enabledInContext)
        return false;
    return CameraUnderLayer(*this, camera, resolved, record->adjustedBaseAltitude, record->layerPosition[0],
                            record->layerPosition[1]);
}

// Tests the layer's box and not the puffs, so a point in a gap between puffs counts as inside. The
// depth is preset to 0 and keeps that value on every path that returns false.
bool StratocumulusParticleCloudLayer::IsInsideCloud(double x, double y, double z, ThreadCameraStreamData* context,
                                                    double* depth)
{
    if (depth)
        *depth = 0;
    ThreadCameraStreamData* resolved = ResolveContext(context);
    CloudLayerTcsUserData* record = GetTcsUserData(resolved);
    if (!record || !record->enabledInContext)
        return false;
    const Camera* camera = resolved->GetCamera();
    const Vector3 world(x, y, z);
    // The altitude and extent limits are in the layer frame, so the point is turned into it before
    // any comparison.
    const Vector3 p = camera ? world * camera->GetInverseBasis3x3() : world;
    const double base = record->adjustedBaseAltitude, top = base + GetThickness();
    if (p.y < base || p.y > top)
        return false;
    // An infinite layer has no sides, so the altitude test alone decides there.
    if (!GetIsInfinite()) {
        const double cx = record->layerPosition[0], cz = record->layerPosition[1];
        if (p.x < cx - GetBaseWidth() / 2 || p.x > cx + GetBaseWidth() / 2 || p.z < cz - GetBaseLength() / 2 ||
            p.z > cz + GetBaseLength() / 2)
            return false;
    }
    if (depth) {
        // Distance to the nearer of base and top; the sides do not count. With a base of 1000 and
        // a thickness of 400, a point at 1300 is 300 above the base and 100 below the top, which
        // gives 100.
        const double toBase = std::fabs(p.y - base), toTop = std::fabs(p.y - top);
        *depth = toTop <= toBase ? toTop : toBase;
    }
    return true;
}

// Seeding
// ----------------------------------------------------------------------------------------------------------------

bool StratocumulusParticleCloudLayer::SeedClouds(const Atmosphere& atmosphere, ThreadCameraStreamData* context)
{
    if (!atmosphere.IsInitialized())
        return false;
    ThreadCameraStreamData* resolved = context ? context : atmosphere.GetDefaultThreadCameraStreamData();
    StratocumulusParticleCloudLayerTcsUserData* particles = GetParticleUserData(resolved);
    if (!particles || !GetTcsUserData(resolved))
        return false;

    // The cell stepping divides by the cell size and steps by the cells per particle cloud: a
    // setting that is not positive would divide by zero or never end.
    int cellsPerQuad = 10;
    Configuration::GetIntValue("stratocumulus-particle-quad-size", cellsPerQuad);
    if (!(voxelSize > 0) || cellsPerQuad <= 0) {
        std::cerr << "stratocumulus particle layer: stratocumulus-particle-voxel-size and "
                     "stratocumulus-particle-quad-size must be positive; no clouds seeded"
                  << std::endl;
        return false;
    }
    // These are still doubles, so huge layers can be rejected before the casts to int further
    // down, where a value out of range would be undefined.
    const double columns = GetBaseWidth() / voxelSize, rows = GetBaseLength() / voxelSize;
    // Each cell may hold a puff: the cell count, not only each axis, must stay within reach.
    if (!(columns < INT_MAX) || !(rows < INT_MAX) || !(std::max(columns, 1.0) * std::max(rows, 1.0) <= kMaxCells)) {
        std::cerr << "stratocumulus particle layer: the layer holds too many cells of "
                     "stratocumulus-particle-voxel-size (at most "
                  << kMaxCells << "); no clouds seeded" << std::endl;
        return false;
    }

    // Switched on after the checks above, so their early returns have nothing to undo. Both later
    // exits switch it off again, and a new exit added in between must do the same.
    resolved->SetForceImmediate(true);
    // The fraction is cut off: a width of 10500 with cells of 1000 gives 10 columns, and the
    // remaining strip gets no cells.
    cellsX = columns > 0 ? static_cast<int>(columns) : 0;
    cellsZ = rows > 0 ? static_cast<int>(rows) : 0;
    // The old patches go before the image is loaded, so a failed load leaves the context with
    // none.
    particles->DeleteClouds();

    TGALoader image;
    if (!image.Load("stratus.tga", Atmosphere::resourceLoader) || !image.GetPixels() || image.GetWidth() <= 0 ||
        image.GetHeight() <= 0) {
        resolved->SetForceImmediate(false);
        return false;
    }
    Atmosphere* owner = const_cast<Atmosphere*>(&atmosphere);
    // The counters are 64 bits wide because adding the step near the top of the int range would
    // overflow an int. With 25 columns and 10 cells per patch the patches start at 0, 10 and 20;
    // the last keeps its full width but receives puffs in five columns at most.
    for (long long i = 0; i < cellsX; i += cellsPerQuad)
        for (long long j = 0; j < cellsZ; j += cellsPerQuad)
            CreateQuadCloud(static_cast<int>(i), static_cast<int>(j), cellsPerQuad, image, owner, resolved);
    resolved->SetForceImmediate(false);
    return true;
}

// Builds one patch and fills it from the coverage image. The random numbers are drawn in a fixed
// sequence: two for the centre, then a set for each cell that passes the threshold. Adding,
// removing or reordering a draw changes the rest of the layer for the same generator state.
void StratocumulusParticleCloudLayer::CreateQuadCloud(int firstCellX, int firstCellZ, int cellsPerQuad,
                                                      const TGALoader& image, Atmosphere* atmosphere,
                                                      ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    StratocumulusParticleCloudLayerTcsUserData* particles = GetParticleUserData(context);
    RandomNumberGenerator* random = atmosphere ? atmosphere->GetRandomNumberGenerator() : nullptr;
    // The cell counts are divisors for the image coordinates below, so they must be positive as
    // well.
    if (!record || !particles || !random || cellsPerQuad <= 0 || cellsX <= 0 || cellsZ <= 0)
        return;
    const double v = voxelSize;
    const double layerThickness = GetThickness();
    const double q = cellsPerQuad;
    const int threshold = ThresholdByte(GetDensity() * 255);

    // The x draw comes first.
    const double jitterX = random->UniformRandomDouble() - 0.5;
    const double jitterZ = random->UniformRandomDouble() - 0.5;
    // The centre is relative to the middle of the layer. With cells of 1000, 10 cells per patch, a
    // first column of 10 and a layer width of 40000, x is 1000 * 15 - 20000 = -5000, plus the
    // jitter.
    const Vector3 cloudCentre(v * (firstCellX + q * 0.5) - GetBaseWidth() / 2 + jitterX, 0,
                              v * (firstCellZ + q * 0.5) - GetBaseLength() / 2 + jitterZ);
    auto* cloud = new (std::nothrow) StratocumulusParticleCloud(this, cloudCentre, v * q, layerThickness, v, context);
    if (!cloud)
        return;
    const Camera* camera = context->GetCamera();
    const Vector3 world = GetWorldPosition(context);
    // Anchor first, then the world position, which is computed from it. The cloud can be culled
    // and sorted by a real position from now on.
    cloud->SetAnchor(camera ? world * camera->GetInverseBasis3x3() : world);
    cloud->UpdateWorldPosition(GetLocalBasis(record));

    float smallestScale = 1.5f;
    Configuration::GetFloatValue("stratocumulus-particles-voxel-scale", smallestScale);
    const double half = q * v * 0.5;
    BillboardShader* shader = context->GetBillboardShader();
    const bool shaderMode = shader && shader->GetShader();
    const bool hdr = context->GetHDREnabled();
    BillboardBufferProvider* provider = context->GetBillboardBufferProvider();
    const unsigned char* pixels = image.GetPixels();
    const int imageWidth = image.GetWidth(), imageHeight = image.GetHeight();

    // u and w only grow along their loops, and cells past the layer's last cell draw no random
    // number: stopping there keeps the result and bounds the work by the cells the layer has, not
    // by the square of the configured cells per particle cloud.
    for (int a = 0; a < cellsPerQuad; ++a) {
        // The column as a fraction of the whole layer, so the image is stretched once over it.
        // Column 5 of 20 gives 0.25, which is pixel 128 in an image 512 wide.
        const float u = static_cast<float>(firstCellX + a) / static_cast<float>(cellsX);
        if (!(u < 1))
            break;
        for (int b = 0; b < cellsPerQuad; ++b) {
            const float w = static_cast<float>(firstCellZ + b) / static_cast<float>(cellsZ);
            if (!(w < 1))
                break;
            // Rounding of the float products may reach the image's edge; the last pixel holds.
            const int px = std::min(std::max(static_cast<int>(imageWidth * u), 0), imageWidth - 1);
            const int py = std::min(std::max(static_cast<int>(imageHeight * w), 0), imageHeight - 1);
            const int value = pixels[static_cast<size_t>(py) * static_cast<size_t>(imageWidth) + px];
            // A puff appears where the image is below the threshold, so a higher density covers
            // more cells. A skipped cell draws no random number, and a changed density therefore
            // also changes the random values of the cells after it.
            if (value >= threshold)
                continue;
            const double opacity = PuffOpacity(value, threshold);
            const float puffRandom = random->UniformRandomFloat();
            auto* puff = new (std::nothrow) StratocumulusPuff(static_cast<float>(opacity), value, puffRandom);
            // Bright pixels give smaller puffs, down to a floor tied to the cell size. With a
            // thickness of 2000, a variance of 0.5 and a value of 102, the size is 2000 - 0.4 *
            // 2000 * 0.5 = 1600; cells of 1000 with a scale of 1.5 set the floor at 1500, so 1600
            // stays.
            const double size =
                std::max(smallestScale * v, layerThickness - (value / 255.0) * layerThickness * thicknessVariance);
            const int atlasCell = static_cast<int>(random->UniformRandomIntRange(1, 16));
            BillboardVertexAllocation allocation;
            if (provider)
                provider->CreateObject(allocation);
            // The first argument is half the size times 1.414, about half the diagonal of a square
            // of that size: 1600 gives roughly 1131.
            if (puff)
                puff->InitializeMetaball(static_cast<float>(size * 0.5 * 1.414), 0, atlasCell, 1e-6f, 1e-6f, shaderMode,
                                         hdr, allocation);
            // Relative to the patch centre, with the random part covering half a cell. With a = 3,
            // cells of 1000 and 10 cells per patch, a draw of 0.4 gives 3000 - 5000 + 200 = -1800.
            const double x = a * v - half + random->UniformRandomDouble() * v / 2;
            // Centred on 0, so the puffs spread equally above and below the patch's own height.
            const double y = random->UniformRandomDouble() * baseHeightVariation - baseHeightVariation / 2;
            const double z = b * v - half + random->UniformRandomDouble() * v / 2;
            // A failed allocation is skipped only after the draws above, so the cells that follow
            // still receive the same random numbers.
            if (!puff)
                continue;
            puff->SetWorldPosition(Vector3f(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
            cloud->GetPuffs().push_back(puff);
        }
    }
    // The patch is stored even when no cell passed the threshold. From here on the record deletes
    // it.
    particles->clouds.push_back(cloud);
}

// Persistence
// ------------------------------------------------------------------------------------------------------------

bool StratocumulusParticleCloudLayer::Serialize(std::ostream& stream, ThreadCameraStreamData* context)
{
    // Just the base class state is written; the patches are not part of the stream.
    return CloudLayer::Serialize(stream, ResolveContext(context));
}

bool StratocumulusParticleCloudLayer::Unserialize(const Atmosphere& atmosphere, std::istream& stream,
                                                  ThreadCameraStreamData* context)
{
    // The settings must be read first, because seeding uses the restored width, length and
    // density. The patches are then grown anew, and their random details depend on the generator's
    // state at that moment.
    if (!CloudLayer::Unserialize(atmosphere, stream, context))
        return false;
    return SeedClouds(atmosphere, context);
}

// Writes nothing and reports success. RestoreClouds likewise reads nothing, so the pair leaves the
// stream position unchanged; a change to one needs the matching change to the other.
bool StratocumulusParticleCloudLayer::SaveClouds(std::ostream&, ThreadCameraStreamData*)
{
    return true;
}

bool StratocumulusParticleCloudLayer::RestoreClouds(const Atmosphere&, std::istream&, ThreadCameraStreamData*)
{
    return true;
}

// Culling and the per-frame update
// -------------------------------------------------------------------------------------

void StratocumulusParticleCloudLayer::DoCulling(Camera* placement, Camera* view, ThreadCameraStreamData* context)
{
    StratocumulusParticleCloudLayerTcsUserData* particles = GetParticleUserData(context);
    if (!particles)
        return;
    // The view camera is preferred and the placement camera stands in for it. With neither, Cull
    // falls back to the camera of its own context.
    Camera* camera = view ? view : placement;
    for (StratocumulusParticleCloud* cloud : particles->clouds)
        cloud->Cull(camera);
}

bool StratocumulusParticleCloudLayer::CullsAsWhole()
{
    return true;
}

// The order of the steps matters. Placement comes first and settles the patches that the previous
// update wrapped, so WrapClouds tests their new positions and does not move them a second time.
// Curvature follows the wrap because it depends on the centres the wrap may have changed.
void StratocumulusParticleCloudLayer::DoUpdates(bool geocentric, Atmosphere* atmosphere, unsigned long, Camera* camera,
                                                ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    if (!record || !record->enabledInContext)
        return;
    AdjustGeocentricPositions(geocentric, camera, record);
    WrapClouds(geocentric, camera, record);
    AdjustForCurvature(geocentric, atmosphere, camera, record);
    UpdateCloudFades(camera, atmosphere, record);
}

// Gives patches flagged by Reanchor or WrapClouds their final height. Patches without the flag are
// skipped, so a change of the adjusted altitude alone does not move them.
void StratocumulusParticleCloudLayer::AdjustGeocentricPositions(bool geocentric, Camera* camera,
                                                                CloudLayerTcsUserData* record)
{
    if (!record)
        return;
    // The adjusted base altitude as every layer computes it (the base cloud list is empty here).
    CloudLayer::AdjustGeocentricPositions(geocentric, camera, record);
    StratocumulusParticleCloudLayerTcsUserData* particles = GetParticleUserData(record->context);
    if (!particles)
        return;
    const Matrix3 basis = GetLocalBasis(record);
    for (StratocumulusParticleCloud* cloud : particles->clouds) {
        if (!cloud->GetNeedsPlacement())
            continue;
        Vector3 anchor = cloud->GetAnchor();
        // The base class call above has just brought this altitude up to date, so the two steps
        // cannot be swapped.
        anchor.y = record->adjustedBaseAltitude;
        cloud->SetAnchor(anchor);
        cloud->UpdateWorldPosition(basis);
        cloud->SetNeedsPlacement(false);
    }
}

void StratocumulusParticleCloudLayer::WrapClouds(bool, Camera* camera, CloudLayerTcsUserData* record)
{
    if (!record || !(GetIsInfinite() || GetWrapping()))
        return;
    // Read before the infinite case overwrites the layer position, so the limits, centres and
    // anchors below all refer to the same middle point.
    const double cx = record->layerPosition[0], cz = record->layerPosition[1];
    if (GetIsInfinite()) {
        if (!camera && record->context)
            camera = record->context->GetCamera();
        if (camera) {
            // Used from the next call on.
            const Vector3 c = camera->GetWorldPosition() * camera->GetInverseBasis3x3();
            record->layerPosition[0] = c.x;
            record->layerPosition[1] = c.z;
        }
    }
    StratocumulusParticleCloudLayerTcsUserData* particles = GetParticleUserData(record->context);
    if (!particles)
        return;
    const double width = GetBaseWidth(), length = GetBaseLength();
    const double minX = cx - width / 2, maxX = cx + width / 2;
    const double minZ = cz - length / 2, maxZ = cz + length / 2;
    const Matrix3 basis = GetLocalBasis(record);
    for (StratocumulusParticleCloud* cloud : particles->clouds) {
        const double quadWidth = cloud->GetQuadWidth();
        // A patch at least half as wide as the layer is left where it is. Not-a-number widths fail
        // the test and are skipped too.
        if (!(quadWidth < width / 2))
            continue;
        // Placement multiplies a row vector by the basis; putting the matrix on the left applies
        // its transpose, which for a rotation is the inverse. The result is the patch position
        // back in the layer frame.
        const Vector3 local = basis * cloud->GetWorldPosition();
        double x = local.x, z = local.z;
        // The two calls are separate statements so that a patch leaving over a corner wraps on
        // both axes in one update.
        const bool movedX = WrapCoordinate(x, minX, maxX, quadWidth);
        const bool movedZ = WrapCoordinate(z, minZ, maxZ, quadWidth);
        if (!movedX && !movedZ)
            continue;
        // Centre and anchor are rewritten together so that their sum stays x and z. With a middle
        // of 500 and a wrapped x of -750 the centre becomes -1250. The height is left at 0 for
        // AdjustGeocentricPositions to fill in, which the flag below requests.
        cloud->SetCentre(Vector3(x - cx, 0, z - cz));
        cloud->SetAnchor(Vector3(cx, 0, cz));
        cloud->SetNeedsPlacement(true);
        // The camera now sees the patch from another side, so the puffs need a new back-to-front
        // order.
        cloud->SetDirty();
    }
}

// Lowers patches by the drop of a sphere at their distance. The sphere is the earth, or a much
// tighter one when the layer is set to curve toward the ground.
void StratocumulusParticleCloudLayer::AdjustForCurvature(bool, Atmosphere* atmosphere, Camera* camera,
                                                         CloudLayerTcsUserData* record)
{
    if (!record)
        return;
    bool roundEarth = true;
    Configuration::GetBoolValue("cumulus-round-earth", roundEarth);
    double earthRadius = 6371000;
    Configuration::GetDoubleValue("earth-radius-meters-polar", earthRadius);
    earthRadius *= Atmosphere::unitScale;
    double radius = earthRadius;
    double factor = 1;
    if (GetCurveTowardGround()) {
        double radiusScale = 1;
        Configuration::GetDoubleValue("curve-toward-ground-radius-scale", radiusScale);
        // Half the diagonal is the distance from the middle to a corner. With a base of 1000 and a
        // half diagonal of 20000 the radius becomes (1000000 + 400000000) / 2000 = 200500, and the
        // drop at the corner is 200500 - 199500 = 1000, exactly the base altitude.
        const double halfDiagonal = std::sqrt(GetBaseWidth() * GetBaseWidth() + GetBaseLength() * GetBaseLength()) / 2;
        const double base = record->baseAltitude;
        // The radius divides by the base, so a layer at or below zero altitude keeps the offsets
        // it has.
        if (!(base > 0))
            return;
        // The sphere through the layer centre at the base altitude that reaches the ground at the
        // layer's corners.
        radius = (base * base + halfDiagonal * halfDiagonal) / (2 * base) * radiusScale;
        if (base < earthRadius) {
            AtmosphericConditions* conditions = atmosphere ? atmosphere->GetConditions() : nullptr;
            const double altitude = conditions ? conditions->GetLocation(record->context).GetAltitude() : 0.0;
            // The bending fades as the viewer climbs: full at altitude 0, 0.75 at a quarter of the
            // base altitude, and none at the base or above it.
            factor = 1 - Clamp(altitude / base, 0, 1);
        }
        // Curving toward the ground works even when the round earth setting is off.
        roundEarth = true;
    }
    if (!roundEarth)
        return;
    StratocumulusParticleCloudLayerTcsUserData* particles = GetParticleUserData(record->context);
    if (!particles)
        return;
    if (!camera && record->context)
        camera = record->context->GetCamera();
    const Vector3 cameraPosition = camera ? camera->GetWorldPosition() : Vector3();
    const double radiusSquared = radius * radius;
    for (StratocumulusParticleCloud* cloud : particles->clouds) {
        const Vector3& c = cloud->GetCentre();
        // An infinite layer bends around the camera. Other layers bend around their own middle,
        // and the centre is already measured from there.
        const double distanceSquared =
            GetIsInfinite() ? (cameraPosition - cloud->GetWorldPosition()).SquaredLength() : c.x * c.x + c.z * c.z;
        // Beyond the radius the sphere has no height and the root below would be of a negative
        // number; such a patch keeps its last offset.
        if (!(radiusSquared > distanceSquared))
            continue;
        // With a radius of 6371000 and a distance of 100000 the drop is about 785.
        const double drop = (radius - std::sqrt(radiusSquared - distanceSquared)) * factor;
        // Changes below one unit are not worth a new placement.
        if (std::fabs(cloud->GetCurvatureOffset() + drop) > 1) {
            // The stored offset is the negative drop, which is why the test above adds the two to
            // get the change: a stored -784 and a new drop of 785.5 differ by 1.5 and are applied.
            // The placement call is needed because the offset is part of the patch position.
            cloud->SetCurvatureOffset(-drop);
            cloud->UpdatePlacement();
        }
    }
}

// Recomputes fades from the image value each puff kept at seeding. It works on existing puffs
// alone, so a raised multiplier can make them more opaque but does not fill cells that were empty
// when the layer was seeded.
void StratocumulusParticleCloudLayer::UpdateCloudFades(Camera*, Atmosphere*, CloudLayerTcsUserData* record)
{
    // Every change of the density multiplier refades the puffs, on bounded layers as on infinite or
    // wrapping ones.
    if (!record)
        return;
    if (!GetDensityMultiplierSet() || !record->densityMultiplierChanged)
        return;
    StratocumulusParticleCloudLayerTcsUserData* particles = GetParticleUserData(record->context);
    if (particles) {
        // The multiplier enters the threshold itself, so a lower density removes puffs from the
        // thin edges first instead of dimming the whole layer evenly.
        const int threshold = ThresholdByte(GetDensity() * 255 * record->densityMultiplier);
        for (StratocumulusParticleCloud* cloud : particles->clouds) {
            bool changed = false;
            for (StratocumulusPuff* puff : cloud->GetPuffs()) {
                const float fade = static_cast<float>(PuffOpacity(puff->GetImageValue(), threshold));
                // Small changes are not worth a recompile.
                if (std::fabs(puff->GetFade() - fade) > 0.1f) {
                    puff->SetFade(fade);
                    changed = true;
                }
            }
            // The compiled quads still carry the old fades, so the patch has to be rebuilt, once
            // however many of its puffs changed.
            if (changed)
                cloud->SetDirty();
        }
    }
    // Clearing the flags ends the work until the multiplier changes again.
    record->cloudFadesDirty = false;
    record->densityMultiplierChanged = false;
}

void StratocumulusParticleCloudLayer::MoveClouds(double dx, double dy, double dz, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    CloudLayerTcsUserData* record = GetTcsUserData(resolved);
    if (!record || !record->enabledInContext || (dx == 0 && dy == 0 && dz == 0))
        return;
    const Camera* camera = resolved->GetCamera();
    const Vector3 world(dx, dy, dz);
    // Anchors and the layer position are in the layer frame, so the world movement is turned into
    // it once and used for both.
    const Vector3 d = camera ? world * camera->GetInverseBasis3x3() : world;
    if (StratocumulusParticleCloudLayerTcsUserData* particles = GetParticleUserData(resolved))
        for (StratocumulusParticleCloud* cloud : particles->clouds) {
            // The anchor moves and the centre stays, because AdjustForCurvature reads the centre
            // as the distance from the middle of a bounded layer.
            cloud->SetAnchor(cloud->GetAnchor() + d);
            cloud->UpdatePlacement();
        }
    // A bounded layer travels with its patches. For an infinite or wrapping layer the position
    // stays, so the patches drift against its limits and WrapClouds brings them back in on the
    // other side.
    if (!GetIsInfinite() && !GetWrapping()) {
        record->layerPosition[0] += d.x;
        record->layerPosition[1] += d.z;
        record->baseAltitude += d.y;
    }
}

// Drawing
// ----------------------------------------------------------------------------------------------------------------

bool StratocumulusParticleCloudLayer::DrawSetup(int, const Vector3*, const Color*, ThreadCameraStreamData*)
{
    return true;
}

bool StratocumulusParticleCloudLayer::EndDraw(int)
{
    return true;
}

// Prepares the colour and light for a later DrawBlendedObject and draws nothing itself. The work
// happens in pass 1; a disabled layer returns before anything in the record changes.
bool StratocumulusParticleCloudLayer::Draw(int pass, const Vector3* lightDirection, const Color* lightColor,
                                           bool invalid, bool, unsigned long, const Sky*, bool, Atmosphere* atmosphere,
                                           Camera*, Camera*, CameraPosition*, bool, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    StratocumulusParticleCloudLayerTcsUserData* particles = GetParticleUserData(context);
    if (!record || !particles || !record->enabledInContext)
        return true;
    // Noted before the pass test, so an invalidation that arrives in another pass is still
    // remembered for the next blended draw.
    if (invalid)
        particles->relight = true;
    if (pass != 1)
        return true;
    // The culled mark is used up here: the set is cleared and the layer is not submitted this
    // time.
    if (record->cullSet && record->cullSet->IsCulled()) {
        record->cullSet->Clear();
        return false;
    }

    const Vector3 direction = lightDirection ? *lightDirection : Vector3();
    const Color light = lightColor ? *lightColor : Color(1, 1, 1, 1);
    const bool hdr = context->GetHDREnabled();
    // The light is scaled and limited to the displayable range first and mixed with the ambient
    // colour afterwards, so an overly bright light cannot drown the ambient part.
    Color color(light.r * diffuseScale, light.g * diffuseScale, light.b * diffuseScale, light.a);
    color.ScaleToUnitOrHDR(hdr);
    float ambientRed = 0, ambientGreen = 0, ambientBlue = 0;
    if (!atmosphere)
        atmosphere = GetAtmosphere();
    if (atmosphere)
        atmosphere->GetAmbientColor(&ambientRed, &ambientGreen, &ambientBlue, context);
    // With a blend of 0.25, an ambient value of 0.4 and a light value of 0.8 the result is 0.1 +
    // 0.6 = 0.7.
    color.r = ambientBlend * ambientRed + (1 - ambientBlend) * color.r;
    color.g = ambientBlend * ambientGreen + (1 - ambientBlend) * color.g;
    color.b = ambientBlend * ambientBlue + (1 - ambientBlend) * color.b;
    color.a = color.a + 1;
    Vector3 overrideColor;
    bool modulated = false;
    // An override replaces the whole mix above. In the modulated case it is multiplied by the
    // light as passed in, without the diffuse scale.
    if (GetOverriddenCloudColor(overrideColor, modulated)) {
        color = Color(static_cast<float>(overrideColor.x), static_cast<float>(overrideColor.y),
                      static_cast<float>(overrideColor.z), 1);
        if (modulated) {
            color.r *= light.r;
            color.g *= light.g;
            color.b *= light.b;
        }
    }
    particles->lightColor = color;

    if (MetaballRenderingParameters* metaball = context->GetMetaballRenderingParameters())
        metaball->SetLightPosition(direction);
    // The remembered direction changes only when the limit is passed, so a slowly moving light
    // adds up its small steps until a relight is due. The dot product is the cosine of the angle
    // as long as both directions are unit vectors.
    if (lightChangeCosine > particles->lastLightDirection.Dot(direction)) {
        particles->lastLightDirection = direction;
        particles->relight = true;
    }
    if (Renderer* renderer = context->GetRenderer())
        renderer->SubmitBlendedObject(this);
    return true;
}

// Draws the submitted layer: sets the shared billboard and metaball state, sorts the patches,
// draws each with its own moved view, and then puts the borrowed state back. The objects it needs
// are checked before any state changes, so an early return leaves nothing to restore.
void StratocumulusParticleCloudLayer::DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera,
                                                        const BillboardMatrix* billboardMatrix, const CameraPosition*,
                                                        int flag, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    CloudLayerTcsUserData* record = GetTcsUserData(resolved);
    StratocumulusParticleCloudLayerTcsUserData* particles = GetParticleUserData(resolved);
    if (!record || !particles)
        return;
    Renderer* renderer = resolved->GetRenderer();
    Camera* placement = camera ? camera : resolved->GetCamera();
    Camera* view = sortCamera ? sortCamera : placement;
    MetaballRenderingParameters* metaball = resolved->GetMetaballRenderingParameters();
    BillboardRenderingParameters* billboard = resolved->GetBillboardRenderingParameters();
    if (!renderer || !placement || !metaball || !billboard)
        return;
    if (!atmosphere)
        atmosphere = GetAtmosphere();

    const Vector3 placementPosition = placement->GetWorldPosition();
    // Both orderings read this position when they are constructed, so it has to be stored before
    // the patches are sorted and before their Draw calls sort puffs.
    metaball->SetCameraPosition(placementPosition);
    const Color savedAmbient = metaball->GetAmbientColor();
    Vector3 overrideColor;
    bool modulated = false;
    const bool replaceAmbient = GetOverriddenCloudColor(overrideColor, modulated);
    if (replaceAmbient) {
        Color ambient(static_cast<float>(overrideColor.x), static_cast<float>(overrideColor.y),
                      static_cast<float>(overrideColor.z), 1);
        // The saved ambient colour is used for the modulated case and is put back after the loop,
        // so the override does not reach other objects.
        metaball->SetAmbientColor(modulated ? ambient * savedAmbient : ambient);
    }
    billboard->SetVerticalGradient(puffGradient);
    billboard->SetSoftness(GetSandstorm() ? voxelSize : 0.0f);
    billboard->SetSpinEnabled(false);
    billboard->SetFlattening(voxelFlattening);

    // Blended patches must be drawn farthest first, since Draw turns depth writes off and the
    // order alone decides what covers what.
    std::stable_sort(particles->clouds.begin(), particles->clouds.end(), StratocumulusParticleCloudCompare(resolved));
    // Must come before the loop, where each Draw may use up part of the shared allowance. Patches
    // past the limit are drawn in their old puff order and get another chance in a later draw.
    StratocumulusParticleCloud::ResetRecompileCount();

    Vector3 origin(record->layerPosition[0], 0, record->layerPosition[1]);
    const Camera* contextCamera = resolved->GetCamera();
    // The edge fade of an infinite layer is centred on the camera, so the visible area follows the
    // viewer.
    if (GetIsInfinite())
        origin = contextCamera ? placementPosition * contextCamera->GetInverseBasis3x3() : placementPosition;
    double fadeLength = 0, fadeMin = 0.5;
    Configuration::GetDoubleValue("stratocumulus-particles-distance-fade-length", fadeLength);
    Configuration::GetDoubleValue("stratocumulus-particles-distance-fade-min", fadeMin);
    const ShadowMap* shadowMap = resolved->GetShadowMap();
    // A length of 0, the starting value, turns the distance fade off, and it is also off while the
    // shadow map is being rendered.
    const bool distanceFade = fadeLength > 0 && !(shadowMap && shadowMap->IsRendering());
    const BillboardMatrix orientation = billboardMatrix ? *billboardMatrix : BillboardMatrix(view);
    const Matrix3 basis = GetLocalBasis(record);
    const double layerAlpha = GetFadeAlpha(resolved) * GetAlpha();

    for (StratocumulusParticleCloud* cloud : particles->clouds) {
        // The new colours reach the screen through Recompile, so each patch is marked, culled ones
        // included; those rebuild when they are next drawn.
        if (particles->relight)
            cloud->SetDirty();
        // The view, moved to the cloud: its puffs are relative to the cloud's world position.
        const Vector3 position = Vector3(0, cloud->GetCurvatureOffset(), 0) * basis + cloud->GetWorldPosition();
        // Works on a copy, so the caller's view is not changed and one patch's translation does
        // not add to the next one's.
        Camera moved(*view, true, true);
        moved.MultiplyModelviewMatrix(TranslationMatrix(position));
        renderer->SetModelviewMatrix(moved.GetModelviewMatrix());
        double distanceFactor = 1;
        if (distanceFade) {
            // With a patch width of 5000 and a fade length of 2 the reach is 10000. At a distance
            // of 8000 the factor is 0.64, and at 5000 it would be 0.25 but is held at the minimum
            // of 0.5, so near patches are thinner without vanishing.
            const double reach = cloud->GetQuadWidth() * fadeLength;
            distanceFactor =
                std::max(fadeMin, std::min(1.0, (position - placementPosition).SquaredLength() / (reach * reach)));
        }
        const double alpha = layerAlpha * ComputeWrapFade(*cloud, origin, flag != 0, record) * distanceFactor;
        cloud->Draw(alpha, basis, particles->lightColor, atmosphere, placement, &moved, orientation, resolved);
        renderer->SetModelviewMatrix(view->GetModelviewMatrix());
    }

    // Cleared only after every patch was marked dirty; clearing it earlier would leave some
    // patches with the old light.
    particles->relight = false;
    if (replaceAmbient)
        metaball->SetAmbientColor(savedAmbient);
    billboard->SetVerticalGradient(0);
    billboard->SetSpinEnabled(true);
    billboard->SetFlattening(1);
}

double StratocumulusParticleCloudLayer::ComputeWrapFade(const StratocumulusParticleCloud& cloud, const Vector3& origin,
                                                        bool enable, CloudLayerTcsUserData* record)
{
    // A bounded layer has no jump to hide, so the fade applies to infinite and wrapping layers
    // with edge fading on and the caller's flag set.
    if (!record || !(GetIsInfinite() || GetWrapping()) || !GetFadeToEdges() || !enable)
        return 1;
    const Vector3 p = GetLocalBasis(record) * cloud.GetWorldPosition();
    const double w = cloud.GetQuadWidth();
    const double halfWidth = GetBaseWidth() / 2, halfLength = GetBaseLength() / 2;
    // The smallest of the four margins between patch and layer edge, as a share of the half
    // extent. A full patch width is taken off on each side, so the margin reaches 0 while the
    // centre is still one width inside the edge. Wrapping happens beyond that point and lands
    // where the margin is near 0 again, which hides the jump.
    const double m =
        std::min({(p.z - w - (origin.z - halfLength)) / halfLength, (origin.z + halfLength - (p.z + w)) / halfLength,
                  (p.x - w - (origin.x - halfWidth)) / halfWidth, (origin.x + halfWidth - (p.x + w)) / halfWidth, 1.0});
    const double e = Clamp(1 - m, 0, 1);
    // The fifth power keeps the layer nearly full until close to the edge: a margin of 0.5 gives
    // about 0.97, 0.1 gives about 0.41 and 0 gives 0.
    return 1 - e * e * e * e * e;
}

// Sorting among the translucent objects
// ----------------------------------------------------------------------------------

double StratocumulusParticleCloudLayer::GetDistance(const Vector3& cameraPosition, const Vector3& otherSortPosition,
                                                    const Matrix4& modelview, bool rightHanded, const Camera* camera,
                                                    ThreadCameraStreamData* context)
{
    bool forcePlanar = false;
    Configuration::GetBoolValue("stratocumulus-force-planar-sort", forcePlanar);
    // The centre of an infinite layer says little about which part lies in front of another
    // object, so its two faces are measured instead. Other layers are sorted by one point, either
    // by depth or by straight distance, to match what the context uses.
    if (GetIsInfinite() || forcePlanar)
        return PlanarDistance(cameraPosition, otherSortPosition, modelview, rightHanded, camera, context);
    const Vector3 p = GetSortPosition(camera, context);
    if (SortsByScreenDepth(context))
        return ScreenDepth(p, modelview, rightHanded);
    return StraightDistance(cameraPosition, p);
}

// Measures how far the layer lies along the line from the camera to the other object, so the two
// are compared in the same direction. The nearer of the base and top planes counts.
double StratocumulusParticleCloudLayer::PlanarDistance(const Vector3& cameraPosition, const Vector3& otherSortPosition,
                                                       const Matrix4& modelview, bool rightHanded, const Camera* camera,
                                                       ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    const Camera* contextCamera = resolved ? resolved->GetCamera() : nullptr;
    if (!camera)
        camera = contextCamera;
    const Matrix3 inverse = camera ? camera->GetInverseBasis3x3() : Matrix3();
    const double base = (GetWorldPosition(resolved) * inverse).y;
    const double top = base + GetThickness();
    const double cameraAltitude = (cameraPosition * inverse).y;
    // A camera between the two planes is inside the layer, which then sorts as nearest.
    if (cameraAltitude > base && cameraAltitude < top)
        return 0;

    const Matrix3 basis = contextCamera ? contextCamera->GetBasis3x3() : Matrix3();
    const Vector3 down = Vector3(0, -1, 0) * basis;
    const Vector3 ray = (otherSortPosition - cameraPosition).Normalized();
    const bool screenDepth = SortsByScreenDepth(resolved);
    // The distance along the view ray to the plane at `altitude`: the plane faced from below (its
    // normal pointing down), else from above.
    auto alongRay = [&](double altitude) {
        Vector3 normal = down;
        double distance = altitude;
        double facing = normal.Dot(ray);
        // A ray almost parallel to the plane fails for both normals and returns the far distance.
        // This also keeps the division below away from zero.
        if (!(facing < kFacingLimit)) {
            normal = -down;
            distance = -altitude;
            facing = normal.Dot(ray);
            if (!(facing < kFacingLimit))
                return kNoHitDistance;
        }
        // Solves normal * point + distance = 0 along the ray. For a camera at height 500, a plane
        // at 2000 and a ray straight up, the facing is -1 and t is -(-500 + 2000) / -1 = 1500.
        const double t = -(normal.Dot(cameraPosition) + distance) / facing;
        // A negative t means the plane lies behind the camera: from height 3000 the same upward
        // ray gives -1000, which counts as no hit. The negated test also catches not-a-number.
        if (!(t >= 0))
            return kNoHitDistance;
        const Vector3 hit = cameraPosition + ray * t;
        if (screenDepth) {
            // Depth in front of the camera: view-space z, negated in a right-handed frame.
            const double z = (modelview * hit).z;
            return rightHanded ? -z : z;
        }
        return (hit - cameraPosition).Length();
    };
    // If one plane is missed and the other is hit nearer than the far distance, the hit decides;
    // if both are missed, the layer sorts at the far distance.
    return std::min(alongRay(base), alongRay(top));
}

}  // namespace Nimbara
