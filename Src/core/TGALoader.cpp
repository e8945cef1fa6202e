#include "TGALoader.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/ResourceLoader.h>

#include <cstdint>
#include <cstring>
#include <iostream>

namespace Nimbara {

namespace {

// TGA header: 18 bytes, multi-byte fields little-endian.
constexpr size_t kHeaderSize = 18;
constexpr size_t kIdLengthOffset = 0;
constexpr size_t kImageTypeOffset = 2;
constexpr size_t kWidthOffset = 12;
constexpr size_t kHeightOffset = 14;
constexpr size_t kBitsPerPixelOffset = 16;

constexpr int kTrueColor = 2;
constexpr int kGreyscale = 3;
constexpr int kRunLengthTrueColor = 10;

// A run-length packet is at least one header byte and one pixel and yields at most 128 pixels.
constexpr uint64_t kMaxPixelsPerPacket = 128;

int ReadUint16(const unsigned char* bytes)
{
    return bytes[0] | (bytes[1] << 8);
}

// Stores one pixel of the file: three- and four-byte pixels with their first and third byte
// exchanged (B, G, R (, A) in the file becomes R, G, B (, A)); one-byte pixels as they are.
void StorePixel(unsigned char* out, const unsigned char* in, size_t bytesPerPixel)
{
    if (bytesPerPixel == 1) {
        out[0] = in[0];
        return;
    }
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    if (bytesPerPixel == 4)
        out[3] = in[3];
}

// Decodes run-length packets from [data, end) into pixelCount pixels at out. False when a packet
// is cut short by the end of the data or would pass the last pixel.
bool DecodeRunLength(const unsigned char* data, const unsigned char* end, unsigned char* out, uint64_t pixelCount,
                     size_t bytesPerPixel)
{
    uint64_t written = 0;
    while (written < pixelCount) {
        if (data == end)
            return false;
        const unsigned header = *data++;
        const bool run = header >= 128;
        const uint64_t count = run ? header - 127 : header + 1;
        if (count > pixelCount - written)
            return false;
        const size_t packetBytes = run ? bytesPerPixel : static_cast<size_t>(count) * bytesPerPixel;
        if (static_cast<size_t>(end - data) < packetBytes)
            return false;
        for (uint64_t i = 0; i < count; ++i) {
            StorePixel(out, data, bytesPerPixel);
            out += bytesPerPixel;
            if (!run)
                data += bytesPerPixel;
        }
        if (run)
            data += bytesPerPixel;
        written += count;
    }
    return true;
}

}  // namespace

TGALoader::~TGALoader()
{
    FreeImage();
}

void TGALoader::FreeImage()
{
    if (pixels)
        Allocator::Current()->dealloc(pixels);
    pixels = nullptr;
}

bool TGALoader::Load(const char* fileName, ResourceLoader* loader)
{
    FreeImage();
    width = 0;
    height = 0;
    bitsPerPixel = 0;

    if (!loader)
        loader = Atmosphere::resourceLoader;
    if (!loader || !fileName)
        return false;
    char* file = nullptr;
    unsigned int fileSize = 0;
    if (!loader->LoadResource(fileName, file, fileSize, false))
        return false;
    if (!file || fileSize < kHeaderSize) {
        loader->FreeResource(file);
        return false;
    }

    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(file);
    const size_t size = fileSize;
    const int imageType = bytes[kImageTypeOffset];
    width = ReadUint16(bytes + kWidthOffset);
    height = ReadUint16(bytes + kHeightOffset);
    bitsPerPixel = bytes[kBitsPerPixelOffset];
    const size_t bytesPerPixel = static_cast<size_t>(bitsPerPixel / 8);
    const size_t dataOffset = kHeaderSize + bytes[kIdLengthOffset];

    bool valid = (imageType == kTrueColor || imageType == kGreyscale || imageType == kRunLengthTrueColor) &&
                 width > 0 && height > 0 && (bytesPerPixel == 1 || bytesPerPixel == 3 || bytesPerPixel == 4) &&
                 dataOffset <= size;
    // Sizes are compared with what the file holds before anything is allocated, so a header that
    // promises more than the file has fails without a large allocation. At most 65535 x 65535 x 4
    // bytes: no overflow in 64 bits.
    const uint64_t pixelCount = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const uint64_t imageBytes = pixelCount * bytesPerPixel;
    if (valid) {
        const uint64_t available = size - dataOffset;
        if (imageType == kRunLengthTrueColor)
            valid = pixelCount <= available / (1 + bytesPerPixel) * kMaxPixelsPerPacket;
        else
            valid = imageBytes <= available;
        valid = valid && imageBytes <= SIZE_MAX;
    }
    unsigned char* image = valid ? static_cast<unsigned char*>(Allocator::Current()->alloc(imageBytes)) : nullptr;
    if (!image) {
        loader->FreeResource(file);
        return false;
    }

    const unsigned char* data = bytes + dataOffset;
    bool decoded = true;
    if (imageType == kRunLengthTrueColor) {
        decoded = DecodeRunLength(data, bytes + size, image, pixelCount, bytesPerPixel);
    } else {
        std::memcpy(image, data, static_cast<size_t>(imageBytes));
        if (imageType == kTrueColor && bytesPerPixel > 1) {
            for (uint64_t i = 0; i < pixelCount; ++i) {
                unsigned char* pixel = image + i * bytesPerPixel;
                const unsigned char first = pixel[0];
                pixel[0] = pixel[2];
                pixel[2] = first;
            }
        }
    }
    loader->FreeResource(file);
    if (!decoded) {
        Allocator::Current()->dealloc(image);
        return false;
    }
    pixels = image;
    return true;
}

namespace {

// Reads pixel k's byte `channel` for the square-of-width conversions; see the header for the
// rules about bytes a pixel does not have.
struct PixelReader {
    explicit PixelReader(const TGALoader& image)
        : pixels(image.GetPixels()), bytesPerPixel(static_cast<size_t>(image.GetBitsPerPixel() / 8)),
          pixelCount(static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight()))
    {
    }

