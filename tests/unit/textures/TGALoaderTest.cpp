/*
 * Checks how TGALoader turns file bytes into pixels and how the three image conversions turn those
 * pixels into two-byte texels. Tga builds a file in memory, MemoryLoader serves it by name through
 * the ResourceLoader interface, and Pixels copies the decoded image out for comparison with bytes
 * written by hand. MemoryLoader's counters show that file buffers are given back, and a
 * LargestRequest allocator shows that sizes claimed by a header do not lead to huge requests.
 * Allocator::sAllocator and Atmosphere::resourceLoader are shared by the whole process, so a test
 * that replaces one puts the old value back at its end.
 */
#include "core/TGALoader.h"

#include "LargestRequest.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/ResourceLoader.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace Nimbara;

namespace {

using Bytes = std::vector<unsigned char>;

// Serves files from memory and counts the buffers it hands out and gets back.
class MemoryLoader : public ResourceLoader
{
public:
    bool LoadResource(const char* path, char*& buffer, unsigned int& size, bool nullTerminate) override
    {
        // Both outputs are set before the lookup, so a caller that ignores the false result finds
        // null and 0 rather than stale values.
        buffer = nullptr;
        size = 0;
        const auto file = files.find(path ? path : "");
        if (file == files.end())
            return false;
        // Exactly the file's bytes, so that the sanitizer build catches a read past them (one byte
        // for an empty file, which still gets a buffer of its own).
        buffer = static_cast<char*>(Allocator::Current()->alloc(file->second.empty() ? 1 : file->second.size()));
        if (!file->second.empty())
            std::memcpy(buffer, file->second.data(), file->second.size());
        size = static_cast<unsigned int>(file->second.size());
        // Counted only once a buffer has been handed out. A failed lookup leaves the count alone,
        // which is why tests can compare `loaded` with `freed` even after loading a missing file.
        ++loaded;
        lastTextMode = nullTerminate;
        return true;
    }
    void FreeResource(char* buffer) override
    {
        // A null buffer is passed on but not counted, so freeing after a failed load does not
        // upset the balance with `loaded`.
        if (buffer)
            ++freed;
        ResourceLoader::FreeResource(buffer);
    }

