// Variable map files: good and malformed maps as one table, and what a stage keeps of each.
#include "D3D11_1Renderer.h"
#include "TempFolder.h"

#include <D3D11StandIn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Nimbara::D3D11;

namespace {

// Builds variable map files byte by byte and checks them twice: ParseVariableMap reads them from
// memory, ShaderVariables from a file in a temporary folder. A map starts with two texture
// registers and a value that is 1 when a buffer description follows; that holds the buffer size,
// the variable count and the records. The table checks acceptance and error text, the fixture
// tests what a stage keeps. A stage must be destroyed before TearDown counts live objects.
struct Bytes {
    std::string data;
    Bytes& Int(int32_t value)
    {
        data.append(reinterpret_cast<const char*>(&value), 4);
        return *this;
    }
    Bytes& Text(const std::string& text)
    {
        data += text;
        return *this;
    }
    // The name is stored without a terminator after its length, so "gFog" takes 4 + 4 + 4 + 4 = 16
    // bytes. A false length has to be written with Int and Text instead.
    Bytes& Record(const std::string& name, int32_t size, int32_t offset)
    {
        return Int(int32_t(name.size())).Text(name).Int(size).Int(offset);
    }
    // Returns a shortened copy. The drop must not exceed the size: the subtraction would wrap and
    // substr would keep everything.
    Bytes Cut(size_t drop) const { return {data.substr(0, data.size() - drop)}; }
};

// A valid map of 52 bytes, 20 before the records and 16 for each; the cuts in the cases below
// depend on that length.
Bytes Header80()
{
    return Bytes().Int(0).Int(1).Int(1).Int(80).Int(2).Record("gMVP", 64, 0).Record("gFog", 4, 64);
}

struct MapCase {
    const char* what;
    Bytes bytes;
    bool good;
    const char* reason;  // part of the error of a malformed map
};

}  // namespace

TEST(VariableMap, GoodAndMalformedMapsParseOrFailCleanly)
{
    // Several cases sit right at a limit. Header80 cut by 10 leaves 22 bytes for two records,
    // whose integers alone need 24; cut by 2 it leaves 30, so the count passes and the last offset
    // runs out. 76 + 4 = 80 just fits the buffer, 72 + 16 = 88 does not. 0x7ffffff0 + 64 does not
    // fit a signed 32-bit sum. 65552 is a multiple of 16, so it is refused for exceeding 65536
    // alone.
    const MapCase cases[] = {
        {"no textures, no buffer", Bytes().Int(9999).Int(9999).Int(0), true, ""},
        {"any value but 1 ends the description", Bytes().Int(9999).Int(0).Int(7), true, ""},
        {"two variables in 80 bytes", Header80(), true, ""},
        {"a later record replaces an earlier one",
         Bytes().Int(0).Int(1).Int(1).Int(80).Int(2).Record("gFog", 4, 0).Record("gFog", 4, 76), true, ""},
        {"a variable ending at the buffer's end", Bytes().Int(0).Int(0).Int(1).Int(16).Int(1).Record("v", 16, 0), true,
         ""},
        {"empty file", Bytes(), false, "12-byte header"},
        {"header cut short", Bytes().Int(9999).Int(9999), false, "12-byte header"},
        {"buffer description cut short", Bytes().Int(0).Int(1).Int(1).Int(80), false, "cut short"},
        {"records shorter than their count needs", Header80().Cut(10), false, "do not fit"},
        {"record cut inside the offset", Header80().Cut(2), false, "cut short"},
        {"more records than the file holds", Bytes().Int(0).Int(1).Int(1).Int(80).Int(1000000).Record("a", 4, 0), false,
         "do not fit"},
        {"a count near 2^32", Bytes().Int(0).Int(1).Int(1).Int(80).Int(-1).Record("a", 4, 0), false, "do not fit"},
        {"name length past the end", Bytes().Int(0).Int(1).Int(1).Int(80).Int(1).Int(500).Text("gFog").Int(4).Int(0),
         false, "outside the file"},
        {"empty name", Bytes().Int(0).Int(1).Int(1).Int(80).Int(1).Int(0).Int(4).Int(0), false, "name length 0"},
        {"zero in the name", Bytes().Int(0).Int(1).Int(1).Int(80).Int(1).Record(std::string("g\0x", 3), 4, 0), false,
         "zero byte"},
        {"size 0", Bytes().Int(0).Int(1).Int(1).Int(80).Int(1).Record("a", 0, 0), false, "size 0"},
        {"size larger than a matrix", Bytes().Int(0).Int(1).Int(1).Int(80).Int(1).Record("a", 68, 0), false, "size 68"},
        {"negative offset", Bytes().Int(0).Int(1).Int(1).Int(80).Int(1).Record("a", 4, -4), false, "outside the 80"},
        {"offset + size beyond the buffer", Bytes().Int(0).Int(1).Int(1).Int(80).Int(1).Record("a", 16, 72), false,
         "outside the 80"},
        {"offset near 2^31", Bytes().Int(0).Int(1).Int(1).Int(80).Int(1).Record("a", 64, 0x7ffffff0), false,
         "outside the 80"},
        {"buffer size 0", Bytes().Int(0).Int(1).Int(1).Int(0).Int(0), false, "buffer size 0"},
        {"buffer size not a multiple of 16", Bytes().Int(0).Int(1).Int(1).Int(20).Int(0), false, "buffer size 20"},
        {"buffer size beyond a stage's limit", Bytes().Int(0).Int(1).Int(1).Int(65552).Int(0), false,
         "buffer size 65552"},
        {"register outside the stage", Bytes().Int(128).Int(9999).Int(0), false, "texture register"},
        {"negative register", Bytes().Int(0).Int(-1).Int(0), false, "texture register"},
        {"bytes after the last record", Header80().Text("xx"), false, "2 bytes after"},
        {"bytes after a map without buffer", Bytes().Int(9999).Int(9999).Int(0).Int(80), false, "4 bytes after"},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.what);
        VariableMap map;
        map.bufferSize = -7;  // must stay untouched on failure
        std::string error;
        const bool parsed =
            ParseVariableMap(reinterpret_cast<const uint8_t*>(c.bytes.data.data()), c.bytes.data.size(), map, error);
        EXPECT_EQ(parsed, c.good) << error;
        if (c.good) {
            EXPECT_TRUE(error.empty());
        } else {
            // Matching the reason makes a case fail when its map is refused by a different check.
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            EXPECT_EQ(map.bufferSize, -7);
            EXPECT_TRUE(map.variables.empty());
        }
    }
}

class ShaderVariablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StandIn::Reset();
        D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                    &device, nullptr, nullptr),
                  S_OK);
    }
    void TearDown() override
    {
        // The device is a live object too, so it must go before the count; what remains is
        // something a stage did not release.
        device->Release();
        EXPECT_EQ(StandIn::LiveObjects(), 0) << StandIn::DescribeLiveObjects();
        EXPECT_EQ(StandIn::OverReleases(), 0);
    }
    // The file name is the same on every call, so a map must be loaded before the next one is
    // written.
    std::string Path(const Bytes& bytes) { return folder.Write("map.vars", bytes.data); }

    NimbaraTest::TempFolder folder;
    ID3D11Device* device = nullptr;
};

TEST_F(ShaderVariablesTest, AStageKeepsItsRegistersBufferAndVariables)
{
    {
        ShaderVariables none(device, Path(Bytes().Int(9999).Int(9999).Int(0)).c_str());
        EXPECT_FALSE(none.hasTextureRegister0);
        EXPECT_FALSE(none.hasTextureRegister1);
        EXPECT_EQ(none.constantBuffer, nullptr);
        const int32_t one = 1;
        EXPECT_FALSE(none.Set("gFog", &one, 4));
    }
    {
        // 9999 means no texture while 0 is a real register, so the flag has to be asked, not the
        // number.
        ShaderVariables second(device, Path(Bytes().Int(9999).Int(0).Int(0)).c_str());
        EXPECT_FALSE(second.hasTextureRegister0);
        EXPECT_TRUE(second.hasTextureRegister1);
        EXPECT_EQ(second.textureRegister1, 0);
    }
    ShaderVariables map(device, Path(Header80()).c_str());
    ASSERT_NE(map.constantBuffer, nullptr);
    D3D11_BUFFER_DESC desc = {};
    map.constantBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.ByteWidth, 80u);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DYNAMIC);
    EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_CONSTANT_BUFFER));
    EXPECT_EQ(desc.CPUAccessFlags, UINT(D3D11_CPU_ACCESS_WRITE));
    // The CPU copy starts zeroed at full buffer size; the test stops here otherwise, as bytes 64
    // to 67 are read below.
    ASSERT_EQ(map.data, std::vector<uint8_t>(80, 0));
    // Cleared by hand, so that the check after Set shows that Set raised it.
    map.dirty = false;
    const int32_t one = 1;
    EXPECT_TRUE(map.Set("gFog", &one, 4));
    EXPECT_TRUE(map.dirty);
    EXPECT_EQ(std::vector<uint8_t>(map.data.begin() + 64, map.data.begin() + 68), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_FALSE(map.Set("gAbsent", &one, 4));
    // A value smaller than the variable is refused rather than over-read.
    EXPECT_FALSE(map.Set("gMVP", &one, 4));
    // Doubles go in and 16 floats, 64 bytes, come back. The identity looks the same in row and
    // column order.
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(map.SetMatrix("gMVP", identity));
    float read[16] = {};
    EXPECT_TRUE(map.Get("gMVP", read, sizeof(read)));
    EXPECT_EQ(read[0], 1.0f);
    EXPECT_EQ(read[5], 1.0f);
    EXPECT_EQ(read[1], 0.0f);
}

TEST_F(ShaderVariablesTest, AMissingOrMalformedMapLeavesTheStageEmptyAndSaysWhy)
{
    // The second map lacks the last byte of gFog's offset. Its registers 0 and 1 come before the
    // cut, yet the stage must keep neither.
    const std::string paths[] = {folder.Path() + "/absent.vars", Path(Header80().Cut(1))};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStdout();
        ShaderVariables map(device, path.c_str());
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(map.constantBuffer, nullptr);
        EXPECT_TRUE(map.variables.empty());
        EXPECT_TRUE(map.data.empty());
        EXPECT_FALSE(map.hasTextureRegister0);
        EXPECT_FALSE(map.hasTextureRegister1);
        // An absent file must print nothing, a malformed one must print something.
        EXPECT_EQ(said.empty(), path.find("absent") != std::string::npos) << said;
    }
}
