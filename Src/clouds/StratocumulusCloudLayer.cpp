/*
 * Builds a stratocumulus deck as a grid of cells, turns the grid into a volume texture with two
 * bytes a cell, and saves, restores, moves and point-tests the result. SeedClouds drives the
 * build: it sizes the grid, stamps the generator's clouds into it as growth probabilities, runs
 * the growth steps, trims empty levels, uploads the volume and frees the cells. The cells and the
 * coverage map belong to the layer and serve one seeding, while the volume bytes, texture and box
 * buffers live in a record for each context. Serialize and Unserialize work from that record and
 * must agree field by field. Positions change between world axes and the layer's own axes through
 * the context camera's basis.
 */
#include "clouds/StratocumulusCloudLayer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/RendererInterface.h>

#include "clouds/CloudGenerator.h"
#include "clouds/CloudGeneratorFactory.h"
#include "clouds/CloudLayerTcsUserData.h"
#include "clouds/CloudStreamFields.h"
#include "clouds/LayerAnchor.h"
#include "clouds/StratocumulusCloud.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/ConfigurationValues.h"
#include "core/TextureManager.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/StratocumulusShaders.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <istream>
#include <new>
#include <ostream>

namespace Nimbara {

namespace {

// The grid stays within what a volume texture can hold on common hardware along each axis, and
// within 8 million cells (128 MB of cells while seeding, 16 MB of texture) in all.
constexpr double kMaxCellsPerAxis = 2048;
constexpr double kMaxCells = 8.0 * 1024 * 1024;
// A generator run ends after this many sizes even if it has not reached its coverage (sizes too
// small to add up to it would otherwise keep it going for ever).
constexpr int kMaxCloudsPerRun = 100000;
// Limits on what a saved block may claim: the box has 8 vertices and 48 indices; a few more are
// accepted, nothing that could exhaust memory.
constexpr std::int32_t kMaxSavedVertices = 1 << 16;
constexpr std::int32_t kMaxSavedIndices = 1 << 18;

// int(x) truncating toward zero, limited to +-2^30 so that sums of two such values stay in range.
int TruncToInt(double x)
{
    constexpr double kLimit = 1073741824.0;
    // The negated comparison also catches NaN, which alone differs from itself and becomes 0. Both
    // limits are tested before the cast because converting an out-of-range double to int is
    // undefined.
    if (!(x > -kLimit))
        return x != x ? 0 : -static_cast<int>(kLimit);
    if (x >= kLimit)
        return static_cast<int>(kLimit);
    return static_cast<int>(x);
}

// Little-endian fields, written and read byte by byte.
using CloudStreamFields::AllFinite;
using CloudStreamFields::GetDouble;
using CloudStreamFields::GetFloat;
using CloudStreamFields::GetInt32;
using CloudStreamFields::GetVector;
using CloudStreamFields::PutDouble;
using CloudStreamFields::PutFloat;
using CloudStreamFields::PutInt32;
using CloudStreamFields::PutUInt32;
using CloudStreamFields::PutVector;

// Reads `count` bytes in chunks, so that a block claiming more than the stream holds fails before
// much memory is taken.
bool GetBytes(std::istream& stream, size_t count, NbVector<unsigned char>& bytes)
{
    // A count of 0 succeeds without touching the stream. After a failed read the vector still
    // holds the partly filled chunk, so the caller must discard it.
    constexpr size_t kChunk = 65536;
    bytes.clear();
    while (bytes.size() < count) {
        const size_t chunk = std::min(kChunk, count - bytes.size());
        const size_t at = bytes.size();
        bytes.resize(at + chunk);
        if (!stream.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(chunk)))
            return false;
    }
    return true;
}

void PutVertex(std::ostream& stream, const Vertex& v)
{
    // This order is the one VertexFromBytes takes apart again. A record is 12 floats of 4 bytes,
    // 48 bytes, and Unserialize steps through the block by sizeof(Vertex), so a field added to
    // Vertex has to be matched here and in the reader.
    const float fields[12] = {v.x, v.y, v.z, v.w, v.r, v.g, v.b, v.a, v.u, v.v, v.s, v.t};
    for (float f : fields)
        PutFloat(stream, f);
}

// The twelve floats of a saved vertex, in record order.
void VertexFieldsFromBytes(const unsigned char* bytes, float (&fields)[12])
{
    for (int i = 0; i < 12; ++i) {
        // The bits are put together from the lowest byte up, whatever the host's byte order, then
        // copied with memcpy to avoid reading an integer through a float pointer. Bytes 00 00 80
        // 3F give 0x3F800000, which is 1.0.
        std::uint32_t bits = 0;
        for (int b = 0; b < 4; ++b)
            bits |= static_cast<std::uint32_t>(bytes[4 * i + b]) << (8 * b);
        std::memcpy(&fields[i], &bits, sizeof(float));
    }
}

bool VertexBytesFinite(const unsigned char* bytes)
{
    float fields[12] = {};
    VertexFieldsFromBytes(bytes, fields);
    for (float field : fields)
        if (!std::isfinite(field))
            return false;
    return true;
}

Vertex VertexFromBytes(const unsigned char* bytes)
{
    float fields[12] = {};
    VertexFieldsFromBytes(bytes, fields);
    Vertex v{};
    v.SetPosition(fields[0], fields[1], fields[2], fields[3]);
    v.r = fields[4];
    v.g = fields[5];
    v.b = fields[6];
    v.a = fields[7];
    v.u = fields[8];
    v.v = fields[9];
    v.s = fields[10];
    v.t = fields[11];
    return v;
}

}  // namespace

// Twelve strips of four indices, two triangles each. The faces fix the vertex numbering: 0, 3, 4,
// 7 lie on the bottom, 0 to 3 on the +z side and 0, 1, 4, 5 on the -x side, so vertex 0 is the
// bottom corner at -x, +z. Code that fills the eight box vertices has to keep to this numbering.
const unsigned int StratocumulusCloudLayer::kBoxIndices[48] = {
    // Seen from outside: bottom, top, +z side, -z side, -x side, +x side.
    0, 4, 3, 7, 2, 6, 1, 5, 3, 2, 0, 1, 4, 5, 7, 6, 0, 1, 4, 5, 7, 6, 3, 2,
    // Seen from inside: each strip above with the opposite winding.
    3, 7, 0, 4, 1, 5, 2, 6, 2, 3, 1, 0, 7, 6, 4, 5, 4, 5, 0, 1, 3, 2, 7, 6};

// The per-context record ------------------------------------------------------------------------------------------

BufferUsage StratocumulusCloudLayerTcsUserData::BoxBufferUsage(ThreadCameraStreamData* context)
{
    BufferUsage usage;
    usage.createNow = true;
    usage.dynamic = true;
    usage.offsetCount = 1;
    usage.perFrame = false;
    // The answer holds for the moment of the call: a context whose renderer has not been created
    // gets the plain settings with one offset. Unserialize asks again when it builds replacement
    // buffers.
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (renderer && renderer->GetIsVulkan()) {
        usage.offsetCount = 50;
        usage.perFrame = true;
    }
    return usage;
}

