// The texture files the build generates (tools/textures) against what their readers need: every
// name the library asks for exists in the built resource folder and decodes; the images the
// renderers read are 24 or 32 bits with power-of-two sides; the images the library converts are
// square and 32 bits with transparent borders; the coverage image is 8-bit greyscale; the moon's
// phases show the right lit fraction.
#include "core/TGALoader.h"

#include <Nimbara/ResourceLoader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace Nimbara;

namespace {

class GeneratedTextures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loader.SetResourceDirPath(NIMBARA_RESOURCE_DIR);
        int64_t modified = 0;
        if (!loader.ResourceExists("stratus.tga", modified, nullptr))
            GTEST_SKIP() << "no generated textures in " NIMBARA_RESOURCE_DIR " (the build makes them with python3)";
    }

    ResourceLoader loader;
};

bool IsPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// The lens flare's files: the black sun, the hexagonal ghost, six round ghosts and ten shines.
std::vector<std::string> LensFlareNames()
{
    std::vector<std::string> names = {"lensflare/black.tga", "lensflare/hex.tga"};
    for (int i = 1; i <= 6; ++i)
        names.push_back("lensflare/Flare" + std::to_string(i) + ".tga");
    for (int i = 1; i <= 10; ++i)
        names.push_back("lensflare/Shine" + std::to_string(i) + ".tga");
    return names;
}

// The names of the files the renderer library loads for the texture manager and the lens flare, built by the rules
// the manager uses (plain and "-RGBA"/"-rgba" variants), and the virga file of the shipped
// configuration.
std::vector<std::string> RendererLoadedNames()
{
    std::vector<std::string> names = {
        "sun.tga",          "sun-RGBA.tga",     "radial-glow.tga",  "radial-glow-RGBA.tga", "cirrus.tga", "cirrus2.tga",
        "cirrus-hires.tga", "cirrocumulus.tga", "cirrostratus.tga", "snow/Snowflake.TGA",   "virga.tga"};
    for (int day = 1; day <= 30; ++day) {
        names.push_back("moonday" + std::to_string(day) + ".tga");
        names.push_back("moonday" + std::to_string(day) + "-rgba.tga");
    }
    for (int view = 0; view < 5; ++view)
        for (int oscillation = 0; oscillation < 10; ++oscillation)
            names.push_back("rain/cv" + std::to_string(20 * view) + "_osc" + std::to_string(oscillation) + ".TGA");
    for (int oscillation = 0; oscillation < 10; ++oscillation)
        names.push_back("sleet/cv0_osc" + std::to_string(oscillation) + ".TGA");
    for (const std::string& name : LensFlareNames())
        names.push_back(name);
    return names;
}

TEST_F(GeneratedTextures, RendererLoadedFilesAreTrueColourWithPowerOfTwoSides)
{
    for (const std::string& name : RendererLoadedNames()) {
        TGALoader image;
        ASSERT_TRUE(image.Load(name.c_str(), &loader)) << name;
        EXPECT_TRUE(image.GetBitsPerPixel() == 24 || image.GetBitsPerPixel() == 32) << name;
        EXPECT_TRUE(IsPowerOfTwo(image.GetWidth()) && IsPowerOfTwo(image.GetHeight())) << name;
    }
}

// The flare quads are added to the frame: outside its shape each picture is black, up to its edge,
// so no quad shows its square; every picture but the black one has something bright in it.
TEST_F(GeneratedTextures, LensFlarePicturesAreBlackAtTheirBorders)
{
    for (const std::string& name : LensFlareNames()) {
        TGALoader image;
        ASSERT_TRUE(image.Load(name.c_str(), &loader)) << name;
        const int w = image.GetWidth(), h = image.GetHeight(), bpp = image.GetBitsPerPixel() / 8;
        const unsigned char* pixels = image.GetPixels();
        int border = 0, brightest = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int value = pixels[(y * w + x) * bpp + c];
                    brightest = std::max(brightest, value);
                    if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                        border = std::max(border, value);
                }
        EXPECT_LE(border, 2) << name;
        EXPECT_EQ(brightest > 100, name != "lensflare/black.tga") << name;
    }
}

