#include "clouds/CumulusCloud.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "billboards/BillboardBufferProvider.h"
#include "billboards/BillboardRenderer.h"
#include "clouds/CumulusAutomatonStep.h"
#include "clouds/CumulusCloudCompilationOperation.h"
#include "clouds/CumulusCloudLayer.h"
#include "clouds/CumulusCloudRenderingParameters.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/VertexBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace Nimbara {

namespace {

// Atlas cells of the high-resolution puff atlas: the cloud tops, which do not spin, and the bases
// (cell 9 twice as often), which do.
constexpr int kTopCells[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 14, 15, 16};
constexpr int kBaseCells[] = {9, 13, 8, 9};
constexpr float kNoSpin = 1e-6f;

constexpr long long kMaxCells = CumulusCloud::kMaxCells;

// The shortest fade, seconds: a zero step interval fades voxels in or out within a millisecond
// instead of dividing by zero.
constexpr float kShortestFadeSeconds = 0.001f;

// trunc(value) as a cell count; 0 for negative or undefined values, INT_MAX beyond the int range.
int32_t CellCount(double value)
{
    if (!(value >= 0))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int32_t>(value);
}

// Picks a list entry with an inclusive random index; an index past the end (from a host generator)
// takes the last entry.
template <size_t N> int PickCell(const int (&cells)[N], RandomNumberGenerator& random)
{
    const unsigned int index = random.UniformRandomIntRange(0, static_cast<unsigned int>(N - 1));
    return cells[std::min<size_t>(index, N - 1)];
}

// Collects the quads of consecutive slots of one vertex buffer and writes each run in one update
// (of at most kQuads quads) instead of one update per quad; whatever is collected is written by
// Flush or at the end of the writer's life.
class QuadRunWriter
{
public:
    QuadRunWriter() = default;
    ~QuadRunWriter() { Flush(); }
    QuadRunWriter(const QuadRunWriter&) = delete;
    QuadRunWriter& operator=(const QuadRunWriter&) = delete;

    // The four vertices of the quad whose first vertex is `first` in `buffer`.
    void Add(VertexBuffer* buffer, int first, const Vertex* quad)
    {
        if (!buffer)
            return;
        if (buffer != current || first != start + 4 * count || count == kQuads) {
            Flush();
            current = buffer;
            start = first;
        }
        if (corners.empty())
            corners.resize(4 * kQuads);
        std::copy(quad, quad + 4, corners.begin() + 4 * count);
        ++count;
    }
    void Flush()
    {
        if (current && count > 0)
            current->Update(start, corners.data(), 4 * count, false);
        count = 0;
    }

private:
    static constexpr int kQuads = 4096;
    NbVector<Vertex> corners;
    VertexBuffer* current = nullptr;
    int start = 0;
    int count = 0;
};

// The vertex buffer holding a billboard's quad, or null.
VertexBuffer* QuadBuffer(const Billboard& billboard)
{
    const SharedVertexBuffer* shared = billboard.GetSharedVertexBuffer();
    return shared ? shared->GetVertexBuffer() : nullptr;
}

}  // namespace

CumulusCloud::CumulusCloud(CloudLayer* layer, double randomValue, bool hasBillboardShader, bool canDrawBindlessIndirect,
                           ThreadCameraStreamData* context)
    : Cloud(layer, randomValue)
{
    cumulus.hasBillboardShader = hasBillboardShader;
    cumulus.canDrawBindlessIndirect = canDrawBindlessIndirect;
    cumulus.context = context;

    bool lazy = false;
    Configuration::GetBoolValue("lazy-voxel-creation", lazy);
    // An animated layer grows its clouds all the time; creating quads on the fly would only add
    // work to every step.
    if (dynamic_cast<CumulusCloudLayer*>(layer) && layer->GetCloudAnimation())
        lazy = false;
    cumulus.lazyVoxelCreation = lazy;
    Configuration::GetIntValue("cumulus-minimum-spin-height", cumulus.minimumSpinHeight);
    Configuration::GetFloatValue("cumulus-voxel-flattening", cumulus.voxelFlattening);
    Configuration::GetBoolValue("cumulus-billboards-per-cloud", cumulus.billboardsPerCloud);
    Configuration::GetDoubleValue("billboard-world-screen-blend-factor", cumulus.billboardWorldScreenBlendFactor);

    // The voxels draw with this texture manager; make sure it exists before the first draw.
    Atmosphere* atmosphere = layer ? layer->GetAtmosphere() : nullptr;
    ThreadCameraStreamData* textureContext =
        atmosphere && atmosphere->GetTexturesAreShared() && atmosphere->GetDefaultThreadCameraStreamData()
            ? atmosphere->GetDefaultThreadCameraStreamData()
            : context;
    if (textureContext)
        (void)textureContext->GetTextureManager();
}