StratocumulusCloudLayerTcsUserData::StratocumulusCloudLayerTcsUserData(StratocumulusCloudLayer* owner,
                                                                       ThreadCameraStreamData* owningContext)
    : layer(owner), context(owningContext)
{
    Atmosphere* atmosphere = layer ? layer->GetAtmosphere() : nullptr;
    // With shared textures the noise volume comes from the atmosphere's default context, otherwise
    // from the record's own. The texture stays with the texture manager, which is why the
    // destructor does not release it.
    ThreadCameraStreamData* textureSource = context;
    if (atmosphere && atmosphere->GetTexturesAreShared() && atmosphere->GetDefaultThreadCameraStreamData())
        textureSource = atmosphere->GetDefaultThreadCameraStreamData();
    if (textureSource && textureSource->GetTextureManager())
        noiseTexture = textureSource->GetTextureManager()->GetNoiseVolumeTexture();
    if (!context)
        return;
    const BufferUsage usage = BoxBufferUsage(context);
    // Either buffer can end up null when memory runs out, so code using the record tests the
    // pointers first, as Serialize and SeedClouds do.
    vertexBuffer =
        new (std::nothrow) VertexBuffer(8, RendererObjectName("StratocumulusCloudLayer::VertexBuffer"), context, usage);
    indexBuffer =
        new (std::nothrow) IndexBuffer(48, RendererObjectName("StratocumulusCloudLayer::IndexBuffer"), context, usage);
}

StratocumulusCloudLayerTcsUserData::~StratocumulusCloudLayerTcsUserData()
{
    delete vertexBuffer;
    delete indexBuffer;
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    // The volume texture belongs to this record and can be released only through the renderer that
    // loaded it; without a renderer the handle is simply forgotten.
    if (volumeTexture && renderer)
        renderer->ReleaseTexture(volumeTexture);
    volumeTexture = nullptr;
}

// Construction -----------------------------------------------------------------------------------------------------

StratocumulusCloudLayer::StratocumulusCloudLayer(Atmosphere* atmosphere) : CloudLayer(atmosphere), Renderable(true)
{
    const double scale = Atmosphere::unitScale;
    double voxel = ConfigDouble(NB_REQUIRED_KEY("stratocumulus-voxel-dimension"), 200);
    // Written as a negation so that NaN is clamped as well. The cell size divides the layer's
    // extents in ComputeGridSize, so zero must not get through.
    if (!(voxel >= 1)) {
        std::printf("warning: stratocumulus-voxel-dimension < 1. Verify Nimbara.config value is correct. "
                    "Clamping to 1\n");
        voxel = 1;
    }
    voxelDimension = voxel * scale;
    // Lengths are multiplied by the unit scale, while a count per volume is divided by its cube.
    // With a scale of 2, a length of 200 becomes 400 and a density of 200 becomes 200 / 8 = 25.
    dropletSize = ConfigDouble(NB_REQUIRED_KEY("stratocumulus-droplet-size"), 0.000005) * scale;
    dropletsPerCubicCm =
        ConfigDouble(NB_REQUIRED_KEY("stratocumulus-droplets-per-cubic-cm"), 200) / (scale * scale * scale);
    albedo = ConfigDouble(NB_REQUIRED_KEY("stratocumulus-albedo"), 0.9);
    extinctionProbability = ConfigDouble(NB_REQUIRED_KEY("stratocumulus-extinction-probability"), 0.1);
    transitionProbability = ConfigDouble(NB_REQUIRED_KEY("stratocumulus-transition-probability"), 0.3);
    vaporProbability = ConfigDouble(NB_REQUIRED_KEY("stratocumulus-vapor-probability"), 0.2);
    initialEvolve = ConfigInt(NB_REQUIRED_KEY("stratocumulus-initial-evolve"), 5);
    skylightTerm = ConfigDouble(NB_REQUIRED_KEY("stratocumulus-skylight-term"), 1.0);
    inscatteringTerm = ConfigDouble("stratocumulus-inscattering-term", 0.75);
    lightSamplingDistance = ConfigDouble(NB_REQUIRED_KEY("stratocumulus-light-sampling-distance"), 100) * scale;
    multipleScatteringTerm = ConfigDouble(NB_REQUIRED_KEY("stratocumulus-multiple-scattering-term"), 0.5);
    jitter = ConfigDouble(NB_REQUIRED_KEY("stratocumulus-jitter"), 50) * scale;
    // Upper limit that SetBaseWidth and SetBaseLength apply at the time they are called; a size
    // already set is not cut when this value changes, for instance through Unserialize.
    maxSize = ConfigDouble(NB_REQUIRED_KEY("stratocumulus-max-size"), 50000) * scale;
    fadeFalloff = ConfigDouble(NB_REQUIRED_KEY("stratocumulus-fade-falloff"), 5);
    lightExponent = ConfigDouble("stratocumulus-light-exponent", 1);
    moveCloudsWithWind = ConfigBool("update-stratocumulus-clouds-with-wind", false);
    // The cosines of 1 degree and 0.1 degree, about 0.99985 and 0.9999985, kept in this form so
    // that the dot product of two unit vectors can be compared with them directly.
    coarseRelightCosine = std::cos(GetPi() / 180);
    fineRelightCosine = std::cos(0.1 * GetPi() / 180);
}

StratocumulusCloudLayer::~StratocumulusCloudLayer()
{
    FreeVoxels();
    DeleteCoverageMap();
}

StratocumulusCloudLayerTcsUserData* StratocumulusCloudLayer::GetStratocumulusUserData(ThreadCameraStreamData* context)
{
    if (!context)
        return nullptr;
    // Keyed by the CloudLayer part, the key CloudLayer::DestroyContextUserData deletes.
    const void* key = static_cast<const CloudLayer*>(this);
    // The downcast holds only while whatever is stored under this layer's key is a
    // StratocumulusCloudLayerTcsUserData, so no other code may file a different record type under
    // it.
    if (TcsUserData* found = context->GetUserData(key))
        return static_cast<StratocumulusCloudLayerTcsUserData*>(found);
    // The record is made on the first request for a context and handed to that context, which then
    // keeps it. Null comes back for a null context or when memory runs out, and callers check for
    // it.
    auto* record = new (std::nothrow) StratocumulusCloudLayerTcsUserData(this, context);
    if (!record)
        return nullptr;
    context->SetUserData(key, record);
    return record;
}

// Layer-wide settings ------------------------------------------------------------------------------------------

void StratocumulusCloudLayer::SetBaseWidth(double width)
{
    CloudLayer::SetBaseWidth(std::min(width, maxSize));
}

void StratocumulusCloudLayer::SetBaseLength(double length)
{
    CloudLayer::SetBaseLength(std::min(length, maxSize));
}

bool StratocumulusCloudLayer::CullsAsWhole()
{
    return true;
}

void* StratocumulusCloudLayer::GetShader(ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    StratocumulusShaders* set = resolved ? resolved->GetStratocumulusShaders() : nullptr;
    if (!set)
        return nullptr;
    // The HDR flag is read at each call, so switching it takes effect with the next request and
    // needs no reload.
    return Atmosphere::enableHDR ? set->GetHDRShader() : set->GetShader();
}

void StratocumulusCloudLayer::ReloadShaders(ThreadCameraStreamData* context)
{
    if (ThreadCameraStreamData* resolved = ResolveContext(context))
        resolved->ReleaseStratocumulusShaders();
}

bool StratocumulusCloudLayer::DrawSetup(int, const Vector3*, const Color*, ThreadCameraStreamData*)
{
    return true;
}

bool StratocumulusCloudLayer::EndDraw(int)
{
    return true;
}

