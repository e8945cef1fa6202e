// The OpenGL renderer library's TGA decoder and the size it would upload each dimension at.
#include "TextureLoader.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Nimbara::TGAImage image;
    const char* error = nullptr;
    if (Nimbara::TextureLoader::DecodeTGA(data, size, image, &error)) {
        Nimbara::TextureLoader::TargetSize(image.width, 16384);
        Nimbara::TextureLoader::TargetSize(image.height, 16384);
    }
    return 0;
}
