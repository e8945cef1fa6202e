// CumulusCloudLayer: seeding to the layer density, the coverage map, cloud files, placement of
// single clouds and the steps every new cloud goes through.
#include "clouds/CumulusCloudLayer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/ResourceLoader.h>

#include "billboards/BillboardShader.h"
#include "clouds/CloudDistributor.h"
#include "clouds/CloudGenerator.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>
#include <string>

namespace Nimbara {

namespace {

constexpr double kPi = 3.14159265;

// Local point (x east, y up, z north) to world axes: the row vector times the camera's basis.
Vector3 ToWorld(const Vector3& local, const Camera* camera)
{
    return camera ? local * camera->GetBasis3x3() : local;
}

Vector3 ToLocal(const Vector3& world, const Camera* camera)
{
    return camera ? world * camera->GetInverseBasis3x3() : world;
}

// trunc(value), limited to +-2^31 cells so that the index arithmetic of the coverage map (at most
// 2^31 cells) cannot overflow; a footprint that far off misses the map anyway.
std::int64_t TruncatedCell(double value)
{
    constexpr double kLimit = 2147483648.0;
    if (!(value > -kLimit))
        return static_cast<std::int64_t>(-kLimit);
    if (value > kLimit)
        return static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(std::trunc(value));
}

// The file name's extension (the text after its last '.') is `lower` or `upper` exactly.
bool HasExtension(const NbString& name, const char* lower, const char* upper)
{
    const size_t dot = name.rfind('.');
    if (dot == NbString::npos)
        return false;
    const char* extension = name.c_str() + dot + 1;
    return std::strcmp(extension, lower) == 0 || std::strcmp(extension, upper) == 0;
}

// A read-only stream over a loaded resource buffer (not copied; the buffer outlives the stream).
class BufferStream : public std::istream
{
public:
    BufferStream(char* data, size_t size) : std::istream(&buffer) { buffer.Set(data, size); }

    // Clears the stream state and goes back to the first byte.
    void Rewind()
    {
        clear();
        seekg(0, std::ios::beg);
    }

private:
    class Buffer : public std::streambuf
    {
    public:
        void Set(char* data, size_t size) { setg(data, data, data + size); }