bool StratocumulusCloudLayer::SaveClouds(std::ostream&, ThreadCameraStreamData*)
{
    // Nothing is written here and RestoreClouds reads nothing back. The two must stay matched, or
    // the fields that follow in the stream would be read from the wrong place; the volume itself
    // travels through Serialize.
    return true;
}

bool StratocumulusCloudLayer::RestoreClouds(const Atmosphere&, std::istream&, ThreadCameraStreamData*)
{
    return true;
}

void StratocumulusCloudLayer::AdjustForCurvature(bool, Atmosphere*, Camera*, CloudLayerTcsUserData*) {}

void StratocumulusCloudLayer::ClearClouds(ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    // The listener is removed before the base class clears the clouds. A context whose renderer
    // has not been created skips that step.
    if (Renderer* renderer = resolved ? resolved->GetRendererIfCreated() : nullptr)
        RemoveListener(renderer->GetListener());
    CloudLayer::ClearClouds(resolved);
}

// Renderable --------------------------------------------------------------------------------------------------------

Vector3 StratocumulusCloudLayer::GetWorldPosition(ThreadCameraStreamData* context)
{
    return LayerAnchorWorldPosition(*this, ResolveContext(context));
}

Vector3 StratocumulusCloudLayer::GetSortPosition(const Camera* camera, ThreadCameraStreamData* context)
{
    double x = 0, y = 0, z = 0;
    // The base class version takes a non-const camera, hence the cast. It fills x, y and z by
    // reference.
    CloudLayer::GetSortPosition(x, y, z, const_cast<Camera*>(camera), context);
    return Vector3(x, y, z);
}

double StratocumulusCloudLayer::GetDistance(const Vector3& cameraPosition, const Vector3&, const Matrix4& modelview,
                                            bool rightHanded, const Camera* camera, ThreadCameraStreamData* context)
{
    // The position passed in by the caller is ignored; the layer's own sort position is used so
    // that sorting by distance and by GetSortPosition agree.
    const Vector3 p = GetSortPosition(camera, context);
    if (SortsByScreenDepth(context))
        return ScreenDepth(p, modelview, rightHanded);
    return StraightDistance(cameraPosition, p);
}

// Point tests ---------------------------------------------------------------------------------------------------------

bool StratocumulusCloudLayer::HasPrecipitationAtCameraPosition(Camera* camera, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    // The context must be known non-null here, because CameraUnderLayer reads the camera from it
    // when the caller passes none. A layer with no precipitation entries is answered before any
    // position is worked out.
    if (!resolved || GetPrecipitationIntensities().empty() || !GetContextEnabled(resolved))
        return false;
    double east = 0, north = 0;
    GetLayerPosition(east, north, resolved);
    return CameraUnderLayer(*this, camera, resolved, GetAdjustedBaseAltitude(resolved), east, north);
}

bool StratocumulusCloudLayer::IsInsideCloud(double x, double y, double z, ThreadCameraStreamData* context,
                                            double* depth)
{
    if (depth)
        *depth = 0;
    ThreadCameraStreamData* resolved = ResolveContext(context);
    CloudLayerTcsUserData* record = GetTcsUserData(resolved);
    if (!record)
        return false;
    const Camera* camera = resolved->GetCamera();
    const Vector3 world(x, y, z);
    // The inverse basis undoes the turn that LayerAnchorWorldPosition applies, so that y is height
    // above the layer's reference and x and z can be compared with its east and north.
    const Vector3 p = camera ? world * camera->GetInverseBasis3x3() : world;
    const double base = GetAdjustedBaseAltitude(resolved), top = base + GetThickness();
    if (p.y < base || p.y > top)
        return false;
    // In an infinite layer the whole slab counts as inside, whatever the cells hold, and the depth
    // is the distance to the nearer face. With a base at 1000, a thickness of 500 and the point at
    // 1100, it is min(400, 100) = 100.
    if (GetIsInfinite()) {
        if (depth)
            *depth = std::min(std::fabs(p.y - top), std::fabs(p.y - base));
        return true;
    }
    // The rectangle test comes before IsPointInCloud, so a point beside a bounded layer is turned
    // away without looking into the volume.
    const double east = record->layerPosition[0], north = record->layerPosition[1];
    if (p.x < east - GetBaseWidth() / 2 || p.x > east + GetBaseWidth() / 2 || p.z < north - GetBaseLength() / 2 ||
        p.z > north + GetBaseLength() / 2)
        return false;
    return IsPointInCloud(p, resolved, record, depth);
}

// Wind
// ------------------------------------------------------------------------------------------------------------------

void StratocumulusCloudLayer::MoveClouds(double dx, double dy, double dz, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    CloudLayerTcsUserData* record = GetTcsUserData(resolved);
    if (!record)
        return;
    // An infinite or wrapping layer stays where it is and gathers the wind in moveOffset; any
    // other layer is carried along by changing its own position.
    const bool follows = GetIsInfinite() || GetWrapping();
    const Vector3 d(dx, dy, dz);
    const Camera* camera = resolved->GetCamera();
    const Vector3 local = camera ? d * camera->GetInverseBasis3x3() : d;
    if (moveCloudsWithWind) {
        for (Cloud* cloud : record->clouds) {
            cloud->SetWorldPosition(cloud->GetWorldPosition(resolved) + d);
            // The local offset is measured from the layer's position. It changes only when the
            // layer stays put; when the layer moves with its clouds, the offset between them is
            // unchanged.
            if (follows)
                cloud->SetLocalOffset(cloud->GetLocalOffset() + local);
        }
    }
    if (follows) {
        moveOffset += d;
    } else {
        // The layer position is kept in the layer's own axes, east in [0] and north in [1], so it
        // takes the turned vector, while moveOffset above takes the world one.
        record->layerPosition[0] += local.x;
        record->layerPosition[1] += local.z;
        record->baseAltitude += local.y;
    }
    // The noise drifts with the wind in both cases, in world axes.
    noiseOffset += d;
}

// Seeding -----------------------------------------------------------------------------------------------------------

const StratocumulusCell* StratocumulusCloudLayer::GetCell(int i, int j, int k) const
{
    // Null for a place off the grid and also whenever no seeding is under way, since SeedClouds
    // frees the cells at its end. A pointer obtained here dies with the next trim or free.
    if (cells.empty() || !InGrid(i, j, k))
        return nullptr;
    return &cells[CellIndex(i, j, k)];
}

StratocumulusCell* StratocumulusCloudLayer::GetCell(int i, int j, int k)
{
    if (cells.empty() || !InGrid(i, j, k))
        return nullptr;
    return &cells[CellIndex(i, j, k)];
}

bool StratocumulusCloudLayer::ComputeGridSize(int& cellsX, int& cellsZ, int& cellsY) const
{
    const double v = voxelDimension;
    // Whole cells that fit, at least one. The height gets one level more, because level 0 is left
    // empty below the clouds. A layer of 30000 x 30000 x 600 with 200-unit cells gives 150 x 150 x
    // 4, or 90000 cells.
    const double x = std::max(1.0, std::trunc(GetBaseWidth() / v));
    const double z = std::max(1.0, std::trunc(GetBaseLength() / v));
    const double y = std::max(1.0, std::trunc(GetThickness() / v) + 1);
    // The limits are tested while the sizes are still doubles: a huge or infinite quotient could
    // not be cast to int, and the product could overflow one. The outputs stay untouched on
    // failure.
    if (!(x <= kMaxCellsPerAxis && z <= kMaxCellsPerAxis && y <= kMaxCellsPerAxis && x * z * y <= kMaxCells))
        return false;
    cellsX = static_cast<int>(x);
    cellsZ = static_cast<int>(z);
    cellsY = static_cast<int>(y);
    return true;
}