// Sprite images are converted as squares of their width; their atlas cells (4 x 4, or the whole
// image for the wisp) must be transparent along their edges so that filtering never pulls in a
// neighbour.
TEST_F(GeneratedTextures, ConvertedSpritesAreSquareWithClearCellEdges)
{
    struct Sprite {
        const char* name;
        int cells;
    };
    for (const Sprite& sprite :
         {Sprite{"wispy-metaball.tga", 1}, Sprite{"puff-alpha.tga", 4}, Sprite{"CloudAtlas.tga", 4}}) {
        TGALoader image;
        ASSERT_TRUE(image.Load(sprite.name, &loader)) << sprite.name;
        ASSERT_EQ(image.GetBitsPerPixel(), 32) << sprite.name;
        ASSERT_EQ(image.GetWidth(), image.GetHeight()) << sprite.name;
        const int side = image.GetWidth();
        const int cell = side / sprite.cells;
        ASSERT_EQ(cell * sprite.cells, side) << sprite.name;
        const unsigned char* pixels = image.GetPixels();
        int edgeAlpha = 0;
        int peakAlpha = 0;
        for (int row = 0; row < side; ++row) {
            for (int column = 0; column < side; ++column) {
                const int alpha = pixels[(row * side + column) * 4 + 3];
                const int r = row % cell, c = column % cell;
                if (r == 0 || c == 0 || r == cell - 1 || c == cell - 1)
                    edgeAlpha = std::max(edgeAlpha, alpha);
                peakAlpha = std::max(peakAlpha, alpha);
            }
        }
        EXPECT_EQ(edgeAlpha, 0) << sprite.name;
        EXPECT_GT(peakAlpha, 200) << sprite.name;

        NbVector<unsigned char> texels;
        EXPECT_TRUE(ConvertAtlasImage(image, false, texels)) << sprite.name;
        EXPECT_EQ(texels.size(), static_cast<size_t>(side) * side * 2) << sprite.name;
    }
}

TEST_F(GeneratedTextures, CoverageImageIsGreyscaleWithEvenlySpreadValues)
{
    TGALoader image;
    ASSERT_TRUE(image.Load("stratus.tga", &loader));
    ASSERT_EQ(image.GetBitsPerPixel(), 8);
    ASSERT_EQ(image.GetWidth(), image.GetHeight());
    const size_t count = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
    // A threshold t keeps about t / 256 of the pixels, which is what the layers' density means.
    for (int threshold : {64, 128, 192}) {
        size_t below = 0;
        for (size_t i = 0; i < count; ++i)
            below += image.GetPixels()[i] < threshold ? 1 : 0;
        EXPECT_NEAR(static_cast<double>(below) / count, threshold / 256.0, 0.005) << threshold;
    }
}

// Moon day k (file k + 1) shows elongation (k + 0.5) x 12 degrees: the lit share of the disc is
// (1 - cos elongation) / 2, on the right (+u) while the moon waxes and on the left as it wanes.
TEST_F(GeneratedTextures, MoonPhasesShowTheirLitFraction)
{
    for (int day = 0; day < 30; ++day) {
        const std::string name = "moonday" + std::to_string(day + 1) + ".tga";
        TGALoader image;
        ASSERT_TRUE(image.Load(name.c_str(), &loader)) << name;
        const int w = image.GetWidth(), h = image.GetHeight();
        const unsigned char* pixels = image.GetPixels();
        const double radius = 0.5 * w / 1.024;  // the disc fills 1 / 1.024 of the billboard
        long disc = 0, lit = 0;
        double litX = 0;
        for (int row = 0; row < h; ++row) {
            for (int column = 0; column < w; ++column) {
                const double x = column + 0.5 - 0.5 * w, y = row + 0.5 - 0.5 * h;
                if (x * x + y * y > (radius - 1) * (radius - 1))
                    continue;
                ++disc;
                // Earthshine stays far below this level; sunlit ground is far above it.
                if (pixels[(row * w + column) * 3 + 1] > 40) {
                    ++lit;
                    litX += x;
                }
            }
        }
        const double elongation = (day + 0.5) * 2 * 3.14159265 / 30;
        const double expected = (1 - std::cos(elongation)) / 2;
        // The last lit texels before the terminator are darker than the level, dark maria too: a
        // sliver of the lit area is lost.
        EXPECT_NEAR(static_cast<double>(lit) / disc, expected, 0.02) << name;
        if (expected > 0.05 && expected < 0.95) {
            if (elongation < 3.14159265)
                EXPECT_GT(litX, 0) << name;
            else
                EXPECT_LT(litX, 0) << name;
        }
    }
}

}  // namespace