CumulusCloud::~CumulusCloud()
{
    FreeVoxels();
    delete cumulus.quadBatches;
    cumulus.quadBatches = nullptr;
    delete cumulus.compilationOperation;
    cumulus.compilationOperation = nullptr;
    NbVector<Voxel*>().swap(cumulus.visibleVoxels);
}

// Grid --------------------------------------------------------------------------------------------

bool CumulusCloud::Init(const CumulusCloudInit_S& init, const Atmosphere& atmosphere, ThreadCameraStreamData* context)
{
    CumulusCloudRenderingParameters* parameters = context ? context->GetCumulusCloudRenderingParameters() : nullptr;
    cumulus.fogRefreshSlot = parameters ? parameters->NextFogRefreshSlot() : 0;

    // At least 1 / factor cells across and deep, however large the configured voxel.
    double factor = 0.25;
    Configuration::GetDoubleValue("cumulus-minimum-voxel-size-factor", factor);
    double size = init.voxelSize;
    if (size > factor * init.width)
        size = factor * init.width;
    if (size > factor * init.depth)
        size = factor * init.depth;
    cumulus.voxelSize = size;
    CopyInitRecord(init);

    FreeVoxels();
    RandomNumberGenerator* random = atmosphere.GetRandomNumberGenerator();
    bool built = false;
    if (size > 0 && std::isfinite(size) && random) {
        cumulus.cellsX = CellCount(init.width / size);
        cumulus.cellsY = CellCount(init.height / size);
        cumulus.cellsZ = CellCount(init.depth / size);
        built = AllocateVoxelArrays();
    }
    if (!built) {
        cumulus.cellsX = cumulus.cellsY = cumulus.cellsZ = 0;
    } else {
        const bool hdr = context && context->GetHDREnabled();
        const double dropletsPerCubicMetre = cumulus.dropletsPerCubicCm * 100 * 100 * 100;
        // Every voxel in one block, in grid order, when it can be had; one allocation each otherwise.
        const size_t cells = static_cast<size_t>(cumulus.cellsX) * static_cast<size_t>(cumulus.cellsZ) *
                             static_cast<size_t>(cumulus.cellsY);
        cumulus.voxelBlock = cells ? static_cast<Voxel*>(Allocator::Current()->alloc(sizeof(Voxel) * cells)) : nullptr;
        cumulus.voxelBlockCount = cumulus.voxelBlock ? cells : 0;
        Voxel* place = cumulus.voxelBlock;
        auto make = [&place](auto&&... arguments) -> Voxel* {
            if (!place)
                return new (std::nothrow) Voxel(arguments...);
            return ::new (static_cast<void*>(place++)) Voxel(arguments...);
        };
        for (int x = 0; x < cumulus.cellsX && built; ++x) {
            for (int z = 0; z < cumulus.cellsZ && built; ++z) {
                for (int y = 0; y < cumulus.cellsY; ++y) {
                    Voxel* voxel = nullptr;
                    if (cumulus.lazyVoxelCreation) {
                        voxel = make(size, cumulus.dropletSize, dropletsPerCubicMetre);
                    } else {
                        const double voxelEdge = VariedVoxelSize(*random, context);
                        int cell = 0;
                        bool spin = true;
                        ChooseAtlasCell(y, false, *random, cell, spin);
                        float angle = kNoSpin;
                        float spinRate = kNoSpin;
                        if (spin)
                            RandomSpin(*random, static_cast<float>(cumulus.voxelSpinRate), angle, spinRate);
                        // The slot comes later (ReserveVertexSlots), once the cells that may
                        // hold cloud are known.
                        BillboardVertexAllocation allocation;
                        voxel = make(voxelEdge, cumulus.dropletSize, dropletsPerCubicMetre, cumulus.voxelSpinRate, cell,
                                     angle, spinRate, cumulus.hasBillboardShader, hdr, allocation);
                    }
                    if (!voxel) {
                        built = false;
                        break;
                    }
                    cumulus.voxels[x][z][y] = voxel;
                }
            }
        }
        if (!built) {
            FreeVoxels();
            cumulus.cellsX = cumulus.cellsY = cumulus.cellsZ = 0;
        }
    }

    const double margin = kExtentMarginCells * size;
    cumulus.extentX = (cumulus.cellsX + 2) * size + margin;
    cumulus.extentZ = (cumulus.cellsZ + 2) * size + margin;
    cumulus.extentY = cumulus.cellsY * size + margin;

    // Slots wait for the layer's first steps only when nothing grows after them.
    cumulus.slotsDeferred = cumulus.slotsDeferred && built && GrowthDisabled(context ? context : cumulus.context);
    if (built) {
        InitializeVoxelState(random, context);
        if (!cumulus.slotsDeferred)
            ReserveVertexSlots(context ? context->GetBillboardBufferProvider() : nullptr, true);
    }
    cumulus.voxelsChanged = true;
    return built;
}

NbVector<unsigned char> CumulusCloud::CondensableCells() const
{
    const size_t cells = static_cast<size_t>(std::max(cumulus.cellsX, 0)) *
                         static_cast<size_t>(std::max(cumulus.cellsZ, 0)) *
                         static_cast<size_t>(std::max(cumulus.cellsY, 0));
    return NbVector<unsigned char>(cells, 1);
}