bool StratocumulusCloudLayer::AllocateVoxels()
{
    // The old grid goes first, so that two grids are not held in memory at the same time.
    FreeVoxels();
    int x = 0, z = 0, y = 0;
    if (!ComputeGridSize(x, z, y))
        return false;
    try {
        cells.assign(static_cast<size_t>(x) * static_cast<size_t>(z) * static_cast<size_t>(y), StratocumulusCell());
    } catch (...) {
        FreeVoxels();
        return false;
    }
    // The sizes are stored only once the cells exist, since CellIndex and InGrid rely on them
    // matching the allocation.
    nx = x;
    nz = z;
    ny = y;
    return true;
}

void StratocumulusCloudLayer::FreeVoxels()
{
    // Swapping with an empty vector gives the memory back, which clear() need not do. The sizes
    // nx, nz and ny keep their old values, so code has to test cells.empty() to learn whether a
    // grid exists.
    NbVector<StratocumulusCell>().swap(cells);
}

bool StratocumulusCloudLayer::SeedClouds(const Atmosphere& atmosphere, ThreadCameraStreamData* context)
{
    if (!atmosphere.IsInitialized())
        return false;
    ThreadCameraStreamData* resolved = context ? context : atmosphere.GetDefaultThreadCameraStreamData();
    if (!resolved || !GetTcsUserData(resolved))
        return false;

    // The multiplier scales the configured thickness once: a reseed starts again from that
    // thickness, unless the host has set another since the last seeding.
    if (seededThickness && GetThickness() == *seededThickness)
        SetThickness(configuredThickness);
    // With a configured thickness of 600, a multiplier of 2 and nothing trimmed, the first seeding
    // ends at 1200. The next one finds 1200 equal to seededThickness, goes back to 600 and ends at
    // 1200 again instead of 2400.
    configuredThickness = GetThickness();
    seededThickness.reset();

    // The grid is sized before anything changes, so that a layer too large for it stays as it was.
    int cellsX = 0, cellsZ = 0, cellsY = 0;
    if (!ComputeGridSize(cellsX, cellsZ, cellsY)) {
        std::cerr << "Nimbara: stratocumulus layer not seeded: its grid of " << GetVoxelDimension()
                  << " world-unit cells for " << GetBaseWidth() << " x " << GetBaseLength() << " x " << GetThickness()
                  << " is too large (at most " << kMaxCellsPerAxis << " cells along each axis and " << kMaxCells
                  << " in all)" << std::endl;
        return false;
    }
    // The record is created before anything is cleared, so running out of memory here leaves the
    // existing clouds in place.
    if (!GetStratocumulusUserData(resolved))
        return false;

    // Immediate mode stays on for the rest of the seeding, so a return added below has to switch
    // it off again, as the allocation failure and the normal end do.
    resolved->SetForceImmediate(true);
    ClearClouds(resolved);
    double east = 0, north = 0;
    GetLayerPosition(east, north, resolved);
    // A point in the layer's axes, not the world's; AddCloudEllipsoid adds the cloud's offset to
    // it before turning the sum to world axes.
    const Vector3 base(east, GetBaseAltitude(resolved), north);
    if (!AllocateVoxels()) {
        resolved->SetForceImmediate(false);
        return false;
    }

    Atmosphere* owner = const_cast<Atmosphere*>(&atmosphere);
    RandomNumberGenerator* random = atmosphere.GetRandomNumberGenerator();
    // Without a generator no clouds are placed, yet the steps after this block still run and give
    // the context a volume and an index buffer.
    if (CloudGenerator* generator = CloudGeneratorFactory::Create("stratocumulus")) {
        const double target = ConfigDouble("stratocumulus-density", 1) * GetDensity();
        generator->SetArea(GetBaseWidth() * GetBaseLength());
        generator->SetCoverage(target);
        generator->StartGeneration();
        // The map has to exist before the first cloud is added, because AddToCoverage ignores
        // clouds while there is none and they would be missing from the measured coverage.
        InitCoverageMap();
        double w = 0, d = 0, h = 0;
        for (int n = 0; n < kMaxCloudsPerRun && generator->GetNextCloud(w, d, h, random); ++n)
            AddCloudEllipsoid(w, d, h, base, owner, resolved);

        const int maxRuns = ConfigInt("stratocumulus-max-extra-generation-runs", 1);
        const double precision = ConfigDouble("stratocumulus-density-precision", 0.05);
        int runs = 0;
        // Clouds too small for a cell, or overlapping ones, can leave the first run short. With a
        // target of 0.8 and a precision of 0.05, extra runs start while coverage is below 0.76 and
        // stop as soon as it reaches 0.8. If the map could not be allocated, coverage reads 0 and
        // the run limit ends the loop.
        while (GetCoverage() < (1 - precision) * target) {
            // The count rises before the test, so a limit of 1 allows one extra run and a limit of
            // 0 allows none.
            if (++runs > maxRuns)
                break;
            generator->StartGeneration();
            for (int n = 0; n < kMaxCloudsPerRun && generator->GetNextCloud(w, d, h, random); ++n) {
                AddCloudEllipsoid(w, d, h, base, owner, resolved);
                if (GetCoverage() >= target)
                    break;
            }
        }
        DeleteCoverageMap();
        delete generator;
    }

    // The ellipsoids set probabilities only; these steps turn them into cloud. More steps let
    // activation spread further from where it began.
    for (int step = 0; step < initialEvolve; ++step)
        IncrementGrowth(random);
    // Trimming comes before the multiplier because it sets the thickness from the grid height and
    // would overwrite the scaled value. It also comes before the upload, which takes its height
    // from the trimmed grid.
    TrimExcessVoxels();
    SetThickness(ConfigDouble("stratocumulus-thickness-multiplier", 1) * GetThickness());
    seededThickness = GetThickness();
    UploadVolumeTexture(random, resolved);
    // From here on the record's volumeBytes are the lasting copy, and the much larger cells are no
    // longer needed.
    FreeVoxels();

    const Camera* camera = resolved->GetCamera();
    // A temporary camera with the context camera's handedness and axes, used with a camera
    // position at the origin, so that the bounding box does not depend on where the viewer stands
    // during seeding.
    Camera placement(camera ? camera->GetIsRightHanded() : true);
    if (camera) {
        placement.SetUpVector(camera->GetUpVector());
        placement.SetRightVector(camera->GetRightVector());
    }
    const CameraPosition origin(Vector3(0, 0, 0));
    ComputeBoundingBox(owner, &placement, &placement, &origin, resolved);

    StratocumulusCloudLayerTcsUserData* record = GetStratocumulusUserData(resolved);
    // The constructor creates the index buffer without filling it, so the strips are written here.
    // The unlock follows a successful lock even when no index pointer was returned.
    if (record && record->indexBuffer && record->indexBuffer->LockBuffer()) {
        if (unsigned int* indices = record->indexBuffer->GetIndices())
            std::copy(kBoxIndices, kBoxIndices + 48, indices);
        record->indexBuffer->UnlockBuffer();
    }

    // Both variants are requested while immediate mode is still on; the results are not needed
    // here, and GetShader picks one of them later by the HDR flag.
    if (StratocumulusShaders* shaders = resolved->GetStratocumulusShaders()) {
        shaders->GetShader();
        shaders->GetHDRShader();
    }
    resolved->SetForceImmediate(false);
    return true;
}

