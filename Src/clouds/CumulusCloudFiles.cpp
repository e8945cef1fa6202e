// Cumulus cloud records, cloud files and VRML export.
//
// The binary cloud record (little-endian, no padding) that a saved cumulus layer holds per cloud:
//
//     offset  size       content
//     0       24         cloud position x, y, z (doubles)
//     24      12         cellsX, cellsY, cellsZ (int32)
//     36      24         offset in the layer: x, z from the layer centre, y from its base (doubles)
//     60      48         vapour, transition, extinction and initial vapour probabilities, albedo,
//                        droplets per cubic centimetre (doubles)
//     108     16         attenuation, high-resolution attenuation (doubles)
//     124     8          ambient scattering, high-resolution ambient scattering (floats)
//     132     8          voxel size (double)
//     140     8          vertical gradient (double)
//     148     16         four floats written as 0, 0, 0, 1 and ignored when read
//     164     24         extents x, y, z (doubles)
//     188     73 x n     voxel records in grid order (x, then z, then y), n = cellsX cellsZ cellsY
//
// The voxel record (73 bytes): optical depth (float); four bytes for the cloud, humidity,
// activation and lit-by-lightning bits; metaball size and largest spin rate (floats); position
// (three doubles); metaball colour r, g, b, alpha and billboard colour r, g, b, a (floats); atlas
// cell (byte).
#include "clouds/CumulusCloud.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "billboards/BillboardBufferProvider.h"
#include "clouds/CloudPuff.h"
#include "clouds/CloudRecordBytes.h"
#include "clouds/CloudRotationFlags.h"
#include "clouds/CumulusCloudRenderingParameters.h"
#include "clouds/EditorCloudFileReader.h"
#include "clouds/VrmlCloudFileReader.h"
#include "core/ThreadCameraStreamData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <istream>
#include <limits>
#include <locale>
#include <new>
#include <ostream>