void CumulusCloud::TakeDeferredVertexSlots(BillboardBufferProvider* provider)
{
    if (!cumulus.slotsDeferred)
        return;
    cumulus.slotsDeferred = false;
    if (!provider && cumulus.context)
        provider = cumulus.context->GetBillboardBufferProvider();
    ReserveVertexSlots(provider, !GrowthDisabled(cumulus.context));
}

void CumulusCloud::ReserveVertexSlots(BillboardBufferProvider* provider, bool mayGrow)
{
    if (!provider || !cumulus.voxels || cumulus.lazyVoxelCreation)
        return;
    const unsigned char held = mayGrow ? Voxel::kCloud | Voxel::kHumidity | Voxel::kActivation | Voxel::kFadingOut
                                       : Voxel::kCloud | Voxel::kFadingOut;
    const int nx = cumulus.cellsX, ny = cumulus.cellsY, nz = cumulus.cellsZ;
    const size_t cells = static_cast<size_t>(nx) * static_cast<size_t>(nz) * static_cast<size_t>(ny);
    NbVector<unsigned char> condensable = mayGrow ? CondensableCells() : NbVector<unsigned char>(cells, 0);
    if (condensable.size() != cells)
        return;
    // The cells that take a slot, in grid order.
    NbVector<Voxel*> taking;
    size_t cell = 0;
    for (int x = 0; x < nx; ++x)
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y, ++cell) {
                Voxel* voxel = cumulus.voxels[x][z][y];
                if (voxel && !voxel->HasQuad() && (condensable[cell] || (voxel->GetFlags() & held) != 0))
                    taking.push_back(voxel);
            }
    QuadRunWriter writer;
    for (size_t first = 0; first < taking.size();) {
        const size_t quads =
            std::min(taking.size() - first, static_cast<size_t>(BillboardBufferProvider::kLargestBlockQuads));
        BillboardVertexAllocation block;
        if (!provider->ReserveBlock(static_cast<int>(quads), block))
            return;
        VertexBuffer* vertices = block.buffer->GetVertexBuffer();
        for (size_t n = 0; n < quads; ++n) {
            BillboardVertexAllocation slot = block;
            slot.firstVertex += static_cast<int>(4 * n);
            // A voxel that takes nothing leaves its slot as the buffer holds it.
            Vertex quad[4];
            if (taking[first + n]->TakeSlotDeferred(slot, quad))
                writer.Add(vertices, slot.firstVertex, quad);
        }
        first += quads;
    }
}

void CumulusCloud::GiveMissingSlot(Voxel* voxel, BillboardBufferProvider* provider)
{
    if (!provider && cumulus.context)
        provider = cumulus.context->GetBillboardBufferProvider();
    // A deferred cloud's voxels take theirs together (TakeDeferredVertexSlots).
    if (!voxel || voxel->HasQuad() || cumulus.lazyVoxelCreation || !provider || cumulus.slotsDeferred)
        return;
    BillboardVertexAllocation allocation;
    if (provider->CreateObject(allocation))
        voxel->TakeSlot(allocation);
}

void CumulusCloud::CopyInitRecord(const CumulusCloudInit_S& init)
{
    cumulus.vaporProbability = init.vaporProbability;
    cumulus.transitionProbability = init.transitionProbability;
    cumulus.extinctionProbability = init.extinctionProbability;
    cumulus.initialVaporProbability = init.initialVaporProbability;
    cumulus.albedo = init.albedo;
    cumulus.dropletsPerCubicCm = init.dropletsPerCubicCm;
    cumulus.dropletSize = init.dropletSize;
    cumulus.voxelSpinRate = init.voxelSpinRate;
    cumulus.ambientScattering = init.ambientScattering;
    cumulus.ambientScatteringHiRes = init.ambientScatteringHiRes;
    cumulus.attenuation = init.attenuation;
    cumulus.attenuationHiRes = init.attenuationHiRes;
    cumulus.verticalGradient = init.verticalGradient;
    // Seconds to milliseconds, wrapped to 32 bits like the timer it is compared with.
    cumulus.timeStepIntervalMs = static_cast<uint32_t>(static_cast<long long>(init.timeStepInterval) * 1000);
}