void StratocumulusCloudLayer::AddCloudEllipsoid(double width, double depth, double height, const Vector3& base,
                                                Atmosphere* atmosphere, ThreadCameraStreamData* context)
{
    const double v = voxelDimension;
    // A cloud has to be larger than one cell in each direction, and a NaN size fails the test too.
    // This also guarantees that H below is at least 1, so the division by H2 is defined.
    if (!(width > v && depth > v && height > v))
        return;
    RandomNumberGenerator* random = atmosphere ? atmosphere->GetRandomNumberGenerator() : nullptr;
    // Clouds go onto the grid of a seeding; there is none outside SeedClouds.
    if (cells.empty() || !random || !context)
        return;
    // Half the width in whole cells, rounded down. With 200-unit cells a width of 1000 gives 5
    // cells and hx = 2. A width of 300 gives 1 cell and hx = 0; the range from i0 to i1 is then
    // empty, so the division by hx2 = 0 is not reached.
    const int hx = static_cast<int>(static_cast<unsigned int>(TruncToInt(width / v)) >> 1);
    const int H = TruncToInt(height / v);
    const int hz = static_cast<int>(static_cast<unsigned int>(TruncToInt(depth / v)) >> 1);

    int ci = 0, cj = 0;
    if (GetIsInfinite()) {
        ci = static_cast<int>(random->UniformRandomIntRange(0, static_cast<unsigned int>(nx)));
        cj = static_cast<int>(random->UniformRandomIntRange(0, static_cast<unsigned int>(nz)));
    } else {
        // A cloud wider than the grid has no centre that keeps it off the border; its upper bound
        // is held at 0 instead of wrapping round to a huge unsigned value.
        const int hiX = std::max(0, nx - hx - 1), hiZ = std::max(0, nz - hz - 1);
        // With nx = 100 and hx = 5 the centre lies between 6 and 94. At 6 the cloud fills columns
        // 1 to 10 and at 94 columns 89 to 98, so the border columns 0 and 99 stay clear.
        ci = static_cast<int>(
            random->UniformRandomIntRange(static_cast<unsigned int>(hx + 1), static_cast<unsigned int>(hiX)));
        cj = static_cast<int>(
            random->UniformRandomIntRange(static_cast<unsigned int>(hz + 1), static_cast<unsigned int>(hiZ)));
    }

    // The offset from the layer's centre, one cell up because clouds stand on level 1. With a
    // width of 30000 and 200-unit cells, ci = 75 gives 75 * 200 - 15000 = 0, the middle.
    const Vector3 offset(ci * v - GetBaseWidth() / 2, v, cj * v - GetBaseLength() / 2);
    const Camera* camera = context->GetCamera();
    const Vector3 local = base + offset;
    StratocumulusCloud* cloud = new (std::nothrow) StratocumulusCloud(this, random->UniformRandomDouble());
    if (!cloud)
        return;
    cloud->SetWorldPosition(camera ? local * camera->GetBasis3x3() : local);
    cloud->SetLocalOffset(offset);
    // Position and size must be set before AddToCoverage, which reads both back from the cloud to
    // find its footprint.
    cloud->SetSize(width, depth, height);
    AddCloud(cloud, context);
    AddToCoverage(cloud, context);

    // w = 1 - (dj²/hz² + di²/hx² + dk²/H²): a half-ellipsoid standing on level 1, 1 at its centre.
    const double hx2 = static_cast<double>(static_cast<std::uint32_t>(hx) * static_cast<std::uint32_t>(hx));
    const double hz2 = static_cast<double>(static_cast<std::uint32_t>(hz) * static_cast<std::uint32_t>(hz));
    const double H2 = static_cast<double>(static_cast<std::uint32_t>(H) * static_cast<std::uint32_t>(H));
    // The part of an ellipsoid that reaches past the grid is cut off here, which keeps CellIndex
    // in range. The upper ends are exclusive for columns and inclusive for levels.
    const int i0 = std::max(0, ci - hx), i1 = std::min(nx, ci + hx);
    const int j0 = std::max(0, cj - hz), j1 = std::min(nz, cj + hz);
    const int k1 = std::min(ny - 1, H);
    for (int i = i0; i < i1; ++i) {
        for (int j = j0; j < j1; ++j) {
            for (int k = 1; k <= k1; ++k) {
                const double di = i - ci, dj = j - cj, dk = k - 1;
                const double w = 1 - (dj * dj / hz2 + di * di / hx2 + dk * dk / H2);
                // A negative weight means the cell lies outside the ellipsoid; it keeps whatever
                // an earlier cloud gave it.
                if (!(w >= 0 && w <= 1))
                    continue;
                // Humidity and activation are likeliest at the centre and extinction at the rim.
                // For di = 3, dj = 0, dk = 2, hx = 5 and H = 4, w = 1 - (9/25 + 4/16) = 0.39, so
                // probabilities of 0.2, 0.3 and 0.1 become 0.078, 0.117 and 0.061. Where clouds
                // overlap, the later one replaces the values.
                StratocumulusCell& cell = cells[CellIndex(i, j, k)];
                cell.humidityProbability = static_cast<float>(w * vaporProbability);
                cell.activationProbability = static_cast<float>(w * transitionProbability);
                cell.extinctionProbability = static_cast<float>((1 - w) * extinctionProbability);
            }
        }
    }
}

// Coverage map
// ----------------------------------------------------------------------------------------------------------

void StratocumulusCloudLayer::InitCoverageMap()
{
    DeleteCoverageMap();
    const double v = voxelDimension;
    // One byte for each column of cells seen from above, rows running along x. Unlike
    // ComputeGridSize there is no minimum of one, so a layer narrower than a cell gets an empty
    // map and a coverage of 0.
    coverageRowLength = std::max(0, TruncToInt(GetBaseWidth() / v));
    coverageRows = std::max(0, TruncToInt(GetBaseLength() / v));
    const double count = static_cast<double>(coverageRowLength) * coverageRows;
    coveredCells = 0;
    // The size is checked as a double before it is cast. coverageCells is still 0 from
    // DeleteCoverageMap, so a map that is too large simply reads as no coverage.
    if (!(count <= kMaxCells)) {
        coverageRowLength = coverageRows = 0;
        return;
    }
    coverageCells = static_cast<int>(count);
    try {
        coverageMap.assign(static_cast<size_t>(coverageCells), 0);
    } catch (...) {
        DeleteCoverageMap();
    }
}