    unsigned char First(size_t k) const { return pixels[k * bytesPerPixel]; }
    unsigned char Second(size_t k) const { return pixels[k * bytesPerPixel + (bytesPerPixel > 1 ? 1 : 0)]; }
    unsigned char Alpha(size_t k) const { return bytesPerPixel == 4 ? pixels[k * bytesPerPixel + 3] : 255; }

    const unsigned char* pixels;
    size_t bytesPerPixel;
    size_t pixelCount;
};

template <typename Convert> bool ConvertSquare(const TGALoader& image, NbVector<unsigned char>& texels, Convert convert)
{
    texels.clear();
    if (!image.GetPixels() || image.GetWidth() <= 0)
        return false;
    // A short, wide run-length file would otherwise ask for gigabytes of mostly empty square.
    if (image.GetWidth() > kLargestSquareSide) {
        std::cerr << "Nimbara: an image " << image.GetWidth() << " pixels wide makes no square texture (at most "
                  << kLargestSquareSide << " wide)" << std::endl;
        return false;
    }
    const PixelReader reader(image);
    const size_t side = static_cast<size_t>(image.GetWidth());
    const size_t texelCount = side * side;
    texels.assign(texelCount * 2, 0);
    const size_t present = texelCount < reader.pixelCount ? texelCount : reader.pixelCount;
    for (size_t k = 0; k < present; ++k)
        convert(reader, k, &texels[k * 2]);
    return true;
}

}  // namespace

bool ConvertWispImage(const TGALoader& image, NbVector<unsigned char>& texels)
{
    return ConvertSquare(image, texels, [](const PixelReader& reader, size_t k, unsigned char* out) {
        out[0] = out[1] = reader.First(k);
    });
}

bool ConvertStratusPuffImage(const TGALoader& image, NbVector<unsigned char>& texels)
{
    return ConvertSquare(image, texels, [](const PixelReader& reader, size_t k, unsigned char* out) {
        const unsigned char alpha = reader.Alpha(k);
        out[0] = alpha != 0 ? reader.Second(k) : 255;
        out[1] = alpha;
    });
}

bool ConvertAtlasImage(const TGALoader& image, bool normalBlend, NbVector<unsigned char>& texels)
{
    if (normalBlend) {
        return ConvertSquare(image, texels, [](const PixelReader& reader, size_t k, unsigned char* out) {
            out[0] = reader.Second(k);
            out[1] = reader.Alpha(k);
        });
    }
    return ConvertSquare(image, texels, [](const PixelReader& reader, size_t k, unsigned char* out) {
        out[0] = out[1] = reader.First(k);
    });
}

}  // namespace Nimbara