bool CumulusCloud::AllocateVoxelArrays()
{
    FreeVoxels();
    const long long nx = cumulus.cellsX;
    const long long ny = cumulus.cellsY;
    const long long nz = cumulus.cellsZ;
    const bool fits = nx >= 0 && ny >= 0 && nz >= 0 && nx <= kMaxCells && nz <= kMaxCells && ny <= kMaxCells &&
                      nx * nz <= kMaxCells && nx * nz * ny <= kMaxCells;
    if (!fits) {
        cumulus.cellsX = cumulus.cellsY = cumulus.cellsZ = 0;
        return false;
    }
    Allocator* allocator = Allocator::Current();
    // Every level holds at least one entry, so that an empty level is still a valid block.
    auto columns = static_cast<Voxel****>(allocator->alloc(sizeof(Voxel***) * static_cast<size_t>(std::max(nx, 1LL))));
    if (!columns) {
        cumulus.cellsX = cumulus.cellsY = cumulus.cellsZ = 0;
        return false;
    }
    std::fill(columns, columns + std::max(nx, 1LL), nullptr);
    cumulus.voxels = columns;
    for (long long x = 0; x < nx; ++x) {
        auto rows = static_cast<Voxel***>(allocator->alloc(sizeof(Voxel**) * static_cast<size_t>(std::max(nz, 1LL))));
        if (!rows) {
            FreeVoxels();
            cumulus.cellsX = cumulus.cellsY = cumulus.cellsZ = 0;
            return false;
        }
        std::fill(rows, rows + std::max(nz, 1LL), nullptr);
        columns[x] = rows;
        for (long long z = 0; z < nz; ++z) {
            auto cells =
                static_cast<Voxel**>(allocator->alloc(sizeof(Voxel*) * static_cast<size_t>(std::max(ny, 1LL))));
            if (!cells) {
                FreeVoxels();
                cumulus.cellsX = cumulus.cellsY = cumulus.cellsZ = 0;
                return false;
            }
            std::fill(cells, cells + std::max(ny, 1LL), nullptr);
            rows[z] = cells;
        }
    }
    return true;
}

void CumulusCloud::FreeVoxels()
{
    // The growth step's copies of the grid go with it.
    cumulus.stepBitsCurrent = false;
    cumulus.stepBits = NbVector<unsigned char>();
    cumulus.seedLimits = NbVector<uint32_t>();
    cumulus.seedLimitsKey = NbVector<double>();
    // The visible list points into the grid.
    cumulus.visibleVoxels.clear();
    Allocator* allocator = Allocator::Current();
    if (!cumulus.voxels) {
        allocator->dealloc(cumulus.voxelBlock);
        cumulus.voxelBlock = nullptr;
        cumulus.voxelBlockCount = 0;
        return;
    }
    for (int x = 0; x < cumulus.cellsX; ++x) {
        Voxel*** rows = cumulus.voxels[x];
        if (!rows)
            continue;
        for (int z = 0; z < cumulus.cellsZ; ++z) {
            Voxel** cells = rows[z];
            if (!cells)
                continue;
            for (int y = 0; y < cumulus.cellsY; ++y) {
                Voxel* voxel = cells[y];
                if (voxel && InVoxelBlock(voxel))
                    voxel->~Voxel();
                else
                    delete voxel;
            }
            allocator->dealloc(cells);
        }
        allocator->dealloc(rows);
    }
    allocator->dealloc(cumulus.voxels);
    cumulus.voxels = nullptr;
    allocator->dealloc(cumulus.voxelBlock);
    cumulus.voxelBlock = nullptr;
    cumulus.voxelBlockCount = 0;
    cumulus.voxelsChanged = true;
}

const Voxel* CumulusCloud::GetVoxel(int x, int z, int y) const
{
    if (!cumulus.voxels || x < 0 || z < 0 || y < 0 || x >= cumulus.cellsX || z >= cumulus.cellsZ || y >= cumulus.cellsY)
        return nullptr;
    return cumulus.voxels[x][z][y];
}

Voxel* CumulusCloud::GetVoxel(int x, int z, int y)
{
    cumulus.stepBitsCurrent = false;
    return const_cast<Voxel*>(static_cast<const CumulusCloud*>(this)->GetVoxel(x, z, y));
}

void CumulusCloud::GetSize(double& width, double& depth, double& height)
{
    width = cumulus.extentX;
    depth = cumulus.extentZ;
    height = cumulus.extentY;
}

void CumulusCloud::Submit(Voxel* voxel)
{
    cumulus.visibleVoxels.push_back(voxel);
}

double CumulusCloud::VariedVoxelSize(RandomNumberGenerator& random, ThreadCameraStreamData* context) const
{
    ThreadCameraStreamData* source = context ? context : cumulus.context;
    const CumulusCloudRenderingParameters* parameters = source ? source->GetCumulusCloudRenderingParameters() : nullptr;
    const double variation = parameters ? parameters->GetVoxelSizeVariation() : 0.2;
    const double spread = cumulus.voxelSize * variation;
    return cumulus.voxelSize + spread * random.UniformRandomFloat() - spread * 0.5;
}

void CumulusCloud::ChooseAtlasCell(int y, bool lazy, RandomNumberGenerator& random, int& cell, bool& spin) const
{
    const CloudLayer* layer = GetLayer();
    if (!layer || !layer->GetHighResolution()) {
        cell = 0;
        spin = true;
        return;
    }
    // Tall clouds put the non-spinning top puffs more often the higher the level; short clouds take
    // the spinning base puffs when made at once and the top puffs when made lazily.
    bool top = lazy;
    if (cumulus.cellsY > cumulus.minimumSpinHeight)
        top = static_cast<float>(y) / static_cast<float>(cumulus.cellsY) > random.UniformRandomFloat();
    if (top) {
        cell = PickCell(kTopCells, random);
        spin = false;
    } else {
        cell = PickCell(kBaseCells, random);
        spin = true;
    }
}

