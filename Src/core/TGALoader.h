// Decoding TGA images that the library needs as pixels (the cloud images it converts before they
// reach the renderer, and the coverage image "stratus.tga").
//
//     TGALoader image;
//     if (image.Load("stratus.tga", Atmosphere::resourceLoader))
//         use(image.GetPixels(), image.GetWidth(), image.GetHeight(), image.GetBitsPerPixel());
//
// Accepted: image types 2 (true colour), 3 (greyscale) and 10 (run-length true colour) with 1, 3
// or 4 bytes per pixel (bits per pixel / 8, rounded down). The pixels are width x height x bytes
// per pixel bytes, rows in the order the file stores them (the image descriptor's origin bits are
// not applied, so a standard bottom-up file stays bottom-up). Pixels of three or four bytes of
// types 2 and 10 come out as R, G, B (, A): the file's first and third byte are exchanged. Type 3
// pixels and one-byte pixels of any type are copied unchanged. A colour map is neither read nor
// skipped.
//
// It does not decode textures the renderer draws from files: the renderer library reads those
// itself. Threads: an object is used by one thread at a time.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class ResourceLoader;

class TGALoader : public MemObject
{
public:
    TGALoader() = default;
    TGALoader(const TGALoader&) = delete;
    TGALoader& operator=(const TGALoader&) = delete;
    // Frees the image through the current Allocator.
    virtual ~TGALoader();

    // Frees the previous image, then reads `fileName` (relative to the resource folder) whole
    // through `loader` (null: Atmosphere::resourceLoader) and decodes it. False, with no image held
    // (null pixels), when the file cannot be read or is not an image of the accepted kinds, when the
    // header, the identification field or the pixel data reach past the end of the file, when a
    // run-length packet would pass the last pixel, or when the pixel buffer cannot be allocated.
    // Width, height and bits per pixel then still hold the header's values when there was a whole
    // header, else 0. Prints nothing. The object may load several files one after the other.
    bool Load(const char* fileName, ResourceLoader* loader);

    // The pixels of the last successful Load (owned by this object), null when none is held.
    const unsigned char* GetPixels() const { return pixels; }
    // The header's width and height in pixels (0 to 65535).
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    // The header's pixel depth in bits (0 to 255); bytes per pixel is this / 8.
    int GetBitsPerPixel() const { return bitsPerPixel; }

private:
    void FreeImage();

    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};

// Conversions of a loaded image into the texels of a two-channel texture (luminance, then alpha)
// of width x width texels, the image used as a square of its width: texel k is pixel k of the
// image. Each returns false and leaves `texels` empty when `image` holds no image, and also, with a
// message on standard error, when the image is wider than kLargestSquareSide. Texels past the
// image's last pixel (an image less tall than wide) are (0, 0). Only bytes the pixels have are
// read: a missing second byte (one-byte pixels) reads the first one; a missing alpha byte (pixels
// of fewer than four bytes) reads as 255.
constexpr int kLargestSquareSide = 8192;

// Wisp image: luminance = alpha = the first byte (red).
bool ConvertWispImage(const TGALoader& image, NbVector<unsigned char>& texels);
// Stratus puff image: alpha = the fourth byte; luminance = the second byte (green) where alpha is
// non-zero, else 255.
bool ConvertStratusPuffImage(const TGALoader& image, NbVector<unsigned char>& texels);
// Atlas image. normalBlend ("cloud-atlas-normal-blend"): luminance = the second byte (green),
// alpha = the fourth byte. Otherwise luminance = alpha = the first byte.
bool ConvertAtlasImage(const TGALoader& image, bool normalBlend, NbVector<unsigned char>& texels);

}  // namespace Nimbara