    protected:
        pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override
        {
            char* target = nullptr;
            if (direction == std::ios_base::beg)
                target = eback() + offset;
            else if (direction == std::ios_base::cur)
                target = gptr() + offset;
            else
                target = egptr() + offset;
            if (target < eback() || target > egptr())
                return pos_type(off_type(-1));
            setg(eback(), target, egptr());
            return pos_type(target - eback());
        }
        pos_type seekpos(pos_type position, std::ios_base::openmode mode) override
        {
            return seekoff(off_type(position), std::ios_base::beg, mode);
        }
    };
    Buffer buffer;
};

// The text of a loaded buffer without its terminating NUL: the readers see only the file.
size_t TextSize(const char* data, unsigned int size)
{
    return size > 0 && data[size - 1] == '\0' ? size - 1 : size;
}

}  // namespace

// The steps of every cloud -------------------------------------------------------------------------------

Cloud* CumulusCloudLayer::MakeCloud(ThreadCameraStreamData* context)
{
    bool billboardShader = false;
    bool bindless = false;
    if (context) {
        BillboardShader* shader = context->GetBillboardShader();
        billboardShader = shader && shader->GetShader() != nullptr;
        bindless = context->CanDrawCumulusBindlessIndirect();
    }
    Atmosphere* atmosphere = GetAtmosphere();
    RandomNumberGenerator* random = atmosphere ? atmosphere->GetRandomNumberGenerator() : nullptr;
    const double value = random ? random->UniformRandomDouble() : 0.0;
    return CreateCloud(this, value, billboardShader, bindless, context);
}

void CumulusCloudLayer::ShearCloud(Cloud* cloud, ThreadCameraStreamData* context)
{
    Atmosphere* atmosphere = GetAtmosphere();
    double speed = 0, direction = 0;
    if (atmosphere && atmosphere->GetConditions())
        atmosphere->GetConditions()->GetWind(speed, direction, GetBaseAltitude(context));
    const double theta = direction * kPi / 180.0;
    double windX = 0, windZ = 0;
    GetLayerWind(windX, windZ);
    const Vector3 local(std::sin(theta) * speed + windX, 0, std::cos(theta) * speed + windZ);
    cloud->ApplyWindShear(ToWorld(local, context ? context->GetCamera() : nullptr));
}

void CumulusCloudLayer::EvolveCloud(Cloud* cloud, ThreadCameraStreamData* context)
{
    auto* cumulus = dynamic_cast<CumulusCloud*>(cloud);
    if (!cumulus || !context)
        return;
    Atmosphere* atmosphere = GetAtmosphere();
    RandomNumberGenerator* random = atmosphere ? atmosphere->GetRandomNumberGenerator() : nullptr;
    BillboardBufferProvider* provider = context->GetBillboardBufferProvider();
    for (int i = 0; i < cloudParameters.initialEvolve; ++i)
        cumulus->IncrementTimeStep(0, random, provider, context);
}

void CumulusCloudLayer::TrackCloudSize(Cloud* cloud)
{
    double width = 0, depth = 0, height = 0;
    cloud->GetSize(width, depth, height);
    tallestCloud = std::max(tallestCloud, height);
    widestCloud = std::max(widestCloud, std::max(width, depth));
}

// Seeding ------------------------------------------------------------------------------------------------

bool CumulusCloudLayer::SeedClouds(const Atmosphere&, ThreadCameraStreamData* context)
{
    Atmosphere* own = GetAtmosphere();
    if (!own || !own->IsInitialized())
        return false;
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved)
        return false;
    // The generators make clouds in proportion to the area width x length (positive for two
    // negative sizes too) times the density: it must be a footprint the layer can hold.
    const double voxel = cloudParameters.voxelSize;
    const double width = GetBaseWidth(), length = GetBaseLength(), density = GetDensity();
    const double cells = voxel > 0 ? (width / voxel) * (length / voxel) * std::max(1.0, density) : 0;
    if (!(width >= 0 && length >= 0 && !std::isnan(density) && cells <= kMaxSeedCells)) {
        std::cerr << "Nimbara: cumulus layer not seeded: a footprint of " << width << " x " << length << " at density "
                  << density << " is negative, not a number, or more than " << kMaxSeedCells << " cells of " << voxel
                  << std::endl;
        return false;
    }
    resolved->SetForceImmediate(true);

    ClearClouds(resolved);
    ScanCloudFiles(*own);
    SetupSurfaces(resolved);

    if (generator && distributor) {
        generator->SetArea(length * width);
        generator->SetCoverage(density);
        double x = 0, z = 0;
        GetLayerPosition(x, z, resolved);
        const double a = GetBaseAltitude(resolved);
        distributor->Init(Vector3(x - width / 2, a, z - length / 2),
                          Vector3(x + width / 2, a + GetThickness(), z + length / 2), cloudParameters.voxelSize);

        RandomNumberGenerator* random = own->GetRandomNumberGenerator();
        generator->StartGeneration();
        tallestCloud = widestCloud = 0;
        InitCoverageMap();
        double w = 0, d = 0, h = 0;
        while (generator->GetNextCloud(w, d, h, random))
            CreateCloud(*own, w, d, h, resolved);

        int maxRuns = 1;
        Configuration::GetIntValue("cumulus-max-extra-generation-runs", maxRuns);
        double precision = 0.05;
        Configuration::GetDoubleValue("cumulus-density-precision", precision);
        const double target = (1.0 - precision) * density;
        for (int run = 0; run < maxRuns && GetCoverage() < target; ++run) {
            generator->StartGeneration();
            while (generator->GetNextCloud(w, d, h, random)) {
                CreateCloud(*own, w, d, h, resolved);
                if (GetCoverage() >= density)
                    break;
            }
        }
        DeleteCoverageMap();
    }

    resolved->SetForceImmediate(false);
    return true;
}