void CumulusCloud::ActivateVoxel(Voxel* voxel, int y, RandomNumberGenerator& random,
                                 BillboardVertexAllocation& allocation)
{
    if (!voxel || !cumulus.lazyVoxelCreation)
        return;
    const double size = VariedVoxelSize(random, cumulus.context);
    int cell = 0;
    bool spin = true;
    ChooseAtlasCell(y, true, random, cell, spin);
    const bool hdr = cumulus.context && cumulus.context->GetHDREnabled();
    voxel->ActivateBillboard(size, cumulus.voxelSpinRate, cell, spin, random, cumulus.hasBillboardShader, hdr,
                             allocation);
    // Places the new quad.
    const Vector3f position = voxel->GetWorldPosition();
    voxel->SetWorldPosition(position);
}

Atmosphere* CumulusCloud::LayerAtmosphere() const
{
    const CloudLayer* layer = GetLayer();
    return layer ? layer->GetAtmosphere() : nullptr;
}

unsigned int CumulusCloud::CurrentTime() const
{
    const Atmosphere* atmosphere = LayerAtmosphere();
    const AtmosphericConditions* conditions = atmosphere ? atmosphere->GetConditions() : nullptr;
    const MillisecondTimer* timer = conditions ? conditions->GetMillisecondTimer() : nullptr;
    return timer ? timer->GetMilliseconds() : 0;
}

bool CumulusCloud::GrowthDisabled(ThreadCameraStreamData* context)
{
    const CumulusCloudRenderingParameters* parameters =
        context ? context->GetCumulusCloudRenderingParameters() : nullptr;
    return parameters && parameters->GetDisableCloudGrowth();
}

// Growth timing and fades ---------------------------------------------------------------------------

bool CumulusCloud::Update(unsigned long now, bool force, RandomNumberGenerator* generator,
                          BillboardBufferProvider* provider, ThreadCameraStreamData* context)
{
    CloudLayer* layer = GetLayer();
    if (!dynamic_cast<CumulusCloudLayer*>(layer))
        return false;
    if (GrowthDisabled(context ? context : cumulus.context))
        return false;
    if (!force && !layer->GetCloudAnimation())
        return false;
    if (!generator)
        return false;
    // A step needs more than one full interval: elapsed / interval > 1, which for a zero interval
    // holds for any later time and not for the same time.
    const uint32_t nowMs = static_cast<uint32_t>(now);
    const uint32_t elapsed = nowMs - cumulus.lastStepTime;
    if (elapsed <= cumulus.timeStepIntervalMs)
        return false;
    IncrementTimeStep(nowMs, generator, provider, context);
    return true;
}

float CumulusCloud::FadeSeconds() const
{
    return std::max(static_cast<float>(cumulus.timeStepIntervalMs) * 0.001f, kShortestFadeSeconds);
}

void CumulusCloud::FadeIn(const MillisecondTimer* timer)
{
    // Already shown or fading in.
    if (GetFadeState() == 2)
        return;
    cumulus.fadeStartTime = timer ? timer->GetMilliseconds() : 0;
    cumulus.stepBitsCurrent = false;
    const float rate = 1.0f / FadeSeconds();
    for (int x = 0; x < cumulus.cellsX; ++x)
        for (int z = 0; z < cumulus.cellsZ; ++z)
            for (int y = 0; y < cumulus.cellsY; ++y)
                if (Voxel* voxel = GetVoxel(x, z, y))
                    voxel->SetFadeRate(rate);
    SetFadeState(2);
    InvalidateLighting(cumulus.context);
}

void CumulusCloud::FadeOut(const MillisecondTimer* timer)
{
    // Already fading out.
    if (GetFadeState() == 3)
        return;
    cumulus.fadeStartTime = timer ? timer->GetMilliseconds() : 0;
    cumulus.stepBitsCurrent = false;
    const float rate = -1.0f / FadeSeconds();
    for (int x = 0; x < cumulus.cellsX; ++x)
        for (int z = 0; z < cumulus.cellsZ; ++z)
            for (int y = 0; y < cumulus.cellsY; ++y)
                if (Voxel* voxel = GetVoxel(x, z, y))
                    voxel->SetFadeRate(rate);
    SetFadeState(3);
    InvalidateLighting(cumulus.context);
}

// Wind shear ------------------------------------------------------------------------------------------

void CumulusCloud::ShearWithConfiguredUpdraft(const char* key, const Vector3& wind)
{
    double updraft = 10;
    Configuration::GetDoubleValue(key, updraft);
    Shear(updraft * Atmosphere::unitScale, wind, cumulus.context);
}