namespace Nimbara {

using namespace CloudRecordBytes;

namespace {

constexpr std::size_t kCloudRecordBytes = 188;
constexpr std::size_t kVoxelRecordBytes = 73;
// The largest grid a cloud builds (as in Init), and as many columns.
constexpr long long kMaxCells = CumulusCloud::kMaxCells;
// The column arrays of a grid with cells are backed by its voxel records; a grid without cells (no
// height or no depth) backs none, and may claim at most this many columns.
constexpr long long kMaxEmptyColumns = 1LL << 16;
// Voxel records are read in pieces of this many, so a record that claims more voxels than the
// stream holds costs no more memory than the stream.
constexpr std::size_t kVoxelsPerRead = 4096;
constexpr int kLargestAtlasCell = 16;
constexpr float kNoSpin = 1e-6f;

bool Refuse(const char* why)
{
    std::printf("Nimbara: cumulus cloud record refused: %s\n", why);
    return false;
}

// A record whose grid cannot be read gives no way to find the record after it: the stream is
// failed, so that a reader of several records stops there instead of reading on mid-record.
bool RefuseAndFail(std::istream& stream, const char* why)
{
    stream.setstate(std::ios::failbit);
    return Refuse(why);
}

// A size field read back: neither negative nor undefined nor infinite.
bool IsSize(double value)
{
    return value >= 0 && std::isfinite(value);
}

// The doubles of a cloud record's header, by offset; each must be a finite number.
constexpr int kHeaderDoubles[] = {0, 8, 16, 36, 44, 52, 60, 68, 76, 84, 92, 100, 108, 116, 140, 164, 172, 180};
constexpr int kHeaderFloats[] = {124, 128};
// The floats of a voxel record, and its position (doubles kept as floats).
constexpr int kVoxelFloats[] = {0, 12, 40, 44, 48, 52, 56, 60, 64, 68};
constexpr int kVoxelPosition[] = {16, 24, 32};

bool HeaderFinite(const unsigned char* header)
{
    for (int at : kHeaderDoubles)
        if (!std::isfinite(GetDouble(header + at)))
            return false;
    for (int at : kHeaderFloats)
        if (!std::isfinite(GetFloat(header + at)))
            return false;
    return true;
}

bool VoxelFinite(const unsigned char* record)
{
    for (int at : kVoxelFloats)
        if (!std::isfinite(GetFloat(record + at)))
            return false;
    for (int at : kVoxelPosition)
        if (!std::isfinite(static_cast<float>(GetDouble(record + at))))
            return false;
    return true;
}

}  // namespace

// Voxel records -------------------------------------------------------------------------------------

Voxel::Voxel(std::istream& stream, RandomNumberGenerator& random, bool hasBillboardShader, bool hdr,
             BillboardVertexAllocation& allocation)
{
    metaballColor = Color(0, 0, 0, 1);
    unsigned char record[kVoxelRecordBytes];
    if (!ReadExactly(stream, record, sizeof(record)))
        return;

    opticalDepth = GetFloat(record);
    const unsigned char bits[] = {kCloud, kHumidity, kActivation, kLitByLightning};
    for (int i = 0; i < 4; ++i)
        SetFlag(bits[i], record[4 + i] != 0);
    const float size = GetFloat(record + 8);
    const float maxSpinRate = GetFloat(record + 12);
    const Vector3f position(static_cast<float>(GetDouble(record + 16)), static_cast<float>(GetDouble(record + 24)),
                            static_cast<float>(GetDouble(record + 32)));
    const Color metaball(GetFloat(record + 40), GetFloat(record + 44), GetFloat(record + 48), GetFloat(record + 52));
    const Color billboard(GetFloat(record + 56), GetFloat(record + 60), GetFloat(record + 64), GetFloat(record + 68));
    const int cell = record[72];

    // The cells that spin: 0 (a single puff texture) and the high-resolution atlas's base puffs.
    float quadAngle = kNoSpin;
    float quadSpinRate = kNoSpin;
    if (cell == 0 || cell == 9 || cell == 13)
        RandomSpin(random, maxSpinRate, quadAngle, quadSpinRate);
    InitializeMetaball(size, maxSpinRate, cell, quadAngle, quadSpinRate, hasBillboardShader, hdr, allocation);
    SetWorldPosition(position);
    // The stored alpha is not taken: the restored puff is opaque until it is lit again.
    SetMetaballColor(Color(metaball.r, metaball.g, metaball.b, 1), hdr);
    SetAlpha(1.0);
    SetColor(billboard);
    SetFlag(kFadingIn, true);
}

bool Voxel::Serialize(std::ostream& stream) const
{
    unsigned char record[kVoxelRecordBytes] = {};
    PutFloat(record, opticalDepth);
    record[4] = HasFlag(kCloud) ? 1 : 0;
    record[5] = HasFlag(kHumidity) ? 1 : 0;
    record[6] = HasFlag(kActivation) ? 1 : 0;
    record[7] = HasFlag(kLitByLightning) ? 1 : 0;
    PutFloat(record + 8, radius);
    PutFloat(record + 12, spinLimit);
    PutDouble(record + 16, worldPosition.x);
    PutDouble(record + 24, worldPosition.y);
    PutDouble(record + 32, worldPosition.z);
    PutFloat(record + 40, metaballColor.r);
    PutFloat(record + 44, metaballColor.g);
    PutFloat(record + 48, metaballColor.b);
    PutFloat(record + 52, metaballColor.a);
    PutFloat(record + 56, color.r);
    PutFloat(record + 60, color.g);
    PutFloat(record + 64, color.b);
    PutFloat(record + 68, color.a);
    record[72] = atlasCell;
    stream.write(reinterpret_cast<const char*>(record), sizeof(record));
    return !stream.fail();
}

// Cloud records ---------------------------------------------------------------------------------------

bool CumulusCloud::Serialize(std::ostream& stream, ThreadCameraStreamData* context)
{
    // A cloud without a grid writes an empty one, so the record never promises voxels it lacks.
    const bool hasGrid = cumulus.voxels != nullptr;
    const int32_t cellsX = hasGrid ? cumulus.cellsX : 0;
    const int32_t cellsY = hasGrid ? cumulus.cellsY : 0;
    const int32_t cellsZ = hasGrid ? cumulus.cellsZ : 0;

    unsigned char header[kCloudRecordBytes] = {};
    const Vector3 position = GetWorldPosition(context);
    const Vector3& offset = GetLocalOffset();
    PutDouble(header, position.x);
    PutDouble(header + 8, position.y);
    PutDouble(header + 16, position.z);
    PutInt32(header + 24, cellsX);
    PutInt32(header + 28, cellsY);
    PutInt32(header + 32, cellsZ);
    PutDouble(header + 36, offset.x);
    PutDouble(header + 44, offset.y);
    PutDouble(header + 52, offset.z);
    PutDouble(header + 60, cumulus.vaporProbability);
    PutDouble(header + 68, cumulus.transitionProbability);
    PutDouble(header + 76, cumulus.extinctionProbability);
    PutDouble(header + 84, cumulus.initialVaporProbability);
    PutDouble(header + 92, cumulus.albedo);
    PutDouble(header + 100, cumulus.dropletsPerCubicCm);
    PutDouble(header + 108, cumulus.attenuation);
    PutDouble(header + 116, cumulus.attenuationHiRes);
    PutFloat(header + 124, cumulus.ambientScattering);
    PutFloat(header + 128, cumulus.ambientScatteringHiRes);
    PutDouble(header + 132, cumulus.voxelSize);
    PutDouble(header + 140, cumulus.verticalGradient);
    PutFloat(header + 148, 0);
    PutFloat(header + 152, 0);
    PutFloat(header + 156, 0);
    PutFloat(header + 160, 1);
    PutDouble(header + 164, cumulus.extentX);
    PutDouble(header + 172, cumulus.extentY);
    PutDouble(header + 180, cumulus.extentZ);
    stream.write(reinterpret_cast<const char*>(header), sizeof(header));

    const unsigned char emptyCell[kVoxelRecordBytes] = {};
    for (int x = 0; x < cellsX && stream; ++x)
        for (int z = 0; z < cellsZ && stream; ++z)
            for (int y = 0; y < cellsY && stream; ++y) {
                if (const Voxel* voxel = cumulus.voxels[x][z][y])
                    voxel->Serialize(stream);
                else
                    stream.write(reinterpret_cast<const char*>(emptyCell), sizeof(emptyCell));
            }
    return !stream.fail();
}

bool CumulusCloud::Unserialize(std::istream& stream, ThreadCameraStreamData* context, RandomNumberGenerator* random,
                               BillboardBufferProvider* provider)
{
    // The whole record, voxels included, is read and checked before anything changes: a record cut
    // short or out of range leaves the cloud as it was. A refused record whose grid was read is
    // passed over whole, so the stream stands at the record after it.
    unsigned char header[kCloudRecordBytes];
    if (!ReadExactly(stream, header, sizeof(header)))
        return Refuse("the record is cut short");
    const long long cellsX = GetInt32(header + 24);
    const long long cellsY = GetInt32(header + 28);
    const long long cellsZ = GetInt32(header + 32);
    if (cellsX < 0 || cellsY < 0 || cellsZ < 0)
        return RefuseAndFail(stream, "a negative cell count");
    if (cellsX > kMaxCells || cellsY > kMaxCells || cellsZ > kMaxCells || cellsX * cellsZ > kMaxCells ||
        cellsX * cellsZ * cellsY > kMaxCells)
        return RefuseAndFail(stream, "a grid larger than 16777216 cells");
    const long long backedColumns = std::max(cellsX * cellsZ * cellsY, kMaxEmptyColumns);
    if (cellsX > backedColumns || cellsX * cellsZ > backedColumns)
        return RefuseAndFail(stream, "more empty columns than a grid without cells may have");

    const std::size_t cellCount = static_cast<std::size_t>(cellsX * cellsZ * cellsY);
    NbVector<unsigned char> voxelBytes;
    for (std::size_t done = 0; done < cellCount;) {
        const std::size_t now = std::min(kVoxelsPerRead, cellCount - done);
        voxelBytes.resize((done + now) * kVoxelRecordBytes);
        if (!ReadExactly(stream, voxelBytes.data() + done * kVoxelRecordBytes, now * kVoxelRecordBytes))
            return Refuse("fewer voxel records than the grid holds");
        done += now;
    }
    const double voxelSize = GetDouble(header + 132);
    if (!IsSize(voxelSize))
        return Refuse("a voxel size that is negative or not finite");
    if (!HeaderFinite(header))
        return Refuse("a place, offset, extent or shading value that is not a finite number");
    for (std::size_t i = 0; i < cellCount; ++i) {
        const unsigned char* record = voxelBytes.data() + i * kVoxelRecordBytes;
        if (record[72] > kLargestAtlasCell)
            return Refuse("a voxel atlas cell above 16");
        if (!IsSize(GetFloat(record + 8)))
            return Refuse("a voxel size that is negative or not finite");
        if (!VoxelFinite(record))
            return Refuse("a voxel position, colour, depth or spin that is not a finite number");
    }

    SetWorldPosition(Vector3(GetDouble(header), GetDouble(header + 8), GetDouble(header + 16)));
    SetLocalOffset(Vector3(GetDouble(header + 36), GetDouble(header + 44), GetDouble(header + 52)));
    cumulus.vaporProbability = GetDouble(header + 60);
    cumulus.transitionProbability = GetDouble(header + 68);
    cumulus.extinctionProbability = GetDouble(header + 76);
    cumulus.initialVaporProbability = GetDouble(header + 84);
    cumulus.albedo = GetDouble(header + 92);
    cumulus.dropletsPerCubicCm = GetDouble(header + 100);
    cumulus.attenuation = GetDouble(header + 108);
    cumulus.attenuationHiRes = GetDouble(header + 116);
    cumulus.ambientScattering = GetFloat(header + 124);
    cumulus.ambientScatteringHiRes = GetFloat(header + 128);
    cumulus.voxelSize = voxelSize;
    cumulus.verticalGradient = GetDouble(header + 140);
    cumulus.extentX = GetDouble(header + 164);
    cumulus.extentY = GetDouble(header + 172);
    cumulus.extentZ = GetDouble(header + 180);

    // The old grid goes with the old cell counts.
    FreeVoxels();
    cumulus.cellsX = static_cast<int32_t>(cellsX);
    cumulus.cellsY = static_cast<int32_t>(cellsY);
    cumulus.cellsZ = static_cast<int32_t>(cellsZ);
    cumulus.voxelsChanged = true;
    if (!AllocateVoxelArrays())
        return Refuse("no memory for the grid");

    ThreadCameraStreamData* source = context ? context : cumulus.context;
    const bool hdr = source && source->GetHDREnabled();
    // The spins need a generator; without one from the caller or the atmosphere a local one serves.
    DefaultRandomNumberGenerator fallback;
    if (!random) {
        const Atmosphere* atmosphere = LayerAtmosphere();
        random = atmosphere ? atmosphere->GetRandomNumberGenerator() : nullptr;
    }
    RandomNumberGenerator& spins = random ? *random : fallback;
    MemoryStream records(voxelBytes.data(), voxelBytes.size());
    for (int x = 0; x < cumulus.cellsX; ++x)
        for (int z = 0; z < cumulus.cellsZ; ++z)
            for (int y = 0; y < cumulus.cellsY; ++y) {
                BillboardVertexAllocation allocation;
                if (provider)
                    provider->CreateObject(allocation);
                Voxel* voxel = new (std::nothrow) Voxel(records, spins, cumulus.hasBillboardShader, hdr, allocation);
                if (!voxel) {
                    FreeVoxels();
                    cumulus.cellsX = cumulus.cellsY = cumulus.cellsZ = 0;
                    return Refuse("no memory for the voxels");
                }
                cumulus.voxels[x][z][y] = voxel;
            }
    return true;
}

// Cloud files -------------------------------------------------------------------------------------------

bool CumulusCloud::InitFromFile(const CumulusCloudInit_S& init, std::istream& cloudFile, std::istream* rotationFlags,
                                bool vrml, const Atmosphere& atmosphere, double scale, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* source = context ? context : cumulus.context;
    cumulus.voxelsChanged = true;
    CumulusCloudRenderingParameters* parameters = source ? source->GetCumulusCloudRenderingParameters() : nullptr;
    cumulus.fogRefreshSlot = parameters ? parameters->NextFogRefreshSlot() : 0;
    CopyInitRecord(init);

    // A file the reader refuses gives no puffs and leaves the voxel size alone.
    NbVector<CloudPuff> puffs;
    double voxelSize = cumulus.voxelSize;
    if (vrml)
        VrmlCloudFileReader::Read(puffs, cloudFile, atmosphere, scale, voxelSize);
    else
        EditorCloudFileReader::Read(puffs, cloudFile, atmosphere, scale, voxelSize);
    cumulus.voxelSize = voxelSize;

    // Malformed flags are refused whole; every puff may then spin.
    CloudRotationFlags flags;
    if (rotationFlags && rotationFlags->good())
        flags.Read(*rotationFlags);

    // The cloud stands on y = 0, centred on its position in x and z.
    if (!puffs.empty()) {
        Vector3 low = puffs.front().position;
        Vector3 high = low;
        for (const CloudPuff& puff : puffs) {
            low = Vector3(std::min(low.x, puff.position.x), std::min(low.y, puff.position.y),
                          std::min(low.z, puff.position.z));
            high = Vector3(std::max(high.x, puff.position.x), std::max(high.y, puff.position.y),
                           std::max(high.z, puff.position.z));
        }
        const Vector3 shift((low.x + high.x) * 0.5, low.y, (low.z + high.z) * 0.5);
        for (CloudPuff& puff : puffs)
            puff.position = puff.position - shift;
    }

    // One row of voxels, one per puff.
    FreeVoxels();
    const bool countFits = puffs.size() <= static_cast<std::size_t>(kMaxCells);
    cumulus.cellsX = countFits ? static_cast<int32_t>(puffs.size()) : 0;
    cumulus.cellsY = 1;
    cumulus.cellsZ = 1;
    bool built = countFits && AllocateVoxelArrays();
    if (!built)
        cumulus.cellsX = cumulus.cellsY = cumulus.cellsZ = 0;

    RandomNumberGenerator* random = atmosphere.GetRandomNumberGenerator();
    BillboardBufferProvider* provider = source ? source->GetBillboardBufferProvider() : nullptr;
    const bool hdr = source && source->GetHDREnabled();
    const double dropletsPerCubicMetre = cumulus.dropletsPerCubicCm * 100 * 100 * 100;
    Vector3 low(std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                std::numeric_limits<double>::infinity());
    Vector3 high = -low;
    for (int i = 0; built && i < cumulus.cellsX; ++i) {
        const CloudPuff& puff = puffs[static_cast<std::size_t>(i)];
        const bool spin = flags.MaySpin(EditorCloudFileReader::PuffTypeOfAtlasCell(puff.atlasCell));
        float quadAngle = kNoSpin;
        float quadSpinRate = kNoSpin;
        if (spin && random)
            RandomSpin(*random, static_cast<float>(cumulus.voxelSpinRate), quadAngle, quadSpinRate);
        BillboardVertexAllocation allocation;
        if (provider)
            provider->CreateObject(allocation);
        Voxel* voxel = new (std::nothrow)
            Voxel(puff.size, cumulus.dropletSize, dropletsPerCubicMetre, cumulus.voxelSpinRate, puff.atlasCell,
                  quadAngle, quadSpinRate, cumulus.hasBillboardShader, hdr, allocation);
        if (!voxel) {
            FreeVoxels();
            cumulus.cellsX = cumulus.cellsY = cumulus.cellsZ = 0;
            built = false;
            break;
        }
        const Vector3f position(puff.position);
        voxel->SetWorldPosition(position);
        voxel->SetFlag(Voxel::kCloud, true);
        cumulus.voxels[i][0][0] = voxel;
        low = Vector3(std::min<double>(low.x, position.x), std::min<double>(low.y, position.y),
                      std::min<double>(low.z, position.z));
        high = Vector3(std::max<double>(high.x, position.x), std::max<double>(high.y, position.y),
                       std::max<double>(high.z, position.z));
    }

    // Without voxels the extents are the margin alone.
    const double margin = kExtentMarginCells * cumulus.voxelSize;
    bool any = built && cumulus.cellsX > 0;
    cumulus.extentX = (any ? high.x - low.x : 0) + margin;
    cumulus.extentY = (any ? high.y - low.y : 0) + margin;
    cumulus.extentZ = (any ? high.z - low.z : 0) + margin;
    // A cloud of infinite or undefined size (puffs scaled past what floats hold) is no cloud.
    if (any && !(std::isfinite(cumulus.extentX) && std::isfinite(cumulus.extentY) && std::isfinite(cumulus.extentZ))) {
        FreeVoxels();
        cumulus.cellsX = cumulus.cellsY = cumulus.cellsZ = 0;
        cumulus.extentX = cumulus.extentY = cumulus.extentZ = 0;
        any = false;
        std::printf("Nimbara: cloud file refused: its puffs reach beyond what positions hold\n");
    }

    if (puffs.empty())
        std::printf("Nimbara: cloud file holds no puffs\n");
    return any;
}

bool CumulusCloud::ExportToVRML(const char* fileName)
{
    if (!fileName)
        return false;
    std::ofstream file(fileName, std::ios::out | std::ios::trunc);
    if (!file) {
        std::printf("Nimbara: cannot write VRML file %s\n", fileName);
        return false;
    }
    // Fixed-point numbers with six decimals in the "C" locale, whatever the host's locale.
    file.imbue(std::locale::classic());
    file << std::fixed << std::setprecision(6);
    file << "#VRML V2.0 utf8\n\n";
    int sphere = 0;
    for (int x = 0; x < cumulus.cellsX && cumulus.voxels; ++x)
        for (int z = 0; z < cumulus.cellsZ; ++z)
            for (int y = 0; y < cumulus.cellsY; ++y) {
                const Voxel* voxel = cumulus.voxels[x][z][y];
                if (!voxel || !voxel->HasFlag(Voxel::kCloud))
                    continue;
                const Vector3f& p = voxel->GetWorldPosition();
                file << "DEF Sphere" << ++sphere << " Transform {\n"
                     << "  translation " << static_cast<double>(p.x) << ' ' << static_cast<double>(p.y) << ' '
                     << static_cast<double>(p.z) << "\n"
                     << "  children [\n"
                     << "    Shape {\n"
                     << "      geometry Sphere { radius " << cumulus.voxelSize << " }\n"
                     << "    }\n"
                     << "  ]\n"
                     << "}\n\n";
            }
    file.close();
    if (file.fail()) {
        std::printf("Nimbara: writing VRML file %s failed\n", fileName);
        return false;
    }
    return true;
}

}  // namespace Nimbara
