// The screenshot test of the Direct3D 11 examples, checked byte for byte: the stand-in's back buffer
// holds a known picture (StandIn::BackBufferTexel), and each shot must be exactly its BMP file.
#pragma once

#include "DemoProgramRun.h"

#include <D3D11StandIn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace DemoTest {

// A test over the Direct3D 11 stand-in: it starts afresh, and at its end no object is alive and none
// was released too often.
class D3D11StandInTest : public testing::Test
{
protected:
    void SetUp() override { StandIn::Reset(); }
    void TearDown() override
    {
        EXPECT_EQ(StandIn::LiveObjects(), 0) << StandIn::DescribeLiveObjects();
        EXPECT_EQ(StandIn::OverReleases(), 0);
        StandIn::Reset();
    }
};

// The BMP file of the known picture at `width` x `height`: "BM", the file size, 0, the pixel offset
// 54; the 40-byte information header (positive height: bottom row first, 1 plane, 24 bits, no
// compression, the image size, 2835 dots per metre both ways, no palette); then blue, green, red per
// pixel, each row padded to four bytes.
inline std::vector<uint8_t> KnownPictureBmp(uint32_t width, uint32_t height)
{
    const uint32_t row = (width * 3 + 3) / 4 * 4, image = row * height;
    std::vector<uint8_t> bmp;
    const auto u16 = [&bmp](uint32_t v) {
        bmp.push_back(static_cast<uint8_t>(v & 0xff));
        bmp.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto u32 = [&u16](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    bmp.push_back('B');
    bmp.push_back('M');
    for (uint32_t v : {54 + image, 0u, 54u, 40u, width, height})
        u32(v);
    u16(1);
    u16(24);
    for (uint32_t v : {0u, image, 2835u, 2835u, 0u, 0u})
        u32(v);
    for (uint32_t y = height; y-- > 0;) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t rgba[4];
            StandIn::BackBufferTexel(x, y, rgba);
            bmp.insert(bmp.end(), {rgba[2], rgba[1], rgba[0]});
        }
        bmp.resize(bmp.size() + (row - width * 3), 0);
    }
    return bmp;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of the nine shots: the layers shown at each (both at first, then each alone, wrapping).
inline std::vector<std::string> ShotNames(const std::string& marker)
{
    const char* shown[9] = {"CirrusCloudLayerAndCumulusCongestusCloudLayer",
                            "CirrusCloudLayer",
                            "CumulusCongestusCloudLayer",
                            "StratusCloudLayer",
                            "CumulonimbusCloudLayer",
                            "CumulusMediocrisCloudLayer",
                            "StratocumulusCloudLayer",
                            "StratocumulusParticleCloudLayer",
                            "CirrusCloudLayer"};
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i)
        names.push_back(std::to_string(i + 1) + marker + "." + shown[i] + ".bmp");
    return names;
}

// The files of a folder, sorted.
inline std::vector<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `-autoTest` to its end: exit 0, nine shots in `folder` named as the layers they show, each
// exactly the known picture at the test-mode size, taken at frames 11, 21, ..., 91; no stand-in
// object is left.
inline void ExpectScreenshotRun(const std::filesystem::path& folder)
{
    std::vector<int> shotFrames;
    size_t seen = 0;
    const RunResult run = RunProgram(L"demo -autoTest", 200, [&](int frame, NimbaraDemo::DemoWindowApp&) {
        const size_t now = FilesIn(folder).size();
        if (now != seen)
            shotFrames.push_back(frame);
        seen = now;
    });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Saved 9 shots"), std::string::npos) << run.output;
    const std::vector<int> expectedFrames = {11, 21, 31, 41, 51, 61, 71, 81, 91};
    EXPECT_EQ(shotFrames, expectedFrames);
    EXPECT_EQ(run.frames, 91);
    std::vector<std::string> expected = ShotNames("");
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(FilesIn(folder), expected);
    const std::vector<uint8_t> picture = KnownPictureBmp(1424, 704);
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ReadBytes(folder / name) == picture) << "not the back buffer's picture";
    }
    EXPECT_EQ(StandIn::LiveObjects(), 0) << StandIn::DescribeLiveObjects();
    EXPECT_EQ(StandIn::OverReleases(), 0);
}

}  // namespace DemoTest
