// The TGA decoder of the renderer libraries, which read the textures the library names by file
// themselves: image types 2 (uncompressed true colour), 3 (uncompressed grey) and 10 (run-length
// true colour) with 8, 24 or 32 bits per pixel. Every header field and every packet is checked
// against the length of the file: a truncated or malformed file fails with nothing made. Decoded
// pixels are RGB or RGBA (the file's BGR order swapped for types 2 and 10), rows in file order.
// Each renderer library compiles it into itself.
#pragma once

#include <Nimbara/Allocator.h>

#include <cstddef>

namespace Nimbara {

// A decoded TGA image: `bytesPerPixel` 1, 3 or 4 bytes per pixel, width x height pixels.
struct TGAImage {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    NbVector<unsigned char> pixels;
};

// Decodes a TGA file held in memory; false, with `image` emptied, for an unsupported type or
// depth, a zero dimension, or data shorter than the header, identification field, pixels or
// run-length packets need. `error` (may be null) receives the reason.
bool DecodeTGA(const unsigned char* bytes, size_t size, TGAImage& image, const char** error = nullptr);

}  // namespace Nimbara
