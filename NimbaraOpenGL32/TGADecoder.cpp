/*
 * Turns the bytes of a TGA file into tightly packed pixels in a TGAImage. DecodeTGA first reads
 * the fixed header and rejects what it can't handle, then finds where the pixels start, and
 * allocates only once the file's length makes the claimed size plausible. Uncompressed types are
 * copied in one pass, run-length data packet by packet with a bounds check before each read. Every
 * rejection goes through Fail, so a caller sees either a complete image or an empty one.
 */
#include "TGADecoder.h"

#include <cstring>

namespace Nimbara {

namespace {

constexpr size_t kTGAHeaderBytes = 18;

bool Fail(TGAImage& image, const char** error, const char* why)
{
    // Assigning a fresh image drops pixels already written, so a failure halfway through the
    // packets leaves no partial picture.
    image = TGAImage();
    if (error)
        *error = why;
    return false;
}

}  // namespace

bool DecodeTGA(const unsigned char* bytes, size_t size, TGAImage& image, const char** error)
{
    image = TGAImage();
    if (!bytes || size < kTGAHeaderBytes)
        return Fail(image, error, "shorter than the TGA header");
    int idLength = bytes[0];
    int colorMapType = bytes[1];
    int type = bytes[2];
    // Two-byte fields are little-endian and put together by hand, so the host's byte order and
    // alignment don't matter: bytes 0x00, 0x02 give 512.
    int colorMapLength = bytes[5] | (bytes[6] << 8);
    int colorMapDepth = bytes[7];
    int width = bytes[12] | (bytes[13] << 8);
    int height = bytes[14] | (bytes[15] << 8);
    int depth = bytes[16];
    if (type != 2 && type != 3 && type != 10)
        return Fail(image, error, "not a TGA image of type 2, 3 or 10");
    if (width == 0 || height == 0)
        return Fail(image, error, "zero width or height");
    if (depth != 8 && depth != 24 && depth != 32)
        return Fail(image, error, "not 8, 24 or 32 bits per pixel");
    int per = depth / 8;
    // True-colour images may still carry a colour map, which is skipped.
    size_t offset = kTGAHeaderBytes + static_cast<size_t>(idLength);
    // Entry sizes round up to whole bytes: 256 entries of 15 bits take 256 * 2 = 512 bytes.
    if (colorMapType == 1)
        offset += static_cast<size_t>(colorMapLength) * static_cast<size_t>((colorMapDepth + 7) / 8);
    if (offset > size)
        return Fail(image, error, "identification field or colour map beyond the end of the file");
    size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    size_t total = pixelCount * static_cast<size_t>(per);
    // The check above guarantees offset <= size, so this unsigned subtraction can't wrap.
    size_t available = size - offset;
    // The file must be able to hold the pixels before they are allocated: a header alone may claim
    // 4 GB. A run-length packet is a header byte and at least one pixel and gives at most 128 pixels.
    if ((type == 2 || type == 3) && available < total)
        return Fail(image, error, "pixel data beyond the end of the file");
    // For example, 100 bytes at 3 bytes per pixel hold at most 100 / 4 = 25 packets, so more than
    // 3200 pixels is refused.
    if (type == 10 && pixelCount > available / (1 + static_cast<size_t>(per)) * 128)
        return Fail(image, error, "run-length data end early");
    image.pixels.resize(total);
    unsigned char* out = image.pixels.data();
    const unsigned char* in = bytes + offset;
    // Types 2 and 10 hold B, G, R (, A): written as R, G, B (, A).
    auto writePixel = [per](unsigned char* to, const unsigned char* from, bool swap) {
        if (swap && per >= 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            if (per == 4)
                to[3] = from[3];
        } else {
            std::memcpy(to, from, static_cast<size_t>(per));
        }
    };
    if (type == 2 || type == 3) {
        for (size_t i = 0; i < pixelCount; ++i)
            writePixel(out + i * per, in + i * per, type == 2);
    } else {
        size_t written = 0;
        size_t at = 0;
        while (written < pixelCount) {
            if (at >= available)
                return Fail(image, error, "run-length data end early");
            unsigned char header = in[at++];
            // Values from 128 up are runs, the rest literal packets, and both mean 1 to 128
            // pixels: 131 repeats one pixel 4 times, 3 is followed by 4 separate pixels.
            size_t count = header >= 128 ? header - 127u : header + 1u;
            // Keeps the writes below inside image.pixels; written < pixelCount holds here, so the
            // subtraction can't wrap.
            if (count > pixelCount - written)
                return Fail(image, error, "run-length packet beyond the image");
            if (header >= 128) {
                if (available - at < static_cast<size_t>(per))
                    return Fail(image, error, "run-length data end early");
                for (size_t i = 0; i < count; ++i)
                    writePixel(out + (written + i) * per, in + at, true);
                at += static_cast<size_t>(per);
            } else {
                // Counts whole pixels left: 10 bytes at 3 per pixel are 3 pixels, so a packet of 4
                // fails.
                if ((available - at) / static_cast<size_t>(per) < count)
                    return Fail(image, error, "run-length data end early");
                for (size_t i = 0; i < count; ++i)
                    writePixel(out + (written + i) * per, in + at + i * per, true);
                at += count * static_cast<size_t>(per);
            }
            written += count;
        }
    }
    image.width = width;
    image.height = height;
    image.bytesPerPixel = per;
    if (error)
        *error = nullptr;
    return true;
}

}  // namespace Nimbara