void CumulusCloudLayer::CreateCloud(const Atmosphere& atmosphere, double width, double depth, double height,
                                    ThreadCameraStreamData* context)
{
    const double voxel = cloudParameters.voxelSize;
    // Without a positive voxel edge no grid can be built (the cells would be a division by zero).
    if (!(voxel > 0))
        return;
    if (!(width > voxel && depth > voxel && height > voxel))
        return;
    if (CreateCloudFromFile(atmosphere, 0, context))
        return;

    cloudParameters.width = width;
    cloudParameters.height = height;
    cloudParameters.depth = depth;
    cloudParameters.voxelSpinRate = maximumSpinRate;

    Cloud* made = MakeCloud(context);
    auto* cloud = dynamic_cast<CumulusCloud*>(made);
    if (!cloud) {
        delete made;
        return;
    }
    // The first steps below decide which cells a cloud that never grows again shows.
    cloud->DeferVertexSlots();
    if (!cloud->Init(cloudParameters, atmosphere, context)) {
        delete cloud;
        return;
    }
    TrackCloudSize(cloud);
    ShearCloud(cloud, context);

    if (!distributor || !distributor->PlaceCloud(cloud, cloudParameters.minimumCloudDistanceScale,
                                                 atmosphere.GetRandomNumberGenerator(), context)) {
        delete cloud;
        return;
    }
    cloud->CreateImposter(context);
    AddCloud(cloud, context);
    AddToCoverage(cloud, context);
    EvolveCloud(cloud, context);
    cloud->TakeDeferredVertexSlots(context ? context->GetBillboardBufferProvider() : nullptr);
    cloud->CloudPlaced(atmosphere, context);
}

// Coverage map -------------------------------------------------------------------------------------------

void CumulusCloudLayer::InitCoverageMap()
{
    DeleteCoverageMap();
    coveredCellCount = 0;
    coverageColumns = coverageRows = 0;
    coverageCellCount = 0;
    const double voxel = cloudParameters.voxelSize;
    if (!(voxel > 0))
        return;
    const double columns = std::trunc(GetBaseWidth() / voxel);
    const double rows = std::trunc(GetBaseLength() / voxel);
    // A map the int counters cannot index, or one that cannot be allocated, is no map: the
    // coverage reads as not a number and no extra run starts.
    constexpr double kMaxCells = static_cast<double>(std::numeric_limits<int>::max());
    if (!(columns >= 0 && rows >= 0 && columns <= kMaxCells && rows <= kMaxCells && columns * rows <= kMaxCells))
        return;
    coverageColumns = static_cast<int>(columns);
    coverageRows = static_cast<int>(rows);
    const int count = coverageColumns * coverageRows;
    if (count > 0) {
        coverageCells = new (std::nothrow) unsigned char[static_cast<size_t>(count)]();
        if (!coverageCells) {
            coverageColumns = coverageRows = 0;
            return;
        }
    }
    coverageCellCount = count;
}

void CumulusCloudLayer::AddToCoverage(Cloud* cloud, ThreadCameraStreamData* context)
{
    if (!cloud || !coverageCells || coverageCellCount <= 0)
        return;
    const double voxel = cloudParameters.voxelSize;
    const Vector3 p = ToLocal(cloud->GetWorldPosition(context), context ? context->GetCamera() : nullptr);
    double x = 0, z = 0;
    GetLayerPosition(x, z, context);
    const double u = p.x - (x - GetBaseWidth() / 2);
    const double v = p.z - (z - GetBaseLength() / 2);
    double w = 0, d = 0, h = 0;
    cloud->GetSize(w, d, h);
    const std::int64_t cx = TruncatedCell(u / voxel);
    const std::int64_t cz = TruncatedCell(v / voxel);
    const std::int64_t hw = TruncatedCell(w / voxel) / 2;
    const std::int64_t hd = TruncatedCell(d / voxel) / 2;
    const std::int64_t columns = coverageColumns;
    const std::int64_t count = coverageCellCount;
    // Row j covers the indices j x columns + [cx - hw, cx + hw); only those inside the map count,
    // so a footprint over the left or right edge marks cells of the neighbouring row.
    auto mark = [this, count](std::int64_t first, std::int64_t end) {
        first = std::max<std::int64_t>(first, 0);
        end = std::min<std::int64_t>(end, count);
        for (std::int64_t index = first; index < end; ++index) {
            if (coverageCells[index] == 0)
                ++coveredCellCount;
            coverageCells[index] = 1;
        }
    };
    if (hw <= 0 || hd <= 0)
        return;
    const std::int64_t jFirst = cz - hd, jEnd = cz + hd;
    if (2 * hw >= columns) {
        // The rows' ranges touch or overlap: together they are one run of indices.
        mark(jFirst * columns + cx - hw, (jEnd - 1) * columns + cx + hw);
        return;
    }
    // Each range is shorter than a row: only the rows whose range can reach the map are walked.
    const std::int64_t low = std::max(jFirst, (-(cx + hw)) / columns - 1);
    const std::int64_t high = std::min(jEnd, (count - (cx - hw)) / columns + 2);
    for (std::int64_t j = low; j < high; ++j)
        mark(j * columns + cx - hw, j * columns + cx + hw);
}

