// Cumulus cloud files: the binary cloud record written and read back (round trips, byte layout,
// records refused with the cloud left as it was), the editor voxel reader, the VRML reader and the
// rotation flags on tiny files made here, clouds built from those files, and the VRML export.
#include "../frame/FrameFixture.h"
#include "MathAsserts.h"
#include "RecordBytes.h"
#include "UnitCellCloud.h"
#include "TempFolder.h"
#include "TestLayer.h"

#include <Nimbara/RandomNumberGenerator.h>

#include "billboards/BillboardBufferProvider.h"
#include "clouds/CloudRotationFlags.h"
#include "clouds/CumulusMediocrisCloud.h"
#include "clouds/EditorCloudFileReader.h"
#include "clouds/VrmlCloudFileReader.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Nimbara;
using NimbaraTest::AppendInt32;
using NimbaraTest::AppendInt64;
using NimbaraTest::DoubleAt;
using NimbaraTest::FloatAt;
using NimbaraTest::Int32At;
using NimbaraTest::PutDoubleAt;
using NimbaraTest::PutFloatAt;
using NimbaraTest::PutInt32At;
using NimbaraTest::TestLayer;

namespace {

// The sum of the fields: 24 bytes of position, 12 of cell counts, 24 of local offset, 64 for the
// eight doubles from 60, 8 for two floats, 16 for two doubles, 16 for the floats from 148 and 24
// of extents make 188.
constexpr size_t kCloudRecordBytes = 188;
// Optical depth 4, one byte for each of four flag bits 4, radius 4, spin limit 4, position as
// three doubles 24, two colours of four floats 32 and the atlas cell 1 make 73. The single last
// byte means that voxels after the first do not start on a multiple of 4.
constexpr size_t kVoxelRecordBytes = 73;
// The value that both the angle and the spin rate of a voxel hold when it does not spin. It is
// compared exactly, so it has to be this float and not merely something close to zero.
constexpr float kNoSpin = 1e-6f;
// Margin of every extent in voxel sizes: two puff radii.
constexpr double kMargin = 4 * 1.4142;

// An editor voxel file: the three header texts (with their NUL bytes), the puff size, the count
// (the number of records unless given) and records of x, y, z and puff type.
constexpr std::int64_t kRecordCount = std::numeric_limits<std::int64_t>::min();
// The four numbers are 32 bits wide while the puff size and the count of the header are 64 bits,
// so the reader has to switch widths between header and records.
struct EditorRecord {
    std::int32_t x, y, z, type;
};
struct EditorFile {
    // The explicit length keeps the NUL in the string; built from the literal alone, the text
    // would stop before it and each later field would sit one byte too early. The same holds for
    // the two tags below.
    std::string magic = std::string("NBCloud\0", 8);
    std::string puffTag = std::string("PuffSize\0", 9);
    std::string voxelsTag = std::string("Voxels\0", 7);
    std::int64_t puffSize = 2;
    // The smallest 64-bit number stands for "count the records", so that a test can still write a
    // count of 0 or an ordinary negative one on purpose.
    std::int64_t count = kRecordCount;
    std::vector<EditorRecord> records;

    // Lays the file out without gaps: 8 + 9 + 8 + 7 + 8 = 40 header bytes, then 28 for each
    // record. Tests that cut the file at a given byte rely on these sizes.
    std::string Bytes() const
    {
        std::string bytes = magic + puffTag;
        AppendInt64(bytes, puffSize);
        bytes += voxelsTag;
        AppendInt64(bytes, count != kRecordCount ? count : static_cast<std::int64_t>(records.size()));
        for (const EditorRecord& r : records) {
            AppendInt32(bytes, r.x);
            AppendInt32(bytes, r.y);
            AppendInt32(bytes, r.z);
            // Twelve bytes between z and the type carry nothing the reader uses. They are filled
            // with 0x7f because four of them read as a type would give a number far above 16,
            // which is refused, so a reader that skips too little is noticed.
            bytes.append(12, '\x7f');
            AppendInt32(bytes, r.type);
        }
        return bytes;
    }
};

// Every draw returns `value`.
class ConstantRandom : public RandomNumberGenerator
{
public:
    // With a fixed draw, the spin angle and rate of a voxel can be worked out by hand instead of
    // being replayed from a seed.
    explicit ConstantRandom(double draw) : value(draw) {}
    float UniformRandomFloat() override { return static_cast<float>(value); }
    double UniformRandomDouble() override { return value; }
    // Integer draws ignore the fixed value and give the lower bound, which is inside the range
    // whatever the range is.
    unsigned int UniformRandomIntRange(unsigned int a, unsigned int) override { return a; }
    void SetSeed(int) override {}
    double value;
};

// A VRML file of two spheres in nested blocks: the inner sphere sits at the sum of both
// translations, the outer one (after the inner block closed) at the outer translation alone.
const char* const kNestedVrml = "#VRML V2.0 utf8\n"
                                "\n"
                                "DEF Outer Transform {\n"
                                "  translation 1 2 3\n"
                                "  children [\n"
                                "    Transform {\n"
                                "      translation 10 20 30\n"
                                "      children [\n"
                                "        Shape {\n"
                                "          geometry Sphere { radius 0.5 }\n"
                                "        }\n"
                                "      ]\n"
                                "    }\n"
                                "    Shape {\n"
                                "      geometry Sphere { radius 2 }\n"
                                "    }\n"
                                "  ]\n"
                                "}\n";

// Gives each test a running atmosphere, a layer to own clouds and a generator with a known seed.
// The helpers fill a cloud in three ways, by growing it, by reading a binary record or by reading
// a cloud file, and the tests then compare grids and voxels. Clouds are built on a raw pointer to
// the layer, so they must be gone before TearDown; as locals of a test body they are.
class CloudFilesTest : public NimbaraTest::FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // Start has to come before the layer is made, since the layer is constructed from the
        // atmosphere that exists only afterwards.
        Start("cumulus-minimum-voxel-size-factor = 1\n");
        layer = std::make_unique<TestLayer>(atmosphere.get());
        // The same seed as the replay generators in the editor file tests. Those tests match the
        // reader draw for draw, so nothing may draw from this generator between here and the
        // reading of the file.
        atmosphere->GetRandomNumberGenerator()->SetSeed(11);
    }
    void TearDown() override
    {
        // The layer was built on the atmosphere's raw pointer, so it is released before the base
        // class tears its own things down.
        layer.reset();
        FrameTest::TearDown();
    }

    // A cloud from here has no grid: its cell counts are zero and GetVoxel gives null until Init,
    // Unserialize or InitFromFile has succeeded.
    std::unique_ptr<CumulusMediocrisCloud> NewCloud()
    {
        return std::make_unique<CumulusMediocrisCloud>(layer.get(), 0.5, true, false, context);
    }

    // A grid of nx x ny x nz cells of edge 1 with distinct record values.
    static CumulusCloudInit_S Record(int nx, int ny, int nz) { return NimbaraTest::UnitCellCloud(nx, ny, nz); }

    // The sizes are given as x, y, z, but GetVoxel takes its indices as x, z, y, so the top cell
    // of a 3 x 2 x 1 cloud is reached with GetVoxel(x, 0, 1).
    std::unique_ptr<CumulusMediocrisCloud> GrownCloud(int nx, int ny, int nz)
    {
        auto cloud = NewCloud();
        // EXPECT and not ASSERT, because the fatal assertions return without a value and do not
        // compile in a function that returns one.
        EXPECT_TRUE(cloud->Init(Record(nx, ny, nz), *atmosphere, context));
        return cloud;
    }

    // The stream lives only for this call, so the result tells about one record. Tests that need
    // the stream's position afterwards call the cloud's Unserialize themselves.
    bool Unserialize(CumulusCloud& cloud, const std::string& bytes)
    {
        std::istringstream in(bytes);
        return cloud.Unserialize(in, context, atmosphere->GetRandomNumberGenerator(),
                                 context->GetBillboardBufferProvider());
    }

    // Returns whatever was written even when the write reports failure; the failure is then
    // recorded against the test, which goes on with the shorter bytes.
    static std::string Serialized(CumulusCloud& cloud, ThreadCameraStreamData* in)
    {
        std::ostringstream out;
        EXPECT_TRUE(cloud.Serialize(out, in));
        return out.str();
    }

    // A null flags text gives a null stream, meaning that there is no flags file, which is not the
    // same as an empty one: CloudRotationFlags refuses empty text.
    bool InitFromFile(CumulusCloud& cloud, const std::string& file, bool vrml, const std::string* flags = nullptr,
                      double scale = 1.0)
    {
        std::istringstream in(file);
        std::istringstream flagStream(flags ? *flags : std::string());
        // The record supplies the physical values such as the albedo, while the grid and the voxel
        // size come from the file: a record of one cell still gives three cells for three puffs.
        return cloud.InitFromFile(Record(1, 1, 1), in, flags ? &flagStream : nullptr, vrml, *atmosphere, scale,
                                  context);
    }

    std::unique_ptr<TestLayer> layer;
};