void CumulusCloud::Shear(double updraftSpeed, const Vector3& wind, ThreadCameraStreamData* context)
{
    // An empty grid has nothing to slant and no positions to measure.
    if (!cumulus.voxels || cumulus.cellsX <= 0 || cumulus.cellsY <= 0 || cumulus.cellsZ <= 0)
        return;
    // The wind comes in the host's axes; the voxel positions are in the cloud's own y-up frame, so
    // the wind is turned into that frame (a row vector times the inverse basis) before it moves them.
    ThreadCameraStreamData* source = context ? context : cumulus.context;
    const Camera* camera = source ? source->GetCamera() : nullptr;
    const Vector3 localWind = camera ? wind * camera->GetInverseBasis3x3() : wind;

    const double vs = cumulus.voxelSize;
    // Air rising at `speed` crosses the cloud's height h in h / speed seconds, drifting with the
    // wind meanwhile; the drift is never steeper than the cloud is wide.
    const double h = (cumulus.cellsY - 1) * vs;
    const double s = localWind.Length() * h / (cumulus.cellsX * vs);
    const double speed = std::max(s, updraftSpeed);
    // Without any rising air (zero wind and updraft) the columns stay upright.
    const double secondsPerUnit = speed > 0 ? 1.0 / speed : 0.0;
    const Vector3 centre = localWind * (h * secondsPerUnit) * 0.5;

    // The drift of each level; the cells are visited in grid order (each column in turn), so the
    // moved quads follow each other in the cloud's run of slots.
    NbVector<Vector3> offsets(static_cast<size_t>(cumulus.cellsY));
    for (int y = 0; y < cumulus.cellsY; ++y)
        offsets[static_cast<size_t>(y)] = localWind * (y * vs * secondsPerUnit) - centre;
    QuadRunWriter writer;
    double minX = 1000000, minY = 1000000, minZ = 1000000;
    double maxX = -1000000, maxY = -1000000, maxZ = -1000000;
    for (int x = 0; x < cumulus.cellsX; ++x) {
        for (int z = 0; z < cumulus.cellsZ; ++z) {
            for (int y = 0; y < cumulus.cellsY; ++y) {
                Voxel* voxel = cumulus.voxels[x][z][y];
                if (!voxel)
                    continue;
                const Vector3& offset = offsets[static_cast<size_t>(y)];
                const Vector3f& p = voxel->GetWorldPosition();
                const Vector3f moved(static_cast<float>(p.x + offset.x), static_cast<float>(p.y + offset.y),
                                     static_cast<float>(p.z + offset.z));
                Vertex quad[4];
                if (voxel->SetWorldPositionDeferred(moved, quad))
                    writer.Add(QuadBuffer(*voxel), voxel->GetFirstVertex(), quad);
                minX = std::min(minX, static_cast<double>(moved.x));
                minY = std::min(minY, static_cast<double>(moved.y));
                minZ = std::min(minZ, static_cast<double>(moved.z));
                maxX = std::max(maxX, static_cast<double>(moved.x));
                maxY = std::max(maxY, static_cast<double>(moved.y));
                maxZ = std::max(maxZ, static_cast<double>(moved.z));
            }
        }
    }
    if (maxX < minX)
        return;
    const double margin = kExtentMarginCells * vs;
    cumulus.extentX = maxX - minX + margin;
    cumulus.extentY = maxY - minY + margin;
    cumulus.extentZ = maxZ - minZ + margin;
}

// Ray test ----------------------------------------------------------------------------------------

