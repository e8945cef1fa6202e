/*
 * Widens 24-bit pixels to 32-bit ones by filling a second buffer and swapping it in once it is
 * complete, so a refused image keeps its pixels and depth.
 */
#include "PixelImage.h"

#include <iostream>

namespace Nimbara {
namespace Vulkan {

bool ExpandTo32Bits(PixelImage& image)
{
    // The integer division in GetBytesPerPixel lets any depth from 24 to 31 through as three
    // bytes.
    if (image.GetBytesPerPixel() != 3) {
        std::cout << "GetBytesPerPixel() != 3" << std::endl;
        return false;
    }
    if (image.width != image.height)
        std::cout << "Did not expect this path" << std::endl;
    if (image.width <= 0 || image.height <= 0)
        return false;
    const size_t count = size_t(image.width) * size_t(image.height);
    // A 4 x 2 image needs 8 * 3 = 24 bytes here and ends with 32; surplus bytes are dropped.
    if (image.pixels.size() < count * 3) {
        std::cout << "Nimbara::Vulkan::ExpandTo32Bits: fewer pixels than the image's size" << std::endl;
        return false;
    }
    std::vector<uint8_t> expanded(count * 4);
    for (size_t i = 0; i < count; ++i) {
        expanded[i * 4 + 0] = image.pixels[i * 3 + 0];
        expanded[i * 4 + 1] = image.pixels[i * 3 + 1];
        expanded[i * 4 + 2] = image.pixels[i * 3 + 2];
        expanded[i * 4 + 3] = 255;
    }
    image.pixels.swap(expanded);
    image.bitsPerPixel = 32;
    return true;
}

}  // namespace Vulkan
}  // namespace Nimbara