// Binary cloud records ---------------------------------------------------------------------------------

TEST_F(CloudFilesTest, RoundTripRestoresGridBitsSizesColoursAndCells)
{
    // The three edges are not all equal and there are 12 voxels, so swapping x with y or z on the
    // way back would change the counts.
    auto original = GrownCloud(3, 2, 2);
    original->SetWorldPosition(Vector3(100, 200, 300));
    original->SetLocalOffset(Vector3(-5, 6, 7));
    // Give the voxels distinct bits, colours and cells; a fading-out voxel is saved without that bit.
    int i = 0;
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y, ++i) {
                Voxel* voxel = original->GetVoxel(x, z, y);
                // Here i runs from 0 to 11, so the low four bits take a different pattern in each
                // voxel. Every third voxel also gets the fading-out bit: i = 3 sets bits 0 and 1
                // and fading out, and must come back with bits 0 and 1 alone.
                voxel->SetFlags(static_cast<unsigned char>(i % 16 | (i % 3 == 0 ? Voxel::kFadingOut : 0)));
                voxel->SetColor(Color(0.1f * i, 0.2f, 0.3f, 0.4f));
                voxel->SetMetaballColor(Color(0.5f, 0.05f * i, 0.7f, 1), false);
                voxel->SetAlpha(0.25);
                // Each voxel gets its own x and z, so voxels restored in the wrong order are
                // noticed. The record holds positions as doubles, and a float survives the way to
                // double and back unchanged, which allows the exact comparison below.
                voxel->SetWorldPosition(Vector3f(0.5f * i, -1.25f, 3.0f + i));
            }

    const std::string bytes = Serialized(*original, context);
    // 188 + 12 * 73 = 1064 bytes, with no padding or trailer.
    ASSERT_EQ(bytes.size(), kCloudRecordBytes + 12 * kVoxelRecordBytes);

    auto restored = NewCloud();
    ASSERT_TRUE(Unserialize(*restored, bytes));
    ASSERT_EQ(restored->GetCellsX(), 3);
    ASSERT_EQ(restored->GetCellsY(), 2);
    ASSERT_EQ(restored->GetCellsZ(), 2);
    // A tolerance of zero is right here, because the doubles are copied and not computed again.
    NimbaraTest::ExpectNear(restored->GetWorldPosition(context), Vector3(100, 200, 300), 0);
    NimbaraTest::ExpectNear(restored->GetLocalOffset(), Vector3(-5, 6, 7), 0);
    // These values all differ from one another, so two fields written in one order and read in
    // another cannot pass unnoticed.
    EXPECT_EQ(restored->GetVaporProbability(), 0.1);
    EXPECT_EQ(restored->GetTransitionProbability(), 0.2);
    EXPECT_EQ(restored->GetExtinctionProbability(), 0.3);
    EXPECT_EQ(restored->GetInitialVaporProbability(), 0.4);
    EXPECT_EQ(restored->GetAlbedo(), 0.9);
    EXPECT_EQ(restored->GetDropletsPerCubicCm(), 100);
    EXPECT_EQ(restored->GetAttenuation(), 800);
    EXPECT_EQ(restored->GetAttenuationHiRes(), 900);
    EXPECT_EQ(restored->GetAmbientScattering(), 0.6f);
    EXPECT_EQ(restored->GetAmbientScatteringHiRes(), 0.7f);
    EXPECT_EQ(restored->GetVoxelSize(), original->GetVoxelSize());
    EXPECT_EQ(restored->GetVerticalGradient(), 0.05);
    EXPECT_EQ(restored->GetExtentX(), original->GetExtentX());
    EXPECT_EQ(restored->GetExtentY(), original->GetExtentY());
    EXPECT_EQ(restored->GetExtentZ(), original->GetExtentZ());
    // The restored cloud has to say that its voxels changed although nothing has edited them
    // since, because the grid as a whole is new.
    EXPECT_TRUE(restored->GetVoxelsChanged());

    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y) {
                SCOPED_TRACE(testing::Message() << "cell " << x << ", " << z << ", " << y);
                const Voxel* a = original->GetVoxel(x, z, y);
                const Voxel* b = restored->GetVoxel(x, z, y);
                // A missing voxel ends the test here, before the comparisons below would follow a
                // null pointer.
                ASSERT_NE(b, nullptr);
                // Bits 0 to 3 come back; the restored voxel fades in, never out.
                EXPECT_EQ(b->GetFlags() & 0x0F, a->GetFlags() & 0x0F);
                // Fading in is set by the reading and not taken from the record, which stores only
                // bits 0 to 3.
                EXPECT_TRUE(b->HasFlag(Voxel::kFadingIn));
                EXPECT_FALSE(b->HasFlag(Voxel::kFadingOut));
                EXPECT_EQ(b->GetOpticalDepth(), a->GetOpticalDepth());
                EXPECT_EQ(b->GetRadius(), a->GetRadius());
                EXPECT_EQ(b->GetSpinLimit(), a->GetSpinLimit());
                EXPECT_EQ(b->GetAtlasCell(), a->GetAtlasCell());
                EXPECT_EQ(b->GetWorldPosition().x, a->GetWorldPosition().x);
                EXPECT_EQ(b->GetWorldPosition().y, a->GetWorldPosition().y);
                EXPECT_EQ(b->GetWorldPosition().z, a->GetWorldPosition().z);
                EXPECT_EQ(b->GetMetaballColor().r, a->GetMetaballColor().r);
                EXPECT_EQ(b->GetMetaballColor().g, a->GetMetaballColor().g);
                EXPECT_EQ(b->GetMetaballColor().b, a->GetMetaballColor().b);
                EXPECT_EQ(b->GetMetaballColor().a, 1.0f);
                EXPECT_EQ(b->GetColor().r, a->GetColor().r);
                EXPECT_EQ(b->GetColor().a, a->GetColor().a);
                // Reading a voxel also gives it its quad from the buffer provider, so the cloud
                // needs no further step to have its billboards.
                EXPECT_TRUE(b->HasQuad());
            }
}