float CumulusCloudLayer::GetCoverage()
{
    return static_cast<float>(coveredCellCount) / static_cast<float>(coverageCellCount);
}

void CumulusCloudLayer::DeleteCoverageMap()
{
    delete[] coverageCells;
    coverageCells = nullptr;
}

// Cloud files --------------------------------------------------------------------------------------------

void CumulusCloudLayer::ScanCloudFiles(const Atmosphere&)
{
    const NbString folder = NbString("Clouds/") + typePrefix + "/" + (useVrmlCloudFormat ? "vrml/" : "editor/");
    const char* lower = useVrmlCloudFormat ? "wrl" : "dat";
    const char* upper = useVrmlCloudFormat ? "WRL" : "DAT";
    cloudFiles.clear();
    ResourceLoader* loader = Atmosphere::resourceLoader;
    if (!loader)
        return;
    NbVector<NbString> files;
    loader->GetFilesInDirectory(folder.c_str(), files);
    for (const NbString& name : files)
        if (HasExtension(name, lower, upper))
            cloudFiles.push_back(folder + name);
}

bool CumulusCloudLayer::CreateCloudFromFile(const Atmosphere& atmosphere, double desiredHeight,
                                            ThreadCameraStreamData* context)
{
    if (cloudFiles.empty())
        return false;
    ResourceLoader* loader = Atmosphere::resourceLoader;
    if (!loader || !context)
        return false;
    RandomNumberGenerator* random = atmosphere.GetRandomNumberGenerator();
    size_t index = random ? random->UniformRandomIntRange(0, static_cast<unsigned int>(cloudFiles.size() - 1)) : 0;
    // A replaced generator outside its range still picks a file of the list.
    if (index >= cloudFiles.size())
        index = cloudFiles.size() - 1;
    const NbString path = cloudFiles[index];
    cloudParameters.width = GetBaseWidth();
    cloudParameters.height = GetThickness();
    cloudParameters.depth = GetBaseLength();
    cloudParameters.voxelSpinRate = maximumSpinRate;

    char* data = nullptr;
    unsigned int size = 0;
    if (!loader->LoadResource(path.c_str(), data, size, useVrmlCloudFormat))
        return false;
    BufferStream stream(data, useVrmlCloudFormat ? TextSize(data, size) : size);

    const NbString folder = NbString("Clouds/") + typePrefix;
    if (!useVrmlCloudFormat) {
        NbVector<NbString> files;
        loader->GetFilesInDirectory(folder.c_str(), files);
        for (const NbString& name : files) {
            if (!HasExtension(name, "tga", "TGA"))
                continue;
            cloudTexturePath = folder + "/" + name;
            Renderer* renderer = context->GetRendererIfCreated();
            if (context->IsDeferredStream() || (renderer && renderer->GetIsVulkan()))
                GetCloudTexture(context);
            SetHighResolution(true);
            break;
        }
    }

    char* rotationData = nullptr;
    unsigned int rotationSize = 0;
    BufferStream* rotation = nullptr;
    if (GetHighResolution() &&
        loader->LoadResource((folder + "/rotationFlags.in").c_str(), rotationData, rotationSize, true))
        rotation = new (std::nothrow) BufferStream(rotationData, TextSize(rotationData, rotationSize));

    bool made = false;
    Cloud* cloud = MakeCloud(context);
    auto* cumulus = dynamic_cast<CumulusCloud*>(cloud);
    if (cumulus &&
        cumulus->InitFromFile(cloudParameters, stream, rotation, useVrmlCloudFormat, atmosphere, 1.0, context)) {
        made = true;
        double w = 0, d = 0, h = 0;
        cumulus->GetSize(w, d, h);
        // A cloud of no height cannot be scaled to one: it keeps its own size.
        if (desiredHeight > 0 && h > 0) {
            stream.Rewind();
            if (rotation)
                rotation->Rewind();
            made = cumulus->InitFromFile(cloudParameters, stream, rotation, useVrmlCloudFormat, atmosphere,
                                         desiredHeight / h, context);
        }
    }
    if (made) {
        TrackCloudSize(cumulus);
        if (distributor) {
            // A file cloud with no place in the layer is dropped like a generated one; the caller
            // then grows a cloud of its own size instead.
            made = distributor->PlaceCloud(cumulus, cloudParameters.minimumCloudDistanceScale, random, context);
        } else {
            double x = 0, z = 0;
            GetLayerPosition(x, z, context);
            cumulus->SetWorldPosition(ToWorld(Vector3(x, GetBaseAltitude(context), z), context->GetCamera()));
        }
    }
    if (made) {
        cumulus->CreateImposter(context);
        AddCloud(cumulus, context);
        cumulus->CloudPlaced(atmosphere, context);
    } else {
        delete cloud;
    }

    delete rotation;
    loader->FreeResource(rotationData);
    loader->FreeResource(data);
    return made;
}