void StratocumulusCloudLayer::AddToCoverage(Cloud* cloud, ThreadCameraStreamData* context)
{
    if (!cloud || coverageMap.empty() || coverageRowLength <= 0)
        return;
    ThreadCameraStreamData* resolved = ResolveContext(context);
    const Camera* camera = resolved ? resolved->GetCamera() : nullptr;
    const Vector3 world = cloud->GetWorldPosition(resolved);
    const Vector3 p = camera ? world * camera->GetInverseBasis3x3() : world;
    double east = 0, north = 0;
    GetLayerPosition(east, north, resolved);
    const double v = voxelDimension;
    // Distances from the layer's corner at lowest x and z. For a cloud placed by AddCloudEllipsoid
    // they lead back, but for rounding, to the ci and cj it was given.
    const double x = p.x - (east - GetBaseWidth() / 2);
    const double z = p.z - (north - GetBaseLength() / 2);
    double w = 0, d = 0, h = 0;
    cloud->GetSize(w, d, h);
    const std::int64_t ci = TruncToInt(x / v), cj = TruncToInt(z / v);
    // The same half extents as in AddCloudEllipsoid, but the footprint is counted as a full
    // rectangle, not an ellipse. 64-bit values keep j * R + i from overflowing.
    const std::int64_t a = TruncToInt(w / v) / 2, b = TruncToInt(d / v) / 2;
    const std::int64_t R = coverageRowLength, cellCount = coverageCells;
    // Index j R + i over the footprint; a footprint past a side continues on the neighbouring row,
    // and only indices outside the whole map are dropped. The rows are limited to those that can
    // reach the map, and each row to its indices inside it.
    const std::int64_t jFirst = std::max(cj - b, -(ci + a) / R - 1);
    const std::int64_t jEnd = std::min(cj + b, (cellCount - (ci - a)) / R + 2);
    // With R = 10, 100 cells, a centre at (5, 5) and a = b = 2, rows 3 to 6 and columns 3 to 6 are
    // marked, 16 cells. With the centre at column 9 the columns run from 7 to 10, and column 10 of
    // row 5 is index 60, the start of row 6.
    for (std::int64_t j = jFirst; j < jEnd; ++j) {
        const std::int64_t iFirst = std::max(ci - a, -j * R);
        const std::int64_t iEnd = std::min(ci + a, cellCount - j * R);
        for (std::int64_t i = iFirst; i < iEnd; ++i) {
            unsigned char& mark = coverageMap[static_cast<size_t>(j * R + i)];
            // A cell is counted the first time it is marked, so overlapping clouds do not raise
            // the coverage twice.
            if (!mark) {
                mark = 1;
                ++coveredCells;
            }
        }
    }
}

float StratocumulusCloudLayer::GetCoverage() const
{
    // Having no map gives 0, which also avoids a division by zero.
    if (coverageCells <= 0)
        return 0.0f;
    return static_cast<float>(coveredCells) / static_cast<float>(coverageCells);
}

void StratocumulusCloudLayer::DeleteCoverageMap()
{
    // The memory is given back at once, and the counters are cleared with it so that GetCoverage
    // cannot report on a map that is gone.
    NbVector<unsigned char>().swap(coverageMap);
    coverageCells = coveredCells = 0;
    coverageRowLength = coverageRows = 0;
}

// Growth
// -----------------------------------------------------------------------------------------------------------------

void StratocumulusCloudLayer::IncrementGrowth(RandomNumberGenerator* random)
{
    if (cells.empty() || !random)
        return;
    // Places off the grid count as not activated, so the neighbour tests below need no bounds
    // checks of their own.
    auto activated = [this](int i, int j, int k) {
        return InGrid(i, j, k) && (cells[CellIndex(i, j, k)].flags & StratocumulusCell::kActivation) != 0;
    };
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < nz; ++j) {
            // Growth starts at level 1, which leaves level 0 as it was allocated.
            for (int k = 1; k < ny; ++k) {
                // The six direct neighbours count, and also the cells two away along x and z and
                // two below, but not two above. Activation can therefore climb two levels from one
                // cell but descend only one.
                const bool neighbour = activated(i + 1, j, k) || activated(i - 1, j, k) || activated(i, j + 1, k) ||
                                       activated(i, j - 1, k) || activated(i, j, k + 1) || activated(i, j, k - 1) ||
                                       activated(i + 2, j, k) || activated(i - 2, j, k) || activated(i, j + 2, k) ||
                                       activated(i, j - 2, k) || activated(i, j, k - 2);
                // Cells are updated in place. Neighbours visited earlier in the sweep already show
                // their new state and later ones their old state, so changing the loop order
                // changes the clouds that result.
                StratocumulusCell& cell = cells[CellIndex(i, j, k)];
                const bool act = (cell.flags & StratocumulusCell::kActivation) != 0;
                const bool humid = (cell.flags & StratocumulusCell::kHumidity) != 0;
                const bool cloud = (cell.flags & StratocumulusCell::kCloud) != 0;
                // The three random numbers are drawn for each cell whatever its state, so the
                // number drawn in a step depends on the grid size alone. Skipping one would shift
                // the sequence for the cells that follow.
                const double r1 = random->UniformRandomDouble();
                // A humid cell beside an activated one becomes activated. An activated cell falls
                // back on the next step unless its own draw renews it, and the activation uses up
                // its humidity below.
                const bool newAct = (!act && humid && neighbour) || r1 < cell.activationProbability;
                const double r2 = random->UniformRandomDouble();
                const bool newHumid = (humid && !act) || r2 < cell.humidityProbability;
                const double r3 = random->UniformRandomDouble();
                // Cloud forms from the activation held before this step, so a cell needs one step
                // to activate and another to turn to cloud. Cloud then lasts until a draw falls to
                // its extinction probability or below.
                const bool newCloud = (cloud || act) && r3 > cell.extinctionProbability;
                cell.flags = static_cast<uint8_t>((newCloud ? StratocumulusCell::kCloud : 0) |
                                                  (newAct ? StratocumulusCell::kActivation : 0) |
                                                  (newHumid ? StratocumulusCell::kHumidity : 0));
            }
        }
    }
}

void StratocumulusCloudLayer::TrimExcessVoxels()
{
    if (cells.empty())
        return;
    // The highest level holding cloud in any column. Each scan runs downward and stops at the best
    // level so far, since lower cells could not raise it.
    int top = 0;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < nz; ++j)
            for (int k = ny - 1; k > top; --k)
                if (cells[CellIndex(i, j, k)].flags & StratocumulusCell::kCloud) {
                    top = k;
                    break;
                }
    if (top >= ny - 2)
        return;
    // One empty level is kept above the highest cloud. With ny = 10 and top = 5 there remain 7
    // levels, 0 to 6, and with 200-unit cells a thickness of 1400. With top at 8 or 9 there is
    // nothing to cut, and a grid without cloud shrinks to two levels.
    const int newNy = top + 2;
    NbVector<StratocumulusCell> trimmed;
    try {
        trimmed.resize(static_cast<size_t>(nx) * static_cast<size_t>(nz) * static_cast<size_t>(newNy));
    } catch (...) {
        // Nothing has been changed yet, so the untrimmed grid remains valid and merely taller than
        // needed.
        return;
    }
    // Levels lie next to each other in memory, so a new height changes the place of nearly all
    // cells. The target index is written out with newNy because CellIndex goes by ny, which must
    // keep the old height until the copy is done.
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < nz; ++j)
            for (int k = 0; k < newNy; ++k)
                trimmed[(static_cast<size_t>(i) * static_cast<size_t>(nz) + static_cast<size_t>(j)) *
                            static_cast<size_t>(newNy) +
                        static_cast<size_t>(k)] = cells[CellIndex(i, j, k)];
    // Cells, height and thickness change together; leaving one behind would make CellIndex or the
    // drawn box disagree with the grid.
    cells.swap(trimmed);
    ny = newNy;
    SetThickness(newNy * voxelDimension);
}

// The volume texture
// -----------------------------------------------------------------------------------------------------

