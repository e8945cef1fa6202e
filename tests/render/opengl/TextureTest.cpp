// Textures of the OpenGL renderer: the TGA decoder over a table of tiny files, malformed ones
// included, and what the uploads make of them and of the other texture kinds on llvmpipe.
#include "DrawingFixture.h"
#include "LargestRequest.h"
#include "TempFolder.h"
#include "TextureLoader.h"

#include <string>
#include <vector>

namespace {

using namespace Nimbara;
using NimbaraTest::DrawingTest;

using Bytes = std::vector<unsigned char>;

// An 18-byte TGA header followed by `data`.
Bytes Tga(int type, int width, int height, int depth, const Bytes& data, int idLength = 0)
{
    // Width and height are stored low byte first: a width of 8065 (0x1f81) becomes 0x81, 0x1f. The
    // zeros stand for no colour map, a zero origin and an empty descriptor, so the cases vary just
    // the length of the identification field, type, size and depth.
    Bytes file = {static_cast<unsigned char>(idLength),
                  0,
                  static_cast<unsigned char>(type),
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  static_cast<unsigned char>(width & 0xff),
                  static_cast<unsigned char>(width >> 8),
                  static_cast<unsigned char>(height & 0xff),
                  static_cast<unsigned char>(height >> 8),
                  static_cast<unsigned char>(depth),
                  0};
    // The identification field sits between header and pixels. A decoder that forgot to skip it
    // would read these filler bytes as colours.
    file.insert(file.end(), static_cast<size_t>(idLength), 'i');
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Files hold colours as BGR or BGRA and the decoder hands out RGB or RGBA, while single-byte grey
// is left alone. In type 10 files the top bit of a packet byte marks a run and the low seven bits
// hold the count less one: 0x83 repeats one pixel 3 + 1 = 4 times, 0x00 is followed by a single
// literal pixel.
TEST(TGADecoding, DecodesTheTableOfTinyFiles)
{
    struct Case {
        const char* name;
        Bytes file;
        int bytesPerPixel;
        Bytes pixels;
    };
    const Case cases[] = {
        {"type 2, 24 bits: BGR becomes RGB", Tga(2, 2, 1, 24, {1, 2, 3, 4, 5, 6}), 3, {3, 2, 1, 6, 5, 4}},
        {"type 2, 32 bits with an identification field", Tga(2, 1, 1, 32, {1, 2, 3, 4}, 3), 4, {3, 2, 1, 4}},
        {"type 3, 8 bits: grey as it stands", Tga(3, 2, 2, 8, {10, 20, 30, 40}), 1, {10, 20, 30, 40}},
        {"type 10, 32 bits: run packet 0x83 writes four copies",
         Tga(10, 2, 2, 32, {0x83, 1, 2, 3, 4}),
         4,
         {3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4}},
        {"type 10, 24 bits: a literal packet then a run",
         Tga(10, 3, 1, 24, {0x00, 1, 2, 3, 0x81, 7, 8, 9}),
         3,
         {3, 2, 1, 9, 8, 7, 9, 8, 7}},
        {"type 10, 8 bits: grey runs copied as they stand", Tga(10, 2, 1, 8, {0x81, 77}), 1, {77, 77}},
    };
    for (const Case& c : cases) {
        TGAImage image;
        const char* error = nullptr;
        ASSERT_TRUE(TextureLoader::DecodeTGA(c.file.data(), c.file.size(), image, &error)) << c.name << ": " << error;
        EXPECT_EQ(image.bytesPerPixel, c.bytesPerPixel) << c.name;
        // Comparing whole vectors checks the length too, so a missing or surplus pixel fails as
        // well as a wrong one.
        EXPECT_EQ(Bytes(image.pixels.begin(), image.pixels.end()), c.pixels) << c.name;
    }
}

// A refused file must return false, set an error text and leave the image empty, so that a caller
// never meets a half-decoded picture.
TEST(TGADecoding, RefusesMalformedAndTruncatedFiles)
{
    Bytes header = Tga(2, 2, 2, 24, {});
    struct Case {
        const char* name;
        Bytes file;
    };
    // The faults are kept narrow. 2 x 2 pixels of 3 bytes need 12 and get 11; run 0x82 writes 3
    // pixels into 2; literal 0x01 brings 2 complete pixels for an image of 1, so the data suffices
    // and the image bound has to refuse it; 0x81 fills 2 of 4 pixels and then the file ends.
    const Case cases[] = {
        {"empty", {}},
        {"header cut short", Bytes(header.begin(), header.begin() + 17)},
        {"colour-mapped type 1", Tga(1, 1, 1, 8, {0})},
        {"run-length grey type 11", Tga(11, 1, 1, 8, {0, 0})},
        {"16 bits per pixel", Tga(2, 1, 1, 16, {0, 0})},
        {"zero width", Tga(2, 0, 1, 24, {})},
        {"zero height", Tga(3, 1, 0, 8, {})},
        {"pixels cut short", Tga(2, 2, 2, 24, Bytes(11, 0))},
        {"identification field beyond the end", Tga(2, 1, 1, 24, {}, 0) /* patched below */},
        {"run beyond the image", Tga(10, 2, 1, 24, {0x82, 1, 2, 3})},
        {"literal packet beyond the image", Tga(10, 1, 1, 24, {0x01, 1, 2, 3, 4, 5, 6})},
        {"run pixel cut short", Tga(10, 1, 1, 32, {0x80, 1, 2})},
        {"literal pixels cut short", Tga(10, 2, 1, 24, {0x01, 1, 2, 3, 4})},
        {"packets end before the image is full", Tga(10, 4, 1, 24, {0x81, 1, 2, 3})},
    };
    for (const Case& c : cases) {
        // Tga() appends as many filler bytes as it announces, so a false length has to be patched
        // in afterwards: 200 bytes claimed in a file of 18. The case is found by its name, so
        // rename it in both places. Left unpatched it would still be refused, for its missing
        // pixel, and the field would go untested.
        Bytes file = c.file;
        if (std::string(c.name) == "identification field beyond the end")
            file[0] = 200;
        TGAImage image;
        const char* error = nullptr;
        EXPECT_FALSE(TextureLoader::DecodeTGA(file.data(), file.size(), image, &error)) << c.name;
        EXPECT_NE(error, nullptr) << c.name;
        EXPECT_TRUE(image.pixels.empty()) << c.name;
        EXPECT_EQ(image.width, 0) << c.name;
    }
}

// Headers that claim up to 65535 x 65535 x 4 bytes over a file that holds almost nothing are
// refused before the pixel buffer is sized: nothing of that size is allocated.
TEST(TGADecoding, HeadersPromisingMoreThanTheFileAllocateNothing)
{
    // 65535 x 65535 x 4 is about 17.2 billion bytes, more than 32 bits can count. In the last case
    // a grey run packet takes 2 bytes and yields at most 128 pixels; 127 bytes hold 63 whole
    // packets, 8064 pixels, one fewer than the width asks for.
    const Bytes cases[] = {
        Tga(2, 65535, 65535, 32, {}),
        Tga(3, 65535, 65535, 8, {1, 2, 3}),
        Tga(10, 65535, 65535, 32, {0xff, 1, 2, 3, 4}),
        // 127 bytes of 8-bit runs make at most 63 x 128 pixels.
        Tga(10, 63 * 128 + 1, 1, 8, Bytes(127, 0xff)),
    };
    for (const Bytes& file : cases) {
        NimbaraTest::LargestRequest allocator;
        // The allocator is a process-wide pointer to a local object here, so it must be put back
        // before the iteration ends. The checks in between are EXPECT, not ASSERT, because an
        // ASSERT would return early and leave the pointer dangling.
        Allocator* previous = Allocator::sAllocator;
        Allocator::sAllocator = &allocator;
        TGAImage image;
        const char* error = nullptr;
        EXPECT_FALSE(TextureLoader::DecodeTGA(file.data(), file.size(), image, &error));
        EXPECT_NE(error, nullptr);
        EXPECT_TRUE(image.pixels.empty());
        Allocator::sAllocator = previous;
        EXPECT_EQ(allocator.largest, 0u);
    }
}

// Halfway values go up: 96 lies 32 from both 64 and 128 and gives 128, and 3 gives 4. 80 is 16
// from 64 but 48 from 128, so it goes down.
TEST(TGADecoding, DimensionsRoundToTheNearestPowerOfTwo)
{
    struct Case {
        int n, limit, expected;
    };
    for (const Case& c : {Case{96, 4096, 128}, Case{80, 4096, 64}, Case{100, 4096, 128}, Case{60, 4096, 64},
                          Case{1, 4096, 1}, Case{3, 4096, 4}, Case{5000, 4096, 4096}})
        EXPECT_EQ(TextureLoader::TargetSize(c.n, c.limit), c.expected) << c.n;
}

class TextureUpload : public DrawingTest
{
protected:
    // Writes the bytes into the test's own folder and loads them back by name, so the whole path
    // from disk to texture is exercised. Returns null when the loader refuses the file; otherwise
    // the caller releases the record.
    TextureRecord* LoadFile(const std::string& name, const Bytes& file)
    {
        folder.Write(name, std::string(file.begin(), file.end()));
        loader->SetResourceDirPath(folder.Path().c_str());
        return TextureLoader::LoadFile(loader.get(), name.c_str(), true, false, "test texture");
    }
    // Asks OpenGL itself for a property of the base level, as a check independent of the loader's
    // record. A cube map is bound as a whole but has to be queried through one of its faces. The
    // result stays -1 if the query fails, and the target is left unbound.
    static GLint Level0(GLenum target, GLuint texture, GLenum parameter)
    {
        GLint value = -1;
        glBindTexture(target, texture);
        glGetTexLevelParameteriv(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target, 0, parameter,
                                 &value);
        glBindTexture(target, 0);
        return value;
    }
    NimbaraTest::TempFolder folder;
};

// 100 x 60 changes in both directions and becomes 128 x 64. In 128 x 60 the width is already a
// power of two, so the height keeps its 60 instead of going to 64. 3 x 5 shows one side rounding
// up and the other down.
TEST_F(TextureUpload, FilesAreRoundedOnlyWhenBothDimensionsChange)
{
    struct Case {
        int width, height, textureWidth, textureHeight;
    };
    for (const Case& c : {Case{100, 60, 128, 64}, Case{128, 60, 128, 60}, Case{3, 5, 4, 4}}) {
        Bytes pixels(static_cast<size_t>(c.width) * c.height * 3, 200);
        TextureRecord* texture = LoadFile("a.tga", Tga(2, c.width, c.height, 24, pixels));
        ASSERT_NE(texture, nullptr) << c.width << " x " << c.height;
        EXPECT_EQ(texture->width, c.textureWidth);
        EXPECT_EQ(texture->height, c.textureHeight);
        EXPECT_EQ(Level0(GL_TEXTURE_2D, texture->name, GL_TEXTURE_WIDTH), c.textureWidth);
        EXPECT_EQ(Level0(GL_TEXTURE_2D, texture->name, GL_TEXTURE_HEIGHT), c.textureHeight);
        EXPECT_EQ(texture->format, GL_RGB);
        EXPECT_EQ(texture->bits, 24);
        EXPECT_TRUE(TextureLoader::Release(texture));
    }
    // OpenGL keeps an error until it is asked for, so one check after the loop covers the uploads
    // of all the cases.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureUpload, GreyFilesBecomeRGBWithEqualChannels)
{
    // The upper-case extension is deliberate: it must be accepted like the lower-case one. The
    // record keeps the file's 8 bits although the texture is RGB.
    TextureRecord* texture = LoadFile("grey.TGA", Tga(3, 2, 2, 8, {0, 255, 0, 255}));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, GL_RGB);
    EXPECT_EQ(texture->internalFormat, GL_COMPRESSED_RGB);
    EXPECT_EQ(texture->bits, 8);
    std::vector<unsigned char> rgb(2 * 2 * 3);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    // A row of two RGB pixels is 6 bytes. With the default pack alignment of 4 the second row
    // would start at byte 8 and run past the 12 bytes of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Black and white survive any compression the driver picks exactly.
    EXPECT_EQ(rgb, (std::vector<unsigned char>{0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}));
    TextureLoader::Release(texture);
}

TEST_F(TextureUpload, MissingWronglyNamedAndMalformedFilesMakeNoTexture)
{
    GLint before = 0;
    EXPECT_EQ(TextureLoader::LoadFile(loader.get(), "missing.tga", false, false, nullptr), nullptr);
    // The content is a valid TGA, so the name alone is the ground for refusal. The next file has a
    // good header, but its one packet gives 2 of 16 pixels.
    EXPECT_EQ(LoadFile("a.png", Tga(2, 1, 1, 24, {1, 2, 3})), nullptr);
    EXPECT_EQ(LoadFile("cut.tga", Tga(10, 4, 4, 24, {0x81, 1, 2, 3})), nullptr);
    EXPECT_EQ(TextureLoader::LoadFile(nullptr, "a.tga", false, false, nullptr), nullptr);
    // The failed loads must not leave a texture bound either.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &before);
    EXPECT_EQ(before, 0);
}

TEST_F(TextureUpload, OtherKindsRecordWhatMadeThem)
{
    // Pairs of luminance and alpha. Read back as RGBA, the luminance is expected in all three
    // colour channels, with alpha unchanged.
    const unsigned char la[2 * 2 * 2] = {10, 255, 20, 255, 30, 128, 40, 0};
    TextureRecord* luminance = TextureLoader::LoadLuminanceAlpha(la, 2, 2, true, true, nullptr);
    ASSERT_NE(luminance, nullptr);
    EXPECT_EQ(luminance->format, GL_UNSIGNED_BYTE);
    EXPECT_EQ(luminance->bits, 8);
    std::vector<unsigned char> rgba(16);
    glBindTexture(GL_TEXTURE_2D, luminance->name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    EXPECT_EQ(rgba, (std::vector<unsigned char>{10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 128, 40, 40, 40, 0}));
    TextureLoader::Release(luminance);

    // Two bytes per voxel, hence the 16 bits recorded below.
    const unsigned char voxels[2 * 2 * 2 * 2] = {};
    TextureRecord* volume = TextureLoader::Load3D(voxels, 2, 2, 2, 2, false, false, false, nullptr);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->bits, 16);
    EXPECT_EQ(Level0(GL_TEXTURE_3D, volume->name, GL_TEXTURE_DEPTH), 2);

    // A sub-load with both pitches 0 reads tightly packed rows of 2 x width bytes.
    Context* context = MakeDrawingContext();
    ASSERT_NE(context, nullptr);
    const unsigned char box[2 * 2 * 1 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The box is one slice of 2 x 2 voxels placed at depth 1. A slice takes 2 x 2 x 2 = 8 bytes,
    // so the new data begins at byte 8 of the read-back.
    EXPECT_TRUE(context->SubLoad3DTextureLA(box, 2, 2, 1, 0, 0, 1, 0, 0, volume->name));
    std::vector<unsigned char> rg(2 * 2 * 2 * 2);
    glBindTexture(GL_TEXTURE_3D, volume->name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RG, GL_UNSIGNED_BYTE, rg.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    EXPECT_EQ(std::vector<unsigned char>(rg.begin() + 8, rg.end()),
              (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(context->SubLoad3DTextureLA(nullptr, 2, 2, 1, 0, 0, 0, 0, 0, volume->name));
    TextureLoader::Release(volume);

    // A zero or negative dimension gives null, and the error check at the end shows that these
    // refusals raise no OpenGL error.
    EXPECT_EQ(TextureLoader::Load3D(voxels, 0, 2, 2, 1, false, false, false, nullptr), nullptr);
    EXPECT_EQ(TextureLoader::LoadLuminanceAlpha(la, -1, 2, false, false, nullptr), nullptr);
    TextureRecord* screen = TextureLoader::CreateLuminance(4, 4, "luminance");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->bits, 32);
    EXPECT_EQ(screen->format, 0);
    TextureLoader::Release(screen);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