// Single clouds ---------------------------------------------------------------------------------------------

bool CumulusCloudLayer::AddCloudAt(const Atmosphere& atmosphere, const Vector3& position, const Vector3& size,
                                   ThreadCameraStreamData* context)
{
    if (!atmosphere.IsInitialized())
        return false;
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved)
        return false;
    const double voxel = cloudParameters.voxelSize;
    // Written so that a position or size that is not a number is refused too.
    if (!(std::fabs(position.x) <= GetBaseWidth() * 0.5) || !(std::fabs(position.z) <= GetBaseLength() * 0.5) ||
        !(position.y >= 0) || !std::isfinite(position.y))
        return false;
    if (!(voxel > 0) || !(size.x >= voxel) || !(size.y >= voxel) || !(size.z >= voxel) || !std::isfinite(size.x) ||
        !std::isfinite(size.y) || !std::isfinite(size.z))
        return false;

    cloudParameters.width = size.x;
    cloudParameters.height = size.y;
    cloudParameters.depth = size.z;
    cloudParameters.voxelSpinRate = maximumSpinRate;
    Cloud* made = MakeCloud(resolved);
    auto* cloud = dynamic_cast<CumulusCloud*>(made);
    if (!cloud) {
        delete made;
        return false;
    }
    cloud->DeferVertexSlots();
    if (!cloud->Init(cloudParameters, atmosphere, resolved)) {
        delete cloud;
        return false;
    }
    ShearCloud(cloud, resolved);

    cloud->SetNeedsPlacement(true);
    double x = 0, z = 0;
    GetLayerPosition(x, z, resolved);
    cloud->SetWorldPosition(ToWorld(Vector3(position.x + x, position.y + GetBaseAltitude(resolved), position.z + z),
                                    resolved->GetCamera()));
    cloud->SetLocalOffset(position);

    cloud->CreateImposter(resolved);
    AddCloud(cloud, resolved);
    EvolveCloud(cloud, resolved);
    cloud->TakeDeferredVertexSlots(resolved->GetBillboardBufferProvider());
    cloud->CloudPlaced(atmosphere, resolved);
    return true;
}

}  // namespace Nimbara