void StratocumulusCloudLayer::UploadVolumeTexture(RandomNumberGenerator* random, ThreadCameraStreamData* context)
{
    StratocumulusCloudLayerTcsUserData* record = GetStratocumulusUserData(context);
    if (!record || cells.empty())
        return;
    const size_t count = static_cast<size_t>(nx) * static_cast<size_t>(nz) * static_cast<size_t>(ny);
    try {
        // Two bytes a cell: cloud, 0 or 255, then light. The densities have one float for each
        // cell.
        record->volumeBytes.assign(2 * count, 0);
        record->cellDensities.assign(count, 1.0f);
    } catch (...) {
        // The sizes are set to 0 together with the emptied arrays, so Serialize then announces no
        // grid instead of bytes it does not have.
        NbVector<unsigned char>().swap(record->volumeBytes);
        NbVector<float>().swap(record->cellDensities);
        record->nx = record->nz = record->ny = 0;
        return;
    }
    record->nx = nx;
    record->nz = nz;
    record->ny = ny;
    // The light bytes are all 0 now and the grid may have another height: the next sweep lights
    // the whole volume afresh.
    record->relightNow = true;
    record->sliceCounter = 0;
    size_t n = 0;
    // The texture runs along x fastest, then z, then height, while the cells run along height
    // fastest. Byte pair n belongs to i + nx * (j + nz * k), so the two layouts cannot be copied
    // as a block.
    for (int k = 0; k < ny; ++k) {
        for (int j = 0; j < nz; ++j) {
            for (int i = 0; i < nx; ++i, ++n) {
                record->volumeBytes[2 * n] = (cells[CellIndex(i, j, k)].flags & StratocumulusCell::kCloud) ? 255 : 0;
                record->volumeBytes[2 * n + 1] = 0;
                // A slight variation from cell to cell: a draw of 0.5 gives 0.95. Without a
                // generator the density is 1.
                record->cellDensities[n] = 1.0f - 0.1f * (random ? random->UniformRandomFloat() : 0.0f);
            }
        }
    }
    // Without a renderer the bytes are still kept, so the context can be saved although it has no
    // texture.
    Renderer* renderer = context->GetRenderer();
    if (!renderer)
        return;
    if (record->volumeTexture)
        renderer->ReleaseTexture(record->volumeTexture);
    // Cleared before loading, so that a failed load leaves null and the destructor does not
    // release the old texture a second time.
    record->volumeTexture = nullptr;
    void* texture = nullptr;
    if (renderer->Load3DTextureLA(record->volumeBytes.data(), nx, nz, ny, &texture, GetIsInfinite(), GetIsInfinite(),
                                  false, RendererObjectName("Nimbara::Stratocumulus Cloud Layer Volume Texture")))
        record->volumeTexture = texture;
}

// Persistence ---------------------------------------------------------------------------------------------------------

bool StratocumulusCloudLayer::Serialize(std::ostream& stream, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    StratocumulusCloudLayerTcsUserData* record = GetStratocumulusUserData(resolved);
    if (!record)
        return false;
    // These twelve doubles are values[0] to values[11] in Unserialize, in this order. The fade
    // falloff, light exponent and wind switch are not written and keep the values the loading
    // layer took from its configuration.
    PutDouble(stream, voxelDimension);
    PutDouble(stream, lightSamplingDistance);
    PutDouble(stream, multipleScatteringTerm);
    PutDouble(stream, dropletSize);
    PutDouble(stream, skylightTerm);
    PutDouble(stream, dropletsPerCubicCm);
    PutDouble(stream, albedo);
    PutDouble(stream, extinctionProbability);
    PutDouble(stream, transitionProbability);
    PutDouble(stream, vaporProbability);
    PutDouble(stream, jitter);
    PutDouble(stream, maxSize);
    PutInt32(stream, initialEvolve);
    // The grid size of the context's own volume, so that the block always holds the bytes it
    // announces (another context may have been seeded since).
    PutInt32(stream, record->nx);
    PutInt32(stream, record->nz);
    PutInt32(stream, record->ny);
    PutDouble(stream, inscatteringTerm);
    PutVector(stream, moveOffset);
    PutVector(stream, noiseOffset);
    PutFloat(stream, record->lightColor.r);
    PutFloat(stream, record->lightColor.g);
    PutFloat(stream, record->lightColor.b);
    PutFloat(stream, record->lightColor.a);
    PutVector(stream, record->worldLightDirection);
    PutVector(stream, record->lightDirection);
    PutVector(stream, record->originTexCoords);

    VertexBuffer* vertices = record->vertexBuffer;
    const bool verticesLocked = vertices && vertices->LockBuffer();
    const Vertex* vertexData = verticesLocked ? vertices->GetVertices() : nullptr;
    // A missing or unlockable buffer is written as a count of 0, which keeps the fields after it
    // in place; the reader then leaves its own buffer alone.
    PutInt32(stream, vertexData ? vertices->GetCount() : 0);
    if (vertexData)
        for (int i = 0; i < vertices->GetCount(); ++i)
            PutVertex(stream, vertexData[i]);
    // The unlock depends on the lock having succeeded, not on a data pointer having been returned,
    // so a locked buffer is not left locked.
    if (verticesLocked)
        vertices->UnlockBuffer();

    IndexBuffer* indices = record->indexBuffer;
    const bool indicesLocked = indices && indices->LockBuffer();
    const unsigned int* indexData = indicesLocked ? indices->GetIndices() : nullptr;
    PutInt32(stream, indexData ? indices->GetCount() : 0);
    if (indexData)
        for (int i = 0; i < indices->GetCount(); ++i)
            PutUInt32(stream, indexData[i]);
    if (indicesLocked)
        indices->UnlockBuffer();

    const size_t volumeSize =
        2 * static_cast<size_t>(record->nx) * static_cast<size_t>(record->nz) * static_cast<size_t>(record->ny);
    if (volumeSize > 0 && record->volumeBytes.size() == volumeSize)
        stream.write(reinterpret_cast<const char*>(record->volumeBytes.data()),
                     static_cast<std::streamsize>(volumeSize));
    // A failed stream stays failed, so this one test covers all the writes above. The base record
    // follows last, and Unserialize reads it last as well.
    if (!stream)
        return false;
    return CloudLayer::Serialize(stream, resolved);
}