// A round trip alone would pass if writer and reader changed together. Fixed offsets pin the
// format itself, so that records saved earlier can still be read.
TEST_F(CloudFilesTest, RecordLayoutPutsFieldsAtTheirOffsets)
{
    auto cloud = GrownCloud(2, 1, 1);
    cloud->SetWorldPosition(Vector3(1, 2, 3));
    cloud->SetLocalOffset(Vector3(4, 5, 6));
    Voxel* first = cloud->GetVoxel(0, 0, 0);
    // Two of the stored bits and one that is not stored, to tell them apart in the four flag bytes
    // below.
    first->SetFlags(Voxel::kCloud | Voxel::kActivation | Voxel::kFadingIn);
    first->SetWorldPosition(Vector3f(7, 8, 9));
    const std::string bytes = Serialized(*cloud, context);
    ASSERT_EQ(bytes.size(), kCloudRecordBytes + 2 * kVoxelRecordBytes);

    EXPECT_EQ(DoubleAt(bytes, 0), 1);
    EXPECT_EQ(DoubleAt(bytes, 16), 3);
    // The cell counts are 32-bit integers in the order x, y, z, right after the 24 bytes of the
    // world position. They come early, so a reader knows the length of the whole record after 36
    // bytes.
    EXPECT_EQ(Int32At(bytes, 24), 2);
    EXPECT_EQ(Int32At(bytes, 28), 1);
    EXPECT_EQ(Int32At(bytes, 32), 1);
    // The local offset starts at 36, which is not a multiple of 8. The fields are packed, so they
    // have to be copied out byte by byte and not read through a pointer to double.
    EXPECT_EQ(DoubleAt(bytes, 36), 4);
    EXPECT_EQ(DoubleAt(bytes, 52), 6);
    EXPECT_EQ(DoubleAt(bytes, 60), 0.1);
    EXPECT_EQ(DoubleAt(bytes, 100), 100);
    EXPECT_EQ(DoubleAt(bytes, 108), 800);
    EXPECT_EQ(FloatAt(bytes, 124), 0.6f);
    // The voxel size follows the two ambient scattering floats at 124 and 128; the cells of this
    // cloud have edge 1.
    EXPECT_EQ(DoubleAt(bytes, 132), 1);
    EXPECT_EQ(DoubleAt(bytes, 140), 0.05);
    EXPECT_EQ(FloatAt(bytes, 148), 0.0f);
    EXPECT_EQ(FloatAt(bytes, 156), 0.0f);
    EXPECT_EQ(FloatAt(bytes, 160), 1.0f);
    EXPECT_EQ(DoubleAt(bytes, 164), cloud->GetExtentX());
    // The last header field: 180 + 8 = 188, where the first voxel begins.
    EXPECT_EQ(DoubleAt(bytes, 180), cloud->GetExtentZ());

    const size_t v = kCloudRecordBytes;
    EXPECT_EQ(FloatAt(bytes, v), first->GetOpticalDepth());
    // One byte for each of bits 0 to 3, holding 0 or 1. The fading-in bit set above has no byte of
    // its own. The length is given because the text contains NULs.
    EXPECT_EQ(bytes.substr(v + 4, 4), std::string("\1\0\1\0", 4));
    EXPECT_EQ(FloatAt(bytes, v + 8), first->GetRadius());
    EXPECT_EQ(FloatAt(bytes, v + 12), first->GetSpinLimit());
    // The voxel keeps its position as floats but the record holds doubles, so the three
    // coordinates take 24 bytes, up to offset 40.
    EXPECT_EQ(DoubleAt(bytes, v + 16), 7);
    EXPECT_EQ(DoubleAt(bytes, v + 32), 9);
    // The metaball colour fills 40 to 55 and the voxel's colour 56 to 71, each with its alpha
    // last.
    EXPECT_EQ(FloatAt(bytes, v + 52), first->GetMetaballColor().a);
    EXPECT_EQ(FloatAt(bytes, v + 68), first->GetColor().a);
    // The cast matters where char is signed, since the cell is an unsigned byte.
    EXPECT_EQ(static_cast<unsigned char>(bytes[v + 72]), first->GetAtlasCell());
}

// A record with zero cells is valid, and is no error for the writer or the reader.
TEST_F(CloudFilesTest, CloudWithoutGridWritesAndReadsAnEmptyOne)
{
    auto empty = NewCloud();
    const std::string bytes = Serialized(*empty, context);
    ASSERT_EQ(bytes.size(), kCloudRecordBytes);
    EXPECT_EQ(Int32At(bytes, 24), 0);

    // The target starts with a grid of eight voxels, so the test also shows that an empty record
    // clears what was there and is not taken as nothing to do.
    auto restored = GrownCloud(2, 2, 2);
    ASSERT_TRUE(Unserialize(*restored, bytes));
    EXPECT_EQ(restored->GetCellsX(), 0);
    EXPECT_EQ(restored->GetVoxel(0, 0, 0), nullptr);
}

// A cloud lower than one voxel has columns but no cells; its grid comes back as it was.
TEST_F(CloudFilesTest, FlatCloudKeepsItsColumnsThroughARoundTrip)
{
    auto flat = GrownCloud(3, 0, 2);
    ASSERT_EQ(flat->GetCellsY(), 0);
    const std::string bytes = Serialized(*flat, context);
    // Three columns by two hold no cells, so the record is the bare header and the counts 3, 0 and
    // 2 are all that is left of the grid.
    ASSERT_EQ(bytes.size(), kCloudRecordBytes);

    auto restored = NewCloud();
    ASSERT_TRUE(Unserialize(*restored, bytes));
    EXPECT_EQ(restored->GetCellsX(), 3);
    EXPECT_EQ(restored->GetCellsY(), 0);
    EXPECT_EQ(restored->GetCellsZ(), 2);
    // HasVoxels goes by the columns and not by the cells, so it is true here although there is no
    // voxel to fetch.
    EXPECT_TRUE(restored->HasVoxels());
}

TEST_F(CloudFilesTest, SerializeReportsAFailedStream)
{
    auto cloud = GrownCloud(2, 1, 1);
    std::ostringstream out;
    // With badbit set beforehand every write does nothing, so the failure has to be found by
    // asking the stream and not by counting bytes.
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(cloud->Serialize(out, context));
}