    std::map<std::string, Bytes> files;
    int loaded = 0;
    int freed = 0;
    // The nullTerminate flag of the last successful load; images are binary and must ask for
    // false.
    bool lastTextMode = false;
};

using NimbaraTest::LargestRequest;

// An 18-byte header, then the identification field, then `data`.
Bytes Tga(int type, int width, int height, int bits, const Bytes& data, int idLength = 0)
{
    // Header bytes not set below stay 0.
    Bytes file(18, 0);
    file[0] = static_cast<unsigned char>(idLength);
    file[2] = static_cast<unsigned char>(type);
    // Sizes are stored as 16 bits, low byte first: a width of 65535 gives 0xff, 0xff and a width
    // of 128 gives 128, 0. Larger values would lose their upper bits.
    file[12] = static_cast<unsigned char>(width & 0xff);
    file[13] = static_cast<unsigned char>(width >> 8);
    file[14] = static_cast<unsigned char>(height & 0xff);
    file[15] = static_cast<unsigned char>(height >> 8);
    file[16] = static_cast<unsigned char>(bits);
    // The filler starts at 0xE0 so that it differs from the fixture's pixels: with 5 bytes the
    // field is E0 to E4 before pixels 77 and 88, and a loader that failed to skip it would return
    // the wrong bytes. Past 0xFF the values wrap to 0.
    for (int i = 0; i < idLength; ++i)
        file.push_back(static_cast<unsigned char>(0xE0 + i));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Cuts a file one byte short to test a limit just missed. It works on its own copy, which must not
// be empty.
Bytes WithoutLastByte(Bytes bytes)
{
    bytes.pop_back();
    return bytes;
}

// Copies the decoded image out, or gives an empty vector when there is none.
Bytes Pixels(const TGALoader& image)
{
    if (!image.GetPixels())
        return {};
    // The integer division matches the decoder's pixel size, so 31 bits count as 3 bytes. Widening
    // each side first keeps the product out of int.
    const size_t size =
        static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight()) * (image.GetBitsPerPixel() / 8);
    return Bytes(image.GetPixels(), image.GetPixels() + size);
}

struct DecodeCase {
    const char* name;
    Bytes file;
    // The bit depth is expected as the header states it, not rounded: the 31-bit case must still
    // report 31.
    int width, height, bits;
    Bytes pixels;
};

// Files that decode, with the exact bytes they must give. Fixture pixels are written as the file
// stores them (B, G, R (, A) for true colour).
TEST(TGALoaderDecode, AcceptedFilesGiveExactBytes)
{
    // In types 10 a packet header below 128 announces that many plus one raw pixels, and one from
    // 128 up announces one pixel repeated (header - 127) times. So {2, nine bytes, 128, 10, 11,
    // 12} is three raw pixels and a run of one, which fills 2 x 2, and 131 repeats its pixel four
    // times.
    const DecodeCase cases[] = {
        {"type 2, 24 bits, red and blue exchanged",
         Tga(2, 2, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         2,
         2,
         24,
         {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {"type 2, 32 bits, alpha kept in place",
         Tga(2, 2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8}),
         2,
         1,
         32,
         {3, 2, 1, 4, 7, 6, 5, 8}},
        {"type 2, 8 bits, one-byte pixels not exchanged", Tga(2, 3, 1, 8, {1, 2, 3}), 3, 1, 8, {1, 2, 3}},
        {"type 3, 8 bits, copied", Tga(3, 2, 2, 8, {10, 20, 30, 40}), 2, 2, 8, {10, 20, 30, 40}},
        {"type 3, 24 bits, copied without exchange", Tga(3, 1, 1, 24, {1, 2, 3}), 1, 1, 24, {1, 2, 3}},
        {"type 10, header 131: run of four",
         Tga(10, 2, 2, 24, {131, 1, 2, 3}),
         2,
         2,
         24,
         {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1}},
        {"type 10, 32 bits, raw then a run crossing into the second row",
         Tga(10, 3, 2, 32, {1, 1, 2, 3, 4, 5, 6, 7, 8, 131, 9, 10, 11, 12}),
         3,
         2,
         32,
         {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 11, 10, 9, 12, 11, 10, 9, 12, 11, 10, 9, 12}},
        {"type 10, raw packet crossing rows",
         Tga(10, 2, 2, 24, {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 128, 10, 11, 12}),
         2,
         2,
         24,
         {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {"type 10, 8 bits, one-byte pixels not exchanged", Tga(10, 4, 1, 8, {129, 7, 1, 8, 9}), 4, 1, 8, {7, 7, 8, 9}},
        {"type 10, longest run (128 pixels)", Tga(10, 128, 1, 8, {255, 42}), 128, 1, 8, Bytes(128, 42)},
        {"identification field of 5 bytes: pixels from offset 23", Tga(3, 2, 1, 8, {77, 88}, 5), 2, 1, 8, {77, 88}},
        {"identification field before run-length data", Tga(10, 1, 1, 24, {0, 1, 2, 3}, 255), 1, 1, 24, {3, 2, 1}},
        {"bytes after the last pixel are ignored", Tga(2, 1, 1, 24, {1, 2, 3, 99, 99}), 1, 1, 24, {3, 2, 1}},
        {"run-length bytes after the last pixel are ignored",
         Tga(10, 1, 1, 24, {0, 1, 2, 3, 200}),
         1,
         1,
         24,
         {3, 2, 1}},
        {"31 bits round down to three bytes", Tga(2, 1, 1, 31, {1, 2, 3}), 1, 1, 31, {3, 2, 1}},
    };
    for (const DecodeCase& c : cases) {
        // A new loader for each case starts the counters at 0, so the checks below can expect
        // exactly one load and one free.
        MemoryLoader loader;
        loader.files["a.tga"] = c.file;
        TGALoader image;
        ASSERT_TRUE(image.Load("a.tga", &loader)) << c.name;
        EXPECT_EQ(image.GetWidth(), c.width) << c.name;
        EXPECT_EQ(image.GetHeight(), c.height) << c.name;
        EXPECT_EQ(image.GetBitsPerPixel(), c.bits) << c.name;
        EXPECT_EQ(Pixels(image), c.pixels) << c.name;
        EXPECT_EQ(loader.loaded, 1) << c.name;
        EXPECT_EQ(loader.freed, 1) << c.name;
        EXPECT_FALSE(loader.lastTextMode) << c.name;
    }
}

// A file that must be refused. There is no pixel field because the image must always come out
// null.
struct RejectCase {
    const char* name;
    Bytes file;
    // Header values that must still be reported (0 when there is no whole header).
    int width, height, bits;
};

// Files that must fail: false, no image, the file bytes given back, no read past the file (the
// sanitizer build checks that part).
TEST(TGALoaderDecode, MalformedFilesFailCleanly)
{
    // Most cases miss a limit narrowly. In {129, 5, 129, 6} for three pixels the first run fills
    // two and the second wants two more where one is left. The cut identification field makes a
    // file of 22 bytes, while the pixels would start at offset 23. The 65535 x 65535 cases claim
    // about 17 GB, more than 32-bit arithmetic can hold.
    const RejectCase cases[] = {
        {"empty file", {}, 0, 0, 0},
        {"header cut at 17 bytes", WithoutLastByte(Tga(2, 1, 1, 24, {})), 0, 0, 0},
        {"unsupported type 1 (colour mapped)", Tga(1, 1, 1, 8, {0}), 1, 1, 8},
        {"unsupported type 11 (run-length greyscale)", Tga(11, 1, 1, 8, {0, 0}), 1, 1, 8},
        {"zero width", Tga(2, 0, 1, 24, {1, 2, 3}), 0, 1, 24},
        {"zero height", Tga(2, 1, 0, 24, {1, 2, 3}), 1, 0, 24},
        {"16 bits per pixel", Tga(2, 1, 1, 16, {1, 2}), 1, 1, 16},
        {"16-bit greyscale", Tga(3, 1, 1, 16, {1, 2}), 1, 1, 16},
        {"type 2 pixels one byte short", Tga(2, 2, 2, 24, Bytes(11, 1)), 2, 2, 24},
        {"type 3 pixels missing", Tga(3, 2, 2, 8, {}), 2, 2, 8},
        {"identification field past the end", WithoutLastByte(Tga(3, 1, 1, 8, {}, 5)), 1, 1, 8},
        {"header 132: a run of five into four pixels", Tga(10, 2, 2, 24, {132, 1, 2, 3}), 2, 2, 24},
        {"raw packet past the last pixel", Tga(10, 1, 1, 8, {1, 5, 6}), 1, 1, 8},
        {"second packet past the last pixel", Tga(10, 3, 1, 8, {129, 5, 129, 6}), 3, 1, 8},
        {"run-length data ends before the last pixel", Tga(10, 2, 2, 24, {130, 1, 2, 3}), 2, 2, 24},
        {"run packet without its pixel", Tga(10, 2, 1, 24, {129, 1, 2}), 2, 1, 24},
        {"raw packet cut short", Tga(10, 2, 1, 24, {1, 1, 2, 3, 4, 5}), 2, 1, 24},
        {"no packet at all", Tga(10, 1, 1, 24, {}), 1, 1, 24},
        {"65535 x 65535 x 4 bytes from 4 bytes of type 2", Tga(2, 65535, 65535, 32, {1, 2, 3, 4}), 65535, 65535, 32},
        {"65535 x 65535 run-length pixels from one packet", Tga(10, 65535, 65535, 32, {255, 1, 2, 3, 4}), 65535, 65535,
         32},
    };
    for (const RejectCase& c : cases) {
        MemoryLoader loader;
        loader.files["good.tga"] = Tga(3, 1, 1, 8, {5});
        loader.files["bad.tga"] = c.file;
        LargestRequest allocator;
        Allocator* previous = Allocator::sAllocator;
        // Installed before the image exists, so that the requests of both loads are measured.
        Allocator::sAllocator = &allocator;
        {
            // The inner scope destroys the image while the allocator that served it is still
            // installed.
            TGALoader image;
            // A previous image is dropped by the failing load.
            ASSERT_TRUE(image.Load("good.tga", &loader)) << c.name;
            EXPECT_FALSE(image.Load("bad.tga", &loader)) << c.name;
            EXPECT_EQ(image.GetPixels(), nullptr) << c.name;
            // The size and depth come from the refused file, not from good.tga, whose image was 1
            // x 1 with 8 bits.
            EXPECT_EQ(image.GetWidth(), c.width) << c.name;
            EXPECT_EQ(image.GetHeight(), c.height) << c.name;
            EXPECT_EQ(image.GetBitsPerPixel(), c.bits) << c.name;
            // Sizes are checked against the file before the pixel buffer is allocated.
            EXPECT_LE(allocator.largest, 64u) << c.name;
            // Covers both loads: the refused file's buffer must be given back as well.
            EXPECT_EQ(loader.freed, loader.loaded) << c.name;
        }
        // `allocator` is a local, so the global pointer must not outlive this pass of the loop.
        Allocator::sAllocator = previous;
    }
}

// Follows one TGALoader through failed loads, the process-wide loader and repeated use, checking
// that what an earlier load left behind never shows in a later one.
TEST(TGALoaderDecode, LoaderChoiceAndReuse)
{
    MemoryLoader loader;
    loader.files["a.tga"] = Tga(3, 1, 1, 8, {9});
    loader.files["b.tga"] = Tga(2, 2, 1, 24, {1, 2, 3, 4, 5, 6});

    TGALoader image;
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_FALSE(image.Load("missing.tga", &loader));
    // MemoryLoader does not dereference a null path, so the outcome must be a plain failure
    // whether or not TGALoader hands the path on.
    EXPECT_FALSE(image.Load(nullptr, &loader));

    // A null loader reads through the process-wide one.
    ResourceLoader* previous = Atmosphere::resourceLoader;
    Atmosphere::resourceLoader = &loader;
    EXPECT_TRUE(image.Load("a.tga", nullptr));
    // With no loader at all the load must fail, and it must also drop the image that the previous
    // line loaded.
    Atmosphere::resourceLoader = nullptr;
    EXPECT_FALSE(image.Load("a.tga", nullptr));
    EXPECT_EQ(image.GetPixels(), nullptr);
    Atmosphere::resourceLoader = previous;

    // One object loads file after file; each load replaces the image.
    ASSERT_TRUE(image.Load("a.tga", &loader));
    EXPECT_EQ(Pixels(image), Bytes({9}));
    // The second image has more pixels and more bytes per pixel than the first, so neither the old
    // buffer nor the old sizes would do.
    ASSERT_TRUE(image.Load("b.tga", &loader));
    EXPECT_EQ(Pixels(image), Bytes({3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(loader.freed, loader.loaded);
}

// One file with the texels expected from each conversion. Texels are two bytes, luminance then
// alpha, and fill a square with the image's width as its side, whatever its height.
struct ConvertCase {
    const char* name;
    Bytes file;
    Bytes wisp, puff, atlasNormal, atlasPremultiplied;
};

// The luminance-alpha conversions over a square of the image's width.
TEST(TGALoaderConvert, LuminanceAlphaTexels)
{
    // Pixels after decoding: (3, 2, 1, 4), (7, 6, 5, 0), (11, 10, 9, 12), (15, 14, 13, 16).
    const Bytes rgba2x2 = {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 16};
    // Take the decoded pixel (3, 2, 1, 4). The wisp and the premultiplied atlas use its first byte
    // twice, giving 3, 3; the puff and the normal atlas use its second byte and its alpha, giving
    // 2, 4. The two differ for the transparent pixel (7, 6, 5, 0): the puff gives 255, 0 and the
    // normal atlas 6, 0.
    const ConvertCase cases[] = {
        {"32 bits, 2 x 2",
         Tga(2, 2, 2, 32, rgba2x2),
         {3, 3, 7, 7, 11, 11, 15, 15},
         {2, 4, 255, 0, 10, 12, 14, 16},
         {2, 4, 6, 0, 10, 12, 14, 16},
         {3, 3, 7, 7, 11, 11, 15, 15}},
        {"24 bits: no alpha byte reads as 255, stride three bytes",
         Tga(2, 2, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         {3, 3, 6, 6, 9, 9, 12, 12},
         {2, 255, 5, 255, 8, 255, 11, 255},
         {2, 255, 5, 255, 8, 255, 11, 255},
         {3, 3, 6, 6, 9, 9, 12, 12}},
        {"8 bits: the one byte serves as every colour byte",
         Tga(3, 2, 2, 8, {10, 20, 30, 40}),
         {10, 10, 20, 20, 30, 30, 40, 40},
         {10, 255, 20, 255, 30, 255, 40, 255},
         {10, 255, 20, 255, 30, 255, 40, 255},
         {10, 10, 20, 20, 30, 30, 40, 40}},
        {"less tall than wide: missing texels are (0, 0)",
         Tga(2, 2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8}),
         {3, 3, 7, 7, 0, 0, 0, 0},
         {2, 4, 6, 8, 0, 0, 0, 0},
         {2, 4, 6, 8, 0, 0, 0, 0},
         {3, 3, 7, 7, 0, 0, 0, 0}},
        {"taller than wide: only the first rows", Tga(3, 1, 3, 8, {1, 2, 3}), {1, 1}, {1, 255}, {1, 255}, {1, 1}},
    };
    for (const ConvertCase& c : cases) {
        MemoryLoader loader;
        loader.files["a.tga"] = c.file;
        TGALoader image;
        ASSERT_TRUE(image.Load("a.tga", &loader)) << c.name;
        // One vector serves all four conversions, so each must replace the contents; appending
        // would fail the next comparison.
        NbVector<unsigned char> texels;
        ASSERT_TRUE(ConvertWispImage(image, texels)) << c.name;
        EXPECT_EQ(Bytes(texels.begin(), texels.end()), c.wisp) << c.name;
        ASSERT_TRUE(ConvertStratusPuffImage(image, texels)) << c.name;
        EXPECT_EQ(Bytes(texels.begin(), texels.end()), c.puff) << c.name;
        ASSERT_TRUE(ConvertAtlasImage(image, true, texels)) << c.name;
        EXPECT_EQ(Bytes(texels.begin(), texels.end()), c.atlasNormal) << c.name;
        ASSERT_TRUE(ConvertAtlasImage(image, false, texels)) << c.name;
        EXPECT_EQ(Bytes(texels.begin(), texels.end()), c.atlasPremultiplied) << c.name;
    }
}

// Without a decoded image the conversions return false and leave no texels behind.
TEST(TGALoaderConvert, NoImageGivesNoTexels)
{
    TGALoader image;
    // Filled beforehand, so that an empty vector afterwards proves the conversion cleared it.
    NbVector<unsigned char> texels(3, 1);
    EXPECT_FALSE(ConvertWispImage(image, texels));
    EXPECT_TRUE(texels.empty());
    texels.assign(3, 1);
    EXPECT_FALSE(ConvertStratusPuffImage(image, texels));
    EXPECT_TRUE(texels.empty());
    EXPECT_FALSE(ConvertAtlasImage(image, true, texels));
    EXPECT_FALSE(ConvertAtlasImage(image, false, texels));
    EXPECT_TRUE(texels.empty());
}

}  // namespace

// A run-length file of 1,042 bytes decodes to 65535 x 1 pixels; as a square of its width it would
// be 8.6 GB of texels. Every conversion refuses it without allocating the square, and one as wide as
// the largest square still converts.
TEST(TGALoaderConvert, ImagesWiderThanTheLargestSquareAreRefused)
{
    // Encodes a row of pixels of value 200 as two-byte run packets of at most 128 pixels. For
    // 65535 pixels that is 511 full runs (header 255) and one of 127 (header 254): 1,024 bytes, or
    // 1,042 with the file header.
    const auto runs = [](int pixels) {
        Bytes data;
        for (; pixels > 0; pixels -= 128) {
            data.push_back(static_cast<unsigned char>(127 + (pixels < 128 ? pixels : 128)));
            data.push_back(200);
        }
        return data;
    };
    const Bytes wide = Tga(10, 65535, 1, 8, runs(65535));
    ASSERT_EQ(wide.size(), 1042u);
    MemoryLoader loader;
    loader.files["wide.tga"] = wide;
    loader.files["largest.tga"] = Tga(10, kLargestSquareSide, 1, 8, runs(kLargestSquareSide));
    // One pixel wider than largest.tga, so that the two files pin the limit from both sides.
    loader.files["past.tga"] = Tga(10, kLargestSquareSide + 1, 1, 8, runs(kLargestSquareSide + 1));

    LargestRequest allocator;
    Allocator* previous = Allocator::sAllocator;
    Allocator::sAllocator = &allocator;
    {
        TGALoader image;
        for (const char* name : {"wide.tga", "past.tga"}) {
            // Loading must succeed, because the limit belongs to the conversions: the decoded row
            // itself is small.
            ASSERT_TRUE(image.Load(name, &loader)) << name;
            NbVector<unsigned char> texels(3, 1);
            EXPECT_FALSE(ConvertWispImage(image, texels)) << name;
            EXPECT_TRUE(texels.empty()) << name;
            EXPECT_FALSE(ConvertStratusPuffImage(image, texels)) << name;
            EXPECT_FALSE(ConvertAtlasImage(image, true, texels)) << name;
            EXPECT_FALSE(ConvertAtlasImage(image, false, texels)) << name;
            EXPECT_TRUE(texels.empty()) << name;
        }
        // The decoded wide row needs 65535 bytes, which the bound just admits. This is checked
        // before largest.tga is converted, since that conversion does build a full square.
        EXPECT_LE(allocator.largest, 65536u);
        ASSERT_TRUE(image.Load("largest.tga", &loader));
        NbVector<unsigned char> texels;
        ASSERT_TRUE(ConvertWispImage(image, texels));
        // Widening to size_t before multiplying keeps the expected size from being computed in a
        // narrower type.
        EXPECT_EQ(texels.size(), size_t{kLargestSquareSide} * kLargestSquareSide * 2);
        // At two bytes per texel these are the last texel of the first row, which comes from the
        // image, and the first texel of the second row, which a one-row image cannot fill and so
        // stays 0.
        EXPECT_EQ(texels[2 * (kLargestSquareSide - 1)], 200);
        EXPECT_EQ(texels[2 * kLargestSquareSide], 0);
    }
    Allocator::sAllocator = previous;
}
