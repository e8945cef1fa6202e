// Decoded pixels on their way to an Image: width x height pixels of bitsPerPixel / 8 bytes each,
// rows in file order, colour bytes already in R, G, B (, A) order.
#pragma once

#include <cstdint>
#include <vector>

namespace Nimbara {
namespace Vulkan {

struct PixelImage {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;

    int GetBytesPerPixel() const { return bitsPerPixel / 8; }
};

// Turns a 24-bit image into a 32-bit one, every pixel opaque (alpha 255). Any other depth prints
// "GetBytesPerPixel() != 3" and leaves the image alone; so does an image whose pixels are fewer than
// its size says. A non-square image prints "Did not expect this path" and is expanded all the
// same. True when the image was expanded.
bool ExpandTo32Bits(PixelImage& image);

}  // namespace Vulkan
}  // namespace Nimbara