// Reading must take in and check the whole record before it touches the cloud. Each case damages
// one place of a good record, and the cloud must keep its cells, its extent and its position.
TEST_F(CloudFilesTest, RefusedRecordsLeaveTheCloudAsItWas)
{
    // Four voxels, so the good record is 188 + 4 * 73 = 480 bytes.
    auto source = GrownCloud(2, 2, 1);
    const std::string good = Serialized(*source, context);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case {
        std::string name;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty stream", ""});
    // Byte 100 lies after the cell counts, so the reader already knows the grid when the header
    // ends too soon.
    cases.push_back({"header cut short", good.substr(0, 100)});
    // Only the atlas cell of the last voxel is missing. Everything before it is valid, which
    // catches a reader that fills the cloud as it goes.
    cases.push_back({"last voxel cut short", good.substr(0, good.size() - 1)});
    cases.push_back({"no voxels after the header", good.substr(0, kCloudRecordBytes)});
    std::string negative = good;
    PutInt32At(negative, 28, -1);
    cases.push_back({"negative cellsY", negative});
    std::string huge = good;
    // INT_MAX * 2 * 1 does not fit into an int, so the number of cells cannot be worked out in 32
    // bits before it is tested.
    PutInt32At(huge, 24, INT_MAX);
    cases.push_back({"cellsX INT_MAX", huge});
    std::string columns = good;
    // 2^20 * 2^20 columns of height 0 make a cell count of 0, so a limit on the cells alone would
    // let this through; the columns need a limit of their own.
    PutInt32At(columns, 24, 1 << 20);
    PutInt32At(columns, 28, 0);
    PutInt32At(columns, 32, 1 << 20);
    cases.push_back({"a trillion empty columns", columns});
    // No cells, so nothing in the record backs the 16 million column arrays it would cost.
    std::string flat = good.substr(0, kCloudRecordBytes);
    PutInt32At(flat, 24, 4096);
    PutInt32At(flat, 28, 0);
    PutInt32At(flat, 32, 4096);
    cases.push_back({"16 million columns without cells", flat});
    // 16 million cells claimed, none present: refused when the stream ends, without reserving
    // room for the claim.
    std::string claimed = good.substr(0, kCloudRecordBytes);
    PutInt32At(claimed, 24, 4096);
    PutInt32At(claimed, 28, 1);
    PutInt32At(claimed, 32, 4096);
    cases.push_back({"16 million cells claimed", claimed});
    std::string cell = good;
    // The atlas cell of the second voxel, at 188 + 73 + 72 = 333. The first voxel is good and has
    // been read by then, and must still leave no trace in the cloud.
    cell.at(kCloudRecordBytes + kVoxelRecordBytes + 72) = static_cast<char>(200);
    cases.push_back({"atlas cell 200", cell});
    std::string voxelSize = good;
    PutDoubleAt(voxelSize, 132, -1);
    cases.push_back({"negative voxel size", voxelSize});
    std::string nanSize = good;
    PutDoubleAt(nanSize, 132, std::numeric_limits<double>::quiet_NaN());
    cases.push_back({"undefined voxel size", nanSize});
    std::string metaball = good;
    // Offset 8 of a voxel is its radius. It is tested apart from the loops below, as is the voxel
    // size at 132, so both offsets are absent from their lists.
    PutFloatAt(metaball, kCloudRecordBytes + 8, nan);
    cases.push_back({"undefined metaball size", metaball});
    // Every other number of the header and of a voxel, as a NaN and as an infinity.
    const double infinity = std::numeric_limits<double>::infinity();
    // Each of the two bad values is put into 18 header doubles, 2 header floats, 10 voxel floats
    // and 3 voxel doubles in turn, one field at a time, which adds 66 cases. Infinity is tried as
    // well as NaN because a range test written as a comparison may catch only one of them.
    for (double bad : {static_cast<double>(nan), infinity}) {
        for (size_t at : {0, 8, 16, 36, 44, 52, 60, 68, 76, 84, 92, 100, 108, 116, 140, 164, 172, 180}) {
            std::string bytes = good;
            PutDoubleAt(bytes, at, bad);
            cases.push_back({"header double at " + std::to_string(at) + " " + std::to_string(bad), bytes});
        }
        for (size_t at : {124, 128}) {
            std::string bytes = good;
            PutFloatAt(bytes, at, static_cast<float>(bad));
            cases.push_back({"header float at " + std::to_string(at) + " " + std::to_string(bad), bytes});
        }
        // The second voxel again, so that a good one comes before the damaged one.
        const size_t voxel = kCloudRecordBytes + kVoxelRecordBytes;
        for (size_t at : {0, 12, 40, 44, 48, 52, 56, 60, 64, 68}) {
            std::string bytes = good;
            PutFloatAt(bytes, voxel + at, static_cast<float>(bad));
            cases.push_back({"voxel float at " + std::to_string(at) + " " + std::to_string(bad), bytes});
        }
        for (size_t at : {16, 24, 32}) {
            std::string bytes = good;
            PutDoubleAt(bytes, voxel + at, bad);
            cases.push_back({"voxel position at " + std::to_string(at) + " " + std::to_string(bad), bytes});
        }
    }
    // A position no float holds.
    std::string far = good;
    // 1e300 is a finite double, so a test for finite numbers passes it, but the largest float is
    // about 3.4e38 and converting a value beyond it is undefined in C++.
    PutDoubleAt(far, kCloudRecordBytes + 16, 1e300);
    cases.push_back({"voxel position beyond a float", far});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new target for each case, so that one case cannot hide what an earlier one did. Its
        // grid of 3 x 1 x 2 differs from the 2 x 2 x 1 of the records in every direction.
        auto target = GrownCloud(3, 1, 2);
        target->SetWorldPosition(Vector3(9, 8, 7));
        // The pointer is kept, not a copy: finding the same address later shows that the old voxel
        // was left in place and not rebuilt with equal values. The indices are x = 2, z = 1, y =
        // 0.
        const Voxel* before = target->GetVoxel(2, 1, 0);
        const double extent = target->GetExtentX();
        EXPECT_FALSE(Unserialize(*target, c.bytes));
        EXPECT_EQ(target->GetCellsX(), 3);
        EXPECT_EQ(target->GetCellsY(), 1);
        EXPECT_EQ(target->GetCellsZ(), 2);
        EXPECT_EQ(target->GetVoxel(2, 1, 0), before);
        EXPECT_EQ(target->GetExtentX(), extent);
        NimbaraTest::ExpectNear(target->GetWorldPosition(context), Vector3(9, 8, 7), 0);
    }
}

// A layer reads its clouds one record after another: a refused record is passed over whole when its
// grid could be read, and fails the stream when it could not, so no record is read from its middle.
TEST_F(CloudFilesTest, RefusedRecordLeavesTheStreamAtTheNextRecordOrFailed)
{
    auto source = GrownCloud(2, 1, 1);
    const std::string good = Serialized(*source, context);
    std::string nanSize = good;
    PutDoubleAt(nanSize, 132, std::numeric_limits<double>::quiet_NaN());
    std::string cell = good;
    // The atlas cells run from 0 to 16, so 17 is the first one refused.
    cell.at(kCloudRecordBytes + 72) = static_cast<char>(17);
    // In both records the counts are good, so the length is known to be 188 + 2 * 73 = 334 bytes
    // and the reader can go past the record even after it has found the bad value.
    for (const std::string& refused : {nanSize, cell}) {
        std::istringstream in(refused + good);
        auto target = NewCloud();
        EXPECT_FALSE(target->Unserialize(in, context, atmosphere->GetRandomNumberGenerator(),
                                         context->GetBillboardBufferProvider()));
        // The second call starts at byte 334. Had the first stopped at the bad field, this one
        // would take the middle of a record for a header.
        EXPECT_TRUE(target->Unserialize(in, context, atmosphere->GetRandomNumberGenerator(),
                                        context->GetBillboardBufferProvider()));
        EXPECT_EQ(target->GetCellsX(), 2);
    }

    std::string negative = good;
    PutInt32At(negative, 24, -2);
    std::string huge = good;
    // 2 * 2^25 cells are more than the reader accepts. It cannot trust the counts to find the end
    // of the record, so it has no place to continue from.
    PutInt32At(huge, 28, 1 << 25);
    for (const std::string& unreadable : {negative, huge}) {
        std::istringstream in(unreadable + good);
        auto target = NewCloud();
        EXPECT_FALSE(target->Unserialize(in, context, atmosphere->GetRandomNumberGenerator(),
                                         context->GetBillboardBufferProvider()));
        // The failed stream is the signal for whoever reads several records to stop; the false
        // return alone is the same as for a record that was passed over.
        EXPECT_TRUE(in.fail());
    }
}