bool StratocumulusCloudLayer::Unserialize(const Atmosphere& atmosphere, std::istream& stream,
                                          ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved)
        return false;

    // The whole block is read and checked first; the layer changes only once the base record has
    // been read back too.
    double values[12] = {};
    for (double& value : values)
        if (!GetDouble(stream, value))
            return false;
    std::int32_t evolve = 0, gx = 0, gz = 0, gy = 0;
    double inscattering = 0;
    Vector3 move, noise, worldLight, light, origin;
    float colour[4] = {};
    if (!GetInt32(stream, evolve) || !GetInt32(stream, gx) || !GetInt32(stream, gz) || !GetInt32(stream, gy) ||
        !GetDouble(stream, inscattering) || !GetVector(stream, move) || !GetVector(stream, noise))
        return false;
    for (float& c : colour)
        if (!GetFloat(stream, c))
            return false;
    if (!GetVector(stream, worldLight) || !GetVector(stream, light) || !GetVector(stream, origin))
        return false;
    const double voxel = values[0];
    // Three zeros are what a context without a volume writes, and they are valid. A mix of zero
    // and positive sizes is refused.
    const bool noGrid = gx == 0 && gz == 0 && gy == 0;
    // The same limits as in ComputeGridSize. The product is formed as a double because 2048 x 2048
    // x 2048 would overflow a 32-bit integer.
    const bool grid = gx > 0 && gz > 0 && gy > 0 && gx <= kMaxCellsPerAxis && gz <= kMaxCellsPerAxis &&
                      gy <= kMaxCellsPerAxis && static_cast<double>(gx) * gz * gy <= kMaxCells;
    // The negated test turns away NaN along with zero and negative sizes, since later code divides
    // by the cell size.
    if (!(voxel > 0) || !std::isfinite(voxel) || !(noGrid || grid))
        return false;
    for (double value : values)
        if (!std::isfinite(value))
            return false;
    if (!AllFinite({inscattering, colour[0], colour[1], colour[2], colour[3]}) || !AllFinite(move) ||
        !AllFinite(noise) || !AllFinite(worldLight) || !AllFinite(light) || !AllFinite(origin))
        return false;

    std::int32_t vertexCount = 0;
    // The count is limited before it is multiplied by the vertex size, which keeps a negative or
    // enormous value from becoming a huge read.
    if (!GetInt32(stream, vertexCount) || vertexCount < 0 || vertexCount > kMaxSavedVertices)
        return false;
    NbVector<unsigned char> vertexBytes;
    if (!GetBytes(stream, static_cast<size_t>(vertexCount) * sizeof(Vertex), vertexBytes))
        return false;
    for (std::int32_t i = 0; i < vertexCount; ++i)
        if (!VertexBytesFinite(vertexBytes.data() + sizeof(Vertex) * static_cast<size_t>(i)))
            return false;
    std::int32_t indexCount = 0;
    if (!GetInt32(stream, indexCount) || indexCount < 0 || indexCount > kMaxSavedIndices)
        return false;
    NbVector<unsigned char> indexBytes;
    if (!GetBytes(stream, static_cast<size_t>(indexCount) * 4, indexBytes))
        return false;
    // Every index must name a vertex of the buffer it will be drawn with.
    const std::uint32_t vertexLimit = vertexCount > 0 ? static_cast<std::uint32_t>(vertexCount) : 8;
    for (std::int32_t i = 0; i < indexCount; ++i) {
        const unsigned char* b = indexBytes.data() + 4 * static_cast<size_t>(i);
        const std::uint32_t index = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                    static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        if (index >= vertexLimit)
            return false;
    }
    NbVector<unsigned char> volume;
    // With no grid this is 0, and GetBytes succeeds without reading.
    const size_t volumeSize = 2 * static_cast<size_t>(gx) * static_cast<size_t>(gz) * static_cast<size_t>(gy);
    if (!GetBytes(stream, volumeSize, volume))
        return false;
    if (!CloudLayer::Unserialize(atmosphere, stream, resolved))
        return false;
    StratocumulusCloudLayerTcsUserData* record = GetStratocumulusUserData(resolved);
    if (!record)
        return false;

    voxelDimension = voxel;
    lightSamplingDistance = values[1];
    multipleScatteringTerm = values[2];
    dropletSize = values[3];
    skylightTerm = values[4];
    dropletsPerCubicCm = values[5];
    albedo = values[6];
    extinctionProbability = values[7];
    transitionProbability = values[8];
    vaporProbability = values[9];
    jitter = values[10];
    maxSize = values[11];
    initialEvolve = evolve;
    // Only the sizes come back, not the seeding cells; the restored volume lives in the record.
    // GetCell therefore still returns null after a load.
    nx = gx;
    nz = gz;
    ny = gy;
    inscatteringTerm = inscattering;
    moveOffset = move;
    noiseOffset = noise;
    record->lightColor = Color(colour[0], colour[1], colour[2], colour[3]);
    record->worldLightDirection = worldLight;
    record->lightDirection = light;
    record->originTexCoords = origin;
    // An incremental sweep of the old volume cannot go on in the restored one.
    record->sliceCounter = 0;

    const BufferUsage usage = StratocumulusCloudLayerTcsUserData::BoxBufferUsage(resolved);
    if (vertexCount > 0) {
        auto* buffer = new (std::nothrow)
            VertexBuffer(vertexCount, RendererObjectName("StratocumulusCloudLayer::VertexBuffer"), resolved, usage);
        if (buffer) {
            if (buffer->LockBuffer()) {
                if (Vertex* target = buffer->GetVertices())
                    for (std::int32_t i = 0; i < vertexCount; ++i)
                        target[i] = VertexFromBytes(vertexBytes.data() + sizeof(Vertex) * static_cast<size_t>(i));
                buffer->UnlockBuffer();
            }
            // The old buffer is deleted only once a new one has been allocated, so running out of
            // memory keeps the box the record already had.
            delete record->vertexBuffer;
            record->vertexBuffer = buffer;
        }
    }
    // With no saved indices the record's own buffer stays in use, as it does for vertices; that is
    // why the index check above falls back to a limit of 8.
    if (indexCount > 0) {
        auto* buffer = new (std::nothrow)
            IndexBuffer(indexCount, RendererObjectName("StratocumulusCloudLayer::IndexBuffer"), resolved, usage);
        if (buffer) {
            if (buffer->LockBuffer()) {
                if (unsigned int* target = buffer->GetIndices())
                    for (std::int32_t i = 0; i < indexCount; ++i) {
                        const unsigned char* b = indexBytes.data() + 4 * static_cast<size_t>(i);
                        target[i] = static_cast<unsigned int>(b[0]) | static_cast<unsigned int>(b[1]) << 8 |
                                    static_cast<unsigned int>(b[2]) << 16 | static_cast<unsigned int>(b[3]) << 24;
                    }
                buffer->UnlockBuffer();
            }
            delete record->indexBuffer;
            record->indexBuffer = buffer;
        }
    }

    // The swap hands over the bytes without a copy, and the previous volume is freed when the
    // local goes out of scope. The sizes below must follow at once, since Serialize compares them
    // with the byte count.
    record->volumeBytes.swap(volume);
    record->nx = gx;
    record->nz = gz;
    record->ny = gy;
    Renderer* renderer = resolved->GetRenderer();
    if (renderer && record->volumeTexture)
        renderer->ReleaseTexture(record->volumeTexture);
    record->volumeTexture = nullptr;
    const size_t count = volumeSize / 2;
    // Densities are not in the stream. They are drawn anew, so a restored layer has the same cloud
    // cells and light bytes but a different fine variation.
    record->cellDensities.assign(count, 1.0f);
    RandomNumberGenerator* random = atmosphere.GetRandomNumberGenerator();
    for (size_t n = 0; n < count; ++n)
        record->cellDensities[n] = 1.0f - 0.1f * (random ? random->UniformRandomFloat() : 0.0f);
    void* texture = nullptr;
    // An empty grid loads nothing and leaves the texture null. A failed load is not reported: the
    // function still returns true, with the restored bytes in the record.
    if (renderer && count > 0 &&
        renderer->Load3DTextureLA(record->volumeBytes.data(), gx, gz, gy, &texture, GetIsInfinite(), GetIsInfinite(),
                                  false, RendererObjectName("Nimbara::Stratocumulus Cloud Layer Cloud Texture Data")))
        record->volumeTexture = texture;
    return true;
}

}  // namespace Nimbara