void CumulusCloud::IntersectVoxels(const Vector3& origin, const Vector3& direction, NbVector<double>& hits,
                                   ThreadCameraStreamData* context)
{
    if (!cumulus.voxels)
        return;
    ThreadCameraStreamData* source = context ? context : cumulus.context;
    const Camera* camera = source ? source->GetCamera() : nullptr;
    // Voxel positions are in the cloud's y-up frame, the ray in the host's axes: each centre is
    // turned into the host's axes (a row vector times the basis, as the drawing does).
    const Matrix3 toHost = camera ? camera->GetBasis3x3() : Matrix3();
    const CumulusCloudRenderingParameters* parameters = source ? source->GetCumulusCloudRenderingParameters() : nullptr;
    const bool cullInterior = parameters && parameters->GetCullInteriorVoxels();
    const Vector3 position = GetWorldPosition(source);

    const double a = direction.Dot(direction);
    // A ray without a direction meets nothing.
    if (!(a > 0))
        return;
    const int nx = cumulus.cellsX, ny = cumulus.cellsY, nz = cumulus.cellsZ;
    for (int x = 0; x < nx; ++x) {
        for (int z = 0; z < nz; ++z) {
            for (int y = 0; y < ny; ++y) {
                const Voxel* voxel = cumulus.voxels[x][z][y];
                if (!voxel || !(voxel->HasFlag(Voxel::kCloud) || voxel->HasFlag(Voxel::kFadingOut)))
                    continue;
                if (cullInterior && x > 0 && x < nx - 1 && z > 0 && z < nz - 1 && y > 0 && y < ny - 1) {
                    auto isCloud = [this](int i, int k, int j) {
                        const Voxel* n = cumulus.voxels[i][k][j];
                        return n && n->HasFlag(Voxel::kCloud);
                    };
                    if (isCloud(x + 1, z, y) && isCloud(x - 1, z, y) && isCloud(x, z + 1, y) && isCloud(x, z - 1, y) &&
                        isCloud(x, z, y + 1) && isCloud(x, z, y - 1))
                        continue;
                }
                const Vector3f& p = voxel->GetWorldPosition();
                const Vector3 centre = position + Vector3(p.x, p.y, p.z) * toHost;
                const double radius = voxel->GetRadius();
                const Vector3 o = origin - centre;
                const double b = 2 * direction.Dot(o);
                const double c = o.Dot(o) - radius * radius;
                const double disc = b * b - 4 * a * c;
                if (disc < 0)
                    continue;
                // The stable form of the quadratic roots: no cancellation between b and the root.
                const double q = -0.5 * (b + (b < 0 ? -1.0 : 1.0) * std::sqrt(disc));
                double t0 = q / a;
                double t1 = q != 0 ? c / q : t0;
                if (t0 > t1)
                    std::swap(t0, t1);
                const double t = t0 < 0 ? t1 : t0;
                if (t < 0)
                    continue;
                hits.push_back(t);
            }
        }
    }
}

// Shared automaton rules ----------------------------------------------------------------------------

double CumulusCloud::FullEllipsoidWeight(int x, int y, int z) const
{
    const double hx = cumulus.cellsX / 2.0, hy = cumulus.cellsY / 2.0, hz = cumulus.cellsZ / 2.0;
    const double dx = x - hx, dy = y - hy, dz = z - hz;
    return std::max(0.0, 1.0 - (dx * dx / (hx * hx) + dy * dy / (hy * hy) + dz * dz / (hz * hz)));
}

double CumulusCloud::HalfEllipsoidWeight(int x, int y, int z) const
{
    const double hx = cumulus.cellsX / 2.0, ny = cumulus.cellsY, hz = cumulus.cellsZ / 2.0;
    const double dx = x - hx, dz = z - hz;
    const double w =
        std::max(0.0, 1.0 - (dx * dx / (hx * hx) + static_cast<double>(y) * y / (ny * ny) + dz * dz / (hz * hz)));
    // The floor of the cloud condenses most readily.
    return y == 0 ? 2 * w : w;
}

void CumulusCloud::StoreCloudBit(Voxel* voxel, bool isCloud, int y, RandomNumberGenerator& random,
                                 BillboardBufferProvider* provider)
{
    voxel->SetFlag(Voxel::kCloud, isCloud);
    // Vertex slots are only taken for a voxel the lazy activation will use.
    if (isCloud && !voxel->HasQuad() && cumulus.lazyVoxelCreation && provider) {
        BillboardVertexAllocation allocation;
        provider->CreateObject(allocation);
        ActivateVoxel(voxel, y, random, allocation);
    }
}

double CumulusCloud::Jitter(RandomNumberGenerator& random) const
{
    if (!(cumulus.voxelSize > 2))
        return 0;
    const double half = std::trunc(cumulus.voxelSize / 2);
    const unsigned int top = half >= static_cast<double>(UINT_MAX) ? UINT_MAX - 1 : static_cast<unsigned int>(half) - 1;
    return static_cast<double>(random.UniformRandomIntRange(0, top));
}

bool CumulusCloud::PlaceVoxels(RandomNumberGenerator* random, bool jitterY, CellWeight weight)
{
    cumulus.voxelsChanged = true;
    cumulus.stepBitsCurrent = false;
    if (!random || !cumulus.voxels)
        return false;
    const int nx = cumulus.cellsX, ny = cumulus.cellsY, nz = cumulus.cellsZ;
    const double vs = cumulus.voxelSize;
    const Vector3& p = state.worldPosition;
    const Vector3 origin(p.x - nx * vs / 2, p.y, p.z - nz * vs / 2);
    for (int x = 0; x < nx; ++x) {
        for (int z = 0; z < nz; ++z) {
            for (int y = 0; y < ny; ++y) {
                Voxel* voxel = cumulus.voxels[x][z][y];
                if (!voxel)
                    continue;
                Vector3 position = origin + Vector3(x * vs, y * vs, z * vs);
                position.x += Jitter(*random);
                if (jitterY)
                    position.y += Jitter(*random);
                position.z += Jitter(*random);
                voxel->SetWorldPosition(Vector3f(position));
                voxel->SetFlag(Voxel::kCloud, false);
                const double w = (this->*weight)(x, y, z);
                voxel->SetFlag(Voxel::kHumidity,
                               w * random->UniformRandomDouble() > 1 - cumulus.initialVaporProbability);
                voxel->SetFlag(Voxel::kActivation, false);
            }
        }
    }
    return true;
}