// The voxel read back spins exactly for the single-puff cell 0 and the atlas's base cells 9 and 13.
TEST_F(CloudFilesTest, RestoredVoxelSpinsForCellsZeroNineAndThirteen)
{
    auto cloud = GrownCloud(1, 1, 1);
    const std::string good = Serialized(*cloud, context);
    // The voxel's 73 bytes alone, so that the Voxel constructor can be tried without a cloud
    // around it.
    const std::string record = good.substr(kCloudRecordBytes, kVoxelRecordBytes);
    for (int cell : {0, 1, 5, 8, 9, 12, 13, 16}) {
        SCOPED_TRACE(cell);
        std::string bytes = record;
        bytes.at(72) = static_cast<char>(cell);
        // Offset 12 is the spin limit. A limit of 2 gives a spin rate that is easy to work out.
        PutFloatAt(bytes, 12, 2.0f);
        std::istringstream in(bytes);
        ConstantRandom random(0.75);
        BillboardVertexAllocation none;
        Voxel voxel(in, random, true, false, none);
        // good() and not merely the absence of fail: the constructor reads exactly 73 bytes and
        // does not try for a byte beyond them, which would set the end-of-file bit.
        EXPECT_TRUE(in.good());
        const bool spins = cell == 0 || cell == 9 || cell == 13;
        EXPECT_EQ(voxel.GetAtlasCell(), cell);
        if (spins) {
            // The draw picks a part of the full turn: 0.75 * 2 pi is about 4.71 radians.
            EXPECT_FLOAT_EQ(voxel.GetAngle(), static_cast<float>(0.75 * 2 * 3.14159265));
            // A limit of 2 and a draw of 0.75 must give 1.0, the point three quarters of the way
            // from -2 to 2, so a voxel may turn either way.
            EXPECT_FLOAT_EQ(voxel.GetSpinRate(), 1.0f);
        } else {
            EXPECT_EQ(voxel.GetAngle(), kNoSpin);
            EXPECT_EQ(voxel.GetSpinRate(), kNoSpin);
        }
    }
}

TEST_F(CloudFilesTest, VoxelRecordCutShortFailsTheStreamAndMakesNoQuad)
{
    auto cloud = GrownCloud(1, 1, 1);
    const std::string good = Serialized(*cloud, context);
    // One byte short, so only the atlas cell is missing.
    std::istringstream in(good.substr(kCloudRecordBytes, kVoxelRecordBytes - 1));
    ConstantRandom random(0.5);
    BillboardVertexAllocation allocation;
    // A real allocation is offered, so that the missing quad below comes from the failed read and
    // not from having nowhere to put one.
    context->GetBillboardBufferProvider()->CreateObject(allocation);
    Voxel voxel(in, random, true, false, allocation);
    EXPECT_TRUE(in.fail());
    EXPECT_FALSE(voxel.HasQuad());
    // The four flag bytes were present in the stream, yet none of them is kept once the record
    // proves incomplete.
    EXPECT_EQ(voxel.GetFlags(), 0);
}

// Editor voxel files ----------------------------------------------------------------------------------

TEST_F(CloudFilesTest, EditorReaderGivesJitteredScaledPuffsWithAtlasCells)
{
    // Types 0 and 16 are the two ends of the accepted range. The negative coordinate shows that
    // the numbers are read as signed.
    EditorFile file;
    file.puffSize = 2;
    file.records = {{0, 0, 0, 0}, {1, 2, 3, 1}, {-1, 0, 2, 16}, {0, 1, 0, 5}};
    const double scale = 1.5;
    const int expectedCells[] = {13, 13, 4, 9};

    // A second generator with the fixture's seed repeats the draws the reader takes. The
    // comparison holds only while the reader draws exactly three doubles for each puff, in the
    // order x, y, z, and nothing else in between.
    DefaultRandomNumberGenerator replay;
    replay.SetSeed(11);
    std::istringstream in(file.Bytes());
    NbVector<CloudPuff> puffs;
    double voxelSize = 0;
    ASSERT_TRUE(EditorCloudFileReader::Read(puffs, in, *atmosphere, scale, voxelSize));
    ASSERT_EQ(puffs.size(), 4u);
    // The puff size times the scale: 2 * 1.5 = 3.
    EXPECT_EQ(voxelSize, 3.0);
    for (size_t i = 0; i < puffs.size(); ++i) {
        SCOPED_TRACE(i);
        const EditorRecord& r = file.records[i];
        // Drawn into named variables first, because C++ does not fix the order in which the
        // arguments of one call are evaluated.
        const double r1 = replay.UniformRandomDouble();
        const double r2 = replay.UniformRandomDouble();
        const double r3 = replay.UniformRandomDouble();
        // Each coordinate is the record's number times the scale, moved by up to half a voxel
        // either way. Record (1, 2, 3) has its middle at (1.5, 3, 4.5) and each axis is shifted by
        // between -1.5 and 1.5. The voxel size of 3 sets only the shift, not the spacing.
        const Vector3 expected(r1 * 3 - 1.5 + r.x * scale, r2 * 3 - 1.5 + r.y * scale, r3 * 3 - 1.5 + r.z * scale);
        NimbaraTest::ExpectNear(puffs[i].position, expected);
        EXPECT_EQ(puffs[i].atlasCell, expectedCells[i]);
        EXPECT_EQ(puffs[i].size, 3.0f);
    }
}

// Going from type to cell and back must give the same type for 1 to 16, so no two of these types
// share a cell.
TEST_F(CloudFilesTest, PuffTypeTableIsItsOwnInverse)
{
    for (int type = 1; type <= 16; ++type) {
        const int cell = EditorCloudFileReader::AtlasCellOfPuffType(type);
        EXPECT_EQ(EditorCloudFileReader::PuffTypeOfAtlasCell(cell), type);
    }
    // Type 0 shares cell 13 with type 1, which is why the loop leaves it out: cell 13 leads back
    // to type 1.
    EXPECT_EQ(EditorCloudFileReader::AtlasCellOfPuffType(0), 13);
    // -1 is no atlas cell. The reader refuses a file that holds such a type.
    EXPECT_EQ(EditorCloudFileReader::AtlasCellOfPuffType(17), -1);
    EXPECT_EQ(EditorCloudFileReader::PuffTypeOfAtlasCell(0), 0);
}