namespace {

// The chance terms of the growing types: each probability scaled by the cell's shape weight, the
// weight's three squared-distance terms taken from per-axis tables (the same sums in the same order
// as FullEllipsoidWeight and HalfEllipsoidWeight).
class ShapeRule
{
public:
    ShapeRule(int nx, int ny, int nz, bool half, double transition, double vapor, double extinction)
        : tx(static_cast<size_t>(nx)), ty(static_cast<size_t>(ny)), tz(static_cast<size_t>(nz)), halfShape(half),
          transitionProbability(transition), vaporProbability(vapor),
          extinctionProbability(extinction), key{static_cast<double>(nx),
                                                 static_cast<double>(ny),
                                                 static_cast<double>(nz),
                                                 half ? 1.0 : 0.0,
                                                 transition,
                                                 vapor,
                                                 extinction}
    {
        const double hx = nx / 2.0, hy = ny / 2.0, hz = nz / 2.0, fy = ny;
        for (int x = 0; x < nx; ++x) {
            const double dx = x - hx;
            tx[x] = dx * dx / (hx * hx);
        }
        for (int z = 0; z < nz; ++z) {
            const double dz = z - hz;
            tz[z] = dz * dz / (hz * hz);
        }
        for (int y = 0; y < ny; ++y) {
            const double dy = y - hy;
            ty[y] = half ? static_cast<double>(y) * y / (fy * fy) : dy * dy / (hy * hy);
        }
    }
    bool TopLayerSpreads() const { return false; }
    void EnterCell(int x, int y, int z)
    {
        w = std::max(0.0, 1.0 - (tx[x] + ty[y] + tz[z]));
        // The floor of the half ellipsoid condenses most readily.
        if (halfShape && y == 0)
            w = 2 * w;
    }
    bool Activates(double draw) const { return w * transitionProbability > draw; }
    bool Humid(double draw) const { return w * vaporProbability > draw; }
    bool StaysCloud(double draw) const { return draw > (1 - w) * extinctionProbability; }
    // Each test compares the draw with a product fixed for the cell.
    static constexpr bool kActivatesAbove = false, kHumidAbove = false, kStaysAbove = true;
    double ActivationEdge() const { return w * transitionProbability; }
    double HumidityEdge() const { return w * vaporProbability; }
    double CloudEdge() const { return (1 - w) * extinctionProbability; }
    const std::array<double, 7>& Key() const { return key; }

private:
    NbVector<double> tx, ty, tz;
    bool halfShape;
    double transitionProbability, vaporProbability, extinctionProbability;
    std::array<double, 7> key;
    double w = 0;
};

}  // namespace

void CumulusCloud::AutomatonStep(unsigned int now, RandomNumberGenerator* random, BillboardBufferProvider* provider,
                                 ThreadCameraStreamData* context, const int (*neighbours)[3], int neighbourCount,
                                 Shape shape)
{
    ShapeRule rule(std::max(cumulus.cellsX, 0), std::max(cumulus.cellsY, 0), std::max(cumulus.cellsZ, 0),
                   shape == Shape::kHalfEllipsoid, cumulus.transitionProbability, cumulus.vaporProbability,
                   cumulus.extinctionProbability);
    const bool setRates = !GrowthDisabled(context ? context : cumulus.context);
    RunAutomatonStep(now, random, provider, context, neighbours, neighbourCount, setRates, rule);
}

void CumulusCloud::InitializeHalfEllipsoidState(RandomNumberGenerator* random, bool jitterY)
{
    if (!PlaceVoxels(random, jitterY, &CumulusCloud::HalfEllipsoidWeight))
        return;
    const int nx = cumulus.cellsX, ny = cumulus.cellsY, nz = cumulus.cellsZ;
    // Four seeds on the floor, a quarter in from each side.
    if (nx >= 4 && nz >= 4 && ny >= 1) {
        const int qx = nx / 4, qz = nz / 4;
        const int seeds[4][2] = {{qx, qz}, {qx, nz - qz}, {nx - qx, nz - qz}, {nx - qx, qz}};
        for (const auto& seed : seeds)
            if (Voxel* voxel = GetVoxel(seed[0], seed[1], 0))
                voxel->SetFlag(Voxel::kActivation, true);
    }
    cumulus.lastStepTime = CurrentTime();
}

void CumulusCloud::HalfEllipsoidStep(unsigned int now, RandomNumberGenerator* random, BillboardBufferProvider* provider,
                                     ThreadCameraStreamData* context)
{
    // Sideways and upward: no neighbour above is consulted.
    static const int kNeighbours[][3] = {{1, 0, 0},  {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0},
                                         {-2, 0, 0}, {2, 0, 0}, {0, 0, -2}, {0, 0, 2},  {0, -2, 0}};
    AutomatonStep(now, random, provider, context, kNeighbours, 10, Shape::kHalfEllipsoid);
}

}  // namespace Nimbara