TEST_F(CloudFilesTest, EditorHeaderTextsAreTestedUpToTheirFirstNul)
{
    struct Case {
        const char* name;
        std::string magic, puffTag, voxelsTag;
        bool accepted;
    };
    const std::string magic("NBCloud\0", 8), puff("PuffSize\0", 9), voxels("Voxels\0", 7);
    // Each changed text keeps the length of its field, 8, 9 or 7 bytes, so the fields after it
    // stay in place and only the text decides. The second row is accepted because the text is
    // looked for anywhere before the first NUL; the row with the NUL in front is refused because
    // nothing comes before it.
    const Case cases[] = {
        {"as written", magic, puff, voxels, true},
        {"magic without NUL but containing the text", "xNBCloud", puff, voxels, true},
        {"magic of six characters", std::string("NBClou\0\0", 8), puff, voxels, false},
        {"magic in lower case", std::string("nbcloud\0", 8), puff, voxels, false},
        {"magic after a NUL", std::string("\0NBCloud", 8), puff, voxels, false},
        {"puff tag short", magic, std::string("PuffSiz\0\0", 9), voxels, false},
        {"voxels tag short", magic, puff, std::string("Voxel\0\0", 7), false},
        {"voxels tag different", magic, puff, std::string("Voxelz\0", 7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFile file;
        file.magic = c.magic;
        file.puffTag = c.puffTag;
        file.voxelsTag = c.voxelsTag;
        // One valid record, so an accepted file gives exactly one puff and a refused one can be
        // told from a file without records.
        file.records = {{1, 1, 1, 3}};
        std::istringstream in(file.Bytes());
        NbVector<CloudPuff> puffs;
        double voxelSize = 0;
        EXPECT_EQ(EditorCloudFileReader::Read(puffs, in, *atmosphere, 1.0, voxelSize), c.accepted);
        EXPECT_EQ(puffs.size(), c.accepted ? 1u : 0u);
    }
}

// The reader fills its outputs only after the last record has proved good, so a file that fails
// late looks to the caller the same as one that fails at once.
TEST_F(CloudFilesTest, MalformedEditorFilesAreRefusedWithNothingStored)
{
    EditorFile good;
    good.records = {{0, 0, 0, 1}, {1, 0, 0, 2}};
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty file", ""});
    // The header takes 40 bytes, so 39 leave the count one byte short.
    cases.push_back({"header cut short", good.Bytes().substr(0, 39)});
    cases.push_back({"last record cut short", good.Bytes().substr(0, good.Bytes().size() - 1)});
    EditorFile negativeSize = good;
    negativeSize.puffSize = -2;
    cases.push_back({"negative puff size", negativeSize.Bytes()});
    EditorFile negativeCount = good;
    negativeCount.count = -1 - (1LL << 40);
    cases.push_back({"negative count", negativeCount.Bytes()});
    EditorFile longCount = good;
    longCount.count = 3;
    cases.push_back({"count above the records", longCount.Bytes()});
    EditorFile hugeCount = good;
    // 2^62 records of 28 bytes are 7 * 2^64 bytes, which wraps to 0 in 64 bits. A test that
    // multiplies the count by the record size would find room for all of them.
    hugeCount.count = 1LL << 62;
    cases.push_back({"count of 2^62", hugeCount.Bytes()});
    EditorFile typeAbove = good;
    // The second record is the bad one, so the first puff has already been read when the file is
    // refused.
    typeAbove.records[1].type = 17;
    cases.push_back({"puff type 17", typeAbove.Bytes()});
    EditorFile typeBelow = good;
    typeBelow.records[0].type = -1;
    cases.push_back({"puff type -1", typeBelow.Bytes()});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One puff and a size of 42 are there beforehand, which shows both that nothing is added
        // and that the outputs are not cleared.
        NbVector<CloudPuff> puffs(1);
        double voxelSize = 42;
        std::istringstream in(c.bytes);
        EXPECT_FALSE(EditorCloudFileReader::Read(puffs, in, *atmosphere, 1.0, voxelSize));
        EXPECT_EQ(puffs.size(), 1u);
        EXPECT_EQ(voxelSize, 42);
    }
}

// VRML files -------------------------------------------------------------------------------------------

TEST_F(CloudFilesTest, VrmlTranslationsOfNestedBlocksAddUpAndCloseWithTheirBlock)
{
    std::istringstream in(kNestedVrml);
    NbVector<CloudPuff> puffs;
    double voxelSize = 0;
    ASSERT_TRUE(VrmlCloudFileReader::Read(puffs, in, *atmosphere, 2.0, voxelSize));
    ASSERT_EQ(puffs.size(), 2u);
    // File (X, Y, Z) is the library's (X, -Z, Y), times the scale.
    NimbaraTest::ExpectNear(puffs[0].position, Vector3(22, -66, 44));
    NimbaraTest::ExpectNear(puffs[1].position, Vector3(2, -6, 4));
    // The size of a puff is the radius times the scale and not the diameter: 0.5 * 2 = 1.
    EXPECT_EQ(puffs[0].size, 1.0f);
    EXPECT_EQ(puffs[1].size, 4.0f);
    EXPECT_EQ(puffs[0].atlasCell, 0);
    // The last sphere gives the voxel size.
    EXPECT_EQ(voxelSize, 4.0);
}

TEST_F(CloudFilesTest, VrmlReaderTakesWindowsLineEndsAndFilesWithoutSpheres)
{
    std::string crlf;
    // Puts a carriage return before each line feed, so the text differs from the one above in its
    // line ends alone.
    for (const char* p = kNestedVrml; *p; ++p) {
        if (*p == '\n')
            crlf += '\r';
        crlf += *p;
    }
    std::istringstream in(crlf);
    NbVector<CloudPuff> puffs;
    double voxelSize = 0;
    ASSERT_TRUE(VrmlCloudFileReader::Read(puffs, in, *atmosphere, 1.0, voxelSize));
    EXPECT_EQ(puffs.size(), 2u);

    // A file without spheres is well formed and reads as true with no puffs. Refusing to make a
    // cloud of nothing is left to InitFromFile, which gives false for an empty VRML file.
    for (const char* text : {"", "#VRML V2.0 utf8\n\nTransform {\n  translation 1 2 3\n}\n"}) {
        std::istringstream none(text);
        NbVector<CloudPuff> nothing;
        double unchanged = 7;
        EXPECT_TRUE(VrmlCloudFileReader::Read(nothing, none, *atmosphere, 1.0, unchanged));
        EXPECT_TRUE(nothing.empty());
        EXPECT_EQ(unchanged, 7);
    }
}

TEST_F(CloudFilesTest, MalformedVrmlFilesAreRefusedWithNothingStored)
{
    // A complete block that would be accepted alone, so in the cases built around it the added
    // text is what causes the refusal.
    const std::string sphere = "Transform {\n  geometry Sphere { radius 1 }\n}\n";
    struct Case {
        const char* name;
        std::string text;
    };
    // The two translations of 9e14 add up to 1.8e15, so the reader has to test the sum over the
    // nested blocks and not only each number. The cases with a good sphere ahead of the fault show
    // that puffs already read are dropped.
    const Case cases[] = {
        {"radius missing", "Transform {\n  geometry Sphere { radius }\n}\n"},
        {"radius not a number", "Transform {\n  geometry Sphere { radius abc }\n}\n"},
        {"negative radius", "Transform {\n  geometry Sphere { radius -1 }\n}\n"},
        {"radius beyond float", "Transform {\n  geometry Sphere { radius 1e60 }\n}\n"},
        {"translation of 1e308", "Transform {\n  translation 1e308 0 0\n" + sphere + "}\n"},
        {"translations adding up past reach", "Transform {\n  translation 0 9e14 0\n  children [\n"
                                              "    Transform {\n      translation 0 9e14 0\n" +
                                                  sphere + "    }\n  ]\n}\n"},
        {"translation with a word", "Transform {\n  translation 1 two 3\n" + sphere + "}\n"},
        {"translation with two numbers", "Transform {\n  translation 1 2\n" + sphere + "}\n"},
        {"translation outside any block", "translation 1 2 3\n" + sphere},
        {"closing bracket missing", "Transform {\n  children [\n" + sphere + "}\n"},
        {"opening bracket missing", sphere + "]\n"},
        {"line of 1024 characters", sphere + std::string(1024, ' ') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NbVector<CloudPuff> puffs(1);
        double voxelSize = 42;
        std::istringstream in(c.text);
        EXPECT_FALSE(VrmlCloudFileReader::Read(puffs, in, *atmosphere, 1.0, voxelSize));
        EXPECT_EQ(puffs.size(), 1u);
        EXPECT_EQ(voxelSize, 42);
    }
    // 1023 characters are still a line.
    std::istringstream longest(sphere + std::string(1023, ' ') + "\n");
    NbVector<CloudPuff> puffs;
    double voxelSize = 0;
    // Together with the case of 1024 characters this fixes the limit from both sides, so a change
    // to the line buffer by a single character fails one of the two.
    EXPECT_TRUE(VrmlCloudFileReader::Read(puffs, longest, *atmosphere, 1.0, voxelSize));
}

// A second translation in one block replaces the first instead of adding to it.
TEST_F(CloudFilesTest, VrmlSecondTranslationOfABlockReplacesTheFirst)
{
    const std::string text = "Transform {\n"
                             "  translation 100 100 100\n"
                             "  translation 1 0 0\n"
                             "  geometry Sphere { radius 1 }\n"
                             "}\n"
                             "Transform {\n"
                             "  geometry Sphere { radius 1 }\n"
                             "}\n";
    std::istringstream in(text);
    NbVector<CloudPuff> puffs;
    double voxelSize = 0;
    ASSERT_TRUE(VrmlCloudFileReader::Read(puffs, in, *atmosphere, 1.0, voxelSize));
    ASSERT_EQ(puffs.size(), 2u);
    NimbaraTest::ExpectNear(puffs[0].position, Vector3(1, 0, 0));
    // The block that held both translations has closed, so no part of either may be left. If only
    // the second were taken back, this sphere would stand 100 units away on some axis.
    NimbaraTest::ExpectNear(puffs[1].position, Vector3(0, 0, 0));
}

// Rotation flags ---------------------------------------------------------------------------------------

TEST_F(CloudFilesTest, RotationFlagsSayWhichPuffTypesSpin)
{
    CloudRotationFlags flags;
    // The count comes on a line of its own, then one number for each type on the next line. Any
    // number other than 0 lets the type spin, as the 12 shows.
    std::istringstream in("3\n1 0 12\n");
    ASSERT_TRUE(flags.Read(in));
    EXPECT_EQ(flags.GetCount(), 3);
    EXPECT_TRUE(flags.MaySpin(1));
    EXPECT_FALSE(flags.MaySpin(2));
    EXPECT_TRUE(flags.MaySpin(3));
    // Types outside 1 to n spin.
    EXPECT_TRUE(flags.MaySpin(0));
    EXPECT_TRUE(flags.MaySpin(4));

    CloudRotationFlags none;
    // Without a file every puff type may spin, so a cloud without flags needs no special case.
    EXPECT_TRUE(none.MaySpin(2));
}

TEST_F(CloudFilesTest, MalformedRotationFlagsAreRefusedWhole)
{
    // The number of flags has to match the count exactly, neither fewer nor more, and nothing may
    // follow the count on its line. A count of 1000 or a negative one is refused too.
    const char* const cases[] = {
        "", "x\n1\n", "1000\n", "-1\n\n", "3\n1 0\n", "3\n1 0 1 1\n", "2\n1 a\n", "2\n1 0 0 0 0 0 0 0\n", "2 2\n1 0\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        CloudRotationFlags flags;
        std::istringstream in(text);
        EXPECT_FALSE(flags.Read(in));
        // After a refusal the object is as if it had not read anything, and spinning is allowed
        // again; the flags read before the fault are not used.
        EXPECT_FALSE(flags.IsLoaded());
        EXPECT_TRUE(flags.MaySpin(1));
    }
}

// Clouds from files ---------------------------------------------------------------------------------

TEST_F(CloudFilesTest, EditorFileBuildsACentredRowOfCloudVoxels)
{
    // Follows one file through every step: the puffs are read with their random shift, moved so
    // that the cloud is centred in x and z and stands on y = 0, and each is made into one voxel.
    EditorFile file;
    file.puffSize = 2;
    // Types 5 (cell 9), 1 (cell 13), 2 (cell 14).
    file.records = {{0, 0, 0, 5}, {4, 2, 0, 1}, {2, 1, 6, 2}};
    const std::string flags = "3\n1 0 1\n";

    DefaultRandomNumberGenerator replay;
    replay.SetSeed(11);
    std::vector<Vector3> raw;
    for (const EditorRecord& r : file.records) {
        const double r1 = replay.UniformRandomDouble();
        const double r2 = replay.UniformRandomDouble();
        const double r3 = replay.UniformRandomDouble();
        // The reader's placement with a puff size of 2 and a scale of 1, so each axis is shifted
        // by between -1 and 1.
        raw.push_back(Vector3(r1 * 2 - 1 + r.x, r2 * 2 - 1 + r.y, r3 * 2 - 1 + r.z));
    }
    Vector3 low = raw[0], high = raw[0];
    for (const Vector3& p : raw) {
        low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    // The bounds are those of the puffs' middles, without their sizes. Subtracting the middle of x
    // and z and the lowest y puts the lowest puff's middle exactly at height 0.
    const Vector3 shift((low.x + high.x) / 2, low.y, (low.z + high.z) / 2);

    auto cloud = NewCloud();
    ASSERT_TRUE(InitFromFile(*cloud, file.Bytes(), false, &flags));
    // The puffs are not sorted into a spatial grid: n puffs give n x 1 x 1 cells in the order of
    // the file, so the x index is the number of the puff.
    ASSERT_EQ(cloud->GetCellsX(), 3);
    EXPECT_EQ(cloud->GetCellsY(), 1);
    EXPECT_EQ(cloud->GetCellsZ(), 1);
    EXPECT_EQ(cloud->GetVoxelSize(), 2);
    // The albedo comes from the record passed beside the file, since the file holds no such value.
    EXPECT_EQ(cloud->GetAlbedo(), 0.9);
    EXPECT_TRUE(cloud->GetVoxelsChanged());
    const int cells[] = {9, 13, 14};
    // Type 5 lies outside the three flags and spins; type 1 has flag 1, type 2 flag 0.
    const bool spins[] = {true, true, false};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Voxel* voxel = cloud->GetVoxel(i, 0, 0);
        ASSERT_NE(voxel, nullptr);
        // Exactly the cloud bit: unlike voxels restored from a binary record, these do not start
        // by fading in.
        EXPECT_EQ(voxel->GetFlags(), Voxel::kCloud);
        EXPECT_EQ(voxel->GetAtlasCell(), cells[i]);
        EXPECT_FLOAT_EQ(voxel->GetRadius(), static_cast<float>(2 * 1.4142));
        EXPECT_TRUE(voxel->HasQuad());
        const Vector3 expected = raw[static_cast<size_t>(i)] - shift;
        EXPECT_FLOAT_EQ(voxel->GetWorldPosition().x, static_cast<float>(expected.x));
        EXPECT_FLOAT_EQ(voxel->GetWorldPosition().y, static_cast<float>(expected.y));
        EXPECT_FLOAT_EQ(voxel->GetWorldPosition().z, static_cast<float>(expected.z));
        // The left side is true only when both values are the one for no spin, so a spinning voxel
        // passes as soon as either of them differs.
        EXPECT_EQ(voxel->GetAngle() == kNoSpin && voxel->GetSpinRate() == kNoSpin, !spins[i]);
    }
    // The 2 is the voxel size: 5.6568 * 2 = 11.3136, which is four puff radii of 2.8284, or two at
    // each end.
    EXPECT_NEAR(cloud->GetExtentX(), high.x - low.x + kMargin * 2, 1e-5);
    EXPECT_NEAR(cloud->GetExtentY(), high.y - low.y + kMargin * 2, 1e-5);
    EXPECT_NEAR(cloud->GetExtentZ(), high.z - low.z + kMargin * 2, 1e-5);
}

TEST_F(CloudFilesTest, VrmlFileGivesEachSphereItsSizeAndTheCloudTheLastOne)
{
    auto cloud = NewCloud();
    ASSERT_TRUE(InitFromFile(*cloud, kNestedVrml, true, nullptr, 1.0));
    ASSERT_EQ(cloud->GetCellsX(), 2);
    EXPECT_EQ(cloud->GetVoxelSize(), 2);
    // The voxel's radius follows its own sphere, 0.5 * 1.4142, and not the cloud's voxel size of
    // 2, which comes from the last sphere.
    EXPECT_FLOAT_EQ(cloud->GetVoxel(0, 0, 0)->GetRadius(), static_cast<float>(0.5 * 1.4142));
    EXPECT_FLOAT_EQ(cloud->GetVoxel(1, 0, 0)->GetRadius(), static_cast<float>(2 * 1.4142));
    EXPECT_EQ(cloud->GetVoxel(0, 0, 0)->GetAtlasCell(), 0);
    // Spheres at (11, -33, 22) and (1, -3, 2): centred in x and z, standing on y = 0.
    EXPECT_FLOAT_EQ(cloud->GetVoxel(0, 0, 0)->GetWorldPosition().x, 5);
    EXPECT_FLOAT_EQ(cloud->GetVoxel(0, 0, 0)->GetWorldPosition().y, 0);
    EXPECT_FLOAT_EQ(cloud->GetVoxel(1, 0, 0)->GetWorldPosition().y, 30);
    EXPECT_FLOAT_EQ(cloud->GetVoxel(1, 0, 0)->GetWorldPosition().z, -10);
    // The middles lie at x = 11 and x = 1, hence the span of 10. The margin uses the cloud's voxel
    // size of 2 for both ends, although one sphere is smaller.
    EXPECT_NEAR(cloud->GetExtentX(), 10 + kMargin * 2, 1e-9);
    EXPECT_NEAR(cloud->GetExtentY(), 30 + kMargin * 2, 1e-9);

    // The layer builds a cloud twice to scale it to a height: the second grid replaces the first.
    ASSERT_TRUE(InitFromFile(*cloud, kNestedVrml, true, nullptr, 3.0));
    EXPECT_EQ(cloud->GetCellsX(), 2);
    EXPECT_EQ(cloud->GetVoxelSize(), 6);
    // Positions scale along with the sizes: the span of 30 in height becomes 90 at a scale of 3.
    EXPECT_FLOAT_EQ(cloud->GetVoxel(1, 0, 0)->GetWorldPosition().y, 90);
}

// A refused cloud file leaves the cloud without a grid, whereas a refused binary record leaves the
// old grid in place. Callers that want to keep the old cloud must not read a file into it.
TEST_F(CloudFilesTest, RefusedFileGivesFalseAndAnEmptyGrid)
{
    EditorFile wrongMagic;
    wrongMagic.magic = std::string("NBCloak\0", 8);
    wrongMagic.records = {{0, 0, 0, 1}};
    EditorFile cut;
    cut.records = {{0, 0, 0, 1}, {1, 1, 1, 1}};
    // Five bytes less remove the whole type of the last record and one byte of the filler before
    // it.
    const std::string cutBytes = cut.Bytes().substr(0, cut.Bytes().size() - 5);
    // Scaled, the corners lie at +-2e39, past what float positions hold.
    EditorFile farApart;
    // These puffs are valid in the file itself: 2147483647 * 1e30 is about 2.1e39, which a double
    // holds and a float does not. The fault shows only once the scaled positions are to be stored
    // in voxels.
    farApart.records = {{INT32_MAX, 0, 0, 1}, {INT32_MIN, 0, 0, 1}};
    const struct {
        const char* name;
        std::string bytes;
        bool vrml;
        double scale;
    } cases[] = {
        {"wrong magic", wrongMagic.Bytes(), false, 1},
        {"editor file cut short", cutBytes, false, 1},
        {"empty editor file", "", false, 1},
        {"editor puffs scaled past float positions", farApart.Bytes(), false, 1e30},
        {"empty VRML file", "", true, 1},
        {"VRML block left open", "Transform {\n geometry Sphere { radius 1 }\n", true, 1},
        {"VRML translation of 1e308",
         "Transform {\n translation 1e308 0 0\n geometry Sphere { radius 1 }\n}\n"
         "Transform {\n geometry Sphere { radius 1 }\n}\n",
         true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with eight voxels, so that the empty grid below is the work of the refusal.
        auto cloud = GrownCloud(2, 2, 2);
        EXPECT_FALSE(InitFromFile(*cloud, c.bytes, c.vrml, nullptr, c.scale));
        EXPECT_EQ(cloud->GetCellsX(), 0);
        EXPECT_EQ(cloud->GetVoxel(0, 0, 0), nullptr);
        // The extents must stay usable numbers after every refusal, including those where the
        // positions read were huge.
        EXPECT_TRUE(std::isfinite(cloud->GetExtentX()) && std::isfinite(cloud->GetExtentY()) &&
                    std::isfinite(cloud->GetExtentZ()));
        EXPECT_GE(cloud->GetExtentX(), 0);
    }
}

// VRML export --------------------------------------------------------------------------------------------

TEST_F(CloudFilesTest, ExportWritesOneSpherePerCloudVoxelInGridOrder)
{
    // Four voxels in two columns of two. Only the cloud bit decides which are written: the one
    // with humidity alone and the one without flags are left out, while the one fading out is
    // still exported.
    auto cloud = GrownCloud(2, 2, 1);
    cloud->GetVoxel(0, 0, 0)->SetFlags(Voxel::kCloud);
    cloud->GetVoxel(0, 0, 1)->SetFlags(Voxel::kHumidity);
    cloud->GetVoxel(1, 0, 0)->SetFlags(Voxel::kCloud | Voxel::kFadingOut);
    cloud->GetVoxel(1, 0, 1)->SetFlags(0);
    // These fractions are exact in binary, so the six decimals printed are the same wherever the
    // test runs.
    cloud->GetVoxel(0, 0, 0)->SetWorldPosition(Vector3f(1.5f, -2.25f, 3));
    cloud->GetVoxel(1, 0, 0)->SetWorldPosition(Vector3f(0, 0.125f, -7));

    NimbaraTest::TempFolder exports;
    const std::string path = exports.Path() + "cloud.wrl";
    ASSERT_TRUE(cloud->ExportToVRML(path.c_str()));
    // The spheres are numbered from 1 by what is written, so a skipped voxel leaves no gap: the
    // voxel at x = 1 is Sphere2. The radius is the voxel size of 1, which is also what the reader
    // gives back as voxel size below.
    const std::string expected = "#VRML V2.0 utf8\n\n"
                                 "DEF Sphere1 Transform {\n"
                                 "  translation 1.500000 -2.250000 3.000000\n"
                                 "  children [\n"
                                 "    Shape {\n"
                                 "      geometry Sphere { radius 1.000000 }\n"
                                 "    }\n"
                                 "  ]\n"
                                 "}\n\n"
                                 "DEF Sphere2 Transform {\n"
                                 "  translation 0.000000 0.125000 -7.000000\n"
                                 "  children [\n"
                                 "    Shape {\n"
                                 "      geometry Sphere { radius 1.000000 }\n"
                                 "    }\n"
                                 "  ]\n"
                                 "}\n\n";
    EXPECT_EQ(NimbaraTest::ReadFile(path), expected);

    // Read back, the spheres come with the importer's axes: (x, y, z) -> (x, -z, y).
    std::istringstream in(expected);
    NbVector<CloudPuff> puffs;
    double voxelSize = 0;
    ASSERT_TRUE(VrmlCloudFileReader::Read(puffs, in, *atmosphere, 1.0, voxelSize));
    ASSERT_EQ(puffs.size(), 2u);
    NimbaraTest::ExpectNear(puffs[0].position, Vector3(1.5, -3, -2.25));
    NimbaraTest::ExpectNear(puffs[1].position, Vector3(0, 7, 0.125));
    EXPECT_EQ(voxelSize, 1);
}

TEST_F(CloudFilesTest, ExportReportsAFileThatCannotBeWritten)
{
    auto cloud = GrownCloud(1, 1, 1);
    NimbaraTest::TempFolder exports;
    // The folder "missing" does not exist and the export does not create it, so opening the file
    // fails.
    EXPECT_FALSE(cloud->ExportToVRML((exports.Path() + "missing/cloud.wrl").c_str()));
    // A null path is answered with false and not followed.
    EXPECT_FALSE(cloud->ExportToVRML(nullptr));
}

}  // namespace
